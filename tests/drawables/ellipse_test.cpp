// The ellipse family: the host's point sampling, segment counts and points, the angle test,
// bounds, drawing through the two elliptical device actions, matching, copies, dump lines,
// the nested stream records and the segment iterator.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/draw_context.h"
#include "dl/drawable.h"
#include "dl/ellipses.h"
#include "dl/elliptical_points.h"
#include "dl/heap.h"
#include "dl/stream.h"
#include "dl/vector_iterator.h"
#include "record_fixture.h"
#include "stream_helpers.h"

namespace DL {
namespace {

using record::Action;
using record::RecordedCall;

using namespace DL::testing;

// Each tag is the first word of a record, and the records nest: a pie record holds a whole arc
// record, tag included, and that holds a whole ellipse record. The constants are spelled out here
// rather than taken from the library, so a change of the stored format shows up as a failing test.
constexpr std::uint32_t kEllipseTag = 0x80000020u;
constexpr std::uint32_t kArcTag = 0x80000040u;
constexpr std::uint32_t kPieTag = 0x80000080u;

// 2π in single precision, the end angle of a whole ellipse.
constexpr float kTwoPi = 6.2831855f;
// Double precision, for the angles passed to the point sampler and for directions. The drawables
// hold their angles in single precision, so tests cast it to float when they build one.
constexpr double kPi = 3.14159265358979323846;

enum class Kind { ellipse, arc, pie, colorized };

// Gives the label for SCOPED_TRACE, so that a failure inside a loop over the kinds says which
// class it belongs to. The last return serves a value outside the enumeration, for which no case
// returns.
const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::ellipse:
            return "Ellipse";
        case Kind::arc:
            return "EllipticalArc";
        case Kind::pie:
            return "EllipticalPie";
        case Kind::colorized:
            return "ColorizedEllipse";
    }
    return "";
}

// The order is significant: EachClassHasItsOwnType indexes its table of expected types with the
// same index as this array, so the two must be changed together.
constexpr Kind kAllKinds[] = {Kind::ellipse, Kind::arc, Kind::pie, Kind::colorized};

// A drawable of the family as the tables describe it. The angles are ignored by Ellipse; the
// outline flag and override colour are ColorizedEllipse's.
struct Shape {
    // Every field has a default, so a table row names only what its case depends on. The rows use
    // designated initializers, which C++ accepts only in declaration order, so moving a field
    // breaks the rows that name it.
    Kind kind = Kind::ellipse;
    Point center{0, 0};
    Coord x_radius = 0;
    Coord y_radius = 0;
    float tilt = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
    // Chooses the route of a ColorizedEllipse: true draws through the elliptical arc action, false
    // through the filled ellipse action. The other kinds never receive it, because make passes it
    // to that one constructor.
    bool outline = true;
    std::uint32_t override_color = 0;
    std::uint32_t color = 0;
};

// Builds the class named by the shape and hands it back through the common base. The list may be
// null for tests that only draw, match or serialize, since those calls are given a list or need
// none. Tests that count or iterate segments need a real one, because the count depends on the
// scale of the list held by the ellipse.
std::unique_ptr<Ellipse> make(DisplayList* list, const Shape& s) {
    const OL_RGB32 color{s.color};
    switch (s.kind) {
        case Kind::ellipse:
            return std::unique_ptr<Ellipse>(
                new Ellipse(list, color, s.center, s.x_radius, s.y_radius, s.tilt));
        case Kind::arc:
            return std::unique_ptr<Ellipse>(new EllipticalArc(list, color, s.center, s.x_radius,
                                                              s.y_radius, s.tilt, s.start, s.end));
        case Kind::pie:
            return std::unique_ptr<Ellipse>(new EllipticalPie(list, color, s.center, s.x_radius,
                                                              s.y_radius, s.tilt, s.start, s.end));
        case Kind::colorized:
            return std::unique_ptr<Ellipse>(
                new ColorizedEllipse(list, color, s.center, s.x_radius, s.y_radius, s.tilt, s.start,
                                     s.end, OL_RGB32{s.override_color}, s.outline));
    }
    // Reached only for a kind outside the enumeration. Callers assert on the pointer before using
    // it, so such a value ends the test instead of dereferencing null.
    return nullptr;
}

// Takes the shape by value, so the caller's row stays as it was. All other fields carry over,
// angles included, which lets one geometry be tried on every class, or a pattern differ from a
// drawable in nothing but its type.
Shape with_kind(Shape shape, Kind kind) {
    shape.kind = kind;
    return shape;
}

