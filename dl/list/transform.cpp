// The world-to-device transform of a display list.
#include <algorithm>
#include <cmath>

#include "core/saturate_p.h"
#include "dl/display_list.h"
#include "drawables/device_transform_p.h"

namespace DL {

namespace {

// Widens before subtracting, because the difference of two coordinates can exceed their own type:
// INT32_MIN to INT32_MAX spans 4294967295. The result is negative when low lies above high.
double span(Coord low, Coord high) {
    return static_cast<double>(high) - static_cast<double>(low);
}

}  // namespace

void DisplayList::set_screen_bounds(const BoundsTemplate<Coord>& bounds) {
    // An unchanged box leaves the transform alone, even one put in by set_screen_transform.
    // set_world_bounds has no such test and recomputes each time.
    if (bounds == m_screenBounds) {
        return;
    }
    m_screenBounds = bounds;
    // Must precede the recomputation, which derives the second scale and offset from these bounds.
    update_second_screen_bounds();
    recompute_transform();
}

void DisplayList::set_world_bounds(const Bounds& bounds) {
    m_worldBounds = bounds;
    recompute_transform();
}

void DisplayList::update_second_screen_bounds() {
    const BoundsTemplate<Coord>& s = m_screenBounds;
    // Each corner is scaled on its own and loses its fraction: 101 at a factor of 0.5 becomes 50.
    m_secondScreenBounds = BoundsTemplate<Coord>(truncate_saturated(s.min.x * m_secondFactor.x),
                                                 truncate_saturated(s.min.y * m_secondFactor.y),
                                                 truncate_saturated(s.max.x * m_secondFactor.x),
                                                 truncate_saturated(s.max.y * m_secondFactor.y));
}

void DisplayList::recompute_transform() {
    const Bounds& world = m_worldBounds;
    const BoundsTemplate<Coord>& screen = m_screenBounds;
    // On this return and the next, the scales, offsets and visible bounds keep their previous
    // values. Screen y order is not tested here: min.y above max.y passes and turns the sign of
    // the y scale.
    if (!(screen.min.x <= screen.max.x && world.min.x <= world.max.x && world.is_valid())) {
        return;
    }
    // A world box without width or height would give an infinite scale.
    const double world_width = span(world.min.x, world.max.x);
    const double world_height = span(world.min.y, world.max.y);
    if (world_width == 0.0 || world_height == 0.0) {
        return;
    }

    // The offset is chosen so that the world's min corner lands on the screen's. World x 100..1100
    // on screen x 0..500 gives scale 0.5 and offset 0 - 0.5 * 100 = -50, so world 300 maps to 100.
    m_screenScale.x = span(screen.min.x, screen.max.x) / world_width;
    m_screenScale.y = span(screen.min.y, screen.max.y) * m_yFactor / world_height;
    m_screenOffset.x = screen.min.x - m_screenScale.x * world.min.x;
    m_screenOffset.y = screen.min.y - m_screenScale.y * world.min.y;

    const BoundsTemplate<Coord>& second = m_secondScreenBounds;
    m_secondScale.x = span(second.min.x, second.max.x) / world_width;
    m_secondScale.y = span(second.min.y, second.max.y) * m_yFactor / world_height;
    m_secondOffset.x = second.min.x - m_secondScale.x * world.min.x;
    m_secondOffset.y = second.min.y - m_secondScale.y * world.min.y;

    // Comes last, as it inverts the screen scale and offset just stored.
    m_visibleBounds = world_bounds_around(screen);
}

// A device box given upside down is widened outward too.
Bounds DisplayList::world_bounds_around(const BoundsTemplate<Coord>& device_box) const {
    const Coord low_x = std::min(device_box.min.x, device_box.max.x);
    const Coord low_y = std::min(device_box.min.y, device_box.max.y);
    const Coord high_x = std::max(device_box.min.x, device_box.max.x);
    const Coord high_y = std::max(device_box.min.y, device_box.max.y);
    // One device unit is added on each side, except at the limits of the range. Screen x 0..500
    // with scale 0.5 and offset -50 becomes -1..501, which maps back to world 98..1102 rather than
    // 100..1100.
    const double device_min_x = low_x == INT32_MIN ? low_x : low_x - 1.0;
    const double device_min_y = low_y == INT32_MIN ? low_y : low_y - 1.0;
    const double device_max_x = high_x == INT32_MAX ? high_x : high_x + 1.0;
    const double device_max_y = high_y == INT32_MAX ? high_y : high_y + 1.0;
    // A screen box without width passes the check in recompute_transform and leaves a scale of 0,
    // so the quotient may be infinite or not a number. Each call therefore also passes the range
    // limit of its own side.
    const Coord x0 =
        round_saturated((device_min_x - m_screenOffset.x) / m_screenScale.x, INT32_MIN);
    const Coord y0 =
        round_saturated((device_min_y - m_screenOffset.y) / m_screenScale.y, INT32_MIN);
    const Coord x1 =
        round_saturated((device_max_x - m_screenOffset.x) / m_screenScale.x, INT32_MAX);
    const Coord y1 =
        round_saturated((device_max_y - m_screenOffset.y) / m_screenScale.y, INT32_MAX);
    // A negative y factor maps the device's top to the world's bottom; the box keeps its
    // corners in order either way.
    return Bounds(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void DisplayList::display_to_screen(const Point& point, OL_DCI_Point& out) const {
    DeviceTransform(*this).point(point, out);
}

void DisplayList::display_to_screen_saturated(const Point& point, OL_DCI_Point& out) const {
    DeviceTransform(*this).point(point, out, true);
}

void DisplayList::convert_points(int count, const Point* points, OL_DCI_Point* out) const {
    // One DeviceTransform serves the whole array, where display_to_screen builds one for each
    // point.
    DeviceTransform(*this).points(count, points, out);
}

int DisplayList::convert_points_unique(int count, const Point* points, OL_DCI_Point* out) const {
    return DeviceTransform(*this).unique_points(count, points, out);
}

namespace {

// Lengths have no position, so the offset is left out. A negative scale gives a negative length.
template <typename ToCoord>
OL_DCI_Point scaled_lengths(const Point& lengths, const PointTemplate<double>& scale,
                            ToCoord to_coord) {
    return OL_DCI_Point{to_coord(lengths.x * scale.x), to_coord(lengths.y * scale.y), 0};
}

}  // namespace

// Rounds where the next method truncates: a length of 3 at scale 0.9 is 2.7, which gives 3 here
// and 2 there.
void DisplayList::scale_to_screen(const Point& lengths, OL_DCI_Point& out) const {
    out = scaled_lengths(lengths, m_screenScale, [](double v) { return round_saturated(v); });
}

void DisplayList::scale_to_screen_truncated(const Point& lengths, OL_DCI_Point& out) const {
    out = scaled_lengths(lengths, m_screenScale, [](double v) { return truncate_saturated(v); });
}

// Replaces only the first transform: the second one and the visible bounds stay as they were. The
// next recomputation that passes its checks overwrites what is set here.
void DisplayList::set_screen_transform(const PointTemplate<double>& scale,
                                       const PointTemplate<double>& offset) {
    m_screenScale = scale;
    m_screenOffset = offset;
}

}  // namespace DL
