// Views of a list: its settings over its tree, which they borrow.
#include "dl/list_view.h"

#include "dl/group.h"
#include "list/view_drawing_p.h"

namespace DL {

ListView::ListView(const DisplayList& list, OL_Draw_Context* draw_context,
                   OL_Text_Context* text_context)
    : m_view(std::make_unique<DisplayList>(DisplayListSetup{
          .draw_context = draw_context, .text_context = text_context, .heap = list.heap()})) {
    m_view->borrow_tree_of(list);
}

ListView::~ListView() = default;

void ListView::draw(const Bounds& box) {
    const ViewDrawing drawing;
    m_view->draw(box);
}

void DisplayList::borrow_tree_of(const DisplayList& list) {
    // The list's own fresh tree gives way to the one it shows.
    delete m_pRootGroup;
    m_pRootGroup = list.m_pRootGroup;
    m_bBorrowsTree = true;
    m_pFollowGroup = list.m_pFollowGroup;
    m_pOpenGroup = list.m_pOpenGroup;
    m_cSplitThreshold = list.m_cSplitThreshold;
    m_maxLevel = list.m_maxLevel;
    m_openLevel = list.m_openLevel;
    m_cOpenDrawables = list.m_cOpenDrawables;
    m_openBounds = list.m_openBounds;
    m_rootBounds = list.m_rootBounds;
    m_bSquareWidePoints = list.m_bSquareWidePoints;
    m_worldBounds = list.m_worldBounds;
    m_screenBounds = list.m_screenBounds;
    m_secondScreenBounds = list.m_secondScreenBounds;
    m_bSecondTransform = list.m_bSecondTransform;
    m_yFactor = list.m_yFactor;
    m_visibleBounds = list.m_visibleBounds;
    m_screenScale = list.m_screenScale;
    m_screenOffset = list.m_screenOffset;
    m_secondScale = list.m_secondScale;
    m_secondOffset = list.m_secondOffset;
    m_secondFactor = list.m_secondFactor;
    m_bClampToDevice = list.m_bClampToDevice;
    m_circleCenter = list.m_circleCenter;
    m_circleRadius2 = list.m_circleRadius2;
    m_rendition = list.m_rendition;
    m_rendition.unshare();  // drawables set their colours on it in place
}

}  // namespace DL
