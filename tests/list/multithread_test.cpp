// The drawing pool: how many workers it starts, how it deals groups to them, when it flushes,
// and that drawing through it gives the same host calls as drawing without it.
#include "dl/multithread.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/events_p.h"
#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable.h"
#include "dl/ellipses.h"
#include "dl/group.h"
#include "dl/lines.h"
#include "dl/record/recording_device.h"
#include "dl/rendition.h"
#include "dl/types.h"
#include "record_fixture.h"
#include "recorded_calls.h"
#include "tree_helpers.h"

namespace DL {
namespace {

using record::RecordedCall;
using testing::calls_alone;
using testing::calls_through;
using testing::expect_same_calls;

using Pool = std::unique_ptr<DisplayListMultithread>;

// Makes processor_count() answer a chosen number while it lives.
class ProcessorCountOverride {
public:
    // Zero is a processor count a test may choose, so the destructor passes -1 to end the override
    // instead. It does not restore an earlier value: of two nested overrides, the inner one would
    // cancel the outer one as it goes.
    explicit ProcessorCountOverride(int count) { set_processor_count_override(count); }
    ~ProcessorCountOverride() { set_processor_count_override(-1); }
    ProcessorCountOverride(const ProcessorCountOverride&) = delete;
    ProcessorCountOverride& operator=(const ProcessorCountOverride&) = delete;
};

// Uses EXPECT rather than ASSERT because a function that returns a value cannot hold an ASSERT.
// The check therefore doesn't stop the test, and a caller about to dereference the pool may want
// to assert again itself.
Pool make_pool(int count) {
    Pool pool(new DisplayListMultithread(count));
    EXPECT_NE(pool, nullptr);
    return pool;
}

// Gathers the ids in a set, so two slots that reported the same thread would collapse into one
// entry. Callers compare the size with the thread count to show that workers are distinct, and use
// count() to tell whether a recorded call came from a worker.
std::set<std::thread::id> worker_threads(const DisplayListMultithread& pool) {
    std::set<std::thread::id> ids;
    for (int i = 0; i < pool.thread_count(); ++i) {
        ids.insert(pool.thread_id(i));
    }
    return ids;
}

// --- The events the pool runs on -------------------------------------------------------------

TEST(AutoResetEvent, ASetBeforeTheWaitIsKept) {
    std::unique_ptr<AutoResetEvent> event(AutoResetEvent::create());
    ASSERT_NE(event, nullptr);
    // The signal is given before anyone waits. If the event dropped it, the wait on the next line
    // would block forever, so this test shows a failure by hanging and not by a failed
    // expectation.
    event->set();
    event->wait();  // returns: the signal was not lost
}

TEST(AutoResetEvent, TwoThreadsHandTurnsBackAndForthWithoutLosingOne) {
    std::unique_ptr<AutoResetEvent> ping(AutoResetEvent::create());
    std::unique_ptr<AutoResetEvent> pong(AutoResetEvent::create());
    ASSERT_NE(ping, nullptr);
    ASSERT_NE(pong, nullptr);
    constexpr int kRounds = 2000;
    // A plain int is enough here: the partner changes it only between its wait on ping and its
    // signal on pong, and this thread reads it only after the join.
    int turns = 0;
    std::thread partner([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping->wait();
            ++turns;
            pong->set();
        }
    });
    // Each round gives one signal and takes one back, so at most one turn is under way. A lost
    // signal leaves both threads waiting. A wait that returned without a signal would let the two
    // loops drift apart instead of taking strict turns.
    for (int i = 0; i < kRounds; ++i) {
        ping->set();
        pong->wait();
    }
    partner.join();
    EXPECT_EQ(turns, kRounds);
}

// --- Workers -----------------------------------------------------------------------------

TEST(PoolWorkers, CountFollowsTheRequestAndTheProcessors) {
    struct Row {
        const char* name;
        int requested;
        int processors;
        int expected;
    };
    // The rows pin three rules. A negative request gives no workers. Zero asks for one worker per
    // processor, up to four, but none when the count is 0 or 1. A positive request ignores the
    // processors and is capped at four, so 3 stays 3 on one processor while 9 becomes 4.
    const Row rows[] = {
        {"a negative count gives none", -1, 8, 0},
        {"0 on one processor gives none", 0, 1, 0},
        {"0 where the system does not tell gives none", 0, 0, 0},
        {"0 on two processors gives two", 0, 2, 2},
        {"0 on three processors gives three", 0, 3, 3},
        {"0 on eight processors gives four", 0, 8, 4},
        {"3 gives three on one processor", 3, 1, 3},
        {"3 gives three on eight processors", 3, 8, 3},
        {"4 gives four", 4, 1, 4},
        {"9 gives four", 9, 8, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The override has to stand before the pool is made, because the request 0 is resolved
        // from the processor count. Being declared first, it also outlives the pool.
        ProcessorCountOverride processors(row.processors);
        Pool pool = make_pool(row.requested);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->thread_count(), row.expected);
        const std::set<std::thread::id> ids = worker_threads(*pool);
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(row.expected)) << "one thread per worker";
        // A default-constructed id stands for no thread, so finding one among the workers would
        // mean a slot counted as a worker has no thread running. The next check makes sure the
        // calling thread does not pass for a worker either.
        EXPECT_EQ(ids.count(std::thread::id()), 0u);
        EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
        // The slots from the worker count up to kThreadSlots may still be asked for their id, and
        // have to answer with the id that means no thread.
        for (int i = row.expected; i < DisplayListMultithread::kThreadSlots; ++i) {
            EXPECT_EQ(pool->thread_id(i), std::thread::id()) << "unused slot " << i;
        }
    }
}

TEST(PoolWorkers, ThePoolLivesInPagesOfItsOwn) {
    Pool pool = make_pool(1);
    // The page size is asked of the system because it differs between machines. A remainder of 0
    // means the object starts exactly on a page boundary.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool.get()) % page, 0u);
}

// --- Drawing through the pool ------------------------------------------------------------

// A list of drawables on a grid of device points two pixels apart, alternately dots and short
// lines, each with a colour of its own; small groups give many of them.
class PoolDrawing : public testing::RecordFixture {
protected:
    // The grid has 40 times 40, or 1600, drawables, and each makes one device call. Tests that
    // count calls build on that number, and DestroyingThePoolLeavesUnflushedGroupsUndrawn also
    // needs the grid small enough that no queue fills during a drawing.
    static constexpr int kSide = 40;  // drawables per row and per column

    PoolDrawing() { setup.split_threshold = 8; }

    // Flags for the drawable in a column and row of the grid.
    using FlagsAt = std::uint32_t (*)(int column, int row);

    void add_grid(FlagsAt flags_at = nullptr) {
        for (int column = 0; column < kSide; ++column) {
            for (int row = 0; row < kSide; ++row) {
                add_drawable(column, row, flags_at ? flags_at(column, row) : 0u);
            }
        }
    }

