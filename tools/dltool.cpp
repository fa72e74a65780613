// dltool: the display list's command-line tool.
//
//   dltool demo [drawables] [PNG]      build a sample drawing and show what the list does with it
//   dltool make FILE [drawables]       write a sample drawing to FILE
//   dltool render FILE PNG [x0 y0 x1 y1]  paint FILE (or the part shown in a box) into a PNG
//   dltool stats FILE                  the shape of the tree in FILE
//   dltool dump FILE                   the tree in FILE, one line per group and drawable
//   dltool trace FILE [x0 y0 x1 y1]    every device call that drawing FILE (or a box of it) makes
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable_display_list.h"
#include "dl/ellipse.h"
#include "dl/group.h"
#include "dl/image.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/multithread.h"
#include "dl/points.h"
#include "dl/record/recording_device.h"
#include "dl/record/recording_text.h"
#include "dl/text.h"
#if defined(DLTOOL_HAVE_CAIRO)
#include "dl/cairo/cairo_device.h"
#include "dl/cairo/cairo_text.h"
#endif
#include "dl/tree_check.h"
#include "list_figures.h"
#include "sample_drawing.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: dltool <command> [arguments]\n"
                 "commands:\n"
                 "  demo [drawables] [PNG]     build a sample drawing over the recording device\n"
                 "                             and show its tree, drawing, culling and streaming;\n"
                 "                             paint it into PNG (and a close-up beside it)\n"
                 "  make FILE [drawables]      write a sample drawing to FILE\n"
                 "  render FILE PNG [x0 y0 x1 y1]\n"
                 "                             paint FILE, or the world box given, into a PNG\n"
                 "  stats FILE                 the shape of the tree in FILE\n"
                 "  dump FILE                  the tree in FILE, one line per group and drawable\n"
                 "  trace FILE [x0 y0 x1 y1]   every device call drawing FILE (or a box) makes\n");
}

DL::DisplayListSetup sample_setup(DL::OL_Draw_Context* context) {
    DL::DisplayListSetup setup;
    setup.world_bounds = dltool::kSampleWorld;
    setup.screen_bounds = {0, 0, 1599, 1599};
    setup.draw_context = context;
    return setup;
}

const char* class_name(DL::Drawable& drawable) {
    struct Name {
        void* type;
        const char* name;
    };
    static const Name names[] = {
        {&DL::Dot::_drawable_type_dummy, "Dot"},
        {&DL::ColorizedDot::_drawable_type_dummy, "ColorizedDot"},
        {&DL::Polyline::_drawable_type_dummy, "Polyline"},
        {&DL::GouraudPolyline::_drawable_type_dummy, "GouraudPolyline"},
        {&DL::Polysegment::_drawable_type_dummy, "Polysegment"},
        {&DL::Polydot::_drawable_type_dummy, "Polydot"},
        {&DL::Polymarker::_drawable_type_dummy, "Polymarker"},
        {&DL::RowOfDots::_drawable_type_dummy, "RowOfDots"},
        {&DL::Polygon::_drawable_type_dummy, "Polygon"},
        {&DL::PolytriangleWithNoBorder::_drawable_type_dummy, "PolytriangleWithNoBorder"},
        {&DL::Polytriangle::_drawable_type_dummy, "Polytriangle"},
        {&DL::GouraudPolytriangle::_drawable_type_dummy, "GouraudPolytriangle"},
        {&DL::TexturedPolytriangle::_drawable_type_dummy, "TexturedPolytriangle"},
        {&DL::Ellipse::_drawable_type_dummy, "Ellipse"},
        {&DL::EllipticalArc::_drawable_type_dummy, "EllipticalArc"},
        {&DL::EllipticalPie::_drawable_type_dummy, "EllipticalPie"},
        {&DL::ColorizedEllipse::_drawable_type_dummy, "ColorizedEllipse"},
        {&DL::Image::_drawable_type_dummy, "Image"},
        {&DL::DrawableDisplayList::_drawable_type_dummy, "DrawableDisplayList"},
        {&DL::Text::_drawable_type_dummy, "Text"},
    };
    for (const Name& entry : names) {
        if (drawable.type() == entry.type) {
            return entry.name;
        }
    }
    return "other";
}

