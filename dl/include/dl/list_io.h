// Writing a display list to a file or memory and reading it back, in a few lines:
//
//     if (!DL::write_list_to_file(list, "drawing.dl")) { ... }
//     DL::DisplayList copy(setup);
//     DL::ReadReport report;
//     if (!DL::read_list_from_file(copy, "drawing.dl", {}, &report)) {
//         std::fprintf(stderr, "drawing.dl: %s\n", report.reason.c_str());  // copy unchanged
//     }
//
// Without a drawable factory in the callbacks the library's own classes are read, texts
// included (their fonts found through the reading list's text context).
//
// Drawables whose class has no stream record (ColorizedDot, Image, Polygon, ...), and palettized
// drawables whose rendition the rendition-to-index callback cannot name (it answers -1), are left
// out of what is written; a WriteReport tells how many of each class were.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/export.h"
#include "dl/stream.h"

namespace DL {

// The callbacks through which palettized renditions and client drawable classes cross a
// stream; all optional. A list holding palettized drawables needs `rendition_to_index` to be
// written, and a stream holding them needs `index_to_rendition` to be read.
struct StreamCallbacks {
    DisplayList::RenditionToIndex rendition_to_index = nullptr;
    void* rendition_to_index_context = nullptr;
    DisplayList::IndexToRendition index_to_rendition = nullptr;
    void* index_to_rendition_context = nullptr;
    DisplayList::DrawableFactory factory = nullptr;
    void* factory_context = nullptr;
    DisplayList::DrawableRead drawable_read = nullptr;
};

// How many drawables of one class a write left out because the class has no stream record.
struct LeftOutDrawables {
    void* type;  // the class's type(): the address of its _drawable_type_dummy
    std::size_t count;

    // The class's name, null for a class of the client's (see DL::class_name).
    const char* class_name() const { return DL::class_name(type); }
};

// What a write did not put in the stream: the drawables left out, by class, each class once, in
// the order the writer met them. Empty when every drawable was written.
struct WriteReport {
    std::vector<LeftOutDrawables> left_out;
    // Of those, the palettized drawables left out because `rendition_to_index` answered -1 for
    // their rendition: a stream holding no index for them could never be read back.
    std::size_t without_rendition_index = 0;
    // Why the write failed, in the same words as ReadReport's; empty when it succeeded.
    std::string reason;

    // All drawables left out, whatever their class.
    DL_EXPORT std::size_t left_out_count() const;
};

// What a read tells besides true or false.
struct ReadReport {
    // Why the read failed, in words a user can be shown after the file's name: what is wrong,
    // then why ("truncated: it ends before the list does", "unknown palette index: 7, which the
    // index_to_rendition callback does not know", ...); empty when it succeeded.
    std::string reason;
};

// Writes the list to `stream`; false when the list cannot be written (palettized drawables
// without `rendition_to_index`) or the stream reports a failed write. `report`, when given,
// receives what was left out.
DL_EXPORT bool write_list_to_stream(DisplayList& list, KvFsStream& stream,
                                    const StreamCallbacks& callbacks = {},
                                    WriteReport* report = nullptr);
// Replaces the list's tree with the one `stream` holds; false (the list unchanged) when it does
// not hold a sound list. `report`, when given, receives why. Without `callbacks.factory` the
// library's own factory and drawable-read callback of Text serve (Text::make_for_stream on the
// list's heap, Text::read_with_rendition unless a drawable_read is given).
DL_EXPORT bool read_list_from_stream(DisplayList& list, KvFsStream& stream,
                                     const StreamCallbacks& callbacks = {},
                                     ReadReport* report = nullptr);

// Writes the list to `path` through a temporary file beside the file it replaces, which takes
// its place only once everything was written and is on disk, so a failed write never leaves a
// truncated file behind. Symbolic links are followed and stay links, hard links keep naming the
// file and the file keeps its mode. False on any failure, and for a path that names anything
// but a regular file (a folder, a device, a pipe). `report`, when given, receives what was left
// out.
DL_EXPORT bool write_list_to_file(DisplayList& list, const std::string& path,
                                  const StreamCallbacks& callbacks = {},
                                  WriteReport* report = nullptr);
// Replaces the list's tree with the one in `path`; false (the list unchanged) when the file
// cannot be read or does not hold a sound list.
DL_EXPORT bool read_list_from_file(DisplayList& list, const std::string& path,
                                   const StreamCallbacks& callbacks = {},
                                   ReadReport* report = nullptr);
// The same with bytes in memory; `bytes` receives the whole record.
DL_EXPORT bool write_list_to_memory(DisplayList& list, std::vector<unsigned char>& bytes,
                                    const StreamCallbacks& callbacks = {},
                                    WriteReport* report = nullptr);
DL_EXPORT bool read_list_from_memory(DisplayList& list, const void* bytes, std::size_t size,
                                     const StreamCallbacks& callbacks = {},
                                     ReadReport* report = nullptr);

}  // namespace DL
