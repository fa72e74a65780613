// Circular and complex clipping: when a clip counts as a circle, the circle test of a group's
// device box, and the classification of a device box against the clip region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dl/complex_clip.h"
#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/group.h"
#include "dl/host_object.h"
#include "dl/rendition.h"
#include "record_fixture.h"

namespace DL::testing {
namespace {

using Contour = std::vector<OL_Point>;
using Contours = std::vector<Contour>;

OL_Point pt(float x, float y) {
    return OL_Point{x, y, 0.0f};
}

// The corners run counter-clockwise with y pointing up, and the last point joins back to the first
// implicitly, so no closing point is stored. Two squares from this helper have the same
// orientation, which the ring test relies on.
Contour square(float min_x, float min_y, float max_x, float max_y) {
    return {pt(min_x, min_y), pt(max_x, min_y), pt(max_x, max_y), pt(min_x, max_y)};
}

// The n vertices of a regular polygon, counter-clockwise from angle 0.
Contour regular_polygon(double cx, double cy, double radius, int n) {
    Contour points;
    for (int k = 0; k < n; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / n;
        points.push_back(pt(static_cast<float>(cx + radius * std::cos(angle)),
                            static_cast<float>(cy + radius * std::sin(angle))));
    }
    return points;
}

// Gives the rendition a complex clip of `contours` (device coordinates); the rendition holds its
// own reference, the returned one keeps the set alive for comparisons.
OL_Ref<OL_Contour_Set> set_clip(DisplayList& list, const Contours& contours) {
    // adopt() takes over the reference that create() returns. Callers here drop the returned
    // handle at once, so from then on the rendition's own reference is what keeps the set alive.
    // Calling this again on the same list replaces the clip, which the loops over rows depend on.
    OL_Ref<OL_Contour_Set> clip = OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(contours));
    list.rendition()->set_complex_clip(clip.get(), true);
    return clip;
}

// The root group of a fresh list stands in for any group: only its box matters here.
Group& group_with_box(DisplayList& list, const Bounds& world_box) {
    // The box is written into the list's one root group and stays there until the next call. Store
    // the box and query it in one step, as the two wrappers below do, because an older Group& from
    // this helper is the same object.
    Group& root = *list.root_group();
    root.bounds = world_box;
    return root;
}

int classify_box(DisplayList& list, const Bounds& world_box) {
    return classify(group_with_box(list, world_box), list);
}

bool inside_circle_box(DisplayList& list, const Bounds& world_box) {
    return inside_circle(group_with_box(list, world_box), list);
}

// In the fixture, device = world x 0.1: the world box of a device box.
Bounds world_of_device(Coord x0, Coord y0, Coord x1, Coord y1) {
    // Whole device coordinates become whole world coordinates, so device 47 is world 470 and maps
    // back to 47. This is what lets the rows place boxes exactly on edges and on the circle. It
    // fits only tests that keep the fixture's default scale, or that scale with y negated.
    return Bounds(x0 * 10, y0 * 10, x1 * 10, y1 * 10);
}

// Pass this directly as a world box. Through world_of_device() its coordinates would be multiplied
// by 10 and no longer fit in 32 bits.
constexpr Bounds kWholePlane{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

class CircularComplexClip : public RecordFixture {};

TEST_F(CircularComplexClip, Regular64GonIsACircleWhoseInnerRadiusReachesTheEdgeMidpoints) {
    set_clip(list(), {regular_polygon(200, 200, 100, 64)});
    ASSERT_TRUE(list().circular_complex_clip());

    const double midpoint_distance = 100.0 * std::cos(std::numbers::pi / 64);  // about 99.88
    // The tolerance is on the squared radius: 0.01 at about 9976 is an error of roughly 0.00005 in
    // the radius. A result taken from the vertices would give 10000 and fail clearly.
    EXPECT_NEAR(list().circle_radius2(), midpoint_distance * midpoint_distance, 0.01);
    EXPECT_NEAR(list().circle_center().x, 200.0f, 1e-3f);
    EXPECT_NEAR(list().circle_center().y, 200.0f, 1e-3f);
    EXPECT_EQ(list().circle_center().z, 0.0f);
}

// The rows bracket two limits without stating their values. The spread within the vertices passes
// at 1.5 and fails at 2.5. The gap between vertices and edge midpoints passes at 4.9 and fails at
// 6.2. If a limit is changed within its bracket, this test does not notice.
TEST_F(CircularComplexClip, DecidesByTheWidthOfTheVertexRingAndOfTheMidpointRing) {
    // Moves one vertex of the 64-gon along its own ray. Index 5 lies at about 28 degrees, so even
    // at radius 102.5 it reaches only x = 290.4 and y = 248.3. The box of the vertices, and with
    // it the centre, therefore stays as it was, and only the ring widths change.
    auto pushed = [](int index, double radius) {
        Contour points = regular_polygon(200, 200, 100, 64);
        const double angle = 2.0 * std::numbers::pi * index / 64;
        points[static_cast<std::size_t>(index)] =
            pt(static_cast<float>(200 + radius * std::cos(angle)),
               static_cast<float>(200 + radius * std::sin(angle)));
        return points;
    };
    // The midpoint of an edge of a regular n-gon lies at radius x cos(pi / n) from the centre. For
    // n = 16 that is about 98.08, squared about 9619; for n = 10 it is about 95.11, squared about
    // 9045.
    auto midpoint_radius2 = [](int n) {
        const double r = 100.0 * std::cos(std::numbers::pi / n);
        return r * r;
    };
    struct Row {
        const char* name;
        Contours contours;
        bool circular;
        // Read only when `circular` is true; the rejected rows carry 0 as a filler.
        double radius2;  // when circular
    };
    const Row rows[] = {
        {"regular 64-gon", {regular_polygon(200, 200, 100, 64)}, true, midpoint_radius2(64)},
        {"regular 16-gon: midpoints 1.9 inside the vertices",
         {regular_polygon(200, 200, 100, 16)},
         true,
         midpoint_radius2(16)},
        {"regular 10-gon: midpoints 4.9 inside the vertices",
         {regular_polygon(200, 200, 100, 10)},
         true,
         midpoint_radius2(10)},
        {"regular 8-gon: midpoints 7.6 inside the vertices",
         {regular_polygon(200, 200, 100, 8)},
         false,
         0},
        {"square of side 100: corners 20.7 beyond the midpoints",
         {square(150, 150, 250, 250)},
         false,
         0},
        {"square of side 20: corners 4.1 beyond the midpoints",
         {square(190, 190, 210, 210)},
         true,
         100.0},
        {"square of side 30: corners 6.2 beyond the midpoints",
         {square(185, 185, 215, 215)},
         false,
         0},
        {"one vertex 1.5 farther out", {pushed(5, 101.5)}, true, midpoint_radius2(64)},
        {"one vertex 2.5 farther out", {pushed(5, 102.5)}, false, 0},
        {"one vertex 1.5 farther in: the inner radius is that vertex's",
         {pushed(5, 98.5)},
         true,
         98.5 * 98.5},
        {"one vertex 2.5 farther in", {pushed(5, 97.5)}, false, 0},
        {"two circles",
         {regular_polygon(200, 200, 100, 64), regular_polygon(600, 200, 100, 64)},
         false,
         0},
        {"a circle and an empty contour", {regular_polygon(200, 200, 100, 64), {}}, false, 0},
        {"one contour without points", {{}}, false, 0},
        {"no contours", {}, false, 0},
    };
    // The rows share one list, and circular and non-circular clips follow each other, so a verdict
    // kept from the previous clip would show up as a failure here.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set_clip(list(), row.contours);
        EXPECT_EQ(list().circular_complex_clip(), row.circular);
        if (row.circular) {
            EXPECT_NEAR(list().circle_radius2(), row.radius2, 0.01);
            EXPECT_NEAR(list().circle_center().x, 200.0f, 1e-3f);
            EXPECT_NEAR(list().circle_center().y, 200.0f, 1e-3f);
        }
    }
}

TEST_F(CircularComplexClip, TheCentreIsTheMiddleOfTheVerticesBoxNotTheirMean) {
    // Many extra vertices crowd one side of the circle; their mean moves, the box does not.
    Contour points;
    for (int k = 0; k < 64; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / 64;
        points.push_back(pt(static_cast<float>(200 + 100 * std::cos(angle)),
                            static_cast<float>(200 + 100 * std::sin(angle))));
        if (k == 0) {
            // Adds 39 points on the arc between vertex 0 and vertex 1. They all lie at radius 100,
            // so the shape still passes as a circle, and none goes beyond x = 300, so the box is
            // unchanged. The mean of the 103 points would move to about x = 238, far outside the
            // tolerance below.
            for (int extra = 1; extra < 40; ++extra) {
                const double a = 2.0 * std::numbers::pi / 64 * extra / 40;
                points.push_back(pt(static_cast<float>(200 + 100 * std::cos(a)),
                                    static_cast<float>(200 + 100 * std::sin(a))));
            }
        }
    }
    set_clip(list(), {points});
    ASSERT_TRUE(list().circular_complex_clip());
    EXPECT_NEAR(list().circle_center().x, 200.0f, 1e-3f);
    EXPECT_NEAR(list().circle_center().y, 200.0f, 1e-3f);
}

TEST_F(CircularComplexClip, NoClipIsNotCircular) {
    // The precondition matters: a fixture list must start without a complex clip, or the next
    // check would test something else.
    ASSERT_EQ(list().rendition()->complex_clip(), nullptr);
    EXPECT_FALSE(list().circular_complex_clip());
}

// An octagon around device (cx, cy) whose edge midpoint (cx + 5, cy) is the nearest point to
// the centre: its inner radius is exactly 5, so boxes can be put exactly on the circle.
Contour octagon_of_inner_radius_5(float cx, float cy) {
    // The vertices are at sqrt(31.25), about 5.59, and the midpoints of the slanted edges at about
    // 5.30, so the shape is round enough to count as a circle while the upright and level edges
    // set the inner radius. With whole-number centres the coordinates are multiples of 0.5, exact
    // in float, which allows the exact comparison with 25.
    return {pt(cx + 5, cy + 2.5f), pt(cx + 2.5f, cy + 5), pt(cx - 2.5f, cy + 5),
            pt(cx - 5, cy + 2.5f), pt(cx - 5, cy - 2.5f), pt(cx - 2.5f, cy - 5),
            pt(cx + 2.5f, cy - 5), pt(cx + 5, cy - 2.5f)};
}

class InsideCircle : public RecordFixture {};

// Device boxes around the circle of radius 5 at (50, 50); with a y factor of -1 the same world
// boxes land around (50, -50) with their corners in the other order.
struct CircleRow {
    const char* name;
    Bounds device;  // in the unflipped list
    bool inside;
};

// The exact rows use the 3-4-5 triangle: corner (47, 46) is (3, 4) from the centre and 9 + 16 =
// 25, so a corner on the circle counts as inside. In each "only corner" row the named corner is at
// (4, 4), squared distance 32, while the other three are at 25 or 18. Dropping any one corner from
// the test would make one of those rows pass wrongly.
const CircleRow kCircleRows[] = {
    {"all four corners exactly on the circle", {47, 46, 53, 54}, true},
    {"all four corners exactly on the circle, turned", {46, 47, 54, 53}, true},
    {"a point at the centre", {50, 50, 50, 50}, true},
    {"only corner (x0, y0) out", {46, 46, 53, 53}, false},
    {"only corner (x1, y0) out", {47, 46, 54, 53}, false},
    {"only corner (x1, y1) out", {47, 47, 54, 54}, false},
    {"only corner (x0, y1) out", {46, 47, 53, 54}, false},
    {"one unit taller than the circle", {47, 46, 53, 55}, false},
    {"a box around the circle", {40, 40, 60, 60}, false},
    {"a box away from the circle", {80, 80, 90, 90}, false},
};

TEST_F(InsideCircle, TestsEveryDeviceCornerAgainstTheInnerRadius) {
    set_clip(list(), {octagon_of_inner_radius_5(50, 50)});
    ASSERT_TRUE(list().circular_complex_clip());
    // Exact equality is a precondition for the table: a radius even slightly below 5 would turn
    // the rows on the circle from inside to outside.
    ASSERT_EQ(list().circle_radius2(), 25.0f);
    ASSERT_EQ(list().circle_center().x, 50.0f);
    ASSERT_EQ(list().circle_center().y, 50.0f);
    for (const CircleRow& row : kCircleRows) {
        SCOPED_TRACE(row.name);
        const Bounds& d = row.device;
        EXPECT_EQ(inside_circle_box(list(), world_of_device(d.min.x, d.min.y, d.max.x, d.max.y)),
                  row.inside);
    }
    EXPECT_FALSE(inside_circle_box(list(), kWholePlane));
}

TEST_F(InsideCircle, ANegativeYFactorGivesTheSameRectangleWithItsCornersInOrder) {
    // World y from 460 to 540 becomes device y from -46 to -54, so the lower world edge yields the
    // larger device value. The corners have to be put back in order before they are used. Like the
    // other tests that change `setup`, this one does so before its first call to list().
    setup.y_factor = -1.0;  // device y = -0.1 x world y
    set_clip(list(), {octagon_of_inner_radius_5(50, -50)});
    ASSERT_TRUE(list().circular_complex_clip());
    ASSERT_EQ(list().circle_radius2(), 25.0f);
    for (const CircleRow& row : kCircleRows) {
        SCOPED_TRACE(row.name);
        const Bounds& d = row.device;
        EXPECT_EQ(inside_circle_box(list(), world_of_device(d.min.x, d.min.y, d.max.x, d.max.y)),
                  row.inside);
    }
}

TEST_F(InsideCircle, AWholePlaneBoxBeyondTheDeviceRangeIsNotInside) {
    // Device = world x 10, so the whole plane lies far outside the 32-bit device range.
    setup.world_bounds = {0, 0, 100, 100};
    // World 100 maps to screen 1000, a factor of 10, so a world coordinate of INT32_MAX would land
    // near 21 billion. The small box further down maps to 450..550, whose corners are about 70.7
    // from the centre and within the radius of about 99.9, which shows that the circle still
    // accepts boxes at this scale.
    setup.screen_bounds = {0, 0, 1000, 1000};
    set_clip(list(), {regular_polygon(500, 500, 100, 64)});
    ASSERT_TRUE(list().circular_complex_clip());
    EXPECT_FALSE(inside_circle_box(list(), kWholePlane));
    EXPECT_TRUE(inside_circle_box(list(), {45, 45, 55, 55}));
}

class Classify : public RecordFixture {};

struct ClassifyRow {
    const char* name;
    Bounds device;
    int expected;
};

// Every rotation of the start point and both orientations of each contour.
std::vector<Contours> every_walk_of(const Contours& contours) {
    // Returns both orientations times the rotations of the first contour: a single square gives 2
    // x 4 = 8 walks. Other contours turn along with it, each by the rotation modulo its own size.
    // All contours are reversed together, so their orientation relative to each other never
    // changes.
    std::vector<Contours> walks;
    for (bool reversed : {false, true}) {
        const std::size_t rotations = contours.empty() ? 1 : contours[0].size();
        // The lower limit of 1 keeps one walk per orientation when the first contour is empty;
        // otherwise such a set would return no walks and its caller would check nothing.
        for (std::size_t rotation = 0; rotation < std::max<std::size_t>(rotations, 1); ++rotation) {
            Contours walk = contours;
            for (Contour& contour : walk) {
                if (reversed) {
                    std::reverse(contour.begin(), contour.end());
                }
                // An empty contour must be skipped, because the modulo by its size would divide by
                // zero.
                if (!contour.empty()) {
                    std::rotate(contour.begin(),
                                contour.begin() + static_cast<long>(rotation % contour.size()),
                                contour.end());
                }
            }
            walks.push_back(walk);
        }
    }
    return walks;
}

// The class of a box must not depend on where a contour starts or which way it runs, so every row
// is checked against every walk. For the square clip that makes 8 walks x 16 rows = 128 checks.
// The trace names the row but not the walk that failed.
void expect_classes(DisplayList& list, const Contours& contours,
                    const std::vector<ClassifyRow>& rows) {
    for (const Contours& walk : every_walk_of(contours)) {
        set_clip(list, walk);
        for (const ClassifyRow& row : rows) {
            SCOPED_TRACE(row.name);
            const Bounds& d = row.device;
            EXPECT_EQ(classify_box(list, world_of_device(d.min.x, d.min.y, d.max.x, d.max.y)),
                      row.expected);
        }
    }
}

// The clip's edge belongs to neither side: a box that merely touches it, such as one starting at x
// = 80, is crossing. The two band rows have no clip vertex in the box and no box corner in the
// clip, so testing points alone would miss them; the edges themselves must be tested.
TEST_F(Classify, BoxesAgainstASquareClip) {
    expect_classes(
        list(), {square(20, 20, 80, 80)},
        {
            {"containing a vertex", {15, 15, 25, 25}, clip_crossing},
            {"wholly inside", {40, 40, 60, 60}, clip_inside},
            {"a point inside", {50, 50, 50, 50}, clip_inside},
            {"wholly outside, above and right", {85, 85, 95, 95}, clip_outside},
            {"wholly outside, left", {0, 40, 10, 60}, clip_outside},
            {"wholly outside, right", {90, 40, 99, 60}, clip_outside},
            {"wholly outside, below", {40, 0, 60, 10}, clip_outside},
            {"wholly outside, above", {40, 90, 60, 99}, clip_outside},
            {"the left side passes between two corners", {10, 40, 30, 60}, clip_crossing},
            {"a band across the clip, no vertex inside", {10, 45, 90, 55}, clip_crossing},
            {"a band across the clip the other way", {45, 10, 55, 90}, clip_crossing},
            {"containing the whole clip", {0, 0, 100, 100}, clip_crossing},
            {"touching a side from outside", {80, 40, 90, 60}, clip_crossing},
            {"a point on a vertex", {20, 20, 20, 20}, clip_crossing},
            {"zero width on a side", {20, 30, 20, 70}, clip_crossing},
            {"zero height across a side", {10, 50, 30, 50}, clip_crossing},
        });
}

// The slanted edge is the line x + y = 100. Corner (49, 49) sums to 98 and is inside, while (51,
// 51) sums to 102 and is outside, although that box lies wholly within the triangle's bounding
// box. Comparing bounding boxes is therefore not enough to find the outside case.
TEST_F(Classify, BoxesAgainstADiagonalEdge) {
    expect_classes(list(), {{pt(0, 0), pt(100, 0), pt(0, 100)}},
                   {
                       {"the edge cuts a corner off", {45, 45, 60, 60}, clip_crossing},
                       {"the edge passes between two corners", {52, 40, 60, 47}, clip_crossing},
                       {"below the edge", {40, 40, 49, 49}, clip_inside},
                       {"beyond the edge", {51, 51, 60, 60}, clip_outside},
                       {"beyond the edge, left of the clip", {-20, 10, -5, 30}, clip_outside},
                   });
}

// Both squares run the same way round, so a non-zero winding rule would count the hole as covered
// twice and call it inside. Only counting by even and odd makes it outside.
TEST_F(Classify, TwoContoursMakeARingUnderTheEvenOddRule) {
    expect_classes(list(), {square(10, 10, 90, 90), square(30, 30, 70, 70)},
                   {
                       {"in the hole", {40, 40, 60, 60}, clip_outside},
                       {"in the ring", {12, 12, 25, 25}, clip_inside},
                       {"across the hole's edge", {25, 40, 35, 60}, clip_crossing},
                       {"containing the hole", {20, 20, 80, 80}, clip_crossing},
                       {"outside both", {92, 92, 99, 99}, clip_outside},
                   });
}

// A box that is clear of the first contour must still be tested against the second, and being
// outside one contour must not cancel being inside the other.
TEST_F(Classify, TwoSeparateContoursEachCount) {
    expect_classes(list(), {square(0, 0, 20, 20), square(60, 60, 80, 80)},
                   {
                       {"inside the first", {5, 5, 15, 15}, clip_inside},
                       {"inside the second", {65, 65, 75, 75}, clip_inside},
                       {"crossing only the second", {70, 70, 90, 90}, clip_crossing},
                       {"between them", {30, 30, 50, 50}, clip_outside},
                   });
}

TEST_F(Classify, AClipWithoutPointsCrossesEveryBox) {
    // The three cases are no contours, one empty contour and two empty contours. With no edge to
    // test, the expected class is crossing, not outside, even for the whole plane.
    for (const Contours& contours : {Contours{}, Contours{{}}, Contours{{}, {}}}) {
        set_clip(list(), contours);
        EXPECT_EQ(classify_box(list(), world_of_device(10, 10, 20, 20)), clip_crossing);
        EXPECT_EQ(classify_box(list(), kWholePlane), clip_crossing);
    }
}

TEST_F(Classify, EmptyContoursBesideARealOneAreIgnored) {
    // Once some contour has points, empty ones before or after it change nothing here. The circle
    // test differs: there an empty contour beside a circle makes the clip non-circular.
    set_clip(list(), {{}, square(20, 20, 80, 80), {}});
    EXPECT_EQ(classify_box(list(), world_of_device(40, 40, 60, 60)), clip_inside);
    EXPECT_EQ(classify_box(list(), world_of_device(85, 85, 95, 95)), clip_outside);
    EXPECT_EQ(classify_box(list(), world_of_device(15, 15, 25, 25)), clip_crossing);
}

TEST_F(Classify, AWholePlaneGroupCoversTheClip) {
    set_clip(list(), {square(20, 20, 80, 80)});
    EXPECT_EQ(classify_box(list(), kWholePlane), clip_crossing);
}

TEST_F(Classify, BoxesBeyondTheDeviceRangeAreSaturatedNotMarked) {
    // Device = world x 10: the whole plane lies far outside the 32-bit device range.
    setup.world_bounds = {0, 0, 100, 100};
    setup.screen_bounds = {0, 0, 1000, 1000};
    set_clip(list(), {square(200, 200, 800, 800)});
    // In device units the first band covers y 300..500 and meets the clip at 200..800, while
    // band_above covers 900..950 and misses it. Its x range overflows just as much, so the outside
    // result shows that an overflowing side is limited to the device range and the rest of the box
    // still decides.
    const Bounds horizontal_band_across{INT32_MIN, 30, INT32_MAX, 50};
    const Bounds vertical_band_across{30, INT32_MIN, 50, INT32_MAX};
    const Bounds band_above{INT32_MIN, 90, INT32_MAX, 95};
    EXPECT_EQ(classify_box(list(), kWholePlane), clip_crossing);
    EXPECT_EQ(classify_box(list(), horizontal_band_across), clip_crossing);
    EXPECT_EQ(classify_box(list(), vertical_band_across), clip_crossing);
    EXPECT_EQ(classify_box(list(), band_above), clip_outside);
    EXPECT_EQ(classify_box(list(), {40, 40, 60, 60}), clip_inside);
}

TEST_F(Classify, ANegativeYFactorGivesTheSameRectangleWithItsCornersInOrder) {
    setup.y_factor = -1.0;  // device y = -0.1 x world y
    // World y 400..600 becomes device y -60..-40, which is within this clip. The row with world y
    // -600..-400 becomes 40..60 and must be outside, so a lost sign would be noticed.
    set_clip(list(), {square(20, -80, 80, -20)});
    struct Row {
        const char* name;
        Bounds world;
        int expected;
    };
    const Row rows[] = {
        {"wholly inside", {400, 400, 600, 600}, clip_inside},
        {"containing a vertex", {150, 150, 250, 250}, clip_crossing},
        {"across a side", {100, 400, 300, 600}, clip_crossing},
        {"wholly outside", {850, 850, 950, 950}, clip_outside},
        {"outside on the other side of y = 0", {400, -600, 600, -400}, clip_outside},
        {"the whole plane", kWholePlane, clip_crossing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(classify_box(list(), row.world), row.expected);
    }
}

TEST_F(Classify, DegenerateContoursEndTheWalk) {
    struct Row {
        const char* name;
        Contour contour;
        Bounds device;
        int expected;  // -1: anything but inside
    };
    // Contours without area enclose nothing, so inside would be wrong for them; where the box is
    // clear of the points the rows leave open which of the other two classes comes back. The row
    // with points at 39 and 61 does enclose its box: its slanted edges pass the corners at a
    // distance of about 0.7. The last row adds edges of zero length.
    const Row rows[] = {
        {"all points equal, box around them",
         {pt(50, 50), pt(50, 50), pt(50, 50), pt(50, 50)},
         {45, 45, 55, 55},
         clip_crossing},
        {"all points equal, box away", {pt(50, 50), pt(50, 50), pt(50, 50)}, {10, 10, 20, 20}, -1},
        {"a single point, box away", {pt(50, 50)}, {60, 10, 70, 20}, -1},
        {"collinear, the line passes through the box",
         {pt(10, 10), pt(50, 50), pt(90, 90)},
         {20, 25, 30, 35},
         clip_crossing},
        {"collinear, box beside the line",
         {pt(10, 10), pt(50, 50), pt(90, 90)},
         {10, 60, 30, 80},
         -1},
        {"a segment traced back and forth, box across it",
         {pt(10, 50), pt(90, 50), pt(10, 50), pt(90, 50)},
         {40, 40, 60, 60},
         clip_crossing},
        {"a segment traced back and forth, box on it",
         {pt(10, 50), pt(90, 50), pt(10, 50), pt(90, 50)},
         {40, 50, 60, 60},
         clip_crossing},
        {"a segment traced back and forth, box above it",
         {pt(10, 50), pt(90, 50), pt(10, 50), pt(90, 50)},
         {40, 60, 60, 70},
         -1},
        {"a vertical segment beside the box", {pt(30, 0), pt(30, 100)}, {40, 40, 60, 60}, -1},
        {"a vertical segment on the box's side",
         {pt(40, 0), pt(40, 100)},
         {40, 40, 60, 60},
         clip_crossing},
        {"points on the box's corners, outside it",
         {pt(40, 39), pt(39, 40), pt(39, 60), pt(40, 61), pt(60, 61), pt(61, 60), pt(61, 40),
          pt(60, 39)},
         {40, 40, 60, 60},
         clip_inside},
        {"repeated points around the box",
         {pt(0, 0), pt(0, 0), pt(100, 0), pt(100, 0), pt(100, 100), pt(100, 100), pt(0, 100),
          pt(0, 100)},
         {40, 40, 60, 60},
         clip_inside},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Contours& walk : every_walk_of({row.contour})) {
            set_clip(list(), walk);
            const Bounds& d = row.device;
            const int got =
                classify_box(list(), world_of_device(d.min.x, d.min.y, d.max.x, d.max.y));
            // -1 is not a class value, so it has to be handled apart from the comparison with the
            // expected class.
            if (row.expected < 0) {
                EXPECT_NE(got, clip_inside);
            } else {
                EXPECT_EQ(got, row.expected);
            }
        }
    }
}

TEST_F(Classify, AVertexOnABoxCornerEndsTheWalkEvenWhenRoundingPassesTheCorner) {
    // The edge from the last point to the vertex on the corner (x0, y0) crosses the box's left
    // side just below y0 and its bottom side just left of x0 in float arithmetic, so the side of
    // the walk flips between left and below without using up a point.
    struct Row {
        const char* name;
        Contour contour;
        Bounds device;
    };
    // In each row the first vertex equals the box's corner (x0, y0), so crossing is right however
    // the edge crossings round. The last point lies both left of the box and below it, for example
    // (-7.2, -4) against the corner (0, 2), which makes the closing edge run straight into that
    // corner.
    const Row rows[] = {
        {"vertex on (0, 2)", {pt(0, 2), pt(17, 26), pt(-7.2f, -4)}, {0, 2, 11, 21}},
        {"vertex on (7, 4)", {pt(7, 4), pt(89, 20), pt(0.4f, -2.5f)}, {7, 4, 24, 14}},
        {"vertex on (4, 3)", {pt(4, 3), pt(56, 17), pt(-5.4f, -6.4f)}, {4, 3, 22, 17}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Contours& walk : every_walk_of({row.contour})) {
            set_clip(list(), walk);
            const Bounds& d = row.device;
            EXPECT_EQ(classify_box(list(), world_of_device(d.min.x, d.min.y, d.max.x, d.max.y)),
                      clip_crossing);
        }
    }
}

// --- Brute force ---------------------------------------------------------------------------

struct Rect {
    double x0, y0, x1, y1;
};

// Liang-Barsky: does the closed segment meet the closed rectangle?
bool segment_meets(const OL_Point& a, const OL_Point& b, const Rect& r) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    // A point a + t(b - a) is within side i when p[i] * t <= q[i]. From (0, 50) to (100, 50)
    // against 20..80 squared, the left side gives t = -20 / -100 = 0.2 and the right side 80 / 100
    // = 0.8, so the segment is within the rectangle for t from 0.2 to 0.8.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.x0, r.x1 - a.x, a.y - r.y0, r.y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment is parallel to this pair of sides, so it is either beyond the side for its
        // whole length or not limited by it. This also avoids dividing by zero, and makes a
        // segment of zero length a plain test of its point.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        // The comparison is strict so that t0 == t1, a touch in a single point, still counts as
        // meeting.
        if (t0 > t1) {
            return false;
        }
    }
    return true;
}