    // The world step is 20, two device pixels, so every drawable starts at a device point of
    // its own, which tells whose a recorded call is.
    void add_drawable(int column, int row, std::uint32_t flags) {
        const Point start(20 * column, 20 * row);
        // Column and row are packed into separate bytes, which keeps each colour unique while both
        // stay below 256: column 3, row 5 gives 0x10305. The colour is stored under the start
        // point, so a recorded call can be checked by its place, independently of the colour it
        // carried.
        const OL_RGB32 color{static_cast<std::uint32_t>(0x10000 + column * 256 + row)};
        m_colorAt[device_point(start)] = color;
        Bounds box(start.x, start.y, start.x, start.y);
        Drawable* drawable = nullptr;
        if ((column + row) % 2 == 0) {
            drawable = new Dot(color, start);
        } else {
            // The line runs 10 world units to the right, one device pixel, and so ends before the
            // next column's start 20 units away. Its start stays the smallest corner of its box,
            // which group_at() relies on to find the same device point as start_of().
            const Point points[2] = {start, Point(start.x + 10, start.y)};
            drawable = new Polyline(color, 2, points);
            box.merge(points[1]);
        }
        // An ASSERT in a helper leaves only the helper, not the test that called it. A failed add
        // marks the test as failed, but the remaining drawables are still added.
        ASSERT_NE(drawable, nullptr);
        ASSERT_NE(list().add(drawable, box, flags), nullptr);
    }

    // Closes every group: the tree then holds closed bottom groups only.
    void close_tree() {
        list().root_group()->close();
        ASSERT_TRUE(testing::tree_is_sound(list()));
    }

    // Links both ways: the pool needs the list its workers draw, and the list needs the pool to
    // hand its groups to. Tests that call queue_group() themselves set only the pool's side. The
    // list is given a bare pointer, so a test that destroys the pool first then detaches it.
    void attach(DisplayListMultithread& pool) {
        pool.set_display_list(&list());
        list().set_multithread(&pool);
    }

    std::pair<int, int> device_point(const Point& point) {
        OL_DCI_Point pixel;
        list().display_to_screen(point, pixel);
        return {pixel.x, pixel.y};
    }

    // The first point of a call is where its drawable starts, for dots and lines alike, and serves
    // as the key to colours and groups. Using at() makes a call without points throw instead of
    // reading past the end.
    static std::pair<int, int> start_of(const RecordedCall& call) {
        return {call.points.at(0).x, call.points.at(0).y};
    }

    // The colour of the drawable whose call this is.
    OL_RGB32 color_of(const RecordedCall& call) const { return m_colorAt.at(start_of(call)); }

    // Walks the tree depth first, in the order of the children, so the same index gives the same
    // group on each call while the tree is unchanged. Tests queue groups by index and look them up
    // again afterwards.
    std::vector<const BottomGroup*> bottom_groups() {
        std::vector<const BottomGroup*> groups;
        collect_bottom_groups(*list().root_group(), groups);
        return groups;
    }

    // The bottom group that holds the drawable starting at each device point.
    std::map<std::pair<int, int>, const BottomGroup*> group_at() {
        std::map<std::pair<int, int>, const BottomGroup*> groups;
        for (const BottomGroup* group : bottom_groups()) {
            for (const Drawable* drawable : testing::drawables_of(group)) {
                // Starting from the empty box, merging the drawable's bounds leaves just those
                // bounds. The smallest corner is the drawable's start, which turns into the same
                // key that a recorded call gives.
                Bounds box = Bounds::empty();
                drawable->add_bounds(box);
                groups[device_point(box.min)] = group;
            }
        }
        return groups;
    }

private:
    // Stops at the first group that is not interior and takes it as a bottom group, so an open
    // root that has not yet been split is itself the single result.
    static void collect_bottom_groups(const Group& group, std::vector<const BottomGroup*>& out) {
        if (group.group_class() != GroupClass::interior) {
            out.push_back(&group.as_bottom());
            return;
        }
        for (const Group* child : testing::children_of(&group)) {
            collect_bottom_groups(*child, out);
        }
    }

    std::map<std::pair<int, int>, OL_RGB32> m_colorAt;
};

// Notes the renditions drawing hands it: for its own list and for another list.
class RenditionProbe : public Drawable {
public:
    explicit RenditionProbe(DisplayList& other) : Drawable(OL_RGB32{0x123456}), m_other(other) {}

    // Both ways of drawing record the same things, so the probe works whether its group is drawn
    // clipped or not. Each drawing overwrites the pointers of the one before, which lets one probe
    // be drawn twice and compared.
    void draw_unclipped(DisplayList& list) override { probe(list); }
    void draw_clipped(DisplayList& list) override { probe(list); }
    void add_bounds(Bounds& box) const override { box.merge(Point(0, 0)); }
    bool remove(Search&) override { return false; }
    void* type() const override { return &s_type; }
    Drawable* clone() override { return nullptr; }

    OL_Rendition* own_list = nullptr;
    OL_Rendition* other_list = nullptr;

private:
    void probe(DisplayList& list) {
        own_list = rendition(list);
        other_list = rendition(m_other);
    }

    // Only the address matters: it is unique to this class, so type() can return it as an
    // identity.
    static inline int s_type = 0;
    DisplayList& m_other;
};

TEST_F(PoolDrawing, AWorkerDrawsItsListThroughARenditionOfItsOwnAndOtherListsThroughTheirs) {
    DisplayList other;
    auto* probe = new RenditionProbe(other);
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(list().add(probe, Bounds(0, 0, 0, 0)), nullptr);
    close_tree();
    Pool pool = make_pool(1);
    attach(*pool);
    list().draw();
    pool->WaitForAllThreads();
    // Null would mean the probe was never drawn. That has to be ruled out before the pointer is
    // followed below. Reading the fields here is in order because the wait above has let the
    // worker finish.
    ASSERT_NE(probe->own_list, nullptr);
    EXPECT_NE(probe->own_list, list().rendition());
    // A different object is not enough: if the two renditions shared state underneath, a colour
    // set by the worker could still show up in the drawing of the calling thread.
    EXPECT_FALSE(probe->own_list->shares_state_with(*list().rendition()));
    EXPECT_EQ(probe->other_list, other.rendition());

    // The same probe is drawn again without a pool, to show that the separate rendition belongs to
    // drawing on a worker and not to the list or to the drawable.
    list().set_multithread(nullptr);
    list().draw();
    EXPECT_EQ(probe->own_list, list().rendition()) << "on the calling thread, the list's own";
}

// The ways of drawing a list that may hand groups to a pool.
struct DrawingWay {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. In return two
    // ways can be compared for equality, which the complex clip test uses to recognise the whole
    // view.
    void (*draw)(DisplayList& list);
};

