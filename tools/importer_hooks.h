// What the commands that do not import take from the DXF importer, where the tool has one
// (DLTOOL_HAVE_DXF): the callbacks for list files that hold imported drawings, and the line
// weights of a view. Defined in dxf_commands.cpp.
#pragma once

#include "dl/display_list.h"
#include "dl/list_io.h"

namespace dltool {

// The callbacks of one write or read of a list file, so that files holding the importer's
// records, palettized drawables and texts reopen: the importer's palette and factory. They are
// good until the next call.
DL::StreamCallbacks list_callbacks();
// Gives the line weights of imported drawables their device widths for the list's view.
void prepare_view(const DL::DisplayList& list);

}  // namespace dltool