// Conversion to unsigned wraps modulo 2^32, which gives the two's complement word found in a
// record: the y radius -2 becomes 0xFFFFFFFE.
std::uint32_t word_of(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ, and a NaN equals
// an identical NaN. It is also how the expected records are built, where a tilt of -1.25 is the
// word 0xBFA00000.
std::uint32_t bits_of(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// Builds the key that remove expects, with the box taken from the pattern's own add_bounds so that
// it agrees with the box of an equal drawable. The key refers to the pattern by address, so the
// pattern has to outlive it.
Search key_for(Drawable& pattern) {
    Bounds box = Bounds::empty();
    pattern.add_bounds(box);
    return Search{&pattern, pattern.type(), box, false};
}

// Serializing the first drawable also writes those linked after it, so the result covers the whole
// chain with its colour words and the closing end word. A lone ColorizedEllipse gives no bytes at
// all, not even the end word.
std::vector<unsigned char> bytes_of_chain(Drawable& first, DisplayList& list) {
    KvFsMemoryStream stream;
    first.serialize_out(&stream, list);
    return stream.bytes();
}

// Floats are compared by their bits, so a value that was rounded on the way fails. The angles go
// through the accessors, which also answer for a plain Ellipse with its fixed whole turn. The
// list, the link, the hidden flag and the extra fields of ColorizedEllipse are not covered; tests
// that care check them separately.
void expect_same_fields(const Ellipse& read, const Ellipse& written) {
    EXPECT_EQ(read.type(), written.type());
    EXPECT_EQ(read.m_center, written.m_center);
    EXPECT_EQ(read.m_xRadius, written.m_xRadius);
    EXPECT_EQ(read.m_yRadius, written.m_yRadius);
    EXPECT_EQ(bits_of(read.m_tilt), bits_of(written.m_tilt));
    EXPECT_EQ(bits_of(read.m_reserved), bits_of(written.m_reserved));
    EXPECT_EQ(bits_of(read.start_angle()), bits_of(written.start_angle()));
    EXPECT_EQ(bits_of(read.end_angle()), bits_of(written.end_angle()));
    EXPECT_EQ(read.color, written.color);
}

// The fixture supplies setup, list(), device and heap. Tests that need another scale change setup
// before their first call of list(), as GeneratedPointsTiltInTheDevicesSpace does; a change made
// later is not what these tests rely on.
class EllipseTest : public testing::RecordFixture {};

// --- Points along an ellipse ------------------------------------------------------------------

TEST(EllipticalPointsTest, SamplesTheTiltedEllipseInEqualSteps) {
    // The angles run from start to end inclusive in count - 1 equal steps, and a count of one
    // gives the start alone. For the quarters row the step is 2π / 4, so point 1 lies at π/2: (10
    // + 0, 20 + 50) = (10, 70). The tilt is applied after the radii: with a tilt of π/2 the first
    // offset (100, 0) turns into (0, 100), which gives (10, 120).
    struct Row {
        const char* name;
        OL_DCI_Point center;
        OL_DCI_Point radii;
        double start;
        double end;
        double tilt;
        std::vector<OL_DCI_Point> points;
    };
    // The rounding row gives 3 · cos(π/4) = 2.12, hence 2. In the saturating rows the offset is
    // about 70.7 while only 10 units are left before the limit, so both coordinates have to clamp
    // instead of wrapping round.
    const Row rows[] = {
        {"one point is the start point",
         {10, 20, 0},
         {100, 50, 0},
         kPi / 2,
         kPi,
         0.0,
         {{10, 70, 0}}},
        {"quarters of an upright ellipse",
         {10, 20, 0},
         {100, 50, 0},
         0.0,
         2 * kPi,
         0.0,
         {{110, 20, 0}, {10, 70, 0}, {-90, 20, 0}, {10, -30, 0}, {110, 20, 0}}},
        {"the tilt turns both axes",
         {10, 20, 0},
         {100, 50, 0},
         0.0,
         kPi,
         kPi / 2,
         {{10, 120, 0}, {-40, 20, 0}, {10, -80, 0}}},
        {"end before start runs backwards",
         {0, 0, 0},
         {100, 100, 0},
         kPi,
         0.0,
         0.0,
         {{-100, 0, 0}, {0, 100, 0}, {100, 0, 0}}},
        {"rounded to nearest", {0, 0, 0}, {3, 3, 0}, kPi / 4, kPi / 4, 0.0, {{2, 2, 0}}},
        {"saturated at the upper limits",
         {INT32_MAX - 10, INT32_MAX - 10, 0},
         {100, 100, 0},
         kPi / 4,
         kPi / 4,
         0.0,
         {{INT32_MAX, INT32_MAX, 0}}},
        {"saturated at the lower limits",
         {INT32_MIN + 10, INT32_MIN + 10, 0},
         {100, 100, 0},
         5 * kPi / 4,
         5 * kPi / 4,
         0.0,
         {{INT32_MIN, INT32_MIN, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int count = static_cast<int>(row.points.size());
        // One element more than requested, all filled with a value that no row expects. The last
        // element shows an overrun, and the 7 in z shows that the sampler writes z as 0 itself
        // rather than leaving it alone.
        std::vector<OL_DCI_Point> points(row.points.size() + 1, OL_DCI_Point{7, 7, 7});
        OX_Generate_Elliptical_Points(row.center, row.radii, row.start, row.end, row.tilt, count,
                                      points.data());
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(points[i], row.points[i]);
        }
        // Nothing is written past the count.
        EXPECT_EQ(points.back(), (OL_DCI_Point{7, 7, 7}));
    }
}

// A count of zero or below has to leave the array untouched, which matters because a step computed
// from count - 1 would be meaningless there. The last call has a positive count but no array; it
// passes by returning.
TEST(EllipticalPointsTest, NoCountOrNoArrayWritesNothing) {
    for (int count : {0, -1}) {
        SCOPED_TRACE(count);
        OL_DCI_Point point{7, 7, 7};
        OX_Generate_Elliptical_Points({0, 0, 0}, {5, 5, 0}, 0.0, 1.0, 0.0, count, &point);
        EXPECT_EQ(point, (OL_DCI_Point{7, 7, 7}));
    }
    OX_Generate_Elliptical_Points({0, 0, 0}, {5, 5, 0}, 0.0, 1.0, 0.0, 3, nullptr);
}

// --- Segment counts and points --------------------------------------------------------------

// The fixture's scale is 0.1, so a world radius of 1000 is 100 device units.
TEST_F(EllipseTest, SegmentCountGrowsWithTheRootOfTheLargerScreenRadius) {
    struct Row {
        const char* name;
        Shape shape;
        // The expected count is 1 + trunc(turns · 4√R), raised to at least 2, where R is the
        // larger radius in device units and turns is the span divided by 2π. For R 100 a whole
        // turn comes to just under 40 in these single-precision constants, so 39 + 1 = 40.
        int segments;
    };
    // The pie's end angle 1.5708 is slightly more than π/2, so its product is 10.00002 and the
    // count is 10 + 1 = 11, where an exact quarter gives 10. Equal angles give 1, and an arc from
    // 2 to 1 gives 1 - 6 = -5; both are raised to 2. The plain ellipses ignore their equal default
    // angles and count as a whole turn.
    const Row rows[] = {
        {"whole, R 100 from x", {.x_radius = 1000, .y_radius = 10}, 40},
        {"whole, R 100 from y", {.x_radius = 10, .y_radius = 1000}, 40},
        {"whole, R 25", {.x_radius = 250, .y_radius = 250}, 20},
        {"whole, R 1", {.x_radius = 10, .y_radius = 10}, 4},
        {"whole, R 0", {.x_radius = 0, .y_radius = 0}, 2},
        {"whole, R 10000", {.x_radius = 100000, .y_radius = 5}, 400},
        {"negative R: its root is not a number", {.x_radius = -1000, .y_radius = -10}, 2},
        {"arc over a whole turn, R 100",
         {.kind = Kind::arc, .x_radius = 1000, .y_radius = 1000, .start = 0.0f, .end = kTwoPi},
         40},
        {"half an ellipse, R 100",
         {.kind = Kind::arc, .x_radius = 1000, .y_radius = 1000, .start = 0.0f, .end = kTwoPi / 2},
         20},
        {"arc with equal angles",
         {.kind = Kind::arc, .x_radius = 1000, .y_radius = 1000, .start = 1.5f, .end = 1.5f},
         2},
        {"arc ending before its start",
         {.kind = Kind::arc, .x_radius = 1000, .y_radius = 1000, .start = 2.0f, .end = 1.0f},
         2},
        {"pie over a quarter, R 100",
         {.kind = Kind::pie, .x_radius = 1000, .y_radius = 1000, .start = 0.0f, .end = 1.5708f},
         11},
        {"colorized whole turn, R 25",
         {.kind = Kind::colorized, .x_radius = 250, .y_radius = 250, .end = kTwoPi},
         20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto ellipse = make(&list(), row.shape);
        ASSERT_NE(ellipse, nullptr);
        EXPECT_EQ(ellipse->get_vector_count(), row.segments);
    }
}

// Regression: the segment count grew without bound with the span of the angles and the screen
// radius: an arc of radius 1e8 over 0..31000 (a 40-byte record) made its iterator allocate
// 2.3 GB, and a radius of INT32_MIN under a flipped y scale gave tens of millions of segments.
TEST_F(EllipseTest, TheSegmentCountIsBoundedWhateverTheRadiiAndAngles) {
    struct Row {
        const char* name;
        Shape shape;
        double zoom;  // device units per world unit; negative flips y
    };
    // Each end fits a float, but their difference is 6.0e38, beyond the largest float of about
    // 3.4e38. The count must therefore cope with a span that overflows in single precision.
    const float kHuge = 3.0e38f;
    // In the first row 4√R is 40000 and the span is about 4934 turns, so without a bound the count
    // would be near 197 million. The remaining rows reach the bound by way of an overflowing or
    // infinite span, or by a radius enlarged by the zoom.
    const Row rows[] = {
        {"radius 1e8 over 0..31000",
         {.kind = Kind::arc, .x_radius = 100000000, .y_radius = 1, .start = 0.0f, .end = 31000.0f},
         1.0},
        {"radius 1e8 over 0..310000",
         {.kind = Kind::arc, .x_radius = 100000000, .y_radius = 1, .start = 0.0f, .end = 310000.0f},
         1.0},
        {"the widest span a float holds",
         {.kind = Kind::pie, .x_radius = 1000, .y_radius = 1000, .start = -kHuge, .end = kHuge},
         1.0},
        {"an infinite span",
         {.kind = Kind::arc,
          .x_radius = 1000,
          .y_radius = 1000,
          .start = 0.0f,
          .end = std::numeric_limits<float>::infinity()},
         1.0},
        {"radius INT32_MIN under a flipped y scale, a hundred times zoomed",
         {.kind = Kind::ellipse, .x_radius = INT32_MIN, .y_radius = INT32_MIN},
         -100.0},
        {"radius INT32_MAX, ten thousand times zoomed",
         {.kind = Kind::ellipse, .x_radius = INT32_MAX, .y_radius = 7},
         10000.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A list of its own for each row: 1000 world units are mapped onto a screen of 1000 ·
        // |zoom| device units. The screen side must be positive, so the sign of the zoom goes into
        // y_factor instead. Under a flipped y a negative world radius becomes a positive device
        // radius, which is what gives the INT32_MIN row its large count.
        DisplayListSetup zoomed = setup;
        zoomed.world_bounds = {0, 0, 1000, 1000};
        const auto side = static_cast<Coord>(1000 * std::abs(row.zoom));
        zoomed.screen_bounds = {0, 0, side, side};
        zoomed.y_factor = row.zoom < 0 ? -1.0 : 1.0;
        DisplayList close_up(zoomed);
        auto ellipse = make(&close_up, row.shape);
        ASSERT_NE(ellipse, nullptr);
        const int count = ellipse->get_vector_count();
        EXPECT_GE(count, 2);
        // An ASSERT on purpose: the iterator below allocates points in proportion to the count, so
        // an unbounded count has to end the test before that allocation is tried.
        ASSERT_LE(count, Ellipse::kMostSegments);
        std::unique_ptr<DrawableVectorIterator> iterator(ellipse->create_vector_iterator(false));
        ASSERT_NE(iterator, nullptr);
        // A new iterator already stands on the first segment, so the walk starts at one and each
        // successful next() adds one. The total has to equal the reported count, bound included.
        int walked = 1;
        while (iterator->next()) {
            ++walked;
        }
        EXPECT_EQ(walked, count);
    }
}

// Whole ellipses keep the count of their screen radius up to a radius of 2^28 device units;
// only larger ones, and arcs winding round many times, meet the bound.
TEST_F(EllipseTest, EveryEllipseUpToTheBoundKeepsItsCount) {
    // With equal world and screen bounds one world unit is one device unit, so each radius below
    // is directly the screen radius in the formula. The largest, 2^28 - 1, gives 4√R just under
    // 65536 and a count of 65536.
    DisplayListSetup one_to_one = setup;
    one_to_one.world_bounds = {0, 0, 1000, 1000};
    one_to_one.screen_bounds = {0, 0, 1000, 1000};
    DisplayList unscaled(one_to_one);
    for (const Coord radius : {Coord{1} << 10, Coord{1} << 20, (Coord{1} << 28) - 1}) {
        SCOPED_TRACE(radius);
        Ellipse ellipse(&unscaled, OL_RGB32{0}, Point(0, 0), radius, radius, 0.0f);
        // The factor -0.15915494 is minus one over 2π, and 1 - trunc(-x) equals 1 + trunc(x). The
        // single-precision constants multiply to slightly less than one turn, which matters when
        // 4√R is whole: for radius 1024 the product is just below 128, so the count is 127 + 1 =
        // 128 and not 129. Keep the constants in this precision when editing.
        const double expected = 1.0 - std::trunc(static_cast<double>(kTwoPi) *
                                                 (4.0 * std::sqrt(static_cast<double>(radius))) *
                                                 static_cast<double>(-0.15915494f));
        EXPECT_EQ(ellipse.get_vector_count(), static_cast<int>(expected));
    }
}

// The count is worked out from the list's scale at the time of the call, so the same ellipse
// answers differently after the screen bounds change. At R 10 the product is 12.65, which is cut
// to 12, plus one makes 13.
TEST_F(EllipseTest, SegmentCountFollowsTheListsCurrentScale) {
    Ellipse ellipse(&list(), OL_RGB32{0}, Point(0, 0), 10, 10, 0.0f);
    EXPECT_EQ(ellipse.get_vector_count(), 4);
    // Ten times the scale: R 10, 4√10 = 12.6.
    list().set_screen_bounds({0, 0, 1000, 1000});
    EXPECT_EQ(ellipse.get_vector_count(), 13);
}

// The device radius is 100, so there are 40 segments and 41 points, the last one repeating the
// first. Ten steps make a quarter turn, which is why the indices checked by hand are multiples of
// ten: point 10 is the centre plus (0, 500).
TEST_F(EllipseTest, GeneratedPointsRunAroundTheEllipseInWorldUnits) {
    Ellipse ellipse(&list(), OL_RGB32{0}, Point(5000, -3000), 1000, 500, 0.0f);
    OL_DCI_Point* points = nullptr;
    int count = 0;
    ellipse.generateVectors(points, count);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(count, 41);
    const struct {
        int index;
        OL_DCI_Point point;
    } expected[] = {
        {0, {6000, -3000, 0}},  {10, {5000, -2500, 0}}, {20, {4000, -3000, 0}},
        {30, {5000, -3500, 0}}, {40, {6000, -3000, 0}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(points[e.index], e.point);
    }
    // Puts every point into the equation of the ellipse. Rounding to whole world units shifts v by
    // at most 0.5 / 500 = 0.001, well inside the tolerance. Rounding in device units instead could
    // shift it by 0.5 / 50 = 0.01, and its square by about 0.02, so points sampled that coarsely
    // would fail.
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const double u = (points[i].x - 5000) / 1000.0;
        const double v = (points[i].y + 3000) / 500.0;
        EXPECT_NEAR(u * u + v * v, 1.0, 0.005);
        EXPECT_EQ(points[i].z, 0);
    }
    // generateVectors allocates the array and leaves it to the caller, who gives it back with this
    // call and not with delete.
    OX_ReleaseMemory(points);
}

// With y twice as large on the device as x, the tilt turns the ellipse in device space: its
// x axis, turned a quarter, points along world y with half the world length.
TEST_F(EllipseTest, GeneratedPointsTiltInTheDevicesSpace) {
    // Set before the first list(), which then has scales 0.1 in x and 0.2 in y. The device radii
    // are 100 and 60. Turned a quarter, the long axis is 100 / 0.2 = 500 world units along y,
    // giving point 0 at (1000, 2500), and the short one is 60 / 0.1 = 600 along x, giving point 10
    // at (400, 2000).
    setup.y_factor = 2.0;
    const Point center(1000, 2000);
    Ellipse ellipse(&list(), OL_RGB32{0}, center, 1000, 300, static_cast<float>(kPi / 2));
    OL_DCI_Point* points = nullptr;
    int count = 0;
    ellipse.generateVectors(points, count);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(count, 41);
    EXPECT_EQ(points[0], (OL_DCI_Point{1000, 2500, 0}));
    EXPECT_EQ(points[10], (OL_DCI_Point{400, 2000, 0}));
    EXPECT_EQ(points[20], (OL_DCI_Point{1000, 1500, 0}));
    EXPECT_EQ(points[30], (OL_DCI_Point{1600, 2000, 0}));
    OX_ReleaseMemory(points);
}

// A quarter turn at R 100 has 10 segments and so 11 points, both ends included. The angles are
// single precision, so the cosine at the start is not quite zero, but a thousand times it is still
// far below half a unit and rounds to 0.
TEST_F(EllipseTest, GeneratedPointsOfAnArcRunFromStartToEnd) {
    EllipticalArc arc(&list(), OL_RGB32{0}, Point(0, 0), 1000, 1000, 0.0f,
                      static_cast<float>(kPi / 2), static_cast<float>(kPi));
    OL_DCI_Point* points = nullptr;
    int count = 0;
    arc.generateVectors(points, count);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(count, arc.get_vector_count() + 1);
    EXPECT_EQ(points[0], (OL_DCI_Point{0, 1000, 0}));
    EXPECT_EQ(points[count - 1], (OL_DCI_Point{-1000, 0, 0}));
    OX_ReleaseMemory(points);
}

// Each coordinate clamps on its own. At point 0 the x coordinate would lie 990 past the upper
// limit and stops there, while y keeps the centre's value; at point 30, three quarters round, y
// stops at the lower limit and x is the centre's.
TEST_F(EllipseTest, GeneratedPointsSaturateNearTheLimits) {
    Ellipse ellipse(&list(), OL_RGB32{0}, Point(INT32_MAX - 10, INT32_MIN + 10), 1000, 1000, 0.0f);
    OL_DCI_Point* points = nullptr;
    int count = 0;
    ellipse.generateVectors(points, count);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(count, 41);
    EXPECT_EQ(points[0], (OL_DCI_Point{INT32_MAX, INT32_MIN + 10, 0}));
    EXPECT_EQ(points[30], (OL_DCI_Point{INT32_MAX - 10, INT32_MIN, 0}));
    OX_ReleaseMemory(points);
}

TEST_F(EllipseTest, GeneratedPointsAreNullWhenMemoryRunsOut) {
    Ellipse ellipse(&list(), OL_RGB32{0}, Point(0, 0), 1000, 1000, 0.0f);
    // Both results start out as values that cannot be mistaken for success or for a cleared
    // result: a pointer that is not null and a count of 99. Only a call that resets them on
    // failure passes.
    OL_DCI_Point* points = reinterpret_cast<OL_DCI_Point*>(&ellipse);
    int count = 99;
    // Zero makes the very next allocation from the default heap fail, and -1 switches the failure
    // off again. It is switched off before the expectations, so that nothing but the call under
    // test runs with a failing heap.
    OX_DefaultHeap()->fail_after(0);
    ellipse.generateVectors(points, count);
    OX_DefaultHeap()->fail_after(-1);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, 0);
}

// --- Angles -----------------------------------------------------------------------------------

TEST_F(EllipseTest, IsWithinBoundsTestsTheDirectionAgainstTheTiltedRange) {
    struct Row {
        const char* name;
        Shape shape;
        // Turned into a unit vector below, so that isWithinBounds has to recover the angle itself.
        // Negative values stand for directions that must be brought into one turn first: -π/2 has
        // to be compared as 4.71.
        double direction;  // radians
        bool within;
    };
    // A whole ellipse contains every direction, whatever its tilt, so the five directions tried on
    // it all expect true.
    const Shape whole{.x_radius = 10, .y_radius = 10, .tilt = 2.0f};
    // The start exceeds the end, so the range runs from 5.5 up to a full turn and on from zero to
    // 0.5. A plain test of start <= angle <= end would accept nothing here, yet 5.7 and 0.3 are
    // inside and 5.0 is not.
    const Shape through_zero{.kind = Kind::arc, .start = 5.5f, .end = 0.5f};
    // The tilt shifts the range to 1.5..2.5. Direction 2.0 is inside it but outside the bare
    // 0.5..1.5, and direction 1.0 is the reverse, so the two rows together show that the tilt is
    // added.
    const Shape tilted{.kind = Kind::arc, .tilt = 1.0f, .start = 0.5f, .end = 1.5f};
    const Shape untilted{.kind = Kind::arc, .start = 0.5f, .end = 1.5f};
    // Both spans fall short of 2π = 6.2832, by about 0.013 here and by about 0.003 in the next
    // one. Only the second is close enough to count as a whole turn, so a direction in its
    // remaining gap is inside, while one in the gap left here is outside. Moving the tolerance
    // beyond either value changes one of the rows.
    const Shape nearly_whole{.kind = Kind::arc, .start = 0.0f, .end = 6.27f};
    const Shape whole_but_a_sliver{.kind = Kind::arc, .start = 0.0f, .end = 6.28f};
    const Shape lower_half{.kind = Kind::arc, .start = 4.0f, .end = 5.0f};
    const Row rows[] = {
        {"whole ellipse, east", whole, 0.0, true},
        {"whole ellipse, north", whole, kPi / 2, true},
        {"whole ellipse, west", whole, kPi, true},
        {"whole ellipse, south", whole, -kPi / 2, true},
        {"whole ellipse, south-east", whole, -kPi / 4, true},
        {"range through zero, east", through_zero, 0.0, true},
        {"range through zero, west", through_zero, kPi, false},
        {"range through zero, just after zero", through_zero, 0.3, true},
        {"range through zero, just before a turn", through_zero, 5.7, true},
        {"range through zero, below its start", through_zero, 5.0, false},
        {"tilted range, inside after the tilt", tilted, 2.0, true},
        {"tilted range, inside only without the tilt", tilted, 1.0, false},
        {"untilted range, inside", untilted, 1.0, true},
        {"span just short of the whole-turn rule, in the gap", nearly_whole, 6.275, false},
        {"span within the whole-turn rule, in the gap", whole_but_a_sliver, 6.2815, true},
        {"negative direction angle, inside", lower_half, -kPi / 2, true},
        {"negative direction angle, outside", lower_half, -kPi / 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto ellipse = make(&list(), row.shape);
        ASSERT_NE(ellipse, nullptr);
        const OL_Vector direction{static_cast<float>(std::cos(row.direction)),
                                  static_cast<float>(std::sin(row.direction)), 0.0f};
        EXPECT_EQ(ellipse->isWithinBounds(direction), row.within);
    }
}

// Results lie in the half-open range from 0 up to, but not including, 2π. 7.0 loses one turn and
// becomes 0.7168, and -20.0 gains four and becomes 5.1327. At 1e8 the number of turns is about 16
// million, where neighbouring floats are a whole turn apart, so no fraction is left and the result
// is 0. Infinities also give 0, but a NaN stays a NaN.
TEST(NormalizeAngleTest, MapsIntoOneTurn) {
    struct Row {
        const char* name;
        float angle;
        float normalized;
    };
    const Row rows[] = {
        {"zero", 0.0f, 0.0f},
        {"one radian", 1.0f, 1.0f},
        {"just below zero", -0.5f, kTwoPi - 0.5f},
        {"above a turn", 7.0f, 0.7168147f},
        {"several turns back", -20.0f, 5.1327412f},
        {"a whole turn: its rounded turns are whole", kTwoPi, 0.0f},
        {"a whole turn back", -kTwoPi, 0.0f},
        {"too large to keep a fraction", 1.0e8f, 0.0f},
        {"infinite", INFINITY, 0.0f},
        {"negative infinite", -INFINITY, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The tolerance is about two float steps at this size. The range checks beside it are
        // exact, because a result equal to 2π would pass the comparison with a nearby value and
        // still break the half-open range.
        const float normalized = Ellipse::normalize_angle(row.angle);
        EXPECT_NEAR(normalized, row.normalized, 1e-6);
        EXPECT_GE(normalized, 0.0f);
        EXPECT_LT(normalized, kTwoPi);
    }
    // 2π − 0.5 exactly, as single precision gives it.
    EXPECT_EQ(bits_of(Ellipse::normalize_angle(-0.5f)), bits_of(5.7831855f));
    EXPECT_TRUE(std::isnan(Ellipse::normalize_angle(NAN)));
}

// --- Bounds -----------------------------------------------------------------------------------

TEST_F(EllipseTest, AddBoundsMergesTheSquareOfTheLargerRadius) {
    struct Row {
        const char* name;
        Bounds before;
        Shape shape;
        Bounds after;
    };
    // The result for a negative larger radius. With centre 5 and radius -3 the edges would come
    // out as 8 and 2, an inverted box, so the expected answer is the whole plane instead.
    const Bounds everything(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    // The box is the centre plus and minus the larger radius on both axes; tilt and angles play no
    // part, so a narrow arc gets the box of its full ellipse. Edges clamp separately: in the row
    // with the largest radius x runs from INT32_MIN, where the lower edge clamps, to INT32_MIN +
    // INT32_MAX = -1, and y from 0 to INT32_MAX.
    const Row rows[] = {
        {"around the origin",
         Bounds::empty(),
         {.x_radius = 10, .y_radius = 4},
         Bounds(-10, -10, 10, 10)},
        {"larger y radius",
         Bounds::empty(),
         {.center = {100, 200}, .x_radius = 5, .y_radius = 20},
         Bounds(80, 180, 120, 220)},
        {"narrow arc bounds the whole ellipse",
         Bounds::empty(),
         {.x_radius = 10, .y_radius = 4, .tilt = 0.3f, .start = 0.0f, .end = 0.1f},
         Bounds(-10, -10, 10, 10)},
        {"merged with a box",
         Bounds(0, 0, 1000, 1000),
         {.x_radius = 10, .y_radius = 4},
         Bounds(-10, -10, 1000, 1000)},
        {"inside a box",
         Bounds(-50, -50, 50, 50),
         {.x_radius = 10, .y_radius = 4},
         Bounds(-50, -50, 50, 50)},
        {"upper x saturates",
         Bounds::empty(),
         {.center = {INT32_MAX - 50, 0}, .x_radius = 100, .y_radius = 100},
         Bounds(INT32_MAX - 150, -100, INT32_MAX, 100)},
        {"lower x saturates",
         Bounds::empty(),
         {.center = {INT32_MIN + 50, 0}, .x_radius = 100, .y_radius = 100},
         Bounds(INT32_MIN, -100, INT32_MIN + 150, 100)},
        {"upper y saturates",
         Bounds::empty(),
         {.center = {0, INT32_MAX - 1}, .x_radius = 2, .y_radius = 1},
         Bounds(-2, INT32_MAX - 3, 2, INT32_MAX)},
        {"lower y saturates",
         Bounds::empty(),
         {.center = {0, INT32_MIN + 1}, .x_radius = 1, .y_radius = 2},
         Bounds(-2, INT32_MIN, 2, INT32_MIN + 3)},
        {"the largest radius at the limits",
         Bounds::empty(),
         {.center = {INT32_MIN, INT32_MAX}, .x_radius = INT32_MAX, .y_radius = 0},
         Bounds(INT32_MIN, 0, -1, INT32_MAX)},
        {"negative radii bound the whole plane",
         Bounds::empty(),
         {.center = {5, 5}, .x_radius = -3, .y_radius = -7},
         everything},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same box is expected of every class, so an override that narrowed it for arcs or
        // pies would fail here. The row's own kind is replaced, which is why the rows leave it
        // out.
        for (Kind kind : kAllKinds) {
            SCOPED_TRACE(kind_name(kind));
            auto ellipse = make(&list(), with_kind(row.shape, kind));
            ASSERT_NE(ellipse, nullptr);
            // A fresh copy for each kind, because add_bounds merges into the box it is given.
            // Reusing one would let the result of an earlier kind hide a missing merge in a later
            // one.
            Bounds box = row.before;
            ellipse->add_bounds(box);
            EXPECT_EQ(box, row.after);
        }
    }
}

// --- Drawing ----------------------------------------------------------------------------------

TEST_F(EllipseTest, EachClassDrawsThroughItsActionAndEntry) {
    struct Row {
        const char* name;
        Kind kind;
        bool outline;
        bool draw_clipped;
        Action action;
        // Which of the action's two entries the call arrives through, which is not always what the
        // drawing method's name suggests: Ellipse and EllipticalArc use the clipped entry even for
        // draw_unclipped. EllipticalPie and ColorizedEllipse follow the method that was called.
        bool entry_clipped;
    };
    const Row rows[] = {
        {"Ellipse unclipped", Kind::ellipse, true, false, Action::elliptical_arc, true},
        {"Ellipse clipped", Kind::ellipse, true, true, Action::elliptical_arc, true},
        {"EllipticalArc unclipped", Kind::arc, true, false, Action::elliptical_arc, true},
        {"EllipticalArc clipped", Kind::arc, true, true, Action::elliptical_arc, true},
        {"EllipticalPie unclipped", Kind::pie, true, false, Action::ellipse, false},
        {"EllipticalPie clipped", Kind::pie, true, true, Action::ellipse, true},
        {"ColorizedEllipse outline unclipped", Kind::colorized, true, false, Action::elliptical_arc,
         false},
        {"ColorizedEllipse outline clipped", Kind::colorized, true, true, Action::elliptical_arc,
         true},
        {"ColorizedEllipse filled unclipped", Kind::colorized, false, false, Action::ellipse,
         false},
        {"ColorizedEllipse filled clipped", Kind::colorized, false, true, Action::ellipse, true},
    };
    const OL_RGB32 color{0x00336699};
    const OL_RGB32 override_color{0xFF0000AA};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Another colour left in the rendition shows that the ellipse sets its own.
        list().rendition()->set_color(OL_RGB32{0x00FFFFFF}, true);
        device.clear();
        // The list is null on purpose: drawing takes the transform and the rendition from the list
        // passed to the draw call. At scale 0.1 the centre (1234, 4567) is rounded from (123.4,
        // 456.7) to (123, 457), on both routes.
        auto ellipse = make(nullptr, {.kind = row.kind,
                                      .center = {1234, 4567},
                                      .x_radius = 1000,
                                      .y_radius = 500,
                                      .tilt = 0.25f,
                                      .start = 0.5f,
                                      .end = 2.5f,
                                      .outline = row.outline,
                                      .override_color = override_color.value,
                                      .color = color.value});
        ASSERT_NE(ellipse, nullptr);
        if (row.draw_clipped) {
            ellipse->draw_clipped(list());
        } else {
            ellipse->draw_unclipped(list());
        }
        const std::vector<RecordedCall> calls = device.calls();
        ASSERT_EQ(calls.size(), 1u);
        const RecordedCall& call = calls[0];
        EXPECT_EQ(call.action, row.action);
        EXPECT_EQ(call.clipped, row.entry_clipped);
        EXPECT_EQ(call.rendition, list().rendition());
        EXPECT_EQ(call.state.color, color);
        ASSERT_EQ(call.points.size(), 1u);
        EXPECT_EQ(call.points[0], (OL_DCI_Point{123, 457, 0}));
        EXPECT_EQ(call.radii, (OL_DCI_Point{100, 50, 0}));
        // A plain Ellipse ignores the angles in the row and reports 0 and the single-precision 2π
        // widened to double. The values 0.25, 0.5 and 2.5 are exact in binary, so the other
        // comparisons need no tolerance after widening.
        const bool whole = row.kind == Kind::ellipse;
        EXPECT_EQ(call.start_angle, whole ? 0.0 : 0.5);
        EXPECT_EQ(call.end_angle, whole ? static_cast<double>(kTwoPi) : 2.5);
        EXPECT_EQ(call.tilt, 0.25);
        const bool colorized = row.kind == Kind::colorized;
        EXPECT_EQ(call.has_color_override, colorized);
        if (colorized) {
            EXPECT_EQ(call.color_override, override_color);
        }
    }
}

// Records the colour pointer the device is handed, which the recording device copies away.
struct OverrideProbe {
    const OL_RGB32* override_color = nullptr;
    int calls = 0;

    // The first argument is the pointer stored beside the functions in the action, here the probe
    // itself. The same function fills all four slots, so the call is counted whichever action and
    // entry a class chooses.
    static void take(void* probe, OL_Rendition*, const OL_DCI_Point&, const OL_DCI_Point&, double,
                     double, double, const OL_RGB32* color) {
        auto* self = static_cast<OverrideProbe*>(probe);
        self->override_color = color;
        ++self->calls;
    }
};

TEST_F(EllipseTest, ColorizedEllipseHandsTheDeviceItsOwnColour) {
    OverrideProbe probe;
    OL_Device_Actions actions = null_device_actions();
    actions.draw_dc_ellipse = {&probe, &OverrideProbe::take, &OverrideProbe::take};
    actions.draw_dc_elliptical_arc = {&probe, &OverrideProbe::take, &OverrideProbe::take};
    OL_Draw_Context* context = OL_Draw_Context::create(actions, OL_Renderer_Options{}, nullptr);
    ASSERT_NE(context, nullptr);
    DisplayListSetup probed = setup;
    probed.draw_context = context;
    DisplayList probed_list(probed);
    // Gives up the test's own reference as soon as the list has been built. The list is drawn on
    // afterwards, so it has to keep the context alive by itself.
    context->release();

    for (Kind kind : kAllKinds) {
        for (bool outline : {true, false}) {
            SCOPED_TRACE(std::string(kind_name(kind)) + (outline ? " outline" : " filled"));
            auto ellipse = make(nullptr, {.kind = kind,
                                          .x_radius = 10,
                                          .y_radius = 10,
                                          .outline = outline,
                                          .override_color = 0xFF});
            ASSERT_NE(ellipse, nullptr);
            // Compares addresses, not colours: ColorizedEllipse must pass the address of its own
            // m_color, so the colour the device reads lives as long as the drawable. The other
            // classes must pass null, which means no override.
            const OL_RGB32* expected = nullptr;
            if (kind == Kind::colorized) {
                expected = &static_cast<ColorizedEllipse*>(ellipse.get())->m_color;
            }
            for (bool clipped : {false, true}) {
                // Assigned in place, because the device actions hold the address of this object.
                // The reset makes both the count and the pointer belong to the single draw that
                // follows.
                probe = OverrideProbe{};
                if (clipped) {
                    ellipse->draw_clipped(probed_list);
                } else {
                    ellipse->draw_unclipped(probed_list);
                }
                EXPECT_EQ(probe.calls, 1);
                EXPECT_EQ(probe.override_color, expected);
            }
        }
    }
}

// One coordinate of the world centre at either end of the 32-bit range is enough for the clipped
// outline of Ellipse and EllipticalArc to draw nothing. Their unclipped drawing, and both methods
// of the other two classes, still make one call.
TEST_F(EllipseTest, ClippedOutlineWithItsCentreAtALimitDrawsNothing) {
    struct Row {
        const char* name;
        Point center;
    };
    const Row rows[] = {
        {"x at the upper limit", Point(INT32_MAX, 500)},
        {"x at the lower limit", Point(INT32_MIN, 500)},
        {"y at the upper limit", Point(500, INT32_MAX)},
        {"y at the lower limit", Point(500, INT32_MIN)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (Kind kind : kAllKinds) {
            SCOPED_TRACE(kind_name(kind));
            auto ellipse = make(nullptr, {.kind = kind,
                                          .center = row.center,
                                          .x_radius = 100,
                                          .y_radius = 100,
                                          .end = 1.0f});
            ASSERT_NE(ellipse, nullptr);
            // Only the outlines of Ellipse and EllipticalArc skip such a centre.
            const bool skips = kind == Kind::ellipse || kind == Kind::arc;
            device.clear();
            ellipse->draw_clipped(list());
            EXPECT_EQ(device.call_count(), skips ? 0u : 1u);
            device.clear();
            ellipse->draw_unclipped(list());
            EXPECT_EQ(device.call_count(), 1u);
        }
    }
}

// The two routes convert a radius differently. At scale 0.1 a world radius of 26 is 2.6 device
// units: clipped drawing rounds it to 3 and unclipped drawing cuts it to 2. Ties go to the even
// neighbour, so 2.5 gives 2 but 3.5 gives 4, and cutting goes toward zero, so -2.6 gives -2.
TEST_F(EllipseTest, ClippedDrawRoundsTheRadiiAndUnclippedDrawTruncates) {
    struct Row {
        const char* name;
        Coord world_radius;
        Coord clipped;
        Coord unclipped;
    };
    const Row rows[] = {
        {"2.6", 26, 3, 2},
        {"2.4", 24, 2, 2},
        {"2.5 ties to even", 25, 2, 2},
        {"3.5 ties to even", 35, 4, 3},
        {"-2.6", -26, -3, -2},
        {"zero", 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (Kind kind : kAllKinds) {
            SCOPED_TRACE(kind_name(kind));
            auto ellipse = make(nullptr, {.kind = kind,
                                          .center = {500, 500},
                                          .x_radius = row.world_radius,
                                          .y_radius = 2 * row.world_radius});
            ASSERT_NE(ellipse, nullptr);
            device.clear();
            // The order fixes which recorded call is which: index 0 is the clipped draw and index
            // 1 the unclipped one.
            ellipse->draw_clipped(list());
            ellipse->draw_unclipped(list());
            const auto calls = device.calls();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].radii.x, row.clipped);
            EXPECT_EQ(calls[1].radii.x, row.unclipped);
            EXPECT_EQ(calls[0].radii.z, 0);
            EXPECT_EQ(calls[1].radii.z, 0);
        }
    }
}

TEST_F(EllipseTest, RadiiBeyondThirtyTwoBitsSaturate) {
    // Ten device units per world unit.
    setup.world_bounds = {0, 0, 10, 10};
    // Multiplied by ten, both radii leave the 32-bit range in opposite directions, so one has to
    // stop at INT32_MAX and the other at INT32_MIN. Converting such a double to an integer without
    // clamping first is undefined in C++.
    Ellipse ellipse(nullptr, OL_RGB32{0}, Point(5, 5), INT32_MAX, -INT32_MAX, 0.0f);
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped" : "unclipped");
        device.clear();
        if (clipped) {
            ellipse.draw_clipped(list());
        } else {
            ellipse.draw_unclipped(list());
        }
        const auto calls = device.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].radii, (OL_DCI_Point{INT32_MAX, INT32_MIN, 0}));
    }
}

// All four drawing methods have to respect the hidden flag, on the original and on the clone that
// inherits it. Showing the clone again and drawing it once proves that the flag, and not the
// geometry, kept the device quiet.
TEST_F(EllipseTest, HiddenEllipseDrawsNothingAndItsCloneIsHidden) {
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(kind_name(kind));
        auto ellipse = make(&list(), {.kind = kind, .x_radius = 10, .y_radius = 10});
        ASSERT_NE(ellipse, nullptr);
        ellipse->hide();
        std::unique_ptr<Drawable> copy(ellipse->clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->is_hidden());
        device.clear();
        for (Drawable* drawable : {static_cast<Drawable*>(ellipse.get()), copy.get()}) {
            drawable->draw_clipped(list());
            drawable->draw_unclipped(list());
            drawable->draw_clipped_selection(list());
            drawable->draw_unclipped_selection(list());
        }
        EXPECT_EQ(device.call_count(), 0u);
        copy->unhide();
        copy->draw_clipped(list());
        EXPECT_EQ(device.call_count(), 1u);
    }
}

// --- Matching ---------------------------------------------------------------------------------

TEST_F(EllipseTest, RemoveMatchesSameClassShapeAndAngles) {
    struct Row {
        const char* name;
        Shape drawable;
        Shape pattern;
        bool matches;
    };
    // The radii differ so that changes can leave the box alone: with an x radius of 11 the larger
    // radius is still 20, and the square in the key stays the same. The fields themselves then
    // have to tell the shapes apart, as they must for the tilt and the angles, which never affect
    // the box.
    const Shape ellipse{.center = {4, 5}, .x_radius = 10, .y_radius = 20, .tilt = 0.5f};
    const Shape arc{.kind = Kind::arc,
                    .center = {4, 5},
                    .x_radius = 10,
                    .y_radius = 20,
                    .tilt = 0.5f,
                    .start = 1.0f,
                    .end = 2.0f};
    // The same geometry and angles as the arc, so only the type separates the two when one serves
    // as the key for the other.
    const Shape pie = with_kind(arc, Kind::pie);
    Shape colorized = with_kind(arc, Kind::colorized);
    colorized.override_color = 0xFF;
    colorized.outline = true;

    // Returns a changed copy, so a row states the one field in which its pattern differs and the
    // base shapes stay intact for the next rows. The NaN row applies the change to both sides,
    // since a NaN compares unequal even to itself.
    auto changed = [](Shape shape, auto change) {
        change(shape);
        return shape;
    };
    const Row rows[] = {
        {"Ellipse, same", ellipse, ellipse, true},
        {"Ellipse, other colour word", ellipse, changed(ellipse, [](Shape& s) { s.color = 9; }),
         true},
        {"Ellipse, other x", ellipse, changed(ellipse, [](Shape& s) { s.center.x = 3; }), false},
        {"Ellipse, other y", ellipse, changed(ellipse, [](Shape& s) { s.center.y = 6; }), false},
        {"Ellipse, other x radius", ellipse, changed(ellipse, [](Shape& s) { s.x_radius = 11; }),
         false},
        {"Ellipse, other y radius", ellipse, changed(ellipse, [](Shape& s) { s.y_radius = 21; }),
         false},
        {"Ellipse, other tilt", ellipse, changed(ellipse, [](Shape& s) { s.tilt = 0.25f; }), false},
        {"Ellipse, a tilt that is not a number never matches",
         changed(ellipse, [](Shape& s) { s.tilt = NAN; }),
         changed(ellipse, [](Shape& s) { s.tilt = NAN; }), false},
        {"Ellipse, EllipticalArc key", ellipse, with_kind(ellipse, Kind::arc), false},
        {"EllipticalArc, same", arc, arc, true},
        {"EllipticalArc, other end angle only", arc, changed(arc, [](Shape& s) { s.end = 2.5f; }),
         false},
        {"EllipticalArc, other start angle only", arc,
         changed(arc, [](Shape& s) { s.start = 0.5f; }), false},
        {"EllipticalArc, other tilt", arc, changed(arc, [](Shape& s) { s.tilt = 0.0f; }), false},
        {"EllipticalArc, Ellipse key", arc, ellipse, false},
        {"EllipticalArc, EllipticalPie key", arc, pie, false},
        {"EllipticalPie, same", pie, pie, true},
        {"EllipticalPie, EllipticalArc key", pie, arc, false},
        {"EllipticalPie, other end angle", pie, changed(pie, [](Shape& s) { s.end = 3.0f; }),
         false},
        {"ColorizedEllipse, same", colorized, colorized, true},
        {"ColorizedEllipse, other colour word", colorized,
         changed(colorized, [](Shape& s) { s.color = 3; }), true},
        {"ColorizedEllipse, other outline flag", colorized,
         changed(colorized, [](Shape& s) { s.outline = false; }), false},
        {"ColorizedEllipse, other colour", colorized,
         changed(colorized, [](Shape& s) { s.override_color = 0xFE; }), false},
        {"ColorizedEllipse, other end angle", colorized,
         changed(colorized, [](Shape& s) { s.end = 2.5f; }), false},
        {"ColorizedEllipse, other radius", colorized,
         changed(colorized, [](Shape& s) { s.x_radius = 1; }), false},
        {"ColorizedEllipse, EllipticalArc key", colorized, arc, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto drawable = make(&list(), row.drawable);
        // Built without a list, unlike the drawable it is matched against. The colour word plays
        // no part either, but the override colour and the outline flag of ColorizedEllipse do.
        auto pattern = make(nullptr, row.pattern);
        ASSERT_NE(drawable, nullptr);
        ASSERT_NE(pattern, nullptr);
        // Neither the list nor the reserved word takes part.
        pattern->m_reserved = 1.0f;
        Search key = key_for(*pattern);
        // For a single drawable remove only reports whether it matches. The drawable still belongs
        // to the test afterwards, and its link must stay null in either case.
        EXPECT_EQ(drawable->remove(key), row.matches);
        EXPECT_EQ(drawable->next, nullptr);
    }
}

TEST_F(EllipseTest, EachClassHasItsOwnType) {
    // A type is the address of a static member that each class declares for itself. If a class
    // left out its own, the name would resolve to its base's member and the comparison of pairs
    // below would find two equal addresses.
    const void* expected[] = {&Ellipse::_drawable_type_dummy, &EllipticalArc::_drawable_type_dummy,
                              &EllipticalPie::_drawable_type_dummy,
                              &ColorizedEllipse::_drawable_type_dummy};
    for (std::size_t i = 0; i < std::size(kAllKinds); ++i) {
        SCOPED_TRACE(kind_name(kAllKinds[i]));
        auto ellipse = make(nullptr, {.kind = kAllKinds[i]});
        ASSERT_NE(ellipse, nullptr);
        EXPECT_EQ(ellipse->type(), expected[i]);
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(expected[j], expected[i]);
        }
    }
}

// --- Copies -----------------------------------------------------------------------------------

class InfoStub : public Extra_Drawable_Info {
public:
    // Its only purpose is to give the original an info pointer that is not null, so that a clone
    // carrying it over would be noticed.
    bool should_draw() override { return true; }
};

// The clone keeps the geometry, angles, colours, outline flag and list of the original. It starts
// with no link, no info and a reserved word of zero, so it can be placed in another chain without
// dragging the original's neighbours along.
TEST_F(EllipseTest, CloneCopiesEverythingButLinkInfoAndReservedWord) {
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(kind_name(kind));
        auto original = make(&list(), {.kind = kind,
                                       .center = {-7, 9},
                                       .x_radius = 30,
                                       .y_radius = 40,
                                       .tilt = 0.75f,
                                       .start = 1.25f,
                                       .end = 3.5f,
                                       .outline = false,
                                       .override_color = 0xFFABCDEF,
                                       .color = 0x00123456});
        ASSERT_NE(original, nullptr);
        InfoStub info;
        Ellipse neighbour(nullptr, OL_RGB32{0}, Point(0, 0), 0, 0, 0.0f);
        original->set_drawable_info(&info);
        original->next = &neighbour;
        original->m_reserved = 2.0f;

        std::unique_ptr<Drawable> copy(original->clone());
        // The neighbour is a local declared after the original and is therefore destroyed first.
        // Clearing the link here keeps the original from pointing at it during its own
        // destruction.
        original->next = nullptr;
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), original.get());
        EXPECT_EQ(copy->next, nullptr);
        EXPECT_EQ(copy->info, nullptr);
        EXPECT_FALSE(copy->is_hidden());
        auto* ellipse_copy = dynamic_cast<Ellipse*>(copy.get());
        ASSERT_NE(ellipse_copy, nullptr);
        EXPECT_EQ(ellipse_copy->m_reserved, 0.0f);
        EXPECT_EQ(ellipse_copy->m_pDisplayList, &list());
        // The reserved word has just been shown to be zero in the copy. It is set equal here
        // because expect_same_fields compares it too and would otherwise report this intended
        // difference.
        ellipse_copy->m_reserved = original->m_reserved;
        expect_same_fields(*ellipse_copy, *original);
        if (kind == Kind::colorized) {
            auto* colorized = dynamic_cast<ColorizedEllipse*>(copy.get());
            ASSERT_NE(colorized, nullptr);
            EXPECT_EQ(colorized->m_color, OL_RGB32{0xFFABCDEF});
            EXPECT_FALSE(colorized->m_bOutline);
        }
        // The copy matches the original.
        Search key = key_for(*original);
        EXPECT_TRUE(copy->remove(key));
    }
}

