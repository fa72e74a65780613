// The world box a picture of a whole drawing shows: what is drawn, with a margin.
#pragma once

#include "dl/display_list.h"

namespace dltool {

// The box of what the list's drawables draw: an ellipse or an arc by its points rather than by
// the square around its whole ellipse that it is held in, a nested list by what its own
// drawables draw; any other drawable by its bounds. Empty when the list holds nothing.
DL::Bounds drawn_extents(const DL::DisplayList& list);

// `extents` with a margin of 2% of its longer side on every side, so that wide lines along
// the edges show whole; saturated at the 32-bit range.
DL::Bounds with_frame_margin(const DL::Bounds& extents);

}  // namespace dltool
