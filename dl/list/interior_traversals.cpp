// Drawing traversals of interior groups: whole subtrees are skipped, drawn unclipped, or
// handed to the children.
#include "dl/complex_clip.h"
#include "list/bottom_drawing_p.h"
#include "list/child_index_p.h"
#include "list/indexed_children_p.h"
#include "list/traversals_p.h"

#include <algorithm>
#include <new>

namespace DL {

// Walks an interior group's children for drawing and selection, and keeps the per-index record
// those walks need when they skip children. Each traversal first tests the whole group: a box
// inside A drops the A/B tests for the subtree, one overlapping B hands the decision to the
// children, and otherwise nothing is drawn. Interruptible walks return false as soon as a check or
// child does, and that result travels up unchanged. When the index leaves children out, learn()
// has recorded their slots and kinds for the index's revision, so their interrupt checks can still
// be asked in sibling order.
bool ChildKinds::learn(const Group& parent, std::uint64_t revision) {
    if (m_known && m_revision == revision) {
        return true;
    }
    // Cleared before the lists are touched: if an allocation fails halfway, the partial lists stay
    // marked unknown and the next call rebuilds them, even at the same revision.
    m_known = false;
    try {
        m_marked.clear();
        m_slots.clear();
        std::uint32_t at = 0;
        for (const Group* child = parent.first; child; child = child->sibling, ++at) {
            const std::uint32_t slot = IndexedChildren::slot_of(*child);
            // While slots equal positions, m_slots stays empty and costs no memory. With slots 0,
            // 1, 3 the third child has at = 2 and slot = 3, so 0 and 1 are filled in here and 3 is
            // pushed below.
            if (m_slots.empty() && slot != at) {
                // Removed children left holes: from here on the slots are kept.
                for (std::uint32_t earlier = 0; earlier < at; ++earlier) {
                    m_slots.push_back(earlier);
                }
            }
            // The second test matters when the very first child has a nonzero slot: the fill-in
            // above then adds nothing, m_slots is still empty, and this child's slot must be
            // stored all the same.
            if (!m_slots.empty() || slot != at) {
                m_slots.push_back(slot);
            }
            // Bottom children are left out of the marked list, so a drawing walk that passes over
            // one does nothing in its place.
            if (child->group_class() != GroupClass::bottom) {
                m_marked.push_back({child, slot, child->group_class() == GroupClass::interior});
            }
        }
        m_count = at;
    } catch (const std::bad_alloc&) {
        // m_known is still false here; the caller falls back to walking the whole chain, which
        // needs none of these lists.
        return false;
    }
    // Recorded only once both lists and the count are complete, so a matching revision vouches for
    // all three.
    m_revision = revision;
    m_known = true;
    return true;
}

// How many children have a slot below the given one. Without holes that is the slot itself; with
// slots 0, 1, 3, count_before(3) is 2. The binary search relies on slots ascending along the
// sibling chain.
std::uint32_t ChildKinds::count_before(std::uint32_t slot) const {
    if (m_slots.empty()) {
        return slot;
    }
    return static_cast<std::uint32_t>(std::lower_bound(m_slots.begin(), m_slots.end(), slot) -
                                      m_slots.begin());
}

// Counts capacity rather than size, since cleared vectors keep their storage; the object itself is
// not included.
std::size_t ChildKinds::bytes() const {
    return m_marked.capacity() * sizeof(Marked) + m_slots.capacity() * sizeof(std::uint32_t);
}

namespace {

// Stops at the first child whose walk was interrupted; `met` counts the children walked.
template <typename Step>
bool every_child(const Group& g, Step step, int& met) {
    for (const Group* child = g.first; child; child = child->sibling) {
        // Requested before the step so that the sibling can load while this child is being walked.
        prefetch_object(static_cast<const Group*>(child->sibling));
        // Counted before the step, so a child that interrupts the walk is included in `met`.
        ++met;
        if (!step(*child)) {
            return false;
        }
    }
    return true;
}

template <typename Step>
bool every_child(const Group& g, Step step) {
    int met = 0;
    return every_child(g, step, met);
}

// Every child a bounded interruptible walk of g must visit, in sibling order, stopping at the
// first one interrupted. When g's index may pass over the children whose boxes miss B (see
// InteriorTraversals::each_child_meeting), those only drew nothing, yet asked interrupt checks:
// `pass_over(kinds)` makes the function that asks them again, in their place, for the children
// before a slot (kPastLast: all that are left). Without the index every child is walked, and a
// walk that met many indexes them for the next one.
constexpr std::uint32_t kPastLast = UINT32_MAX;

template <typename Step, typename PassOver>
bool every_child_meeting(const Group& g, const Bounds& a, const Bounds& b, Step step,
                         PassOver pass_over) {
    // The index answers for B alone. If A reaches outside B, a child inside A can miss B and still
    // have to be drawn: with A spanning 0 to 10 and B 0 to 5, a child at 7 to 8 would be lost.
    // Such walks take the whole chain.
    if (a.is_regular() && !a.inside(b)) {
        return every_child(g, step);
    }
    const std::vector<Group*>* children = IndexedChildren::meeting(g, b);
    const ChildIndex* index = children ? IndexedChildren::index_of(g) : nullptr;
    // The kinds must match the index's current revision before any child may be skipped; if they
    // cannot be learnt, the chain is walked although an index exists.
    if (!index || !index->kinds().learn(g, index->revision())) {
        int met = 0;
        int missed = 0;
        const bool finished = every_child(
            g,
            [&](const Group& child) {
                // Counts children off B, the ones an index would have spared this walk; the step
                // still runs for them, so they ask their own checks.
                missed += child.bounds.overlaps(b) ? 0 : 1;
                return step(child);
            },
            met);
        // Reported after an interrupted walk too; the counts then cover just the children reached.
        IndexedChildren::walked(g, met, missed);
        return finished;
    }
    // The function keeps its place between calls, so each walk makes a fresh one and must call it
    // with ascending slots.
    auto passed_before = pass_over(index->kinds());
    for (std::size_t at = 0; at < children->size(); ++at) {
        load_ahead(*children, at);
        const Group& child = *(*children)[at];
        // The skipped children before this one ask first, then the child itself, which keeps the
        // checks in chain order. Either refusal ends the walk.
        if (!passed_before(IndexedChildren::slot_of(child)) || !step(child)) {
            return false;
        }
    }
    // Children after the last one that meets B have not asked yet; without this call their checks
    // would be dropped.
    return passed_before(kPastLast);
}

// In drawing, an interior child asks the interrupt check before it tests its box. An open child
// may have become interior since it was learnt: it walks for itself.
template <typename Step>
bool every_child_meeting(const Group& g, DisplayList& list, const Bounds& a, const Bounds& b,
                         Step step) {
    return every_child_meeting(g, a, b, step, [&](const ChildKinds& kinds) {
        // `next` survives between calls, so no marked child is asked twice. With marked slots 2, 5
        // and 7 and only slot 5 visited, the first call asks for 2 and steps past 5, and the
        // closing call asks for 7.
        return [&, next = std::size_t{0}](std::uint32_t slot) mutable {
            const std::vector<ChildKinds::Marked>& marked = kinds.marked();
            for (; next < marked.size() && marked[next].slot < slot; ++next) {
                const ChildKinds::Marked& passed = marked[next];
                // For an interior child off B the check is all its walk would have done, so asking
                // it here replaces the call and leaves the child's memory untouched.
                if (!(passed.interior ? list.check_interrupt() : step(*passed.child))) {
                    return false;
                }
            }
            // The visited child asks for itself inside step; leaving it in the list would ask for
            // it again on the next call.
            if (next < marked.size() && marked[next].slot == slot) {
                ++next;  // the child about to be visited
            }
            return true;
        };
    });
}

// In selection, every child asks the selection interrupt check first.
template <typename Step>
bool every_child_meeting_selection(const Group& g, DisplayList& list, const Bounds& a,
                                   const Bounds& b, Step step) {
    return every_child_meeting(g, a, b, step, [&](const ChildKinds& kinds) {
        // `counted` is the number of children already accounted for. With slots 0, 1, 3, 4 and
        // only slot 3 visited, before = 2 gives two checks, counted becomes 3, and the closing
        // call asks once more for the fourth child.
        return [&, counted = std::uint32_t{0}](std::uint32_t slot) mutable {
            const std::uint32_t before =
                slot == kPastLast ? kinds.count() : kinds.count_before(slot);
            for (; counted < before; ++counted) {
                if (!list.check_selection_interrupt()) {
                    return false;
                }
            }
            counted = before + 1;  // the child about to be visited
            return true;
        };
    });
}

// Kept apart from the interrupt check so that the bounded variant, which has already asked it, can
// use this without asking twice.
bool circled_interrupt_body(const Group& g, DisplayList& list) {
    if (inside_circle(g, list)) {
        ComplexClipRemoved removed(list);
        // The walk finishes before `removed` is destroyed, so it covers every child visited here.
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
            // Nothing to draw, but not interrupted: false here would stop the walks of all the
            // ancestors.
            return true;
    }
}

}  // namespace

void InteriorTraversals::draw_unclipped(const Group& g, DisplayList& list) {
    each_child(g, [&](const Group& c) { draw_child_unclipped(c, list); });
}

void InteriorTraversals::draw_circled(const Group& g, DisplayList& list) {
    // Once a group is inside the circle, its descendants are drawn without further circle tests;
    // otherwise each child decides for itself.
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
        each_child(g, [&](const Group& c) { draw_child_unclipped(c, list); });
    } else if (g.bounds.overlaps(b)) {
        // A child that is neither inside A nor meets B draws nothing, whatever it is: it is
        // passed over here, without the calls that would find that out.
        InteriorTraversals::each_child_meeting(g, a, b, [&](const Group& c) {
            // Being inside A counts on its own, because A may reach beyond B and a child there
            // must still be drawn.
            if (c.bounds.inside(a) || c.bounds.overlaps(b)) {
                draw_child_bounded(c, list, a, b);
            }
        });
    }
}

