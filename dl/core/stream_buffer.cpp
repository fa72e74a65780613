// The writer's buffer in front of the caller's stream.
#include "core/stream_buffer_p.h"

#include <algorithm>
#include <new>
#include <utility>

namespace DL {

StreamBuffer::StreamBuffer(KvFsStream& target, Mode mode) : m_target(target), m_mode(mode) {
    // Taking the first block now gives the first write room, and picks up a failure the target
    // already reports.
    next_block();
}

StreamBuffer::~StreamBuffer() = default;

void StreamBuffer::read(void* buffer, unsigned* count) {
    if (*count > 0) {
        std::memset(buffer, 0, *count);
        *count = 0;
        note_short_read();
    }
}

void StreamBuffer::append(const unsigned char* bytes, unsigned count) {
    while (count > 0) {
        // Once the buffer has been refused or has run out of memory, the remaining bytes are
        // dropped here.
        if (m_free == 0 && !next_block()) {
            return;
        }
        // A piece may end mid-record: with 10 bytes free and 100 to write, 10 fill this block and
        // 90 open the next.
        const unsigned taken = std::min(count, m_free);
        std::memcpy(m_end, bytes, taken);
        m_end += taken;
        m_free -= taken;
        bytes += taken;
        count -= taken;
    }
}

bool StreamBuffer::next_block() {
    if (m_refused || m_outOfMemory) {
        // Nothing more is kept: a refused or failed write ends without passing anything on.
        m_block.reset();
        m_end = nullptr;
        m_free = 0;
        return false;
    }
    if (m_block && m_mode == Mode::pass_on) {
        // The target has taken the bytes by the time this returns, so the same block is filled
        // again from its start.
        m_target.write(m_block.get(), kBlockBytes);
    } else {
        if (m_block) {
            try {
                m_held.push_back(std::move(m_block));
            } catch (const std::bad_alloc&) {
                m_outOfMemory = true;
                note_failed_write();
                // The flag is set by now, so this second call takes the branch at the top, which
                // drops the block and returns false.
                return next_block();
            }
        }
        m_block.reset(new (std::nothrow) unsigned char[kBlockBytes]);
        if (!m_block) {
            m_outOfMemory = true;
            note_failed_write();
            return next_block();
        }
    }
    if (m_target.write_failed()) {
        note_failed_write();  // a record that asks this stream hears what the target said
    }
    m_end = m_block.get();
    m_free = kBlockBytes;
    return true;
}

void StreamBuffer::refuse() {
    // The flag must be set before next_block(), which then frees the block and leaves no room, so
    // later writes end in append() and are dropped.
    m_refused = true;
    m_held.clear();
    next_block();
}

// Held blocks are full and older, so they go first. After 150000 bytes held back, two blocks of
// 65536 are written, then the 18928 in the current one.
void StreamBuffer::pass_on_held() {
    for (const std::unique_ptr<unsigned char[]>& block : m_held) {
        m_target.write(block.get(), kBlockBytes);
    }
    m_held.clear();
    if (m_block) {
        const auto filled = static_cast<unsigned>(m_end - m_block.get());
        if (filled > 0) {
            m_target.write(m_block.get(), filled);
        }
    }
    // The block counts as empty again, so a second finish() does not send the same bytes twice.
    m_end = m_block.get();
    m_free = m_block ? kBlockBytes : 0;
}

bool StreamBuffer::finish() {
    // When holding back, nothing has reached the target at this point; when passing on, earlier
    // full blocks already have.
    if (m_refused || m_outOfMemory) {
        return false;
    }
    pass_on_held();
    return !m_target.write_failed();
}

}  // namespace DL
