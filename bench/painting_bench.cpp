// What a user waits for: a view painted into an image through the Cairo device and its fonts,
// for the whole view and a 1% view of the town at a million drawables (and of a list file),
// fast and exact, on the calling thread, with the drawing pool and in bands (one a core, each
// on a thread of its own through a view of the list), and without the texts (what the other
// shapes cost). Beside each fast figure, how well its picture agrees with the exact
// one: of the ink pixels of each picture, the share that has ink in the other within one pixel
// (the smaller of the two shares).
//
//     painting_bench               the town at 1e6 drawables
//     painting_bench --dl_list=F   also the list file F (the demo writes out/cad-demo.dl)
//     painting_bench --dl_smoke    every benchmark once at a tiny size (run by CTest)
//     painting_bench --dl_table=F  also writes the comparison table to F as Markdown
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_main.h"
#include "dl/cairo/cairo_device.h"
#include "dl/cairo/cairo_text.h"
#include "dl/cairo/picture.h"
#include "dl/display_list.h"
#include "dl/group.h"
#include "dl/multithread.h"
#include "painting.h"
#include "tool_drawings.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace bench {

namespace {

Options g_options;

constexpr DL::OL_RGB32 kBackground = DL::OL_RGB32::from_rgb(250, 250, 245);
constexpr int kPoolWorkers = 4;
// A pixel is ink when a channel differs from the background by more than this: fainter pixels
// are the edges of anti-aliasing, which neither picture need agree on.
constexpr int kInkLevel = 16;

// A drawing and the extents of what it holds, made once.
struct Subject {
    std::unique_ptr<DL::DisplayList> list;
    DL::Bounds extents;
};

DL::Bounds extents_of(const DL::DisplayList& list) {
    DL::Bounds extents = DL::Bounds::empty();
    if (list.root_group()) {
        list.root_group()->add_bounds(extents);
    }
    return extents.is_empty() ? list.world_bounds() : extents;
}

Subject& town() {
    static Subject subject = [] {
        auto list = sample_town(g_options.smoke);
        const DL::Bounds extents = extents_of(*list);
        return Subject{std::move(list), extents};
    }();
    return subject;
}

Subject& list_file() {
    static Subject subject = [] {
        auto list = list_file_or_empty(g_options.list_path, "painting_bench");
        const DL::Bounds extents = extents_of(*list);
        return Subject{std::move(list), extents};
    }();
    return subject;
}

using Drawing = Subject& (*)();

struct View {
    const char* name;
    double fraction;
    int width;  // 0: the longer side 1600 pixels, the shorter one in proportion
    int height;
};

struct Painting {
    bool exact = false;
    int workers = 0;
    bool texts = true;  // false: the texts are left out, to show what the other shapes cost
    int bands = 0;      // bands of rows painted at once, each on a thread through a view
};

// Paints the view into a new image and hands the device back; the list draws through its own
// contexts again afterwards.
std::unique_ptr<DL::cairo::CairoDevice> paint(Subject& subject, const View& view,
                                              const Painting& how) {
    DL::DisplayList& list = *subject.list;
    const DL::Bounds box = centred_box(subject.extents, view.fraction);
    DL::cairo::PictureSize size{view.width, view.height};
    if (view.width == 0) {
        size = DL::cairo::picture_size_for(box, 1600);
    }
    DL::cairo::show_world(list, box, size.width, size.height);
    auto device = std::make_unique<DL::cairo::CairoDevice>(size.width, size.height, kBackground);
    device->set_exact(how.exact);
    const DL::cairo::TextSettings texts = dltool::text_settings_for(how.exact);
    DL::cairo::CairoText fonts(device.get(), texts);
    const DL::OL_Ref<DL::OL_Draw_Context> own(list.draw_context());
    const DL::OL_Ref<DL::OL_Text_Context> own_text(list.text_context());
    list.set_draw_context(device->context());
    list.set_text_context(how.texts ? fonts.context() : nullptr);
#if defined(DLTOOL_HAVE_DXF)
    dltool::prepare_view(list);
#endif
    if (how.bands > 0) {
        dltool::draw_in_bands(list, *device, how.bands, how.texts ? &fonts : nullptr);
        list.set_draw_context(own.get());
        list.set_text_context(own_text.get());
        return device;
    }
    std::unique_ptr<DL::DisplayListMultithread> pool;
    if (how.workers > 0) {
        pool = std::make_unique<DL::DisplayListMultithread>(how.workers);
        pool->set_display_list(&list);
        list.set_multithread(pool.get());
    }
    list.draw();
    if (pool) {
        pool->WaitForAllThreads();
        list.set_multithread(nullptr);
    }
    list.set_draw_context(own.get());
    list.set_text_context(own_text.get());
    return device;
}

bool is_ink(DL::OL_RGB32 color) {
    return std::abs(color.red() - kBackground.red()) > kInkLevel ||
           std::abs(color.green() - kBackground.green()) > kInkLevel ||
           std::abs(color.blue() - kBackground.blue()) > kInkLevel;
}

// The share of the ink pixels of `one` that have ink in `other` within one pixel.
double ink_found(const DL::cairo::CairoDevice& one, const DL::cairo::CairoDevice& other) {
    const int width = one.width();
    const int height = one.height();
    std::vector<unsigned char> ink(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ink[static_cast<std::size_t>(y) * width + x] = is_ink(other.pixel(x, y)) ? 1 : 0;
        }
    }
    long long inked = 0;
    long long found = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!is_ink(one.pixel(x, y))) {
                continue;
            }
            ++inked;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < width && ny < height &&
                           ink[static_cast<std::size_t>(ny) * width + nx];
                }
            }
            found += near ? 1 : 0;
        }
    }
    return inked == 0 ? 1.0 : static_cast<double>(found) / static_cast<double>(inked);
}

