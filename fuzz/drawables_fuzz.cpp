// Fuzz target for drawables with extreme values: ellipses with coordinates and radii at the
// 32-bit limits, angles that are huge, infinite or not a number, under transforms that zoom in
// far and flip y; and point-list drawables with partial copies of any range. Each is bounded,
// split into segments, iterated both ways, drawn clipped and unclipped, copied, matched against
// its own copy and written and read back. Segment counts stay within their bound, iterators
// yield exactly the segments counted, partial copies hold exactly the points asked for, and
// nothing may crash, leak or trip a sanitizer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/ellipses.h"
#include "dl/heap.h"
#include "dl/lines.h"
#include "dl/points.h"
#include "dl/record/recording_device.h"
#include "dl/stream.h"
#include "dl/vector_iterator.h"
#include "fuzz_input.h"

namespace DL::fuzz {
namespace {

constexpr char kTarget[] = "drawables_fuzz";
// Point-list drawables get up to this many points: past the 256 that drawing keeps on the stack.
constexpr int kMostPoints = 300;
constexpr float kTwoPi = 6.2831855f;

// Walks the iterator forwards to its end and back to its start; answers the segments seen
// forwards.
int walk(DrawableVectorIterator& iterator) {
    int forwards = iterator.current_vector() ? 1 : 0;
    while (iterator.next()) {
        ++forwards;
    }
    int backwards = 0;
    while (iterator.prev()) {
        ++backwards;
    }
    if (forwards > 0 && backwards < forwards - 2) {
        fail(kTarget, "stepping back did not reach the first segment");
    }
    return forwards;
}

// The record a drawable writes, read back into a blank of the class its tag names.
std::vector<unsigned char> record_of(Drawable& drawable, DisplayList& list) {
    KvFsMemoryStream stream;
    drawable.serialize_out(&stream, list);
    return stream.bytes();
}

void expect_record_round_trip(Drawable& drawable, DisplayList& list) {
    const std::vector<unsigned char> bytes = record_of(drawable, list);
    if (bytes.empty()) {
        return;  // a class without a record writes nothing
    }
    KvFsMemoryStream stream(bytes.data(), bytes.size());
    std::uint32_t tag = 0;
    unsigned count = 4;
    unsigned char tag_bytes[4];
    stream.read(tag_bytes, &count);
    std::memcpy(&tag, tag_bytes, 4);
    std::unique_ptr<Drawable> copy(list.create_drawable(static_cast<int>(tag)));
    if (!copy) {
        fail(kTarget, "a record whose tag names no class");
    }
    copy->serialize_in(&stream, list);
    if (copy->next || stream.read_failed() || record_of(*copy, list) != bytes) {
        fail(kTarget, "a record read back writes other bytes");
    }
}

void draw_both_ways(Drawable& drawable, DisplayList& list) {
    drawable.draw_unclipped(list);
    drawable.draw_clipped(list);
    drawable.draw_clipped_selection(list);
}

// A pattern made from the drawable's own copy matches it, unless a field it compares is not a
// number.
void expect_copy_matches(Drawable& drawable, bool comparable) {
    std::unique_ptr<Drawable> copy(drawable.clone());
    if (!copy) {
        fail(kTarget, "no memory for a copy");
    }
    Bounds box = Bounds::empty();
    copy->add_bounds(box);
    Search search{copy.get(), copy->type(), box, false};
    if (drawable.remove(search) != comparable) {
        fail(kTarget, "a drawable and its copy do not match as they should");
    }
}

class Run {
public:
    explicit Run(FuzzInput& input) : m_in(input) {
        m_setup.draw_context = m_device.context();
        m_setup.heap = &m_heap;
        m_setup.world_bounds = m_in.box();
        m_setup.screen_bounds = m_in.box();
        m_setup.y_factor = m_in.flag() ? -1.0 : 1.0;
        m_setup.clamp_to_device = m_in.flag();
        m_list = std::make_unique<DisplayList>(m_setup);
    }

    void go() {
        for (int round = 0; round < 4 && !m_in.empty(); ++round) {
            if (m_in.flag()) {
                ellipse();
            } else {
                points();
            }
            m_device.clear();
        }
    }

private:
    std::unique_ptr<Ellipse> make_ellipse() {
        const std::uint8_t kind = m_in.byte();
        const Point center = m_in.point();
        const Coord x_radius = m_in.coordinate();
        const Coord y_radius = m_in.coordinate();
        const float tilt = m_in.angle();
        const float start = m_in.angle();
        const float end = m_in.angle();
        const OL_RGB32 color{m_in.take<std::uint32_t>()};
        DisplayList* list = m_list.get();
        switch (kind % 4) {
            case 0:
                return std::make_unique<Ellipse>(list, color, center, x_radius, y_radius, tilt);
            case 1:
                return std::make_unique<EllipticalArc>(list, color, center, x_radius, y_radius,
                                                       tilt, start, end);
            case 2:
                return std::make_unique<EllipticalPie>(list, color, center, x_radius, y_radius,
                                                       tilt, start, end);
            default:
                return std::make_unique<ColorizedEllipse>(list, color, center, x_radius, y_radius,
                                                          tilt, start, end, OL_RGB32{0x123456},
                                                          kind & 4);
        }
    }

