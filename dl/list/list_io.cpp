// Display lists to and from files and memory.
#include "dl/list_io.h"

#include "core/file_replacement_p.h"
#include "dl/stream.h"

namespace DL {

namespace {

bool write_list(DisplayList& list, KvFsStream& stream, const StreamCallbacks& callbacks) {
    return list.serialize_out(&stream, callbacks.rendition_to_index,
                              callbacks.rendition_to_index_context);
}

bool read_list(DisplayList& list, KvFsStream& stream, const StreamCallbacks& callbacks) {
    return list.serialize_in(&stream, callbacks.index_to_rendition,
                             callbacks.index_to_rendition_context, callbacks.factory,
                             callbacks.factory_context, callbacks.drawable_read);
}

}  // namespace

bool write_list_to_file(DisplayList& list, const std::string& path,
                        const StreamCallbacks& callbacks) {
    FileReplacement file(path);
    return file.is_open() && write_list(list, file.stream(), callbacks) && file.commit();
}

bool read_list_from_file(DisplayList& list, const std::string& path,
                         const StreamCallbacks& callbacks) {
    KvFsFileStream stream(path, KvFsFileStream::Mode::read);
    return stream.is_open() && read_list(list, stream, callbacks);
}

bool write_list_to_memory(DisplayList& list, std::vector<unsigned char>& bytes,
                          const StreamCallbacks& callbacks) {
    KvFsMemoryStream stream;
    if (!write_list(list, stream, callbacks) || stream.write_failed()) {
        return false;
    }
    bytes = stream.bytes();
    return true;
}

bool read_list_from_memory(DisplayList& list, const void* bytes, std::size_t size,
                           const StreamCallbacks& callbacks) {
    KvFsMemoryStream stream(bytes, size);
    return read_list(list, stream, callbacks);
}

}  // namespace DL