void paint_view(benchmark::State& state, Drawing drawing, View view, Painting how) {
    Subject& subject = drawing();
    paint(subject, view, how);  // the views draw as warm as they will in a viewer
    for (auto _ : state) {
        benchmark::DoNotOptimize(paint(subject, view, how));
    }
    if (!how.exact) {
        const auto fast = paint(subject, view, how);
        const auto exact = paint(subject, view, Painting{true, 0, how.texts, 0});
        state.counters["ink_agree_pct"] =
            100.0 * std::min(ink_found(*fast, *exact), ink_found(*exact, *fast));
    }
}

// One way of painting or asking for a view, timed as the user waits for it.
void add(const std::string& name, std::function<void(benchmark::State&)> run) {
    bench::add_wall_clock_run(name, std::move(run), g_options);
}

void register_all() {
    struct Named {
        std::string name;
        Drawing drawing;
    };
    std::vector<Named> subjects = {{g_options.smoke ? "town/2e3" : "town/1e6", &town}};
    if (!g_options.list_path.empty()) {
        subjects.push_back({"list_file", &list_file});
    }
    const View views[] = {
        {"whole_1000", 1.0, 1000, 1000}, {"whole_1600", 1.0, 0, 0}, {"1%_1000", 0.01, 1000, 1000}};
    for (const Named& subject : subjects) {
        for (const View& view : views) {
            const std::string row = "paint/" + subject.name + "/" + view.name;
            const Drawing drawing = subject.drawing;
            for (const int workers : {0, kPoolWorkers}) {
                const std::string threads =
                    workers == 0 ? "" : "_" + std::to_string(workers) + "_workers";
                add(row + "/fast" + threads, [=](benchmark::State& s) {
                    paint_view(s, drawing, view, Painting{false, workers});
                });
                add(row + "/exact" + threads, [=](benchmark::State& s) {
                    paint_view(s, drawing, view, Painting{true, workers});
                });
            }
            const int bands = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
            add(row + "/fast_" + std::to_string(bands) + "_bands", [=](benchmark::State& s) {
                paint_view(s, drawing, view, Painting{false, 0, true, bands});
            });
            add(row + "/exact_" + std::to_string(bands) + "_bands", [=](benchmark::State& s) {
                paint_view(s, drawing, view, Painting{true, 0, true, bands});
            });
            add(row + "/fast_without_texts", [=](benchmark::State& s) {
                paint_view(s, drawing, view, Painting{false, 0, false});
            });
            add(row + "/exact_without_texts", [=](benchmark::State& s) {
                paint_view(s, drawing, view, Painting{true, 0, false});
            });
        }
    }
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    const int status = bench::run_benchmarks(argc, argv, bench::g_options, &bench::register_all);
    DL::cairo::release_static_data();
    return status;
}
