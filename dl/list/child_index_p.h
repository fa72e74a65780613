// The side index of an interior group with many children: which children overlap a box, in
// sibling order, at a cost in proportion to those children rather than to all of them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dl/group.h"
#include "list/traversals_p.h"

namespace DL {

// The children of an index in sibling order, each kept as its 32-bit link.
class DL_EXPORT ChildRefs {
public:
    std::size_t size() const { return m_refs.size(); }
    std::size_t capacity() const { return m_refs.capacity(); }
    // The child of `slot`, or null for a hole.
    Group* operator[](std::size_t slot) const { return m_refs[slot]; }
    // May throw bad_alloc.
    void push_back(const Group* child) { m_refs.emplace_back(const_cast<Group*>(child)); }
    void pop_back() { m_refs.pop_back(); }
    void make_hole(std::size_t slot) { m_refs[slot] = nullptr; }
    void reserve(std::size_t count) { m_refs.reserve(count); }
    void swap(ChildRefs& other) noexcept { m_refs.swap(other.m_refs); }

private:
    std::vector<GroupLink> m_refs;
};

// Holds the children in sibling order, and a packed tree of boxes over them, built when a query
// needs it. Each leaf of the tree keeps its children's boxes small: a byte per side, rounded
// outward on the grid of 255 steps across the leaf's box, beside the child's place in sibling
// order. Children appended since the last build form a tail of full boxes that queries scan,
// packed into leaves of its own under the same root once it is a few hundred long; built
// children whose boxes changed are answered by their own boxes, beside their packed entries;
// removed children leave holes. All of them are folded in by the next build once they grow
// past a share of the index.
//
// The owning group keeps it current: every child appended, unlinked, or whose box changes, is
// reported (Group::link_last_child, unlink_child, note_box_changed). A box that only shrank may
// be reported late: a stored box that is too large costs a wasted visit, never a missed child.
class ChildIndex {
public:
    // Groups with fewer children are walked; a walk that meets this many builds the index.
    static constexpr int kFanOut = 48;

    // An index of the children of `parent`, or null when memory runs out.
    static ChildIndex* build(Group& parent) noexcept;

    // Each answers false when memory ran out; the owner then drops the index.
    bool appended(Group& child) noexcept;
    void removed(const Group& child) noexcept;
    void box_changed(const Group& child) noexcept;

    // The children whose stored boxes overlap `box`, in sibling order; valid until the index
    // changes or is asked for another box. Null when memory ran out or when most children meet
    // the box: the caller then walks the children.
    // The answer for the box asked last comes back inline: walks ask each group again for
    // the same box.
    const std::vector<Group*>* overlapping(const Bounds& box) noexcept {
        if (m_hits_valid && m_hits_box == box) {
            return m_hits_walk ? nullptr : &m_hits;
        }
        return answer(box);
    }
    // The first child after `child` whose box overlaps `box` (null when none).
    Group* next_overlapping(const Group* child, const Bounds& box) noexcept;
    // True when `child` is one of the indexed children.
    bool holds(const Group& child) const noexcept;
    // The child before `child` in sibling order, or null for the first. When the slots from
    // `known` up to `child` hold no child, answers `at_known`, the child known to precede them
    // (a walk that unlinks children in order passes its own holes only once).
    Group* previous_of(const Group& child, std::uint32_t known = 0,
                       Group* at_known = nullptr) const noexcept;
    // Each child, in order, is the one the sibling chain gives, with its current box inside the
    // stored one. For the tree checker.
    bool agrees_with(const Group& parent) const;

    std::size_t bytes() const;

    // Counts the changes to which children the index holds and to their slots: what a walk
    // learnt about the children stays true while the count stays.
    std::uint64_t revision() const noexcept { return m_revision; }
    // What the interruptible walks learnt about the children (list/traversals_p.h).
    ChildKinds& kinds() const noexcept { return m_kinds; }

private:
    // A child's box in a leaf: each side as a step of the leaf's box, rounded outward.
    struct Packed {
        std::uint8_t min_x, min_y, max_x, max_y;
        std::uint32_t slot;
    };
    struct Node {
        Bounds box;
        std::uint32_t first;  // leaves: into m_packed; inner nodes: into m_nodes
        std::uint32_t count;
    };
    // A built child without a packed box: its box has sides out of order, which every query
    // answers, or it answers by its own box (for the checker).
    static constexpr std::uint32_t kUnpacked = 0xFFFFFFFFu;

