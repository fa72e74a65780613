// Polyline, GouraudPolyline and Polysegment: drawing (including lines that collapse to one
// device pixel), segments, matching, copies, partial copies, dump lines and stream records.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/heap.h"
#include "dl/lines.h"
#include "dl/points.h"
#include "dl/rendition.h"
#include "dl/stream.h"
#include "dl/vector_iterator.h"
#include "record_fixture.h"
#include "stream_helpers.h"
#include "text_helpers.h"

namespace DL {
namespace {

using record::Action;
using record::RecordedCall;

using namespace DL::testing;

// The word that opens a Polyline's stream record. The list's create_drawable turns it back into an
// empty drawable of that class.
constexpr std::uint32_t kPolylineTag = 0x80000200u;
constexpr std::uint32_t kPolysegmentTag = 0x80000400u;

// Restores a heap's allocation limit when the scope ends, even after a failed assertion.
class AllocationLimit {
public:
    AllocationLimit(OlvaneHeap& limited, std::int64_t successes) : m_heap(limited) {
        m_heap.fail_after(successes);
    }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
    ~AllocationLimit() { m_heap.fail_after(-1); }

private:
    OlvaneHeap& m_heap;
};

// Selects the class that make builds, so one table or loop can put the three classes through the
// same checks.
enum class Kind { polyline, gouraud, polysegment };

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::polyline:
            return "Polyline";
        case Kind::gouraud:
            return "GouraudPolyline";
        case Kind::polysegment:
            return "Polysegment";
    }
    // Reached only by a value outside the three enumerators, since each of those returns from the
    // switch.
    return "?";
}

// Color i is the salt plus i times 0x00010101, so neighbours differ and a shifted or swapped color
// shows up. With salt 0x100 the first three are 0x100, 0x10201 and 0x20302.
std::vector<OL_RGB32> colors_for(std::size_t n, std::uint32_t salt) {
    std::vector<OL_RGB32> colors;
    for (std::size_t i = 0; i < n; ++i) {
        colors.push_back(OL_RGB32{salt + 0x00010101u * static_cast<std::uint32_t>(i)});
    }
    return colors;
}

// Returns a new drawable that the caller must own. Empty input is passed on as a null pointer with
// a count of 0, so the constructors are also tried without an array.
Polything* make(Kind kind, const std::vector<Point>& points, std::uint32_t color = 0x00102030u,
                std::uint32_t color_salt = 0x00000100u) {
    const int n = static_cast<int>(points.size());
    const Point* source = points.empty() ? nullptr : points.data();
    switch (kind) {
        case Kind::polyline:
            return new Polyline(OL_RGB32{color}, n, source);
        case Kind::gouraud: {
            // This vector dies when the function returns. That works only because GouraudPolyline
            // copies the colors into an array of its own.
            const std::vector<OL_RGB32> colors = colors_for(points.size(), color_salt);
            return new GouraudPolyline(OL_RGB32{color}, n, source,
                                       colors.empty() ? nullptr : colors.data());
        }
        case Kind::polysegment:
            return new Polysegment(OL_RGB32{color}, n, source);
    }
    return nullptr;
}

// World points that all fall on the device pixel (73, 26): a tenth of 731..734 and 261..264.
std::vector<Point> one_pixel_points(int n) {
    // x runs through 731, 732, 733, 734 and y through 261, 264, 263, 262, each then starting over.
    // Neighbouring world points therefore differ, and only the conversion to device pixels makes
    // them equal.
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        points.emplace_back(731 + i % 4, 261 + (i * 7) % 4);
    }
    return points;
}

// Where every point of one_pixel_points lands, and the centre from which the expected squares and
// circles are worked out.
constexpr OL_DCI_Point kPixel{73, 26, 0};

class LinesTest : public RecordFixture {
protected:
    // Changes the rendition shared by the whole list, so the weight stays in force for later draws
    // of the same test until it is set again.
    void set_weight(int weight) { list().rendition()->set_line_weight(weight, true); }
};

// --- Polyline drawing ----------------------------------------------------------------------

TEST_F(LinesTest, PolylineDrawsItsDevicePointsWithoutRepeatsInARow) {
    struct Row {
        const char* name;
        std::vector<Point> world;
        std::vector<OL_DCI_Point> device_points;
    };
    // Repeats are judged after conversion, which rounds to the nearest pixel: (101,102) becomes
    // (10,10) like the point before it, and (503,99) becomes (50,10) because 9.9 rounds up. Only
    // neighbours are compared, so a closed square keeps its last point even though it equals the
    // first.
    const Row rows[] = {
        {"two points", {Point(100, 200), Point(300, 400)}, {{10, 20, 0}, {30, 40, 0}}},
        {"repeats in a row are dropped",
         {Point(100, 100), Point(101, 102), Point(500, 100), Point(503, 99), Point(500, 500)},
         {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}}},
        {"a line that returns to an earlier point keeps it",
         {Point(100, 100), Point(500, 100), Point(100, 100)},
         {{10, 10, 0}, {50, 10, 0}, {10, 10, 0}}},
        {"closed square",
         {Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100), Point(0, 0)},
         {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}},
    };
    const OL_RGB32 color{0x00445566};
    for (const Row& row : rows) {
        Polyline line(color, static_cast<int>(row.world.size()), row.world.data());
        // The same object is drawn twice, so dropping repeats for the first draw must not shorten
        // the points that the second one starts from.
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clipped ? ", clipped" : ", unclipped"));
            const std::vector<RecordedCall> calls = draw(line, clipped);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].action, Action::polyline);
            EXPECT_EQ(calls[0].clipped, clipped);
            // The count handed to the host is the one left after dropping repeats, for example 3
            // for the row with five world points.
            EXPECT_EQ(calls[0].count, static_cast<int>(row.device_points.size()));
            EXPECT_EQ(text(calls[0].points), text(row.device_points));
            EXPECT_EQ(calls[0].rendition, list().rendition());
            EXPECT_EQ(calls[0].state.color, color);
        }
    }
}

