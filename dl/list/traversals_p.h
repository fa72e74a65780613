// The drawing traversals of each group class, and what they share.
#pragma once

#include <cstdint>
#include <vector>

#include "core/prefetch_p.h"
#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/group.h"
#include "dl/host_object.h"
#include "dl/rendition.h"

namespace DL {

// Takes the complex clip off the list's rendition for a subtree that lies wholly inside it, and
// puts the same clip back when the subtree is drawn, however the drawing ends.
class ComplexClipRemoved {
public:
    explicit ComplexClipRemoved(DisplayList& list) : ComplexClipRemoved(*list.rendition()) {}
    // The same for a rendition of its own, such as a pool worker's.
    explicit ComplexClipRemoved(OL_Rendition& rendition)
        : m_rendition(rendition), m_clip(m_rendition.complex_clip()) {
        m_rendition.set_complex_clip(nullptr, true);
    }
    ~ComplexClipRemoved() { m_rendition.set_complex_clip(m_clip.get(), true); }
    ComplexClipRemoved(const ComplexClipRemoved&) = delete;
    ComplexClipRemoved& operator=(const ComplexClipRemoved&) = delete;

private:
    OL_Rendition& m_rendition;
    OL_Ref<const OL_Contour_Set> m_clip;  // held while it is off the rendition
};

// Calls step(child) for each child of an interior group, in sibling order. Each child's sibling
// starts to load before the child is walked: the children lie apart in memory.
template <typename Step>
void each_child(const Group& g, Step step) {
    for (const Group* child = g.first; child; child = child->sibling) {
        prefetch_object(static_cast<const Group*>(child->sibling));
        step(*child);
    }
}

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

// What the interruptible walks must know of the children that an index lets them pass over:
// an interior child asks the interrupt check even when its box misses the query, and in
// selection every child does. Learnt in one walk of the chain, kept while the index's
// revision stays (only an open child can change what it is; it is looked at again each time).
class ChildKinds {
public:
    // A child that was interior or open when learnt.
    struct Marked {
        const Group* child;
        std::uint32_t slot;
        bool interior;  // for good: an interior group stays one
    };

    // Learns the children of `parent` unless they are known for `revision`; false when memory
    // ran out (the walk then visits every child).
    bool learn(const Group& parent, std::uint64_t revision);
    // The marked children, in sibling order.
    const std::vector<Marked>& marked() const { return m_marked; }
    // The children up to `slot` (not counting it), and all of them.
    std::uint32_t count_before(std::uint32_t slot) const;
    std::uint32_t count() const { return m_count; }
    std::size_t bytes() const;

private:
    std::vector<Marked> m_marked;
    std::vector<std::uint32_t> m_slots;  // every child's slot in order, unless they are 0, 1, ...
    std::uint32_t m_count = 0;
    std::uint64_t m_revision = 0;
    bool m_known = false;
};

// Interior groups: they decide for whole subtrees and pass the walk on to their children.
struct InteriorTraversals {
    static void draw_unclipped(const Group& g, DisplayList& list);
    static void draw_circled(const Group& g, DisplayList& list);
    static void draw_complex(const Group& g, DisplayList& list);
    static void draw_bounded(const Group& g, DisplayList& list, const Bounds& a, const Bounds& b);
    static void draw_circled_bounded(const Group& g, DisplayList& list, const Bounds& a,
                                     const Bounds& b);
    static void draw_complex_bounded(const Group& g, DisplayList& list, const Bounds& a,
                                     const Bounds& b);
    static bool draw_unclipped_interrupt(const Group& g, DisplayList& list);
    static bool draw_circled_interrupt(const Group& g, DisplayList& list);
    static bool draw_complex_interrupt(const Group& g, DisplayList& list);
    static bool draw_bounded_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                       const Bounds& b);
    static bool draw_circled_bounded_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                               const Bounds& b);
    static bool draw_complex_bounded_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                               const Bounds& b);
    static void draw_unclipped_selection(const Group& g, DisplayList& list);
    static void draw_bounded_selection(const Group& g, DisplayList& list, const Bounds& a,
                                       const Bounds& b);
    static bool draw_unclipped_selection_interrupt(const Group& g, DisplayList& list);
    static bool draw_bounded_selection_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                                 const Bounds& b);

    // The children a bounded walk must visit: those whose boxes overlap B, in sibling order. A
    // child inside A overlaps B too unless its box is irregular (the index always hands those
    // out), or unless A is not within B, when every child is visited.
    template <typename Step>
    static void each_child_meeting(const Group& g, const Bounds& a, const Bounds& b, Step step);

    // For the bounded iterators, which step through the same index: the children of g whose
    // boxes may overlap `box`, in sibling order, when g keeps an index (else null), and a
    // child's place in that order.
    static const std::vector<Group*>* indexed_children(const Group& g, const Bounds& box) {
        return g.indexed_children(box);
    }
    static std::uint32_t slot_of(const Group& child) { return child.slot(); }
    // After a walk of the chain of g's children that met `count` of them, for those that walk
    // without an index of their own.
    static void walked_children(const Group& g, int count, int missed) {
        g.index_children_after_walk(count, missed);
    }
    static ChildIndex* index_of(const Group& g) { return g.child_index(); }
};

