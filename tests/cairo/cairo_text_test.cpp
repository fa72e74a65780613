// The FreeType text context over the Cairo device: fonts found by name with a fallback, metrics
// that scale with the height, outlines as closed contours, and pixel probes showing that drawn
// ink lies inside the measured box, rotated or not, and inside the clip.
#include "dl/cairo/cairo_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dl/cairo/cairo_device.h"
#include "dl/display_list.h"
#include "dl/encoded_text.h"
#include "dl/font.h"
#include "dl/rendition.h"
#include "dl/text.h"
#include "dl/vector_iterator.h"
#include "locale_helpers.h"
#include "text_sheet.h"

namespace DL {
namespace {

using cairo::CairoText;
using testing::distance_outside;
using testing::font_named;
using testing::Point2;
using testing::TextSheet;

constexpr int kSize = testing::kTextSheetSize;
constexpr OL_RGB32 kInk = testing::kTextInk;

TEST(CairoTextTest, FontsAreFoundByNameWithAFallbackSaidOnce) {
    CairoText text(nullptr);
    // Starts at a value that neither outcome below uses, 0 for a face found and 1 for a fallback,
    // so a lookup that never writes the status fails the check.
    int status = -1;
    OL_Font_Description dejavu;
    dejavu.set_face_name("DejaVu Sans");
    OL_Font found = text.context()->find_font(dejavu, status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found.description(), dejavu) << "the font carries the description asked for";

    OL_Font_Description missing;
    missing.set_face_name("No Such Face 12");
    ::testing::internal::CaptureStderr();
    // The same missing name is looked up twice within one capture. Since the whole of stderr is
    // compared with a single line, a second warning would fail the test. The status checked is the
    // one left by the second call, which must still report the fallback though it prints nothing.
    text.context()->find_font(missing, status);
    text.context()->find_font(missing, status);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said,
              "dl: no font face \"No Such Face 12\" is installed; drawing it with DejaVu Sans\n");
}

TEST(CairoTextTest, MetricsScaleWithTheHeightAndAdvancesAddUpToTheBox) {
    CairoText text(nullptr);
    OL_Rendition rendition;
    rendition.set_text_font(font_named("DejaVu Sans"), true);
    OL_Font_Metrics metrics{};
    text.context()->font_metrics(&rendition, metrics);
    EXPECT_EQ(metrics.height, 2048.0f) << "DejaVu Sans has 2048 units per em";
    const std::vector<unsigned short> units = {'W', 'i', 'd', 'e'};
    std::vector<float> widths(4);
    OL_Point corners[4];
    float totals[2] = {};
    // The pass at height 40 has to come last: the checks after the loop use the height it leaves
    // in the rendition and the corners it leaves in the box.
    for (const int i : {0, 1}) {
        rendition.set_text_height(i == 0 ? 20.0f : 40.0f, true);
        // The request points at the storage of `widths`, which therefore needs room for one
        // advance per character, four here.
        const OL_Advance_Request request{widths.data()};
        text.context()->measure_unicode_text(&rendition, OL_DCI_Point{10, 50, 0}, units.data(), 4,
                                             corners, &request);
        totals[i] = widths[0] + widths[1] + widths[2] + widths[3];
        EXPECT_NEAR(corners[1].x - corners[0].x, totals[i], 1e-3);
        EXPECT_GT(corners[0].y, 50.0f) << "the bottom lies below the baseline";
        // Corners 0 and 1 are the bottom left and right, corner 3 the top left. With y growing
        // downward from a baseline at 50, the top must lie above 36 at height 20 and above 22 at
        // height 40.
        EXPECT_LT(corners[3].y, 50.0f - 0.7f * rendition.text_height()) << "the top above it";
        EXPECT_EQ(corners[0].x, 10.0f);
    }
    EXPECT_NEAR(totals[1], 2.0f * totals[0], 1e-3);
    text.context()->font_metrics(&rendition, metrics);
    EXPECT_NEAR(metrics.ascent + metrics.descent, corners[0].y - corners[3].y, 1e-3);
}

TEST(CairoTextTest, OutlinesAreClosedContoursWithoutTheClosingPoint) {
    CairoText text(nullptr);
    OL_Rendition rendition;
    rendition.set_text_font(font_named("DejaVu Sans"), true);
    rendition.set_text_height(50.0f, true);
    OL_Character_Metrics metrics{};
    const OL_Ref<const OL_Contour_Set> o =
        text.context()->character_outline(&rendition, 'o', metrics);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->data().contour_count(), 2) << "an outer and an inner contour";
    EXPECT_GT(metrics.advance, 20.0f);
    const OL_Point* points = o->data().points();
    // The contours' points lie back to back in one array, so `start` advances by each count. If
    // the first contour had 20 points, the second would begin at index 20.
    int start = 0;
    for (int contour = 0; contour < o->data().contour_count(); ++contour) {
        const int count = o->data().point_count(contour);
        EXPECT_GT(count, 8);
        // The edge from the last point back to the first is implied; a repeated first point would
        // add an edge of zero length.
        EXPECT_FALSE(points[start] == points[start + count - 1]);
        start += count;
    }
    for (int i = 0; i < o->data().total_point_count(); ++i) {
        EXPECT_GE(points[i].x, 0.0f);
        EXPECT_LE(points[i].x, metrics.advance);
        EXPECT_LT(points[i].y, 1.0f) << "above the baseline, toward negative y";
        EXPECT_GT(points[i].y, -40.0f);
    }
    // A glyph without contours gives an empty reference, not a set holding zero contours, so
    // callers must test it before use.
    EXPECT_FALSE(text.context()->character_outline(&rendition, ' ', metrics));
    EXPECT_GT(metrics.advance, 5.0f) << "a space advances all the same";
}

