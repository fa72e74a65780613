// The Cairo device, checked by probing the pixels that real drawables paint through a display
// list: shapes, line widths and ends, fill rules, shading, images, the clipped entries, far
// geometry, a drawing pool, and the PNG it writes.
#include "dl/cairo/cairo_device.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "cairo_sheet.h"
#include "dl/areas.h"
#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable.h"
#include "dl/drawable_display_list.h"
#include "dl/ellipses.h"
#include "dl/group.h"
#include "dl/host_image.h"
#include "dl/host_object.h"
#include "dl/image.h"
#include "dl/lines.h"
#include "dl/multithread.h"
#include "dl/points.h"
#include "dl/rendition.h"
#include "png_image.h"

namespace DL {

namespace {

using namespace testing;

TEST(CairoDeviceTest, NewDeviceIsItsBackgroundAndReadsZeroOutsideTheImage) {
    const CairoDevice device(30, 20, kInk);
    EXPECT_TRUE(device.ok());
    EXPECT_EQ(device.width(), 30);
    EXPECT_EQ(device.height(), 20);
    // The four corners, since the last pixel of 30 columns is x = 29 and of 20 rows y = 19: a
    // background that stopped one short on a side would miss two of them.
    expect_ink(device, {{0, 0}, {29, 0}, {0, 19}, {29, 19}});
    // Each probe leaves the image by one step on one side and stays in range on the other axis, so
    // each of the four bounds is tested by itself; x = 30 and y = 20 are the first coordinates
    // past the end.
    for (const Pixel& outside : std::vector<Pixel>{{-1, 0}, {0, -1}, {30, 0}, {0, 20}}) {
        EXPECT_EQ(device.pixel(outside.x, outside.y), OL_RGB32{0}) << "at " << text(outside);
    }
}

// A device that got no image must still be usable: it says so through ok(), reads as zero, refuses
// to write, and its context can be handed to a list and drawn on without effect.
TEST(CairoDeviceTest, DevicesWithoutAnImageReportItAndIgnoreDrawing) {
    struct Row {
        const char* name;
        int width;
        int height;
    };
    // The first two sizes are no area at all. The third is positive on both sides but beyond
    // Cairo's limit of 32767 pixels a side for an image surface, so there it is Cairo that
    // refuses.
    const Row rows[] = {
        {"zero width", 0, 10},
        {"negative sides", -5, -5},
        {"beyond the largest image", 40000, 40000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CairoDevice device(row.width, row.height, kPaper);
        EXPECT_FALSE(device.ok());
        EXPECT_EQ(device.pixel(0, 0), OL_RGB32{0});
        // The folder is the test's own temporary one, so a failure here comes from the lack of an
        // image and not from the path.
        EXPECT_FALSE(device.write_png(::testing::TempDir() + "cairo_device_without_image.png"));
        // The list gets bounds of its own, 0 to 99, because the device has no size to take them
        // from. The rectangle from 10 to 50 lies well within them, so it is not left out merely
        // for being out of view.
        DisplayList list(DisplayListSetup{.world_bounds = {0, 0, 99, 99},
                                          .screen_bounds = {0, 0, 99, 99},
                                          .draw_context = device.context()});
        list.add(rectangle_polygon(kInk, 10, 10, 50, 50), Bounds(10, 10, 50, 50));
        list.draw();
        EXPECT_EQ(device.pixel(20, 20), OL_RGB32{0});
    }
}

TEST(CairoDeviceTest, DotColorsItsOwnPixelOnly) {
    struct Row {
        const char* name;
        // A lambda without captures converts to this pointer only if its return type matches
        // exactly, which is why the rows below cast to Drawable*: one that returned Dot* would not
        // compile here.
        Drawable* (*make)();
        OL_RGB32 expected;
    };
    const Row rows[] = {
        {"rendition colour", [] { return static_cast<Drawable*>(new Dot(kInk, Point(37, 61))); },
         kInk},
        {"flag byte is no transparency",
         [] {
             // The top bit is set above the three colour channels, and the expected colour is
             // plain kInk: the device has to ignore that byte, neither blending with it nor
             // letting it into the result.
             return static_cast<Drawable*>(new Dot(OL_RGB32{kInk.value | 0x80000000u}, {37, 61}));
         },
         kInk},
        {"overriding colour",
         [] { return static_cast<Drawable*>(new ColorizedDot(kBlue, Point(37, 61), kGreen)); },
         kGreen},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet;
        sheet.add(row.make());
        sheet.list.draw();
        expect_colored(sheet.device, {{37, 61}}, row.expected);
        // The four direct neighbours must stay untouched. A dot painted half a pixel off, or
        // smoothed over its edges, would tint at least one of them.
        expect_paper(sheet.device, {{36, 61}, {38, 61}, {37, 60}, {37, 62}});
    }
}

TEST(CairoDeviceTest, PolylineIsAsWideAsTheLineWeight) {
    struct Row {
        const char* name;
        int weight;
        std::vector<Pixel> ink;
        std::vector<Pixel> paper;
    };
    // The width is centred on row 100: weight 5 reaches two rows to either side, so 98 to 102 are
    // ink and 97 and 103 are paper. Weight 0 must come out like weight 1, one row, instead of
    // vanishing.
    const Row rows[] = {
        {"weight 0 still shows", 0, {{100, 100}}, {{100, 99}, {100, 101}}},
        {"weight 1", 1, {{100, 100}}, {{100, 99}, {100, 101}}},
        {"weight 5", 5, {{100, 98}, {100, 100}, {100, 102}}, {{100, 97}, {100, 103}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet;
        sheet.list.rendition()->set_line_weight(row.weight, true);
        // The probes sit at x = 100, 80 pixels from either end, where the shape of the line's ends
        // cannot affect the result.
        const Point points[2] = {{20, 100}, {180, 100}};
        sheet.add(new Polyline(kInk, 2, points));
        sheet.list.draw();
        expect_ink(sheet.device, row.ink);
        expect_paper(sheet.device, row.paper);
    }
}

TEST(CairoDeviceTest, PolylineEndsFollowTheEndStyles) {
    // A line nine pixels wide from (20, 100) to (180, 100). Beyond the start, (17, 100) is
    // covered by a round or square cap and (16, 96) by a square one only; beyond the end,
    // (183, 100) and (184, 104) likewise.
    struct Row {
        const char* name;
        int start_style;
        int end_style;
        std::vector<Pixel> ink;
        std::vector<Pixel> paper;
    };
    // Half the width is 4.5. (17, 100) lies 3 beyond the start, so both caps reach it. (16, 96)
    // lies 4 along and 4 across, about 5.7 away: past the round cap's radius, yet within the
    // square cap, which extends 4.5 in each direction. The mixed rows show that start and end are
    // styled separately.
    const Row rows[] = {
        {"flat", 0, 0, {}, {{17, 100}, {183, 100}}},
        {"round", 1, 1, {{17, 100}, {183, 100}}, {{16, 96}, {184, 104}}},
        {"square", 2, 2, {{17, 100}, {16, 96}, {183, 100}, {184, 104}}, {}},
        {"round start, flat end", 1, 0, {{17, 100}}, {{16, 96}, {183, 100}}},
        {"flat start, square end", 0, 2, {{183, 100}, {184, 104}}, {{17, 100}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet;
        sheet.list.rendition()->set_line_weight(9, true);
        sheet.list.rendition()->set_line_end_styles(row.start_style, row.end_style, true);
        const Point points[2] = {{20, 100}, {180, 100}};
        sheet.add(new Polyline(kInk, 2, points));
        sheet.list.draw();
        // The middle of the line must have its full width, rows 96 to 104, whatever the ends look
        // like; without this a missing line would pass the flat row.
        expect_ink(sheet.device, {{100, 100}, {100, 96}, {100, 104}});
        expect_ink(sheet.device, row.ink);
        expect_paper(sheet.device, row.paper);
    }
}

TEST(CairoDeviceTest, PolylineCornersAreRound) {
    // A right-angled corner at (100, 100), nine pixels wide: a round join covers (102, 97) but
    // not (104, 96), which a mitred corner would cover and a bevelled one would leave both.
    Sheet sheet;
    sheet.list.rendition()->set_line_weight(9, true);
    // With y growing downward the path goes right and then down, so the outer side of the corner
    // is up and to the right, where both join probes lie.
    const Point points[3] = {{20, 100}, {100, 100}, {100, 180}};
    sheet.add(new Polyline(kInk, 3, points));
    sheet.list.draw();
    // From the corner, (102, 97) is 2 across and 3 up, about 3.6 away and so within the round
    // join's radius of 4.5; (104, 96) is 4 and 4, about 5.7 away. The other two pixels show that
    // both segments were drawn.
    expect_ink(sheet.device, {{102, 97}, {60, 100}, {100, 140}});
    expect_paper(sheet.device, {{104, 96}});
}

TEST(CairoDeviceTest, PolymarkerDrawsACrossFivePixelsAcross) {
    Sheet sheet;
    const Point points[2] = {{100, 100}, {50, 60}};
    sheet.add(new Polymarker(kInk, 2, points));
    sheet.list.draw();
    // Each arm reaches two pixels from the centre, 98 to 102. The centre of the second marker is
    // probed too, so that a device stopping after the first point fails.
    expect_ink(sheet.device, {{98, 100}, {100, 100}, {102, 100}, {100, 98}, {100, 102}, {50, 60}});
    // One step past each arm, and (101, 101) between two arms: that last pixel tells an upright
    // cross from a filled square or a diagonal one.
    expect_paper(sheet.device, {{97, 100}, {103, 100}, {100, 97}, {100, 103}, {101, 101}});
}

TEST(CairoDeviceTest, TriangleStripFillsEachTriangle) {
    struct Row {
        const char* name;
        std::vector<Point> strip;
        std::vector<Pixel> ink;
        std::vector<Pixel> paper;
    };
    // Each run of three neighbouring points is a triangle, so n points make n − 2. In the folded
    // strip (40, 30) lies in the first triangle alone, (62, 5) in the second alone and (70, 30) in
    // both. In the last strip (50, 60) lies in the first and the third, and (60, 30) in the first
    // but not the third.
    const Row rows[] = {
        {"a rectangle of two triangles",
         {{20, 20}, {20, 80}, {120, 20}, {120, 80}},
         {{30, 30}, {70, 50}, {110, 70}},
         {{130, 50}, {70, 90}}},
        // The second triangle folds back over the first: the overlap is covered twice and must
        // stay filled.
        {"a folded strip",
         {{20, 20}, {100, 20}, {60, 100}, {60, 0}},
         {{40, 30}, {70, 30}, {62, 5}},
         {{30, 80}, {110, 30}}},
        // The third triangle runs the other way round over the first: a fill that counted
        // windings as they come would cancel the two where they overlap.
        {"a strip whose third triangle turns back over the first",
         {{20, 20}, {100, 20}, {60, 100}, {140, 100}, {30, 40}},
         {{50, 60}, {60, 30}, {120, 95}},
         {{30, 90}, {150, 100}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet;
        sheet.add(new PolytriangleWithNoBorder(kInk, static_cast<int>(row.strip.size()),
                                               row.strip.data()));
        sheet.list.draw();
        expect_ink(sheet.device, row.ink);
        expect_paper(sheet.device, row.paper);
    }
}

TEST(CairoDeviceTest, PolygonFillsByTheEvenOddRule) {
    // One outline that runs round the outer square, steps in and runs round the inner square
    // the same way: the nonzero rule would fill the inner square, the even-odd rule leaves it.
    Sheet sheet;
    // The step from (20, 20) in to (60, 60) is walked back by the edge that closes the outline,
    // from the last point to the first. The two passes cancel, so the seam encloses nothing.
    const Point points[] = {{20, 20}, {180, 20}, {180, 180}, {20, 180}, {20, 20},
                            {60, 60}, {140, 60}, {140, 140}, {60, 140}, {60, 60}};
    sheet.add(new Polygon(kInk, static_cast<int>(std::size(points)), points));
    sheet.list.draw();
    // Going left from (40, 100) one crosses the outline once, an odd count, so it is filled. From
    // (100, 100) one crosses the inner and the outer square, two in all, so it stays paper.
    expect_ink(sheet.device, {{40, 100}, {160, 100}, {100, 40}, {100, 160}});
    expect_paper(sheet.device, {{100, 100}, {70, 130}, {190, 100}, {10, 10}});
}

TEST(CairoDeviceTest, EllipseOutlineColorsItsRimOnly) {
    // Around (100, 100), 60 pixels along its own x axis and 30 along its y axis, three pixels
    // wide. Angles grow from the x axis toward growing y.
    const ShapeRow rows[] = {
        {"whole ellipse",
         [](DisplayList& list) -> Drawable* {
             return new Ellipse(&list, kInk, {100, 100}, 60, 30, 0.0f);
         },
         {{160, 100}, {40, 100}, {100, 70}, {100, 130}},
         {{100, 100}, {130, 100}, {100, 115}, {165, 100}}},
        {"tilted a quarter turn",
         [](DisplayList& list) -> Drawable* {
             // A quarter turn swaps the extents: the 60 now runs along y, giving (100, 160) and
             // (100, 40), and the 30 along x, giving (70, 100) and (130, 100). The old rim pixel
             // (160, 100) must be paper.
             return new Ellipse(&list, kInk, {100, 100}, 60, 30, static_cast<float>(kPi / 2));
         },
         {{100, 160}, {100, 40}, {70, 100}, {130, 100}},
         {{160, 100}, {100, 100}}},
        {"arc over the quarter from angle 0 to a quarter turn",
         [](DisplayList& list) -> Drawable* {
             // The probes lie three pixels inside the arc's two ends, not on them, so they do not
             // depend on how the ends are capped. The paper pixels (40, 100) and (100, 70) are at
             // half a turn and three quarters, outside the sweep.
             return new EllipticalArc(&list, kInk, {100, 100}, 60, 30, 0.0f, 0.0f,
                                      static_cast<float>(kPi / 2));
         },
         {{160, 103}, {103, 130}},
         {{40, 100}, {100, 70}, {100, 100}}},
        {"arc from 5.5 to 0.5 passes through angle 0",
         [](DisplayList& list) -> Drawable* {
             // The start is greater than the end, so the sweep has to run on through 2π, about
             // 1.28 in total. Swapping the two angles instead would draw the long way round,
             // through (100, 130), (40, 100) and (100, 70), which must all be paper.
             return new EllipticalArc(&list, kInk, {100, 100}, 60, 30, 0.0f, 5.5f, 0.5f);
         },
         {{160, 100}},
         {{40, 100}, {100, 130}, {100, 70}}},
        {"overriding colour",
         [](DisplayList& list) -> Drawable* {
             // The rendition's blue must give way to the ink passed with the shape. The last
             // argument chooses the outline when true, as here, and the filled shape when false.
             return new ColorizedEllipse(&list, kBlue, {100, 100}, 60, 30, 0.0f, 0.0f,
                                         static_cast<float>(2 * kPi), kInk, true);
         },
         {{160, 100}, {100, 70}},
         {{100, 100}}},
        // Cut where it leaves the image, the outline must still be joined where it starts, at
        // angle 0 on (100, 100).
        {"whole ellipse reaching beyond the image",
         [](DisplayList& list) -> Drawable* {
             // The centre at x = 30 with radius 70 puts the leftmost point at x = −40, off the
             // image, and the rightmost at x = 100. The rows 99 to 101 around that point would
             // show a gap if the two ends of the outline did not meet.
             return new Ellipse(&list, kInk, {30, 100}, 70, 70, 0.0f);
         },
         {{100, 100}, {100, 99}, {100, 101}, {30, 30}},
         {{30, 100}, {103, 100}}},
    };
    expect_shapes(rows, 3);
}

TEST(CairoDeviceTest, FilledEllipseCoversItsInsideOrItsWedge) {
    // Among the paper pixels, (150, 120) is inside the ellipse's box but outside the ellipse:
    // (50/60)² + (20/30)² is about 1.14, more than 1. A filled box would fail there.
    const ShapeRow rows[] = {
        {"whole ellipse",
         [](DisplayList& list) -> Drawable* {
             // As a float, 2π rounds to slightly more than a full turn. The sweep must still come
             // out as the whole ellipse and not as the sliver left after taking off one turn.
             return new EllipticalPie(&list, kInk, {100, 100}, 60, 30, 0.0f, 0.0f,
                                      static_cast<float>(2 * kPi));
         },
         {{100, 100}, {150, 100}, {55, 100}, {100, 125}, {100, 75}},
         {{165, 100}, {100, 135}, {150, 120}}},
        {"wedge over the quarter from angle 0 to a quarter turn",
         [](DisplayList& list) -> Drawable* {
             // The wedge must reach the centre. The chord between the arc's ends, (160, 100) and
             // (100, 130), has all three ink probes on its centre side, so a fill that closed the
             // arc with that chord would miss every one of them.
             return new EllipticalPie(&list, kInk, {100, 100}, 60, 30, 0.0f, 0.0f,
                                      static_cast<float>(kPi / 2));
         },
         {{120, 110}, {101, 101}, {150, 102}},
         {{80, 90}, {120, 90}, {80, 110}}},
        {"wedge from three quarters to one quarter passes through angle 0",
         [](DisplayList& list) -> Drawable* {
             // The end is less than the start, so the sweep wraps and covers the right half.
             // Putting the angles in ascending order would fill the left half, where the two paper
             // probes are.
             return new EllipticalPie(&list, kInk, {100, 100}, 60, 30, 0.0f,
                                      static_cast<float>(3 * kPi / 2), static_cast<float>(kPi / 2));
         },
         {{130, 100}, {130, 80}, {130, 120}},
         {{70, 100}, {70, 80}}},
        {"overriding colour",
         [](DisplayList& list) -> Drawable* {
             return new ColorizedEllipse(&list, kBlue, {100, 100}, 60, 30, 0.0f, 0.0f,
                                         static_cast<float>(2 * kPi), kInk, false);
         },
         {{100, 100}, {150, 100}},
         {{165, 100}}},
    };
    expect_shapes(rows);
}

TEST(CairoDeviceTest, ShadedStripsBlendTheirVertexColours) {
    // Red down the left side, blue down the right: the colour changes with x alone.
    const Point strip[4] = {{20, 20}, {20, 180}, {180, 20}, {180, 180}};
    // The strip's points run top left, bottom left, top right, bottom right, so the first two
    // colours belong to the left side and the last two to the right.
    const OL_RGB32 colors[4] = {kRed, kRed, kBlue, kBlue};
    // The triples stay zero, so the textured strip has nothing but its vertex colours to take its
    // look from and must match the Gouraud strip.
    const OL_Texture_Triple triples[4] = {};
    struct Row {
        const char* name;
        Drawable* (*make)(const Point*, const OL_RGB32*, const OL_Texture_Triple*);
    };
    const Row rows[] = {
        {"Gouraud strip",
         [](const Point* points, const OL_RGB32* vertex_colors, const OL_Texture_Triple*)
             -> Drawable* { return new GouraudPolytriangle(kInk, 4, points, vertex_colors); }},
        {"textured strip, shaded by its colours",
         [](const Point* points, const OL_RGB32* vertex_colors,
            const OL_Texture_Triple* texture) -> Drawable* {
             return new TexturedPolytriangle(kInk, 4, points, vertex_colors, texture, nullptr,
                                             nullptr);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet;
        sheet.add(row.make(strip, colors, triples));
        sheet.list.draw();
        // One pixel in from the side is already about one hundredth of the way across 160 pixels,
        // some 2 of 255 levels, which is why the comparison allows a difference of 8.
        expect_near(sheet.device, {21, 100}, kRed, 8);
        expect_near(sheet.device, {179, 100}, kBlue, 8);
        // Halfway between 20 and 180 the two colours weigh the same. The triangles share the
        // diagonal from (20, 180) to (180, 20), which passes (100, 100), so this probe tests the
        // first triangle and the one at y = 140 the second.
        expect_near(sheet.device, {100, 60}, OL_RGB32::from_rgb(128, 0, 128), 8);
        expect_near(sheet.device, {100, 140}, OL_RGB32::from_rgb(128, 0, 128), 8);
        expect_paper(sheet.device, {{190, 100}, {100, 190}, {10, 10}});
    }
}

TEST(CairoDeviceTest, GouraudPolylineBlendsAlongItsSegments) {
    Sheet sheet;
    sheet.list.rendition()->set_line_weight(5, true);
    const Point points[3] = {{20, 100}, {100, 100}, {100, 180}};
    const OL_RGB32 colors[3] = {kRed, kGreen, kBlue};
    sheet.add(new GouraudPolyline(kInk, 3, points, colors));
    sheet.list.draw();
    expect_near(sheet.device, {21, 100}, kRed, 8);
    expect_near(sheet.device, {100, 100}, kGreen, 8);
    expect_near(sheet.device, {100, 179}, kBlue, 8);
    // Midway along the first segment red and green count half each, and midway along the second
    // green and blue do. The blend must start afresh at the middle point and not run from the
    // first colour to the last.
    expect_near(sheet.device, {60, 100}, OL_RGB32::from_rgb(128, 128, 0), 8);
    expect_near(sheet.device, {100, 140}, OL_RGB32::from_rgb(0, 128, 128), 8);
    // At five pixels wide the line reaches two pixels to either side, so six off each segment is
    // paper, and so is (16, 100), four pixels before the start.
    expect_paper(sheet.device, {{60, 106}, {94, 140}, {16, 100}});
}

TEST(CairoDeviceTest, ImageRisesFromItsCornerPixelByPixel) {
    // A four by three image whose every pixel differs; the corner handed to the device is the
    // rectangle's least x and greatest y.
    constexpr int kWide = 4;
    constexpr int kHigh = 3;
    OL_Ref<OL_Image> picture = OL_Ref<OL_Image>::adopt(OL_Image::create(kWide, kHigh, kPaper));
    ASSERT_TRUE(picture);
    for (int y = 0; y < kHigh; ++y) {
        for (int x = 0; x < kWide; ++x) {
            // Red steps with x from 10 to 130 and green with y from 20 to 120, so no two pixels
            // are equal and none is the paper colour. A picture that is flipped, transposed or
            // shifted by one pixel therefore cannot match.
            picture->set_pixel(x, y,
                               OL_RGB32::from_rgb(static_cast<std::uint8_t>(10 + 40 * x),
                                                  static_cast<std::uint8_t>(20 + 50 * y), 77));
        }
    }
    struct Row {
        const char* name;
        Point top_left;
    };
    // The cut rows check that what remains comes from the right part of the picture. At x = −2
    // columns 0 and 1 are lost and column 2 must land on device column 0; at y = −1 the same holds
    // for row 0; the last row leaves two columns of a single image row.
    const Row rows[] = {
        {"inside the image", {50, 60}},
        {"cut by the left edge", {-2, 60}},
        {"cut by the top edge", {50, -1}},
        {"cut by the bottom right corner", {kSize - 2, kSize - 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet;
        const Coord x0 = row.top_left.x;
        const Coord y0 = row.top_left.y;
        // Bounds include their far edge, hence the − 1: four columns from x0 end at x0 + 3. The
        // box then has exactly as many pixels as the picture, one for one.
        sheet.add(new Image(kInk, Bounds(x0, y0, x0 + kWide - 1, y0 + kHigh - 1), picture.get()));
        sheet.list.draw();
        // The loops go one pixel beyond the picture on each side, so that an image painted one row
        // or column too large is noticed on the paper around it.
        for (int y = -1; y <= kHigh; ++y) {
            for (int x = -1; x <= kWide; ++x) {
                const int device_x = x0 + x;
                const int device_y = y0 + y;
                // Beyond the device pixel() gives zero, which is neither the picture nor the
                // paper, so those positions have nothing to compare.
                if (device_x < 0 || device_y < 0 || device_x >= kSize || device_y >= kSize) {
                    continue;
                }
                const bool inside = x >= 0 && y >= 0 && x < kWide && y < kHigh;
                EXPECT_EQ(sheet.device.pixel(device_x, device_y),
                          inside ? picture->pixel(x, y) : kPaper)
                    << "image pixel (" << x << "," << y << ")";
            }
        }
    }
}

// Drawables of every action, each colouring the pixel `inside` at (100, 100), within the clips
// of the clip tests, and the pixel `outside`, beyond them.
struct ClipRow {
    const char* name;
    // The ellipses need the display list for their construction; the other rows ignore it and take
    // it just to share one signature.
    Drawable* (*make)(DisplayList&);
    Pixel inside;
    Pixel outside;
};

const ClipRow kClipRows[] = {
    {"dots",
     [](DisplayList&) -> Drawable* {
         // One point on each side of the clip's left edge: within a single call the device must
         // drop the one and still paint the other.
         const Point points[2] = {{100, 100}, {30, 100}};
         return new Polydot(kInk, 2, points);
     },
     {100, 100},
     {30, 100}},
    {"polyline",
     [](DisplayList&) -> Drawable* {
         const Point points[2] = {{20, 100}, {180, 100}};
         return new Polyline(kInk, 2, points);
     },
     {100, 100},
     {30, 100}},
    {"markers",
     [](DisplayList&) -> Drawable* {
         const Point points[2] = {{100, 100}, {30, 100}};
         return new Polymarker(kInk, 2, points);
     },
     {100, 100},
     {30, 100}},
    {"strip",
     [](DisplayList&) -> Drawable* {
         const Point strip[4] = {{20, 60}, {20, 140}, {180, 60}, {180, 140}};
         return new PolytriangleWithNoBorder(kInk, 4, strip);
     },
     {100, 100},
     {30, 100}},
    {"polygon",
     [](DisplayList&) -> Drawable* { return rectangle_polygon(kInk, 20, 60, 180, 140); },
     {100, 100},
     {30, 100}},
    {"Gouraud polyline",
     [](DisplayList&) -> Drawable* {
         const Point points[2] = {{20, 100}, {180, 100}};
         const OL_RGB32 colors[2] = {kInk, kInk};
         return new GouraudPolyline(kInk, 2, points, colors);
     },
     {100, 100},
     {30, 100}},
    {"Gouraud strip",
     [](DisplayList&) -> Drawable* {
         const Point strip[4] = {{20, 60}, {20, 140}, {180, 60}, {180, 140}};
         const OL_RGB32 colors[4] = {kInk, kInk, kInk, kInk};
         return new GouraudPolytriangle(kInk, 4, strip, colors);
     },
     {100, 100},
     {30, 100}},
    {"textured strip",
     [](DisplayList&) -> Drawable* {
         const Point strip[4] = {{20, 60}, {20, 140}, {180, 60}, {180, 140}};
         const OL_RGB32 colors[4] = {kInk, kInk, kInk, kInk};
         const OL_Texture_Triple triples[4] = {};
         return new TexturedPolytriangle(kInk, 4, strip, colors, triples, nullptr, nullptr);
     },
     {100, 100},
     {30, 100}},
    {"ellipse outline",
     [](DisplayList& list) -> Drawable* {
         // The circle's rim passes (100, 100) at angle 0 and (30, 30) at its top. Most other rows
         // probe (30, 100), but here that is the empty centre and would be paper with or without a
         // clip.
         return new ColorizedEllipse(&list, kBlue, {30, 100}, 70, 70, 0.0f, 0.0f,
                                     static_cast<float>(2 * kPi), kInk, true);
     },
     {100, 100},
     {30, 30}},
    {"filled ellipse",
     [](DisplayList& list) -> Drawable* {
         return new ColorizedEllipse(&list, kBlue, {100, 100}, 80, 80, 0.0f, 0.0f,
                                     static_cast<float>(2 * kPi), kInk, false);
     },
     {100, 100},
     {30, 100}},
    {"image",
     [](DisplayList&) -> Drawable* {
         // The picture is 160 by 20, just the size of the box from (20, 90) to (179, 109). The
         // local reference ends when the lambda returns, before anything is drawn, so the drawable
         // cannot count on it.
         OL_Ref<OL_Image> picture = OL_Ref<OL_Image>::adopt(OL_Image::create(160, 20, kInk));
         return new Image(kInk, Bounds(20, 90, 179, 109), picture.get());
     },
     {100, 100},
     {30, 100}},
};

// The two kinds of clip, each holding (100, 100) and leaving out everything left of x = 50 and
// above y = 50. The list sends a group through the unclipped entries when it lies inside the
// world box, so they may ignore the clip rectangle; it leaves a complex clip set only while the
// group crosses it, so they must keep to that.
struct ClipKind {
    const char* name;
    void (*apply)(OL_Rendition&);
    // Decides what the unclipped half of the test expects at the outside pixel: paper when true,
    // ink when false.
    bool unclipped_entries_keep_to_it;
};

const ClipKind kClipKinds[] = {
    {"clip rectangle",
     [](OL_Rendition& rendition) {
         // The fields are the least x, the greatest x, the least y and the greatest y, not two
         // corners.
         rendition.set_clip_rectangle(OL_Device_Rectangle{50, 149, 50, 149}, true);
     },
     false},
    {"complex clip",
     [](OL_Rendition& rendition) {
         rendition.set_complex_clip(*contours({square(50, 50, 150, 150)}), true);
     },
     true},
};

// Runs each of the eleven drawables under both kinds of clip and through both entries. The
// drawables are called directly instead of through the list's draw(), because the list would
// itself choose the entry and skip what it finds outside the clip.
TEST(CairoDeviceTest, ClippedEntriesKeepToBothClipsAndUnclippedOnesToTheComplexClip) {
    for (const ClipKind& kind : kClipKinds) {
        SCOPED_TRACE(kind.name);
        for (const ClipRow& row : kClipRows) {
            SCOPED_TRACE(row.name);
            // Each call gets a sheet of its own, since ink left by the clipped call could not be
            // told from ink of the unclipped one. The clip has to be in the rendition before the
            // drawable is drawn.
            Sheet clipped;
            kind.apply(*clipped.list.rendition());
            clipped.list.rendition()->set_line_weight(3, true);
            clipped.add(row.make(clipped.list)).draw_clipped(clipped.list);
            expect_ink(clipped.device, {row.inside});
            expect_paper(clipped.device, {row.outside});

            Sheet unclipped;
            kind.apply(*unclipped.list.rendition());
            unclipped.list.rendition()->set_line_weight(3, true);
            unclipped.add(row.make(unclipped.list)).draw_unclipped(unclipped.list);
            expect_ink(unclipped.device, {row.inside});
            // Under the clip rectangle the outside pixel must really be ink. That also proves the
            // probe is one the drawable reaches, so the paper found there by the clipped call is
            // the work of the clip.
            expect_colored(unclipped.device, {row.outside},
                           kind.unclipped_entries_keep_to_it ? kPaper : kInk);
        }
    }
}

TEST(CairoDeviceTest, ClipRectangleIsInclusive) {
    struct Row {
        const char* name;
        OL_Device_Rectangle clip;
        std::vector<Pixel> ink;
        std::vector<Pixel> paper;
    };
    // A side holds max − min + 1 pixels: 100 for 50 to 149, one for 70 to 70, none for 100 to 99.
    // For the whole plane it is 2^32, and even max + 1 overflows 32 bits, so the device must not
    // work out its edges in that width.
    const Row rows[] = {
        {"edges belong to the rectangle",
         {50, 149, 60, 139},
         {{50, 60}, {149, 139}, {100, 100}},
         {{49, 100}, {150, 100}, {100, 59}, {100, 140}}},
        {"one pixel", {70, 70, 80, 80}, {{70, 80}}, {{69, 80}, {71, 80}, {70, 79}, {70, 81}}},
        {"no pixel when min passes max", {100, 99, 0, kSize - 1}, {}, {{99, 100}, {100, 100}}},
        {"the whole plane",
         {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
         {{0, 0}, {kSize - 1, kSize - 1}},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet;
        sheet.list.rendition()->set_clip_rectangle(row.clip, true);
        // The polygon goes ten pixels past the image on every side, so wherever the ink ends, the
        // clip has ended it and not the shape.
        sheet.add(rectangle_polygon(kInk, -10, -10, kSize + 10, kSize + 10))
            .draw_clipped(sheet.list);
        expect_ink(sheet.device, row.ink);
        expect_paper(sheet.device, row.paper);
    }
}

TEST(CairoDeviceTest, ComplexClipEnclosesByTheEvenOddRule) {
    // Two squares running the same way round: the inner one is a hole under the even-odd rule.
    Sheet sheet;
    sheet.list.rendition()->set_complex_clip(
        *contours({square(40, 40, 160, 160), square(80, 80, 120, 120)}), true);
    sheet.add(rectangle_polygon(kInk, 0, 0, kSize - 1, kSize - 1)).draw_clipped(sheet.list);
    // These pixels lie inside the outer square alone, so they are enclosed once. (100, 100) below
    // is enclosed twice and counts as outside, although both squares run the same way round.
    expect_ink(sheet.device, {{60, 100}, {140, 100}, {100, 60}, {100, 140}});
    expect_paper(sheet.device, {{100, 100}, {20, 20}, {170, 100}});
}

TEST(CairoDeviceTest, ListDrawnUnderAComplexClipShowsOnlyWhatLiesInsideIt) {
    // The library sends the group crossing the clip through the clipped entries and skips the
    // group outside it.
    Sheet sheet;
    sheet.list.rendition()->set_complex_clip(*contours({square(50, 50, 150, 150)}), true);
    sheet.add(rectangle_polygon(kInk, 20, 20, 180, 180));
    // This rectangle shares no pixel with the clip, which ends at 150 on the right and begins at
    // 50 at the top; its own pixel (180, 10) must stay paper.
    sheet.add(rectangle_polygon(kInk, 160, 5, 195, 15));
    sheet.list.draw();
    // (51, 51) and (149, 149) lie just inside two corners of the clip, so the fill has to reach
    // almost to its edge, while staying clear of how the edge itself is rounded.
    expect_ink(sheet.device, {{100, 100}, {51, 51}, {149, 149}});
    expect_paper(sheet.device, {{30, 30}, {100, 170}, {170, 100}, {180, 10}});
}

TEST(CairoDeviceTest, AGroupInsideTheViewThatCrossesTheComplexClipKeepsToIt) {
    // Regression: a closed group inside the world box that crosses the complex clip is drawn
    // through the unclipped entries with the clip still set, and those entries ignored it.
    CairoDevice device(kSize, kSize, kPaper);
    // World and screen are the same 0 to kSize − 1, so one world unit is one pixel and both
    // drawables lie wholly in view. What must be hidden can then be hidden by the complex clip
    // alone.
    DisplayList list({.world_bounds = {0, 0, kSize - 1, kSize - 1},
                      .screen_bounds = {0, 0, kSize - 1, kSize - 1},
                      .draw_context = device.context(),
                      .split_threshold = 1});
    list.rendition()->set_complex_clip(*contours({square(50, 50, 150, 150)}), true);
    ASSERT_NE(list.add(rectangle_polygon(kInk, 20, 20, 180, 180), {20, 20, 180, 180}), nullptr);
    ASSERT_NE(list.add(new Dot(kInk, Point(10, 10)), {10, 10, 10, 10}), nullptr);
    // The group has to be closed before the list is drawn, or the draw would not go down the path
    // this test is about.
    list.root_group()->close();
    list.draw();
    expect_ink(device, {{100, 100}, {51, 51}, {149, 149}});
    expect_paper(device, {{30, 30}, {100, 170}, {170, 100}, {10, 10}});
}

TEST(CairoDeviceTest, FarGeometryStaysOnItsOwnSide) {
    // Guards against Cairo's 24.8 fixed point wrapping coordinates beyond 2^23 pixels back onto
    // the image: every drawable here reaches from the image down to y = 2^24 + 20.
    const ShapeRow rows[] = {
        {"polyline",
         [](DisplayList&) -> Drawable* {
             // A 24.8 number keeps 24 bits of whole pixels, so y = 2^24 + 20 would wrap to 20. The
             // line would then run up from 100 to 20, painting the paper probes at y = 20 and 50
             // and leaving the ink probes below 100 empty.
             const Point points[2] = {{100, 100}, {100, kFar}};
             return new Polyline(kInk, 2, points);
         },
         {{100, 150}, {100, kSize - 1}},
         {{100, 20}, {100, 50}}},
        {"Gouraud polyline",
         [](DisplayList&) -> Drawable* {
             const Point points[2] = {{100, 100}, {100, kFar}};
             const OL_RGB32 colors[2] = {kInk, kInk};
             return new GouraudPolyline(kInk, 2, points, colors);
         },
         {{100, 150}, {100, kSize - 1}},
         {{100, 20}, {100, 50}}},
        {"polygon",
         [](DisplayList&) -> Drawable* {
             // The far corner is so distant that the sides are all but vertical near the image, so
             // (60, 105) is inside. Wrapped to y = 20, the triangle would point upward instead and
             // cover (100, 50).
             const Point points[3] = {{50, 100}, {150, 100}, {100, kFar}};
             return new Polygon(kInk, 3, points);
         },
         {{100, 150}, {60, 105}},
         {{100, 20}, {100, 50}}},
        {"strip",
         [](DisplayList&) -> Drawable* {
             const Point points[3] = {{50, 100}, {150, 100}, {100, kFar}};
             return new PolytriangleWithNoBorder(kInk, 3, points);
         },
         {{100, 150}, {60, 105}},
         {{100, 20}, {100, 50}}},
        {"Gouraud strip",
         [](DisplayList&) -> Drawable* {
             const Point points[3] = {{50, 100}, {150, 100}, {100, kFar}};
             const OL_RGB32 colors[3] = {kInk, kInk, kInk};
             return new GouraudPolytriangle(kInk, 3, points, colors);
         },
         {{100, 150}, {60, 105}},
         {{100, 20}, {100, 50}}},
        {"dots",
         [](DisplayList&) -> Drawable* {
             // The second dot must vanish. Wrapped, it would turn up at (100, 20), which is probed
             // as paper.
             const Point points[2] = {{100, 100}, {100, kFar}};
             return new Polydot(kInk, 2, points);
         },
         {{100, 100}},
         {{100, 20}}},
        {"markers",
         [](DisplayList&) -> Drawable* {
             const Point points[2] = {{100, 100}, {100, kFar}};
             return new Polymarker(kInk, 2, points);
         },
         {{100, 100}},
         {{100, 20}, {98, 20}}},
        {"ellipse outline whose top touches the image",
         [](DisplayList& list) -> Drawable* {
             // Centre and radius differ by exactly 100, so the top of the circle is at y = 100. At
             // x = 60, 40 pixels to the side, the rim has dropped by 40² / 2^25, about 0.00005
             // pixels, so on the image the outline is a level line.
             return new Ellipse(&list, kInk, {100, 100 + (1 << 24)}, 1 << 24, 1 << 24, 0.0f);
         },
         {{100, 100}, {60, 100}},
         {{100, 50}, {100, 150}, {100, 20}}},
        {"filled ellipse whose top touches the image",
         [](DisplayList& list) -> Drawable* {
             return new EllipticalPie(&list, kInk, {100, 100 + (1 << 24)}, 1 << 24, 1 << 24, 0.0f,
                                      0.0f, static_cast<float>(2 * kPi));
         },
         {{100, 150}, {100, kSize - 1}},
         {{100, 50}, {100, 20}}},
    };
    for (const ShapeRow& row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet;
        sheet.list.rendition()->set_line_weight(3, true);
        sheet.add(row.make(sheet.list)).draw_clipped(sheet.list);
        expect_ink(sheet.device, row.ink);
        expect_paper(sheet.device, row.paper);
    }
}

TEST(CairoDeviceTest, DegenerateEllipsesLeaveTheDeviceDrawing) {
    // Guards against a shape that puts the Cairo context into an error state, after which it
    // ignores everything, or that turns a NaN angle into a count of segments.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    Sheet sheet;
    // The zeros cover one radius, both, and then the other. Scaling a Cairo context by zero gives
    // a matrix without an inverse, which is an error the context never leaves.
    sheet.add(new Ellipse(&sheet.list, kInk, {100, 100}, 0, 30, 0.0f));
    sheet.add(new Ellipse(&sheet.list, kInk, {100, 100}, 0, 0, 0.0f));
    sheet.add(new EllipticalPie(&sheet.list, kInk, {100, 100}, 40, 0, 0.0f, 0.0f, 3.0f));
    // The NaN start, the infinite tilt and the infinite end each reach a different part of the
    // angle arithmetic. No pixel is expected of these shapes; what matters is that drawing them
    // ends and leaves the device working.
    sheet.add(new EllipticalArc(&sheet.list, kInk, {100, 100}, 40, 30, 0.0f, nan, 1.0f));
    sheet.add(new EllipticalPie(&sheet.list, kInk, {100, 100}, 40, 30, infinity, 0.0f, 1.0f));
    sheet.add(new EllipticalPie(&sheet.list, kInk, {100, 100}, 40, 30, 0.0f, 0.0f, infinity));
    sheet.list.draw();
    // The dot is added after the first draw has already run the shapes above, so it appears only
    // if the device still accepts drawing afterwards.
    sheet.add(new Dot(kBlue, Point(10, 10)));
    sheet.list.draw();
    EXPECT_TRUE(sheet.device.ok());
    expect_colored(sheet.device, {{10, 10}}, kBlue);
}

TEST(CairoDeviceTest, EllipsesSmallerThanAPixelStillShow) {
    // Regression: an ellipse whose radii came to 0 device units drew nothing, so a whole view
    // of a town lost every tree.
    const ShapeRow rows[] = {
        {"outline of no size",
         [](DisplayList& list) -> Drawable* {
             return new Ellipse(&list, kInk, {100, 100}, 0, 0, 0.0f);
         },
         {{100, 100}},
         {{99, 100}, {101, 100}, {100, 99}, {100, 101}}},
        {"arc of no size",
         [](DisplayList& list) -> Drawable* {
             // With both radii zero the angles have no length to act on: an arc or a wedge of any
             // sweep is still the one pixel at its centre.
             return new EllipticalArc(&list, kInk, {100, 100}, 0, 0, 0.0f, 0.0f, 1.0f);
         },
         {{100, 100}},
         {{101, 100}}},
        {"wedge of no size",
         [](DisplayList& list) -> Drawable* {
             return new EllipticalPie(&list, kInk, {100, 100}, 0, 0, 0.0f, 0.0f, 1.0f);
         },
         {{100, 100}},
         {{101, 100}}},
        {"filled ellipse without height is a line",
         [](DisplayList& list) -> Drawable* {
             // With a radius of 20 along x and none along y the shape shrinks to row 100 from
             // about x = 80 to 120. It must be one pixel high, so rows 99 and 101 are paper.
             return new EllipticalPie(&list, kInk, {100, 100}, 20, 0, 0.0f, 0.0f,
                                      static_cast<float>(2.0 * kPi));
         },
         {{81, 100}, {100, 100}, {119, 100}},
         {{100, 99}, {100, 101}, {123, 100}}},
    };
    expect_shapes(rows);
}

TEST(CairoDeviceTest, ATreeOfAWholeViewIsTheDotAtItsCentre) {
    // A world five hundred times as large as the device: a tree of radius 100 is a fifth of a
    // pixel across, drawn unclipped (its radii truncated) and clipped (rounded).
    for (const bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped" : "unclipped");
        CairoDevice device(kSize, kSize, kPaper);
        // The scale is 1 to 500: the radius of 100 becomes 0.2 of a pixel, which is 0 whether
        // truncated or rounded, and the centre (50000, 25000) lands on (100, 50).
        DisplayList list({.world_bounds = {0, 0, 500 * (kSize - 1), 500 * (kSize - 1)},
                          .screen_bounds = {0, 0, kSize - 1, kSize - 1},
                          .draw_context = device.context()});
        // The tree is a local object that is never added to the list; the list just supplies the
        // transform and the context for the direct calls below.
        Ellipse tree(&list, kInk, {50000, 25000}, 100, 100, 0.0f);
        if (clipped) {
            tree.draw_clipped(list);
        } else {
            tree.draw_unclipped(list);
        }
        expect_ink(device, {{100, 50}});
        expect_paper(device, {{99, 50}, {101, 50}});
    }
}

TEST(CairoDeviceTest, DrawingPoolPaintsTheSamePictureAsOneThread) {
    // A grid of small squares, each of its own colour, in many groups.
    auto fill = [](Sheet& sheet) {
        // Squares start 20 pixels apart and are 11 pixels wide, so they never overlap. That
        // matters for the comparison: threads may paint them in any order and the picture must be
        // the same.
        for (int row = 0; row < 10; ++row) {
            for (int column = 0; column < 10; ++column) {
                const Coord x = 5 + 20 * column;
                const Coord y = 5 + 20 * row;
                const OL_RGB32 color =
                    OL_RGB32::from_rgb(static_cast<std::uint8_t>(25 * row),
                                       static_cast<std::uint8_t>(25 * column), 128);
                sheet.add(rectangle_polygon(color, x, y, x + 10, y + 10));
            }
        }
        sheet.list.root_group()->close();
    };
    Sheet alone;
    fill(alone);
    alone.list.draw();

    Sheet pooled;
    fill(pooled);
    std::unique_ptr<DisplayListMultithread> pool(new DisplayListMultithread(4));
    ASSERT_NE(pool, nullptr);
    // Without at least one running thread the second drawing would not test the pool at all.
    ASSERT_GT(pool->thread_count(), 0);
    // The pool and the list have to know each other before the draw, so both links are made first.
    pool->set_display_list(&pooled.list);
    pooled.list.set_multithread(pool.get());
    pooled.list.draw();
    // Painting may still be under way when draw() returns, so the pixels may be read only after
    // this wait.
    pool->WaitForAllThreads();
    // The pool is declared after the sheet and so is destroyed before it; unlinking it here keeps
    // the list from holding a pointer to a pool that is gone.
    pooled.list.set_multithread(nullptr);

    // Differences are counted and checked once, so that a bad picture gives one failure and not
    // one for each pixel.
    int differing = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            differing += alone.device.pixel(x, y) == pooled.device.pixel(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
    // Two blank pictures would also be equal, so one square is checked by its colour: x = 110 is
    // in column 5 (105 to 115) and y = 70 in row 3 (65 to 75), which gives red 75 and green 125.
    expect_colored(pooled.device, {{110, 70}}, OL_RGB32::from_rgb(75, 125, 128));
}

TEST(CairoDeviceTest, CountsTheActionsItPaints) {
    Sheet sheet;
    EXPECT_EQ(sheet.device.actions_painted(), 0u);
    sheet.add(new Dot(kInk, Point(10, 10)));
    sheet.add(rectangle_polygon(kInk, 30, 40, 60, 80));
    // An ellipse of no size counts like the others, since it still paints its centre pixel.
    sheet.add(new Ellipse(&sheet.list, kInk, {100, 100}, 0, 0, 0.0f));
    sheet.list.draw();
    EXPECT_EQ(sheet.device.actions_painted(), 3u);
    sheet.list.draw();
    // The count runs on from one draw to the next: the second draw paints the same three shapes
    // again and brings it to 6.
    EXPECT_EQ(sheet.device.actions_painted(), 6u);
}

TEST(CairoDeviceTest, WritesAPngThatReadsBackAsTheSameImage) {
    Sheet sheet;
    sheet.add(rectangle_polygon(kInk, 30, 40, 60, 80));
    sheet.list.draw();
    const std::string path = ::testing::TempDir() + "cairo_device_test.png";
    ASSERT_TRUE(sheet.device.write_png(path));

    // Binary mode matters: the signature contains a carriage return, line feeds and a control
    // character, which text mode may translate on some platforms.
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, sizeof signature);
    EXPECT_EQ(std::string(signature, sizeof signature), std::string("\x89PNG\r\n\x1a\n", 8));

    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> read(
        cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
    // Cairo reports a failed read through the status of the surface it returns, not by a null
    // pointer, so the status must be checked before the size and the data are used.
    ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(read.get()), kSize);
    EXPECT_EQ(cairo_image_surface_get_height(read.get()), kSize);
    // Opaque pixels, so the words hold the channels unscaled: alpha, red, green, blue.
    const unsigned char* data = cairo_image_surface_get_data(read.get());
    const int stride = cairo_image_surface_get_stride(read.get());
    // Rows are stride bytes apart, which can be more than four times the width. The word is copied
    // out with memcpy because the byte pointer may not simply be read as a 32-bit integer.
    auto word_at = [&](int x, int y) {
        std::uint32_t word = 0;
        std::memcpy(&word, data + y * stride + x * 4, sizeof word);
        return word;
    };
    // (45, 60) lies in the rectangle: alpha 255, then red 200, green 30 and blue 90. Swapped red
    // and blue channels would show here.
    EXPECT_EQ(word_at(45, 60), 0xFFC81E5Au);
    EXPECT_EQ(word_at(10, 10), 0xFFFFFFFFu);
    std::remove(path.c_str());
}

// The bytes a viewer sends: every pixel reads back as the device painted it, and a device
// without an image gives none.
TEST(CairoDeviceTest, PngBytesInMemoryReadBackAsEveryPixelPainted) {
    Sheet sheet;
    sheet.add(rectangle_polygon(kInk, 30, 40, 60, 80));
    // The line joins the bottom left corner to the top right one, so the outermost rows and
    // columns hold paint too, and a picture read back upside down or mirrored would differ.
    const Point diagonal[] = {{0, 199}, {199, 0}};
    sheet.add(new Polyline(kBlue, 2, diagonal));
    sheet.list.draw();
    // The vector starts out with three bytes to show that write_png appends: they must still be in
    // front, and the PNG must begin at index 3.
    std::vector<unsigned char> bytes = {1, 2, 3};
    ASSERT_TRUE(sheet.device.write_png(bytes));
    // The checks below take the range up to index 11, three old bytes and eight of the signature,
    // so the test has to stop here if the vector is shorter.
    ASSERT_GT(bytes.size(), 11u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), std::string("\x01\x02\x03"));
    EXPECT_EQ(std::string(bytes.begin() + 3, bytes.begin() + 11),
              std::string("\x89PNG\r\n\x1a\n", 8));

    const testpng::PngImage read(bytes.data() + 3, bytes.size() - 3);
    ASSERT_EQ(read.width(), kSize);
    ASSERT_EQ(read.height(), kSize);
    int differing = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            differing += read.rgb(x, y) == testpng::rgb_of(sheet.device.pixel(x, y)) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);

    const CairoDevice without_image(0, 10, kPaper);
    std::vector<unsigned char> none = {7};
    EXPECT_FALSE(without_image.write_png(none));
    // A refused write must leave the caller's vector as it was, with neither a partial image added
    // nor the old content cleared.
    EXPECT_EQ(none, std::vector<unsigned char>{7});
}

TEST(CairoDeviceTest, NestedListsPaintThroughTwoLevelsWhereTheirTransformsPutThem) {
    // The inner list holds a 4 by 4 square and a blue dot at (10, 0); the middle list shows it at
    // scale 3, offset (5, 5), and holds a green dot at (0, 0). The sheet shows the middle list
    // three times: upright at scale 2, offset (20, 30), where an inner point p lands on
    // 6p + (30, 40); mirrored in x at offset (180, 100), where it lands on
    // (170 − 6p.x, 110 + 6p.y); and at offset (180, 150), cut by the sheet's right edge.
    auto* inner = new DisplayList();
    inner->add(rectangle_polygon(kInk, 0, 0, 4, 4), Bounds(0, 0, 4, 4));
    inner->add(new Dot(kBlue, Point(10, 0)), Bounds(10, 0, 10, 0));
    auto* middle = new DisplayList();
    // This first level takes an inner point p to 3p + (5, 5): the square lands on 5 to 17 both
    // ways and the blue dot on (35, 5).
    auto* inner_shown = new DrawableDisplayList(nullptr, inner, nullptr);
    inner_shown->set_scale({3, 3});
    inner_shown->set_offset({5, 5});
    // The bounds are asked for after the scale and offset are set, because the middle list files
    // the drawable under the box it is given here.
    ASSERT_NE(middle->add(inner_shown, inner_shown->display_bounds()), nullptr);
    ASSERT_NE(middle->add(new Dot(kGreen, Point(0, 0)), Bounds(0, 0, 0, 0)), nullptr);

    Sheet sheet;
    DrawableDisplayList shape(nullptr, middle, nullptr);
    // Each entry is a scale followed by an offset. A negative x scale mirrors, so a box that runs
    // from left to right inside the list runs from right to left on the sheet.
    const PointTemplate<double> inserts[][2] = {
        {{2, 2}, {20, 30}}, {{-2, 2}, {180, 100}}, {{2, 2}, {180, 150}}};
    for (const auto& insert : inserts) {
        // The shape itself is never added to the sheet; it serves as the pattern from which an
        // instance is made for each scale and offset.
        DrawableDisplayList* shown = shape.make_instance(insert[0], insert[1]);
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(sheet.list.add(shown, shown->display_bounds()), nullptr);
    }
    sheet.list.draw();

    // Upright: the square covers (30, 40)-(54, 64).
    expect_ink(sheet.device, {{31, 41}, {42, 52}, {53, 63}});
    expect_paper(sheet.device, {{28, 52}, {56, 52}, {42, 38}, {42, 66}});
    // The blue dot follows the same path as the square: 6 · (10, 0) + (30, 40) is (90, 40). The
    // green dot sits at the middle list's origin and so lands on the offset itself.
    expect_colored(sheet.device, {{90, 40}}, kBlue);
    expect_colored(sheet.device, {{20, 30}}, kGreen);
    // Dots are moved but not enlarged. Although the blue one passes through a total scale of 6, it
    // must still be a single pixel.
    expect_paper(sheet.device, {{89, 40}, {91, 40}, {21, 30}, {20, 31}});
    // Mirrored: the square covers (146, 110)-(170, 134).
    expect_ink(sheet.device, {{147, 111}, {158, 122}, {169, 133}});
    expect_paper(sheet.device, {{144, 122}, {172, 122}});
    // Mirrored, the blue dot lies on the other side of the square: 170 − 6 · 10 is 110, while its
    // y stays at 110 because that axis is not reversed.
    expect_colored(sheet.device, {{110, 110}}, kBlue);
    expect_colored(sheet.device, {{180, 100}}, kGreen);
    // Cut by the edge: the square from x = 190 on, to the last column.
    expect_ink(sheet.device, {{191, 161}, {195, 172}, {199, 183}});
    expect_paper(sheet.device, {{188, 172}, {195, 158}, {195, 186}});
}

TEST(CairoDeviceTest, WritingIntoAMissingFolderFails) {
    const CairoDevice device(10, 10, kPaper);
    // The device has a valid image, so the missing folder is the one reason to fail: write_png
    // reports it and does not create the folder.
    EXPECT_FALSE(device.write_png(::testing::TempDir() + "no-such-folder/image.png"));
}

}  // namespace
}  // namespace DL
