// dltool's DXF commands.
#include "dxf_commands.h"

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dl/drawable_display_list.h"
#include "dl/dxf/import.h"
#include "dl/group.h"
#include "list_figures.h"
#include "sample_drawing.h"
#if defined(DLTOOL_HAVE_CAIRO)
#include "dl/cairo/cairo_device.h"
#include "dl/cairo/cairo_text.h"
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
    if (picture.size() < 4 || picture.compare(picture.size() - 4, 4, ".png") != 0) {
        std::fprintf(stderr, "dltool: %s: the Cairo device writes PNG pictures\n", picture.c_str());
        return 2;
    }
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
    DL::cairo::CairoText text(&device);
    DL::DisplayList painted({.world_bounds = view.world,
                             .screen_bounds = {0, 0, view.width - 1, view.height - 1},
                             .draw_context = device.context(),
                             .text_context = text.context()});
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

namespace {

// --- The demo on real CAD parts ---------------------------------------------------------------

const char* const kPartsDirectory = "/usr/share/librecad/library";
// The part the close-up shows: a valve symbol with its pin labels.
const char* const kCloseUpPart = "elektro/electro-vacuum-iso/Valve-ECL86.dxf";
// Parts are laid out in millimetres as 10^(kDemoUnit - 2) list units: at true size beside one
// another, line weights and all.
constexpr int kDemoUnit = 5;
constexpr double kDemoUnitsPerMillimetre = 1000.0;
// The town beside them brings the list above a million drawables.
constexpr std::size_t kTownDrawables = 1000000;
constexpr int kPictureSide = 2400;
// The side of a part's cell in the catalogue: 100 mm.
constexpr double kCell = 100.0 * kDemoUnitsPerMillimetre;

// Progress on a terminal only: a line rewritten in place on stderr.
class Progress {
public:
    Progress() : m_shown(isatty(fileno(stderr)) != 0) {}
    void show(const char* what, std::size_t done, std::size_t total) {
        if (m_shown && (done % 16 == 0 || done == total)) {
            std::fprintf(stderr, "\r  %s %zu/%zu ", what, done, total);
            std::fflush(stderr);
        }
    }
    void done() {
        if (m_shown) {
            std::fprintf(stderr, "\r%60s\r", "");
        }
    }

private:
    bool m_shown;
};

struct Part {
    std::string name;       // relative to the parts directory
    DL::DisplayList* list;  // shared by its instance in the demo list
    DL::Bounds extents;
};

std::vector<std::string> dxf_files_under(const std::string& root) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file() && is_dxf_path(it->path().string())) {
            files.push_back(std::filesystem::relative(it->path(), root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Where a part is shown: the scale and offset of its instance.
struct Placement {
    DL::PointTemplate<double> scale;
    DL::PointTemplate<double> offset;
};

// A catalogue: the parts in a square grid of cells, each scaled to fill 90% of its cell and
// centred in it, in the order of their names.
std::vector<Placement> catalogue_layout(const std::vector<Part>& parts, DL::Point corner) {
    std::size_t columns = 1;
    while (columns * columns < parts.size()) {
        ++columns;
    }
    std::vector<Placement> placements;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const DL::Bounds& box = parts[i].extents;
        const double width = std::max(1.0, static_cast<double>(box.max.x) - box.min.x);
        const double height = std::max(1.0, static_cast<double>(box.max.y) - box.min.y);
        const double scale = 0.9 * kCell / std::max(width, height);
        const double cell_x = corner.x + kCell * static_cast<double>(i % columns) + kCell / 2.0;
        const double cell_y = corner.y + kCell * static_cast<double>(i / columns) + kCell / 2.0;
        placements.push_back({{scale, scale},
                              {cell_x - scale * (box.min.x + width / 2.0),
                               cell_y - scale * (box.min.y + height / 2.0)}});
    }
    return placements;
}

// A picture of `list` through a new device (and its text context), which `device` keeps.
struct Picture {
    std::unique_ptr<DL::cairo::CairoDevice> device;
    std::unique_ptr<DL::cairo::CairoText> text;
};

bool paint_view(DL::DisplayList& list, const View& view, const std::string& path,
                Picture& picture) {
    picture.text.reset();
    picture.device = std::make_unique<DL::cairo::CairoDevice>(
        view.width, view.height, DL::OL_RGB32::from_rgb(255, 255, 255));
    picture.text = std::make_unique<DL::cairo::CairoText>(picture.device.get());
    if (!picture.device->ok() || !list.set_draw_context(picture.device->context())) {
        return false;
    }
    list.set_text_context(picture.text->context());
    list.set_world_bounds(view.world);
    list.set_screen_bounds({0, 0, view.width - 1, view.height - 1});
    prepare_view(list);
    const auto start = Clock::now();
    list.draw();
    const double drawn = seconds_since(start);
    const bool written = picture.device->write_png(path);
    std::printf("  %-34s %5d x %-5d drawn in %6.2f s%s\n", path.c_str(), view.width, view.height,
                drawn, written ? "" : "  (COULD NOT WRITE)");
    return written;
}

long differing_pixels(const DL::cairo::CairoDevice& a, const DL::cairo::CairoDevice& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return -1;
    }
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += a.pixel(x, y).value != b.pixel(x, y).value ? 1 : 0;
        }
    }
    return differing;
}

}  // namespace

