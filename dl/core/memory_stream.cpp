// Streams over bytes in memory.
#include <cstring>
#include <new>

#include "dl/stream.h"

namespace DL {

KvFsStream::~KvFsStream() = default;

KvFsMemoryStream::KvFsMemoryStream(const void* bytes, std::size_t size) {
    try {
        const auto* first = static_cast<const unsigned char*>(bytes);
        m_bytes.assign(first, first + size);
    } catch (const std::bad_alloc&) {
        m_bytes.clear();
        note_short_read();  // nothing of the input could be kept, so every read comes up short
    }
}

// New bytes go behind those already held and leave the read position alone, so reads go on from
// where they were.
void KvFsMemoryStream::write(const void* buffer, unsigned count) {
    try {
        const auto* first = static_cast<const unsigned char*>(buffer);
        m_bytes.insert(m_bytes.end(), first, first + count);
    } catch (const std::bad_alloc&) {
        note_failed_write();
    }
}

// On return `*count` is what was really copied. With 3 bytes left and 8 wanted, 3 are copied, 5
// are zeroed, `*count` becomes 3 and the short read is noted. A full read leaves `*count` as it
// was.
void KvFsMemoryStream::read(void* buffer, unsigned* count) {
    const std::size_t wanted = *count;
    const std::size_t available = m_bytes.size() - m_readPosition;
    const std::size_t copied = wanted < available ? wanted : available;
    if (copied > 0) {
        std::memcpy(buffer, m_bytes.data() + m_readPosition, copied);
    }
    // It moves by at most `available`, so the subtraction above cannot wrap.
    m_readPosition += copied;
    if (copied < wanted) {
        std::memset(static_cast<unsigned char*>(buffer) + copied, 0, wanted - copied);
        *count = static_cast<unsigned>(copied);
        note_short_read();
    }
}

}  // namespace DL
