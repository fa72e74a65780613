// What the commands of dltool share: timing, the sample's list setup, class names and reading
// list files with a clear word on why one cannot be read.
#pragma once

#include <chrono>
#include <string>

#include "arguments.h"
#include "dl/display_list.h"
#include "dl/list_io.h"

namespace dltool {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start);

// A list showing the sample world on a 1600 x 1600 device, drawn through `context` (null: a
// device that ignores every call).
DL::DisplayListSetup sample_setup(DL::OL_Draw_Context* context);

// The library's name of a drawable class (DL::class_name), from its type(); "other" for a
// client's class.
const char* class_name(const void* type);

// The stream callbacks through which texts (and, where the tool has the DXF importer, imported
// drawings) are read back and written.
DL::StreamCallbacks stream_callbacks();

// Adds the sample drawing of `drawables` drawables to `list`, with a progress line on a
// terminal; answers how many were added.
std::size_t build_sample(DL::DisplayList& list, std::size_t drawables);

// Reads the list file at `path` into `list`, with a progress line on a terminal. When it cannot,
// prints why on stderr — there is no such file, it is a directory or not a regular file, it
// cannot be opened, or it does not hold a display list — and answers false, the list unchanged.
bool read_list_file(const Arguments& arguments, DL::DisplayList& list, const std::string& path);

// Writes `list` to the list file at `path`; prints why not and answers false when it cannot. A
// drawable whose class has no stream record is left out of the file, and a warning tells how
// many of each class were.
bool write_list_file(const Arguments& arguments, DL::DisplayList& list, const std::string& path);

// Prints on stderr, as a warning of `command`, the drawables that a write to `where` left out.
void warn_of_left_out(const std::string& command, const DL::WriteReport& report,
                      const std::string& where);

}  // namespace dltool
