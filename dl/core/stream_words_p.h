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
inline constexpr std::uint32_t kTextTag = 0x80002000u;

inline void write_word(KvFsStream* stream, std::uint32_t word) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
        static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    stream->write(bytes, 4);
}

inline void write_signed_word(KvFsStream* stream, std::int32_t word) {
    write_word(stream, static_cast<std::uint32_t>(word));
}

// False when the stream ended before four bytes (the word is then 0).
inline bool read_word(KvFsStream* stream, std::uint32_t& word) {
    unsigned char bytes[4];
    unsigned count = 4;
    stream->read(bytes, &count);
    word = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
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

// Values of other widths, little-endian, each in one write or read.
inline void write_byte(KvFsStream* stream, std::uint8_t byte) {
    stream->write(&byte, 1);
}

inline bool read_byte(KvFsStream* stream, std::uint8_t& byte) {
    unsigned count = 1;
    stream->read(&byte, &count);
    return count == 1;
}

inline void write_unit(KvFsStream* stream, std::uint16_t unit) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(unit),
                                    static_cast<unsigned char>(unit >> 8)};
    stream->write(bytes, 2);
}

inline bool read_unit(KvFsStream* stream, std::uint16_t& unit) {
    unsigned char bytes[2];
    unsigned count = 2;
    stream->read(bytes, &count);
    unit = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    return count == 2;
}

// A double travels as its 64-bit pattern.
inline void write_double(KvFsStream* stream, double value) {
    const auto pattern = std::bit_cast<std::uint64_t>(value);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(pattern >> (8 * i));
    }
    stream->write(bytes, 8);
}

inline bool read_double(KvFsStream* stream, double& value) {
    unsigned char bytes[8];
    unsigned count = 8;
    stream->read(bytes, &count);
    std::uint64_t pattern = 0;
    for (int i = 0; i < 8; ++i) {
        pattern |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    value = std::bit_cast<double>(pattern);
    return count == 8;
}

// True when the stream can still hold `count` elements of `size` bytes.
inline bool stream_holds(const KvFsStream* stream, std::int64_t count, std::uint64_t size) {
    return count >= 0 && static_cast<std::uint64_t>(count) <= stream->readable_bytes() / size;
}

}  // namespace DL
