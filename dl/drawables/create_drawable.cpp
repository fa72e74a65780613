// Turning a stream's drawable tag back into an empty drawable.
#include "core/stream_words_p.h"
#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/lines.h"
#include "dl/points.h"

namespace DL {

namespace {

constexpr std::uint32_t kDotTag = 0x80000010u;
constexpr std::uint32_t kPolydotTag = 0x80000100u;
constexpr std::uint32_t kPolylineTag = 0x80000200u;
constexpr std::uint32_t kPolysegmentTag = 0x80000400u;
constexpr std::uint32_t kPolytriangleTag = 0x80000800u;
// Tags below this name no drawable; tags above it that the library does not know are the
// client's.
constexpr std::uint32_t kFirstClientTag = 0x40000000u;

}  // namespace

Drawable* DisplayList::create_drawable(int tag) {
    const auto word = static_cast<std::uint32_t>(tag);
    switch (word) {
        case kDotTag:
            return new (m_pHeap) Dot(OL_RGB32{0}, Point(0, 0));
        case kEllipseTag:
            return new (m_pHeap) Ellipse(this, OL_RGB32{0}, Point(0, 0), 0, 0, 0.0f);
        case kEllipticalArcTag:
            return new (m_pHeap)
                EllipticalArc(this, OL_RGB32{0}, Point(0, 0), 0, 0, 0.0f, 0.0f, 0.0f);
        case kEllipticalPieTag:
            return new (m_pHeap)
                EllipticalPie(this, OL_RGB32{0}, Point(0, 0), 0, 0, 0.0f, 0.0f, 0.0f);
        case kPolydotTag:
            return new (m_pHeap) Polydot(OL_RGB32{0}, 0, nullptr, m_pHeap);
        case kPolylineTag:
            return new (m_pHeap) Polyline(OL_RGB32{0}, 0, nullptr, m_pHeap);
        case kPolysegmentTag:
            return new (m_pHeap) Polysegment(OL_RGB32{0}, 0, nullptr, m_pHeap);
        case kPolytriangleTag:
            return new (m_pHeap) Polytriangle(OL_RGB32{0}, 0, nullptr, m_pHeap);
        default:
            break;
    }
    if (word < kFirstClientTag || !m_drawableFactory) {
        return nullptr;
    }
    return m_drawableFactory(m_drawableFactoryContext, tag);
}

}  // namespace DL
