// Opening a drawing for the viewer.
#pragma once

#include <memory>
#include <string>

#include "arguments.h"
#include "view_document.h"

namespace dltool::view {

// The document the viewer shows of the file at `path`: a DXF drawing (by its extension) with
// its layers (those off or frozen hidden until shown), units and the entity of each drawable,
// or a list file in list units. Null, after a message, when the file cannot be read.
std::unique_ptr<ViewDocument> open_for_view(const Arguments& arguments, const std::string& path);

// What the viewer shows in place of a file it could not open: an empty document.
std::unique_ptr<ViewDocument> empty_for_view(const std::string& path);

// The name the page gives the file at `path`: its own, without its folders.
std::string view_name(const std::string& path);

// Why the file at `path` could not be opened, from the message `failure` printed then (made
// printable): without the path it begins with, since the page names the file itself.
std::string cannot_open_reason(const std::string& path, const std::string& failure);

}  // namespace dltool::view