// Whole groups fall inside the box, others cross its edge, the rest lie outside.
const Bounds kPartBox(0, 0, 400, 400);

// The whole view has to stay the first entry: other tests draw with kDrawingWays[0] and expect it
// to reach every group. A new way added at the end is picked up by the loops over the table.
const DrawingWay kDrawingWays[] = {
    {"the whole view", [](DisplayList& list) { list.draw(); }},
    {"within a box", [](DisplayList& list) { list.draw(kPartBox); }},
    {"interruptible, within a box",
     [](DisplayList& list) {
         // The interruptible drawing takes two boxes: the part of the request that lies within the
         // world, and the request as it was made. The cut is made on a copy, since kPartBox is
         // shared by the ways.
         Bounds inside = kPartBox;
         inside.intersect(list.world_bounds());
         EXPECT_TRUE(list.root_group()->draw_bounded_interrupt(list, inside, kPartBox));
     }},
    {"unbounded", [](DisplayList& list) { list.root_group()->draw_unclipped(list); }},
    {"unbounded, interruptible",
     [](DisplayList& list) { EXPECT_TRUE(list.root_group()->draw_unclipped_interrupt(list)); }},
};

TEST_F(PoolDrawing, FourWorkersDrawTheSameCallsAsTheCallingThreadAlone) {
    add_grid();
    close_tree();
    // The workers must draw with the list's drawing state, not with a default one.
    list().rendition()->set_line_weight(3, true);
    // Values set on purpose before the drawing, so that a worker that started from a fresh
    // rendition would record a different state from the calling thread and the comparison would
    // fail.
    list().rendition()->set_fill_style(2, true);
    Pool pool = make_pool(4);
    ASSERT_EQ(pool->thread_count(), 4);
    for (const DrawingWay& way : kDrawingWays) {
        SCOPED_TRACE(way.name);
        const std::vector<RecordedCall> alone = calls_alone(device, list(), way.draw);
        // Without this, two empty recordings would count as equal and the test would pass having
        // drawn nothing.
        ASSERT_FALSE(alone.empty());
        const std::vector<RecordedCall> pooled = calls_through(device, *pool, list(), way.draw);

        expect_same_calls(pooled, alone);
        // Equal calls alone would also come about if the calling thread drew everything itself.
        // Checking that each call came from a worker's thread shows that the pool did the work.
        const std::set<std::thread::id> workers = worker_threads(*pool);
        EXPECT_TRUE(std::all_of(pooled.begin(), pooled.end(), [&](const RecordedCall& call) {
            return workers.count(call.thread) == 1;
        })) << "every group was handed to the pool";
    }
}

// Regression: a group that the calling thread draws with the complex clip taken off was drawn by
// a worker with the clip on, because each worker copied the list's rendition at the flush, when
// the clip was back.
TEST_F(PoolDrawing, WorkersDrawEachGroupWithTheComplexClipStateItWasQueuedWith) {
    std::vector<OL_Point> circle;
    constexpr int kCorners = 64;
    // Builds a polygon of 64 corners round (40, 40) with radius 30. Corner 0 lies at (70, 40) and
    // corner 16, a quarter turn on, at (40, 70).
    for (int i = 0; i < kCorners; ++i) {
        const double angle = 2.0 * 3.14159265358979323846 * i / kCorners;
        circle.push_back(OL_Point{static_cast<float>(40.0 + 30.0 * std::cos(angle)),
                                  static_cast<float>(40.0 + 30.0 * std::sin(angle)), 0.0f});
    }
    struct Row {
        const char* name;
        std::vector<std::vector<OL_Point>> contours;
    };
    const Row rows[] = {
        {"a triangle", {{{0.0f, 0.0f, 0.0f}, {70.0f, 0.0f, 0.0f}, {0.0f, 70.0f, 0.0f}}}},
        {"a circle", {circle}},
    };
    add_grid();
    close_tree();
    Pool pool = make_pool(4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OL_Ref<OL_Contour_Set> clip =
            OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(row.contours));
        ASSERT_NE(clip.get(), nullptr);
        list().rendition()->set_complex_clip(clip.get(), true);
        for (const DrawingWay& way : kDrawingWays) {
            SCOPED_TRACE(way.name);
            const std::vector<RecordedCall> alone = calls_alone(device, list(), way.draw);
            // Counts the calls the calling thread made with the clip taken off. If there were none
            // in the whole view, the clip would have stayed on throughout and the comparison with
            // the pool would no longer exercise the case this test exists for.
            const auto unclipped_by_clip =
                std::count_if(alone.begin(), alone.end(),
                              [](const RecordedCall& call) { return !call.state.complex_clip; });
            expect_same_calls(calls_through(device, *pool, list(), way.draw), alone);
            if (way.draw == kDrawingWays[0].draw) {
                EXPECT_GT(unclipped_by_clip, 0) << "groups inside the clip draw without it";
            }
        }
        // The clip comes off before this row's reference to it ends, and the next row starts from
        // a list without a clip.
        list().rendition()->set_complex_clip(nullptr, true);
    }
}

TEST_F(PoolDrawing, DrawingWithinABoxHandsOverClippedAndUnclippedGroups) {
    add_grid();
    close_tree();
    Pool pool = make_pool(4);
    attach(*pool);
    list().draw(kPartBox);
    pool->WaitForAllThreads();
    const std::vector<RecordedCall> calls = device.calls();
    // Both kinds have to occur in one drawing: a count of 0 would mean that no group was clipped,
    // and a count equal to the number of calls that no group was drawn unclipped.
    const auto clipped = std::count_if(calls.begin(), calls.end(),
                                       [](const RecordedCall& call) { return call.clipped; });
    EXPECT_GT(clipped, 0) << "groups across the box's edge";
    EXPECT_LT(clipped, static_cast<std::ptrdiff_t>(calls.size())) << "groups inside the box";
}

TEST_F(PoolDrawing, ColoursNeverLeakBetweenDrawablesDrawnAtOnce) {
    add_grid();
    close_tree();
    Pool pool = make_pool(4);
    ASSERT_EQ(pool->thread_count(), 4);
    attach(*pool);
    // Repeated drawings give the workers many chances to overlap.
    constexpr int kDrawings = 10;
    for (int i = 0; i < kDrawings; ++i) {
        list().draw();
        pool->WaitForAllThreads();
    }
    // The device is not cleared between drawings, so this holds the calls of all ten: 10 times
    // 1600, or 16000. The exact count also shows that no drawable was skipped or drawn twice to
    // make up for another.
    const std::vector<RecordedCall> calls = device.calls();
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kDrawings * kSide * kSide));
    // Mismatches are counted and reported once, since an expectation per call could print
    // thousands of failures for a single cause.
    int leaks = 0;
    for (const RecordedCall& call : calls) {
        if (call.state.color != color_of(call)) {
            ++leaks;
        }
    }
    EXPECT_EQ(leaks, 0);
}

