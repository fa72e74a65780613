// Streams over files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dl/stream.h"

namespace DL {

namespace {

// Extents looked at when a file is opened; a file broken into more is taken to store the rest
// of itself, so that opening it stays cheap.
constexpr int kMostExtents = 4096;

// The bytes of the file outside its holes, from the system's record of where data lies. Where
// the file system does not keep holes, every byte is data.
std::uint64_t stored_bytes(int descriptor, std::uint64_t size) {
    std::uint64_t stored = 0;
    off_t offset = 0;
    for (int extent = 0; static_cast<std::uint64_t>(offset) < size; ++extent) {
        if (extent == kMostExtents) {
            return stored + (size - static_cast<std::uint64_t>(offset));
        }
        const off_t data = ::lseek(descriptor, offset, SEEK_DATA);
        if (data < 0) {
            // No data after the offset, or no way to ask: then the rest counts as data.
            return errno == ENXIO ? stored : stored + (size - static_cast<std::uint64_t>(offset));
        }
        const off_t hole = ::lseek(descriptor, data, SEEK_HOLE);
        if (hole < data) {
            return stored + (size - static_cast<std::uint64_t>(data));
        }
        stored += static_cast<std::uint64_t>(hole - data);
        offset = hole;
    }
    return stored;
}

}  // namespace

KvFsFileStream::KvFsFileStream(const std::string& path, Mode mode)
    : KvFsFileStream(std::fopen(path.c_str(), mode == Mode::read ? "rb" : "wb"), mode) {}

KvFsFileStream::KvFsFileStream(std::FILE* file, Mode mode) : m_file(file), m_mode(mode) {
    if (m_file && mode == Mode::read) {
        measure_for_reading();
    }
}

void KvFsFileStream::measure_for_reading() {
    if (std::fseek(m_file, 0, SEEK_END) == 0) {
        const long size = std::ftell(m_file);
        m_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    m_stored = stored_bytes(::fileno(m_file), m_size);
    std::rewind(m_file);
}

KvFsFileStream::~KvFsFileStream() {
    close();
}

bool KvFsFileStream::sync() {
    if (!m_file || std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0) {
        note_failed_write();
    }
    return !write_failed();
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
    return std::min(m_position < m_size ? m_size - m_position : 0, m_stored);
}

}  // namespace DL
