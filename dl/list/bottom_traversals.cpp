// Drawing traversals of closed and open bottom groups: the group's box decides for all of its
// drawables, which draw in list order.
#include "core/prefetch_p.h"
#include "dl/complex_clip.h"
#include "dl/drawable.h"
#include "dl/multithread.h"
#include "list/traversals_p.h"

namespace DL {

namespace {

// Calls `visit` with each drawable from `first` on in list order until it answers false; true
// when it went through them all. The drawables of a group lie wherever they were made, so each
// one is asked for two drawables ahead: the link to it is read from the next drawable, which was
// asked for while the one before was visited. (Three ahead waits on that link more often than it
// gains.)
template <typename Visit>
bool visit_drawables(Drawable* first, Visit visit) {
    for (Drawable* drawable = first; drawable; drawable = drawable->next) {
        const Drawable* following = drawable->next;
        prefetch_drawable(following);
        if (following) {
            prefetch_drawable(following->next);
        }
        if (!visit(*drawable)) {
            return false;
        }
    }
    return true;
}

// A drawable is drawn unless the client's info object declines it.
bool wanted(Drawable& drawable) {
    Extra_Drawable_Info* info = drawable.drawable_info();
    return !info || info->should_draw();
}

void draw_one(Drawable& drawable, DisplayList& list, bool clipped) {
    if (clipped) {
        drawable.draw_clipped(list);
    } else {
        drawable.draw_unclipped(list);
    }
}

// Tells the selector which drawable draws next.
void set_selection_key(DisplayList& list, const Drawable& drawable) {
    OL_Ref<OL_Device_Part> selector(list.selector());
    if (selector) {
        selector->set_selection_key(&drawable, 0);
    }
}

bool is_empty(const Group& g) {
    return !g.first_item;
}

// Queues the whole group on the list's pool when the group may leave the drawing thread; false
// when it must be drawn here (no pool, a pool without workers, or a group kept on this thread).
bool handed_to_pool(const BottomGroup& g, const DisplayList& list, bool clipped) {
    DisplayListMultithread* pool = list.multithread();
    return pool && !(g.flags & kGroupStaysOnDrawingThread) &&
           pool->queue_group(&g, clipped, g.flags);
}

}  // namespace

void BottomTraversals::draw_each(const Group& g, DisplayList& list, bool clipped) {
    draw_chain(g.first_item, list, clipped);
}

void BottomTraversals::draw_chain(Drawable* first, DisplayList& list, bool clipped) {
    visit_drawables(first, [&](Drawable& drawable) {
        if (wanted(drawable)) {
            draw_one(drawable, list, clipped);
        }
        return true;
    });
}

void BottomTraversals::draw_each_selection(const Group& g, DisplayList& list, bool clipped) {
    visit_drawables(g.first_item, [&](Drawable& drawable) {
        if (wanted(drawable)) {
            set_selection_key(list, drawable);
            if (clipped) {
                drawable.draw_clipped_selection(list);
            } else {
                drawable.draw_unclipped_selection(list);
            }
        }
        return true;
    });
}

void BottomTraversals::draw_whole_group(const BottomGroup& g, DisplayList& list, bool clipped) {
    if (!handed_to_pool(g, list, clipped)) {
        draw_each(g, list, clipped);
    }
}

void BottomTraversals::draw_unclipped(const BottomGroup& g, DisplayList& list) {
    draw_whole_group(g, list, false);
}

void BottomTraversals::draw_circled(const BottomGroup& g, DisplayList& list) {
    if (inside_circle(g, list)) {
        ComplexClipRemoved removed(list);
        draw_each(g, list, false);
        return;
    }
    draw_each(g, list, false);
}

void BottomTraversals::draw_complex(const BottomGroup& g, DisplayList& list) {
    switch (classify(g, list)) {
        case clip_inside: {
            ComplexClipRemoved removed(list);
            draw_each(g, list, false);
            break;
        }
        case clip_crossing:
            draw_each(g, list, false);
            break;
        default:
            break;
    }
}

void BottomTraversals::draw_bounded(const BottomGroup& g, DisplayList& list, const Bounds& a,
                                    const Bounds& b) {
    if (g.bounds.inside(a)) {
        draw_whole_group(g, list, false);
    } else if (g.bounds.overlaps(b)) {
        draw_whole_group(g, list, true);
    }
}

void BottomTraversals::draw_circled_bounded(const BottomGroup& g, DisplayList& list,
                                            const Bounds& a, const Bounds& b) {
    if (g.bounds.inside(a)) {
        draw_circled(g, list);
    } else if (g.bounds.overlaps(b)) {
        draw_each(g, list, true);
    }
}

void BottomTraversals::draw_complex_bounded(const BottomGroup& g, DisplayList& list,
                                            const Bounds& a, const Bounds& b) {
    if (g.bounds.inside(a)) {
        draw_complex(g, list);
        return;
    }
    if (!g.bounds.overlaps(b)) {
        return;
    }
    switch (classify(g, list)) {
        case clip_inside: {
            ComplexClipRemoved removed(list);
            draw_each(g, list, true);
            break;
        }
        case clip_crossing:
            draw_each(g, list, true);
            break;
        default:
            break;
    }
}

bool BottomTraversals::draw_unclipped_interrupt(const BottomGroup& g, DisplayList& list) {
    draw_unclipped(g, list);
    return true;
}

bool BottomTraversals::draw_circled_interrupt(const BottomGroup& g, DisplayList& list) {
    draw_circled(g, list);
    return true;
}

bool BottomTraversals::draw_complex_interrupt(const BottomGroup& g, DisplayList& list) {
    draw_complex(g, list);
    return true;
}

bool BottomTraversals::draw_bounded_interrupt(const BottomGroup& g, DisplayList& list,
                                              const Bounds& a, const Bounds& b) {
    const bool inside = g.bounds.inside(a);
    if (!inside && !g.bounds.overlaps(b)) {
        return true;
    }
    const bool clipped = !inside;
    if (handed_to_pool(g, list, clipped)) {
        return true;
    }
    // Every drawable costs one interrupt check, also one its info object then declines.
    return visit_drawables(g.first_item, [&](Drawable& drawable) {
        if (!list.check_interrupt()) {
            return false;
        }
        if (wanted(drawable)) {
            draw_one(drawable, list, clipped);
        }
        return true;
    });
}

bool BottomTraversals::draw_circled_bounded_interrupt(const BottomGroup& g, DisplayList& list,
                                                      const Bounds& a, const Bounds& b) {
    draw_circled_bounded(g, list, a, b);
    return true;
}

bool BottomTraversals::draw_complex_bounded_interrupt(const BottomGroup& g, DisplayList& list,
                                                      const Bounds& a, const Bounds& b) {
    draw_complex_bounded(g, list, a, b);
    return true;
}

void BottomTraversals::draw_unclipped_selection(const BottomGroup& g, DisplayList& list) {
    draw_each_selection(g, list, false);
}

void BottomTraversals::draw_bounded_selection(const BottomGroup& g, DisplayList& list,
                                              const Bounds& a, const Bounds& b) {
    if (g.bounds.inside(a)) {
        draw_each_selection(g, list, false);
    } else if (g.bounds.overlaps(b)) {
        draw_each_selection(g, list, true);
    }
}

bool BottomTraversals::draw_unclipped_selection_interrupt(const BottomGroup& g, DisplayList& list) {
    draw_unclipped_selection(g, list);
    return true;
}

bool BottomTraversals::draw_bounded_selection_interrupt(const BottomGroup& g, DisplayList& list,
                                                        const Bounds& a, const Bounds& b) {
    if (!list.check_selection_interrupt()) {
        return false;
    }
    draw_bounded_selection(g, list, a, b);
    return true;
}

void OpenTraversals::draw_unclipped(const OpenBottomGroup& g, DisplayList& list) {
    BottomTraversals::draw_each(g, list, false);
}

void OpenTraversals::draw_circled(const OpenBottomGroup& g, DisplayList& list) {
    if (!is_empty(g)) {
        BottomTraversals::draw_circled(g, list);
    }
}

void OpenTraversals::draw_complex(const OpenBottomGroup& g, DisplayList& list) {
    if (!is_empty(g)) {
        BottomTraversals::draw_complex(g, list);
    }
}

void OpenTraversals::draw_bounded(const OpenBottomGroup& g, DisplayList& list, const Bounds& a,
                                  const Bounds& b) {
    if (!is_empty(g)) {
        BottomTraversals::draw_bounded(g, list, a, b);
    }
}

// The open group's box is its cell, usually far larger than what it holds, so it is classified
// exactly rather than tested against the circle.
void OpenTraversals::draw_circled_bounded(const OpenBottomGroup& g, DisplayList& list,
                                          const Bounds& a, const Bounds& b) {
    if (!is_empty(g)) {
        BottomTraversals::draw_complex_bounded(g, list, a, b);
    }
}

void OpenTraversals::draw_complex_bounded(const OpenBottomGroup& g, DisplayList& list,
                                          const Bounds& a, const Bounds& b) {
    if (!is_empty(g)) {
        BottomTraversals::draw_complex_bounded(g, list, a, b);
    }
}

bool OpenTraversals::draw_unclipped_interrupt(const OpenBottomGroup& g, DisplayList& list) {
    draw_unclipped(g, list);
    return true;
}

bool OpenTraversals::draw_circled_interrupt(const OpenBottomGroup& g, DisplayList& list) {
    draw_circled(g, list);
    return true;
}

bool OpenTraversals::draw_complex_interrupt(const OpenBottomGroup& g, DisplayList& list) {
    draw_complex(g, list);
    return true;
}

bool OpenTraversals::draw_bounded_interrupt(const OpenBottomGroup& g, DisplayList& list,
                                            const Bounds& a, const Bounds& b) {
    return is_empty(g) || BottomTraversals::draw_bounded_interrupt(g, list, a, b);
}

bool OpenTraversals::draw_circled_bounded_interrupt(const OpenBottomGroup& g, DisplayList& list,
                                                    const Bounds& a, const Bounds& b) {
    draw_circled_bounded(g, list, a, b);
    return true;
}

bool OpenTraversals::draw_complex_bounded_interrupt(const OpenBottomGroup& g, DisplayList& list,
                                                    const Bounds& a, const Bounds& b) {
    draw_complex_bounded(g, list, a, b);
    return true;
}

void OpenTraversals::draw_unclipped_selection(const OpenBottomGroup& g, DisplayList& list) {
    BottomTraversals::draw_unclipped_selection(g, list);
}

void OpenTraversals::draw_bounded_selection(const OpenBottomGroup& g, DisplayList& list,
                                            const Bounds& a, const Bounds& b) {
    if (!is_empty(g)) {
        BottomTraversals::draw_bounded_selection(g, list, a, b);
    }
}

bool OpenTraversals::draw_unclipped_selection_interrupt(const OpenBottomGroup& g,
                                                        DisplayList& list) {
    draw_unclipped_selection(g, list);
    return true;
}

bool OpenTraversals::draw_bounded_selection_interrupt(const OpenBottomGroup& g, DisplayList& list,
                                                      const Bounds& a, const Bounds& b) {
    if (!list.check_selection_interrupt()) {
        return false;
    }
    draw_bounded_selection(g, list, a, b);
    return true;
}

}  // namespace DL
