// 32-bit little-endian words on a stream, encoded explicitly so that the format does not
// depend on the host's byte order.
#pragma once

#include <bit>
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

inline void write_word(KvFsStream* stream, std::uint32_t word) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
        static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    stream->write(bytes, 4);
}

inline void write_signed_word(KvFsStream* stream, std::int32_t word) {
    write_word(stream, static_cast<std::uint32_t>(word));
}

// The word whose four little-endian bytes start at `bytes`.
inline std::uint32_t word_at(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// False when the stream ended before four bytes (the word is then 0).
inline bool read_word(KvFsStream* stream, std::uint32_t& word) {
    unsigned char bytes[4];
    unsigned count = 4;
    stream->read(bytes, &count);
    word = word_at(bytes);
    return count == 4;
}

inline bool read_signed_word(KvFsStream* stream, std::int32_t& word) {
    std::uint32_t raw = 0;
    const bool complete = read_word(stream, raw);
    word = static_cast<std::int32_t>(raw);
    return complete;
}

// A float travels as its 32-bit pattern.
inline void write_float(KvFsStream* stream, float value) {
    write_word(stream, std::bit_cast<std::uint32_t>(value));
}

inline bool read_float(KvFsStream* stream, float& value) {
    std::uint32_t raw = 0;
    const bool complete = read_word(stream, raw);
    value = std::bit_cast<float>(raw);
    return complete;
}

}  // namespace DL