void InteriorTraversals::draw_circled_bounded(const Group& g, DisplayList& list, const Bounds& a,
                                              const Bounds& b) {
    if (g.bounds.inside(a)) {
        // Inside A only the circle is left to test, so the bounds are dropped for the whole
        // subtree.
        draw_circled(g, list);
    } else if (g.bounds.overlaps(b)) {
        InteriorTraversals::each_child_meeting(
            g, a, b, [&](const Group& c) { c.draw_circled_bounded(list, a, b); });
    }
}

void InteriorTraversals::draw_complex_bounded(const Group& g, DisplayList& list, const Bounds& a,
                                              const Bounds& b) {
    // The box tests come before classify, so a group off B is dismissed without it, and one inside
    // A is classified once, by draw_complex.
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
            // Only the complex clip is settled for this group; A and B still apply, hence bounded
            // drawing of the children.
            InteriorTraversals::each_child_meeting(
                g, a, b, [&](const Group& c) { c.draw_bounded(list, a, b); });
            break;
        }
        case clip_crossing:
            InteriorTraversals::each_child_meeting(
                g, a, b, [&](const Group& c) { c.draw_complex_bounded(list, a, b); });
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
    // Asked before any box test, so a group off B asks exactly once. The indexed walk reproduces
    // that single check for interior children it skips; moving it below the tests would make
    // indexed and plain walks ask differently.
    if (!list.check_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        return every_child(g, [&](const Group& c) { return c.draw_unclipped_interrupt(list); });
    }
    if (g.bounds.overlaps(b)) {
        return every_child_meeting(
            g, list, a, b, [&](const Group& c) { return c.draw_bounded_interrupt(list, a, b); });
    }
    return true;
}

