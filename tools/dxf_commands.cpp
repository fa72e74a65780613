// dltool's DXF commands.
#include "dxf_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dl/dxf/import.h"
#if defined(DLTOOL_HAVE_CAIRO)
#include "dl/cairo/cairo_device.h"
#endif

namespace dltool {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One importer for the whole run: its palette holds the renditions of every imported or read
// list, and it outlives them all.
DL::dxf::Importer& importer() {
    static DL::dxf::Importer shared;
    return shared;
}

void print_report(const DL::dxf::ImportReport& report, std::FILE* out) {
    std::fprintf(out,
                 "  %ld entities read, %ld drawn, %ld drawables; 1 drawing unit = %g mm = %g list "
                 "units\n",
                 report.entities_read, report.entities_drawn, report.drawables,
                 report.millimetres_per_unit, report.scale);
    if (report.nested_lists > 0 || report.flattened_inserts > 0) {
        std::fprintf(out, "  inserts: %ld nested instances of %ld block lists, %ld flattened\n",
                     report.nested_instances, report.nested_lists, report.flattened_inserts);
    }
    for (const auto& [kind, count] : report.not_drawn) {
        std::fprintf(out, "  not drawn: %-40s %8ld\n", kind.c_str(), count);
    }
    for (const auto& [linetype, count] : report.drawn_solid) {
        std::fprintf(out, "  drawn solid, line type %-26s %8ld\n", linetype.c_str(), count);
    }
}

// The box to show `extents` in an image whose longer side is `longest` pixels, keeping the
// box's aspect and leaving a margin of 2% around it.
struct View {
    DL::Bounds world;
    int width;
    int height;
};

View view_of(const DL::Bounds& extents, int longest) {
    const double width = std::max(1.0, static_cast<double>(extents.max.x) - extents.min.x);
    const double height = std::max(1.0, static_cast<double>(extents.max.y) - extents.min.y);
    const double side = std::max(width, height) * 1.04;
    const int pixels_x = std::max(16, static_cast<int>(std::lround(longest * width * 1.04 / side)));
    const int pixels_y =
        std::max(16, static_cast<int>(std::lround(longest * height * 1.04 / side)));
    // World units per pixel, the same along both axes.
    const double unit = side / longest;
    const double center_x = (static_cast<double>(extents.min.x) + extents.max.x) / 2.0;
    const double center_y = (static_cast<double>(extents.min.y) + extents.max.y) / 2.0;
    auto coordinate = [](double value) {
        return static_cast<DL::Coord>(std::clamp(std::round(value), -2147483647.0, 2147483647.0));
    };
    return {DL::Bounds(coordinate(center_x - unit * pixels_x / 2.0),
                       coordinate(center_y - unit * pixels_y / 2.0),
                       coordinate(center_x + unit * pixels_x / 2.0),
                       coordinate(center_y + unit * pixels_y / 2.0)),
            pixels_x, pixels_y};
}

bool parse_box(char** argv, int first, double box[4]) {
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        box[i] = std::strtod(argv[first + i], &end);
        if (end == argv[first + i] || *end != '\0' || !std::isfinite(box[i])) {
            std::fprintf(stderr, "dltool: '%s' is not a number\n", argv[first + i]);
            return false;
        }
    }
    return box[0] < box[2] && box[1] < box[3];
}

}  // namespace

// Each call starts the session of one write or read, and ends the one before.
DL::StreamCallbacks list_callbacks() {
    static std::unique_ptr<DL::dxf::StreamSession> session;
    session = std::make_unique<DL::dxf::StreamSession>(importer().palette());
    return session->callbacks();
}

void prepare_view(const DL::DisplayList& list) {
    importer().palette().set_view(list);
}

