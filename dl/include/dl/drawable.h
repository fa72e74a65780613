// The base of everything a display list holds.
#pragma once

#include <cstdint>

#include "dl/export.h"
#include "dl/host_types.h"
#include "dl/types.h"

namespace DL {

class OL_Rendition;

// The abstract base of every drawable. A drawable is linked into its bottom group's list
// through `next`, carries a colour word and, optionally, the client's info object.
class DL_EXPORT Drawable {
public:
    // The colour word: an OL_RGB32 (upper bits zero) for ordinary drawables, or the
    // OL_Rendition* of a palettized drawable or nested list. It is pointer-sized and is copied
    // and compared as one word.
    class ColorData {
    public:
        constexpr ColorData() = default;
        constexpr ColorData(OL_RGB32 color) : m_word(color.value) {}
        ColorData(OL_Rendition* rendition) : m_word(reinterpret_cast<std::uintptr_t>(rendition)) {}

        constexpr OL_RGB32 color() const { return OL_RGB32{static_cast<std::uint32_t>(m_word)}; }
        OL_Rendition* rendition() const { return reinterpret_cast<OL_Rendition*>(m_word); }
        constexpr std::uintptr_t word() const { return m_word; }

        friend constexpr bool operator==(ColorData a, ColorData b) { return a.m_word == b.m_word; }

    private:
        std::uintptr_t m_word = 0;
    };
};

}  // namespace DL
