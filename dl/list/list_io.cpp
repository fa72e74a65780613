// Display lists to and from files and memory.
#include "dl/list_io.h"

#include "core/file_replacement_p.h"
#include "drawables/drawable_stream_p.h"

namespace DL {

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
    WriteReport& tallied = report ? *report : unread;
    tallied = WriteReport{};
    LeftOutTally tally(tallied);
    return list.serialize_out(&stream, callbacks.rendition_to_index,
                              callbacks.rendition_to_index_context);
}

bool read_list_from_stream(DisplayList& list, KvFsStream& stream,
                           const StreamCallbacks& callbacks) {
    return list.serialize_in(&stream, callbacks.index_to_rendition,
                             callbacks.index_to_rendition_context, callbacks.factory,
                             callbacks.factory_context, callbacks.drawable_read);
}

bool write_list_to_file(DisplayList& list, const std::string& path,
                        const StreamCallbacks& callbacks, WriteReport* report) {
    FileReplacement file(path);
    return file.is_open() && write_list_to_stream(list, file.stream(), callbacks, report) &&
           file.commit();
}

bool read_list_from_file(DisplayList& list, const std::string& path,
                         const StreamCallbacks& callbacks) {
    KvFsFileStream stream(path, KvFsFileStream::Mode::read);
    return stream.is_open() && read_list_from_stream(list, stream, callbacks);
}

bool write_list_to_memory(DisplayList& list, std::vector<unsigned char>& bytes,
                          const StreamCallbacks& callbacks, WriteReport* report) {
    KvFsMemoryStream stream;
    if (!write_list_to_stream(list, stream, callbacks, report) || stream.write_failed()) {
        return false;
    }
    bytes = stream.bytes();
    return true;
}

bool read_list_from_memory(DisplayList& list, const void* bytes, std::size_t size,
                           const StreamCallbacks& callbacks) {
    KvFsMemoryStream stream(bytes, size);
    return read_list_from_stream(list, stream, callbacks);
}

}  // namespace DL