TEST_F(EllipseTest, CloneAndIteratorAreNullWhenMemoryRunsOut) {
    OlvaneHeap* default_heap = OX_DefaultHeap();
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(kind_name(kind));
        auto ellipse = make(&list(), {.kind = kind, .x_radius = 1000, .y_radius = 1000});
        ASSERT_NE(ellipse, nullptr);
        // Taken once the ellipse exists, so the check at the end of the loop counts only blocks
        // left over from the failed attempts.
        const std::uint64_t before = default_heap->live_blocks();

        default_heap->fail_after(0);
        Drawable* copy = ellipse->clone();
        default_heap->fail_after(-1);
        EXPECT_EQ(copy, nullptr);
        // Deleting null does nothing, so this matters only when the expectation above fails and a
        // copy was made after all. It keeps that failure from also leaving a block behind.
        delete copy;

        struct Case {
            const char* name;
            std::int64_t allocations;
        };
        // With 0 the iterator object itself cannot be allocated. With 1 the object is made but its
        // points are not, so create_vector_iterator has to give the half-built iterator back
        // before returning null; the comparison of live blocks below notices if it does not.
        for (const Case& c : {Case{"no iterator", 0}, Case{"iterator without its points", 1}}) {
            SCOPED_TRACE(c.name);
            default_heap->fail_after(c.allocations);
            DrawableVectorIterator* iterator = ellipse->create_vector_iterator(false);
            default_heap->fail_after(-1);
            EXPECT_EQ(iterator, nullptr);
            delete iterator;
        }
        EXPECT_EQ(default_heap->live_blocks(), before);
    }
}

