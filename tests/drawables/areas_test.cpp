// Polygon and the triangle strips: the strip outline (segments and the one-pixel border of a
// Polytriangle), the host calls of each class, matching, copies, dump lines and the strip
// stream records.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/heap.h"
#include "dl/lines.h"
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
using DL::testing::text;

// The two record tags nest. A Polytriangle record opens with kPolytriangleTag followed by
// kStripTag, while a PolytriangleWithNoBorder record opens with kStripTag alone, so the stream
// tests expect two tag words for one class and one for the other.
constexpr std::uint32_t kPolytriangleTag = 0x80000800u;
constexpr std::uint32_t kStripTag = 0x80001000u;
// The fill style under which a Polytriangle adds its border. It is compared as a whole value:
// other styles that contain this bit, such as 0x41, give no border.
constexpr int kOutlinedFill = 0x40;

// This overload would hide the text functions that the using-directive brings in, because it is
// declared in the inner namespace. The separate using-declaration for text above keeps the
// versions for points and vectors visible beside it.
std::string text(const std::vector<OL_Texture_Triple>& triples) {
    std::string result;
    for (const OL_Texture_Triple& triple : triples) {
        result += "[" + std::to_string(triple.words[0]) + "," + std::to_string(triple.words[1]) +
                  "," + std::to_string(triple.words[2]) + "] ";
    }
    return result;
}

// Selects the class that make builds. The polyline value is here only as a contrast in the
// matching test, where a polyline ignores colour and a polygon does not.
enum class Kind { polygon, strip, polytriangle, gouraud, textured, polyline };

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::polygon:
            return "Polygon";
        case Kind::strip:
            return "PolytriangleWithNoBorder";
        case Kind::polytriangle:
            return "Polytriangle";
        case Kind::gouraud:
            return "GouraudPolytriangle";
        case Kind::textured:
            return "TexturedPolytriangle";
        case Kind::polyline:
            return "Polyline";
    }
    // Reached only if kind holds a value outside the enumerators. The switch has no default, so a
    // compiler can still warn when a new Kind is left without a case.
    return "?";
}

// The per-point arrays a shaded or textured strip is made with.
struct Extras {
    std::vector<OL_RGB32> colors;
    std::vector<OL_Texture_Triple> triples;
    std::vector<float> scalars;                    // empty: none given
    std::vector<OL_Texture_Triple> extra_triples;  // empty: none given
};

// Fills the arrays from the index and the salt, so entries differ along a strip and two salts give
// different data. With salt 1, entry 2 has colour 0x00020203, triple {3, 21, 201}, scalar 1.5 and
// extra triple {14, 16, 1}. An optional array that is not asked for stays empty, which make turns
// into a null pointer.
Extras extras_for(std::size_t n, std::uint32_t salt, bool scalars, bool extra) {
    Extras made;
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::uint32_t>(i);
        made.colors.push_back(OL_RGB32{salt + 0x00010101u * k});
        made.triples.push_back(OL_Texture_Triple{{salt + k, salt + 10 * k, salt + 100 * k}});
        if (scalars) {
            made.scalars.push_back(0.25f * static_cast<float>(i) + 1.0f);
        }
        if (extra) {
            made.extra_triples.push_back(OL_Texture_Triple{{7 * k, 8 * k, salt}});
        }
    }
    return made;
}

template <typename T>
const T* data_or_null(const std::vector<T>& values) {
    // data() of an empty vector may be non-null, so the null that stands for "no array given" has
    // to be produced explicitly. Without this, a strip made without scalars could look as if it
    // had some.
    return values.empty() ? nullptr : values.data();
}

// Returns a new object that the caller owns; the tests put it in a unique_ptr or a Chain. Only the
// point count is passed on, so each non-empty array in extras must have as many entries as there
// are points. Kinds without per-point arrays ignore extras, which lets table-driven tests pass it
// for every row.
Polything* make(Kind kind, const std::vector<Point>& points, OL_RGB32 color,
                const Extras& extras = {}) {
    const int n = static_cast<int>(points.size());
    const Point* source = data_or_null(points);
    switch (kind) {
        case Kind::polygon:
            return new Polygon(color, n, source);
        case Kind::strip:
            return new PolytriangleWithNoBorder(color, n, source);
        case Kind::polytriangle:
            return new Polytriangle(color, n, source);
        case Kind::gouraud:
            return new GouraudPolytriangle(color, n, source, data_or_null(extras.colors));
        case Kind::textured:
            return new TexturedPolytriangle(
                color, n, source, data_or_null(extras.colors), data_or_null(extras.triples),
                data_or_null(extras.scalars), data_or_null(extras.extra_triples));
        case Kind::polyline:
            return new Polyline(color, n, source);
    }
    return nullptr;
}

// World point k lies on device pixel (10 k + 1, 5 k): every point of a strip is told apart.
std::vector<Point> strip_points(int n) {
    std::vector<Point> points;
    for (int k = 0; k < n; ++k) {
        // Point 3, for example, is (310, 150) in world units and lands on pixel (31, 15). Both
        // coordinates grow with k, so a vertex that is dropped, repeated or out of order shows up
        // in the compared text.
        points.emplace_back(100 * k + 10, 50 * k);
    }
    return points;
}