    void ellipse() {
        std::unique_ptr<Ellipse> ellipse = make_ellipse();
        const int count = ellipse->get_vector_count();
        if (count < 2 || count > Ellipse::kMostSegments) {
            fail(kTarget, "a segment count out of its range: " + std::to_string(count));
        }
        std::unique_ptr<DrawableVectorIterator> iterator(ellipse->create_vector_iterator(false));
        if (!iterator || walk(*iterator) != count) {
            fail(kTarget, "the iterator did not yield the segments counted");
        }
        for (int i = 0; i < 4; ++i) {
            const OL_Vector direction{m_in.angle(), m_in.angle(), 0.0f};
            ellipse->isWithinBounds(direction);
        }
        const float angle = m_in.angle();
        const float normalized = Ellipse::normalize_angle(angle);
        if (std::isfinite(angle) && !(normalized >= 0.0f && normalized < kTwoPi)) {
            fail(kTarget, "an angle normalized out of [0, 2pi)");
        }
        Bounds box = Bounds::empty();
        ellipse->add_bounds(box);
        if (!box.is_valid() || box.is_empty()) {
            fail(kTarget, "an ellipse bounded itself by nothing");
        }
        draw_both_ways(*ellipse, *m_list);
        const bool comparable =
            !std::isnan(ellipse->m_tilt) &&
            (ellipse->type() == &Ellipse::_drawable_type_dummy ||
             (!std::isnan(ellipse->start_angle()) && !std::isnan(ellipse->end_angle())));
        expect_copy_matches(*ellipse, comparable);
        expect_record_round_trip(*ellipse, *m_list);
    }

    std::unique_ptr<Polything> make_points() {
        const std::uint8_t kind = m_in.byte();
        const int count = m_in.below(kMostPoints + 1);
        std::vector<Point> points;
        for (int i = 0; i < count; ++i) {
            points.push_back(m_in.point());
        }
        const OL_RGB32 color{m_in.take<std::uint32_t>()};
        const Point* source = points.data();
        switch (kind % 6) {
            case 0:
                return std::make_unique<Polyline>(color, count, source, &m_heap);
            case 1:
                return std::make_unique<Polysegment>(color, count, source, &m_heap);
            case 2:
                return std::make_unique<Polydot>(color, count, source, &m_heap);
            case 3:
                return std::make_unique<Polymarker>(color, count, source, &m_heap);
            case 4:
                return std::make_unique<Polygon>(color, count, source, &m_heap);
            default:
                return std::make_unique<Polytriangle>(color, count, source, &m_heap);
        }
    }

    // The points a partial copy of `first` and `n` holds for each class that offers one, or -1
    // for a range the drawable does not hold.
    static std::int64_t points_of_partial_copy(const Polything& drawable, std::int64_t first,
                                               std::int64_t n) {
        const void* type = drawable.type();
        std::int64_t start = first;
        std::int64_t length = n;
        if (type == &Polyline::_drawable_type_dummy) {
            length = n + 1;
        } else if (type == &Polysegment::_drawable_type_dummy) {
            start = 2 * first;
            length = 2 * n;
        }
        const bool held = n >= 0 && start >= 0 && length >= 0 && start + length <= drawable.count;
        // A copy of nothing is a drawable without points.
        return held ? length : -1;
    }

    void partial_copy(Polything& drawable) {
        const auto first = m_in.take<std::int32_t>() % (kMostPoints + 2);
        const auto n = m_in.take<std::int32_t>() % (kMostPoints + 2);
        std::unique_ptr<Drawable> copy(drawable.partial_clone(first, n));
        const void* type = drawable.type();
        const bool offered = type == &Polyline::_drawable_type_dummy ||
                             type == &Polysegment::_drawable_type_dummy ||
                             type == &Polydot::_drawable_type_dummy;
        const std::int64_t expected = offered ? points_of_partial_copy(drawable, first, n) : -1;
        if (!copy) {
            if (expected >= 0) {
                fail(kTarget, "a partial copy of a range the drawable holds was refused");
            }
            return;
        }
        const auto& points = static_cast<const Polything&>(*copy);
        if (expected < 0 || points.count != expected) {
            fail(kTarget, "a partial copy holds another number of points than asked for");
        }
        const std::int64_t start = type == &Polysegment::_drawable_type_dummy ? 2LL * first : first;
        for (int i = 0; i < points.count; ++i) {
            if (!(points.points[i] == drawable.points[start + i])) {
                fail(kTarget, "a partial copy holds other points than its original");
            }
        }
        draw_both_ways(*copy, *m_list);
        expect_record_round_trip(*copy, *m_list);
    }

    void points() {
        std::unique_ptr<Polything> drawable = make_points();
        const int count = drawable->get_vector_count();
        std::unique_ptr<DrawableVectorIterator> iterator(drawable->create_vector_iterator(false));
        if (iterator && count > 0 && walk(*iterator) != count) {
            fail(kTarget, "the iterator did not yield the segments counted");
        }
        for (int i = -1; i <= count; ++i) {
            Vector segment{};
            if (drawable->get_vector(i, segment) != (i >= 0 && i < count)) {
                fail(kTarget,
                     "get_vector answered for a segment out of range, or not for one in it");
            }
        }
        draw_both_ways(*drawable, *m_list);
        expect_copy_matches(*drawable, true);
        expect_record_round_trip(*drawable, *m_list);
        for (int i = 0; i < 4; ++i) {
            partial_copy(*drawable);
        }
    }

    FuzzInput& m_in;
    CheckedHeap m_heap{kTarget};
    record::RecordingDevice m_device;
    DisplayListSetup m_setup;
    std::unique_ptr<DisplayList> m_list;
};

}  // namespace
}  // namespace DL::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return DL::fuzz::run_input<DL::fuzz::Run>(data, size);
}