// --- Dump -------------------------------------------------------------------------------------

TEST_F(EllipseTest, DumpLineNamesTheClassAndCountsItsSize) {
    struct Row {
        Kind kind;
        int level;
        const char* label;
        std::size_t size;
    };
    // The size has to be that of the actual class and not of Ellipse, so each row takes sizeof of
    // its own class. The labels are compared letter for letter, including the two spaces before
    // the level.
    const Row rows[] = {
        {Kind::ellipse, 1, "Ellipse: level  ", sizeof(Ellipse)},
        {Kind::arc, 1, "EllipsticalArc: level  ", sizeof(EllipticalArc)},
        {Kind::pie, 1, "EllipticalPie: level  ", sizeof(EllipticalPie)},
        {Kind::colorized, 1, "ColorizedEllipse: level  ", sizeof(ColorizedEllipse)},
        {Kind::arc, 0, "EllipsticalArc: level  ", sizeof(EllipticalArc)},
        {Kind::pie, 3, "EllipticalPie: level  ", sizeof(EllipticalPie)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(kind_name(row.kind)) + " at level " + std::to_string(row.level));
        auto ellipse = make(&list(), {.kind = row.kind});
        ASSERT_NE(ellipse, nullptr);
        std::ostringstream out;
        DisplayListDebug debug{};
        DisplayListDebug& result = ellipse->dump(out, row.level, debug);
        EXPECT_EQ(&result, &debug);
        // Four spaces of indent for each level, the label, the level, and the address as a signed
        // decimal number: level 3 starts with 12 spaces. The address is that of the Drawable base,
        // hence the cast before it is turned into an integer.
        const std::string expected =
            std::string(4 * static_cast<std::size_t>(row.level), ' ') + row.label +
            std::to_string(row.level) + ", this = " +
            std::to_string(reinterpret_cast<std::intptr_t>(static_cast<Drawable*>(ellipse.get()))) +
            "\n";
        EXPECT_EQ(out.str(), expected);
        // The totals start from zero, so they show exactly what one dump adds: the size of the
        // object and 16 bytes of overhead. The counts of drawables and groups must stay at zero,
        // since dump leaves them alone.
        EXPECT_EQ(debug.drawable_bytes, static_cast<std::int32_t>(row.size));
        EXPECT_EQ(debug.overhead_bytes, 16);
        EXPECT_EQ(debug.drawables, 0);
        EXPECT_EQ(debug.groups, 0);
        EXPECT_EQ(debug.group_bytes, 0);
    }
}

