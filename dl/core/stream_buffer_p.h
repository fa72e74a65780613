// The words a writer puts out, gathered in memory and handed to the stream in large writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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
        if (count < 4 && count <= m_free) {  // the bytes and units of a record
            const auto* bytes = static_cast<const unsigned char*>(buffer);
            for (unsigned i = 0; i < count; ++i) {
                m_end[i] = bytes[i];
            }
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
        if (m_free < 4) {
            const unsigned char bytes[4] = {
                static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
            append(bytes, 4);
            return;
        }
        m_end[0] = static_cast<unsigned char>(word);
        m_end[1] = static_cast<unsigned char>(word >> 8);
        m_end[2] = static_cast<unsigned char>(word >> 16);
        m_end[3] = static_cast<unsigned char>(word >> 24);
        m_end += 4;
        m_free -= 4;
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

}  // namespace DL
