// What walks of the tree ask of an interior group's child index: the drawing traversals and the
// iterators step through the same answers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/prefetch_p.h"
#include "dl/group.h"

namespace DL {

class ChildIndex;

class IndexedChildren {
public:
    // The children of `g` whose boxes may overlap `box`, in sibling order, when g keeps an index;
    // else null and the caller walks the chain.
    static const std::vector<Group*>* meeting(const Group& g, const Bounds& box) {
        return g.indexed_children(box);
    }
    // A child's place in that order.
    static std::uint32_t slot_of(const Group& child) { return child.slot(); }
    // After a walk of the chain of g's children that met `count` of them, for walks without an
    // index of their own: builds the index when the children are that many.
    static void walked(const Group& g, int count, int missed) {
        g.index_children_after_walk(count, missed);
    }
    // The index itself, or null.
    static ChildIndex* index_of(const Group& g) { return g.child_index(); }
};

// For a walk through a list of children that lie apart in memory: the list names them ahead, so
// a child starts to load some steps before the walk reaches child `at`, and what it holds once
// the child itself has come in.
inline void load_ahead(const std::vector<Group*>& children, std::size_t at) {
    constexpr std::size_t kChildAhead = 16;
    constexpr std::size_t kContentAhead = 8;
    const std::size_t count = children.size();
    if (at + kChildAhead < count) {
        prefetch_object(children[at + kChildAhead]);
    }
    if (at + kContentAhead < count) {
        const Group* ahead = children[at + kContentAhead];
        if (ahead->group_class() == GroupClass::interior) {
            prefetch(ahead->first);
        } else {
            prefetch_drawables(ahead->first_item, ahead->last_item);
        }
    }
}

}  // namespace DL