// --- Stream records ---------------------------------------------------------------------------

const Shape kStreamed{.center = {-123456, 0x01020304},
                      .x_radius = 1000,
                      .y_radius = -2,
                      .tilt = -1.25f,
                      .start = 0.5f,
                      .end = 6.0f,
                      .color = 0xFF445566};
// Not zero, because a newly made ellipse has a reserved word of zero, and a reader that dropped
// the word could not be told from one that kept it.
constexpr float kReserved = 0.75f;

// Seven words, 28 bytes: the tag, the centre, the two radii, the tilt and the reserved word. The
// colour is missing on purpose, since it follows the complete record as a header word and a value,
// after any outer records have been opened.
std::vector<std::uint32_t> ellipse_words(const Shape& s, float reserved) {
    return {kEllipseTag,         word_of(s.center.x), word_of(s.center.y), word_of(s.x_radius),
            word_of(s.y_radius), bits_of(s.tilt),     bits_of(reserved)};
}

// The arc's own words come first and the complete ellipse record follows, tag included: 3 + 7 = 10
// words, 40 bytes.
std::vector<std::uint32_t> arc_words(const Shape& s, float reserved) {
    std::vector<std::uint32_t> words = {kArcTag, bits_of(s.start), bits_of(s.end)};
    const auto inner = ellipse_words(s, reserved);
    words.insert(words.end(), inner.begin(), inner.end());
    return words;
}

