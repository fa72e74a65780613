// Painting a list into a picture through the Cairo device.
#pragma once

#include <string>

#include "dl/display_list.h"

namespace dltool {

// Paints `list` as seen through `world` into a square PNG of `size` pixels; false when the
// tool has no painting device or the file cannot be written.
bool paint(DL::DisplayList& list, const DL::Bounds& world, int size, const std::string& png);

}  // namespace dltool
