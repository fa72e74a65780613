// The display list beside the best spatial indexes on the same data in the same run: insertion,
// bounded and whole views, bounded iteration, removal by box, streams, the drawing pool, memory,
// and insertion while drawing. Each figure of ours is printed beside the peers' with the ratio.
//
//     view_bench                 1e5 and 1e6 drawables of C and U, and the town
//     view_bench --dl_big        also 1e7
//     view_bench --dl_smoke      every benchmark once at a tiny size (run by CTest)
//     view_bench --dl_table=F    also writes the comparison table to F as Markdown
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_main.h"
#include "data_sets.h"
#include "devices.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/iterators.h"
#include "dl/lines.h"
#include "dl/multithread.h"
#include "dl/stream.h"
#include "dl/text.h"
#include "list/group_arena_p.h"
#include "peers.h"

namespace bench {

namespace {

// Filled by run_benchmarks before it calls register_all, which takes no arguments and so reads the
// options from here.
Options g_options;

// The device of every list the peers share: it counts calls and does nothing else.
BenchDevice& counting_device() {
    // Made at the first call and shared from then on, so its count runs on from one benchmark to
    // the next until it is cleared.
    static BenchDevice device;
    return device;
}

// A device that spends about 100 ns per call, for the drawing pool.
BenchDevice& slow_device() {
    // The constructor times its busy loop to find how many rounds make 100 ns, so the device is
    // made only when a pool benchmark first needs it.
    static BenchDevice device(100);
    return device;
}

// A device that ignores every call, without even counting it: the whole view measures the
// list's own work per drawable, and counting adds a call's worth of the device's own.
DL::OL_Draw_Context* ignoring_device() {
    static DL::OL_Draw_Context* const device =
        DL::OL_Draw_Context::create(DL::null_device_actions(), DL::OL_Renderer_Options{}, nullptr);
    return device;
}

// Draws a shared list through `device` while it lives, then through the counting device again.
class DrawnThrough {
public:
    // The list must outlive this object, which keeps only a reference to it.
    DrawnThrough(DL::DisplayList& list, DL::OL_Draw_Context* device) : m_list(list) {
        m_list.set_draw_context(device);
    }
    // Puts back the counting device, not whatever was set before, so this is for lists from
    // shared() only. Without it the later views of the same list would count no calls.
    ~DrawnThrough() { m_list.set_draw_context(counting_device().context()); }
    DrawnThrough(const DrawnThrough&) = delete;
    DrawnThrough& operator=(const DrawnThrough&) = delete;

private:
    DL::DisplayList& m_list;
};

constexpr std::size_t kBoxesPerView = 16;  // views cycle through this many places

// Calls view(box, k) for every one of `boxes` in turn, whole rounds at a time: a figure is then
// the mean over the same views for us and for every peer, whatever number of iterations each
// one's timing needed (a round cut short would compare different places).
template <typename View>
void each_box_in_turn(benchmark::State& state, const std::vector<DL::Bounds>& boxes, View view) {
    // A batch counts as as many iterations as there are boxes, so state.iterations() is a number
    // of views and the time reported is per view. Even when one iteration is asked for, a whole
    // round of 16 runs.
    const auto round = static_cast<benchmark::IterationCount>(boxes.size());
    while (state.KeepRunningBatch(round)) {
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            view(boxes[k], k);
        }
    }
}

// The data of one set and size with the peers built on it, made when a benchmark first asks
// and dropped when one asks for another set or size.
struct Shared {
    // The set and the size asked for are the key by which shared() decides whether this data can
    // serve again.
    DataSet set;
    std::size_t size;  // as asked; the town holds about as many drawables
    std::unique_ptr<Drawing> drawing;
    // Box i belongs to placed[i]. The trees store i with each box, so neither vector may be
    // reordered once a tree is built.
    std::vector<DL::Bounds> boxes;  // of the drawables, in `placed` order
    // The trees stay null until their accessor is first called. Timed code reads these pointers
    // directly and relies on the accessor having run before.
    std::unique_ptr<CountedTree<PackedTree>> packed;
    std::unique_ptr<CountedTree<QuadraticTree>> quadratic;
    std::unique_ptr<CountedTree<RStarTree>> rstar;
    // The entries of `packed_groups` are positions in bottoms->groups, so the two are made
    // together and belong together.
    std::unique_ptr<BottomGroups> bottoms;
    std::unique_ptr<CountedTree<PackedTree>> packed_groups;

