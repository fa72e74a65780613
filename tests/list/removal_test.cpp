// Removal of drawables from the group tree (by position, by pattern, by box and wholesale),
// detaching, the freeing of emptied groups, and giving a tree without an open group a new one.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dl/dot.h"
#include "dl/heap.h"
#include "dl/list_io.h"
#include "record_fixture.h"
#include "tree_helpers.h"

namespace DL {

// Boxes print as their corners in failure messages.
inline void PrintTo(const Bounds& box, std::ostream* out) {
    *out << "(" << box.min.x << ", " << box.min.y << ")-(" << box.max.x << ", " << box.max.y << ")";
}

}  // namespace DL

namespace DL::testing {
namespace {

// Both corners belong to a box, so this one reaches the lowest and the highest coordinate itself.
// A removal by this box takes in dots at INT32_MIN and INT32_MAX too.
constexpr Bounds kPlane{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
// Smaller than the plane, so that a test can tell a root box that was put back from one that was
// merely made as large as possible. It also leaves room for a search box that reaches outside the
// root, such as one ending at 2000.
constexpr Bounds kSmallRoot{-1000, -1000, 1000, 1000};

using XY = std::pair<Coord, Coord>;
using PointSet = std::multiset<XY>;

// Every drawable in these tests is a Dot or derived from one.
XY point_of(const Drawable* drawable) {
    // The cast is unchecked: a list under test that held a drawable of an unrelated class would
    // make this read undefined. CountingDot and ColorizedDot pass because the point lies in their
    // Dot part.
    const Point& point = static_cast<const Dot*>(drawable)->point;
    return {point.x, point.y};
}

// Keeps the order in which the group links its dots, unlike points_in, so a comparison with this
// result also checks the order of the links.
std::vector<XY> points_of(const Group* group) {
    std::vector<XY> points;
    for (const Drawable* drawable : drawables_of(group)) {
        points.push_back(point_of(drawable));
    }
    return points;
}

// The x coordinates of a group's dots, for trees built from dots on the diagonal x = y.
std::vector<Coord> diagonal_of(const Group* group) {
    std::vector<Coord> xs;
    for (const Drawable* drawable : drawables_of(group)) {
        xs.push_back(point_of(drawable).first);
    }
    return xs;
}

// A multiset forgets the order of the tree but keeps duplicates: two dots at (0, 0) count as two,
// and losing one of them shows up in a comparison.
PointSet points_in(const DisplayList& list) {
    PointSet points;
    for (const Drawable* drawable : all_drawables(list)) {
        points.insert(point_of(drawable));
    }
    return points;
}

// The first dot of the tree at (x, y), or null.
Dot* dot_at(const DisplayList& list, Coord x, Coord y) {
    for (Drawable* drawable : all_drawables(list)) {
        if (point_of(drawable) == XY{x, y}) {
            return static_cast<Dot*>(drawable);
        }
    }
    // Null is a real answer here. take_dot checks for it before it looks for the group that holds
    // the dot.
    return nullptr;
}

// Adds a dot at (x, y) with its point as its box and answers the group that took it; a dot the
// list refuses is deleted.
Group* add_or_delete_dot(DisplayList& list, Coord x, Coord y) {
    Dot* dot = make_dot(x, y);
    Group* taken = list.add(dot, point_box(x, y));
    // A null answer from add means the list did not take the dot, so it still belongs to this
    // function. Leaving it alive would also upset the tests that compare live_dots before and
    // after. Once a group has taken the dot, the list owns it and it must not be deleted here.
    if (!taken) {
        delete dot;
    }
    return taken;
}

// Dots live on the default heap; every dot deleted gives one block back.
std::uint64_t live_dots() {
    // The figure covers whatever lives on that heap, so the tests compare two readings and do not
    // rely on the absolute number. Groups are counted apart from dots, through the fixture's own
    // heap.
    return OX_DefaultHeap()->live_blocks();
}

// There is no default case, so a compiler can warn when an enumerator is added and not named here.
// The text after the switch serves values outside the enumeration.
const char* class_name(GroupClass group_class) {
    switch (group_class) {
        case GroupClass::interior:
            return "interior";
        case GroupClass::bottom:
            return "bottom";
        case GroupClass::open:
            return "open";
    }
    return "?";
}

// Writes the group's own line first and then calls itself for the children, in link order, one
// step deeper. Two trees with the same groups linked in another order therefore give different
// texts. Addresses are printed so that a group freed and replaced by an equal one at another
// address counts as a change.
void describe_group(const Group* group, int depth, std::ostream& out) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << class_name(group->group_class())
        << " " << static_cast<const void*>(group) << " level " << group->get_level() << " box ";
    PrintTo(group->bounds, &out);
    // An interior group ends in a child and the other classes end in a drawable, so
    // contains_drawables decides which of the two links may be asked for. Both arms are cast to
    // the same pointer type because the conditional needs one common type.
    out << " flags " << group->flags << " last "
        << static_cast<const void*>(group->contains_drawables()
                                        ? static_cast<const void*>(group->last_drawable())
                                        : static_cast<const void*>(group->last_child()));
    for (const Drawable* drawable : drawables_of(group)) {
        const XY point = point_of(drawable);
        out << " " << static_cast<const void*>(drawable) << "(" << point.first << ", "
            << point.second << ")";
    }
    out << "\n";
    for (const Group* child : children_of(group)) {
        describe_group(child, depth + 1, out);
    }
}

// Everything a removal or a reopening could change: every group with its class, address, level,
// box, flags and drawables, and the list's open group with its count.
std::string describe(const DisplayList& list) {
    // The text is meant to be compared with another one taken from the same list in the same run.
    // It holds addresses, so it cannot be compared between two lists or with a fixed string.
    std::ostringstream out;
    out << "open group " << static_cast<const void*>(list.open_group()) << " holding "
        << list.open_drawable_count() << "\n";
    if (list.root_group()) {
        describe_group(list.root_group(), 0, out);
    }
    return out.str();
}

// A search for a Dot at (x, y), with that point as its box. Not copyable: the search points at
// the pattern it holds.
class Pattern {
public:
    // The box is just the point, so the search leads to the place where add_or_delete_dot put a
    // dot with the same coordinates. With leave_in_list false the match is taken out; with true it
    // stays linked.
    Pattern(Coord x, Coord y, bool leave_in_list = false)
        : dot(OL_RGB32{0}, Point(x, y)), search{&dot, dot.type(), point_box(x, y), leave_in_list} {}
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Must be declared before `search`: members are initialised in the order of declaration, and
    // the search's initialiser takes this dot's address and calls its type().
    Dot dot;
    // Detaching writes to this: when a drawable is handed back, search.drawable names it in place
    // of the pattern's own dot. A Pattern is therefore made anew for each search.
    Search search;
};

// A dot that counts how often its bounds are computed, to tell which groups a removal by box
// looked into.
class CountingDot : public Dot {
public:
    // The dots of one tree share a counter that belongs to the test, so the number is a total over
    // the tree and does not tell which dot was asked.
    CountingDot(Coord x, Coord y, int* calls)
        : Dot(OL_RGB32{0x445566}, Point(x, y)), m_calls(calls) {}

