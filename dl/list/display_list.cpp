// The display list object: construction, host contexts and interrupt counting.
#include "dl/display_list.h"

#include <algorithm>
#include <new>

#include "dl/group.h"
#include "dl/multithread.h"
#include "list/group_arena_p.h"

namespace DL {

int DisplayList::m_cInterruptCount = 20;
int DisplayList::m_cSelInterruptCount = 20;

namespace {

// The list always draws through some device, so drawables never meet a null context.
OL_Draw_Context* retained_or_null_device(OL_Draw_Context* context) {
    if (context) {
        context->retain();
        return context;
    }
    return OL_Draw_Context::create(null_device_actions(), OL_Renderer_Options{}, nullptr);
}

}  // namespace

DisplayList::DisplayList(const DisplayListSetup& setup)
    : m_pDrawContext(retained_or_null_device(setup.draw_context)),
      m_pTextContext(setup.text_context),
      m_worldBounds(setup.world_bounds),
      m_screenBounds(setup.screen_bounds),
      m_secondScreenBounds(setup.screen_bounds),
      m_bSecondTransform(setup.second_transform),
      m_yFactor(setup.y_factor),
      m_visibleBounds(setup.world_bounds),
      m_pHeap(setup.heap ? setup.heap : OX_DefaultHeap()),
      m_pGroupArena(setup.heap ? nullptr : new (std::nothrow) GroupArena(this)),
      m_screenScale(1.0, 1.0),
      m_screenOffset(0.0, 0.0),
      m_secondScale(1.0, 1.0),
      m_secondOffset(0.0, 0.0),
      m_secondFactor(setup.second_factor),
      m_bClampToDevice(setup.clamp_to_device),
      m_interruptCallback(setup.interrupt_callback),
      m_interruptContext(setup.interrupt_context),
      m_selInterruptCallback(setup.selection_interrupt_callback),
      m_selInterruptContext(setup.selection_interrupt_context),
      m_cInterrupt(0),
      m_cSelInterrupt(0),
      m_pRootGroup(nullptr),
      m_pFollowGroup(nullptr),
      m_pOpenGroup(nullptr),
      m_cSplitThreshold(std::max(setup.split_threshold, 1)),
      m_maxLevel(std::clamp(setup.max_level, 0, 31)),
      m_circleCenter{0.0f, 0.0f, 0.0f},
      m_circleRadius2(0.0f),
      m_bSupportsComplexClip(m_pDrawContext &&
                             m_pDrawContext->renderer_options().supports_complex_clip),
      m_openLevel(0),
      m_cOpenDrawables(0),
      m_openBounds(Bounds::empty()),
      m_pSelector(nullptr),
      m_pMultithread(nullptr),
      m_bSquareWidePoints(setup.square_wide_points),
      m_renditionToIndex(nullptr),
      m_renditionToIndexContext(nullptr),
      m_indexToRendition(nullptr),
      m_indexToRenditionContext(nullptr),
      m_drawableFactory(nullptr),
      m_drawableFactoryContext(nullptr),
      m_drawableRead(nullptr),
      m_rootBounds(setup.root_bounds),
      m_cNestedShares(0) {
    if (m_pTextContext) {
        m_pTextContext->retain();
    }
    update_second_screen_bounds();
    recompute_transform();
    // A fresh tree is a single open group at level 0. Without memory for it the list stays
    // empty and refuses drawables.
    m_pRootGroup = new (*this) OpenBottomGroup(*this, setup.root_bounds);
    set_multithread(setup.multithread);
}

DisplayList::~DisplayList() {
    set_multithread(nullptr);
    if (!m_bBorrowsTree) {
        delete m_pRootGroup;
    }
    delete m_pGroupArena;  // after the tree, whose groups it holds
    if (m_pSelector) {
        m_pSelector->release();
    }
    if (m_pTextContext) {
        m_pTextContext->release();
    }
    if (m_pDrawContext) {
        m_pDrawContext->release();
    }
}

bool DisplayList::set_multithread(DisplayListMultithread* pool) {
    if (pool == m_pMultithread) {
        return true;
    }
    if (pool && !pool->set_display_list(this)) {
        return false;
    }
    if (m_pMultithread) {
        // Nothing of this list may wait in the queues of a pool that may go on to serve another.
        m_pMultithread->WaitForAllThreads();
        m_pMultithread->release_display_list(*this);
    }
    m_pMultithread = pool;
    return true;
}

bool DisplayList::set_draw_context(OL_Draw_Context* context) {
    if (!context) {
        return false;
    }
    if (context != m_pDrawContext) {
        context->retain();
        if (m_pDrawContext) {
            m_pDrawContext->release();
        }
        m_pDrawContext = context;
    }
    m_bSupportsComplexClip = context->renderer_options().supports_complex_clip;
    return true;
}

void DisplayList::set_text_context(OL_Text_Context* context) {
    if (context == m_pTextContext) {
        return;
    }
    if (context) {
        context->retain();
    }
    if (m_pTextContext) {
        m_pTextContext->release();
    }
    m_pTextContext = context;
}

// A null callback never stops the drawing.
static bool consult(InterruptCallback callback, void* context) {
    return callback ? callback(context) : true;
}

// The count is compared with >= so that lowering the static count below a running counter (or
// to zero) never lets the counter run on past the 32-bit range.
bool DisplayList::check_interrupt() {
    if (++m_cInterrupt >= m_cInterruptCount) {
        m_cInterrupt = 0;
        return consult(m_interruptCallback, m_interruptContext);
    }
    return true;
}

bool DisplayList::check_selection_interrupt() {
    if (++m_cSelInterrupt >= m_cSelInterruptCount) {
        m_cSelInterrupt = 0;
        return consult(m_selInterruptCallback, m_selInterruptContext);
    }
    return true;
}

void DisplayList::set_interrupt_callback(InterruptCallback callback, void* context) {
    m_interruptCallback = callback;
    m_interruptContext = context;
}

void DisplayList::set_selection_interrupt_callback(InterruptCallback callback, void* context) {
    m_selInterruptCallback = callback;
    m_selInterruptContext = context;
}

}  // namespace DL
