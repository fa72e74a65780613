// Turning a stream's drawable tag back into an empty drawable.
#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/lines.h"
#include "dl/points.h"
#include "drawables/drawable_classes_p.h"

namespace DL {

namespace {

// Tags below this name no drawable; tags above it that the library does not know are the
// client's.
constexpr std::uint32_t kFirstClientTag = 0x40000000u;

}  // namespace

Drawable* DisplayList::create_drawable(int tag) {
    DisplayList& list = *this;
    OlvaneHeap* const heap = m_pHeap;
    switch (static_cast<std::uint32_t>(tag)) {
// Only the classes the library reads back itself have a case.
#define DL_BLANK_library(Class, tag_word, blank) \
    case tag_word:                               \
        return new (heap) Class blank;
#define DL_BLANK_client(Class, tag_word, blank)
#define DL_BLANK_none(Class, tag_word, blank)
#define DL_BLANK(Class, label, tag_word, reading, form, blank) \
    DL_BLANK_##reading(Class, tag_word, blank)
        DL_DRAWABLE_CLASSES(DL_BLANK)
#undef DL_BLANK
#undef DL_BLANK_none
#undef DL_BLANK_client
#undef DL_BLANK_library
        default:
            break;
    }
    if (static_cast<std::uint32_t>(tag) < kFirstClientTag || !m_drawableFactory) {
        return nullptr;
    }
    return m_drawableFactory(m_drawableFactoryContext, tag);
}

}  // namespace DL
