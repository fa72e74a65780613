// Helpers for tests of stream records: word lists and their byte images, and chains of
// drawables.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dl/drawable.h"
#include "dl/stream.h"
#include "dl/types.h"

namespace DL::testing {

inline constexpr std::uint32_t kDotTag = 0x80000010u;
inline constexpr std::uint32_t kColorHeader = 0x20000002u;
inline constexpr std::uint32_t kPaletteHeader = 0x20000001u;
inline constexpr std::uint32_t kEnd = 0x10000002u;

using Bytes = std::vector<unsigned char>;
using Words = std::vector<std::uint32_t>;

// The word a coordinate or a single-precision value is written as.
inline std::uint32_t word(Coord value) {
    return static_cast<std::uint32_t>(value);
}

inline std::uint32_t word(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// The parts one after the other.
inline Words join(std::initializer_list<Words> parts) {
    Words joined;
    for (const Words& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// The little-endian words of `bytes`; a last part shorter than a word is left out.
inline Words words_of(const Bytes& bytes) {
    Words words;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        words.push_back(static_cast<std::uint32_t>(bytes[i]) |
                        static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
                        static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
                        static_cast<std::uint32_t>(bytes[i + 3]) << 24);
    }
    return words;
}

// The bytes of 32-bit words in little-endian order, as records are written.
inline std::vector<unsigned char> le_bytes(const std::vector<std::uint32_t>& words) {
    std::vector<unsigned char> bytes;
    for (std::uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<unsigned char>(word >> shift));
        }
    }
    return bytes;
}

// Reads one little-endian word; false on a short read.
inline bool take_word(KvFsStream& stream, std::uint32_t& word) {
    unsigned char bytes[4] = {};
    unsigned count = 4;
    stream.read(bytes, &count);
    word = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return count == 4;
}

// A stream that keeps the size of every write it is handed.
class WriteSizes : public KvFsMemoryStream {
public:
    void write(const void* buffer, unsigned count) override {
        sizes.push_back(count);
        KvFsMemoryStream::write(buffer, count);
    }
    std::vector<unsigned> sizes;
};

// Writes the record of a drawable of `Class` as a client class derived from it would, calling
// that class's record with a stream of its own choosing.
template <typename Class>
struct ClientRecord : Class {
    static bool write(Class& drawable, KvFsStream& stream, DisplayList& list) {
        return (drawable.*&ClientRecord::serialize_record_out)(&stream, list);
    }
};

// Owns a chain of drawables linked through `next` and deletes it one link at a time, so that
// chains of any length are released without recursion.
class Chain {
public:
    Chain() = default;
    explicit Chain(Drawable* first) : m_first(first) {}
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() { clear(); }

    Drawable* first() const { return m_first; }

    void reset(Drawable* first) {
        clear();
        m_first = first;
    }

    // Appends a drawable at the end; null (allocation failure) is ignored.
    void append(Drawable* drawable) {
        if (!drawable) {
            return;
        }
        if (!m_first) {
            m_first = drawable;
            return;
        }
        Drawable* last = m_first;
        while (last->next) {
            last = last->next;
        }
        last->next = drawable;
    }

    std::vector<Drawable*> links() const {
        std::vector<Drawable*> result;
        for (Drawable* drawable = m_first; drawable; drawable = drawable->next) {
            result.push_back(drawable);
        }
        return result;
    }

    void clear() {
        while (m_first) {
            Drawable* following = m_first->next;
            delete m_first;
            m_first = following;
        }
    }

private:
    Drawable* m_first = nullptr;
};

}  // namespace DL::testing