// A line that falls on one device pixel is a dot, or, when wide and the list asks for square
// wide points, a horizontal two-point line drawn w wide with flat ends: a w by w square.
TEST_F(LinesTest, PolylineOnOnePixelBecomesADotOrASquare) {
    struct Row {
        const char* name;
        int points;
        int weight;
        bool square;
        bool is_square;   // else a dot
        int left, right;  // the square's line, from x - left to x + right
    };
    // The square's line reaches (w - 1) / 2 pixels to the left and w / 2 to the right, in whole
    // numbers, so it covers w pixels. Weight 4 gives 1 and 2, which is x from 72 to 75 around
    // pixel 73. Weights of 1 and below stay dots even when square points are asked for.
    const Row rows[] = {
        {"weight 1, square wide points", 300, 1, true, false, 0, 0},
        {"weight 1", 300, 1, false, false, 0, 0},
        {"weight 4 without square wide points", 300, 4, false, false, 0, 0},
        {"weight 0, square wide points", 300, 0, true, false, 0, 0},
        {"negative weight, square wide points", 300, -3, true, false, 0, 0},
        {"weight 2, square", 300, 2, true, true, 0, 1},
        {"weight 3, square", 300, 3, true, true, 1, 1},
        {"weight 4, square", 300, 4, true, true, 1, 2},
        {"weight 5, square", 300, 5, true, true, 2, 2},
        {"weight 6, square", 300, 6, true, true, 2, 3},
        {"one point, weight 1", 1, 1, false, false, 0, 0},
        {"one point, weight 4, square", 1, 4, true, true, 1, 2},
        {"one point, weight 4", 1, 4, false, false, 0, 0},
        {"two points, weight 5, square", 2, 5, true, true, 2, 2},
    };
    const OL_RGB32 color{0x00ABCDEF};
    for (const Row& row : rows) {
        const std::vector<Point> world = one_pixel_points(row.points);
        Polyline line(color, row.points, world.data());
        // The flag and the weight are set for every row, because the list is shared and would
        // otherwise keep the values of the row before.
        list().set_square_wide_points(row.square);
        set_weight(row.weight);
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clipped ? ", clipped" : ", unclipped"));
            // Ends that differ must still differ afterwards.
            list().rendition()->set_line_end_styles(1, 2, true);
            const std::vector<RecordedCall> calls = draw(line, clipped);
            ASSERT_EQ(calls.size(), 1u);
            const RecordedCall& call = calls[0];
            EXPECT_EQ(call.state.color, color);
            // The weight is left as the row set it during the call, for the square as well: the
            // height of the square comes from the line's weight, its width from the two ends.
            EXPECT_EQ(call.state.line_weight, row.weight);
            if (row.is_square) {
                EXPECT_EQ(call.action, Action::polyline);
                // The square is drawn through the clipped entry from either draw.
                EXPECT_TRUE(call.clipped);
                EXPECT_EQ(call.count, 2);
                EXPECT_EQ(text(call.points),
                          text(std::vector<OL_DCI_Point>{{kPixel.x - row.left, kPixel.y, 0},
                                                         {kPixel.x + row.right, kPixel.y, 0}}));
                // The ends are flat only while the square is drawn. Round or extended ends would
                // add to the width worked out from the weight, and the checks after the branches
                // make sure that both styles are put back.
                EXPECT_EQ(call.state.line_ends, 0);
            } else {
                EXPECT_EQ(call.action, Action::dot);
                EXPECT_EQ(call.clipped, clipped);
                EXPECT_EQ(text(call.points), text(std::vector<OL_DCI_Point>{kPixel}));
                // Without an override the dot takes its color from the rendition, which the line
                // has already set to its own color.
                EXPECT_FALSE(call.has_color_override);
            }
            EXPECT_EQ(list().rendition()->line_start_style(), 1);
            EXPECT_EQ(list().rendition()->line_end_style(), 2);
            EXPECT_EQ(list().rendition()->line_weight(), row.weight);
        }
    }
}

TEST_F(LinesTest, SquareKeepsEqualLineEndsToo) {
    const std::vector<Point> world = one_pixel_points(10);
    Polyline line(OL_RGB32{1}, 10, world.data());
    list().set_square_wide_points(true);
    set_weight(4);
    // Sets the ends through the combined value this time, where the test above gives the start and
    // the end different styles. The value must come back as 3 after the draw has used 0.
    list().rendition()->set_line_ends(3, true);
    const std::vector<RecordedCall> calls = draw(line, false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].state.line_ends, 0);
    EXPECT_EQ(list().rendition()->line_ends(), 3);
}

// The square's ends are computed without overflow next to the 32-bit device limits.
TEST_F(LinesTest, SquareAtTheDeviceLimitsIsSaturated) {
    // These setup fields are all assigned before set_weight, whose call to list() is the first one
    // in this test.
    setup.world_bounds = {0, 0, 1, 1};
    // One world unit spans 2^30 pixels, so a world x of 10 or -10 lies far outside 32 bits and is
    // clamped to the greatest or least device x.
    setup.screen_bounds = {0, 0, 1 << 30, 1 << 30};
    setup.clamp_to_device = true;
    setup.square_wide_points = true;
    struct Row {
        const char* name;
        Point world;
        OL_DCI_Point left, right;
    };
    // Weight 4 reaches 1 to the left and 2 to the right. At the greatest x the right end would
    // pass INT32_MAX and stays there, while the left end is INT32_MAX - 1. At the least x the left
    // end stays at INT32_MIN and the right end is INT32_MIN + 2.
    const Row rows[] = {
        {"greatest x", Point(10, 0), {INT32_MAX - 1, 0, 0}, {INT32_MAX, 0, 0}},
        {"least x", Point(-10, 0), {INT32_MIN, 0, 0}, {INT32_MIN + 2, 0, 0}},
    };
    set_weight(4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A single point is enough, because a one-point line collapses in the same way as a longer
        // one on one pixel.
        Polyline line(OL_RGB32{1}, 1, &row.world);
        const std::vector<RecordedCall> calls = draw(line, false);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(text(calls[0].points), text(std::vector<OL_DCI_Point>{row.left, row.right}));
    }
}

// --- Polysegment drawing ---------------------------------------------------------------------

