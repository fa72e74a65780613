// Where a list keeps its groups: slots of memory of its own when it was made without a heap,
// blocks of the heap it was given otherwise. Nothing a client sees may depend on which.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/iterators.h"
#include "dl/list_io.h"
#include "dl/record/recording_device.h"
#include "list/child_index_p.h"
#include "list/group_arena_p.h"
#include "tree_helpers.h"

namespace DL::testing {
namespace {

TEST(GroupArena, SlotsAreApartAlignedOwnedAndReusedOnceReleased) {
    GroupArena arena;
    constexpr std::size_t kSlots = 3000;  // several runs of pages
    std::vector<unsigned char*> slots;
    for (std::size_t i = 0; i < kSlots; ++i) {
        auto* slot = static_cast<unsigned char*>(arena.allocate());
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot) % 16, 0u);
        EXPECT_TRUE(arena.owns(slot));
        EXPECT_TRUE(arena.owns(slot + GroupArena::kSlotBytes - 1));
        std::memset(slot, static_cast<int>(i & 0xFF), GroupArena::kSlotBytes);
        slots.push_back(slot);
    }
    std::vector<unsigned char*> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        EXPECT_GE(static_cast<std::size_t>(sorted[i] - sorted[i - 1]), GroupArena::kSlotBytes);
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
        EXPECT_EQ(slots[i][GroupArena::kSlotBytes - 1], static_cast<unsigned char>(i & 0xFF))
            << "no slot overlaps a later one";
    }
    const int on_the_stack = 0;
    const auto elsewhere = std::make_unique<unsigned char[]>(GroupArena::kSlotBytes);
    EXPECT_FALSE(arena.owns(&on_the_stack));
    EXPECT_FALSE(arena.owns(elsewhere.get()));

    const std::size_t mapped = arena.bytes();
    EXPECT_GE(mapped, kSlots * GroupArena::kSlotBytes);
    std::vector<unsigned char*> released;
    for (std::size_t i = 0; i < kSlots; i += 2) {
        arena.release(slots[i]);
        released.push_back(slots[i]);
    }
    std::sort(released.begin(), released.end());
    for (std::size_t i = 0; i < released.size(); ++i) {
        auto* again = static_cast<unsigned char*>(arena.allocate());
        EXPECT_TRUE(std::binary_search(released.begin(), released.end(), again))
            << "a released slot is handed out before new memory";
    }
    EXPECT_EQ(arena.bytes(), mapped);
    arena.release(nullptr);
}

TEST(GroupArena, AfterTheSpareRunsGoBackTheNextArenaTakesClearedPages) {
    {
        GroupArena used;
        std::memset(used.allocate(), 0xAB, GroupArena::kSlotBytes);
    }  // its run is kept for the next arena, marks and all
    GroupArena::give_back_spare_runs();
    GroupArena next;
    const auto* slot = static_cast<const unsigned char*>(next.allocate());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(std::count(slot, slot + GroupArena::kSlotBytes, 0),
              static_cast<std::ptrdiff_t>(GroupArena::kSlotBytes))
        << "a run from the system, not the one the first arena left";
}

TEST(GroupArena, AFreshArenaOwnsNothing) {
    GroupArena arena;
    const int anything = 0;
    EXPECT_FALSE(arena.owns(&anything));
    EXPECT_EQ(arena.bytes(), 0u);
}

