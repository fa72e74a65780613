// The drawings the painting and viewer benchmarks measure: the tool's sample town and a list
// file, and the boxes of their views.
#pragma once

#include <memory>
#include <string>

#include "dl/display_list.h"

namespace bench {

// The tool's sample town: a million drawables, or 2 000 for a smoke run.
std::unique_ptr<DL::DisplayList> sample_town(bool smoke);

// The list file at `path` read through the tool's callbacks; an empty list, said on stderr with
// `program`'s name, when it cannot be read.
std::unique_ptr<DL::DisplayList> list_file_or_empty(const std::string& path, const char* program);

// `fraction` of the area of `extents`, centred on them.
DL::Bounds centred_box(const DL::Bounds& extents, double fraction);

}  // namespace bench
