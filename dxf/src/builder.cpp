// Entities to geometry: appearance, paths with bulges, hatches and inserts.
#include "builder_p.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "blocks_p.h"
#include "colors_p.h"
#include "hatching_p.h"
#include "images_p.h"
#include "records_p.h"

namespace DL::dxf {

namespace {

// Blocks inside blocks deeper than this are no drawing's; a file that claims it is refused
// rather than followed.
constexpr std::size_t kDeepestInsert = 16;

constexpr double kMillimetresPerInch = 25.4;
// The palette's weight of the thinnest line a device draws.
constexpr int kThinnest = 0;
// A line cut into more dashes than this is drawn solid: its pattern is too fine to see, and
// its dashes would cost more of the drawing's budget than a record of one line brings.
constexpr std::size_t kMostDashes = 4000;

// A layer whose own line type says BYLAYER has nothing further to point to, so it counts as
// continuous here, as does an empty name.
bool is_continuous(const std::string& linetype) {
    const std::string name = upper_case(linetype);
    return name.empty() || name == "CONTINUOUS" || name == "BYLAYER" || name == "BYBLOCK";
}

// Takes the colour as 0xRRGGBB and ignores higher bits: 0xFF8000 gives red 255, green 128, blue 0.
// Callers test for a negative value, which means no true colour, before calling.
OL_RGB32 true_color(int rgb) {
    return OL_RGB32::from_rgb(static_cast<std::uint8_t>(rgb >> 16 & 0xFF),
                              static_cast<std::uint8_t>(rgb >> 8 & 0xFF),
                              static_cast<std::uint8_t>(rgb & 0xFF));
}

}  // namespace

Builder::Builder(const Model& model, BlockLists* blocks, Budget& budget, Advances& advances,
                 bool keep_hidden_layers)
    : m_model(model),
      m_blocks(blocks),
      m_budget(budget),
      m_advances(advances),
      m_keepHiddenLayers(keep_hidden_layers) {
    m_defaultLayer.name = "0";
}

// The lookup is exact, so the key must already be in upper case. An unknown key gives the default
// layer, never a failure; the reference points into the model or into this builder.
const LayerEntry& Builder::layer(const std::string& key) const {
    const auto found = m_model.layers.find(key);
    return found == m_model.layers.end() ? m_defaultLayer : found->second;
}

bool Builder::resolve(const Look& look, const Inherited& inherited, Appearance& out) const {
    std::string key = upper_case(look.layer);
    const bool takes_insert_layer = (key == "0" || key.empty()) && !inherited.layer.empty();
    if (takes_insert_layer) {
        key = inherited.layer;
    }
    const LayerEntry& on = layer(key);
    out.hidden = on.off || on.frozen;
    if (out.hidden && (!m_keepHiddenLayers || (!m_open.empty() && !takes_insert_layer))) {
        return false;
    }
    out.layer = key;
    const OL_RGB32 layer_color =
        on.true_color >= 0 ? true_color(on.true_color) : aci_color(on.color);
    if (look.color == kColorByLayer) {
        out.color = layer_color;
    } else if (look.color == kColorByBlock) {
        out.color = inherited.color;
    } else if (look.true_color >= 0) {
        out.color = true_color(look.true_color);
    } else {
        out.color = aci_color(look.color);
    }
    resolve_linetype(look, inherited, on, out);
    // Lines of the default weight are drawn as thin as the device draws, as CAD draws every
    // line while it does not show weights.
    const int layer_weight = on.weight >= 0 ? on.weight : kThinnest;
    switch (look.weight) {
        case kWeightByLayer:
            out.weight = layer_weight;
            break;
        case kWeightByBlock:
            out.weight = inherited.weight;
            break;
        case kWeightDefault:
            out.weight = kThinnest;
            break;
        default:
            out.weight = look.weight >= 0 ? look.weight : kThinnest;
            break;
    }
    return true;
}

void Builder::resolve_linetype(const Look& look, const Inherited& inherited, const LayerEntry& on,
                               Appearance& out) const {
    const std::string name = upper_case(look.linetype);
    out.linetype = name == "BYLAYER"   ? on.linetype
                   : name == "BYBLOCK" ? inherited.linetype
                                       : look.linetype;
    out.dashes = nullptr;
    if (is_continuous(out.linetype)) {
        return;
    }
    // The entity's own scale, else the one new entities were given; every pattern of the
    // drawing by the global one.
    out.dash_scale =
        m_model.linetype_scale *
        (look.linetype_scale > 0.0 ? look.linetype_scale : m_model.entity_linetype_scale);
    const std::string key = upper_case(out.linetype);
    const auto defined = m_model.linetypes.find(key);
    if (defined != m_model.linetypes.end() && !defined->second.empty()) {
        out.dashes = &defined->second;
        return;
    }
    // Some writers name the common line types in their table without their elements; those
    // are drawn as CAD defines them, and any other definition without elements is continuous.
    out.dashes = standard_pattern(key);
    if (!out.dashes && defined != m_model.linetypes.end()) {
        out.linetype.clear();
    } else if (m_model.metric) {
        out.dash_scale *= kMillimetresPerInch;
    }
}

bool Builder::build(const Affine& map, Sink& sink) {
    Inherited model_space;
    model_space.color = aci_color(7);
    model_space.weight = kThinnest;
    return build_block(m_model.entities, map, model_space, sink);
}

bool Builder::build_block(const Block& block, const Affine& map, const Inherited& inherited,
                          Sink& sink) {
    // Only a refusing sink stops the walk. An entity that is left out answers true, so the ones
    // after it are still drawn.
    for (const Entity& entity : block.entities) {
        if (!build_entity(entity, map, inherited, sink)) {
            return false;
        }
    }
    return true;
}

namespace {

// The points of a polyline's segment from `from` to `to`, its arc flattened, in the entity's
// coordinates.
void segment_points(const Vertex& from, const Vertex& to, std::vector<Vec>& out) {
    const std::size_t before = out.size();
    const Conic arc = from.bulge != 0.0 && length(to.at - from.at) > 0.0
                          ? bulge_arc(from.at, to.at, from.bulge)
                          : Conic{};
    if (arc.sweep > 0.0 && is_finite(arc)) {
        flatten(arc, out);
        // A clockwise bulge's arc runs from the end back to the start.
        if (from.bulge < 0.0) {
            std::reverse(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
        }
    } else {
        out.push_back(from.at);
        out.push_back(to.at);
    }
}

}  // namespace

bool Builder::build_entity(const Entity& entity, const Affine& map, const Inherited& inherited,
                           Sink& sink) {
    if (!entity.reason.empty()) {
        return true;  // read, but never drawn; the reason says why
    }
    Appearance look;
    look.entity = &entity;
    if (!resolve(entity.look, inherited, look)) {
        entity.missed = "layer off or frozen";
        return true;
    }
    const Affine to_sink = map.after(entity.ocs);
    look.to_sink = to_sink;
    const bool first_time = !entity.drawn;
    m_drawnSolid = false;
    bool taken = true;
    switch (entity.shape) {
        case Shape::path:
            taken = build_path(entity, to_sink, look, sink);
            break;
        case Shape::conic:
            entity.drawn = true;
            if (look.dashes) {
                std::vector<Vec> run;
                flatten(entity.conic, run);
                taken = draw_dashed(run, to_sink, look, sink);
            } else {
                taken = sink.ellipse(look, axis_form(entity.conic, to_sink));
            }
            break;
        case Shape::points:
            entity.drawn = true;
            taken = sink.dot(look, to_sink.apply(entity.vertices.front().at));
            break;
        case Shape::strip:
        case Shape::curve: {
            std::vector<Vec> points;
            for (const Vertex& vertex : entity.vertices) {
                points.push_back(vertex.at);
            }
            if (entity.shape == Shape::curve && entity.closed) {
                points.push_back(points.front());
            }
            entity.drawn = true;
            if (entity.shape == Shape::curve) {
                taken = draw_dashed(points, to_sink, look, sink);
                break;
            }
            for (Vec& point : points) {
                point = to_sink.apply(point);
            }
            taken = sink.strip(look, points);
            break;
        }
        case Shape::hatch:
            taken = build_hatch(entity, to_sink, look, sink);
            break;
        case Shape::insert:
            taken = build_insert(entity, to_sink, look, sink);
            break;
        case Shape::text:
            taken = build_text(entity, to_sink, look, sink);
            break;
        case Shape::lines:
            taken = build_lines(entity, to_sink, look, sink);
            break;
        case Shape::image:
            taken = build_image(entity, to_sink, look, sink);
            break;
        case Shape::infinite:
            taken = build_infinite(entity, to_sink, look, sink);
            break;
    }
    if (first_time && entity.drawn && m_drawnSolid) {
        m_solidLinetypes[look.linetype] += 1;
    }
    return taken;
}

bool Builder::draw_dashed(const std::vector<Vec>& run, const Affine& map, const Appearance& look,
                          Sink& sink) {
    std::vector<Vec> points;
    const bool dashed =
        look.dashes && cut_into_dashes(run, *look.dashes, look.dash_scale, kMostDashes, points);
    m_drawnSolid = m_drawnSolid || (!dashed && !is_continuous(look.linetype));
    if (!dashed) {
        points = run;
    }
    for (Vec& point : points) {
        point = map.apply(point);
    }
    if (points.empty()) {
        return true;
    }
    return dashed ? sink.segments(look, points) : sink.line(look, points);
}

namespace {

// The PNG file an image names, looked for beside the drawing by its own name, as files move
// with their drawing; empty when it is not a PNG or the drawing's place is not known.
std::string beside_the_drawing(const std::string& directory, const std::string& file) {
    const std::size_t slash = file.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (directory.empty() || name.size() < 5 ||
        upper_case(name.substr(name.size() - 4)) != ".PNG") {
        return {};
    }
    return directory + "/" + name;
}

}  // namespace

bool Builder::build_image(const Entity& entity, const Affine& map, const Appearance& look,
                          Sink& sink) {
    const auto file = m_model.image_files.find(entity.image);
    const std::string path = file == m_model.image_files.end()
                                 ? ""
                                 : beside_the_drawing(m_model.directory, file->second);
    if (path.empty()) {
        entity.missed = file == m_model.image_files.end()
                            ? "raster image without its file"
                            : "raster image not a PNG beside the drawing";
        return true;
    }
    auto known = m_images.find(path);
    if (known == m_images.end()) {
        std::string why;
        OL_Image* read = read_png(path, why);
        known = m_images.emplace(path, std::make_pair(OL_Ref<OL_Image>::adopt(read), why)).first;
    }
    if (!known->second.first) {
        entity.missed = known->second.second;
        return true;
    }
    // The image's pixels span its size times the pixel's own u and v from its corner.
    const Vec corner = entity.vertices[0].at;
    const Vec across = entity.vertices[3].at.x * entity.vertices[1].at;
    const Vec up = entity.vertices[3].at.y * entity.vertices[2].at;
    const Vec corners[4] = {map.apply(corner + up), map.apply(corner + up + across),
                            map.apply(corner + across), map.apply(corner)};
    entity.drawn = true;
    return sink.image(look, corners, known->second.first.get());
}

bool Builder::build_lines(const Entity& entity, const Affine& map, const Appearance& look,
                          Sink& sink) {
    for (const std::vector<Vec>& run : entity.runs) {
        if (run.size() >= 2 && !draw_dashed(run, map, look, sink)) {
            return false;
        }
    }
    entity.drawn = true;
    return entity.lettering.lines.empty() || build_text(entity, map, look, sink);
}

// The piece of an infinite line (or a ray) inside the box set for them, clipped as a
// parametric line p + t d against each side of the box.
bool Builder::build_infinite(const Entity& entity, const Affine& map, const Appearance& look,
                             Sink& sink) {
    if (!m_hasInfiniteBox) {
        return true;  // measuring: the extents are those of everything else
    }
    const Vec from = map.apply(entity.vertices[0].at);
    const Vec direction = map.apply_linear(entity.vertices[1].at);
    double low = entity.ray ? 0.0 : -INFINITY;
    double high = INFINITY;
    const double starts[2] = {from.x, from.y};
    const double steps[2] = {direction.x, direction.y};
    const double mins[2] = {m_infiniteLow.x, m_infiniteLow.y};
    const double maxs[2] = {m_infiniteHigh.x, m_infiniteHigh.y};
    for (int axis = 0; axis < 2; ++axis) {
        if (steps[axis] == 0.0) {
            if (starts[axis] < mins[axis] || starts[axis] > maxs[axis]) {
                high = -INFINITY;
            }
            continue;
        }
        double t0 = (mins[axis] - starts[axis]) / steps[axis];
        double t1 = (maxs[axis] - starts[axis]) / steps[axis];
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        low = std::max(low, t0);
        high = std::min(high, t1);
    }
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high)) {
        entity.missed = "outside the drawing";
        return true;
    }
    entity.missed.clear();
    entity.drawn = true;
    return draw_dashed({from + low * direction, from + high * direction}, Affine{}, look, sink);
}