    void add_bounds(Bounds& box) const override {
        // Raises the counter and not the pointer. The method is const, which protects the pointer
        // itself but not the int it points at. The call is then passed on to Dot, so the boxes
        // computed in the tree stay correct.
        ++*m_calls;
        Dot::add_bounds(box);
    }

private:
    int* m_calls;
};

// --- Trees the tests start from ---------------------------------------------------------------

// Dots (10, 10) to (15, 15) with a threshold of 3: the fourth dot splits the root, so
//   root -> (closed [10, 11, 12], open [13, 14, 15]).
void build_two_groups(DisplayList& list) {
    for (Coord c = 10; c <= 15; ++c) {
        // A failed ASSERT leaves just this function, not the test that called it. Callers wrap the
        // builder in ASSERT_NO_FATAL_FAILURE so that they do not go on with a half-built tree. The
        // same holds for the other builders here.
        ASSERT_NE(add_or_delete_dot(list, c, c), nullptr);
    }
    const std::vector<Group*> children = children_of(list.root_group());
    ASSERT_EQ(children.size(), 2u);
    // The shape is checked in full because the tests below name dots by value and expect 10, 11
    // and 12 in the closed group and 13, 14 and 15 in the open one.
    ASSERT_EQ(diagonal_of(children[0]), (std::vector<Coord>{10, 11, 12}));
    ASSERT_FALSE(children[0]->is_open());
    ASSERT_EQ(diagonal_of(children[1]), (std::vector<Coord>{13, 14, 15}));
    ASSERT_TRUE(children[1]->is_open());
    ASSERT_TRUE(tree_is_sound(list));
}

// Dots (10, 10) to (13, 13) with a threshold of 1: each dot splits the open group of the one
// before, one level deeper each time, so
//   root -> (b1 [10], i1 -> (b2 [11], i2 -> (b3 [12], o3 [13], open)))
struct Diagonal {
    // The pointers are borrowed from the list. A removal that frees a group leaves its pointer
    // here dangling, so after a removal a test may dereference just those groups it knows to have
    // survived.
    Group* root = nullptr;
    Group* b1 = nullptr;
    Group* i1 = nullptr;
    Group* b2 = nullptr;
    Group* i2 = nullptr;
    Group* b3 = nullptr;
    Group* o3 = nullptr;
};

void build_diagonal(DisplayList& list, Diagonal& tree) {
    // The shape depends on this threshold, which the caller must have set before making the list.
    // With 3, for instance, the four dots would give one closed group and one open group, and the
    // checks below would fail in a less telling way.
    ASSERT_EQ(list.split_threshold(), 1);
    for (Coord c = 10; c <= 13; ++c) {
        ASSERT_NE(add_or_delete_dot(list, c, c), nullptr);
    }
    // The groups are read back after the last dot is in, since each split rearranges the lower end
    // of the tree. At each step the first child is the closed group and the second is the way
    // down.
    tree.root = list.root_group();
    const std::vector<Group*> top = children_of(tree.root);
    ASSERT_EQ(top.size(), 2u);
    tree.b1 = top[0];
    tree.i1 = top[1];
    const std::vector<Group*> middle = children_of(tree.i1);
    ASSERT_EQ(middle.size(), 2u);
    tree.b2 = middle[0];
    tree.i2 = middle[1];
    const std::vector<Group*> bottom = children_of(tree.i2);
    ASSERT_EQ(bottom.size(), 2u);
    tree.b3 = bottom[0];
    tree.o3 = bottom[1];
    ASSERT_EQ(diagonal_of(tree.b1), std::vector<Coord>{10});
    ASSERT_EQ(diagonal_of(tree.b2), std::vector<Coord>{11});
    ASSERT_EQ(diagonal_of(tree.b3), std::vector<Coord>{12});
    ASSERT_EQ(diagonal_of(tree.o3), std::vector<Coord>{13});
    // The root is at level 0 and i1 at level 1, so o3 is at level 3. The reopening test relies on
    // this when it expects the new group below i2 at level 3.
    ASSERT_EQ(tree.i2->get_level(), 2);
    ASSERT_TRUE(tree.o3->is_open());
    ASSERT_TRUE(tree_is_sound(list));
}

// Counting dots p0..p9 at (100 + 10 i, 100 + 10 i) and n0..n2 at (-100 - i, -100 - i), threshold 4:
//   root -> (b_a [p0..p3],
//            i   -> (b_b [p4..p7], b_c [p8, p9]),   box (140, 140)-(190, 190)
//            o   [n0, n1, n2])                      open, the (-, -) quadrant
struct CountingTree {
    // Five groups hang below the root, three of them in the subtree of i when i itself is counted.
    // The expected numbers of freed groups in the tests come from this. As in Diagonal, the
    // pointers are borrowed and dangle once their group is freed.
    Group* root = nullptr;
    Group* b_a = nullptr;
    Group* i = nullptr;
    Group* b_b = nullptr;
    Group* b_c = nullptr;
    Group* o = nullptr;
};

void build_counting_tree(DisplayList& list, int* calls, CountingTree& tree) {
    ASSERT_EQ(list.split_threshold(), 4);
    for (Coord i = 0; i < 10; ++i) {
        // Runs from 100 to 190 in steps of 10, so that a box edge such as 150 or 1000 can cut or
        // clear a group without ambiguity. The ten dots lie in the (+, +) quadrant and the three
        // that follow in the opposite one.
        const Coord c = 100 + 10 * i;
        ASSERT_NE(list.add(new CountingDot(c, c, calls), point_box(c, c)), nullptr);
    }
    for (Coord i = 0; i < 3; ++i) {
        const Coord c = -100 - i;
        ASSERT_NE(list.add(new CountingDot(c, c, calls), point_box(c, c)), nullptr);
    }
    tree.root = list.root_group();
    const std::vector<Group*> top = children_of(tree.root);
    ASSERT_EQ(top.size(), 3u);
    tree.b_a = top[0];
    tree.i = top[1];
    tree.o = top[2];
    const std::vector<Group*> below = children_of(tree.i);
    ASSERT_EQ(below.size(), 2u);
    tree.b_b = below[0];
    tree.b_c = below[1];
    ASSERT_EQ(diagonal_of(tree.b_a), (std::vector<Coord>{100, 110, 120, 130}));
    ASSERT_EQ(diagonal_of(tree.b_b), (std::vector<Coord>{140, 150, 160, 170}));
    ASSERT_EQ(diagonal_of(tree.b_c), (std::vector<Coord>{180, 190}));
    ASSERT_EQ(diagonal_of(tree.o), (std::vector<Coord>{-100, -101, -102}));
    // This group is closed, so its box fits its dots, 140 to 190. The test that removes exactly
    // this box depends on that. The open group o, in contrast, still has the box of its whole
    // cell, as checked below.
    ASSERT_EQ(tree.i->bounds, Bounds(140, 140, 190, 190));
    ASSERT_TRUE(tree.o->is_open());
    ASSERT_EQ(tree.o->bounds, Bounds(INT32_MIN, INT32_MIN, -1, -1));
    ASSERT_TRUE(tree_is_sound(list));
}

// --- Taking one drawable out ------------------------------------------------------------------

enum class Way { by_position, by_pattern, by_detaching };
// Tests loop over this to put the three ways through the same expectations. A new enumerator has
// to be added here and in way_name and take_dot.
constexpr Way kWays[] = {Way::by_position, Way::by_pattern, Way::by_detaching};

const char* way_name(Way way) {
    switch (way) {
        case Way::by_position:
            return "remove by position";
        case Way::by_pattern:
            return "remove_matching";
        case Way::by_detaching:
            return "detach_matching";
    }
    return "?";
}

// Both members stay null when the dot is not in the tree. The two ways that delete the dot also
// leave handed_back null, so a caller may delete it without asking which way was used. A detached
// dot belongs to the caller.
struct Taken {
    Group* ended = nullptr;           // what the operation answered
    Drawable* handed_back = nullptr;  // detaching: the drawable the search now names
};

// Takes the dot at (x, y) out of the list: by position (its group's remove, given its
// predecessor), by pattern (remove_matching on the root) or by detaching it (detach_matching on
// the root).
Taken take_dot(DisplayList& list, Way way, Coord x, Coord y) {
    Taken taken;
    switch (way) {
        case Way::by_position: {
            Dot* dot = dot_at(list, x, y);
            // A group's remove acts on the drawables it holds itself, and an interior group's
            // remove does nothing, so the holder has to be found first. An unknown point gives a
            // null dot, then a null holder, and nothing is removed.
            Group* holder = dot ? holder_of(list.root_group(), dot) : nullptr;
            if (holder) {
                // The predecessor is looked up just before the call, since remove is told which
                // link to mend and a stale predecessor would mend the wrong one.
                taken.ended = holder->remove(dot, predecessor_in(holder, dot));
            }
            break;
        }
        case Way::by_pattern: {
            Pattern pattern(x, y);
            taken.ended = list.root_group()->remove_matching(pattern.search);
            break;
        }
        case Way::by_detaching: {
            Pattern pattern(x, y);
            taken.ended = list.root_group()->detach_matching(pattern.search);
            // A search that found nothing still names the pattern's dot, which dies at the end of
            // this block. Without the comparison the caller would be given a dangling pointer and
            // might delete it.
            if (pattern.search.drawable != &pattern.dot) {
                taken.handed_back = pattern.search.drawable;
            }
            break;
        }
    }
    return taken;
}

// Tests on this fixture change `setup` before they first call list(), so that the threshold and
// root box apply to that list. Tests that run through a table make a DisplayList of their own for
// each row instead.
class Removal : public RecordFixture {};

// Six positions times three ways give eighteen runs, each on a new tree. Taking out the first, a
// middle or the last dot mends a different link: the group's first link, the `next` of the dot
// before, or the group's last link as well.
TEST_F(Removal, TakingOneOfSeveralDrawablesKeepsTheGroupAndMendsItsLinks) {
    struct Row {
        const char* name;
        Coord removed;
        std::vector<Coord> left;
    };
    const Row rows[] = {
        {"first of a closed group", 10, {11, 12}},  {"middle of a closed group", 11, {10, 12}},
        {"last of a closed group", 12, {10, 11}},   {"first of the open group", 13, {14, 15}},
        {"middle of the open group", 14, {13, 15}}, {"last of the open group", 15, {13, 14}},
    };
    setup.split_threshold = 3;
    for (const Row& row : rows) {
        for (Way way : kWays) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(way_name(way));
            DisplayList tree(setup);
            ASSERT_NO_FATAL_FAILURE(build_two_groups(tree));
            Dot* dot = dot_at(tree, row.removed, row.removed);
            // The holder is found while the dot is still in the tree. Afterwards the dot may be
            // deleted, and its address serves for comparison alone.
            Group* holder = holder_of(tree.root_group(), dot);
            const bool open = holder->is_open();
            // Groups come from the fixture's heap and dots from the default heap, so the two
            // readings separate a freed group from a deleted dot.
            const std::uint64_t groups_before = heap.live_blocks();
            const std::uint64_t dots_before = live_dots();

            const Taken taken = take_dot(tree, way, row.removed, row.removed);

            EXPECT_EQ(taken.ended, holder);
            EXPECT_EQ(diagonal_of(holder), row.left);
            // Walking the `next` links, as diagonal_of does, would not notice a last link that
            // still points at the dot taken out. After 15 goes, for example, the last drawable has
            // to be 14.
            EXPECT_EQ(point_of(holder->last_drawable()).first, row.left.back());
            EXPECT_EQ(heap.live_blocks(), groups_before) << "no group is freed";
            // The count belongs to the open group, which starts with three dots. Taking 14 lowers
            // it to 2; taking 11 from the closed group leaves it at 3.
            EXPECT_EQ(tree.open_drawable_count(), open ? 2 : 3);
            if (way == Way::by_detaching) {
                ASSERT_EQ(taken.handed_back, dot);
                EXPECT_EQ(live_dots(), dots_before) << "a detached dot is not deleted";
                // If the count shows that the dot was deleted after all, reading its `next` or
                // deleting it again would touch freed memory. The check above has then already
                // recorded the failure, and the test can go on.
                if (live_dots() == dots_before) {
                    EXPECT_EQ(dot->next, nullptr);
                    delete taken.handed_back;
                }
            }
            // Holds for the three ways alike, because the branch above deletes the detached dot
            // itself.
            EXPECT_EQ(live_dots(), dots_before - 1);
            EXPECT_TRUE(tree_is_sound(tree));
            if (open) {
                // The next drawable is linked after the new last one.
                ASSERT_EQ(add_or_delete_dot(tree, 16, 16), holder);
                // The open group went from three dots to two, so the dot at 16 brings it back to
                // the threshold of 3 without a split and the same group takes it. A last link left
                // wrong by the removal would lose or misplace this dot.
                std::vector<Coord> extended = row.left;
                extended.push_back(16);
                EXPECT_EQ(diagonal_of(holder), extended);
                EXPECT_TRUE(tree_is_sound(tree));
            }
        }
    }
}

// Two answers are told apart. A group's own remove ends at the nearest ancestor that survives. The
// searches from the root end at the freed group's next sibling if it had one, and otherwise at
// that same ancestor. Taking 10 by position gives the root, by pattern i1.
TEST_F(Removal, TakingAGroupsOnlyDrawableFreesItAndEveryAncestorLeftEmptyButNotTheRoot) {
    struct Row {
        const char* name;
        std::vector<Coord> taken_first;  // removed by pattern beforehand, in order
        Coord removed;
        Group* Diagonal::*by_position;  // where the group's remove ends: the surviving ancestor
        Group* Diagonal::*by_pattern;   // where remove_matching and detach_matching end: the
                                        // emptied group's former sibling, else the survivor
        std::uint64_t groups_freed;
        // False as soon as o3 is gone, which happens in the rows that take 13, be it beforehand or
        // as the dot under test. Nothing opens a new group by itself.
        bool open_group_left;
    };
    // The last rows build on earlier removals. Taking 13 frees o3 and taking 11 frees b2, so 12 is
    // then the one dot below i1; taking it frees b3, i2 and i1, three groups, and ends at the
    // root, which still has b1. In the last row 13, 12 and 11 have already cleared the rest, so
    // just b1 is freed.
    const Row rows[] = {
        {"closed child of the root, followed by an interior sibling",
         {},
         10,
         &Diagonal::root,
         &Diagonal::i1,
         1,
         true},
        {"closed group one level down, followed by an interior sibling",
         {},
         11,
         &Diagonal::i1,
         &Diagonal::i2,
         1,
         true},
        {"closed group followed by the open group", {}, 12, &Diagonal::i2, &Diagonal::o3, 1, true},
        {"the open group, which has no sibling", {}, 13, &Diagonal::i2, &Diagonal::i2, 1, false},
        {"the emptied parent goes too", {13}, 12, &Diagonal::i1, &Diagonal::i1, 2, false},
        {"emptied ancestors go up to the root",
         {13, 11},
         12,
         &Diagonal::root,
         &Diagonal::root,
         3,
         false},
        {"the last drawable leaves an empty root",
         {13, 12, 11},
         10,
         &Diagonal::root,
         &Diagonal::root,
         1,
         false},
    };
    setup.split_threshold = 1;
    for (const Row& row : rows) {
        for (Way way : kWays) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(way_name(way));
            DisplayList list_under_test(setup);
            Diagonal tree;
            ASSERT_NO_FATAL_FAILURE(build_diagonal(list_under_test, tree));
            PointSet left = points_in(list_under_test);
            for (Coord c : row.taken_first) {
                Pattern pattern(c, c);
                ASSERT_NE(tree.root->remove_matching(pattern.search), nullptr);
                // Erases through an iterator so that one entry goes; erasing by value would drop
                // every equal entry. The point must be present, since erasing the end iterator is
                // undefined, and these dots are known to be in the tree.
                left.erase(left.find({c, c}));
            }
            left.erase(left.find({row.removed, row.removed}));
            Dot* dot = dot_at(list_under_test, row.removed, row.removed);
            ASSERT_NE(dot, nullptr);
            // Read after the preparing removals, so that the differences below cover just the
            // removal under test.
            const std::uint64_t groups_before = heap.live_blocks();
            const std::uint64_t dots_before = live_dots();

            const Taken taken = take_dot(list_under_test, way, row.removed, row.removed);

            // The rows hold pointers to members because the groups do not exist when the table is
            // written. The chosen member is read from the tree of this run.
            Group* expected = tree.*(way == Way::by_position ? row.by_position : row.by_pattern);
            EXPECT_EQ(taken.ended, expected);
            EXPECT_EQ(list_under_test.root_group(), tree.root) << "the root is never deleted";
            // The numbers are unsigned. Should the count of groups have grown, the difference
            // wraps to a huge value and the comparison still fails.
            EXPECT_EQ(groups_before - heap.live_blocks(), row.groups_freed);
            EXPECT_EQ(list_under_test.open_group() != nullptr, row.open_group_left);
            EXPECT_EQ(points_in(list_under_test), left);
            if (way == Way::by_detaching) {
                ASSERT_EQ(taken.handed_back, dot);
                EXPECT_EQ(live_dots(), dots_before) << "a detached dot is not deleted";
                if (live_dots() == dots_before) {
                    EXPECT_EQ(dot->next, nullptr);
                    delete taken.handed_back;
                }
            }
            EXPECT_EQ(live_dots(), dots_before - 1);
            EXPECT_TRUE(tree_is_sound(list_under_test));
        }
    }
}

