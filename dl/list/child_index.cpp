// The side index of a group's children: the children in sibling order and a packed tree of
// their boxes (sort-tile-recursive packing, 32 entries to a leaf and 16 children to a node).
#include "list/child_index_p.h"

#include "core/handle_table_p.h"
#include "list/view_drawing_p.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <new>
#include <numeric>

namespace DL {

namespace {

constexpr std::uint32_t kNodeSize = 16;
// A tree of 2^32 entries is 8 levels of 16; each level adds at most 15 pending nodes.
constexpr std::size_t kStackDepth = 8 * kNodeSize + 1;
// A packed side is one of this many steps across its leaf's box.
constexpr std::int64_t kSteps = 255;

std::int64_t centre_x(const Bounds& box) {
    return static_cast<std::int64_t>(box.min.x) + box.max.x;
}

std::int64_t centre_y(const Bounds& box) {
    return static_cast<std::int64_t>(box.min.y) + box.max.y;
}

// One axis of a leaf's box, which a packed side is a step of.
struct Axis {
    std::int64_t low;
    std::int64_t width;

    Axis(Coord min, Coord max) : low(min), width(static_cast<std::int64_t>(max) - min) {}

    std::int64_t offset_of(Coord value) const {
        return std::clamp<std::int64_t>(value - low, 0, width);
    }
    // The last step at or below `value`, and the first at or above it; a leaf of no width is one
    // step from 0 to kSteps.
    std::uint8_t step_below(Coord value) const {
        return static_cast<std::uint8_t>(width == 0 ? 0 : offset_of(value) * kSteps / width);
    }
    std::uint8_t step_above(Coord value) const {
        return static_cast<std::uint8_t>(
            width == 0 ? kSteps : (offset_of(value) * kSteps + width - 1) / width);
    }
    Coord below_step(std::uint8_t step) const {
        return static_cast<Coord>(low + step * width / kSteps);
    }
    Coord above_step(std::uint8_t step) const {
        return static_cast<Coord>(low + (step * width + kSteps - 1) / kSteps);
    }
};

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
    if (m_children.size() >= Group::kIndexedChildren) {
        return false;
    }
    try {
        m_children.push_back(&child);
        try {
            m_tail.push_back(child.bounds);
        } catch (const std::bad_alloc&) {
            m_children.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    child.set_slot(static_cast<std::uint32_t>(m_children.size() - 1));
    ++m_revision;
    m_hits_valid = false;
    return true;
}

void ChildIndex::removed(const Group& child) noexcept {
    m_children.make_hole(child.slot());
    ++m_removed;
    ++m_revision;
    m_hits_valid = false;
}

// A built child whose box changed is answered by its own box from then on, beside whatever its
// packed entry answers, until the next build.
void ChildIndex::box_changed(const Group& child) noexcept {
    m_hits_valid = false;
    const std::uint32_t slot = child.slot();
    if (slot >= m_built) {
        m_tail[slot - m_built] = child.bounds;
        return;
    }
    try {
        m_moved.push_back(slot);
    } catch (const std::bad_alloc&) {
        m_stale = true;  // the packed tree must be built again before it answers
    }
}

Bounds ChildIndex::packed_box(const Node& in_leaf, std::uint32_t packed) const {
    const Bounds& leaf = in_leaf.box;
    const Axis x(leaf.min.x, leaf.max.x);
    const Axis y(leaf.min.y, leaf.max.y);
    const Packed& entry = m_packed[packed];
    return Bounds(x.below_step(entry.min_x), y.below_step(entry.min_y), x.above_step(entry.max_x),
                  y.above_step(entry.max_y));
}

bool ChildIndex::holds(const Group& child) const noexcept {
    return child.slot() < m_children.size() && m_children[child.slot()] == &child;
}

Group* ChildIndex::previous_of(const Group& child, std::uint32_t known,
                               Group* at_known) const noexcept {
    for (std::uint32_t slot = child.slot(); slot-- > known;) {
        if (m_children[slot]) {
            return m_children[slot];
        }
    }
    return at_known;
}

// A build packs every child again: when the index is stale, when holes or moved children have
// grown past a share of it, or when what was packed since the last build (tails packed on their
// own) outgrows what that build packed, so that the builds of a list that grows while it is
// drawn come to a few times its size in all.
bool ChildIndex::needs_rebuild() const {
    const std::size_t since_build = m_children.size() - m_last_build;
    return m_stale || since_build > 256 + m_last_build || m_removed > m_children.size() / 2 ||
           m_moved.size() > 256 + m_built / 8;
}

// Between builds, a tail longer than a few hundred children is packed into leaves of its own
// under the same root, so that no query scans more than that many boxes one by one (a list that
// grows while it is drawn scanned a tail as long as the rest at every view).
bool ChildIndex::bring_up_to_date() {
    if (needs_rebuild()) {
        return rebuild();
    }
    return m_children.size() - m_built <= kScannedTail || pack_tail();
}

// Tiles the entries into leaves: slices by x, each sorted by y.
void ChildIndex::tile(std::vector<Entry>& order) {
    const auto by_x = [](const Entry& a, const Entry& b) {
        return centre_x(a.box) < centre_x(b.box);
    };
    const auto by_y = [](const Entry& a, const Entry& b) {
        return centre_y(a.box) < centre_y(b.box);
    };
    const std::size_t ordered = order.size();
    const std::size_t leaves = (ordered + kLeafSize - 1) / kLeafSize;
    const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
    const std::size_t per_slice = std::max<std::size_t>(1, slices) * kLeafSize;
    std::sort(order.begin(), order.end(), by_x);
    for (std::size_t start = 0; start < ordered; start += per_slice) {
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(start),
                  order.begin() + static_cast<std::ptrdiff_t>(std::min(ordered, start + per_slice)),
                  by_y);
    }
}

std::size_t ChildIndex::nodes_over(std::size_t leaves) {
    return leaves + leaves / (kNodeSize - 1) + 2;
}

// Appends the tiled entries as leaves of kLeafSize, each entry packed to its leaf's box. The
// vectors hold room for them already (nothing here allocates).
void ChildIndex::append_leaves(const std::vector<Entry>& order, std::vector<Packed>& packed,
                               std::vector<Node>& nodes) {
    const std::size_t base = packed.size();
    for (std::size_t start = 0; start < order.size(); start += kLeafSize) {
        Node node{
            Bounds::empty(), static_cast<std::uint32_t>(base + start),
            static_cast<std::uint32_t>(std::min<std::size_t>(kLeafSize, order.size() - start))};
        for (std::size_t k = start; k < start + node.count; ++k) {
            node.box.merge(order[k].box);
        }
        const Axis x(node.box.min.x, node.box.max.x);
        const Axis y(node.box.min.y, node.box.max.y);
        for (std::size_t k = start; k < start + node.count; ++k) {
            const Bounds& box = order[k].box;
            packed.push_back({x.step_below(box.min.x), y.step_below(box.min.y),
                              x.step_above(box.max.x), y.step_above(box.max.y), order[k].slot});
        }
        nodes.push_back(node);
    }
}

// Puts the levels above the leaves (the first `leaf_count` nodes) back, up to one root.
void ChildIndex::build_levels(std::vector<Node>& nodes, std::size_t leaf_count) {
    nodes.resize(leaf_count);
    std::size_t level_begin = 0;
    while (nodes.size() - level_begin > 1) {
        const std::size_t level_end = nodes.size();
        for (std::size_t start = level_begin; start < level_end; start += kNodeSize) {
            Node node{
                Bounds::empty(), static_cast<std::uint32_t>(start),
                static_cast<std::uint32_t>(std::min<std::size_t>(kNodeSize, level_end - start))};
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
                node.box.merge(nodes[k].box);
            }
            nodes.push_back(node);
        }
        level_begin = level_end;
    }
}

// Sorts the slots from `first` on into boxes to tile and irregular ones (sides out of order),
// which are left to the queries, which answer them all. The children are loaded ahead.
template <typename ChildAt>
void ChildIndex::sort_out(std::uint32_t first, std::uint32_t end, ChildAt child_at,
                          std::vector<Entry>& order, std::vector<std::uint32_t>& irregular) {
    constexpr std::uint32_t kLoadAhead = 8;
    for (std::uint32_t slot = first; slot < end; ++slot) {
        if (slot + kLoadAhead < end) {
            if (const Group* ahead = child_at(slot + kLoadAhead)) {
                prefetch(&ahead->bounds);
            }
        }
        const Group* child = child_at(slot);
        if (!child) {
            continue;  // a hole
        }
        if (child->bounds.is_regular()) {
            order.push_back({child->bounds, slot});
        } else {
            irregular.push_back(slot);
        }
    }
}

// The boxes are taken from the children themselves, so that every stored box is exact again.
// Everything is made aside first and taken over only once nothing can fail any more: an index
// that ran out of memory is left as it was.
bool ChildIndex::rebuild() {
    try {
        ChildRefs children;
        children.reserve(m_children.size() - m_removed);
        for (std::size_t slot = 0; slot < m_children.size(); ++slot) {
            if (const Group* child = m_children[slot]) {
                children.push_back(child);
            }
        }
        const auto count = static_cast<std::uint32_t>(children.size());
        // Each child's box is copied beside its slot, so that the sorts compare what lies in
        // the array rather than reaching into the children.
        std::vector<Entry> order;
        std::vector<std::uint32_t> irregular;
        order.reserve(count);
        sort_out(
            0, count, [&](std::uint32_t slot) { return children[slot]; }, order, irregular);
        tile(order);
        const std::size_t leaves = (order.size() + kLeafSize - 1) / kLeafSize;
        std::vector<Node> nodes;
        nodes.reserve(nodes_over(leaves));
        std::vector<Packed> packed;
        packed.reserve(order.size());
        append_leaves(order, packed, nodes);
        const auto leaf_count = static_cast<std::uint32_t>(nodes.size());
        build_levels(nodes, leaf_count);
        for (std::uint32_t slot = 0; slot < count; ++slot) {
            children[slot]->set_slot(slot);
        }
        m_children.swap(children);
        std::vector<std::uint32_t>().swap(m_moved);
        m_packed.swap(packed);
        m_nodes.swap(nodes);
        m_irregular.swap(irregular);
        std::vector<Bounds>().swap(m_tail);
        m_leaf_count = leaf_count;
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_built = static_cast<std::uint32_t>(m_children.size());
    m_last_build = m_built;
    m_removed = 0;
    m_stale = false;
    ++m_revision;  // the children were numbered again
    return true;
}

// Packs the tail's children into new leaves after the others and puts the levels above them
// back; no child is numbered again. Room is made first, so that an index that runs out of
// memory is left as it was.
bool ChildIndex::pack_tail() {
    const auto end = static_cast<std::uint32_t>(m_children.size());
    try {
        std::vector<Entry> order;
        std::vector<std::uint32_t> irregular = m_irregular;
        order.reserve(end - m_built);
        sort_out(
            m_built, end, [&](std::uint32_t slot) { return m_children[slot]; }, order, irregular);
        tile(order);
        const std::size_t leaves = m_leaf_count + (order.size() + kLeafSize - 1) / kLeafSize;
        m_nodes.reserve(nodes_over(leaves));
        m_packed.reserve(m_packed.size() + order.size());
        m_nodes.resize(m_leaf_count);
        append_leaves(order, m_packed, m_nodes);
        m_leaf_count = static_cast<std::uint32_t>(m_nodes.size());
        build_levels(m_nodes, m_leaf_count);
        m_irregular.swap(irregular);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_tail.clear();
    m_built = end;
    return true;
}

// The box is taken to the leaf's steps, rounded outward, and compared with the packed sides:
// what truly overlaps is never left out.
void ChildIndex::query_leaf(const Node& leaf, const Bounds& box) const {
    const Axis x(leaf.box.min.x, leaf.box.max.x);
    const Axis y(leaf.box.min.y, leaf.box.max.y);
    const std::uint8_t low_x = x.step_below(box.min.x);
    const std::uint8_t low_y = y.step_below(box.min.y);
    const std::uint8_t high_x = x.step_above(box.max.x);
    const std::uint8_t high_y = y.step_above(box.max.y);
    // Every entry is written and kept by its test's answer: a branch on the answer, which
    // follows no pattern, would be mispredicted often.
    const std::size_t before = m_slots.size();
    m_slots.resize(before + leaf.count);
    std::uint32_t* kept = m_slots.data() + before;
    for (std::uint32_t k = leaf.first; k < leaf.first + leaf.count; ++k) {
        const Packed& entry = m_packed[k];
        *kept = entry.slot;
        kept += static_cast<int>(entry.max_x >= low_x) & static_cast<int>(entry.min_x <= high_x) &
                static_cast<int>(entry.max_y >= low_y) & static_cast<int>(entry.min_y <= high_y);
    }
    m_slots.resize(static_cast<std::size_t>(kept - m_slots.data()));
}

// The children of the slots found, in sibling order. Many slots are marked on a map of one bit
// per child and read back in order, at a word per 64 children: sorting them cost more than the
// rest of the query. Few are sorted.
void ChildIndex::put_in_sibling_order(std::vector<Group*>& out) const {
    constexpr std::size_t kBits = 64;
    const std::size_t words = (m_children.size() + kBits - 1) / kBits;
    if (m_slots.size() * kSortedShare < words) {
        std::sort(m_slots.begin(), m_slots.end());
        // A moved child may be found by its packed entry too, and may have moved twice (the map
        // marks such a slot once).
        m_slots.erase(std::unique(m_slots.begin(), m_slots.end()), m_slots.end());
        for (std::uint32_t slot : m_slots) {
            if (Group* child = m_children[slot]) {
                out.push_back(child);
            }
        }
        return;
    }
    m_marks.assign(words, 0);
    for (std::uint32_t slot : m_slots) {
        m_marks[slot / kBits] |= std::uint64_t{1} << (slot % kBits);
    }
    for (std::size_t word = 0; word < words; ++word) {
        for (std::uint64_t bits = m_marks[word]; bits; bits &= bits - 1) {
            if (Group* child = m_children[word * kBits + std::countr_zero(bits)]) {
                out.push_back(child);
            }
        }
    }
}

// A child is a candidate when its stored box overlaps `box`, or when that box is irregular,
// which the traversals' own tests must then decide. False, with no answer, when most children
// are candidates: walking the children is then as short, and the answer would only cost its
// sort and its memory.
bool ChildIndex::query(const Bounds& box, std::vector<Group*>& out) const {
    m_slots.clear();
    m_leaves.clear();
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
                // Its entries start to load now and are read once every leaf is found.
                const auto entries = reinterpret_cast<std::uintptr_t>(m_packed.data() + node.first);
                prefetch_lines(entries, entries + node.count * sizeof(Packed));
                m_leaves.push_back(at);
                continue;
            }
            for (std::uint32_t k = node.first + node.count; k-- > node.first;) {
                stack[top++] = k;
            }
        }
        for (std::uint32_t leaf : m_leaves) {
            query_leaf(m_nodes[leaf], box);
        }
    }
    if (m_slots.size() > m_children.size() / 2) {
        return false;
    }
    m_slots.insert(m_slots.end(), m_irregular.begin(), m_irregular.end());
    for (std::uint32_t slot : m_moved) {
        const Group* child = m_children[slot];
        if (child && (child->bounds.overlaps(box) || !child->bounds.is_regular())) {
            m_slots.push_back(slot);
        }
    }
    const std::size_t most = m_slots.size() + (m_children.size() - m_built);
    if (is_much_larger(out.capacity(), most)) {
        std::vector<Group*>().swap(out);
    }
    out.reserve(most);
    put_in_sibling_order(out);
    for (std::size_t slot = m_built; slot < m_children.size(); ++slot) {
        const Bounds& stored = m_tail[slot - m_built];
        if ((stored.overlaps(box) || !stored.is_regular()) && m_children[slot]) {
            out.push_back(m_children[slot]);
        }
    }
    return true;
}