TEST_F(LinesTest, PolysegmentDrawsEachSegmentAndIgnoresAnOddLastPoint) {
    // Points 0 and 1 form the first segment and points 2 and 3 the second. The fifth point has no
    // partner, and its device position must not appear in any call.
    const std::vector<Point> world = {Point(100, 100), Point(500, 100), Point(200, 300),
                                      Point(200, 900), Point(999, 999)};
    Polysegment segments(OL_RGB32{0x00778899}, 5, world.data());
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped" : "unclipped");
        const std::vector<RecordedCall> calls = draw(segments, clipped);
        // Each segment gets a host call of its own with two points, unlike a Polyline, which hands
        // over its whole run of points in one call.
        ASSERT_EQ(calls.size(), 2u);
        for (const RecordedCall& call : calls) {
            EXPECT_EQ(call.action, Action::polyline);
            EXPECT_EQ(call.clipped, clipped);
            EXPECT_EQ(call.count, 2);
            EXPECT_EQ(call.state.color, OL_RGB32{0x00778899});
        }
        EXPECT_EQ(text(calls[0].points), text(std::vector<OL_DCI_Point>{{10, 10, 0}, {50, 10, 0}}));
        EXPECT_EQ(text(calls[1].points), text(std::vector<OL_DCI_Point>{{20, 30, 0}, {20, 90, 0}}));
    }
}

TEST_F(LinesTest, PolysegmentWithoutACompleteSegmentDrawsNothing) {
    const Point point(100, 100);
    // Neither count makes a pair. With 0 the pointer is still not null, so the count alone has to
    // keep the point from being read.
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        Polysegment segments(OL_RGB32{1}, n, &point);
        EXPECT_TRUE(draw(segments, false).empty());
        EXPECT_TRUE(draw(segments, true).empty());
    }
}

// A segment of zero device length is a dot, a filled circle of radius (w - 1) / 2, or the
// square of a collapsed polyline.
TEST_F(LinesTest, PolysegmentSegmentOnOnePixelBecomesADotACircleOrASquare) {
    enum class Shape { dot, circle, square };
    // size has two meanings: a radius for a circle and the reach to the right for a square. left
    // matters for squares only.
    struct Row {
        const char* name;
        int weight;
        bool square;
        Shape shape;
        int size;  // circle: the radius; square: x + size is the right end
        int left;  // square: x - left is the left end
    };
    // The radius (w - 1) / 2 is cut to a whole number: 1 for weights 3 and 4, 2 for weights 5 and
    // 6. For weight 2 it would be 0, so a dot is drawn instead. Asking for square points takes
    // precedence over the circle from weight 2 up, with the same split of the width as for a
    // collapsed Polyline.
    const Row rows[] = {
        {"weight 1", 1, false, Shape::dot, 0, 0},
        {"weight 1, square", 1, true, Shape::dot, 0, 0},
        {"weight 0", 0, false, Shape::dot, 0, 0},
        {"weight 2", 2, false, Shape::dot, 0, 0},
        {"weight 2, square", 2, true, Shape::square, 1, 0},
        {"weight 3", 3, false, Shape::circle, 1, 0},
        {"weight 4", 4, false, Shape::circle, 1, 0},
        {"weight 5", 5, false, Shape::circle, 2, 0},
        {"weight 6", 6, false, Shape::circle, 2, 0},
        {"weight 5, square", 5, true, Shape::square, 2, 2},
        {"weight 4, square", 4, true, Shape::square, 2, 1},
    };
    const OL_RGB32 color{0x00010203};
    const std::vector<Point> world = one_pixel_points(2);
    Polysegment segment(color, 2, world.data());
    for (const Row& row : rows) {
        list().set_square_wide_points(row.square);
        set_weight(row.weight);
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clipped ? ", clipped" : ", unclipped"));
            // Set again before each draw, so a draw that failed to restore the ends cannot affect
            // the next row.
            list().rendition()->set_line_end_styles(1, 2, true);
            const std::vector<RecordedCall> calls = draw(segment, clipped);
            ASSERT_EQ(calls.size(), 1u);
            const RecordedCall& call = calls[0];
            EXPECT_EQ(call.state.color, color);
            EXPECT_EQ(call.state.line_weight, row.weight);
            switch (row.shape) {
                case Shape::dot:
                    EXPECT_EQ(call.action, Action::dot);
                    EXPECT_EQ(call.clipped, clipped);
                    EXPECT_EQ(text(call.points), text(std::vector<OL_DCI_Point>{kPixel}));
                    EXPECT_FALSE(call.has_color_override);
                    break;
                case Shape::circle:
                    EXPECT_EQ(call.action, Action::ellipse);
                    // The circle goes through the clipped entry even when the segment is drawn
                    // unclipped. The dot follows the draw that was asked for.
                    EXPECT_TRUE(call.clipped);
                    EXPECT_EQ(text(call.points), text(std::vector<OL_DCI_Point>{kPixel}));
                    // Equal radii make the ellipse a circle. They are device pixels and are not
                    // scaled like world lengths.
                    EXPECT_EQ(text(call.radii), text(OL_DCI_Point{row.size, row.size, 0}));
                    EXPECT_EQ(call.start_angle, 0.0);
                    // A full turn held as a float and widened to double. Comparing with the double
                    // value of two pi would fail, because the float is rounded differently.
                    EXPECT_EQ(call.end_angle, static_cast<double>(6.2831855f));
                    EXPECT_EQ(call.tilt, 0.0);
                    EXPECT_FALSE(call.has_color_override);
                    break;
                case Shape::square:
                    EXPECT_EQ(call.action, Action::polyline);
                    EXPECT_TRUE(call.clipped);
                    EXPECT_EQ(text(call.points),
                              text(std::vector<OL_DCI_Point>{{kPixel.x - row.left, kPixel.y, 0},
                                                             {kPixel.x + row.size, kPixel.y, 0}}));
                    EXPECT_EQ(call.state.line_ends, 0);
                    break;
            }
            // Checked for the dot and the circle too, although only the square needs other line
            // ends while it is drawn.
            EXPECT_EQ(list().rendition()->line_start_style(), 1);
            EXPECT_EQ(list().rendition()->line_end_style(), 2);
        }
    }
}

