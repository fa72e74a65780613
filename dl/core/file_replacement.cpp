// Replacing a file through a temporary file beside it.
#include "core/file_replacement_p.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>

namespace DL {

namespace {

// Links followed before a path is taken to loop, as the system itself gives up.
constexpr int kMostLinks = 40;
// Names tried for the temporary file before giving up; each is random, so a clash is rare.
constexpr int kNameTries = 16;

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The text of a symbolic link; empty when it cannot be read.
std::string link_text(const std::string& link, const struct stat& status) {
    // Some file systems report no size for their links; a path is never longer than PATH_MAX.
    std::string text(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096,
                     '\0');
    const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
        return {};
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Sixteen letters nobody can guess, from the system's random source.
bool random_letters(std::string& letters) {
    unsigned char bytes[10];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return false;
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";
    // Five bits per letter: 80 random bits make sixteen letters.
    std::uint64_t bits = 0;
    int held = 0;
    std::size_t next = 0;
    letters.clear();
    while (letters.size() < 16) {
        if (held < 5) {
            bits = bits << 8 | bytes[next++];
            held += 8;
        }
        held -= 5;
        letters.push_back(kLetters[(bits >> held) & 31u]);
    }
    return true;
}

// Makes what was renamed into the folder survive a crash too.
void sync_folder(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// Writes all of `bytes` at `offset` of the file.
bool write_all_at(int descriptor, const unsigned char* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t written = ::pwrite(descriptor, bytes, count, offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// Copies the bytes [begin, end) of one file to the same place in another.
bool copy_range(int from, int to, off_t begin, off_t end) {
    unsigned char buffer[64 * 1024];
    for (off_t offset = begin; offset < end;) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<off_t>(end - offset, off_t{sizeof buffer}));
        const ssize_t got = ::pread(from, buffer, wanted, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || !write_all_at(to, buffer, static_cast<std::size_t>(got), offset)) {
            return false;
        }
        offset += got;
    }
    return true;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path) {
    try {
        if (find_target(path) && create_temporary()) {
            return;
        }
    } catch (const std::bad_alloc&) {
    }
    discard();
}

FileReplacement::~FileReplacement() {
    discard();
}

// Follows links one at a time, each relative to the folder of the link, to the path of the
// file that is replaced, which need not exist yet.
bool FileReplacement::find_target(const std::string& path) {
    std::string current = path;
    for (int link = 0; link <= kMostLinks; ++link) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                return false;
            }
            m_target = current;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            if (!S_ISREG(status.st_mode)) {
                return false;
            }
            m_target = current;
            m_existing = status;
            return true;
        }
        const std::string text = link_text(current, status);
        if (text.empty()) {
            return false;
        }
        current = text.front() == '/' ? text : folder_of(current) + "/" + text;
    }
    return false;
}

// The temporary file lies in the target's folder, so that renaming it never crosses a file
// system. Its name is random and it is created only where nothing is, so nobody can have put
// a link there for it to follow. It gets the mode a new file gets, or the old file's mode and
// owners.
bool FileReplacement::create_temporary() {
    for (int attempt = 0; attempt < kNameTries && m_descriptor < 0; ++attempt) {
        std::string letters;
        if (!random_letters(letters)) {
            return false;
        }
        m_temporary = m_target + "." + letters + ".partial";
        m_descriptor =
            ::open(m_temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    if (m_descriptor < 0) {
        m_temporary.clear();
        return false;
    }
    if (m_existing) {
        // Only the superuser may give a file away; anyone else replaces it with their own.
        if (::fchown(m_descriptor, m_existing->st_uid, m_existing->st_gid) != 0 && errno != EPERM) {
            return false;
        }
        if (::fchmod(m_descriptor, m_existing->st_mode & 07777) != 0) {
            return false;
        }
    }
    const int writing = ::dup(m_descriptor);
    std::FILE* file = writing >= 0 ? ::fdopen(writing, "wb") : nullptr;
    if (!file && writing >= 0) {
        ::close(writing);
    }
    m_stream.emplace(file, KvFsFileStream::Mode::write);
    return m_stream->is_open();
}

bool FileReplacement::commit() {
    if (!is_open()) {
        return false;
    }
    const bool synced = m_stream->sync();
    const bool closed = m_stream->close();
    bool replaced = false;
    if (synced && closed) {
        // A rename would leave the target's other names with the old contents, so a file with
        // several names is overwritten in place, from the complete temporary file.
        if (m_existing && m_existing->st_nlink > 1) {
            replaced = copy_over_target();
        } else {
            replaced = ::rename(m_temporary.c_str(), m_target.c_str()) == 0;
            if (replaced) {
                m_temporary.clear();
                sync_folder(folder_of(m_target));
            }
        }
    }
    discard();
    return replaced;
}

// The file is overwritten in place, but never truncated first: a full disk or a file size limit
// must leave every name with the old bytes. What the new contents hold past the old end is
// written and synced first, and cut off again when that fails; only then are the old bytes
// overwritten, which takes no more room where the file system overwrites blocks in place.
bool FileReplacement::copy_over_target() {
    const int target = ::open(m_target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (target < 0) {
        return false;
    }
    struct stat old_status {};
    struct stat new_status {};
    bool copied = ::fstat(target, &old_status) == 0 && S_ISREG(old_status.st_mode) &&
                  ::fstat(m_descriptor, &new_status) == 0;
    const off_t old_size = old_status.st_size;
    const off_t new_size = new_status.st_size;
    if (copied && new_size > old_size) {
        copied = copy_range(m_descriptor, target, old_size, new_size) && ::fdatasync(target) == 0;
        if (!copied && ::ftruncate(target, old_size) == 0) {
            ::fdatasync(target);
        }
    }
    if (copied) {
        copied = copy_range(m_descriptor, target, 0, std::min(old_size, new_size)) &&
                 (new_size >= old_size || ::ftruncate(target, new_size) == 0) &&
                 ::fsync(target) == 0;
    }
    return ::close(target) == 0 && copied;
}

void FileReplacement::discard() {
    m_stream.reset();
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

}  // namespace DL