const std::vector<Group*>* ChildIndex::overlapping(const Bounds& box) noexcept {
    if (m_hits_valid && m_hits_box == box) {
        return m_hits_walk ? nullptr : &m_hits;
    }
    if (!bring_up_to_date()) {
        return nullptr;
    }
    try {
        m_hits.clear();
        m_hits_walk = !query(box, m_hits);
    } catch (const std::bad_alloc&) {
        m_hits_valid = false;
        return nullptr;
    }
    if (m_hits_walk) {
        std::vector<Group*>().swap(m_hits);
        std::vector<std::uint32_t>().swap(m_slots);
    }
    release_large_scratch();
    m_hits_box = box;
    m_hits_valid = true;
    return m_hits_walk ? nullptr : &m_hits;
}

// What a query takes aside, and its answer, keep to the size of the last query rather than the
// largest: memory that a query of a much smaller box than the one before leaves unused is given
// back (taking it again costs little beside the query of a large box).
bool ChildIndex::is_much_larger(std::size_t capacity, std::size_t used) {
    return capacity > kKeptScratch && capacity / 2 > used;
}

void ChildIndex::release_large_scratch() noexcept {
    if (is_much_larger(m_slots.capacity(), m_slots.size())) {
        std::vector<std::uint32_t>().swap(m_slots);
    }
    if (is_much_larger(m_leaves.capacity(), m_leaves.size())) {
        std::vector<std::uint32_t>().swap(m_leaves);
    }
}

