// The importer: read the file, measure the drawing, choose the list's frame, build, report.
#include "dl/dxf/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "blocks_p.h"
#include "builder_p.h"
#include "colors_p.h"
#include "dl/ellipses.h"
#include "dl/lines.h"
#include "reader_p.h"
#include "records_p.h"
#include "sinks_p.h"

namespace DL::dxf {

namespace {

// Infinite lines reach this share of the drawing's diagonal beyond its extents.
constexpr double kInfiniteMargin = 0.05;

// Room left in the 32-bit plane around the drawing, for insert offsets and rounding.
constexpr double kPlaneUse = 1073741824.0;  // 2^30
// Drawables a file may expand to, per byte of it and besides: inserts of blocks multiply what
// a file holds, and a file that claims more than this is refused, not followed.
constexpr long kDrawablesPerByte = 16;
constexpr long kDrawablesBesides = 65536;
// A file larger than this is not read into memory.
constexpr std::size_t kLargestFile = std::size_t{1} << 31;

// Millimetres per drawing unit for the $INSUNITS codes; unitless drawings count as
// millimetres.
double millimetres_per_unit(int insunits) {
    static const double per_code[] = {1.0,    25.4, 304.8,   1609344.0, 1.0,   10.0,
                                      1000.0, 1e6,  2.54e-5, 0.0254,    914.4, 1e-7,
                                      1e-6,   1e-3, 100.0,   1e4,       1e5};
    // The code is the index into the table: 1 gives 25.4, and the last entry is code 16. A
    // negative code or one from 17 up counts as millimetres.
    return insunits >= 0 && insunits < static_cast<int>(std::size(per_code)) ? per_code[insunits]
                                                                             : 1.0;
}

// The finest unit in which the drawing, centred on the origin, keeps inside the plane.
int chosen_exponent(double half_extent_mm) {
    // Tries the finest exponent first. A millimetre is 10^(exponent - 2) list units, so a half
    // extent of 2e9 mm does not fit at exponent 2 (2e9 is over 2^30) but does at exponent 1 (2e8).
    // Exponent 0 is the fallback and is not tested itself.
    for (int exponent = Palette::kUnitExponents - 1; exponent > 0; --exponent) {
        if (half_extent_mm * std::pow(10.0, exponent - 2) <= kPlaneUse) {
            return exponent;
        }
    }
    return 0;
}

// Counts each entity of the block once, however often the block is inserted. For one not drawn,
// its own reason goes before what it missed, and only when both are empty does the kind of block
// explain it. Equal kinds and reasons share one counter.
void count_outcomes(const Block& block, ImportReport& report) {
    for (const Entity& entity : block.entities) {
        if (entity.drawn) {
            ++report.entities_drawn;
            continue;
        }
        std::string reason = !entity.reason.empty()   ? entity.reason
                             : !entity.missed.empty() ? entity.missed
                             : block.paper_space      ? "paper space"
                                                      : "in a block never inserted";
        report.not_drawn[entity.kind + ": " + reason] += 1;
    }
}

void fill_layers(const Model& model, const std::vector<DrawableSink::Added>& added,
                 ImportReport& report) {
    // Maps a layer's key to its place in report.layers. Places are kept rather than pointers
    // because the vector grows again below, which may move its elements.
    std::map<std::string, std::size_t> index;
    for (const auto& [key, entry] : model.layers) {
        index[key] = report.layers.size();
        report.layers.push_back(
            {entry.name,
             entry.true_color >= 0
                 ? OL_RGB32::from_rgb(static_cast<std::uint8_t>(entry.true_color >> 16),
                                      static_cast<std::uint8_t>(entry.true_color >> 8),
                                      static_cast<std::uint8_t>(entry.true_color))
                 : aci_color(entry.color),
             entry.off || entry.frozen,
             {}});
    }
    // The drawables of layers off or frozen are there only to be shown on demand.
    for (const DrawableSink::Added& item : added) {
        if (item.hidden) {
            item.drawable->hide();
        }
    }
    for (const DrawableSink::Added& item : added) {
        auto found = index.find(item.layer);
        // A drawable may name a layer that the model has no entry for. It gets a visible layer in
        // colour 7 on first meeting, and later drawables of that name find it through the index.
        if (found == index.end()) {
            found = index.emplace(item.layer, report.layers.size()).first;
            report.layers.push_back({item.layer, aci_color(7), false, {}});
        }
        report.layers[found->second].drawables.push_back(item.drawable);
    }
}

PointTemplate<double> list_coordinates(Vec at) {
    return {at.x, at.y};
}

// The entity's own geometry where its drawable holds other points: a path not drawn as one
// line of its vertices (the pieces of a path with bulges each hold their own part, and stay
// so), a conic not drawn as an ellipse.
EntityGeometry geometry_of(const Entity& entity, const Affine& to_list, Drawable& drawable) {
    EntityGeometry geometry;
    const bool drawn_as_is = dynamic_cast<Ellipse*>(&drawable) ||
                             (entity.shape == Shape::path && dynamic_cast<Polyline*>(&drawable));
    if (drawn_as_is) {
        return geometry;
    }
    if (entity.shape == Shape::path) {
        geometry.form = EntityGeometry::Form::path;
        for (const Vertex& vertex : entity.vertices) {
            geometry.vertices.push_back(list_coordinates(to_list.apply(vertex.at)));
        }
        geometry.closed = entity.closed;
    } else if (entity.shape == Shape::conic) {
        const Conic& conic = entity.conic;
        const AxisEllipse axes = axis_form(conic, to_list);
        // A point of the arc is computed in the drawing's plane and then mapped, so start, middle
        // and end keep the arc's own order even though the frame mirrors y.
        const auto at = [&](double t) {
            return list_coordinates(
                to_list.apply(conic.center + std::cos(t) * conic.u + std::sin(t) * conic.v));
        };
        geometry.form = EntityGeometry::Form::conic;
        geometry.centre = list_coordinates(axes.center);
        geometry.radii = {axes.x_radius, axes.y_radius};
        geometry.tilt = axes.tilt;
        geometry.whole = conic.whole;
        if (!conic.whole) {
            geometry.start = at(conic.start);
            // Two ends alone leave open which way round the arc runs; the point at half the sweep
            // settles it. With start 0 and sweep π/2 it lies at π/4.
            geometry.middle = at(conic.start + 0.5 * conic.sweep);
            geometry.end = at(conic.start + conic.sweep);
        }
    }
    return geometry;
}

void describe_entities(const Model& model, const std::vector<DrawableSink::Added>& added,
                       ImportReport& report) {
    report.entities.reserve(added.size());
    for (const DrawableSink::Added& item : added) {
        if (!item.entity) {
            continue;
        }
        const Entity& entity = *item.entity;
        const auto layer = model.layers.find(item.layer);
        std::string linetype = entity.look.linetype;
        // An entity without a linetype, or with BYLAYER in any case, reports the one of its layer.
        // Where the layer has no entry, the entity's own text stays as it is.
        if ((linetype.empty() || upper_case(linetype) == "BYLAYER") &&
            layer != model.layers.end()) {
            linetype = layer->second.linetype;
        }
        report.entities.push_back(
            {item.drawable, entity.kind,
             layer != model.layers.end() ? layer->second.name : item.layer,
             entity.shape == Shape::insert ? entity.placement.block : std::string(), linetype,
             item.weight, geometry_of(entity, item.to_sink, *item.drawable)});
    }
}

// Closes a descriptor when it goes.
struct Descriptor {
    // Owned by this struct: every return of read_whole_file closes it. A negative value is a
    // failed open and is left alone.
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// The whole of a regular file. It is opened without waiting (a named pipe would wait for a
// writer for ever) and looked at once open, so that a directory, a pipe or a device such as
// /dev/zero is refused before anything is read.
bool read_whole_file(const std::string& path, std::string& text, std::string& error) {
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat status {};
    // fstat runs only when the open succeeded, so errno belongs to the call that failed.
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) {
        error = errno == ENOENT ? "no such file" : std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "is a directory, not a DXF file";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "is not a regular file";
        return false;
    }
    // Checked before the resize, so the claimed size cannot cause a huge allocation. A file of
    // exactly 2^31 bytes is refused too.
    if (static_cast<std::uint64_t>(status.st_size) >= kLargestFile) {
        error = "larger than the importer takes (2 GB)";
        return false;
    }
    // Caught here because import_file calls this function outside the try block of import_drawing;
    // otherwise the exception would reach the importer's caller.
    try {
        text.resize(static_cast<std::size_t>(status.st_size));
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        // A read may bring fewer bytes than asked for, so each one continues at `done`. A signal
        // only repeats the call.
        const ssize_t got = ::read(file.fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes before the expected size means that the file became shorter after fstat; a
        // partial text is never passed on as whole.
        if (got <= 0) {
            error = got < 0 ? std::strerror(errno) : "could not be read whole";
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

Importer::Importer() = default;

Importer::~Importer() = default;

ImportReport Importer::import_file(const std::string& path, DisplayList& list,
                                   const ImportOptions& options) {
    ImportReport report;
    std::string text;
    if (!read_whole_file(path, text, report.error)) {
        report.error = path + ": " + report.error;
        return report;
    }
    const std::size_t slash = path.find_last_of('/');
    // The directory is what stands before the last slash: "plans/a.dxf" gives "plans", and a bare
    // "a.dxf" gives ".". It becomes the model's directory.
    report = import_drawing(text, list, options,
                            slash == std::string::npos ? "." : path.substr(0, slash));
    if (!report.ok) {
        report.error = path + ": " + report.error;
    }
    return report;
}

ImportReport Importer::import_text(std::string_view text, DisplayList& list,
                                   const ImportOptions& options) {
    // Text from memory has no place on disk, so the model's directory stays empty.
    return import_drawing(text, list, options, {});
}

void Importer::measure_texts_with(OL_Text_Context* context) {
    m_measuring = OL_Ref<OL_Text_Context>(context);
    // The kept advances are bound to the earlier context; advances_for makes new ones at the next
    // import.
    m_advances.reset();
}

// The context set by measure_texts_with goes first, then the list's own, and without either the
// caller's estimate is used. The measured object is kept between imports and replaced only when
// the context differs. The result refers to that member or to `otherwise`, so it must not outlive
// them.
Advances& Importer::advances_for(OL_Text_Context* list_context, Advances& otherwise) {
    OL_Text_Context* context = m_measuring ? m_measuring.get() : list_context;
    if (!context) {
        return otherwise;
    }
    if (!m_advances || &m_advances->context() != context) {
        m_advances = std::make_unique<MeasuredAdvances>(*context);
    }
    return *m_advances;
}

// Works in two passes over one model: the first only measures extents in drawing units, the second
// builds drawables in the frame derived from them. Both use the same advances, so that texts are
// as wide when drawn as when measured. Failures come back as text in the report.
ImportReport Importer::import_drawing(std::string_view text, DisplayList& list,
                                      const ImportOptions& options, const std::string& directory) {
    ImportReport report;
    try {
        Model model;
        model.directory = directory;
        ReadFailure failure;
        if (!read_model(text, model, failure)) {
            report.error = failure.message;
            report.error_line = failure.line;
            report.error_offset = failure.offset;
            return report;
        }
        // The limit grows with the input: a text of 1000 bytes may expand to 16 * 1000 + 65536 =
        // 81536 drawables.
        const long limit = kDrawablesPerByte * static_cast<long>(text.size()) + kDrawablesBesides;
        Budget measuring(limit);
        ExtentSink extents(measuring);
        EstimatedAdvances estimated;
        Advances& advances = advances_for(list.text_context(), estimated);
        Builder measure(model, nullptr, measuring, advances);
        if (!measure.build(Affine{}, extents)) {
            // Inserts are flattened while measuring: each copy counts, drawn or empty.
            report.error = "the drawing expands to more than " + std::to_string(limit) +
                           " drawables, more than its file can describe";
            return report;
        }
        // The frame: centred on the drawing, y downward, in a power of ten of millimetres.
        report.millimetres_per_unit = millimetres_per_unit(model.insunits);
        // An empty drawing keeps centre and half extent at zero, which leaves the finest unit as
        // the automatic choice.
        Vec center{};
        double half_mm = 0.0;
        if (!extents.empty()) {
            center = 0.5 * (extents.min() + extents.max());
            const Vec half = extents.max() - center;
            // The larger half side decides, since one scale serves both axes. Extents from (0, 0)
            // to (400, 300) in millimetres give centre (200, 150) and half extent 200.
            half_mm = std::max(half.x, half.y) * report.millimetres_per_unit;
        }
        // An exponent in range from the options is taken as given; one outside it, such as -1,
        // asks for the automatic choice.
        report.unit_exponent =
            options.unit_exponent >= 0 && options.unit_exponent < Palette::kUnitExponents
                ? options.unit_exponent
                : chosen_exponent(half_mm);
        // List units per drawing unit: a drawing in inches at exponent 4 gets 100 * 25.4 = 2540.
        report.scale = std::pow(10.0, report.unit_exponent - 2) * report.millimetres_per_unit;
        report.origin_x = center.x;
        report.origin_y = center.y;
        // Amounts to x' = (x - cx) * scale and y' = (cy - y) * scale. With centre (200, 150) and
        // scale 100, the point (400, 300) goes to (20000, -15000).
        Affine frame;
        frame.xx = report.scale;
        frame.yy = -report.scale;
        frame.dx = -center.x * report.scale;
        frame.dy = center.y * report.scale;

        // A fresh budget with the same limit: what the measuring pass spent does not count here.
        // Block lists, sink and builder all draw on this one.
        Budget drawing(limit);
        BlockLists blocks(m_palette, report.unit_exponent, report.scale, drawing);
        DrawableSink sink(list, m_palette, report.unit_exponent, drawing);
        Builder build(model, &blocks, drawing, advances, options.keep_hidden_layers);
        if (!extents.empty()) {
            // Infinite lines reach a little beyond everything else.
            const Vec margin = kInfiniteMargin *
                               std::max(1.0, length(extents.max() - extents.min())) * Vec{1.0, 1.0};
            // The frame turns y over, so the lower corner of the drawing gets the larger y in the
            // list; the box is therefore sorted again by min and max. Extents of 400 by 300 have a
            // diagonal of 500 and so a margin of 25 on each side.
            const Vec a = frame.apply(extents.min() - margin);
            const Vec b = frame.apply(extents.max() + margin);
            build.set_infinite_box({std::min(a.x, b.x), std::min(a.y, b.y)},
                                   {std::max(a.x, b.x), std::max(a.y, b.y)});
        }
        if (!build.build(frame, sink)) {
            report.error = drawing.spent() ? "the drawing expands beyond its budget"
                                           : "out of memory while making drawables";
            return report;
        }
        long refused = 0;
        // Reached only once the whole build has succeeded. The layers and descriptions below are
        // made from the drawables returned here.
        const std::vector<DrawableSink::Added> added = sink.commit(refused);
        report.drawables = static_cast<long>(added.size()) + blocks.drawables();
        report.nested_lists = blocks.lists();
        report.nested_instances = build.nested_instances();
        report.flattened_inserts = build.flattened_inserts();
        if (!extents.empty()) {
            // Minimum x is paired with maximum y because y is turned over: this gives the corner
            // with the smallest list coordinates first, as in (-20000, -15000) and (20000, 15000)
            // for the example of 400 by 300 at scale 100.
            report.extents = Bounds(list_point(frame.apply({extents.min().x, extents.max().y})),
                                    list_point(frame.apply({extents.max().x, extents.min().y})));
        }
        report.drawables_refused = refused;
        report.entities_read = model.entities_read;
        count_outcomes(model.entities, report);
        for (const auto& [name, block] : model.blocks) {
            count_outcomes(block, report);
        }
        // Taken from the measuring builder, which therefore has to live until here.
        report.drawn_solid = measure.solid_linetypes();
        report.hatch_patterns = measure.patterns();
        fill_layers(model, added, report);
        if (options.describe_entities) {
            describe_entities(model, added, report);
        }
        // Set last, so that every earlier return leaves a report that import_file treats as failed
        // and puts the path before its error.
        report.ok = true;
    } catch (const std::bad_alloc&) {
        // Starts from an empty report, so that no half-filled layers or counts go out beside the
        // error.
        report = ImportReport{};
        report.error = "out of memory";
    } catch (...) {
        report = ImportReport{};
        report.error = "the DXF reader failed";
    }
    return report;
}

void set_layer_visible(Layer& layer, bool visible) {
    // Follows the plain pointers that fill_layers stored, so the drawables must still exist when
    // this is called.
    for (Drawable* drawable : layer.drawables) {
        if (visible) {
            drawable->unhide();
        } else {
            drawable->hide();
        }
    }
}

}  // namespace DL::dxf