    PackedTree& packed_tree() {
        if (!packed) {
            // The qualifier is needed because this member hides the function of the same name in
            // the namespace.
            packed = bench::packed_tree<PackedTree>(boxes);
        }
        return *packed->tree;
    }
    QuadraticTree& quadratic_tree() {
        if (!quadratic) {
            // Built by one insert after another, unlike the packed tree, which has the same type
            // but gets all its entries at once.
            quadratic = inserted_tree<QuadraticTree>(boxes);
        }
        return *quadratic->tree;
    }
    RStarTree& rstar_tree() {
        if (!rstar) {
            rstar = inserted_tree<RStarTree>(boxes);
        }
        return *rstar->tree;
    }
    PackedTree& groups_tree() {
        if (!packed_groups) {
            // Takes the groups' boxes as they stand at the first call; a list changed afterwards
            // would no longer match this tree.
            bottoms = std::make_unique<BottomGroups>(drawing->list->root_group(),
                                                     drawing->list->world_bounds());
            packed_groups = bench::packed_tree<PackedTree>(bottoms->boxes);
        }
        return *packed_groups->tree;
    }
};

Shared& shared(DataSet set, std::size_t size) {
    static std::unique_ptr<Shared> current;
    // Only one set and size is held at a time. A reference from an earlier call dangles once
    // another set or size is asked for, so callers must not keep one across such a call.
    if (!current || current->set != set || current->size != size) {
        // Frees the old data before the new is made, so that the two are not in memory together.
        current.reset();
        current = std::make_unique<Shared>();
        current->set = set;
        // Keeps the size asked for. The drawing's own size may differ for the town, and comparing
        // with that could rebuild everything at each call.
        current->size = size;
        current->drawing = make_drawing(set, size, counting_device().context());
        for (const Placed& p : current->drawing->placed) {
            current->boxes.push_back(p.box);
        }
    }
    return *current;
}

// The part of the view that also lies in the world: a drawable whose box is inside it is drawn
// unclipped by the peers, as nothing of it can stick out. A view already inside the world comes
// back as it is.
DL::Bounds unclipped_part(const Drawing& drawing, const DL::Bounds& box) {
    DL::Bounds a = box;
    a.intersect(drawing.list->world_bounds());
    return a;
}

// Tests every box, so the cost grows with the whole drawing; callers do this before the timing
// starts. The result is the yardstick for the calls a finder causes.
std::size_t exact_count(const Shared& s, const DL::Bounds& box) {
    std::size_t count = 0;
    for (const DL::Bounds& b : s.boxes) {
        count += b.overlaps(box) ? 1 : 0;
    }
    return count;
}

// Gives the sizes the full runs use their short names; another size is written out, as 2000 for
// the smoke run.
std::string size_name(std::size_t size) {
    switch (size) {
        case 100'000:
            return "1e5";
        case 1'000'000:
            return "1e6";
        case 10'000'000:
            return "1e7";
        default:
            return std::to_string(size);
    }
}

std::string percent_name(double fraction) {
    // The limits sit at the fractions in use: 0.1 gives "10%", 0.01 gives "1%" and 0.0001 falls
    // through to "0.01%".
    return fraction >= 0.1 ? "10%" : fraction >= 0.01 ? "1%" : "0.01%";
}

// ----- Views -----------------------------------------------------------------------------

enum class Finder {
    ours,
    groups_in_tree_order,
    packed_query_our_set,
    packed,
    quadratic,
    rstar,
    flat
};

const char* name_of(Finder finder) {
    switch (finder) {
        case Finder::ours:
            return "ours";
        case Finder::groups_in_tree_order:
            return "boost_packed_over_our_groups";
        case Finder::packed_query_our_set:
            return "boost_packed_query_and_our_set";
        case Finder::packed:
            return "boost_packed";
        case Finder::quadratic:
            return "boost_quadratic16";
        case Finder::rstar:
            return "boost_rstar16";
        case Finder::flat:
            break;
    }
    return "flat_scan";
}

void view(benchmark::State& state, DataSet set, std::size_t size, double fraction, Finder finder) {
    Shared& s = shared(set, size);
    DL::DisplayList& list = *s.drawing->list;
    const std::vector<DL::Bounds> boxes = query_boxes(set, fraction, kBoxesPerView);
    std::vector<std::size_t> exact;
    for (const DL::Bounds& box : boxes) {
        exact.push_back(exact_count(s, box));
    }
    std::vector<std::vector<Drawn>> our_sets;
    switch (finder) {  // build outside the timing
        case Finder::groups_in_tree_order:
            s.groups_tree();
            break;
        case Finder::packed_query_our_set: {
            s.packed_tree();
            const PackedTree& groups = s.groups_tree();  // makes s.bottoms
            for (const DL::Bounds& box : boxes) {
                our_sets.push_back(
                    drawn_by_groups(groups, *s.bottoms, box, unclipped_part(*s.drawing, box)));
            }
            break;
        }
        case Finder::packed:
            s.packed_tree();
            break;
        case Finder::quadratic:
            s.quadratic_tree();
            break;
        case Finder::rstar:
            s.rstar_tree();
            break;
        default:
            break;
    }
    std::vector<Entry> hits;
    std::size_t exact_total = 0;
    counting_device().clear();
    each_box_in_turn(state, boxes, [&](const DL::Bounds& box, std::size_t k) {
        const DL::Bounds a = unclipped_part(*s.drawing, box);
        exact_total += exact[k];
        switch (finder) {
            case Finder::ours:
                list.draw(box);
                break;
            case Finder::groups_in_tree_order:
                query_groups_and_draw(*s.packed_groups->tree, *s.bottoms, box, a, list, hits);
                break;
            case Finder::packed_query_our_set:
                query_and_draw_set(*s.packed->tree, box, our_sets[k], list, hits);
                break;
            case Finder::packed:
                query_and_draw(*s.packed->tree, s.drawing->placed, box, a, list, hits);
                break;
            case Finder::quadratic:
                query_and_draw(*s.quadratic->tree, s.drawing->placed, box, a, list, hits);
                break;
            case Finder::rstar:
                query_and_draw(*s.rstar->tree, s.drawing->placed, box, a, list, hits);
                break;
            case Finder::flat:
                scan_and_draw(s.drawing->placed, box, a, list);
                break;
        }
    });
    const double iterations = static_cast<double>(state.iterations());
    state.counters["drawn"] = static_cast<double>(counting_device().calls()) / iterations;
    state.counters["exact"] = static_cast<double>(exact_total) / iterations;
}

void whole_view(benchmark::State& state, DataSet set, std::size_t size, bool ours) {
    Shared& s = shared(set, size);
    DL::DisplayList& list = *s.drawing->list;
    // Must live through the loop and no longer: its destructor gives the shared list its counting
    // device back.
    const DrawnThrough ignored(list, ignoring_device());
    for (auto _ : state) {
        if (ours) {
            list.draw();
        } else {
            // The peer has no search to do here: it goes straight through the array and draws
            // without clipping or testing a box.
            for (const Placed& p : s.drawing->placed) {
                p.drawable->draw_unclipped(list);
            }
        }
    }
    // Makes the table show time per drawable: 5 ms for a view of 1000000 drawables reads as 5 ns.
    state.counters["drawables"] = static_cast<double>(s.drawing->placed.size());
}

void bounded_iteration(benchmark::State& state, DataSet set, std::size_t size, bool ours) {
    Shared& s = shared(set, size);
    const std::vector<DL::Bounds> boxes = query_boxes(set, 0.01, kBoxesPerView);
    if (!ours) {
        // Builds the tree ahead of the loop, which then uses s.packed directly.
        s.packed_tree();
    }
    std::vector<Entry> hits;
    each_box_in_turn(state, boxes, [&](const DL::Bounds& box, std::size_t) {
        // Summing a field of every drawable makes both sides really visit the drawables; the sum
        // is then handed to DoNotOptimize so that the work is not dropped.
        std::uintptr_t colours = 0;
        if (ours) {
            DisplayListBoundedIterator walk(s.drawing->list.get(), box);
            for (DL::Drawable* d : walk) {
                colours += d->color.word();
            }
        } else {
            hits.clear();
            // The peer gathers its hits first and reaches each drawable through its position in
            // `placed`, which is part of its cost.
            s.packed->tree->query(bgi::intersects(to_box(box)), std::back_inserter(hits));
            for (const Entry& hit : hits) {
                colours += s.drawing->placed[hit.second].drawable->color.word();
            }
        }
        benchmark::DoNotOptimize(colours);
    });
}

// The bounded walk backwards over the same boxes; the peer is the forward one's.
void backward_iteration(benchmark::State& state, DataSet set, std::size_t size) {
    Shared& s = shared(set, size);
    const std::vector<DL::Bounds> boxes = query_boxes(set, 0.01, kBoxesPerView);
    each_box_in_turn(state, boxes, [&](const DL::Bounds& box, std::size_t) {
        std::uintptr_t colours = 0;
        DisplayListReverseIterator walk(s.drawing->list.get(), box);
        // The walk stands on its first drawable from the start, so current() is read before
        // step(); null ends it, also when nothing was found.
        for (DL::Drawable* d = walk.current(); d; d = walk.step()) {
            colours += d->color.word();
        }
        benchmark::DoNotOptimize(colours);
    });
}

// The bounded view with an interrupt callback that never stops it, beside the plain view.
void interruptible_view(benchmark::State& state, DataSet set, std::size_t size) {
    Shared& s = shared(set, size);
    DL::DisplayList& list = *s.drawing->list;
    const std::vector<DL::Bounds> boxes = query_boxes(set, 0.01, kBoxesPerView);
    std::size_t questions = 0;
    // The context is the address of the local `questions`, which the callback counts up, so the
    // callback must not stay set after this function returns.
    list.set_interrupt_callback(
        [](void* context) {
            ++*static_cast<std::size_t*>(context);
            return true;
        },
        &questions);
    each_box_in_turn(state, boxes, [&](const DL::Bounds& box, std::size_t) {
        const DL::Bounds a = unclipped_part(*s.drawing, box);
        // Calls the root group's interruptible traversal directly, with the same two boxes the
        // peers' drawing gets: the part that needs no clipping and the view itself.
        benchmark::DoNotOptimize(list.root_group()->draw_bounded_interrupt(list, a, box));
    });
    // The list is shared and outlives `questions`; left in place, the callback would write through
    // a dangling pointer in a later benchmark.
    list.set_interrupt_callback(nullptr, nullptr);
    // The mean number of times the callback was asked during one view.
    state.counters["questions"] =
        static_cast<double>(questions) / static_cast<double>(state.iterations());
}

// ----- Insertion ---------------------------------------------------------------------------

enum class Inserter { ours_fresh, ours_warm, quadratic, rstar, packed };

// Fresh and warm are both ours; the fresh one is registered first, so the table compares all the
// others with it.
const char* name_of(Inserter inserter) {
    switch (inserter) {
        case Inserter::ours_fresh:
            return "ours_fresh_memory";
        case Inserter::ours_warm:
            return "ours_warm_memory";
        case Inserter::quadratic:
            return "boost_quadratic16";
        case Inserter::rstar:
            return "boost_rstar16";
        case Inserter::packed:
            break;
    }
    return "boost_packed";
}

// The page faults of the process so far: pages met for the first time.
long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Makes each line's drawable and puts its box into a tree of the peer; for packing the boxes
// are gathered first and the tree built from them.
template <typename Tree>
void peer_insertion(benchmark::State& state, const std::vector<Line>& lines, bool pack) {
    std::vector<DL::Drawable*> made;
    // Room for all pointers is made before the timing, so that only the drawables and the tree are
    // paid for in the loop.
    made.reserve(lines.size());
    for (auto _ : state) {
        AllocationCount memory;
        std::unique_ptr<Tree> tree = empty_tree<Tree>(memory);
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const DL::Point points[2] = {lines[i].from, lines[i].to};
            // The peer also makes each drawable within the timing, because our own insertion does
            // so in add_lines.
            made.push_back(new DL::Polyline(DL::OL_RGB32{0x336699}, 2, points));
            Entry entry(to_box(lines[i].box), static_cast<std::uint32_t>(i));
            if (pack) {
                // For packing the boxes are only gathered here; the tree is built in one go after
                // the loop, when all of them are known.
                entries.push_back(entry);
            } else {
                tree->insert(entry);
            }
        }
        if (pack) {
            Tree packed(entries.begin(), entries.end(), typename Tree::parameters_type{},
                        bgi::indexable<Entry>{}, bgi::equal_to<Entry>{},
                        CountingAllocator<Entry>(&memory));
            benchmark::DoNotOptimize(packed.size());
        }
        state.PauseTiming();
        // The tree holds boxes and positions but does not own the drawables, so they are deleted
        // by hand, with the clock stopped.
        for (DL::Drawable* d : made) {
            delete d;
        }
        // Empties the vector but keeps its capacity for the next iteration.
        made.clear();
        state.ResumeTiming();
    }
}