// A dashed polyline: its pattern runs on along the whole outline, round corners and arcs.
bool Builder::build_dashed_path(const Entity& entity, const Affine& map, const Appearance& look,
                                Sink& sink) {
    const std::vector<Vertex>& vertices = entity.vertices;
    const std::size_t segments = entity.closed ? vertices.size() : vertices.size() - 1;
    std::vector<Vec> run;
    std::vector<Vec> piece;
    for (std::size_t i = 0; i < segments; ++i) {
        piece.clear();
        segment_points(vertices[i], vertices[(i + 1) % vertices.size()], piece);
        run.insert(run.end(), piece.begin() + (run.empty() ? 0 : 1), piece.end());
    }
    return draw_dashed(run, map, look, sink);
}

bool Builder::build_path(const Entity& entity, const Affine& map, const Appearance& look,
                         Sink& sink) {
    const std::vector<Vertex>& vertices = entity.vertices;
    if (vertices.size() < 2) {
        entity.missed = vertices.empty() ? "no vertices" : "one vertex";
        return true;
    }
    entity.drawn = true;
    if (std::any_of(vertices.begin(), vertices.end(), [](const Vertex& vertex) {
            return vertex.start_width > 0.0 || vertex.end_width > 0.0;
        })) {
        m_drawnSolid = !is_continuous(look.linetype);
        return build_wide_path(entity, map, look, sink);
    }
    if (look.dashes) {
        return build_dashed_path(entity, map, look, sink);
    }
    m_drawnSolid = !is_continuous(look.linetype);
    const std::size_t segments = entity.closed ? vertices.size() : vertices.size() - 1;
    // Straight runs become lines; each bulged segment ends the run and becomes an arc.
    std::vector<Vec> run{map.apply(vertices.front().at)};
    for (std::size_t i = 0; i < segments; ++i) {
        const Vertex& from = vertices[i];
        const Vertex& to = vertices[(i + 1) % vertices.size()];
        const Conic arc = from.bulge != 0.0 && length(to.at - from.at) > 0.0
                              ? bulge_arc(from.at, to.at, from.bulge)
                              : Conic{};
        // A bulge too large for its arc to be computed is drawn straight.
        if (arc.sweep > 0.0 && is_finite(arc)) {
            if (run.size() >= 2 && !sink.line(look, run)) {
                return false;
            }
            if (!sink.ellipse(look, axis_form(arc, map))) {
                return false;
            }
            run.assign(1, map.apply(to.at));
        } else {
            run.push_back(map.apply(to.at));
        }
    }
    return run.size() < 2 || sink.line(look, run);
}