bool even_odd_inside(const Contours& contours, double x, double y) {
    bool inside = false;
    for (const Contour& c : contours) {
        // For an empty contour size() - 1 wraps round to a huge value, but the loop condition
        // fails before j is used. Otherwise j trails i by one, which makes the first edge the
        // closing one.
        for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
            const double ay = c[i].y, by = c[j].y;
            // Casts a ray towards larger x and flips on each edge it meets. Because one end must
            // be above y and the other not, a vertex level with the ray is counted consistently,
            // and level edges are skipped, so by - ay below is never zero.
            if ((ay > y) != (by > y)) {
                const double cross = c[i].x + (y - ay) * (c[j].x - c[i].x) / (by - ay);
                if (x < cross) {
                    inside = !inside;
                }
            }
        }
    }
    return inside;
}

int brute_force_class(const Contours& contours, const Rect& r) {
    // The edges have to be tested first. Only when none meets the rectangle does the whole
    // rectangle lie on one side of the contours, so that its single corner (x0, y0) can speak for
    // all of it.
    for (const Contour& c : contours) {
        for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
            if (segment_meets(c[j], c[i], r)) {
                return clip_crossing;
            }
        }
    }
    return even_odd_inside(contours, r.x0, r.y0) ? clip_inside : clip_outside;
}