void insertion(benchmark::State& state, DataSet set, std::size_t size, Inserter inserter) {
    const std::vector<Line> lines = make_lines(set, size);
    switch (inserter) {
        case Inserter::quadratic:
            peer_insertion<QuadraticTree>(state, lines, false);
            break;
        case Inserter::rstar:
            peer_insertion<RStarTree>(state, lines, false);
            break;
        case Inserter::packed:
            peer_insertion<PackedTree>(state, lines, true);
            break;
        case Inserter::ours_fresh:
        case Inserter::ours_warm: {
            const bool fresh = inserter == Inserter::ours_fresh;
            // The drawables come from the heap, the groups from the list's own memory.
            auto heap = std::make_unique<DL::OlvaneHeap>();
            if (!fresh) {  // fill and empty both once, so that their free memory serves again
                DL::DisplayList warm_up(setup_for(set, nullptr));
                add_lines(warm_up, lines, heap.get(), nullptr);
            }
            std::vector<std::unique_ptr<DL::OlvaneHeap>> used;
            long faults = 0;
            for (auto _ : state) {
                state.PauseTiming();
                if (fresh) {
                    // Fresh pages: the old heap stays mapped until the end, so that the new
                    // one cannot take the addresses (and pages) it just gave back, and the
                    // runs that deleted lists left for the next list go back to the system.
                    used.push_back(std::move(heap));
                    heap = std::make_unique<DL::OlvaneHeap>();
                    DL::GroupArena::give_back_spare_runs();
                    malloc_trim(0);
                }
                auto list = std::make_unique<DL::DisplayList>(setup_for(set, nullptr));
                const long faults_before = page_faults();
                state.ResumeTiming();
                add_lines(*list, lines, heap.get(), nullptr);
                state.PauseTiming();
                faults += page_faults() - faults_before;
                list.reset();
                state.ResumeTiming();
            }
            state.counters["page_faults_per_1000"] =
                1000.0 * static_cast<double>(faults) /
                (static_cast<double>(state.iterations()) * static_cast<double>(size));
            break;
        }
    }
    state.counters["drawables"] = static_cast<double>(size);
}