TEST_F(PoolDrawing, GroupsKeptOnTheDrawingThreadAreDrawnThereAndTheOthersByWorkers) {
    // The left half of the grid asks to stay on the drawing thread.
    add_grid([](int column, int) { return column < kSide / 2 ? kGroupStaysOnDrawingThread : 0u; });
    close_tree();
    Pool pool = make_pool(4);
    attach(*pool);
    list().draw();
    pool->WaitForAllThreads();

    const std::map<std::pair<int, int>, const BottomGroup*> groups = group_at();
    const std::set<std::thread::id> workers = worker_threads(*pool);
    int kept = 0;
    int handed_over = 0;
    for (const RecordedCall& call : device.calls()) {
        const BottomGroup* group = groups.at(start_of(call));
        // The expected thread comes from the flags of the group and not from the column of the
        // drawable, because the choice is made for whole groups. A drawable without the flag that
        // shares a group with flagged ones has to be drawn on this thread too.
        if (group->flags & kGroupStaysOnDrawingThread) {
            ++kept;
            EXPECT_EQ(call.thread, std::this_thread::get_id());
        } else {
            ++handed_over;
            EXPECT_EQ(workers.count(call.thread), 1u);
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(handed_over, 0);
}

TEST_F(PoolDrawing, TheOpenGroupIsHandedOverByBoundedDrawingOnly) {
    struct Row {
        const char* name;
        void (*draw)(DisplayList& list);
        bool by_a_worker;
    };
    // The list and its open group are the same for each row, and only the way of drawing changes.
    // The two bounded ways pass the open group to the worker, while the unbounded one draws it on
    // the calling thread.
    const Row rows[] = {
        {"bounded", [](DisplayList& list) { list.draw(); }, true},
        {"bounded, interruptible",
         [](DisplayList& list) {
             EXPECT_TRUE(list.root_group()->draw_bounded_interrupt(list, list.world_bounds(),
                                                                   list.visible_bounds()));
         },
         true},
        {"unbounded", [](DisplayList& list) { list.root_group()->draw_unclipped(list); }, false},
    };
    for (int row = 0; row < 3; ++row) {
        add_drawable(1, row, 0u);
    }
    // Three drawables stay below the split threshold of 8, so the root has not been split and is
    // itself the open group. The tree is left unclosed on purpose, and if it had split, the rows
    // would test something else.
    ASSERT_EQ(list().open_group(), static_cast<Group*>(list().root_group()));
    Pool pool = make_pool(1);
    attach(*pool);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        device.clear();
        row.draw(list());
        pool->WaitForAllThreads();
        const std::vector<RecordedCall> calls = device.calls();
        ASSERT_EQ(calls.size(), 3u);
        // With a single worker there is just one possible thread on each side, so the expectation
        // can name it exactly.
        const std::thread::id expected =
            row.by_a_worker ? pool->thread_id(0) : std::this_thread::get_id();
        for (const RecordedCall& call : calls) {
            EXPECT_EQ(call.thread, expected);
        }
    }
}

TEST_F(PoolDrawing, APoolWithoutWorkersLeavesAllDrawingToTheCallingThread) {
    add_grid();
    close_tree();
    list().draw();
    const std::vector<RecordedCall> alone = device.calls();
    device.clear();

    Pool pool = make_pool(-1);
    ASSERT_EQ(pool->thread_count(), 0);
    attach(*pool);
    list().draw();
    // The calls are read without waiting for the pool first. They are complete only because a pool
    // without workers refuses the groups and the calling thread draws them on the spot.
    const std::vector<RecordedCall> calls = device.calls();
    expect_same_calls(calls, alone);  // drawn before any flush
    for (const RecordedCall& call : calls) {
        EXPECT_EQ(call.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(pool->queued_count(0), 0);
}

TEST_F(PoolDrawing, DestroyingThePoolLeavesUnflushedGroupsUndrawn) {
    add_grid();
    close_tree();
    Pool pool = make_pool(4);
    attach(*pool);
    list().draw();
    // Makes sure there is something to lose: with empty queues the final count of 0 would prove
    // nothing. That count also needs no queue to reach its limit during the drawing, as a full
    // queue is drawn at once.
    ASSERT_GT(pool->queued_count(0), 0);
    pool.reset();  // returns only once every worker has ended
    // The list still holds the address of the pool that has just gone, so it is detached before
    // anything can draw through it.
    list().set_multithread(nullptr);
    EXPECT_EQ(device.call_count(), 0u);
}

// --- The rotation and the flush -----------------------------------------------------------

TEST_F(PoolDrawing, GroupsAreDealtToTheWorkersInTurn) {
    struct Row {
        const char* name;
        int workers;
        std::vector<std::uint32_t> flags;  // of each group queued
        std::vector<int> expected;         // the worker that takes it
    };
    // Follow the third row, with two workers: the first three groups go to 0, 1 and 0, so the
    // fourth would be due to worker 1. Its restart bit sends it to worker 0 instead, and the turn
    // goes on from there, giving the fifth to worker 1.
    const Row rows[] = {
        {"two workers take turns", 2, {0, 0, 0}, {0, 1, 0}},
        {"the restart bit sends the group to worker 0", 2, {0, 0, 0, 2}, {0, 1, 0, 0}},
        {"after a restart the turn goes on from worker 1", 2, {0, 0, 0, 2, 0}, {0, 1, 0, 0, 1}},
        {"the restart bit on worker 0's turn changes nothing", 3, {0, 0, 0, 2}, {0, 1, 2, 0}},
        {"four workers", 4, {0, 0, 0, 0, 0}, {0, 1, 2, 3, 0}},
        {"one worker takes everything", 1, {0, 2, 0}, {0, 0, 0}},
    };
    add_drawable(0, 0, 0u);
    close_tree();
    const BottomGroup* group = bottom_groups().at(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new pool for each row starts the rotation at worker 0 again. It is given no display
        // list, which is enough here because nothing is flushed: the queued entries are only
        // counted and go undrawn with the pool.
        Pool pool = make_pool(row.workers);
        ASSERT_EQ(pool->thread_count(), row.workers);
        for (std::size_t i = 0; i < row.flags.size(); ++i) {
            // Comparing the queue lengths before and after one group shows which worker took it,
            // and also that no other queue changed. The same group is queued each time, as the
            // rotation looks at the flags passed with it and not at which group it is.
            std::vector<int> before;
            for (int worker = 0; worker < row.workers; ++worker) {
                before.push_back(pool->queued_count(worker));
            }
            ASSERT_TRUE(pool->queue_group(group, false, row.flags[i]));
            for (int worker = 0; worker < row.workers; ++worker) {
                EXPECT_EQ(pool->queued_count(worker) - before[worker],
                          worker == row.expected[i] ? 1 : 0)
                    << "group " << i << ", worker " << worker;
            }
        }
        EXPECT_EQ(pool->flush_count(), 0);
    }
}

TEST_F(PoolDrawing, EachWorkerDrawsTheGroupsDealtToIt) {
    add_grid();
    close_tree();
    const std::vector<const BottomGroup*> groups = bottom_groups();
    ASSERT_GE(groups.size(), 3u);
    Pool pool = make_pool(2);
    ASSERT_EQ(pool->thread_count(), 2);
    pool->set_display_list(&list());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pool->queue_group(groups[i], false, 0));
    }
    pool->WaitForAllThreads();

    const std::map<std::pair<int, int>, const BottomGroup*> group_of = group_at();
    std::map<const BottomGroup*, std::size_t> calls_of;
    for (const RecordedCall& call : device.calls()) {
        const BottomGroup* group = group_of.at(start_of(call));
        ++calls_of[group];
        // With two workers the groups 0, 1 and 2 go to workers 0, 1 and 0, so only the middle one
        // belongs to worker 1.
        const std::thread::id expected =
            group == groups[1] ? pool->thread_id(1) : pool->thread_id(0);
        EXPECT_EQ(call.thread, expected);
    }
    for (int i = 0; i < 3; ++i) {
        // Comparing with the number of drawables catches a group drawn twice as well as one drawn
        // in part. Looking up a missing group here adds it with a count of 0, so an undrawn group
        // fails this check, while the size check below is the one that finds extra groups.
        EXPECT_EQ(calls_of[groups[i]], testing::drawables_of(groups[i]).size())
            << "group " << i << " drawn once, whole";
    }
    EXPECT_EQ(calls_of.size(), 3u) << "no group drawn that was not queued";
}

TEST_F(PoolDrawing, EachEntryIsDrawnClippedOrUnclippedAsQueued) {
    add_drawable(0, 0, 0u);
    close_tree();
    const BottomGroup* group = bottom_groups().at(0);
    Pool pool = make_pool(2);
    pool->set_display_list(&list());
    // The order has both modes, a repeat and a change in each direction, so a worker that used one
    // mode for the whole queue, or simply alternated, would not match it.
    const bool modes[] = {true, false, false, true};
    for (bool clipped : modes) {
        // The restart flag puts all four entries in worker 0's queue although the pool has two
        // workers. Spread over both, the entries could be recorded in either order and the
        // comparison by position would be meaningless.
        ASSERT_TRUE(pool->queue_group(group, clipped, kGroupRestartsRotation));
    }
    pool->WaitForAllThreads();
    const std::vector<RecordedCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].clipped, modes[i]) << "entry " << i << ", in queue order";
    }
}