TEST_F(LinesTest, PolysegmentMixesLinesAndCollapsedSegmentsInOrder) {
    std::vector<Point> world = {Point(100, 100), Point(500, 100)};
    const std::vector<Point> collapsed = one_pixel_points(2);
    // The collapsed pair goes in the middle, so its circle must neither end the loop over the
    // segments nor disturb the line that follows it.
    world.insert(world.end(), collapsed.begin(), collapsed.end());
    world.push_back(Point(0, 0));
    world.push_back(Point(0, 500));
    Polysegment segments(OL_RGB32{1}, 6, world.data());
    // Weight 5 without square points turns the collapsed segment into a circle; the other two
    // remain ordinary lines.
    set_weight(5);
    const std::vector<RecordedCall> calls = draw(segments, false);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].action, Action::polyline);
    EXPECT_FALSE(calls[0].clipped);
    EXPECT_EQ(calls[1].action, Action::ellipse);
    EXPECT_EQ(calls[2].action, Action::polyline);
    EXPECT_EQ(text(calls[2].points), text(std::vector<OL_DCI_Point>{{0, 0, 0}, {0, 50, 0}}));
}

// --- GouraudPolyline drawing ---------------------------------------------------------------

TEST_F(LinesTest, GouraudPolylineHandsEveryPointAndItsColour) {
    struct Row {
        const char* name;
        std::vector<Point> world;
    };
    // Points on the same pixel are kept here, unlike in a Polyline: (100,100) and (101,101) both
    // become (10,10). Colors are matched to points by position, so dropping a point alone would
    // shift every later color.
    const Row rows[] = {
        {"distinct points", {Point(100, 100), Point(500, 100), Point(500, 500)}},
        {"repeats in a row are kept", {Point(100, 100), Point(101, 101), Point(300, 300)}},
        {"all on one pixel", one_pixel_points(5)},
        {"one point", {Point(100, 100)}},
    };
    for (const Row& row : rows) {
        const std::vector<OL_RGB32> colors = colors_for(row.world.size(), 0x00FF0000u);
        GouraudPolyline line(OL_RGB32{0x00000042}, static_cast<int>(row.world.size()),
                             row.world.data(), colors.data());
        std::vector<OL_DCI_Point> expected(row.world.size());
        // The expected points come from the list's own conversion, so this checks that they are
        // handed on complete and in order, not the arithmetic of the scale.
        list().convert_points(static_cast<int>(row.world.size()), row.world.data(),
                              expected.data());
        // With these settings a plain Polyline on one pixel would become a square. The shaded line
        // has to ignore them and hand over its points even when they all coincide.
        list().set_square_wide_points(true);
        set_weight(4);
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clipped ? ", clipped" : ", unclipped"));
            const std::vector<RecordedCall> calls = draw(line, clipped);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].action, Action::gouraud_polyline);
            EXPECT_EQ(calls[0].clipped, clipped);
            EXPECT_EQ(calls[0].count, static_cast<int>(row.world.size()));
            EXPECT_EQ(text(calls[0].points), text(expected));
            EXPECT_EQ(calls[0].colors, colors);
            // The line's own color is still set in the rendition, separately from the point colors
            // passed with the call.
            EXPECT_EQ(calls[0].state.color, OL_RGB32{0x00000042});
        }
    }
}

TEST_F(LinesTest, GouraudPolylineCopiesItsColours) {
    const std::vector<Point> world = {Point(1, 2), Point(3, 4)};
    std::vector<OL_RGB32> colors = {OL_RGB32{5}, OL_RGB32{6}};
    GouraudPolyline line(OL_RGB32{0}, 2, world.data(), colors.data());
    // The caller's array is changed after construction. A line that kept only the pointer would
    // now show 99 as its first color.
    colors[0] = OL_RGB32{99};
    ASSERT_NE(line.colors, nullptr);
    EXPECT_NE(line.colors, colors.data());
    EXPECT_EQ(line.colors[0], OL_RGB32{5});
    EXPECT_EQ(line.colors[1], OL_RGB32{6});
}

// --- Segments --------------------------------------------------------------------------------

TEST_F(LinesTest, PolysegmentSegmentsArePairsOfPoints) {
    // Segment i runs from point 2i to point 2i + 1, so five points give two segments and (4,4)
    // belongs to neither.
    const std::vector<Point> world = {Point(0, 0), Point(1, 1), Point(2, 2), Point(3, 3),
                                      Point(4, 4)};
    Polysegment segments(OL_RGB32{0}, 5, world.data());
    EXPECT_EQ(segments.get_vector_count(), 2);
    EXPECT_TRUE(segments.supports_fast_vector_iterator());
    Vector segment{};
    ASSERT_TRUE(segments.get_vector(0, segment));
    EXPECT_EQ(text(segment), "(0,0)-(1,1)");
    ASSERT_TRUE(segments.get_vector(1, segment));
    EXPECT_EQ(text(segment), "(2,2)-(3,3)");
    // 2 is the first index past the end. INT32_MAX would overflow if it were doubled into a point
    // index before the range check.
    for (int index : {2, -1, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(index);
        // Values that no segment of this drawable has, so a failed call that wrote to its output
        // would be noticed.
        Vector untouched{{9, 9}, {8, 8}};
        EXPECT_FALSE(segments.get_vector(index, untouched));
        EXPECT_EQ(text(untouched), "(9,9)-(8,8)");
    }

    std::unique_ptr<DrawableVectorIterator> iterator(segments.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    std::vector<std::string> walked;
    // The walk ends when next gives null, which leaves the iterator past the last segment. The
    // checks on is_done and prev below depend on that position.
    for (Vector* v = iterator->current_vector(); v; v = iterator->next()) {
        walked.push_back(text(*v));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"(0,0)-(1,1)", "(2,2)-(3,3)"}));
    EXPECT_TRUE(iterator->is_done());
    // The generic iterator stands past the end: prev gives the last segment.
    Vector* back = iterator->prev();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(text(*back), "(2,2)-(3,3)");
}

