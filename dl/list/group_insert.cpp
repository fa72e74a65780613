// Insertion into the group tree: appending to the open group, opening new groups, closing.
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/group.h"
#include "list/child_index_p.h"
#include "list/group_memory_p.h"

namespace DL {

Group* Group::add(Drawable* drawable, const Bounds& drawable_bounds, DisplayList* list,
                  std::uint32_t drawable_flags) {
    switch (group_class()) {
        case GroupClass::interior: {
            ReservedGroup memory(*list);
            if (!memory) {
                return nullptr;
            }
            return add_to_interior(drawable, drawable_bounds, *list, drawable_flags, memory);
        }
        case GroupClass::bottom:
            return nullptr;
        case GroupClass::open:
            return as_open().add_to_open(drawable, drawable_bounds, *list, drawable_flags);
    }
    return nullptr;
}

Group* Group::add_to_interior(Drawable* drawable, const Bounds& drawable_bounds, DisplayList& list,
                              std::uint32_t drawable_flags, ReservedGroup& memory) {
    if (drawable_bounds.inside(bounds)) {
        return open_child_group(drawable, drawable_bounds, list, drawable_flags, memory);
    }
    Group* passed = this;
    Group* container = parent;
    while (container && !drawable_bounds.inside(container->bounds)) {
        passed = container;
        container = container->parent;
    }
    if (!container) {
        return nullptr;
    }
    passed->close();
    list.m_pFollowGroup = nullptr;
    return container->open_child_group(drawable, drawable_bounds, list, drawable_flags, memory);
}

Group* Group::open_child_group(Drawable* drawable, const Bounds& drawable_bounds, DisplayList& list,
                               std::uint32_t drawable_flags, ReservedGroup& memory) {
    auto* child =
        ::new (memory.take()) OpenBottomGroup(list, bounds, drawable_bounds, this, level + 1);
    link_last_child(child);
    return child->append_drawable(drawable, drawable_bounds, drawable_flags);
}

Group* OpenBottomGroup::append_drawable(Drawable* drawable, const Bounds& drawable_bounds,
                                        std::uint32_t drawable_flags) {
    append_chain(drawable, drawable, 1, drawable_bounds, drawable_flags);
    return this;
}

void OpenBottomGroup::append_chain(Drawable* chain_first, Drawable* chain_last, int count,
                                   const Bounds& chain_bounds, std::uint32_t drawable_flags) {
    flags |= drawable_flags;
    chain_last->next = nullptr;
    (last_item ? last_item->next : first_item) = chain_first;
    last_item = chain_last;
    DisplayList& owner = *display_list();
    owner.m_cOpenDrawables += count;
    owner.m_openBounds.merge(chain_bounds);
}

Group* OpenBottomGroup::add_to_open(Drawable* drawable, const Bounds& drawable_bounds,
                                    DisplayList& list, std::uint32_t drawable_flags) {
    if (drawable_bounds.inside(bounds)) {
        return append_drawable(drawable, drawable_bounds, drawable_flags);
    }
    // Everything that can fail is settled before the tree changes: the root must take the
    // bounds (so the walk up ends) and the new group's memory must be there.
    if (!parent || !list.m_pRootGroup || !drawable_bounds.inside(list.m_pRootGroup->bounds)) {
        return nullptr;
    }
    ReservedGroup memory(list);
    if (!memory) {
        return nullptr;
    }

    Group* passed = nullptr;
    Group* container = parent;
    const bool holds_drawables = list.m_cOpenDrawables != 0;
    if (holds_drawables) {
        passed = this;
    } else {
        // An empty open group is not kept; this deletes it and any ancestor left empty.
        container = parent->empty_child_notify(this);
        if (!container) {
            return nullptr;
        }
    }
    while (!drawable_bounds.inside(container->bounds)) {
        passed = container;
        container = container->parent;
    }
    if (passed && holds_drawables) {
        passed->close();
    }
    list.m_pFollowGroup = nullptr;
    return container->open_child_group(drawable, drawable_bounds, list, drawable_flags, memory);
}

void Group::close() {
    switch (group_class()) {
        case GroupClass::interior:
            close_interior();
            break;
        case GroupClass::bottom:
            return;
        case GroupClass::open:
            // Below the root a closed group must hold something. An empty open group closed on
            // its own (its parent's close drops it instead) stays open: deleting it would free
            // the group its caller holds.
            if (first_item || !parent) {
                as_open().close_open();
            }
            break;
    }
    note_box_changed();
}

// An empty open group at the end of the chain is dropped rather than closed, and so is an
// interior group left without children by that, so that closing leaves no empty group below
// the root.
void Group::close_interior() {
    if (last) {
        if (last->is_open() && !last->first_item) {
            drop_last_child();
        } else {
            last->close();
            if (last->holds_nothing()) {
                drop_last_child();
            }
        }
    }
    bounds.set_empty();
    for (const Group* child = first; child; child = child->sibling) {
        bounds.merge(child->bounds);
    }
}

void Group::drop_last_child() {
    Group* dropped = last;
    unlink_child(dropped, previous_child(dropped));
    delete dropped;  // an open group's destructor lets go of the list's open group
}

void OpenBottomGroup::close_open() {
    if (display_list()->m_pOpenGroup == this) {
        bounds = display_list()->m_openBounds;
    } else {
        // Not the list's open group, so the list's running box is not this group's.
        bounds.set_empty();
        add_bounds(bounds);
    }
    become(GroupClass::bottom);
}

}  // namespace DL
