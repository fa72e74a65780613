// Shapes of a pixel or two, which the Cairo device sets into its image directly outside exact
// mode: each is checked pixel by pixel against the picture exact mode paints of it, and against
// the clips and the order of paints that go through Cairo; and pictures painted in bands, each
// band on a thread of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cairo_sheet.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable.h"
#include "dl/ellipse.h"
#include "dl/lines.h"
#include "dl/list_view.h"
#include "dl/points.h"
#include "dl/rendition.h"

namespace DL {

namespace {

using namespace testing;

// The largest difference of a channel between the two devices' pictures, over every pixel.
int largest_difference(const CairoDevice& a, const CairoDevice& b) {
    int largest = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const OL_RGB32 one = a.pixel(x, y);
            const OL_RGB32 other = b.pixel(x, y);
            largest = std::max({largest, std::abs(one.red() - other.red()),
                                std::abs(one.green() - other.green()),
                                std::abs(one.blue() - other.blue())});
        }
    }
    return largest;
}

// Whether any pixel outside the box (inclusive) is not paper.
bool inked_outside(const CairoDevice& device, int x0, int y0, int x1, int y1) {
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            if (!inside && device.pixel(x, y) != kPaper) {
                return true;
            }
        }
    }
    return false;
}

// A sheet whose device is in exact mode.
struct ExactSheet : Sheet {
    ExactSheet() { device.set_exact(true); }
};

struct SmallShape {
    const char* name;
    Drawable* (*make)(DisplayList& list);
    int weight;
    int start_style;
    int end_style;
    // The most a channel may differ from the exact picture: 0 where the shape covers whole
    // pixels or none, 8 levels (of the 225 between paper and ink) where Cairo samples a partly
    // covered pixel in fifteenths down its height, more where the small shape leaves out what
    // Cairo adds (the round joins of a line, the corners of a circle's stroke).
    int tolerance;
};

Drawable* line_of(std::vector<Point> points) {
    return new Polyline(kInk, static_cast<int>(points.size()), points.data());
}

const SmallShape kSmallShapes[] = {
    {"dot", [](DisplayList&) -> Drawable* { return new Dot(kInk, Point(50, 60)); }, 1, 0, 0, 0},
    {"ellipse of no size",
     [](DisplayList& list) -> Drawable* {
         return new Ellipse(&list, kInk, {50, 60}, 0, 0, 0.0f);
     },
     1, 0, 0, 0},
    {"line one pixel along",
     [](DisplayList&) {
         return line_of({{50, 60}, {51, 60}});
     },
     1, 0, 0, 2},
    {"line one pixel down",
     [](DisplayList&) {
         return line_of({{50, 60}, {50, 61}});
     },
     1, 0, 0, 8},
    {"diagonal line",
     [](DisplayList&) {
         return line_of({{50, 60}, {52, 62}});
     },
     1, 0, 0, 12},
    {"line of no length without caps",
     [](DisplayList&) {
         return line_of({{50, 60}, {50, 60}});
     },
     1, 0, 0, 0},
    {"line of no length with round caps",
     [](DisplayList&) {
         return line_of({{50, 60}, {50, 60}});
     },
     1, 1, 1, 0},
    {"two pixels wide",
     [](DisplayList&) {
         return line_of({{50, 60}, {52, 60}});
     },
     2, 0, 0, 2},
    {"square caps",
     [](DisplayList&) {
         return line_of({{50, 60}, {51, 60}});
     },
     1, 2, 2, 2},
    {"round start, flat end",
     [](DisplayList&) {
         return line_of({{50, 60}, {51, 60}});
     },
     1, 1, 0, 24},
    {"square of two triangles",
     [](DisplayList&) -> Drawable* {
         const Point strip[4] = {{50, 60}, {51, 60}, {50, 61}, {51, 61}};
         return new PolytriangleWithNoBorder(kInk, 4, strip);
     },
     1, 0, 0, 8},
    {"strip of no area",
     [](DisplayList&) -> Drawable* {
         const Point strip[4] = {{50, 60}, {50, 61}, {50, 60}, {50, 61}};
         return new PolytriangleWithNoBorder(kInk, 4, strip);
     },
     1, 0, 0, 0},
    {"small polygon",
     [](DisplayList&) -> Drawable* {
         const Point corners[5] = {{50, 60}, {52, 60}, {52, 62}, {51, 62}, {50, 61}};
         return new Polygon(kInk, 5, corners);
     },
     1, 0, 0, 8},
    {"outline of radius 1",
     [](DisplayList& list) -> Drawable* {
         return new Ellipse(&list, kInk, {50, 60}, 1, 1, 0.0f);
     },
     1, 0, 0, 32},
};