// The flags the system shows for the mapping that holds `address` ("VmFlags" of
// /proc/self/smaps), or an empty string when it shows none.
std::string mapping_flags_of(const void* address) {
    std::ifstream maps("/proc/self/smaps");
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= wanted && wanted < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

// A large list's groups come from runs of a large page, which are marked for large pages (so
// that the system can back each with one) and hold slots like any other run.
TEST(GroupArena, ALargeArenaMarksItsRunsForLargePages) {
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    GroupArena arena;
    const std::size_t slots_past_the_small_runs = 2 * kLargePage / GroupArena::kSlotBytes;
    std::vector<unsigned char*> slots;
    for (std::size_t i = 0; i < slots_past_the_small_runs; ++i) {
        auto* slot = static_cast<unsigned char*>(arena.allocate());
        ASSERT_NE(slot, nullptr);
        slot[0] = static_cast<unsigned char>(i);
        slot[GroupArena::kSlotBytes - 1] = static_cast<unsigned char>(i);
        slots.push_back(slot);
    }
    EXPECT_GE(arena.bytes(), 2 * kLargePage);
    // Where the system has large pages at all and shows the flags of its mappings.
    const std::string flags = mapping_flags_of(slots.back());
    if (!flags.empty() && std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
        EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ASSERT_TRUE(arena.owns(slots[i]));
        ASSERT_EQ(slots[i][0], static_cast<unsigned char>(i));
        ASSERT_EQ(slots[i][GroupArena::kSlotBytes - 1], static_cast<unsigned char>(i));
    }
}

// ----- The same lists with their groups on a heap and in memory of their own ----------------

constexpr Coord kSpread = 1 << 20;

DisplayListSetup setup_over(record::RecordingDevice& device, OlvaneHeap* heap, int threshold) {
    DisplayListSetup setup;
    setup.world_bounds = {-kSpread, -kSpread, kSpread, kSpread};
    setup.screen_bounds = {0, 0, 1000, 1000};
    setup.draw_context = device.context();
    setup.split_threshold = threshold;
    setup.heap = heap;
    return setup;
}

// Dots in clusters at random places, or spread over the world one by one; some share one x,
// so that boxes of no width meet the child index.
std::vector<Point> random_points(std::mt19937& random, std::size_t count, bool clustered) {
    std::uniform_int_distribution<Coord> anywhere(-kSpread, kSpread);
    std::uniform_int_distribution<Coord> near(-2000, 2000);
    std::vector<Point> points;
    Point centre(0, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (!clustered || i % 20 == 0) {
            centre = Point(anywhere(random), anywhere(random));
        }
        const Coord x = i % 7 == 0 ? 12345 : clustered ? centre.x + near(random) : centre.x;
        const Coord y = clustered ? centre.y + near(random) : centre.y;
        points.emplace_back(std::clamp(x, -kSpread, kSpread), std::clamp(y, -kSpread, kSpread));
    }
    return points;
}

std::vector<Bounds> random_boxes(std::mt19937& random, std::size_t count) {
    std::uniform_int_distribution<Coord> anywhere(-kSpread, kSpread);
    std::uniform_int_distribution<int> size_exponent(4, 21);
    std::vector<Bounds> boxes;
    for (std::size_t i = 0; i < count; ++i) {
        const Coord x = anywhere(random);
        const Coord y = anywhere(random);
        const Coord side = Coord{1} << size_exponent(random);
        boxes.emplace_back(x, y, x + side / (i % 3 + 1), y + side);
    }
    boxes.emplace_back(12000, -kSpread, 12345, kSpread);  // the shared x, edge on
    boxes.emplace_back(12346, -kSpread, 13000, kSpread);  // beside it
    return boxes;
}

struct Twin {
    record::RecordingDevice device;
    std::unique_ptr<DisplayList> list;
    std::map<const Drawable*, std::size_t> order;  // each dot's place in the insertion
    std::size_t added = 0;

    void add(const std::vector<Point>& points) {
        for (const Point& point : points) {
            Dot* dot = make_dot(point.x, point.y);
            ASSERT_NE(list->add(dot, point_box(point.x, point.y)), nullptr);
            order[dot] = added++;  // a dot may take the place of one removed before
        }
    }
    void reopen() {
        const OpenBottomGroup* open = list->open_group();
        if (!open || !open->is_open()) {
            ASSERT_TRUE(list->root_group()->create_open_bottom_group(list.get()));
        }
    }
    std::vector<unsigned char> written() {
        std::vector<unsigned char> bytes;
        EXPECT_TRUE(write_list_to_memory(*list, bytes));
        return bytes;
    }
    std::vector<std::string> drawn(const Bounds& box) {
        device.clear();
        list->draw(box);
        std::vector<std::string> lines;
        for (const record::RecordedCall& call : device.calls()) {
            lines.push_back(to_string(call));
        }
        return lines;
    }
    std::vector<std::size_t> iterated(const Bounds& box) {
        std::vector<std::size_t> places;
        DisplayListBoundedIterator walk(list.get(), box);
        for (Drawable* drawable : walk) {
            places.push_back(order.at(drawable));
        }
        return places;
    }
};

void expect_every_group_in_a_slot(const Group* group) {
    EXPECT_EQ(group->node_bytes(), GroupArena::kSlotBytes);
    for (const Group* child = group->first_child(); child; child = child->sibling) {
        expect_every_group_in_a_slot(child);
    }
}

// Each group finds its list from its own memory: the page of the arena that holds it, or the
// header before its heap block.
void expect_every_group_of(const Group* group, const DisplayList& list) {
    EXPECT_EQ(group->display_list(), &list);
    for (const Group* child = group->first_child(); child; child = child->sibling) {
        expect_every_group_of(child, list);
    }
}

void expect_same_views(Twin& on_heap, Twin& own, const std::vector<Bounds>& boxes) {
    expect_every_group_of(on_heap.list->root_group(), *on_heap.list);
    expect_every_group_of(own.list->root_group(), *own.list);
    ASSERT_TRUE(tree_is_sound(*on_heap.list));
    ASSERT_TRUE(tree_is_sound(*own.list));
    EXPECT_EQ(own.written(), on_heap.written());
    for (const Bounds& box : boxes) {
        EXPECT_EQ(own.drawn(box), on_heap.drawn(box));
        EXPECT_EQ(own.iterated(box), on_heap.iterated(box));
    }
}

struct MemoryRun {
    const char* name;
    bool clustered;
    std::size_t count;
    int split_threshold;
};

class GroupMemory : public ::testing::TestWithParam<MemoryRun> {};

TEST_P(GroupMemory, AListOfItsOwnMemoryShowsWritesAndCutsWhatAListOnAHeapDoes) {
    const MemoryRun& run = GetParam();
    std::mt19937 random(static_cast<unsigned>(run.count));
    const std::vector<Point> points = random_points(random, run.count, run.clustered);
    const std::vector<Bounds> boxes = random_boxes(random, 40);

    OlvaneHeap heap;
    Twin on_heap;
    Twin own;
    on_heap.list =
        std::make_unique<DisplayList>(setup_over(on_heap.device, &heap, run.split_threshold));
    own.list = std::make_unique<DisplayList>(setup_over(own.device, nullptr, run.split_threshold));
    ASSERT_NE(own.list->root_group(), nullptr);
    const std::uint64_t heap_blocks = heap.live_blocks();
    ASSERT_NO_FATAL_FAILURE(on_heap.add(points));
    ASSERT_NO_FATAL_FAILURE(own.add(points));
    EXPECT_GT(heap.live_blocks(), heap_blocks) << "the named heap holds its list's groups";
    expect_every_group_in_a_slot(own.list->root_group());
    expect_same_views(on_heap, own, boxes);

    // Cuts free groups; the drawables added after them take the freed slots again.
    for (std::size_t k = 0; k < boxes.size(); k += 4) {
        on_heap.list->root_group()->remove_bounded(boxes[k]);
        own.list->root_group()->remove_bounded(boxes[k]);
        ASSERT_NO_FATAL_FAILURE(on_heap.reopen());
        ASSERT_NO_FATAL_FAILURE(own.reopen());
    }
    expect_same_views(on_heap, own, boxes);
    const std::vector<Point> more = random_points(random, run.count / 2, !run.clustered);
    ASSERT_NO_FATAL_FAILURE(on_heap.add(more));
    ASSERT_NO_FATAL_FAILURE(own.add(more));
    expect_every_group_in_a_slot(own.list->root_group());
    expect_same_views(on_heap, own, boxes);

    // A tree read from a stream lives in the reading list's own memory too.
    const std::vector<unsigned char> bytes = own.written();
    Twin read;
    read.list =
        std::make_unique<DisplayList>(setup_over(read.device, nullptr, run.split_threshold));
    ASSERT_TRUE(read_list_from_memory(*read.list, bytes.data(), bytes.size()));
    ASSERT_TRUE(tree_is_sound(*read.list));
    expect_every_group_in_a_slot(read.list->root_group());
    expect_every_group_of(read.list->root_group(), *read.list);
    EXPECT_EQ(read.written(), bytes);
    for (const Bounds& box : boxes) {
        EXPECT_EQ(read.drawn(box), own.drawn(box));
    }
}

const MemoryRun kMemoryRuns[] = {
    {"clusters", true, 6000, 16},
    {"spread", false, 5000, 32},
    {"spread_small_groups", false, 3000, 2},
};

INSTANTIATE_TEST_SUITE_P(Lists, GroupMemory, ::testing::ValuesIn(kMemoryRuns),
                         [](const ::testing::TestParamInfo<MemoryRun>& run) {
                             return std::string(run.param.name);
                         });

// A group made on a heap by a client (the heap overloads of operator new) goes back to that
// heap, even when its list keeps its own groups in memory of its own.
TEST(GroupMemoryOfClients, AGroupMadeOnAHeapGoesBackToThatHeap) {
    record::RecordingDevice device;
    OlvaneHeap heap;
    DisplayList list(setup_over(device, nullptr, 8));
    const std::uint64_t before = heap.live_blocks();
    Group* detached =
        new (&heap) OpenBottomGroup(list, Bounds(0, 0, 10, 10), OpenBottomGroup::Detached{});
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(heap.live_blocks(), before + 1);
    EXPECT_GT(detached->node_bytes(), GroupArena::kSlotBytes) << "a heap block with its header";
    EXPECT_EQ(detached->display_list(), &list);
    delete detached;
    EXPECT_EQ(heap.live_blocks(), before);
}

// A list of 3000 spread dots whose root has indexed and packed its children.
class GroupMemoryOfPackedChildren : public ::testing::Test {
protected:
    void pack(unsigned seed) {
        built.list = std::make_unique<DisplayList>(setup_over(built.device, nullptr, 32));
        std::mt19937 random(seed);
        ASSERT_NO_FATAL_FAILURE(built.add(random_points(random, 3000, false)));
        children = children_of(root());
        ASSERT_GT(children.size(), 200u) << "enough children for an index";
        list().draw(Bounds(-1000, -1000, 1000, 1000));  // a walk of every child makes the index
        list().draw(Bounds(-1000, -1000, 1000, 1000));  // and its first question packs them all
        ASSERT_GT(root()->child_index_bytes(), 0u);
    }
    DisplayList& list() { return *built.list; }
    Group* root() { return built.list->root_group(); }

    Twin built;
    std::vector<Group*> children;
};

// True when the bounded iterator over `box` meets `drawable`.
bool iterator_meets(DisplayList& list, const Bounds& box, const Drawable* drawable) {
    DisplayListBoundedIterator walk(&list, box);
    for (Drawable* met : walk) {
        if (met == drawable) {
            return true;
        }
    }
    return false;
}

// A child whose box grows after its parent indexed its children (a chain added before one of
// its drawables, beyond its box) is found by the next views, and the tree stays sound.
TEST_F(GroupMemoryOfPackedChildren, AChildThatGrowsAfterItsParentIndexedItIsStillFound) {
    ASSERT_NO_FATAL_FAILURE(pack(7));
    Group* grown = children[children.size() / 2];
    ASSERT_TRUE(grown->contains_drawables());
    const Point far(grown->bounds.max.x + 300000, grown->bounds.max.y + 300000);
    ASSERT_TRUE(far.x <= kSpread && far.y <= kSpread) << "inside the root's box";
    Dot* added = make_dot(far.x, far.y);
    ASSERT_EQ(list().add_before(root(), grown->first_drawable(), added, point_box(far.x, far.y)),
              grown);
    EXPECT_TRUE(tree_is_sound(list()));

    const Bounds around(far.x - 10, far.y - 10, far.x + 10, far.y + 10);
    EXPECT_TRUE(iterator_meets(list(), around, added));
    EXPECT_FALSE(built.drawn(around).empty()) << "the grown child is drawn";
    EXPECT_TRUE(tree_is_sound(list()));
}

// Children whose boxes grow after their parent packed them answer by their own boxes: every
// one of them is found by the views and the iterators, and the checker agrees with the index.
TEST_F(GroupMemoryOfPackedChildren, ManyChildrenThatGrowAfterTheyWerePackedAreAllFound) {
    ASSERT_NO_FATAL_FAILURE(pack(11));
    std::vector<std::pair<Dot*, Point>> added;
    for (std::size_t k = 0; k < children.size(); k += 3) {
        Group* grown = children[k];
        if (!grown->contains_drawables()) {
            continue;
        }
        const Point far(-kSpread + 1000 * static_cast<Coord>(k), kSpread - 7);
        Dot* dot = make_dot(far.x, far.y);
        ASSERT_EQ(list().add_before(root(), grown->first_drawable(), dot, point_box(far.x, far.y)),
                  grown);
        added.emplace_back(dot, far);
    }
    ASSERT_GT(added.size(), 50u);
    EXPECT_TRUE(tree_is_sound(list()));
    for (const auto& [dot, at] : added) {
        const Bounds around(at.x - 10, at.y - 10, at.x + 10, at.y + 10);
        EXPECT_TRUE(iterator_meets(list(), around, dot));
        EXPECT_FALSE(built.drawn(around).empty()) << "the grown child is drawn";
    }
    EXPECT_TRUE(tree_is_sound(list()));
}

// A list drawn after every batch of adds packs each long new tail of children on its own, and
// then packs them all again once those tails outgrow the rest: at every step it draws and
// iterates exactly what a list built at once and then drawn does.
TEST(GroupMemoryOfIndexedChildren, AListDrawnWhileItGrowsViewsWhatAListBuiltAtOnceDoes) {
    std::mt19937 random(23);
    const std::vector<Point> points = random_points(random, 12000, false);
    const std::vector<Bounds> boxes = random_boxes(random, 6);
    constexpr std::size_t kBatch = 400;  // longer than a tail that queries scan box by box
    Twin growing;
    growing.list = std::make_unique<DisplayList>(setup_over(growing.device, nullptr, 32));
    for (std::size_t start = 0; start < points.size(); start += kBatch) {
        const auto end =
            points.begin() + static_cast<std::ptrdiff_t>(std::min(points.size(), start + kBatch));
        ASSERT_NO_FATAL_FAILURE(growing.add(
            std::vector<Point>(points.begin() + static_cast<std::ptrdiff_t>(start), end)));
        Twin at_once;
        at_once.list = std::make_unique<DisplayList>(setup_over(at_once.device, nullptr, 32));
        ASSERT_NO_FATAL_FAILURE(at_once.add(std::vector<Point>(points.begin(), end)));
        for (const Bounds& box : boxes) {
            ASSERT_EQ(growing.drawn(box), at_once.drawn(box)) << "after " << start + kBatch;
            ASSERT_EQ(growing.iterated(box), at_once.iterated(box)) << "after " << start + kBatch;
        }
        ASSERT_TRUE(tree_is_sound(*growing.list)) << "after " << start + kBatch;
    }
    EXPECT_GT(children_of(growing.list->root_group()).size(), 2000u) << "an indexed root";
}

// Gives `built` a list of `count` dots spread at random from `seed`, each opening a child of the
// root.
void spread_dots(Twin& built, unsigned seed, std::size_t count) {
    built.list = std::make_unique<DisplayList>(setup_over(built.device, nullptr, 32));
    std::mt19937 random(seed);
    ASSERT_NO_FATAL_FAILURE(built.add(random_points(random, count, false)));
}

// A whole view meets nearly every child of the root: an index would pass over none of them, and
// the view after it would wait for the index to be built. A small view passes over most.
TEST(GroupMemoryOfIndexedChildren, WholeViewsBuildNoIndexWhereASmallViewBuildsOne) {
    Twin built;
    ASSERT_NO_FATAL_FAILURE(spread_dots(built, 5, 3000));
    const Group* root = built.list->root_group();
    ASSERT_GT(children_of(root).size(), 200u) << "enough children for an index";
    built.list->draw();
    built.list->draw();
    built.list->draw(built.list->world_bounds());
    EXPECT_EQ(root->child_index_bytes(), 0u);
    built.list->draw(Bounds(-1000, -1000, 1000, 1000));
    EXPECT_GT(root->child_index_bytes(), 0u);
}

// What an index takes aside for a query, and the answer it keeps, follow the last view rather
// than the largest: a small view after a large one gives the large one's memory back, and the
// large view, drawn again, draws what it drew.
TEST(GroupMemoryOfIndexedChildren, ASmallViewAfterALargeOneGivesBackWhatTheLargeOneTook) {
    Twin built;
    ASSERT_NO_FATAL_FAILURE(spread_dots(built, 11, 60000));
    const Group* root = built.list->root_group();
    ASSERT_GT(children_of(root).size(), 40000u) << "spread dots open a child each";
    const Bounds small(0, 0, 1000, 1000);
    built.list->draw(small);                                         // the walk makes the index
    const Bounds large(-kSpread, -kSpread, -kSpread / 10, kSpread);  // 45% of the world
    const std::vector<std::string> large_view = built.drawn(large);
    const std::size_t after_large = root->child_index_bytes();
    built.list->draw(small);
    const std::size_t after_small = root->child_index_bytes();
    EXPECT_LT(after_small + 16384 * sizeof(Group*), after_large);
    EXPECT_EQ(built.drawn(large), large_view);
    EXPECT_EQ(root->child_index_bytes(), after_large);
}

// A link between groups takes 32 bits: a group of a list's arena is named by its place in the
// range reserved for arenas, one made on a heap by a name of its own while it lives. Either way
// the link leads back to the group.
TEST(GroupLinks, EveryLinkLeadsBackToItsGroupWhereverTheGroupLies) {
    static_assert(sizeof(OpenBottomGroup) == 48);
    static_assert(sizeof(GroupLink) == 4);
    Twin built;
    built.list = std::make_unique<DisplayList>(setup_over(built.device, nullptr, 8));
    std::mt19937 random(3);
    ASSERT_NO_FATAL_FAILURE(built.add(random_points(random, 500, false)));
    const std::vector<Group*> children = children_of(built.list->root_group());
    ASSERT_GT(children.size(), 10u);
    for (Group* child : children) {
        EXPECT_TRUE(GroupLink::in_arena_range(child));
        EXPECT_EQ(static_cast<Group*>(GroupLink(child)), child);
        EXPECT_TRUE(GroupLink(child)) << "a link to a group tells so without finding it";
        EXPECT_EQ(static_cast<Group*>(child->parent), built.list->root_group());
    }

    OlvaneHeap heap;
    std::vector<Group*> on_heap;
    for (int k = 0; k < 3; ++k) {
        on_heap.push_back(new (&heap) OpenBottomGroup(*built.list, Bounds(0, 0, k, k),
                                                      OpenBottomGroup::Detached{}));
        ASSERT_NE(on_heap.back(), nullptr);
        EXPECT_FALSE(GroupLink::in_arena_range(on_heap.back()));
    }
    delete on_heap[1];  // its name goes back, and the next group on a heap may take it
    on_heap[1] =
        new (&heap) OpenBottomGroup(*built.list, Bounds(1, 1, 2, 2), OpenBottomGroup::Detached{});
    ASSERT_NE(on_heap[1], nullptr);
    for (Group* group : on_heap) {
        GroupLink link = group;
        EXPECT_EQ(static_cast<Group*>(link), group);
        EXPECT_TRUE(link);
        EXPECT_EQ(link->bounds, group->bounds);
        link = children.front();  // a far group's link can lead into the arena and back
        EXPECT_EQ(static_cast<Group*>(link), children.front());
    }
    for (Group* group : on_heap) {
        delete group;
    }
    EXPECT_EQ(static_cast<Group*>(GroupLink(nullptr)), nullptr);
    EXPECT_FALSE(GroupLink(nullptr));
}

}  // namespace

}  // namespace DL::testing