// A polyline with widths: runs of segments whose widths join are filled as one mitred strip
// (a width that jumps, as at an arrowhead, starts a new one); segments of no width are lines.
bool Builder::build_wide_path(const Entity& entity, const Affine& map, const Appearance& look,
                              Sink& sink) {
    const std::vector<Vertex>& vertices = entity.vertices;
    const std::size_t segments = entity.closed ? vertices.size() : vertices.size() - 1;
    std::vector<Vec> run;
    std::vector<Vec> piece;
    std::vector<double> widths;
    bool wide = false;
    auto flush = [&]() {
        bool taken = true;
        if (run.size() >= 2) {
            std::vector<Vec> points;
            if (wide) {
                wide_strip(run, widths, points);
            } else {
                points = run;
            }
            for (Vec& point : points) {
                point = map.apply(point);
            }
            taken =
                points.size() < 2 || (wide ? sink.strip(look, points) : sink.line(look, points));
        }
        run.clear();
        widths.clear();
        return taken;
    };
    for (std::size_t i = 0; i < segments; ++i) {
        const Vertex& from = vertices[i];
        const Vertex& to = vertices[(i + 1) % vertices.size()];
        const bool segment_wide = from.start_width > 0.0 || from.end_width > 0.0;
        const bool joins =
            !run.empty() && segment_wide == wide && (!wide || widths.back() == from.start_width);
        if (!joins && !flush()) {
            return false;
        }
        wide = segment_wide;
        piece.clear();
        segment_points(from, to, piece);
        // The width runs from start to end along the segment's points; a run that goes on
        // has its start point already.
        const double last = static_cast<double>(piece.size() - 1);
        for (std::size_t k = run.empty() ? 0 : 1; k < piece.size(); ++k) {
            run.push_back(piece[k]);
            widths.push_back(from.start_width +
                             static_cast<double>(k) / last * (from.end_width - from.start_width));
        }
    }
    return flush();
}