    // A child's box beside its slot, as the builds sort them.
    struct Entry {
        Bounds box;
        std::uint32_t slot;
    };
    // Tails up to this long are scanned box by box.
    static constexpr std::size_t kScannedTail = 256;

    // overlapping() for a box other than the last one.
    const std::vector<Group*>* answer(const Bounds& box) noexcept;
    bool bring_up_to_date();
    bool needs_rebuild() const;
    bool rebuild();
    bool pack_tail();
    template <typename ChildAt>
    static void sort_out(std::uint32_t first, std::uint32_t end, ChildAt child_at,
                         std::vector<Entry>& order, std::vector<std::uint32_t>& irregular);
    static void tile(std::vector<Entry>& order);
    static std::size_t nodes_over(std::size_t leaves);
    static void append_leaves(const std::vector<Entry>& order, std::vector<Packed>& packed,
                              std::vector<Node>& nodes);
    static void build_levels(std::vector<Node>& nodes, std::size_t leaf_count);
    bool query(const Bounds& box, std::vector<Group*>& out) const;
    void put_in_sibling_order(std::vector<Group*>& out) const;
    // Fewer slots than a word of the slot map per this many are sorted rather than mapped.
    static constexpr std::size_t kSortedShare = 8;
    void query_leaf(const Node& leaf, const Bounds& box) const;
    // Scratch and answers of up to this many entries are always kept for the next query.
    static constexpr std::size_t kKeptScratch = 16 * 1024;
    static bool is_much_larger(std::size_t capacity, std::size_t used);
    void release_large_scratch() noexcept;
    // The box packed in entry `packed` of m_packed, in `leaf`, widened back.
    Bounds packed_box(const Node& leaf, std::uint32_t packed) const;

    // A leaf box per 32 children: fewer nodes to keep, against more entries to test in each.
    static constexpr std::uint32_t kLeafSize = 32;

    ChildRefs m_children;          // in sibling order; a child's slot is its position
    std::vector<Packed> m_packed;  // leaf by leaf, kLeafSize to a leaf
    std::vector<Node> m_nodes;     // leaves first, then each level up; the root is last
    std::vector<Bounds> m_tail;    // boxes of the slots from m_built on
    std::uint32_t m_leaf_count = 0;
    std::uint32_t m_built = 0;           // slots covered by the packed tree; the rest is the tail
    std::uint32_t m_last_build = 0;      // slots the last build packed (then tails on their own)
    std::uint32_t m_removed = 0;         // holes
    bool m_stale = true;                 // the packed tree must be built again before it answers
    std::vector<std::uint32_t> m_moved;  // built slots whose children answer by their own box

    std::vector<std::uint32_t> m_irregular;       // built slots whose boxes have sides out of order
    mutable std::vector<std::uint32_t> m_slots;   // scratch of query()
    mutable std::vector<std::uint64_t> m_marks;   // scratch of put_in_sibling_order()
    mutable std::vector<std::uint32_t> m_leaves;  // scratch of query(): leaves meeting its box
    std::vector<Group*> m_hits;                   // the answer for m_hits_box
    Bounds m_hits_box;
    bool m_hits_valid = false;
    bool m_hits_walk = false;  // m_hits_box meets most children: the caller walks them all

    std::uint64_t m_revision = 0;
    mutable ChildKinds m_kinds;
};

// Calls step for each child of `children`, in order, loading ahead (see load_ahead).
template <typename Step>
void each_loading_ahead(const std::vector<Group*>& children, Step step) {
    for (std::size_t i = 0; i < children.size(); ++i) {
        load_ahead(children, i);
        step(*children[i]);
    }
}

template <typename Step>
void Group::each_child_meeting(const Bounds& box, Step step) const {
    if (const std::vector<Group*>* hits = indexed_children(box)) {
        each_loading_ahead(*hits, step);
        return;
    }
    int count = 0;
    int missed = 0;
    each_child(*this, [&](const Group& child) {
        step(child);
        ++count;
        missed += child.bounds.overlaps(box) ? 0 : 1;
    });
    index_children_after_walk(count, missed);
}

template <typename Step>
void InteriorTraversals::each_child_meeting(const Group& g, const Bounds& a, const Bounds& b,
                                            Step step) {
    if (a.is_regular() && !a.inside(b)) {
        each_child(g, step);
        return;
    }
    g.each_child_meeting(b, step);
}

}  // namespace DL