// A pie adds nothing but its tag in front of the arc record, giving 11 words or 44 bytes.
std::vector<std::uint32_t> pie_words(const Shape& s, float reserved) {
    std::vector<std::uint32_t> words = {kPieTag};
    const auto inner = arc_words(s, reserved);
    words.insert(words.end(), inner.begin(), inner.end());
    return words;
}

TEST_F(EllipseTest, EachRecordIsWrittenWordForWord) {
    struct Row {
        Kind kind;
        std::vector<std::uint32_t> record;
        // Written out by hand instead of being derived from the record, so that a mistake in the
        // helpers that build the expected words cannot confirm itself.
        std::size_t bytes_before_header;
    };
    const Row rows[] = {
        {Kind::ellipse, ellipse_words(kStreamed, kReserved), 28},
        {Kind::arc, arc_words(kStreamed, kReserved), 40},
        {Kind::pie, pie_words(kStreamed, kReserved), 44},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(kind_name(row.kind));
        auto ellipse = make(&list(), with_kind(kStreamed, row.kind));
        ASSERT_NE(ellipse, nullptr);
        ellipse->m_reserved = kReserved;
        EXPECT_EQ(row.record.size() * 4, row.bytes_before_header);
        std::vector<std::uint32_t> words = row.record;
        // What follows a single record: the colour header, the colour, and the end word that
        // closes the chain.
        words.insert(words.end(), {kColorHeader, kStreamed.color, kEnd});
        EXPECT_EQ(bytes_of_chain(*ellipse, list()), le_bytes(words));
    }
}

