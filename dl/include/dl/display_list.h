// The display list: a drawing held in a spatial tree of groups, drawn through a host device.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>

#include "dl/draw_context.h"
#include "dl/export.h"
#include "dl/heap.h"
#include "dl/host_types.h"
#include "dl/rendition.h"
#include "dl/text_context.h"
#include "dl/types.h"

namespace DL {

class Group;
class GroupArena;
class OpenBottomGroup;
class DisplayListMultithread;
class KvFsStream;

using InterruptCallback = bool (*)(void* context);

// Everything a display list is made with. Each member has a usable default, so a client names
// only what it needs:
//
//     DL::DisplayList list({.world_bounds = {0, 0, 10000, 10000},
//                           .screen_bounds = {0, 0, 800, 800},
//                           .draw_context = device.context()});
struct DisplayListSetup {
    // The world box shown on the screen box.
    Bounds world_bounds{0, 0, 1023, 1023};
    // The device box, in device pixels, that world_bounds maps onto.
    BoundsTemplate<Coord> screen_bounds{0, 0, 1023, 1023};
    // The box of the root group; every drawable added must lie inside it. The whole 32-bit
    // plane by default.
    Bounds root_bounds{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // The device to draw through; the list holds a reference. Without one the list draws into
    // a device that ignores every call.
    OL_Draw_Context* draw_context = nullptr;
    // The text service for text drawables; the list holds a reference. May be null.
    OL_Text_Context* text_context = nullptr;
    // Where groups, and drawables read from a stream, are allocated. Null: drawables read from a
    // stream on the default heap, and groups side by side in memory of the list's own.
    OlvaneHeap* heap = nullptr;
    // Drawables an open group takes before it is split (at least 1).
    int split_threshold = 32;
    // The deepest level a full open group is split to (0 to 31).
    int max_level = 31;
    // Factor applied to the y scale of both transforms (-1 turns y upside down).
    double y_factor = 1.0;
    // Factors from the screen box to the second screen box used by text conversions.
    PointTemplate<double> second_factor{1.0, 1.0};
    bool second_transform = false;
    // display_to_screen saturates points outside the 32-bit device range instead of marking
    // them with INT32_MIN.
    bool clamp_to_device = false;
    // A wide line collapsed to one device point is drawn as a square rather than a disc.
    bool square_wide_points = false;
    // Consulted every DisplayList::m_cInterruptCount checks by interruptible drawing; answering
    // false stops the drawing.
    InterruptCallback interrupt_callback = nullptr;
    void* interrupt_context = nullptr;
    // The same for interruptible selection drawing.
    InterruptCallback selection_interrupt_callback = nullptr;
    void* selection_interrupt_context = nullptr;
    // A pool of drawing threads, owned by the client, bound to the list (see
    // DisplayList::set_multithread). May be null; a pool that another list uses is not taken,
    // and the list then draws on the calling thread alone.
    DisplayListMultithread* multithread = nullptr;
};

// A display list. It owns its group tree and every drawable added to it, converts world
// coordinates to device coordinates for its drawables, and embeds the rendition they draw
// through. One thread uses a list at a time (the workers of its pool apart).
class DL_EXPORT DisplayList {
public:
    explicit DisplayList(const DisplayListSetup& setup = {});
    virtual ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // Interrupt checks between two consultations of each interrupt callback.
    static int m_cInterruptCount;
    static int m_cSelInterruptCount;

    // --- Transform ---------------------------------------------------------------------

