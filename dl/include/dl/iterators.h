// Iterators over the drawables of a display list's group tree. A client usually builds one on
// its own stack and either steps it by hand:
//
//     for (DL::Drawable* d = it.current(); d; d = it.step()) ...
//
// or hands it to a range-for loop, which yields the same drawables without the marker:
//
//     for (DL::Drawable* d : DL::DisplayListBoundedIterator(&list, box)) ...
//
// An iterator holds plain pointers into the tree and stays valid while the tree is not changed;
// it owns no group and no drawable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "dl/drawable.h"
#include "dl/export.h"
#include "dl/types.h"

namespace DL {

class DisplayList;
class Group;

// The drawable an iterator stands on when its first bottom group holds none, so that stepping
// can go on to the following groups. It has no next drawable, colour word 0 and no info, and a
// client that handles it as a drawable draws, bounds and removes nothing.
class DL_EXPORT MarkerDrawable final : public Drawable {
public:
    MarkerDrawable();

    void draw_unclipped(DisplayList& list) override;
    void draw_clipped(DisplayList& list) override;
    void add_bounds(Bounds& box) const override;
    bool remove(Search& key) override;
    void* type() const override;
    Drawable* clone() override;
};

// A stack of plain entries on the host heap, for the backward walk. It takes room for 32
// entries at its first push and doubles its room, keeping its entries, whenever a push finds it
// full; it never shrinks. Only DisplayListReverseIterator uses it; its operations are defined
// with that class in the library.
template <typename Entry>
class IteratorStack {
public:
    IteratorStack() = default;
    ~IteratorStack();
    IteratorStack(const IteratorStack&) = delete;
    IteratorStack& operator=(const IteratorStack&) = delete;

    // False, changing nothing, when the stack is full and cannot grow.
    bool push(const Entry& entry);
    // False, leaving `entry` alone, when the stack is empty.
    bool pop(Entry& entry);
    void clear() { m_top = -1; }
    // The entry `depth` below the top (0: the top), or null when the stack holds fewer.
    const Entry* below_top(int depth) const {
        return depth <= m_top ? &m_entries[m_top - depth] : nullptr;
    }

private:
    bool grow();

    Entry* m_entries = nullptr;  // owned, host heap
    int m_capacity = 0;          // entries that fit in m_entries
    int m_top = -1;              // index of the top entry; -1 when empty
};

// Every drawable of a tree, in tree order: the drawables of each bottom group from its first to
// its last, the bottom groups taken depth first from each group's first child on. The base of
// the other iterators, which change how it moves from group to group or which drawables it
// keeps.
class DL_EXPORT DisplayListIterator {
public:
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The whole list, from its root group. A list without a root starts at the end.
    explicit DisplayListIterator(DL::DisplayList* list);
    // From the first bottom group below `group` on, to the end of the whole tree.
    explicit DisplayListIterator(DL::Group* group);
    DisplayListIterator(const DisplayListIterator&) = delete;
    DisplayListIterator& operator=(const DisplayListIterator&) = delete;
    virtual ~DisplayListIterator();

    // Restarts the walk from the first bottom group below `group` and returns that group, or
    // null when there is none. When it holds no drawable the marker is current.
    DL::Group* init(DL::Group* group);

    // The current drawable: a drawable of group(), the marker, or null at the end.
    DL::Drawable* current() const { return m_pDrawable; }
    // The current bottom group; null at the end of a forward walk.
    DL::Group* group() const { return m_pGroup; }
    bool at_marker() const { return m_pDrawable == &m_marker; }

    // Makes the following drawable current and returns it; null at the end, and again after.
    DL::Drawable* step() { return next(); }
    // Backward stepping is not offered by these iterators: always null.
    DL::Drawable* step_back() { return prev(); }
    // Steps until `target` is current and returns it (without moving when it already is); null,
    // ending the walk, when the walk never reaches it.
    DL::Drawable* step_until(DL::Drawable* target) { return next_until(target); }
    // The bottom group that follows group() in this class's order from group to group (tree
    // order, or the overlapping groups only for the bounded walks), without going there.
    DL::Group* following_group() { return next_group(); }
    // Always null.
    DL::Group* preceding_group() { return prev_group(); }

    // Yields the drawables of a range-for loop: the current one (unless it is the marker), then
    // each one step() makes current. Copies share one walk.
    class Cursor {
    public:
        using iterator_concept = std::input_iterator_tag;
        using value_type = DL::Drawable*;
        using difference_type = std::ptrdiff_t;