// The device side of strip_points. The two formulas must change together, and both rest on the
// fixture's scale of ten world units to a pixel.
OL_DCI_Point pixel_of_point(int k) {
    return OL_DCI_Point{10 * k + 1, 5 * k, 0};
}

// Point numbers may repeat, which is how a closed outline is written: {0, 1, 0} gives three
// pixels, the last equal to the first.
std::vector<OL_DCI_Point> pixels_of(const std::vector<int>& order) {
    std::vector<OL_DCI_Point> pixels;
    for (int k : order) {
        pixels.push_back(pixel_of_point(k));
    }
    return pixels;
}

// The googletest framework builds a new fixture object for each test, so rendition settings made
// in one test do not reach the next. Within a test they persist from row to row, and a test that
// varies them has to set them again for each row.
class AreasTest : public RecordFixture {};

// Polygon is left out because its segments follow the stored point order, while these four classes
// share the outline walk tested below.
constexpr Kind kStripKinds[] = {Kind::strip, Kind::polytriangle, Kind::gouraud, Kind::textured};

// --- Segments ------------------------------------------------------------------------------

// A strip's segments walk its outline from point 0 up through the even points and back down
// through the odd ones, closing at point 0.
TEST_F(AreasTest, StripSegmentsWalkTheOutline) {
    struct Row {
        const char* name;
        int points;
        std::vector<int> walk;  // the outline vertices, as point numbers
    };
    // Each row lists the even numbers rising and then the odd ones falling. With five points,
    // segment 2 runs from point 4 to point 3, where the walk turns, and segment 4 runs from point
    // 1 back to point 0.
    const Row rows[] = {
        {"one point", 1, {0}},
        {"two points", 2, {0, 1}},
        {"three points", 3, {0, 2, 1}},
        {"four points", 4, {0, 2, 3, 1}},
        {"five points", 5, {0, 2, 4, 3, 1}},
        {"six points", 6, {0, 2, 4, 5, 3, 1}},
        {"seven points", 7, {0, 2, 4, 6, 5, 3, 1}},
    };
    for (Kind kind : kStripKinds) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(name_of(kind)) + ", " + row.name);
            const std::vector<Point> world = strip_points(row.points);
            std::unique_ptr<Polything> strip(
                make(kind, world, OL_RGB32{0},
                     extras_for(world.size(), 1, kind == Kind::textured, kind == Kind::textured)));
            ASSERT_NE(strip, nullptr);
            EXPECT_EQ(strip->get_vector_count(), row.points);
            std::vector<std::string> expected;
            for (std::size_t i = 0; i < row.walk.size(); ++i) {
                const auto from = static_cast<std::size_t>(row.walk[i]);
                // The modulo makes the last segment end at the first vertex. With a single point
                // it gives (0 + 1) % 1 = 0, so the one expected segment starts and ends at point
                // 0.
                const auto to = static_cast<std::size_t>(row.walk[(i + 1) % row.walk.size()]);
                expected.push_back(text(Vector{world[from], world[to]}));
            }
            std::vector<std::string> segments;
            for (int i = 0; i < row.points; ++i) {
                Vector segment{};
                EXPECT_TRUE(strip->get_vector(i, segment));
                segments.push_back(text(segment));
            }
            EXPECT_EQ(segments, expected);

            // The segments are read a second time through the iterator, which must give the same
            // sequence as the indexed calls. The caller owns the iterator. current_vector supplies
            // the first segment and next the following ones, until a null pointer ends the loop.
            std::unique_ptr<DrawableVectorIterator> iterator(strip->create_vector_iterator(false));
            ASSERT_NE(iterator, nullptr);
            std::vector<std::string> walked;
            for (Vector* v = iterator->current_vector(); v; v = iterator->next()) {
                walked.push_back(text(*v));
            }
            EXPECT_EQ(walked, expected);

            // row.points is the first index past the end, and -1 the first before the start. The
            // two extremes would expose arithmetic such as index + 1 that overflows before the
            // range is checked.
            for (int index : {row.points, -1, INT32_MAX, INT32_MIN}) {
                SCOPED_TRACE(index);
                // The segment is filled with recognisable values first, so the test also shows
                // that a refused index leaves the caller's segment unwritten.
                Vector untouched{{9, 9}, {8, 8}};
                EXPECT_FALSE(strip->get_vector(index, untouched));
                EXPECT_EQ(text(untouched), "(9,9)-(8,8)");
            }
        }
    }
}

TEST_F(AreasTest, PolygonSegmentsCloseBackToTheFirstPoint) {
    const std::vector<Point> world = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};
    Polygon polygon(OL_RGB32{0}, 4, world.data());
    // The closing edge counts as a segment, so a polygon has as many segments as points, and index
    // 3 of this square runs from (0,10) back to (0,0).
    EXPECT_EQ(polygon.get_vector_count(), 4);
    std::unique_ptr<DrawableVectorIterator> iterator(polygon.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    std::vector<std::string> walked;
    for (Vector* v = iterator->current_vector(); v; v = iterator->next()) {
        walked.push_back(text(*v));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"(0,0)-(10,0)", "(10,0)-(10,10)", "(10,10)-(0,10)",
                                                "(0,10)-(0,0)"}));
    for (int index : {4, -1, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(index);
        Vector untouched{{9, 9}, {8, 8}};
        EXPECT_FALSE(polygon.get_vector(index, untouched));
        EXPECT_EQ(text(untouched), "(9,9)-(8,8)");
    }
    // With one point, the first segment is also the closing one. It is reported as a valid segment
    // of zero length rather than refused.
    const Point lone(3, 4);
    Polygon single(OL_RGB32{0}, 1, &lone);
    Vector segment{};
    ASSERT_TRUE(single.get_vector(0, segment));
    EXPECT_EQ(text(segment), "(3,4)-(3,4)");
}

