// A deterministic sample drawing for the tool: a town plan of blocks, streets, trees and signs.
#pragma once

#include <atomic>
#include <cstddef>

#include "dl/display_list.h"

namespace dltool {

// The world box the sample drawing covers.
inline constexpr DL::Bounds kSampleWorld{0, 0, 1000000, 1000000};

// Adds `drawables` drawables to `list`, spread over kSampleWorld. Returns how many were added
// (fewer only when the list refuses some); `added`, when given, counts them as they go, for another
// thread to show progress.
std::size_t add_sample_drawing(DL::DisplayList& list, std::size_t drawables,
                               std::atomic<std::size_t>* added = nullptr);

}  // namespace dltool
