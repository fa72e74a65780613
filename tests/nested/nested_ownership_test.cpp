// Who deletes a nested list: the drawables that show it, and the caller once none does.
#include <gtest/gtest.h>

#include <memory>

#include "counted_list.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable_display_list.h"

namespace DL {
namespace {

using testing::CountedList;

TEST(NestedListOwnership, ShowingAnotherListNeverDeletesThePreviousOne) {
    // Regression: the last drawable to let go of a list through set_display_list deleted it,
    // and the caller who then deleted it (or went on using it) used freed memory.
    struct Row {
        const char* name;
        DisplayList* (*next)(DisplayList& other);
    };
    const Row rows[] = {
        {"another list", [](DisplayList& other) { return &other; }},
        {"no list", [](DisplayList&) -> DisplayList* { return nullptr; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int deletions = 0;
        int other_deletions = 0;
        auto* first = new CountedList(deletions);
        auto* other = new CountedList(other_deletions);
        {
            DrawableDisplayList shown(nullptr, first, nullptr);
            shown.set_display_list(row.next(*other), nullptr);
            EXPECT_EQ(deletions, 0);
            EXPECT_EQ(first->nested_share_count(), 0);
            // The caller's again: it can add to it and delete it.
            ASSERT_NE(first->add(new Dot(OL_RGB32{1}, Point(3, 4)), Bounds(3, 4, 3, 4)), nullptr);
            delete first;
            EXPECT_EQ(deletions, 1);
        }
        EXPECT_EQ(other_deletions, row.next(*other) ? 1 : 0) << "the drawable owned the new one";
        if (!row.next(*other)) {
            delete other;
        }
    }
}

TEST(NestedListOwnership, APreviousListOthersStillShowGoesWithTheLastOfThem) {
    int deletions = 0;
    auto* block = new CountedList(deletions);
    DrawableDisplayList shape(nullptr, block, nullptr);
    std::unique_ptr<DrawableDisplayList> insert(shape.make_instance({2, 2}, {0, 0}));
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(block->nested_share_count(), 2);

    shape.set_display_list(nullptr, nullptr);
    EXPECT_EQ(block->nested_share_count(), 1);
    EXPECT_EQ(deletions, 0);
    insert.reset();
    EXPECT_EQ(deletions, 1) << "the instance held the last share";
}

TEST(NestedListOwnership, ShowingTheSameListAgainKeepsItsShare) {
    int deletions = 0;
    auto* block = new CountedList(deletions);
    {
        DrawableDisplayList shape(nullptr, block, nullptr);
        shape.set_display_list(block, nullptr);
        EXPECT_EQ(block->nested_share_count(), 1);
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

}  // namespace
}  // namespace DL