TEST_F(LinesTest, PolysegmentOfOnePointHasNoSegments) {
    const Point point(1, 1);
    Polysegment segments(OL_RGB32{0}, 1, &point);
    EXPECT_EQ(segments.get_vector_count(), 0);
    // Without a segment the fast iterator is not offered, but create_vector_iterator must still
    // return an object, one that is done from the start.
    EXPECT_FALSE(segments.supports_fast_vector_iterator());
    std::unique_ptr<DrawableVectorIterator> iterator(segments.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    EXPECT_TRUE(iterator->is_done());
    // Moving on from an iterator that is already done gives null again and does not read beyond
    // the single point.
    EXPECT_EQ(iterator->next(), nullptr);
}

TEST_F(LinesTest, LineSegmentsRunBetweenConsecutivePoints) {
    // Three points give two segments, because each inner point ends one and starts the next. A
    // Polysegment with the same points would have only one.
    const std::vector<Point> world = {Point(0, 0), Point(5, 0), Point(5, 5)};
    for (Kind kind : {Kind::polyline, Kind::gouraud}) {
        SCOPED_TRACE(name_of(kind));
        std::unique_ptr<Polything> line(make(kind, world));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->get_vector_count(), 2);
        std::unique_ptr<DrawableVectorIterator> iterator(line->create_vector_iterator(false));
        ASSERT_NE(iterator, nullptr);
        std::vector<std::string> walked;
        for (Vector* v = iterator->current_vector(); v; v = iterator->next()) {
            walked.push_back(text(*v));
        }
        EXPECT_EQ(walked, (std::vector<std::string>{"(0,0)-(5,0)", "(5,0)-(5,5)"}));
        // The polything iterator stays on the last segment: prev gives the one before.
        Vector* back = iterator->prev();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(text(*back), "(0,0)-(5,0)");
    }
}

// --- Matching ------------------------------------------------------------------------------

TEST_F(LinesTest, RemoveMatchesTheSameClassWithTheSamePointsInOrder) {
    // What make needs to build one side of a comparison. The color and the salt are kept apart so
    // that a row can vary either without touching the points.
    struct Shape {
        Kind kind;
        std::vector<Point> points;
        std::uint32_t color;
        std::uint32_t color_salt;  // GouraudPolyline's point colours
    };
    struct Row {
        const char* name;
        Shape drawable;
        Shape pattern;
        bool matches;
    };
    const std::vector<Point> abc = {Point(1, 2), Point(3, 4), Point(5, 6)};
    // The same points as abc in the opposite order. They cover the same path, but matching
    // compares position by position and so must refuse them.
    const std::vector<Point> cba = {Point(5, 6), Point(3, 4), Point(1, 2)};
    const std::vector<Point> ab = {Point(1, 2), Point(3, 4)};
    // Differs from abc only in the last y, so a comparison that stops one point early or looks at
    // x alone would wrongly match.
    const std::vector<Point> abd = {Point(1, 2), Point(3, 4), Point(5, 7)};
    // A match needs the same class, the same count and equal points in order; line colors and
    // point colors do not count. The rows with mixed classes use identical points, so only the
    // type can tell them apart.
    const Row rows[] = {
        {"polylines with different colours",
         {Kind::polyline, abc, 1, 0},
         {Kind::polyline, abc, 2, 0},
         true},
        {"polyline, points reversed",
         {Kind::polyline, abc, 1, 0},
         {Kind::polyline, cba, 1, 0},
         false},
        {"polyline, one point fewer",
         {Kind::polyline, abc, 1, 0},
         {Kind::polyline, ab, 1, 0},
         false},
        {"polyline, one point more",
         {Kind::polyline, ab, 1, 0},
         {Kind::polyline, abc, 1, 0},
         false},
        {"polyline, last y differs",
         {Kind::polyline, abc, 1, 0},
         {Kind::polyline, abd, 1, 0},
         false},
        {"polyline, polysegment key",
         {Kind::polyline, abc, 1, 0},
         {Kind::polysegment, abc, 1, 0},
         false},
        {"polyline, gouraud key", {Kind::polyline, abc, 1, 0}, {Kind::gouraud, abc, 1, 0}, false},
        {"gouraud, different point colours",
         {Kind::gouraud, abc, 1, 0x100},
         {Kind::gouraud, abc, 2, 0x200},
         true},
        {"gouraud, polyline key", {Kind::gouraud, abc, 1, 0}, {Kind::polyline, abc, 1, 0}, false},
        {"gouraud, points differ", {Kind::gouraud, abc, 1, 0}, {Kind::gouraud, abd, 1, 0}, false},
        {"polysegments with different colours",
         {Kind::polysegment, abc, 1, 0},
         {Kind::polysegment, abc, 2, 0},
         true},
        {"polysegment, points reversed",
         {Kind::polysegment, abc, 1, 0},
         {Kind::polysegment, cba, 1, 0},
         false},
        {"polysegment, polyline key",
         {Kind::polysegment, abc, 1, 0},
         {Kind::polyline, abc, 1, 0},
         false},
        {"empty polylines", {Kind::polyline, {}, 1, 0}, {Kind::polyline, {}, 1, 0}, true},
        {"empty polyline, one-point key",
         {Kind::polyline, {}, 1, 0},
         {Kind::polyline, ab, 1, 0},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Polything> drawable(make(row.drawable.kind, row.drawable.points,
                                                 row.drawable.color, row.drawable.color_salt));
        std::unique_ptr<Polything> pattern(
            make(row.pattern.kind, row.pattern.points, row.pattern.color, row.pattern.color_salt));
        ASSERT_NE(drawable, nullptr);
        ASSERT_NE(pattern, nullptr);
        // The key is made from a pattern built for this row alone, so a result left in one key
        // cannot carry over to the next row.
        Search key = key_for(*pattern);
        EXPECT_EQ(drawable->remove(key), row.matches);
    }
}

TEST_F(LinesTest, EachClassHasItsOwnType) {
    const std::vector<Point> world = {Point(1, 2), Point(3, 4)};
    std::unique_ptr<Polything> polyline(make(Kind::polyline, world));
    std::unique_ptr<Polything> gouraud(make(Kind::gouraud, world));
    std::unique_ptr<Polything> segments(make(Kind::polysegment, world));
    // A type is the address of a static member of the class. It is compared as a pointer, so the
    // value stored there does not matter.
    EXPECT_EQ(polyline->type(), &Polyline::_drawable_type_dummy);
    EXPECT_EQ(gouraud->type(), &GouraudPolyline::_drawable_type_dummy);
    EXPECT_EQ(segments->type(), &Polysegment::_drawable_type_dummy);
    EXPECT_NE(polyline->type(), gouraud->type());
    EXPECT_NE(polyline->type(), segments->type());
}

// --- Copies ----------------------------------------------------------------------------------

class AlwaysDraw : public Extra_Drawable_Info {
public:
    // Lets drawing go ahead, so the original with this info attached still records calls to
    // compare with those of its copy.
    bool should_draw() override { return true; }
};

TEST_F(LinesTest, CloneCopiesColourAndPointsOntoTheDefaultHeap) {
    const std::vector<Point> world = {Point(100, 100), Point(500, 100), Point(500, 500)};
    for (Kind kind : {Kind::polyline, Kind::gouraud, Kind::polysegment}) {
        for (bool hidden : {false, true}) {
            SCOPED_TRACE(std::string(name_of(kind)) + (hidden ? ", hidden" : ""));
            std::unique_ptr<Polything> original(make(kind, world, 0xFF123456u));
            ASSERT_NE(original, nullptr);
            AlwaysDraw info;
            original->set_drawable_info(&info);
            // Serves only to give the original a link that is not null, which shows that clone
            // does not carry it over. It has no points of its own.
            Polyline neighbour(OL_RGB32{0}, 0, nullptr);
            original->next = &neighbour;
            if (hidden) {
                original->hide();
            }
            std::unique_ptr<Drawable> copy(original->clone());
            // The link is undone straight after cloning and before any assertion can leave the
            // scope, because neighbour is destroyed before original and would leave it with a
            // dangling pointer.
            original->next = nullptr;
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->type(), original->type());
            EXPECT_EQ(copy->color, original->color);
            EXPECT_EQ(copy->next, nullptr);
            // The original has info attached, so null here shows that it is left behind together
            // with the link. The hidden state is carried over.
            EXPECT_EQ(copy->info, nullptr);
            EXPECT_EQ(copy->is_hidden(), hidden);
            auto* points_copy = dynamic_cast<Polything*>(copy.get());
            ASSERT_NE(points_copy, nullptr);
            // Separate arrays let either object be destroyed first. A shared pointer would be
            // freed twice.
            EXPECT_NE(points_copy->points, original->points);
            EXPECT_EQ(text(points_of(*points_copy)), text(world));
            if (kind == Kind::gouraud) {
                auto* from = dynamic_cast<GouraudPolyline*>(original.get());
                auto* to = dynamic_cast<GouraudPolyline*>(copy.get());
                ASSERT_NE(from, nullptr);
                ASSERT_NE(to, nullptr);
                ASSERT_NE(to->colors, nullptr);
                EXPECT_NE(to->colors, from->colors);
                // The 3 is the number of points in world; a shaded line has one color for each
                // point.
                EXPECT_EQ(std::vector<OL_RGB32>(to->colors, to->colors + 3),
                          std::vector<OL_RGB32>(from->colors, from->colors + 3));
            }
            // Drawing is compared for visible drawables only, since hidden ones would give two
            // empty lists and prove nothing.
            if (!hidden) {
                const std::vector<RecordedCall> from_original = draw(*original, true);
                const std::vector<RecordedCall> from_copy = draw(*copy, true);
                ASSERT_EQ(from_copy.size(), from_original.size());
                for (std::size_t i = 0; i < from_copy.size(); ++i) {
                    EXPECT_EQ(from_copy[i].action, from_original[i].action);
                    EXPECT_EQ(text(from_copy[i].points), text(from_original[i].points));
                    EXPECT_EQ(from_copy[i].colors, from_original[i].colors);
                    EXPECT_EQ(from_copy[i].state.color, from_original[i].state.color);
                }
            }
        }
    }
}

