// A deterministic sample drawing for the tool: a town plan of blocks, streets, trees and signs.
#pragma once

#include <cstddef>

#include "dl/display_list.h"

namespace dltool {

// The world box the sample drawing covers.
inline constexpr DL::Bounds kSampleWorld{0, 0, 1000000, 1000000};

// Adds about `drawables` drawables to `list`, spread over kSampleWorld. Returns how many were
// added.
std::size_t add_sample_drawing(DL::DisplayList& list, std::size_t drawables);

}  // namespace dltool
