// The display-list iterators: tree order, the bounded and backward walks against a brute-force
// scan of the bottom groups, the colour filters, next_until, runs, the marker, stack growth,
// the range-for adaptor, and add_before finding its drawable through a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dl/ellipse.h"  // the former name of dl/ellipses.h, still accepted
#include "dl/heap.h"
#include "dl/iterators.h"
#include "record_fixture.h"
#include "tree_helpers.h"

// Clients written for the iterators' former global names still build.
static_assert(std::is_same_v<::DisplayListIterator, DL::DisplayListIterator>);
// std::is_same_v holds only if both names mean the very same type; a class derived from the new
// one would fail here.
static_assert(std::is_same_v<::DisplayListBoundedIterator, DL::DisplayListBoundedIterator>);
static_assert(std::is_same_v<::DisplayListColorIterator, DL::DisplayListColorIterator>);
static_assert(
    std::is_same_v<::DisplayListBoundedColorIterator, DL::DisplayListBoundedColorIterator>);
static_assert(std::is_same_v<::DisplayListReverseIterator, DL::DisplayListReverseIterator>);
static_assert(std::is_same_v<::SubEntityIterator, DL::SubEntityIterator>);
// sizeof needs a complete type, so this compiles only if the includes above define the class and
// do not merely declare it.
static_assert(sizeof(DL::EllipticalPie) > 0);

