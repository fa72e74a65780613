// Turning a stream's drawable tag back into an empty drawable.
#include "dl/display_list.h"
#include "dl/dot.h"

namespace DL {

namespace {

constexpr std::uint32_t kDotTag = 0x80000010u;
// Tags below this name no drawable; tags above it that the library does not know are the
// client's.
constexpr std::uint32_t kFirstClientTag = 0x40000000u;

}  // namespace

Drawable* DisplayList::create_drawable(int tag) {
    const auto word = static_cast<std::uint32_t>(tag);
    switch (word) {
        case kDotTag:
            return new (m_pHeap) Dot(OL_RGB32{0}, Point(0, 0));
        default:
            break;
    }
    if (word < kFirstClientTag || !m_drawableFactory) {
        return nullptr;
    }
    return m_drawableFactory(m_drawableFactoryContext, tag);
}

}  // namespace DL
