// Circular and complex clipping: is the clip a circle, and where does a group's device box lie
// against the clip region.
#include <algorithm>
#include <cmath>

#include "dl/complex_clip.h"
#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/group.h"
#include "dl/rendition.h"

namespace DL {

namespace {

float squared_distance(float x, float y, const OL_Point& centre) {
    const float dx = x - centre.x;
    const float dy = y - centre.y;
    return dx * dx + dy * dy;
}

// The vertices of a circular clip lie in a ring no wider than this around the centre of their
// box (device units); with the edge midpoints taken in, no wider than kMidpointRing.
constexpr float kVertexRing = 2.0f;
constexpr float kMidpointRing = 5.0f;

}  // namespace

bool DisplayList::circular_complex_clip() {
    const OL_Contour_Set* clip = m_rendition.complex_clip();
    if (!clip) {
        return false;
    }
    const OL_Contour_Set_Data& data = clip->data();
    if (data.contour_count() >= 2 || data.total_point_count() == 0) {
        return false;
    }
    const int n = data.point_count(0);
    const OL_Point* points = data.points();

    float least_x = points[0].x, greatest_x = points[0].x;
    float least_y = points[0].y, greatest_y = points[0].y;
    for (int i = 1; i < n; ++i) {
        least_x = std::min(least_x, points[i].x);
        greatest_x = std::max(greatest_x, points[i].x);
        least_y = std::min(least_y, points[i].y);
        greatest_y = std::max(greatest_y, points[i].y);
    }
    m_circleCenter = OL_Point{(least_x + greatest_x) * 0.5f, (least_y + greatest_y) * 0.5f, 0.0f};

    float inner = squared_distance(points[0].x, points[0].y, m_circleCenter);
    float outer = inner;
    for (int i = 1; i < n; ++i) {
        const float distance = squared_distance(points[i].x, points[i].y, m_circleCenter);
        inner = std::min(inner, distance);
        outer = std::max(outer, distance);
    }
    if (std::sqrt(outer) - std::sqrt(inner) > kVertexRing) {
        return false;
    }
    for (int i = 0, previous = n - 1; i < n; previous = i++) {
        const float mid_x = (points[previous].x + points[i].x) * 0.5f;
        const float mid_y = (points[previous].y + points[i].y) * 0.5f;
        inner = std::min(inner, squared_distance(mid_x, mid_y, m_circleCenter));
    }
    if (std::sqrt(outer) - std::sqrt(inner) > kMidpointRing) {
        return false;
    }
    m_circleRadius2 = inner;
    return true;
}

namespace {

// A group's box on the device. Corners outside the device range are saturated rather than
// marked, and the corners are put in order, so that a flipped transform or a huge box still
// gives the rectangle the group covers.
struct DeviceBox {
    Coord x0, y0, x1, y1;
};

DeviceBox device_box(const Group& group, const DisplayList& list) {
    OL_DCI_Point low, high;
    list.display_to_screen_saturated(group.bounds.min, low);
    list.display_to_screen_saturated(group.bounds.max, high);
    return DeviceBox{std::min(low.x, high.x), std::min(low.y, high.y), std::max(low.x, high.x),
                     std::max(low.y, high.y)};
}

}  // namespace

bool inside_circle(const Group& group, DisplayList& list) {
    const DeviceBox box = device_box(group, list);
    const OL_Point& centre = list.circle_center();
    const float radius2 = list.circle_radius2();
    const float corners[4][2] = {{static_cast<float>(box.x0), static_cast<float>(box.y0)},
                                 {static_cast<float>(box.x1), static_cast<float>(box.y0)},
                                 {static_cast<float>(box.x1), static_cast<float>(box.y1)},
                                 {static_cast<float>(box.x0), static_cast<float>(box.y1)}};
    for (const auto& corner : corners) {
        if (squared_distance(corner[0], corner[1], centre) > radius2) {
            return false;
        }
    }
    return true;
}

namespace {

// Sides of the rectangle a point lies beyond.
constexpr int kLeft = 1;
constexpr int kRight = 2;
constexpr int kBelow = 4;
constexpr int kAbove = 8;

struct Rectangle {
    float x0, y0, x1, y1;