TEST_F(Classify, AgreesWithABruteForceAnswerOnRandomContours) {
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<float> coordinate(-20.0f, 120.0f);
    std::uniform_int_distribution<int> corner(-10, 110);
    std::uniform_int_distribution<int> size(1, 30);
    std::uniform_int_distribution<int> contour_count(1, 3);
    std::uniform_int_distribution<int> point_count(3, 10);
    int compared = 0;
    // Indexed directly by the class values, so it depends on them being 0, 1 and 2.
    int by_class[3] = {0, 0, 0};
    for (int trial = 0; trial < 300; ++trial) {
        Contours contours(static_cast<std::size_t>(contour_count(random)));
        for (Contour& contour : contours) {
            const int n = point_count(random);
            for (int i = 0; i < n; ++i) {
                contour.push_back(pt(coordinate(random), coordinate(random)));
            }
        }
        set_clip(list(), contours);
        for (int box = 0; box < 20; ++box) {
            const int x0 = corner(random), y0 = corner(random);
            const int x1 = x0 + size(random), y1 = y0 + size(random);
            // Only cases that a small change of the box does not change: rounding decides the
            // others.
            const double e = 1e-3;
            // An edge at x = 10.0005 beside a box starting at x = 10 meets the grown box, from
            // 9.999, but not the shrunk one, from 10.001, so the case is skipped. Box sizes start
            // at 1, which leaves the shrunk box at least 0.998 wide.
            const int shrunk = brute_force_class(contours, {x0 + e, y0 + e, x1 - e, y1 - e});
            const int grown = brute_force_class(contours, {x0 - e, y0 - e, x1 + e, y1 + e});
            if (shrunk != grown) {
                continue;
            }
            SCOPED_TRACE("trial " + std::to_string(trial) + " box " + std::to_string(box));
            EXPECT_EQ(classify_box(list(), world_of_device(x0, y0, x1, y1)), grown);
            ++compared;
            ++by_class[grown];
        }
    }
    // Of the 300 x 20 = 6000 boxes, more than 5000 must survive the filter. These limits keep the
    // test from passing with hardly any comparisons, or without enough samples of one of the
    // classes.
    EXPECT_GT(compared, 5000);
    EXPECT_GT(by_class[clip_inside], 100);
    EXPECT_GT(by_class[clip_crossing], 100);
    EXPECT_GT(by_class[clip_outside], 100);
}