// The root is the exception to the freeing of emptied groups: a group below it that loses its last
// dot is deleted, while the root stays and, if it was open, goes on taking drawables.
TEST_F(Removal, TakingTheOnlyDrawableOfAnOpenRootLeavesItOpenAndAnswersIt) {
    for (Way way : kWays) {
        SCOPED_TRACE(way_name(way));
        DisplayList tree(setup);
        Group* root = tree.root_group();
        ASSERT_EQ(add_or_delete_dot(tree, 5, 5), root);

        const Taken taken = take_dot(tree, way, 5, 5);
        // Null for the two ways that have already deleted the dot, and deleting null does nothing.
        delete taken.handed_back;

        EXPECT_EQ(taken.ended, root);
        EXPECT_EQ(tree.root_group(), root);
        EXPECT_TRUE(root->is_open());
        EXPECT_EQ(tree.open_group(), &root->as_open());
        EXPECT_EQ(tree.open_drawable_count(), 0);
        // Both ends have to be cleared. A last link left pointing at the deleted dot would be
        // followed when the dot at (6, 6) is added.
        EXPECT_EQ(root->first_drawable(), nullptr);
        EXPECT_EQ(root->last_drawable(), nullptr);
        EXPECT_TRUE(tree_is_sound(tree));
        EXPECT_EQ(add_or_delete_dot(tree, 6, 6), root) << "the empty root still takes drawables";
        EXPECT_EQ(diagonal_of(root), std::vector<Coord>{6});
    }
}

TEST_F(Removal, AnInteriorGroupsRemoveDoesNothingAndAnswersNull) {
    setup.split_threshold = 1;
    Diagonal tree;
    ASSERT_NO_FATAL_FAILURE(build_diagonal(list(), tree));
    const std::string before = describe(list());
    const std::uint64_t dots_before = live_dots();
    // This dot lies below the three groups tried, but none of them holds it directly. The calls
    // therefore show that an interior group does not pass the removal on to its children.
    Drawable* dot = tree.b3->first_drawable();
    for (Group* interior : {tree.root, tree.i1, tree.i2}) {
        EXPECT_EQ(interior->remove(dot, nullptr), nullptr);
    }
    // The text holds addresses, boxes, flags and counts, so this covers the links as well as the
    // set of dots.
    EXPECT_EQ(describe(list()), before);
    EXPECT_EQ(live_dots(), dots_before);
}

TEST_F(Removal, LeaveInListFindsTheMatchCountsTheGroupAgainAndMovesNothing) {
    struct Row {
        const char* name;
        Coord at;
    };
    const Row rows[] = {{"a drawable of a closed group", 11}, {"a drawable of the open group", 14}};
    setup.split_threshold = 3;
    for (const Row& row : rows) {
        for (Way way : {Way::by_pattern, Way::by_detaching}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(way_name(way));
            DisplayList tree(setup);
            ASSERT_NO_FATAL_FAILURE(build_two_groups(tree));
            // Found before the links are spoiled below, so the lookup still works on a sound tree.
            Group* holder = holder_of(tree.root_group(), dot_at(tree, row.at, row.at));
            const std::vector<Drawable*> drawables = drawables_of(holder);
            // Spoil what the recount restores: the last link, and the open group's count.
            holder->last_item = holder->first_item;
            if (holder->is_open()) {
                // The count now says 2 while the group holds 13, 14 and 15. Just the open group
                // has such a count, so there is nothing to spoil for a closed one.
                tree.decrement_open_drawables();
            }
            const std::uint64_t dots_before = live_dots();

            // take_dot is not used here, as its patterns ask for the match to be taken out.
            Pattern pattern(row.at, row.at, /*leave_in_list=*/true);
            Group* ended = way == Way::by_pattern
                               ? tree.root_group()->remove_matching(pattern.search)
                               : tree.root_group()->detach_matching(pattern.search);

            EXPECT_EQ(ended, holder);
            // Compares addresses and not just points, so the same objects have to be linked in the
            // same order as before.
            EXPECT_EQ(drawables_of(holder), drawables);
            EXPECT_EQ(holder->last_item, drawables.back());
            // The number is 3 in both rows for different reasons. With 14 the recount raises it
            // from the spoiled 2; with 11 the open group is another one and its count was not
            // touched.
            EXPECT_EQ(tree.open_drawable_count(), 3);
            EXPECT_EQ(pattern.search.drawable, &pattern.dot) << "nothing is handed back";
            EXPECT_EQ(live_dots(), dots_before);
            EXPECT_TRUE(tree_is_sound(tree));
        }
    }
}

