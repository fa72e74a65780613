// dltool's DXF commands.
#include "dxf_commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dl/cairo/cairo_device.h"
#include "dl/cairo/cairo_text.h"
#include "dl/cairo/picture.h"
#include "dl/drawable_display_list.h"
#include "dl/dxf/import.h"
#include "dl/group.h"
#include "framing.h"
#include "list_figures.h"
#include "progress.h"
#include "sample_drawing.h"
#include "tool_support.h"

namespace dltool {

namespace {

// Imports DXF drawings through one shared importer, turns view boxes from drawing units into list
// units, and runs the two DXF commands. A write or read of a list file takes its callbacks from a
// session on that importer's palette, and a view must be set on the list before the palette adapts
// line weights to it. The demo passes through all of this: it imports parts into their own lists,
// places them as instances beside the sample town, paints, saves, reads back and compares pixels.
double seconds_since(Clock::time_point start) {
    return milliseconds_since(start) / 1000.0;
}

// One importer for the whole run: its palette holds the renditions of every imported or read
// list, and it outlives them all.
DL::dxf::Importer& importer() {
    // Built on the first call, so a command that needs no importer does not construct one.
    static DL::dxf::Importer shared;
    return shared;
}

// While it lives, the importer lays texts out by the advances of the faces pictures draw them
// in; it lets the faces go again before the tool releases the host's font data at exit.
class MeasuredTexts {
public:
    MeasuredTexts() : m_text(nullptr) { importer().measure_texts_with(m_text.context()); }
    ~MeasuredTexts() { importer().measure_texts_with(nullptr); }
    MeasuredTexts(const MeasuredTexts&) = delete;
    MeasuredTexts& operator=(const MeasuredTexts&) = delete;

private:
    DL::cairo::CairoText m_text;
};

// The sections after the totals appear just when they have something to tell, so a plain drawing
// gets a short report.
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
    if (report.drawables_refused > 0) {
        std::fprintf(out, "  drawables the list refused (outside its root box): %ld\n",
                     report.drawables_refused);
    }
    for (const auto& [pattern, count] : report.hatch_patterns) {
        std::fprintf(out, "  hatch pattern %-35s drawn as lines %8ld\n", pattern.c_str(), count);
    }
    for (const auto& [linetype, count] : report.drawn_solid) {
        std::fprintf(out, "  drawn solid, line type %-26s %8ld\n", linetype.c_str(), count);
    }
}

}  // namespace

// Each call starts the session of one write or read, and ends the one before.
DL::StreamCallbacks list_callbacks() {
    static std::unique_ptr<DL::dxf::StreamSession> session;
    // The palette must be the shared one, because the drawables of imported lists refer to its
    // renditions. The static pointer keeps the session alive after the return, while the caller
    // uses the callbacks.
    session = std::make_unique<DL::dxf::StreamSession>(importer().palette());
    return session->callbacks();
}

void prepare_view(const DL::DisplayList& list) {
    importer().palette().set_view(list);
}

bool is_dxf_path(const std::string& path) {
    // Without this check the unsigned subtraction below would wrap for a short path, and substr
    // would throw.
    if (path.size() < 4) {
        return false;
    }
    std::string extension = path.substr(path.size() - 4);
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    // `PART.DXF` passes as well as `part.dxf`.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".dxf";
}

bool read_drawing(const Arguments& arguments, DL::DisplayList& list, const std::string& path,
                  ViewRequest* request, DL::dxf::ImportReport* viewed) {
    const auto start = Clock::now();
    const MeasuredTexts measured;
    DL::dxf::ImportOptions options;
    options.keep_hidden_layers = viewed != nullptr;
    options.describe_entities = viewed != nullptr;
    DL::dxf::ImportReport report = importer().import_file(path, list, options);
    if (!report.ok) {
        return arguments.fail(report.error);
    }
    std::printf("Imported %s in %.2f s\n", path.c_str(), seconds_since(start));
    print_report(report, stdout);
    if (request && !request->has_box && !report.extents.is_empty()) {
        // The drawing's own extents (arcs of large circles cut to what they show), with the
        // margin a list file of it is framed with too.
        request->box = with_frame_margin(report.extents);
        request->has_box = true;
    } else if (request && request->has_box) {
        // Drawing units to list units: x grows the same way, y the other.
        auto list_point = [&](double x, double y) {
            return DL::Point(
                static_cast<DL::Coord>(std::lround((x - report.origin_x) * report.scale)),
                static_cast<DL::Coord>(std::lround((report.origin_y - y) * report.scale)));
        };
        const DL::Bounds& box = request->box;
        request->box =
            DL::Bounds(list_point(box.min.x, box.max.y), list_point(box.max.x, box.min.y));
    }
    if (viewed) {
        *viewed = std::move(report);
    }
    return true;
}

