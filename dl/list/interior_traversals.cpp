// Drawing traversals of interior groups: whole subtrees are skipped, drawn unclipped, or
// handed to the children.
#include "dl/complex_clip.h"
#include "list/child_index_p.h"
#include "list/traversals_p.h"

namespace DL {

namespace {

// Stops at the first child whose walk was interrupted.
template <typename Step>
bool every_child(const Group& g, Step step) {
    for (const Group* child = g.first; child; child = child->sibling) {
        if (!step(*child)) {
            return false;
        }
    }
    return true;
}

bool circled_interrupt_body(const Group& g, DisplayList& list) {
    if (inside_circle(g, list)) {
        ComplexClipRemoved removed(list);
        return every_child(g, [&](const Group& c) { return c.draw_unclipped_interrupt(list); });
    }
    return every_child(g, [&](const Group& c) { return c.draw_circled_interrupt(list); });
}

bool complex_interrupt_body(const Group& g, DisplayList& list) {
    switch (classify(g, list)) {
        case clip_inside: {
            ComplexClipRemoved removed(list);
            return every_child(g, [&](const Group& c) { return c.draw_unclipped_interrupt(list); });
        }
        case clip_crossing:
            return every_child(g, [&](const Group& c) { return c.draw_complex_interrupt(list); });
        default:
            return true;
    }
}

}  // namespace

void InteriorTraversals::draw_unclipped(const Group& g, DisplayList& list) {
    each_child(g, [&](const Group& c) { c.draw_unclipped(list); });
}

void InteriorTraversals::draw_circled(const Group& g, DisplayList& list) {
    if (inside_circle(g, list)) {
        ComplexClipRemoved removed(list);
        each_child(g, [&](const Group& c) { c.draw_unclipped(list); });
        return;
    }
    each_child(g, [&](const Group& c) { c.draw_circled(list); });
}

void InteriorTraversals::draw_complex(const Group& g, DisplayList& list) {
    switch (classify(g, list)) {
        case clip_inside: {
            ComplexClipRemoved removed(list);
            each_child(g, [&](const Group& c) { c.draw_unclipped(list); });
            break;
        }
        case clip_crossing:
            each_child(g, [&](const Group& c) { c.draw_complex(list); });
            break;
        default:
            break;
    }
}

void InteriorTraversals::draw_bounded(const Group& g, DisplayList& list, const Bounds& a,
                                      const Bounds& b) {
    if (g.bounds.inside(a)) {
        each_child(g, [&](const Group& c) { c.draw_unclipped(list); });
    } else if (g.bounds.overlaps(b)) {
        InteriorTraversals::each_child_meeting(g, a, b,
                                               [&](const Group& c) { c.draw_bounded(list, a, b); });
    }
}

void InteriorTraversals::draw_circled_bounded(const Group& g, DisplayList& list, const Bounds& a,
                                              const Bounds& b) {
    if (g.bounds.inside(a)) {
        draw_circled(g, list);
    } else if (g.bounds.overlaps(b)) {
        each_child(g, [&](const Group& c) { c.draw_circled_bounded(list, a, b); });
    }
}

void InteriorTraversals::draw_complex_bounded(const Group& g, DisplayList& list, const Bounds& a,
                                              const Bounds& b) {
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
            each_child(g, [&](const Group& c) { c.draw_bounded(list, a, b); });
            break;
        }
        case clip_crossing:
            each_child(g, [&](const Group& c) { c.draw_complex_bounded(list, a, b); });
            break;
        default:
            break;
    }
}

bool InteriorTraversals::draw_unclipped_interrupt(const Group& g, DisplayList& list) {
    return list.check_interrupt() &&
           every_child(g, [&](const Group& c) { return c.draw_unclipped_interrupt(list); });
}

bool InteriorTraversals::draw_circled_interrupt(const Group& g, DisplayList& list) {
    return list.check_interrupt() && circled_interrupt_body(g, list);
}

bool InteriorTraversals::draw_complex_interrupt(const Group& g, DisplayList& list) {
    return list.check_interrupt() && complex_interrupt_body(g, list);
}

bool InteriorTraversals::draw_bounded_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                                const Bounds& b) {
    if (!list.check_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        return every_child(g, [&](const Group& c) { return c.draw_unclipped_interrupt(list); });
    }
    if (g.bounds.overlaps(b)) {
        return every_child(g, [&](const Group& c) { return c.draw_bounded_interrupt(list, a, b); });
    }
    return true;
}

bool InteriorTraversals::draw_circled_bounded_interrupt(const Group& g, DisplayList& list,
                                                        const Bounds& a, const Bounds& b) {
    if (!list.check_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        return circled_interrupt_body(g, list);
    }
    if (g.bounds.overlaps(b)) {
        return every_child(
            g, [&](const Group& c) { return c.draw_circled_bounded_interrupt(list, a, b); });
    }
    return true;
}

bool InteriorTraversals::draw_complex_bounded_interrupt(const Group& g, DisplayList& list,
                                                        const Bounds& a, const Bounds& b) {
    if (!list.check_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        return complex_interrupt_body(g, list);
    }
    if (!g.bounds.overlaps(b)) {
        return true;
    }
    switch (classify(g, list)) {
        case clip_inside: {
            ComplexClipRemoved removed(list);
            return every_child(
                g, [&](const Group& c) { return c.draw_bounded_interrupt(list, a, b); });
        }
        case clip_crossing:
            return every_child(
                g, [&](const Group& c) { return c.draw_complex_bounded_interrupt(list, a, b); });
        default:
            return true;
    }
}

void InteriorTraversals::draw_unclipped_selection(const Group& g, DisplayList& list) {
    each_child(g, [&](const Group& c) { c.draw_unclipped_selection(list); });
}

void InteriorTraversals::draw_bounded_selection(const Group& g, DisplayList& list, const Bounds& a,
                                                const Bounds& b) {
    if (g.bounds.inside(a)) {
        each_child(g, [&](const Group& c) { c.draw_unclipped_selection(list); });
    } else if (g.bounds.overlaps(b)) {
        InteriorTraversals::each_child_meeting(
            g, a, b, [&](const Group& c) { c.draw_bounded_selection(list, a, b); });
    }
}

bool InteriorTraversals::draw_unclipped_selection_interrupt(const Group& g, DisplayList& list) {
    return list.check_selection_interrupt() && every_child(g, [&](const Group& c) {
               return c.draw_unclipped_selection_interrupt(list);
           });
}

bool InteriorTraversals::draw_bounded_selection_interrupt(const Group& g, DisplayList& list,
                                                          const Bounds& a, const Bounds& b) {
    if (!list.check_selection_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        return every_child(
            g, [&](const Group& c) { return c.draw_unclipped_selection_interrupt(list); });
    }
    if (g.bounds.overlaps(b)) {
        return every_child(
            g, [&](const Group& c) { return c.draw_bounded_selection_interrupt(list, a, b); });
    }
    return true;
}

}  // namespace DL
