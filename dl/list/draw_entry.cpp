// The display list's drawing entry points: which traversal of the root draws a view or a box.
#include "dl/display_list.h"
#include "dl/group.h"
#include "dl/host_object.h"
#include "dl/multithread.h"

namespace DL {

// Each public entry point reduces its request to two boxes, the area limited to the world bounds
// and the box as asked for, and hands both to a traversal of the root group. Plain drawing picks
// the traversal by the clip in force and the device's abilities. Selection drawing runs only while
// the device says it is a selector, which a scope object records on the list.
void DisplayList::draw() {
    draw_within(m_worldBounds, m_visibleBounds);
}

void DisplayList::draw(const Bounds& box) {
    Bounds unclipped = box;
    unclipped.intersect(m_worldBounds);
    draw_within(unclipped, box);
}

// A pool draws the groups of one full set of queues while the traversal fills the next.
void DisplayList::draw_within(const Bounds& a, const Bounds& b) {
    if (!m_pRootGroup) {
        return;
    }
    // Declared before the branches so that it spans whichever traversal runs and ends on each
    // return path.
    const DisplayListMultithread::Traversal traversal(m_pMultithread);
    if (!m_bSupportsComplexClip && m_rendition.complex_clip()) {
        // This call is more than a test: on success it stores the circle's centre and squared
        // radius on the list, which inside_circle() reads, so it must come before the circled
        // traversal.
        if (circular_complex_clip()) {
            m_pRootGroup->draw_circled_bounded(*this, a, b);
        } else {
            m_pRootGroup->draw_complex_bounded(*this, a, b);
        }
        return;
    }
    m_pRootGroup->draw_bounded(*this, a, b);
}

// The device part is held while its option table is read.
bool DisplayList::device_is_selector() const {
    OL_Ref<OL_Device_Part> device(m_pDrawContext ? m_pDrawContext->device_part() : nullptr);
    const OL_Option* selector = device ? device->option_table().find("Is Selector") : nullptr;
    return selector && selector->value;
}

// The old selector is saved before it is replaced, so scopes can nest.
DisplayList::SelectorScope::SelectorScope(DisplayList& list)
    : m_list(list), m_previous(list.m_pSelector), m_active(list.device_is_selector()) {
    if (m_active) {
        list.m_pSelector = list.m_pDrawContext->device_part();
        list.m_pSelector->retain();
    }
}

DisplayList::SelectorScope::~SelectorScope() {
    if (m_active) {
        m_list.m_pSelector->release();
        m_list.m_pSelector = m_previous;
    }
}

template <typename Traversal>
bool DisplayList::draw_selection_with(Traversal traversal) {
    if (!m_pRootGroup) {
        return true;
    }
    SelectorScope scope(*this);
    // An inactive scope answers true without visiting the tree, the same answer as for a list with
    // no root, so true does not prove that anything was drawn.
    return !scope.active() || traversal(*m_pRootGroup);
}

void DisplayList::draw_selection() {
    draw_selection_within(m_worldBounds, m_visibleBounds);
}

void DisplayList::draw_selection(const Bounds& box) {
    Bounds unclipped = box;
    unclipped.intersect(m_worldBounds);
    draw_selection_within(unclipped, box);
}

void DisplayList::draw_selection_within(const Bounds& a, const Bounds& b) {
    draw_selection_with([&](Group& root) {
        root.draw_bounded_selection(*this, a, b);
        return true;
    });
}

bool DisplayList::draw_selection_interrupt() {
    return draw_selection_interrupt_within(m_worldBounds, m_visibleBounds);
}

bool DisplayList::draw_selection_interrupt(const Bounds& box) {
    Bounds unclipped = box;
    unclipped.intersect(m_worldBounds);
    return draw_selection_interrupt_within(unclipped, box);
}

bool DisplayList::draw_selection_interrupt_within(const Bounds& a, const Bounds& b) {
    return draw_selection_with(
        [&](Group& root) { return root.draw_bounded_selection_interrupt(*this, a, b); });
}

}  // namespace DL
