// The group tree: cells, splitting, closing, freeing emptied groups, hidden groups.
#include <gtest/gtest.h>

#include "record_fixture.h"
#include "tree_helpers.h"

namespace DL::testing {
namespace {

// A cell at level n is made of aligned square blocks with sides of 2^(32 - n), and both of its
// corners are inclusive. On each axis the lower side goes down to the start of its block and the
// upper side goes up to the end of its own. At level 31 the blocks are two wide, so x from 3 to 5
// becomes 2 to 5. Down means towards minus infinity, so -3 starts at -4 and not at -2.
TEST(CellBounds, RoundsOutwardToTheBlocksOfTheLevel) {
    struct Row {
        const char* name;
        Bounds box;
        int level;
        // The corners may lie in different blocks, and the cell then covers them both: at level 1,
        // -5 to 5 touches both halves of an axis and takes the whole of it.
        Bounds expected;
    };
    const Row rows[] = {
        {"level 16 block of 65536", {100, 200, 300, 32767}, 16, {0, 0, 65535, 65535}},
        {"level 1 box around the origin spans all quadrants",
         {-5, -5, 5, 5},
         1,
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
        {"level 1 positive quadrant", {0, 0, 1, 1}, 1, {0, 0, INT32_MAX, INT32_MAX}},
        {"level 1 negative quadrant", {-5, -5, -1, -1}, 1, {INT32_MIN, INT32_MIN, -1, -1}},
        {"level 1 mixed quadrant", {-5, 3, -1, 7}, 1, {INT32_MIN, 0, -1, INT32_MAX}},
        {"level 0 is the inverted box that holds nothing", {100, 200, 300, 400}, 0, {0, 0, -1, -1}},
        {"level 31 blocks of two", {3, 4, 5, 5}, 31, {2, 4, 5, 5}},
        {"level 31 negative", {-3, -3, -3, -3}, 31, {-4, -4, -3, -3}},
        {"level 16 at the 32-bit limits",
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         16,
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
        {"level 2 block straddling zero",
         {-1, 0, 0, 0},
         2,
         {-1073741824, 0, 1073741823, 1073741823}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Group::cell_bounds(row.box, row.level), row.expected);
    }
}

// At level 1 the only block edge inside the range is at zero, so the values sit on either side of
// it and at both limits. For example, -7 to -1 gives INT32_MIN to -1, while -1 to 0 gives the
// whole axis.
TEST(CellBounds, AnyBoxAtLevelOneIsAQuadrantOrAUnionOfThem) {
    const Coord values[] = {INT32_MIN, -7, -1, 0, 1, 7, INT32_MAX};
    for (Coord x0 : values) {
        for (Coord x1 : values) {
            if (x1 < x0) {
                // Equal values stay in, as boxes of a single point; only inverted boxes are left
                // out.
                continue;
            }
            const Bounds cell = Group::cell_bounds({x0, x0, x1, x1}, 1);
            EXPECT_TRUE(cell.min.x == INT32_MIN || cell.min.x == 0);
            EXPECT_TRUE(cell.max.x == -1 || cell.max.x == INT32_MAX);
            // The two checks above would also accept the wrong quadrant. This one ties the cell to
            // its box, and it covers y too, which has the same values as x.
            EXPECT_TRUE(Bounds(x0, x0, x1, x1).inside(cell));
        }
    }
}

// Tests that need limits of their own write them into `setup` before their first call of `list()`;
// keep that order in new tests.
class GroupTree : public RecordFixture {};

TEST_F(GroupTree, AFreshListIsOneOpenRootGroupOverTheWholePlane) {
    Group* root = list().root_group();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->is_open());
    EXPECT_EQ(&root->as_open(), list().open_group());
    EXPECT_EQ(root->get_level(), 0);
    EXPECT_EQ(root->parent, nullptr);
    // The root's box is the whole plane even though `cell_bounds` gives an inverted box for level
    // 0, so the root's box can't be taken from there.
    EXPECT_EQ(root->bounds, Bounds(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    EXPECT_EQ(list().open_drawable_count(), 0);
    EXPECT_EQ(list().follow_group(), root);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(GroupTree, TheOpenGroupTakesDrawablesInItsCellUpToTheThreshold) {
    setup.split_threshold = 3;
    Group* root = list().root_group();
    EXPECT_EQ(add_dot(list(), 1, 1, 0x10), root);
    EXPECT_EQ(add_dot(list(), 2, 2, 0x20), root);
    EXPECT_EQ(add_dot(list(), 3, 3), root);
    EXPECT_EQ(drawables_of(root).size(), 3u);
    // A count equal to the threshold still fits; it is the next drawable that makes a group split.
    EXPECT_EQ(list().open_drawable_count(), 3);
    // The open bounds hug the dots, while the group's own box stays as wide as its cell until it
    // is closed.
    EXPECT_EQ(list().open_bounds(), Bounds(1, 1, 3, 3));
    EXPECT_EQ(root->flags, 0x30u);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(GroupTree, AFullRootSplitsIntoALevelOneCellAndTheNewDrawableOpensASibling) {
    setup.split_threshold = 3;
    setup.max_level = 2;
    Dot* dots[4];
    for (int i = 0; i < 4; ++i) {
        dots[i] = make_dot(10 + i, 20 + i);
    }
    Group* root = list().root_group();
    for (int i = 0; i < 3; ++i) {
        // Each dot has a flag bit of its own, so the closed child must show 1 | 2 | 4 = 0x7 and
        // the fourth dot's 0x100 must appear only in its sibling.
        list().add(dots[i], point_box(10 + i, 20 + i), 1u << i);
    }
    Group* fourth = list().add(dots[3], point_box(13, 23), 0x100);

    // The root turns from a bottom group into an interior one in place, so pointers to it taken
    // before the split stay good.
    EXPECT_EQ(list().root_group(), root) << "the root keeps its address";
    EXPECT_EQ(root->group_class(), GroupClass::interior);
    EXPECT_EQ(root->get_level(), 0);
    const std::vector<Group*> children = children_of(root);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->group_class(), GroupClass::bottom);
    EXPECT_EQ(children[0]->get_level(), 1);
    EXPECT_EQ(drawables_of(children[0]), (std::vector<Drawable*>{dots[0], dots[1], dots[2]}));
    EXPECT_EQ(children[0]->bounds, Bounds(10, 20, 12, 22)) << "closed to what it holds";
    EXPECT_EQ(children[0]->flags, 0x7u);
    EXPECT_EQ(children[1], fourth);
    EXPECT_TRUE(fourth->is_open());
    EXPECT_EQ(fourth->get_level(), 1);
    EXPECT_EQ(fourth->bounds, Bounds(0, 0, INT32_MAX, INT32_MAX));
    EXPECT_EQ(drawables_of(fourth), std::vector<Drawable*>{dots[3]});
    EXPECT_EQ(fourth->flags, 0x100u);
    EXPECT_EQ(list().open_drawable_count(), 1);
    EXPECT_TRUE(tree_is_sound(list()));
}

// A split deals the drawables out in their order of insertion and never goes back to an earlier
// child. The third dot therefore opens a second (+, +) group instead of joining the first, and
// reading the children from first to last still gives the order in which the dots were added.
TEST_F(GroupTree, ASplitWhoseDrawablesLieInSeveralCellsOpensAGroupPerChangeOfCell) {
    setup.split_threshold = 3;
    setup.max_level = 2;
    Group* root = list().root_group();
    add_dot(list(), 10, 10);    // quadrant (+, +)
    add_dot(list(), -10, -10);  // quadrant (-, -)
    add_dot(list(), 20, 20);    // back to (+, +)
    Group* last = add_dot(list(), 30, 30);

    const std::vector<Group*> children = children_of(root);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]->group_class(), GroupClass::bottom);
    EXPECT_EQ(children[0]->bounds, Bounds(10, 10, 10, 10));
    EXPECT_EQ(children[1]->group_class(), GroupClass::bottom);
    EXPECT_EQ(children[1]->bounds, Bounds(-10, -10, -10, -10));
    EXPECT_TRUE(children[2]->is_open());
    EXPECT_EQ(children[2], last) << "the new drawable joins the group that is open";
    EXPECT_EQ(drawables_of(children[2]).size(), 2u);
    EXPECT_EQ(list().open_drawable_count(), 2);
    EXPECT_TRUE(tree_is_sound(list()));
}

// All the dots share one point, so no change of cell opens a group here, only the threshold does.
// The third dot splits the root, and from then on each pair fills a group at level 1: nine dots
// make groups of 2, 2, 2, 2 and 1.
TEST_F(GroupTree, AtTheMaximumLevelAFullGroupClosesAndASiblingOpens) {
    setup.split_threshold = 2;
    setup.max_level = 1;
    Group* root = list().root_group();
    for (int i = 0; i < 9; ++i) {
        ASSERT_NE(add_dot(list(), 5, 5), nullptr);
        EXPECT_TRUE(tree_is_sound(list()));
    }
    const std::vector<Group*> children = children_of(root);
    ASSERT_EQ(children.size(), 5u);
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(children[i]->get_level(), 1);
        EXPECT_EQ(children[i]->is_open(), i + 1 == children.size());
        EXPECT_LE(drawables_of(children[i]).size(), 2u);
    }
}

// Regression: a full open root at the maximum level closed itself and then used its missing
// parent.
TEST_F(GroupTree, ARootThatMayNotSplitKeepsTakingDrawables) {
    setup.split_threshold = 2;
    setup.max_level = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(add_dot(list(), i, i), list().root_group());
    }
    EXPECT_TRUE(list().root_group()->is_open());
    // The threshold of 2 is no hard limit: a root that can neither split nor have a sibling goes
    // past it.
    EXPECT_EQ(list().open_drawable_count(), 5);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(GroupTree, LeavingTheOpenCellClosesTheChainBelowTheContainerAndClearsTheFollowGroup) {
    setup.split_threshold = 1;
    setup.max_level = 3;
    Group* root = list().root_group();
    add_dot(list(), 10, 10);
    add_dot(list(), 20, 20);  // splits: root interior, open groups one level down
    Group* open = list().open_group();
    ASSERT_NE(open, root);
    // The follow group is set to a group that the next add closes, so that the test can see it
    // cleared rather than left on a closed group.
    list().set_follow_group(open);

    // The root is the deepest group whose cell holds both the old dots and this one, so all that
    // is open below it closes and the new group becomes its last child.
    Group* taken = add_dot(list(), -10, -10);  // another level-1 quadrant
    EXPECT_EQ(list().follow_group(), nullptr);
    EXPECT_TRUE(taken->is_open());
    EXPECT_EQ(taken->parent, root);
    EXPECT_EQ(taken->get_level(), 1);
    EXPECT_EQ(root->last_child(), taken);
    EXPECT_FALSE(open->is_open()) << "the old chain is closed";
    EXPECT_TRUE(tree_is_sound(list()));
}

// Unlike leaving a cell, a split moves the follow group along with the open group. The dots lie
// close together, so they share small cells and the open group can move down through the levels.
TEST_F(GroupTree, TheFollowGroupFollowsTheOpenGroupThroughSplits) {
    setup.split_threshold = 2;
    setup.max_level = 31;
    list().set_follow_group(list().open_group());
    for (int i = 0; i < 6; ++i) {
        add_dot(list(), 100 + i, 100 + i);
        EXPECT_EQ(list().follow_group(), list().open_group()) << "after dot " << i;
    }
}

// Empties the list's open group by hand, as removal would, and returns it.
OpenBottomGroup* empty_the_open_group(DisplayList& list) {
    // The group stays linked under its parent and stays the list's open group, since its parent
    // isn't told; the next add has to deal with it.
    OpenBottomGroup* open = list.open_group();
    for (Drawable* drawable = open->first_item; drawable;) {
        // The link is read before the drawable that holds it is deleted.
        Drawable* following = drawable->next;
        delete drawable;
        // The list keeps its own count of the drawables in its open group, so each deletion by
        // hand has to be taken off it.
        list.decrement_open_drawables();
        drawable = following;
    }
    open->first_item = open->last_item = nullptr;
    return open;
}

TEST_F(GroupTree, AnEmptyOpenGroupLeftBehindIsDeletedWithEveryAncestorItEmptied) {
    setup.split_threshold = 1;
    setup.max_level = 31;
    Group* root = list().root_group();
    add_dot(list(), -10, -10);  // stays in its own level-1 group
    add_dot(list(), 10, 10);
    add_dot(list(), 11, 11);  // splits the (+, +) group further down
    Group* open = list().open_group();
    ASSERT_GE(open->get_level(), 2);
    Group* plus_quadrant = root->last_child();
    ASSERT_NE(plus_quadrant, open);
    // Only (11, 11) goes. `open` isn't read after the next add, which may delete the group.
    empty_the_open_group(list());

    // The (+, +) subtree still holds (10, 10), so only the empty open group goes.
    Group* taken = add_dot(list(), -20, -20);
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(tree_is_sound(list()));
    // These are (-10, -10), (10, 10) and (-20, -20).
    EXPECT_EQ(all_drawables(list()).size(), 3u);
    EXPECT_EQ(taken->parent, root);
}

TEST_F(GroupTree, EmptiedAncestorsGoUpToButNeverIncludingTheRoot) {
    setup.split_threshold = 1;
    setup.max_level = 31;
    Group* root = list().root_group();
    add_dot(list(), 10, 10);
    add_dot(list(), 11, 11);  // root interior; everything in the (+, +) quadrant
    empty_the_open_group(list());
    // Remove the other drawable too, so the whole quadrant subtree is empty apart from the
    // chain down to the open group.
    Group* other = root->first_child();
    while (other && !other->contains_drawables()) {
        other = other->first_child();
    }
    ASSERT_NE(other, nullptr);
    // An open group found here is the one emptied above and has nothing left to delete.
    if (!other->is_open()) {
        // The count of open drawables stays as it is, because drawables in a closed group aren't
        // part of it.
        Drawable* drawable = other->first_item;
        other->first_item = other->last_item = nullptr;
        delete drawable;
        // The parent is told only after the links are cleared. `other` isn't used again after this
        // call.
        Group* survivor = other->parent->empty_child_notify(other);
        EXPECT_NE(survivor, nullptr);
    }

    Group* taken = add_dot(list(), -5, -5);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(list().root_group(), root);
    EXPECT_EQ(children_of(root), std::vector<Group*>{taken}) << "only the new group remains";
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(GroupTree, EmptyChildNotifyWithAStrangerChangesNothing) {
    setup.split_threshold = 1;
    add_dot(list(), 1, 1);
    add_dot(list(), 2, 2);
    Group* root = list().root_group();
    Group* child = root->first_child();
    ASSERT_NE(child, nullptr);
    // The arguments are the wrong way round on purpose: the root is no child of its own child, and
    // null reports that.
    EXPECT_EQ(child->empty_child_notify(root), nullptr);
    EXPECT_EQ(root->first_child(), child);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(GroupTree, ClosingShrinksBoxesToTheirContentsAndTheRootOnlyWhenItIsClosed) {
    setup.split_threshold = 2;
    setup.max_level = 31;
    Group* root = list().root_group();
    for (int i = 0; i < 7; ++i) {
        add_dot(list(), 100 * i, 50);
    }
    // Seven adds and their splits have left the root's box at the whole plane; only `close()`
    // shrinks it.
    const Bounds root_cell = root->bounds;
    EXPECT_EQ(root_cell, Bounds(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    root->close();
    EXPECT_EQ(root->bounds, Bounds(0, 50, 600, 50));
    // An open group that isn't null may therefore be closed, so callers must ask `is_open()` as
    // well.
    EXPECT_FALSE(list().open_group()->is_open()) << "the list still names the closed group";
    for (Group* child : children_of(root)) {
        EXPECT_FALSE(child->is_open());
    }
    Bounds computed = Bounds::empty();
    root->add_bounds(computed);
    // The box stored by closing must equal the one gathered afresh from the contents.
    EXPECT_EQ(computed, root->bounds);
}

TEST_F(GroupTree, HidingAGroupChangesOnlyWhetherItIsHidden) {
    setup.split_threshold = 1;
    add_dot(list(), 1, 1);
    add_dot(list(), 2, 2);
    Group* root = list().root_group();
    Group* closed = root->first_child();
    Group* open = list().open_group();
    for (Group* group : {root, closed, open}) {
        const GroupClass before = group->group_class();
        const int level = group->get_level();
        const Bounds box = group->bounds;
        group->hide();
        // Hiding twice and unhiding once must leave the group visible, so hiding is a state and
        // not a count.
        group->hide();
        EXPECT_TRUE(group->is_hidden());
        EXPECT_EQ(group->group_class(), before);
        EXPECT_EQ(group->get_level(), level);
        EXPECT_EQ(group->bounds, box);
        group->unhide();
        EXPECT_FALSE(group->is_hidden());
    }
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(GroupTree, CountAndSetLastDrawableCountsAndRepairsTheLastLink) {
    add_dot(list(), 1, 1);
    add_dot(list(), 2, 2);
    BottomGroup& group = list().root_group()->as_bottom();
    Drawable* last = group.last_item;
    // The chain of `next` links is left whole, so a walk from the first item can still reach the
    // true last one.
    group.last_item = group.first_item;
    EXPECT_EQ(group.count_and_set_last_drawable(), 2);
    EXPECT_EQ(group.last_item, last);
}

TEST_F(GroupTree, DeletingTheListDeletesEveryGroupAndDrawable) {
    OlvaneHeap& drawable_heap = *OX_DefaultHeap();
    const std::uint64_t groups_before = heap.live_blocks();
    const std::uint64_t drawables_before = drawable_heap.live_blocks();
    {
        // The copy keeps the fixture's heap, where the groups are counted, and leaves the
        // fixture's own threshold alone.
        DisplayListSetup small = setup;
        small.split_threshold = 4;
        DisplayList other(small);
        for (int i = 0; i < 500; ++i) {
            // The multipliers scatter the dots over 0 to 999 on both axes in the same way on every
            // run; the largest product, 499 * 104729, still fits an int.
            ASSERT_NE(add_dot(other, (i * 7919) % 1000, (i * 104729) % 1000), nullptr);
        }
        EXPECT_GT(heap.live_blocks(), groups_before + 10);
        EXPECT_EQ(drawable_heap.live_blocks(), drawables_before + 500);
    }
    // `other` has gone out of scope by now, and both heaps must be back at exactly their earlier
    // counts.
    EXPECT_EQ(heap.live_blocks(), groups_before);
    EXPECT_EQ(drawable_heap.live_blocks(), drawables_before);
}

}  // namespace
}  // namespace DL::testing
