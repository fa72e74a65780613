// What the commands of dltool share: timing, the sample's list setup, class names and reading
// list files with a clear word on why one cannot be read.
#pragma once

#include <chrono>
#include <string>

#include "arguments.h"
#include "dl/display_list.h"

namespace dltool {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start);

// A list showing the sample world on a 1600 x 1600 device, drawn through `context` (null: a
// device that ignores every call).
DL::DisplayListSetup sample_setup(DL::OL_Draw_Context* context);

// The name of a drawable class of the library, from its type(); "other" for a client's class.
const char* class_name(const void* type);

// Reads the list file at `path` into `list`. When it cannot, prints why on stderr — there is
// no such file, it is a directory or not a regular file, it cannot be opened, or it does not
// hold a display list — and answers false, the list unchanged.
bool read_list_file(const Arguments& arguments, DL::DisplayList& list, const std::string& path);

}  // namespace dltool