namespace DL::testing {
namespace {

// One step of a walk: the current group and drawable.
using Visit = std::pair<Group*, Drawable*>;
using Visits = std::vector<Visit>;

// Box edges belong to the box, so this one reaches the last coordinate on both sides and overlaps
// any group that has a valid box.
constexpr Bounds kWholePlane{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// Every step of a walk by hand, from the current drawable to the end.
Visits visits_of(DisplayListIterator& walk) {
    Visits out;
    // The constructor has already put the walk on its first drawable, so reading starts at
    // current() and not with a step. The marker counts as a step here, unlike in a range-for. The
    // walk is taken by reference and left used up, which lets callers check group() and current()
    // at the end.
    for (Drawable* drawable = walk.current(); drawable; drawable = walk.step()) {
        // The group is read before the next step, which may move on to another group.
        out.emplace_back(walk.group(), drawable);
    }
    return out;
}

// Drops the groups, for tests that know which dots to expect but not which groups hold them.
std::vector<Drawable*> drawables_in(const Visits& visits) {
    std::vector<Drawable*> out;
    for (const Visit& visit : visits) {
        out.push_back(visit.second);
    }
    return out;
}

// Takes its argument by value, so the caller's forward list stays as it was for later comparisons.
Visits reversed(Visits visits) {
    std::reverse(visits.begin(), visits.end());
    return visits;
}

// Goes down depth first, children in sibling order, which is what the tests call tree order. A
// group that holds drawables ends the descent; interior groups are passed through and not
// collected.
void collect_bottom_groups(Group* group, std::vector<Group*>& out) {
    if (group->contains_drawables()) {
        out.push_back(group);
        return;
    }
    for (Group* child : children_of(group)) {
        collect_bottom_groups(child, out);
    }
}

std::vector<Group*> bottom_groups(const DisplayList& list) {
    std::vector<Group*> out;
    collect_bottom_groups(list.root_group(), out);
    return out;
}

// The drawables of every bottom group whose box overlaps `query`, with their group, in tree
// order. A bottom root is taken whole: it is never tested.
Visits brute_force(const DisplayList& list, const Bounds& query) {
    Visits out;
    for (Group* group : bottom_groups(list)) {
        // Only the bottom group's own box is tested, not those of its ancestors, and the query is
        // not compared with single drawables. With a bottom root of (0, 0)-(100, 100) and a query
        // at (5000, 5000), all its drawables are still expected.
        if (group == list.root_group() || group->bounds.overlaps(query)) {
            for (Drawable* drawable : drawables_of(group)) {
                out.emplace_back(group, drawable);
            }
        }
    }
    return out;
}

// Keeps order and groups, so the result can be compared directly with what a colour walk visits.
Visits of_color(const Visits& visits, Drawable::ColorData color) {
    Visits out;
    std::copy_if(visits.begin(), visits.end(), std::back_inserter(out),
                 [&](const Visit& visit) { return visit.second->color == color; });
    return out;
}

// Searches the whole tree by address, without help from the iterators or from any link in the
// drawable. Gives null for a drawable that is not in the tree.
Group* holder_of(const DisplayList& list, Drawable* drawable) {
    for (Group* group : bottom_groups(list)) {
        for (Drawable* item : drawables_of(group)) {
            if (item == drawable) {
                return group;
            }
        }
    }
    return nullptr;
}

// Counts levels below the group: 0 for a group without children, 1 for a root whose children are
// all bottom groups.
int depth_of(Group* group) {
    int deepest = 0;
    for (Group* child : children_of(group)) {
        deepest = std::max(deepest, 1 + depth_of(child));
    }
    return deepest;
}

// `value` moved by `delta`, held within the 32-bit range.
Coord shifted(Coord value, std::int64_t delta) {
    // The sum is made in 64 bits because bottom group boxes can reach the edge of the plane:
    // INT32_MIN - 1000 would overflow a Coord, and here it becomes INT32_MIN.
    return static_cast<Coord>(
        std::clamp<std::int64_t>(std::int64_t{value} + delta, INT32_MIN, INT32_MAX));
}

Coord middle(Coord low, Coord high) {
    // Two coordinates of 2,000,000,000 add up to more than 32 bits hold, hence the 64-bit sum.
    // Division rounds towards zero, and the result stays between low and high.
    return static_cast<Coord>((std::int64_t{low} + std::int64_t{high}) / 2);
}

// None of the three has colour word 0, which is the marker's, so a colour walk for one of them
// does not stop on the marker.
const Drawable::ColorData kRed{OL_RGB32{0x0000ff}};
const Drawable::ColorData kGreen{OL_RGB32{0x00ff00}};
const Drawable::ColorData kBlue{OL_RGB32{0xff0000}};

// Base of the tests below. They change `setup` before their first use of list(), so that the tree
// is built with the changed thresholds and root box; keep that order in new tests.
class Iterators : public RecordFixture {
protected:
    // Adds a dot at each point, in order.
    std::vector<Dot*> add_dots(const std::vector<Point>& points) {
        std::vector<Dot*> dots;
        for (const Point& point : points) {
            // The result keeps the order of the points, so the index of a dot is the index of its
            // point. A refused add is reported but does not stop the loop, and the indices still
            // match.
            dots.push_back(make_dot(point.x, point.y));
            EXPECT_NE(list().add(dots.back(), point_box(point.x, point.y)), nullptr);
        }
        return dots;
    }

    // Three bottom groups below the root: (+, +) with dots 0-3, (-, -) with 4-6, (+, -) with 7.
    std::vector<Dot*> add_three_groups() {
        // The first four dots fill one group, and the fifth forces the split. Groups are ordered
        // by when they first got a dot, not by position, which is why (+, -), reached last by dot
        // 7, comes third.
        setup.split_threshold = 4;
        std::vector<Dot*> dots = add_dots({{10, 10},
                                           {11, 11},
                                           {12, 12},
                                           {13, 13},
                                           {-10, -10},
                                           {-11, -11},
                                           {-12, -12},
                                           {10, -10}});
        // The tests depend on dots 0-3, 4-6 and 7 being in separate groups, so a change in how add
        // splits shows up here first.
        EXPECT_EQ(children_of(list().root_group()).size(), 3u);
        return dots;
    }

    // Dots all at one point with one drawable per group: every add goes one level deeper,
    // down to the deepest level, where the rest become siblings.
    std::vector<Dot*> add_deep_chain(int count) {
        // Equal points cannot be separated by dividing a cell, so with one drawable per group each
        // split only leads to another one below it.
        setup.split_threshold = 1;
        setup.max_level = 31;
        return add_dots(std::vector<Point>(static_cast<std::size_t>(count), Point(0, 0)));
    }
};

// The dots are listed in the order they are added, which is also the order the walks must give
// them back in.
struct OrderCase {
    const char* name;
    int split_threshold;
    int max_level;
    std::vector<Point> dots;
};

// A tree built by add keeps the insertion order in tree order: new groups always come last.
TEST_F(Iterators, ForwardWalksGoInTreeOrderAndTheBackwardWalkInReverse) {
    std::vector<Point> spread;
    for (Coord i = 0; i < 60; ++i) {
        // The signs change with periods 2 and 3, so any six dots in a row reach all four
        // quadrants: i = 0 gives (7, -3), i = 1 (-1007, 1002), i = 2 (2007, 2001), i = 3 (-3007,
        // -3000). The added 7 and 3 keep the first dot off the axes.
        spread.emplace_back((i % 2 ? -1 : 1) * (i * 1000 + 7), (i % 3 ? 1 : -1) * (i * 999 + 3));
    }
    // In the third case the dots alternate between two quadrants. A split that sorted the first
    // three by quadrant would put (10, 11) ahead of (-10, -10) and fail the order check below.
    const OrderCase cases[] = {
        {"one bottom group", 32, 31, {{1, 1}, {2, 2}, {3, 3}}},
        {"two bottom groups then one", 2, 31, {{10, 10}, {11, 11}, {-10, -10}}},
        {"a split whose drawables change cell",
         3,
         31,
         {{10, 10}, {-10, -10}, {10, 11}, {-11, -11}}},
        {"one level per drawable", 1, 31, std::vector<Point>(40, Point(5, 5))},
        {"many siblings below a shallow root", 1, 1, spread},
        {"spread over several levels", 3, 31, spread},
    };
    for (const OrderCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Each case changes a copy of the setup and builds its own tree, so no threshold carries
        // over into the next case.
        DisplayListSetup each = setup;
        each.split_threshold = row.split_threshold;
        each.max_level = row.max_level;
        DisplayList tree(each);
        std::vector<Drawable*> inserted;
        for (const Point& point : row.dots) {
            inserted.push_back(make_dot(point.x, point.y));
            ASSERT_NE(tree.add(inserted.back(), point_box(point.x, point.y)), nullptr);
        }
        // The walks follow the tree's links, so a damaged tree stops the test before they run.
        ASSERT_TRUE(tree_is_sound(tree));
        const Visits expected = brute_force(tree, kWholePlane);
        // Ties the brute-force scan to something known, the insertion order, before the iterators
        // are measured against it. If this fails, the comparisons below would say nothing about
        // the iterators.
        ASSERT_EQ(drawables_in(expected), inserted);

        DisplayListIterator forward(&tree);
        EXPECT_EQ(visits_of(forward), expected);
        EXPECT_EQ(forward.group(), nullptr) << "a forward walk ends without a group";
        DisplayListBoundedIterator bounded(&tree, kWholePlane);
        EXPECT_EQ(visits_of(bounded), expected);
        DisplayListReverseIterator backward(&tree, kWholePlane);
        EXPECT_EQ(visits_of(backward), reversed(expected));
        EXPECT_EQ(backward.group(), nullptr);
    }
}

TEST_F(Iterators, AnIteratorFromAGroupStartsAtItsFirstBottomGroupAndGoesOnToTheEndOfTheTree) {
    std::vector<Dot*> dots = add_deep_chain(6);
    add_dots({{-5, -5}});  // a (-, -) group after the deep (+, +) subtree
    // With one drawable per group the root's first child holds dots[0] alone, and its sibling is
    // the interior group with dots 1 to 5 below it.
    Group* subtree = list().root_group()->first_child()->sibling;
    ASSERT_FALSE(subtree->contains_drawables());

    DisplayListIterator walk(subtree);
    EXPECT_EQ(walk.group(), holder_of(list(), dots[1]));
    const std::vector<Drawable*> all = all_drawables(list());
    // Everything but dots[0]: dots 1 to 5 and then the (-5, -5) dot, which lies outside the
    // subtree. Starting from a group sets where the walk begins, not where it ends.
    const std::vector<Drawable*> rest(all.begin() + 1, all.end());
    EXPECT_EQ(drawables_in(visits_of(walk)), rest);
}

// The seed fixes the sequence of the engine, but the standard leaves the algorithms of the
// distributions open, so the same row can give a different tree with another standard library.
struct RandomTree {
    const char* name;
    int split_threshold;
    int max_level;
    Coord spread;    // coordinates in [-spread, spread]
    bool clustered;  // most dots near three centres
    unsigned seed;
};

// Holds a std::string, where the other case tables use literals, because some names are put
// together with a group or box number at run time.
struct NamedBox {
    std::string name;
    Bounds box;
};

// Query boxes for a tree: the plane's extremes, boxes touching a bottom group's edge or corner
// from outside, zero-width lines, and random boxes.
std::vector<NamedBox> queries_for(const DisplayList& list, Coord spread, std::mt19937& random) {
    std::vector<NamedBox> boxes = {
        {"whole plane", kWholePlane},
        {"lowest corner of the plane", {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
        {"highest corner of the plane", {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
        {"highest column of the plane", {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX}},
        {"empty box", Bounds::empty()},
    };
    const std::vector<Group*> groups = bottom_groups(list);
    // The step grows with the number of groups so that six at most are tried: 100 groups give a
    // step of 17 and the indices 0, 17, 34, 51, 68 and 85. The added 1 keeps the step from being 0
    // when there are fewer than six.
    for (std::size_t i = 0; i < groups.size(); i += 1 + groups.size() / 6) {
        const Bounds& g = groups[i]->bounds;
        const std::string which = " of bottom group " + std::to_string(i);
        // This box and the group have just one point in common, the group's low corner. That
        // counts as an overlap, so a strict comparison in a walk would lose the group.
        boxes.push_back({"touching the low corner" + which,
                         {shifted(g.min.x, -1000), shifted(g.min.y, -1000), g.min.x, g.min.y}});
        boxes.push_back(
            {"touching the right edge" + which, {g.max.x, g.min.y, shifted(g.max.x, 50), g.max.y}});
        // Starts one unit above the group, so the box misses it. When the group already ends at
        // INT32_MAX, shifted holds the box at that edge and it touches after all; the brute-force
        // scan gives the right expectation either way.
        boxes.push_back({"just past the top edge" + which,
                         {g.min.x, shifted(g.max.y, 1), g.max.x, shifted(g.max.y, 100)}});
        // The line runs the full height of the plane, so it also crosses other groups in the same
        // column.
        boxes.push_back(
            {"zero width through the middle" + which,
             {middle(g.min.x, g.max.x), INT32_MIN, middle(g.min.x, g.max.x), INT32_MAX}});
    }
    std::uniform_int_distribution<Coord> anywhere(-spread, spread);
    for (int i = 0; i < 30; ++i) {
        // Each draw is an initializer of its own and they run in the order written, so a seed
        // gives the same boxes each time. The corners may come out in any order and are sorted
        // when the box is made.
        Coord x0 = anywhere(random), x1 = anywhere(random);
        Coord y0 = anywhere(random), y1 = anywhere(random);
        // Six of the thirty boxes, numbers 0, 5, 10 and so on, are vertical lines.
        if (i % 5 == 0) {
            x1 = x0;
        }
        boxes.push_back({"random box " + std::to_string(i),
                         {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}});
    }
    return boxes;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, not the
// test that called it.
void build_random_tree(DisplayList& list, const RandomTree& row, std::mt19937& random) {
    std::uniform_int_distribution<Coord> anywhere(-row.spread, row.spread);
    std::normal_distribution<double> near(0.0, 40.0);
    // The third centre is the origin, so the dots of its cluster fall on both sides of both axes.
    const Point centres[] = {
        {anywhere(random), anywhere(random)}, {anywhere(random), anywhere(random)}, {0, 0}};
    const Drawable::ColorData palette[] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 600; ++i) {
        Coord x = anywhere(random);
        Coord y = anywhere(random);
        // One dot in eight stays where it was drawn, so 75 of the 600 are scattered between the
        // clusters and 525 lie near a centre.
        if (row.clustered && i % 8 != 0) {
            const Point& centre = centres[i % 3];
            // The sum is a double, and converting one outside the range of Coord is undefined
            // behaviour. A centre near 2,147,483,000 plus some noise could get there, so values
            // are held to 2,000,000,000 either way.
            x = static_cast<Coord>(std::clamp(centre.x + near(random), -2e9, 2e9));
            y = static_cast<Coord>(std::clamp(centre.y + near(random), -2e9, 2e9));
        }
        Dot* dot = make_dot(x, y);
        // Colours are drawn independently of position, so a group can mix all three and the colour
        // walks have to skip inside groups as well.
        dot->color = palette[random() % 3];
        ASSERT_NE(list.add(dot, point_box(x, y)), nullptr);
    }
}

TEST_F(Iterators, BoundedAndBackwardWalksReportTheOverlappingBottomGroupsOfRandomTrees) {
    // Few levels with many dots, as in the second row, lead to many siblings at the deepest level;
    // the clustered rows lead to long descents instead. The last two rows use coordinates up to
    // the edge of the 32-bit range, where careless sums overflow.
    const RandomTree trees[] = {
        {"uniform, small groups", 4, 31, 100000, false, 1},
        {"uniform, shallow tree", 5, 3, 100000, false, 2},
        {"clustered, deep tree", 3, 31, 1000000, true, 3},
        {"clustered over the whole plane", 8, 31, INT32_MAX - 1, true, 4},
        {"uniform over the whole plane, default groups", 32, 31, INT32_MAX - 1, false, 5},
    };
    for (const RandomTree& row : trees) {
        SCOPED_TRACE(row.name);
        DisplayListSetup each = setup;
        each.split_threshold = row.split_threshold;
        each.max_level = row.max_level;
        DisplayList tree(each);
        // One engine serves both the tree and its queries, so a change in how many numbers the
        // tree draws also changes the random boxes.
        std::mt19937 random(row.seed);
        build_random_tree(tree, row, random);
        ASSERT_TRUE(tree_is_sound(tree));

        DisplayListIterator forward(&tree);
        EXPECT_EQ(visits_of(forward), brute_force(tree, kWholePlane));
        DisplayListColorIterator green(&tree, kGreen);
        EXPECT_EQ(visits_of(green), of_color(brute_force(tree, kWholePlane), kGreen));

        for (const NamedBox& query : queries_for(tree, row.spread, random)) {
            SCOPED_TRACE(query.name);
            // Worked out once for each query and used for all three walks, so the bounded,
            // backward and red walks are held to the same set of groups.
            const Visits expected = brute_force(tree, query.box);
            DisplayListBoundedIterator bounded(&tree, query.box);
            EXPECT_EQ(visits_of(bounded), expected);
            DisplayListReverseIterator backward(&tree, query.box);
            EXPECT_EQ(visits_of(backward), reversed(expected));
            DisplayListBoundedColorIterator red(&tree, query.box, kRed);
            EXPECT_EQ(visits_of(red), of_color(expected, kRed));
        }
    }
}

struct TwoGroupQuery {
    const char* name;
    Bounds box;
    std::vector<int> expected;  // indices of a, b, c
};

// The (+, +) group holds a (10, 10) and b (11, 11) and is closed to that box; the open (-, -)
// group holds c (-10, -10) and its box is the whole (-, -) quadrant.
TEST_F(Iterators, BoxesThatTouchAGroupsEdgeOverlapIt) {
    setup.split_threshold = 2;
    std::vector<Dot*> dots = add_dots({{10, 10}, {11, 11}, {-10, -10}});
    // The walks choose by group box, not by drawable. A query from (11, 11) reports the dot at
    // (10, 10) too, since its group's box (10, 10)-(11, 11) is touched. The (-, -) cell ends at
    // -1, so a query from (-1, -1) touches it, while one from (0, 0) to (9, 9) misses both groups
    // by one unit.
    const TwoGroupQuery queries[] = {
        {"only the second group", {-20, -20, -5, -5}, {2}},
        {"only the first group", {5, 5, 50, 50}, {0, 1}},
        {"touching the first group's high corner", {11, 11, 30, 30}, {0, 1}},
        {"touching the first group's low corner", {0, 0, 10, 10}, {0, 1}},
        {"touching the second group's high corner", {-1, -1, 5, 5}, {2}},
        {"one unit short of both", {0, 0, 9, 9}, {}},
        {"zero width through the first group", {10, -5, 10, 5000}, {0, 1}},
        {"covering both", {-100, -100, 100, 100}, {0, 1, 2}},
    };
    for (const TwoGroupQuery& query : queries) {
        SCOPED_TRACE(query.name);
        std::vector<Drawable*> expected;
        for (int index : query.expected) {
            expected.push_back(dots[static_cast<std::size_t>(index)]);
        }
        DisplayListBoundedIterator bounded(&list(), query.box);
        EXPECT_EQ(drawables_in(visits_of(bounded)), expected);
        DisplayListReverseIterator backward(&list(), query.box);
        // Turned round in place, so the forward comparison has to come before this line.
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(drawables_in(visits_of(backward)), expected);
    }
}

TEST_F(Iterators, ABottomRootIsGivenWholeWhateverTheQuery) {
    setup.root_bounds = {0, 0, 100, 100};
    std::vector<Dot*> dots = add_dots({{1, 1}, {2, 2}});
    // Lies wholly outside the root box. Two dots leave the root a bottom group, and such a root is
    // handed over without a test, so both walks still return both dots.
    const Bounds far_away{5000, 5000, 6000, 6000};
    DisplayListBoundedIterator bounded(&list(), far_away);
    EXPECT_EQ(drawables_in(visits_of(bounded)), (std::vector<Drawable*>{dots[0], dots[1]}));
    DisplayListReverseIterator backward(&list(), far_away);
    EXPECT_EQ(drawables_in(visits_of(backward)), (std::vector<Drawable*>{dots[1], dots[0]}));
}

// Regression: the backward walk tested an interior root against the query and the forward walk
// did not, so that with a root box that is not a cell the two disagreed: root (-1000, -1000)-
// (1000, 1000), dots at (524, -65) and (-65, -153), query (-2e6, -2e6) gave 1 forwards and 0
// backwards.
TEST_F(Iterators, TheBackwardWalkIsTheForwardWalkReversedWhateverTheRootBox) {
    setup.root_bounds = {-1000, -1000, 1000, 1000};
    setup.split_threshold = 1;
    add_dots({{524, -65}, {-65, -153}});
    // The root has to be interior here: a bottom root is given whole whatever the query, and the
    // loop below would then not exercise the choice between children.
    ASSERT_FALSE(list().root_group()->contains_drawables());
    // The first two queries lie outside the root box. Child cells are parts of the plane and can
    // reach beyond that box, so a query out there may still overlap a child that holds a dot.
    for (const Bounds& query : {point_box(-2000000, -2000000), Bounds(2000, 2000, 3000, 3000),
                                Bounds(-500, -500, 500, 500), kWholePlane}) {
        SCOPED_TRACE(::testing::Message() << query.min.x << ", " << query.min.y);
        DisplayListBoundedIterator bounded(&list(), query);
        const Visits forward = visits_of(bounded);
        EXPECT_EQ(forward, brute_force(list(), query));
        DisplayListReverseIterator backward(&list(), query);
        EXPECT_EQ(visits_of(backward), reversed(forward));
    }
}

// The three ends differ. The plain walk stands on a marker, which is not null, and needs one step
// to reach its end. The bounded walk has a null drawable from the start but still names the root
// as its group, so it is current() and not group() that tells whether a walk is over.
TEST_F(Iterators, OnAnEmptyListTheTreeWalkStandsOnTheMarkerAndTheOthersAtTheEnd) {
    Group* root = list().root_group();

    DisplayListIterator forward(&list());
    EXPECT_TRUE(forward.at_marker());
    EXPECT_NE(forward.current(), nullptr);
    EXPECT_EQ(forward.group(), root);
    EXPECT_EQ(forward.step(), nullptr);
    EXPECT_EQ(forward.current(), nullptr);
    EXPECT_EQ(forward.group(), nullptr);
    EXPECT_EQ(forward.step(), nullptr) << "stepping past the end changes nothing";

    DisplayListBoundedIterator bounded(&list(), kWholePlane);
    EXPECT_EQ(bounded.current(), nullptr) << "the bounded walk has no marker";
    EXPECT_EQ(bounded.group(), root);

    DisplayListReverseIterator backward(&list(), kWholePlane);
    EXPECT_EQ(backward.current(), nullptr);
    EXPECT_EQ(backward.group(), nullptr);

    DisplayListColorIterator colored(&list(), kRed);
    EXPECT_EQ(colored.current(), nullptr) << "the marker, colour word 0, is not red";
}

TEST_F(Iterators, TheMarkerDrawsBoundsAndRemovesNothing) {
    DisplayListIterator walk(&list());
    // Code that goes through a plain walk may get this drawable without asking at_marker(), so
    // each operation below has to be harmless on it.
    Drawable* marker = walk.current();
    ASSERT_TRUE(walk.at_marker());
    EXPECT_EQ(marker->next, nullptr);
    EXPECT_EQ(marker->color.word(), 0u);
    EXPECT_EQ(marker->drawable_info(), nullptr);

    // Empties the record first, so the count below covers the three marker calls and nothing from
    // earlier.
    device.clear();
    marker->draw_unclipped(list());
    marker->draw_clipped(list());
    marker->draw_unclipped_selection(list());
    EXPECT_EQ(device.call_count(), 0u);

    Bounds box{1, 2, 3, 4};
    marker->add_bounds(box);
    // The box comes back unchanged, so adding up bounds over a walk gives the same result with the
    // marker as without it.
    EXPECT_EQ(box, Bounds(1, 2, 3, 4));
    Search search{marker, nullptr, {0, 0, 0, 0}, false};
    EXPECT_FALSE(marker->remove(search));
    // Both answers are null, so a caller that uses the type or the copy has to check them first.
    EXPECT_EQ(marker->type(), nullptr);
    EXPECT_EQ(marker->clone(), nullptr);
}

// An empty first bottom group cannot arise from adds (only the open group, which comes last,
// can be empty), so the test empties one in place and puts its drawables back afterwards.
TEST_F(Iterators, FromTheMarkerTheTreeWalkGoesOnToTheFollowingGroups) {
    std::vector<Dot*> dots = add_three_groups();
    // The first group holds dots 0 to 3. It has to be the first, because the marker is expected
    // where a plain walk starts on a bottom group without drawables.
    Group* first = list().root_group()->first_child();
    Drawable* const kept_first = first->first_item;
    Drawable* const kept_last = first->last_item;
    // Both ends of the item list are cleared together, so the group looks properly empty and not
    // half linked.
    first->first_item = first->last_item = nullptr;

    DisplayListIterator walk(&list());
    EXPECT_TRUE(walk.at_marker());
    EXPECT_EQ(walk.group(), first);
    // Leaving the marker leads to the first dot of the next group, not to the end, even though the
    // marker's own next pointer is null.
    EXPECT_EQ(walk.step(), dots[4]);
    std::vector<Drawable*> rest;
    // Starts at the dot the step above has just reached, so dots[4] is collected once.
    for (Drawable* drawable = walk.current(); drawable; drawable = walk.step()) {
        rest.push_back(drawable);
    }
    EXPECT_EQ(rest, (std::vector<Drawable*>{dots[4], dots[5], dots[6], dots[7]}));

    // Without this the tree would have lost dots 0 to 3. Only EXPECTs stand between the emptying
    // and this line; a failed ASSERT there would return early and leave the group empty.
    first->first_item = kept_first;
    first->last_item = kept_last;
    EXPECT_TRUE(tree_is_sound(list()));
}

// One colour per dot, in the order of add_three_groups: entries 0-3 are the first group, 4-6 the
// second and 7 the third.
struct ColorCase {
    const char* name;
    std::vector<Drawable::ColorData> colors;  // of the dots, in tree order
    Drawable::ColorData kept;
    std::vector<int> expected;
};

TEST_F(Iterators, ColourFiltersKeepOnlyDrawablesWithTheSameColourWord) {
    // Low 32 bits equal to kRed's, but a different word: a rendition, not a colour.
    const Drawable::ColorData rendition_like(
        reinterpret_cast<OL_Rendition*>(std::uintptr_t{1} << 40 | kRed.word()));
    // The made-up rendition pointer is only compared and not followed. In the second case the
    // constructor itself has to pass the whole first group and dot 4 before it stands on dot 5; in
    // the last, a filter that looked at just the low 32 bits would let the rendition-like dots
    // through.
    const ColorCase cases[] = {
        {"every other drawable",
         {kRed, kGreen, kRed, kGreen, kRed, kGreen, kRed, kGreen},
         kRed,
         {0, 2, 4, 6}},
        {"the first drawables are skipped at the start",
         {kGreen, kGreen, kGreen, kGreen, kGreen, kRed, kGreen, kRed},
         kRed,
         {5, 7}},
        {"only in the last group",
         {kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kRed},
         kRed,
         {7}},
        {"none left: ends with null",
         {kRed, kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kGreen},
         kRed,
         {0}},
        {"none at all", {kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kGreen, kGreen}, kRed, {}},
        {"the whole word is compared",
         {kRed, rendition_like, kRed, rendition_like, rendition_like, kRed, kRed, rendition_like},
         kRed,
         {0, 2, 5, 6}},
    };
    // The tree is built once and only the colours change between cases. A dot's colour plays no
    // part in where it sits, so the tree order stays the same.
    std::vector<Dot*> dots = add_three_groups();
    for (const ColorCase& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<Drawable*> expected;
        for (std::size_t i = 0; i < dots.size(); ++i) {
            dots[i]->color = row.colors[i];
        }
        for (int index : row.expected) {
            expected.push_back(dots[static_cast<std::size_t>(index)]);
        }
        DisplayListColorIterator colored(&list(), row.kept);
        EXPECT_EQ(drawables_in(visits_of(colored)), expected);
        EXPECT_EQ(colored.current(), nullptr);
        DisplayListBoundedColorIterator bounded(&list(), kWholePlane, row.kept);
        EXPECT_EQ(drawables_in(visits_of(bounded)), expected);
        EXPECT_EQ(bounded.step(), nullptr);
    }
}

TEST_F(Iterators, TheBoundedColourFilterKeepsTheBoundsToo) {
    std::vector<Dot*> dots = add_three_groups();
    for (Dot* dot : dots) {
        dot->color = kBlue;
    }
    dots[1]->color = dots[5]->color = kGreen;
    // The (+, +) and (+, -) groups, not the (-, -) one.
    DisplayListBoundedColorIterator walk(&list(), {0, -100, 100, 100}, kBlue);
    // Each condition removes something the other would keep: dots 4 and 6 are blue but outside the
    // box, and dot 1 is inside the box but green.
    EXPECT_EQ(drawables_in(visits_of(walk)),
              (std::vector<Drawable*>{dots[0], dots[2], dots[3], dots[7]}));
}

struct UntilCase {
    const char* name;
    int steps_first;  // steps taken before step_until
    int target;       // index of the dot sought; -1 for a dot that is not in the tree
    bool bounded;     // a bounded walk over the (+, +) and (+, -) groups only
};

TEST_F(Iterators, StepUntilFindsItsTargetOrEndsTheWalk) {
    std::vector<Dot*> dots = add_three_groups();
    // A dot that is not put into a list stays the test's own, so a unique_ptr deletes it.
    std::unique_ptr<Dot> stranger(make_dot(0, 0));
    const UntilCase cases[] = {
        {"the current drawable", 2, 2, false},
        {"later in the same group", 0, 3, false},
        {"in a later group", 1, 5, false},
        {"the first drawable of a later group", 0, 4, false},
        {"the last drawable of the tree", 0, 7, false},
        {"a drawable already passed", 6, 1, false},
        {"a drawable not in the tree", 0, -1, false},
        {"past a group that does not overlap", 0, 7, true},
        {"in a group that does not overlap", 0, 5, true},
    };
    // Ends exactly at x = 0, and the (-, -) cell ends at -1, so dots 4 to 6 are left out and the
    // bounded walk sees 0, 1, 2, 3 and 7.
    const Bounds right_half{0, INT32_MIN, INT32_MAX, INT32_MAX};
    for (const UntilCase& row : cases) {
        SCOPED_TRACE(row.name);
        Drawable* target =
            row.target < 0 ? stranger.get() : dots[static_cast<std::size_t>(row.target)];
        // Held through the base class, so that step_until is tried with the bounded walk's own way
        // of choosing the next group.
        std::unique_ptr<DisplayListIterator> walk;
        if (row.bounded) {
            walk = std::make_unique<DisplayListBoundedIterator>(&list(), right_half);
        } else {
            walk = std::make_unique<DisplayListIterator>(&list());
        }
        for (int i = 0; i < row.steps_first; ++i) {
            walk->step();
        }
        // Both are noted before step_until moves the walk, for the check that a target already
        // current leaves it in place.
        Group* group_before = walk->group();
        const bool was_current = walk->current() == target;

        // Reachable: at or after the current position, in a group the walk visits.
        const Visits reach = brute_force(list(), row.bounded ? right_half : kWholePlane);
        const auto here =
            std::find(reach.begin(), reach.end(), Visit(walk->group(), walk->current()));
        // The search starts at the current position because step_until only goes forward. After
        // six steps the walk is on dot 6, so dot 1 is not found between there and the end, and the
        // walk is expected to run out.
        const auto found = std::find_if(here, reach.end(),
                                        [&](const Visit& visit) { return visit.second == target; });

        Drawable* result = walk->step_until(target);
        if (found == reach.end()) {
            // A failed search uses up the walk instead of leaving it where it was; a caller that
            // wants to go on has to restart or keep its own place.
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(walk->current(), nullptr);
            EXPECT_EQ(walk->group(), nullptr);
            EXPECT_EQ(walk->step(), nullptr);
            continue;
        }
        EXPECT_EQ(result, target);
        EXPECT_EQ(walk->current(), target);
        EXPECT_EQ(walk->group(), found->first);
        if (was_current) {
            EXPECT_EQ(walk->group(), group_before) << "without moving";
        }
        // visits_of begins with the current drawable, so the target itself is the first entry on
        // both sides of the comparison.
        const Visits after = visits_of(*walk);
        EXPECT_EQ(after, Visits(found, reach.end())) << "the walk goes on from the target";
    }
}

struct RunCase {
    const char* name;
    int group;  // -1: the root; else the bottom group holding that dot
    int first;
    int last;  // -1: a dot that is not in the tree
    std::vector<int> expected;
};

TEST_F(Iterators, ARunGoesFromItsFirstToItsLastDrawable) {
    std::vector<Dot*> dots = add_three_groups();
    std::unique_ptr<Dot> stranger(make_dot(0, 0));
    // A run stops only after returning its last drawable. From dot 5 to dot 1 that one does not
    // come any more, so the run gives 5, 6 and 7 and ends with the tree. The group says where to
    // look for the first drawable and sets no limit: a run given the group of dots 4-6 goes on to
    // dot 7.
    const RunCase cases[] = {
        {"within one bottom group", 0, 1, 2, {1, 2}},
        {"from the root, across bottom groups", -1, 2, 5, {2, 3, 4, 5}},
        {"from the root, first in a later bottom group", -1, 5, 7, {5, 6, 7}},
        {"a run of one", -1, 4, 4, {4}},
        {"a last that never comes ends with the tree", -1, 6, -1, {6, 7}},
        {"a last before the first ends with the tree", -1, 5, 1, {5, 6, 7}},
        {"a bottom group's run may go on past it", 4, 6, 7, {6, 7}},
    };
    for (const RunCase& row : cases) {
        SCOPED_TRACE(row.name);
        Group* group = row.group < 0 ? list().root_group() : holder_of(list(), dots[row.group]);
        Drawable* first = dots[static_cast<std::size_t>(row.first)];
        Drawable* last = row.last < 0 ? stranger.get() : dots[static_cast<std::size_t>(row.last)];
        SubEntityIterator run(first, last, group);
        // Once constructed, the run stands in the bottom group that holds its first drawable, even
        // when it was given the root.
        EXPECT_EQ(run.group(), holder_of(list(), first));
        std::vector<Drawable*> expected;
        for (int index : row.expected) {
            expected.push_back(dots[static_cast<std::size_t>(index)]);
        }
        const Visits visits = visits_of(run);
        EXPECT_EQ(drawables_in(visits), expected);
        for (const Visit& visit : visits) {
            EXPECT_EQ(visit.first, holder_of(list(), visit.second));
        }
        EXPECT_EQ(run.step(), nullptr);
        // Called on a run that is used up, so this also shows that init clears the end state. It
        // returns the group in which the first drawable was found.
        EXPECT_EQ(run.init(first, last, group), holder_of(list(), first)) << "init restarts";
        EXPECT_EQ(run.current(), first);
    }
}

TEST_F(Iterators, ARunFromAnInteriorGroupBelowTheRootFindsItsFirstDrawableDeeper) {
    std::vector<Dot*> dots = add_deep_chain(8);
    Group* interior = list().root_group()->last_child();
    ASSERT_FALSE(interior->contains_drawables());
    // Dots 5 and 6 are in different bottom groups several levels below the given one, so the run
    // has to go down to find its start and then cross from one group to the next.
    SubEntityIterator run(dots[5], dots[6], interior);
    EXPECT_EQ(run.group(), holder_of(list(), dots[5]));
    EXPECT_EQ(drawables_in(visits_of(run)), (std::vector<Drawable*>{dots[5], dots[6]}));
}

TEST_F(Iterators, ARunWithoutAGroupOrWhoseFirstIsNotFoundIsAtItsEnd) {
    std::vector<Dot*> dots = add_three_groups();
    std::unique_ptr<Dot> stranger(make_dot(0, 0));

    // A run made without arguments has to answer as one at its end, so it can be declared first
    // and given its range by init later.
    SubEntityIterator unset;
    EXPECT_EQ(unset.current(), nullptr);
    EXPECT_EQ(unset.group(), nullptr);
    EXPECT_EQ(unset.step(), nullptr);

    SubEntityIterator no_group(dots[0], dots[1], nullptr);
    EXPECT_EQ(no_group.current(), nullptr);
    EXPECT_EQ(no_group.group(), nullptr);

    // The last drawable is in the tree but the first is not. The run is then empty; it does not
    // start at some other drawable.
    SubEntityIterator not_found(stranger.get(), dots[7], list().root_group());
    EXPECT_EQ(not_found.group(), nullptr);
    EXPECT_EQ(not_found.current(), nullptr);
    EXPECT_EQ(not_found.step(), nullptr);
}

// The functions return the raw result of new, so the heap test can see a null from it; the caller
// owns the iterator and deletes it.
struct MadeIterator {
    const char* name;
    std::function<DisplayListIterator*(DisplayList&, Drawable* first, Drawable* last)> make;
};

std::vector<MadeIterator> every_kind_of_iterator() {
    return {
        {"tree",
         [](DisplayList& list, Drawable*, Drawable*) { return new DisplayListIterator(&list); }},
        {"bounded", [](DisplayList& list, Drawable*,
                       Drawable*) { return new DisplayListBoundedIterator(&list, kWholePlane); }},
        {"colour",
         [](DisplayList& list, Drawable*, Drawable*) {
             // This must be the colour make_dot gives its dots, because the heap test expects the
             // colour walks to return all of them.
             return new DisplayListColorIterator(&list, Drawable::ColorData(OL_RGB32{0x112233}));
         }},
        {"bounded colour",
         [](DisplayList& list, Drawable*, Drawable*) {
             return new DisplayListBoundedColorIterator(&list, kWholePlane,
                                                        Drawable::ColorData(OL_RGB32{0x112233}));
         }},
        {"backward", [](DisplayList& list, Drawable*,
                        Drawable*) { return new DisplayListReverseIterator(&list, kWholePlane); }},
        {"run",
         [](DisplayList& list, Drawable* first, Drawable* last) {
             return new SubEntityIterator(first, last, list.root_group());
         }},
    };
}

TEST_F(Iterators, NoIteratorStepsBackward) {
    std::vector<Dot*> dots = add_three_groups();
    for (const MadeIterator& kind : every_kind_of_iterator()) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<DisplayListIterator> walk(kind.make(list(), dots[1], dots[6]));
        ASSERT_NE(walk, nullptr);
        // After two steps every kind still has a drawable. The run from dots 1 to 6 is on dot 3
        // and the backward walk is on dot 5.
        walk->step();
        walk->step();
        Drawable* current = walk->current();
        ASSERT_NE(current, nullptr);
        // This null does not mean that the walk has ended, as a null from step() would: the
        // current drawable is still there afterwards.
        EXPECT_EQ(walk->step_back(), nullptr);
        EXPECT_EQ(walk->preceding_group(), nullptr);
        EXPECT_EQ(walk->current(), current) << "asking changes nothing";
    }
}

TEST_F(Iterators, IteratorsLiveOnTheHostHeap) {
    std::vector<Dot*> dots = add_three_groups();
    OlvaneHeap* host_heap = OX_DefaultHeap();
    for (const MadeIterator& kind : every_kind_of_iterator()) {
        SCOPED_TRACE(kind.name);
        // Counted afresh for each kind, after the tree is built, so the difference is due to the
        // iterator alone.
        const std::uint64_t live = host_heap->live_blocks();
        DisplayListIterator* walk = kind.make(list(), dots[0], dots[7]);
        ASSERT_NE(walk, nullptr);
        EXPECT_GT(host_heap->live_blocks(), live);
        std::vector<Drawable*> seen;
        for (Drawable* drawable : *walk) {
            seen.push_back(drawable);
        }
        EXPECT_EQ(seen.size(), dots.size());
        delete walk;
        EXPECT_EQ(host_heap->live_blocks(), live) << "the iterator and its storage are given back";

        host_heap->fail_after(0);
        // A new expression gives null only when the class's operator new is declared not to throw;
        // the constructor is then skipped. A throwing operator new would end in an exception here
        // instead.
        EXPECT_EQ(kind.make(list(), dots[0], dots[7]), nullptr) << "no memory: null, no throw";
        // Lifts the limit before the next kind is made. The check above is an EXPECT, so this line
        // is reached even when it fails.
        host_heap->fail_after(-1);
    }
}

TEST_F(Iterators, FollowingGroupLooksAheadWithoutMoving) {
    std::vector<Dot*> dots = add_three_groups();
    const std::vector<Group*> groups = bottom_groups(list());

    DisplayListIterator walk(&list());
    // Asked before the two checks below, which then show that looking ahead left both the group
    // and the drawable alone.
    EXPECT_EQ(walk.following_group(), groups[1]);
    EXPECT_EQ(walk.group(), groups[0]);
    EXPECT_EQ(walk.current(), dots[0]);

    // The (+, +) and (+, -) groups: the bounded look-ahead passes over (-, -).
    DisplayListBoundedIterator bounded(&list(), {0, -100, 100, 100});
    EXPECT_EQ(bounded.following_group(), groups[2]);
    EXPECT_EQ(bounded.group(), groups[0]);
}

// Walks much deeper and longer than the stacks' first room: 31 levels of interior groups, a
// level-30 group with well over a hundred children, and a bottom group of a hundred drawables.
class DeepTree : public Iterators {
protected:
    void SetUp() override {
        // Some 31 dots are used up in reaching the deepest level. The rest, about 140, cannot go
        // deeper and become siblings there.
        chain = add_deep_chain(31 + 140);
        Group* holder = holder_of(list(), chain[10]);
        Drawable* inserted = nullptr;
        for (int i = 0; i < 100; ++i) {
            Dot* dot = make_dot(0, 0);
            // Each new dot is put in front of the previous one, so `inserted` ends as the head of
            // a chain of 100 linked through next and ending in null. add_before takes the whole
            // chain in one call.
            dot->next = inserted;
            inserted = dot;
        }
        ASSERT_EQ(list().add_before(list().root_group(), chain[10], inserted, point_box(0, 0)),
                  holder);
        long_group = holder;
        ASSERT_TRUE(tree_is_sound(list()));
        ASSERT_EQ(depth_of(list().root_group()), 31);
        // The 100 new dots and chain[10] share one group although the split threshold is 1:
        // add_before puts them where the given drawable is and does not split.
        ASSERT_EQ(drawables_of(long_group).size(), 101u);
    }

    std::vector<Dot*> chain;
    Group* long_group = nullptr;
};

TEST_F(DeepTree, TheBackwardWalkGrowsItsStacksAndReturnsEveryDrawableOnce) {
    const Visits forward = brute_force(list(), kWholePlane);
    // 171 dots of the chain and the 100 put in by add_before, 271 in all.
    ASSERT_EQ(forward.size(), chain.size() + 100);
    DisplayListReverseIterator backward(&list(), kWholePlane);
    EXPECT_EQ(visits_of(backward), reversed(forward));

    // Again after a restart: init empties the stacks it grew.
    backward.init(&list(), kWholePlane);
    EXPECT_EQ(visits_of(backward), reversed(forward));

    // Every group overlaps the point; the closed ones lie inside it, the open cells do not.
    const Bounds point = point_box(0, 0);
    DisplayListReverseIterator at_the_point(&list(), point);
    EXPECT_EQ(visits_of(at_the_point), reversed(brute_force(list(), point)));
}

// Decision under test: a stack that cannot grow ends the walk (current drawable null) rather
// than going on without the entries it could not keep.
TEST_F(DeepTree, AStackThatCannotGrowEndsTheWalk) {
    const Visits full = reversed(brute_force(list(), kWholePlane));
    OlvaneHeap* host_heap = OX_DefaultHeap();
    // The number of allocations let through before one fails; 0 refuses the very first. Each value
    // has to stay below what the full walk needs, or the walk would complete and the size check
    // below fail. Larger first stacks would call for smaller numbers here.
    for (int allowed : {0, 1, 2, 3, 4, 6}) {
        SCOPED_TRACE(allowed);
        host_heap->fail_after(allowed);
        DisplayListReverseIterator backward(&list(), kWholePlane);
        // The limit is still in force during the walk, so that growth while stepping is refused as
        // well as growth in the constructor. It is lifted before the results are checked.
        const Visits visits = visits_of(backward);
        host_heap->fail_after(-1);
        EXPECT_LT(visits.size(), full.size());
        EXPECT_TRUE(std::equal(visits.begin(), visits.end(), full.begin()))
            << "what the walk returned before it ended is the start of the full walk";
        EXPECT_EQ(backward.current(), nullptr);
        EXPECT_EQ(backward.group(), nullptr);
    }
}

TEST_F(Iterators, RangeForYieldsTheWalkWithoutTheMarker) {
    std::vector<Dot*> dots = add_three_groups();
    const std::vector<Drawable*> all(dots.begin(), dots.end());
    const Bounds right_half{0, INT32_MIN, INT32_MAX, INT32_MAX};

    std::vector<Drawable*> seen;
    // The loop keeps the temporary iterator alive until it ends, so no named variable is needed.
    for (Drawable* drawable : DisplayListBoundedIterator(&list(), right_half)) {
        seen.push_back(drawable);
    }
    EXPECT_EQ(seen, drawables_in(brute_force(list(), right_half))) << "on a temporary";

    DisplayListIterator walk(&list());
    seen.clear();
    for (Drawable* drawable : walk) {
        seen.push_back(drawable);
    }
    EXPECT_EQ(seen, all) << "on an lvalue";
    // Looping moves the iterator itself and not a copy, so a second loop over it would find
    // nothing until it is restarted.
    EXPECT_EQ(walk.current(), nullptr) << "the loop used up the walk";

    seen.clear();
    for (Drawable* drawable : DisplayListReverseIterator(&list(), kWholePlane)) {
        seen.push_back(drawable);
    }
    EXPECT_EQ(seen, std::vector<Drawable*>(all.rbegin(), all.rend())) << "backward";

    seen.clear();
    for (Drawable* drawable : SubEntityIterator(dots[3], dots[4], list().root_group())) {
        seen.push_back(drawable);
    }
    EXPECT_EQ(seen, (std::vector<Drawable*>{dots[3], dots[4]})) << "a run";

    // An input iterator allows a single pass, which fits a cursor that moves the walk it came
    // from. The end is a state of the walk and not a position, hence the default sentinel.
    static_assert(std::input_iterator<DisplayListIterator::Cursor>);
    static_assert(std::sentinel_for<std::default_sentinel_t, DisplayListIterator::Cursor>);
}

TEST_F(Iterators, RangeForOverAnEmptyListYieldsNothing) {
    DisplayListIterator walk(&list());
    ASSERT_TRUE(walk.at_marker());
    int count = 0;
    // visits_of would count the marker here as one step; the range-for has to pass over it and
    // reach the end at once.
    for ([[maybe_unused]] Drawable* drawable : walk) {
        ++count;
    }
    EXPECT_EQ(count, 0);
}

// The same fixture under a suite name of its own, so these tests can be picked with a gtest
// filter.
class AddBeforeRun : public Iterators {};

// Regression: the run that finds `before` goes on past the given group's subtree, so a drawable
// of a later group was taken as lying below the group.
TEST_F(AddBeforeRun, ADrawableAfterTheGivenInteriorGroupsSubtreeIsRefused) {
    std::vector<Dot*> chain = add_deep_chain(5);
    std::vector<Dot*> later = add_dots({{-5, -5}});
    Group* subtree = list().root_group()->first_child()->sibling;
    ASSERT_FALSE(subtree->contains_drawables());
    // Makes sure that the later dot hangs directly below the root and so lies outside the subtree
    // passed to add_before.
    ASSERT_EQ(holder_of(list(), later[0])->parent, list().root_group());

    // The list refuses this dot and does not take it over, so the test keeps ownership and frees
    // it.
    std::unique_ptr<Dot> inserted(make_dot(0, 0));
    EXPECT_EQ(list().add_before(subtree, later[0], inserted.get(), point_box(0, 0)), nullptr);
    // Five dots of the chain and the one at (-5, -5): the refused dot has not been linked in
    // anywhere.
    EXPECT_EQ(all_drawables(list()).size(), 6u);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(AddBeforeRun, ADrawableSeveralLevelsBelowTheGivenGroupIsFound) {
    std::vector<Dot*> chain = add_deep_chain(6);
    add_dots({{-5, -5}});
    Group* subtree = list().root_group()->first_child()->sibling;
    Group* holder = holder_of(list(), chain[4]);
    // A plain pointer this time, because the call is expected to succeed and the list then owns
    // the dot.
    Dot* inserted = make_dot(0, 0);
    EXPECT_EQ(list().add_before(subtree, chain[4], inserted, point_box(0, 0)), holder);
    // The new dot comes directly ahead of chain[4] in the same bottom group, which now holds two
    // although the split threshold is 1.
    EXPECT_EQ(drawables_of(holder), (std::vector<Drawable*>{inserted, chain[4]}));
    EXPECT_TRUE(tree_is_sound(list()));
}

}  // namespace
}  // namespace DL::testing
