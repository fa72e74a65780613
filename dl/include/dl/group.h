// The group tree of a display list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <vector>

#include "dl/export.h"
#include "dl/types.h"

namespace DL {

class DisplayList;
class Drawable;
class KvFsStream;
class OlvaneHeap;
class BottomGroup;
class OpenBottomGroup;
class ReservedGroup;
class ChildIndex;
class GroupArena;

// What a group currently is. A group changes what it is in place and keeps its address for
// life: it is made open, becomes an interior group when it is split and a closed bottom group
// when it is closed.
enum class GroupClass : std::uint8_t {
    interior,  // Group: holds child groups
    bottom,    // BottomGroup: holds a closed list of drawables
    open,      // OpenBottomGroup: receives new drawables
};

// What the memory of a group says of it: a group in its list's arena finds this header at the
// start of the arena's page that holds it (`owner` is the arena), a group on a heap right before
// itself (`owner` unused).
struct GroupMemoryHeader {
    void* owner;
    DisplayList* list;
};

// A node of the group tree. Interior groups hold child groups, bottom groups a linked list of
// drawables, and the one open group receives new drawables. Every group has a box; drawing,
// iteration and removal skip a subtree whose box lies outside what they look for. The
// operations below act on what the group currently is (group_class()).
//
// Every node is constructed as an OpenBottomGroup, so a Group* may always be viewed as the
// BottomGroup or OpenBottomGroup that it currently is.
class DL_EXPORT Group {
public:
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, OlvaneHeap* heap) noexcept;
    // Memory for a group of `list`: a slot of the list's own arena, or a block of the heap the
    // list was made with when it was given one.
    static void* operator new(std::size_t size, DisplayList& list) noexcept;
    // Deleting a group destroys it as the OpenBottomGroup every node is made as, whatever its
    // class now: so a group needs no table of virtual functions, which would cost every node a
    // pointer.
    static void operator delete(Group* group, std::destroying_delete_t) noexcept;
    // For a new-expression whose constructor did not complete.
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, OlvaneHeap* heap) noexcept;
    static void operator delete(void* block, DisplayList& list) noexcept;

    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    GroupClass group_class() const { return m_class; }
    bool contains_drawables() const;
    bool is_open() const;
    // Checks the list of an open group; reports nothing. The full check of a tree is
    // check_tree() (dl/tree_check.h).
    void assert_valid() const;
    // Writes one line for this group, indented by `indent` levels, then the lines of what it
    // holds one level deeper, and counts them in `debug`.
    void dump_subtree(std::ostream& out, int indent, DisplayListDebug& debug) const;
    // Deleting a group deletes its children (interior) or its drawables (bottom groups); a group
    // that its list designates as the open or the follow group first clears that designation
    // (see ~OpenBottomGroup).
    ~Group();
    // Inserts a drawable whose bounds lie in this subtree's reach and returns the bottom group
    // that took it, or null when it could not be placed (nothing then changes and the caller
    // keeps the drawable). Interior: opens a new child group under the nearest group that
    // contains the bounds. Bottom: does nothing. Open: appends when the bounds lie in the cell,
    // else closes the open chain up to the nearest containing ancestor and opens a group there.
    Group* add(Drawable* drawable, const Bounds& bounds, DisplayList* list, std::uint32_t flags);
    // --- Removal (see also empty_child_notify) -------------------------------------------
    //
    // The removal operations answer the group where the walk ended, or null when nothing
    // matched. Groups left empty are deleted upward, never the root; removing the open group
    // leaves the list without one until create_open_bottom_group.

    // Unlinks and deletes `drawable` of a bottom group, given its predecessor (null for the
    // first). Interior groups do nothing and answer null.
    Group* remove(Drawable* drawable, Drawable* previous);
    // When the search box lies inside this group's box, remove_fast; else null.
    Group* remove_matching(Search& search);
    // Deletes the first drawable below this group whose remove(search) answers true (with
    // search.leave_in_list, only counts the list again and leaves it in place).
    Group* remove_fast(Search& search);
    // remove_bounded_worker, then deletes this group if that left it empty (the root stays).
    void remove_bounded(const Bounds& box);
    // Deletes every drawable whose bounds lie inside `box` and every subtree whose box does.
    void remove_bounded_worker(const Bounds& box);
    // Deletes every child or drawable.
    void remove_all();
    // Closes the chain of last children below this group and shrinks each box to what it holds.
    // An empty open group below the root is not kept as an empty closed group: its parent's
    // close drops it, and closed on its own it stays open.
    void close();
    // --- Drawing ---------------------------------------------------------------------------
    //
    // A is the box inside which nothing needs clipping, B (which contains A) the box outside
    // which nothing is visible: a group inside A is drawn unclipped, one overlapping B is
    // entered, and its drawables clip themselves. The circled and complex forms work around a
    // complex clip the device cannot apply cheaply, removing it for subtrees wholly inside it
    // and skipping subtrees wholly outside. The interrupt forms consult the list's interrupt
    // callback and answer false when the client stopped them.
    void draw_unclipped(DisplayList& list) const;
    void draw_circled(DisplayList& list) const;
    void draw_complex(DisplayList& list) const;
    void draw_bounded(DisplayList& list, const Bounds& a, const Bounds& b) const;
    void draw_circled_bounded(DisplayList& list, const Bounds& a, const Bounds& b) const;
    void draw_complex_bounded(DisplayList& list, const Bounds& a, const Bounds& b) const;
    bool draw_unclipped_interrupt(DisplayList& list) const;
    bool draw_circled_interrupt(DisplayList& list) const;
    bool draw_complex_interrupt(DisplayList& list) const;
    bool draw_bounded_interrupt(DisplayList& list, const Bounds& a, const Bounds& b) const;
    bool draw_circled_bounded_interrupt(DisplayList& list, const Bounds& a, const Bounds& b) const;
    bool draw_complex_bounded_interrupt(DisplayList& list, const Bounds& a, const Bounds& b) const;
    void draw_unclipped_selection(DisplayList& list) const;
    void draw_bounded_selection(DisplayList& list, const Bounds& a, const Bounds& b) const;
    bool draw_unclipped_selection_interrupt(DisplayList& list) const;
    bool draw_bounded_selection_interrupt(DisplayList& list, const Bounds& a,
                                          const Bounds& b) const;

    // Widens `box` by the bounds the drawables below compute now.
    void add_bounds(Bounds& box) const;
    // Gives the list an open group again below this group (called on the root of a tree that
    // was closed or lost its open group); a list that has an open group keeps it. False when
    // memory ran out.
    bool create_open_bottom_group(DisplayList* list);
    int get_level() const;
    // Writes the record of this group, of its later siblings and of everything below them.
    // False when a palettized drawable has no rendition-to-index callback to name it by.
    bool serialize_out(KvFsStream* stream, DisplayList& list);
    // Reads the rest of this group's record (its tag already read by make_group), its later
    // siblings and everything below them, below `parent`. False when the stream ended early or
    // held anything a valid record does not; what was read stays linked for its owner to
    // delete.
    bool serialize_in(KvFsStream* stream, DisplayList& list, Group* parent);
    // A group for a record's tag, on the list's heap, without touching the list's open group:
    // an interior group for 0x80000001, a closed bottom group for 0x80000002, an open group for
    // 0x80000004. Null for any other tag or when memory runs out.
    static Group* make_group(DisplayList& list, std::uint32_t tag);
    // A hidden group draws, iterates and is written like a visible one.
    void unhide();
    void hide();
    bool is_hidden() const;
    // When the search box lies inside this group's box, detach_fast; else null.
    Group* detach_matching(Search& search);
    // As remove_fast, but the match is unlinked rather than deleted and handed back in
    // search.drawable; the caller owns it again.
    Group* detach_fast(Search& search);

    // Unlinks `child` and deletes it; then deletes each ancestor left empty, never the root.
    // Returns the lowest group left standing, or null (changing nothing) when `child` is not a
    // child of this group.
    Group* empty_child_notify(Group* child);

    // For each side, the box rounded outward to the grid of aligned blocks of side 2^(32-level).
    static Bounds cell_bounds(const Bounds& box, int level);

    // The first child of an interior group whose box overlaps `box`, and the next sibling after
    // this group that overlaps it; null when there is none. Large groups answer through an
    // index of their children's boxes.
    Group* first_child_overlapping(const Bounds& box) const;
    Group* next_sibling_overlapping(const Bounds& box) const;
    // True unless this group's index of its children has lost track of them (for the checker).
    bool child_index_agrees() const;
    // The bytes of this group's index of its children (0 without one).
    std::size_t child_index_bytes() const;
    // The bytes this group takes itself: its slot, or its heap block with the block's header.
    std::size_t node_bytes() const;

    // The children of an interior group.
    Group* first_child() const { return m_class == GroupClass::interior ? first : nullptr; }
    Group* last_child() const { return m_class == GroupClass::interior ? last : nullptr; }
    // The drawables of a bottom or open group.
    Drawable* first_drawable() const {
        return m_class != GroupClass::interior ? first_item : nullptr;
    }
    Drawable* last_drawable() const {
        return m_class != GroupClass::interior ? last_item : nullptr;
    }

    BottomGroup& as_bottom();
    const BottomGroup& as_bottom() const;
    OpenBottomGroup& as_open();
    const OpenBottomGroup& as_open() const;

    // What a walk reads of every group it meets comes first, in as few cache lines as it can:
    // the link to the next sibling, the box, the class, the flags and the first child or
    // drawable. A group holds either children or drawables, never both, so each of its two
    // links is one word that is read as a child or as a drawable by what the group is (the
    // typed accessors above ask the class first).
    Group* sibling;     // next child of the same parent, null for the last
    Bounds bounds;      // open: the cell; closed: the union of what it holds
    std::int8_t level;  // depth, the root at 0 (at most 31); for an open group see get_level()

