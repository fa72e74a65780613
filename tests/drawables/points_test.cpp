// Polydot, Polymarker and RowOfDots: drawing (wide dots as squares), segments, matching,
// copies, dump lines and the Polydot stream record.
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

// A Polydot record opens with this word. The top bit is set, so the value doesn't fit a signed int
// and turns negative when it is cast for create_drawable().
constexpr std::uint32_t kPolydotTag = 0x80000100u;

// The device point of each call, in call order.
std::vector<OL_DCI_Point> first_points(const std::vector<RecordedCall>& calls) {
    // The result keeps one entry per call, so its order and length can be compared directly with a
    // row of expected pixels.
    std::vector<OL_DCI_Point> points;
    for (const RecordedCall& call : calls) {
        // A call recorded without points becomes (-1, -1, -1). Reading points[0] of an empty
        // vector would be undefined, and skipping the call would shift the later entries.
        points.push_back(call.points.empty() ? OL_DCI_Point{-1, -1, -1} : call.points[0]);
    }
    return points;
}

// Tests set the line weight and the square-points flag on the list, call draw() with and without
// clipping, and compare the recorded calls with expected device points.
class PointsTest : public RecordFixture {
protected:
    // The weight belongs to the list's rendition, not to the drawable, so a test sets it before
    // draw() and it stays in force for the draws that follow.
    void set_weight(int weight) { list().rendition()->set_line_weight(weight, true); }

    // Uses the list's own conversion, so an expected pixel follows the same scaling and rounding
    // as the drawing, also near the 32-bit limits where writing the pixel by hand would be
    // awkward.
    OL_DCI_Point device_of(const Point& point) {
        OL_DCI_Point out{};
        list().display_to_screen(point, out);
        return out;
    }
};

// --- Polydot -------------------------------------------------------------------------------

TEST_F(PointsTest, PolydotDrawsADotPerPixelFromTheLastPointToTheFirst) {
    // world holds the points in array order, while dots lists the pixels in reverse, because a
    // Polydot draws from its last point back to its first.
    struct Row {
        const char* name;
        std::vector<Point> world;
        std::vector<OL_DCI_Point> dots;  // in drawing order
    };
    // Device coordinates are a tenth of the world ones, rounded to the nearest pixel: (123, 456)
    // gives (12, 46). In the first row (200, 200) and (204, 201) both land on (20, 20), so five
    // points give four dots. Only neighbours in the array collapse: in the second row pixel (10,
    // 10) comes back after (20, 20) and is drawn again, giving three dots.
    const Row rows[] = {
        {"second and third on one pixel",
         {Point(100, 100), Point(200, 200), Point(204, 201), Point(300, 300), Point(400, 400)},
         {{40, 40, 0}, {30, 30, 0}, {20, 20, 0}, {10, 10, 0}}},
        {"a pixel met again later is drawn again",
         {Point(100, 100), Point(200, 200), Point(100, 100)},
         {{10, 10, 0}, {20, 20, 0}, {10, 10, 0}}},
        {"one point", {Point(123, 456)}, {{12, 46, 0}}},
        {"all on one pixel", {Point(500, 500), Point(501, 502), Point(503, 501)}, {{50, 50, 0}}},
    };
    const OL_RGB32 color{0x00336699};
    for (const Row& row : rows) {
        Polydot dots(color, static_cast<int>(row.world.size()), row.world.data());
        for (bool square : {false, true}) {
            // Weight 1 stays a dot whatever the list asks for wide points.
            list().set_square_wide_points(square);
            set_weight(1);
            for (bool clipped : {false, true}) {
                // Each row runs in four combinations of the two flags, so the trace has to name
                // both for a failure to be traceable.
                SCOPED_TRACE(std::string(row.name) + (square ? ", square" : "") +
                             (clipped ? ", clipped" : ", unclipped"));
                const std::vector<RecordedCall> calls = draw(dots, clipped);
                ASSERT_EQ(calls.size(), row.dots.size());
                for (const RecordedCall& call : calls) {
                    EXPECT_EQ(call.action, Action::dot);
                    EXPECT_EQ(call.clipped, clipped);
                    // The colour has to reach the call through the rendition state, which the next
                    // check reads, and not as an override on the call itself.
                    EXPECT_FALSE(call.has_color_override);
                    EXPECT_EQ(call.state.color, color);
                }
                EXPECT_EQ(text(first_points(calls)), text(row.dots));
            }
        }
    }
}

