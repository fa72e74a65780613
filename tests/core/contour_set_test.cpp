// Contour sets: their layout, the even-odd inside test and the hard form without empty contours.
#include <gtest/gtest.h>

#include <vector>

#include "dl/contour_set.h"
#include "dl/host_object.h"

namespace DL::testing {
namespace {

using Contour = std::vector<OL_Point>;
using Contours = std::vector<Contour>;

// Contours lie in a plane, so the third coordinate is fixed at 0.
OL_Point pt(float x, float y) {
    return OL_Point{x, y, 0.0f};
}

// An axis-aligned square contour, counter-clockwise.
Contour square(float min_x, float min_y, float max_x, float max_y) {
    // The first point is not repeated at the end. The edge from the last point back to the first
    // is implied, so a square has four points, not five.
    return {pt(min_x, min_y), pt(max_x, min_y), pt(max_x, max_y), pt(min_x, max_y)};
}

// The contour is taken by value, so the caller's copy keeps its order. Reversing the points flips
// the orientation without changing the outline.
Contour reversed(Contour contour) {
    return Contour(contour.rbegin(), contour.rend());
}

// The returned reference owns the one that create hands out, so callers need no release of their
// own. They check it with ASSERT_TRUE before use.
OL_Ref<OL_Contour_Set> make_set(const Contours& contours) {
    return OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(contours));
}

TEST(ContourSetTest, CreateKeepsContoursInOrder) {
    const Contours contours = {square(0, 0, 1, 1), {}, {pt(5, 5), pt(6, 5), pt(6, 7)}};
    OL_Ref<OL_Contour_Set> set = make_set(contours);
    ASSERT_TRUE(set);
    // A count of 1 shows that adopt took over the existing reference and did not add another,
    // which would keep the set alive after the last owner is gone.
    EXPECT_EQ(set->reference_count(), 1);

    const OL_Contour_Set_Data& data = set->data();
    // This must stop the test on failure, because the lines below index contours 0 to 2.
    ASSERT_EQ(data.contour_count(), 3);
    EXPECT_EQ(data.point_count(0), 4);
    EXPECT_EQ(data.point_count(1), 0);
    EXPECT_EQ(data.point_count(2), 3);
    // The total is 4 + 0 + 3. It is asserted because the comparison below reads seven points from
    // the array.
    ASSERT_EQ(data.total_point_count(), 7);
    // The points of all contours lie in one array, in contour order, so the empty middle contour
    // adds nothing between the first and the third.
    std::vector<OL_Point> expected = contours[0];
    expected.insert(expected.end(), contours[2].begin(), contours[2].end());
    EXPECT_EQ(std::vector<OL_Point>(data.points(), data.points() + 7), expected);
}

TEST(ContourSetTest, CreateWithoutContours) {
    OL_Ref<OL_Contour_Set> set = make_set({});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->data().contour_count(), 0);
    EXPECT_EQ(set->data().total_point_count(), 0);
    EXPECT_FALSE(set->data().point_inside(pt(0, 0)));
}

struct InsideCase {
    const char* name;
    Contours contours;
    OL_Point point;
    bool inside;
};

// A point is inside when a ray from it crosses the outlines an odd number of times. With the hole,
// a ray to the right from (5, 5) crosses x = 7 and x = 10, two edges, so it is outside; from (1,
// 5) it crosses x = 3, 7 and 10, so it is inside. Orientation plays no part, and the area where
// two squares overlap counts as outside.
TEST(ContourSetTest, PointInsideFollowsTheEvenOddRule) {
    // The side vertices lie at y = 0, level with the centre. A ray to the right from (0, 0) meets
    // the outline only at (10, 0), where two edges join; counting both would give 2 and wrongly
    // put the centre outside.
    const Contour diamond = {pt(0, -10), pt(10, 0), pt(0, 10), pt(-10, 0)};
    // An L: the square (0,0)-(10,10) without its upper right quarter.
    const Contour l_shape = {pt(0, 0), pt(10, 0), pt(10, 5), pt(5, 5), pt(5, 10), pt(0, 10)};
    const InsideCase cases[] = {
        {"centre of a square", {square(0, 0, 10, 10)}, pt(5, 5), true},
        {"left of a square", {square(0, 0, 10, 10)}, pt(-1, 5), false},
        {"right of a square", {square(0, 0, 10, 10)}, pt(11, 5), false},
        {"above a square", {square(0, 0, 10, 10)}, pt(5, 11), false},
        {"below a square", {square(0, 0, 10, 10)}, pt(5, -1), false},
        {"clockwise square", {reversed(square(0, 0, 10, 10))}, pt(5, 5), true},
        {"inside a triangle", {{pt(0, 0), pt(10, 0), pt(0, 10)}}, pt(2, 2), true},
        {"beyond a triangle's slope", {{pt(0, 0), pt(10, 0), pt(0, 10)}}, pt(6, 6), false},
        {"in the arm of an L", {l_shape}, pt(2, 8), true},
        {"in the notch of an L", {l_shape}, pt(8, 8), false},
        {"inside a hole", {square(0, 0, 10, 10), square(3, 3, 7, 7)}, pt(5, 5), false},
        {"between the outline and its hole",
         {square(0, 0, 10, 10), square(3, 3, 7, 7)},
         pt(1, 5),
         true},
        {"hole given the same orientation",
         {square(0, 0, 10, 10), reversed(square(3, 3, 7, 7))},
         pt(5, 5),
         false},
        {"where two squares overlap",
         {square(0, 0, 10, 10), square(5, 5, 15, 15)},
         pt(7, 7),
         false},
        {"in the second of two squares only",
         {square(0, 0, 10, 10), square(5, 5, 15, 15)},
         pt(12, 12),
         true},
        {"in a separate second contour",
         {square(0, 0, 1, 1), square(20, 20, 30, 30)},
         pt(25, 25),
         true},
        {"empty contour before a square", {{}, square(0, 0, 10, 10)}, pt(5, 5), true},
        {"empty contour after a square", {square(0, 0, 10, 10), {}}, pt(5, 5), true},
        {"one-point contour", {{pt(5, 5)}}, pt(5, 5), false},
        {"two-point contour", {{pt(0, 0), pt(10, 10)}}, pt(6, 5), false},
        {"only empty contours", {{}, {}}, pt(0, 0), false},
        // A ray level with a vertex must count the two edges meeting there once.
        {"inside a diamond level with its side vertices", {diamond}, pt(0, 0), true},
        {"left of a diamond level with its vertices", {diamond}, pt(-20, 0), false},
        {"left of a diamond level with its top vertex", {diamond}, pt(-20, 10), false},
        {"left of a diamond level with its bottom vertex", {diamond}, pt(-20, -10), false},
        // A ray along a horizontal edge must not divide by its zero height.
        {"level with the bottom edge, left of it", {square(0, 0, 10, 10)}, pt(-5, 0), false},
        {"level with the top edge, right of it", {square(0, 0, 10, 10)}, pt(15, 10), false},
    };
    for (const InsideCase& row : cases) {
        SCOPED_TRACE(row.name);
        OL_Ref<OL_Contour_Set> set = make_set(row.contours);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->data().point_inside(row.point), row.inside);
    }
}

