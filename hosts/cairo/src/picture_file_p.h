// A picture file being written: Cairo writes into it through a callback, and it takes its name
// only once complete.
#pragma once

#include <cairo.h>

#include <cstdio>
#include <string>

namespace DL::cairo {

// Written as PATH.partial beside PATH, and renamed over PATH by commit(), so that a write that
// fails (a full disc, a folder that went away) leaves whatever PATH held before. Every failure
// is kept as a sentence naming the path and the reason.
class PictureFile {
public:
    // Creates the partial file; ok() tells whether that worked.
    explicit PictureFile(std::string path);
    // Removes the partial file unless commit() gave it its name.
    ~PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Cairo's write callback, with the file as its closure.
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length);

    // Closes the partial file and renames it to the path, once Cairo has written everything
    // with `status`. False, with the reason in error(), when anything failed.
    bool commit(cairo_status_t status);

private:
    // Keeps the first failure: "cannot write PATH: REASON".
    void fail(const std::string& reason);

    std::string m_path;
    std::string m_partial;
    std::FILE* m_stream = nullptr;
    bool m_committed = false;
    std::string m_error;
};

}  // namespace DL::cairo