// With the flag off, weight 5 changes neither the action nor the positions: there is still one dot
// per pixel, last point first, so (300, 200) gives (30, 20) before (10, 10).
TEST_F(PointsTest, PolydotWideDotsAreDotsUnlessTheListAsksForSquares) {
    const std::vector<Point> world = {Point(100, 100), Point(300, 200)};
    Polydot dots(OL_RGB32{1}, 2, world.data());
    list().set_square_wide_points(false);
    set_weight(5);
    const std::vector<RecordedCall> calls = draw(dots, false);
    // This must stop the test on a wrong count, because calls[0] is read right after it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].action, Action::dot);
    EXPECT_FALSE(calls[0].clipped);
    EXPECT_EQ(text(first_points(calls)), text(std::vector<OL_DCI_Point>{{30, 20, 0}, {10, 10, 0}}));
}

// With square wide points, each dot is a horizontal line from x - (w - 1) / 2 to
// x + (w - 1) / 2, one pixel longer to the right when w is even, drawn w wide with flat ends.
TEST_F(PointsTest, PolydotSquareWideDotsAreShortClippedLines) {
    // left and right are the distances in pixels from the dot's pixel to the two ends of the line.
    // They add up to weight - 1, so with both end pixels counted the line covers weight pixels.
    struct Row {
        const char* name;
        int weight;
        int left, right;
    };
    // For weight 4, (4 - 1) / 2 is 1 in integer division, so the line runs from x - 1 to x + 2;
    // for weight 7 it is 3 on both sides. Weight 2 is the smallest wide dot: 0 to the left and 1
    // to the right.
    const Row rows[] = {
        {"weight 2", 2, 0, 1},
        {"weight 3", 3, 1, 1},
        {"weight 4", 4, 1, 2},
        {"weight 7", 7, 3, 3},
    };
    // (300, 200) and (301, 201) share pixel (30, 20), so four points give three lines. Collapsing
    // neighbours works for squares as it does for dots.
    const std::vector<Point> world = {Point(100, 100), Point(300, 200), Point(301, 201),
                                      Point(500, 600)};
    const OL_DCI_Point pixels[] = {{50, 60, 0}, {30, 20, 0}, {10, 10, 0}};  // drawing order
    Polydot dots(OL_RGB32{0x00AA0000}, 4, world.data());
    list().set_square_wide_points(true);
    for (const Row& row : rows) {
        set_weight(row.weight);
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clipped ? ", clipped" : ", unclipped"));
            // Styles other than flat are set before each draw, so that the checks below can tell
            // that the draw switches to flat ends and puts the previous styles back.
            list().rendition()->set_line_end_styles(1, 2, true);
            const std::vector<RecordedCall> calls = draw(dots, clipped);
            ASSERT_EQ(calls.size(), 3u);
            for (std::size_t i = 0; i < calls.size(); ++i) {
                const RecordedCall& call = calls[i];
                const OL_DCI_Point& pixel = pixels[i];
                EXPECT_EQ(call.action, Action::polyline);
                // The line is sent clipped even when the drawable is drawn unclipped. It reaches
                // sideways past the point's own pixel, by up to 3 pixels at weight 7.
                EXPECT_TRUE(call.clipped);
                EXPECT_EQ(call.count, 2);
                EXPECT_EQ(text(call.points),
                          text(std::vector<OL_DCI_Point>{{pixel.x - row.left, pixel.y, 0},
                                                         {pixel.x + row.right, pixel.y, 0}}));
                // 0 stands for flat ends at both sides. With other ends the mark would no longer
                // be a plain square of weight by weight pixels.
                EXPECT_EQ(call.state.line_ends, 0);
                EXPECT_EQ(call.state.line_weight, row.weight);
                EXPECT_EQ(call.state.color, OL_RGB32{0x00AA0000});
            }
            // The rendition is shared by what the list draws next, so the end styles 1 and 2 must
            // be back once draw() returns.
            EXPECT_EQ(list().rendition()->line_start_style(), 1);
            EXPECT_EQ(list().rendition()->line_end_style(), 2);
        }
    }
}

// The point array is null here, so neither path may read a last point before it has checked the
// count. Weight 3 with squares on selects the line path.
TEST_F(PointsTest, PolydotWithoutPointsDrawsNothing) {
    Polydot dots(OL_RGB32{1}, 0, nullptr);
    list().set_square_wide_points(true);
    set_weight(3);
    EXPECT_TRUE(draw(dots, false).empty());
    EXPECT_TRUE(draw(dots, true).empty());
}