// Closed bottom groups: their box decides for all their drawables at once.
struct BottomTraversals {
    static void draw_unclipped(const BottomGroup& g, DisplayList& list);
    static void draw_circled(const BottomGroup& g, DisplayList& list);
    static void draw_complex(const BottomGroup& g, DisplayList& list);
    static void draw_bounded(const BottomGroup& g, DisplayList& list, const Bounds& a,
                             const Bounds& b);
    static void draw_circled_bounded(const BottomGroup& g, DisplayList& list, const Bounds& a,
                                     const Bounds& b);
    static void draw_complex_bounded(const BottomGroup& g, DisplayList& list, const Bounds& a,
                                     const Bounds& b);
    static bool draw_unclipped_interrupt(const BottomGroup& g, DisplayList& list);
    static bool draw_circled_interrupt(const BottomGroup& g, DisplayList& list);
    static bool draw_complex_interrupt(const BottomGroup& g, DisplayList& list);
    static bool draw_bounded_interrupt(const BottomGroup& g, DisplayList& list, const Bounds& a,
                                       const Bounds& b);
    static bool draw_circled_bounded_interrupt(const BottomGroup& g, DisplayList& list,
                                               const Bounds& a, const Bounds& b);
    static bool draw_complex_bounded_interrupt(const BottomGroup& g, DisplayList& list,
                                               const Bounds& a, const Bounds& b);
    static void draw_unclipped_selection(const BottomGroup& g, DisplayList& list);
    static void draw_bounded_selection(const BottomGroup& g, DisplayList& list, const Bounds& a,
                                       const Bounds& b);
    static bool draw_unclipped_selection_interrupt(const BottomGroup& g, DisplayList& list);
    static bool draw_bounded_selection_interrupt(const BottomGroup& g, DisplayList& list,
                                                 const Bounds& a, const Bounds& b);

    // Each drawable in list order, skipping those whose info declines, clipped or not.
    static void draw_each(const Group& g, DisplayList& list, bool clipped);
    // The same for the drawables from `first` on, as a pool's worker draws a queued group.
    static void draw_chain(Drawable* first, DisplayList& list, bool clipped);
    // The same for selection: each drawable first becomes the selection key.
    static void draw_each_selection(const Group& g, DisplayList& list, bool clipped);
    // The whole group, as a drawing-thread pool would take it.
    static void draw_whole_group(const BottomGroup& g, DisplayList& list, bool clipped);
};

// The open group: as a closed bottom group, except that an empty one draws nothing and that it
// classifies exactly where a closed group would test the circle.
struct OpenTraversals {
    static void draw_unclipped(const OpenBottomGroup& g, DisplayList& list);
    static void draw_circled(const OpenBottomGroup& g, DisplayList& list);
    static void draw_complex(const OpenBottomGroup& g, DisplayList& list);
    static void draw_bounded(const OpenBottomGroup& g, DisplayList& list, const Bounds& a,
                             const Bounds& b);
    static void draw_circled_bounded(const OpenBottomGroup& g, DisplayList& list, const Bounds& a,
                                     const Bounds& b);
    static void draw_complex_bounded(const OpenBottomGroup& g, DisplayList& list, const Bounds& a,
                                     const Bounds& b);
    static bool draw_unclipped_interrupt(const OpenBottomGroup& g, DisplayList& list);
    static bool draw_circled_interrupt(const OpenBottomGroup& g, DisplayList& list);
    static bool draw_complex_interrupt(const OpenBottomGroup& g, DisplayList& list);
    static bool draw_bounded_interrupt(const OpenBottomGroup& g, DisplayList& list, const Bounds& a,
                                       const Bounds& b);
    static bool draw_circled_bounded_interrupt(const OpenBottomGroup& g, DisplayList& list,
                                               const Bounds& a, const Bounds& b);
    static bool draw_complex_bounded_interrupt(const OpenBottomGroup& g, DisplayList& list,
                                               const Bounds& a, const Bounds& b);
    static void draw_unclipped_selection(const OpenBottomGroup& g, DisplayList& list);
    static void draw_bounded_selection(const OpenBottomGroup& g, DisplayList& list, const Bounds& a,
                                       const Bounds& b);
    static bool draw_unclipped_selection_interrupt(const OpenBottomGroup& g, DisplayList& list);
    static bool draw_bounded_selection_interrupt(const OpenBottomGroup& g, DisplayList& list,
                                                 const Bounds& a, const Bounds& b);
};

}  // namespace DL