TEST_F(Removal, ASearchThatFindsNothingAnswersNullAndChangesNothing) {
    struct Row {
        const char* name;
        // The point and the box are given separately because the search uses them for different
        // things: the box chooses the way down the tree, and the pattern is compared with the
        // drawables found there. Some rows have a point that matches and a box that leads nowhere.
        Point at;  // the pattern's point
        Bounds box;
        bool other_class;  // the pattern is a ColorizedDot, which no Dot matches
    };
    // root (-1000, -1000)-(1000, 1000) -> (closed (10, 10)-(12, 12), open (0, 0)-(max, max))
    const Row rows[] = {
        {"no drawable at the point", {20, 20}, point_box(20, 20), false},
        {"a drawable of another class at the point", {13, 13}, point_box(13, 13), true},
        {"the box reaches outside the root's box", {13, 13}, {13, 13, 2000, 2000}, false},
        {"a matching dot, but the box lies inside no child's box",
         {10, 10},
         {-1, -1, 10, 10},
         false},
        {"a matching dot, but the box lies between the children",
         {10, 10},
         point_box(-5, -5),
         false},
    };
    setup.split_threshold = 3;
    setup.root_bounds = kSmallRoot;
    // One tree serves the ten searches, since none of them may change it. A search that did would
    // also make the rows after it fail.
    ASSERT_NO_FATAL_FAILURE(build_two_groups(list()));
    const std::string before = describe(list());
    const std::uint64_t dots_before = live_dots();
    for (const Row& row : rows) {
        for (Way way : {Way::by_pattern, Way::by_detaching}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(way_name(way));
            Dot dot_pattern(OL_RGB32{0}, row.at);
            ColorizedDot colorized_pattern(OL_RGB32{0}, row.at, OL_RGB32{0x112233});
            // The two patterns have different classes, and the conditional needs one type for both
            // arms. The cast turns the first into a Drawable pointer and the second then converts
            // by itself.
            Drawable* pattern =
                row.other_class ? static_cast<Drawable*>(&colorized_pattern) : &dot_pattern;
            Search search{pattern, pattern->type(), row.box, false};
            Group* ended = way == Way::by_pattern ? list().root_group()->remove_matching(search)
                                                  : list().root_group()->detach_matching(search);
            EXPECT_EQ(ended, nullptr);
            // A detaching that failed must leave the search naming the pattern, because callers
            // such as take_dot take any other value for a drawable that is now theirs.
            EXPECT_EQ(search.drawable, pattern);
            EXPECT_EQ(describe(list()), before);
            EXPECT_EQ(live_dots(), dots_before);
        }
    }
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(Removal, ADetachedDrawableBelongsToTheCallerAndCanBeAddedAgain) {
    setup.split_threshold = 3;
    ASSERT_NO_FATAL_FAILURE(build_two_groups(list()));
    Group* open = list().open_group();
    Dot* middle = dot_at(list(), 14, 14);
    const std::uint64_t dots_before = live_dots();

    Pattern pattern(14, 14);
    EXPECT_EQ(list().root_group()->detach_matching(pattern.search), open);
    ASSERT_EQ(pattern.search.drawable, middle);
    // The detached dot must not carry its old link to 15. If it did, adding it again at the end
    // would tie the chain into a loop.
    EXPECT_EQ(middle->next, nullptr);
    EXPECT_EQ(live_dots(), dots_before);
    EXPECT_EQ(list().open_drawable_count(), 2);
    EXPECT_TRUE(tree_is_sound(list()));

    EXPECT_EQ(list().add(middle, point_box(14, 14)), open);
    // The dot returns at the end and not to its old place between 13 and 15: add links a drawable
    // after the last one.
    EXPECT_EQ(diagonal_of(open), (std::vector<Coord>{13, 15, 14}));
    EXPECT_EQ(list().open_drawable_count(), 3);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(Removal, WithoutAnOpenGroupTheListRefusesDrawablesUntilTheRootReopens) {
    struct Row {
        const char* name;
        // The table's lambdas capture nothing, which lets them convert to a plain function
        // pointer.
        void (*lose_open_group)(DisplayList& list);
    };
    // root -> (closed [10, 11, 12], open [13])
    const Row rows[] = {
        {"its last drawable removed by position",
         [](DisplayList& list) { take_dot(list, Way::by_position, 13, 13); }},
        {"its last drawable removed by pattern",
         [](DisplayList& list) { take_dot(list, Way::by_pattern, 13, 13); }},
        {"its last drawable detached",
         [](DisplayList& list) { delete take_dot(list, Way::by_detaching, 13, 13).handed_back; }},
        {"its cell removed by box",
         [](DisplayList& list) {
             // The level-one cell around (13, 13) is the quadrant from (0, 0) up to the highest
             // coordinates, so this box also holds the closed group with 10, 11 and 12 and the
             // tree ends up empty. The next row, whose box is the point alone, leaves those three.
             list.root_group()->remove_bounded(Group::cell_bounds(point_box(13, 13), 1));
         }},
        {"its drawables removed by box",
         [](DisplayList& list) { list.root_group()->remove_bounded(point_box(13, 13)); }},
        {"everything removed", [](DisplayList& list) { list.root_group()->remove_all(); }},
    };
    setup.split_threshold = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList tree(setup);
        for (Coord c = 10; c <= 13; ++c) {
            ASSERT_NE(add_or_delete_dot(tree, c, c), nullptr);
        }
        ASSERT_EQ(diagonal_of(tree.open_group()), std::vector<Coord>{13});
        row.lose_open_group(tree);
        ASSERT_EQ(tree.open_group(), nullptr);
        EXPECT_TRUE(tree_is_sound(tree));
        // Taken after the open group is lost, as the rows leave different dots behind. It serves
        // to show that the refused add changes nothing.
        const PointSet left = points_in(tree);

        // The pointer owns the dot while the list refuses it: add is given the bare address and
        // leaves the dot with its caller. For the second attempt release() hands it over, because
        // the list owns what it has taken.
        std::unique_ptr<Dot> refused(make_dot(14, 14));
        EXPECT_EQ(tree.add(refused.get(), point_box(14, 14)), nullptr);
        EXPECT_EQ(points_in(tree), left);

        ASSERT_TRUE(tree.root_group()->create_open_bottom_group(&tree));
        EXPECT_TRUE(tree_is_sound(tree));
        Group* taken = tree.add(refused.release(), point_box(14, 14));
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken, tree.open_group());
        EXPECT_TRUE(tree_is_sound(tree));
    }
}

// --- Removal by box -----------------------------------------------------------------------------

enum class BoxCall { worker, remove_bounded };

// Counting the calls of add_bounds shows how the removal went about its work, which the remaining
// dots alone would not. A group wholly inside the box goes without a look at its drawables, a
// group that does not meet the box is skipped, and in a group that is cut each drawable's bounds
// are computed once.
TEST_F(Removal, ByBoxDeletesWholeSubtreesUnvisitedAndLooksOnlyIntoGroupsThatOverlap) {
    struct Row {
        const char* name;
        Bounds box;
        int bounds_computed;  // one per drawable of the groups that merely overlap the box
        std::vector<Coord> left;
        bool open_group_left;
    };
    const std::vector<Coord> negatives = {-100, -101, -102};
    // Take the box from (150, 150) to (1000, 1000). It misses b_a and cuts b_b, whose four dots
    // are measured: 140 stays and 150, 160 and 170 go. The box of b_c, 180 to 190, lies inside, so
    // it goes unmeasured. That makes 4 calls and eight dots left.
    const Row rows[] = {
        {"the (+, +) quadrant, which holds b_a and i whole",
         {0, 0, INT32_MAX, INT32_MAX},
         0,
         negatives,
         true},
        {"exactly the box of the subtree i",
         {140, 140, 190, 190},
         0,
         {100, 110, 120, 130, -100, -101, -102},
         true},
        {"cutting b_b and holding b_c whole",
         {150, 150, 1000, 1000},
         4,
         {100, 110, 120, 130, 140, -100, -101, -102},
         true},
        {"the open group's cell",
         {INT32_MIN, INT32_MIN, -1, -1},
         0,
         {100, 110, 120, 130, 140, 150, 160, 170, 180, 190},
         false},
        {"part of the open group",
         {-101, -101, -100, -100},
         3,
         {100, 110, 120, 130, 140, 150, 160, 170, 180, 190, -102},
         true},
        {"a box that meets no group",
         {50, -50, 60, -40},
         0,
         {100, 110, 120, 130, 140, 150, 160, 170, 180, 190, -100, -101, -102},
         true},
        {"the whole plane", kPlane, 0, {}, false},
    };
    setup.split_threshold = 4;
    for (const Row& row : rows) {
        for (BoxCall call : {BoxCall::worker, BoxCall::remove_bounded}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(call == BoxCall::worker ? "remove_bounded_worker" : "remove_bounded");
            DisplayList list_under_test(setup);
            int calls = 0;
            CountingTree tree;
            ASSERT_NO_FATAL_FAILURE(build_counting_tree(list_under_test, &calls, tree));
            const std::uint64_t dots_before = live_dots();

            // Cleared after the building, so that whatever calls were needed to make and check the
            // tree do not count.
            calls = 0;
            if (call == BoxCall::worker) {
                tree.root->remove_bounded_worker(row.box);
            } else {
                tree.root->remove_bounded(row.box);
            }
            // Kept before the checks below, which walk the tree and could raise the counter
            // themselves.
            const int computed = calls;

            EXPECT_EQ(computed, row.bounds_computed);
            PointSet expected;
            for (Coord c : row.left) {
                expected.insert({c, c});
            }
            EXPECT_EQ(points_in(list_under_test), expected);
            // The tree starts with 13 dots, ten in the (+, +) quadrant and three opposite.
            // Checking the heap as well as the tree catches a dot that was unlinked but not
            // deleted.
            EXPECT_EQ(dots_before - live_dots(), 13 - row.left.size());
            EXPECT_EQ(list_under_test.root_group(), tree.root);
            EXPECT_EQ(list_under_test.open_group() != nullptr, row.open_group_left);
            EXPECT_TRUE(tree_is_sound(list_under_test));
        }
    }
}