// --- Polytriangle outline --------------------------------------------------------------------

// The border runs through point 0, the odd points up and the even points back down, and
// repeats point 0: the segment walk in the opposite direction.
TEST_F(AreasTest, PolytriangleDrawsItsOutlineOnePixelWide) {
    struct Row {
        const char* name;
        int points;
        std::vector<int> outline;
    };
    // Each outline has one entry more than the strip has points, since point 0 is both first and
    // last. For four points, the strip's triangles 0-1-2 and 1-2-3 share edge 1-2, which is inside
    // the shape, so the outline goes 0, 1, 3, 2, 0 and never along that edge.
    const Row rows[] = {
        {"two points", 2, {0, 1, 0}},
        {"three points", 3, {0, 1, 2, 0}},
        {"four points", 4, {0, 1, 3, 2, 0}},
        {"five points", 5, {0, 1, 3, 4, 2, 0}},
        {"six points", 6, {0, 1, 3, 5, 4, 2, 0}},
        {"seven points", 7, {0, 1, 3, 5, 6, 4, 2, 0}},
    };
    const OL_RGB32 color = OL_RGB32::from_rgb(0x10, 0x20, 0x30, 0xFF);
    list().rendition()->set_fill_style(kOutlinedFill, true);
    // A weight other than 1 is needed here. It makes the switch to one pixel for the border, and
    // the return to the old weight afterwards, visible in the recorded states.
    list().rendition()->set_line_weight(3, true);
    for (const Row& row : rows) {
        const std::vector<Point> world = strip_points(row.points);
        Polytriangle strip(color, row.points, world.data());
        std::vector<int> in_order;
        for (int k = 0; k < row.points; ++k) {
            in_order.push_back(k);
        }
        // The same strip is drawn twice. The second pass again expects weight 3 for the fill, so
        // it would fail if the first pass left the border's weight in the rendition.
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clipped ? ", clipped" : ", unclipped"));
            const std::vector<RecordedCall> calls = draw(strip, clipped);
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].action, Action::polytriangle);
            EXPECT_EQ(calls[0].clipped, clipped);
            EXPECT_EQ(calls[0].count, row.points);
            // The fill receives the points in stored order, because a triangle strip is defined by
            // that order. Only the border call rearranges them.
            EXPECT_EQ(text(calls[0].points), text(pixels_of(in_order)));
            EXPECT_EQ(calls[0].state.line_weight, 3);
            EXPECT_EQ(calls[0].state.color, color);

            // The border comes after the fill, so it is drawn over the strip's edge and not
            // covered by it.
            EXPECT_EQ(calls[1].action, Action::polyline);
            EXPECT_EQ(calls[1].clipped, clipped);
            EXPECT_EQ(calls[1].count, row.points + 1);
            EXPECT_EQ(text(calls[1].points), text(pixels_of(row.outline)));
            // The weight is 1 only for this call. The fill before it was recorded with 3, and the
            // rendition is back at 3 once drawing is done.
            EXPECT_EQ(calls[1].state.line_weight, 1);
            EXPECT_EQ(calls[1].state.color, color);
            EXPECT_EQ(calls[1].state.fill_style, kOutlinedFill);

            EXPECT_EQ(list().rendition()->line_weight(), 3);
        }
    }
}

TEST_F(AreasTest, PolytriangleOutlineNeedsFillStyle0x40AndColourTop0xFF) {
    struct Row {
        const char* name;
        int fill_style;
        std::uint8_t top;
        int points;
        bool outlined;
    };
    // Both conditions are exact. 0x41, 0xC0 and 0x140 all contain bit 0x40, which rules out a mask
    // test, and 0x140 also has 0x40 as its low byte, which rules out a comparison cut down to
    // eight bits. The tops 0xFE and 0x7F show that a nearly full or half value is not enough.
    const Row rows[] = {
        {"fill 0x40, top 0xFF", 0x40, 0xFF, 4, true},
        {"fill 0x40, top 0xFE", 0x40, 0xFE, 4, false},
        {"fill 0x40, top 0x7F", 0x40, 0x7F, 4, false},
        {"fill 0x40, top 0", 0x40, 0x00, 4, false},
        {"fill 0, top 0xFF", 0x00, 0xFF, 4, false},
        {"fill 0x41, top 0xFF", 0x41, 0xFF, 4, false},
        {"fill 0xC0, top 0xFF", 0xC0, 0xFF, 4, false},
        {"fill 0x140, top 0xFF", 0x140, 0xFF, 4, false},
        {"one point is no outline", 0x40, 0xFF, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        list().rendition()->set_fill_style(row.fill_style, true);
        // The rendition takes the drawable's colour word as it draws.
        const OL_RGB32 color = OL_RGB32::from_rgb(1, 2, 3, row.top);
        // The rendition starts with a top of 0xFF, so the rows with a lower top give one call only
        // if the decision rests on the drawable's own colour and not on what the rendition held
        // before.
        list().rendition()->set_color(OL_RGB32::from_rgb(1, 2, 3, 0xFF), true);
        const std::vector<Point> world = strip_points(row.points);
        Polytriangle strip(color, row.points, world.data());
        const std::vector<RecordedCall> calls = draw(strip, true);
        // Without a border the fill is still drawn. That holds for the single point too: it meets
        // both conditions but yields just the polytriangle call.
        ASSERT_EQ(calls.size(), row.outlined ? 2u : 1u);
        EXPECT_EQ(calls[0].action, Action::polytriangle);
    }
}

TEST_F(AreasTest, OnlyThePlainPolytriangleIsOutlined) {
    list().rendition()->set_fill_style(kOutlinedFill, true);
    // Together with the fill style set above, this top of 0xFF meets both conditions for a border,
    // so the class is the only thing left that can suppress it.
    const OL_RGB32 color = OL_RGB32::from_rgb(9, 9, 9, 0xFF);
    const std::vector<Point> world = strip_points(5);
    struct Row {
        Kind kind;
        Action action;
    };
    const Row rows[] = {
        {Kind::strip, Action::polytriangle},
        {Kind::gouraud, Action::gouraud_polytriangle},
        {Kind::textured, Action::textured_polytriangle},
        {Kind::polygon, Action::polygon},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(name_of(row.kind));
        std::unique_ptr<Polything> drawable(
            make(row.kind, world, color, extras_for(5, 3, false, false)));
        ASSERT_NE(drawable, nullptr);
        const std::vector<RecordedCall> calls = draw(*drawable, false);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].action, row.action);
    }
}