Group* ChildIndex::next_overlapping(const Group* child, const Bounds& box) noexcept {
    const std::vector<Group*>* hits = overlapping(box);
    if (!hits) {
        for (std::size_t slot = child->slot() + 1; slot < m_children.size(); ++slot) {
            Group* following = m_children[slot];
            if (following && following->bounds.overlaps(box)) {
                return following;
            }
        }
        return nullptr;
    }
    const auto after =
        std::upper_bound(hits->begin(), hits->end(), child->slot(),
                         [](std::uint32_t slot, const Group* hit) { return slot < hit->slot(); });
    for (auto hit = after; hit != hits->end(); ++hit) {
        if ((*hit)->bounds.overlaps(box)) {
            return *hit;
        }
    }
    return nullptr;
}

bool ChildIndex::agrees_with(const Group& parent) const {
    // Where each built child's box is packed, and in which leaf (a tail packed on its own
    // starts a leaf of its own); none for those that answer by their own box.
    std::vector<std::uint32_t> packed_at(m_built, kUnpacked);
    std::vector<std::uint32_t> leaf_at(m_packed.size());
    for (std::uint32_t leaf = 0; leaf < m_leaf_count; ++leaf) {
        const Node& node = m_nodes[leaf];
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
            packed_at[m_packed[k].slot] = k;
            leaf_at[k] = leaf;
        }
    }
    for (std::uint32_t slot : m_moved) {
        packed_at[slot] = kUnpacked;
    }
    const Group* child = parent.first;
    for (std::uint32_t slot = 0; slot < m_children.size(); ++slot) {
        const Group* entry = m_children[slot];
        if (!entry) {
            continue;
        }
        if (entry != child || child->slot() != slot) {
            return false;
        }
        // A stale tree is built again from the children's own boxes before it answers.
        Bounds stored;
        bool answers_by_stored_box = true;
        if (slot >= m_built) {
            stored = m_tail[slot - m_built];
        } else if (m_stale || packed_at[slot] == kUnpacked) {
            answers_by_stored_box = false;
        } else {
            stored = packed_box(m_nodes[leaf_at[packed_at[slot]]], packed_at[slot]);
        }
        if (answers_by_stored_box && !(child->bounds.inside(stored) || child->bounds == stored)) {
            return false;
        }
        child = child->sibling;
    }
    return child == nullptr;
}