bool InteriorTraversals::draw_circled_bounded_interrupt(const Group& g, DisplayList& list,
                                                        const Bounds& a, const Bounds& b) {
    if (!list.check_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        // Calls the body, not draw_circled_interrupt, since this group's check has already been
        // asked above.
        return circled_interrupt_body(g, list);
    }
    if (g.bounds.overlaps(b)) {
        return every_child_meeting(g, list, a, b, [&](const Group& c) {
            return c.draw_circled_bounded_interrupt(list, a, b);
        });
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
        // A group off B reports success: its siblings must still be walked.
        return true;
    }
    switch (classify(g, list)) {
        case clip_inside: {
            ComplexClipRemoved removed(list);
            return every_child_meeting(g, list, a, b, [&](const Group& c) {
                return c.draw_bounded_interrupt(list, a, b);
            });
        }
        case clip_crossing:
            return every_child_meeting(g, list, a, b, [&](const Group& c) {
                return c.draw_complex_bounded_interrupt(list, a, b);
            });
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
    // As in drawing, the check precedes the box tests, but it is the selection check, which has to
    // agree with what every_child_meeting_selection asks for skipped children.
    if (!list.check_selection_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        return every_child(
            g, [&](const Group& c) { return c.draw_unclipped_selection_interrupt(list); });
    }
    if (g.bounds.overlaps(b)) {
        // Uses the selection form of the indexed walk, which asks once per skipped child of
        // whatever kind; the drawing form would ask the wrong check and omit bottom children.
        return every_child_meeting_selection(g, list, a, b, [&](const Group& c) {
            return c.draw_bounded_selection_interrupt(list, a, b);
        });
    }
    return true;
}

}  // namespace DL
