// The Cairo selection device and picking: which drawable is on top at a pixel, which drawables
// left a pixel in a box, through the list's selection traversals.
#include "dl/cairo/pick.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cairo_sheet.h"
#include "dl/areas.h"
#include "dl/cairo/selection_device.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/group.h"
#include "dl/host_image.h"
#include "dl/image.h"
#include "dl/lines.h"
#include "dl/multithread.h"
#include "dl/points.h"
#include "dl/rendition.h"

namespace DL {
namespace {

using namespace testing;
using cairo::CairoSelectionDevice;
using cairo::pick;
using cairo::pick_box;

// A list whose world coordinates are device pixels on a kSize by kSize screen, drawn through a
// plain Cairo device: picking must leave that device as the list's own.
struct PickSheet : Sheet {
    // Returns the drawable's own address because a pick answers with that pointer, so the tests
    // can compare identity instead of looks. The tests do not delete what they get here.
    Drawable* square(Coord x0, Coord y0, Coord x1, Coord y1) {
        return &add(rectangle_polygon(kInk, x0, y0, x1, y1));
    }
    Drawable* dot(Coord x, Coord y) { return &add(new Dot(kInk, Point(x, y))); }
};

// Never draw the drawable it is attached to.
struct NeverDrawn : Extra_Drawable_Info {
    bool should_draw() override { return false; }
};

// The squares overlap so that each probe has a different stack under it. The order in which they
// are added is the drawing order, and that order, not size or position, decides which key is on
// top.
TEST(SelectionDeviceTest, TheLastKeyDrawnIsOnTopAndEveryKeyThatLeftAPixelIsPainted) {
    CairoSelectionDevice device(0, 0, 50, 50);
    ASSERT_TRUE(device.ok());
    DisplayList list({.world_bounds = {0, 0, 49, 49},
                      .screen_bounds = {0, 0, 49, 49},
                      .draw_context = device.context()});
    Drawable* under = rectangle_polygon(kInk, 5, 5, 30, 30);
    Drawable* over = rectangle_polygon(kInk, 20, 20, 40, 40);
    Drawable* hidden_below = rectangle_polygon(kInk, 22, 22, 25, 25);
    Drawable* covering = rectangle_polygon(kInk, 21, 21, 26, 26);
    for (Drawable* drawable : {under, over, hidden_below, covering}) {
        add_to(list, drawable);
    }
    list.draw_selection();
    EXPECT_EQ(device.key_at(10, 10), under);
    EXPECT_EQ(device.key_at(35, 35), over);
    // (28, 28) lies in both under (5 to 30) and over (20 to 40) but beyond covering, which ends at
    // 26, so the later of the two answers.
    EXPECT_EQ(device.key_at(28, 28), over);
    // All four squares contain (23, 23); covering was added last and takes it.
    EXPECT_EQ(device.key_at(23, 23), covering);
    // An empty pixel and pixels beyond the buffer give the same null: valid coordinates run from 0
    // to 49, so -1 and 50 are the nearest ones outside.
    EXPECT_EQ(device.key_at(45, 10), nullptr);
    EXPECT_EQ(device.key_at(-1, 10), nullptr);
    EXPECT_EQ(device.key_at(10, 50), nullptr);
    // hidden_below (22 to 25) lies wholly under covering (21 to 26), so no pixel shows its key at
    // the end. It must still be listed, which means the finished pixels alone are not enough to
    // give this answer.
    const std::vector<const void*> painted = device.keys_painted();
    EXPECT_EQ(painted, (std::vector<const void*>{under, over, hidden_below, covering}));
    EXPECT_FALSE(device.overflowed());
}

// The arguments are an origin and a size, so this buffer holds columns 100 to 119 and rows 200 to
// 209. Keys are still asked for in screen coordinates, not in offsets from the buffer's corner.
TEST(SelectionDeviceTest, ABufferAwayFromTheOriginSeesOnlyItsOwnBox) {
    CairoSelectionDevice device(100, 200, 20, 10);
    ASSERT_TRUE(device.ok());
    DisplayList list({.world_bounds = {0, 0, 999, 999},
                      .screen_bounds = {0, 0, 999, 999},
                      .draw_context = device.context()});
    Drawable* inside = new Dot(kInk, Point(105, 205));
    // One column left of the buffer: it must neither answer at its own pixel nor appear among the
    // painted keys.
    Drawable* outside = new Dot(kInk, Point(99, 205));
    // Starts at row 208, so just rows 208 and 209 of it reach the buffer. Columns 100 and 119 test
    // both ends of that part, and 120 is the first column past it.
    Drawable* crossing = rectangle_polygon(kInk, 90, 208, 150, 230);
    for (Drawable* drawable : {inside, outside, crossing}) {
        add_to(list, drawable);
    }
    list.draw_selection();
    EXPECT_EQ(device.key_at(105, 205), inside);
    EXPECT_EQ(device.key_at(99, 205), nullptr);
    EXPECT_EQ(device.key_at(100, 209), crossing);
    EXPECT_EQ(device.key_at(119, 209), crossing);
    EXPECT_EQ(device.key_at(120, 209), nullptr);
    EXPECT_EQ(device.keys_painted(), (std::vector<const void*>{inside, crossing}));
}

TEST(SelectionDeviceTest, IdsComeBackExactlyPastEveryByteOfTheColour) {
    // More keys than two bytes of colour hold, one pixel each, so that a key whose id were
    // rounded or blended would come back as its neighbour.
    constexpr int kSide = 260;
    // 260 x 260 makes 67,600 keys, against the 65,536 values that two bytes can tell apart.
    CairoSelectionDevice device(0, 0, kSide, kSide);
    ASSERT_TRUE(device.ok());
    DisplayList list({.world_bounds = {0, 0, kSide - 1, kSide - 1},
                      .screen_bounds = {0, 0, kSide - 1, kSide - 1},
                      .draw_context = device.context(),
                      .split_threshold = 256});
    std::vector<Drawable*> dots;
    for (Coord y = 0; y < kSide; ++y) {
        for (Coord x = 0; x < kSide; ++x) {
            dots.push_back(new Dot(kInk, Point(x, y)));
            // The bounds are the dot's single pixel, so neighbouring dots do not overlap and none
            // can hide a wrong id in another.
            ASSERT_NE(list.add(dots.back(), {x, y, x, y}), nullptr);
        }
    }
    list.draw_selection();
    // Mismatches are counted and checked once, so that a broken encoding gives one failure instead
    // of thousands.
    int wrong = 0;
    for (Coord y = 0; y < kSide; ++y) {
        for (Coord x = 0; x < kSide; ++x) {
            // Undoes the filling order, row by row with x running fastest: the dot at (3, 2) is
            // number 2 * 260 + 3 = 523.
            wrong += device.key_at(x, y) == dots[static_cast<std::size_t>(y * kSide + x)] ? 0 : 1;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(device.keys_painted().size(), dots.size());
}

TEST(SelectionDeviceTest, DrawingWithoutKeysPaintsNothing) {
    CairoSelectionDevice device(0, 0, 50, 50);
    DisplayList list({.world_bounds = {0, 0, 49, 49},
                      .screen_bounds = {0, 0, 49, 49},
                      .draw_context = device.context()});
    ASSERT_NE(list.add(rectangle_polygon(kInk, 5, 5, 30, 30), {5, 5, 30, 30}), nullptr);
    // An ordinary draw, not draw_selection: the square covers (10, 10), yet no key is current
    // while it is painted, so the device must record nothing.
    list.draw();
    EXPECT_EQ(device.key_at(10, 10), nullptr);
    EXPECT_TRUE(device.keys_painted().empty());
}

TEST(SelectionDeviceTest, ABufferThatCannotBeMadeIsNotOkAndHoldsNothing) {
    // A zero width, a negative height, and a width past the 32,767 pixels that a Cairo image can
    // have on a side.
    for (const auto& [width, height] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{40000, 2}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        CairoSelectionDevice device(0, 0, width, height);
        EXPECT_FALSE(device.ok());
        // The context of a failed device must still be fit to hand to a list and draw through, so
        // that callers get empty answers instead of a crash.
        DisplayList list({.draw_context = device.context()});
        list.add(new Dot(kInk, Point(1, 1)), {1, 1, 1, 1});
        list.draw_selection();
        EXPECT_EQ(device.key_at(1, 1), nullptr);
        EXPECT_TRUE(device.keys_painted().empty());
    }
}

// The road runs along y = 70 from x = 10 to 150 and crosses the block, which spans 20 to 120. The
// probes cover block alone, road over block, road alone and neither.
TEST(PickTest, AnswersTheDrawableDrawnLastAtThePoint) {
    PickSheet sheet;
    Drawable* block = sheet.square(20, 20, 120, 120);
    const Point points[2] = {{10, 70}, {150, 70}};
    sheet.list.rendition()->set_line_weight(5, true);
    Drawable* road = &sheet.add(new Polyline(kInk, 2, points));
    EXPECT_EQ(pick(sheet.list, 50, 50), block);
    EXPECT_EQ(pick(sheet.list, 50, 70), road);
    // A weight of 5 centred on row 70 covers rows 68 to 72, so this is the road's last row.
    EXPECT_EQ(pick(sheet.list, 50, 72), road);  // within the road's five pixels
    EXPECT_EQ(pick(sheet.list, 140, 70), road);
    EXPECT_EQ(pick(sheet.list, 140, 90), nullptr);
    EXPECT_EQ(pick(sheet.list, 190, 190), nullptr);
    EXPECT_EQ(pick(sheet.list, -5, 70), nullptr);  // off the screen, beyond the road's end
}

TEST(PickTest, ToleranceReachesAsFarAsADisc) {
    struct Row {
        const char* name;
        Coord dx;
        Coord dy;
        // A tolerance one greater must reach the dot, so each row fixes the exact threshold. For
        // the diagonal, the distance is the root of 18: 4 misses and 5 hits, whereas a square
        // reach of 4 would already have hit.
        int misses_at;  // the largest tolerance that does not reach the dot
    };
    const Row rows[] = {
        {"on the dot", 0, 0, -1},
        {"three pixels across", 3, 0, 2},
        {"three pixels up", 0, -3, 2},
        {"three pixels each way: 4.24 away", 3, 3, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PickSheet sheet;
        Drawable* dot = sheet.dot(100, 100);
        const int x = 100 + row.dx;
        const int y = 100 + row.dy;
        // The row with -1 has no tolerance that misses. Passing -1 would answer null for being out
        // of range, which says nothing about distance, so that row is tested at 0 alone.
        if (row.misses_at >= 0) {
            EXPECT_EQ(pick(sheet.list, x, y, row.misses_at), nullptr);
        }
        EXPECT_EQ(pick(sheet.list, x, y, row.misses_at + 1), dot);
    }
}

// A dot lies exactly under the point, so a null here can come from the tolerance alone. The
// maximum itself is still accepted.
TEST(PickTest, ToleranceOutsideItsRangeAnswersNull) {
    PickSheet sheet;
    sheet.dot(100, 100);
    EXPECT_EQ(pick(sheet.list, 100, 100, -1), nullptr);
    EXPECT_EQ(pick(sheet.list, 100, 100, cairo::kMaxPickTolerance + 1), nullptr);
    EXPECT_NE(pick(sheet.list, 100, 100, cairo::kMaxPickTolerance), nullptr);
}

TEST(PickTest, WithinToleranceTheDrawableDrawnLastWinsEvenIfItIsFartherAway) {
    PickSheet sheet;
    Drawable* near = sheet.dot(100, 100);
    Drawable* far = sheet.dot(104, 100);
    EXPECT_EQ(pick(sheet.list, 100, 100, 3), near);
    // From x = 100 a tolerance of 3 stops at 103, and 4 just reaches the dot at 104. Drawing order
    // then beats distance, although the near dot is directly under the point.
    EXPECT_EQ(pick(sheet.list, 100, 100, 4), far);
}

TEST(PickTest, FollowsTheSelectionTraversals) {
    // Hidden drawables and those whose info refuses to draw are never drawn for selection;
    // drawables of a hidden group are.
    PickSheet sheet;
    Drawable* hidden = sheet.dot(20, 20);
    hidden->hide();
    NeverDrawn never;
    Drawable* refused = sheet.dot(40, 40);
    refused->set_drawable_info(&never);
    Drawable* shown = sheet.dot(60, 60);
    sheet.list.root_group()->hide();
    EXPECT_EQ(pick(sheet.list, 20, 20), nullptr);
    EXPECT_EQ(pick(sheet.list, 40, 40), nullptr);
    EXPECT_EQ(pick(sheet.list, 60, 60), shown);
    // never is declared after the sheet and so is destroyed before it; detaching it keeps the
    // drawable from holding a dangling pointer while the sheet is torn down.
    refused->set_drawable_info(nullptr);
}

TEST(PickTest, PutsBackTheListsDrawContextAndDrawsNothingOnIt) {
    PickSheet sheet;
    sheet.square(20, 20, 120, 120);
    OL_Draw_Context* own = sheet.list.draw_context();
    // The count is compared again after both picks, so a pick that swaps contexts must balance the
    // references it takes and drops.
    const int references = own->reference_count();
    EXPECT_NE(pick(sheet.list, 50, 50), nullptr);
    EXPECT_FALSE(pick_box(sheet.list, {0, 0, kSize - 1, kSize - 1}).empty());
    EXPECT_EQ(sheet.list.draw_context(), own);
    EXPECT_EQ(own->reference_count(), references);
    EXPECT_EQ(sheet.list.selector(), nullptr);
    // The square covers (50, 50), so paper here shows that the picks painted somewhere else. The
    // draw that follows shows that the restored context still works.
    expect_paper(sheet.device, {{50, 50}});
    sheet.list.draw();
    expect_ink(sheet.device, {{50, 50}});
}

TEST(PickTest, WorksThroughTheListsTransform) {
    // World y grows upward (the device box is given bottom row first) and a world unit is a
    // quarter of a pixel.
    CairoDevice screen(100, 100, kPaper);
    // 396 world units over 99 pixel steps makes four units a pixel. low then covers about columns
    // 0 to 25 and rows 74 to 99, and high the opposite corner.
    DisplayList list({.world_bounds = {0, 0, 396, 396},
                      .screen_bounds = {0, 99, 99, 0},
                      .draw_context = screen.context()});
    Drawable* low = rectangle_polygon(kInk, 0, 0, 100, 100);       // bottom left of the view
    Drawable* high = rectangle_polygon(kInk, 300, 300, 396, 396);  // top right
    for (Drawable* drawable : {low, high}) {
        add_to(list, drawable);
    }
    OL_DCI_Point low_point;
    list.display_to_screen({50, 50}, low_point);
    OL_DCI_Point high_point;
    list.display_to_screen({350, 350}, high_point);
    // Guards the premise of the test: without the flip, the probes below would not tell a correct
    // transform from one that ignores direction.
    ASSERT_GT(low_point.y, high_point.y);
    EXPECT_EQ(pick(list, low_point.x, low_point.y), low);
    EXPECT_EQ(pick(list, high_point.x, high_point.y), high);
    // The column of high with the row of low is the empty bottom right corner.
    EXPECT_EQ(pick(list, high_point.x, low_point.y), nullptr);
    EXPECT_EQ(pick_box(list, {0, 50, 99, 99}), std::vector<Drawable*>{low});
}

TEST(PickTest, AListWithAPoolPicksAsOneWithout) {
    PickSheet sheet;
    std::vector<Drawable*> squares;
    for (Coord i = 0; i < 10; ++i) {
        // Squares of 10 units start every 15, which leaves gaps of 5, so exactly one of them lies
        // under each probe at 15 + 15 * i.
        squares.push_back(sheet.square(10 + 15 * i, 10 + 15 * i, 20 + 15 * i, 20 + 15 * i));
    }
    sheet.list.root_group()->close();
    std::unique_ptr<DisplayListMultithread> pool(new DisplayListMultithread(4));
    ASSERT_NE(pool, nullptr);
    ASSERT_GT(pool->thread_count(), 0);
    // The pool and the list are told of each other, and both links are set before the first pick.
    pool->set_display_list(&sheet.list);
    sheet.list.set_multithread(pool.get());
    for (Coord i = 0; i < 10; ++i) {
        EXPECT_EQ(pick(sheet.list, 15 + 15 * i, 15 + 15 * i), squares[static_cast<std::size_t>(i)]);
    }
    // The squares must come back in the order they were added, whatever the pool's threads do.
    EXPECT_EQ(pick_box(sheet.list, {0, 0, kSize - 1, kSize - 1}), squares);
    // The pool is declared after the sheet and is destroyed first, so its threads are waited for
    // and the list lets go of it before that.
    pool->WaitForAllThreads();
    sheet.list.set_multithread(nullptr);
}

TEST(PickTest, EveryKindOfShapeIsPickedWhereItPaints) {
    PickSheet sheet;
    const Point strip[4] = {{10, 10}, {40, 10}, {10, 40}, {40, 40}};
    const OL_RGB32 colors[4] = {kRed, kGreen, kBlue, kRed};
    Drawable* shaded = &sheet.add(new GouraudPolytriangle(kInk, 4, strip, colors));
    Drawable* ring = &sheet.add(new Ellipse(&sheet.list, kInk, {100, 40}, 20, 20, 0.0f));
    OL_Image* picture = OL_Image::create(20, 10, kBlue);
    ASSERT_NE(picture, nullptr);
    Drawable* image = &sheet.add(new Image(kInk, Bounds(20, 100, 39, 109), picture));
    // Drops the creator's reference before anything is drawn, so the picks below rely on the one
    // held by the drawable.
    picture->release();
    const Point marks[1] = {{150, 150}};
    Drawable* marker = &sheet.add(new Polymarker(kInk, 1, marks));
    // (25, 25) lies on the diagonal shared by the strip's two triangles, so a seam between them
    // would show as a miss.
    EXPECT_EQ(pick(sheet.list, 25, 25), shaded);
    EXPECT_EQ(pick(sheet.list, 120, 40), ring);
    EXPECT_EQ(pick(sheet.list, 100, 40), nullptr);  // a ring's middle is empty
    EXPECT_EQ(pick(sheet.list, 30, 105), image);
    EXPECT_EQ(pick(sheet.list, 152, 150), marker);
}

// covered (20 to 25) is buried under cover (15 to 30) and is expected all the same: a box pick
// asks what painted there, not what can still be seen.
TEST(PickBoxTest, AnswersEveryDrawableThatLeftAPixelInDrawingOrder) {
    PickSheet sheet;
    Drawable* first = sheet.square(10, 10, 50, 50);
    Drawable* covered = sheet.square(20, 20, 25, 25);
    Drawable* cover = sheet.square(15, 15, 30, 30);
    Drawable* elsewhere = sheet.square(150, 150, 180, 180);
    EXPECT_EQ(pick_box(sheet.list, {0, 0, 60, 60}),
              (std::vector<Drawable*>{first, covered, cover}));
    EXPECT_EQ(pick_box(sheet.list, {0, 0, kSize - 1, kSize - 1}),
              (std::vector<Drawable*>{first, covered, cover, elsewhere}));
    // Minimum and maximum are both inclusive, so equal corners make a box of one pixel, not an
    // empty one.
    EXPECT_EQ(pick_box(sheet.list, {22, 22, 22, 22}),
              (std::vector<Drawable*>{first, covered, cover}));
    // Falls in the gap between the squares that end at 50 and the one that starts at 150.
    EXPECT_TRUE(pick_box(sheet.list, {60, 60, 140, 140}).empty());
}

TEST(PickBoxTest, ABoxIsCutToTheScreen) {
    PickSheet sheet;
    Drawable* corner = sheet.square(0, 0, 10, 10);
    // The width of this box does not fit in 32 bits, so it has to be cut to the screen before its
    // size is worked out. What remains is 0 to 5 each way.
    EXPECT_EQ(pick_box(sheet.list, {INT32_MIN, INT32_MIN, 5, 5}), std::vector<Drawable*>{corner});
    // kSize is the first column past the screen, so nothing is left after the cut.
    EXPECT_TRUE(pick_box(sheet.list, {kSize, 0, INT32_MAX, 5}).empty());
    EXPECT_TRUE(pick_box(sheet.list, {50, 50, 40, 60}).empty());  // min above max
}

TEST(PickBoxTest, ABoxTooLargeToDrawAtOnceAnswersNothing) {
    CairoDevice screen(10, 10, kPaper);
    DisplayList list({.world_bounds = {0, 0, 99999, 99999},
                      .screen_bounds = {0, 0, 99999, 99999},
                      .draw_context = screen.context()});
    ASSERT_NE(list.add(new Dot(kInk, Point(5, 5)), {5, 5, 5, 5}), nullptr);
    // The dot at (5, 5) is inside this box, so the empty answer comes from the size: 100,000
    // pixels a side is more than a Cairo image can have.
    EXPECT_TRUE(pick_box(list, {0, 0, 99999, 99999}).empty());
    // The box is larger than the list's own 10 by 10 device, which must not limit what a pick
    // sees.
    EXPECT_EQ(pick_box(list, {0, 0, 99, 99}).size(), 1u);
}

}  // namespace
}  // namespace DL