int run_cad_demo(int argc, char** argv) {
#if defined(DLTOOL_HAVE_CAIRO)
    const std::string root = argc > 2 ? argv[2] : kPartsDirectory;
    const std::string out = argc > 3 ? argv[3] : "out";
    const auto start = Clock::now();
    const std::vector<std::string> files = dxf_files_under(root);
    if (files.empty()) {
        std::fprintf(stderr,
                     "dltool: no DXF parts under %s (Debian's librecad-data installs them; "
                     "`make demo` installs it)\n",
                     root.c_str());
        return 1;
    }
    std::error_code made;
    std::filesystem::create_directories(out, made);
    Progress progress;

    // 1. Every part into a list of its own.
    std::printf("Importing %zu DXF parts from %s\n", files.size(), root.c_str());
    const DL::dxf::ImportOptions options{.unit_exponent = kDemoUnit};
    std::vector<Part> parts;
    std::map<std::string, long> not_drawn;
    long entities_read = 0;
    long entities_drawn = 0;
    long refused = 0;
    auto step = Clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
        progress.show("importing", i + 1, files.size());
        auto* list = new DL::DisplayList;
        const DL::dxf::ImportReport report = importer().import_file(
            (std::filesystem::path(root) / files[i]).string(), *list, options);
        if (!report.ok || !report.extents.is_valid()) {
            if (!report.ok) {
                std::fprintf(stderr, "\n  refused: %s\n", report.error.c_str());
                ++refused;
            }
            delete list;
            continue;
        }
        entities_read += report.entities_read;
        entities_drawn += report.entities_drawn;
        for (const auto& [kind, count] : report.not_drawn) {
            not_drawn[kind] += count;
        }
        parts.push_back({files[i], list, report.extents});
    }
    progress.done();
    std::printf("  %zu parts in %.2f s (%ld refused): %ld entities read, %ld drawn\n", parts.size(),
                seconds_since(step), refused, entities_read, entities_drawn);

    // 2. One large list: the sample town, and beside it every part as a nested instance.
    DL::DisplayList demo;
    step = Clock::now();
    const std::size_t town = add_sample_drawing(demo, kTownDrawables);
    std::printf("Added the sample town: %zu drawables in %.2f s\n", town, seconds_since(step));
    step = Clock::now();
    const DL::Point corner(kSampleWorld.max.x + kSampleWorld.max.x / 10, 0);
    const std::vector<Placement> placements = catalogue_layout(parts, corner);
    DL::Bounds everything = kSampleWorld;
    DL::Bounds close_up = DL::Bounds::empty();
    long placed = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        DL::DrawableDisplayList* instance = DL::dxf::new_instance(
            part.list, part.extents, placements[i].scale, placements[i].offset);
        if (!instance || !demo.add(instance, instance->display_bounds())) {
            delete instance;
            continue;
        }
        ++placed;
        everything.merge(instance->display_bounds());
        if (part.name == kCloseUpPart || (!close_up.is_valid() && i + 1 == parts.size())) {
            close_up = instance->display_bounds();
        }
    }
    std::printf(
        "Laid out %ld parts beside it, each a nested list in a cell of a catalogue, in "
        "%.2f s\n",
        placed, seconds_since(step));
    const ListFigures counts = figures_of(demo);
    std::printf(
        "The list: %ld drawables in %ld groups, %ld of them nested instances of %zu "
        "lists holding %ld drawables more: %ld drawables in all\n",
        counts.drawables, counts.groups, counts.instances, counts.nested.size(),
        counts.nested_drawables, counts.drawables + counts.nested_drawables);

    // 3. Pictures: the whole list, a close-up of one part with its labels, and its neighbours.
    std::printf("Pictures:\n");
    const std::string whole_png = out + "/cad-whole.png";
    Picture whole_picture;
    Picture zoom_picture;
    const View whole = view_of(everything, kPictureSide);
    bool pictures = paint_view(demo, whole, whole_png, whole_picture);
    // Five cells by five around the close-up.
    const auto reach = static_cast<DL::Coord>(2.5 * kCell);
    const DL::Point middle((close_up.min.x + close_up.max.x) / 2,
                           (close_up.min.y + close_up.max.y) / 2);
    const DL::Bounds neighbours(middle.x - reach, middle.y - reach, middle.x + reach,
                                middle.y + reach);
    pictures =
        paint_view(demo, view_of(close_up, 1600), out + "/cad-part.png", zoom_picture) && pictures;
    pictures =
        paint_view(demo, view_of(neighbours, 1600), out + "/cad-neighbours.png", zoom_picture) &&
        pictures;

    // 4. Written to a file, read back into a new list, painted again: the same pixels.
    const std::string saved = out + "/cad-demo.dl";
    step = Clock::now();
    const bool written = DL::write_list_to_file(demo, saved, list_callbacks());
    std::error_code sized;
    const auto bytes = std::filesystem::file_size(saved, sized);
    std::printf("Wrote %s: %s, %.1f MB in %.2f s\n", saved.c_str(), written ? "ok" : "FAILED",
                sized ? 0.0 : static_cast<double>(bytes) / 1e6, seconds_since(step));
    DL::DisplayList copy;
    step = Clock::now();
    const bool read = written && DL::read_list_from_file(copy, saved, list_callbacks());
    std::printf("Read it back into a new list: %s in %.2f s\n", read ? "ok" : "FAILED",
                seconds_since(step));
    Picture copy_picture;
    const bool repainted =
        read && paint_view(copy, whole, out + "/cad-whole-reread.png", copy_picture);
    const long differing =
        repainted ? differing_pixels(*whole_picture.device, *copy_picture.device) : -1;
    std::printf("The list read back paints %s\n",
                differing == 0 ? "the same pixels" : "DIFFERENT pixels");

    std::printf("Entities not drawn, by kind:\n");
    std::vector<std::pair<long, std::string>> kinds;
    for (const auto& [kind, count] : not_drawn) {
        kinds.push_back({count, kind});
    }
    std::sort(kinds.rbegin(), kinds.rend());
    for (const auto& [count, kind] : kinds) {
        std::printf("  %-48s %8ld\n", kind.c_str(), count);
    }
    std::printf("Done in %.1f s\n", seconds_since(start));
    return pictures && written && read && differing == 0 ? 0 : 1;
#else
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "dltool: the demo paints through the Cairo device, not built here\n");
    return 1;
#endif
}

}  // namespace dltool
