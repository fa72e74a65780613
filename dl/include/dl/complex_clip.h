// Group boxes against the complex clip of a list's rendition, in device coordinates.
#pragma once

#include "dl/export.h"

namespace DL {

class DisplayList;
class Group;

// Where a group's device box lies against the complex clip region.
enum ClipClass : int {
    clip_inside = 0,    // wholly inside: draws need no clip
    clip_crossing = 1,  // crosses the boundary: draws keep the clip
    clip_outside = 2,   // wholly outside: nothing to draw
};

// True when the group's device box lies wholly within the circle that
// DisplayList::circular_complex_clip found (at most the stored squared radius from its centre).
DL_EXPORT bool inside_circle(const Group& group, DisplayList& list);

// Classifies the group's device box against the rendition's hard complex clip, validating it
// first when needed. A clip without points crosses every box.
DL_EXPORT int classify(const Group& group, DisplayList& list);

}  // namespace DL
