// The walk over the bottom groups that overlap a query box, and its colour filter.
#include <algorithm>

#include "dl/group.h"
#include "dl/iterators.h"
#include "list/indexed_children_p.h"

namespace DL {

// Walks the bottom groups that overlap a query box, taking the children that may overlap from an
// index where a parent has one and following the sibling links where it has none. For each level
// of the tree, m_places remembers which child was chosen and where it stood in its parent's list,
// so that going on from it needs no search. The places are only hints: they are checked before
// use, and a binary search by slot replaces one that no longer fits. The depth passed between the
// methods must therefore be that of the group at hand.
DisplayListBoundedIterator::DisplayListBoundedIterator(DL::DisplayList* list,
                                                       const DL::Bounds& bounds) {
    init(list, bounds);
}

Group* DisplayListBoundedIterator::init(DL::DisplayList* list, const DL::Bounds& bounds) {
    m_bounds = bounds;
    m_pDrawable = start_at(root_of(list));
    return m_pGroup;
}

namespace {

// As Group::contains_drawables, without a call per group.
bool holds_drawables(const Group& group) {
    return group.group_class() != DL::GroupClass::interior;
}

int depth_of(const Group* group) {
    int depth = 0;
    for (; group->parent; group = group->parent) {
        ++depth;
    }
    return depth;
}

}  // namespace

Group* DisplayListBoundedIterator::first_overlapping_from(const std::vector<Group*>& children,
                                                          std::size_t at, int depth) {
    for (; at < children.size(); ++at) {
        DL::load_ahead(children, at);
        Group* child = children[at];
        // The list holds candidates only, so each child's own box decides.
        if (child->bounds.overlaps(m_bounds)) {
            // Levels from kPlaces down are not remembered; after_place_of searches for them
            // instead.
            if (depth < kPlaces) {
                m_places[depth] = {child, static_cast<std::uint32_t>(at)};
            }
            return child;
        }
    }
    return nullptr;
}

std::size_t DisplayListBoundedIterator::after_place_of(const std::vector<Group*>& children,
                                                       const Group* child, int depth) const {
    if (depth < kPlaces && m_places[depth].child == child) {
        const std::size_t at = m_places[depth].at;
        // The list may have been made again since the place was noted, so the child must still
        // stand there.
        if (at < children.size() && children[at] == child) {
            return at + 1;
        }
    }
    // The list is in sibling order, which is the order of the children's slots.
    const std::uint32_t slot = IndexedChildren::slot_of(*child);
    // Finds the first child with a greater slot, whether or not `child` itself is listed: with
    // slots 2, 5, 9 in the list, both slot 5 and slot 6 give position 2, where slot 9 stands.
    return static_cast<std::size_t>(std::upper_bound(children.begin(), children.end(), slot,
                                                     [](std::uint32_t s, const Group* c) {
                                                         return s < IndexedChildren::slot_of(*c);
                                                     }) -
                                    children.begin());
}

Group* DisplayListBoundedIterator::next_overlapping_sibling(Group* group, int depth) {
    // Each step up lowers depth too, so that the place looked up belongs to the level of the
    // parent reached. The root has no siblings and ends the walk.
    for (; group && group->parent; group = group->parent, --depth) {
        const std::vector<Group*>* children = IndexedChildren::meeting(*group->parent, m_bounds);
        Group* sibling = children ? first_overlapping_from(
                                        *children, after_place_of(*children, group, depth), depth)
                                  : group->next_sibling_overlapping(m_bounds);
        if (sibling) {
            return sibling;
        }
    }
    return nullptr;
}

Group* DisplayListBoundedIterator::first_overlapping_child(const Group* group, int depth) {
    const std::vector<Group*>* children = IndexedChildren::meeting(*group, m_bounds);
    return children ? first_overlapping_from(*children, 0, depth)
                    : group->first_child_overlapping(m_bounds);
}

Group* DisplayListBoundedIterator::next_group() {
    Group* group = m_pGroup;
    if (!group) {
        return nullptr;
    }
    int depth = depth_of(group);
    if (holds_drawables(*group)) {
        group = next_overlapping_sibling(group, depth);
        // The climb may have passed several levels and its depth was a copy, so the depth is
        // counted again from the group found.
        depth = group ? depth_of(group) : 0;
    }
    while (group && !holds_drawables(*group)) {
        if (Group* child = first_overlapping_child(group, depth + 1)) {
            group = child;
            ++depth;
        } else {
            group = next_overlapping_sibling(group, depth);
            depth = group ? depth_of(group) : 0;
        }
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
    // Set before the skip, because next() filters by m_color.
    m_color = color;
    DisplayListBoundedIterator::init(list, bounds);
    skip_to_color(m_color);
    // The skip may have moved on to a later group, or ended the walk and left null here.
    return m_pGroup;
}

Drawable* DisplayListBoundedColorIterator::next() {
    return next_of_color(m_color);
}

}  // namespace DL