TEST_F(LinesTest, CloneOfAListHeapLineLivesOnTheDefaultHeap) {
    // More points than the drawable's own block holds: the copy has an array too.
    const std::vector<Point> world = {Point(1, 2), Point(3, 4), Point(5, 6)};
    // Called before the block counts are taken, so nothing the list allocates when it is first
    // used can be mistaken for part of the copy.
    list();
    Polyline line(OL_RGB32{0}, 3, world.data(), &heap);
    // Both heaps are counted: the list's heap must stay as it is, while the default heap has to
    // grow.
    const std::uint64_t own = heap.live_blocks();
    const std::uint64_t shared = OX_DefaultHeap()->live_blocks();
    std::unique_ptr<Drawable> copy(line.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(heap.live_blocks(), own);
    // Two blocks: the copied object and its array of three points.
    EXPECT_EQ(OX_DefaultHeap()->live_blocks(), shared + 2);
}

// --- Partial copies --------------------------------------------------------------------------

struct PartRow {
    const char* name;
    // first and n are the arguments of partial_clone and count segments, while from and count
    // below are in points. For a Polyline, first 1 and n 2 mean three points from point 1; for a
    // Polysegment they mean four points from point 2.
    int first;
    int n;
    int from;   // the first point copied, or -1 for a null result
    int count;  // the points copied
};

// n segments need n + 1 points, so first + n may be at most 4 here. Asking for no segment from
// point 4 still gives that one point, while one segment from there would need a sixth point and
// gives null. First 1 with the greatest count would overflow if the two were simply added.
TEST_F(LinesTest, PolylinePartialCloneCopiesNSegmentsOrGivesNullOutsideTheLine) {
    // Five points: segments 0 to 3.
    const PartRow rows[] = {
        {"every segment", 0, 4, 0, 5},
        {"one segment at the start", 0, 1, 0, 2},
        {"middle segments", 1, 2, 1, 3},
        {"last segment", 3, 1, 3, 2},
        {"no segment: one point", 2, 0, 2, 1},
        {"no segment at the last point", 4, 0, 4, 1},
        {"one segment past the end", 4, 1, -1, 0},
        {"one segment too many", 0, 5, -1, 0},
        {"starting past the end", 5, 0, -1, 0},
        {"negative first", -1, 1, -1, 0},
        {"negative count", 1, -1, -1, 0},
        {"negative count reaching back", 2, -2, -1, 0},
        {"greatest first", INT32_MAX, 1, -1, 0},
        {"greatest count", 1, INT32_MAX, -1, 0},
        {"least first", INT32_MIN, 1, -1, 0},
    };
    std::vector<Point> world;
    for (int i = 0; i < 5; ++i) {
        // Gives (0,0), (100,-1), (200,-2) and so on. The points all differ, so a copy that starts
        // at the wrong place cannot compare equal.
        world.emplace_back(100 * i, -i);
    }
    // Both classes share the table because their segments are formed alike; they also share the
    // class of the result.
    for (Kind kind : {Kind::polyline, Kind::gouraud}) {
        std::unique_ptr<Polything> line(make(kind, world, 0x00FEDCBAu));
        ASSERT_NE(line, nullptr);
        for (const PartRow& row : rows) {
            SCOPED_TRACE(std::string(name_of(kind)) + ", " + row.name);
            std::unique_ptr<Drawable> part(line->partial_clone(row.first, row.n));
            // A null result ends the row here, which also keeps the -1 from being used as an
            // offset into world further down.
            if (row.from < 0) {
                EXPECT_EQ(part, nullptr);
                continue;
            }
            ASSERT_NE(part, nullptr);
            // Even a shaded line's part is a plain Polyline, without colours.
            EXPECT_EQ(part->type(), &Polyline::_drawable_type_dummy);
            EXPECT_EQ(dynamic_cast<GouraudPolyline*>(part.get()), nullptr);
            EXPECT_EQ(part->color.word(), 0x00FEDCBAu);
            auto* copy = dynamic_cast<Polyline*>(part.get());
            ASSERT_NE(copy, nullptr);
            const auto begin = world.begin() + row.from;
            EXPECT_EQ(text(points_of(*copy)), text(std::vector<Point>(begin, begin + row.count)));
        }
    }
}

TEST_F(LinesTest, GouraudPartialCloneDrawsAsAPlainPolyline) {
    const std::vector<Point> world = {Point(100, 100), Point(500, 100), Point(500, 500)};
    std::unique_ptr<Polything> line(make(Kind::gouraud, world));
    ASSERT_NE(line, nullptr);
    // Segments 0 and 1 are the whole line, so even a complete partial copy loses the shading,
    // where clone would keep it.
    std::unique_ptr<Drawable> part(line->partial_clone(0, 2));
    ASSERT_NE(part, nullptr);
    const std::vector<RecordedCall> calls = draw(*part, false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, Action::polyline);
    EXPECT_TRUE(calls[0].colors.empty());
}

// Segment i starts at point 2i, so first 1 and n 2 copy the four points from point 2 to point 5.
// Starting at INT32_MAX / 2 + 1, which is 2^30, the doubled index would be 2^31 and no longer fit
// in 32 bits, so the range has to be checked in a way that does not overflow.
TEST_F(LinesTest, PolysegmentPartialCloneCopiesNSegmentsOrGivesNullOutsideIt) {
    // Seven points: segments 0 to 2 and an odd last point.
    const PartRow rows[] = {
        {"every segment", 0, 3, 0, 6},
        {"first segment", 0, 1, 0, 2},
        {"middle segment", 1, 1, 2, 2},
        {"last two segments", 1, 2, 2, 4},
        {"last segment", 2, 1, 4, 2},
        {"the odd last point is no segment", 3, 1, -1, 0},
        {"one segment too many", 0, 4, -1, 0},
        {"negative first", -1, 1, -1, 0},
        {"negative count", 1, -1, -1, 0},
        {"greatest first", INT32_MAX, 1, -1, 0},
        {"half the greatest first", INT32_MAX / 2 + 1, 1, -1, 0},
        {"greatest count", 0, INT32_MAX, -1, 0},
        {"least first", INT32_MIN, 1, -1, 0},
    };
    std::vector<Point> world;
    for (int i = 0; i < 7; ++i) {
        world.emplace_back(i, 10 * i);
    }
    // One drawable serves all rows, so a partial copy must leave its source unchanged.
    Polysegment segments(OL_RGB32{0x00000077}, 7, world.data());
    for (const PartRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Drawable> part(segments.partial_clone(row.first, row.n));
        if (row.from < 0) {
            EXPECT_EQ(part, nullptr);
            continue;
        }
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->type(), &Polysegment::_drawable_type_dummy);
        EXPECT_EQ(part->color.word(), 0x00000077u);
        auto* copy = dynamic_cast<Polysegment*>(part.get());
        ASSERT_NE(copy, nullptr);
        const auto begin = world.begin() + row.from;
        EXPECT_EQ(text(points_of(*copy)), text(std::vector<Point>(begin, begin + row.count)));
    }
}

