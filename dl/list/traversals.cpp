// The sixteen drawing traversals of a group, each run by what the group currently is.
#include "list/traversals_p.h"

namespace DL {

// Picks the set of traversals for the group's present class and hands the visitor an empty tag of
// that set together with the group in its matching type. Each drawing method passes a generic
// lambda that calls its namesake on the tag; the traversals are static, so the tag carries no
// state. The class is asked for on every call, so a group whose class has changed goes to another
// set on its next draw. The visitor's result, void or bool, comes back unchanged.
template <typename Visit>
decltype(auto) Group::visit_traversals(Visit&& visit) const {
    switch (group_class()) {
        case GroupClass::bottom:
            return visit(BottomTraversals{}, as_bottom());
        case GroupClass::open:
            return visit(OpenTraversals{}, as_open());
        // Leaves the switch rather than returning here, so that the function ends in a return on
        // every path.
        case GroupClass::interior:
            break;
    }
    return visit(InteriorTraversals{}, *this);
}

// The lambda is compiled for each of the three tag and group pairs, so all three sets must offer
// this traversal with matching parameters.
void Group::draw_unclipped(DisplayList& list) const {
    visit_traversals([&](auto t, const auto& g) { t.draw_unclipped(g, list); });
}

void Group::draw_circled(DisplayList& list) const {
    visit_traversals([&](auto t, const auto& g) { t.draw_circled(g, list); });
}

void Group::draw_complex(DisplayList& list) const {
    visit_traversals([&](auto t, const auto& g) { t.draw_complex(g, list); });
}

// The order of the boxes matters: an interior group tests its children against b, and swapping the
// two would still compile.
void Group::draw_bounded(DisplayList& list, const Bounds& a, const Bounds& b) const {
    visit_traversals([&](auto t, const auto& g) { t.draw_bounded(g, list, a, b); });
}

void Group::draw_circled_bounded(DisplayList& list, const Bounds& a, const Bounds& b) const {
    visit_traversals([&](auto t, const auto& g) { t.draw_circled_bounded(g, list, a, b); });
}

void Group::draw_complex_bounded(DisplayList& list, const Bounds& a, const Bounds& b) const {
    visit_traversals([&](auto t, const auto& g) { t.draw_complex_bounded(g, list, a, b); });
}

// The lambda must return the walk's bool; without that return it would yield void and this method
// would not compile.
bool Group::draw_unclipped_interrupt(DisplayList& list) const {
    return visit_traversals(
        [&](auto t, const auto& g) { return t.draw_unclipped_interrupt(g, list); });
}

bool Group::draw_circled_interrupt(DisplayList& list) const {
    return visit_traversals(
        [&](auto t, const auto& g) { return t.draw_circled_interrupt(g, list); });
}

bool Group::draw_complex_interrupt(DisplayList& list) const {
    return visit_traversals(
        [&](auto t, const auto& g) { return t.draw_complex_interrupt(g, list); });
}

bool Group::draw_bounded_interrupt(DisplayList& list, const Bounds& a, const Bounds& b) const {
    return visit_traversals(
        [&](auto t, const auto& g) { return t.draw_bounded_interrupt(g, list, a, b); });
}

bool Group::draw_circled_bounded_interrupt(DisplayList& list, const Bounds& a,
                                           const Bounds& b) const {
    return visit_traversals(
        [&](auto t, const auto& g) { return t.draw_circled_bounded_interrupt(g, list, a, b); });
}

bool Group::draw_complex_bounded_interrupt(DisplayList& list, const Bounds& a,
                                           const Bounds& b) const {
    return visit_traversals(
        [&](auto t, const auto& g) { return t.draw_complex_bounded_interrupt(g, list, a, b); });
}

// Selection comes whole or bounded, interruptible or not; it has no circled or complex forms.
void Group::draw_unclipped_selection(DisplayList& list) const {
    visit_traversals([&](auto t, const auto& g) { t.draw_unclipped_selection(g, list); });
}

void Group::draw_bounded_selection(DisplayList& list, const Bounds& a, const Bounds& b) const {
    visit_traversals([&](auto t, const auto& g) { t.draw_bounded_selection(g, list, a, b); });
}

bool Group::draw_unclipped_selection_interrupt(DisplayList& list) const {
    return visit_traversals(
        [&](auto t, const auto& g) { return t.draw_unclipped_selection_interrupt(g, list); });
}

bool Group::draw_bounded_selection_interrupt(DisplayList& list, const Bounds& a,
                                             const Bounds& b) const {
    return visit_traversals(
        [&](auto t, const auto& g) { return t.draw_bounded_selection_interrupt(g, list, a, b); });
}

}  // namespace DL
