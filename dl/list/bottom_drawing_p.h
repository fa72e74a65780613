// How a bottom group draws its drawables, inline: the bottom groups' own traversals use it, and
// so do the interior walks for the children that are closed bottom groups, which saves a chain
// of calls per group where groups are many and small (a root of one-drawable groups).
#pragma once

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/group.h"
#include "dl/multithread.h"

namespace DL {

// Calls `visit` with each drawable from `first` on in list order until it answers false; true
// when it went through them all. Nothing is asked for ahead here: the drawables of a group are
// made one after another and lie so on the heap, where the processor's own prefetching finds
// them, and the walks that reach a group through an index have asked for its drawables already
// (load_ahead). Asking for each one two drawables ahead made every whole view slower.
template <typename Visit>
inline bool visit_drawables(Drawable* first, Visit visit) {
    for (Drawable* drawable = first; drawable; drawable = drawable->next) {
        if (!visit(*drawable)) {
            return false;
        }
    }
    return true;
}

// A drawable is drawn unless the client's info object declines it.
inline bool wanted(Drawable& drawable) {
    Extra_Drawable_Info* info = drawable.drawable_info();
    return !info || info->should_draw();
}

inline void draw_one(Drawable& drawable, DisplayList& list, bool clipped) {
    if (clipped) {
        drawable.draw_clipped(list);
    } else {
        drawable.draw_unclipped(list);
    }
}

// Each drawable from `first` on in list order, skipping those whose info declines.
inline void draw_drawables(Drawable* first, DisplayList& list, bool clipped) {
    visit_drawables(first, [&](Drawable& drawable) {
        if (wanted(drawable)) {
            draw_one(drawable, list, clipped);
        }
        return true;
    });
}

// Queues the whole group on the list's pool when the group may leave the drawing thread; false
// when it must be drawn here (no pool, a pool without workers, or a group kept on this thread).
inline bool handed_to_pool(const BottomGroup& g, const DisplayList& list, bool clipped) {
    DisplayListMultithread* pool = list.multithread();
    return pool && !(g.flags & kGroupStaysOnDrawingThread) &&
           pool->queue_group(&g, clipped, g.flags);
}

// The whole group, as a drawing-thread pool would take it.
inline void draw_bottom_group(const BottomGroup& g, DisplayList& list, bool clipped) {
    if (!handed_to_pool(g, list, clipped)) {
        draw_drawables(g.first_item, list, clipped);
    }
}

// A closed bottom group in a bounded view: unclipped inside A, clipped where it meets B.
inline void draw_bottom_group_bounded(const BottomGroup& g, DisplayList& list, const Bounds& a,
                                      const Bounds& b) {
    if (g.bounds.inside(a)) {
        draw_bottom_group(g, list, false);
    } else if (g.bounds.overlaps(b)) {
        draw_bottom_group(g, list, true);
    }
}

// A child of an interior group in a whole or a bounded view: a closed bottom group is drawn
// here, any other through what it is.
inline void draw_child_unclipped(const Group& child, DisplayList& list) {
    if (child.group_class() == GroupClass::bottom) {
        draw_bottom_group(static_cast<const BottomGroup&>(child), list, false);
    } else {
        child.draw_unclipped(list);
    }
}

inline void draw_child_bounded(const Group& child, DisplayList& list, const Bounds& a,
                               const Bounds& b) {
    if (child.group_class() == GroupClass::bottom) {
        draw_bottom_group_bounded(static_cast<const BottomGroup&>(child), list, a, b);
    } else {
        child.draw_bounded(list, a, b);
    }
}

}  // namespace DL