private:
    GroupClass m_class = GroupClass::open;
    bool m_hidden = false;
    bool m_in_arena = false;  // a slot of its list's arena, else a heap block (see display_list())

public:
    std::uint32_t flags;  // OR of the flags words of the drawables added to this group

private:
    std::uint32_t m_slot = 0;           // this group's place in its parent's index
    mutable std::uint32_t m_index = 0;  // the handle of its own index, 0 for none

public:
    union {
        Group* first;          // interior: the first child
        Drawable* first_item;  // bottom groups: the first drawable, chained through `next`
    };
    union {
        Group* last;          // interior: the last child
        Drawable* last_item;  // bottom groups: the last drawable
    };
    Group* parent;  // null for the root

    // The owning list: where the group's memory goes back, which designations may name it.
    DisplayList* display_list() const noexcept { return memory_header().list; }

protected:
    Group() = default;

private:
    friend class BottomGroup;
    friend class OpenBottomGroup;
    friend class DisplayList;
    friend struct InteriorTraversals;
    friend struct BottomTraversals;
    friend struct OpenTraversals;
    friend class GroupStream;
    friend class ChildIndex;
    friend class ReservedGroup;
    friend class GroupArena;

    // Where the memory of a group of `list` comes from and goes back to (see operator new).
    static void* allocate_node(DisplayList& list) noexcept;
    static void release_node(const DisplayList* list, void* memory) noexcept;
    // The arena of `list` when `memory` lies in it, else null (a block of a heap).
    static GroupArena* arena_holding(const DisplayList* list, const void* memory) noexcept;
    static constexpr std::uintptr_t kArenaPageBytes = 64 * 1024;
    const GroupMemoryHeader& memory_header() const noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(this);
        return *reinterpret_cast<const GroupMemoryHeader*>(
            m_in_arena ? address & ~(kArenaPageBytes - 1) : address - sizeof(GroupMemoryHeader));
    }
    // Tells a group on a heap its list; one in an arena has it in its page. Set once, by the
    // constructors.
    void belong_to(DisplayList& list) noexcept;
    // The index of children, or null.
    ChildIndex* child_index() const noexcept;

    // --- The children's side index (list/child_index_p.h) --------------------------------
    //
    // Links `child` after the last child / unlinks it given its predecessor, keeping the index
    // current.
    void link_last_child(Group* child);
    void unlink_child(Group* child, Group* previous);
    // The child before `child`, or null for the first.
    Group* previous_child(const Group* child) const;
    // Tells the parent's index that this group's box changed.
    void note_box_changed() const;
    // The children whose boxes may overlap `box`, in sibling order, when this group has an
    // index; else null and the caller walks the chain.
    const std::vector<Group*>* indexed_children(const Bounds& box) const;
    // Builds the index after a walk met `count` children, when they are that many.
    void index_children_after_walk(int count) const;
    void drop_index() const;
    // Calls step(child) for every child whose box may overlap `box`, in sibling order: all of
    // them, or those the index finds. Defined in list/child_index_p.h.
    template <typename Step>
    void each_child_meeting(const Bounds& box, Step step) const;

    // Calls `visit(traversals, group)` with the traversals of what this group currently is.
    template <typename Visit>
    decltype(auto) visit_traversals(Visit&& visit) const;
    // The first match below this group, unlinked; deleted unless `detach`.
    Group* take_match(Search& search, bool detach);
    Group* take_match_from_list(Search& search, bool detach);
    // Unlinks a drawable of this bottom group, keeping `last_item` and the open count right.
    void unlink_drawable(Drawable* drawable, Drawable* previous);
    // The group to answer after this bottom group lost a drawable: itself while it holds any,
    // else whatever survives its deletion.
    Group* after_losing_drawable(bool answer_sibling);
    bool holds_nothing() const;
    bool remove_bounded_from_child(Group* child, Group* previous, const Bounds& box);
    bool remove_bounded_indexed(const Bounds& box);
    // The ways create_open_bottom_group gives the list an open group again.
    bool reopen_interior(DisplayList& list);
    bool reopen_beside(DisplayList& list);
    bool reopen_as_root(DisplayList& list, const Bounds& held);

    // The interior form of add, opening the new group in `memory`.
    Group* add_to_interior(Drawable* drawable, const Bounds& bounds, DisplayList& list,
                           std::uint32_t flags, ReservedGroup& memory);
    // Opens a new open group in `memory` as this group's last child and appends the drawable.
    Group* open_child_group(Drawable* drawable, const Bounds& bounds, DisplayList& list,
                            std::uint32_t flags, ReservedGroup& memory);
    void close_interior();
    void drop_last_child();
    // Makes an ordinary interior or bottom group of an open one, fixing its level.
    void become(GroupClass new_class);
};

