// Long random mixes of insertion, removal by position, by pattern and by box, detaching, removing
// everything, closing and reopening. After every step the tree's rules must hold, the tree must
// hold exactly the points of a plain multiset kept beside it, and the dots alive on the heap
// must be exactly those.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dl/dot.h"
#include "dl/heap.h"
#include "record_fixture.h"
#include "tree_helpers.h"

namespace DL::testing {
namespace {

using XY = std::pair<Coord, Coord>;
using PointSet = std::multiset<XY>;

// The cast is unchecked and holds because the mixer puts nothing but dots in its list; any other
// kind of drawable would be read as the wrong type here.
XY point_of(const Drawable* drawable) {
    const Point& point = static_cast<const Dot*>(drawable)->point;
    return {point.x, point.y};
}

// A multiset counts two dots on one point twice, and its sorted order makes the comparison with
// the model independent of the order in which the tree holds them.
PointSet points_in(const DisplayList& list) {
    PointSet points;
    for (const Drawable* drawable : all_drawables(list)) {
        points.insert(point_of(drawable));
    }
    return points;
}

// Takes the group itself and then everything below it, so starting at the root gives the addresses
// of the whole tree.
void collect_groups(const Group* group, std::unordered_set<const Group*>& out) {
    out.insert(group);
    for (const Group* child : children_of(group)) {
        collect_groups(child, out);
    }
}

// A removal answers a group of the tree (where its walk ended), never a freed one.
bool is_in_tree(const DisplayList& list, const Group* group) {
    // Only the address of `group` is looked up and it is never dereferenced, so a removal that
    // answered a freed group shows up as false instead of a read of dead memory.
    std::unordered_set<const Group*> groups;
    collect_groups(list.root_group(), groups);
    return groups.count(group) != 0;
}

// Callers add in 64 bits and clamp afterwards, so the sum cannot overflow first: INT32_MAX + 60
// comes back as INT32_MAX.
Coord clamp_to_coord(std::int64_t value) {
    return static_cast<Coord>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

struct MixRun {
    const char* name;
    int split_threshold;
    int max_level;
    Coord spread;    // coordinates in [-spread, spread]
    bool clustered;  // most dots near a few centres
    // The seed fixes the generator's sequence, so a failing step can be reached again. The
    // distributions are up to the standard library, so another library may produce another mix.
    unsigned seed;
};

// The values index Mixer::m_ran, so a new operation needs a longer array there as well as an entry
// in kOps, op_name, pick and run_step.
enum class Op {
    add,
    remove_by_pattern,
    detach,
    remove_by_position,
    remove_by_box,
    close_tree,
    remove_all,
};

constexpr Op kOps[] = {
    Op::add,           Op::remove_by_pattern, Op::detach,    Op::remove_by_position,
    Op::remove_by_box, Op::close_tree,        Op::remove_all};

const char* op_name(Op op) {
    switch (op) {
        case Op::add:
            return "add";
        case Op::remove_by_pattern:
            return "remove_matching";
        case Op::detach:
            return "detach_matching";
        case Op::remove_by_position:
            return "remove by position";
        case Op::remove_by_box:
            return "remove_bounded";
        case Op::close_tree:
            return "close the root";
        case Op::remove_all:
            return "remove_all";
    }
    // Every enumerator returns above, so only a value outside the enum gets here.
    return "?";
}

// Drives one list through a random mix and keeps the model of what it should hold.
class Mixer {
public:
    // The heap count is taken before the first add, so blocks already alive are left out of the
    // later count. The centres are drawn for spread-out runs too, which then do not use them.
    Mixer(DisplayList& list, const MixRun& run)
        : m_list(list),
          m_run(run),
          m_random(run.seed),
          m_anywhere(-run.spread, run.spread),
          m_dots_at_start(OX_DefaultHeap()->live_blocks()) {
        for (Point& centre : m_centres) {
            centre = Point(m_anywhere(m_random), m_anywhere(m_random));
        }
    }

    // Gives the list an open group again when it has none, as a client must before adding.
    void reopen_if_needed() {
        // Having no group and having one that is no longer open are treated alike: either way a
        // new open group is made under the present root.
        const OpenBottomGroup* open = m_list.open_group();
        if (open && open->is_open()) {
            return;
        }
        ++m_reopened;
        // A fatal assertion leaves only this function, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(m_list.root_group()->create_open_bottom_group(&m_list));
        ASSERT_NE(m_list.open_group(), nullptr);
        ASSERT_TRUE(m_list.open_group()->is_open());
        ASSERT_TRUE(tree_is_sound(m_list)) << "after reopening";
    }

    // The roll gives weights in percent: 45 add, 14 by pattern, 10 detach, 12 by position, 10 by
    // box, 8 close and 1 remove everything. Two corrections then fit the choice to the size of the
    // model.
    Op pick() {
        const int roll = std::uniform_int_distribution<int>(0, 99)(m_random);
        Op op = roll < 45   ? Op::add
                : roll < 59 ? Op::remove_by_pattern
                : roll < 69 ? Op::detach
                : roll < 81 ? Op::remove_by_position
                : roll < 91 ? Op::remove_by_box
                : roll < 99 ? Op::close_tree
                            : Op::remove_all;
        // At 301 points an add turns into a removal by box, so the model never grows past that and
        // the full comparison after each step stays affordable.
        if (m_model.size() > 300 && op == Op::add) {
            op = Op::remove_by_box;
        }
        // The removals must pick an existing dot, and some_point cannot pick from an empty model.
        // Closing needs no dot, so it is let through.
        if (m_model.empty() && op != Op::close_tree) {
            op = Op::add;
        }
        return op;
    }

    // The step is counted before it runs. A fatal assertion inside a helper returns here, and the
    // test notices it through its own ASSERT_NO_FATAL_FAILURE.
    void run_step(Op op) {
        ++m_ran[static_cast<std::size_t>(op)];
        switch (op) {
            case Op::add:
                add();
                break;
            case Op::remove_by_pattern:
                remove_by_pattern();
                break;
            case Op::detach:
                detach();
                break;
            case Op::remove_by_position:
                remove_by_position();
                break;
            case Op::remove_by_box:
                remove_by_box();
                break;
            case Op::close_tree:
                // The model stays as it is, since closing must not lose a dot. The next step
                // starts with reopen_if_needed, which restores an open group.
                m_list.root_group()->close();
                break;
            case Op::remove_all:
                m_list.root_group()->remove_all();
                m_model.clear();
                break;
        }
    }

    // The tree's rules hold, it holds the model's points, and no dot was lost or leaked.
    ::testing::AssertionResult agrees() const {
        ::testing::AssertionResult sound = tree_is_sound(m_list);
        // Soundness comes first because the comparisons below walk the tree; a broken rule is
        // reported with its own message rather than as a difference in points.
        if (!sound) {
            return sound;
        }
        if (points_in(m_list) != m_model) {
            return ::testing::AssertionFailure()
                   << "the tree holds " << all_drawables(m_list).size() << " dots, the model "
                   << m_model.size() << " (or other points)";
        }
        // The subtraction is unsigned: with fewer live blocks than at the start it wraps to a huge
        // number, which still differs from the model's size and fails.
        const std::uint64_t live = OX_DefaultHeap()->live_blocks() - m_dots_at_start;
        // Catches what the tree cannot show: a dot that was taken out but not deleted leaves one
        // live block too many.
        if (live != m_model.size()) {
            return ::testing::AssertionFailure()
                   << live << " dots alive on the heap for " << m_model.size() << " in the tree";
        }
        return ::testing::AssertionSuccess();
    }

    int refused_adds() const { return m_refused; }
    int times_ran(Op op) const { return m_ran[static_cast<std::size_t>(op)]; }
    int times_reopened() const { return m_reopened; }

private:
    // Two rolls in a hundred give a corner of the plane. In clustered runs the next 78 give a
    // point near a centre, and the rest fall anywhere within the spread.
    Point next_point() {
        std::uniform_int_distribution<int> percent(0, 99);
        const int roll = percent(m_random);
        if (roll < 2) {
            // A corner of the 32-bit plane.
            return Point(percent(m_random) < 50 ? INT32_MIN : INT32_MAX,
                         percent(m_random) < 50 ? INT32_MIN : INT32_MAX);
        }
        if (m_run.clustered && roll < 80) {
            std::normal_distribution<double> near(0.0, 40.0);
            // The roll is used again to choose the centre. It lies in 2 to 79 here, 78 values in a
            // row, so each remainder by 3 occurs 26 times and the centres are equally likely.
            const Point& centre = m_centres[static_cast<std::size_t>(roll) % 3];
            return Point(clamp_to_coord(centre.x + static_cast<std::int64_t>(near(m_random))),
                         clamp_to_coord(centre.y + static_cast<std::int64_t>(near(m_random))));
        }
        return Point(m_anywhere(m_random), m_anywhere(m_random));
    }

    // A point of the model, picked at random; the model must not be empty.
    XY some_point() {
        // The upper end is inclusive, hence the minus one. A point held several times is that much
        // likelier to be picked. std::next walks the set node by node, which is cheap at 301
        // entries.
        const std::size_t index =
            std::uniform_int_distribution<std::size_t>(0, m_model.size() - 1)(m_random);
        return *std::next(m_model.begin(), static_cast<std::ptrdiff_t>(index));
    }

    // Adds `dot` with its point as its bounds or, now and then, inside a larger box.
    void add_dot_to_list(Dot* dot) {
        Bounds box = point_box(dot->point.x, dot->point.y);
        // One dot in five gets a box that reaches further left and further up in y. With a growth
        // of 5, the point (10, 20) gets the box (5, 20) to (10, 25), which still holds the point.
        if (std::uniform_int_distribution<int>(0, 4)(m_random) == 0) {
            const std::int64_t grow = std::uniform_int_distribution<int>(1, 60)(m_random);
            box = Bounds(clamp_to_coord(std::int64_t{box.min.x} - grow), box.min.y, box.max.x,
                         clamp_to_coord(std::int64_t{box.max.y} + grow));
        }
        Group* taken = m_list.add(dot, box);
        // A null answer means the list did not take the dot, so it still belongs to the caller and
        // is deleted here. Otherwise the list owns it.
        if (!taken) {
            ++m_refused;
            delete dot;
            return;
        }
        EXPECT_EQ(taken->last_drawable(), dot);
        // The model keeps the point and not the larger box, so a removal by box is expected to go
        // by the dot's own point however the dot was added.
        m_model.insert({dot->point.x, dot->point.y});
    }

    void add() {
        const Point point = next_point();
        add_dot_to_list(make_dot(point.x, point.y));
    }

    void remove_by_pattern() {
        // The target comes from the model, so at least one dot lies there and a null answer is a
        // failure. The pattern is a local object that never joins the list.
        const XY target = some_point();
        Dot pattern(OL_RGB32{0}, Point(target.first, target.second));
        Search search{&pattern, pattern.type(), point_box(target.first, target.second), false};
        Group* ended = m_list.root_group()->remove_matching(search);
        ASSERT_NE(ended, nullptr) << "a dot at the point is in the tree";
        ASSERT_TRUE(is_in_tree(m_list, ended));
        // Erasing through find drops a single copy. Erasing by value would drop every dot on that
        // point while the tree lost only one.
        m_model.erase(m_model.find(target));
    }

    void detach() {
        const XY target = some_point();
        Dot pattern(OL_RGB32{0}, Point(target.first, target.second));
        Search search{&pattern, pattern.type(), point_box(target.first, target.second), false};
        // On success the search's drawable is changed from the pattern to the dot that was taken
        // out, which the caller then owns.
        Group* ended = m_list.root_group()->detach_matching(search);
        ASSERT_NE(ended, nullptr);
        ASSERT_TRUE(is_in_tree(m_list, ended));
        ASSERT_NE(search.drawable, &pattern) << "the match is handed back";
        Drawable* detached = search.drawable;
        ASSERT_EQ(point_of(detached), target);
        // The dot must come back cut from its old chain, with no link left into the group that
        // held it.
        ASSERT_EQ(detached->next, nullptr);
        m_model.erase(m_model.find(target));
        // Half of the detached dots are deleted and half go back in. The model has already lost
        // the point, so add_dot_to_list enters it again and the counts stay level.
        if (std::uniform_int_distribution<int>(0, 1)(m_random) == 0) {
            delete detached;
            return;
        }
        // The caller owns it again and may add it once more.
        ASSERT_NO_FATAL_FAILURE(reopen_if_needed());
        add_dot_to_list(static_cast<Dot*>(detached));
    }

    void remove_by_position() {
        const std::vector<Drawable*> drawables = all_drawables(m_list);
        ASSERT_FALSE(drawables.empty());
        Drawable* drawable = drawables[std::uniform_int_distribution<std::size_t>(
            0, drawables.size() - 1)(m_random)];
        // The point is read before the removal because the dot is freed by it.
        const XY point = point_of(drawable);
        Group* holder = holder_of(m_list.root_group(), drawable);
        ASSERT_NE(holder, nullptr);
        // Chains are linked one way only, so remove is handed the predecessor along with the
        // drawable instead of searching for it.
        Group* ended = holder->remove(drawable, predecessor_in(holder, drawable));
        ASSERT_NE(ended, nullptr);
        ASSERT_TRUE(is_in_tree(m_list, ended));
        m_model.erase(m_model.find(point));
    }

    void remove_by_box() {
        std::uniform_int_distribution<int> percent(0, 99);
        // Seven boxes in ten are placed on an existing dot, so that even a very small box has
        // something to remove.
        const XY centre =
            percent(m_random) < 70 ? some_point() : XY{m_anywhere(m_random), m_anywhere(m_random)};
        const int kind = percent(m_random);
        // Gives a single point 30% of the time, up to 60 units 40%, an eighth of the spread 27%
        // and up to 2^33 3%. A spread of 4 would give 4 / 8 = 0, so the third case is raised to 1.
        // The last is wider than the whole plane, so its sides often clamp to the limits.
        const std::int64_t reach = kind < 30   ? 0
                                   : kind < 70 ? 60
                                   : kind < 97 ? std::max<std::int64_t>(m_run.spread / 8, 1)
                                               : std::int64_t{1} << 33;
        std::uniform_int_distribution<std::int64_t> side(0, reach);
        // Each side is drawn separately and is never negative, so the centre lies in the box but
        // seldom in its middle.
        const Bounds box(clamp_to_coord(std::int64_t{centre.first} - side(m_random)),
                         clamp_to_coord(std::int64_t{centre.second} - side(m_random)),
                         clamp_to_coord(std::int64_t{centre.first} + side(m_random)),
                         clamp_to_coord(std::int64_t{centre.second} + side(m_random)));
        m_list.root_group()->remove_bounded(box);
        for (auto it = m_model.begin(); it != m_model.end();) {
            const Bounds point = point_box(it->first, it->second);
            // erase answers the following element, so the iterator moves on in both branches and
            // is never used after its element is gone.
            it = point.inside(box) ? m_model.erase(it) : std::next(it);
        }
    }

    DisplayList& m_list;
    // Held by reference, so the run must outlive the mixer; the array in the test does.
    const MixRun& m_run;
    std::mt19937 m_random;
    std::uniform_int_distribution<Coord> m_anywhere;
    Point m_centres[3];
    PointSet m_model;
    const std::uint64_t m_dots_at_start;
    int m_refused = 0;
    // One counter for each Op, indexed by its value.
    int m_ran[7] = {};
    int m_reopened = 0;
};

class TreeMix : public RecordFixture {};

TEST_F(TreeMix, RandomMixesKeepTheTreeSoundAndEqualToAPlainMultiset) {
    const MixRun runs[] = {
        {"small groups in a deep tree, clustered", 2, 31, 1000000, true, 11},
        {"one drawable per group", 1, 31, 1000, false, 12},
        {"a shallow tree closing groups at its deepest level", 3, 2, 1000, true, 13},
        {"a root that may not split", 4, 0, 1000, false, 14},
        {"default groups over the whole plane", 32, 31, INT32_MAX, false, 15},
        {"many dots on the same few points", 3, 31, 4, false, 16},
    };
    constexpr int kSteps = 2500;
    for (const MixRun& run : runs) {
        SCOPED_TRACE(run.name);
        // The inner block ends before the count is taken again, so by then the list has been
        // destroyed. The mixer is declared after the list and goes first, since it refers to it.
        const std::uint64_t groups_at_start = heap.live_blocks();
        {
            // Works on a copy, so that one run's threshold and level do not carry over into the
            // next.
            DisplayListSetup each = setup;
            each.split_threshold = run.split_threshold;
            each.max_level = run.max_level;
            DisplayList mixed(each);
            Mixer mixer(mixed, run);
            for (int step = 0; step < kSteps; ++step) {
                // Reopening comes before the choice of step, so an add always finds an open group
                // even right after a close or a removal of everything.
                ASSERT_NO_FATAL_FAILURE(mixer.reopen_if_needed()) << "before step " << step;
                const Op op = mixer.pick();
                ASSERT_NO_FATAL_FAILURE(mixer.run_step(op))
                    << "step " << step << ", " << op_name(op);
                ASSERT_TRUE(mixer.agrees()) << "after step " << step << ", " << op_name(op);
            }
            // The mix is only worth its time if every kind of step came up often enough.
            for (Op op : kOps) {
                // In 2500 steps about 25 removals of everything and 200 closes are expected, so
                // these floors leave ample room for chance and for the steps pick replaces.
                EXPECT_GE(mixer.times_ran(op), op == Op::remove_all ? 3 : 50) << op_name(op);
            }
            EXPECT_GE(mixer.times_reopened(), 50);
            EXPECT_EQ(mixer.refused_adds(), 0)
                << "with an open group, the list takes every dot inside the box it was made with";
        }
        EXPECT_EQ(heap.live_blocks(), groups_at_start) << "deleting the list frees every group";
    }
}

}  // namespace
}  // namespace DL::testing
