// Display lists to and from files and memory.
#include "dl/list_io.h"

#include <cerrno>
#include <cstring>

#include "core/file_replacement_p.h"
#include "dl/text.h"
#include "drawables/drawable_stream_p.h"

namespace DL {

namespace {

// What the system said about the last call that failed, when it said anything.
std::string system_reason() {
    // Reads errno as it stands, so callers set it to 0 before the operation they report on;
    // otherwise an error left by some earlier call would be named. With errno at 0 the result is
    // empty and the caller's message stands alone.
    return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
}

// The report to fill: the caller's, or one nobody reads. Starts empty.
template <typename Report>
Report& fresh(Report* given, Report& unread) {
    // The result may refer to the caller's local, so that local must outlive every use of it.
    Report& report = given ? *given : unread;
    report = Report{};
    return report;
}

// Without a factory of the client's, the library's own classes are read: texts too.
StreamCallbacks with_library_classes(const StreamCallbacks& given, DisplayList& list) {
    StreamCallbacks callbacks = given;
    // The factory and its context are replaced together, since make_for_stream is to receive the
    // list's heap. A drawable_read given by the client is kept even when its factory is missing.
    if (!callbacks.factory) {
        callbacks.factory = &Text::make_for_stream;
        callbacks.factory_context = list.heap();
        if (!callbacks.drawable_read) {
            callbacks.drawable_read = &Text::read_with_rendition;
        }
    }
    return callbacks;
}

}  // namespace

// Sums drawables, not entries: two entries with counts 3 and 2 give 5, and an empty report gives
// 0.
std::size_t WriteReport::left_out_count() const {
    std::size_t count = 0;
    for (const LeftOutDrawables& entry : left_out) {
        count += entry.count;
    }
    return count;
}

bool write_list_to_stream(DisplayList& list, KvFsStream& stream, const StreamCallbacks& callbacks,
                          WriteReport* report) {
    WriteReport unread;
    WriteReport& tallied = fresh(report, unread);
    bool wrote = false;
    {
        LeftOutTally tally(tallied);
        wrote = list.serialize_out(&stream, callbacks.rendition_to_index,
                                   callbacks.rendition_to_index_context);
    }
    // The stream's own flag decides the reason. Any other failure of serialize_out is put down to
    // the missing callback.
    if (!wrote) {
        tallied.reason = stream.write_failed()
                             ? "a write to the stream failed"
                             : "palettized drawables, and no rendition_to_index callback to name "
                               "their renditions";
    }
    return wrote;
}

bool read_list_from_stream(DisplayList& list, KvFsStream& stream, const StreamCallbacks& callbacks,
                           ReadReport* report) {
    ReadReport unread;
    ReadReport& told = fresh(report, unread);
    const StreamCallbacks used = with_library_classes(callbacks, list);
    // Declared outside the block below because the text is read after the note that was given it
    // has gone.
    std::string noted;
    bool read = false;
    {
        ReadFaultNote note(noted);
        read = list.serialize_in(&stream, used.index_to_rendition, used.index_to_rendition_context,
                                 used.factory, used.factory_context, used.drawable_read);
    }
    if (!read) {
        // Input cut short misleads every later check, so it is named first.
        told.reason = stream.read_failed() ? "truncated: it ends before the list does"
                      : !noted.empty()     ? noted
                                       : "damaged: its records break the rules of a display list";
    }
    return read;
}

bool write_list_to_file(DisplayList& list, const std::string& path,
                        const StreamCallbacks& callbacks, WriteReport* report) {
    WriteReport unread;
    WriteReport& told = fresh(report, unread);
    // Cleared so that system_reason() can only name an error raised from here on.
    errno = 0;
    FileReplacement file(path);
    if (!file.is_open()) {
        told.reason = "cannot write a new file in its place" + system_reason();
        return false;
    }
    // The inner call empties the report again, which loses nothing this early, and on failure
    // leaves its own reason there. Returning here skips the commit, so a partly written list is
    // not put in place.
    if (!write_list_to_stream(list, file.stream(), callbacks, &told)) {
        return false;
    }
    // Writing the list may have set errno along the way, so it is cleared again before the commit.
    errno = 0;
    if (!file.commit()) {
        told.reason = "cannot put the new file in place" + system_reason();
        return false;
    }
    return true;
}

bool read_list_from_file(DisplayList& list, const std::string& path,
                         const StreamCallbacks& callbacks, ReadReport* report) {
    ReadReport unread;
    ReadReport& told = fresh(report, unread);
    errno = 0;
    KvFsFileStream stream(path, KvFsFileStream::Mode::read);
    if (!stream.is_open()) {
        told.reason = "cannot open it" + system_reason();
        return false;
    }
    // Passes the report already emptied here; the reason for a failed read comes from the stream
    // version.
    return read_list_from_stream(list, stream, callbacks, &told);
}

bool write_list_to_memory(DisplayList& list, std::vector<unsigned char>& bytes,
                          const StreamCallbacks& callbacks, WriteReport* report) {
    KvFsMemoryStream stream;
    if (!write_list_to_stream(list, stream, callbacks, report)) {
        return false;
    }
    // Assigned only after a complete write, so on failure the caller's bytes keep their former
    // contents.
    bytes = stream.bytes();
    return true;
}

bool read_list_from_memory(DisplayList& list, const void* bytes, std::size_t size,
                           const StreamCallbacks& callbacks, ReadReport* report) {
    // The report goes on as given, null included, since the stream version supplies its own when
    // there is none.
    KvFsMemoryStream stream(bytes, size);
    return read_list_from_stream(list, stream, callbacks, report);
}

}  // namespace DL