    // Sets the device box and, when it changed, recomputes both transforms.
    void set_screen_bounds(const BoundsTemplate<Coord>& bounds);
    // Sets the world box and recomputes both transforms.
    void set_world_bounds(const Bounds& bounds);
    // World point to device point through the primary transform, rounded to nearest (ties to
    // even). A result outside the 32-bit range becomes INT32_MIN, or is saturated when the
    // list clamps to the device.
    void display_to_screen(const Point& point, OL_DCI_Point& out) const;
    // The same, saturating outside the device range whatever clamp_to_device says.
    void display_to_screen_saturated(const Point& point, OL_DCI_Point& out) const;
    // Each point through display_to_screen into consecutive device points.
    void convert_points(int count, const Point* points, OL_DCI_Point* out) const;
    // Converts point 0, then keeps each following point only where its device x or y differs
    // from the last point kept. Returns the number kept.
    int convert_points_unique(int count, const Point* points, OL_DCI_Point* out) const;
    // World lengths (the radii of an ellipse, say) to device lengths through the primary scale,
    // with no offset: rounded to nearest (ties to even) and saturated; z is 0.
    void scale_to_screen(const Point& lengths, OL_DCI_Point& out) const;
    // The same, truncated toward zero.
    void scale_to_screen_truncated(const Point& lengths, OL_DCI_Point& out) const;
    // Replaces the primary transform alone: the world and screen boxes, the visible box and the
    // second transform stay as they are. A nested list is drawn through the transform composed
    // with its container's this way (see DrawableDisplayList).
    void set_screen_transform(const PointTemplate<double>& scale,
                              const PointTemplate<double>& offset);

    // The world box of `device_box` widened by one device unit on every side, mapped back
    // through the primary transform: rounded to nearest (ties to even) and saturated. The
    // visible box is this box of the screen box.
    Bounds world_bounds_around(const BoundsTemplate<Coord>& device_box) const;

    const Bounds& world_bounds() const { return m_worldBounds; }
    const BoundsTemplate<Coord>& screen_bounds() const { return m_screenBounds; }
    const BoundsTemplate<Coord>& second_screen_bounds() const { return m_secondScreenBounds; }
    // World box of the screen box widened by one device unit on each side.
    const Bounds& visible_bounds() const { return m_visibleBounds; }
    PointTemplate<double> screen_scale() const { return m_screenScale; }
    PointTemplate<double> screen_offset() const { return m_screenOffset; }
    PointTemplate<double> second_scale() const { return m_secondScale; }
    PointTemplate<double> second_offset() const { return m_secondOffset; }
    bool second_transform() const { return m_bSecondTransform; }
    void set_second_transform(bool on) { m_bSecondTransform = on; }
    bool clamp_to_device() const { return m_bClampToDevice; }
    void set_clamp_to_device(bool on) { m_bClampToDevice = on; }

    // --- Drawing state -------------------------------------------------------------------

    OL_Rendition* rendition() { return &m_rendition; }
    OL_Draw_Context* draw_context() const { return m_pDrawContext; }
    OL_Text_Context* text_context() const { return m_pTextContext; }
    // Draws through another device from now on: holds a reference to `context`, releases the
    // previous one and takes the new device's complex-clip support; the drawables stay as they
    // are. This is how one list is shown on a screen, painted into a file and picked from. False,
    // changing nothing, for a null context. Not while a drawing of the list runs (wait for the
    // pool's workers first).
    bool set_draw_context(OL_Draw_Context* context);
    // Holds a reference to `context` (which may be null) and releases the previous one.
    void set_text_context(OL_Text_Context* context);
    // The device part of the draw context has the boolean option "Is Selector" set, so that
    // selection drawing draws.
    bool device_is_selector() const;
    OlvaneHeap* heap() const { return m_pHeap; }
    bool supports_complex_clip() const { return m_bSupportsComplexClip; }
    bool square_wide_points() const { return m_bSquareWidePoints; }
    void set_square_wide_points(bool on) { m_bSquareWidePoints = on; }
    // The device part that selection drawing is keyed through, while it runs; else null.
    OL_Device_Part* selector() const { return m_pSelector; }

    // --- Interruption --------------------------------------------------------------------