// Exact integer geometry for contours and boxes on a small grid, where vertices fall exactly on
// box sides and corners.
struct IntPoint {
    long long x, y;
};

long long orientation(IntPoint a, IntPoint b, IntPoint c) {
    // Twice the signed area of the triangle: positive when c is left of the line from a to b, zero
    // when the three are collinear. For (0, 0), (4, 0), (2, 3) it is 4 x 3 - 0 x 2 = 12.
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Checks only the bounding box of a and b, so it means "c is on the segment" only when
// orientation(a, b, c) is already zero.
bool within(IntPoint a, IntPoint b, IntPoint c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
}

bool segments_meet(IntPoint a, IntPoint b, IntPoint c, IntPoint d) {
    const long long d1 = orientation(c, d, a), d2 = orientation(c, d, b);
    const long long d3 = orientation(a, b, c), d4 = orientation(a, b, d);
    // A proper crossing needs the ends of each segment strictly on opposite sides of the other.
    // Touching ends, collinear overlaps and segments of zero length produce zeros, which the
    // checks after this one handle.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
        return true;
    }
    return (d1 == 0 && within(c, d, a)) || (d2 == 0 && within(c, d, b)) ||
           (d3 == 0 && within(a, b, c)) || (d4 == 0 && within(a, b, d));
}

