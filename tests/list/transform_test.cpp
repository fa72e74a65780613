// The world-to-device transform of a display list: both transforms, the visible box and the
// conversion of world points to device points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dl/display_list.h"

namespace DL {
namespace {

using ScreenBox = BoundsTemplate<Coord>;
using Scale = PointTemplate<double>;

constexpr Coord kMin = INT32_MIN;
constexpr Coord kMax = INT32_MAX;
// The widest box Coord can hold. Its width is 4294967295, which does not fit in 32 bits, so a side
// computed from it must be widened before subtracting.
const Bounds kPlane{kMin, kMin, kMax, kMax};

// Doubles computed along different but equivalent paths agree to a few units in the last place.
::testing::AssertionResult close(double actual, double expected) {
    // Relative for large values and absolute for small ones. An expected 2147483647 allows about
    // 0.002, while an expected 0.1 or 0.0 allows 1e-12. Without the floor of 1.0, an expected zero
    // would demand exact equality.
    const double tolerance = 1e-12 * std::fmax(1.0, std::fabs(expected));
    // A NaN fails this comparison, so it is reported as a failure instead of slipping through.
    if (std::fabs(actual - expected) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << actual << ", expected " << expected
                                         << " (difference " << actual - expected << ")";
}

// Serves scales and offsets alike, since both are Scale pairs; `what` tells them apart in the
// output. EXPECT rather than ASSERT lets a wrong x and a wrong y show in the same run.
void expect_close(const Scale& actual, const Scale& expected, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(close(actual.x, expected.x)) << "x";
    EXPECT_TRUE(close(actual.y, expected.y)) << "y";
}

std::string text(const Bounds& box) {
    return "(" + std::to_string(box.min.x) + ", " + std::to_string(box.min.y) + ")-(" +
           std::to_string(box.max.x) + ", " + std::to_string(box.max.y) + ")";
}

// --- Both transforms and the visible box -------------------------------------------------

struct TransformCase {
    const char* name;
    Bounds world;
    ScreenBox screen;
    // Multiplies the y scale before the offset is worked out. With world y from 1000, screen y
    // from 0 and factor -1, the scale is -0.1 and the offset is 0 - 1000 * -0.1 = 100.
    double y_factor;
    // Multiplies the first transform axis by axis to give the second. A factor of 1.5 turns scale
    // 0.1 into 0.15 and offset -90 into -135.
    Scale second_factor;
    // Screen side divided by world side on each axis, with y also multiplied by y_factor. The sign
    // survives: a screen running from y 100 to 0 over 1000 world units gives -0.1.
    Scale scale;
    // The screen minimum less the world minimum times the scale, so that the world minimum lands
    // on the screen minimum. For world y 2000, screen y 20 and scale 0.1 it is 20 - 200 = -180.
    Scale offset;
    Scale second_scale;
    Scale second_offset;
    // The screen box widened by one device unit on each side, mapped back to the world, rounded to
    // whole units and put in order. At scale 0.1 with no offset, device -1 and 101 become world
    // -10 and 1010.
    Bounds visible;
};

// The rows are filled by position, and five neighbouring fields share the type Scale. Swapping a
// scale with an offset still compiles, so keep a new row in the order of the struct.
const TransformCase kTransformCases[] = {
    {"tenfold reduction from the origin",
     {0, 0, 1000, 1000},
     {0, 0, 100, 100},
     1.0,
     {1.0, 1.0},
     {0.1, 0.1},
     {0.0, 0.0},
     {0.1, 0.1},
     {0.0, 0.0},
     {-10, -10, 1010, 1010}},
    // Regression: a screen box given upside down was widened inward in y, so the visible box
    // lost the rows at the top and bottom of the screen.
    {"screen box given upside down",
     {0, 0, 1000, 1000},
     {0, 100, 100, 0},
     1.0,
     {1.0, 1.0},
     {0.1, -0.1},
     {0.0, 100.0},
     {0.1, -0.1},
     {0.0, 100.0},
     {-10, -10, 1010, 1010}},
    {"identity",
     {0, 0, 1023, 1023},
     {0, 0, 1023, 1023},
     1.0,
     {1.0, 1.0},
     {1.0, 1.0},
     {0.0, 0.0},
     {1.0, 1.0},
     {0.0, 0.0},
     {-1, -1, 1024, 1024}},
    {"both boxes away from the origin",
     {1000, 2000, 2000, 4000},
     {10, 20, 110, 220},
     1.0,
     {1.0, 1.0},
     {0.1, 0.1},
     {-90.0, -180.0},
     {0.1, 0.1},
     {-90.0, -180.0},
     {990, 1990, 2010, 4010}},
    {"negative world coordinates",
     {-1000, -500, 0, 500},
     {0, 0, 200, 100},
     1.0,
     {1.0, 1.0},
     {0.2, 0.1},
     {200.0, 50.0},
     {0.2, 0.1},
     {200.0, 50.0},
     {-1005, -510, 5, 510}},
    {"y factor minus one turns y upside down and the visible corners are put in order",
     {0, 0, 1000, 1000},
     {0, 0, 100, 100},
     -1.0,
     {1.0, 1.0},
     {0.1, -0.1},
     {0.0, 0.0},
     {0.1, -0.1},
     {0.0, 0.0},
     {-10, -1010, 1010, 10}},
    {"y factor minus one with a world away from the origin",
     {0, 1000, 1000, 2000},
     {0, 0, 100, 100},
     -1.0,
     {1.0, 1.0},
     {0.1, -0.1},
     {0.0, 100.0},
     {0.1, -0.1},
     {0.0, 100.0},
     {-10, -10, 1010, 1010}},
    {"y factor two doubles the y scale only",
     {0, 0, 1000, 1000},
     {0, 0, 100, 100},
     2.0,
     {1.0, 1.0},
     {0.1, 0.2},
     {0.0, 0.0},
     {0.1, 0.2},
     {0.0, 0.0},
     {-10, -5, 1010, 505}},
    {"magnified a hundredfold",
     {0, 0, 10, 10},
     {0, 0, 1000, 1000},
     1.0,
     {1.0, 1.0},
     {100.0, 100.0},
     {0.0, 0.0},
     {100.0, 100.0},
     {0.0, 0.0},
     {0, 0, 10, 10}},
    // Device -1 maps to world -0.5 and 201 to 100.5: both halves go to the even neighbour.
    {"visible corners on halves round to even downwards",
     {0, 0, 100, 100},
     {0, 0, 200, 200},
     1.0,
     {1.0, 1.0},
     {2.0, 2.0},
     {0.0, 0.0},
     {2.0, 2.0},
     {0.0, 0.0},
     {0, 0, 100, 100}},
    // Device 203 maps to world 101.5, whose even neighbour is above it.
    {"visible corners on halves round to even upwards",
     {0, 0, 101, 101},
     {0, 0, 202, 202},
     1.0,
     {1.0, 1.0},
     {2.0, 2.0},
     {0.0, 0.0},
     {2.0, 2.0},
     {0.0, 0.0},
     {0, 0, 102, 102}},
    {"second screen box twice as wide and half as high",
     {0, 0, 1000, 1000},
     {0, 0, 100, 100},
     1.0,
     {2.0, 0.5},
     {0.1, 0.1},
     {0.0, 0.0},
     {0.2, 0.05},
     {0.0, 0.0},
     {-10, -10, 1010, 1010}},
    {"second transform away from the origin with a negative y factor",
     {1000, 2000, 2000, 4000},
     {10, 20, 110, 220},
     -1.0,
     {1.5, 2.0},
     {0.1, -0.1},
     {-90.0, 220.0},
     {0.15, -0.2},
     {-135.0, 440.0},
     {990, -10, 2010, 2010}},
    {"whole plane onto whole plane",
     kPlane,
     {kMin, kMin, kMax, kMax},
     1.0,
     {1.0, 1.0},
     {1.0, 1.0},
     {0.0, 0.0},
     {1.0, 1.0},
     {0.0, 0.0},
     kPlane},
    // The screen at the 32-bit limits is not widened: its corners map back onto the world box.
    {"small world onto the whole device plane",
     {0, 0, 1000, 1000},
     {kMin, kMin, kMax, kMax},
     1.0,
     {1.0, 1.0},
     {4294967.295, 4294967.295},
     {-2147483648.0, -2147483648.0},
     {4294967.295, 4294967.295},
     {-2147483648.0, -2147483648.0},
     {0, 0, 1000, 1000}},
    // A screen side at the 32-bit limit is not widened, so the world edge it shows is the
    // visible edge; the other sides are widened by one device unit (ten world units).
    {"screen at the least 32-bit corner is not widened there",
     {0, 0, 1000, 1000},
     {kMin, kMin, kMin + 100, kMin + 100},
     1.0,
     {1.0, 1.0},
     {0.1, 0.1},
     {-2147483648.0, -2147483648.0},
     {0.1, 0.1},
     {-2147483648.0, -2147483648.0},
     {0, 0, 1010, 1010}},
    {"screen at the greatest 32-bit corner is not widened there",
     {0, 0, 1000, 1000},
     {kMax - 100, kMax - 100, kMax, kMax},
     1.0,
     {1.0, 1.0},
     {0.1, 0.1},
     {2147483547.0, 2147483547.0},
     {0.1, 0.1},
     {2147483547.0, 2147483547.0},
     {-10, -10, 1000, 1000}},
    {"screen at the least 32-bit y with a negative y factor",
     {0, 0, 1000, 1000},
     {0, kMin, 100, kMin + 100},
     -1.0,
     {1.0, 1.0},
     {0.1, -0.1},
     {0.0, -2147483648.0},
     {0.1, -0.1},
     {0.0, -2147483648.0},
     {-10, -1010, 1010, 0}},
    // One device unit outside the screen lies beyond the 32-bit world: the box saturates.
    {"whole world plane onto a small screen saturates the visible box",
     kPlane,
     {0, 0, 100, 100},
     1.0,
     {1.0, 1.0},
     {100.0 / 4294967295.0, 100.0 / 4294967295.0},
     {100.0 * 2147483648.0 / 4294967295.0, 100.0 * 2147483648.0 / 4294967295.0},
     {100.0 / 4294967295.0, 100.0 / 4294967295.0},
     {100.0 * 2147483648.0 / 4294967295.0, 100.0 * 2147483648.0 / 4294967295.0},
     kPlane},
    // Every world x lands in the single device column, so every world x is visible.
    {"screen of zero width",
     {0, 0, 1000, 1000},
     {50, 0, 50, 100},
     1.0,
     {1.0, 1.0},
     {0.0, 0.1},
     {50.0, 0.0},
     {0.0, 0.1},
     {50.0, 0.0},
     {kMin, -10, kMax, 1010}},
};

// Shared by the tests that build a list and the test that changes one, so both ways of reaching a
// transform are held to the same numbers.
void expect_transform(const DisplayList& list, const TransformCase& row) {
    expect_close(list.screen_scale(), row.scale, "scale");
    expect_close(list.screen_offset(), row.offset, "offset");
    expect_close(list.second_scale(), row.second_scale, "second scale");
    expect_close(list.second_offset(), row.second_offset, "second offset");
    // Compared exactly, unlike the doubles above, because the box has been rounded to whole world
    // units. A last-place error that tips a half the other way would show up here as a difference
    // of one.
    EXPECT_EQ(list.visible_bounds(), row.visible)
        << "got " << text(list.visible_bounds()) << ", expected " << text(row.visible);
}

TEST(DisplayListTransform, ComputedWhenTheListIsMade) {
    for (const TransformCase& row : kTransformCases) {
        SCOPED_TRACE(row.name);
        // No setter is called in this test, so the constructor alone must yield both transforms
        // and the visible box.
        DisplayList list({.world_bounds = row.world,
                          .screen_bounds = row.screen,
                          .y_factor = row.y_factor,
                          .second_factor = row.second_factor});
        expect_transform(list, row);
    }
}

TEST(DisplayListTransform, RecomputedWhenTheBoxesChange) {
    for (const TransformCase& row : kTransformCases) {
        SCOPED_TRACE(row.name);
        // The starting boxes match no row, so each setter call is a real change and values left
        // over from construction cannot satisfy the checks. The factors are given here because the
        // test changes only the boxes.
        DisplayList list({.world_bounds = {-7, -7, 3, 3},
                          .screen_bounds = {-3, -3, 5, 9},
                          .y_factor = row.y_factor,
                          .second_factor = row.second_factor});
        // After this call the list pairs the new world with the old screen. The next call must
        // replace whatever came of that mix, so the final result depends on the last pair of boxes
        // alone.
        list.set_world_bounds(row.world);
        list.set_screen_bounds(row.screen);
        EXPECT_EQ(list.world_bounds(), row.world);
        EXPECT_EQ(list.screen_bounds(), row.screen);
        expect_transform(list, row);
    }
}

TEST(DisplayListTransform, WorldBoxChangeRecomputesWithTheCurrentScreen) {
    DisplayList list({.world_bounds = {0, 0, 1000, 1000}, .screen_bounds = {0, 0, 100, 100}});
    // Only the world changes, so the screen stored at construction must be used: 100 / 500 = 0.2
    // and 100 / 2000 = 0.05. Widening by one device unit then adds 5 world units in x and 20 in y.
    list.set_world_bounds({0, 0, 500, 2000});
    expect_close(list.screen_scale(), {0.2, 0.05}, "scale");
    expect_close(list.screen_offset(), {0.0, 0.0}, "offset");
    EXPECT_EQ(list.visible_bounds(), Bounds(-5, -20, 505, 2020));
}

// Every world coordinate whose device point lies on the screen box must be in the visible box;
// otherwise drawing would skip groups that show on the screen.
TEST(DisplayListTransform, VisibleBoxHoldsEveryWorldPointShownOnTheScreen) {
    for (const TransformCase& row : kTransformCases) {
        const Bounds& w = row.world;
        // Widened before subtracting: the kPlane rows have a side of 4294967295, which would
        // overflow a 32-bit Coord.
        const std::int64_t width = static_cast<std::int64_t>(w.max.x) - w.min.x;
        const std::int64_t height = static_cast<std::int64_t>(w.max.y) - w.min.y;
        // Skips the rows whose world is kPlane. The sides in the other rows are at most 2000
        // units, which keeps the scan short.
        if (width > 100000 || height > 100000) {
            continue;  // too wide to scan point by point
        }
        SCOPED_TRACE(row.name);
        DisplayList list({.world_bounds = row.world,
                          .screen_bounds = row.screen,
                          .y_factor = row.y_factor,
                          .second_factor = row.second_factor});
        const Bounds& visible = list.visible_bounds();
        const ScreenBox& s = row.screen;
        // The axes are independent, so the scan walks the diagonal of a box well beyond the
        // world box on both axes.
        const std::int64_t reach = std::max(width, height) * 3 + 20;
        for (std::int64_t i = -reach; i <= reach; ++i) {
            // One index drives both coordinates. The casts lose nothing, because the rows that get
            // this far have coordinates and a reach of a few thousand units.
            const Point p(static_cast<Coord>(w.min.x + i), static_cast<Coord>(w.min.y + i));
            OL_DCI_Point d{};
            list.display_to_screen(p, d);
            // The device limits also stand for points outside the device range.
            const auto marker = [](Coord v) { return v == INT32_MIN || v == INT32_MAX; };
            // The check runs one way: a point shown on the screen must be inside, but the visible
            // box may hold points that are not shown. Points that truly land on a device limit,
            // such as world 0 on a screen starting at INT32_MIN, are left out along with the
            // markers.
            if (!marker(d.x) && d.x >= s.min.x && d.x <= s.max.x) {
                EXPECT_TRUE(p.x >= visible.min.x && p.x <= visible.max.x)
                    << "world x " << p.x << " shows at device x " << d.x;
            }
            // The y limits are sorted because a screen box may be given upside down; with 100 to 0
            // a plain min-to-max test would match almost nothing and the scan would check next to
            // no rows. In x the boxes are already in order.
            if (!marker(d.y) && d.y >= std::min(s.min.y, s.max.y) &&
                d.y <= std::max(s.min.y, s.max.y)) {
                EXPECT_TRUE(p.y >= visible.min.y && p.y <= visible.max.y)
                    << "world y " << p.y << " shows at device y " << d.y;
            }
        }
    }
}

// --- Boxes that leave the transform as it was -------------------------------------------

struct UnchangedCase {
    const char* name;
    Bounds world;
    ScreenBox screen;
};

// A screen upside down in y is not among these rows, since it is a valid box that gives a negative
// y scale. Only a screen inverted in x is turned down here, while a world box is turned down when
// inverted or flat on either axis.
TEST(DisplayListTransform, InvertedInvalidOrFlatBoxesLeaveTheTransformUnchanged) {
    const Bounds good_world{0, 0, 1000, 1000};
    const ScreenBox good_screen{0, 0, 100, 100};
    // The rows at the 32-bit limits guard against testing a wrapped difference: INT32_MIN -
    // INT32_MAX is -4294967295, which wraps to 1 in 32 bits and would pass for a good positive
    // side.
    const UnchangedCase rows[] = {
        {"world inverted in x", {1000, 0, 0, 1000}, good_screen},
        {"world inverted in y", {0, 1000, 1000, 0}, good_screen},
        {"world inverted in both", {1000, 1000, 0, 0}, good_screen},
        {"world inverted in x at the 32-bit limits", {kMax, 0, kMin, 1000}, good_screen},
        {"world inverted in y at the 32-bit limits", {0, kMax, 1000, kMin}, good_screen},
        {"empty world box", Bounds::empty(), good_screen},
        {"world of zero width", {500, 0, 500, 1000}, good_screen},
        {"world of zero height", {0, 500, 1000, 500}, good_screen},
        {"world of a single point", {7, 7, 7, 7}, good_screen},
        {"world of zero width at the 32-bit limit", {kMax, 0, kMax, 1000}, good_screen},
        {"screen inverted in x", good_world, {100, 0, 0, 100}},
        {"screen inverted in x at the 32-bit limits", good_world, {kMax, 0, kMin, 100}},
    };
    for (const UnchangedCase& row : rows) {
        SCOPED_TRACE(row.name);
        // The second factor differs from one and between the axes, so the kept second transform,
        // 0.2 and 0.3, cannot be confused with the first.
        DisplayList list({.world_bounds = good_world,
                          .screen_bounds = good_screen,
                          .second_factor = {2.0, 3.0}});
        // Each row spoils one box and repeats the good one for the other, so one of the two setter
        // calls brings the bad box and the other passes a box the list already has.
        list.set_world_bounds(row.world);
        list.set_screen_bounds(row.screen);
        // The box itself is stored even though no transform comes from it. After a bad box, the
        // getters and the transform therefore describe different boxes until good ones arrive.
        EXPECT_EQ(list.world_bounds(), row.world);
        EXPECT_EQ(list.screen_bounds(), row.screen);
        expect_close(list.screen_scale(), {0.1, 0.1}, "scale");
        expect_close(list.screen_offset(), {0.0, 0.0}, "offset");
        expect_close(list.second_scale(), {0.2, 0.3}, "second scale");
        expect_close(list.second_offset(), {0.0, 0.0}, "second offset");
        EXPECT_EQ(list.visible_bounds(), Bounds(-10, -10, 1010, 1010))
            << "got " << text(list.visible_bounds());
        OL_DCI_Point d{};
        // The conversion goes on using the kept scale of 0.1: world (1000, 500) still lands on
        // device (100, 50).
        list.display_to_screen({1000, 500}, d);
        EXPECT_EQ(d, (OL_DCI_Point{100, 50, 0}));

        // Good boxes again give the transform they always gave.
        list.set_world_bounds({0, 0, 2000, 2000});
        // In the rows with a bad screen, the world setter just above still meets that screen, so
        // the transform can only recover here: 200 / 2000 = 0.1 and 400 / 2000 = 0.2.
        list.set_screen_bounds({0, 0, 200, 400});
        expect_close(list.screen_scale(), {0.1, 0.2}, "scale after good boxes");
    }
}

TEST(DisplayListTransform, InvalidBoxesAtConstructionGiveNoTransformFromThem) {
    const UnchangedCase rows[] = {
        {"world inverted in x", {1000, 0, 0, 1000}, {0, 0, 100, 100}},
        {"world of zero width", {500, 0, 500, 1000}, {0, 0, 100, 100}},
        {"screen inverted in x", {0, 0, 1000, 1000}, {100, 0, 0, 100}},
    };
    for (const UnchangedCase& row : rows) {
        SCOPED_TRACE(row.name);
        // There is no earlier transform to fall back on, so the test does not fix which values the
        // list starts with, only that they are finite.
        DisplayList list({.world_bounds = row.world, .screen_bounds = row.screen});
        // Whatever a list starts with, it is finite: drawing with it never meets a NaN.
        EXPECT_TRUE(std::isfinite(list.screen_scale().x));
        EXPECT_TRUE(std::isfinite(list.screen_scale().y));
        EXPECT_TRUE(std::isfinite(list.screen_offset().x));
        EXPECT_TRUE(std::isfinite(list.screen_offset().y));
        // A good pair of boxes then gives the right transform.
        list.set_world_bounds({0, 0, 1000, 1000});
        // 50 / 1000 gives 0.05, where one device unit is 20 world units, hence the visible margin
        // of 20.
        list.set_screen_bounds({0, 0, 50, 50});
        expect_close(list.screen_scale(), {0.05, 0.05}, "scale");
        EXPECT_EQ(list.visible_bounds(), Bounds(-20, -20, 1020, 1020));
    }
}

// --- The screen box and the second screen box -------------------------------------------

TEST(DisplayListScreenBounds, SameBoxChangesNothing) {
    DisplayList list({.world_bounds = {0, 0, 1000, 1000},
                      .screen_bounds = {0, 0, 100, 100},
                      .second_factor = {2.0, 0.5}});
    // Setting an equal box must leave every result as it was, including the second screen box,
    // which stays at 100 * 2 by 100 * 0.5.
    list.set_screen_bounds({0, 0, 100, 100});
    EXPECT_EQ(list.screen_bounds(), ScreenBox(0, 0, 100, 100));
    EXPECT_EQ(list.second_screen_bounds(), ScreenBox(0, 0, 200, 50));
    expect_close(list.screen_scale(), {0.1, 0.1}, "scale");
    expect_close(list.screen_offset(), {0.0, 0.0}, "offset");
    expect_close(list.second_scale(), {0.2, 0.05}, "second scale");
    EXPECT_EQ(list.visible_bounds(), Bounds(-10, -10, 1010, 1010));
}

TEST(DisplayListScreenBounds, ABoxDifferingInOneCoordinateRecomputesBothTransforms) {
    struct Row {
        const char* name;
        ScreenBox screen;
        Scale scale;
        Scale offset;
        Bounds visible;
    };
    // Each row moves a single coordinate away from the starting box, so a test for "same box" that
    // overlooked one coordinate would fail in exactly that row. For min x, the scale is 50 / 1000
    // = 0.05 and device 49 maps back to (49 - 50) / 0.05 = -20.
    const Row rows[] = {
        {"min x", {50, 0, 100, 100}, {0.05, 0.1}, {50.0, 0.0}, {-20, -10, 1020, 1010}},
        {"min y", {0, 50, 100, 100}, {0.1, 0.05}, {0.0, 50.0}, {-10, -20, 1010, 1020}},
        {"max x", {0, 0, 200, 100}, {0.2, 0.1}, {0.0, 0.0}, {-5, -10, 1005, 1010}},
        {"max y", {0, 0, 100, 200}, {0.1, 0.2}, {0.0, 0.0}, {-10, -5, 1010, 1005}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList list({.world_bounds = {0, 0, 1000, 1000},
                          .screen_bounds = {0, 0, 100, 100},
                          .second_factor = {2.0, 2.0}});
        list.set_screen_bounds(row.screen);
        EXPECT_EQ(list.screen_bounds(), row.screen);
        expect_close(list.screen_scale(), row.scale, "scale");
        expect_close(list.screen_offset(), row.offset, "offset");
        // The expected second transform is derived from the row, with 2.0 matching the
        // second_factor given above; change them together.
        expect_close(list.second_scale(), {row.scale.x * 2.0, row.scale.y * 2.0}, "second scale");
        expect_close(list.second_offset(), {row.offset.x * 2.0, row.offset.y * 2.0},
                     "second offset");
        EXPECT_EQ(list.visible_bounds(), row.visible) << "got " << text(list.visible_bounds());
        const ScreenBox& s = row.screen;
        // Doubling these small whole numbers is exact, so truncation plays no part and the boxes
        // can be compared directly.
        EXPECT_EQ(list.second_screen_bounds(),
                  ScreenBox(s.min.x * 2, s.min.y * 2, s.max.x * 2, s.max.y * 2));
    }
}

struct SecondScreenCase {
    const char* name;
    ScreenBox screen;
    Scale factor;
    ScreenBox expected;
};

// Products are cut toward zero, not rounded: 100 * 0.666 = 66.6 gives 66, and -66.6 gives -66.
// Corners are not put back in order, so a negative factor leaves min above max. Products beyond 32
// bits stop at the nearer limit.
const SecondScreenCase kSecondScreenCases[] = {
    {"factor one copies the box", {-10, -20, 30, 40}, {1.0, 1.0}, {-10, -20, 30, 40}},
    {"x and y use their own factors", {10, 20, 30, 40}, {2.0, 3.0}, {20, 60, 60, 120}},
    {"positive products truncate toward zero", {0, 0, 100, 100}, {0.333, 0.666}, {0, 0, 33, 66}},
    {"negative products truncate toward zero",
     {-100, -100, 100, 100},
     {0.333, 0.666},
     {-33, -66, 33, 66}},
    {"a negative factor flips the signs", {10, 20, 30, 40}, {-1.0, -2.0}, {-10, -40, -30, -80}},
    {"large products saturate", {-100, -100, 100, 100}, {1e10, 1e10}, {kMin, kMin, kMax, kMax}},
    {"zero stays zero under a huge factor", {0, 0, 1, 1}, {1e300, 1e300}, {0, 0, kMax, kMax}},
    {"limits times one stay at the limits",
     {kMin, kMin, kMax, kMax},
     {1.0, 1.0},
     {kMin, kMin, kMax, kMax}},
    {"limits times two saturate", {kMin, kMin, kMax, kMax}, {2.0, 2.0}, {kMin, kMin, kMax, kMax}},
    {"limits times a half",
     {kMin, kMin, kMax, kMax},
     {0.5, 0.5},
     {-1073741824, -1073741824, 1073741823, 1073741823}},
};

TEST(DisplayListScreenBounds, SecondScreenBoxIsTheScreenBoxTimesTheFactor) {
    for (const SecondScreenCase& row : kSecondScreenCases) {
        SCOPED_TRACE(row.name);
        // No world box is given, because the second screen box depends on the screen box and the
        // factor alone.
        DisplayList made({.screen_bounds = row.screen, .second_factor = row.factor});
        EXPECT_EQ(made.second_screen_bounds(), row.expected) << "when the list is made";

        // The starting box {1, 2, 3, 4} equals no row's box, so the setter cannot treat the call
        // as unchanged and must recompute.
        DisplayList changed({.screen_bounds = {1, 2, 3, 4}, .second_factor = row.factor});
        changed.set_screen_bounds(row.screen);
        EXPECT_EQ(changed.second_screen_bounds(), row.expected) << "when the box changes";
    }
}

// --- World points to device points --------------------------------------------------------

struct PointCase {
    const char* name;
    Bounds world;
    ScreenBox screen;
    double y_factor;
    Point point;
    // A coordinate out of range on either side becomes INT32_MIN. The marker is ambiguous on its
    // own: -1073741824 doubled is INT32_MIN as a true result.
    OL_DCI_Point marked;     // without clamping to the device
    // Differs from `marked` only where a coordinate passes the greatest value, since the marker
    // and the lower limit are the same number.
    OL_DCI_Point saturated;  // with clamping to the device
};

const Bounds kTenfoldWorld{0, 0, 1000, 1000};
const ScreenBox kTenfoldScreen{0, 0, 100, 100};
// Scale 0.5 on both axes.
const Bounds kHalfWorld{0, 0, 2, 2};
// The sides 1 / 2 give 0.5, which turns every odd world coordinate into a half. INT32_MAX becomes
// 1073741823.5 and goes to the even 1073741824.
const ScreenBox kHalfScreen{0, 0, 1, 1};
// Scale 100 on both axes.
const Bounds kHundredWorld{0, 0, 10, 10};
const ScreenBox kHundredScreen{0, 0, 1000, 1000};
// Scale 2 on both axes.
const Bounds kDoubleWorld{0, 0, 1, 1};
const ScreenBox kDoubleScreen{0, 0, 2, 2};
// Scale 0.5 and offset INT32_MAX - 1: world 3 lands on INT32_MAX + 0.5.
const Bounds kTopWorld{0, 0, 2, 2};
// The tie at 2147483647.5 goes to the even 2147483648, one past INT32_MAX. The range must
// therefore be tested after rounding, not before.
const ScreenBox kTopScreen{kMax - 1, kMax - 1, kMax, kMax};
// Scale 4294967295 and offset INT32_MIN: world 0 and 1 are the device limits.
const Bounds kUnitWorld{0, 0, 1, 1};
// With this scale a single world unit beyond the box leaves the range: world 2 gives 2 *
// 4294967295 - 2147483648 = 6442450942.
const ScreenBox kDevicePlane{kMin, kMin, kMax, kMax};

// The rows pin down ties, signs and both edges of the range. World 1505 at scale 0.1 and offset
// -90 is 60.5 and goes to 60, so rounding comes after the offset. At scale 100, 21474836 gives
// 2147483600, which fits, and 21474837 gives 2147483700, which does not.
const PointCase kPointCases[] = {
    {"origin", kTenfoldWorld, kTenfoldScreen, 1.0, {0, 0}, {0, 0, 0}, {0, 0, 0}},
    {"far corner", kTenfoldWorld, kTenfoldScreen, 1.0, {1000, 1000}, {100, 100, 0}, {100, 100, 0}},
    {"halves 0.5 and 1.5 go to the even neighbour",
     kTenfoldWorld,
     kTenfoldScreen,
     1.0,
     {5, 15},
     {0, 2, 0},
     {0, 2, 0}},
    {"halves 2.5 and 3.5 go to the even neighbour",
     kTenfoldWorld,
     kTenfoldScreen,
     1.0,
     {25, 35},
     {2, 4, 0},
     {2, 4, 0}},
    {"negative halves go to the even neighbour",
     kTenfoldWorld,
     kTenfoldScreen,
     1.0,
     {-5, -15},
     {0, -2, 0},
     {0, -2, 0}},
    {"other fractions go to the nearest",
     kTenfoldWorld,
     kTenfoldScreen,
     1.0,
     {14, 16},
     {1, 2, 0},
     {1, 2, 0}},
    {"negative fractions go to the nearest",
     kTenfoldWorld,
     kTenfoldScreen,
     1.0,
     {-14, -16},
     {-1, -2, 0},
     {-1, -2, 0}},
    {"32-bit limits reduced tenfold",
     kTenfoldWorld,
     kTenfoldScreen,
     1.0,
     {kMax, kMin},
     {214748365, -214748365, 0},
     {214748365, -214748365, 0}},
    {"negative y factor",
     kTenfoldWorld,
     kTenfoldScreen,
     -1.0,
     {1000, 1000},
     {100, -100, 0},
     {100, -100, 0}},
    {"negative y factor with a half",
     kTenfoldWorld,
     kTenfoldScreen,
     -1.0,
     {15, 25},
     {2, -2, 0},
     {2, -2, 0}},
    {"offset is added",
     {1000, 2000, 2000, 4000},
     {10, 20, 110, 220},
     1.0,
     {2000, 4000},
     {110, 220, 0},
     {110, 220, 0}},
    {"halves after the offset go to the even neighbour",
     {1000, 2000, 2000, 4000},
     {10, 20, 110, 220},
     1.0,
     {1505, 3015},
     {60, 122, 0},
     {60, 122, 0}},
    {"large halves go to the even neighbour",
     kHalfWorld,
     kHalfScreen,
     1.0,
     {kMax, 2147483645},
     {1073741824, 1073741822, 0},
     {1073741824, 1073741822, 0}},
    {"least coordinate halved",
     kHalfWorld,
     kHalfScreen,
     1.0,
     {kMin, -2147483645},
     {-1073741824, -1073741822, 0},
     {-1073741824, -1073741822, 0}},
    {"identity over the whole plane keeps the limits",
     kPlane,
     kDevicePlane,
     1.0,
     {kMin, kMax},
     {kMin, kMax, 0},
     {kMin, kMax, 0}},
    {"identity over the whole plane keeps small values",
     kPlane,
     kDevicePlane,
     1.0,
     {-1, 1},
     {-1, 1, 0},
     {-1, 1, 0}},
    {"largest results that fit",
     kDoubleWorld,
     kDoubleScreen,
     1.0,
     {1073741823, -1073741824},
     {2147483646, kMin, 0},
     {2147483646, kMin, 0}},
    {"one step past the range on both sides",
     kDoubleWorld,
     kDoubleScreen,
     1.0,
     {1073741824, -1073741825},
     {kMin, kMin, 0},
     {kMax, kMin, 0}},
    {"just inside the range magnified",
     kHundredWorld,
     kHundredScreen,
     1.0,
     {21474836, -21474836},
     {2147483600, -2147483600, 0},
     {2147483600, -2147483600, 0}},
    {"just outside the range magnified",
     kHundredWorld,
     kHundredScreen,
     1.0,
     {21474837, -21474837},
     {kMin, kMin, 0},
     {kMax, kMin, 0}},
    {"32-bit limits magnified",
     kHundredWorld,
     kHundredScreen,
     1.0,
     {kMax, kMin},
     {kMin, kMin, 0},
     {kMax, kMin, 0}},
    {"negative y factor sends a large y past the least value",
     kHundredWorld,
     kHundredScreen,
     -1.0,
     {0, kMax},
     {0, kMin, 0},
     {0, kMin, 0}},
    {"negative y factor sends a very negative y past the greatest value",
     kHundredWorld,
     kHundredScreen,
     -1.0,
     {0, kMin},
     {0, kMin, 0},
     {0, kMax, 0}},
    {"a half just above the greatest value rounds out of range",
     kTopWorld,
     kTopScreen,
     1.0,
     {3, 1},
     {kMin, 2147483646, 0},
     {kMax, 2147483646, 0}},
    {"greatest value exactly",
     kTopWorld,
     kTopScreen,
     1.0,
     {2, 2},
     {kMax, kMax, 0},
     {kMax, kMax, 0}},
    {"unit world onto the device plane",
     kUnitWorld,
     kDevicePlane,
     1.0,
     {0, 1},
     {kMin, kMax, 0},
     {kMin, kMax, 0}},
    {"unit world onto the device plane far outside",
     kUnitWorld,
     kDevicePlane,
     1.0,
     {kMax, kMin},
     {kMin, kMin, 0},
     {kMax, kMin, 0}},
    {"unit world onto the device plane one unit outside",
     kUnitWorld,
     kDevicePlane,
     1.0,
     {2, -1},
     {kMin, kMin, 0},
     {kMax, kMin, 0}},
};

TEST(DisplayListDisplayToScreen, ConvertsThroughThePrimaryTransform) {
    for (const PointCase& row : kPointCases) {
        SCOPED_TRACE(row.name);
        // The second factor of 3 makes a conversion through the wrong transform visible, as its
        // results would be three times too large.
        DisplayList list({.world_bounds = row.world,
                          .screen_bounds = row.screen,
                          .y_factor = row.y_factor,
                          .second_factor = {3.0, 3.0}});
        for (const bool clamp : {false, true}) {
            SCOPED_TRACE(clamp ? "clamped to the device" : "marked outside the device");
            // The mode is switched on an existing list, so it must take effect at the next
            // conversion without either box being set again.
            list.set_clamp_to_device(clamp);
            // Filled with a value no row expects, so a coordinate left unwritten is noticed; z in
            // particular must be overwritten with 0.
            OL_DCI_Point out{12345, 12345, 12345};
            list.display_to_screen(row.point, out);
            const OL_DCI_Point& expected = clamp ? row.saturated : row.marked;
            EXPECT_EQ(out.x, expected.x);
            EXPECT_EQ(out.y, expected.y);
            EXPECT_EQ(out.z, 0);
        }
    }
}

// One coordinate on its own, as the conversion is defined: rounded to nearest with ties to even;
// outside the 32-bit range INT32_MIN, or the nearer limit when saturating.
Coord reference_coordinate(double value, bool saturate) {
    // Under the default rounding mode nearbyint sends ties to even: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    // Both limits are exact as doubles, so the comparison is precise at the edges. It keeps the
    // cast defined, since converting an out-of-range double to an integer is undefined behaviour.
    // A NaN fails both comparisons and falls through.
    if (rounded >= -2147483648.0 && rounded <= 2147483647.0) {
        return static_cast<Coord>(rounded);
    }
    // A NaN has no nearer limit, so it gives INT32_MIN even when saturating.
    if (!saturate || std::isnan(rounded)) {
        return kMin;
    }
    return rounded < 0.0 ? kMin : kMax;
}

// Both coordinates of a point are converted together; each must still come out as it would on its
// own, whichever of them lands in range, on a half, on INT32_MIN itself or beyond the range.
TEST(DisplayListDisplayToScreen, EachCoordinateComesOutAsItWouldOnItsOwn) {
    // A fixed seed makes the engine produce the same sequence on every run, so a failure can be
    // repeated.
    std::mt19937 random(1234);
    std::uniform_int_distribution<Coord> any_coord(kMin, kMax);
    std::uniform_int_distribution<Coord> small_coord(-1000, 1000);
    // Scale 0.0 leaves the offset alone as the result, which lets the offsets below hit the device
    // limits exactly. The scale 4294967295 throws nearly any point out of range.
    const double scales[] = {0.5, -0.5, 1.0, 1e-6, 2.0, 4294967295.0, -3.0, 0.0};
    // With scale 0, 2147483647 lands on the greatest value and -2147483648 on INT32_MIN itself,
    // which is in range although it looks like the marker.
    const double offsets[] = {0.0, 0.5, -0.5, 2147483647.0, -2147483648.0, 1e12, -1e12};
    DisplayList list({.world_bounds = kTenfoldWorld, .screen_bounds = kTenfoldScreen});
    for (int round = 0; round < 4000; ++round) {
        const Scale scale(scales[random() % std::size(scales)],
                          scales[random() % std::size(scales)]);
        const Scale offset(offsets[random() % std::size(offsets)],
                           offsets[random() % std::size(offsets)]);
        // The transform is set directly because no ordinary pair of boxes would give such mixtures
        // of scale and offset.
        list.set_screen_transform(scale, offset);
        // The first two points pair a wide coordinate with a small one, in both orders, so that
        // often one coordinate is out of range while its partner is not. That is where handling
        // the pair together could let one spoil the other.
        const Point points[] = {{any_coord(random), small_coord(random)},
                                {small_coord(random), any_coord(random)},
                                {kMin, kMax},
                                {small_coord(random), small_coord(random)}};
        for (const bool clamp : {false, true}) {
            list.set_clamp_to_device(clamp);
            OL_DCI_Point converted[std::size(points)];
            // The array conversion must agree with the single-point one below for every element,
            // in both clamping modes.
            list.convert_points(static_cast<int>(std::size(points)), points, converted);
            for (std::size_t i = 0; i < std::size(points); ++i) {
                const Point& point = points[i];
                const OL_DCI_Point expected{
                    reference_coordinate(point.x * scale.x + offset.x, clamp),
                    reference_coordinate(point.y * scale.y + offset.y, clamp), 0};
                // Distinct starting values show up if x, y or z is left unwritten.
                OL_DCI_Point one{1, 2, 3};
                list.display_to_screen(point, one);
                // ASSERT stops the test at the first mismatch; a systematic error would otherwise
                // repeat its message through thousands of rounds.
                ASSERT_EQ(one, expected) << "point (" << point.x << ", " << point.y << "), scale ("
                                         << scale.x << ", " << scale.y << "), offset (" << offset.x
                                         << ", " << offset.y << "), clamp " << clamp;
                ASSERT_EQ(converted[i], expected);
                OL_DCI_Point saturated{};
                // The reference saturates here in both passes of the loop, so this method must
                // ignore the clamping mode of the list.
                list.display_to_screen_saturated(point, saturated);
                ASSERT_EQ(
                    saturated,
                    (OL_DCI_Point{reference_coordinate(point.x * scale.x + offset.x, true),
                                  reference_coordinate(point.y * scale.y + offset.y, true), 0}));
            }
        }
    }
}

TEST(DisplayListDisplayToScreen, ClampingGivenAtConstructionSaturates) {
    DisplayList list(
        {.world_bounds = kHundredWorld, .screen_bounds = kHundredScreen, .clamp_to_device = true});
    OL_DCI_Point out{};
    // At scale 100 both coordinates leave the range. The x result tells the modes apart: it would
    // be INT32_MIN if the construction option were ignored.
    list.display_to_screen({kMax, kMin}, out);
    EXPECT_EQ(out, (OL_DCI_Point{kMax, kMin, 0}));
}

TEST(DisplayListDisplayToScreen, SecondTransformDoesNotChangeTheConversion) {
    // Even with the second transform switched on, 1000 * 0.1 must give 100; going through the
    // factor of 4 would give 400.
    DisplayList list({.world_bounds = kTenfoldWorld,
                      .screen_bounds = kTenfoldScreen,
                      .second_factor = {4.0, 4.0},
                      .second_transform = true});
    OL_DCI_Point out{};
    list.display_to_screen({1000, 250}, out);
    EXPECT_EQ(out, (OL_DCI_Point{100, 25, 0}));
}

TEST(DisplayListDisplayToScreen, FollowsTheScreenBoxAsItChanges) {
    DisplayList list({.world_bounds = kTenfoldWorld, .screen_bounds = kTenfoldScreen});
    OL_DCI_Point out{};
    list.display_to_screen({500, 500}, out);
    EXPECT_EQ(out, (OL_DCI_Point{50, 50, 0}));
    // The new screen has scale 200 / 1000 = 0.2 and offsets 100 and 200, so world 500 moves to 200
    // in x and 300 in y.
    list.set_screen_bounds({100, 200, 300, 400});
    list.display_to_screen({500, 500}, out);
    EXPECT_EQ(out, (OL_DCI_Point{200, 300, 0}));
}

// --- Lengths and a replaced transform -----------------------------------------------------

TEST(DisplayListScaleToScreen, ScalesLengthsWithoutTheOffset) {
    struct Row {
        const char* name;
        Bounds world;
        ScreenBox screen;
        Point lengths;
        OL_DCI_Point rounded;
        OL_DCI_Point truncated;
    };
    // Both lists have an offset: world 0 lands on device 50, or on device 0 at −500.
    const Bounds tenth_world(0, 0, 1000, 1000);
    const ScreenBox tenth_screen(50, 50, 150, 150);
    // A length leaves out the offset of 50: 25 becomes 2.5 and not 52.5. Rounding and truncation
    // part at 35, where 3.5 gives 4 or 3, and at -37, where -3.7 gives -4 or -3. The last row
    // saturates although clamping was not requested for the list.
    const Row rows[] = {
        {"whole lengths", tenth_world, tenth_screen, {20, 30}, {2, 3, 0}, {2, 3, 0}},
        {"halves round to even", tenth_world, tenth_screen, {25, 35}, {2, 4, 0}, {2, 3, 0}},
        {"negative lengths", tenth_world, tenth_screen, {-25, -37}, {-2, -4, 0}, {-2, -3, 0}},
        {"beyond the device range",
         {-50, -50, 50, 50},
         {0, 0, 1000, 1000},
         {kMax, kMin},
         {kMax, kMin, 0},
         {kMax, kMin, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList list({.world_bounds = row.world, .screen_bounds = row.screen});
        OL_DCI_Point out{7, 7, 7};
        list.scale_to_screen(row.lengths, out);
        EXPECT_EQ(out, row.rounded);
        list.scale_to_screen_truncated(row.lengths, out);
        EXPECT_EQ(out, row.truncated);
    }
}

TEST(DisplayListScreenTransform, ReplacingItChangesTheConversionsAndNothingElse) {
    DisplayList list({.world_bounds = kTenfoldWorld,
                      .screen_bounds = kTenfoldScreen,
                      .second_factor = {2.0, 2.0}});
    // Copied by value before the replacement. A reference into the list could follow a change, and
    // the later comparison would then test a value against itself.
    const Bounds visible = list.visible_bounds();
    const Scale second_scale = list.second_scale();
    list.set_screen_transform({2.0, 3.0}, {10.0, -5.0});
    // Exact equality is right here, since these values are stored as given and not computed from
    // boxes.
    EXPECT_EQ(list.screen_scale(), Scale(2.0, 3.0));
    EXPECT_EQ(list.screen_offset(), Scale(10.0, -5.0));
    OL_DCI_Point out{};
    list.display_to_screen({4, 5}, out);
    // The offset counts for points but not for lengths: 4 * 2 + 10 = 18 and 5 * 3 - 5 = 10 here,
    // against 8 and 15 for the same numbers below.
    EXPECT_EQ(out, (OL_DCI_Point{18, 10, 0}));
    list.scale_to_screen({4, 5}, out);
    EXPECT_EQ(out, (OL_DCI_Point{8, 15, 0}));
    EXPECT_EQ(list.world_bounds(), kTenfoldWorld);
    EXPECT_EQ(list.screen_bounds(), kTenfoldScreen);
    // The visible box still belongs to the screen and world boxes, so after a replacement it no
    // longer corresponds to the transform used for conversion.
    EXPECT_EQ(list.visible_bounds(), visible);
    EXPECT_EQ(list.second_scale(), second_scale);
}

}  // namespace
}  // namespace DL