struct TreeStats {
    std::map<std::string, long> groups;
    std::map<std::string, long> drawables;
    int deepest = 0;
    long fullest = 0;
};

void gather(const DL::Group& group, int depth, TreeStats& stats) {
    static const char* const class_names[] = {"interior", "closed bottom", "open"};
    stats.groups[class_names[static_cast<int>(group.group_class())]] += 1;
    stats.deepest = std::max(stats.deepest, depth);
    long held = 0;
    for (DL::Drawable* drawable = group.first_drawable(); drawable; drawable = drawable->next) {
        stats.drawables[class_name(*drawable)] += 1;
        ++held;
    }
    stats.fullest = std::max(stats.fullest, held);
    for (const DL::Group* child = group.first_child(); child; child = child->sibling) {
        gather(*child, depth + 1, stats);
    }
}

void print_stats(const DL::DisplayList& list) {
    TreeStats stats;
    if (list.root_group()) {
        gather(*list.root_group(), 0, stats);
    }
    long groups = 0;
    long drawables = 0;
    for (const auto& [name, count] : stats.groups) {
        groups += count;
    }
    for (const auto& [name, count] : stats.drawables) {
        drawables += count;
    }
    std::printf("Tree: %ld groups, %ld drawables, %d levels deep, at most %ld in a group\n", groups,
                drawables, stats.deepest + 1, stats.fullest);
    for (const auto& [name, count] : stats.groups) {
        std::printf("  %-26s %10ld groups\n", name.c_str(), count);
    }
    for (const auto& [name, count] : stats.drawables) {
        std::printf("  %-26s %10ld\n", name.c_str(), count);
    }
    const dltool::ListFigures figures = dltool::figures_of(list);
    if (figures.instances > 0) {
        std::printf("Nested lists: %ld instances show %zu lists, which hold %ld drawables more\n",
                    figures.instances, figures.nested.size(), figures.nested_drawables);
    }
    const std::vector<std::string> problems = DL::check_tree(list);
    std::printf("Tree rules: %s\n", problems.empty() ? "all hold" : "BROKEN");
    for (const std::string& problem : problems) {
        std::printf("  %s\n", problem.c_str());
    }
}

void print_calls_by_action(const DL::record::RecordingDevice& device) {
    std::map<std::string, long> by_action;
    long clipped = 0;
    for (const DL::record::RecordedCall& call : device.calls()) {
        by_action[DL::record::action_name(call.action)] += 1;
        clipped += call.clipped ? 1 : 0;
    }
    for (const auto& [name, count] : by_action) {
        std::printf("    %-32s %10ld\n", name.c_str(), count);
    }
    std::printf("    %zu calls, %ld through clipped entries\n", device.call_count(), clipped);
}

