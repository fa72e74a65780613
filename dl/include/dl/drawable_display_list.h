// Nested display lists: a drawable that shows a whole other display list inside a rectangle of
// the list that holds it.
#pragma once

#include <span>

#include "dl/contour_set.h"
#include "dl/drawable.h"
#include "dl/export.h"
#include "dl/host_object.h"
#include "dl/types.h"

namespace DL {

// A drawable that shows another display list, the nested list, inside the list that holds it,
// its container. The nested list keeps its own world coordinates (drawable coordinates); a
// scale and an offset map them into the container's world (display coordinates):
// display = drawable × scale + offset, per axis.
//
// Drawing points the nested list at the container's device: push_view composes the two
// transforms, works out which part of the nested content is visible on the container's screen,
// gives the nested list that part as its world box and the matching device rectangle as its
// screen box, shares the container's host contexts and clip with it, and then the nested
// list's own traversal runs (its selection traversal when the container's device is a
// selector). Only its own clip is put back afterwards: the nested list keeps the rest of what
// the last draw gave it.
//
// One nested list may be shown by many drawables, each at its own scale and offset (the way a
// CAD drawing shows one block at every insert). The constructor and make_instance (and clone)
// hand them a share each: they own it together, and the last of them to be destroyed deletes
// it. set_display_list gives a share up without deleting anything:
//
//     auto* block = new DL::DisplayList(block_setup);   // ...and add the block's drawables
//     DL::DrawableDisplayList shape(nullptr, block, nullptr);  // bounds from the content
//     for (const Insert& at : inserts) {
//         DL::DrawableDisplayList* insert = shape.make_instance(at.scale, at.offset);
//         if (insert && !list.add(insert, insert->display_bounds())) delete insert;
//     }
//     // `shape` goes out of scope; the inserts keep the block alive.
//
// The rules it keeps: a nested list is changed by drawing it, so it is drawn by one thread at a
// time. The container's add therefore keeps every group that holds a DrawableDisplayList on the
// drawing thread (kGroupStaysOnDrawingThread), and a nested list never hands its own groups to a
// pool. A list must never show itself, directly or through other nested lists.
//
// It has no stream record: a list that holds one is written without it (see dl/list_io.h).
class DL_EXPORT DrawableDisplayList : public FormDrawable {
public:
    // Shows `list` (owned from now on, may be null) within `bounds` (drawable coordinates; null:
    // the union of the bounds of every drawable the list holds) at scale (1, 1) and offset
    // (0, 0). `rendition` is only kept as the colour word, which colour iterators compare.
    DrawableDisplayList(OL_Rendition* rendition, DisplayList* list, const Bounds* bounds);
    // Lets go of the nested list, deleting it when no other drawable shows it.
    ~DrawableDisplayList() override;

    static int _drawable_type_dummy;

    DisplayList* display_list() const { return m_pDisplayList; }
    // Shows `list` (owned from now on, may be null) within `bounds`, as the constructor does.
    // The previous list is never deleted: this drawable gives up its share of it. While other
    // drawables (instances, clones) still show it, the last of them to go deletes it; once
    // none does, it belongs to the caller again, to delete or to show elsewhere.
    void set_display_list(DisplayList* list, const Bounds* bounds);
    // The shown content, drawable coordinates.
    const Bounds& bounds() const { return m_bounds; }
    // The shown content in the container's coordinates: what the drawable reports as its bounds,
    // and the box to add it to the container with.
    const Bounds& display_bounds() const { return m_displayBounds; }
    const PointTemplate<double>& scale() const { return m_scale; }
    const PointTemplate<double>& offset() const { return m_offset; }
    // Each keeps the shown content and recomputes display_bounds().
    void set_scale(const PointTemplate<double>& scale);
    void set_offset(const PointTemplate<double>& offset);
    // Shows `bounds` of the nested list, or (null) the union of the bounds of all its drawables,
    // left empty for a list without any. display_bounds() follows, except that it keeps its
    // value while the shown content is empty.
    void set_bounds(const Bounds* bounds);
    // The container's device was a selector when the drawable was last drawn other than by a
    // ListView (views leave it alone, as they leave everything they share).
    bool container_is_selector() const { return m_bSelector; }

