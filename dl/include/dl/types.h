// Value types shared by every part of the display list: points, inclusive boxes and segments
// over 32-bit coordinates, plus the small records that traversals, removal and the debug dump
// pass around. None of them allocates.
#pragma once

#include <cstdint>

#include "dl/export.h"

namespace DL {

class Drawable;

// A two-dimensional point. Display-list and screen coordinates are 32-bit signed integers;
// scales, offsets and text positions use PointTemplate<double>. The default constructor leaves
// the coordinates unset so that large point arrays cost nothing to create.
template <typename T>
struct PointTemplate {
    T x;
    T y;

    PointTemplate() = default;
    constexpr PointTemplate(T px, T py) : x(px), y(py) {}

    friend constexpr bool operator==(const PointTemplate& a, const PointTemplate& b) {
        return a.x == b.x && a.y == b.y;
    }

    // The coordinate limits of integer points. They are writable statics because clients of
    // the library may read (and, in principle, change) them; the empty box is built from them.
    static T scalarMaximum;
    static T scalarMinimum;
};

// Display-list and screen coordinates are one type, so PointTemplate<std::int32_t> carries the
// limits of both.
template <>
DL_EXPORT std::int32_t PointTemplate<std::int32_t>::scalarMaximum;
template <>
DL_EXPORT std::int32_t PointTemplate<std::int32_t>::scalarMinimum;

// An axis-aligned box, inclusive on all four sides. In memory (and in streams) it is the four
// values min x, min y, max x, max y.
template <typename T>
struct BoundsTemplate {
    PointTemplate<T> min;
    PointTemplate<T> max;

    BoundsTemplate() = default;
    constexpr BoundsTemplate(PointTemplate<T> pmin, PointTemplate<T> pmax) : min(pmin), max(pmax) {}
    constexpr BoundsTemplate(T min_x, T min_y, T max_x, T max_y)
        : min(min_x, min_y), max(max_x, max_y) {}

    // The box that contains nothing: min at the greatest value, max at the least, so that the
    // first merge yields exactly the merged box.
    static BoundsTemplate empty() {
        BoundsTemplate box;
        box.set_empty();
        return box;
    }

    friend constexpr bool operator==(const BoundsTemplate& a, const BoundsTemplate& b) {
        return a.min == b.min && a.max == b.max;
    }

    void set_empty() {
        min.x = min.y = PointTemplate<T>::scalarMaximum;
        max.x = max.y = PointTemplate<T>::scalarMinimum;
    }

    bool is_empty() const { return *this == empty(); }

    // True when both sides are in order, so that the box holds at least one point; the empty
    // box and inverted boxes do not.
    constexpr bool is_regular() const { return min.x <= max.x && min.y <= max.y; }

    // True for the empty box and for every box whose sides are in order.
    bool is_valid() const {
        if (is_empty()) {
            return true;
        }
        const T lowest = PointTemplate<T>::scalarMinimum;
        return lowest <= min.x && min.x <= max.x && lowest <= min.y && min.y <= max.y;
    }

    bool inside(const BoundsTemplate& other) const {
        return min.x >= other.min.x && min.y >= other.min.y && max.x <= other.max.x &&
               max.y <= other.max.y;
    }

    // Boxes that share only an edge or a corner overlap.
    bool overlaps(const BoundsTemplate& other) const {
        return max.x >= other.min.x && max.y >= other.min.y && min.x <= other.max.x &&
               min.y <= other.max.y;
    }

    void merge(const BoundsTemplate& other) {
        min.x = other.min.x < min.x ? other.min.x : min.x;
        min.y = other.min.y < min.y ? other.min.y : min.y;
        max.x = other.max.x > max.x ? other.max.x : max.x;
        max.y = other.max.y > max.y ? other.max.y : max.y;
    }

    // Widens the box to include one point.
    void merge(const PointTemplate<T>& point) { merge(BoundsTemplate(point, point)); }

    void intersect(const BoundsTemplate& other) {
        min.x = other.min.x > min.x ? other.min.x : min.x;
        min.y = other.min.y > min.y ? other.min.y : min.y;
        max.x = other.max.x < max.x ? other.max.x : max.x;
        max.y = other.max.y < max.y ? other.max.y : max.y;
        if (min.x > max.x || min.y > max.y) {
            set_empty();
        }
    }
};

// A line segment; a single point is a segment whose two ends are equal.
template <typename T>
struct VectorTemplate {
    PointTemplate<T> start;
    PointTemplate<T> end;
};

// Display-list coordinates.
using Coord = std::int32_t;
using Point = PointTemplate<Coord>;
using Bounds = BoundsTemplate<Coord>;
using Vector = VectorTemplate<Coord>;

// The key of removal by pattern. A drawable matches when its remove(Search&) answers true: the
// pattern's class (drawable_type) and geometry decide. Groups search only where `bounds` lies
// inside their box.
struct Search {
    Drawable* drawable;   // the pattern; not owned
    void* drawable_type;  // drawable->type()
    Bounds bounds;        // the pattern's box
    bool leave_in_list;   // true: a match is only counted, never unlinked or deleted
};

// The client's own object attached to a drawable. The library never owns or deletes it; the
// traversals skip a drawable whose info answers should_draw() false.
class DL_EXPORT Extra_Drawable_Info {
public:
    virtual bool should_draw() = 0;
    virtual ~Extra_Drawable_Info();
};

// Counters filled by the debug dump. The dump only adds; whoever starts it supplies zeros.
struct DisplayListDebug {
    std::int32_t groups;          // groups counted
    std::int32_t drawables;       // drawables visited
    std::int32_t group_bytes;     // size of a group object per counted group
    std::int32_t drawable_bytes;  // drawable objects and the arrays they own
    std::int32_t overhead_bytes;  // 16 per drawable, the size of a host-heap block header
};

}  // namespace DL