int run_import(Arguments& arguments) {
    if (!arguments.parse({}, {2})) {
        return kUsageError;
    }
    DL::DisplayList list;
    // No request is passed: an import has no view, so the box handling is skipped.
    if (!read_drawing(arguments, list, arguments.word(0), nullptr)) {
        return kFailure;
    }
    // A second clock start keeps the import, which reports its own time, out of the writing time.
    const auto writing = Clock::now();
    if (!write_list_file(arguments, list, arguments.word(1))) {
        return kFailure;
    }
    std::printf("Wrote %s in %.2f s\n", arguments.word(1).c_str(), seconds_since(writing));
    return kSuccess;
}

namespace {

// --- The demo on real CAD parts ---------------------------------------------------------------

const char* const kPartsDirectory = "/usr/share/librecad/library";
// The part the close-up shows: a valve symbol with its pin labels.
const char* const kCloseUpPart = "elektro/electro-vacuum-iso/Valve-ECL86.dxf";
// Parts are laid out in millimetres as 10^(kDemoUnit - 2) list units: at true size beside one
// another, line weights and all.
constexpr int kDemoUnit = 5;
// Follows from kDemoUnit: 10^(5 - 2) = 1000. Change the two together, or the cells no longer
// measure what their comment says.
constexpr double kDemoUnitsPerMillimetre = 1000.0;
// The town beside them brings the list above a million drawables.
constexpr std::size_t kTownDrawables = 1000000;
constexpr int kPictureSide = 2400;
// The side of a part's cell in the catalogue: 100 mm.
constexpr double kCell = 100.0 * kDemoUnitsPerMillimetre;

// The extents are kept from the import report because both the layout and the creation of the
// instance need them later.
struct Part {
    std::string name;       // relative to the parts directory
    DL::DisplayList* list;  // shared by its instance in the demo list
    DL::Bounds extents;
};

// Uses error codes for the walk itself: a missing root yields an empty result, which the caller
// reports, and an error midway ends the walk with the files found so far. Directory order is
// unspecified, so sorting is what makes the catalogue the same from run to run.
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
    // Finds the smallest square that holds the parts: 10 parts give 4 columns, since 3 x 3 is too
    // few, and fill 3 rows.
    std::size_t columns = 1;
    while (columns * columns < parts.size()) {
        ++columns;
    }
    std::vector<Placement> placements;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const DL::Bounds& box = parts[i].extents;
        // A part may be a single straight line with no width or no height. The floor of 1 keeps
        // the division below from dividing by zero.
        const double width = std::max(1.0, static_cast<double>(box.max.x) - box.min.x);
        const double height = std::max(1.0, static_cast<double>(box.max.y) - box.min.y);
        // The longer side decides, so the shape is kept: a part of 180000 by 90000 units gets
        // 90000 / 180000 = 0.5 and covers 90000 by 45000 of its 100000 unit cell.
        const double scale = 0.9 * kCell / std::max(width, height);
        // Cells fill row by row: with 4 columns, part 5 is in column 1 of row 1, and its centre
        // lies 150000 units from the corner in both directions.
        const double cell_x = corner.x + kCell * static_cast<double>(i % columns) + kCell / 2.0;
        const double cell_y = corner.y + kCell * static_cast<double>(i / columns) + kCell / 2.0;
        // The offset is applied after scaling and brings the box's centre onto the cell's. For x
        // from 20000 to 200000, scale 0.5 and a cell centre at 150000 it is 150000 - 55000 =
        // 95000, so the part spans 105000 to 195000, 5000 clear of either edge.
        placements.push_back({{scale, scale},
                              {cell_x - scale * (box.min.x + width / 2.0),
                               cell_y - scale * (box.min.y + height / 2.0)}});
    }
    return placements;
}

// A picture of `list` through a new device (and its text context), which `device` keeps.
struct Picture {
    // Declared before the text context, which is built on a pointer to this device: members are
    // destroyed in reverse order, so the text goes first.
    std::unique_ptr<DL::cairo::CairoDevice> device;
    std::unique_ptr<DL::cairo::CairoText> text;
};