TEST_F(Removal, ByBoxOnAGroupDeletesItWhenItIsEmptiedButNeverTheRoot) {
    struct Row {
        const char* name;
        Group* CountingTree::*target;
        Bounds box;
        std::uint64_t groups_freed;
        std::vector<Coord> left;
        bool open_group_left;
    };
    // The freed groups follow from the shape: emptying i takes i, b_b and b_c, which makes 3, and
    // emptying the root takes b_a, i, b_b, b_c and o, which makes 5, with the root itself kept. A
    // box ending at 120 leaves the dot at 130, so b_a stays.
    const Row rows[] = {
        {"an interior group emptied by the box",
         &CountingTree::i,
         {0, 0, 1000, 1000},
         3,
         {100, 110, 120, 130, -100, -101, -102},
         true},
        {"a closed group emptied by the box",
         &CountingTree::b_a,
         {100, 100, 130, 130},
         1,
         {140, 150, 160, 170, 180, 190, -100, -101, -102},
         true},
        {"a closed group that keeps a drawable",
         &CountingTree::b_a,
         {100, 100, 120, 120},
         0,
         {130, 140, 150, 160, 170, 180, 190, -100, -101, -102},
         true},
        {"the open group emptied by the box",
         &CountingTree::o,
         kPlane,
         1,
         {100, 110, 120, 130, 140, 150, 160, 170, 180, 190},
         false},
        {"the root emptied by the box", &CountingTree::root, kPlane, 5, {}, false},
    };
    setup.split_threshold = 4;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList list_under_test(setup);
        int calls = 0;
        CountingTree tree;
        ASSERT_NO_FATAL_FAILURE(build_counting_tree(list_under_test, &calls, tree));
        // After the call the target may be gone, so the checks go through the list and its root
        // and do not touch the target again.
        const std::uint64_t groups_before = heap.live_blocks();

        (tree.*row.target)->remove_bounded(row.box);

        EXPECT_EQ(groups_before - heap.live_blocks(), row.groups_freed);
        PointSet expected;
        for (Coord c : row.left) {
            expected.insert({c, c});
        }
        EXPECT_EQ(points_in(list_under_test), expected);
        EXPECT_EQ(list_under_test.root_group(), tree.root);
        // Emptying the open group by box deletes it, and the list is left without one. remove_all
        // called on the same group empties it and keeps it open, as a later test shows.
        EXPECT_EQ(list_under_test.open_group() != nullptr, row.open_group_left);
        EXPECT_TRUE(tree_is_sound(list_under_test));
    }
}

TEST_F(Removal, ByBoxDeletesExactlyTheDrawablesInsideTheBox) {
    struct Config {
        const char* name;
        int split_threshold;
        int max_level;
    };
    // The dots number 66, below the threshold of 100, so the first tree stays a single open root.
    // The other two split, one with many levels allowed and one with a single level below the
    // root.
    const Config configs[] = {
        {"an open root that never splits", 100, 31},
        {"a deep tree of small groups", 3, 31},
        {"a shallow tree closing groups at its deepest level", 2, 1},
    };
    struct Row {
        const char* name;
        Bounds box;
    };
    const Row rows[] = {
        {"an inverted box holds nothing", {10, 10, 5, 5}},
        {"one point", point_box(0, 0)},
        {"a column of zero width", {0, INT32_MIN, 0, INT32_MAX}},
        {"a row of zero height at the upper limit", {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX}},
        {"edges through the dots at 1 and 999", {1, 1, 999, 999}},
        {"just inside the dots at 1 and 999", {2, 2, 998, 998}},
        {"the (+, +) quadrant", {0, 0, INT32_MAX, INT32_MAX}},
        {"the half plane x < 0", {INT32_MIN, INT32_MIN, -1, INT32_MAX}},
        {"the corner at the lower limit", point_box(INT32_MIN, INT32_MIN)},
        {"the whole plane", kPlane},
    };
    // The values sit on both sides of the places where an error of one would show: the limits of
    // the coordinate type, the border between -1 and 0 where the level-one cells meet, and 1 and
    // 999, on which the box edges of two rows lie.
    const Coord values[] = {INT32_MIN, -1000, -1, 0, 1, 999, 1000, INT32_MAX};
    std::vector<XY> dots;
    for (Coord x : values) {
        for (Coord y : values) {
            dots.push_back({x, y});
        }
    }
    // Second dots at two points already in the grid. Both copies have to go or stay together: the
    // box at the point (0, 0) removes 2 of the 66 dots.
    dots.push_back({0, 0});
    dots.push_back({999, 999});

    for (const Config& config : configs) {
        for (const Row& row : rows) {
            SCOPED_TRACE(config.name);
            SCOPED_TRACE(row.name);
            DisplayListSetup each = setup;
            each.split_threshold = config.split_threshold;
            each.max_level = config.max_level;
            DisplayList tree(each);
            PointSet expected;
            for (const XY& dot : dots) {
                ASSERT_NE(add_or_delete_dot(tree, dot.first, dot.second), nullptr);
                // The expectation comes from testing each dot against the box directly, without
                // the tree. Edges count as inside: the box from (1, 1) to (999, 999) takes the
                // four combinations of 1 and 999 and the second dot at (999, 999), 5 in total,
                // while the box from 2 to 998 takes none.
                if (!Bounds(dot.first, dot.second, dot.first, dot.second).inside(row.box)) {
                    expected.insert(dot);
                }
            }
            // Read before the removal, since it decides what is expected afterwards. An open root
            // survives even the whole plane and must go on counting its dots correctly.
            const bool open_root = tree.root_group()->is_open();
            const std::uint64_t dots_before = live_dots();

            tree.root_group()->remove_bounded(row.box);

            EXPECT_EQ(points_in(tree), expected);
            EXPECT_EQ(dots_before - live_dots(), dots.size() - expected.size());
            EXPECT_TRUE(tree_is_sound(tree));
            if (open_root) {
                EXPECT_TRUE(tree.root_group()->is_open());
                EXPECT_EQ(tree.open_drawable_count(), static_cast<int>(expected.size()));
            }
            // Whatever was removed, the list can be reopened and filled again.
            if (!tree.open_group()) {
                // Needed when the box took the open group with it, since a list without one
                // refuses drawables and the refill below would fail.
                ASSERT_TRUE(tree.root_group()->create_open_bottom_group(&tree));
            }
            for (const XY& dot : dots) {
                ASSERT_NE(add_or_delete_dot(tree, dot.first, dot.second), nullptr);
            }
            // The survivors plus a full second set of 66. For the whole plane that is 66, for the
            // inverted box 132.
            EXPECT_EQ(all_drawables(tree).size(), expected.size() + dots.size());
            EXPECT_TRUE(tree_is_sound(tree));
        }
    }
}

// --- Removing everything ------------------------------------------------------------------------

TEST_F(Removal, RemoveAllOnAnOpenRootEmptiesItAndKeepsItOpen) {
    Group* root = list().root_group();
    for (Coord c = 1; c <= 3; ++c) {
        // The root itself takes the three dots, so the threshold in force is not reached and the
        // tree is still a single group.
        ASSERT_EQ(add_or_delete_dot(list(), c, c), root);
    }
    const std::uint64_t dots_before = live_dots();
    root->remove_all();
    EXPECT_EQ(dots_before - live_dots(), 3u);
    // remove_all must reset both ends of the chain and the count, because the group goes on being
    // used: the dot at (4, 4) is linked into it below.
    EXPECT_EQ(root->first_drawable(), nullptr);
    EXPECT_EQ(root->last_drawable(), nullptr);
    EXPECT_TRUE(root->is_open());
    EXPECT_EQ(list().open_group(), &root->as_open());
    EXPECT_EQ(list().open_drawable_count(), 0);
    EXPECT_TRUE(tree_is_sound(list()));
    EXPECT_EQ(add_or_delete_dot(list(), 4, 4), root);
    EXPECT_EQ(diagonal_of(root), std::vector<Coord>{4});
}