// Batches of 10 000 insertions, each followed by a redraw of 1% of the world.
void load_while_drawing(benchmark::State& state, DataSet set, std::size_t size, bool ours) {
    constexpr std::size_t kBatch = 10'000;
    const std::vector<Line> lines = make_lines(set, size);
    const std::vector<DL::Bounds> boxes = query_boxes(set, 0.01, kBoxesPerView);
    // The peer's drawables need a list to draw through but are not in one, so they borrow the
    // shared list, whose device counts calls like that of our own list.
    DL::DisplayList& drawn_by = *shared(set, size).drawing->list;  // peers draw through its device
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<DL::DisplayList>(setup_for(set, counting_device().context()));
        AllocationCount memory;
        std::unique_ptr<RStarTree> tree = empty_tree<RStarTree>(memory);
        std::vector<Placed> placed;
        // Reserved while the clock is stopped, so that the peer does not pay for growing this
        // vector.
        placed.reserve(lines.size());
        state.ResumeTiming();
        for (std::size_t start = 0; start < lines.size(); start += kBatch) {
            // The last batch may be smaller: 2000 lines make a single batch of 2000, while 100000
            // make ten full ones.
            const std::size_t end = std::min(lines.size(), start + kBatch);
            // The view moves on with each batch and starts over after 16: the batch at 160000 gets
            // box 0 again.
            const DL::Bounds& box = boxes[(start / kBatch) % boxes.size()];
            if (ours) {
                add_lines(*list,
                          {lines.begin() + static_cast<std::ptrdiff_t>(start),
                           lines.begin() + static_cast<std::ptrdiff_t>(end)},
                          nullptr, nullptr);
                list->draw(box);
                // Our side ends its batch here, so `placed` and the tree stay empty for it.
                continue;
            }
            for (std::size_t i = start; i < end; ++i) {
                const DL::Point points[2] = {lines[i].from, lines[i].to};
                // Pushed in line order, so that the drawable sits at position i, the number stored
                // in the tree just below.
                placed.push_back(
                    {new DL::Polyline(DL::OL_RGB32{0x336699}, 2, points), lines[i].box});
                tree->insert(Entry(to_box(lines[i].box), static_cast<std::uint32_t>(i)));
            }
            std::vector<Entry> hits;
            // Searches only what has been inserted so far, as our list does when drawn after a
            // batch.
            query_and_draw(*tree, placed, box, unclipped_part(*shared(set, size).drawing, box),
                           drawn_by, hits);
        }
        state.PauseTiming();
        list.reset();
        tree.reset();
        // These drawables belong to no list and are deleted here; in our case there are none.
        for (const Placed& p : placed) {
            delete p.drawable;
        }
        state.ResumeTiming();
    }
    state.counters["drawables"] = static_cast<double>(size);
}