// Leaves the device in `picture` after returning, so the caller can compare its pixels later.
// Returns false when the device or context fails or the PNG cannot be written.
bool paint_view(DL::DisplayList& list, const DL::Bounds& world, int longest,
                const std::string& path, Picture& picture) {
    const DL::cairo::PictureSize size = DL::cairo::picture_size_for(world, longest);
    // When a Picture is reused, its text still refers to the old device, which the next assignment
    // destroys. It must go first.
    picture.text.reset();
    picture.device = std::make_unique<DL::cairo::CairoDevice>(
        size.width, size.height, DL::OL_RGB32::from_rgb(255, 255, 255));
    picture.text = std::make_unique<DL::cairo::CairoText>(picture.device.get());
    if (!picture.device->ok() || !list.set_draw_context(picture.device->context())) {
        return false;
    }
    list.set_text_context(picture.text->context());
    DL::cairo::show_world(list, world, size.width, size.height);
    // Has to follow show_world, since line weights are worked out from the view the list has at
    // this moment.
    prepare_view(list);
    const auto start = Clock::now();
    list.draw();
    const double drawn = seconds_since(start);
    // Writing the PNG stays outside the measured time, so the figure printed is for drawing alone.
    const bool written = picture.device->write_png(path);
    std::printf("  %-34s %5d x %-5d drawn in %6.2f s%s\n", path.c_str(), size.width, size.height,
                drawn, written ? "" : "  (COULD NOT WRITE)");
    return written;
}

// Returns -1 for pictures of different size, which a caller testing for 0 treats as a difference.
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

int run_cad_demo(Arguments& arguments) {
    if (!arguments.parse({}, {0, 1, 2})) {
        return kUsageError;
    }
    const std::string root = arguments.count() > 0 ? arguments.word(0) : kPartsDirectory;
    const std::string out = arguments.count() > 1 ? arguments.word(1) : "out";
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

    // 1. Every part into a list of its own.
    std::printf("Importing %zu DXF parts from %s\n", files.size(), root.c_str());
    const DL::dxf::ImportOptions options{.unit_exponent = kDemoUnit};
    std::vector<Part> parts;
    std::map<std::string, long> not_drawn;
    long entities_read = 0;
    long entities_drawn = 0;
    long refused = 0;
    long empty = 0;
    auto step = Clock::now();
    std::atomic<std::size_t> imported{0};
    std::optional<Progress> progress;
    const MeasuredTexts measured;
    progress.emplace("Importing " + std::to_string(files.size()) + " parts", [&] {
        return static_cast<double>(imported.load(std::memory_order_relaxed)) /
               static_cast<double>(files.size());
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
        imported.store(i, std::memory_order_relaxed);
        auto* list = new DL::DisplayList;
        const DL::dxf::ImportReport report = importer().import_file(
            (std::filesystem::path(root) / files[i]).string(), *list, options);
        if (!report.ok) {
            std::fprintf(stderr, "\n  refused: %s\n", report.error.c_str());
            ++refused;
            delete list;
            continue;
        }
        entities_read += report.entities_read;
        entities_drawn += report.entities_drawn;
        for (const auto& [kind, count] : report.not_drawn) {
            not_drawn[kind] += count;
        }
        // A part with nothing drawn takes no cell.
        if (report.extents.is_empty()) {
            ++empty;
            delete list;
            continue;
        }
        parts.push_back({files[i], list, report.extents});
    }
    progress.reset();
    std::printf(
        "  %zu parts in %.2f s (%ld refused, %ld with nothing to draw): %ld entities read, "
        "%ld drawn\n",
        parts.size(), seconds_since(step), refused, empty, entities_read, entities_drawn);

    // 2. One large list: the sample town, and beside it every part as a nested instance.
    DL::DisplayList demo;
    step = Clock::now();
    const std::size_t town = build_sample(demo, kTownDrawables);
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
        if (part.name == kCloseUpPart || (close_up.is_empty() && i + 1 == parts.size())) {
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
    bool pictures = paint_view(demo, everything, kPictureSide, whole_png, whole_picture);
    // Five cells by five around the close-up.
    const auto reach = static_cast<DL::Coord>(2.5 * kCell);
    const DL::Point middle((close_up.min.x + close_up.max.x) / 2,
                           (close_up.min.y + close_up.max.y) / 2);
    const DL::Bounds neighbours(middle.x - reach, middle.y - reach, middle.x + reach,
                                middle.y + reach);
    pictures =
        paint_view(demo, close_up, kDefaultPictureSide, out + "/cad-part.png", zoom_picture) &&
        pictures;
    pictures = paint_view(demo, neighbours, kDefaultPictureSide, out + "/cad-neighbours.png",
                          zoom_picture) &&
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
    const bool repainted = read && paint_view(copy, everything, kPictureSide,
                                              out + "/cad-whole-reread.png", copy_picture);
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
    return pictures && written && read && differing == 0 ? kSuccess : kFailure;
}

}  // namespace dltool
