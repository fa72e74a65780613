// Benchmarks of the display list against a flat list of drawables that tests every bounds, the
// simplest peer that draws the same picture.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/group.h"
#include "dl/list_io.h"
#include "sample_drawing.h"

namespace {

// A device that ignores every call, so that the list's own work is measured.
DL::DisplayListSetup setup() {
    DL::DisplayListSetup s;
    s.world_bounds = dltool::kSampleWorld;
    s.screen_bounds = {0, 0, 1599, 1599};
    return s;
}

// The peer: every drawable with its bounds in one array, drawn after a test of each bounds.
class FlatList {
public:
    explicit FlatList(DL::DisplayList& source) { collect(source.root_group()); }
    ~FlatList() = default;

    void draw(DL::DisplayList& list, const DL::Bounds& box) {
        for (const Entry& entry : m_entries) {
            if (entry.bounds.overlaps(box)) {
                entry.drawable->draw_clipped(list);
            }
        }
    }

private:
    struct Entry {
        DL::Drawable* drawable;
        DL::Bounds bounds;
    };

    void collect(DL::Group* group) {
        for (DL::Group* child = group->first_child(); child; child = child->sibling) {
            collect(child);
        }
        for (DL::Drawable* d = group->first_drawable(); d; d = d->next) {
            DL::Bounds box = DL::Bounds::empty();
            d->add_bounds(box);
            m_entries.push_back({d, box});
        }
    }

    std::vector<Entry> m_entries;
};

void BM_Add(benchmark::State& state) {
    for (auto _ : state) {
        DL::DisplayList list(setup());
        benchmark::DoNotOptimize(
            dltool::add_sample_drawing(list, static_cast<std::size_t>(state.range(0))));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Add)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A view of a small part of a large drawing: the tree culls by group, the peer by drawable.
void BM_DrawOnePercent(benchmark::State& state) {
    DL::DisplayList list(setup());
    dltool::add_sample_drawing(list, static_cast<std::size_t>(state.range(0)));
    const DL::Bounds box{450000, 450000, 550000, 550000};
    for (auto _ : state) {
        list.draw(box);
    }
}
BENCHMARK(BM_DrawOnePercent)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_FlatDrawOnePercent(benchmark::State& state) {
    DL::DisplayList list(setup());
    dltool::add_sample_drawing(list, static_cast<std::size_t>(state.range(0)));
    FlatList flat(list);
    const DL::Bounds box{450000, 450000, 550000, 550000};
    for (auto _ : state) {
        flat.draw(list, box);
    }
}
BENCHMARK(BM_FlatDrawOnePercent)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_DrawWholeView(benchmark::State& state) {
    DL::DisplayList list(setup());
    dltool::add_sample_drawing(list, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        list.draw();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawWholeView)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_WriteAndRead(benchmark::State& state) {
    DL::DisplayList list(setup());
    dltool::add_sample_drawing(list, static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        DL::write_list_to_memory(list, bytes);
        DL::DisplayList copy(setup());
        benchmark::DoNotOptimize(DL::read_list_from_memory(copy, bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_WriteAndRead)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