TEST_F(Removal, RemoveAllOnAnInteriorRootFreesEveryGroupBelowItAndTheOpenGroup) {
    setup.split_threshold = 4;
    int calls = 0;
    CountingTree tree;
    ASSERT_NO_FATAL_FAILURE(build_counting_tree(list(), &calls, tree));
    const std::uint64_t groups_before = heap.live_blocks();
    const std::uint64_t dots_before = live_dots();

    tree.root->remove_all();

    EXPECT_EQ(groups_before - heap.live_blocks(), 5u);
    EXPECT_EQ(dots_before - live_dots(), 13u);
    EXPECT_EQ(list().root_group(), tree.root);
    // The root outlives its five groups, so child links that were not cleared would point into
    // freed memory.
    EXPECT_EQ(tree.root->first_child(), nullptr);
    EXPECT_EQ(tree.root->last_child(), nullptr);
    // The open group was among those freed, so the list must let go of it and set its count back
    // to 0. The root remains interior and cannot take drawables itself.
    EXPECT_EQ(list().open_group(), nullptr);
    EXPECT_EQ(list().open_drawable_count(), 0);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(Removal, RemoveAllOnTheOpenGroupBelowTheRootEmptiesItAndKeepsItOpen) {
    setup.split_threshold = 4;
    int calls = 0;
    CountingTree tree;
    ASSERT_NO_FATAL_FAILURE(build_counting_tree(list(), &calls, tree));
    const std::uint64_t dots_before = live_dots();

    // Called on the group itself and not on the root, so the group is emptied and kept. The rest
    // of the tree, ten dots, is not touched.
    tree.o->remove_all();

    EXPECT_EQ(dots_before - live_dots(), 3u);
    EXPECT_EQ(tree.o->first_drawable(), nullptr);
    EXPECT_EQ(list().open_group(), &tree.o->as_open());
    EXPECT_EQ(list().open_drawable_count(), 0);
    EXPECT_EQ(all_drawables(list()).size(), 10u);
    EXPECT_TRUE(tree_is_sound(list()));
    // The point lies in the group's cell, the (-, -) quadrant, so the emptied group takes it and
    // no new one is needed.
    EXPECT_EQ(add_or_delete_dot(list(), -5, -5), tree.o);
    EXPECT_TRUE(tree_is_sound(list()));
}

// Regression: freeing every group left the list designating the freed closed group as its open
// group (and the client's follow group), and the next add read the freed group.
TEST_F(Removal, FreeingTheGroupsTheListDesignatesClearsTheDesignations) {
    struct Row {
        const char* name;
        // Takes the root and not the list: the groups have to tell the list themselves that they
        // are going.
        void (*free_the_groups)(Group& root);
    };
    const Row rows[] = {
        {"remove_all", [](Group& root) { root.remove_all(); }},
        {"remove_bounded over the whole plane", [](Group& root) { root.remove_bounded(kPlane); }},
        {"remove_bounded_worker over the whole plane",
         [](Group& root) { root.remove_bounded_worker(kPlane); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayListSetup each = setup;
        each.split_threshold = 1;
        DisplayList tree(each);
        ASSERT_NE(add_or_delete_dot(tree, 0, 0), nullptr);
        ASSERT_NE(add_or_delete_dot(tree, 5, 5), nullptr);
        // With a threshold of 1 the two dots have made two groups below the root. Closing the tree
        // leaves the list pointing at the last of them, so the pointer to the open group and the
        // follow group name two different groups, and both have to be cleared.
        tree.root_group()->close();
        ASSERT_NE(tree.open_group(), nullptr) << "a closed tree still designates its last group";
        tree.set_follow_group(tree.root_group()->first_child());

        row.free_the_groups(*tree.root_group());

        EXPECT_EQ(tree.open_group(), nullptr);
        EXPECT_EQ(tree.follow_group(), nullptr);
        EXPECT_TRUE(tree_is_sound(tree));
        // The list has a root but nothing open below it, so the dot is refused and the helper
        // deletes it. Reopening then makes the same call succeed.
        EXPECT_EQ(add_or_delete_dot(tree, 1, 1), nullptr) << "no open group to take it";
        ASSERT_TRUE(tree.root_group()->create_open_bottom_group(&tree));
        EXPECT_NE(add_or_delete_dot(tree, 1, 1), nullptr);
        EXPECT_TRUE(tree_is_sound(tree));
    }
}

// Regression: a follow group that a removal by pattern freed stayed designated.
TEST_F(Removal, AFollowGroupFreedByARemovalIsNoLongerDesignated) {
    setup.split_threshold = 3;
    for (Coord c = 10; c <= 13; ++c) {
        ASSERT_NE(add_or_delete_dot(list(), c, c), nullptr);
    }
    // With a threshold of 3 the first child holds 10, 11 and 12 and is closed, and 13 went to a
    // new open group.
    Group* closed = list().root_group()->first_child();
    ASSERT_FALSE(closed->is_open());
    list().set_follow_group(closed);
    // The first two removals leave the group in place; the third empties it and frees it. From
    // then on `closed` dangles and must not be used.
    for (Coord c = 10; c <= 12; ++c) {
        Pattern pattern(c, c);
        ASSERT_NE(list().root_group()->remove_matching(pattern.search), nullptr);
    }
    EXPECT_EQ(list().follow_group(), nullptr);
    // The dot at 13 was not taken, so the open group is still there. Clearing the follow group
    // must not clear this one along with it.
    EXPECT_NE(list().open_group(), nullptr);
    EXPECT_TRUE(tree_is_sound(list()));
}

// --- Reopening
// ------------------------------------------------------------------------------------

// Trees that need create_open_bottom_group (or, the first, do not).

// Two dots in the root, which stays open.
void keep_open_root(DisplayList& list) {
    ASSERT_NE(add_or_delete_dot(list, 1, 1), nullptr);
    ASSERT_NE(add_or_delete_dot(list, 2, 2), nullptr);
}

// Four dots in the root, which is then closed (a closed bottom group without a parent) and loses
// one of them, so that the count the list kept from when it was open is stale.
void close_bottom_root(DisplayList& list) {
    // Four dots stay below this case's threshold of 32, so the root does not split and is closed
    // as a bottom group.
    for (Coord c = 10; c <= 40; c += 10) {
        ASSERT_NE(add_or_delete_dot(list, c, c), nullptr);
    }
    list.root_group()->close();
    ASSERT_EQ(list.root_group()->group_class(), GroupClass::bottom);
    ASSERT_EQ(list.root_group()->bounds, Bounds(10, 10, 40, 40));
    Pattern pattern(40, 40);
    ASSERT_EQ(list.root_group()->remove_matching(pattern.search), list.root_group());
    ASSERT_EQ(diagonal_of(list.root_group()), (std::vector<Coord>{10, 20, 30}));
}

// A root closed before it held anything: its box is the empty box.
void close_empty_root(DisplayList& list) {
    list.root_group()->close();
    // An open root without drawables can be closed. An empty open group below the root cannot, as
    // a later test shows.
    ASSERT_EQ(list.root_group()->group_class(), GroupClass::bottom);
    ASSERT_TRUE(list.root_group()->bounds.is_empty());
}

// Threshold 3: root -> (closed [10, 11, 12], open [13]), then 13 is removed, and the open group
// with it.
void remove_open_group(DisplayList& list) {
    for (Coord c = 10; c <= 13; ++c) {
        ASSERT_NE(add_or_delete_dot(list, c, c), nullptr);
    }
    Pattern pattern(13, 13);
    ASSERT_NE(list.root_group()->remove_matching(pattern.search), nullptr);
    ASSERT_EQ(list.open_group(), nullptr);
    // The closed group with 10, 11 and 12 is what remains. The root was not closed and still has
    // the box the list was made with.
    ASSERT_EQ(children_of(list.root_group()).size(), 1u);
}

// Threshold 3: root -> (closed [10, 11, 12], open [13]), then the root is closed, shrinking its
// box to (10, 10)-(13, 13).
void close_interior_root(DisplayList& list) {
    for (Coord c = 10; c <= 13; ++c) {
        ASSERT_NE(add_or_delete_dot(list, c, c), nullptr);
    }
    list.root_group()->close();
    // The root started with the box from -1000 to 1000. Reopening has to widen it again, or the
    // list would refuse dots outside 10 to 13.
    ASSERT_EQ(list.root_group()->bounds, Bounds(10, 10, 13, 13));
}

// Threshold 3: a split root emptied by remove_all.
void empty_interior_root(DisplayList& list) {
    for (Coord c = 10; c <= 13; ++c) {
        ASSERT_NE(add_or_delete_dot(list, c, c), nullptr);
    }
    list.root_group()->remove_all();
    // The root stays interior although nothing is below it. Reopening therefore has to make a new
    // group, whereas an empty bottom root can open itself.
    ASSERT_EQ(list.root_group()->group_class(), GroupClass::interior);
    ASSERT_EQ(list.root_group()->first_child(), nullptr);
}

// Threshold 1: the diagonal tree without its open group o3; i1 and i2 are still their cells.
void remove_deepest_open_group(DisplayList& list) {
    Diagonal tree;
    ASSERT_NO_FATAL_FAILURE(build_diagonal(list, tree));
    Pattern pattern(13, 13);
    ASSERT_EQ(tree.root->remove_matching(pattern.search), tree.i2);
    ASSERT_EQ(list.open_group(), nullptr);
}

// Threshold 2: root -> (closed [(-1, -1), (-2, -2)], open [(0, 0), (max, max)]). The open group
// holds both corners of its cell, (0, 0)-(max, max), so closing it leaves its box equal to it.
void fill_positive_quadrant(DisplayList& list) {
    // The order matters: the first two dots fill the root, and the third, (0, 0), splits it and
    // opens a group for its quadrant. The last dot brings that group to its threshold of 2 without
    // splitting it.
    const XY dots[] = {{-1, -1}, {-2, -2}, {0, 0}, {INT32_MAX, INT32_MAX}};
    for (const XY& dot : dots) {
        ASSERT_NE(add_or_delete_dot(list, dot.first, dot.second), nullptr);
    }
    const std::vector<Group*> children = children_of(list.root_group());
    ASSERT_EQ(children.size(), 2u);
    ASSERT_TRUE(children[1]->is_open());
    ASSERT_EQ(points_of(children[1]), (std::vector<XY>{{0, 0}, {INT32_MAX, INT32_MAX}}));
}

// The quadrant-filling open group closed on its own; the root keeps its box.
void close_cell_filling_group(DisplayList& list) {
    ASSERT_NO_FATAL_FAILURE(fill_positive_quadrant(list));
    list.open_group()->close();
    // The box is the same before and after closing, so from its box alone this closed group looks
    // like a cell that is still open.
    ASSERT_EQ(list.root_group()->last_child()->bounds, Bounds(0, 0, INT32_MAX, INT32_MAX));
}

// The quadrant-filling open group closed with the root, whose box shrinks to
// (-2, -2)-(max, max).
void close_root_over_cell_filling_group(DisplayList& list) {
    ASSERT_NO_FATAL_FAILURE(fill_positive_quadrant(list));
    list.root_group()->close();
    ASSERT_EQ(list.root_group()->last_child()->bounds, Bounds(0, 0, INT32_MAX, INT32_MAX));
    ASSERT_EQ(list.root_group()->bounds, Bounds(-2, -2, INT32_MAX, INT32_MAX));
}

// As above, but (1, 1) first splits the quadrant's group into an interior group whose children
// together still span the quadrant; then the root is closed.
void close_root_over_cell_filling_interior(DisplayList& list) {
    ASSERT_NO_FATAL_FAILURE(fill_positive_quadrant(list));
    // The quadrant's group already holds two dots with a threshold of 2, so this third one splits
    // it.
    ASSERT_NE(add_or_delete_dot(list, 1, 1), nullptr);
    list.root_group()->close();
    Group* quadrant = list.root_group()->last_child();
    ASSERT_EQ(quadrant->group_class(), GroupClass::interior);
    ASSERT_EQ(quadrant->bounds, Bounds(0, 0, INT32_MAX, INT32_MAX));
    ASSERT_EQ(list.root_group()->bounds, Bounds(-2, -2, INT32_MAX, INT32_MAX));
}

// A row gives the setup and the builder together because the shape of the tree depends on both.
// The setup has to be applied before the list is made.
struct ReopenCase {
    const char* name;
    void (*build)(DisplayList& list);
    int split_threshold;
    Bounds root_bounds;
    bool needs_memory;  // a new group must be allocated
};

// Tests pick some rows by name through reopen_case, so a changed name has to be changed there too.
// The rows that need no memory have a bottom root, which becomes the open group itself; the others
// have an interior root and need a new group below it.
const ReopenCase kReopenCases[] = {
    {"an open root", keep_open_root, 32, kPlane, false},
    {"a closed bottom root", close_bottom_root, 32, kSmallRoot, false},
    {"an empty closed root", close_empty_root, 32, kSmallRoot, false},
    {"an interior root that lost its open group", remove_open_group, 3, kSmallRoot, true},
    {"a closed interior root", close_interior_root, 3, kSmallRoot, true},
    {"an interior root emptied by remove_all", empty_interior_root, 3, kSmallRoot, true},
    {"unclosed cells down to a closed group", remove_deepest_open_group, 1, kPlane, true},
    {"a last child that fills its cell", close_cell_filling_group, 2, kPlane, true},
};

// Closed roots whose last child still equals its cell, so that reopening descends into it.
const ReopenCase kReopenThroughFullCell[] = {
    {"a closed root over a bottom group filling its cell", close_root_over_cell_filling_group, 2,
     kPlane, true},
    {"a closed root over an interior group filling its cell", close_root_over_cell_filling_interior,
     2, kPlane, true},
};

class Reopen : public RecordFixture {
protected:
    // Makes `setup` the one the case wants and builds its tree in list().
    void build(const ReopenCase& reopen_case) {
        // These come before the first call of list(), so that the list is made with them.
        setup.split_threshold = reopen_case.split_threshold;
        setup.root_bounds = reopen_case.root_bounds;
        ASSERT_NO_FATAL_FAILURE(reopen_case.build(list()));
        ASSERT_TRUE(tree_is_sound(list()));
    }

    // The list is passed along because the group that opens has to be made known to it as its open
    // group.
    bool reopen() { return list().root_group()->create_open_bottom_group(&list()); }
};

const ReopenCase& reopen_case(const char* name) {
    for (const ReopenCase& each : kReopenCases) {
        // One operand is a std::string, so this compares the characters. Comparing the two
        // pointers would depend on whether equal literals share an address.
        if (std::string(each.name) == name) {
            return each;
        }
    }
    // A reference has to be returned in any case, so an unknown name marks the test as failed and
    // hands out the first row.
    ADD_FAILURE() << "no case " << name;
    return kReopenCases[0];
}

TEST_F(Reopen, AnOpenRootIsLeftAsItIs) {
    ASSERT_NO_FATAL_FAILURE(build(reopen_case("an open root")));
    // Addresses are part of the text, so an open group swapped for a new one would show.
    const std::string before = describe(list());
    EXPECT_TRUE(reopen());
    EXPECT_EQ(describe(list()), before);
}

TEST_F(Reopen, AClosedBottomRootBecomesTheOpenGroupAgainWithItsDrawables) {
    ASSERT_NO_FATAL_FAILURE(build(reopen_case("a closed bottom root")));
    Group* root = list().root_group();
    const std::vector<Drawable*> drawables = drawables_of(root);

    EXPECT_TRUE(reopen());

    EXPECT_EQ(list().root_group(), root);
    EXPECT_TRUE(root->is_open());
    EXPECT_EQ(list().open_group(), &root->as_open());
    // The root had four dots when it was closed and lost one afterwards. The answer 3 shows that
    // the dots are counted again and the old number 4 is not taken over.
    EXPECT_EQ(list().open_drawable_count(), 3);
    EXPECT_EQ(list().open_level(), 0);
    EXPECT_EQ(root->get_level(), 0);
    EXPECT_EQ(drawables_of(root), drawables);
    EXPECT_EQ(root->bounds, kSmallRoot) << "the box the list was made with";
    EXPECT_TRUE(tree_is_sound(list()));

    // The point lies far outside the box from 10 to 40 that the root had when closed, so it is
    // accepted just because the root has its first box back.
    EXPECT_EQ(add_or_delete_dot(list(), -999, 999), root);
    EXPECT_EQ(list().open_drawable_count(), 4);
    EXPECT_EQ(root->last_drawable(), dot_at(list(), -999, 999));
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(Reopen, AnEmptyClosedRootOpensWithTheBoxTheListWasMadeWith) {
    ASSERT_NO_FATAL_FAILURE(build(reopen_case("an empty closed root")));
    Group* root = list().root_group();
    EXPECT_TRUE(reopen());
    EXPECT_TRUE(root->is_open());
    EXPECT_EQ(list().open_group(), &root->as_open());
    EXPECT_EQ(list().open_drawable_count(), 0);
    // The empty box of the closed root contains no point, so without this change every add would
    // be refused.
    EXPECT_EQ(root->bounds, kSmallRoot);
    EXPECT_TRUE(tree_is_sound(list()));
    EXPECT_EQ(add_or_delete_dot(list(), 999, -999), root);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(Reopen, AnInteriorRootWithoutOpenGroupOpensALevelOneGroupForItsCell) {
    for (const char* name :
         {"an interior root that lost its open group", "an interior root emptied by remove_all"}) {
        SCOPED_TRACE(name);
        const ReopenCase& each = reopen_case(name);
        // The fixture's list serves one setup, so each of the two cases gets a copy of the setup
        // and a list of its own.
        DisplayListSetup each_setup = setup;
        each_setup.split_threshold = each.split_threshold;
        each_setup.root_bounds = each.root_bounds;
        DisplayList tree(each_setup);
        ASSERT_NO_FATAL_FAILURE(each.build(tree));
        Group* root = tree.root_group();
        const std::vector<Group*> before = children_of(root);

        EXPECT_TRUE(root->create_open_bottom_group(&tree));

        std::vector<Group*> after = children_of(root);
        ASSERT_EQ(after.size(), before.size() + 1);
        // Takes the new group off the end, which leaves the earlier children to be compared in
        // order. In the emptied root there were none, and both sides are empty.
        after.pop_back();
        EXPECT_EQ(after, before) << "the other children stay in place";
        Group* open = root->last_child();
        EXPECT_TRUE(open->is_open());
        EXPECT_EQ(tree.open_group(), &open->as_open());
        EXPECT_EQ(open->parent, root);
        EXPECT_EQ(open->get_level(), 1);
        EXPECT_EQ(tree.open_level(), 1);
        // The root was not closed in these cases, so its box is still the one from -1000 to 1000
        // and the cell is derived from that.
        EXPECT_EQ(open->bounds, Group::cell_bounds(kSmallRoot, 1));
        EXPECT_EQ(tree.open_drawable_count(), 0);
        EXPECT_EQ(root->bounds, kSmallRoot);
        EXPECT_TRUE(tree_is_sound(tree));
        // The dot lies next to the closed group with 10, 11 and 12, but a closed group takes
        // nothing more, so the new one gets it.
        EXPECT_EQ(add_or_delete_dot(tree, 13, 13), open);
        EXPECT_TRUE(tree_is_sound(tree));
    }
}

TEST_F(Reopen, AClosedInteriorRootOpensALevelOneGroupAndTakesItsBoxBack) {
    ASSERT_NO_FATAL_FAILURE(build(reopen_case("a closed interior root")));
    Group* root = list().root_group();
    const std::vector<Group*> before = children_of(root);
    // A copy and not a reference, because the reopening changes the root's box and the old one is
    // needed below.
    const Bounds closed_box = root->bounds;

    EXPECT_TRUE(reopen());

    std::vector<Group*> after = children_of(root);
    ASSERT_EQ(after.size(), before.size() + 1);
    Group* open = after.back();
    after.pop_back();
    EXPECT_EQ(after, before);
    EXPECT_TRUE(open->is_open());
    EXPECT_EQ(list().open_group(), &open->as_open());
    EXPECT_EQ(open->get_level(), 1);
    EXPECT_TRUE(closed_box.inside(open->bounds)) << "a level-one cell around the root's box";
    EXPECT_EQ(root->bounds, kSmallRoot) << "the box the list was made with";
    EXPECT_TRUE(tree_is_sound(list()));
    // The dot lies in the opposite quadrant from the old contents. Which group takes it is left
    // open here; what counts is that it is not refused.
    EXPECT_NE(add_or_delete_dot(list(), -999, -999), nullptr);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(Reopen, DescendsThroughUnclosedCellsToTheDeepestOne) {
    // Builds the tree by hand, although the table has the same case, because the test needs the
    // pointers in Diagonal to name the groups along the way down.
    setup.split_threshold = 1;
    Diagonal tree;
    ASSERT_NO_FATAL_FAILURE(build_diagonal(list(), tree));
    Pattern pattern(13, 13);
    ASSERT_EQ(tree.root->remove_matching(pattern.search), tree.i2);
    ASSERT_EQ(list().open_group(), nullptr);

    EXPECT_TRUE(reopen());

    // The first two levels must be unchanged: the new group goes below i2 and not beside i1 or i2.
    // The cells of i1 and i2 are still unclosed, so the descent passes through them.
    EXPECT_EQ(children_of(tree.root), (std::vector<Group*>{tree.b1, tree.i1}));
    EXPECT_EQ(children_of(tree.i1), (std::vector<Group*>{tree.b2, tree.i2}));
    const std::vector<Group*> deepest = children_of(tree.i2);
    ASSERT_EQ(deepest.size(), 2u);
    EXPECT_EQ(deepest[0], tree.b3);
    Group* open = deepest[1];
    EXPECT_TRUE(open->is_open());
    EXPECT_EQ(list().open_group(), &open->as_open());
    EXPECT_EQ(open->parent, tree.i2);
    EXPECT_EQ(open->get_level(), 3);
    // The cell is derived from i2's box, one level below i2's own level 2. The dot at (14, 14)
    // falls into it, like the 13 that was there before.
    EXPECT_EQ(open->bounds, Group::cell_bounds(tree.i2->bounds, 3));
    EXPECT_TRUE(tree_is_sound(list()));
    EXPECT_EQ(add_or_delete_dot(list(), 14, 14), open);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(Reopen, ALastChildThatFillsItsCellGetsAnOpenSiblingForThatCell) {
    ASSERT_NO_FATAL_FAILURE(build(reopen_case("a last child that fills its cell")));
    Group* root = list().root_group();
    const std::vector<Group*> before = children_of(root);
    Group* full = before.back();
    const std::vector<Drawable*> full_drawables = drawables_of(full);

    EXPECT_TRUE(reopen());

    const std::vector<Group*> after = children_of(root);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], full);
    Group* open = after[2];
    EXPECT_TRUE(open->is_open());
    EXPECT_EQ(list().open_group(), &open->as_open());
    EXPECT_EQ(open->parent, root);
    EXPECT_EQ(open->get_level(), 1);
    // Two siblings now have the same box, one closed and one open. The full group is not opened
    // again and keeps its two dots, so a new dot at (5, 5), which lies in both boxes, goes to the
    // sibling.
    EXPECT_EQ(open->bounds, full->bounds);
    EXPECT_EQ(full->group_class(), GroupClass::bottom);
    EXPECT_EQ(drawables_of(full), full_drawables);
    EXPECT_TRUE(tree_is_sound(list()));
    EXPECT_EQ(add_or_delete_dot(list(), 5, 5), open);
    EXPECT_TRUE(tree_is_sound(list()));
}

TEST_F(Reopen, RunningOutOfMemoryAnswersFalseAndChangesNothing) {
    // Joins both tables, ten cases in total, so that the descent through a full cell is tried
    // without memory as well.
    std::vector<ReopenCase> cases(std::begin(kReopenCases), std::end(kReopenCases));
    cases.insert(cases.end(), std::begin(kReopenThroughFullCell), std::end(kReopenThroughFullCell));
    for (const ReopenCase& each : cases) {
        SCOPED_TRACE(each.name);
        DisplayListSetup each_setup = setup;
        each_setup.split_threshold = each.split_threshold;
        each_setup.root_bounds = each.root_bounds;
        DisplayList tree(each_setup);
        ASSERT_NO_FATAL_FAILURE(each.build(tree));
        const std::string before = describe(tree);

        // Makes the next allocation of a group fail. The limit is lifted straight after the call,
        // since the second attempt below needs memory again.
        heap.fail_after(0);
        const bool reopened = tree.root_group()->create_open_bottom_group(&tree);
        heap.fail_after(-1);

        if (each.needs_memory) {
            EXPECT_FALSE(reopened);
            // The root's box is part of the text. For a closed root this means that the box must
            // not be widened when no group could be made.
            EXPECT_EQ(describe(tree), before);
            EXPECT_TRUE(tree_is_sound(tree));
            // The same call succeeds once there is memory, so the failure left nothing behind that
            // stands in the way of another attempt.
            EXPECT_TRUE(tree.root_group()->create_open_bottom_group(&tree));
        } else {
            // The root opens itself or is open already, so the blocked heap makes no difference.
            EXPECT_TRUE(reopened) << "no group needs to be allocated";
        }
        ASSERT_NE(tree.open_group(), nullptr);
        EXPECT_TRUE(tree.open_group()->is_open());
        EXPECT_TRUE(tree_is_sound(tree));
    }
}

TEST_F(Reopen, AfterwardsTheListTakesDrawablesAnywhereInTheBoxItWasMadeWith) {
    for (const ReopenCase& each : kReopenCases) {
        SCOPED_TRACE(each.name);
        DisplayListSetup each_setup = setup;
        each_setup.split_threshold = each.split_threshold;
        each_setup.root_bounds = each.root_bounds;
        DisplayList tree(each_setup);
        ASSERT_NO_FATAL_FAILURE(each.build(tree));
        ASSERT_TRUE(tree.root_group()->create_open_bottom_group(&tree));
        ASSERT_TRUE(tree_is_sound(tree));

        const Bounds& box = each.root_bounds;
        // The four corners are the outermost points the box contains, and the origin lies where
        // the quadrants meet. With the small thresholds of some rows these dots also split groups,
        // so the tree is checked after each of them.
        const XY corners[] = {{box.min.x, box.min.y},
                              {box.max.x, box.max.y},
                              {box.min.x, box.max.y},
                              {box.max.x, box.min.y},
                              {0, 0}};
        for (const XY& corner : corners) {
            EXPECT_NE(add_or_delete_dot(tree, corner.first, corner.second), nullptr)
                << "(" << corner.first << ", " << corner.second << ")";
            EXPECT_TRUE(tree_is_sound(tree));
        }
    }
}

// Regression: reopening a closed root by descending into a last child that still equals its cell
// left the root's box shrunk, so the list refused drawables outside what it held before.
TEST_F(Reopen, ThroughALastChildFillingItsCellTheClosedRootStillTakesItsBoxBack) {
    for (const ReopenCase& each : kReopenThroughFullCell) {
        SCOPED_TRACE(each.name);
        DisplayListSetup each_setup = setup;
        each_setup.split_threshold = each.split_threshold;
        each_setup.root_bounds = each.root_bounds;
        DisplayList tree(each_setup);
        ASSERT_NO_FATAL_FAILURE(each.build(tree));

        ASSERT_TRUE(tree.root_group()->create_open_bottom_group(&tree));
        ASSERT_NE(tree.open_group(), nullptr);
        EXPECT_TRUE(tree_is_sound(tree));
        // The closed root's box had shrunk to start at (-2, -2). The descent into the last child
        // must not skip putting the root's own box back; the dot at (-100, -100) below shows the
        // effect.
        EXPECT_EQ(tree.root_group()->bounds, each.root_bounds);
        EXPECT_NE(add_or_delete_dot(tree, -100, -100), nullptr) << "a dot outside the old contents";
        EXPECT_TRUE(tree_is_sound(tree));
    }
}

// Regression: closing the tree while its open group below the root was empty turned that group
// into an empty closed group, which nothing ever frees.
TEST_F(Reopen, ClosingTheTreeWhileItsOpenGroupIsEmptyLeavesNoEmptyGroup) {
    struct Row {
        const char* name;
        void (*empty_the_open_group)(DisplayList& list);
    };
    const Row rows[] = {
        {"an open group made by reopening",
         [](DisplayList& list) {
             // A failed ASSERT in a lambda leaves the lambda and not the test, which is why the
             // call of the row's function is wrapped further down.
             ASSERT_NO_FATAL_FAILURE(remove_open_group(list));
             ASSERT_TRUE(list.root_group()->create_open_bottom_group(&list));
         }},
        {"an open group emptied by remove_all",
         [](DisplayList& list) {
             for (Coord c = 10; c <= 13; ++c) {
                 ASSERT_NE(add_or_delete_dot(list, c, c), nullptr);
             }
             // The open group holds just the dot at 13 here, so this empties it and leaves it
             // open. Removing the dot by pattern would have freed the group instead.
             list.open_group()->remove_all();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayListSetup each = setup;
        each.split_threshold = 3;
        DisplayList tree(each);
        ASSERT_NO_FATAL_FAILURE(row.empty_the_open_group(tree));
        // The three conditions the test is about: there is an open group, it lies below the root,
        // and it is empty.
        ASSERT_NE(tree.open_group(), nullptr);
        ASSERT_NE(tree.open_group()->parent, nullptr);
        ASSERT_EQ(tree.open_group()->first_drawable(), nullptr);
        ASSERT_TRUE(tree_is_sound(tree));

        tree.root_group()->close();

        EXPECT_TRUE(tree_is_sound(tree));
        // The dots at 10, 11 and 12 in the closed group must survive whatever closing does with
        // the empty one beside them.
        EXPECT_EQ(all_drawables(tree).size(), 3u);
        ASSERT_TRUE(tree.root_group()->create_open_bottom_group(&tree));
        EXPECT_TRUE(tree_is_sound(tree));
    }
}

// Regression (found by the call-sequence fuzzer): closing an empty open group below the root on
// its own left an empty closed group, which nothing ever frees.
TEST_F(Reopen, AnEmptyOpenGroupClosedOnItsOwnStaysOpen) {
    setup.split_threshold = 3;
    for (Coord c = 10; c <= 13; ++c) {
        ASSERT_NE(add_or_delete_dot(list(), c, c), nullptr);
    }
    OpenBottomGroup* open = list().open_group();
    ASSERT_NE(open->parent, nullptr);
    // Empties the group without deleting it, so `open` can still be used in the lines below.
    open->remove_all();

    // Has no effect on an empty group below the root. A group is freed when its last drawable is
    // taken out, and an empty closed one has none left to take.
    open->close();

    EXPECT_TRUE(open->is_open());
    EXPECT_EQ(list().open_group(), open);
    EXPECT_TRUE(tree_is_sound(list()));
    EXPECT_EQ(add_or_delete_dot(list(), 14, 14), open);
}

// Regression (found by the call-sequence fuzzer): reopening a list that still had its open group
// opened a second one beside it when add_before had widened the first beyond its cell.
TEST_F(Reopen, AListThatHasAnOpenGroupKeepsIt) {
    setup.split_threshold = 1;
    ASSERT_NE(add_or_delete_dot(list(), 3, 3), nullptr);
    // The pointer is kept because add_before needs the drawable that the new one goes in front of.
    Dot* before = make_dot(4, 4);
    ASSERT_NE(list().add(before, point_box(4, 4)), nullptr);
    ASSERT_NE(list().add_before(list().root_group(), before, make_dot(-5, -5), point_box(-5, -5)),
              nullptr);
    // Taken after add_before, so the box that was widened to reach (-5, -5) is part of what has to
    // stay the same.
    const std::string tree = describe(list());

    EXPECT_TRUE(reopen());

    // The open group's box no longer equals its cell. Reopening must therefore go by the list's
    // own record of an open group and not conclude from the box that there is none.
    EXPECT_EQ(describe(list()), tree);
    EXPECT_TRUE(tree_is_sound(list()));
}

// Regression: reopening a split root that remove_all and close had emptied opened a group with
// an inverted box, and the 64 bytes the list then wrote were refused by the reader.
TEST_F(Reopen, AnEmptiedAndClosedInteriorRootOpensAGroupWhoseListReadsBack) {
    ASSERT_NO_FATAL_FAILURE(build(reopen_case("an interior root emptied by remove_all")));
    // Closing the root with nothing below it leaves no contents from which a cell for the new
    // group could be derived.
    list().root_group()->close();
    ASSERT_TRUE(tree_is_sound(list()));

    ASSERT_TRUE(reopen());

    ASSERT_NE(list().open_group(), nullptr);
    EXPECT_TRUE(list().open_group()->bounds.is_valid());
    // A valid box could still lie away from the root, where the dots are refused. The overlap
    // shows that the new group covers part of the area the list was made for.
    EXPECT_TRUE(list().open_group()->bounds.overlaps(kSmallRoot));
    EXPECT_TRUE(tree_is_sound(list()));
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(write_list_to_memory(list(), bytes));
    // Made with the same setup as the written list, so the reading is not hindered by a different
    // threshold or root box.
    DisplayList copy(setup);
    EXPECT_TRUE(read_list_from_memory(copy, bytes.data(), bytes.size()));
    EXPECT_NE(add_or_delete_dot(list(), -999, 999), nullptr);
    EXPECT_TRUE(tree_is_sound(list()));
}

}  // namespace
}  // namespace DL::testing