TEST(PixelInkTest, SmallShapesAgreeWithTheExactPicture) {
    for (const SmallShape& shape : kSmallShapes) {
        SCOPED_TRACE(shape.name);
        Sheet fast;
        ExactSheet exact;
        for (Sheet* sheet : {&fast, static_cast<Sheet*>(&exact)}) {
            OL_Rendition& rendition = *sheet->list.rendition();
            rendition.set_line_weight(shape.weight, true);
            rendition.set_line_end_styles(shape.start_style, shape.end_style, true);
            sheet->add(shape.make(sheet->list));
            sheet->list.draw();
        }
        EXPECT_LE(largest_difference(fast.device, exact.device), shape.tolerance);
        EXPECT_FALSE(inked_outside(fast.device, 47, 57, 54, 64)) << "ink beyond the shape";
    }
}

TEST(PixelInkTest, SmallShapesKeepToTheClipRectangleInClippedEntries) {
    // The clip rectangle runs through the middle of each shape: the clipped entry keeps to it,
    // the unclipped one paints as in exact mode (drawables that call the clipped entry from it
    // keep to the clip there too).
    for (const SmallShape& shape : kSmallShapes) {
        SCOPED_TRACE(shape.name);
        Sheet clipped;
        clipped.list.rendition()->set_clip_rectangle({0, 50, 0, 60}, true);
        clipped.add(shape.make(clipped.list)).draw_clipped(clipped.list);
        EXPECT_FALSE(inked_outside(clipped.device, 0, 0, 50, 60));

        Sheet unclipped;
        ExactSheet exact;
        for (Sheet* sheet : {&unclipped, static_cast<Sheet*>(&exact)}) {
            sheet->list.rendition()->set_clip_rectangle({0, 50, 0, 60}, true);
            sheet->add(shape.make(sheet->list)).draw_unclipped(sheet->list);
        }
        EXPECT_LE(largest_difference(unclipped.device, exact.device), shape.tolerance);
    }
}

TEST(PixelInkTest, PixelsSetDirectlyAndPaintsThroughCairoLayerInDrawingOrder) {
    // A large square through Cairo, a dot set directly over it, a large square through Cairo
    // over half of that, and another dot: each paint lands over what came before it.
    for (const bool exact_mode : {false, true}) {
        SCOPED_TRACE(exact_mode ? "exact" : "fast");
        Sheet sheet;
        sheet.device.set_exact(exact_mode);
        EXPECT_EQ(sheet.device.exact(), exact_mode);
        sheet.add(rectangle_polygon(kBlue, 10, 10, 60, 60));
        sheet.add(new Dot(kRed, Point(20, 20)));
        sheet.add(new Dot(kRed, Point(40, 40)));
        sheet.add(rectangle_polygon(kGreen, 30, 10, 60, 60));
        sheet.add(new Dot(kInk, Point(50, 50)));
        sheet.list.draw();
        expect_colored(sheet.device, {{15, 15}}, kBlue);
        expect_colored(sheet.device, {{20, 20}}, kRed);
        expect_colored(sheet.device, {{40, 40}, {35, 35}}, kGreen);
        expect_colored(sheet.device, {{50, 50}}, kInk);
    }
}