TEST_F(PoolDrawing, AQueueThatReachesItsLimitIsDrawnAtOnce) {
    struct Row {
        const char* name;
        int workers;
    };
    const Row rows[] = {{"one worker", 1}, {"two workers", 2}, {"four workers", 4}};
    add_drawable(0, 0, 0u);
    close_tree();
    const BottomGroup* group = bottom_groups().at(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        device.clear();
        Pool pool = make_pool(row.workers);
        ASSERT_EQ(pool->thread_count(), row.workers);
        pool->set_display_list(&list());
        // Worker 0 takes the first group of each round, so it is the first to reach the limit.
        const int groups_to_limit = 1 + row.workers * (DisplayListMultithread::kFlushAt - 1);
        for (int i = 1; i < groups_to_limit; ++i) {
            ASSERT_TRUE(pool->queue_group(group, false, 0));
        }
        EXPECT_EQ(pool->flush_count(), 0);
        EXPECT_EQ(device.call_count(), 0u);

        ASSERT_TRUE(pool->queue_group(group, false, 0));
        EXPECT_EQ(pool->flush_count(), 1);
        // Read without waiting for the pool: outside a traversal, queue_group() returns only after
        // the flush it set off has been drawn. The group holds one dot, so calls and groups are
        // equal in number.
        EXPECT_EQ(device.call_count(), static_cast<std::size_t>(groups_to_limit));
        // The flush takes all queues and not just the full one, so the workers whose queues were
        // one short of the limit have been emptied as well.
        for (int worker = 0; worker < row.workers; ++worker) {
            EXPECT_EQ(pool->queued_count(worker), 0) << "worker " << worker;
        }
        EXPECT_EQ(pool->current_worker(), 0);

        ASSERT_TRUE(pool->queue_group(group, false, 0));
        EXPECT_EQ(pool->queued_count(0), 1) << "the next group goes to worker 0";
    }
}

TEST_F(PoolDrawing, WaitingWithNothingQueuedWakesNoWorker) {
    struct Row {
        const char* name;
        int workers;
        int groups_queued_and_flushed;
    };
    const Row rows[] = {
        {"a new pool", 4, 0},
        {"right after a flush", 4, 5},
        {"a pool without workers", -1, 0},
    };
    add_drawable(0, 0, 0u);
    close_tree();
    const BottomGroup* group = bottom_groups().at(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pool pool = make_pool(row.workers);
        pool->set_display_list(&list());
        for (int i = 0; i < row.groups_queued_and_flushed; ++i) {
            ASSERT_TRUE(pool->queue_group(group, false, 0));
        }
        // This first wait draws whatever the row queued, and the flush count is read after it. The
        // second wait below then finds empty queues, and neither the flush count nor the number of
        // calls may move.
        pool->WaitForAllThreads();
        const int flushes = pool->flush_count();
        device.clear();
        pool->WaitForAllThreads();
        EXPECT_EQ(pool->flush_count(), flushes);
        EXPECT_EQ(device.call_count(), 0u);
    }
}

TEST_F(PoolDrawing, AfterAFlushTheNextGroupGoesToWorkerZero) {
    add_drawable(0, 0, 0u);
    close_tree();
    const BottomGroup* group = bottom_groups().at(0);
    Pool pool = make_pool(2);
    pool->set_display_list(&list());
    ASSERT_TRUE(pool->queue_group(group, false, 0));
    // The turn has to stand at worker 1 before the flush. Otherwise the next group would go to
    // worker 0 by the ordinary rotation and the test could not tell that the flush had reset it.
    ASSERT_EQ(pool->current_worker(), 1);
    pool->WaitForAllThreads();
    ASSERT_TRUE(pool->queue_group(group, false, 0));
    EXPECT_EQ(pool->queued_count(0), 1);
    EXPECT_EQ(pool->queued_count(1), 0);
}

TEST_F(PoolDrawing, APoolWithoutWorkersQueuesNothing) {
    add_drawable(0, 0, 0u);
    close_tree();
    const BottomGroup* group = bottom_groups().at(0);
    Pool pool = make_pool(-1);
    // More groups than a queue holds: none of them may land anywhere.
    for (int i = 0; i < DisplayListMultithread::kQueueSlots + 1; ++i) {
        // False tells the caller that the pool has not taken the group, which leaves the drawing
        // of it to the caller. Going one past the number of slots shows that refused groups do not
        // use up the queue.
        EXPECT_FALSE(pool->queue_group(group, false, 0));
    }
    EXPECT_EQ(pool->queued_count(0), 0);
    EXPECT_EQ(pool->current_worker(), 0);
}