        Cursor() = default;
        explicit Cursor(DisplayListIterator* walk) : m_walk(walk) {}

        DL::Drawable* operator*() const { return m_walk->current(); }
        Cursor& operator++() {
            m_walk->step();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const Cursor& cursor, std::default_sentinel_t) {
            return !cursor.m_walk->current();
        }

    private:
        DisplayListIterator* m_walk = nullptr;
    };

    // Goes on from the current drawable, stepping past the marker.
    Cursor begin() {
        if (at_marker()) {
            step();
        }
        return Cursor(this);
    }
    std::default_sentinel_t end() const { return {}; }

protected:
    // Starts at the end; the derived class's constructor then runs its own init.
    DisplayListIterator() = default;

    virtual DL::Drawable* next();
    virtual DL::Drawable* prev();
    virtual DL::Drawable* next_until(DL::Drawable* target);
    virtual DL::Group* next_group();
    virtual DL::Group* prev_group();

    // The root of `list`; null for a list without one (or no list).
    static DL::Group* root_of(const DL::DisplayList* list);
    // Makes `group`, or the first bottom group that next_group() finds below it, current and
    // returns its first drawable (null when there is no such group or it holds none).
    DL::Drawable* start_at(DL::Group* group);
    // The colour filter of the colour iterators: the tree-order step of this class, repeated
    // until a drawable whose colour word is `color` is current, or the end.
    DL::Drawable* next_of_color(const DL::Drawable::ColorData& color);
    // Leaves the current drawable when its colour word is `color`, else calls next().
    void skip_to_color(const DL::Drawable::ColorData& color);

    DL::Group* m_pGroup = nullptr;        // current bottom group; null at the end
    DL::Drawable* m_pDrawable = nullptr;  // a drawable of m_pGroup, &m_marker, or null
    DL::MarkerDrawable m_marker;

private:
    // Moves along the current group's drawables to `target`; false when it is not among them.
    bool step_within_group_to(DL::Drawable* target);
};

// The drawables of the bottom groups whose box overlaps a query box (edges included), in tree
// order. Whole subtrees whose box does not overlap are passed over; the root itself is never
// tested, so a bottom root gives all its drawables.
class DL_EXPORT DisplayListBoundedIterator : public DisplayListIterator {
public:
    DisplayListBoundedIterator(DL::DisplayList* list, const DL::Bounds& bounds);

    // Restarts the walk with the query box `bounds` (world units) and returns the first
    // overlapping bottom group, or null. No marker: the current drawable is null when that
    // group holds none.
    DL::Group* init(DL::DisplayList* list, const DL::Bounds& bounds);

protected:
    DisplayListBoundedIterator() = default;

    DL::Group* next_group() override;

    DL::Bounds m_bounds{};  // query box, world units

private:
    // Where the walk last stood in the list of overlapping children that a parent's index
    // gives, for each depth below the root: a guess checked before use, so that stepping to
    // the next sibling needs no search however many children the parent has.
    struct Place {
        const DL::Group* child;
        std::uint32_t at;  // child's position in the parent's list
    };
    static constexpr int kPlaces = 33;  // the deepest tree: 31 levels below the root, and one

    // The first sibling after `group` (at `depth` below the root) that overlaps, looking at the
    // siblings of its ancestors when its own run out; null past the root.
    DL::Group* next_overlapping_sibling(DL::Group* group, int depth);
    // The first child of `group` that overlaps; `depth` is the child's.
    DL::Group* first_overlapping_child(const DL::Group* group, int depth);
    // The first of `children`, from `at` on, whose box overlaps; it becomes the place at `depth`.
    DL::Group* first_overlapping_from(const std::vector<DL::Group*>& children, std::size_t at,
                                      int depth);
    // The position after `child`'s in `children`.
    std::size_t after_place_of(const std::vector<DL::Group*>& children, const DL::Group* child,
                               int depth) const;

    Place m_places[kPlaces]{};
};

// The drawables of the tree, in tree order, whose colour word equals a given one.
class DL_EXPORT DisplayListColorIterator : public DisplayListIterator {
public:
    DisplayListColorIterator(DL::DisplayList* list, const DL::Drawable::ColorData& color);