// ----- Removal by box -------------------------------------------------------------------------

void removal(benchmark::State& state, DataSet set, std::size_t size, bool ours) {
    const std::vector<Line> lines = make_lines(set, size);
    const std::vector<DL::Bounds> boxes = query_boxes(set, 0.01, kBoxesPerView);
    std::size_t turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Steps through the boxes from one iteration to the next, beginning at the first one in
        // every run.
        const DL::Bounds& box = boxes[turn++ % boxes.size()];
        auto list = std::make_unique<DL::DisplayList>(setup_for(set, nullptr));
        std::vector<Placed> placed;
        std::unique_ptr<CountedTree<PackedTree>> tree;
        // Both sides first fill a list, but only the peer asks for the drawables back, as it needs
        // copies of them.
        add_lines(*list, lines, nullptr, ours ? nullptr : &placed);
        if (!ours) {
            for (Placed& p : placed) {  // the peer owns the drawables; the list lets them go
                // The list destroys its own drawables when it is reset below; clones are the
                // peer's alone, so deleting them cannot free anything twice.
                p.drawable = p.drawable->clone();
            }
            std::vector<DL::Bounds> peer_boxes;
            for (const Line& line : lines) {
                // In the order of `lines`, which is also that of `placed`, so a hit's number finds
                // its drawable.
                peer_boxes.push_back(line.box);
            }
            tree = packed_tree<PackedTree>(peer_boxes);
        }
        state.ResumeTiming();
        if (ours) {
            list->root_group()->remove_bounded(box);
        } else {
            std::vector<Entry> hits;
            // Takes boxes that lie wholly within the view, not those that only touch or cross it.
            // The hits are collected before any is removed, because removing changes the tree
            // being searched.
            tree->tree->query(bgi::covered_by(to_box(box)), std::back_inserter(hits));
            for (const Entry& hit : hits) {
                tree->tree->remove(hit);
                delete placed[hit.second].drawable;
                // Marks the drawable as gone, so that the clean-up below, which deletes every
                // entry, does nothing for this one.
                placed[hit.second].drawable = nullptr;
            }
        }
        state.PauseTiming();
        list.reset();
        for (const Placed& p : placed) {
            delete p.drawable;
        }
        tree.reset();
        state.ResumeTiming();
    }
}

// ----- Streams -------------------------------------------------------------------------------