// --- Host calls of each class ----------------------------------------------------------------

TEST_F(AreasTest, PolygonAndStripHandEveryDevicePoint) {
    // Repeated pixels are kept: filled shapes are converted point for point.
    const std::vector<Point> world = {Point(100, 100), Point(101, 101), Point(500, 100),
                                      Point(500, 500)};
    // World 100 and 101 both fall on pixel 10, so the first two device points are equal. Dropping
    // the duplicate would leave a count of 3, and in a strip it would also change which points
    // form each triangle.
    const std::vector<OL_DCI_Point> device_points = {
        {10, 10, 0}, {10, 10, 0}, {50, 10, 0}, {50, 50, 0}};
    // The top byte is 0, which rules out the border, so Polytriangle can share the expectation of
    // a single call with the other two classes.
    const OL_RGB32 color{0x00102030};
    for (Kind kind : {Kind::polygon, Kind::strip, Kind::polytriangle}) {
        std::unique_ptr<Polything> drawable(make(kind, world, color));
        ASSERT_NE(drawable, nullptr);
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(name_of(kind)) + (clipped ? ", clipped" : ", unclipped"));
            const std::vector<RecordedCall> calls = draw(*drawable, clipped);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].action,
                      kind == Kind::polygon ? Action::polygon : Action::polytriangle);
            EXPECT_EQ(calls[0].clipped, clipped);
            EXPECT_EQ(calls[0].count, 4);
            EXPECT_EQ(text(calls[0].points), text(device_points));
            EXPECT_EQ(calls[0].reserved, 0);
            EXPECT_EQ(calls[0].state.color, color);
        }
    }
}

TEST_F(AreasTest, GouraudPolytriangleHandsItsColoursUnchanged) {
    const std::vector<Point> world = strip_points(4);
    // The four point colours are 0x00AA0000, 0x00AB0101, 0x00AC0202 and 0x00AD0303. None equals
    // the drawable's own colour 5, so the checks can tell the per-point array from the colour held
    // in the rendition state.
    const Extras extras = extras_for(4, 0x00AA0000u, false, false);
    std::unique_ptr<Polything> strip(make(Kind::gouraud, world, OL_RGB32{5}, extras));
    ASSERT_NE(strip, nullptr);
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped" : "unclipped");
        const std::vector<RecordedCall> calls = draw(*strip, clipped);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].action, Action::gouraud_polytriangle);
        EXPECT_EQ(calls[0].clipped, clipped);
        EXPECT_EQ(calls[0].count, 4);
        EXPECT_EQ(text(calls[0].points), text(pixels_of({0, 1, 2, 3})));
        EXPECT_EQ(calls[0].colors, extras.colors);
        EXPECT_EQ(calls[0].state.color, OL_RGB32{5});
    }
}

