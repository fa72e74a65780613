// Picking inside nested lists: the path from the list's own drawable (an insert of a block)
// down to the drawable hit, and the hit's bounds in the list's coordinates.
#include <gtest/gtest.h>

#include <vector>

#include "cairo_sheet.h"
#include "dl/cairo/pick.h"
#include "dl/drawable_display_list.h"

namespace DL {
namespace {

using namespace testing;
using cairo::pick;
using cairo::pick_box;
using cairo::pick_path;
using cairo::PickPath;

// A block of two squares, (0, 0)-(9, 9) and (20, 0)-(29, 9) in its own coordinates, shown at
// two inserts of the sheet: at offset (10, 10) and, twice as large, at (100, 100).
struct BlockSheet : Sheet {
    BlockSheet() {
        left = &add_to(*block, rectangle_polygon(kInk, 0, 0, 9, 9));
        right = &add_to(*block, rectangle_polygon(kInk, 20, 0, 29, 9));
        DrawableDisplayList shape(nullptr, block, nullptr);
        near = shape.make_instance({1, 1}, {10, 10});
        far = shape.make_instance({2, 2}, {100, 100});
        add(near);
        add(far);
    }

    DisplayList* block = new DisplayList();  // shared by the inserts
    Drawable* left = nullptr;
    Drawable* right = nullptr;
    DrawableDisplayList* near = nullptr;
    DrawableDisplayList* far = nullptr;
};

TEST(PickPathTest, APickInsideAnInsertAnswersTheInsertAndTheDrawableHit) {
    // Regression: a pick answered a drawable of the block in block coordinates, with no way to
    // know which insert it was drawn through.
    BlockSheet sheet;
    struct Row {
        const char* name;
        Pixel at;
        std::vector<Drawable*> path;
        Bounds bounds;
    };
    const Row rows[] = {
        {"the left square of the near insert",
         {15, 15},
         {sheet.near, sheet.left},
         {10, 10, 19, 19}},
        {"the right square of the near insert",
         {35, 15},
         {sheet.near, sheet.right},
         {30, 10, 39, 19}},
        {"the left square of the far insert",
         {105, 110},
         {sheet.far, sheet.left},
         {100, 100, 118, 118}},
        {"the right square of the far insert",
         {150, 110},
         {sheet.far, sheet.right},
         {140, 100, 158, 118}},
        {"between the squares", {25, 15}, {}, Bounds::empty()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PickPath picked = pick_path(sheet.list, row.at.x, row.at.y);
        EXPECT_EQ(picked.drawables, row.path);
        EXPECT_EQ(picked.bounds, row.bounds);
        EXPECT_EQ(picked.hit(), row.path.empty() ? nullptr : row.path.back());
        EXPECT_EQ(pick(sheet.list, row.at.x, row.at.y), picked.hit()) << "the old call agrees";
    }
    // Each drawable once, in drawing order, though the block shows at two inserts.
    EXPECT_EQ(pick_box(sheet.list, {0, 0, kSize - 1, kSize - 1}),
              (std::vector<Drawable*>{sheet.left, sheet.right}));
}

TEST(PickPathTest, APathGoesThroughEveryLevelOfNesting) {
    Sheet sheet;
    auto* inner = new DisplayList();
    Drawable* square = &add_to(*inner, rectangle_polygon(kInk, 0, 0, 9, 9));
    auto* middle = new DisplayList();
    auto* inner_insert = new DrawableDisplayList(nullptr, inner, nullptr);
    inner_insert->set_offset({5, 5});
    add_to(*middle, inner_insert);
    auto* middle_insert = new DrawableDisplayList(nullptr, middle, nullptr);
    middle_insert->set_scale({3, 3});
    middle_insert->set_offset({20, 30});
    sheet.add(middle_insert);
    // The square lies at (5, 5)-(14, 14) in the middle list, (35, 45)-(62, 72) on the sheet.
    const PickPath picked = pick_path(sheet.list, 50, 60);
    EXPECT_EQ(picked.drawables, (std::vector<Drawable*>{middle_insert, inner_insert, square}));
    EXPECT_EQ(picked.bounds, Bounds(35, 45, 62, 72));

    Drawable* plain = &sheet.add(rectangle_polygon(kInk, 150, 150, 160, 160));
    const PickPath top = pick_path(sheet.list, 155, 155);
    EXPECT_EQ(top.drawables, (std::vector<Drawable*>{plain}));
    EXPECT_EQ(top.bounds, Bounds(150, 150, 160, 160));
}

}  // namespace
}  // namespace DL
