// The clip a nested list draws under: its own and its container's, both at once.
#pragma once

#include "dl/contour_set.h"
#include "dl/host_object.h"
#include "dl/host_types.h"

namespace DL {

// The common part of two device rectangles; min above max on an axis when they do not meet.
OL_Device_Rectangle intersect_clip_rectangles(const OL_Device_Rectangle& a,
                                              const OL_Device_Rectangle& b);
bool clip_rectangle_is_empty(const OL_Device_Rectangle& rectangle);

// The region inside both complex clips (either may be null: no clip). Exact when either clip is
// a single convex contour, which every other contour set is cut to; when neither is, the result
// is `a` alone. `empty` tells that the two do not overlap at all.
struct ClipIntersection {
    OL_Ref<const OL_Contour_Set> clip;
    bool empty = false;
    bool exact = true;
};
ClipIntersection intersect_complex_clips(const OL_Contour_Set* a, const OL_Contour_Set* b);

}  // namespace DL