// --- Lists larger than the queues --------------------------------------------------------

// Lists of more bottom groups than all the queues of a small pool hold, so that a drawing hands
// the workers full queues while it goes on. One world unit is one device pixel and every dot
// lies on a pixel of its own, so each call tells which drawable made it.
class PoolOnLargeLists : public testing::RecordFixture {
protected:
    // 120 times 100 gives 12000 dots. With the split threshold of 2 that makes enough bottom
    // groups to fill the queues of four workers more than twice, which
    // expect_every_drawing_as_alone() asserts before it draws.
    static constexpr int kColumns = 120;
    static constexpr int kRows = 100;
    static constexpr int kStep = 8;  // world units between neighbouring dots

    PoolOnLargeLists() {
        setup.screen_bounds = setup.world_bounds;
        setup.split_threshold = 2;
    }

    // Dots in a random order, so that groups hold their drawables in no order of place; the
    // tree is closed unless `keep_open`.
    void add_dots(bool keep_open = false) {
        std::vector<Point> places;
        for (int column = 0; column < kColumns; ++column) {
            for (int row = 0; row < kRows; ++row) {
                places.emplace_back(kStep * column, kStep * row);
            }
        }
        // A fixed seed gives the same places, colours and tree on each run of a given build, so a
        // failure can be repeated.
        std::mt19937 random(7);
        std::shuffle(places.begin(), places.end(), random);
        for (const Point& at : places) {
            const OL_RGB32 color{static_cast<std::uint32_t>(random() & 0xFFFFFFu)};
            Drawable* dot = new Dot(color, at);
            ASSERT_NE(dot, nullptr);
            ASSERT_NE(list().add(dot, Bounds(at, at)), nullptr);
        }
        if (!keep_open) {
            list().root_group()->close();
        }
        ASSERT_TRUE(testing::tree_is_sound(list()));
    }

    // The bottom groups in tree order, each with the device points of its drawables in list
    // order.
    std::vector<std::vector<std::pair<int, int>>> groups_in_tree_order() {
        std::vector<std::vector<std::pair<int, int>>> groups;
        collect(*list().root_group(), groups);
        return groups;
    }

    int bottom_group_count() { return static_cast<int>(groups_in_tree_order().size()); }

    // Every way of drawing through a pool of `workers` makes the calls the calling thread
    // makes alone, each group's together and in list order.
    void expect_every_drawing_as_alone(int workers);

    void attach(DisplayListMultithread& pool) {
        pool.set_display_list(&list());
        list().set_multithread(&pool);
    }

    // Each group's drawables are drawn one after another on one thread, in list order.
    void expect_each_group_drawn_whole_and_in_order(const std::vector<RecordedCall>& calls) {
        // The tree gives each dot's group and its index there. The calls are then split by thread,
        // because workers record at the same time and only the order within one thread means
        // anything.
        std::map<std::pair<int, int>, std::pair<std::size_t, std::size_t>> place;  // group, index
        const auto groups = groups_in_tree_order();
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (std::size_t i = 0; i < groups[g].size(); ++i) {
                place[groups[g][i]] = {g, i};
            }
        }
        std::map<std::thread::id, std::vector<std::pair<std::size_t, std::size_t>>> by_thread;
        for (const RecordedCall& call : calls) {
            // A call at a point where no dot was expected makes at() throw, so a stray call ends
            // the test instead of being given a wrong place.
            by_thread[call.thread].push_back(place.at({call.points.at(0).x, call.points.at(0).y}));
        }
        int out_of_order = 0;
        for (const auto& [thread, drawn] : by_thread) {
            for (std::size_t k = 0; k < drawn.size(); ++k) {
                const auto [group, index] = drawn[k];
                const bool starts_group = index == 0;
                // A call is in order when it starts a group or follows the drawable just before it
                // in the same group. On one thread (4,0) (4,1) (7,0) passes, while in (4,0) (7,0)
                // (4,1) the last call counts as out of order. For index 0 the subtraction wraps to
                // a value that matches nothing, but such a call is accepted as the start of a
                // group.
                const bool follows_its_predecessor =
                    k > 0 && drawn[k - 1] == std::make_pair(group, index - 1);
                if (!starts_group && !follows_its_predecessor) {
                    ++out_of_order;
                }
            }
        }
        EXPECT_EQ(out_of_order, 0);
    }

private:
    void collect(const Group& group, std::vector<std::vector<std::pair<int, int>>>& out) {
        if (group.group_class() != GroupClass::interior) {
            std::vector<std::pair<int, int>> points;
            for (const Drawable* drawable : testing::drawables_of(&group)) {
                Bounds box = Bounds::empty();
                drawable->add_bounds(box);
                OL_DCI_Point pixel;
                list().display_to_screen(box.min, pixel);
                points.emplace_back(pixel.x, pixel.y);
            }
            out.push_back(std::move(points));
            return;
        }
        for (const Group* child : testing::children_of(&group)) {
            collect(*child, out);
        }
    }
};

TEST_F(PoolOnLargeLists, EveryDrawingGivesTheCallsOfTheCallingThreadAloneGroupByGroup) {
    add_dots();
    // Without a complex clip, and with one the traversal takes off over the groups inside it,
    // so that queues fill up while it is off.
    const float side = static_cast<float>(kStep * kColumns);
    const OL_Ref<OL_Contour_Set> triangle = OL_Ref<OL_Contour_Set>::adopt(
        OL_Contour_Set::create({{{0.0f, 0.0f, 0.0f}, {side, 0.0f, 0.0f}, {0.0f, side, 0.0f}}}));
    // A null result would quietly turn the second pass into another one without a clip, as null is
    // how the first pass asks for none.
    ASSERT_NE(triangle.get(), nullptr);
    const OL_Contour_Set* const clips[] = {nullptr, triangle.get()};
    for (const OL_Contour_Set* clip : clips) {
        SCOPED_TRACE(clip ? "with a complex clip" : "without a complex clip");
        list().rendition()->set_complex_clip(clip, true);
        for (int workers : {1, 2, 4}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers");
            expect_every_drawing_as_alone(workers);
        }
    }
    list().rendition()->set_complex_clip(nullptr, true);
}