TEST(CairoTextTest, InkLiesInsideTheMeasuredBox) {
    for (const char* string : {"Hello, World", "gjpqy", "Mill Road 12"}) {
        SCOPED_TRACE(string);
        TextSheet sheet;
        std::unique_ptr<Text> text = sheet.make(string, Point2(12, 120), 24.0);
        const std::vector<Point2> box = sheet.box_of(*text);
        text->draw_unclipped(sheet.list);
        const std::vector<Point2> ink = sheet.inked();
        // Without ink, `worst` would stay 0 and the distance check would pass on a blank sheet.
        ASSERT_GT(ink.size(), 100u);
        double worst = 0.0;
        for (const Point2& pixel : ink) {
            worst = std::max(worst, distance_outside(box, pixel));
        }
        EXPECT_LE(worst, 1.0) << "anti-aliasing reaches at most a pixel beyond";
        // The ink spans most of the box's length.
        double left = kSize;
        double right = 0;
        for (const Point2& pixel : ink) {
            left = std::min(left, pixel.x);
            right = std::max(right, pixel.x);
        }
        // Only the gap inside the box is limited here, since ink beyond the box is caught by the
        // distance check. For a box starting at 12, the first inked column must come before 16.
        EXPECT_LT(left - box[0].x, 4.0);
        EXPECT_LT(box[1].x - right, 5.0);
    }
}

TEST(CairoTextTest, RotatedTextLandsInItsRotatedBox) {
    // A quarter turn, 30 degrees, and about -143 degrees, which leaves the text upside down.
    for (const double rotation : {std::numbers::pi / 2, std::numbers::pi / 6, -2.5}) {
        SCOPED_TRACE(rotation);
        TextSheet sheet;
        std::unique_ptr<Text> text = sheet.make("Station Street", Point2(120, 120), 18.0, rotation);
        const std::vector<Point2> box = sheet.box_of(*text);
        text->draw_unclipped(sheet.list);
        const std::vector<Point2> ink = sheet.inked();
        ASSERT_GT(ink.size(), 100u);
        // Lying inside the box is not enough, as ink bunched at one end would pass too, so the
        // mean position of the ink is compared with the middle of the box. The added 0.5 moves
        // each pixel from its corner to its centre.
        Point2 middle(0, 0);
        for (const Point2& pixel : ink) {
            EXPECT_LE(distance_outside(box, pixel), 1.5) << pixel.x << "," << pixel.y;
            middle = Point2(middle.x + pixel.x + 0.5, middle.y + pixel.y + 0.5);
        }
        const double count = static_cast<double>(ink.size());
        // Corners 0 and 2 are diagonally opposite, so their midpoint is the centre of the box at
        // any rotation.
        const Point2 box_middle((box[0].x + box[2].x) / 2, (box[0].y + box[2].y) / 2);
        EXPECT_NEAR(middle.x / count, box_middle.x, 8.0);
        EXPECT_NEAR(middle.y / count, box_middle.y, 8.0);
    }
}