    // True: go on drawing. Every m_cInterruptCount-th call asks the interrupt callback.
    bool check_interrupt();
    bool check_selection_interrupt();
    void set_interrupt_callback(InterruptCallback callback, void* context);
    void set_selection_interrupt_callback(InterruptCallback callback, void* context);

    // --- Tree ------------------------------------------------------------------------------

    // Inserts a drawable with its bounds and returns the bottom group that took it; the list
    // then owns the drawable. `flags` is ORed into that group's flags: bit 0 keeps the group on
    // the calling thread when a pool draws, bit 1 restarts the pool's rotation at that group;
    // the other bits are the client's. Returns null, changing nothing, when the bounds are empty
    // or inverted or lie outside the root group's box, when the list has no open group or when
    // memory runs out; the caller then keeps the drawable.
    virtual Group* add(Drawable* drawable, const Bounds& bounds, std::uint32_t flags = 0);
    // The same with the drawable's own bounds (its add_bounds).
    Group* add(Drawable* drawable, std::uint32_t flags = 0);
    // Inserts the chain of drawables that starts at `first` just before `before`, in the bottom
    // group below `group` that holds `before`, widening boxes to `bounds` and to the bounds the
    // chain computes as needed. Returns that bottom group, or null (changing nothing) when
    // `before` is not found there, or the bounds are empty or inverted or lie outside the root
    // group's box.
    Group* add_before(Group* group, Drawable* before, Drawable* first, const Bounds& bounds);
    // An empty drawable of the class that a stream tag names, on the list's heap; tags the
    // library does not know go to the client's drawable factory. Null for tags below
    // 0x40000000 and when memory runs out.
    Drawable* create_drawable(int tag);

    Group* root_group() const { return m_pRootGroup; }
    OpenBottomGroup* open_group() const { return m_pOpenGroup; }
    Group* follow_group() const { return m_pFollowGroup; }
    void set_follow_group(Group* group) { m_pFollowGroup = group; }
    // Called by the open group as it is made and destroyed.
    void set_open_group(OpenBottomGroup* group);
    int split_threshold() const { return m_cSplitThreshold; }
    int max_level() const { return m_maxLevel; }
    int open_level() const { return m_openLevel; }
    int open_drawable_count() const { return m_cOpenDrawables; }
    void increment_open_drawables() { ++m_cOpenDrawables; }
    void decrement_open_drawables() { --m_cOpenDrawables; }
    const Bounds& open_bounds() const { return m_openBounds; }

    // --- Streams and dump ----------------------------------------------------------------

    // Callbacks through which renditions and client drawables cross a stream. Every context
    // word is passed back unchanged.
    using RenditionToIndex = int (*)(void* context, OL_Rendition* rendition);
    using IndexToRendition = OL_Rendition* (*)(void* context, int index);
    using DrawableFactory = Drawable* (*)(void* context, int tag);
    using DrawableRead = void (*)(Drawable* drawable);

    // Writes the whole tree. `rendition_to_index` names the rendition of each palettized
    // drawable; without it a list holding one is refused (false, nothing written). False also
    // when the stream reports a failed write.
    virtual bool serialize_out(KvFsStream* stream, RenditionToIndex rendition_to_index,
                               void* context);
    // Replaces the tree with the one the stream holds. `index_to_rendition` gives the
    // renditions of palettized records (required when the stream holds any), `factory` makes
    // drawables of the client's tags, `drawable_read` hears of drawables read with a rendition
    // that have no palettized form. On any fault of the input (a short read, an unknown tag, a
    // count the stream cannot hold, a level out of order, a tree whose rules do not hold) the
    // list is left exactly as it was and false is answered.
    virtual bool serialize_in(KvFsStream* stream, IndexToRendition index_to_rendition,
                              void* context, DrawableFactory factory, void* factory_context,
                              DrawableRead drawable_read);
    // The callbacks of the write or read in progress, as serialize_out and serialize_in were
    // given them: a client record that holds display lists of its own writes and reads them
    // with these, so that they cross the stream as the list around them does.
    RenditionToIndex stream_rendition_to_index() const { return m_renditionToIndex; }
    void* stream_rendition_to_index_context() const { return m_renditionToIndexContext; }
    IndexToRendition stream_index_to_rendition() const { return m_indexToRendition; }
    void* stream_index_to_rendition_context() const { return m_indexToRenditionContext; }
    DrawableFactory stream_drawable_factory() const { return m_drawableFactory; }
    void* stream_drawable_factory_context() const { return m_drawableFactoryContext; }
    DrawableRead stream_drawable_read() const { return m_drawableRead; }
    // One line per group and drawable, four spaces per level; `debug` (zeroed by the caller)
    // counts groups, drawables and their bytes.
    void dump(std::ostream& out, DisplayListDebug& debug) const;