// Segments follow the array and not the pixels: the repeated (1, 2) keeps its own segment, and
// nothing is collapsed as it is in drawing.
TEST_F(PointsTest, PolydotHasOneZeroLengthSegmentPerPoint) {
    const std::vector<Point> world = {Point(1, 2), Point(3, 4), Point(1, 2)};
    Polydot dots(OL_RGB32{0}, 3, world.data());
    EXPECT_EQ(dots.get_vector_count(), 3);
    EXPECT_TRUE(dots.supports_fast_vector_iterator());
    // The caller owns the iterator, hence the unique_ptr. It starts on the first segment, so the
    // walk reads current_vector() first and calls next() until that gives null.
    std::unique_ptr<DrawableVectorIterator> iterator(dots.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    std::vector<std::string> walked;
    for (Vector* v = iterator->current_vector(); v; v = iterator->next()) {
        walked.push_back(text(*v));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"(1,2)-(1,2)", "(3,4)-(3,4)", "(1,2)-(1,2)"}));
    // Valid indexes are 0 to 2, so 3 is the first one past the end. The extreme values catch a
    // range check that does arithmetic on the index and overflows.
    for (int index : {3, -1, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(index);
        // On failure get_vector() must leave the output argument as it was; the odd coordinates
        // make a stray write visible.
        Vector untouched{{9, 9}, {8, 8}};
        EXPECT_FALSE(dots.get_vector(index, untouched));
        EXPECT_EQ(text(untouched), "(9,9)-(8,8)");
    }
}

TEST_F(PointsTest, PolydotOfOnePointIteratesOneSegment) {
    const Point point(5, 6);
    Polydot dot(OL_RGB32{0}, 1, &point);
    EXPECT_EQ(dot.get_vector_count(), 1);
    EXPECT_TRUE(dot.supports_fast_vector_iterator());
    std::unique_ptr<DrawableVectorIterator> iterator(dot.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    ASSERT_NE(iterator->current_vector(), nullptr);
    EXPECT_EQ(text(*iterator->current_vector()), "(5,6)-(5,6)");
    // Moving past the only segment gives null rather than staying on it, which is what ends a walk
    // such as the one in the previous test.
    EXPECT_EQ(iterator->next(), nullptr);
}

TEST_F(PointsTest, PolydotPartialCloneCopiesNPointsOrGivesNullOutsideIt) {
    // from is the index in world of the first point expected in the copy, or -1 when
    // partial_clone() must refuse the range.
    struct Row {
        const char* name;
        int first;
        int n;
        int from;  // -1: null
    };
    // A range is accepted here when first is not negative and first + n stays within the 5 points:
    // 4 + 1 fits, 1 + 5 does not. The extreme rows guard the sum itself. 1 + INT32_MAX overflows
    // an int, and INT32_MIN + INT32_MAX is -1, which would pass a test of the upper end alone.
    const Row rows[] = {
        {"every point", 0, 5, 0},
        {"first point", 0, 1, 0},
        {"middle points", 1, 3, 1},
        {"last point", 4, 1, 4},
        {"one point too many", 1, 5, -1},
        {"starting past the end", 5, 1, -1},
        {"negative first", -1, 2, -1},
        {"negative count", 1, -1, -1},
        {"greatest first", INT32_MAX, 1, -1},
        {"greatest count", 1, INT32_MAX, -1},
        {"least first", INT32_MIN, INT32_MAX, -1},
    };
    std::vector<Point> world;
    for (int i = 0; i < 5; ++i) {
        // Each point is different, so the copy shows which part of the array it came from: first 1
        // and n 3 must give (1, -10), (2, -20) and (3, -30).
        world.emplace_back(i, -10 * i);
    }
    Polydot dots(OL_RGB32{0x00000055}, 5, world.data());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The copy is a new drawable owned by the caller, and a refused range gives null, which
        // unique_ptr holds without harm.
        std::unique_ptr<Drawable> part(dots.partial_clone(row.first, row.n));
        if (row.from < 0) {
            EXPECT_EQ(part, nullptr);
            continue;
        }
        ASSERT_NE(part, nullptr);
        // A drawable's class is told by the address of a static member of that class, so the copy
        // must report the address that belongs to Polydot.
        EXPECT_EQ(part->type(), &Polydot::_drawable_type_dummy);
        EXPECT_EQ(part->color.word(), 0x00000055u);
        auto* copy = dynamic_cast<Polydot*>(part.get());
        ASSERT_NE(copy, nullptr);
        const auto begin = world.begin() + row.from;
        EXPECT_EQ(text(points_of(*copy)), text(std::vector<Point>(begin, begin + row.n)));
    }
}

