// Picture files written through a partial file.
#include "picture_file_p.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace DL::cairo {

// Sends the bytes Cairo produces to a partial file and renames it only when everything went well.
// The constructor opens the stream, write() appends to it, commit() closes and renames it, and the
// destructor removes whatever was not committed. The first error settles the outcome: later writes
// are refused and the rename is skipped.
PictureFile::PictureFile(std::string path)
    : m_path(std::move(path)), m_partial(m_path + ".partial") {
    m_stream = std::fopen(m_partial.c_str(), "wb");
    if (!m_stream) {
        fail(std::strerror(errno));
    }
}

PictureFile::~PictureFile() {
    if (m_stream) {
        std::fclose(m_stream);
    }
    if (!m_committed) {
        std::remove(m_partial.c_str());
    }
}

void PictureFile::fail(const std::string& reason) {
    if (m_error.empty()) {
        m_error = "cannot write " + m_path + ": " + reason;
    }
}

cairo_status_t PictureFile::write(void* closure, const unsigned char* data, unsigned int length) {
    PictureFile& file = *static_cast<PictureFile*>(closure);
    if (!file.m_stream || !file.ok()) {
        return CAIRO_STATUS_WRITE_ERROR;
    }
    if (std::fwrite(data, 1, length, file.m_stream) != length) {
        file.fail(std::strerror(errno));
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

bool PictureFile::commit(cairo_status_t status) {
    if (!m_stream || m_committed) {
        return ok() && m_committed;
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        fail(cairo_status_to_string(status));
    }
    // fclose may fail without setting errno, so a zero left here selects the general wording
    // below.
    errno = 0;
    const bool closed = std::fclose(m_stream) == 0;
    // The stream is gone even when fclose fails; clearing the pointer keeps the destructor from
    // closing it twice.
    m_stream = nullptr;
    if (!closed) {
        fail(errno ? std::strerror(errno) : "the file could not be closed");
    }
    if (ok() && std::rename(m_partial.c_str(), m_path.c_str()) != 0) {
        fail(std::strerror(errno));
    }
    m_committed = ok();
    return m_committed;
}

}  // namespace DL::cairo