bool segment_meets_box(IntPoint a, IntPoint b, const Bounds& r) {
    auto in = [&](IntPoint p) {
        return r.min.x <= p.x && p.x <= r.max.x && r.min.y <= p.y && p.y <= r.max.y;
    };
    // With both ends outside, a segment can only reach the box through one of its sides, so the
    // four side tests below are then sufficient. Boxes of zero width or height work too: their
    // sides shrink to points, which segments_meet() accepts.
    if (in(a) || in(b)) {
        return true;
    }
    const IntPoint c[4] = {
        {r.min.x, r.min.y}, {r.max.x, r.min.y}, {r.max.x, r.max.y}, {r.min.x, r.max.y}};
    for (int i = 0; i < 4; ++i) {
        if (segments_meet(a, b, c[i], c[(i + 1) % 4])) {
            return true;
        }
    }
    return false;
}

TEST_F(Classify, AgreesWithAnExactAnswerOnIntegerContoursTouchingBoxesExactly) {
    std::mt19937 random(77u);
    std::uniform_int_distribution<int> coordinate(0, 20);
    std::uniform_int_distribution<int> point_count(2, 8);
    // Sizes start at 0, so boxes can be lines or single points. Unlike the random float test, no
    // margin is used and no case is skipped: exact contact is what is being compared.
    std::uniform_int_distribution<int> size(0, 6);
    int by_class[3] = {0, 0, 0};
    for (int trial = 0; trial < 4000; ++trial) {
        Contour contour;
        const int n = point_count(random);
        for (int i = 0; i < n; ++i) {
            contour.push_back(
                pt(static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random))));
        }
        set_clip(list(), {contour});
        const int x0 = coordinate(random), y0 = coordinate(random);
        const Bounds box(x0, y0, x0 + size(random), y0 + size(random));
        bool touches = false;
        for (std::size_t i = 0, j = contour.size() - 1; i < contour.size(); j = i++) {
            touches =
                touches ||
                segment_meets_box(
                    {static_cast<long long>(contour[j].x), static_cast<long long>(contour[j].y)},
                    {static_cast<long long>(contour[i].x), static_cast<long long>(contour[i].y)},
                    box);
        }
        // Without contact the corner lies on no edge. Edges span at most 20 in y, so an edge
        // passes the corner's level at least 1/20 away from it, far more than rounding in double
        // could bridge. The even-odd answer is thus exact here.
        const int expected = touches                                            ? clip_crossing
                             : even_odd_inside({contour}, box.min.x, box.min.y) ? clip_inside
                                                                                : clip_outside;
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_EQ(classify_box(list(), world_of_device(box.min.x, box.min.y, box.max.x, box.max.y)),
                  expected);
        ++by_class[expected];
    }
    EXPECT_GT(by_class[clip_inside], 50);
    EXPECT_GT(by_class[clip_crossing], 50);
    EXPECT_GT(by_class[clip_outside], 50);
}

}  // namespace
}  // namespace DL::testing
