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

}  // namespace dltool::view
