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
class Group;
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
// itself (`owner` holds the group's handle among the groups named by a table, see GroupLink).
struct GroupMemoryHeader {
    void* owner;
    DisplayList* list;
};

// A link to a group in 32 bits, which converts to and from a Group* as the pointer it stands
// for. The groups of a list's arena lie in one range of addresses reserved for them, and a
// group there is named by its count of 16-byte steps from the range's start; a group made on a
// heap is given a name of its own from a table for as long as it lives.
class DL_EXPORT GroupLink {
public:
    GroupLink() = default;
    GroupLink(std::nullptr_t) noexcept : m_name(0) {}
    GroupLink(Group* group) noexcept : m_name(name_of(group)) {}
    GroupLink& operator=(Group* group) noexcept {
        m_name = name_of(group);
        return *this;
    }
    GroupLink& operator=(std::nullptr_t) noexcept {
        m_name = 0;
        return *this;
    }

    operator Group*() const noexcept { return group_named(m_name); }
    Group* operator->() const noexcept { return group_named(m_name); }
    // Whether the link leads to a group, without finding the group: only null has the name 0.
    explicit operator bool() const noexcept { return m_name != 0; }

    // True when `group` lies in the range of the arenas' groups.
    static bool in_arena_range(const Group* group) noexcept {
        return reinterpret_cast<std::uintptr_t>(group) - s_base < s_bytes;
    }

private:
    friend class GroupSpace;
    friend class Group;
    static constexpr std::uintptr_t kStep = 16;
    static constexpr std::uint32_t kFarNames = 0x80000000u;  // names from here on are a table's

    static std::uint32_t name_of(Group* group) noexcept {
        if (in_arena_range(group)) {
            return static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(group) - s_base) /
                                              kStep);
        }
        return group ? far_name_of(group) : 0;
    }
    static Group* group_named(std::uint32_t name) noexcept {
        if (name < kFarNames) {
            return name ? reinterpret_cast<Group*>(s_base + name * kStep) : nullptr;
        }
        return far_group_named(name);
    }
    static std::uint32_t far_name_of(const Group* group) noexcept;
    static Group* far_group_named(std::uint32_t name) noexcept;

    // The range, once it is reserved (list/group_space.cpp); empty until then.
    static std::uintptr_t s_base;
    static std::uintptr_t s_bytes;

    std::uint32_t m_name;
};

// The first child of an interior group, in the word that a bottom group's first drawable
// takes, beside the handle of the group's child index. Assigning one link to another copies
// the child only.
class DL_EXPORT FirstChildLink : public GroupLink {
public:
    FirstChildLink() = default;
    using GroupLink::GroupLink;
    using GroupLink::operator=;
    FirstChildLink(const FirstChildLink&) = default;
    FirstChildLink& operator=(const FirstChildLink& other) noexcept {
        GroupLink::operator=(static_cast<Group*>(other));
        return *this;
    }

private:
    friend class Group;
    std::uint32_t m_index;  // the handle of the group's child index, 0 for none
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

    GroupClass group_class() const { return static_cast<GroupClass>(m_class); }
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
    Group* first_child() const { return group_class() == GroupClass::interior ? first : nullptr; }
    Group* last_child() const { return group_class() == GroupClass::interior ? last : nullptr; }
    // The drawables of a bottom or open group.
    Drawable* first_drawable() const {
        return group_class() != GroupClass::interior ? first_item : nullptr;
    }
    Drawable* last_drawable() const {
        return group_class() != GroupClass::interior ? last_item : nullptr;
    }

    BottomGroup& as_bottom();
    const BottomGroup& as_bottom() const;
    OpenBottomGroup& as_open();
    const OpenBottomGroup& as_open() const;

    // A group takes 48 bytes, and what a walk reads of every group it meets comes first: the
    // box, the link to the next sibling, the class, the flags and the first child or drawable.
    // Links between groups take 32 bits (GroupLink); the class, the hidden state and the place
    // in the parent's index share a word with the level. A group holds either children or
    // drawables, never both, so each of its last two words is read as a child link or as a
    // drawable by what the group is (the typed accessors above ask the class first).
    Bounds bounds;           // open: the cell; closed: the union of what it holds
    GroupLink sibling;       // next child of the same parent, null for the last
    GroupLink parent;        // null for the root
    std::uint32_t flags;     // OR of the flags words of the drawables added to this group
    std::int32_t level : 6;  // depth, the root at 0 (at most 31); for an open group see get_level()

    // A parent indexes its children while they are at most this many; with more, every walk
    // goes through all of them.
    static constexpr std::uint32_t kIndexedChildren = (1u << 23) - 1;

private:
    std::uint32_t m_class : 2 = static_cast<std::uint32_t>(GroupClass::open);
    std::uint32_t m_hidden : 1 = 0;
    std::uint32_t m_slot : 23 = 0;  // this group's place in its parent's index

public:
    union {
        FirstChildLink first;  // interior: the first child (and the group's index)
        Drawable* first_item;  // bottom groups: the first drawable, chained through `next`
    };
    union {
        GroupLink last;       // interior: the last child
        Drawable* last_item;  // bottom groups: the last drawable
    };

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
    friend class IndexedChildren;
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
            GroupLink::in_arena_range(this) ? address & ~(kArenaPageBytes - 1)
                                            : address - sizeof(GroupMemoryHeader));
    }
    // Tells a group on a heap its list; one in an arena has it in its page. Set once, by the
    // constructors.
    void belong_to(DisplayList& list) noexcept;
    // The index of children, or null.
    ChildIndex* child_index() const noexcept;

    // --- The children's side index (list/group_children.cpp) ------------------------------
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
    // Builds the index after a walk met `count` children, `missed` of them outside the box it
    // looked for, when they are that many, no more than an index takes, and at least half were
    // missed: only then does the index pass over enough to pay for itself. A whole view, which
    // meets nearly every child, never builds one.
    void index_children_after_walk(int count, int missed) const;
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
    // Changes the class alone; a group that goes from holding children to holding drawables,
    // or back, holds neither afterwards.
    void set_class(GroupClass new_class);

    static constexpr int kLevelMask = 31;
    // The handle of an interior group's child index, 0 for none (list/group_children.cpp).
    std::uint32_t index_handle() const noexcept { return first.m_index; }
    // The index is made by walks of a group that does not change otherwise.
    void set_index_handle(std::uint32_t handle) const noexcept {
        const_cast<Group*>(this)->first.m_index = handle;
    }
    std::uint32_t slot() const noexcept { return m_slot; }
    void set_slot(std::uint32_t slot) noexcept { m_slot = slot & kIndexedChildren; }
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
