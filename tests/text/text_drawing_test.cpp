// Text as a drawable: drawing through the text context, the clipped draw's cull, selection
// drawing of the bounds, the vector iterator in its three modes, removal, cloning, the kinds and
// the dump line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dl/dot.h"
#include "dl/encoded_text.h"
#include "dl/multithread.h"
#include "dl/rendition.h"
#include "dl/text.h"
#include "dl/vector_iterator.h"
#include "text_fixture.h"
#include "text_helpers.h"

namespace DL::testing {
namespace {

using Point2 = PointTemplate<double>;
using record::Action;
using record::TextAction;

// Starts at current_vector() and moves on with next(), copying each segment rather than keeping
// the pointer. It leaves the iterator used up, so the tests that call next() afterwards can expect
// null.
std::vector<Vector> segments_of(DrawableVectorIterator& iterator) {
    std::vector<Vector> segments;
    for (Vector* segment = iterator.current_vector(); segment; segment = iterator.next()) {
        segments.push_back(*segment);
        // The check runs after the push, so a runaway iterator yields 1001 segments, far more than
        // any expected list here holds.
        if (segments.size() > 1000) {
            break;  // an iterator that never ends fails the comparison instead of hanging
        }
    }
    return segments;
}

// Joins the segments in order into one string, so comparing two lists also compares their order,
// and a mismatch prints readable coordinates instead of raw objects.
std::string described(const std::vector<Vector>& segments) {
    std::string result;
    for (const Vector& segment : segments) {
        result += DL::testing::text(segment) + " ";
    }
    return result;
}

Vector segment(Coord x0, Coord y0, Coord x1, Coord y1) {
    return Vector{Point(x0, y0), Point(x1, y1)};
}

// World (0, 0)-(800, 800) on device (0, 0)-(100, 100): a scale of 1/8, which every position and
// size below keeps exact. The recording text context's font is 8 high with ascent 6, descent 2
// and advances of 4 at that height.
class TextDrawingTest : public TextFixture {
protected:
    // At world height 64 the device height is 8, the font's own height, so one advance of 4 device
    // units is 32 world units. The expected positions below rest on this.
    TextDrawingTest() : TextFixture({8.0f, 6.0f, 2.0f, 4.0f}) {
        setup.world_bounds = {0, 0, 800, 800};
    }

