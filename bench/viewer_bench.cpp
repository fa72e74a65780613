// The viewer's answer time: from a request for a view to its PNG, through the HTTP server,
// for the whole view and a 1% view of the town at a million drawables (and of a list file);
// with and without the drawing pool, and one whole view against the same view asked for as
// tiles.
//
//     viewer_bench               the town at 1e6 drawables
//     viewer_bench --dl_list=F   also the list file F (the demo writes out/cad-demo.dl)
//     viewer_bench --dl_smoke    every benchmark once at a tiny size (run by CTest)
//     viewer_bench --dl_table=F  also writes the comparison table to F as Markdown
#include <httplib.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_main.h"
#include "dl/display_list.h"
#include "tool_drawings.h"
#include "view_document.h"
#include "view_server.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace bench {

namespace {

Options g_options;

constexpr int kSide = 1000;     // pixels of a view
constexpr int kTileSide = 250;  // pixels of a tile: a view is 4 x 4 tiles
constexpr int kPoolWorkers = 4;

// A drawing with a server in front of it.
struct Viewer {
    Viewer(std::unique_ptr<DL::DisplayList> list, const std::string& name)
        : document(std::move(list), name), server(document) {
#if defined(DLTOOL_HAVE_DXF)
        document.set_view_preparer(&dltool::prepare_view);  // line weights of imported parts
#endif
        server.bind(0);
        thread = std::thread([this] { server.serve(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
        client->set_keep_alive(true);
        // A whole view of a million drawables takes seconds.
        client->set_read_timeout(120, 0);
    }
    ~Viewer() {
        server.stop();
        thread.join();
    }

    dltool::view::ViewDocument document;
    dltool::view::ViewServer server;
    std::thread thread;
    std::unique_ptr<httplib::Client> client;
};

// The town, made once.
Viewer& town() {
    static Viewer instance = [] { return Viewer(sample_town(g_options.smoke), "town"); }();
    return instance;
}

// The list file of --dl_list, read once; an empty list when it cannot be read.
Viewer& list_file() {
    static Viewer instance = [] {
        return Viewer(list_file_or_empty(g_options.list_path, "viewer_bench"), g_options.list_path);
    }();
    return instance;
}

using Drawing = Viewer& (*)();

// The world box seen by a view showing `fraction` of the area of the drawing's extents,
// centred on them.
DL::Bounds view_box(const Viewer& viewer, double fraction) {
    return centred_box(viewer.document.extents(), fraction);
}

std::string view_target(const DL::Bounds& box, int width, int height) {
    return "/view.png?x0=" + std::to_string(box.min.x) + "&y0=" + std::to_string(box.min.y) +
           "&x1=" + std::to_string(box.max.x) + "&y1=" + std::to_string(box.max.y) +
           "&w=" + std::to_string(width) + "&h=" + std::to_string(height);
}

// What the answers to a run's requests held.
struct Answers {
    long long drawn = 0;        // device calls of the last view
    double draw_ms = 0.0;       // the list's drawing, of all requests
    std::size_t png_bytes = 0;  // of all requests
};

// Asks for one view; false when it was not drawn.
bool request(Viewer& viewer, const std::string& target, Answers& answers) {
    const httplib::Result result = viewer.client->Get(target.c_str());
    if (!result || result->status != 200) {
        return false;
    }
    answers.png_bytes += result->body.size();
    answers.draw_ms += std::stod(result->get_header_value("X-Draw-Milliseconds"));
    answers.drawn = std::stoll(result->get_header_value("X-Device-Calls"));
    return true;
}

// Per request: the device calls, the milliseconds of drawing (the rest is the image, the PNG
// and HTTP) and the PNG's size.
void report(benchmark::State& state, const Answers& answers, long long drawn, int requests) {
    const double count = static_cast<double>(state.iterations()) * requests;
    state.counters["drawn"] = static_cast<double>(drawn);
    state.counters["draw_ms"] = answers.draw_ms / count;
    state.counters["png_kB"] = static_cast<double>(answers.png_bytes) / 1024.0 / count;
}

void request_to_png(benchmark::State& state, Drawing drawing, double fraction, int workers) {
    Viewer& viewer = drawing();
    viewer.document.set_workers(workers);
    const std::string target = view_target(view_box(viewer, fraction), kSide, kSide);
    Answers answers;
    for (auto _ : state) {
        if (!request(viewer, target, answers)) {
            state.SkipWithError("the view was not drawn");
            break;
        }
    }
    report(state, answers, answers.drawn, 1);
    viewer.document.set_workers(0);
}

// The same view as 4 x 4 tiles, each a request of its own with its part of the world box.
void tiles_to_png(benchmark::State& state, Drawing drawing, double fraction) {
    Viewer& viewer = drawing();
    const DL::Bounds box = view_box(viewer, fraction);
    constexpr int kTiles = kSide / kTileSide;
    const double step = static_cast<double>(box.max.x - box.min.x) / kTiles;
    Answers answers;
    long long drawn = 0;
    for (auto _ : state) {
        drawn = 0;
        for (int ty = 0; ty < kTiles; ++ty) {
            for (int tx = 0; tx < kTiles; ++tx) {
                const DL::Bounds tile(static_cast<DL::Coord>(box.min.x + tx * step),
                                      static_cast<DL::Coord>(box.min.y + ty * step),
                                      static_cast<DL::Coord>(box.min.x + (tx + 1) * step),
                                      static_cast<DL::Coord>(box.min.y + (ty + 1) * step));
                if (!request(viewer, view_target(tile, kTileSide, kTileSide), answers)) {
                    state.SkipWithError("a tile was not drawn");
                    return;
                }
                drawn += answers.drawn;
            }
        }
    }
    report(state, answers, drawn, kTiles * kTiles);
}

// One way of painting or asking for a view, timed as the user waits for it.
void add(const std::string& name, std::function<void(benchmark::State&)> run) {
    bench::add_wall_clock_run(name, std::move(run), g_options);
}

void register_all() {
    struct Subject {
        std::string name;
        Drawing drawing;
    };
    std::vector<Subject> subjects = {{g_options.smoke ? "town/2e3" : "town/1e6", &town}};
    if (!g_options.list_path.empty()) {
        subjects.push_back({"list_file", &list_file});
    }
    struct View {
        const char* name;
        double fraction;
    };
    for (const Subject& subject : subjects) {
        for (const View& view : {View{"whole", 1.0}, View{"1%", 0.01}}) {
            const std::string row = "request_to_png/" + subject.name + "/" + view.name;
            const Drawing drawing = subject.drawing;
            const double fraction = view.fraction;
            add(row + "/no_pool",
                [=](benchmark::State& s) { request_to_png(s, drawing, fraction, 0); });
            add(row + "/4_workers",
                [=](benchmark::State& s) { request_to_png(s, drawing, fraction, kPoolWorkers); });
            add(row + "/as_16_tiles",
                [=](benchmark::State& s) { tiles_to_png(s, drawing, fraction); });
        }
    }
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    return bench::run_benchmarks(argc, argv, bench::g_options, &bench::register_all);
}