TEST_F(EllipseTest, ColorizedEllipseWritesAndReadsNothing) {
    ColorizedEllipse colorized(&list(), OL_RGB32{1}, Point(2, 3), 4, 5, 0.5f, 1.0f, 2.0f,
                               OL_RGB32{6}, true);
    EXPECT_TRUE(bytes_of_chain(colorized, list()).empty());

    // A complete and readable arc record, so nothing about the input stops the read. The position
    // must still be 4, just behind the tag taken by the test, and the fields must keep the values
    // given to the constructor.
    std::vector<std::uint32_t> words = arc_words(kStreamed, kReserved);
    words.insert(words.end(), {kColorHeader, 7, kEnd});
    const std::vector<unsigned char> bytes = le_bytes(words);
    KvFsMemoryStream stream(bytes.data(), bytes.size());
    std::uint32_t tag = 0;
    ASSERT_TRUE(take_word(stream, tag));
    colorized.serialize_in(&stream, list());
    EXPECT_EQ(stream.read_position(), 4u);
    EXPECT_EQ(colorized.m_center, Point(2, 3));
    EXPECT_EQ(colorized.m_startAngle, 1.0f);
    EXPECT_EQ(colorized.color.word(), 1u);
}

// Of three linked drawables only the first and the last reach the stream. The middle one leaves
// neither a record nor a colour pair, and it does not end the chain. The colour is repeated for
// the pie although it equals the ellipse's.
TEST_F(EllipseTest, ColorizedEllipseInsideAChainIsLeftOut) {
    Chain chain;
    chain.append(make(&list(), with_kind(kStreamed, Kind::ellipse)).release());
    chain.append(make(&list(), with_kind(kStreamed, Kind::colorized)).release());
    chain.append(make(&list(), with_kind(kStreamed, Kind::pie)).release());
    ASSERT_EQ(chain.links().size(), 3u);
    std::vector<std::uint32_t> words = ellipse_words(kStreamed, 0.0f);
    words.insert(words.end(), {kColorHeader, kStreamed.color});
    const auto pie = pie_words(kStreamed, 0.0f);
    words.insert(words.end(), pie.begin(), pie.end());
    words.insert(words.end(), {kColorHeader, kStreamed.color, kEnd});
    EXPECT_EQ(bytes_of_chain(*chain.first(), list()), le_bytes(words));
}

TEST_F(EllipseTest, EllipticalPieRoundTripKeepsEveryFieldAndTakesTheReadingList) {
    auto written = make(nullptr, with_kind(kStreamed, Kind::pie));
    ASSERT_NE(written, nullptr);
    written->m_reserved = kReserved;
    // A hidden drawable is written like a visible one and read back visible.
    written->hide();
    KvFsMemoryStream stream;
    written->serialize_out(&stream, list());

    // A second list, separate from the one used for writing, so the final check can tell which
    // list the drawable received. The written pie has no list at all.
    DisplayList reader(setup);
    std::uint32_t tag = 0;
    // The tag has to be taken from the stream first: it chooses the class in create_drawable, and
    // serialize_in starts at the word behind it. Without this step every field would be read one
    // word too early.
    ASSERT_TRUE(take_word(stream, tag));
    EXPECT_EQ(tag, kPieTag);
    std::unique_ptr<Drawable> made(reader.create_drawable(static_cast<int>(tag)));
    ASSERT_NE(made, nullptr);
    made->serialize_in(&stream, reader);
    // The whole stream is used up, which includes the colour pair and the end word behind the
    // 44-byte record.
    EXPECT_EQ(stream.read_position(), stream.bytes().size());
    EXPECT_FALSE(stream.read_failed());
    auto* read = dynamic_cast<EllipticalPie*>(made.get());
    ASSERT_NE(read, nullptr);
    expect_same_fields(*read, *written);
    EXPECT_EQ(read->m_pDisplayList, &reader);
    EXPECT_EQ(read->next, nullptr);
    EXPECT_FALSE(read->is_hidden());
}

// A record carries no list: the ellipse takes the one reading it, even into a blank made
// without one.
TEST_F(EllipseTest, ReadingGivesTheReadingListToABlankWithoutOne) {
    // ColorizedEllipse is left out because it reads nothing from a stream.
    for (Kind kind : {Kind::ellipse, Kind::arc, Kind::pie}) {
        SCOPED_TRACE(kind_name(kind));
        auto written = make(&list(), with_kind(kStreamed, kind));
        ASSERT_NE(written, nullptr);
        KvFsMemoryStream stream;
        written->serialize_out(&stream, list());

        std::uint32_t tag = 0;
        ASSERT_TRUE(take_word(stream, tag));
        auto blank = make(nullptr, {.kind = kind});
        ASSERT_NE(blank, nullptr);
        blank->serialize_in(&stream, list());
        EXPECT_EQ(stream.read_position(), stream.bytes().size());
        // An ASSERT, because the segment count below needs a list to take the scale from.
        ASSERT_EQ(blank->m_pDisplayList, &list());
        expect_same_fields(*blank, *written);
        EXPECT_EQ(blank->get_vector_count(), written->get_vector_count());
    }
}

TEST_F(EllipseTest, ChainOfTheThreeRecordsReadsBackClassByClass) {
    const Kind kinds[] = {Kind::pie, Kind::ellipse, Kind::arc, Kind::pie};
    Chain chain;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        Shape shape = with_kind(kStreamed, kinds[i]);
        // Centre, end angle and colour vary with the position, so records that were swapped,
        // skipped or read with another's colour cannot compare equal. The colours run from 1 to 4.
        // The end angle has no effect on the plain ellipse at position 1.
        shape.center.x += static_cast<Coord>(i);
        shape.end += static_cast<float>(i);
        shape.color = static_cast<std::uint32_t>(i + 1);
        chain.append(make(&list(), shape).release());
    }
    ASSERT_EQ(chain.links().size(), std::size(kinds));
    const std::vector<unsigned char> bytes = bytes_of_chain(*chain.first(), list());

    KvFsMemoryStream stream(bytes.data(), bytes.size());
    std::uint32_t tag = 0;
    ASSERT_TRUE(take_word(stream, tag));
    Chain read(list().create_drawable(static_cast<int>(tag)));
    ASSERT_NE(read.first(), nullptr);
    // Reading into the first drawable builds the rest of the chain as well: further records are
    // created and linked until the end word is met. Only the first has to be created by the
    // caller.
    read.first()->serialize_in(&stream, list());
    EXPECT_EQ(stream.read_position(), bytes.size());
    const auto written_links = chain.links();
    const auto read_links = read.links();
    ASSERT_EQ(read_links.size(), written_links.size());
    for (std::size_t i = 0; i < read_links.size(); ++i) {
        SCOPED_TRACE(i);
        // The cast to the common base is enough here, as expect_same_fields compares the types and
        // so catches a link of another class in the family.
        auto* got = dynamic_cast<Ellipse*>(read_links[i]);
        auto* want = dynamic_cast<Ellipse*>(written_links[i]);
        ASSERT_NE(got, nullptr);
        ASSERT_NE(want, nullptr);
        expect_same_fields(*got, *want);
        EXPECT_EQ(got->m_pDisplayList, &list());
    }
}

