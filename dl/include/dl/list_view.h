// Several threads drawing one list at once, each a part of it through a device of its own.
//
//     DL::ListView band(list, band_device.context(), band_fonts.context());
//     band.draw(band_box);   // on a thread of its own, beside the other bands
#pragma once

#include <memory>

#include "dl/display_list.h"
#include "dl/export.h"

namespace DL {

// A view of a list's tree drawn through a draw context and text context of its own, with the
// list's transform as it is when the view is made and a rendition of its own (a copy of the
// list's). Views of one list may draw at the same time on different threads, each through its
// own contexts and each any box; a view draws exactly what the list would draw of that box
// through the same device.
//
// While any view of a list lives, the list must stay unchanged and must not draw: nothing added,
// removed, moved, hidden or read from a stream, no transform, rendition or context set, no
// drawing of the list itself (with or without its pool) and no iteration or picking of it. A
// client may draw views, and read what the views drew, meanwhile. Views do not use the pool,
// neither build nor consult the index of a group's children (each walks the children it meets),
// and draw each nested list through a list of their own that borrows its tree, so that views
// draw the same nested lists at once and leave them as they were. Only drawables of a class
// derived from DrawableDisplayList, whose view protocol may be the client's own, point their
// nested list at the view's device: views draw those one at a time. The list outlives its
// views.
class DL_EXPORT ListView {
public:
    // A view of `list` drawn through `draw_context` (which must not be null) and
    // `text_context` (which may be); the view holds a reference to each.
    ListView(const DisplayList& list, OL_Draw_Context* draw_context, OL_Text_Context* text_context);
    ~ListView();
    ListView(const ListView&) = delete;
    ListView& operator=(const ListView&) = delete;

    // Draws what of the list meets `box` (world units), as DisplayList::draw(box) does.
    void draw(const Bounds& box);

    // The rendition the view draws through.
    OL_Rendition* rendition() { return m_view->rendition(); }

private:
    std::unique_ptr<DisplayList> m_view;  // the list's settings over its tree, which it borrows
};

}  // namespace DL
