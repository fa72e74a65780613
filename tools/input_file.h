// The drawing a command reads: a list file, or a DXF drawing imported on the way.
#pragma once

#include <string>

#include "arguments.h"
#include "dl/display_list.h"

namespace dltool {

struct ViewRequest;

// Reads the file at `path` into `list`: a DXF drawing (a name ending in .dxf, where the tool has
// the importer) is imported, any other file read as a list file. For a drawing, the box of
// `request` (when given and set) is taken in drawing units and turned into the list's, and
// without a box the request gets the drawing's extents with the margin of a framed view. False
// after a message.
bool read_input(const Arguments& arguments, DL::DisplayList& list, const std::string& path,
                ViewRequest* request = nullptr);

}  // namespace dltool