bool is_dxf_path(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string extension = path.substr(path.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".dxf";
}

int run_import(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: dltool import FILE.dxf OUT.dl\n");
        return 2;
    }
    const auto start = Clock::now();
    DL::DisplayList list;
    const DL::dxf::ImportReport report = importer().import_file(argv[2], list);
    if (!report.ok) {
        std::fprintf(stderr, "dltool: %s\n", report.error.c_str());
        return 1;
    }
    std::printf("Imported %s in %.2f s\n", argv[2], seconds_since(start));
    print_report(report, stdout);
    const auto writing = Clock::now();
    if (!DL::write_list_to_file(list, argv[3], list_callbacks())) {
        std::fprintf(stderr, "dltool: could not write %s\n", argv[3]);
        return 1;
    }
    std::printf("Wrote %s in %.2f s\n", argv[3], seconds_since(writing));
    return 0;
}

int run_render_dxf(int argc, char** argv) {
#if defined(DLTOOL_HAVE_CAIRO)
    const std::string path = argv[2];
    const std::string picture = argv[3];
    double box[4] = {};
    const bool boxed = argc >= 8;
    if (boxed && !parse_box(argv, 4, box)) {
        std::fprintf(stderr,
                     "dltool: the box must be x0 y0 x1 y1 in drawing units, x0 < x1, y0 < y1\n");
        return 2;
    }
    const auto start = Clock::now();
    // Imported once to learn the drawing's extents and frame, then shown through a device of
    // the aspect of the part asked for.
    DL::DisplayList list;
    const DL::dxf::ImportReport report = importer().import_file(path, list);
    if (!report.ok) {
        std::fprintf(stderr, "dltool: %s\n", report.error.c_str());
        return 1;
    }
    std::printf("Imported %s in %.2f s\n", path.c_str(), seconds_since(start));
    print_report(report, stdout);
    DL::Bounds shown = report.extents;
    if (boxed) {
        // Drawing units to list units: x grows the same way, y the other.
        auto list_x = [&](double x) { return (x - report.origin_x) * report.scale; };
        auto list_y = [&](double y) { return (report.origin_y - y) * report.scale; };
        shown = DL::Bounds(static_cast<DL::Coord>(std::lround(list_x(box[0]))),
                           static_cast<DL::Coord>(std::lround(list_y(box[3]))),
                           static_cast<DL::Coord>(std::lround(list_x(box[2]))),
                           static_cast<DL::Coord>(std::lround(list_y(box[1]))));
    }
    if (!shown.is_valid()) {
        std::fprintf(stderr, "dltool: %s draws nothing\n", path.c_str());
        return 1;
    }
    const View view = view_of(shown, 1600);
    DL::cairo::CairoDevice device(view.width, view.height, DL::OL_RGB32::from_rgb(255, 255, 255));
    DL::DisplayList painted({.world_bounds = view.world,
                             .screen_bounds = {0, 0, view.width - 1, view.height - 1},
                             .draw_context = device.context()});
    std::vector<unsigned char> bytes;
    if (!device.ok() || !DL::write_list_to_memory(list, bytes, list_callbacks()) ||
        !DL::read_list_from_memory(painted, bytes.data(), bytes.size(), list_callbacks())) {
        std::fprintf(stderr, "dltool: could not make a picture of %d x %d\n", view.width,
                     view.height);
        return 1;
    }
    prepare_view(painted);
    const auto drawing = Clock::now();
    painted.draw();
    if (!device.write_png(picture)) {
        std::fprintf(stderr, "dltool: could not write %s\n", picture.c_str());
        return 1;
    }
    std::printf("Painted %s (%d x %d) in %.2f s\n", picture.c_str(), view.width, view.height,
                seconds_since(drawing));
    return 0;
#else
    (void)argc;
    std::fprintf(stderr, "dltool: built without the Cairo device, %s not painted\n", argv[3]);
    return 1;
#endif
}

int run_cad_demo(int, char**) {
    std::fprintf(stderr, "dltool: demo-cad is not ready yet\n");
    return 1;
}

}  // namespace dltool
