// Sampling points along an ellipse, a service of the host geometry layer.
#pragma once

#include "dl/export.h"
#include "dl/host_types.h"

namespace DL {

// Writes `count` points, in order, along the ellipse with the given radii around `center`, its
// axes turned by `tilt`, from `start_angle` to `end_angle` (radians of the ellipse's own
// parameter, in equal steps; a single point is the start point). Coordinates are rounded to
// nearest and saturated to 32 bits; z is 0. Nothing is written when `count` is below 1 or
// `points` is null.
DL_EXPORT void OX_Generate_Elliptical_Points(const OL_DCI_Point& center, const OL_DCI_Point& radii,
                                             double start_angle, double end_angle, double tilt,
                                             int count, OL_DCI_Point* points);

}  // namespace DL