// --- Dump lines ------------------------------------------------------------------------------

TEST_F(LinesTest, DumpLinesNameTheClassAndCountTheArrays) {
    struct Row {
        const char* name;
        Kind kind;
        std::vector<Point> points;
        std::uint32_t color;
        int level;
        std::string line;  // between the indentation and ", this = "
        // The object's own size plus its arrays: points for all three classes, and point colors
        // for the shaded line as well.
        std::size_t bytes;
    };
    // A Polyline's line shows only the first and the last point. The middle one, (30,40), counts
    // towards the number of points and the bytes but is not printed.
    const std::vector<Point> three = {Point(-1, 2), Point(30, 40), Point(5, -600)};
    // Colors are printed as signed 32-bit decimals: 0x00123456 is 1193046, 0xFF000001 is -16777215
    // and 0xFFFFFFFF is -1. With a single point the first and last are the same, so (7,8) appears
    // twice, and without points a fixed text takes their place.
    const Row rows[] = {
        {"Polyline", Kind::polyline, three, 0x00123456u, 2,
         "Polyline: color = 1193046, points = 3, (-1,2)x(5,-600)",
         sizeof(Polyline) + 3 * sizeof(Point)},
        {"Polyline with a negative colour number",
         Kind::polyline,
         {Point(7, 8)},
         0xFF000001u,
         0,
         "Polyline: color = -16777215, points = 1, (7,8)x(7,8)",
         sizeof(Polyline) + sizeof(Point)},
        {"Polyline without points",
         Kind::polyline,
         {},
         0x00000005u,
         1,
         "Polyline: color = 5, points = 0, (no points)",
         sizeof(Polyline)},
        {"Polysegment", Kind::polysegment, three, 0x00ABCDEFu, 1,
         "Polysegment: level  1, points = 3, color = 11259375",
         sizeof(Polysegment) + 3 * sizeof(Point)},
        {"Polysegment without points",
         Kind::polysegment,
         {},
         0xFFFFFFFFu,
         0,
         "Polysegment: level  0, points = 0, color = -1",
         sizeof(Polysegment)},
        {"GouraudPolyline", Kind::gouraud, three, 0x00000001u, 3,
         "GoraudPolyline: level  3, points = 3",
         sizeof(GouraudPolyline) + 3 * sizeof(Point) + 3 * sizeof(OL_RGB32)},
        {"GouraudPolyline without points",
         Kind::gouraud,
         {},
         0x00000001u,
         0,
         "GoraudPolyline: level  0, points = 0",
         sizeof(GouraudPolyline)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Polything> drawable(make(row.kind, row.points, row.color));
        ASSERT_NE(drawable, nullptr);
        std::ostringstream out;
        DisplayListDebug debug{};
        DisplayListDebug& result = drawable->dump(out, row.level, debug);
        // dump returns the very object it was given, so the totals of several calls can be
        // gathered in one place.
        EXPECT_EQ(&result, &debug);
        // The indentation is four spaces per level, so level 0 starts at the margin and level 3 is
        // moved in by twelve.
        EXPECT_EQ(out.str(), std::string(static_cast<std::size_t>(4 * row.level), ' ') + row.line +
                                 ", this = " + address_of(*drawable) + "\n");
        EXPECT_EQ(debug.drawable_bytes, static_cast<std::int32_t>(row.bytes));
        EXPECT_EQ(debug.overhead_bytes, 16);
        // Dumping one drawable adds to the byte totals only and leaves the counts of drawables and
        // groups alone.
        EXPECT_EQ(debug.drawables, 0);
        EXPECT_EQ(debug.groups, 0);
    }
}

// --- Stream records --------------------------------------------------------------------------

TEST_F(LinesTest, RecordsAreTheTagAndThePointPayload) {
    // The second point holds both 32-bit extremes, so the record must keep the full range and the
    // sign of each coordinate.
    const std::vector<Point> world = {Point(1, -2), Point(INT32_MIN, INT32_MAX)};
    Chain chain;
    chain.append(make(Kind::polyline, world, 0x00000011u));
    // A shaded line has no record and is left out of the chain.
    chain.append(make(Kind::gouraud, world, 0x00000022u));
    chain.append(make(Kind::polysegment, world, 0x00000033u));
    ASSERT_EQ(chain.links().size(), 3u);
    KvFsMemoryStream stream;
    // One call on the first drawable writes the records of the whole chain, going past the shaded
    // line in the middle to reach the Polysegment.
    chain.first()->serialize_out(&stream, list());
    // A record is the tag, the number of points, x and y of each point, the color header and the
    // color. That makes eight words for two points, so two records and the single end word come to
    // 17 words, written with the low byte first.
    const std::vector<std::uint32_t> words = {kPolylineTag,
                                              2,
                                              1,
                                              word_of(-2),
                                              word_of(INT32_MIN),
                                              word_of(INT32_MAX),
                                              kColorHeader,
                                              0x11,
                                              kPolysegmentTag,
                                              2,
                                              1,
                                              word_of(-2),
                                              word_of(INT32_MIN),
                                              word_of(INT32_MAX),
                                              kColorHeader,
                                              0x33,
                                              kEnd};
    EXPECT_EQ(stream.bytes(), le_bytes(words));
}

TEST_F(LinesTest, GouraudPolylineAloneWritesNothing) {
    const std::vector<Point> world = {Point(1, 2), Point(3, 4)};
    std::unique_ptr<Polything> line(make(Kind::gouraud, world));
    ASSERT_NE(line, nullptr);
    KvFsMemoryStream stream;
    line->serialize_out(&stream, list());
    // Not even the end word is written when the only drawable in the chain has no record.
    EXPECT_TRUE(stream.bytes().empty());
}

TEST_F(LinesTest, RecordsReadBackThroughTheListsTags) {
    // Three points leave the Polysegment with an unpaired last one. It is not drawn, but the
    // record has to bring it back with the others.
    const std::vector<Point> world = {Point(1, -2), Point(300, 400), Point(-5, 6)};
    for (Kind kind : {Kind::polyline, Kind::polysegment}) {
        SCOPED_TRACE(name_of(kind));
        std::unique_ptr<Polything> original(make(kind, world, 0x00C0FFEEu));
        ASSERT_NE(original, nullptr);
        KvFsMemoryStream stream;
        original->serialize_out(&stream, list());
        std::uint32_t tag = 0;
        // The tag has to be read first, because it decides which class to create. serialize_in
        // then carries on from the word after it.
        ASSERT_TRUE(take_word(stream, tag));
        EXPECT_EQ(tag, kind == Kind::polyline ? kPolylineTag : kPolysegmentTag);
        Chain read(list().create_drawable(static_cast<int>(tag)));
        ASSERT_NE(read.first(), nullptr);
        read.first()->serialize_in(&stream, list());
        // Reading must use up the whole stream, including the end word; stopping early would leave
        // it to be taken for the next record.
        EXPECT_EQ(stream.read_position(), stream.bytes().size());
        EXPECT_EQ(read.first()->type(), original->type());
        EXPECT_EQ(read.first()->color.word(), 0x00C0FFEEu);
        auto* copy = dynamic_cast<Polything*>(read.first());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(text(points_of(*copy)), text(world));
        // It draws what the original draws.
        const std::vector<RecordedCall> from_original = draw(*original, false);
        const std::vector<RecordedCall> from_copy = draw(*copy, false);
        ASSERT_EQ(from_copy.size(), from_original.size());
        for (std::size_t i = 0; i < from_copy.size(); ++i) {
            EXPECT_EQ(text(from_copy[i].points), text(from_original[i].points));
        }
    }
}

}  // namespace
}  // namespace DL
