// The tags of the stream format that several records share.
#pragma once

#include <cstdint>

#include "dl/stream.h"

namespace DL {

// Tags of the stream format.
inline constexpr std::uint32_t kEndTag = 0x10000002u;
inline constexpr std::uint32_t kPaletteHeaderTag = 0x20000001u;
inline constexpr std::uint32_t kColorHeaderTag = 0x20000002u;
inline constexpr std::uint32_t kEllipseTag = 0x80000020u;
inline constexpr std::uint32_t kEllipticalArcTag = 0x80000040u;
inline constexpr std::uint32_t kEllipticalPieTag = 0x80000080u;

}  // namespace DL
