// Fonts of the host text layer: the description of a font and the counted handle to one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dl/export.h"
#include "dl/host_object.h"

namespace DL {

// What a text context is asked for when it finds a font. The library stores the face name, the
// first two bytes and the three 32-bit values of a text's font in its stream record; the other
// fields travel only in memory. `mask` tells which fields were set.
struct DL_EXPORT OL_Font_Description {
    // Bits of `mask`.
    static constexpr std::uint32_t kFaceName = 1;
    static constexpr std::uint32_t kBold = 2;
    static constexpr std::uint32_t kItalic = 4;
    static constexpr std::uint32_t kCharacterSet = 8;
    static constexpr std::uint32_t kFamily = 16;
    static constexpr std::uint32_t kVariant = 32;

    std::string face_name;           // "DejaVu Sans"; empty: any face
    float size = 0.0f;               // a size hint in points; texts are drawn at their own height
    std::uint8_t bold = 0;           // first byte: non-zero asks for a bold face
    std::uint8_t italic = 0;         // second byte: non-zero asks for an italic face
    std::uint8_t pitch = 0;          // third byte: 1 asks for a face of fixed pitch
    std::int32_t character_set = 0;  // first value: the host's code of a character set, 0 any
    std::int32_t family = 0;         // second value: the host's code of a family of faces, 0 any
    std::int32_t variant = -1;       // third value: the host's code of a face variant, -1 any
    std::uint8_t reserved[10] = {};
    std::uint32_t mask = 0;

    // Sets the face name and marks it.
    void set_face_name(std::string name);

    friend bool operator==(const OL_Font_Description&, const OL_Font_Description&) = default;
};

// The data a font handle shares: the description the font was found for. Text contexts derive
// their own font data from it to keep what they need for drawing.
class DL_EXPORT OL_Font_Data : public OL_Counted {
public:
    // Font data that carries only a description, with one reference for the caller; null when
    // memory runs out.
    static OL_Font_Data* create(const OL_Font_Description& description);

    const OL_Font_Description& description() const { return m_description; }

protected:
    explicit OL_Font_Data(const OL_Font_Description& description);
    ~OL_Font_Data() override;

private:
    OL_Font_Description m_description;
};

// A counted handle to font data: copying a handle retains the data, destroying one releases it.
// A default handle holds no font. Handles are allocated on the host heap when made with new
// (null when memory runs out).
class DL_EXPORT OL_Font {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    OL_Font() = default;
    // Takes over the caller's reference to `data` (which may be null).
    static OL_Font adopt(const OL_Font_Data* data);
    // A font of its own data carrying only `description`; holds no font when memory runs out.
    static OL_Font described_by(const OL_Font_Description& description);

    const OL_Font_Data* data() const { return m_data.get(); }
    // The description of the font, or null for a handle that holds none.
    const OL_Font_Description* description() const;
    explicit operator bool() const { return static_cast<bool>(m_data); }

    // Two handles are equal when they share one font data.
    friend bool operator==(const OL_Font& a, const OL_Font& b) { return a.data() == b.data(); }

private:
    OL_Ref<const OL_Font_Data> m_data;
};

}  // namespace DL