bool Builder::build_hatch(const Entity& entity, const Affine& map, const Appearance& look,
                          Sink& sink) {
    for (const HatchLoop& loop : entity.loops) {
        if (!loop.complete) {
            entity.missed = "spline boundary";
            return true;
        }
    }
    if (entity.gradient.on) {
        return build_gradient(entity, map, look, sink);
    }
    if (!entity.solid_fill) {
        return build_pattern(entity, map, look, sink);
    }
    const std::vector<Vec> outline = joined_outline(entity.loops, map);
    if (outline.size() < 3) {
        entity.missed = "no boundary";
        return true;
    }
    entity.drawn = true;
    return sink.area(look, outline);
}

namespace {

// The part of `polygon` on the side of the line dot(p, normal) = level that `keep` says.
std::vector<Vec> clip_to_half_plane(const std::vector<Vec>& polygon, Vec normal, double level,
                                    bool keep_above) {
    std::vector<Vec> kept;
    const std::size_t count = polygon.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Vec a = polygon[i];
        const Vec b = polygon[(i + 1) % count];
        const double at_a = (dot(normal, a) - level) * (keep_above ? 1.0 : -1.0);
        const double at_b = (dot(normal, b) - level) * (keep_above ? 1.0 : -1.0);
        if (at_a >= 0.0) {
            kept.push_back(a);
        }
        if ((at_a >= 0.0) != (at_b >= 0.0)) {
            kept.push_back(a + (at_a / (at_a - at_b)) * (b - a));
        }
    }
    return kept;
}

