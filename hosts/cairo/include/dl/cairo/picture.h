// Showing a world box in a picture of a chosen size without stretching it.
//
//     const DL::Bounds shown = DL::cairo::fit_world(world, 800, 600);
//     list.set_world_bounds(shown);             // the whole of `world` shows, undistorted
//     list.set_screen_bounds({0, 0, 799, 599});
#pragma once

#include "dl/display_list.h"
#include "dl/export.h"
#include "dl/types.h"

namespace DL::cairo {

// A picture's size in pixels.
struct PictureSize {
    int width;
    int height;
};

// The size of a picture of `world` whose longer side is `longest` pixels and whose shorter side
// keeps the box's proportions (at least one pixel). A box without width and height gives a
// square.
DL_EXPORT PictureSize picture_size_for(const Bounds& world, int longest);

// The world box that a `width` by `height` picture shows of `world` when a world unit is as long
// across as down: `world` widened about its centre along one axis to the picture's proportions
// (and, when it has no width or height, to one world unit per pixel). Saturates at the 32-bit
// limits.
DL_EXPORT Bounds fit_world(const Bounds& world, int width, int height);

// Makes `list` show fit_world(world, width, height) on the picture's device box. World y grows
// downward as the picture's rows do, or with `y_up` upward: the device box is then given bottom
// row first, (0, height - 1)-(width - 1, 0), so that the world box's least y lands on the
// bottom row.
DL_EXPORT void show_world(DisplayList& list, const Bounds& world, int width, int height,
                          bool y_up = false);

}  // namespace DL::cairo