TEST_F(EllipseTest, InnerTagsAreSkippedUnexamined) {
    std::vector<std::uint32_t> words = pie_words(kStreamed, kReserved);
    // The arc's tag follows the pie's, the ellipse's follows the two angles.
    words[1] = 0;
    words[4] = 0xFFFFFFFFu;
    words.insert(words.end(), {kColorHeader, kStreamed.color, kEnd});
    const std::vector<unsigned char> bytes = le_bytes(words);
    KvFsMemoryStream stream(bytes.data(), bytes.size());
    std::uint32_t tag = 0;
    ASSERT_TRUE(take_word(stream, tag));
    EllipticalPie pie(nullptr, OL_RGB32{0}, Point(0, 0), 0, 0, 0.0f, 0.0f, 0.0f);
    pie.serialize_in(&stream, list());
    // Reaching the end shows that each altered word was passed over as exactly one word. Were a
    // tag examined, or not skipped, the fields behind it would be lost or shifted.
    EXPECT_EQ(stream.read_position(), bytes.size());
    auto expected = make(nullptr, with_kind(kStreamed, Kind::pie));
    ASSERT_NE(expected, nullptr);
    expected->m_reserved = kReserved;
    expect_same_fields(pie, *expected);
}

// Every prefix of a pie record followed by a second one: the reader never crashes and leaks
// nothing.
TEST_F(EllipseTest, TruncatedRecordsAreReadSafely) {
    std::vector<std::uint32_t> words = pie_words(kStreamed, kReserved);
    words.insert(words.end(), {kColorHeader, 1});
    const auto second = arc_words(kStreamed, kReserved);
    words.insert(words.end(), second.begin(), second.end());
    words.insert(words.end(), {kColorHeader, 2, kEnd});
    const std::vector<unsigned char> full = le_bytes(words);
    // Makes the list exist before the baseline is taken, so its own blocks are not mistaken for a
    // leak in the first round.
    list();
    const std::uint64_t baseline = heap.live_blocks();
    // The full data is 26 words or 104 bytes, and every length from 0 to 104 is tried, so the cut
    // falls between words as well as inside them.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        KvFsMemoryStream stream(full.data(), length);
        std::uint32_t tag = 0;
        // The result is ignored because prefixes under four bytes hold no tag. The drawable is
        // created from the known tag instead, so that serialize_in is exercised on those lengths
        // too.
        take_word(stream, tag);
        Chain read(list().create_drawable(static_cast<int>(kPieTag)));
        ASSERT_NE(read.first(), nullptr);
        read.first()->serialize_in(&stream, list());
        EXPECT_LE(stream.read_position(), length);
        // How many drawables a shortened stream yields is left open; only the complete one has to
        // give both.
        if (length == full.size()) {
            EXPECT_EQ(read.links().size(), 2u);
        }
        // Frees everything the round created, so the block count must return to the baseline
        // before the next length is tried.
        read.clear();
        EXPECT_EQ(heap.live_blocks(), baseline);
    }
}

TEST_F(EllipseTest, CreateDrawableMakesBlankEllipsesOnTheListHeap) {
    struct Row {
        std::uint32_t tag;
        Kind kind;
        void* type;
    };
    const Row rows[] = {
        {kEllipseTag, Kind::ellipse, &Ellipse::_drawable_type_dummy},
        {kArcTag, Kind::arc, &EllipticalArc::_drawable_type_dummy},
        {kPieTag, Kind::pie, &EllipticalPie::_drawable_type_dummy},
    };
    list();
    for (const Row& row : rows) {
        SCOPED_TRACE(kind_name(row.kind));
        const std::uint64_t before = heap.live_blocks();
        std::unique_ptr<Drawable> made(list().create_drawable(static_cast<int>(row.tag)));
        ASSERT_NE(made, nullptr);
        // Exactly one more block on the list's heap: the drawable comes from there, and a blank
        // ellipse allocates nothing besides itself.
        EXPECT_EQ(heap.live_blocks(), before + 1);
        EXPECT_EQ(made->type(), row.type);
        auto* ellipse = dynamic_cast<Ellipse*>(made.get());
        ASSERT_NE(ellipse, nullptr);
        EXPECT_EQ(ellipse->m_pDisplayList, &list());
        // A blank has the same fields as one built from a default shape: zero centre, radii, tilt,
        // angles and colour. The temporary drawable lives until the end of the full expression, so
        // the reference into it is valid during the comparison.
        expect_same_fields(*ellipse, *make(nullptr, {.kind = row.kind}));
        EXPECT_FALSE(made->is_hidden());
    }
    // ColorizedEllipse has no record, so no tag names it; the tag between pie and arc is free.
    EXPECT_EQ(list().create_drawable(static_cast<int>(0x80000030u)), nullptr);
}

// --- Segment iterator -------------------------------------------------------------------------

// The segments that generateVectors gives, as the iterator should hand them out.
std::vector<Vector> segments_of(const Ellipse& ellipse) {
    OL_DCI_Point* points = nullptr;
    int count = 0;
    ellipse.generateVectors(points, count);
    std::vector<Vector> segments;
    // Neighbouring points are paired, so n points give n - 1 segments and each segment starts
    // where the one before it ended. Writing the condition as i + 1 < count also leaves the list
    // empty when there are no points.
    for (int i = 0; i + 1 < count; ++i) {
        segments.push_back(
            Vector{Point(points[i].x, points[i].y), Point(points[i + 1].x, points[i + 1].y)});
    }
    OX_ReleaseMemory(points);
    return segments;
}

void expect_segment(const Vector* got, const Vector& want) {
    // An ASSERT inside a helper leaves only the helper, not the test that called it. It is here to
    // keep the two lines below from reading through null.
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->start, want.start);
    EXPECT_EQ(got->end, want.end);
}

TEST_F(EllipseTest, IteratorStepsBothWaysAndStopsAtBothEnds) {
    // R 1: four segments.
    EllipticalArc arc(&list(), OL_RGB32{0}, Point(300, 400), 10, 10, 0.0f, 0.0f, kTwoPi);
    const std::vector<Vector> segments = segments_of(arc);
    ASSERT_EQ(segments.size(), 4u);
    std::unique_ptr<DrawableVectorIterator> iterator(arc.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    EXPECT_FALSE(iterator->is_done());
    expect_segment(iterator->current_vector(), segments[0]);

    // From the first segment, next() hands out segments 1 to 3. The call after that returns null
    // and puts the iterator past the end, where more calls change nothing.
    for (std::size_t i = 1; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        expect_segment(iterator->next(), segments[i]);
        EXPECT_FALSE(iterator->is_done());
    }
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_TRUE(iterator->is_done());
    EXPECT_EQ(iterator->next(), nullptr);
    // Back from past the end: the last segment again.
    expect_segment(iterator->prev(), segments[3]);
    EXPECT_FALSE(iterator->is_done());
    // The decrement in the condition makes the body see 2, 1 and 0, which are the segments before
    // the last one just returned.
    for (std::size_t i = 3; i-- > 0;) {
        SCOPED_TRACE(i);
        expect_segment(iterator->prev(), segments[i]);
    }
    // Stepping back from the first segment returns null and marks the iterator as done, but its
    // place remains the first segment, so the next() below gives segment 1. The other end differs:
    // past the end is a place of its own, and prev() from there gives the last segment itself.
    EXPECT_EQ(iterator->prev(), nullptr);
    EXPECT_TRUE(iterator->is_done());
    EXPECT_EQ(iterator->prev(), nullptr);
    // Forward again from the start.
    expect_segment(iterator->next(), segments[1]);
}

// The points are computed when the iterator is made, so a later change of scale alters neither
// their number nor their position. The ellipse itself moves on to 40 segments, while the iterator
// still walks its 4.
TEST_F(EllipseTest, IteratorKeepsThePointsOfTheScaleItWasMadeAt) {
    Ellipse ellipse(&list(), OL_RGB32{0}, Point(0, 0), 10, 10, 0.0f);
    const std::vector<Vector> segments = segments_of(ellipse);
    ASSERT_EQ(segments.size(), 4u);
    std::unique_ptr<DrawableVectorIterator> iterator(ellipse.create_vector_iterator(true));
    ASSERT_NE(iterator, nullptr);
    // A hundred times the scale would give 40 segments to a new iterator.
    list().set_screen_bounds({0, 0, 10000, 10000});
    ASSERT_EQ(ellipse.get_vector_count(), 40);
    std::size_t walked = 1;
    while (iterator->next()) {
        ++walked;
    }
    EXPECT_EQ(walked, segments.size());
    expect_segment(iterator->prev(), segments.back());
}

// Hiding affects drawing only. With R 25 and a whole turn each class has 4 · 5 = 20 segments; the
// full angles are given so that the arc, the pie and the colorized ellipse match the plain one,
// which ignores them.
TEST_F(EllipseTest, HiddenEllipseIsStillIterated) {
    for (Kind kind : kAllKinds) {
        SCOPED_TRACE(kind_name(kind));
        auto ellipse =
            make(&list(),
                 {.kind = kind, .x_radius = 250, .y_radius = 250, .start = 0.0f, .end = kTwoPi});
        ASSERT_NE(ellipse, nullptr);
        ellipse->hide();
        EXPECT_FALSE(ellipse->supports_fast_vector_iterator());
        std::unique_ptr<DrawableVectorIterator> iterator(ellipse->create_vector_iterator(false));
        ASSERT_NE(iterator, nullptr);
        int walked = 1;
        while (iterator->next()) {
            ++walked;
        }
        EXPECT_EQ(walked, 20);
    }
}

}  // namespace
}  // namespace DL
