// The walk over the bottom groups that overlap a query box, and its colour filter.
#include "dl/group.h"
#include "dl/iterators.h"

using DL::Drawable;
using DL::Group;

// Visits the drawables of the bottom groups whose boxes overlap a query box, pruning the tree from
// the root down. Once init has stored the box and start_at has settled on a first group,
// next_group goes down through overlapping children and on to overlapping siblings. The test is
// per group, so a drawable outside the box is still handed out when its group overlaps. The colour
// filter runs on top of the same walk.
DisplayListBoundedIterator::DisplayListBoundedIterator(DL::DisplayList* list,
                                                       const DL::Bounds& bounds) {
    init(list, bounds);
}

Group* DisplayListBoundedIterator::init(DL::DisplayList* list, const DL::Bounds& bounds) {
    m_bounds = bounds;
    // m_bounds must be set by now, as the search for the first group tests against it.
    m_pDrawable = start_at(root_of(list));
    return m_pGroup;
}

Group* DisplayListBoundedIterator::next_overlapping_sibling(Group* group) const {
    for (; group; group = group->parent) {
        if (Group* sibling = group->next_sibling_overlapping(m_bounds)) {
            return sibling;
        }
    }
    return nullptr;
}

Group* DisplayListBoundedIterator::first_overlapping_child(const Group* group) const {
    return group->first_child_overlapping(m_bounds);
}

Group* DisplayListBoundedIterator::next_group() {
    Group* group = m_pGroup;
    if (group && group->contains_drawables()) {
        group = next_overlapping_sibling(group);
    }
    while (group && !group->contains_drawables()) {
        Group* child = first_overlapping_child(group);
        // An interior group may overlap the box while none of its children do.
        group = child ? child : next_overlapping_sibling(group);
    }
    return group;
}

DisplayListBoundedColorIterator::DisplayListBoundedColorIterator(DL::DisplayList* list,
                                                                 const DL::Bounds& bounds,
                                                                 const Drawable::ColorData& color) {
    init(list, bounds, color);
}

Group* DisplayListBoundedColorIterator::init(DL::DisplayList* list, const DL::Bounds& bounds,
                                             const Drawable::ColorData& color) {
    m_color = color;
    DisplayListBoundedIterator::init(list, bounds);
    skip_to_color(m_color);
    return m_pGroup;
}

Drawable* DisplayListBoundedColorIterator::next() {
    return next_of_color(m_color);
}
