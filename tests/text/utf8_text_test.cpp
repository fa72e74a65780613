// A text from a UTF-8 string in one call, its bounds measured through the list's text context,
// and a drawable added with its own bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "dl/dot.h"
#include "dl/encoded_text.h"
#include "dl/group.h"
#include "locale_helpers.h"
#include "text_fixture.h"

namespace DL::testing {
namespace {

using Point2 = PointTemplate<double>;

// The length is a count of units, not of bytes, so it gives the end of the range directly. The
// text must be in Unicode form, which the test checks before it calls this.
Units units_of(const EncodedText& text) {
    return Units(text.unicodeString(), text.unicodeString() + text.length());
}

class Utf8TextTest : public TextFixture {};

TEST_F(Utf8TextTest, AUtf8StringKeepsEveryCharacterWhateverTheLocale) {
    // Regression: a UTF-8 string went through the locale's multibyte conversion, so in the C
    // locale "Straße" became "Stra" without a word.
    ScopedLocale locale("C");
    ASSERT_TRUE(locale.ok());
    struct Row {
        const char* name;
        std::string utf8;
        Units units;
    };
    // The bytes C3 9F join to 0xDF and E2 82 AC to 0x20AC. A valid character beyond 16 bits
    // becomes a single '?', while a malformed sequence becomes one 0xFFFD, even when it spans two
    // bytes as in E2 82 or C0 AF. The character after a broken sequence is kept. Literals are
    // split where the next letter is a hex digit, which would otherwise be taken into the escape.
    const Row rows[] = {
        {"Latin letters",
         "Stra\xC3\x9F"
         "e",
         {'S', 't', 'r', 'a', 0xDF, 'e'}},
        {"three-byte characters",
         "\xE2\x82\xAC"
         "5",
         {0x20AC, '5'}},
        {"beyond 16 bits",
         "a\xF0\x9F\x98\x80"
         "b",
         {'a', '?', 'b'}},
        {"a stray byte",
         "a\xFF"
         "b",
         {'a', 0xFFFD, 'b'}},
        {"a sequence cut short", "a\xE2\x82", {'a', 0xFFFD}},
        {"a sequence cut by another character", "\xC3z", {0xFFFD, 'z'}},
        {"an overlong form",
         "\xC0\xAF"
         "x",
         {0xFFFD, 'x'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The text refers to the list but has not been added to it, so the test owns it and frees
        // it after each row.
        std::unique_ptr<Text> text(
            Text::from_utf8(list(), OL_RGB32{0x112233}, font, Point2(100, 200), row.utf8, 30.0));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(text->m_pText, nullptr);
        EXPECT_TRUE(text->m_pText->isUnicode());
        EXPECT_EQ(units_of(*text->m_pText), row.units);
        EXPECT_EQ(text->m_pDisplayList, &list());
        EXPECT_EQ(text->m_height, 30.0);
    }
}

TEST_F(Utf8TextTest, TheBoundsAreTheTextBoxMeasuredThroughTheListsTextContext) {
    // With a rotation the box's corners no longer line up with the axes, so all four are needed to
    // find the extent.
    for (const double rotation : {0.0, 0.5}) {
        SCOPED_TRACE(rotation);
        std::unique_ptr<Text> text(
            Text::from_utf8(list(), OL_RGB32{1}, font, Point2(100, 200), "Elm", 30.0, rotation));
        ASSERT_NE(text, nullptr);
        // The same text made the long way, measured as the iterator measures it.
        std::unique_ptr<Text> reference(make_text("Elm", Point2(100, 200), 30.0, rotation));
        ASSERT_TRUE(reference->set_text_attributes(list()));
        Point2 corners[4];
        reference->get_text_bbox(corners);
        Bounds expected = Bounds::empty();
        for (const Point2& corner : corners) {
            EXPECT_GE(corner.x, text->m_bounds.min.x);
            EXPECT_LE(corner.x, text->m_bounds.max.x);
            EXPECT_GE(corner.y, text->m_bounds.min.y);
            EXPECT_LE(corner.y, text->m_bounds.max.y);
            // Both the floor and the ceiling of a corner are merged, since any corner may be the
            // least or the greatest: x = 100.3 adds 100 and 101. The result is the smallest
            // whole-number box that holds the corners.
            expected.merge(Point(static_cast<Coord>(std::floor(corner.x)),
                                 static_cast<Coord>(std::floor(corner.y))));
            expected.merge(Point(static_cast<Coord>(std::ceil(corner.x)),
                                 static_cast<Coord>(std::ceil(corner.y))));
        }
        EXPECT_EQ(text->m_bounds, expected);
        EXPECT_GT(text->m_bounds.max.x, text->m_bounds.min.x);

        // The pointer is released first because the list takes over a drawable that it accepts.
        // Left in the unique_ptr, it would be freed at the end of the pass while still in the
        // list.
        Text* added = text.release();
        ASSERT_NE(list().add(added), nullptr) << "added with its own bounds";
    }
}

TEST_F(Utf8TextTest, WithoutATextContextNoTextIsMade) {
    DisplayList bare;
    // The bounds cannot be measured without a text context, so the call gives null and not a text
    // with empty bounds.
    EXPECT_EQ(Text::from_utf8(bare, OL_RGB32{1}, font, Point2(0, 0), "Ash", 10.0), nullptr);
}

TEST_F(Utf8TextTest, ADrawableAddedWithoutBoundsTakesItsOwn) {
    auto* dot = new Dot(OL_RGB32{1}, Point(40, 50));
    Group* group = list().add(dot);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->first_drawable(), dot);
    EXPECT_EQ(list().add(nullptr), nullptr);
    // Bounds outside the root refuse the drawable as the two-argument add does.
    DisplayList small({.root_bounds = {0, 0, 10, 10}});
    // The point (40, 50) lies outside the root's 0 to 10. A refused drawable stays with the
    // caller, so the unique_ptr keeps it and the list is handed only the bare pointer.
    auto far = std::make_unique<Dot>(OL_RGB32{1}, Point(40, 50));
    EXPECT_EQ(small.add(far.get()), nullptr);
}

}  // namespace
}  // namespace DL::testing
