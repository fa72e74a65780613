// dltool's DXF commands: importing drawings, rendering them, and the demo on real CAD parts.
#pragma once

#include <string>

#include "dl/display_list.h"
#include "dl/list_io.h"

namespace dltool {

// The callbacks of one write or read of a list file, so that files holding the importer's
// records and palettized drawables reopen: the importer's palette and factory. They are good
// until the next call.
DL::StreamCallbacks list_callbacks();
// Gives the line weights of imported drawables their device widths for the list's view.
void prepare_view(const DL::DisplayList& list);

bool is_dxf_path(const std::string& path);

// dltool import FILE.dxf OUT.dl
int run_import(int argc, char** argv);
// dltool render FILE.dxf OUT.png [x0 y0 x1 y1]: the box in drawing units.
int run_render_dxf(int argc, char** argv);
// dltool demo-cad [DIR] [OUT]: every DXF part under DIR laid out in one list with the sample
// town, rendered, saved, read back and rendered again.
int run_cad_demo(int argc, char** argv);

}  // namespace dltool