TEST_F(PointsTest, PolydotRecordIsTheTagAndThePointPayload) {
    const std::vector<Point> world = {Point(7, -8), Point(INT32_MAX, INT32_MIN)};
    Polydot dots(OL_RGB32{0x00FF00FF}, 2, world.data());
    KvFsMemoryStream stream;
    dots.serialize_out(&stream, list());
    // The record is a run of little-endian 32-bit words: tag, point count, x and y of each point,
    // then the colour header, the colour and the end word. Negative coordinates are written as
    // their bit patterns, and the extreme values show that nothing is narrowed on the way.
    EXPECT_EQ(stream.bytes(), le_bytes({kPolydotTag, 2, 7, word_of(-8), word_of(INT32_MAX),
                                        word_of(INT32_MIN), kColorHeader, 0x00FF00FF, kEnd}));

    std::uint32_t tag = 0;
    // serialize_out() writes the tag but serialize_in() does not read it. The reader has to take
    // it first, since it decides which class to create; without this step the tag would be read as
    // the point count.
    ASSERT_TRUE(take_word(stream, tag));
    Chain read(list().create_drawable(static_cast<int>(tag)));
    ASSERT_NE(read.first(), nullptr);
    read.first()->serialize_in(&stream, list());
    auto* copy = dynamic_cast<Polydot*>(read.first());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(text(points_of(*copy)), text(world));
    EXPECT_EQ(copy->color.word(), 0x00FF00FFu);
}

// --- Polymarker ------------------------------------------------------------------------------

TEST_F(PointsTest, PolymarkerHandsEveryPointToTheMarkerAction) {
    // The first two points share pixel (10, 10). A Polydot would draw them once, but a Polymarker
    // passes both on, in array order, in a single call with count 4.
    const std::vector<Point> world = {Point(100, 100), Point(101, 101), Point(500, 200),
                                      Point(100, 100)};
    Polymarker markers(OL_RGB32{0x00010203}, 4, world.data());
    // Wide points change nothing: the host draws the markers.
    list().set_square_wide_points(true);
    set_weight(5);
    // The clipping flag is passed on unchanged, unlike for the square dots, which are sent clipped
    // in both cases.
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped" : "unclipped");
        const std::vector<RecordedCall> calls = draw(markers, clipped);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].action, Action::polymarker);
        EXPECT_EQ(calls[0].clipped, clipped);
        EXPECT_EQ(calls[0].count, 4);
        EXPECT_EQ(text(calls[0].points), text(std::vector<OL_DCI_Point>{
                                             {10, 10, 0}, {10, 10, 0}, {50, 20, 0}, {10, 10, 0}}));
        EXPECT_EQ(calls[0].state.color, OL_RGB32{0x00010203});
    }
}

TEST_F(PointsTest, PolymarkerWithoutPointsDrawsNothing) {
    // With no points there must be no call at all, not a marker call with a count of 0.
    Polymarker markers(OL_RGB32{1}, 0, nullptr);
    EXPECT_TRUE(draw(markers, false).empty());
    EXPECT_TRUE(draw(markers, true).empty());
}

TEST_F(PointsTest, PolymarkerSegmentsJoinConsecutivePointsAndItHasNoPartialCopy) {
    const std::vector<Point> world = {Point(0, 0), Point(1, 1), Point(2, 0)};
    Polymarker markers(OL_RGB32{0}, 3, world.data());
    // Three points give two segments, one fewer than the points, whereas a Polydot has one segment
    // for each point.
    EXPECT_EQ(markers.get_vector_count(), 2);
    std::unique_ptr<DrawableVectorIterator> iterator(markers.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    std::vector<std::string> walked;
    for (Vector* v = iterator->current_vector(); v; v = iterator->next()) {
        walked.push_back(text(*v));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"(0,0)-(1,1)", "(1,1)-(2,0)"}));
    // The range (0, 1) lies within the points and is still refused: a Polymarker gives null
    // whatever part is asked for here, the empty one included.
    EXPECT_EQ(markers.partial_clone(0, 1), nullptr);
    EXPECT_EQ(markers.partial_clone(0, 0), nullptr);
}

TEST_F(PointsTest, PolymarkerWritesNothing) {
    const std::vector<Point> world = {Point(0, 0), Point(1, 1)};
    Polymarker markers(OL_RGB32{0}, 2, world.data());
    KvFsMemoryStream stream;
    // Not even a tag is written, so a reader of the stream finds no trace of the markers.
    markers.serialize_out(&stream, list());
    EXPECT_TRUE(stream.bytes().empty());
}

// --- Matching ------------------------------------------------------------------------------