OL_RGB32 mix(OL_RGB32 a, OL_RGB32 b, double share) {
    const auto channel = [share](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + share * (y - x)));
    };
    return OL_RGB32::from_rgb(channel(a.red(), b.red()), channel(a.green(), b.green()),
                              channel(a.blue(), b.blue()));
}

// Bands of a gradient fill.
constexpr int kGradientBands = 48;

}  // namespace

std::vector<Vec> Builder::joined_outline(const std::vector<HatchLoop>& loops, const Affine& map) {
    std::vector<Vec> outline;
    for (const HatchLoop& loop : loops) {
        if (loop.points.size() < 3) {
            continue;
        }
        // Loops are joined into one outline through the first loop's first point: each bridge
        // is walked there and back, so under the even-odd rule it adds nothing, and holes stay
        // holes.
        const bool first = outline.empty();
        for (const Vec& point : loop.points) {
            outline.push_back(map.apply(point));
        }
        outline.push_back(map.apply(loop.points.front()));
        if (!first) {
            outline.push_back(outline.front());
        }
    }
    return outline;
}

// A gradient is drawn as bands of colour across its direction, each the loops cut to the band:
// from the first colour to the second (linear), or from the first at both edges to the
// second in the middle and back (the cylinder kinds, and the round kinds, which are drawn so
// too).
bool Builder::build_gradient(const Entity& entity, const Affine& map, const Appearance& look,
                             Sink& sink) {
    const Gradient& gradient = entity.gradient;
    const Vec direction{std::cos(gradient.angle), std::sin(gradient.angle)};
    double low = INFINITY;
    double high = -INFINITY;
    for (const HatchLoop& loop : entity.loops) {
        for (const Vec& point : loop.points) {
            low = std::min(low, dot(direction, point));
            high = std::max(high, dot(direction, point));
        }
    }
    if (!(high > low) || !std::isfinite(high - low)) {
        entity.missed = "no boundary";
        return true;
    }
    OL_RGB32 colors[2];
    for (int i = 0; i < 2; ++i) {
        colors[i] = gradient.rgb[i] >= 0 ? true_color(gradient.rgb[i]) : aci_color(gradient.aci[i]);
    }
    if (gradient.one_color) {
        colors[1] =
            mix(colors[0], OL_RGB32::from_rgb(255, 255, 255), std::clamp(gradient.tint, 0.0, 1.0));
    }
    const bool linear = gradient.name.empty() || gradient.name == "LINEAR";
    const bool inverted = gradient.name.rfind("INV", 0) == 0;
    entity.drawn = true;
    for (int band = 0; band < kGradientBands; ++band) {
        const double from = low + (high - low) * band / kGradientBands;
        // Each band reaches a little into the next, so that no seam of the background shows
        // between them where a device smooths their edges.
        const double to =
            low + (high - low) * std::min(band + 1.3, double{kGradientBands}) / kGradientBands;
        const double middle = (band + 0.5) / kGradientBands;
        const double share = linear     ? middle
                             : inverted ? std::abs(2.0 * middle - 1.0)
                                        : 1.0 - std::abs(2.0 * middle - 1.0);
        std::vector<HatchLoop> cut;
        for (const HatchLoop& loop : entity.loops) {
            HatchLoop& part = cut.emplace_back();
            part.points = clip_to_half_plane(clip_to_half_plane(loop.points, direction, from, true),
                                             direction, to, false);
        }
        const std::vector<Vec> outline = joined_outline(cut, map);
        if (outline.size() < 3) {
            continue;
        }
        Appearance shaded = look;
        shaded.color = mix(colors[0], colors[1], share);
        if (!sink.area(shaded, outline)) {
            return false;
        }
    }
    return true;
}