// The sizes of the calls the list makes to the stream it is given, passed on to a memory
// stream, so that the bare baselines make the very same calls.
class CallSizes final : public DL::KvFsStream {
public:
    explicit CallSizes(DL::KvFsMemoryStream& target) : m_target(target) {}
    void write(const void* buffer, unsigned count) override {
        sizes.push_back(count);
        m_target.write(buffer, count);
    }
    void read(void* buffer, unsigned* count) override {
        sizes.push_back(*count);
        m_target.read(buffer, count);
    }
    std::uint64_t readable_bytes() const override { return m_target.readable_bytes(); }

    std::vector<unsigned> sizes;

private:
    DL::KvFsMemoryStream& m_target;
};

// The written bytes, handed to `stream` in calls of `sizes`.
void bare_writes(DL::KvFsStream& stream, const std::vector<unsigned char>& bytes,
                 const std::vector<unsigned>& sizes) {
    const unsigned char* from = bytes.data();
    for (const unsigned size : sizes) {
        stream.write(from, size);
        from += size;
    }
}

// Reads of `sizes` from `stream` into one buffer; answers a word of what was read.
std::uint32_t bare_reads(DL::KvFsStream& stream, const std::vector<unsigned>& sizes,
                         std::vector<unsigned char>& buffer) {
    std::uint32_t sum = 0;
    for (const unsigned size : sizes) {
        unsigned count = size;
        stream.read(buffer.data(), &count);
        sum += buffer[0];
    }
    return sum;
}

bool read_list(DL::KvFsStream& in, DL::DisplayList& list) {
    // Texts (of the town) are read as the tool reads them.
    return list.serialize_in(&in, nullptr, nullptr, &DL::Text::make_for_stream, nullptr,
                             &DL::Text::read_with_rendition);
}