TEST_F(PointsTest, RemoveMatchesPointDrawablesOfTheSameClass) {
    // The polyline is there only as a key: it can carry the same points and colour as a Polydot
    // and must still fail to match, because the class differs.
    enum class Kind { polydot, polymarker, polyline };
    struct Shape {
        Kind kind;
        std::vector<Point> points;
        std::uint32_t color;
    };
    struct Row {
        const char* name;
        Shape drawable;
        Shape pattern;
        bool matches;
    };
    // acb has the same points as abc in another order, and ab is its beginning. Together they rule
    // out a comparison that ignores order or stops at the shorter array.
    const std::vector<Point> abc = {Point(1, 2), Point(3, 4), Point(5, 6)};
    const std::vector<Point> acb = {Point(1, 2), Point(5, 6), Point(3, 4)};
    const std::vector<Point> ab = {Point(1, 2), Point(3, 4)};
    // Colour counts differently in the two classes. Polydots with equal points match although the
    // colours are 1 and 2, while polymarkers with equal points and colours 7 and 8 do not. Order,
    // count and class must agree for both.
    const Row rows[] = {
        {"polydots, same points, other colour",
         {Kind::polydot, abc, 1},
         {Kind::polydot, abc, 2},
         true},
        {"polydots, other order", {Kind::polydot, abc, 1}, {Kind::polydot, acb, 1}, false},
        {"polydots, fewer points", {Kind::polydot, abc, 1}, {Kind::polydot, ab, 1}, false},
        {"polydot, polyline key", {Kind::polydot, abc, 1}, {Kind::polyline, abc, 1}, false},
        {"polydot, polymarker key", {Kind::polydot, abc, 1}, {Kind::polymarker, abc, 1}, false},
        {"polymarkers, same points and colour",
         {Kind::polymarker, abc, 7},
         {Kind::polymarker, abc, 7},
         true},
        {"polymarkers, same points, other colour",
         {Kind::polymarker, abc, 7},
         {Kind::polymarker, abc, 8},
         false},
        {"polymarkers, same colour, other order",
         {Kind::polymarker, abc, 7},
         {Kind::polymarker, acb, 7},
         false},
        {"polymarker, polydot key", {Kind::polymarker, abc, 7}, {Kind::polydot, abc, 7}, false},
    };
    // Returns a new object that the caller must own; the loop below puts it straight into a
    // unique_ptr.
    auto make = [](const Shape& shape) -> Polything* {
        const int n = static_cast<int>(shape.points.size());
        switch (shape.kind) {
            case Kind::polydot:
                return new Polydot(OL_RGB32{shape.color}, n, shape.points.data());
            case Kind::polymarker:
                return new Polymarker(OL_RGB32{shape.color}, n, shape.points.data());
            case Kind::polyline:
                return new Polyline(OL_RGB32{shape.color}, n, shape.points.data());
        }
        // Reached only if kind holds none of the three values, since each case returns.
        return nullptr;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Polything> drawable(make(row.drawable));
        std::unique_ptr<Polything> pattern(make(row.pattern));
        ASSERT_NE(drawable, nullptr);
        ASSERT_NE(pattern, nullptr);
        Search key = key_for(*pattern);
        // The result of remove() is the answer to the match. The drawable itself still belongs to
        // the unique_ptr, so remove() must not delete it.
        EXPECT_EQ(drawable->remove(key), row.matches);
    }
}

TEST_F(PointsTest, CloneCopiesColourAndPoints) {
    const std::vector<Point> world = {Point(1, 2), Point(3, 4)};
    std::unique_ptr<Polything> originals[] = {
        std::unique_ptr<Polything>(new Polydot(OL_RGB32{0xFF000011u}, 2, world.data())),
        std::unique_ptr<Polything>(new Polymarker(OL_RGB32{0xFF000011u}, 2, world.data())),
    };
    for (auto& original : originals) {
        ASSERT_NE(original, nullptr);
        // Hiding the original first makes the check on the copy meaningful: a clone built only
        // from colour and points would come out visible.
        original->hide();
        std::unique_ptr<Drawable> copy(original->clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->type(), original->type());
        EXPECT_EQ(copy->color, original->color);
        EXPECT_TRUE(copy->is_hidden());
        auto* points_copy = dynamic_cast<Polything*>(copy.get());
        ASSERT_NE(points_copy, nullptr);
        // The copy needs an array of its own. With a shared one, the copy would depend on how long
        // the original lives.
        EXPECT_NE(points_copy->points, original->points);
        EXPECT_EQ(text(points_of(*points_copy)), text(world));
    }
}

// --- RowOfDots -------------------------------------------------------------------------------

