// The bounded walk backwards, over two explicit stacks on the host heap.
#include <cstring>
#include <type_traits>

#include "core/prefetch_p.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/iterators.h"
#include "list/indexed_children_p.h"

namespace DL {

namespace {

// Room for a walk straight down to the deepest level a tree can have (31 below the root) and
// for a bottom group filled to the default split threshold (32), so that an ordinary walk
// never grows its stacks.
constexpr int kInitialStackEntries = 32;

}  // namespace

template <typename Entry>
IteratorStack<Entry>::~IteratorStack() {
    OX_ReleaseMemory(m_entries);
}

template <typename Entry>
bool IteratorStack<Entry>::grow() {
    static_assert(std::is_trivially_copyable_v<Entry>, "entries are moved as bytes");
    const int capacity = m_capacity ? 2 * m_capacity : kInitialStackEntries;
    auto* entries = static_cast<Entry*>(
        OX_AllocateMemory(static_cast<std::size_t>(capacity) * sizeof(Entry), nullptr));
    if (!entries) {
        return false;
    }
    if (m_entries) {
        std::memcpy(entries, m_entries, static_cast<std::size_t>(m_top + 1) * sizeof(Entry));
        OX_ReleaseMemory(m_entries);
    }
    m_entries = entries;
    m_capacity = capacity;
    return true;
}

template <typename Entry>
bool IteratorStack<Entry>::push(const Entry& entry) {
    if (m_top + 1 == m_capacity && !grow()) {
        return false;
    }
    m_entries[++m_top] = entry;
    return true;
}

template <typename Entry>
bool IteratorStack<Entry>::pop(Entry& entry) {
    if (m_top < 0) {
        return false;
    }
    entry = m_entries[m_top--];
    return true;
}

DisplayListReverseIterator::DisplayListReverseIterator(DL::DisplayList* list,
                                                       const DL::Bounds& bounds) {
    init(list, bounds);
}

DisplayListReverseIterator::~DisplayListReverseIterator() = default;

Group* DisplayListReverseIterator::init(DL::DisplayList* list, const DL::Bounds& bounds) {
    m_pDrawable = nullptr;
    m_groupStack.clear();
    m_drawableStack.clear();
    m_pGroup = root_of(list);
    m_bounds = bounds;
    if (m_pGroup && !descend(m_pGroup, false)) {
        next();
    }
    return m_pGroup;
}

void DisplayListReverseIterator::end_walk() {
    m_groupStack.clear();
    m_drawableStack.clear();
    m_pGroup = nullptr;
    m_pDrawable = nullptr;
}

bool DisplayListReverseIterator::push_group(const GroupEntry& entry) {
    if (m_groupStack.push(entry)) {
        return true;
    }
    end_walk();
    return false;
}

bool DisplayListReverseIterator::push_drawable(Drawable* drawable) {
    if (m_drawableStack.push(drawable)) {
        return true;
    }
    end_walk();
    return false;
}

bool DisplayListReverseIterator::descend(Group* group, bool contained) {
    while (!group->contains_drawables()) {
        // The root is never tested, as the forward walk never tests it: its box is the list's and
        // its children's cells may reach beyond it.
        if (!contained && group->parent) {
            if (!group->bounds.overlaps(m_bounds)) {
                return false;
            }
            contained = group->bounds.inside(m_bounds);
        }
        // Only an interior root left without children has no last child.
        Group* last = group->last_child();
        if (!last || !push_group({group, true, contained})) {
            return false;
        }
        group = last;
    }
    // The root is never tested, so a bottom root gives all its drawables.
    if (!contained && group->parent && !group->bounds.overlaps(m_bounds)) {
        return false;
    }
    return fill_from(group);
}

bool DisplayListReverseIterator::fill_from(Group* group) {
    m_pGroup = group;
    m_pDrawable = group->first_drawable();
    while (m_pDrawable && m_pDrawable != group->last_drawable()) {
        if (!push_drawable(m_pDrawable)) {
            return false;
        }
        m_pDrawable = m_pDrawable->next;
    }
    return m_pDrawable != nullptr;
}

Group* DisplayListReverseIterator::hand_out_earlier_children(const GroupEntry& entry) {
    Group* last = entry.group->last_child();
    if (!entry.contained) {
        if (const std::vector<Group*>* children =
                IndexedChildren::meeting(*entry.group, m_bounds)) {
            return hand_out_overlapping(*children, last);
        }
    }
    Group* child = entry.group->first_child();
    if (child == last) {
        return nullptr;
    }
    // Pushed in order of position, the earlier children are popped from the one nearest the
    // last backwards.
    int met = 2;  // the last and the one before it
    int missed = 0;
    for (; child->sibling != last; child = child->sibling, ++met) {
        const bool overlaps = entry.contained || child->bounds.overlaps(m_bounds);
        missed += overlaps ? 0 : 1;
        const bool inside = entry.contained || child->bounds.inside(m_bounds);
        if (overlaps && !push_group({child, false, inside})) {
            return nullptr;
        }
    }
    if (!entry.contained) {
        IndexedChildren::walked(*entry.group, met, missed);
    }
    return entry.contained || child->bounds.overlaps(m_bounds) ? child : nullptr;
}

// The same from the index's list of the children that may overlap, in sibling order: those
// that do, but the last child, are stacked, the one nearest the last handed back instead.
Group* DisplayListReverseIterator::hand_out_overlapping(const std::vector<Group*>& children,
                                                        const Group* last) {
    Group* nearest = nullptr;
    for (std::size_t at = 0; at < children.size(); ++at) {
        DL::load_ahead(children, at);
        Group* child = children[at];
        if (child == last || !child->bounds.overlaps(m_bounds)) {
            continue;
        }
        if (nearest && !push_group({nearest, false, nearest->bounds.inside(m_bounds)})) {
            return nullptr;
        }
        nearest = child;
    }
    return nearest;
}

void DisplayListReverseIterator::load_ahead() const {
    constexpr int kGroupAhead = 8;
    constexpr int kContentAhead = 4;
    if (const GroupEntry* ahead = m_groupStack.below_top(kGroupAhead)) {
        DL::prefetch_object(ahead->group);
    }
    if (const GroupEntry* ahead = m_groupStack.below_top(kContentAhead)) {
        const Group* group = ahead->group;
        DL::prefetch(group->group_class() == DL::GroupClass::interior
                         ? static_cast<const void*>(group->last)
                         : group->first_item);
    }
}

Drawable* DisplayListReverseIterator::next() {
    if (m_drawableStack.pop(m_pDrawable)) {
        return m_pDrawable;
    }
    // A loop rather than a call per group passed over: however many groups give nothing, the
    // call depth stays the same.
    GroupEntry entry{};
    while (m_groupStack.pop(entry)) {
        load_ahead();
        // An entry handed out without expand is tested again from its own box: a child of the
        // root may reach beyond the root's box.
        Group* start = entry.expand ? hand_out_earlier_children(entry) : entry.group;
        if (start && descend(start, entry.expand && entry.contained)) {
            return m_pDrawable;
        }
    }
    m_pGroup = nullptr;
    m_pDrawable = nullptr;
    return nullptr;
}

}  // namespace DL