TEST_F(AreasTest, TexturedPolytriangleHandsItsArraysAndMode1) {
    struct Row {
        const char* name;
        bool scalars;
        bool extra;
    };
    // The two optional arrays are independent, so all four combinations are tried. A missing one
    // must reach the host as missing and must not shift the other into its place.
    const Row rows[] = {
        {"scalars and extra triples", true, true},
        {"scalars only", true, false},
        {"extra triples only", false, true},
        {"neither", false, false},
    };
    const std::vector<Point> world = strip_points(5);
    for (const Row& row : rows) {
        const Extras extras = extras_for(5, 0x00000700u, row.scalars, row.extra);
        std::unique_ptr<Polything> strip(make(Kind::textured, world, OL_RGB32{6}, extras));
        ASSERT_NE(strip, nullptr);
        ASSERT_EQ(strip->count, 5);
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (clipped ? ", clipped" : ", unclipped"));
            const std::vector<RecordedCall> calls = draw(*strip, clipped);
            ASSERT_EQ(calls.size(), 1u);
            const RecordedCall& call = calls[0];
            EXPECT_EQ(call.action, Action::textured_polytriangle);
            EXPECT_EQ(call.clipped, clipped);
            EXPECT_EQ(call.count, 5);
            EXPECT_EQ(text(call.points), text(pixels_of({0, 1, 2, 3, 4})));
            EXPECT_EQ(call.colors, extras.colors);
            EXPECT_EQ(text(call.triples), text(extras.triples));
            // For this call the recorder's reserved field carries the mode, 1 for a textured
            // strip. The polygon and plain strip calls leave 0 there.
            EXPECT_EQ(call.reserved, 1);
            EXPECT_EQ(call.has_scalars, row.scalars);
            // When no scalars were given, both vectors are empty and equal. The has_scalars check
            // is therefore the one that separates a missing array from one that was passed.
            EXPECT_EQ(call.scalars, extras.scalars);
            EXPECT_EQ(call.has_extra_triples, row.extra);
            EXPECT_EQ(text(call.extra_triples), text(extras.extra_triples));
        }
    }
}

TEST_F(AreasTest, TexturedPolytriangleCopiesItsArrays) {
    const std::vector<Point> world = strip_points(3);
    Extras extras = extras_for(3, 0x00000700u, true, true);
    std::unique_ptr<Polything> made(make(Kind::textured, world, OL_RGB32{0}, extras));
    // The cast reaches the array members that Polything does not have. Ownership stays with made,
    // so strip must not be deleted and is valid only as long as made is.
    auto* strip = dynamic_cast<TexturedPolytriangle*>(made.get());
    ASSERT_NE(strip, nullptr);
    // Different addresses show that the strip holds arrays of its own, so the caller may change or
    // free its vectors after construction. The edits below check the same thing through what is
    // drawn.
    EXPECT_NE(strip->colors, extras.colors.data());
    EXPECT_NE(strip->triples, extras.triples.data());
    EXPECT_NE(strip->scalars, extras.scalars.data());
    EXPECT_NE(strip->extra_triples, extras.extra_triples.data());
    // The snapshot has to be taken before the source arrays are edited; otherwise expected would
    // hold the edited values, and the comparison would prove nothing.
    const Extras expected = extras;
    extras.colors[0] = OL_RGB32{0xDEAD};
    extras.scalars[0] = -1.0f;
    const std::vector<RecordedCall> calls = draw(*strip, false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].colors, expected.colors);
    EXPECT_EQ(calls[0].scalars, expected.scalars);
}

// --- Matching ------------------------------------------------------------------------------

TEST_F(AreasTest, RemoveComparesTheColourOnlyForPolygons) {
    struct Shape {
        Kind kind;
        std::vector<Point> points;
        std::uint32_t color;
        std::uint32_t salt;  // per-point arrays
    };
    struct Row {
        const char* name;
        Shape drawable;
        Shape pattern;
        bool matches;
    };
    const std::vector<Point> abc = {Point(1, 2), Point(3, 4), Point(5, 6)};
    const std::vector<Point> cba = {Point(5, 6), Point(3, 4), Point(1, 2)};
    const std::vector<Point> ab = {Point(1, 2), Point(3, 4)};
    // A match needs the same class and the same points in the same order. Polygons also need the
    // same colour. Per-point data is ignored: gouraud strips with colours 1 and 2 and salts 10 and
    // 20 still match. The class must be exact in both directions, so a strip does not match a
    // polytriangle key, nor a polytriangle a strip key.
    const Row rows[] = {
        {"polygons, same points and colour",
         {Kind::polygon, abc, 1, 0},
         {Kind::polygon, abc, 1, 0},
         true},
        {"polygons, same points, other colour",
         {Kind::polygon, abc, 1, 0},
         {Kind::polygon, abc, 2, 0},
         false},
        {"polylines, same points, other colour",
         {Kind::polyline, abc, 1, 0},
         {Kind::polyline, abc, 2, 0},
         true},
        {"polygons, other order", {Kind::polygon, abc, 1, 0}, {Kind::polygon, cba, 1, 0}, false},
        {"polygons, fewer points", {Kind::polygon, abc, 1, 0}, {Kind::polygon, ab, 1, 0}, false},
        {"polygon, polyline key", {Kind::polygon, abc, 1, 0}, {Kind::polyline, abc, 1, 0}, false},
        {"strips, other colour", {Kind::strip, abc, 1, 0}, {Kind::strip, abc, 2, 0}, true},
        {"strips, other order", {Kind::strip, abc, 1, 0}, {Kind::strip, cba, 1, 0}, false},
        {"strip, polytriangle key",
         {Kind::strip, abc, 1, 0},
         {Kind::polytriangle, abc, 1, 0},
         false},
        {"polytriangle, strip key",
         {Kind::polytriangle, abc, 1, 0},
         {Kind::strip, abc, 1, 0},
         false},
        {"polytriangles, other colour",
         {Kind::polytriangle, abc, 1, 0},
         {Kind::polytriangle, abc, 2, 0},
         true},
        {"gouraud strips, other point colours",
         {Kind::gouraud, abc, 1, 10},
         {Kind::gouraud, abc, 2, 20},
         true},
        {"gouraud strip, polytriangle key",
         {Kind::gouraud, abc, 1, 10},
         {Kind::polytriangle, abc, 1, 0},
         false},
        {"polytriangle, gouraud key",
         {Kind::polytriangle, abc, 1, 0},
         {Kind::gouraud, abc, 1, 10},
         false},
        {"textured strips, other texture data",
         {Kind::textured, abc, 1, 10},
         {Kind::textured, abc, 2, 20},
         true},
        {"textured strips, other points",
         {Kind::textured, abc, 1, 10},
         {Kind::textured, cba, 1, 10},
         false},
        {"textured strip, gouraud key",
         {Kind::textured, abc, 1, 10},
         {Kind::gouraud, abc, 1, 10},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Polything> drawable(
            make(row.drawable.kind, row.drawable.points, OL_RGB32{row.drawable.color},
                 extras_for(row.drawable.points.size(), row.drawable.salt, true, true)));
        std::unique_ptr<Polything> pattern(
            make(row.pattern.kind, row.pattern.points, OL_RGB32{row.pattern.color},
                 extras_for(row.pattern.points.size(), row.pattern.salt, true, true)));
        ASSERT_NE(drawable, nullptr);
        ASSERT_NE(pattern, nullptr);
        Search key = key_for(*pattern);
        // remove is called on a drawable outside any list and is used only for its answer. The
        // object is not destroyed by a match; the unique_ptr still owns it and deletes it at the
        // end of the row.
        EXPECT_EQ(drawable->remove(key), row.matches);
    }
}

TEST_F(AreasTest, EachClassHasItsOwnType) {
    const std::vector<Point> world = strip_points(3);
    // A class is identified by the address of its own static member, not by a stored value. A
    // class that did not declare one would share the address of its base, and the pairwise
    // comparison below would catch that.
    const void* types[] = {
        &Polygon::_drawable_type_dummy, &PolytriangleWithNoBorder::_drawable_type_dummy,
        &Polytriangle::_drawable_type_dummy, &GouraudPolytriangle::_drawable_type_dummy,
        &TexturedPolytriangle::_drawable_type_dummy};
    const Kind kinds[] = {Kind::polygon, Kind::strip, Kind::polytriangle, Kind::gouraud,
                          Kind::textured};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(name_of(kinds[i]));
        std::unique_ptr<Polything> drawable(
            make(kinds[i], world, OL_RGB32{0}, extras_for(3, 1, false, false)));
        ASSERT_NE(drawable, nullptr);
        EXPECT_EQ(drawable->type(), types[i]);
        // Comparing only with earlier entries covers each pair once, ten pairs for five classes,
        // and never compares an entry with itself.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(types[i], types[j]);
        }
    }
}

