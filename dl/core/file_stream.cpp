// Streams over files.
#include <cstring>

#include "dl/stream.h"

namespace DL {

KvFsFileStream::KvFsFileStream(const std::string& path, Mode mode) : m_mode(mode) {
    m_file = std::fopen(path.c_str(), mode == Mode::read ? "rb" : "wb");
    if (!m_file || mode != Mode::read) {
        return;
    }
    if (std::fseek(m_file, 0, SEEK_END) == 0) {
        const long size = std::ftell(m_file);
        m_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    std::rewind(m_file);
}

KvFsFileStream::~KvFsFileStream() {
    close();
}

bool KvFsFileStream::close() {
    if (!m_file) {
        return !write_failed();
    }
    if (std::fclose(m_file) != 0) {
        note_failed_write();
    }
    m_file = nullptr;
    return !write_failed();
}

void KvFsFileStream::write(const void* buffer, unsigned count) {
    if (!m_file || m_mode != Mode::write) {
        note_failed_write();
        return;
    }
    // An empty write may come with a null buffer, which fwrite must not be given.
    if (count > 0 && std::fwrite(buffer, 1, count, m_file) != count) {
        note_failed_write();
    }
}

void KvFsFileStream::read(void* buffer, unsigned* count) {
    const std::size_t wanted = *count;
    std::size_t copied = 0;
    if (m_file && m_mode == Mode::read && wanted > 0) {
        copied = std::fread(buffer, 1, wanted, m_file);
    }
    m_position += copied;
    if (copied < wanted) {
        std::memset(static_cast<unsigned char*>(buffer) + copied, 0, wanted - copied);
        *count = static_cast<unsigned>(copied);
        note_short_read();
    }
}

std::uint64_t KvFsFileStream::readable_bytes() const {
    if (!m_file || m_mode != Mode::read) {
        return 0;
    }
    return m_position < m_size ? m_size - m_position : 0;
}

}  // namespace DL