void PoolOnLargeLists::expect_every_drawing_as_alone(int workers) {
    {
        Pool pool = make_pool(workers);
        ASSERT_EQ(pool->thread_count(), workers);
        // The flush check below depends on this size. If a larger kFlushAt or a smaller list broke
        // it, the failure should point here and not at the flush count.
        ASSERT_GT(bottom_group_count(), 2 * workers * DisplayListMultithread::kFlushAt)
            << "a drawing fills the queues more than twice";
        for (const DrawingWay& way : kDrawingWays) {
            SCOPED_TRACE(way.name);
            const std::vector<RecordedCall> alone = calls_alone(device, list(), way.draw);
            // One pool serves all the ways of drawing and its flush count keeps growing, so each
            // way is measured from where the last one left it.
            const int flushes = pool->flush_count();
            const std::vector<RecordedCall> pooled = calls_through(device, *pool, list(), way.draw);
            // Only a drawing that made all 12000 calls has visited enough groups to be sure of
            // filling the queues. The ways bounded by kPartBox may cover far fewer, so no number
            // of flushes is expected of them.
            if (alone.size() == static_cast<std::size_t>(kColumns * kRows)) {
                EXPECT_GT(pool->flush_count() - flushes, 2) << "queues filled during the drawing";
            }
            expect_same_calls(pooled, alone);
            expect_each_group_drawn_whole_and_in_order(pooled);
            if (list().rendition()->complex_clip()) {
                continue;  // groups across the clip's edge are drawn on this thread
            }
            const std::set<std::thread::id> ids = worker_threads(*pool);
            EXPECT_TRUE(std::all_of(pooled.begin(), pooled.end(), [&](const RecordedCall& call) {
                return ids.count(call.thread) == 1;
            }));
        }
    }
}

TEST_F(PoolOnLargeLists, TheOpenGroupAndGroupsKeptOnTheDrawingThreadStayRight) {
    add_dots(true);
    // A second layer over the first, kept on the drawing thread.
    for (int column = 0; column < kColumns; column += 3) {
        // One unit away from the first layer on both axes, whose dots lie on multiples of 8, so
        // each new dot has a pixel of its own.
        const Point at(kStep * column + 1, 1);
        ASSERT_NE(list().add(new Dot(OL_RGB32{0x0000FFu}, at), Bounds(at, at),
                             kGroupStaysOnDrawingThread),
                  nullptr);
    }
    Pool pool = make_pool(2);
    const std::vector<RecordedCall> alone = calls_alone(device, list(), kDrawingWays[0].draw);
    const std::vector<RecordedCall> pooled =
        calls_through(device, *pool, list(), kDrawingWays[0].draw);
    expect_same_calls(pooled, alone);
    const auto on_this_thread = std::count_if(
        pooled.begin(), pooled.end(),
        [](const RecordedCall& call) { return call.thread == std::this_thread::get_id(); });
    // Columns 0, 3 and so on up to 117 give 40 dots, and (120 + 2) / 3 rounds down to the same 40.
    // An exact match means that the calling thread drew no more than the second layer accounts
    // for, and the open group and the rest went to workers.
    EXPECT_EQ(on_this_thread, (kColumns + 2) / 3);
}

// The drawing hands full queues over without waiting, but waits for them before it returns:
// what it leaves queued is drawn only by the next flush, as with a pool whose every flush waits.
TEST_F(PoolOnLargeLists, OnceADrawingReturnsNoWorkerDrawsUntilTheNextFlush) {
    add_dots();
    Pool pool = make_pool(2);
    attach(*pool);
    list().draw();
    // Counted right after the drawing returns, without a wait. If the drawing did not wait for the
    // queues it handed over, workers could still be adding calls and the comparison after the
    // pause would fail.
    const std::size_t drawn = device.call_count();
    const int waiting = pool->queued_count(0) + pool->queued_count(1);
    EXPECT_GT(drawn, 0u) << "full queues were drawn during the drawing";
    EXPECT_GT(waiting, 0) << "the last groups wait for the flush";
    // Gives a worker that was wrongly left running time to record something.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(device.call_count(), drawn);

    pool->WaitForAllThreads();
    EXPECT_EQ(device.call_count(), static_cast<std::size_t>(kColumns * kRows));
    // The device still holds the 12000 calls of the first drawing. The second one adds those of
    // the queues that filled, so the total passes 12000, but it stays under 24000 because the last
    // groups go undrawn with the pool.
    list().draw();
    pool.reset();  // what the second drawing left queued is never drawn
    list().set_multithread(nullptr);
    EXPECT_GT(device.call_count(), static_cast<std::size_t>(kColumns * kRows));
    EXPECT_LT(device.call_count(), static_cast<std::size_t>(2 * kColumns * kRows));
}

TEST_F(PoolOnLargeLists, AQueueFilledWithinATraversalScopeIsDrawnByTheScopesEnd) {
    add_dots();
    // Any bottom group will do, so it is taken from the root's direct children. It is queued over
    // and over, and the expected calls are the number of entries times the drawables it holds.
    const std::vector<const Group*> groups = [&] {
        std::vector<const Group*> found;
        for (const Group* child : testing::children_of(list().root_group())) {
            if (child->group_class() != GroupClass::interior) {
                found.push_back(child);
            }
        }
        return found;
    }();
    ASSERT_FALSE(groups.empty());
    const BottomGroup* group = &groups.front()->as_bottom();
    const std::size_t drawables = testing::drawables_of(group).size();
    Pool pool = make_pool(2);
    pool->set_display_list(&list());
    const int groups_to_limit = 1 + 2 * (DisplayListMultithread::kFlushAt - 1);
    {
        // While this object lives, a full queue is handed to the workers without waiting for them,
        // and the end of its scope waits. The inner block sets where that happens, and the pool,
        // declared outside it, outlives the traversal.
        const DisplayListMultithread::Traversal traversal(pool.get());
        for (int i = 0; i < groups_to_limit; ++i) {
            ASSERT_TRUE(pool->queue_group(group, false, 0));
        }
        // Only the pool's own counts are checked inside the scope. The workers may still be
        // drawing at this point, so the number of device calls is not settled until the scope has
        // ended.
        EXPECT_EQ(pool->flush_count(), 1);
        EXPECT_EQ(pool->queued_count(0), 0) << "the next groups go to the other queues";
        EXPECT_EQ(pool->current_worker(), 0);
        // This group lands in the fresh queue after the handover. The end of the scope waits only
        // for what was handed over, so this one is missing from the first count below and appears
        // after WaitForAllThreads().
        ASSERT_TRUE(pool->queue_group(group, false, 0));
        EXPECT_EQ(pool->queued_count(0), 1);
    }
    EXPECT_EQ(device.call_count(), groups_to_limit * drawables);
    pool->WaitForAllThreads();
    EXPECT_EQ(device.call_count(), (groups_to_limit + 1) * drawables);
}

// --- Soak -----------------------------------------------------------------------------------

// Rounds of the soak: a few under the suite, many more under `make soak`
// (DL_SOAK_ROUNDS=...).
int soak_rounds() {
    const char* rounds = std::getenv("DL_SOAK_ROUNDS");
    // Unset means 20 rounds. Text that is not a number reads as 0 and, like 0 or a negative
    // number, is raised to 1, so the soak cannot pass without running a round.
    return rounds ? std::max(1, std::atoi(rounds)) : 20;
}