TEST(CairoTextTest, OutlineSegmentsFollowTheDrawnText) {
    TextSheet sheet;
    std::unique_ptr<Text> text = sheet.make("Ab", Point2(40, 150), 60.0, 0.3);
    const std::vector<Point2> box = sheet.box_of(*text);
    std::unique_ptr<DrawableVectorIterator> segments(text->create_vector_iterator(false));
    ASSERT_NE(segments, nullptr);
    int count = 0;
    for (Vector* segment = segments->current_vector(); segment; segment = segments->next()) {
        ++count;
        for (const Point& end : {segment->start, segment->end}) {
            // The other tests pass pixel indices, which lie half a pixel before the pixel centres.
            // Segment ends are exact positions, so they are shifted to match: 40 is passed as
            // 39.5.
            EXPECT_LE(distance_outside(box, Point2(end.x - 0.5, end.y - 0.5)), 1.5);
        }
    }
    // Also fails an iterator that yields no segments, for which the loop would check nothing.
    EXPECT_GT(count, 20);
}

TEST(CairoTextTest, TextKeepsToTheClipRectangle) {
    TextSheet sheet;
    // Both x limits come first, then both y limits, unlike `Bounds`. Columns 0 to 39 stay open
    // over the full height, and column 39 itself may hold ink.
    sheet.list.rendition()->set_clip_rectangle({0, 39, 0, kSize - 1}, true);
    // Eight wide letters starting at x = 10 run well past column 39, so the clip has something to
    // cut off.
    std::unique_ptr<Text> text = sheet.make("MMMMMMMM", Point2(10, 120), 30.0);
    text->draw_clipped(sheet.list);
    const std::vector<Point2> ink = sheet.inked();
    ASSERT_FALSE(ink.empty());
    for (const Point2& pixel : ink) {
        EXPECT_LE(pixel.x, 39.0);
    }
}

TEST(CairoTextTest, MultibyteTextDrawsAsItsUnicodeForm) {
    ::DL::testing::ScopedLocale locale("C.UTF-8");
    // The bytes of the narrow string are read as UTF-8 only under this locale, so the test stops
    // if it cannot be set.
    ASSERT_TRUE(locale.ok());
    TextSheet multibyte;
    // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
    // one. The length of 6 counts characters, not the 7 bytes.
    Text narrow(kInk, multibyte.font, Point2(10, 120),
                "Stra\xC3\x9F"
                "e",
                6, 30.0, 0.0, Bounds(0, 0, kSize - 1, kSize - 1), &multibyte.list, false);
    narrow.draw_unclipped(multibyte.list);
    TextSheet unicode;
    // 0xDF is the code point that the bytes C3 9F encode: 3 * 64 + 31 = 223.
    const unsigned short units[] = {'S', 't', 'r', 'a', 0xDF, 'e'};
    Text wide(kInk, unicode.font, Point2(10, 120), units, 6, 30.0, 0.0,
              Bounds(0, 0, kSize - 1, kSize - 1), &unicode.list, true);
    wide.draw_unclipped(unicode.list);
    EXPECT_EQ(multibyte.inked(), unicode.inked());
    // Two blank sheets would also compare equal, so some ink is required.
    EXPECT_GT(multibyte.inked().size(), 100u);
}

}  // namespace
}  // namespace DL