// Only contours with no points are dropped, and the rest keep their order. A one-point contour
// stays although it encloses nothing, so the criterion is the point count, not the area.
TEST(ContourSetTest, HardFormDropsEmptyContours) {
    const Contour triangle = {pt(20, 0), pt(30, 0), pt(25, 8)};
    struct Case {
        const char* name;
        Contours contours;
        Contours expected;
    };
    const Case cases[] = {
        {"no empty contour", {square(0, 0, 10, 10), triangle}, {square(0, 0, 10, 10), triangle}},
        {"empty contours around and between",
         {{}, square(0, 0, 10, 10), {}, {}, triangle, {}},
         {square(0, 0, 10, 10), triangle}},
        {"only empty contours", {{}, {}}, {}},
        {"no contours", {}, {}},
        {"one-point contour is kept", {{pt(1, 2)}, {}}, {{pt(1, 2)}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OL_Ref<OL_Contour_Set> set = make_set(row.contours);
        ASSERT_TRUE(set);
        // The hard form comes with a reference of its own, which has to be adopted just like the
        // one from create.
        OL_Ref<OL_Contour_Set> hard = OL_Ref<OL_Contour_Set>::adopt(set->make_hard_form());
        ASSERT_TRUE(hard);
        // A separate set is expected even when there was nothing to drop, so callers can release
        // the two independently.
        EXPECT_NE(hard.get(), set.get());
        EXPECT_EQ(hard->reference_count(), 1);
        // Making the hard form must leave no extra reference on its source.
        EXPECT_EQ(set->reference_count(), 1);

        const OL_Contour_Set_Data& data = hard->data();
        // The loop below uses i to index the expected contours too, so a wrong count has to end
        // the test here.
        ASSERT_EQ(data.contour_count(), static_cast<int>(row.expected.size()));
        Contour expected_points;
        for (int i = 0; i < data.contour_count(); ++i) {
            const Contour& expected = row.expected[static_cast<std::size_t>(i)];
            EXPECT_EQ(data.point_count(i), static_cast<int>(expected.size()));
            expected_points.insert(expected_points.end(), expected.begin(), expected.end());
        }
        // The sizes must agree before the range below is read from the array.
        ASSERT_EQ(data.total_point_count(), static_cast<int>(expected_points.size()));
        EXPECT_EQ(Contour(data.points(), data.points() + data.total_point_count()),
                  expected_points);
        // The source keeps its empty contours.
        EXPECT_EQ(set->data().contour_count(), static_cast<int>(row.contours.size()));
    }
}

TEST(ContourSetTest, HardFormClassifiesPointsLikeItsSource) {
    // The set mixes empty contours at the front and in the middle with a square, its hole and a
    // one-point contour, so dropping the wrong contour would change the parity of some sample
    // points.
    OL_Ref<OL_Contour_Set> set =
        make_set({{}, square(0, 0, 10, 10), {}, square(3, 3, 7, 7), {pt(50, 50)}});
    ASSERT_TRUE(set);
    OL_Ref<OL_Contour_Set> hard = OL_Ref<OL_Contour_Set>::adopt(set->make_hard_form());
    ASSERT_TRUE(hard);
    // The grid has 14 by 14 points from -1.5 to 11.5, covering the hole, the ring and the outside.
    // Halves are exact in float, so the steps do not drift and 11.5 is included. No sample falls
    // on an edge, since all edges lie on whole numbers.
    for (float y = -1.5f; y <= 11.5f; y += 1.0f) {
        for (float x = -1.5f; x <= 11.5f; x += 1.0f) {
            SCOPED_TRACE(::testing::Message() << "point (" << x << ", " << y << ")");
            // The two sets are compared with each other, not with fixed results; the even-odd
            // table above checks the results themselves.
            EXPECT_EQ(hard->data().point_inside(pt(x, y)), set->data().point_inside(pt(x, y)));
        }
    }
}

}  // namespace
}  // namespace DL::testing