class PoolSoak : public testing::RecordFixture {
protected:
    // A list of dots, short lines and ellipses over the world box, with random flags (groups
    // kept on the drawing thread, groups restarting the rotation) and groups of random size.
    std::unique_ptr<DisplayList> random_list(std::mt19937& random) {
        DisplayListSetup each = setup;
        // The threshold runs from 1 to 24, so that some lists have very small groups and others
        // large ones. It is set on a copy, which leaves the fixture's setup as it was for the next
        // list.
        each.split_threshold = 1 + static_cast<int>(random() % 24);
        auto list = std::make_unique<DisplayList>(each);
        const int count = 50 + static_cast<int>(random() % 1500);
        std::uniform_int_distribution<Coord> anywhere(-100, 1100);
        for (int i = 0; i < count; ++i) {
            const Point at(anywhere(random), anywhere(random));
            const OL_RGB32 color{static_cast<std::uint32_t>(random() & 0xFFFFFFu)};
            Drawable* drawable = nullptr;
            Bounds box(at, at);
            switch (random() % 3) {
                case 0:
                    drawable = new Dot(color, at);
                    break;
                case 1: {
                    const Point ends[2] = {at, Point(at.x + 30, at.y + 10)};
                    drawable = new Polyline(color, 2, ends);
                    box.merge(ends[1]);
                    break;
                }
                default:
                    drawable = new Ellipse(list.get(), color, at, 20, 10, 0.5f);
                    box = Bounds(at.x - 20, at.y - 20, at.x + 20, at.y + 20);
                    break;
            }
            // Flags bits 0 and 1 now and then: kept on the drawing thread, restarting the turn.
            const std::uint32_t flags = random() % 8 == 0 ? random() % 4 : 0;
            // When add() returns null the drawable still belongs to this function, so it is
            // deleted here. A null drawable also takes this path, where deleting it does nothing.
            if (!drawable || !list->add(drawable, box, flags)) {
                delete drawable;
            }
        }
        // About half the lists keep their open group, which the ways of drawing treat differently
        // from closed ones.
        if (random() % 2) {
            list->root_group()->close();
        }
        return list;
    }

    // Sometimes a complex clip: a triangle or a polygon near a circle, somewhere on the device.
    static OL_Ref<OL_Contour_Set> random_clip(std::mt19937& random) {
        // In about one case of three the reference is empty, and its null pointer then sets no
        // clip on the list.
        if (random() % 3 == 0) {
            return {};
        }
        std::uniform_real_distribution<float> place(0.0f, 100.0f);
        std::vector<OL_Point> contour;
        const int corners = random() % 2 ? 3 : 24;
        const float cx = place(random);
        const float cy = place(random);
        // The radius runs from 5 to 55 and the centre lies anywhere in a square of side 100, so
        // clips range from small ones to ones that reach past that square.
        const float radius = 5.0f + place(random) / 2.0f;
        for (int i = 0; i < corners; ++i) {
            const double angle = 2.0 * 3.14159265358979323846 * i / corners;
            contour.push_back(OL_Point{static_cast<float>(cx + radius * std::cos(angle)),
                                       static_cast<float>(cy + radius * std::sin(angle)), 0.0f});
        }
        return OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create({contour}));
    }

    static Bounds random_box(std::mt19937& random) {
        std::uniform_int_distribution<Coord> anywhere(-200, 1200);
        // Each coordinate is drawn in a statement of its own, which fixes the order in which the
        // generator is used. The two corners come in any order and are sorted into lower and upper
        // at the end.
        const Coord x0 = anywhere(random);
        const Coord y0 = anywhere(random);
        const Coord x1 = anywhere(random);
        const Coord y1 = anywhere(random);
        return Bounds(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    }

    // One of the drawings that may hand groups to a pool.
    static void draw_one_way(DisplayList& list, unsigned way, const Bounds& box) {
        Bounds inside = box;
        inside.intersect(list.world_bounds());
        // The remainder maps any random number to one of five ways. The number is unsigned, so the
        // remainder cannot be negative. Only the bounded interruptible drawing uses the box cut to
        // the world.
        switch (way % 5) {
            case 0:
                list.draw();
                break;
            case 1:
                list.draw(box);
                break;
            case 2:
                EXPECT_TRUE(list.root_group()->draw_bounded_interrupt(list, inside, box));
                break;
            case 3:
                list.root_group()->draw_unclipped(list);
                break;
            default:
                EXPECT_TRUE(list.root_group()->draw_unclipped_interrupt(list));
                break;
        }
    }
};

// Lists of random drawables and flags, random boxes and clips, pools of one to four workers
// made and destroyed: every drawing through a pool makes exactly the calls, clip state
// included, that the calling thread makes alone.
TEST_F(PoolSoak, EveryDrawingThroughAPoolMakesTheCallsOfTheCallingThreadAlone) {
    // With a fixed seed the rounds form one sequence that does not depend on their number: a
    // longer soak repeats the rounds of a shorter one first and then goes on.
    std::mt19937 random(20240915);
    Pool pool;
    for (int round = 0; round < soak_rounds(); ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        // The pool usually lives on into the next round, so it meets a new list with what the
        // previous drawings left in it. It is made anew in the first round, after a round that
        // destroyed it, and otherwise about once in four.
        if (!pool || random() % 4 == 0) {
            pool = make_pool(1 + static_cast<int>(random() % 4));
        }
        std::unique_ptr<DisplayList> list = random_list(random);
        const OL_Ref<OL_Contour_Set> clip = random_clip(random);
        list->rendition()->set_complex_clip(clip.get(), true);
        for (int drawing = 0; drawing < 4; ++drawing) {
            const auto way = static_cast<unsigned>(random());
            const Bounds box = random_box(random);
            // The way and the box are chosen once and captured, so the drawing with the pool and
            // the one without it do exactly the same thing.
            const auto draw = [&](DisplayList& drawn) { draw_one_way(drawn, way, box); };
            // The two recordings are arguments of one call, and C++ leaves open which is made
            // first, so neither may depend on the other having run.
            expect_same_calls(calls_through(device, *pool, *list, draw),
                              calls_alone(device, *list, draw));
            // Stops at the first failing drawing, so the trace names the round where things first
            // went wrong and later failures do not bury it.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        // Now and then a pool goes while it still holds groups it was never asked to draw.
        if (random() % 5 == 0) {
            list->set_multithread(pool.get());
            list->draw();
            // Destroys the pool with its last groups still queued. The pointer is then null, which
            // makes the next round start with a new pool.
            pool.reset();
            list->set_multithread(nullptr);
        }
        // The clip is declared after the list and so goes first at the end of the round. Taking it
        // off here means the list does not reach its own end with that clip still set.
        list->rendition()->set_complex_clip(nullptr, true);
    }
}

}  // namespace
}  // namespace DL