// --- Copies ----------------------------------------------------------------------------------

TEST_F(AreasTest, CloneCopiesEveryArrayAndDrawsTheSameCalls) {
    struct Row {
        const char* name;
        Kind kind;
        bool scalars;
        bool extra;
    };
    const Row rows[] = {
        {"Polygon", Kind::polygon, false, false},
        {"PolytriangleWithNoBorder", Kind::strip, false, false},
        {"Polytriangle", Kind::polytriangle, false, false},
        {"GouraudPolytriangle", Kind::gouraud, false, false},
        {"TexturedPolytriangle with every array", Kind::textured, true, true},
        {"TexturedPolytriangle without the optional arrays", Kind::textured, false, false},
    };
    const std::vector<Point> world = strip_points(5);
    // With this fill style and the colour top of 0xFF, the Polytriangle row makes two calls, so
    // the comparison covers the copy's border as well as its fill.
    list().rendition()->set_fill_style(kOutlinedFill, true);
    const OL_RGB32 color = OL_RGB32::from_rgb(4, 5, 6, 0xFF);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Polything> original(
            make(row.kind, world, color, extras_for(5, 0x300, row.scalars, row.extra)));
        ASSERT_NE(original, nullptr);
        std::unique_ptr<Drawable> copy(original->clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->type(), original->type());
        EXPECT_EQ(copy->color, original->color);
        auto* points_copy = dynamic_cast<Polything*>(copy.get());
        ASSERT_NE(points_copy, nullptr);
        // The copy must have its own point array. Both objects are deleted at the end of the row,
        // and each has to remain usable without the other.
        EXPECT_NE(points_copy->points, original->points);
        EXPECT_EQ(text(points_of(*points_copy)), text(world));
        if (row.kind == Kind::textured) {
            auto* to = dynamic_cast<TexturedPolytriangle*>(copy.get());
            auto* from = dynamic_cast<TexturedPolytriangle*>(original.get());
            ASSERT_NE(to, nullptr);
            ASSERT_NE(from, nullptr);
            EXPECT_NE(to->colors, from->colors);
            EXPECT_NE(to->triples, from->triples);
            // A null optional array must stay null in the copy, so that drawing the copy also
            // tells the host that nothing was given.
            EXPECT_EQ(to->scalars == nullptr, !row.scalars);
            EXPECT_EQ(to->extra_triples == nullptr, !row.extra);
            // The addresses are compared only when scalars exist. Without them both pointers are
            // null and therefore equal, and EXPECT_NE would fail on a correct copy.
            if (row.scalars) {
                EXPECT_NE(to->scalars, from->scalars);
            }
        }
        const std::vector<RecordedCall> from_original = draw(*original, false);
        const std::vector<RecordedCall> from_copy = draw(*copy, false);
        // The sizes are asserted first because the loop indexes both vectors by the length of the
        // copy's calls.
        ASSERT_EQ(from_copy.size(), from_original.size());
        for (std::size_t i = 0; i < from_copy.size(); ++i) {
            EXPECT_EQ(from_copy[i].action, from_original[i].action);
            EXPECT_EQ(text(from_copy[i].points), text(from_original[i].points));
            EXPECT_EQ(from_copy[i].colors, from_original[i].colors);
            EXPECT_EQ(text(from_copy[i].triples), text(from_original[i].triples));
            EXPECT_EQ(from_copy[i].has_scalars, from_original[i].has_scalars);
            EXPECT_EQ(from_copy[i].scalars, from_original[i].scalars);
            EXPECT_EQ(from_copy[i].has_extra_triples, from_original[i].has_extra_triples);
            EXPECT_EQ(text(from_copy[i].extra_triples), text(from_original[i].extra_triples));
        }
    }
}