    // Restarts the walk keeping `color` and returns the current bottom group, or null.
    DL::Group* init(DL::DisplayList* list, const DL::Drawable::ColorData& color);

protected:
    DL::Drawable* next() override;

    DL::Drawable::ColorData m_color;  // colour word to keep
};

// The drawables of the bounded walk whose colour word equals a given one.
class DL_EXPORT DisplayListBoundedColorIterator : public DisplayListBoundedIterator {
public:
    DisplayListBoundedColorIterator(DL::DisplayList* list, const DL::Bounds& bounds,
                                    const DL::Drawable::ColorData& color);

    DL::Group* init(DL::DisplayList* list, const DL::Bounds& bounds,
                    const DL::Drawable::ColorData& color);

protected:
    DL::Drawable* next() override;

    DL::Drawable::ColorData m_color;  // colour word to keep
};

// The bounded walk backwards: the bottom groups whose box overlaps the query in exactly the
// reverse of the forward order, each from its last drawable to its first. Two explicit stacks
// on the host heap take the place of recursion, so the depth of the tree costs no call depth.
// When a stack cannot grow (memory ran out) the walk ends there: the current drawable becomes
// null rather than the walk skipping drawables it could not keep.
class DL_EXPORT DisplayListReverseIterator : public DisplayListIterator {
public:
    DisplayListReverseIterator(DL::DisplayList* list, const DL::Bounds& bounds);
    ~DisplayListReverseIterator() override;

    // Empties both stacks and restarts the walk; returns the group of the first drawable
    // returned, or null.
    DL::Group* init(DL::DisplayList* list, const DL::Bounds& bounds);

protected:
    DL::Drawable* next() override;

private:
    // An interior group still to be visited. With `expand`, its last child has been visited
    // and the others are still to be handed out. `contained`: the group lies wholly inside
    // the query, so nothing below it needs testing.
    struct GroupEntry {
        DL::Group* group;
        bool expand;
        bool contained;
    };

    // Goes down the last children from `group` to a bottom group and makes its last drawable
    // current; false when the subtree gives nothing (or a stack could not grow).
    bool descend(DL::Group* group, bool contained);
    // Makes the last drawable of a bottom group current, stacking the others.
    bool fill_from(DL::Group* group);
    // Stacks the children of an expanded entry that come before the one just before its last,
    // and returns that one; null when it does not exist or lies outside the query.
    DL::Group* hand_out_earlier_children(const GroupEntry& entry);
    // The same for a group whose index lists the children that may overlap the query.
    DL::Group* hand_out_overlapping(const std::vector<DL::Group*>& children, const DL::Group* last);
    // Starts loading the groups that the next pops will visit.
    void load_ahead() const;
    bool push_group(const GroupEntry& entry);
    bool push_drawable(DL::Drawable* drawable);
    void end_walk();

    DL::Bounds m_bounds{};                             // query box, world units
    DL::IteratorStack<GroupEntry> m_groupStack;        // groups still to visit
    DL::IteratorStack<DL::Drawable*> m_drawableStack;  // drawables of m_pGroup still to return
};

// A run of drawables from a first one to a last one, in tree order, possibly across bottom
// groups. The run ends after the last, or with the tree when the last never comes.
class DL_EXPORT SubEntityIterator : public DisplayListIterator {
public:
    // No group and no current drawable.
    SubEntityIterator() = default;
    SubEntityIterator(DL::Drawable* first, DL::Drawable* last, DL::Group* group);

    // `first` must lie below `group` (in `group` itself when it is a bottom group). Makes
    // `first` current and returns the bottom group that holds it. With a null group, or when
    // the walk from an interior group never meets `first`, the run is at its end and the
    // result is null.
    DL::Group* init(DL::Drawable* first, DL::Drawable* last, DL::Group* group);

protected:
    DL::Drawable* next() override;

    DL::Drawable* m_pLast = nullptr;  // the last drawable of the run
};

}  // namespace DL

// The iterators' names in the global namespace, where they lived before; kept for one version so
// that existing clients still build.
using DisplayListIterator = DL::DisplayListIterator;
using DisplayListBoundedIterator = DL::DisplayListBoundedIterator;
using DisplayListColorIterator = DL::DisplayListColorIterator;
using DisplayListBoundedColorIterator = DL::DisplayListBoundedColorIterator;
using DisplayListReverseIterator = DL::DisplayListReverseIterator;
using SubEntityIterator = DL::SubEntityIterator;
