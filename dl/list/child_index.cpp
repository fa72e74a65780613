// The side index of a group's children: a compact array of their boxes in sibling order and a
// packed tree over it (sort-tile-recursive packing, 16 entries per node).
#include "list/child_index_p.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

namespace DL {

namespace {

constexpr std::uint32_t kNodeSize = 16;
// A tree of 2^32 entries is 8 levels of 16; each level adds at most 15 pending nodes.
constexpr std::size_t kStackDepth = 8 * kNodeSize + 1;

std::int64_t centre_x(const Bounds& box) {
    return static_cast<std::int64_t>(box.min.x) + box.max.x;
}

std::int64_t centre_y(const Bounds& box) {
    return static_cast<std::int64_t>(box.min.y) + box.max.y;
}

}  // namespace

ChildIndex* ChildIndex::build(Group& parent) noexcept {
    auto* index = new (std::nothrow) ChildIndex;
    if (!index) {
        return nullptr;
    }
    for (Group* child = parent.first; child; child = child->sibling) {
        if (!index->appended(*child)) {
            delete index;
            return nullptr;
        }
    }
    return index;
}

bool ChildIndex::appended(Group& child) noexcept {
    try {
        child.m_slot = static_cast<std::uint32_t>(m_entries.size());
        m_entries.push_back({child.bounds, &child});
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++m_revision;
    m_hits_valid = false;
    return true;
}

void ChildIndex::removed(const Group& child) noexcept {
    m_entries[child.m_slot].child = nullptr;
    ++m_removed;
    ++m_revision;
    m_hits_valid = false;
}

void ChildIndex::box_changed(const Group& child) noexcept {
    Entry& entry = m_entries[child.m_slot];
    // A box that shrank leaves the packed tree's boxes large enough; one that grew does not.
    if (child.m_slot < m_built && !(child.bounds.inside(entry.box) && child.bounds.is_regular())) {
        m_stale = true;
    }
    entry.box = child.bounds;
    m_hits_valid = false;
}

bool ChildIndex::holds(const Group& child) const noexcept {
    return child.m_slot < m_entries.size() && m_entries[child.m_slot].child == &child;
}

Group* ChildIndex::previous_of(const Group& child, std::uint32_t known,
                               Group* at_known) const noexcept {
    for (std::uint32_t slot = child.m_slot; slot-- > known;) {
        if (m_entries[slot].child) {
            return m_entries[slot].child;
        }
    }
    return at_known;
}

// The tail is scanned box by box in the compact array, which is cheap beside drawing what a
// view finds; letting it grow as large as the built part keeps the rebuilds of a list that grows
// while it is drawn to a few times its size in all.
bool ChildIndex::needs_rebuild() const {
    const std::size_t tail = m_entries.size() - m_built;
    return m_stale || tail > 256 + m_built || m_removed > m_entries.size() / 2;
}

// Drops the holes and numbers the children again.
void ChildIndex::compact() {
    std::size_t kept = 0;
    for (const Entry& entry : m_entries) {
        if (entry.child) {
            entry.child->m_slot = static_cast<std::uint32_t>(kept);
            m_entries[kept++] = entry;
        }
    }
    m_entries.resize(kept);
    m_removed = 0;
    ++m_revision;
}

bool ChildIndex::rebuild() {
    try {
        compact();
        const auto count = static_cast<std::uint32_t>(m_entries.size());
        m_nodes.clear();
        m_order.clear();
        // Irregular boxes (sides out of order) are left to the tail scan's test; the rest are
        // tiled: slices by x, each sorted by y, cut into leaves.
        for (std::uint32_t slot = 0; slot < count; ++slot) {
            if (m_entries[slot].box.is_regular()) {
                m_order.push_back(slot);
            }
        }
        const auto by_x = [this](std::uint32_t a, std::uint32_t b) {
            return centre_x(m_entries[a].box) < centre_x(m_entries[b].box);
        };
        const auto by_y = [this](std::uint32_t a, std::uint32_t b) {
            return centre_y(m_entries[a].box) < centre_y(m_entries[b].box);
        };
        const std::size_t ordered = m_order.size();
        const std::size_t leaves = (ordered + kNodeSize - 1) / kNodeSize;
        const auto slices =
            static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
        const std::size_t per_slice = std::max<std::size_t>(1, slices) * kNodeSize;
        std::sort(m_order.begin(), m_order.end(), by_x);
        for (std::size_t start = 0; start < ordered; start += per_slice) {
            std::sort(
                m_order.begin() + static_cast<std::ptrdiff_t>(start),
                m_order.begin() + static_cast<std::ptrdiff_t>(std::min(ordered, start + per_slice)),
                by_y);
        }
        m_nodes.reserve(leaves + leaves / (kNodeSize - 1) + 2);
        for (std::size_t start = 0; start < ordered; start += kNodeSize) {
            Node node{
                Bounds::empty(), static_cast<std::uint32_t>(start),
                static_cast<std::uint32_t>(std::min<std::size_t>(kNodeSize, ordered - start))};
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
                node.box.merge(m_entries[m_order[k]].box);
            }
            m_nodes.push_back(node);
        }
        m_leaf_count = static_cast<std::uint32_t>(m_nodes.size());
        std::size_t level_begin = 0;
        while (m_nodes.size() - level_begin > 1) {
            const std::size_t level_end = m_nodes.size();
            for (std::size_t start = level_begin; start < level_end; start += kNodeSize) {
                Node node{Bounds::empty(), static_cast<std::uint32_t>(start),
                          static_cast<std::uint32_t>(
                              std::min<std::size_t>(kNodeSize, level_end - start))};
                for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
                    node.box.merge(m_nodes[k].box);
                }
                m_nodes.push_back(node);
            }
            level_begin = level_end;
        }
        // Irregular boxes follow the tiled part of the order, scanned with the tail.
        m_built = count;
        m_stale = false;
        m_irregular.clear();
        for (std::uint32_t slot = 0; slot < count; ++slot) {
            if (!m_entries[slot].box.is_regular()) {
                m_irregular.push_back(slot);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A child is a candidate when its stored box overlaps `box`, or when that box is irregular,
// which the traversals' own tests must then decide.
void ChildIndex::query(const Bounds& box, std::vector<Group*>& out) const {
    std::vector<std::uint32_t>& slots = m_slots;
    slots.clear();
    if (!m_nodes.empty()) {
        std::uint32_t stack[kStackDepth];
        std::size_t top = 0;
        stack[top++] = static_cast<std::uint32_t>(m_nodes.size() - 1);
        while (top) {
            const std::uint32_t at = stack[--top];
            const Node& node = m_nodes[at];
            if (!node.box.overlaps(box)) {
                continue;
            }
            if (at < m_leaf_count) {
                for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
                    const std::uint32_t slot = m_order[k];
                    const Entry& entry = m_entries[slot];
                    if (entry.child && entry.box.overlaps(box)) {
                        slots.push_back(slot);
                    }
                }
                continue;
            }
            for (std::uint32_t k = node.first + node.count; k-- > node.first;) {
                stack[top++] = k;
            }
        }
    }
    for (std::uint32_t slot : m_irregular) {
        if (m_entries[slot].child) {
            slots.push_back(slot);
        }
    }
    std::sort(slots.begin(), slots.end());
    for (std::uint32_t slot : slots) {
        out.push_back(m_entries[slot].child);
    }
    for (std::size_t slot = m_built; slot < m_entries.size(); ++slot) {
        const Entry& entry = m_entries[slot];
        if (entry.child && (entry.box.overlaps(box) || !entry.box.is_regular())) {
            out.push_back(entry.child);
        }
    }
}

const std::vector<Group*>* ChildIndex::overlapping(const Bounds& box) noexcept {
    if (m_hits_valid && m_hits_box == box) {
        return &m_hits;
    }
    if (needs_rebuild() && !rebuild()) {
        return nullptr;
    }
    try {
        m_hits.clear();
        query(box, m_hits);
    } catch (const std::bad_alloc&) {
        m_hits_valid = false;
        return nullptr;
    }
    m_hits_box = box;
    m_hits_valid = true;
    return &m_hits;
}

Group* ChildIndex::next_overlapping(const Group* child, const Bounds& box) noexcept {
    const std::vector<Group*>* hits = overlapping(box);
    if (!hits) {
        for (std::size_t slot = child->m_slot + 1; slot < m_entries.size(); ++slot) {
            const Entry& entry = m_entries[slot];
            if (entry.child && entry.child->bounds.overlaps(box)) {
                return entry.child;
            }
        }
        return nullptr;
    }
    const auto after =
        std::upper_bound(hits->begin(), hits->end(), child->m_slot,
                         [](std::uint32_t slot, const Group* hit) { return slot < hit->m_slot; });
    for (auto hit = after; hit != hits->end(); ++hit) {
        if ((*hit)->bounds.overlaps(box)) {
            return *hit;
        }
    }
    return nullptr;
}

bool ChildIndex::agrees_with(const Group& parent) const {
    const Group* child = parent.first;
    for (const Entry& entry : m_entries) {
        if (!entry.child) {
            continue;
        }
        if (entry.child != child || &m_entries[child->m_slot] != &entry ||
            !(child->bounds.inside(entry.box) || child->bounds == entry.box)) {
            return false;
        }
        child = child->sibling;
    }
    return child == nullptr;
}

std::size_t ChildIndex::bytes() const {
    return sizeof(*this) + m_entries.capacity() * sizeof(Entry) +
           m_order.capacity() * sizeof(std::uint32_t) + m_nodes.capacity() * sizeof(Node) +
           m_hits.capacity() * sizeof(Group*) + m_slots.capacity() * sizeof(std::uint32_t) +
           m_irregular.capacity() * sizeof(std::uint32_t) + m_kinds.bytes();
}

}  // namespace DL

// ----- The group's side: keeping the index current, and the walks that use it ----------------

namespace DL {

void Group::link_last_child(Group* child) {
    (last ? last->sibling : first) = child;
    last = child;
    if (m_index && !m_index->appended(*child)) {
        drop_index();
    }
}

void Group::unlink_child(Group* child, Group* previous) {
    (previous ? previous->sibling : first) = child->sibling;
    if (last == child) {
        last = previous;
    }
    child->sibling = nullptr;
    if (m_index) {
        m_index->removed(*child);
    }
}

Group* Group::previous_child(const Group* child) const {
    if (m_index) {
        return m_index->previous_of(*child);
    }
    Group* previous = nullptr;
    for (Group* walked = first; walked && walked != child; walked = walked->sibling) {
        previous = walked;
    }
    return previous;
}

void Group::note_box_changed() const {
    if (parent && parent->m_index) {
        parent->m_index->box_changed(*this);
    }
}

const std::vector<Group*>* Group::indexed_children(const Bounds& box) const {
    return m_index ? m_index->overlapping(box) : nullptr;
}

void Group::index_children_after_walk(int count) const {
    if (!m_index && count >= ChildIndex::kFanOut && m_class == GroupClass::interior) {
        m_index = ChildIndex::build(const_cast<Group&>(*this));
    }
}

bool Group::child_index_agrees() const {
    return !m_index || m_index->agrees_with(*this);
}

std::size_t Group::child_index_bytes() const {
    return m_index ? m_index->bytes() : 0;
}

void Group::drop_index() const {
    delete m_index;
    m_index = nullptr;
}

Group* Group::first_child_overlapping(const Bounds& box) const {
    if (m_class != GroupClass::interior) {
        return nullptr;
    }
    if (const std::vector<Group*>* hits = indexed_children(box)) {
        for (Group* child : *hits) {
            if (child->bounds.overlaps(box)) {
                return child;
            }
        }
        return nullptr;
    }
    int count = 0;
    Group* child = first;
    while (child && !child->bounds.overlaps(box)) {
        child = child->sibling;
        ++count;
    }
    index_children_after_walk(count);
    return child;
}

Group* Group::next_sibling_overlapping(const Bounds& box) const {
    if (parent && parent->m_index) {
        return parent->m_index->next_overlapping(this, box);
    }
    int count = 0;
    Group* following = sibling;
    while (following && !following->bounds.overlaps(box)) {
        following = following->sibling;
        ++count;
    }
    if (parent) {
        parent->index_children_after_walk(count);
    }
    return following;
}

}  // namespace DL