void stream_write(benchmark::State& state, DataSet set, std::size_t size, bool ours) {
    Shared& s = shared(set, size);
    DL::KvFsMemoryStream sample;
    CallSizes calls(sample);
    s.drawing->list->serialize_out(&calls, nullptr, nullptr);
    const std::vector<unsigned char>& bytes = sample.bytes();
    for (auto _ : state) {
        DL::KvFsMemoryStream out;
        if (ours) {
            s.drawing->list->serialize_out(&out, nullptr, nullptr);
        } else {
            bare_writes(out, bytes, calls.sizes);
        }
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["calls"] = static_cast<double>(calls.sizes.size());
}

void stream_read(benchmark::State& state, DataSet set, std::size_t size, bool ours) {
    Shared& s = shared(set, size);
    DL::KvFsMemoryStream sample;
    s.drawing->list->serialize_out(&sample, nullptr, nullptr);
    const std::vector<unsigned char>& bytes = sample.bytes();
    std::vector<unsigned> sizes;
    {
        DL::KvFsMemoryStream in(bytes.data(), bytes.size());
        CallSizes calls(in);
        DL::DisplayList copy(setup_for(set, nullptr));
        if (!read_list(calls, copy)) {
            state.SkipWithError("the list written did not read back");
            return;
        }
        sizes = std::move(calls.sizes);
    }
    std::vector<unsigned char> buffer(
        1 + (sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end())));
    for (auto _ : state) {
        state.PauseTiming();
        DL::KvFsMemoryStream in(bytes.data(), bytes.size());
        auto copy = std::make_unique<DL::DisplayList>(setup_for(set, nullptr));
        state.ResumeTiming();
        if (ours) {
            if (!read_list(in, *copy)) {
                state.SkipWithError("the list written did not read back");
                break;
            }
        } else {
            benchmark::DoNotOptimize(bare_reads(in, sizes, buffer));
        }
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["calls"] = static_cast<double>(sizes.size());
}

// ----- The drawing pool ----------------------------------------------------------------------

void pool_view(benchmark::State& state, DataSet set, std::size_t size, int workers) {
    // Kept apart from shared() because its list draws through the slow device. It stays for the
    // next call, so that the runs with and without a pool draw the very same list.
    static std::unique_ptr<Drawing> drawing;
    if (!drawing || drawing->set != set || drawing->size != size) {
        // Lets the old drawing go first, so that two large ones are not held at once.
        drawing.reset();
        drawing = make_drawing(set, size, slow_device().context());
        // The first view builds the indexes of large groups' children; neither way of drawing
        // should pay for that, whichever runs first.
        drawing->list->draw();
    }
    std::unique_ptr<DL::DisplayListMultithread> pool;
    // Zero workers means no pool, and the list then draws on the calling thread.
    if (workers) {
        pool = std::make_unique<DL::DisplayListMultithread>(workers);
        // The two are tied in both directions: the pool is told its list here, and the list its
        // pool on the next line.
        pool->set_display_list(drawing->list.get());
        drawing->list->set_multithread(pool.get());
    }
    for (auto _ : state) {
        drawing->list->draw();
        // Waiting belongs in the timing: it makes the figure cover the workers' drawing and not
        // just the handing out of work, and keeps one view from running into the next.
        if (pool) {
            pool->WaitForAllThreads();
        }
    }
    // The list is static and outlives `pool`, which is destroyed on return, so the list must let
    // go of it here.
    drawing->list->set_multithread(nullptr);
    state.counters["drawables"] = static_cast<double>(drawing->placed.size());
}

// ----- Memory --------------------------------------------------------------------------------

// Every group's own memory (a slot of the list's arena, or a heap block with its header), and
// the side indexes of children.
std::size_t group_bytes(const DL::Group* group) {
    // Adds up the whole tree by recursion: the group's own bytes, then those of each child with
    // everything below it. The drawables are not counted.
    std::size_t bytes = group->node_bytes() + group->child_index_bytes();
    for (const DL::Group* child = group->first_child(); child; child = child->sibling) {
        bytes += group_bytes(child);
    }
    return bytes;
}

// The bytes of memory the process has in use.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The memory the process takes for a list's groups and their indexes, as it sees it: a list
// of the same lines is made again, its drawables first, then the list is filled and drawn in
// every box the views draw (as they build the indexes); what its resident memory grew by
// meanwhile is the tree's. Free memory that the heaps and arenas kept goes back first, so
// that none of it serves the tree, and again at the end, so that what the indexes' builds
// freed is not counted; `untrimmed` is the growth before that.
std::size_t resident_tree_bytes(DataSet set, const std::vector<Line>& lines,
                                std::size_t& untrimmed) {
    std::vector<DL::Drawable*> drawables;
    drawables.reserve(lines.size());
    const DL::OL_RGB32 color{0x336699};
    for (const Line& line : lines) {
        const DL::Point points[2] = {line.from, line.to};
        drawables.push_back(new DL::Polyline(color, 2, points));
    }
    DL::GroupArena::give_back_spare_runs();
    malloc_trim(0);
    const std::size_t before = resident_bytes();
    {
        DL::DisplayList list(setup_for(set, counting_device().context()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            list.add(drawables[i], lines[i].box);
        }
        for (double fraction : {0.0001, 0.01, 0.1}) {
            for (const DL::Bounds& box : query_boxes(set, fraction, kBoxesPerView)) {
                list.draw(box);
            }
        }
        const auto growth = [before] {
            const std::size_t after = resident_bytes();
            return after > before ? after - before : 0;
        };
        untrimmed = growth();
        malloc_trim(0);
        return growth();
    }  // the list deletes its drawables
}

enum class Holder { ours, ours_resident, packed, quadratic, rstar };

const char* name_of(Holder holder) {
    switch (holder) {
        case Holder::ours:
            return "ours";
        case Holder::ours_resident:
            return "ours_resident";
        case Holder::packed:
            return "boost_packed";
        case Holder::quadratic:
            return "boost_quadratic16";
        case Holder::rstar:
            break;
    }
    return "boost_rstar16";
}

// The bytes a tree needs beside the drawables themselves: our groups and their indexes (built
// by the views measured before), or everything a peer's index allocated.
void tree_memory(benchmark::State& state, DataSet set, std::size_t size, Holder holder) {
    Shared& s = shared(set, size);
    double bytes = 0;
    std::size_t untrimmed = 0;
    for (auto _ : state) {
        switch (holder) {
            case Holder::ours:
                bytes = static_cast<double>(group_bytes(s.drawing->list->root_group()));
                break;
            case Holder::ours_resident:
                bytes = static_cast<double>(resident_tree_bytes(set, s.drawing->lines, untrimmed));
                state.counters["untrimmed_bytes_per_drawable"] =
                    static_cast<double>(untrimmed) / static_cast<double>(s.drawing->placed.size());
                break;
            case Holder::packed:
                s.packed_tree();
                bytes = static_cast<double>(s.packed->memory.bytes);
                break;
            case Holder::quadratic:
                s.quadratic_tree();
                bytes = static_cast<double>(s.quadratic->memory.bytes);
                break;
            case Holder::rstar:
                s.rstar_tree();
                bytes = static_cast<double>(s.rstar->memory.bytes);
                break;
        }
    }
    state.counters["bytes_per_drawable"] = bytes / static_cast<double>(s.drawing->placed.size());
}

// ----- Registration --------------------------------------------------------------------------

using Body = std::function<void(benchmark::State&)>;

enum class Cost { cheap, costly };  // costly: one iteration per repetition

void add(const std::string& name, Body body, Cost cost) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
        name.c_str(), [body](benchmark::State& state) { body(state); });
    // Wall-clock time, since CPU time of the main thread would miss what the pool's workers do; it
    // is also the time the table reads.
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
    // One iteration without repetitions gives no median, so the table takes the single run itself.
    if (g_options.smoke) {
        b->Iterations(1);
        return;
    }
    // Five repetitions, of which the table uses only the median, so that one disturbed run does
    // not decide the figure.
    b->Repetitions(5)->ReportAggregatesOnly(true);
    if (cost == Cost::costly) {
        b->Iterations(1);
    } else {
        // A cheap body repeats for at least 0.1 s in each repetition, which evens out short views.
        b->MinTime(0.1);
    }
}

