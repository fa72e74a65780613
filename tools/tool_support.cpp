// The helpers the commands of dltool share.
#include "tool_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dl/drawable.h"
#include "dl/list_io.h"
#include "dl/stream.h"
#include "dl/text.h"
#include "progress.h"
#if defined(DLTOOL_HAVE_DXF)
#include "importer_hooks.h"
#endif
#include "sample_drawing.h"

namespace dltool {

// Gives the commands their timing, list setup, and reading and writing of list files. Long work
// publishes a count through an atomic, which a Progress object polls from its own thread:
// add_sample_drawing stores it while building, CountingStream while reading. Each Progress is
// destroyed before the counter it reads and before any result is printed. Reading and writing use
// the same stream_callbacks, so the texts written can be read back.
double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

DL::DisplayListSetup sample_setup(DL::OL_Draw_Context* context) {
    DL::DisplayListSetup setup;
    setup.world_bounds = kSampleWorld;
    // The corners are inclusive: 0 to 1599 is 1600 pixels each way.
    setup.screen_bounds = {0, 0, 1599, 1599};
    setup.draw_context = context;
    return setup;
}

const char* class_name(const void* type) {
    // The qualification matters: a plain class_name here would call this function again without
    // end.
    const char* const name = DL::class_name(type);
    return name ? name : "other";
}

namespace {

// A stream that reads through another and counts the bytes, for a progress line to show.
class CountingStream : public DL::KvFsStream {
public:
    // Keeps a reference, so the inner stream has to outlive this one.
    explicit CountingStream(DL::KvFsStream& inner) : m_inner(inner) {}

    void write(const void* buffer, unsigned count) override {
        m_inner.write(buffer, count);
        // The failure is noted on this stream as well, because the code using the wrapper sees the
        // wrapper's state and not the inner stream's.
        if (m_inner.write_failed()) {
            note_failed_write();
        }
    }
    void read(void* buffer, unsigned* count) override {
        m_inner.read(buffer, count);
        // Added after the inner read, so that a count the inner stream changed is the one used.
        // Relaxed order is enough, as the number only feeds the display and guards no other data.
        m_bytes.fetch_add(*count, std::memory_order_relaxed);
        if (m_inner.read_failed()) {
            note_short_read();
        }
    }
    std::uint64_t readable_bytes() const override { return m_inner.readable_bytes(); }

    // Safe to call from another thread.
    std::uint64_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }

private:
    DL::KvFsStream& m_inner;
    std::atomic<std::uint64_t> m_bytes{0};
};

}  // namespace

DL::StreamCallbacks stream_callbacks() {
#if defined(DLTOOL_HAVE_DXF)
    // The importer's callbacks read texts too, and the importer's records and palettes.
    return list_callbacks();
#endif
    DL::StreamCallbacks callbacks;
    callbacks.factory = &DL::Text::make_for_stream;
    callbacks.drawable_read = &DL::Text::read_with_rendition;
    return callbacks;
}

std::size_t build_sample(DL::DisplayList& list, std::size_t drawables) {
    // Declared before `progress`, so it is destroyed after the watcher thread that loads it has
    // been joined.
    std::atomic<std::size_t> added{0};
    const Progress progress("Building " + std::to_string(drawables) + " drawables", [&] {
        // The divisor is at least 1, which keeps a request for 0 drawables from dividing by zero.
        return static_cast<double>(added.load(std::memory_order_relaxed)) /
               static_cast<double>(std::max<std::size_t>(drawables, 1));
    });
    return add_sample_drawing(list, drawables, &added);
}

// Checks the path, reads through a counting stream and reports the outcome on stderr. Each failure
// goes through arguments.fail with the path in front.
bool read_list_file(const Arguments& arguments, DL::DisplayList& list, const std::string& path) {
    // Looked at before it is opened: opening a directory or a pipe for reading would fail late
    // or wait for a writer.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return arguments.fail(
            path + ": " + (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
    }
    if (S_ISDIR(status.st_mode)) {
        return arguments.fail(path + ": is a directory, not a display list file");
    }
    if (!S_ISREG(status.st_mode)) {
        return arguments.fail(path + ": is not a regular file");
    }
    const auto start = Clock::now();
    // Cleared so that a message about a failed open cannot carry a code left by an earlier call.
    errno = 0;
    DL::KvFsFileStream file(path, DL::KvFsFileStream::Mode::read);
    if (!file.is_open()) {
        return arguments.fail(path + ": " + std::strerror(errno));
    }
    CountingStream counted(file);
    // At least 1, since an empty file would otherwise make the fraction 0/0.
    const double size = static_cast<double>(std::max<off_t>(status.st_size, 1));
    // The result and the report live outside the block below, whose end stops the watcher and
    // erases the progress line before anything else is written to the terminal.
    bool read = false;
    DL::ReadReport report;
    {
        const Progress progress("Reading " + path,
                                [&] { return static_cast<double>(counted.bytes()) / size; });
        read = DL::read_list_from_stream(list, counted, stream_callbacks(), &report);
    }
    if (!read) {
        return arguments.fail(path + ": " + report.reason);
    }
    std::fprintf(stderr, "Read %s in %.1f ms\n", path.c_str(), milliseconds_since(start));
    return true;
}

void warn_of_left_out(const std::string& command, const DL::WriteReport& report,
                      const std::string& where) {
    if (report.left_out.empty()) {
        return;
    }
    std::string classes;
    for (const DL::LeftOutDrawables& entry : report.left_out) {
        // Builds a list such as "3 Foo, 1 other", with the separator put before every entry but
        // the first.
        classes += (classes.empty() ? "" : ", ") + std::to_string(entry.count) + " " +
                   class_name(entry.type);
    }
    std::fprintf(stderr,
                 "dltool %s: warning: %zu drawables left out of %s, their classes have no "
                 "stream record: %s\n",
                 command.c_str(), report.left_out_count(), where.c_str(), classes.c_str());
}

bool write_list_file(const Arguments& arguments, DL::DisplayList& list, const std::string& path) {
    DL::WriteReport report;
    if (!DL::write_list_to_file(list, path, stream_callbacks(), &report)) {
        return arguments.fail("cannot write " + path + ": " + report.reason);
    }
    // Drawables left out are only warned of: the file was written, so the answer is still true.
    warn_of_left_out(arguments.command(), report, path);
    return true;
}

}  // namespace dltool