    // Drawable coordinates to the container's coordinates and back.
    PointTemplate<double> drawable_to_display(const PointTemplate<double>& point) const;
    PointTemplate<double> display_to_drawable(const PointTemplate<double>& point) const;
    // Drawable coordinates to device coordinates and back, through the nested list's primary
    // transform: the container's device once a draw has composed it, whatever the nested list
    // had before the first draw.
    PointTemplate<double> drawable_to_screen(const PointTemplate<double>& point) const;
    PointTemplate<double> screen_to_drawable(const PointTemplate<double>& point) const;

    // The drawables showing nested lists that this thread is drawing at this moment, outermost
    // first: while a drawable of a nested list draws, the inserts it is drawn through (empty
    // outside nested drawing). A selection device can key what it paints by this path. Nested
    // lists always draw on the thread that draws their container.
    static std::span<const DrawableDisplayList* const> drawing_path();

    // A new drawable that shows the same nested list within the same bounds, in the same form,
    // at another scale and offset; null when memory runs out. The nested list is not walked
    // again, so making many instances of a large list is cheap.
    DrawableDisplayList* make_instance(const PointTemplate<double>& scale,
                                       const PointTemplate<double>& offset) const;

    // Merges display_bounds().
    void add_bounds(Bounds& box) const override;
    // Matches a DrawableDisplayList showing the same nested list (the same object) at the same
    // scale and offset; bounds and colour word do not count.
    bool remove(Search& key) override;
    void* type() const override;
    // The same nested list at the same scale and offset (make_instance); null without memory.
    Drawable* clone() override;

    // The view protocol of a draw, with `list` the container. A client class may override each.
    //
    // push_transform, then (when it answered true) the container's second-transform choice,
    // draw context (with its complex-clip support) and text context go to the nested list, and
    // it draws inside both its own clip and the container's: the common part of the two clip
    // rectangles, and of the two complex clips (exact when either is one convex contour, as a
    // rectangle or circle is; otherwise the container's alone). False when nothing of the
    // content is on the container's screen, or the two clips have nothing in common: nothing
    // is drawn then, and pop_view is not called.
    virtual bool push_view(DisplayList& list);
    // Gives the nested list the transform composed with the container's, and the visible part of
    // the content as its world box with the matching device rectangle (`screen`, inside the
    // container's screen box) as its screen box. False when nothing of the content is visible,
    // and for an empty or inverted content box.
    virtual bool push_transform(DisplayList& list, BoundsTemplate<Coord>& screen);
    // Called after the nested list was drawn: pop_transform, which does nothing, then the
    // nested list gets its own clip rectangle and complex clip back.
    virtual void pop_view(DisplayList& list);
    virtual void pop_transform(DisplayList& list);

protected:
    // Takes over the other's colour word, nested list (shared, not copied), bounds, display
    // bounds, scale, offset and selector flag.
    void copy(const DrawableDisplayList& other);
    // Without a nested list, or when push_view declines, nothing is drawn.
    void render(DisplayList& list, bool clipped) override;

    DisplayList* m_pDisplayList;    // the nested list; one share of it, may be null
    Bounds m_bounds;                // the shown content, drawable coordinates
    Bounds m_displayBounds;         // m_bounds in the container's coordinates
    PointTemplate<double> m_scale;  // drawable to display coordinates
    PointTemplate<double> m_offset;
    bool m_bSelector;  // the container's device was a selector at the last push_transform

private:
    // The nested list's own clip, kept from push_view to pop_view while it draws under the
    // part it shares with the container's.
    OL_Device_Rectangle m_ownClipRectangle{};
    OL_Ref<const OL_Contour_Set> m_ownComplexClip;
    bool m_bOwnClipKept = false;

    // Puts back the clip kept by push_view, if any.
    void give_back_own_clip();
    // Takes a share of `list` (may be null) and gives up the share of the list shown so far,
    // never deleting it.
    void show(DisplayList* list);
    // Gives up the share, deleting the list when it was the last one (the destructor).
    void let_go();
    // push_transform's part on `nested`, the shown list or a view's borrowed copy of it; it
    // leaves the selector flag alone.
    bool aim_at_container(DisplayList& list, DisplayList& nested,
                          BoundsTemplate<Coord>& screen) const;
    // render on a view's thread: the view protocol on a list of the view's own that borrows the
    // nested list's tree, so that views draw the same nested list at once.
    void render_in_view(DisplayList& list, bool clipped) const;
    // Runs the traversal of `nested` once it points at the container, its selection traversal
    // when `selector`.
    void draw_nested(DisplayList& nested, bool selector, bool clipped) const;
};

}  // namespace DL
