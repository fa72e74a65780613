// The walk of a whole tree in tree order, its marker drawable, and the colour filter over it.
#include "core/prefetch_p.h"
#include "dl/display_list.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/iterators.h"

namespace DL {

// Walks the drawables of a tree in order, holding its position as the current bottom group and the
// current drawable in it. init settles on the first bottom group through start_at; next follows
// the drawables' links and asks next_group for another group when they run out. A marker that
// draws nothing stands in as the current drawable when the first group is empty. The colour filter
// repeats the plain step until a drawable matches.
MarkerDrawable::MarkerDrawable() : Drawable(ColorData{}) {}

void MarkerDrawable::draw_unclipped(DisplayList&) {}

void MarkerDrawable::draw_clipped(DisplayList&) {}

void MarkerDrawable::add_bounds(Bounds&) const {}

bool MarkerDrawable::remove(Search&) {
    return false;
}

void* MarkerDrawable::type() const {
    return nullptr;
}

Drawable* MarkerDrawable::clone() {
    return nullptr;
}

// Being noexcept, it may return null when the heap is exhausted; the new expression then gives
// null and runs no constructor.
void* DisplayListIterator::operator new(std::size_t size) noexcept {
    return DL::OX_AllocateMemory(size, nullptr);
}

void DisplayListIterator::operator delete(void* block) noexcept {
    DL::OX_ReleaseMemory(block);
}

DisplayListIterator::DisplayListIterator(DL::DisplayList* list) {
    init(root_of(list));
}

DisplayListIterator::DisplayListIterator(Group* group) {
    init(group);
}

DisplayListIterator::~DisplayListIterator() = default;

Group* DisplayListIterator::root_of(const DL::DisplayList* list) {
    return list ? list->root_group() : nullptr;
}

Drawable* DisplayListIterator::start_at(Group* group) {
    m_pGroup = group;
    // m_pGroup is already set, as next_group starts from it. A group that holds drawables is kept
    // even when it is empty.
    if (m_pGroup && !m_pGroup->contains_drawables()) {
        m_pGroup = next_group();
    }
    return m_pGroup ? m_pGroup->first_drawable() : nullptr;
}

Group* DisplayListIterator::init(Group* group) {
    Drawable* first = start_at(group);
    // An empty first group still has groups after it; the marker lets next() reach them.
    m_pDrawable = first || !m_pGroup ? first : &m_marker;
    return m_pGroup;
}

Group* DisplayListIterator::next_group() {
    Group* group = m_pGroup;
    if (!group) {
        return nullptr;
    }
    if (group->contains_drawables()) {
        // Climbs to the nearest ancestor with a sibling. The climb does not stop at the group
        // given to init, so a walk started on a subtree goes on to the end of the whole tree.
        while (!group->sibling) {
            group = group->parent;
            if (!group) {
                return nullptr;
            }
        }
        group = group->sibling;
    } else {
        group = group->first_child();
    }
    // Only an interior root left without children has no first child.
    while (group && !group->contains_drawables()) {
        group = group->first_child();
    }
    return group;
}

Drawable* DisplayListIterator::next() {
    if (!m_pDrawable) {
        return nullptr;
    }
    // The link is read only now, so the drawable handed out last must still exist when next() is
    // called.
    Drawable* following = m_pDrawable->next;
    if (!following) {
        m_pGroup = next_group();
        if (!m_pGroup) {
            m_pDrawable = nullptr;
            return nullptr;
        }
        // Null when the group is empty: only the open group, which comes last, can be.
        following = m_pGroup->first_drawable();
    }
    m_pDrawable = following;
    // The caller reads this drawable now; the one after it starts to load meanwhile.
    if (following) {
        DL::prefetch(following->next);
    }
    return following;
}

Drawable* DisplayListIterator::prev() {
    return nullptr;
}

Group* DisplayListIterator::prev_group() {
    return nullptr;
}

bool DisplayListIterator::step_within_group_to(Drawable* target) {
    // Looks only at drawables after the current one, and leaves the position alone when the target
    // is not among them.
    for (Drawable* drawable = m_pDrawable; drawable; drawable = drawable->next) {
        if (drawable->next == target) {
            m_pDrawable = target;
            return true;
        }
    }
    return false;
}

Drawable* DisplayListIterator::next_until(Drawable* target) {
    if (m_pDrawable == target) {
        return target;
    }
    // The search only goes forward: a target already passed is not found, and the walk ends with
    // both the group and the drawable null.
    while (m_pGroup) {
        if (step_within_group_to(target)) {
            return target;
        }
        m_pGroup = next_group();
        m_pDrawable = m_pGroup ? m_pGroup->first_drawable() : nullptr;
        // Tested here because step_within_group_to never compares the drawable it starts from.
        if (m_pDrawable == target) {
            return target;
        }
    }
    m_pDrawable = nullptr;
    return nullptr;
}

Drawable* DisplayListIterator::next_of_color(const Drawable::ColorData& color) {
    // The base step is named outright, since the colour iterators' own next() calls this method.
    Drawable* drawable = DisplayListIterator::next();
    while (drawable && drawable->color != color) {
        drawable = DisplayListIterator::next();
    }
    return drawable;
}

void DisplayListIterator::skip_to_color(const Drawable::ColorData& color) {
    // A first drawable that already matches stays current; an ended walk is left as it is.
    if (m_pDrawable && m_pDrawable->color != color) {
        next();
    }
}

DisplayListColorIterator::DisplayListColorIterator(DL::DisplayList* list,
                                                   const Drawable::ColorData& color) {
    init(list, color);
}

Group* DisplayListColorIterator::init(DL::DisplayList* list, const Drawable::ColorData& color) {
    m_color = color;
    DisplayListIterator::init(root_of(list));
    skip_to_color(m_color);
    return m_pGroup;
}

Drawable* DisplayListColorIterator::next() {
    return next_of_color(m_color);
}

}  // namespace DL