TEST_F(AreasTest, AreasHaveNoPartialCopy) {
    const std::vector<Point> world = strip_points(4);
    for (Kind kind :
         {Kind::polygon, Kind::strip, Kind::polytriangle, Kind::gouraud, Kind::textured}) {
        SCOPED_TRACE(name_of(kind));
        std::unique_ptr<Polything> drawable(
            make(kind, world, OL_RGB32{0}, extras_for(4, 1, false, false)));
        ASSERT_NE(drawable, nullptr);
        // The arguments are small indexes well inside four points, so the null result comes from
        // the class and not from a range that does not fit. Code that asks for a partial copy has
        // to handle null for these shapes.
        EXPECT_EQ(drawable->partial_clone(0, 1), nullptr);
    }
}

// --- Dump lines ------------------------------------------------------------------------------

TEST_F(AreasTest, DumpLinesNameTheClassAndCountTheArrays) {
    struct Row {
        const char* name;
        Kind kind;
        bool scalars;
        bool extra;
        // The label is kept apart from the row's name because the printed text is matched exactly
        // and is not the class name in every row.
        const char* label;
        // The expected size is the object plus each array it holds. A textured strip of four
        // points with every array adds 4 * (24 + 4 + 12) = 160 bytes to the object; without the
        // optional arrays it adds 4 * 24 = 96.
        std::size_t bytes;  // for four points
    };
    constexpr std::size_t n = 4;
    const Row rows[] = {
        {"Polygon", Kind::polygon, false, false, "Polygon: level  ",
         sizeof(Polygon) + n * sizeof(Point)},
        {"PolytriangleWithNoBorder", Kind::strip, false, false, "PolytriangleWithNoBorder: level  ",
         sizeof(PolytriangleWithNoBorder) + n * sizeof(Point)},
        {"Polytriangle", Kind::polytriangle, false, false, "Polytriangle: level  ",
         sizeof(Polytriangle) + n * sizeof(Point)},
        {"GouraudPolytriangle", Kind::gouraud, false, false, "GouraudPolytriange: level  ",
         sizeof(GouraudPolytriangle) + n * (sizeof(Point) + sizeof(OL_RGB32))},
        // 24 bytes a point: the point, its colour and its triple.
        {"TexturedPolytriangle without the optional arrays", Kind::textured, false, false,
         "TexturedPolytriange: level  ", sizeof(TexturedPolytriangle) + n * 24},
        {"TexturedPolytriangle with scalars", Kind::textured, true, false,
         "TexturedPolytriange: level  ", sizeof(TexturedPolytriangle) + n * (24 + sizeof(float))},
        {"TexturedPolytriangle with extra triples", Kind::textured, false, true,
         "TexturedPolytriange: level  ",
         sizeof(TexturedPolytriangle) + n * (24 + sizeof(OL_Texture_Triple))},
        {"TexturedPolytriangle with every array", Kind::textured, true, true,
         "TexturedPolytriange: level  ",
         sizeof(TexturedPolytriangle) + n * (24 + sizeof(float) + sizeof(OL_Texture_Triple))},
    };
    const std::vector<Point> world = strip_points(static_cast<int>(n));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Polything> drawable(
            make(row.kind, world, OL_RGB32{0}, extras_for(n, 1, row.scalars, row.extra)));
        ASSERT_NE(drawable, nullptr);
        std::ostringstream out;
        // The counters start at zero for each row, so the values read afterwards are what this one
        // drawable added.
        DisplayListDebug debug{};
        drawable->dump(out, 2, debug);
        // Level 2 appears twice in the line: as the indent of eight spaces and as the number
        // printed after the label.
        EXPECT_EQ(out.str(), std::string(8, ' ') + row.label +
                                 "2, points = 4, this = " + address_of(*drawable) + "\n");
        EXPECT_EQ(debug.drawable_bytes, static_cast<std::int32_t>(row.bytes));
        // The overhead is the same for a polygon with one array and for a textured strip with
        // five, so it does not grow with the number of arrays.
        EXPECT_EQ(debug.overhead_bytes, 16);
    }
}

// --- Stream records --------------------------------------------------------------------------

