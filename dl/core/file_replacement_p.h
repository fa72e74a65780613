// Writing a file so that it replaces the old one only once it is complete and on disk.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "dl/stream.h"

namespace DL {

// The new contents of a file, written to a temporary file beside it and put in its place by
// commit(); until then the old file is untouched, and a replacement never committed leaves
// nothing behind. The file replaced is the one the path names after following symbolic links,
// which stay as they are; hard links keep naming the file, and the file keeps its mode. A path
// that names anything but a regular file (a folder, a device, a pipe) is refused.
class DL_EXPORT FileReplacement {
public:
    explicit FileReplacement(const std::string& path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when the path was refused or the temporary file could not be made.
    bool is_open() const { return m_stream.has_value() && m_stream->is_open(); }
    // Where the new contents go.
    KvFsStream& stream() { return *m_stream; }
    // Puts the new contents in place; false when they could not all be written and synced, the
    // old file then as it was. A file with several names is overwritten in place from the
    // complete temporary file, the room for a longer file taken first, so that running out of
    // room leaves it as it was; only a failure to overwrite bytes it already holds (an I/O
    // error, or a file system that needs new room for every overwrite) can leave it damaged.
    bool commit();

private:
    bool find_target(const std::string& path);
    bool create_temporary();
    bool copy_over_target();
    void discard();

    std::string m_target;                   // the file to replace, links followed
    std::string m_temporary;                // beside it; empty when there is none
    std::optional<struct stat> m_existing;  // the target's status when it exists
    int m_descriptor = -1;                  // the temporary file, kept for reading it back
    std::optional<KvFsFileStream> m_stream;
};

}  // namespace DL
