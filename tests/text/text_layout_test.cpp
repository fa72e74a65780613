// Text construction, the greeking rule, device heights, the text attributes set on the
// rendition, accumulated widths, the text box, character boxes and character outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dl/encoded_text.h"
#include "dl/rendition.h"
#include "dl/text.h"
#include "dl/vector_iterator.h"
#include "text_fixture.h"

namespace DL::testing {
namespace {

using Point2 = PointTemplate<double>;

// A coordinate may be off by 1e-3, because widths and device points are floats: 0.2f of an edge of
// 100 is not exactly 20.
void expect_near(const Point2& actual, const Point2& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
}

using TextLayoutTest = TextFixture;

TEST_F(TextLayoutTest, ConstructorsFillTheFieldsAndShareTheFontsData) {
    // The count is read before any text exists, so the check below can ask for exactly one more:
    // the text makes its own OL_Font handle, which points at the same data.
    const int references = font.data()->reference_count();
    const Units string = units("Main Street");
    Text colour(OL_RGB32{0x123456}, font, Point2(10.5, 20.25), string.data(),
                static_cast<int>(string.size()), 30.0, 0.5, Bounds(1, 2, 3, 4), &list(), true);
    EXPECT_EQ(colour.color.color(), OL_RGB32{0x123456});
    EXPECT_FALSE(colour.is_palettized());
    EXPECT_EQ(colour.next, nullptr);
    EXPECT_EQ(colour.info, nullptr);
    ASSERT_NE(colour.m_pFont, nullptr);
    EXPECT_EQ(colour.m_pFont->data(), font.data());
    EXPECT_EQ(font.data()->reference_count(), references + 1);
    EXPECT_EQ(colour.get_font(), colour.m_pFont);
    EXPECT_EQ(colour.get_position(), Point2(10.5, 20.25));
    EXPECT_EQ(colour.m_height, 30.0);
    EXPECT_EQ(colour.m_rotation, 0.5);
    EXPECT_EQ(colour.m_bounds, Bounds(1, 2, 3, 4));
    EXPECT_EQ(colour.m_pDisplayList, &list());
    EXPECT_TRUE(colour.m_pText->isUnicode());
    EXPECT_EQ(colour.m_pText->length(), 11);

    // The text keeps this rendition's address, not a copy, so it is declared ahead of the texts
    // that point to it and destroyed after them.
    OL_Rendition mine;
    Text rendition_text(&mine, font, Point2(0, 0), "Oak Lane", 8, 10.0, 0.0, Bounds(0, 0, 9, 9),
                        &list(), false);
    EXPECT_TRUE(rendition_text.is_palettized());
    EXPECT_EQ(rendition_text.rendition(list()), &mine);
    EXPECT_FALSE(rendition_text.m_pText->isUnicode());

    // A text made from a colour alone has null font, string and list pointers, so code given such
    // a text must test them before use.
    const Text empty{OL_RGB32{0}};
    EXPECT_EQ(empty.m_pDisplayList, nullptr);
    EXPECT_EQ(empty.m_pFont, nullptr);
    EXPECT_EQ(empty.m_pText, nullptr);
    EXPECT_EQ(empty.m_position, Point2(0, 0));
    EXPECT_TRUE(empty.m_bounds.is_empty());
    Text empty_rendition(&mine);
    EXPECT_TRUE(empty_rendition.is_palettized());
    EXPECT_EQ(empty_rendition.rendition(list()), &mine);
    EXPECT_EQ(empty_rendition.m_pText, nullptr);
}

TEST_F(TextLayoutTest, TheCopyHasItsOwnStringAndFontHandle) {
    std::unique_ptr<Text> original(make_text("Elm", Point2(1, 2), 3.0, 0.25, Bounds(5, 6, 7, 8)));
    original->set_drawable_info(nullptr);
    // The string is copied in full, to another address with equal contents. The font gets a new
    // handle on the same data, so the description is shared while each text has a handle of its
    // own.
    const Text copy(*original);
    EXPECT_NE(copy.m_pText, original->m_pText);
    EXPECT_EQ(*copy.m_pText == *original->m_pText, 1);
    EXPECT_NE(copy.m_pFont, original->m_pFont);
    EXPECT_EQ(copy.m_pFont->data(), original->m_pFont->data());
    EXPECT_EQ(copy.m_position, original->m_position);
    EXPECT_EQ(copy.m_height, 3.0);
    EXPECT_EQ(copy.m_rotation, 0.25);
    EXPECT_EQ(copy.m_bounds, original->m_bounds);
    EXPECT_EQ(copy.color, original->color);
}

TEST_F(TextLayoutTest, GreekingThresholds) {
    std::unique_ptr<Text> text(make_text("abc", Point2(0, 0), 10.0));
    EXPECT_EQ(text->greeking_height(true), 75);
    EXPECT_EQ(text->greeking_height(false), 5);
    struct Case {
        std::int32_t height;
        bool second;
        bool greeked;
    };
    // A height is greeked when it is below the threshold, so 74 is and 75 is not. The comparison
    // keeps the sign: -500 is larger than 75 in magnitude but still counts as below it.
    const Case cases[] = {{74, true, true},  {75, true, false}, {4, false, true},
                          {5, false, false}, {-1, false, true}, {-500, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(text->is_text_greeked(c.height, c.second), c.greeked)
            << c.height << (c.second ? " second" : " primary");
    }
}

TEST_F(TextLayoutTest, DeviceHeightIsTruncatedTowardZero) {
    setup.screen_bounds = {0, 0, 500, 500};  // a scale of 0.5
    std::unique_ptr<Text> text(make_text("abc", Point2(0, 0), 9.0));
    EXPECT_EQ(text->height(list()), 4);
    // Half of 1e12 is 5e11, above the largest 32-bit integer, 2147483647. Converting it unchecked
    // would be undefined behaviour in C++, so the value has to be clamped first.
    text->m_height = 1e12;
    EXPECT_EQ(text->height(list()), INT32_MAX) << "saturated";
}

TEST_F(TextLayoutTest, ANegativeYScaleGivesANegativeHeight) {
    setup.y_factor = -1.0;
    std::unique_ptr<Text> text(make_text("abc", Point2(0, 0), 45.0));
    // The usual scale of 0.1 and the negative factor turn 45 into -4.5. Dropping the fraction
    // gives -4 where rounding down would give -5, so this case and the positive one together pin
    // truncation.
    EXPECT_EQ(text->height(list()), -4);
}

TEST_F(TextLayoutTest, TheSecondTransformIsUsedWhenTheListSelectsIt) {
    setup.second_factor = {4.0, 4.0};
    setup.second_transform = true;
    std::unique_ptr<Text> text(make_text("abc", Point2(0, 0), 100.0));
    // 100 at the scale of 0.1 is 10, and the second factor of 4 makes it 40. Switching the second
    // transform off on the same list brings back 10, so a text must not hold on to an earlier
    // height.
    EXPECT_EQ(text->height(list()), 40);
    list().set_second_transform(false);
    EXPECT_EQ(text->height(list()), 10);
}

TEST_F(TextLayoutTest, TextAttributesReachTheRendition) {
    std::unique_ptr<Text> text(make_text("abc", Point2(0, 0), 120.0, -std::numbers::pi / 2));
    ASSERT_TRUE(text->set_text_attributes(list()));
    const OL_Rendition& rendition = *list().rendition();
    EXPECT_FLOAT_EQ(rendition.text_height(), 12.0f);
    // The rotation is brought into one turn from zero: -pi/2 plus 2 pi is 3 pi/2, about 4.712389.
    EXPECT_NEAR(rendition.text_rotation(), 4.712389f, 1e-6);
    EXPECT_FLOAT_EQ(rendition.text_scale(), 1.0f);
    EXPECT_EQ(rendition.current_color(), OL_RGB32{0x332211}) << "through rendition()";
}

TEST_F(TextLayoutTest, TallTextIsCappedAndTooTallTextRefused) {
    std::unique_ptr<Text> text(make_text("abc", Point2(0, 0), 400000.0));
    ASSERT_TRUE(text->set_text_attributes(list()));
    EXPECT_FLOAT_EQ(list().rendition()->text_height(), 32767.0f);

    // This copy shares the list's rendition state until one of them is written to. A refused call
    // that had begun to write would part the two, and shares_state_with would fail.
    const OL_Rendition shared(*list().rendition());
    // 2e16 is 2e15 on the device, too tall even to be capped like the 40000 above. NaN needs its
    // own case because it compares false with every number and would slip past a plain test for
    // being too tall.
    for (const double height : {2e16, std::nan("")}) {
        SCOPED_TRACE(height);
        text->m_height = height;
        text->m_rotation = 1.0;
        EXPECT_FALSE(text->set_text_attributes(list()));
        EXPECT_FLOAT_EQ(list().rendition()->text_height(), 32767.0f);
        EXPECT_FLOAT_EQ(list().rendition()->text_rotation(), 0.0f);
        EXPECT_TRUE(list().rendition()->shares_state_with(shared)) << "nothing was copied";
    }
}

// Values no float can hold reach the rendition as infinities, never as undefined conversions;
// measuring, drawing and iterating such a text stay defined.
TEST_F(TextLayoutTest, ValuesBeyondSinglePrecisionBecomeInfinities) {
    std::unique_ptr<Text> text(make_text("abc", Point2(1e300, -1e300), -1e300, 1e300));
    ASSERT_TRUE(text->set_text_attributes(list())) << "no lower limit on the height";
    EXPECT_EQ(list().rendition()->text_height(), -HUGE_VALF);
    // The rotation turns infinite as a float, and an infinity cannot be brought into one turn,
    // which leaves NaN.
    EXPECT_TRUE(std::isnan(list().rendition()->text_rotation()));
    text->draw_unclipped(list());
    std::unique_ptr<DrawableVectorIterator> segments(text->create_vector_iterator(false));
    ASSERT_NE(segments, nullptr);
    // No vector is checked; it is enough that stepping stays defined. The bound of 100 keeps the
    // test finite should the iterator never run out.
    for (int i = 0; segments->current_vector() && i < 100; ++i) {
        segments->next();
    }
    OL_Matrix matrix;
    matrix.allocate(OL_Matrix::Precision::twice);
    matrix.translate(1e300, -1e300, 0.0);
    OL_Point far{1.0f, 1.0f, 0.0f};
    matrix.transform(1, &far, &far);
    EXPECT_EQ(far.x, HUGE_VALF);
    EXPECT_EQ(far.y, -HUGE_VALF);
}

TEST_F(TextLayoutTest, TextAttributesCopySharedRenditionStateFirst) {
    std::unique_ptr<Text> text(make_text("abc", Point2(0, 0), 50.0));
    const OL_Rendition before(*list().rendition());
    ASSERT_TRUE(text->set_text_attributes(list()));
    EXPECT_FLOAT_EQ(list().rendition()->text_height(), 5.0f);
    EXPECT_FLOAT_EQ(before.text_height(), 0.0f);
}

TEST_F(TextLayoutTest, AccumulatedWidthsAreMeasuredAtTheFontsOwnHeight) {
    text_service.set_advance(U'a', 2.0f);
    text_service.set_advance(U'b', 3.0f);
    text_service.set_advance(U'c', 5.0f);
    text_service.set_advance(U'x', 0.0f);
    struct Case {
        const char* string;
        std::vector<float> widths;
    };
    // A width is the share of the whole reached at the end of a character. For abc the advances 2,
    // 3 and 5 sum to 10, giving 2/10, 5/10 and 10/10. A string of total width zero gives zeros,
    // not the NaN that 0/0 would produce.
    const Case cases[] = {{"abc", {0.2f, 0.5f, 1.0f}},
                          {"xxx", {0.0f, 0.0f, 0.0f}},
                          {"c", {1.0f}},
                          {"xa", {0.0f, 1.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.string);
        std::unique_ptr<Text> text(make_text(c.string, Point2(0, 0), 400.0));
        // 40 is the value that has to come back: the method sets the rendition to the font's own
        // height of 10 to measure, then must restore what its caller had set.
        list().rendition()->set_text_height(40.0f, true);
        text_service.clear();
        std::vector<float> widths(c.widths.size(), -1.0f);
        text->accumulated_normalized_widths(widths.data());
        for (std::size_t i = 0; i < widths.size(); ++i) {
            EXPECT_FLOAT_EQ(widths[i], c.widths[i]) << i;
        }
        EXPECT_FLOAT_EQ(list().rendition()->text_height(), 40.0f) << "put back";
        EXPECT_EQ(list().rendition()->text_font(), font);
        const auto measures = text_service.calls_of(record::TextAction::measure_unicode_text);
        ASSERT_EQ(measures.size(), 1u);
        EXPECT_FLOAT_EQ(measures[0].state.height, 10.0f) << "the font's own height";
        EXPECT_TRUE(measures[0].has_request);
        EXPECT_EQ(measures[0].point, (OL_DCI_Point{0, 0, 0}));
    }
    // An empty string makes no call to the service and writes nothing, so the caller's array keeps
    // its 7s.
    std::unique_ptr<Text> empty(make_text("", Point2(0, 0), 400.0));
    float untouched[2] = {7.0f, 7.0f};
    text_service.clear();
    empty->accumulated_normalized_widths(untouched);
    EXPECT_EQ(untouched[0], 7.0f);
    EXPECT_EQ(text_service.call_count(), 0u);
}

TEST_F(TextLayoutTest, TheTextBoxComesFromTheMeasureAtThePosition) {
    std::unique_ptr<Text> text(make_text("ab", Point2(100, 200), 100.0));
    ASSERT_TRUE(text->set_text_attributes(list()));
    Point2 corners[4];
    text->get_text_bbox(corners);
    // Device height 10, advances 6 each, descent 2, ascent 8, at device (10, 20).
    expect_near(corners[0], Point2(100, 220), "start of the bottom edge");
    // In device units the box runs from x = 10 to 10 + 2 * 6 = 22, with its bottom at y = 20 + 2 =
    // 22 and its top at 20 - 8 = 12, as y grows downward. Undoing the scale of 0.1 gives 220 and
    // 120.
    expect_near(corners[1], Point2(220, 220), "end of the bottom edge");
    expect_near(corners[2], Point2(220, 120), "end of the top edge");
    expect_near(corners[3], Point2(100, 120), "start of the top edge");
    const auto measures = text_service.calls_of(record::TextAction::measure_unicode_text);
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_EQ(measures[0].point, (OL_DCI_Point{10, 20, 0}));
    EXPECT_FALSE(measures[0].has_request);
    EXPECT_EQ(measures[0].state.face_name, "Test Sans");
}

TEST_F(TextLayoutTest, ACharacterBoxIsCutFromTheTextBox) {
    std::unique_ptr<Text> text(make_text("abc", Point2(0, 0), 10.0));
    // The box leans: its top edge starts 10 to the right of the bottom one. An upright box could
    // not show that a character's top corners are measured from the top edge's own start.
    const Point2 corners[4] = {{0, 10}, {100, 10}, {110, 0}, {10, 0}};
    const float widths[3] = {0.2f, 0.5f, 1.0f};
    Point2 box[4];
    Point2 next_pen;
    text->get_character_bbox(0, widths, Point2(0, 10), corners, box, next_pen);
    expect_near(box[0], corners[0], "the first starts at corner 0");
    expect_near(box[1], Point2(20, 10), "and ends a fifth along the bottom");
    expect_near(box[2], Point2(30, 0), "and a fifth along the top");
    expect_near(box[3], corners[3], "");
    expect_near(next_pen, Point2(20, 10), "the pen moves by the bottom edge");
    text->get_character_bbox(1, widths, next_pen, corners, box, next_pen);
    expect_near(box[0], Point2(20, 10), "");
    expect_near(box[1], Point2(50, 10), "");
    expect_near(next_pen, Point2(50, 10), "");
    text->get_character_bbox(2, widths, next_pen, corners, box, next_pen);
    expect_near(box[1], corners[1], "the last ends at corner 1");
    expect_near(box[2], corners[2], "and corner 2");
}

TEST_F(TextLayoutTest, ACharacterOutlineComesWithTheMatrixToThePen) {
    struct Case {
        const char* name;
        double rotation;
        Point2 next_pen;
        OL_Point far_corner;  // where the outline's point (4.8, -8) lands on the device
    };
    // The matrix turns the outline, then moves it to the pen, which is (10, 20) on the device.
    // Unrotated, (4.8, -8) lands at (14.8, 12). A quarter turn takes (x, y) to (-y, x), making (8,
    // 4.8) and then (18, 24.8). The pen moves by one advance, 6 device units or 60 in the list's
    // coordinates, along x or, when turned, along y.
    const Case cases[] = {
        {"unrotated", 0.0, Point2(160, 200), OL_Point{14.8f, 12.0f, 0.0f}},
        {"a quarter turn", std::numbers::pi / 2, Point2(100, 260), OL_Point{18.0f, 24.8f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Text> text(make_text("ab", Point2(100, 200), 100.0, c.rotation));
        ASSERT_TRUE(text->set_text_attributes(list()));
        Point2 corners[4];
        text->get_text_bbox(corners);
        Point2 next_pen;
        OL_Matrix matrix;
        // Null widths are accepted: the pen still moves by one of the two equal advances along the
        // edge found by get_text_bbox.
        const OL_Ref<const OL_Contour_Set> outline =
            text->get_character_contour(0, nullptr, Point2(100, 200), corners, next_pen, matrix);
        ASSERT_TRUE(outline);
        ASSERT_EQ(outline->data().contour_count(), 1);
        ASSERT_EQ(outline->data().point_count(0), 4);
        expect_near(next_pen, c.next_pen, "one advance along the bottom edge");
        EXPECT_EQ(matrix.precision(), OL_Matrix::Precision::single);
        OL_Point corner = outline->data().points()[2];
        matrix.transform(1, &corner, &corner);
        EXPECT_NEAR(corner.x, c.far_corner.x, 1e-4);
        EXPECT_NEAR(corner.y, c.far_corner.y, 1e-4);
        // The outline is requested at rotation 0 and the matrix alone carries the turn, or it
        // would be applied twice. The rendition's rotation is changed for that request, so it has
        // to be restored afterwards.
        EXPECT_NEAR(list().rendition()->text_rotation(), static_cast<float>(c.rotation), 1e-6)
            << "the rotation is put back";
        const auto outlines = text_service.calls_of(record::TextAction::character_outline);
        ASSERT_FALSE(outlines.empty());
        EXPECT_EQ(outlines.back().code, 'a');
        EXPECT_FLOAT_EQ(outlines.back().state.rotation, 0.0f) << "asked for unrotated";
        text_service.clear();
    }
}

TEST_F(TextLayoutTest, ASpaceHasNoOutlineButAnAdvance) {
    std::unique_ptr<Text> text(make_text(" ", Point2(100, 200), 100.0));
    ASSERT_TRUE(text->set_text_attributes(list()));
    Point2 corners[4];
    text->get_text_bbox(corners);
    Point2 next_pen;
    OL_Matrix matrix;
    // A null outline is not a failure here. The pen still moves by the space's advance, 6 device
    // units or 60, so a caller has to take next_pen even when there is nothing to draw.
    EXPECT_FALSE(
        text->get_character_contour(0, nullptr, Point2(100, 200), corners, next_pen, matrix));
    expect_near(next_pen, Point2(160, 200), "");
}

TEST_F(TextLayoutTest, SettingTheStringKeepsEverythingElse) {
    std::unique_ptr<Text> text(make_text("old", Point2(3, 4), 5.0, 0.5, Bounds(1, 1, 9, 9)));
    const OL_Font* font_before = text->m_pFont;
    text->set_text_string("new name", 8, false);
    EXPECT_EQ(text->m_pText->length(), 8);
    EXPECT_FALSE(text->m_pText->isUnicode());
    const Units wide = units("wide");
    text->set_text_string(wide.data(), 4, true);
    EXPECT_EQ(text->m_pText->length(), 4);
    EXPECT_EQ(text->m_position, Point2(3, 4));
    EXPECT_EQ(text->m_height, 5.0);
    EXPECT_EQ(text->m_rotation, 0.5);
    EXPECT_EQ(text->m_bounds, Bounds(1, 1, 9, 9));
    EXPECT_EQ(text->m_pFont, font_before);
}

TEST_F(TextLayoutTest, WithoutATextContextNothingIsMeasured) {
    setup.text_context = nullptr;
    std::unique_ptr<Text> text(make_text("abc", Point2(7, 8), 100.0));
    float widths[3] = {-1.0f, -1.0f, -1.0f};
    text->accumulated_normalized_widths(widths);
    EXPECT_EQ(widths[0], -1.0f);
    Point2 corners[4];
    text->get_text_bbox(corners);
    expect_near(corners[2], Point2(7, 8), "the corners are the position");
    Point2 next_pen;
    OL_Matrix matrix;
    // The widths still hold -1 and the box has shrunk to a single point. The pen stays where it
    // was, unlike for the space, which also has no outline but moves it.
    EXPECT_FALSE(text->get_character_contour(0, widths, Point2(7, 8), corners, next_pen, matrix));
    expect_near(next_pen, Point2(7, 8), "");
}

}  // namespace
}  // namespace DL::testing
