// Drawing traversals of closed and open bottom groups: the group's box decides for all of its
// drawables, which draw in list order.
#include "dl/complex_clip.h"
#include "list/bottom_drawing_p.h"
#include "list/traversals_p.h"

namespace DL {

namespace {

// Tells the selector which drawable draws next.
void set_selection_key(DisplayList& list, const Drawable& drawable) {
    OL_Ref<OL_Device_Part> selector(list.selector());
    // Without a selector no key is set, and the drawable is still drawn.
    if (selector) {
        selector->set_selection_key(&drawable, 0);
    }
}

// An empty group has no first item. The open group's traversals ask this first, since its box says
// nothing about whether it holds a drawable.
bool is_empty(const Group& g) {
    return !g.first_item;
}

}  // namespace

// Draws on the calling thread and never offers the group to the pool, unlike draw_whole_group.
void BottomTraversals::draw_each(const Group& g, DisplayList& list, bool clipped) {
    draw_chain(g.first_item, list, clipped);
}

// Takes a drawable rather than a group, so it can begin inside a chain: started at the second of
// three, it draws the second and third.
void BottomTraversals::draw_chain(Drawable* first, DisplayList& list, bool clipped) {
    draw_drawables(first, list, clipped);
}

void BottomTraversals::draw_each_selection(const Group& g, DisplayList& list, bool clipped) {
    visit_drawables(g.first_item, [&](Drawable& drawable) {
        if (wanted(drawable)) {
            // The key has to be set before the drawable draws, so that what the selector sees
            // belongs to this drawable. One that its info object declines sets no key.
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

// The group is queued on the list's pool if that accepts it, and drawn here otherwise; on return
// it may therefore not be drawn yet.
void BottomTraversals::draw_whole_group(const BottomGroup& g, DisplayList& list, bool clipped) {
    draw_bottom_group(g, list, clipped);
}

void BottomTraversals::draw_unclipped(const BottomGroup& g, DisplayList& list) {
    draw_whole_group(g, list, false);
}

// Inside the circle the complex clip is lifted while the group draws; otherwise the group draws
// with the clip in place, and is not rejected even if it lies wholly outside. draw_each keeps the
// drawing within the lifetime of `removed`, which a queued group could outlast.
void BottomTraversals::draw_circled(const BottomGroup& g, DisplayList& list) {
    if (inside_circle(g, list)) {
        ComplexClipRemoved removed(list);
        draw_each(g, list, false);
        return;
    }
    draw_each(g, list, false);
}

// Unlike draw_circled, this can reject a group: it draws without the complex clip when inside,
// with it when crossing, and not at all for any other answer.
void BottomTraversals::draw_complex(const BottomGroup& g, DisplayList& list) {
    switch (classify(g, list)) {
        // The braces end the life of `removed` with this case; without them the jump to the later
        // labels would cross its initialisation, which C++ forbids.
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
    draw_bottom_group_bounded(g, list, a, b);
}

// A group inside A needs no clipping to the view, so the circle alone decides. One that merely
// meets B draws clipped, with the complex clip left in place and no circle test. One that does
// neither is skipped.
void BottomTraversals::draw_circled_bounded(const BottomGroup& g, DisplayList& list,
                                            const Bounds& a, const Bounds& b) {
    if (g.bounds.inside(a)) {
        draw_circled(g, list);
    } else if (g.bounds.overlaps(b)) {
        draw_each(g, list, true);
    }
}

// Two questions are settled separately: the boxes decide whether drawables are clipped to the
// view, and classify decides whether the complex clip is needed.
void BottomTraversals::draw_complex_bounded(const BottomGroup& g, DisplayList& list,
                                            const Bounds& a, const Bounds& b) {
    if (g.bounds.inside(a)) {
        draw_complex(g, list);
        return;
    }
    // The box test comes before classify, so a group out of view is never classified.
    if (!g.bounds.overlaps(b)) {
        return;
    }
    switch (classify(g, list)) {
        case clip_inside: {
            ComplexClipRemoved removed(list);
            // Still drawn clipped: being inside the complex clip does not put the group inside A.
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

// The interrupt forms return false to stop the walk. This one makes no check, so it draws or
// queues the whole group and returns true.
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

// Unlike the other interrupt forms here, this one can stop in the middle of a group, because it
// checks before each drawable.
bool BottomTraversals::draw_bounded_interrupt(const BottomGroup& g, DisplayList& list,
                                              const Bounds& a, const Bounds& b) {
    const bool inside = g.bounds.inside(a);
    if (!inside && !g.bounds.overlaps(b)) {
        // Out of view is not an interruption, so the walk goes on to the next group.
        return true;
    }
    const bool clipped = !inside;
    // A queued group is finished as far as this walk is concerned, and no interrupt check is made
    // for it here.
    if (handed_to_pool(g, list, clipped)) {
        return true;
    }
    // Every drawable costs one interrupt check, also one its info object then declines.
    return visit_drawables(g.first_item, [&](Drawable& drawable) {
        // The check comes before the drawing. If it fails at the third drawable, the first two are
        // drawn, the third and those after it are not, and the caller gets false.
        if (!list.check_interrupt()) {
            return false;
        }
        if (wanted(drawable)) {
            draw_one(drawable, list, clipped);
        }
        return true;
    });
}

// The group is drawn as a whole without a check, so the answer is always true.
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

// Chooses by the same box tests as draw_bounded, but draws on this thread in either case, since
// each drawable needs its key set on the list's selector just before it draws.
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
    // One check covers the whole group, and it is made even when the group turns out to be out of
    // view. Once it passes, all the group's drawables are gone through.
    if (!list.check_selection_interrupt()) {
        return false;
    }
    draw_bounded_selection(g, list, a, b);
    return true;
}

// Needs no test for an empty group, as a null first item ends the loop at once. It uses draw_each,
// so this view never offers the open group to the pool.
void OpenTraversals::draw_unclipped(const OpenBottomGroup& g, DisplayList& list) {
    BottomTraversals::draw_each(g, list, false);
}

// The empty test saves testing the circle for a group with nothing to draw.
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

// Past the empty test an open group is treated like a closed one, so it too may go to the pool if
// its flags and the pool allow it.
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
    // An empty group answers true without an interrupt check; any other can stop between two
    // drawables, as a closed group can.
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

// An empty group passes through harmlessly: no drawable is visited and no key is set.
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
    // The check precedes the empty test inside draw_bounded_selection, so even an empty open group
    // costs one check and can stop the walk, unlike in draw_bounded_interrupt.
    if (!list.check_selection_interrupt()) {
        return false;
    }
    draw_bounded_selection(g, list, a, b);
    return true;
}

}  // namespace DL