std::size_t drawable_count_argument(int argc, char** argv, int index, std::size_t fallback) {
    if (argc <= index) {
        return fallback;
    }
    const long value = std::strtol(argv[index], nullptr, 10);
    return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

// Files written by the tool may hold texts and imported drawings (palettized drawables and
// the importer's records): the tool reads and writes every list through the importer's
// callbacks when it has one, and through the text callbacks otherwise.
DL::StreamCallbacks file_callbacks() {
#if defined(DLTOOL_HAVE_DXF)
    return dltool::list_callbacks();
#else
    DL::StreamCallbacks callbacks;
    callbacks.factory = &DL::Text::make_for_stream;
    callbacks.drawable_read = &DL::Text::read_with_rendition;
    return callbacks;
#endif
}

// Paints `list` as seen through `world` into a square PNG of `size` pixels; false when the
// tool has no painting device or the file cannot be written.
bool paint(DL::DisplayList& list, const DL::Bounds& world, int size, const std::string& png) {
#if defined(DLTOOL_HAVE_CAIRO)
    DL::cairo::CairoDevice device(size, size, DL::OL_RGB32::from_rgb(250, 250, 245));
    DL::cairo::CairoText text(&device);
    DL::DisplayListSetup setup = sample_setup(device.context());
    setup.text_context = text.context();
    setup.world_bounds = world;
    setup.screen_bounds = {0, 0, size - 1, size - 1};
    DL::DisplayList view(setup);
    std::vector<unsigned char> bytes;
    if (!device.ok() || !DL::write_list_to_memory(list, bytes, file_callbacks()) ||
        !DL::read_list_from_memory(view, bytes.data(), bytes.size(), file_callbacks())) {
        return false;
    }
#if defined(DLTOOL_HAVE_DXF)
    dltool::prepare_view(view);
#endif
    const auto start = Clock::now();
    view.draw();
    const bool written = device.write_png(png);
    std::printf("Painted (%d, %d)-(%d, %d) into %s (%d x %d) in %.1f ms\n", world.min.x,
                world.min.y, world.max.x, world.max.y, png.c_str(), size, size,
                milliseconds_since(start));
    return written;
#else
    (void)list;
    (void)world;
    (void)size;
    std::fprintf(stderr, "dltool: built without the Cairo device, %s not painted\n", png.c_str());
    return false;
#endif
}

// "town.png" gives "town-closeup.png".
std::string closeup_name(const std::string& png) {
    const std::size_t dot = png.rfind('.');
    return dot == std::string::npos ? png + "-closeup"
                                    : png.substr(0, dot) + "-closeup" + png.substr(dot);
}

int run_demo(std::size_t wanted, const char* png) {
    const auto start = Clock::now();
    DL::record::RecordingDevice device({.selector = true});
    DL::record::RecordingText text_service;
    DL::DisplayListSetup setup = sample_setup(device.context());
    setup.text_context = text_service.context();
    DL::DisplayList list(setup);

    std::printf("Display list over the recording device\n");
    std::printf("  world (%d, %d)-(%d, %d) on screen (%d, %d)-(%d, %d), scale %.6g\n",
                list.world_bounds().min.x, list.world_bounds().min.y, list.world_bounds().max.x,
                list.world_bounds().max.y, list.screen_bounds().min.x, list.screen_bounds().min.y,
                list.screen_bounds().max.x, list.screen_bounds().max.y, list.screen_scale().x);

    auto step = Clock::now();
    const std::size_t added = dltool::add_sample_drawing(list, wanted);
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
    if (pool && pool->thread_count() > 0) {
        pool->set_display_list(&list);
        list.set_multithread(pool);
        step = Clock::now();
        list.draw();
        pool->WaitForAllThreads();
        std::printf("Drew the whole view again with %d worker threads in %.1f ms: %zu calls\n",
                    pool->thread_count(), milliseconds_since(step), device.call_count());
        list.set_multithread(nullptr);
    }
    delete pool;

    device.clear();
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
    const bool written = DL::write_list_to_memory(list, bytes);
    std::printf("Wrote the list to memory: %s, %zu bytes in %.1f ms\n", written ? "ok" : "FAILED",
                bytes.size(), milliseconds_since(step));
    DL::DisplayList copy(sample_setup(device.context()));
    step = Clock::now();
    const bool read = DL::read_list_from_memory(copy, bytes.data(), bytes.size(), file_callbacks());
    std::printf("Read it back into another list: %s in %.1f ms\n", read ? "ok" : "FAILED",
                milliseconds_since(step));
    device.clear();
    copy.draw(corner);
    std::printf("The copy draws the same box with %zu calls\n", device.call_count());

    std::printf("The first lines of its dump:\n");
    DL::DisplayListDebug debug{};
    std::ostringstream dump;
    copy.dump(dump, debug);
    std::istringstream lines(dump.str());
    std::string line;
    for (int shown = 0; shown < 8 && std::getline(lines, line); ++shown) {
        std::printf("  %s\n", line.c_str());
    }
    std::printf("  ... %d groups, %d drawables, %d bytes of groups, %d bytes of drawables\n",
                debug.groups, debug.drawables, debug.group_bytes, debug.drawable_bytes);
    bool painted = true;
    if (png) {
        painted = paint(list, dltool::kSampleWorld, 1600, png) &&
                  paint(list, DL::Bounds(450000, 450000, 500000, 500000), 800, closeup_name(png));
    }
    std::printf("Done in %.1f ms\n", milliseconds_since(start));
    return written && read && painted ? 0 : 1;
}

int run_make(const char* path, std::size_t wanted) {
    const auto start = Clock::now();
    DL::DisplayList list(sample_setup(nullptr));
    const std::size_t added = dltool::add_sample_drawing(list, wanted);
    if (!DL::write_list_to_file(list, path)) {
        std::fprintf(stderr, "dltool: could not write %s\n", path);
        return 1;
    }
    std::printf("Wrote %zu drawables to %s in %.1f ms\n", added, path, milliseconds_since(start));
    return 0;
}

// Reads FILE into `list`; prints why not and answers false when it cannot.
bool read_file(DL::DisplayList& list, const char* path) {
    const auto start = Clock::now();
    if (!DL::read_list_from_file(list, path, file_callbacks())) {
        std::fprintf(stderr, "dltool: %s does not hold a readable display list\n", path);
        return false;
    }
    std::fprintf(stderr, "Read %s in %.1f ms\n", path, milliseconds_since(start));
    return true;
}

int run_render(int argc, char** argv) {
    DL::DisplayList list(sample_setup(nullptr));
    if (!read_file(list, argv[2])) {
        return 1;
    }
    DL::Bounds world = list.world_bounds();
    if (argc >= 8) {
        const auto coordinate = [&](int i) { return static_cast<DL::Coord>(std::atol(argv[i])); };
        world = DL::Bounds(coordinate(4), coordinate(5), coordinate(6), coordinate(7));
    }
    return paint(list, world, 1600, argv[3]) ? 0 : 1;
}

int run_stats(const char* path) {
    DL::DisplayList list(sample_setup(nullptr));
    if (!read_file(list, path)) {
        return 1;
    }
    print_stats(list);
    return 0;
}

int run_dump(const char* path) {
    DL::DisplayList list(sample_setup(nullptr));
    if (!read_file(list, path)) {
        return 1;
    }
    DL::DisplayListDebug debug{};
    list.dump(std::cout, debug);
    std::cout << debug.groups << " groups, " << debug.drawables << " drawables, "
              << debug.group_bytes << " bytes of groups, " << debug.drawable_bytes
              << " bytes of drawables, " << debug.overhead_bytes << " bytes of overhead\n";
    return 0;
}

int run_trace(int argc, char** argv) {
    DL::record::RecordingDevice device;
    DL::record::RecordingText text_service;
    DL::DisplayListSetup setup = sample_setup(device.context());
    setup.text_context = text_service.context();
    DL::DisplayList list(setup);
    if (!read_file(list, argv[2])) {
        return 1;
    }
    if (argc >= 7) {
        const auto coordinate = [&](int i) { return static_cast<DL::Coord>(std::atol(argv[i])); };
        list.draw(DL::Bounds(coordinate(3), coordinate(4), coordinate(5), coordinate(6)));
    } else {
        list.draw();
    }
    for (const DL::record::RecordedCall& call : device.calls()) {
        std::printf("%s\n", DL::record::to_string(call).c_str());
    }
    for (const DL::record::RecordedTextCall& call : text_service.calls()) {
        std::printf("%s\n", DL::record::to_string(call).c_str());
    }
    std::fprintf(stderr, "%zu calls, %zu to the text context\n", device.call_count(),
                 text_service.call_count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(DLTOOL_HAVE_CAIRO)
    std::atexit(&DL::cairo::release_static_data);  // so that leak checkers see nothing left
#endif
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "demo") {
        return run_demo(drawable_count_argument(argc, argv, 2, 200000),
                        argc > 3 ? argv[3] : nullptr);
    }
#if defined(DLTOOL_HAVE_DXF)
    if (command == "import") {
        return dltool::run_import(argc, argv);
    }
    if (command == "render" && argc >= 4 && dltool::is_dxf_path(argv[2])) {
        return dltool::run_render_dxf(argc, argv);
    }
    if (command == "demo-cad") {
        return dltool::run_cad_demo(argc, argv);
    }
#endif
    if (command == "render" && argc >= 4) {
        return run_render(argc, argv);
    }
    if (command == "make" && argc >= 3) {
        return run_make(argv[2], drawable_count_argument(argc, argv, 3, 200000));
    }
    if (command == "stats" && argc >= 3) {
        return run_stats(argv[2]);
    }
    if (command == "dump" && argc >= 3) {
        return run_dump(argv[2]);
    }
    if (command == "trace" && argc >= 3) {
        return run_trace(argc, argv);
    }
    if (command == "--help" || command == "-h" || command == "help") {
        print_usage(stdout);
        return 0;
    }
    print_usage(stderr);
    return 2;
}
