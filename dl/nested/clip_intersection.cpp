// Intersecting the clip of a nested list with its container's.
#include "nested/clip_intersection_p.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace DL {

namespace {

using Contour = std::vector<OL_Point>;

double cross(const OL_Point& a, const OL_Point& b, const OL_Point& c) {
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// +1 or -1 by the turning direction of a convex contour, 0 when the set is not a single convex
// contour of at least three points.
int convex_orientation(const OL_Contour_Set& set) {
    const OL_Contour_Set_Data& data = set.data();
    if (data.contour_count() != 1 || data.total_point_count() < 3) {
        return 0;
    }
    const OL_Point* points = data.points();
    const int count = data.total_point_count();
    int orientation = 0;
    for (int i = 0; i < count; ++i) {
        const double turn = cross(points[i], points[(i + 1) % count], points[(i + 2) % count]);
        const int sign = turn > 0 ? 1 : (turn < 0 ? -1 : 0);
        if (sign != 0 && orientation != 0 && sign != orientation) {
            return 0;
        }
        if (sign != 0) {
            orientation = sign;
        }
    }
    return orientation;
}

OL_Point crossing(const OL_Point& p, const OL_Point& q, double side_p, double side_q) {
    const double t = side_p / (side_p - side_q);
    return OL_Point{static_cast<float>(p.x + t * (static_cast<double>(q.x) - p.x)),
                    static_cast<float>(p.y + t * (static_cast<double>(q.y) - p.y)), 0.0f};
}

// The part of `subject` on the inner side of the edge from `a` to `b` of a convex contour that
// turns by `orientation`.
Contour cut_by_edge(const Contour& subject, const OL_Point& a, const OL_Point& b, int orientation) {
    Contour kept;
    const std::size_t count = subject.size();
    for (std::size_t i = 0; i < count; ++i) {
        const OL_Point& p = subject[i];
        const OL_Point& q = subject[(i + 1) % count];
        const double side_p = orientation * cross(a, b, p);
        const double side_q = orientation * cross(a, b, q);
        if (side_p >= 0) {
            kept.push_back(p);
        }
        if ((side_p >= 0) != (side_q >= 0)) {
            kept.push_back(crossing(p, q, side_p, side_q));
        }
    }
    return kept;
}

// Each contour of `subject` cut to the convex `clipper`: for a point inside the clipper a cut
// contour is crossed as often as the whole one, so the even-odd region is the intersection.
ClipIntersection cut_to_convex(const OL_Contour_Set& subject, const OL_Contour_Set& clipper,
                               int orientation) {
    const OL_Contour_Set_Data& data = subject.data();
    const OL_Point* edges = clipper.data().points();
    const int edge_count = clipper.data().total_point_count();
    std::vector<Contour> contours;
    const OL_Point* start = data.points();
    for (int c = 0; c < data.contour_count(); ++c) {
        Contour contour(start, start + data.point_count(c));
        start += data.point_count(c);
        for (int e = 0; e < edge_count && contour.size() >= 3; ++e) {
            contour = cut_by_edge(contour, edges[e], edges[(e + 1) % edge_count], orientation);
        }
        if (contour.size() >= 3) {
            contours.push_back(std::move(contour));
        }
    }
    ClipIntersection result;
    if (contours.empty()) {
        result.empty = true;
        return result;
    }
    result.clip = OL_Ref<const OL_Contour_Set>::adopt(OL_Contour_Set::create(contours));
    if (!result.clip) {
        // Without memory for the cut contours the subject alone still holds the draw to it.
        result.clip = OL_Ref<const OL_Contour_Set>(&subject);
        result.exact = false;
    }
    return result;
}

}  // namespace

OL_Device_Rectangle intersect_clip_rectangles(const OL_Device_Rectangle& a,
                                              const OL_Device_Rectangle& b) {
    return OL_Device_Rectangle{std::max(a.min_x, b.min_x), std::min(a.max_x, b.max_x),
                               std::max(a.min_y, b.min_y), std::min(a.max_y, b.max_y)};
}

bool clip_rectangle_is_empty(const OL_Device_Rectangle& rectangle) {
    return rectangle.min_x > rectangle.max_x || rectangle.min_y > rectangle.max_y;
}

ClipIntersection intersect_complex_clips(const OL_Contour_Set* a, const OL_Contour_Set* b) {
    ClipIntersection result;
    if (!a || !b || a == b) {
        result.clip = OL_Ref<const OL_Contour_Set>(a ? a : b);
        return result;
    }
    if (const int orientation = convex_orientation(*b)) {
        return cut_to_convex(*a, *b, orientation);
    }
    if (const int orientation = convex_orientation(*a)) {
        return cut_to_convex(*b, *a, orientation);
    }
    result.clip = OL_Ref<const OL_Contour_Set>(a);
    result.exact = false;
    return result;
}

}  // namespace DL
