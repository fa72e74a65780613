// The viewer as a user sees it, in headless Chromium: from the page opening to its first
// picture and to the whole exact picture, and from a pan of a 1% view to its new picture;
// beside them, in the same run, one whole view asked for in one piece.
//
//     viewer_page_bench [--list FILE] [--runs N] [--width W --height H]
//
// Without --list it shows the town at a million drawables. It needs Chromium (see the
// browser test); it prints least and median of the runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devtools_browser.h"
#include "dl/display_list.h"
#include "dl/list_io.h"
#include "sample_drawing.h"
#include "tool_support.h"
#include "view_document.h"
#include "view_server.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace {

struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    std::string text() {
        if (values.empty()) {
            return "none";
        }
        std::sort(values.begin(), values.end());
        char out[96];
        std::snprintf(out, sizeof out, "least %7.1f ms  median %7.1f ms  (%zu runs)",
                      values.front(), values[values.size() / 2], values.size());
        return out;
    }
};

// Waits in the page until `condition` holds, then answers performance.now().
std::string when(const std::string& condition) {
    return "new Promise((resolve) => { const check = () => (" + condition +
           ") ? resolve(performance.now()) : requestAnimationFrame(check); check(); })";
}

}  // namespace

int main(int argc, char** argv) {
    std::string list_path;
    int runs = 7;
    int width = 1600;
    int height = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--list") {
            list_path = argv[i + 1];
        } else if (option == "--runs") {
            runs = std::atoi(argv[i + 1]);
        } else if (option == "--width") {
            width = std::atoi(argv[i + 1]);
        } else if (option == "--height") {
            height = std::atoi(argv[i + 1]);
        }
    }
    const std::string chromium = viewtest::find_chromium();
    if (chromium.empty()) {
        std::fprintf(stderr, "viewer_page_bench: no Chromium found\n");
        return 1;
    }
    auto list = std::make_unique<DL::DisplayList>(dltool::sample_setup(nullptr));
    if (list_path.empty()) {
        dltool::add_sample_drawing(*list, 1'000'000);
    } else if (!DL::read_list_from_file(*list, list_path, dltool::stream_callbacks())) {
        std::fprintf(stderr, "viewer_page_bench: cannot read %s\n", list_path.c_str());
        return 1;
    }
    dltool::view::ViewDocument document(std::move(list), list_path.empty() ? "town" : list_path);
#if defined(DLTOOL_HAVE_DXF)
    document.set_view_preparer(&dltool::prepare_view);
#endif
    dltool::view::ViewServer server(document);
    if (!server.bind(0)) {
        return 1;
    }
    std::thread serving([&] { server.serve(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";

    Figures first_picture, quick_picture, exact_picture, whole_view, pan, pan_back, far_pan,
        small_view;
    for (int run = 0; run < runs; ++run) {
        std::string error;
        auto browser = viewtest::DevToolsBrowser::launch(chromium, "/tmp/viewer-page-bench", width,
                                                         height, error);
        if (!browser || !browser->navigate(url)) {
            std::fprintf(stderr, "viewer_page_bench: %s\n",
                         browser ? browser->error().c_str() : error.c_str());
            break;
        }
        const nlohmann::json quick = browser->evaluate(when("viewer.covered()"));
        const nlohmann::json exact = browser->evaluate(when("viewer.complete()"));
        const nlohmann::json first = browser->evaluate("viewer.state.firstPictureAt");
        if (!exact.is_number() || !first.is_number() || !quick.is_number()) {
            std::fprintf(stderr, "viewer_page_bench: %s\n", browser->error().c_str());
            break;
        }
        first_picture.add(first.get<double>());
        quick_picture.add(quick.get<double>());
        exact_picture.add(exact.get<double>());
        browser->evaluate(when("viewer.settled()"));
        // The way without tiles beside it: the canvas's view asked for in one piece, decoded.
        const std::string one_piece =
            "(async () => { const b = viewer.viewBox(); const t0 = performance.now(); "
            "const r = await fetch(`/view.png?x0=${b.x0}&y0=${b.y0}&x1=${b.x1}&y1=${b.y1}"
            "&w=${Math.min(4096, b.width)}&h=${Math.min(4096, b.height)}`); "
            "await createImageBitmap(await r.blob()); return performance.now() - t0; })()";
        whole_view.add(browser->evaluate(one_piece).get<double>());
        // A 1% view at the centre, settled with its ring of tiles, then panned by 40 pixels
        // and back: from the input to the picture complete.
        const std::string pan_ms =
            "(async (dx) => { const t0 = performance.now(); viewer.panPixels(dx, 0); "
            "await " +
            when("viewer.complete()") + "; const t1 = performance.now(); await " +
            when("viewer.settled()") + "; return t1 - t0; })";
        browser->evaluate(
            "(() => { const [x0, y0, x1, y1] = viewer.state.extents; const cx = (x0 + x1) / 2, "
            "cy = (y0 + y1) / 2, hx = (x1 - x0) / 20, hy = (y1 - y0) / 20; "
            "viewer.showBox(cx - hx, cy - hy, cx + hx, cy + hy, 1); })()");
        browser->evaluate(when("viewer.settled()"));
        small_view.add(browser->evaluate(one_piece).get<double>());
        pan.add(browser->evaluate(pan_ms + "(40)").get<double>());
        pan_back.add(browser->evaluate(pan_ms + "(-40)").get<double>());
        // A pan past the tiles drawn ahead: new ones are drawn, the old ones shown meanwhile.
        far_pan.add(browser->evaluate(pan_ms + "(1200)").get<double>());
    }
    std::printf("page %dx%d, %s\n", width, height,
                list_path.empty() ? "town 1e6" : list_path.c_str());
    std::printf("first tile after opening      %s\n", first_picture.text().c_str());
    std::printf("canvas covered after opening  %s\n", quick_picture.text().c_str());
    std::printf("exact picture after opening   %s\n", exact_picture.text().c_str());
    std::printf("one whole view in one piece   %s\n", whole_view.text().c_str());
    std::printf("the 1%% view in one piece      %s\n", small_view.text().c_str());
    std::printf("pan of a 1%% view, 40 px       %s\n", pan.text().c_str());
    std::printf("pan back                      %s\n", pan_back.text().c_str());
    std::printf("pan of 1200 px, new tiles     %s\n", far_pan.text().c_str());
    server.stop();
    serving.join();
    return 0;
}