// A closed leaf group: it holds a list of drawables and takes no new ones.
class DL_EXPORT BottomGroup : public Group {
public:
    // Sets `last_item` to the final drawable of the list and returns the number of drawables
    // (0 for an empty list, `last_item` then unchanged).
    int count_and_set_last_drawable();

protected:
    BottomGroup() = default;
};

// The group that receives new drawables: the last child of the last child ... of the root.
class DL_EXPORT OpenBottomGroup : public BottomGroup {
public:
    // An open group for the cell of `drawable_bounds` at `level`, below `parent`, whose box is
    // `container`. It becomes the list's open group. When the parent is not the root, the cell
    // is clipped to the container box, so that the group lies inside its parent.
    OpenBottomGroup(DisplayList& list, const Bounds& container, const Bounds& drawable_bounds,
                    Group* parent, int level);
    // An open root group with the given box at level 0.
    OpenBottomGroup(DisplayList& list, const Bounds& box);
    ~OpenBottomGroup();
    // A group of `list` that is not (yet) its open group: the list is left untouched. The
    // stream reader makes every group of a tree this way.
    struct Detached {};
    OpenBottomGroup(DisplayList& list, const Bounds& box, Detached);

    // Links the drawable at the end of the list and counts it. Returns this group.
    Group* append_drawable(Drawable* drawable, const Bounds& drawable_bounds,
                           std::uint32_t drawable_flags);
    // The same for the chain from `chain_first` to `chain_last`: `count` drawables within
    // `chain_bounds`.
    void append_chain(Drawable* chain_first, Drawable* chain_last, int count,
                      const Bounds& chain_bounds, std::uint32_t drawable_flags);

private:
    friend class Group;

    Group* add_to_open(Drawable* drawable, const Bounds& drawable_bounds, DisplayList& list,
                       std::uint32_t drawable_flags);
    void close_open();
    void initialise(DisplayList& list);
    // Clears the list's open and follow groups where they name this group, which is going.
    void let_go_of_designations();
};

}  // namespace DL