TEST(PixelInkTest, AComplexClipKeepsSmallShapesToItAsInExactMode) {
    Sheet fast;
    ExactSheet exact;
    for (Sheet* sheet : {&fast, static_cast<Sheet*>(&exact)}) {
        sheet->list.rendition()->set_complex_clip(contours({square(0, 0, 50, 200)}).get(), true);
        sheet->add(line_of({{49, 60}, {51, 60}})).draw_unclipped(sheet->list);
        sheet->add(new Dot(kInk, Point(52, 70))).draw_unclipped(sheet->list);
    }
    EXPECT_EQ(largest_difference(fast.device, exact.device), 0);
    expect_paper(fast.device, {{52, 70}});
}

TEST(PixelInkTest, ALongLineWithRepeatedPointsStrokesAsTheExactOne) {
    // A line of many points that fall on few pixels loses its repeats before Cairo strokes it.
    std::vector<Point> points;
    for (int i = 0; i < 400; ++i) {
        points.push_back({20 + i / 10, 100 + (i / 40) % 2 * 30});
    }
    Sheet fast;
    ExactSheet exact;
    for (Sheet* sheet : {&fast, static_cast<Sheet*>(&exact)}) {
        sheet->list.rendition()->set_line_weight(3, true);
        sheet->add(line_of(points));
        sheet->list.draw();
    }
    EXPECT_EQ(largest_difference(fast.device, exact.device), 0);
}

TEST(PictureBandsTest, BandsPaintedAtOnceMakeThePictureOfOneThread) {
    // Lines, squares and dots across the whole sheet, many across the bands' edges; each band
    // draws its rows and a margin through a view of the list on a thread of its own.
    Sheet sheet;
    for (int i = 0; i < 40; ++i) {
        const Coord at = 4 * i + 10;
        const Point line[2] = {{at, 5}, {kSize - at, kSize - 5}};
        sheet.add(new Polyline(kInk, 2, line));
        sheet.add(rectangle_polygon(kBlue, at, at, at + 3, at + 7));
        sheet.add(new Dot(kGreen, Point(at + 1, kSize - at)));
    }
    for (const bool exact_mode : {false, true}) {
        SCOPED_TRACE(exact_mode ? "exact" : "fast");
        CairoDevice whole(kSize, kSize, kPaper);
        CairoDevice banded(kSize, kSize, kPaper);
        whole.set_exact(exact_mode);
        banded.set_exact(exact_mode);
        sheet.list.set_draw_context(whole.context());
        sheet.list.draw();
        constexpr int kBands = 7;
        std::vector<std::thread> threads;
        for (int band = 0; band < kBands; ++band) {
            const int first = kSize * band / kBands;
            const int rows = kSize * (band + 1) / kBands - first;
            threads.emplace_back([&sheet, &banded, first, rows] {
                CairoDevice part(banded, first, rows);
                EXPECT_TRUE(part.ok());
                EXPECT_EQ(part.height(), rows);
                ListView view(sheet.list, part.context(), nullptr);
                view.draw(
                    sheet.list.world_bounds_around({-4, first - 4, kSize + 3, first + rows + 3}));
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // A shape that crosses a band's box draws through its clipped entry there, though it
        // lies inside the whole view, and Cairo covers a pixel of a clipped paint a few levels
        // differently: that is all that differs. The long diagonals here are the worst case.
        EXPECT_LE(largest_difference(banded, whole), 8);
    }
    sheet.list.set_draw_context(sheet.device.context());
}

TEST(PictureBandsTest, ABandOutsideItsPictureOrOfAPictureWithoutAnImageIsNotOk) {
    CairoDevice picture(20, 10, kPaper);
    const struct {
        const char* name;
        int first_row;
        int rows;
    } rows[] = {{"before the first row", -1, 3}, {"no rows", 0, 0}, {"beyond the last row", 8, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CairoDevice band(picture, row.first_row, row.rows);
        EXPECT_FALSE(band.ok());
        EXPECT_NE(band.error(), "");
    }
    CairoDevice last_rows(picture, 8, 2);
    EXPECT_TRUE(last_rows.ok());
    CairoDevice unusable(0, 0, kPaper);
    EXPECT_FALSE(CairoDevice(unusable, 0, 1).ok());
}

}  // namespace

}  // namespace DL
