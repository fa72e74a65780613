// Writing a display list to a file or memory and reading it back, in a few lines:
//
//     if (!DL::write_list_to_file(list, "drawing.dl")) { ... }
//     DL::DisplayList copy(setup);
//     if (!DL::read_list_from_file(copy, "drawing.dl")) { ... }  // copy unchanged on failure
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/export.h"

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

// Writes the list to `path` through a temporary file beside the file it replaces, which takes
// its place only once everything was written and is on disk, so a failed write never leaves a
// truncated file behind. Symbolic links are followed and stay links, hard links keep naming the
// file and the file keeps its mode. False on any failure, and for a path that names anything
// but a regular file (a folder, a device, a pipe).
DL_EXPORT bool write_list_to_file(DisplayList& list, const std::string& path,
                                  const StreamCallbacks& callbacks = {});
// Replaces the list's tree with the one in `path`; false (the list unchanged) when the file
// cannot be read or does not hold a sound list.
DL_EXPORT bool read_list_from_file(DisplayList& list, const std::string& path,
                                   const StreamCallbacks& callbacks = {});
// The same with bytes in memory; `bytes` receives the whole record.
DL_EXPORT bool write_list_to_memory(DisplayList& list, std::vector<unsigned char>& bytes,
                                    const StreamCallbacks& callbacks = {});
DL_EXPORT bool read_list_from_memory(DisplayList& list, const void* bytes, std::size_t size,
                                     const StreamCallbacks& callbacks = {});

}  // namespace DL