TEST_F(AreasTest, StripRecordsAreTheirTagsAndThePointPayload) {
    const std::vector<Point> world = {Point(1, -2), Point(3, 4), Point(INT32_MIN, INT32_MAX)};
    // The payload is the point count, then x and y of each point, then the colour header with its
    // word, and last the end word. The negative and extreme coordinates show that each value takes
    // one full 32-bit word without clamping.
    const std::vector<std::uint32_t> payload = {
        3,           1,   word_of(-2), 3, 4, word_of(INT32_MIN), word_of(INT32_MAX), kColorHeader,
        0x00777777u, kEnd};
    struct Row {
        const char* name;
        Kind kind;
        std::vector<std::uint32_t> tags;
    };
    const Row rows[] = {
        {"PolytriangleWithNoBorder", Kind::strip, {kStripTag}},
        {"Polytriangle", Kind::polytriangle, {kPolytriangleTag, kStripTag}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Polything> strip(make(row.kind, world, OL_RGB32{0x00777777u}));
        ASSERT_NE(strip, nullptr);
        KvFsMemoryStream stream;
        strip->serialize_out(&stream, list());
        std::vector<std::uint32_t> words = row.tags;
        words.insert(words.end(), payload.begin(), payload.end());
        // The payload has ten words, so the whole record is 11 words for the plain strip and 12
        // for the Polytriangle, whose extra word is the leading tag.
        EXPECT_EQ(stream.bytes(), le_bytes(words));
    }
}

TEST_F(AreasTest, PolytriangleReadsBackThroughTheListsTag) {
    const std::vector<Point> world = strip_points(5);
    Polytriangle original(OL_RGB32{0x00ABCDEFu}, 5, world.data());
    KvFsMemoryStream stream;
    original.serialize_out(&stream, list());
    std::uint32_t tag = 0;
    // The first tag is taken off the stream by the caller, because it decides which class to
    // create. serialize_in then starts at the strip tag that follows, so calling it without this
    // step would leave it one word out of place.
    ASSERT_TRUE(take_word(stream, tag));
    ASSERT_EQ(tag, kPolytriangleTag);
    Chain read(list().create_drawable(static_cast<int>(tag)));
    ASSERT_NE(read.first(), nullptr);
    EXPECT_EQ(read.first()->type(), &Polytriangle::_drawable_type_dummy);
    read.first()->serialize_in(&stream, list());
    // Reading must consume the record to its last byte, the end word included; a leftover word
    // would be taken for the start of whatever follows in a longer stream.
    EXPECT_EQ(stream.read_position(), stream.bytes().size());
    auto* copy = dynamic_cast<Polytriangle*>(read.first());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(text(points_of(*copy)), text(world));
    EXPECT_EQ(copy->color.word(), 0x00ABCDEFu);
    // The end word stops the reading, so no further drawable is linked behind this one.
    EXPECT_EQ(copy->next, nullptr);
}

TEST_F(AreasTest, StandAloneStripTagIsNotTheListsToRead) {
    // The list creates a drawable for the Polytriangle tag but gives null for this one, which it
    // would meet as the first word of a PolytriangleWithNoBorder record. A caller must check the
    // result before reading on.
    EXPECT_EQ(list().create_drawable(static_cast<int>(kStripTag)), nullptr);
}

TEST_F(AreasTest, UnrecordedAreasWriteNothing) {
    const std::vector<Point> world = strip_points(3);
    for (Kind kind : {Kind::polygon, Kind::gouraud, Kind::textured}) {
        SCOPED_TRACE(name_of(kind));
        std::unique_ptr<Polything> drawable(
            make(kind, world, OL_RGB32{0}, extras_for(3, 1, true, true)));
        ASSERT_NE(drawable, nullptr);
        KvFsMemoryStream stream;
        drawable->serialize_out(&stream, list());
        // Not even an end word is written for such a drawable on its own, so a reader cannot count
        // on finding one.
        EXPECT_TRUE(stream.bytes().empty());
    }
}

// A shaded or textured strip inside a chain is left out; the strips around it are written.
TEST_F(AreasTest, UnrecordedAreasInsideAChainAreLeftOut) {
    const std::vector<Point> world = strip_points(2);
    Chain chain;
    chain.append(make(Kind::polytriangle, world, OL_RGB32{1}));
    chain.append(make(Kind::gouraud, world, OL_RGB32{2}, extras_for(2, 1, false, false)));
    chain.append(make(Kind::polygon, world, OL_RGB32{3}));
    chain.append(make(Kind::strip, world, OL_RGB32{4}));
    ASSERT_EQ(chain.links().size(), 4u);
    KvFsMemoryStream stream;
    // Writing starts at the first link and carries on through the chain, so this one call produces
    // the records of both strips.
    chain.first()->serialize_out(&stream, list());
    // These are the words for strip_points(2): the count 2, then (10, 0) and (110, 50). Both
    // written strips have the same points, so the colours 1 and 4 are what identify them.
    const std::vector<std::uint32_t> points = {2, 10, 0, 110, 50};
    std::vector<std::uint32_t> words = {kPolytriangleTag, kStripTag};
    words.insert(words.end(), points.begin(), points.end());
    // The second strip's tag follows the first strip's colour directly. Nothing marks the two
    // shapes left out between them, and the end word comes once, after the last record, which
    // makes 18 words in all.
    words.insert(words.end(), {kColorHeader, 1, kStripTag});
    words.insert(words.end(), points.begin(), points.end());
    words.insert(words.end(), {kColorHeader, 4, kEnd});
    EXPECT_EQ(stream.bytes(), le_bytes(words));
}

}  // namespace
}  // namespace DL