void register_views(DataSet set, std::size_t size) {
    const std::string data = std::string(name_of(set)) + "/" + size_name(size);
    for (double fraction : {0.0001, 0.01, 0.1}) {
        for (Finder finder :
             {Finder::ours, Finder::groups_in_tree_order, Finder::packed_query_our_set,
              Finder::packed, Finder::quadratic, Finder::rstar, Finder::flat}) {
            add(
                "draw_box/" + data + "/" + percent_name(fraction) + "/" + name_of(finder),
                [=](benchmark::State& st) { view(st, set, size, fraction, finder); }, Cost::cheap);
        }
    }
    for (bool ours : {true, false}) {
        add(
            "whole_view/" + data + "/" + (ours ? "ours" : "flat_list"),
            [=](benchmark::State& st) { whole_view(st, set, size, ours); }, Cost::cheap);
    }
    for (bool ours : {true, false}) {
        add(
            "bounded_iterator/" + data + "/1%/" + (ours ? "ours" : "boost_packed_query"),
            [=](benchmark::State& st) { bounded_iteration(st, set, size, ours); }, Cost::cheap);
    }
    add(
        "backward_iterator/" + data + "/1%/ours",
        [=](benchmark::State& st) { backward_iteration(st, set, size); }, Cost::cheap);
    add(
        "backward_iterator/" + data + "/1%/boost_packed_query",
        [=](benchmark::State& st) { bounded_iteration(st, set, size, false); }, Cost::cheap);
    add(
        "interruptible_draw_box/" + data + "/1%/ours",
        [=](benchmark::State& st) { interruptible_view(st, set, size); }, Cost::cheap);
    add(
        "interruptible_draw_box/" + data + "/1%/ours_uninterruptible",
        [=](benchmark::State& st) { view(st, set, size, 0.01, Finder::ours); }, Cost::cheap);
    for (bool ours : {true, false}) {
        add(
            "stream_write/" + data + "/" + (ours ? "ours" : "bare_writes_of_the_same_calls"),
            [=](benchmark::State& st) { stream_write(st, set, size, ours); }, Cost::cheap);
    }
    for (bool ours : {true, false}) {
        add(
            "stream_read/" + data + "/" + (ours ? "ours" : "bare_reads_of_the_same_calls"),
            [=](benchmark::State& st) { stream_read(st, set, size, ours); }, Cost::costly);
    }
    for (Holder holder :
         {Holder::ours, Holder::ours_resident, Holder::packed, Holder::quadratic, Holder::rstar}) {
        if (holder == Holder::ours_resident && set == DataSet::town) {
            continue;  // made by the tool, not from lines that can be added again
        }
        add(
            "tree_memory/" + data + "/" + name_of(holder),
            [=](benchmark::State& st) { tree_memory(st, set, size, holder); }, Cost::costly);
    }
}

// For C and U only: what is added here beyond the views builds its lists from make_lines, which
// has no town.
void register_lines(DataSet set, std::size_t size) {
    const std::string data = std::string(name_of(set)) + "/" + size_name(size);
    register_views(set, size);
    for (Inserter inserter : {Inserter::ours_fresh, Inserter::ours_warm, Inserter::quadratic,
                              Inserter::rstar, Inserter::packed}) {
        add(
            "insert/" + data + "/" + name_of(inserter),
            [=](benchmark::State& st) { insertion(st, set, size, inserter); }, Cost::costly);
    }
    for (bool ours : {true, false}) {
        add(
            "remove_box/" + data + "/1%/" + (ours ? "ours" : "boost_packed_query_and_remove"),
            [=](benchmark::State& st) { removal(st, set, size, ours); }, Cost::costly);
    }
    for (bool ours : {true, false}) {
        add(
            "add_while_drawing/" + data + "/" + (ours ? "ours" : "boost_rstar16"),
            [=](benchmark::State& st) { load_while_drawing(st, set, size, ours); }, Cost::costly);
    }
    // The pool comes first, so the ratio is with pool to without: below 1 the pool is faster, and
    // 0.25 would be a perfect share among four workers.
    for (int workers : {4, 0}) {
        add(
            "pool_whole_view_100ns_device/" + data + "/" +
                (workers ? "ours_4_workers" : "ours_no_pool"),
            [=](benchmark::State& st) { pool_view(st, set, size, workers); }, Cost::costly);
    }
}

void register_all() {
    std::vector<std::size_t> sizes = {100'000, 1'000'000};
    if (g_options.big) {
        sizes.push_back(10'000'000);
    }
    // Comes after the check for big and replaces the whole list, so smoke wins when both options
    // are given.
    if (g_options.smoke) {
        sizes = {2'000};
    }
    for (std::size_t size : sizes) {
        for (DataSet set : {DataSet::clusters, DataSet::uniform}) {
            register_lines(set, size);
        }
    }
    // The town gets the views, iterations, streams and memory, but not insertion, removal or the
    // pool. It comes last and in one size, which --dl_big does not change.
    register_views(DataSet::town, g_options.smoke ? 2'000 : 1'000'000);
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    // The options go in by reference and are filled before register_all is called, which reads the
    // same object.
    return bench::run_benchmarks(argc, argv, bench::g_options, &bench::register_all);
}
