// The words a writer puts out, gathered in memory and handed to the stream in large writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "core/stream_words_p.h"
#include "dl/stream.h"

namespace DL {

// A stream that the list's writer writes its records to, in front of the stream the caller
// gave. Every record still crosses the KvFsStream interface, once through this buffer (whose
// write a client's record reaches like any stream's) and then, in blocks, through the
// caller's stream; the bytes the caller's stream receives are exactly those written here, in
// order. Passing on, a full block goes to the stream at once; holding back, nothing does
// until finish(), so that a write refused midway leaves the stream untouched. One writer uses
// it on one thread.
class StreamBuffer final : public KvFsStream {
public:
    enum class Mode { pass_on, hold_back };

    StreamBuffer(KvFsStream& target, Mode mode);
    ~StreamBuffer() override;
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    void write(const void* buffer, unsigned count) override {
        if (count == 4 && m_free >= 4) {
            std::memcpy(m_end, buffer, 4);  // the common case: one word of a record
            m_end += 4;
            m_free -= 4;
            return;
        }
        if (count <= m_free) {  // a whole record, or the bytes and units of a client's
            std::memcpy(m_end, buffer, count);
            m_end += count;
            m_free -= count;
            return;
        }
        append(static_cast<const unsigned char*>(buffer), count);
    }
    // Only written to: every read comes up short.
    void read(void* buffer, unsigned* count) override;
    std::uint64_t readable_bytes() const override { return 0; }

    // Appends one 32-bit little-endian word, as write_word does.
    void put_word(std::uint32_t word) {
        if (unsigned char* at = room(4)) {
            store_word(at, word);
            return;
        }
        unsigned char bytes[4];
        store_word(bytes, word);
        append(bytes, 4);
    }

    // The next `size` bytes of the block, for the caller to fill, or null (nothing taken) when
    // fewer are free.
    unsigned char* room(unsigned size) {
        if (m_free < size) {
            return nullptr;
        }
        unsigned char* const at = m_end;
        m_end += size;
        m_free -= size;
        return at;
    }

    // `stream` itself when it is a writer's buffer, else null.
    static StreamBuffer* of(KvFsStream* stream) {
        return typeid(*stream) == typeid(StreamBuffer) ? static_cast<StreamBuffer*>(stream)
                                                       : nullptr;
    }

    // Ends the write without a trace: what is held is dropped and nothing more reaches the
    // stream.
    void refuse();
    bool refused() const { return m_refused; }
    // Hands what is held to the stream; false when the write was refused, memory ran out or
    // the stream reports a failed write.
    bool finish();

private:
    // Bytes per block: large enough that the stream's cost per write vanishes beside the
    // records, small enough to stay in the cache while it fills.
    static constexpr unsigned kBlockBytes = 64 * 1024;

    // Out of line, so that the common case of write() stays a few instructions without a frame.
    [[gnu::noinline]] void append(const unsigned char* bytes, unsigned count);
    // Makes room in a new or emptied block after the current one filled; false (the buffer
    // failed) when memory ran out.
    bool next_block();
    // Writes the held blocks and the filled part of the current one to the stream.
    void pass_on_held();

    KvFsStream& m_target;
    Mode m_mode;
    bool m_refused = false;
    bool m_outOfMemory = false;
    std::unique_ptr<unsigned char[]> m_block;              // the block being filled
    unsigned char* m_end = nullptr;                        // the first free byte of m_block
    unsigned m_free = 0;                                   // bytes still free in m_block
    std::vector<std::unique_ptr<unsigned char[]>> m_held;  // full blocks held back, in order
};

// What a drawable class's record writes its values through. Into a writer's buffer the values
// go straight into its block, without a call of the stream's write apiece; into any other
// stream each value is one write, as the value-at-a-time writers make it, so a client's stream
// sees the same writes whichever way it is handed a record.
class RecordWriter {
public:
    explicit RecordWriter(KvFsStream* stream)
        : m_stream(stream), m_buffer(StreamBuffer::of(stream)) {}

    void word(std::uint32_t value) {
        if (m_buffer) {
            m_buffer->put_word(value);
        } else {
            write_word(m_stream, value);
        }
    }
    void signed_word(std::int32_t value) { word(static_cast<std::uint32_t>(value)); }
    void real32(float value) { word(std::bit_cast<std::uint32_t>(value)); }
    void byte(std::uint8_t value) {
        if (m_buffer) {
            m_buffer->write(&value, 1);
        } else {
            write_byte(m_stream, value);
        }
    }
    void unit(std::uint16_t value) {
        if (m_buffer) {
            const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                            static_cast<unsigned char>(value >> 8)};
            m_buffer->write(bytes, 2);
        } else {
            write_unit(m_stream, value);
        }
    }
    void real64(double value) {
        if (m_buffer) {
            const auto pattern = std::bit_cast<std::uint64_t>(value);
            m_buffer->put_word(static_cast<std::uint32_t>(pattern));
            m_buffer->put_word(static_cast<std::uint32_t>(pattern >> 32));
        } else {
            write_double(m_stream, value);
        }
    }
    // The next `size` bytes of the buffer's block, for a record to fill with values of its
    // own; null when the stream is no buffer or the block has fewer left (the values are then
    // written one by one).
    unsigned char* room(std::size_t size) {
        constexpr std::size_t kMost = std::size_t{1} << 20;
        return m_buffer && size <= kMost ? m_buffer->room(static_cast<unsigned>(size)) : nullptr;
    }
    // Bytes as they are: one write for all of them into a buffer, one apiece into any stream.
    void bytes(const void* from, std::size_t size) {
        const auto* at = static_cast<const unsigned char*>(from);
        if (!m_buffer) {
            for (std::size_t i = 0; i < size; ++i) {
                write_byte(m_stream, at[i]);
            }
            return;
        }
        constexpr std::size_t kMostPerWrite = std::size_t{1} << 20;  // a write's count is 32 bits
        while (size > 0) {
            const std::size_t piece = size < kMostPerWrite ? size : kMostPerWrite;
            m_buffer->write(at, static_cast<unsigned>(piece));
            at += piece;
            size -= piece;
        }
    }

private:
    KvFsStream* m_stream;
    StreamBuffer* m_buffer;  // the stream, when it is a writer's buffer
};

}  // namespace DL