namespace {

// The mirrors of a backward or upside-down text: across the line through its point at right
// angles to its baseline, and across its baseline.
Affine generation_mirror(const Lettering& lettering) {
    const Affine turn = Affine::placement(lettering.at, 1.0, 1.0, lettering.angle);
    const Affine back = Affine::placement({0.0, 0.0}, 1.0, 1.0, -lettering.angle)
                            .after(Affine::translation(-1.0 * lettering.at));
    return turn
        .after(Affine::placement({0.0, 0.0}, lettering.backward ? -1.0 : 1.0,
                                 lettering.upside_down ? -1.0 : 1.0, 0.0))
        .after(back);
}

}  // namespace

bool Builder::build_text(const Entity& entity, const Affine& entity_map, const Appearance& look,
                         Sink& sink) {
    const Lettering& lettering = entity.lettering;
    const auto style = m_model.styles.find(upper_case(entity.style));
    const std::string face = style == m_model.styles.end() ? kPlainFace : style->second;
    const std::vector<LetteringLine> lines = lettering.height > 0.0
                                                 ? lay_out(lettering, face, m_advances)
                                                 : std::vector<LetteringLine>{};
    if (lines.empty()) {
        entity.missed = "no characters";
        return true;
    }
    const Affine map = lettering.backward || lettering.upside_down
                           ? entity_map.after(generation_mirror(lettering))
                           : entity_map;
    for (const LetteringLine& line : lines) {
        const Vec up_in_drawing{-line.along.y, line.along.x};
        const Vec direction = map.apply_linear(line.along);
        const Vec up = map.apply_linear(up_in_drawing);
        Vec start = line.start;
        double angle = std::atan2(direction.y, direction.x);
        // Text draws its glyphs on the side of its baseline that its direction gives (a device
        // turns y downward). Seen in a mirror, that is the wrong side: the line is drawn
        // upright in its own box instead, from the far end of its baseline when the mirror
        // turned it to read leftward, else on the far side of its box.
        if (dot(up, {direction.y, -direction.x}) < 0.0) {
            if (direction.x < 0.0) {
                start = start + length(line.corners[1] - line.corners[0]) * line.along;
                angle = std::atan2(-direction.y, -direction.x);
            } else {
                start = start + line.height * up_in_drawing;
            }
        }
        const Vec corners[4] = {map.apply(line.corners[0]), map.apply(line.corners[1]),
                                map.apply(line.corners[2]), map.apply(line.corners[3])};
        const double em = line.height / kCapitalsPerEm;
        if (!sink.text(look, line.text, map.apply(start), angle, em * length(up), corners, face)) {
            return false;
        }
    }
    entity.drawn = true;
    return true;
}

