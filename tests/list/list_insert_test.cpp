// The list's insertion entry points: refusals, running out of memory, add_before, and large
// random insertions checked against the tree's rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "dl/iterators.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "record_fixture.h"
#include "tree_helpers.h"

namespace DL::testing {
namespace {

class ListInsert : public RecordFixture {};

// Regression: bounds outside the root's box walked up past the root.
TEST_F(ListInsert, BoundsOutsideTheRootBoxAreRefusedAndChangeNothing) {
    setup.root_bounds = {-1000, -1000, 1000, 1000};
    setup.split_threshold = 2;
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(add_dot(list(), i, i), nullptr);
    }
    const std::vector<Drawable*> before = all_drawables(list());
    const int open_count = list().open_drawable_count();

    const Bounds refused[] = {{0, 0, 1001, 5},
                              {-1001, 0, 0, 0},
                              {0, 2000, 0, 2000},
                              {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
    for (const Bounds& box : refused) {
        std::unique_ptr<Dot> dot(make_dot(0, 0));
        EXPECT_EQ(list().add(dot.get(), box), nullptr);
    }
    EXPECT_EQ(all_drawables(list()), before);
    EXPECT_EQ(list().open_drawable_count(), open_count);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(ListInsert, AClosedTreeRefusesDrawablesUntilItHasAnOpenGroup) {
    add_dot(list(), 1, 1);
    list().root_group()->close();
    std::unique_ptr<Dot> dot(make_dot(2, 2));
    EXPECT_EQ(list().add(dot.get(), point_box(2, 2)), nullptr);
    EXPECT_EQ(all_drawables(list()).size(), 1u);
}

TEST_F(ListInsert, ANullDrawableIsRefused) {
    EXPECT_EQ(list().add(nullptr, point_box(0, 0)), nullptr);
    EXPECT_EQ(list().open_drawable_count(), 0);
}

// Adds dots along a path that splits, closes and reopens groups, failing the heap after
// `allowed` more group allocations. Every add either places its dot or refuses it (the test
// then keeps and deletes it); no drawable is ever lost and the tree stays sound.
void insert_with_failing_heap(DisplayList& list, OlvaneHeap& heap, int allowed) {
    std::mt19937 random(static_cast<unsigned>(allowed));
    std::uniform_int_distribution<Coord> coordinate(-5000, 5000);
    std::size_t placed = 0;
    heap.fail_after(allowed);
    for (int i = 0; i < 200; ++i) {
        const Coord x = coordinate(random);
        const Coord y = coordinate(random);
        Dot* dot = make_dot(x, y);
        if (list.add(dot, point_box(x, y))) {
            ++placed;
        } else {
            delete dot;
        }
        ASSERT_TRUE(tree_is_sound(list)) << "after dot " << i;
        ASSERT_EQ(all_drawables(list).size(), placed) << "after dot " << i;
    }
    heap.fail_after(-1);
    // With memory back, the list takes drawables again.
    EXPECT_NE(add_dot(list, 1, 1), nullptr);
    EXPECT_TRUE(tree_is_sound(list));
}

// Regression: a failed group allocation left a drawable without a place or lost the drawables
// a split was moving.
TEST_F(ListInsert, RunningOutOfMemoryRefusesTheDrawableAndLosesNothing) {
    for (int allowed : {0, 1, 2, 3, 5, 8, 13, 21}) {
        SCOPED_TRACE(allowed);
        DisplayListSetup small = setup;
        small.split_threshold = 3;
        small.max_level = 6;
        DisplayList fresh(small);
        insert_with_failing_heap(fresh, heap, allowed);
    }
}

// Regression: the split had already happened when the second group could not be had, so add
// answered null after changing the tree.
TEST_F(ListInsert, ASplitThatCannotHaveBothItsGroupsChangesNothing) {
    setup.split_threshold = 3;
    Dot* held[3] = {make_dot(10, 10), make_dot(20, 10), make_dot(10, 20)};
    for (Dot* dot : held) {
        ASSERT_NE(list().add(dot, point_box(dot->point.x, dot->point.y)), nullptr);
    }
    for (int allowed : {0, 1}) {
        SCOPED_TRACE(allowed);
        heap.fail_after(allowed);
        std::unique_ptr<Dot> refused(make_dot(20, 20));
        EXPECT_EQ(list().add(refused.get(), point_box(20, 20)), nullptr);
        heap.fail_after(-1);
        Group* root = list().root_group();
        EXPECT_TRUE(root->is_open());
        EXPECT_EQ(drawables_of(root), (std::vector<Drawable*>{held[0], held[1], held[2]}));
        EXPECT_EQ(list().open_drawable_count(), 3);
        EXPECT_TRUE(tree_is_sound(list()));
    }
}

TEST_F(ListInsert, ASplitThatCannotOpenGroupsForItsDrawablesKeepsThemInTheOpenGroup) {
    setup.split_threshold = 3;
    Dot* moved[3] = {make_dot(10, 10), make_dot(-10, -10), make_dot(-10, 10)};
    for (Dot* dot : moved) {
        ASSERT_NE(list().add(dot, point_box(dot->point.x, dot->point.y)), nullptr);
    }
    heap.fail_after(2);  // the split's two groups, and nothing more
    Dot* added = make_dot(20, 20);
    EXPECT_NE(list().add(added, point_box(20, 20)), nullptr);
    heap.fail_after(-1);

    Group* root = list().root_group();
    ASSERT_EQ(children_of(root).size(), 2u);
    Group* kept = root->first_child();
    EXPECT_FALSE(kept->is_open());
    EXPECT_EQ(drawables_of(kept), (std::vector<Drawable*>{moved[0], moved[1], moved[2]}));
    EXPECT_EQ(kept->bounds, Bounds(-10, -10, 10, 10))
        << "closed on the dots it kept, outside the cell of the first";
    EXPECT_EQ(drawables_of(kept->sibling), std::vector<Drawable*>{added})
        << "the drawable that found the group full starts its sibling";
    EXPECT_TRUE(tree_is_sound(list()));
}

// Regression: add took a drawable whose bounds were the empty box (a partial copy of no
// segments has them), and a later split opened a group with an inverted box that the reader
// refused.
TEST_F(ListInsert, EmptyOrInvertedBoundsAreRefusedAndChangeNothing) {
    setup.split_threshold = 2;
    ASSERT_NE(add_dot(list(), 5, 5), nullptr);
    const std::vector<Drawable*> before = all_drawables(list());
    const Point ends[2] = {{1, 1}, {2, 2}};
    Polysegment segments(OL_RGB32{1}, 2, ends);
    const Bounds refused[] = {Bounds::empty(), {10, 10, 0, 0}, {0, 10, 5, 9}};
    for (const Bounds& box : refused) {
        Drawable* no_segments = segments.partial_clone(0, 0);
        ASSERT_NE(no_segments, nullptr);
        Bounds computed = Bounds::empty();
        no_segments->add_bounds(computed);
        ASSERT_TRUE(computed.is_empty());
        if (list().add(no_segments, box)) {
            ADD_FAILURE() << "taken";  // the list owns it now
        } else {
            delete no_segments;
        }
    }
    EXPECT_EQ(all_drawables(list()), before);
    EXPECT_EQ(list().open_drawable_count(), 1);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(ListInsert, AListWhoseRootCouldNotBeMadeRefusesDrawables) {
    heap.fail_after(0);
    DisplayList empty(setup);
    heap.fail_after(-1);
    EXPECT_EQ(empty.root_group(), nullptr);
    std::unique_ptr<Dot> dot(make_dot(0, 0));
    EXPECT_EQ(empty.add(dot.get(), point_box(0, 0)), nullptr);
}

class AddBefore : public RecordFixture {
protected:
    // A root split into closed (+, +) groups and an open (-, -) group.
    void SetUp() override {
        setup.split_threshold = 3;
        setup.max_level = 31;
        for (int i = 0; i < 3; ++i) {
            dots.push_back(make_dot(10 + i, 10 + i));
            list().add(dots.back(), point_box(10 + i, 10 + i));
        }
        dots.push_back(make_dot(-10, -10));
        list().add(dots.back(), point_box(-10, -10));
        ASSERT_TRUE(tree_is_sound(list()));
    }

    std::vector<Dot*> dots;
};

TEST_F(AddBefore, BoundsInsideTheGroupChangeNoBox) {
    Group* holder = list().root_group()->first_child();
    ASSERT_EQ(holder->first_item, dots[0]);
    const Bounds box = holder->bounds;
    Dot* inserted = make_dot(11, 11);
    EXPECT_EQ(list().add_before(list().root_group(), dots[1], inserted, point_box(11, 11)), holder);
    EXPECT_EQ(drawables_of(holder), (std::vector<Drawable*>{dots[0], inserted, dots[1], dots[2]}));
    EXPECT_EQ(holder->bounds, box);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(AddBefore, AChainBeforeTheFirstDrawableWidensTheGroupsThatDoNotContainIt) {
    Group* root = list().root_group();
    Group* holder = root->first_child();
    Dot* first = make_dot(500, 9);
    Dot* second = make_dot(9, 500);
    first->next = second;
    EXPECT_EQ(list().add_before(holder, dots[0], first, Bounds(9, 9, 500, 500)), holder);
    EXPECT_EQ(drawables_of(holder),
              (std::vector<Drawable*>{first, second, dots[0], dots[1], dots[2]}));
    EXPECT_EQ(holder->bounds, Bounds(9, 9, 500, 500));
    EXPECT_EQ(root->bounds, Bounds(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(AddBefore, IntoTheOpenGroupRecountsItAndWidensTheBoxItWillCloseTo) {
    Group* open = list().open_group();
    Dot* inserted = make_dot(-20, -30);
    EXPECT_EQ(list().add_before(list().root_group(), dots[3], inserted, point_box(-20, -30)), open);
    EXPECT_EQ(list().open_drawable_count(), 2);
    EXPECT_EQ(list().open_bounds(), Bounds(-20, -30, -10, -10));
    EXPECT_TRUE(tree_is_sound(list()));
    open->close();
    EXPECT_EQ(open->bounds, Bounds(-20, -30, -10, -10));
}

TEST_F(AddBefore, ADrawableThatIsNotThereIsRefused) {
    std::unique_ptr<Dot> stranger(make_dot(0, 0));
    std::unique_ptr<Dot> inserted(make_dot(1, 1));
    EXPECT_EQ(
        list().add_before(list().root_group(), stranger.get(), inserted.get(), point_box(1, 1)),
        nullptr);
    // dots[3] is in the open group, not below the closed (+, +) group.
    EXPECT_EQ(list().add_before(list().root_group()->first_child(), dots[3], inserted.get(),
                                point_box(1, 1)),
              nullptr);
    EXPECT_EQ(all_drawables(list()).size(), 4u);
    EXPECT_TRUE(tree_is_sound(list()));
}

// Regression: add_before widened the open group and its parent beyond their cells; a later split
// of that group opened groups for cells reaching beyond its box, and a drawable added there lay
// outside its ancestors' boxes (five calls).
TEST_F(ListInsert, AddBeforeBeyondTheOpenCellKeepsEveryLaterDrawableInsideItsAncestors) {
    setup.split_threshold = 1;
    ASSERT_NE(add_dot(list(), 3, 3), nullptr);
    Dot* before = make_dot(4, 4);
    ASSERT_NE(list().add(before, point_box(4, 4)), nullptr);
    ASSERT_TRUE(tree_is_sound(list()));
    ASSERT_NE(list().add_before(list().root_group(), before, make_dot(-5, -5), point_box(-5, -5)),
              nullptr);
    ASSERT_TRUE(tree_is_sound(list()));
    ASSERT_NE(add_dot(list(), -4, -4), nullptr);
    ASSERT_TRUE(tree_is_sound(list()));
    ASSERT_NE(add_dot(list(), -100, -100), nullptr);
    EXPECT_TRUE(tree_is_sound(list()));

    for (const Point& dot :
         {Point(3, 3), Point(4, 4), Point(-5, -5), Point(-4, -4), Point(-100, -100)}) {
        SCOPED_TRACE(::testing::Message() << "(" << dot.x << ", " << dot.y << ")");
        std::size_t found = 0;
        for (Drawable* drawable : DisplayListBoundedIterator(&list(), point_box(dot.x, dot.y))) {
            found += static_cast<Dot*>(drawable)->point == dot ? 1 : 0;
        }
        EXPECT_EQ(found, 1u) << "a bounded walk over the dot's own box finds it";
    }
}

struct RandomRun {
    const char* name;
    int split_threshold;
    int max_level;
    Coord spread;    // coordinates in [-spread, spread]
    Coord box_size;  // drawables are boxes up to this size
    bool clustered;  // most drawables near a few centres
};

// Random and clustered insertions of many drawables, with the tree's rules checked after
// every step and every drawable found in the tree at the end.
TEST_F(ListInsert, RandomInsertionsKeepTheTreeSound) {
    const RandomRun runs[] = {
        {"uniform points, small groups", 4, 31, 1000000, 0, false},
        {"uniform boxes, default groups", 32, 31, 100000, 500, false},
        {"clustered points, shallow tree", 3, 6, 2000000000, 0, true},
        {"clustered boxes crossing cell borders", 8, 31, 50000, 3000, true},
        {"whole plane", 16, 31, INT32_MAX - 1, 0, false},
    };
    for (const RandomRun& run : runs) {
        SCOPED_TRACE(run.name);
        DisplayListSetup each = setup;
        each.split_threshold = run.split_threshold;
        each.max_level = run.max_level;
        DisplayList random_list(each);
        std::mt19937 random(12345);
        std::uniform_int_distribution<Coord> anywhere(-run.spread, run.spread);
        std::uniform_int_distribution<Coord> size(0, run.box_size);
        std::normal_distribution<double> near(0.0, 50.0);
        const Point centres[] = {
            {anywhere(random), anywhere(random)}, {anywhere(random), anywhere(random)}, {0, 0}};
        std::size_t added = 0;
        for (int i = 0; i < 3000; ++i) {
            Coord x = anywhere(random);
            Coord y = anywhere(random);
            if (run.clustered && i % 10 != 0) {
                const Point& centre = centres[i % 3];
                x = static_cast<Coord>(std::clamp(centre.x + near(random), -1e9, 1e9));
                y = static_cast<Coord>(std::clamp(centre.y + near(random), -1e9, 1e9));
            }
            const Coord w = size(random);
            const Coord h = size(random);
            Dot* dot = make_dot(x, y);
            const Bounds box(x, y, x + (x < INT32_MAX - w ? w : 0),
                             y + (y < INT32_MAX - h ? h : 0));
            Group* taken = random_list.add(dot, box);
            ASSERT_NE(taken, nullptr) << "dot " << i;
            ++added;
            EXPECT_EQ(taken->last_drawable(), dot);
            EXPECT_TRUE(box.inside(taken->bounds));
            if (i % 7 == 0 || i < 200) {
                ASSERT_TRUE(tree_is_sound(random_list)) << "after dot " << i;
            }
        }
        ASSERT_TRUE(tree_is_sound(random_list));
        EXPECT_EQ(all_drawables(random_list).size(), added);
    }
}

// The tree as text: every group's class, level and box, then its drawables by their insertion
// number, depth first in sibling order.
void describe(const Group* group, const std::map<const Drawable*, int>& number, std::string& out) {
    const Bounds& box = group->bounds;
    out += "g" + std::to_string(static_cast<int>(group->group_class())) + " " +
           std::to_string(group->get_level()) + " " + std::to_string(box.min.x) + " " +
           std::to_string(box.min.y) + " " + std::to_string(box.max.x) + " " +
           std::to_string(box.max.y) + ":";
    for (const Drawable* drawable : drawables_of(group)) {
        out += " " + std::to_string(number.at(drawable));
    }
    out += "\n";
    for (const Group* child : children_of(group)) {
        describe(child, number, out);
    }
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    return hash;
}

// A split moves the full group's drawables one level down; these runs make it send them into
// several cells (clusters straddling cell borders), with claimed boxes wider than the lines'
// own, and the trees they build are the ones recorded from a list that moved each drawable on
// its own.
TEST_F(ListInsert, SplitsBuildTheRecordedTrees) {
    struct Run {
        int split_threshold;
        int max_level;
        std::uint64_t tree;  // fnv1a of the tree's description
    };
    const Run runs[] = {
        {3, 31, 10670740784654753419u},
        {8, 31, 7198725048528219108u},
        {32, 31, 13085395435831599059u},
        {8, 5, 1955550028568985888u},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(::testing::Message()
                     << "threshold " << run.split_threshold << " level " << run.max_level);
        DisplayListSetup each = setup;
        each.split_threshold = run.split_threshold;
        each.max_level = run.max_level;
        DisplayList built(each);
        std::mt19937 random(4242);
        std::uniform_int_distribution<Coord> centre(-4000, 4000);
        std::uniform_int_distribution<Coord> around(-300, 300);
        std::uniform_int_distribution<int> cluster_size(5, 60);
        std::map<const Drawable*, int> number;
        for (int made = 0; made < 3000;) {
            // Every third cluster sits on the cell borders through the origin.
            const Point at = made % 3 == 0 ? Point(0, 0) : Point(centre(random), centre(random));
            for (int k = cluster_size(random); k > 0 && made < 3000; --k, ++made) {
                const Point ends[2] = {Point(at.x + around(random), at.y + around(random)),
                                       Point(at.x + around(random), at.y + around(random))};
                auto* line = new Polyline(OL_RGB32{0x102030}, 2, ends);
                Bounds box = Bounds::empty();
                line->add_bounds(box);
                if (made % 5 == 0) {
                    box.merge(Bounds(box.min.x - 50, box.min.y - 50, box.max.x, box.max.y));
                }
                ASSERT_NE(built.add(line, box), nullptr) << "line " << made;
                number[line] = made;
            }
        }
        ASSERT_TRUE(tree_is_sound(built));
        std::string tree;
        describe(built.root_group(), number, tree);
        EXPECT_EQ(fnv1a(tree), run.tree) << tree.substr(0, 400);
    }
}

}  // namespace
}  // namespace DL::testing