    // --- Drawing -------------------------------------------------------------------------
    //
    // The whole view, or the part within `box` (world coordinates). Groups inside the world box
    // (and the box) draw unclipped, groups overlapping the visible box (or the box) draw
    // clipped, the rest are skipped. A complex clip on the rendition that the device cannot
    // apply cheaply is worked around group by group. With a pool, call
    // DisplayListMultithread::WaitForAllThreads before using the picture.
    void draw();
    void draw(const Bounds& box);
    // Selection drawing: every drawable drawn sets the device's selection key to itself first.
    // Draws nothing unless the device has the boolean option "Is Selector" set.
    void draw_selection();
    void draw_selection(const Bounds& box);
    // The same, consulting the selection interrupt callback as it goes: false when the callback
    // stopped the drawing, true when it finished (or the device is no selector).
    bool draw_selection_interrupt();
    bool draw_selection_interrupt(const Bounds& box);

    // Makes the device the list's selector for as long as the scope lives, so that any
    // selection traversal run on the root meanwhile (plain or interruptible, whole or bounded)
    // keys each drawable. When the device has no "Is Selector" option set, active() is false
    // and the list has no selector: nothing should be drawn for selection then.
    //
    //     DL::DisplayList::SelectorScope scope(list);
    //     if (scope.active()) {
    //         list.root_group()->draw_unclipped_selection_interrupt(list);
    //     }
    class DL_EXPORT SelectorScope {
    public:
        explicit SelectorScope(DisplayList& list);
        ~SelectorScope();
        SelectorScope(const SelectorScope&) = delete;
        SelectorScope& operator=(const SelectorScope&) = delete;

        bool active() const { return m_active; }

    private:
        DisplayList& m_list;
        OL_Device_Part* m_previous;
        bool m_active;
    };

    // --- Circular clip -------------------------------------------------------------------

    // Decides whether the rendition's complex clip is a polygon close enough to a circle that
    // boxes can be tested against its inner radius, and stores that circle when it is.
    bool circular_complex_clip();

    const OL_Point& circle_center() const { return m_circleCenter; }
    float circle_radius2() const { return m_circleRadius2; }

    // --- Thread pool ---------------------------------------------------------------------

    DisplayListMultithread* multithread() const { return m_pMultithread; }
    // Draws through `pool` from now on (null: on the calling thread alone) and binds the pool to
    // this list, so that its workers draw this list's groups. False, changing nothing, when
    // another list uses the pool. The pool used so far is let go of once what it holds queued
    // is drawn. Not while a drawing of the list runs.
    bool set_multithread(DisplayListMultithread* pool);

    // --- Shown inside other lists --------------------------------------------------------
    //
    // The drawables that show this list inside another (DrawableDisplayList) own it together:
    // each holds one share, and the one that lets go of the last share deletes the list. A list
    // that nothing shows has no share and belongs to whoever made it.