// A pattern is drawn as the parallel lines of its families: lines on paper, in the hatch's
// colour and weight.
bool Builder::build_pattern(const Entity& entity, const Affine& map, const Appearance& look,
                            Sink& sink) {
    std::vector<Vec> segments;
    if (!hatch_lines(entity.loops, pattern_families(entity), segments)) {
        entity.missed = "pattern finer than a drawing shows";
        return true;
    }
    if (segments.empty()) {
        entity.missed = "no boundary";
        return true;
    }
    for (Vec& point : segments) {
        point = map.apply(point);
    }
    entity.drawn = true;
    if (m_patterns.insert(&entity).second) {
        m_patternCounts[entity.pattern] += 1;
    }
    return sink.segments(look, segments);
}

bool Builder::build_insert(const Entity& entity, const Affine& map, const Appearance& look,
                           Sink& sink) {
    const auto found = m_model.blocks.find(upper_case(entity.placement.block));
    if (found == m_model.blocks.end()) {
        entity.missed = "unknown block";
        return true;
    }
    const Block& block = found->second;
    // `draw` runs before `with_block_open` returns, so capturing by reference is sound. Without
    // block lists every insert is flattened.
    return with_block_open(entity, block, [&] {
        return m_blocks && can_nest(entity, block, map)
                   ? nest_insert(entity, block, map, look, sink)
                   : flatten_insert(entity, block, map, look, sink);
    });
}

// Answers true when it refuses to open the block, since a skipped insert must not end the build.
bool Builder::with_block_open(const Entity& entity, const Block& block,
                              const std::function<bool()>& draw) {
    // Compares addresses, which identify blocks because each definition is one entry of the model.
    // It also catches longer cycles, such as A inserting B inserting A.
    for (const Block* open : m_open) {
        if (open == &block) {
            entity.missed = "block inserts itself";
            return true;
        }
    }
    if (m_open.size() >= kDeepestInsert) {
        entity.missed = "blocks nested too deep";
        return true;
    }
    m_open.push_back(&block);
    // The result is held so that the block is closed again on refusal too; otherwise later inserts
    // of it would look like recursion.
    const bool taken = draw();
    m_open.pop_back();
    return taken;
}

bool Builder::is_straight(const Block& block, std::size_t depth) {
    if (depth >= kDeepestInsert) {
        return false;
    }
    const auto known = m_straight.find(&block);
    if (known != m_straight.end()) {
        return known->second;
    }
    m_straight[&block] = false;  // a block that inserts itself is never nested anyway
    bool straight = true;
    for (const Entity& entity : block.entities) {
        // Text and images keep their turn in an instance; a conic its axes.
        if (entity.shape == Shape::conic || entity.shape == Shape::text ||
            entity.shape == Shape::image || !entity.lettering.lines.empty()) {
            straight = false;
        } else if (entity.shape == Shape::path) {
            for (const Vertex& vertex : entity.vertices) {
                straight = straight && vertex.bulge == 0.0;
            }
        } else if (entity.shape == Shape::insert) {
            const auto inner = m_model.blocks.find(upper_case(entity.placement.block));
            straight = straight &&
                       (inner == m_model.blocks.end() || is_straight(inner->second, depth + 1));
        }
    }
    m_straight[&block] = straight;
    return straight;
}

