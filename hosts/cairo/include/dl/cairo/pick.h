// Picking: which drawables of a list are under a point or inside a box of its device.
//
//     if (DL::Drawable* hit = DL::cairo::pick(list, mouse_x, mouse_y, 3)) { ... }
#pragma once

#include <vector>

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/export.h"

namespace DL::cairo {

// The farthest a pick looks from its point, in device pixels.
inline constexpr int kMaxPickTolerance = 256;
// The largest box, in device pixels, that pick_box draws at once (a 8192 x 8192 view).
inline constexpr long long kMaxPickPixels = 8192LL * 8192LL;

// The drawable drawn last among those that show a pixel within `tolerance` device pixels of the
// device point (x, y), under the list's current transform: what a viewer has under its cursor.
// Null when nothing shows there, and for a tolerance below 0 or above kMaxPickTolerance.
//
// The list draws for selection (only its groups near the point) through a CairoSelectionDevice
// of the pick's own, so the answer follows the selection traversals: hidden drawables and those
// whose info says not to draw are never picked, drawables of hidden groups are, and a pool of
// workers changes nothing. The list's draw context is put back afterwards. Not while a drawing
// of the list runs (wait for its pool first).
// Inside a nested list it is the nested drawable hit, in its own list's coordinates; pick_path
// tells the inserts it was drawn through.
DL_EXPORT Drawable* pick(DisplayList& list, int x, int y, int tolerance = 0);

// What a pick found: the path from the list down to the drawable hit.
struct PickPath {
    // Outermost first: the drawable of the list itself and, when the hit lies in a nested list
    // (an insert of a block), each drawable inside down to the one hit. The drawables before
    // the last are DrawableDisplayLists. Empty when nothing was hit.
    std::vector<Drawable*> drawables;
    // The bounds of the drawable hit, in the picked list's own coordinates: through the scale
    // and offset of every insert on the way, rounded outward.
    Bounds bounds = Bounds::empty();

    // The drawable hit: the last of the path; null when nothing was.
    DL_EXPORT Drawable* hit() const;
};

// As pick, with the path to the drawable hit.
DL_EXPORT PickPath pick_path(DisplayList& list, int x, int y, int tolerance = 0);

// Every drawable that shows at least one pixel of the device box (inclusive, within the list's
// screen box), in drawing order, each once; a drawable covered by later ones still counts. Empty
// when none does, and when the part of the box on the screen exceeds kMaxPickPixels pixels or
// 32767 pixels on a side.
DL_EXPORT std::vector<Drawable*> pick_box(DisplayList& list, const BoundsTemplate<Coord>& box);

}  // namespace DL::cairo
