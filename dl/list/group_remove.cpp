// Removal of drawables from the group tree, freeing emptied groups, and reopening a tree.
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/group.h"
#include "list/child_index_p.h"
#include "list/group_memory_p.h"

#include <new>
#include <vector>

namespace DL {

bool Group::holds_nothing() const {
    return group_class() == GroupClass::interior ? !first : !first_item;
}

void Group::unlink_drawable(Drawable* drawable, Drawable* previous) {
    (previous ? previous->next : first_item) = drawable->next;
    if (last_item == drawable) {
        last_item = previous;
    }
    drawable->next = nullptr;
    if (group_class() == GroupClass::open) {
        --display_list()->m_cOpenDrawables;
    }
}

Group* Group::after_losing_drawable(bool answer_sibling) {
    if (first_item || !parent) {
        return this;  // still holds drawables, or an empty root, which stays
    }
    Group* following = sibling;
    Group* survivor = parent->empty_child_notify(this);
    return answer_sibling && following ? following : survivor;
}

Group* Group::remove(Drawable* drawable, Drawable* previous) {
    if (group_class() == GroupClass::interior) {
        return nullptr;
    }
    unlink_drawable(drawable, previous);
    delete drawable;
    return after_losing_drawable(false);
}

Group* Group::remove_matching(Search& search) {
    return search.bounds.inside(bounds) ? remove_fast(search) : nullptr;
}

Group* Group::remove_fast(Search& search) {
    return take_match(search, false);
}

Group* Group::detach_matching(Search& search) {
    return search.bounds.inside(bounds) ? detach_fast(search) : nullptr;
}

Group* Group::detach_fast(Search& search) {
    return take_match(search, true);
}

Group* Group::take_match(Search& search, bool detach) {
    if (group_class() != GroupClass::interior) {
        return take_match_from_list(search, detach);
    }
    // A match may delete this group, its index and its children: nothing of them is read after
    // the first answer.
    const auto take_from = [&](Group* child) -> Group* {
        if (!search.bounds.inside(child->bounds)) {
            return nullptr;
        }
        return detach ? child->detach_matching(search) : child->remove_matching(search);
    };
    if (const std::vector<Group*>* hits =
            search.bounds.is_regular() ? indexed_children(search.bounds) : nullptr) {
        for (Group* child : *hits) {
            if (Group* ended = take_from(child)) {
                return ended;
            }
        }
        return nullptr;
    }
    for (Group* child = first; child; child = child->sibling) {
        if (Group* ended = take_from(child)) {
            return ended;
        }
    }
    return nullptr;
}

Group* Group::take_match_from_list(Search& search, bool detach) {
    Drawable* previous = nullptr;
    Drawable* match = first_item;
    while (match && !match->remove(search)) {
        previous = match;
        match = match->next;
    }
    if (!match) {
        return nullptr;
    }
    if (search.leave_in_list) {
        const int count = as_bottom().count_and_set_last_drawable();
        if (group_class() == GroupClass::open) {
            display_list()->m_cOpenDrawables = count;
        }
        return this;
    }
    unlink_drawable(match, previous);
    if (detach) {
        search.drawable = match;  // handed back: the caller owns it again
    } else {
        delete match;
    }
    return after_losing_drawable(true);
}

void Group::remove_bounded(const Bounds& box) {
    remove_bounded_worker(box);
    if (holds_nothing() && parent) {
        parent->empty_child_notify(this);
    }
}

void Group::remove_bounded_worker(const Bounds& box) {
    if (group_class() != GroupClass::interior) {
        Drawable* previous = nullptr;
        for (Drawable* drawable = first_item; drawable;) {
            Drawable* following = drawable->next;
            Bounds drawable_bounds = Bounds::empty();
            drawable->add_bounds(drawable_bounds);
            if (drawable_bounds.inside(box)) {
                unlink_drawable(drawable, previous);
                delete drawable;
            } else {
                previous = drawable;
            }
            drawable = following;
        }
        return;
    }
    if (child_index() && remove_bounded_indexed(box)) {
        return;
    }
    Group* previous = nullptr;
    for (Group* child = first; child;) {
        Group* following = child->sibling;
        if (remove_bounded_from_child(child, previous, box)) {
            previous = child;
        }
        child = following;
    }
}

// Empties the part of `child` inside `box` and deletes the child when that leaves nothing.
// True when the child stays.
bool Group::remove_bounded_from_child(Group* child, Group* previous, const Bounds& box) {
    bool drop = child->bounds.inside(box);
    if (!drop && child->bounds.overlaps(box)) {
        child->remove_bounded_worker(box);
        drop = child->holds_nothing();
    }
    if (drop) {
        unlink_child(child, previous);
        delete child;
    }
    return !drop;
}

// Only the children the index finds can meet the box; the others stay as they are. False
// when memory ran out before anything changed (the caller then walks every child).
bool Group::remove_bounded_indexed(const Bounds& box) {
    ChildIndex* index = child_index();
    std::vector<Group*> candidates;
    try {
        const std::vector<Group*>* hits = index->overlapping(box);
        if (!hits) {
            return false;
        }
        candidates = *hits;
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::uint32_t known = 0;        // slots below this one were passed already
    Group* before_known = nullptr;  // the child that precedes them
    for (Group* child : candidates) {
        const std::uint32_t slot = child->slot();
        Group* previous = index->previous_of(*child, known, before_known);
        before_known = remove_bounded_from_child(child, previous, box) ? child : previous;
        known = slot + 1;
    }
    return true;
}

void Group::remove_all() {
    if (group_class() == GroupClass::interior) {
        for (Group* child = first; child;) {
            Group* following = child->sibling;
            delete child;
            child = following;
        }
        first = last = nullptr;
        drop_index();
        return;
    }
    for (Drawable* drawable = first_item; drawable;) {
        Drawable* following = drawable->next;
        delete drawable;
        drawable = following;
    }
    first_item = last_item = nullptr;
    if (group_class() == GroupClass::open) {
        display_list()->m_cOpenDrawables = 0;
    }
}

bool Group::create_open_bottom_group(DisplayList* list) {
    // A list has one open group at most; while it has one there is nothing to give it.
    if (group_class() == GroupClass::open || (list->m_pOpenGroup && list->m_pOpenGroup->is_open())) {
        return true;
    }
    // Closing the root shrank its box to what it held (the empty box when it held nothing).
    // Reopened, it takes the whole box the list was made with again, so that drawables anywhere
    // in it can be added, and a group opened below it takes its cell from that box.
    const Bounds held = bounds;
    if (!parent) {
        bounds.merge(list->m_rootBounds);
    }
    bool reopened = false;
    if (group_class() == GroupClass::interior) {
        reopened = reopen_interior(*list);
    } else {
        reopened = parent ? reopen_beside(*list) : reopen_as_root(*list, held);
    }
    if (!reopened) {
        bounds = held;
    }
    return reopened;
}

bool Group::reopen_interior(DisplayList& list) {
    // A last child that is still its whole cell one level down can take drawables again.
    if (last && last->level == level + 1 &&
        last->bounds == cell_bounds(last->bounds, last->level)) {
        return last->create_open_bottom_group(&list);
    }
    ReservedGroup memory(list);
    if (!memory) {
        return false;
    }
    auto* child = ::new (memory.take()) OpenBottomGroup(list, bounds, bounds, this, level + 1);
    link_last_child(child);
    return true;
}

// A closed bottom group gets an open sibling for its own cell.
bool Group::reopen_beside(DisplayList& list) {
    ReservedGroup memory(list);
    if (!memory) {
        return false;
    }
    auto* child =
        ::new (memory.take()) OpenBottomGroup(list, parent->bounds, bounds, parent, level);
    parent->link_last_child(child);
    return true;
}

// A root that is a closed bottom group has no parent to open a sibling under, so it becomes
// the open group again, with the drawables it holds; `held` is the box it was closed to.
bool Group::reopen_as_root(DisplayList& list, const Bounds& held) {
    set_class(GroupClass::open);
    list.m_openLevel = level;
    list.m_openBounds = held;
    list.set_open_group(&as_open());
    list.m_cOpenDrawables = as_bottom().count_and_set_last_drawable();
    return true;
}

}  // namespace DL
