// The tags of the stream format that several records share.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dl/stream.h"

namespace DL {

// Tags of the stream format; the drawable classes' own are in drawables/drawable_classes_p.h.
inline constexpr std::uint32_t kEndTag = 0x10000002u;
inline constexpr std::uint32_t kPaletteHeaderTag = 0x20000001u;
inline constexpr std::uint32_t kColorHeaderTag = 0x20000002u;

// Stores `word` as four little-endian bytes from `bytes` on, in one store on a little-endian
// host.
inline void store_word(unsigned char* bytes, std::uint32_t word) {
    if constexpr (std::endian::native != std::endian::little) {
        word = (word >> 24) | (word >> 8 & 0xFF00u) | (word << 8 & 0xFF0000u) | word << 24;
    }
    std::memcpy(bytes, &word, 4);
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

// Reads `size` bytes into `bytes`, in reads of at most 1 MiB (a read's count is 32 bits); false
// when the stream ended first.
inline bool read_bytes(KvFsStream* stream, void* bytes, std::size_t size) {
    constexpr std::size_t kMostPerRead = std::size_t{1} << 20;
    auto* at = static_cast<unsigned char*>(bytes);
    while (size > 0) {
        const std::size_t wanted = size < kMostPerRead ? size : kMostPerRead;
        unsigned count = static_cast<unsigned>(wanted);
        stream->read(at, &count);
        if (count != wanted) {
            return false;
        }
        at += wanted;
        size -= wanted;
    }
    return true;
}

// True when the stream can still hold `count` elements of `size` bytes.
inline bool stream_holds(const KvFsStream* stream, std::int64_t count, std::uint64_t size) {
    return count >= 0 && static_cast<std::uint64_t>(count) <= stream->readable_bytes() / size;
}

}  // namespace DL
