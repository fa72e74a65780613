// The display list's insertion: add, with the split of a full open group, and add_before.
#include "dl/display_list.h"

#include <utility>

#include "dl/drawable.h"
#include "dl/drawable_display_list.h"
#include "dl/group.h"
#include "dl/iterators.h"
#include "dl/multithread.h"
#include "list/group_memory_p.h"

namespace DL {

namespace {

// Drawing a nested list points it at the container's device, transform and screen, so two
// groups that show the same one must never be drawn at once: a group that holds a
// DrawableDisplayList stays on the drawing thread.
std::uint32_t thread_flags_of(const Drawable& drawable) {
    return drawable.type() == &DrawableDisplayList::_drawable_type_dummy
               ? kGroupStaysOnDrawingThread
               : 0u;
}

}  // namespace

Group* DisplayList::add(Drawable* drawable, std::uint32_t flags) {
    if (!drawable) {
        return nullptr;
    }
    Bounds own = Bounds::empty();
    drawable->add_bounds(own);
    return add(drawable, own, flags);
}

Group* DisplayList::add(Drawable* drawable, const Bounds& bounds, std::uint32_t flags) {
    OpenBottomGroup* open = m_pOpenGroup;
    if (!drawable || !m_pRootGroup || !open || open->group_class() != GroupClass::open ||
        !bounds.is_regular() || !bounds.inside(m_pRootGroup->bounds)) {
        return nullptr;
    }
    flags |= thread_flags_of(*drawable);
    if (m_cOpenDrawables < m_cSplitThreshold) {
        // Most drawables fall inside the open group's box and are appended at once; the others
        // take the group's way up the tree.
        return bounds.inside(open->bounds) ? open->append_drawable(drawable, bounds, flags)
                                           : open->add(drawable, bounds, this, flags);
    }
    if (m_pOpenGroup->get_level() < m_maxLevel) {
        return split_open_group_and_add(drawable, bounds, flags);
    }
    return close_open_group_and_add(drawable, bounds, flags);
}

namespace {

Bounds computed_bounds(const Drawable& drawable) {
    Bounds box = Bounds::empty();
    drawable.add_bounds(box);
    return box;
}

}  // namespace

// The full open group g becomes an interior group, its drawables move one level down into
// groups of their cells, and the new drawable follows them. Both groups the split may need
// are reserved first, so that a refusal changes nothing.
Group* DisplayList::split_open_group_and_add(Drawable* drawable, const Bounds& bounds,
                                             std::uint32_t flags) {
    OpenBottomGroup* group = m_pOpenGroup;
    Drawable* moved = group->first_item;
    ReservedGroup memory(*this);
    ReservedGroup sibling_memory(*this);
    if (!moved || !memory || !sibling_memory) {
        return nullptr;
    }
    const std::uint32_t moved_flags = group->flags;
    group->first_item = group->last_item = nullptr;
    group->become(GroupClass::interior);
    Bounds moved_bounds = computed_bounds(*moved);
    auto* child = ::new (memory.take())
        OpenBottomGroup(*this, group->bounds, moved_bounds, group, group->level + 1);
    group->first = group->last = child;

    // The moved drawables keep their chain: each run of them inside the open group's box joins
    // it whole, as appending them one by one would, and the first outside it takes the group's
    // way up the tree.
    const auto move_on = [&moved, &moved_bounds](Drawable* following) {
        moved = following;
        if (moved) {
            moved_bounds = computed_bounds(*moved);
        }
    };
    while (moved) {
        OpenBottomGroup* open = m_pOpenGroup;
        Drawable* const run_first = moved;
        Drawable* run_last = nullptr;
        Bounds run_box = Bounds::empty();
        int run_count = 0;
        while (moved && open->is_open() && moved_bounds.inside(open->bounds)) {
            run_box.merge(moved_bounds);
            ++run_count;
            run_last = moved;
            move_on(moved->next);
        }
        if (run_last) {
            open->append_chain(run_first, run_last, run_count, run_box, moved_flags);
        }
        if (moved) {
            Drawable* following = std::exchange(moved->next, nullptr);
            if (!open->add(moved, moved_bounds, this, moved_flags)) {
                keep_in_open_group(moved, moved_bounds, moved_flags);
            }
            move_on(following);
        }
    }

    if (m_pOpenGroup == child && bounds.inside(child->bounds)) {
        // The new group is full; the drawable starts a sibling for the same cell.
        child->close();
        return group->add_to_interior(drawable, bounds, *this, flags, sibling_memory);
    }
    return m_pOpenGroup->add(drawable, bounds, this, flags);
}

// At the deepest level a full open group is closed and the drawable opens a group beside it.
Group* DisplayList::close_open_group_and_add(Drawable* drawable, const Bounds& bounds,
                                             std::uint32_t flags) {
    OpenBottomGroup* group = m_pOpenGroup;
    Group* parent = group->parent;
    if (!parent) {
        // A root that may not split has nowhere else to put drawables.
        return group->append_drawable(drawable, bounds, flags);
    }
    ReservedGroup memory(*this);
    if (!memory) {
        return nullptr;
    }
    group->close();
    return parent->add_to_interior(drawable, bounds, *this, flags, memory);
}

// A drawable moved by a split must not be lost when no group can be made for it: it joins the
// open group, whose box (and its ancestors') grow to contain it.
void DisplayList::keep_in_open_group(Drawable* drawable, const Bounds& bounds,
                                     std::uint32_t flags) {
    OpenBottomGroup* group = m_pOpenGroup;
    group->append_drawable(drawable, bounds, flags);
    for (Group* widened = group; widened && !bounds.inside(widened->bounds);
         widened = widened->parent) {
        widened->bounds.merge(bounds);
        widened->note_box_changed();
    }
}

namespace {

bool is_at_or_below(const Group* group, const Group* top) {
    for (; group; group = group->parent) {
        if (group == top) {
            return true;
        }
    }
    return false;
}

// The link that points at `drawable` in the list of `holder` (its first pointer or the
// predecessor's `next`), or null when `drawable` is not in that list.
Drawable** link_to(Group* holder, const Drawable* drawable) {
    for (Drawable** link = &holder->first_item; *link; link = &(*link)->next) {
        if (*link == drawable) {
            return link;
        }
    }
    return nullptr;
}

// The bounds the chain from `first` computes, with the caller's: boxes widened to them contain
// the chain whatever the caller said.
Bounds chain_bounds(const Drawable* first, const Bounds& claimed) {
    Bounds box = claimed;
    for (const Drawable* drawable = first; drawable; drawable = drawable->next) {
        drawable->add_bounds(box);
    }
    return box;
}

}  // namespace

Group* DisplayList::add_before(Group* group, Drawable* before, Drawable* first,
                               const Bounds& claimed) {
    if (!group || !before || !first || !m_pRootGroup || !claimed.is_regular()) {
        return nullptr;
    }
    const Bounds bounds = chain_bounds(first, claimed);
    if (!bounds.inside(m_pRootGroup->bounds)) {
        return nullptr;
    }
    // The run from `before` to `before` finds the bottom group that holds it. It walks on past
    // `group`'s subtree, and a bottom `group` is taken on trust, so both are checked here.
    SubEntityIterator run(before, before, group);
    Group* holder = run.group();
    Drawable** link = holder && is_at_or_below(holder, group) ? link_to(holder, before) : nullptr;
    if (!link) {
        return nullptr;
    }

    for (Group* widened = holder; widened && !bounds.inside(widened->bounds);
         widened = widened->parent) {
        widened->bounds.merge(bounds);
        widened->note_box_changed();
    }

    *link = first;
    Drawable* tail = first;
    holder->flags |= thread_flags_of(*tail);
    while (tail->next) {
        tail = tail->next;
        holder->flags |= thread_flags_of(*tail);
    }
    tail->next = before;

    if (holder->is_open()) {
        m_cOpenDrawables = holder->as_bottom().count_and_set_last_drawable();
        m_openBounds.merge(bounds);
    }
    return holder;
}

}  // namespace DL