    int code(const OL_Point& p) const {
        return (p.x < x0   ? kLeft
                : p.x > x1 ? kRight
                           : 0) |
               (p.y < y0   ? kBelow
                : p.y > y1 ? kAbove
                           : 0);
    }
};

// Walks one closed contour around the rectangle, tracking on which side of it the walk is.
// Answers true as soon as the contour enters the rectangle or crosses one of its sides.
class ContourWalk {
public:
    ContourWalk(const OL_Point* points, int count, const Rectangle& r)
        : m_points(points), m_count(count), m_r(r), m_p(points[count - 1]), m_q(points[0]) {}

    bool touches_rectangle() {
        int code = m_r.code(m_p);
        if (code == 0) {
            return true;
        }
        // A side change that consumes no point can only repeat on a degenerate edge; after a few
        // of them the contour is taken to touch the rectangle, which only costs clipping.
        int changes_in_place = 0;
        for (;;) {
            const int used = m_next;
            if (code & (kLeft | kRight)) {
                const bool left = code & kLeft;
                const float side = left ? m_r.x0 : m_r.x1;
                while (left ? m_q.x < side : m_q.x > side) {
                    if (!advance()) {
                        return false;
                    }
                }
                const float y = m_p.y + (side - m_p.x) * (m_q.y - m_p.y) / (m_q.x - m_p.x);
                if (y < m_r.y0) {
                    code = kBelow;
                } else if (y > m_r.y1) {
                    code = kAbove;
                } else {
                    return true;
                }
            }
            if (code & (kBelow | kAbove)) {
                const bool below = code & kBelow;
                const float side = below ? m_r.y0 : m_r.y1;
                while (below ? m_q.y < side : m_q.y > side) {
                    if (!advance()) {
                        return false;
                    }
                }
                const float x = m_p.x + (side - m_p.y) * (m_q.x - m_p.x) / (m_q.y - m_p.y);
                if (x < m_r.x0) {
                    code = kLeft;
                } else if (x > m_r.x1) {
                    code = kRight;
                } else {
                    return true;
                }
            }
            changes_in_place = m_next == used ? changes_in_place + 1 : 0;
            if (changes_in_place > 4) {
                return true;
            }
        }
    }

private:
    // Moves to the next edge; false when the contour's points are used up.
    bool advance() {
        if (m_next >= m_count) {
            return false;
        }
        m_p = m_q;
        m_q = m_points[m_next++];
        return true;
    }

    const OL_Point* m_points;
    int m_count;
    Rectangle m_r;
    OL_Point m_p;  // the edge walked: from m_p to m_q
    OL_Point m_q;
    int m_next = 1;  // the point after m_q
};

}  // namespace

int classify(const Group& group, DisplayList& list) {
    OL_Rendition& rendition = *list.rendition();
    if (!rendition.hard_complex_clip_valid()) {
        rendition.validate_hard_complex_clip();
    }
    const OL_Contour_Set* hard = rendition.hard_complex_clip();
    if (!hard || hard->data().total_point_count() == 0) {
        return clip_crossing;
    }
    const DeviceBox box = device_box(group, list);
    const Rectangle r{static_cast<float>(box.x0), static_cast<float>(box.y0),
                      static_cast<float>(box.x1), static_cast<float>(box.y1)};
    const OL_Contour_Set_Data& data = hard->data();
    const OL_Point* points = data.points();
    for (int contour = 0; contour < data.contour_count(); ++contour) {
        const int count = data.point_count(contour);
        if (count > 0 && ContourWalk(points, count, r).touches_rectangle()) {
            return clip_crossing;
        }
        points += count;
    }
    return data.point_inside(OL_Point{r.x0, r.y0, 0.0f}) ? clip_inside : clip_outside;
}

}  // namespace DL
