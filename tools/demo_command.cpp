// dltool demo: a sample drawing built over the recording device, and what the list does with it.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "dl/list_io.h"
#include "dl/multithread.h"
#include "dl/record/recording_device.h"
#include "dl/record/recording_text.h"
#include "painting.h"
#include "sample_drawing.h"
#include "tool_support.h"
#include "tree_report.h"

namespace dltool {

namespace {

// "town.png" gives "town-closeup.png".
std::string closeup_name(const std::string& png) {
    // The last dot counts, so "a.b.png" gives "a.b-closeup.png".
    const std::size_t dot = png.rfind('.');
    return dot == std::string::npos ? png + "-closeup"
                                    : png.substr(0, dot) + "-closeup" + png.substr(dot);
}

}  // namespace

// Runs the list through a fixed series of timed steps: build, draw, draw with threads, draw a box,
// select, write, read back, dump and, if asked, paint. The steps share one recording device, which
// is cleared before a step whose calls are to be counted alone. A failed write, read or painting
// does not stop the run; it is remembered and decides the exit status at the end.
int run_demo(Arguments& arguments) {
    long long wanted = 200000;
    // The tests run left to right: word 0 is read only once parse has accepted the count and found
    // at least one word. Otherwise wanted keeps its default.
    if (!arguments.parse({}, {0, 1, 2}) ||
        (arguments.count() >= 1 &&
         !arguments.integer(0, "the drawable count", 1, kMaxDrawables, wanted))) {
        return kUsageError;
    }
    const std::string png = arguments.count() == 2 ? arguments.word(1) : "";
    const auto start = Clock::now();
    DL::record::RecordingDevice device({.selector = true});
    DL::record::RecordingText text_service;
    DL::DisplayListSetup setup = sample_setup(device.context());
    setup.text_context = text_service.context();
    // The device and the text service are declared before the list, so they are destroyed after it
    // and their contexts outlast it.
    DL::DisplayList list(setup);

    std::printf("Display list over the recording device\n");
    std::printf("  world (%d, %d)-(%d, %d) on screen (%d, %d)-(%d, %d), scale %.6g\n",
                list.world_bounds().min.x, list.world_bounds().min.y, list.world_bounds().max.x,
                list.world_bounds().max.y, list.screen_bounds().min.x, list.screen_bounds().min.y,
                list.screen_bounds().max.x, list.screen_bounds().max.y, list.screen_scale().x);

    auto step = Clock::now();
    const std::size_t added = build_sample(list, static_cast<std::size_t>(wanted));
    std::printf("Added %zu drawables in %.1f ms\n", added, milliseconds_since(step));
    print_stats(list);

    step = Clock::now();
    list.draw();
    std::printf("Drew the whole view in %.1f ms:\n", milliseconds_since(step));
    print_calls_by_action(device);
    std::printf("    and %zu labels through the text context\n",
                text_service.calls_of(DL::record::TextAction::draw_unicode_text).size());

    device.clear();
    auto* pool = new DL::DisplayListMultithread(4);
    // Without worker threads the whole threaded step is skipped.
    if (pool && pool->thread_count() > 0) {
        pool->set_display_list(&list);
        list.set_multithread(pool);
        step = Clock::now();
        list.draw();
        // Waiting comes before the time and the call count are read, so both take in the workers'
        // drawing.
        pool->WaitForAllThreads();
        std::printf("Drew the whole view again with %d worker threads in %.1f ms: %zu calls\n",
                    pool->thread_count(), milliseconds_since(step), device.call_count());
        // The list lets go of the pool before it is deleted; otherwise it would keep a pointer to
        // freed memory through the draws that follow.
        list.set_multithread(nullptr);
    }
    delete pool;

    device.clear();
    // The same box serves the plain draw, the selection and the copy, so their figures can be
    // compared. The 1% and the corners in the message are fixed text and must change with it.
    const DL::Bounds corner{0, 0, 100000, 100000};
    step = Clock::now();
    list.draw(corner);
    std::printf("Drew a box of 1%% of the world (0, 0)-(100000, 100000) in %.2f ms:\n",
                milliseconds_since(step));
    print_calls_by_action(device);

    device.clear();
    step = Clock::now();
    list.draw_selection(corner);
    std::printf("Drew the same box for selection in %.2f ms: %zu selection keys set\n",
                milliseconds_since(step), device.selection_keys().size());

    std::vector<unsigned char> bytes;
    step = Clock::now();
    DL::WriteReport report;
    const bool written = DL::write_list_to_memory(list, bytes, {}, &report);
    warn_of_left_out(arguments.command(), report, "memory");
    std::printf("Wrote the list to memory: %s, %zu bytes in %.1f ms\n", written ? "ok" : "FAILED",
                bytes.size(), milliseconds_since(step));
    // The copy draws into the same recording device as the original, which is why the device is
    // cleared again before its calls are counted.
    DL::DisplayList copy(sample_setup(device.context()));
    step = Clock::now();
    const bool read =
        DL::read_list_from_memory(copy, bytes.data(), bytes.size(), stream_callbacks());
    std::printf("Read it back into another list: %s in %.1f ms\n", read ? "ok" : "FAILED",
                milliseconds_since(step));
    device.clear();
    copy.draw(corner);
    std::printf("The copy draws the same box with %zu calls\n", device.call_count());

    std::printf("The first lines of its dump:\n");
    DL::DisplayListDebug debug{};
    std::ostringstream dump;
    // The whole tree is dumped though at most eight lines are shown, because the totals printed
    // afterwards come from debug, which this call is handed.
    copy.dump(dump, debug);
    std::istringstream lines(dump.str());
    std::string line;
    // The limit is tested before getline, and a shorter dump simply ends the loop early.
    for (int shown = 0; shown < 8 && std::getline(lines, line); ++shown) {
        std::printf("  %s\n", line.c_str());
    }
    std::printf("  ... %d groups, %d drawables, %d bytes of groups, %d bytes of drawables\n",
                debug.groups, debug.drawables, debug.group_bytes, debug.drawable_bytes);
    // Starts true so that a run that skips the pictures does not count as failed.
    bool painted = true;
    if (!png.empty()) {
        const ViewRequest whole{true, kSampleWorld, true, {1600, 1600}};
        // A box 50000 units wide across 800 pixels comes to 62.5 units per pixel.
        const ViewRequest closeup{
            true, DL::Bounds(450000, 450000, 500000, 500000), true, {800, 800}};
        // Both pictures use the one list, so each sets its own view just before painting. If the
        // whole view fails, && skips the close-up.
        painted = paint_picture(arguments, list, show_view(list, whole), png, {}) &&
                  paint_picture(arguments, list, show_view(list, closeup), closeup_name(png), {});
    }
    std::printf("Done in %.1f ms\n", milliseconds_since(start));
    return written && read && painted ? kSuccess : kFailure;
}

}  // namespace dltool
