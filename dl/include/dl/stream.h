// Streams that display lists are written to and read from.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dl/export.h"

namespace DL {

// A sequential byte stream. The library calls only write() and read(), the first two virtual
// operations, and reuses one count variable across reads: a full read leaves *count unchanged.
// A short read copies what is left, zero-fills the rest of the buffer, stores the number of
// bytes copied in *count and marks the stream, so a reader can tell truncated input apart.
class DL_EXPORT KvFsStream {
public:
    // Appends `count` bytes.
    virtual void write(const void* buffer, unsigned count) = 0;
    // Copies the next *count bytes into `buffer`.
    virtual void read(void* buffer, unsigned* count) = 0;
    // Bytes that can still be read, or UINT64_MAX when the stream cannot tell.
    virtual std::uint64_t readable_bytes() const = 0;
    virtual ~KvFsStream();

    bool read_failed() const { return m_readFailed; }
    bool write_failed() const { return m_writeFailed; }
    void clear_failures() { m_readFailed = m_writeFailed = false; }

protected:
    void note_short_read() { m_readFailed = true; }
    void note_failed_write() { m_writeFailed = true; }

private:
    bool m_readFailed = false;
    bool m_writeFailed = false;
};

// A stream over bytes in memory: writes append, reads start at the beginning.
class DL_EXPORT KvFsMemoryStream : public KvFsStream {
public:
    KvFsMemoryStream() = default;
    // A stream to read the given bytes (copied).
    KvFsMemoryStream(const void* bytes, std::size_t size);

    void write(const void* buffer, unsigned count) override;
    void read(void* buffer, unsigned* count) override;
    std::uint64_t readable_bytes() const override { return m_bytes.size() - m_readPosition; }

    const std::vector<unsigned char>& bytes() const { return m_bytes; }
    std::size_t read_position() const { return m_readPosition; }
    // Reads again from the first byte.
    void rewind() { m_readPosition = 0; }

private:
    std::vector<unsigned char> m_bytes;
    std::size_t m_readPosition = 0;
};

// A stream over a file, opened for writing (created or truncated) or for reading.
class DL_EXPORT KvFsFileStream : public KvFsStream {
public:
    enum class Mode { read, write };

    KvFsFileStream(const std::string& path, Mode mode);
    // A stream over a file the caller opened in the given mode; the stream owns it from now on
    // (null gives a stream that is not open).
    KvFsFileStream(std::FILE* file, Mode mode);
    ~KvFsFileStream() override;
    KvFsFileStream(const KvFsFileStream&) = delete;
    KvFsFileStream& operator=(const KvFsFileStream&) = delete;

    bool is_open() const { return m_file != nullptr; }
    // Flushes what was written and waits until the system has it on disk; false when any write
    // failed or the data could not be flushed.
    bool sync();
    // Flushes and closes; false when any write failed or the file could not be closed cleanly.
    bool close();

    void write(const void* buffer, unsigned count) override;
    void read(void* buffer, unsigned* count) override;
    // The bytes after the read position, but no more than the file stores: the holes of a
    // sparse file read as zeros yet hold nothing, so no count of a record can rest on them.
    std::uint64_t readable_bytes() const override;

private:
    void measure_for_reading();

    std::FILE* m_file = nullptr;
    Mode m_mode;
    std::uint64_t m_size = 0;    // file size when opened for reading
    std::uint64_t m_stored = 0;  // bytes the file stores outside its holes, when opened for reading
    std::uint64_t m_position = 0;  // bytes read so far
};

// Every value of a record is a 32-bit little-endian word, encoded explicitly so that the format
// does not depend on the host's byte order. A client class writes and reads its own record
// through these too.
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