TEST_F(PointsTest, RowOfDotsDrawsEachDotAtItsConvertedPosition) {
    // A row of dots stores no array: dot i lies at origin + i * step. world spells those positions
    // out, starting at the origin, which is also the drawing order, the reverse of a Polydot's.
    struct Row {
        const char* name;
        Point origin;
        Point step;
        int dots;
        std::vector<Point> world;  // the dots, in drawing order
        Bounds bounds;
    };
    // In the first row the last of three dots is at 2 * (10, -5) = (20, -10). The bounds put the
    // lower value first on each axis, so a negative step swaps the ends: y runs from -10 to 0.
    // With a zero step the three dots share a pixel and are still drawn three times.
    const Row rows[] = {
        {"three dots down and right",
         Point(0, 0),
         Point(10, -5),
         3,
         {Point(0, 0), Point(10, -5), Point(20, -10)},
         Bounds(0, -10, 20, 0)},
        {"four dots across pixels",
         Point(100, 200),
         Point(50, -30),
         4,
         {Point(100, 200), Point(150, 170), Point(200, 140), Point(250, 110)},
         Bounds(100, 110, 250, 200)},
        {"negative step",
         Point(500, 500),
         Point(-100, -200),
         2,
         {Point(500, 500), Point(400, 300)},
         Bounds(400, 300, 500, 500)},
        {"one dot", Point(70, 80), Point(1000, 1000), 1, {Point(70, 80)}, Bounds(70, 80, 70, 80)},
        {"zero step",
         Point(70, 80),
         Point(0, 0),
         3,
         {Point(70, 80), Point(70, 80), Point(70, 80)},
         Bounds(70, 80, 70, 80)},
    };
    const OL_RGB32 color{0x00AABBCC};
    for (const Row& row : rows) {
        RowOfDots dots(color, row.origin, row.step, row.dots);
        std::vector<OL_DCI_Point> expected;
        for (const Point& point : row.world) {
            // Expected pixels are converted from the world points one by one, so rounding is
            // applied to each dot and not accumulated along the row.
            expected.push_back(device_of(point));
        }
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clipped ? ", clipped" : ", unclipped"));
            const std::vector<RecordedCall> calls = draw(dots, clipped);
            ASSERT_EQ(calls.size(), row.world.size());
            for (const RecordedCall& call : calls) {
                EXPECT_EQ(call.action, Action::dot);
                EXPECT_EQ(call.clipped, clipped);
                EXPECT_FALSE(call.has_color_override);
                EXPECT_EQ(call.state.color, color);
            }
            EXPECT_EQ(text(first_points(calls)), text(expected));
        }
        SCOPED_TRACE(row.name);
        // add_bounds() extends a box it is given, so the box has to start empty for the result to
        // be that of the row alone. A single dot then gives a box with equal corners.
        Bounds box = Bounds::empty();
        dots.add_bounds(box);
        EXPECT_EQ(text(box), text(row.bounds));
    }
}

TEST_F(PointsTest, RowOfDotsWithoutDotsDrawsNothing) {
    // A count below zero is treated like zero. INT32_MIN is included because subtracting 1 from
    // it, as when looking for the last dot, would overflow.
    for (int n : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(n);
        RowOfDots dots(OL_RGB32{1}, Point(10, 10), Point(1, 1), n);
        EXPECT_TRUE(draw(dots, false).empty());
        EXPECT_TRUE(draw(dots, true).empty());
    }
}