    void take_nested_share() { m_cNestedShares.fetch_add(1, std::memory_order_relaxed); }
    // Drops one share; true when it was the last, and the caller must then delete the list.
    bool drop_nested_share() {
        return m_cNestedShares.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }
    int nested_share_count() const { return m_cNestedShares.load(std::memory_order_acquire); }

protected:
    // Derives both transforms and the visible box from the world and screen boxes.
    void recompute_transform();

private:
    // m_screenBounds scaled by m_secondFactor.
    void update_second_screen_bounds();
    // The ways add handles a full open group.
    Group* split_open_group_and_add(Drawable* drawable, const Bounds& bounds, std::uint32_t flags);
    Group* close_open_group_and_add(Drawable* drawable, const Bounds& bounds, std::uint32_t flags);
    void draw_within(const Bounds& a, const Bounds& b);
    void draw_selection_within(const Bounds& a, const Bounds& b);
    bool draw_selection_interrupt_within(const Bounds& a, const Bounds& b);
    // Runs `traversal` of the root with the device as selector; true when it finished.
    template <typename Traversal>
    bool draw_selection_with(Traversal traversal);
    // Puts a drawable that could not get a group of its own into the open group, widening
    // boxes so that they still contain it.
    void keep_in_open_group(Drawable* drawable, const Bounds& bounds, std::uint32_t flags);

    // Makes this list, fresh, draw the tree of `list` with its settings, for a ListView and for
    // the lists nested in what a view draws; the tree stays the other list's.
    void borrow_tree_of(const DisplayList& list);

    friend class Group;
    friend class BottomGroup;
    friend class DisplayListMultithread;
    friend class ListView;
    friend class DrawableDisplayList;
    friend class DrawableStream;
    friend class GroupStream;
    friend class OpenBottomGroup;

    OL_Draw_Context* m_pDrawContext;  // counted
    OL_Text_Context* m_pTextContext;  // counted, may be null
    Bounds m_worldBounds;
    BoundsTemplate<Coord> m_screenBounds;
    BoundsTemplate<Coord> m_secondScreenBounds;
    bool m_bSecondTransform;
    double m_yFactor;
    OL_Rendition m_rendition;
    Bounds m_visibleBounds;
    OlvaneHeap* m_pHeap;
    GroupArena* m_pGroupArena;  // owned; where the groups live unless the setup named a heap
    PointTemplate<double> m_screenScale;
    PointTemplate<double> m_screenOffset;
    PointTemplate<double> m_secondScale;
    PointTemplate<double> m_secondOffset;
    PointTemplate<double> m_secondFactor;
    bool m_bClampToDevice;
    InterruptCallback m_interruptCallback;
    void* m_interruptContext;
    InterruptCallback m_selInterruptCallback;
    void* m_selInterruptContext;
    int m_cInterrupt;
    int m_cSelInterrupt;
    Group* m_pRootGroup;  // owned
    Group* m_pFollowGroup;
    OpenBottomGroup* m_pOpenGroup;
    int m_cSplitThreshold;
    int m_maxLevel;
    OL_Point m_circleCenter;
    float m_circleRadius2;
    bool m_bSupportsComplexClip;
    int m_openLevel;
    int m_cOpenDrawables;
    Bounds m_openBounds;
    OL_Device_Part* m_pSelector;  // counted while selection drawing runs
    DisplayListMultithread* m_pMultithread;
    bool m_bSquareWidePoints;
    int (*m_renditionToIndex)(void*, OL_Rendition*);
    void* m_renditionToIndexContext;
    OL_Rendition* (*m_indexToRendition)(void*, int);
    void* m_indexToRenditionContext;
    Drawable* (*m_drawableFactory)(void*, int);
    void* m_drawableFactoryContext;
    void (*m_drawableRead)(Drawable*);
    Bounds
        m_rootBounds;  // the root box the list was made with; reopening a closed root restores it
    std::atomic<int> m_cNestedShares;  // drawables that show this list inside another
    bool m_bBorrowsTree = false;       // a view's: the tree is another list's
};

}  // namespace DL
