// dltool's DXF commands and what the other commands take from the importer: reading DXF
// drawings, the importer's callbacks for list files, and line weights for a view.
#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "dl/display_list.h"
#include "dl/dxf/import.h"
#include "dl/list_io.h"
#include "importer_hooks.h"
#include "painting.h"

namespace dltool {

bool is_dxf_path(const std::string& path);

// Imports the DXF drawing at `path` into `list`, printing what was drawn and what was not;
// the box of `request`, when it has one, is taken in drawing units and turned into the list's.
// `viewed`, when given, asks for what a viewer shows and gets the whole report: the layers with
// the drawables drawn on each (those of layers off or frozen drawn too, hidden), the entity
// each drawable draws and the drawing's units. False, after a message naming the line where
// reading stopped, for a drawing that cannot be read.
bool read_drawing(const Arguments& arguments, DL::DisplayList& list, const std::string& path,
                  ViewRequest* request, DL::dxf::ImportReport* viewed = nullptr);

// dltool import FILE.dxf OUT.dl
int run_import(Arguments& arguments);
// dltool demo-cad [DIR] [OUT]: every DXF part under DIR laid out in one list with the sample
// town, painted, saved, read back and painted again.
int run_cad_demo(Arguments& arguments);

}  // namespace dltool