// Dots beyond the 32-bit plane stop at its edge; nothing overflows on the way.
TEST_F(PointsTest, RowOfDotsSaturatesAtThe32BitLimits) {
    // index is passed straight to dot(), separately from the number of dots, so large offsets can
    // be checked without drawing a long row.
    struct Row {
        const char* name;
        Point origin;
        Point step;
        int index;
        Point dot;
    };
    // The sum has to be formed in a wider type and limited afterwards, on each axis by itself. In
    // the fourth row x is INT32_MAX + 2 * INT32_MIN = -2147483649, one below the range, and stops
    // at INT32_MIN, while y is INT32_MIN + 2 * INT32_MAX = 2147483646, which fits and stays exact.
    const Row rows[] = {
        {"just past both limits", Point(INT32_MAX - 5, INT32_MIN + 5), Point(10, -10), 1,
         Point(INT32_MAX, INT32_MIN)},
        {"exactly on the limits", Point(INT32_MAX - 10, INT32_MIN + 10), Point(10, -10), 1,
         Point(INT32_MAX, INT32_MIN)},
        {"greatest steps, greatest index", Point(0, 0), Point(INT32_MAX, INT32_MIN), INT32_MAX,
         Point(INT32_MAX, INT32_MIN)},
        {"least steps from the far corner", Point(INT32_MAX, INT32_MIN),
         Point(INT32_MIN, INT32_MAX), 2, Point(INT32_MIN, INT32_MAX - 1)},
        {"inside the plane", Point(-5, 5), Point(3, -4), 1000, Point(2995, -3995)},
        {"index 0 is the origin", Point(INT32_MIN, INT32_MAX), Point(INT32_MAX, INT32_MAX), 0,
         Point(INT32_MIN, INT32_MAX)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row has 3 dots, yet indexes up to INT32_MAX are asked for: dot() calculates a
        // position and does not check the index against the count.
        RowOfDots dots(OL_RGB32{0}, row.origin, row.step, 3);
        EXPECT_EQ(text(dots.dot(row.index)), text(row.dot));
    }
}

TEST_F(PointsTest, RowOfDotsBoundsSaturateAtThe32BitLimits) {
    struct Row {
        const char* name;
        Point origin;
        Point step;
        int dots;
        Bounds bounds;
    };
    // The far corner comes from the last dot, at index dots - 1. In the second row that is 4, so x
    // is -4, and y would be INT32_MIN + 1 - 4000 but stops at INT32_MIN. In the third row the last
    // index is INT32_MAX - 1, which is why the box ends there and not at INT32_MAX.
    const Row rows[] = {
        {"last dot past the greatest x", Point(INT32_MAX - 5, 0), Point(10, 1), 3,
         Bounds(INT32_MAX - 5, 0, INT32_MAX, 2)},
        {"last dot past the least y", Point(0, INT32_MIN + 1), Point(-1, -1000), 5,
         Bounds(-4, INT32_MIN, 0, INT32_MIN + 1)},
        {"the greatest number of dots", Point(0, 0), Point(1, -1), INT32_MAX,
         Bounds(0, -(INT32_MAX - 1), INT32_MAX - 1, 0)},
        {"the greatest number of the greatest steps", Point(INT32_MIN, INT32_MAX),
         Point(INT32_MAX, INT32_MIN), INT32_MAX,
         Bounds(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RowOfDots dots(OL_RGB32{0}, row.origin, row.step, row.dots);
        Bounds box = Bounds::empty();
        dots.add_bounds(box);
        EXPECT_EQ(text(box), text(row.bounds));
    }
}

TEST_F(PointsTest, RowOfDotsNearTheLimitsDrawsItsSaturatedDots) {
    // The second and third dots both pass the limits and stop at the same corner. They are still
    // drawn as two calls, so the number of calls stays equal to the number of dots.
    RowOfDots dots(OL_RGB32{0}, Point(INT32_MAX - 5, INT32_MIN + 5), Point(10, -10), 3);
    const std::vector<RecordedCall> calls = draw(dots, true);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(text(first_points(calls)),
              text(std::vector<OL_DCI_Point>{device_of(Point(INT32_MAX - 5, INT32_MIN + 5)),
                                             device_of(Point(INT32_MAX, INT32_MIN)),
                                             device_of(Point(INT32_MAX, INT32_MIN))}));
}

TEST_F(PointsTest, RowOfDotsHasNoSegments) {
    RowOfDots dots(OL_RGB32{0}, Point(0, 0), Point(1, 1), 5);
    // The count is 0 although the row has 5 dots: unlike a Polydot, it offers no segments to walk,
    // and index 0 is already out of range.
    EXPECT_EQ(dots.get_vector_count(), 0);
    EXPECT_FALSE(dots.supports_fast_vector_iterator());
    Vector untouched{{9, 9}, {8, 8}};
    EXPECT_FALSE(dots.get_vector(0, untouched));
    EXPECT_EQ(text(untouched), "(9,9)-(8,8)");
    std::unique_ptr<DrawableVectorIterator> iterator(dots.create_vector_iterator(false));
    // An iterator is still returned, so callers need no null check, but it is done from the start
    // and moving either way gives null.
    ASSERT_NE(iterator, nullptr);
    EXPECT_TRUE(iterator->is_done());
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->prev(), nullptr);
    EXPECT_EQ(dots.partial_clone(0, 1), nullptr);
}

TEST_F(PointsTest, RowOfDotsMatchesOnOriginStepAndCount) {
    struct Row {
        const char* name;
        Point origin;
        Point step;
        int dots;
        std::uint32_t color;
        bool matches;
    };
    // The drawable: from (10, 20), step (3, -4), 5 dots, colour 1.
    const Row rows[] = {
        {"same row, other colour", Point(10, 20), Point(3, -4), 5, 2, true},
        {"other origin x", Point(11, 20), Point(3, -4), 5, 1, false},
        {"other origin y", Point(10, 21), Point(3, -4), 5, 1, false},
        {"other step x", Point(10, 20), Point(4, -4), 5, 1, false},
        {"other step y", Point(10, 20), Point(3, -3), 5, 1, false},
        {"other count", Point(10, 20), Point(3, -4), 6, 1, false},
    };
    // One drawable answers each row in turn, so the match in the first row must leave it unchanged
    // for the rows after it.
    RowOfDots drawable(OL_RGB32{1}, Point(10, 20), Point(3, -4), 5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RowOfDots pattern(OL_RGB32{row.color}, row.origin, row.step, row.dots);
        Search key = key_for(pattern);
        EXPECT_EQ(drawable.remove(key), row.matches);
    }
    SCOPED_TRACE("a polydot key at the dots");
    // These are the first two dots of the row, (10, 20) and (10 + 3, 20 - 4) = (13, 16), in the
    // same colour. The key must still fail, because its class is different.
    const std::vector<Point> world = {Point(10, 20), Point(13, 16)};
    Polydot other(OL_RGB32{1}, 2, world.data());
    Search key = key_for(other);
    EXPECT_FALSE(drawable.remove(key));
}

TEST_F(PointsTest, RowOfDotsCloneCopiesEveryField) {
    // The values differ from field to field and the colour has its high byte set, so a swapped,
    // dropped or masked field shows up in the checks below.
    RowOfDots dots(OL_RGB32{0xFF0000EEu}, Point(-3, 4), Point(7, -8), 9);
    dots.hide();
    std::unique_ptr<Drawable> copy(dots.clone());
    ASSERT_NE(copy, nullptr);
    auto* row = dynamic_cast<RowOfDots*>(copy.get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type(), &RowOfDots::_drawable_type_dummy);
    EXPECT_EQ(row->color.word(), 0xFF0000EEu);
    EXPECT_EQ(row->origin, Point(-3, 4));
    EXPECT_EQ(row->step, Point(7, -8));
    EXPECT_EQ(row->dot_count, 9);
    EXPECT_TRUE(row->is_hidden());
}

TEST_F(PointsTest, RowOfDotsCloneGivesNullWhenMemoryRunsOut) {
    RowOfDots dots(OL_RGB32{0}, Point(0, 0), Point(1, 1), 2);
    Drawable* copy = nullptr;
    // The next allocation from the default heap is made to fail, so clone() has to report null
    // instead of constructing an object in memory it did not get.
    OX_DefaultHeap()->fail_after(0);
    copy = dots.clone();
    // Allocation is put back to normal before the check, so that the rest of this test and later
    // ones are not affected.
    OX_DefaultHeap()->fail_after(-1);
    EXPECT_EQ(copy, nullptr);
    // Does nothing when the clone is null as expected; if one was made after all, this keeps it
    // from leaking.
    delete copy;
}

TEST_F(PointsTest, RowOfDotsWritesNothing) {
    RowOfDots dots(OL_RGB32{0}, Point(0, 0), Point(1, 1), 2);
    KvFsMemoryStream stream;
    dots.serialize_out(&stream, list());
    EXPECT_TRUE(stream.bytes().empty());
}

// --- Dump lines ------------------------------------------------------------------------------

TEST_F(PointsTest, DumpLinesNameTheClassAndCountTheArrays) {
    const std::vector<Point> world = {Point(1, 2), Point(3, 4), Point(5, 6)};
    Polydot dots(OL_RGB32{0xFF000000u}, 3, world.data());
    Polymarker markers(OL_RGB32{0x00000009u}, 3, world.data());
    Polydot empty_dots(OL_RGB32{0x00000010u}, 0, nullptr);
    RowOfDots row_of_dots(OL_RGB32{0}, Point(0, 0), Point(1, 1), 4);
    // bytes is the memory the dump should add to the totals: the object, plus its point array
    // where it has one.
    struct Row {
        const char* name;
        Drawable* drawable;
        int level;
        std::string line;
        std::size_t bytes;
    };
    // The colour is printed as a signed 32-bit number, so 0xFF000000 appears as -16777216 and 0x10
    // as 16. The level is padded to two characters. Polymarker leaves out the colour, and
    // RowOfDots prints neither a colour nor a number of points.
    const Row rows[] = {
        {"Polydot", &dots, 1, "Polydot: level  1, points = 3, color = -16777216",
         sizeof(Polydot) + 3 * sizeof(Point)},
        {"Polydot without points", &empty_dots, 0, "Polydot: level  0, points = 0, color = 16",
         sizeof(Polydot)},
        {"Polymarker", &markers, 2, "Polymarker: level  2, points = 3",
         sizeof(Polymarker) + 3 * sizeof(Point)},
        {"RowOfDots", &row_of_dots, 3, "RowOfDots: level  3", sizeof(RowOfDots)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ostringstream out;
        // The totals start at zero for each row, so the checks see what a single dump() adds.
        DisplayListDebug debug{};
        row.drawable->dump(out, row.level, debug);
        // The line is indented by four spaces per level, so level 3 starts after 12, and it ends
        // with the address of the object, which has to be built at run time.
        EXPECT_EQ(out.str(), std::string(static_cast<std::size_t>(4 * row.level), ' ') + row.line +
                                 ", this = " + address_of(*row.drawable) + "\n");
        EXPECT_EQ(debug.drawable_bytes, static_cast<std::int32_t>(row.bytes));
        // The overhead is 16 for each of these drawables, whether or not it has a point array.
        EXPECT_EQ(debug.overhead_bytes, 16);
    }
}

}  // namespace
}  // namespace DL
