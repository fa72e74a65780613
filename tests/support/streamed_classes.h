// The drawable classes with a stream record, each with a maker and the record it writes, and lists
// filled with random drawables of those classes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/lines.h"
#include "dl/points.h"
#include "list_shape.h"
#include "tree_helpers.h"
#include "tree_records.h"

namespace DL::testing {

// Something in a list, so that a read that wrongly changed it shows: several groups, dots and
// a polyline.
inline void fill(DisplayList& list) {
    // The dots climb diagonally from (0, 50) to (990, 820), each with a box of its own point, so
    // they spread over the plane instead of piling up in one place.
    for (Coord i = 0; i < 12; ++i) {
        add_dot(list, 90 * i, 50 + 70 * i);
    }
    // The box passed with this line is the exact extent of its three points: x runs from 5 to 600
    // and y from 5 to 900.
    const Point line[] = {{5, 5}, {600, 700}, {10, 900}};
    list.add(new Polyline(OL_RGB32{0x00445566u}, 3, line), Bounds(5, 5, 600, 900));
}

// The setup arrives by value, so the caller's own copy keeps its threshold and level limit.
inline DisplayListSetup target_setup(DisplayListSetup setup) {
    setup.split_threshold = 3;
    setup.max_level = 4;
    return setup;
}

// The streamed classes, each with a maker and the record (tag and payload) it writes.
struct StreamedClass {
    const char* name;
    // The list is a parameter because the ellipse classes take it in their constructors; the other
    // makers ignore it. The drawable comes from new and belongs to the caller until a list takes
    // it.
    std::function<Drawable*(DisplayList&)> make;
    // Starts at the class's tag and holds geometry only: the colour given to the maker does not
    // appear, and neither does an end tag.
    Words record;
    bool has_partial_clone;  // palettized, partial_clone(0, 1) gives a palettized part
};

inline std::vector<StreamedClass> streamed_classes() {
    constexpr OL_RGB32 color{0x00102030u};
    return {
        {"Dot",
         [=](DisplayList&) { return new Dot(color, Point(250, 350)); },
         {kDotTag, 250, 350},
         false},
        {"Polydot",
         [=](DisplayList&) {
             const Point points[] = {{100, 100}, {200, 150}, {300, 120}};
             return new Polydot(color, 3, points);
         },
         {kPolydotTag, 3, 100, 100, 200, 150, 300, 120},
         true},
        {"Polyline",
         [=](DisplayList&) {
             const Point points[] = {{100, 100}, {400, 200}, {700, 800}, {150, 900}};
             return new Polyline(color, 4, points);
         },
         {kPolylineTag, 4, 100, 100, 400, 200, 700, 800, 150, 900},
         true},
        {"Polysegment",
         [=](DisplayList&) {
             const Point points[] = {{100, 100}, {400, 200}, {700, 800}, {150, 900}};
             return new Polysegment(color, 4, points);
         },
         {kPolysegmentTag, 4, 100, 100, 400, 200, 700, 800, 150, 900},
         true},
        {"Polytriangle",
         [=](DisplayList&) {
             // This record carries two tags before its count, its own and then the strip's, so
             // five points make 2 + 1 + 10 = 13 words.
             const Point points[] = {{100, 100}, {300, 100}, {200, 400}, {500, 500}, {300, 700}};
             return new Polytriangle(color, 5, points);
         },
         {kPolytriangleTag, kStripTag, 5, 100, 100, 300, 100, 200, 400, 500, 500, 300, 700},
         false},
        {"Ellipse",
         [=](DisplayList& list) {
             // Floats are recorded as their bit patterns. The last word of the record, 0.0f,
             // matches none of the arguments given here.
             return new Ellipse(&list, color, Point(500, 400), 200, 100, 0.5f);
         },
         {kEllipseTag, 500, 400, 200, 100, word(0.5f), word(0.0f)},
         false},
        {"EllipticalArc",
         [=](DisplayList& list) {
             return new EllipticalArc(&list, color, Point(500, 400), 200, 100, 0.5f, 0.25f, 2.0f);
         },
         {kArcTag, word(0.25f), word(2.0f), kEllipseTag, 500, 400, 200, 100, word(0.5f),
          word(0.0f)},
         false},
        {"EllipticalPie",
         [=](DisplayList& list) {
             // The records nest: a pie is its tag followed by a whole arc record, and an arc is
             // its tag and two angles followed by a whole ellipse record.
             return new EllipticalPie(&list, color, Point(500, 400), 200, 100, 0.5f, 1.0f, 3.0f);
         },
         {kPieTag, kArcTag, word(1.0f), word(3.0f), kEllipseTag, 500, 400, 200, 100, word(0.5f),
          word(0.0f)},
         false},
    };
}

// A drawable of one of the streamed classes, of any size, near `near`.
inline Drawable* random_drawable(std::mt19937& rng, DisplayList& list, const Point& near,
                                 Coord spread) {
    // The spread must not be negative, since the distribution needs its lower bound to be no
    // greater than its upper one.
    std::uniform_int_distribution<Coord> offset(-spread, spread);
    const auto coordinate = [&](Coord base) {
        // The sum is taken in 64 bits and then clamped, because a centre may lie at the edge of
        // the plane: 2147483000 + 1000 would overflow 32 bits, and becomes 2147483647 instead.
        const std::int64_t value = std::int64_t{base} + offset(rng);
        return static_cast<Coord>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    };
    const auto point = [&] { return Point(coordinate(near.x), coordinate(near.y)); };
    const OL_RGB32 color{static_cast<std::uint32_t>(rng()) & 0x00FFFFFFu};
    // One to six points, never none, so polylines of a single point and strips of fewer than three
    // points occur too.
    std::vector<Point> points(1 + rng() % 6);
    for (Point& p : points) {
        p = point();
    }
    const int count = static_cast<int>(points.size());
    // Zero is a possible radius, and the integer divisions below also give it: a radius of 2 makes
    // an arc whose first radius is 2 / 3 = 0.
    const Coord radius = std::uniform_int_distribution<Coord>(0, spread)(rng);
    switch (rng() % 8) {
        case 0:
            return new Dot(color, point());
        case 1:
            return new Polydot(color, count, points.data());
        case 2:
            return new Polyline(color, count, points.data());
        case 3:
            return new Polysegment(color, count, points.data());
        case 4:
            return new Polytriangle(color, count, points.data());
        case 5:
            return new Ellipse(&list, color, point(), radius, radius / 2, 0.25f);
        case 6:
            return new EllipticalArc(&list, color, point(), radius / 3, radius, 1.0f, 0.5f, 2.5f);
        default:
            // The first angle is greater than the second here, the reverse of the arc above.
            return new EllipticalPie(&list, color, point(), radius, radius, 0.0f, 3.0f, 1.0f);
    }
}

// Adds `count` random drawables in clusters of every size, so that trees grow deep in places
// and wide in others.
inline void add_random_drawables(DisplayList& list, std::mt19937& rng, int count) {
    Point center(0, 0);
    Coord spread = 1;
    for (int i = 0; i < count; ++i) {
        // The first pass has to choose a centre; later ones move it about three times in ten, so a
        // cluster holds a little over three drawables on average.
        if (i == 0 || rng() % 10 < 3) {
            center = Point(static_cast<Coord>(rng()), static_cast<Coord>(rng()));
            // The shift is 0 to 23, so the spread runs from 1 to 8388608 and stays positive, as
            // random_drawable needs.
            spread = Coord{1} << (rng() % 24);
        }
        Drawable* drawable = random_drawable(rng, list, center, spread);
        // A fatal assertion returns from the function it stands in, which therefore has to return
        // void. The caller carries on with a partly filled list.
        ASSERT_NE(drawable, nullptr);
        // A drawable the list refuses still belongs to this function and is deleted here, so the
        // list may end up with fewer than `count`.
        if (!list.add(drawable, bounds_of(*drawable), static_cast<std::uint32_t>(rng() % 4))) {
            delete drawable;
        }
    }
}

}  // namespace DL::testing