    // The result is unrotated and owned by the caller. The bounds are whatever the caller passes,
    // not measured from the string, so a test can place the bounds and the position independently
    // of each other.
    std::unique_ptr<Text> text_at(const std::string& string, Point2 position, double height,
                                  Bounds bounds = Bounds(0, 0, 100, 100)) {
        return std::unique_ptr<Text>(make_text(string, position, height, 0.0, bounds));
    }
};

TEST_F(TextDrawingTest, DrawingHandsTheStringToTheTextContext) {
    std::unique_ptr<Text> unicode = text_at("Main St", Point2(80, 160), 64.0);
    draw(*unicode, false);
    const std::vector<record::RecordedTextCall> calls = text_service.calls();
    // Exactly two calls, in this order: the font is realized first, then the string is drawn with
    // it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].action, TextAction::realize_font);
    EXPECT_EQ(calls[0].description.face_name, "Test Sans");
    const record::RecordedTextCall& drawn = calls[1];
    EXPECT_EQ(drawn.action, TextAction::draw_unicode_text);
    EXPECT_EQ(drawn.rendition, list().rendition());
    // World (80, 160) divided by 8 gives device (10, 20). In the same way the height 64 becomes 8,
    // which matches the recording font and leaves the scale at 1.
    EXPECT_EQ(drawn.point, (OL_DCI_Point{10, 20, 0}));
    EXPECT_EQ(drawn.count, 7);
    EXPECT_EQ(drawn.characters, U"Main St");
    EXPECT_FLOAT_EQ(drawn.state.height, 8.0f);
    EXPECT_FLOAT_EQ(drawn.state.scale, 1.0f);
    EXPECT_EQ(drawn.state.face_name, "Test Sans");
    EXPECT_EQ(drawn.state.color, OL_RGB32{0x332211});
    EXPECT_TRUE(device.calls().empty()) << "text goes to the text context alone";

    text_service.clear();
    // The last argument picks the form of the string: false takes bytes and ends in
    // draw_multibyte_text, while true, used with units(), ends in draw_unicode_text. The length is
    // passed explicitly as 3.
    Text multibyte(OL_RGB32{1}, font, Point2(80, 160), "Oak", 3, 64.0, 0.5, Bounds(0, 0, 9, 9),
                   &list(), false);
    draw(multibyte, true);
    const auto drawn_multibyte = text_service.calls_of(TextAction::draw_multibyte_text);
    ASSERT_EQ(drawn_multibyte.size(), 1u);
    EXPECT_EQ(drawn_multibyte[0].bytes, (std::vector<unsigned char>{'O', 'a', 'k'}));
    EXPECT_EQ(drawn_multibyte[0].count, 3);
    EXPECT_FLOAT_EQ(drawn_multibyte[0].state.rotation, 0.5f);
}

// The text is built with a pointer to another list but drawn in the fixture's. The call must still
// reach the fixture's text context, so drawing may not go through the list stored in the text.
TEST_F(TextDrawingTest, DrawingUsesTheListItIsDrawnIn) {
    DisplayList elsewhere;  // no text context
    const Units string = units("x");
    Text stranger(OL_RGB32{1}, font, Point2(80, 160), string.data(), 1, 64.0, 0.0,
                  Bounds(0, 0, 9, 9), &elsewhere, true);
    draw(stranger, false);
    EXPECT_EQ(text_service.calls_of(TextAction::draw_unicode_text).size(), 1u);
}

TEST_F(TextDrawingTest, DevicePointsBeyondTheRangeStopAtItsLimits) {
    struct Case {
        Point2 position;
        OL_DCI_Point device;
    };
    // 3e10 / 8 is 3.75e9, beyond the 32-bit limit of 2147483647, so each axis is held at its own
    // limit instead of wrapping round. The last case stays in range: -84 / 8 = -10.5 gives -10,
    // not -11, and 169 / 8 = 21.125 gives 21.
    const Case cases[] = {{{3e10, -3e10}, {INT32_MAX, INT32_MIN, 0}},
                          {{-3e10, -3e10}, {INT32_MIN, INT32_MIN, 0}},
                          {{-3e10, 3e10}, {INT32_MIN, INT32_MAX, 0}},
                          {{-84, 169}, {-10, 21, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(DL::testing::text(c.device));
        text_service.clear();
        draw(*text_at("x", c.position, 64.0), false);
        const auto drawn = text_service.calls_of(TextAction::draw_unicode_text);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].point, c.device);
    }
}

// Three device heights: 1 / 8 = 0.125 is still drawn as text, 1e17 / 8 = 1.25e16 is refused
// without a draw call, and 1e6 / 8 = 125000 is drawn but held at 32767. Greeking belongs to the
// vector iterator, not to drawing.
TEST_F(TextDrawingTest, DrawingDoesNotGreekButRefusesTheImpossiblyTall) {
    draw(*text_at("tiny", Point2(80, 160), 1.0), false);
    ASSERT_EQ(text_service.calls_of(TextAction::draw_unicode_text).size(), 1u);
    EXPECT_FLOAT_EQ(text_service.calls_of(TextAction::draw_unicode_text)[0].state.height, 0.125f);
    text_service.clear();
    draw(*text_at("huge", Point2(80, 160), 1e17), false);
    EXPECT_TRUE(text_service.calls_of(TextAction::draw_unicode_text).empty());
    draw(*text_at("big", Point2(80, 160), 1e6), false);
    EXPECT_FLOAT_EQ(text_service.calls_of(TextAction::draw_unicode_text)[0].state.height, 32767.0f);
}

TEST_F(TextDrawingTest, TheClippedDrawCullsAgainstTheWidenedClipRectangle) {
    // Device 20..40 widened to 19..41 is world 152..328.
    list().rendition()->set_clip_rectangle({20, 40, 20, 40}, true);
    struct Case {
        const char* name;
        Bounds bounds;
        bool drawn;
    };
    // The clip test is inclusive: bounds that end at 152 or begin at 328 touch the widened
    // rectangle and are drawn, while 151 and 329 miss it by one unit.
    const Case cases[] = {{"a shared corner", {0, 0, 152, 152}, true},
                          {"a shared edge", {328, 200, 400, 210}, true},
                          {"inside", {200, 200, 210, 210}, true},
                          {"just outside", {0, 0, 151, 151}, false},
                          {"beyond", {329, 0, 800, 800}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position (0, 0) lies outside the clip in every case, so what decides the cull is the
        // bounds and not where the string starts.
        std::unique_ptr<Text> text = text_at("x", Point2(0, 0), 64.0, c.bounds);
        text_service.clear();
        draw(*text, true);
        EXPECT_EQ(text_service.calls_of(TextAction::draw_unicode_text).size(), c.drawn ? 1u : 0u);
        text_service.clear();
        draw(*text, false);
        EXPECT_EQ(text_service.calls_of(TextAction::draw_unicode_text).size(), 1u)
            << "the unclipped draw does not cull";
    }
}

TEST_F(TextDrawingTest, ARenditionTextDrawsAndCullsWithItsOwnRendition) {
    OL_Rendition mine;
    mine.set_color(OL_RGB32{0x00FF00}, true);
    const Units string = units("x");
    // The text keeps the address of the rendition, as the pointer comparison below shows, so the
    // rendition has to outlive the text. It is declared first and therefore destroyed last.
    Text text(&mine, font, Point2(0, 0), string.data(), 1, 64.0, 0.0, Bounds(0, 0, 100, 100),
              &list(), true);
    // A different colour on the list's rendition makes the two distinguishable: the recorded state
    // must show 0x00FF00 from the text's own one.
    list().rendition()->set_color(OL_RGB32{0x0000FF}, true);
    draw(text, true);
    const auto drawn = text_service.calls_of(TextAction::draw_unicode_text);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rendition, &mine);
    EXPECT_EQ(drawn[0].state.color, OL_RGB32{0x00FF00});
    EXPECT_EQ(list().rendition()->current_color(), OL_RGB32{0x0000FF}) << "untouched";
    // Drawing stores the device height, 64 / 8 = 8, in the text's own rendition.
    EXPECT_FLOAT_EQ(mine.text_height(), 8.0f);
    // The bounds cover device 0 to 12.5, well away from 500 to 600. The clip is set on the text's
    // rendition alone, so the missing draw call shows that the cull reads that rendition and not
    // the list's.
    mine.set_clip_rectangle({500, 600, 500, 600}, true);
    text_service.clear();
    draw(text, true);
    EXPECT_TRUE(text_service.calls_of(TextAction::draw_unicode_text).empty());
}

TEST_F(TextDrawingTest, SelectionFillsTheBoundsHiddenOrNot) {
    OL_Rendition mine;
    const Units string = units("x");
    Text colour(OL_RGB32{7}, font, Point2(0, 0), string.data(), 1, 64.0, 0.0,
                Bounds(80, 160, 240, 400), &list(), true);
    Text rendition_text(&mine, font, Point2(0, 0), string.data(), 1, 64.0, 0.0,
                        Bounds(80, 160, 240, 400), &list(), true);
    // Bounds (80, 160)-(240, 400) divided by 8 give (10, 20)-(30, 50). The corners run in zigzag
    // order, so the first three and the last three form two triangles sharing a diagonal and
    // together fill the rectangle.
    const std::vector<OL_DCI_Point> strip = {{10, 20, 0}, {30, 20, 0}, {10, 50, 0}, {30, 50, 0}};
    for (Text* text : {&colour, &rendition_text}) {
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(std::string(text == &colour ? "colour" : "rendition") +
                         (hidden ? ", hidden" : ""));
            hidden ? text->hide() : text->unhide();
            for (const bool clipped : {false, true}) {
                // list() runs before the clear so that device calls it may cause are discarded and
                // the selection's call is the only one left to count.
                list();
                device.clear();
                clipped ? text->draw_clipped_selection(list())
                        : text->draw_unclipped_selection(list());
                const std::vector<record::RecordedCall> calls = device.calls();
                ASSERT_EQ(calls.size(), 1u);
                EXPECT_EQ(calls[0].action, Action::polytriangle);
                EXPECT_EQ(calls[0].clipped, clipped);
                EXPECT_EQ(calls[0].count, 4);
                EXPECT_EQ(calls[0].points, strip) << DL::testing::text(calls[0].points);
                // A colour text is selected with the list's rendition, a rendition text with its
                // own.
                EXPECT_EQ(calls[0].rendition, text == &colour ? list().rendition() : &mine);
            }
            text_service.clear();
            draw(*text, false);
            draw(*text, true);
            // Hiding stops both draws although the selection above still went out. Visible, the
            // text is drawn twice, once unclipped and once clipped.
            EXPECT_EQ(text_service.calls_of(TextAction::draw_unicode_text).size(),
                      hidden ? 0u : 2u);
        }
    }
}

// A text made from a colour alone has neither string nor bounds to show: drawing and selecting
// must both leave the device without calls.
TEST_F(TextDrawingTest, EmptyBoundsSelectNothing) {
    Text empty{OL_RGB32{0}};
    EXPECT_TRUE(draw(empty, false).empty());
    list();
    device.clear();
    empty.draw_unclipped_selection(list());
    EXPECT_TRUE(device.calls().empty());
}

TEST_F(TextDrawingTest, TheBoxOnlyIteratorGivesTheRectangleItsMiddlesAndDiagonals) {
    struct Case {
        Bounds bounds;
        std::vector<Vector> segments;
    };
    // The order is fixed: four edges round the box, the vertical middle, the horizontal middle,
    // then the two diagonals. Middles round toward zero: (-3 + 0) / 2 = -1.5 gives -1. In the last
    // case the sum of the two x values exceeds 32 bits, yet the middle must come out as INT32_MAX
    // - 1.
    const Case cases[] = {
        {{0, 0, 10, 4},
         {segment(0, 0, 10, 0), segment(10, 0, 10, 4), segment(10, 4, 0, 4), segment(0, 4, 0, 0),
          segment(5, 0, 5, 4), segment(0, 2, 10, 2), segment(0, 0, 10, 4), segment(0, 4, 10, 0)}},
        {{-3, 0, 0, 4},
         {segment(-3, 0, 0, 0), segment(0, 0, 0, 4), segment(0, 4, -3, 4), segment(-3, 4, -3, 0),
          segment(-1, 0, -1, 4), segment(-3, 2, 0, 2), segment(-3, 0, 0, 4), segment(-3, 4, 0, 0)}},
        {{INT32_MAX - 1, 0, INT32_MAX, 1},
         {segment(INT32_MAX - 1, 0, INT32_MAX, 0), segment(INT32_MAX, 0, INT32_MAX, 1),
          segment(INT32_MAX, 1, INT32_MAX - 1, 1), segment(INT32_MAX - 1, 1, INT32_MAX - 1, 0),
          segment(INT32_MAX - 1, 0, INT32_MAX - 1, 1), segment(INT32_MAX - 1, 0, INT32_MAX, 0),
          segment(INT32_MAX - 1, 0, INT32_MAX, 1), segment(INT32_MAX - 1, 1, INT32_MAX, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DL::testing::text(c.bounds));
        std::unique_ptr<Text> text = text_at("abc", Point2(0, 0), 64.0, c.bounds);
        text_service.clear();
        // Passing true asks for the box-only mode, which works from the bounds alone and so needs
        // neither measuring nor outlines.
        std::unique_ptr<DrawableVectorIterator> iterator(text->create_vector_iterator(true));
        ASSERT_NE(iterator, nullptr);
        const std::vector<Vector> segments = segments_of(*iterator);
        EXPECT_EQ(described(segments), described(c.segments));
        EXPECT_EQ(iterator->next(), nullptr) << "null on every later call";
        EXPECT_EQ(iterator->prev(), nullptr);
        EXPECT_EQ(text_service.call_count(), 0u) << "no host call at all";
    }
}

TEST_F(TextDrawingTest, AGreekedTextGivesItsBoxEdges) {
    // Device height 4: the box of "abc" at device (10, 20) runs 6 along, 1 down and 3 up.
    std::unique_ptr<Text> greeked = text_at("abc", Point2(80, 160), 32.0);
    std::unique_ptr<DrawableVectorIterator> iterator(greeked->create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    const std::vector<Vector> segments = segments_of(*iterator);
    // At device height 4 the font is at half size: three advances of 2 make 6, or 48 world units,
    // so x runs from 80 to 128. The descent of 1 puts the bottom at 160 + 8 = 168 and the ascent
    // of 3 puts the top at 160 - 24 = 136. The bounds passed to the text play no part.
    EXPECT_EQ(described(segments),
              described({segment(80, 168, 128, 168), segment(128, 168, 128, 136),
                         segment(128, 136, 80, 136), segment(80, 136, 80, 168)}))
        << described(segments);
    EXPECT_EQ(iterator->next(), nullptr);
    // The box comes from measurements; no character outline may be requested for a greeked text.
    EXPECT_TRUE(text_service.calls_of(TextAction::character_outline).empty());

    // Device height 5 is not greeked: four sides of each character's rectangle.
    std::unique_ptr<Text> readable = text_at("abc", Point2(80, 160), 40.0);
    std::unique_ptr<DrawableVectorIterator> outlines(readable->create_vector_iterator(false));
    ASSERT_NE(outlines, nullptr);
    const std::vector<Vector> outline_segments = segments_of(*outlines);
    // Three characters with four sides each make 12 segments, against the 4 of a greeked box. The
    // counts alone tell the two modes apart.
    ASSERT_EQ(outline_segments.size(), 12u);
    EXPECT_EQ(DL::testing::text(outline_segments[0]), "(80,160)-(96,160)");
}

// The flag is set before the first text is made. Without the second transform device height 5
// already gave outlines; with it 74 still gives the 4 box edges and 75 is the first height to give
// 12 outline segments.
TEST_F(TextDrawingTest, WithTheSecondTransformTheGreekingHeightIs75) {
    setup.second_transform = true;
    struct Case {
        double world_height;  // device height × 8
        std::size_t segments;
    };
    for (const Case& c : {Case{74 * 8.0, 4u}, Case{75 * 8.0, 12u}}) {
        SCOPED_TRACE(c.world_height);
        std::unique_ptr<Text> text = text_at("abc", Point2(80, 160), c.world_height);
        std::unique_ptr<DrawableVectorIterator> iterator(text->create_vector_iterator(false));
        ASSERT_NE(iterator, nullptr);
        EXPECT_EQ(segments_of(*iterator).size(), c.segments);
    }
}

TEST_F(TextDrawingTest, TheOutlineIteratorFollowsThePenAcrossCharacters) {
    text_service.set_outline(U'a', {{{0, 0, 0}, {2, 0, 0}, {2, -4, 0}, {0, -4, 0}}});
    // The empty first contour of "b" must be passed over without producing a segment or ending the
    // iteration before the triangle that follows.
    text_service.set_outline(U'b', {{}, {{0, 0, 0}, {1, -2, 0}, {2, 0, 0}}});
    std::unique_ptr<Text> text = text_at("a b", Point2(80, 160), 64.0);
    // Clearing after the text has been made leaves the iterator's own calls to be counted below.
    text_service.clear();
    std::unique_ptr<DrawableVectorIterator> iterator(text->create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    const std::vector<Vector> segments = segments_of(*iterator);
    // The space between has no outline; "b" still starts two advances (64 world) along.
    EXPECT_EQ(
        described(segments),
        described({segment(80, 160, 96, 160), segment(96, 160, 96, 128), segment(96, 128, 80, 128),
                   segment(80, 128, 80, 160), segment(144, 160, 152, 144),
                   segment(152, 144, 160, 160), segment(160, 160, 144, 160)}))
        << described(segments);
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->prev(), nullptr);
    // Measured once, each outline asked for once.
    EXPECT_EQ(text_service.calls_of(TextAction::measure_unicode_text).size(), 2u);
    const auto outlines = text_service.calls_of(TextAction::character_outline);
    // The space is asked for its outline like the other characters, even though it has none, and
    // the requests follow the string's order.
    ASSERT_EQ(outlines.size(), 3u);
    EXPECT_EQ(outlines[0].code, 'a');
    EXPECT_EQ(outlines[1].code, ' ');
    EXPECT_EQ(outlines[2].code, 'b');
}

// Position (-80, -160) is device (-10, -20), and the outline's height of 4 leads up to -160 - 32 =
// -192. Rounding that treats negative values differently would shift the shape by a device unit.
TEST_F(TextDrawingTest, OutlinesAtNegativeCoordinatesKeepTheirPlace) {
    text_service.set_outline(U'a', {{{0, 0, 0}, {2, 0, 0}, {2, -4, 0}, {0, -4, 0}}});
    std::unique_ptr<Text> text = text_at("a", Point2(-80, -160), 64.0);
    std::unique_ptr<DrawableVectorIterator> iterator(text->create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    const std::vector<Vector> segments = segments_of(*iterator);
    EXPECT_EQ(described(segments),
              described({segment(-80, -160, -64, -160), segment(-64, -160, -64, -192),
                         segment(-64, -192, -80, -192), segment(-80, -192, -80, -160)}))
        << described(segments);
}

TEST_F(TextDrawingTest, RotatedOutlinesTurnAboutEachCharactersOrigin) {
    text_service.set_outline(U'a', {{{0, 0, 0}, {2, 0, 0}, {2, -4, 0}, {0, -4, 0}}});
    text_service.set_outline(U'b', {{{0, 0, 0}, {2, 0, 0}, {2, -4, 0}, {0, -4, 0}}});
    std::unique_ptr<Text> text(
        make_text("a b", Point2(80, 160), 64.0, std::numbers::pi / 2, Bounds(0, 0, 9, 9)));
    std::unique_ptr<DrawableVectorIterator> iterator(text->create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    const std::vector<Vector> segments = segments_of(*iterator);
    // "a" and "b" give four segments each and the space none, so index 4 is the first segment of
    // "b".
    ASSERT_EQ(segments.size(), 8u);
    // Turning the x axis toward the y axis: the baseline runs down, the glyphs rise toward +x.
    const auto near = [](const Point& actual, Coord x, Coord y) {
        // One world unit of slack on each axis, because the sine and cosine of a floating-point pi
        // / 2 are not exactly 1 and 0.
        return std::abs(actual.x - x) <= 1 && std::abs(actual.y - y) <= 1;
    };
    EXPECT_TRUE(near(segments[0].start, 80, 160)) << described(segments);
    // A quarter turn takes the outline point (2, 0) to (0, 2), which is 16 world units down: (80,
    // 176). The point (2, -4) goes to (4, 2), hence (112, 176) on the next line.
    EXPECT_TRUE(near(segments[0].end, 80, 176)) << described(segments);
    EXPECT_TRUE(near(segments[1].end, 112, 176)) << described(segments);
    // The pen turns as well: two advances of 32 are added to y, 160 + 64 = 224, while x stays at
    // 80.
    EXPECT_TRUE(near(segments[4].start, 80, 224)) << "two advances down: " << described(segments);
}

TEST_F(TextDrawingTest, AnOutlineIteratorOverCharactersWithoutOutlinesIsDoneAtOnce) {
    // Spaces and the empty string both yield an iterator object that has no segment from the
    // start, so callers test current_vector() for null, not the iterator.
    for (const char* string : {"   ", ""}) {
        SCOPED_TRACE(string);
        std::unique_ptr<Text> text = text_at(string, Point2(80, 160), 64.0);
        std::unique_ptr<DrawableVectorIterator> iterator(text->create_vector_iterator(false));
        ASSERT_NE(iterator, nullptr);
        EXPECT_EQ(iterator->current_vector(), nullptr);
        EXPECT_EQ(iterator->next(), nullptr);
    }
    // The height that drawing refuses is refused here too, and again the result is an empty
    // iterator rather than a null pointer.
    std::unique_ptr<Text> too_tall = text_at("abc", Point2(80, 160), 1e17);
    std::unique_ptr<DrawableVectorIterator> refused(too_tall->create_vector_iterator(false));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->current_vector(), nullptr);
}

TEST_F(TextDrawingTest, RemovalMatchesTheVeryStringObjectAndTheBounds) {
    std::unique_ptr<Text> text = text_at("Elm", Point2(0, 0), 64.0, Bounds(1, 2, 3, 4));
    std::unique_ptr<Text> equal = text_at("Elm", Point2(0, 0), 64.0, Bounds(1, 2, 3, 4));
    Search same = key_for(*text);
    // remove() answers whether the key matches; the text stays usable after a true answer, and the
    // checks below go on with it.
    EXPECT_TRUE(text->remove(same));
    Search other = key_for(*equal);
    EXPECT_FALSE(text->remove(other)) << "equal content is not enough";
    std::unique_ptr<Text> moved = text_at("Elm", Point2(0, 0), 64.0, Bounds(1, 2, 3, 5));
    // Swapping the string pointers gives the key the very string object of "text" while its bounds
    // end at 5 instead of 4, so the bounds are the one thing that can fail the match.
    std::swap(moved->m_pText, text->m_pText);
    Search shifted = key_for(*moved);
    EXPECT_FALSE(text->remove(shifted)) << "the same string object with other bounds";
    // The swap is undone so that each text again holds its own string and the last check starts
    // from a key that matched, differing in the type alone.
    std::swap(moved->m_pText, text->m_pText);
    Search wrong_type = same;
    wrong_type.drawable_type = &Dot::_drawable_type_dummy;
    EXPECT_FALSE(text->remove(wrong_type));
}

TEST_F(TextDrawingTest, ClonesKeepTheKindAndTheHiddenState) {
    OL_Rendition mine;
    Text original(&mine, font, Point2(5, 6), "Pine", 4, 7.0, 0.75, Bounds(1, 2, 3, 4), &list(),
                  false);
    original.hide();
    std::unique_ptr<Drawable> copy(original.clone());
    ASSERT_NE(copy, nullptr);
    auto& text = static_cast<Text&>(*copy);
    EXPECT_EQ(copy->type(), &Text::_drawable_type_dummy);
    EXPECT_TRUE(copy->is_hidden());
    EXPECT_TRUE(copy->is_palettized());
    EXPECT_EQ(copy->rendition(list()), &mine);
    // The string is copied, with equal content in a new object, whereas the font data and the
    // rendition are shared by address. Since removal matches the string object itself, a key taken
    // from the original does not match its clone.
    EXPECT_EQ(*text.m_pText == *original.m_pText, 1);
    EXPECT_NE(text.m_pText, original.m_pText);
    EXPECT_EQ(text.m_pFont->data(), original.m_pFont->data());
    EXPECT_EQ(text.m_position, original.m_position);
    EXPECT_EQ(text.m_height, 7.0);
    EXPECT_EQ(text.m_rotation, 0.75);
    EXPECT_EQ(text.m_bounds, Bounds(1, 2, 3, 4));
    EXPECT_EQ(text.m_pDisplayList, &list());

    std::unique_ptr<Text> colour = text_at("Ash", Point2(0, 0), 64.0);
    std::unique_ptr<Drawable> colour_copy(colour->clone());
    ASSERT_NE(colour_copy, nullptr);
    EXPECT_FALSE(colour_copy->is_hidden());
    EXPECT_FALSE(colour_copy->is_palettized());
    EXPECT_EQ(colour_copy->color, colour->color);
    // A text cannot be cloned in part: the answer is null even for a range starting at 0.
    EXPECT_EQ(colour->partial_clone(0, 1), nullptr);
}

TEST_F(TextDrawingTest, HidingTogglesOnlyTheForm) {
    OL_Rendition mine;
    Text text(&mine, font, Point2(0, 0), "Fir", 3, 64.0, 0.0, Bounds(0, 0, 9, 9), &list(), false);
    text.hide();
    // Hiding twice and unhiding once must leave the text visible, so the state is a flag and not a
    // count. The rendition survives the round trip.
    text.hide();
    EXPECT_TRUE(text.is_hidden());
    EXPECT_TRUE(text.is_palettized());
    text.unhide();
    EXPECT_FALSE(text.is_hidden());
    EXPECT_EQ(text.rendition(list()), &mine);
    EXPECT_FALSE(text.supports_fast_vector_iterator());
    // The count is 1 although get_vector() refuses index 0, so the count does not promise a vector
    // that can be fetched by index. Segments come from create_vector_iterator().
    EXPECT_EQ(text.get_vector_count(), 1);
    Vector unused;
    EXPECT_FALSE(text.get_vector(0, unused));
}

TEST_F(TextDrawingTest, TheDumpLine) {
    std::unique_ptr<Text> text = text_at("Elm", Point2(0, 0), 64.0);
    // Indentation is four spaces a level: 8 for level 2, none for level 0.
    for (const int level : {2, 0}) {
        std::ostringstream out;
        // A fresh, zeroed record for each pass, so the byte counts below are those of a single
        // dump and do not add up over the loop.
        DisplayListDebug debug{};
        text->dump(out, level, debug);
        EXPECT_EQ(out.str(), std::string(4 * static_cast<std::size_t>(level), ' ') +
                                 "Text: level  " + std::to_string(level) +
                                 ", this = " + address_of(*text) + "\n");
        EXPECT_EQ(debug.drawable_bytes, static_cast<std::int32_t>(sizeof(Text)));
        EXPECT_EQ(debug.overhead_bytes, 16);
    }
}

TEST_F(TextDrawingTest, TextsInAListDrawAndSelectThroughTheTraversals) {
    device.set_selector(true);
    // Held by a raw pointer because the text is handed to the list on the next line; the test does
    // not delete it.
    Text* text = make_text("Elm", Point2(80, 160), 64.0, 0.0, Bounds(80, 110, 104, 176));
    ASSERT_NE(list().add(text, Bounds(80, 110, 104, 176)), nullptr);
    list().draw();
    EXPECT_EQ(text_service.calls_of(TextAction::draw_unicode_text).size(), 1u);
    text->hide();
    device.clear();
    // The text is hidden by now, yet the selection traversal must still report it, with its own
    // address as the key and a single device call.
    list().draw_selection();
    EXPECT_EQ(device.selection_keys(), (std::vector<const void*>{text}));
    EXPECT_EQ(device.call_count(), 1u);
}

// Workers draw texts through renditions of their own and the text context takes calls from
// several threads: the calls are those of one thread, in another order.
TEST_F(TextDrawingTest, APoolDrawsTheSameTextCallsAsOneThread) {
    // Set before the list is first used. A low threshold lets a list of 48 texts be split among
    // the workers.
    setup.split_threshold = 2;
    // The texts lie in four rows with y from 40 to 328 and x up to 39 * 16 = 624, so all the
    // bounds stay inside the 800-unit world. Text, height and angle vary, which makes a lost or
    // doubled call show up in the comparison.
    for (int i = 0; i < 48; ++i) {
        const Coord x = 16 * (i % 40);
        const Coord y = 40 + 96 * (i / 12);
        Text* text = make_text("label " + std::to_string(i), Point2(x, y), 32.0 + 8 * (i % 5),
                               0.1 * i, Bounds(x, y - 40, x + 60, y + 8));
        ASSERT_NE(list().add(text, text->m_bounds), nullptr);
    }
    // A multiset ignores the order, which threads may change, but keeps duplicates, so a call made
    // twice or left out still breaks the equality.
    const auto drawn = [this] {
        std::multiset<std::string> calls;
        for (const record::RecordedTextCall& call : text_service.calls()) {
            calls.insert(record::to_string(call));
        }
        return calls;
    };
    // The single-threaded run comes first, before the pool is attached, and serves as the
    // reference.
    list().draw();
    const std::multiset<std::string> alone = drawn();
    auto* pool = new DisplayListMultithread(4);
    ASSERT_NE(pool, nullptr);
    // Pool and list are linked in both directions before the draw: the pool learns its list and
    // the list its pool.
    pool->set_display_list(&list());
    list().set_multithread(pool);
    text_service.clear();
    list().draw();
    // The order matters: wait until the workers are done before their calls are read, detach the
    // pool from the list, and delete it last so that the list is not left pointing at a destroyed
    // pool.
    pool->WaitForAllThreads();
    list().set_multithread(nullptr);
    delete pool;
    EXPECT_EQ(drawn(), alone);
    // Equal calls alone would also result if one thread had done all the work, so the recorded
    // thread ids are counted separately.
    std::set<std::thread::id> threads;
    for (const record::RecordedTextCall& call : text_service.calls()) {
        threads.insert(call.thread);
    }
    EXPECT_GT(threads.size(), 1u) << "the workers drew some of the texts";
    // One font realization for each of the 48 texts, even though they share the same face.
    EXPECT_EQ(alone.count("realize_font face=\"Test Sans\""), 48u);
}

}  // namespace
}  // namespace DL::testing