std::size_t ChildIndex::bytes() const {
    return sizeof(*this) + m_children.capacity() * sizeof(GroupLink) +
           m_moved.capacity() * sizeof(std::uint32_t) + m_packed.capacity() * sizeof(Packed) +
           m_nodes.capacity() * sizeof(Node) + m_tail.capacity() * sizeof(Bounds) +
           m_hits.capacity() * sizeof(Group*) + m_slots.capacity() * sizeof(std::uint32_t) +
           m_marks.capacity() * sizeof(std::uint64_t) +
           m_leaves.capacity() * sizeof(std::uint32_t) +
           m_irregular.capacity() * sizeof(std::uint32_t) + m_kinds.bytes();
}

}  // namespace DL

// ----- The group's side: keeping the index current, and the walks that use it ----------------

namespace DL {

namespace {

// The indexes of every list, by handle: a group keeps a 32-bit handle rather than a pointer.
using ChildIndexTable = HandleTable<ChildIndex, 1024, 1 << 16>;

// Never destroyed: lists deleted while the program ends still give their handles back.
ChildIndexTable& child_indexes() {
    static ChildIndexTable* const table = new ChildIndexTable;
    return *table;
}

}  // namespace

ChildIndex* Group::child_index() const noexcept {
    const std::uint32_t handle = group_class() == GroupClass::interior ? index_handle() : 0;
    return handle ? child_indexes().at(handle) : nullptr;
}

void Group::link_last_child(Group* child) {
    (last ? last->sibling : first) = child;
    last = child;
    ChildIndex* index = child_index();
    if (index && !index->appended(*child)) {
        drop_index();
    }
}

void Group::unlink_child(Group* child, Group* previous) {
    (previous ? previous->sibling : first) = child->sibling;
    if (last == child) {
        last = previous;
    }
    child->sibling = nullptr;
    if (ChildIndex* index = child_index()) {
        index->removed(*child);
    }
}

Group* Group::previous_child(const Group* child) const {
    if (const ChildIndex* index = child_index()) {
        return index->previous_of(*child);
    }
    Group* previous = nullptr;
    for (Group* walked = first; walked && walked != child; walked = walked->sibling) {
        previous = walked;
    }
    return previous;
}

void Group::note_box_changed() const {
    const Group* const owner = parent;
    if (ChildIndex* index = owner ? owner->child_index() : nullptr) {
        index->box_changed(*this);
    }
}

// A thread that draws a view of the list neither consults nor builds an index: views of one
// list draw at once, and an index keeps the answer to its last question.
const std::vector<Group*>* Group::indexed_children(const Bounds& box) const {
    if (ViewDrawing::on_this_thread()) {
        return nullptr;
    }
    ChildIndex* index = child_index();
    return index ? index->overlapping(box) : nullptr;
}

void Group::index_children_after_walk(int count, int missed) const {
    if (group_class() != GroupClass::interior || index_handle() || count < ChildIndex::kFanOut ||
        static_cast<std::uint32_t>(count) > kIndexedChildren || missed < count - missed ||
        ViewDrawing::on_this_thread()) {
        return;
    }
    ChildIndex* index = ChildIndex::build(const_cast<Group&>(*this));
    if (!index) {
        return;
    }
    set_index_handle(child_indexes().add(index));
    if (!index_handle()) {
        delete index;
    }
}

bool Group::child_index_agrees() const {
    const ChildIndex* index = child_index();
    return !index || index->agrees_with(*this);
}

std::size_t Group::child_index_bytes() const {
    const ChildIndex* index = child_index();
    return index ? index->bytes() : 0;
}

void Group::drop_index() const {
    ChildIndex* index = child_index();
    if (!index) {
        return;
    }
    delete index;
    child_indexes().remove(index_handle());
    set_index_handle(0);
}

Group* Group::first_child_overlapping(const Bounds& box) const {
    if (group_class() != GroupClass::interior) {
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
    index_children_after_walk(count, count);
    return child;
}

Group* Group::next_sibling_overlapping(const Bounds& box) const {
    if (ChildIndex* index = parent ? parent->child_index() : nullptr) {
        return index->next_overlapping(this, box);
    }
    int count = 0;
    Group* following = sibling;
    while (following && !following->bounds.overlaps(box)) {
        following = following->sibling;
        ++count;
    }
    if (parent) {
        parent->index_children_after_walk(count, count);
    }
    return following;
}

}  // namespace DL