namespace {

// The scale of an instance that shows a block through `map` (a map without turn or shear) in a
// list whose frame has `scale` list units per drawing unit, y turned downward.
PointTemplate<double> instance_scale(const Affine& map, const Placement& at, double scale) {
    // With `map.xx` 2, `map.yy` -2, a placement scale of 1 and a frame scale of 4, both results
    // are 0.5. The sign change makes an upright insert positive on both axes, so a negative value
    // means a mirror.
    return {map.xx * at.scale_x / scale, -map.yy * at.scale_y / scale};
}

// The remainder is taken to the nearest multiple of a full turn, so 0, a full turn and angles a
// rounding error to either side of them all count as unturned.
bool turns(double angle) {
    return std::abs(std::remainder(angle, 2.0 * std::numbers::pi)) > 1e-9;
}

}  // namespace

bool Builder::can_nest(const Entity& entity, const Block& block, const Affine& map) {
    const double size = std::abs(map.xx) + std::abs(map.yy);
    if (turns(entity.placement.angle) || std::abs(map.xy) > 1e-12 * size ||
        std::abs(map.yx) > 1e-12 * size) {
        return false;
    }
    const PointTemplate<double> scale =
        instance_scale(map, entity.placement, m_blocks->frame_scale());
    if (!std::isfinite(scale.x) || !std::isfinite(scale.y) || scale.x == 0.0 || scale.y == 0.0) {
        return false;
    }
    // An instance keeps its offset as a double that the stream must read back: the corners of
    // its array are to be finite (far beyond the plane they may be, the list clamps them).
    const Placement& at = entity.placement;
    const Vec first = map.apply(at.at);
    const Vec last = map.apply(
        at.at + Vec{(at.columns - 1) * at.column_spacing, (at.rows - 1) * at.row_spacing});
    if (!std::isfinite(first.x) || !std::isfinite(first.y) || !std::isfinite(last.x) ||
        !std::isfinite(last.y)) {
        return false;
    }
    const bool even = scale.x > 0.0 && std::abs(scale.x - scale.y) <= 1e-9 * scale.x;
    return even || is_straight(block);
}

bool Builder::nest_insert(const Entity& entity, const Block& block, const Affine& map,
                          const Appearance& look, Sink& sink) {
    const Inherited inherited{look.color, look.weight, look.layer, look.linetype};
    const BlockLists::Shown* shown = m_blocks->shown(block, inherited, *this);
    if (!shown) {
        return false;
    }
    if (shown->bounds.is_empty()) {
        entity.missed = "empty block";
        return true;
    }
    const Placement& at = entity.placement;
    const PointTemplate<double> scale = instance_scale(map, at, m_blocks->frame_scale());
    for (int row = 0; row < at.rows; ++row) {
        for (int column = 0; column < at.columns; ++column) {
            const Vec corner =
                map.apply(at.at + Vec{column * at.column_spacing, row * at.row_spacing});
            auto* instance = new Instance(shown->list, shown->bounds, scale, {corner.x, corner.y});
            if (!sink.instance(look, instance)) {
                return false;
            }
            ++m_nestedInstances;
        }
    }
    entity.drawn = true;
    return true;
}

bool Builder::flatten_insert(const Entity& entity, const Block& block, const Affine& map,
                             const Appearance& look, Sink& sink) {
    const Placement& at = entity.placement;
    const Inherited inherited{look.color, look.weight, look.layer, look.linetype};
    if (!m_budget.spend_copies(std::int64_t{at.rows} * at.columns)) {
        return false;
    }
    for (int row = 0; row < at.rows; ++row) {
        for (int column = 0; column < at.columns; ++column) {
            // Array copies are spaced along the insert's turned axes, before its scale.
            const Vec offset{column * at.column_spacing, row * at.row_spacing};
            const Affine place =
                Affine::placement(at.at, 1.0, 1.0, at.angle)
                    .after(Affine::translation(offset))
                    .after(Affine::placement({0.0, 0.0}, at.scale_x, at.scale_y, 0.0))
                    .after(Affine::translation(-1.0 * block.base));
            if (!build_block(block, map.after(place), inherited, sink)) {
                return false;
            }
        }
    }
    ++m_flattenedInserts;
    // An insert draws what its block drew; a block with nothing drawable shows nothing.
    if (std::any_of(block.entities.begin(), block.entities.end(),
                    [](const Entity& inner) { return inner.drawn; })) {
        entity.drawn = true;
    } else {
        entity.missed = "empty block";
    }
    return true;
}

}  // namespace DL::dxf
