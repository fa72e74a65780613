// The run of drawables from a first one to a last one, in tree order.
#include "dl/group.h"
#include "dl/iterators.h"

namespace DL {

SubEntityIterator::SubEntityIterator(Drawable* first, Drawable* last, Group* group) {
    init(first, last, group);
}

Group* SubEntityIterator::init(Drawable* first, Drawable* last, Group* group) {
    m_pLast = last;
    DisplayListIterator::init(group);
    if (m_pGroup != group && m_pDrawable != first) {
        next_until(first);
    }
    // Past the end of the tree without meeting `first`: the run is over before it began.
    m_pDrawable = m_pGroup ? first : nullptr;
    return m_pGroup;
}

Drawable* SubEntityIterator::next() {
    if (m_pDrawable == m_pLast) {
        m_pDrawable = nullptr;
        return nullptr;
    }
    return DisplayListIterator::next();
}

}  // namespace DL
