// Small helpers for tests that build and inspect group trees.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/group.h"
#include "dl/tree_check.h"

namespace DL::testing {

inline Bounds point_box(Coord x, Coord y) {
    return Bounds(x, y, x, y);
}

// A new dot at (x, y) on the default heap.
inline Dot* make_dot(Coord x, Coord y) {
    return new Dot(OL_RGB32{0x112233}, Point(x, y));
}

// Adds a dot at (x, y) with its own box; returns the group that took it.
inline Group* add_dot(DisplayList& list, Coord x, Coord y, std::uint32_t flags = 0) {
    return list.add(make_dot(x, y), point_box(x, y), flags);
}

// The children of an interior group, in order.
inline std::vector<Group*> children_of(const Group* group) {
    std::vector<Group*> children;
    for (Group* child = group->first_child(); child; child = child->sibling) {
        children.push_back(child);
    }
    return children;
}

// The drawables of a bottom group, in order.
inline std::vector<Drawable*> drawables_of(const Group* group) {
    std::vector<Drawable*> drawables;
    for (Drawable* drawable = group->first_drawable(); drawable; drawable = drawable->next) {
        drawables.push_back(drawable);
    }
    return drawables;
}

// Every drawable of the tree, in tree order.
inline void collect_drawables(const Group* group, std::vector<Drawable*>& out) {
    if (group->contains_drawables()) {
        for (Drawable* drawable : drawables_of(group)) {
            out.push_back(drawable);
        }
        return;
    }
    for (Group* child : children_of(group)) {
        collect_drawables(child, out);
    }
}

inline std::vector<Drawable*> all_drawables(const DisplayList& list) {
    std::vector<Drawable*> out;
    if (list.root_group()) {
        collect_drawables(list.root_group(), out);
    }
    return out;
}

// The bottom group at or below `group` that holds `drawable`, or null.
inline Group* holder_of(Group* group, const Drawable* drawable) {
    if (group->contains_drawables()) {
        for (const Drawable* item : drawables_of(group)) {
            if (item == drawable) {
                return group;
            }
        }
        return nullptr;
    }
    for (Group* child : children_of(group)) {
        if (Group* holder = holder_of(child, drawable)) {
            return holder;
        }
    }
    return nullptr;
}

// The drawable linked before `drawable` in its group, null for the first.
inline Drawable* predecessor_in(const Group* group, const Drawable* drawable) {
    Drawable* previous = nullptr;
    for (Drawable* item = group->first_drawable(); item && item != drawable; item = item->next) {
        previous = item;
    }
    return previous;
}

// The tree's rules hold; prints every broken one.
inline ::testing::AssertionResult tree_is_sound(const DisplayList& list) {
    const std::vector<std::string> problems = check_tree(list);
    if (problems.empty()) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (const std::string& problem : problems) {
        failure << problem << "\n";
    }
    return failure;
}

}  // namespace DL::testing
