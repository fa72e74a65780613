// DXF records into the model: the codes of each kind of entity, table entry and header
// variable that the importer draws with.
#include "model_builder_p.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DL::dxf {

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;
constexpr double kTurn = 2.0 * std::numbers::pi;
constexpr double kWholeTurnSlack = 1e-5;

Vec point(const PairSpan& span, int x_code) {
    return {span.real(x_code), span.real(x_code + 10)};
}

// Where a run of pairs puts a point: its x code starts one, its y code completes the last.
void take_point(const Pair& pair, int x_code, std::vector<Vec>& points) {
    if (pair.code == x_code) {
        points.push_back({pair.real, 0.0});
    } else if (pair.code == x_code + 10 && !points.empty()) {
        points.back().y = pair.real;
    }
}

// The edges of a hatch boundary as the pairs give them.
struct HatchEdge {
    int type = 0;         // 1 line, 2 circular arc, 3 elliptical arc, 4 spline
    Vec a;                // start, or centre
    Vec b;                // end, or the major axis's end point
    double radius = 0.0;  // or the minor axis's ratio
    double from = 0.0;    // degrees
    double to = 0.0;
    bool ccw = true;
    // A spline edge's degree, knots, control points and their weights.
    int degree = 3;
    std::vector<double> knots;
    std::vector<Vec> controls;
    std::vector<double> weights;
};

void add_edge_arc(Conic arc, bool ccw, HatchLoop& loop) {
    if (!ccw) {
        // A clockwise edge runs from -angle1 to -angle2 round the mirrored conic.
        arc.v = -1.0 * arc.v;
    }
    flatten(arc, loop.edges.emplace_back());
}

void add_edge(const HatchEdge& edge, HatchLoop& loop) {
    switch (edge.type) {
        case 1:
            loop.edges.push_back({edge.a, edge.b});
            break;
        case 2:
            add_edge_arc(
                circle_arc(edge.a, edge.radius, edge.from * kDegrees, edge.to * kDegrees, false),
                edge.ccw, loop);
            break;
        case 3: {
            Conic arc = circle_arc(edge.a, 1.0, edge.from * kDegrees, edge.to * kDegrees, false);
            arc.u = edge.b;
            arc.v = edge.radius * Vec{-edge.b.y, edge.b.x};
            add_edge_arc(arc, edge.ccw, loop);
            break;
        }
        case 4: {
            // Weights are given for every control point or for none.
            std::vector<double> weights = edge.weights;
            if (weights.size() != edge.controls.size()) {
                weights.clear();
            }
            if (!flatten_spline(edge.degree, edge.knots, edge.controls, weights,
                                loop.edges.emplace_back())) {
                loop.complete = false;
            }
            break;
        }
        default:
            loop.complete = false;
            break;
    }
}

void add_polyline_loop(const std::vector<Vertex>& vertices, HatchLoop& loop) {
    const std::size_t count = vertices.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Vec a = vertices[i].at;
        const Vec b = vertices[(i + 1) % count].at;
        if (vertices[i].bulge != 0.0 && length(b - a) > 0.0) {
            flatten(bulge_arc(a, b, vertices[i].bulge), loop.points);
        } else {
            loop.points.push_back(a);
        }
    }
}

// Reads a hatch's boundary loops from its pairs in order: each loop starts at a group 92, each
// of its edges at a group 72 (or each vertex of a polyline loop at a group 10); the boundary
// ends at the hatch style (75) or pattern type (76) that follow it.
class HatchBoundary {
public:
    explicit HatchBoundary(std::vector<HatchLoop>& loops) : m_loops(loops) {}

    // False once the boundary has ended.
    bool take(const Pair& pair) {
        if (pair.code == 75 || pair.code == 76) {
            finish_loop();
            return false;
        }
        if (pair.code == 92) {
            finish_loop();
            m_loops.emplace_back();
            m_polyline = (pair.integer & 2) != 0;
            m_inLoop = true;
            return true;
        }
        if (!m_inLoop) {
            return true;
        }
        if (m_polyline) {
            take_vertex(pair);
        } else {
            take_edge(pair);
        }
        return true;
    }

    void finish_loop() {
        if (!m_inLoop) {
            return;
        }
        HatchLoop& loop = m_loops.back();
        if (m_polyline) {
            add_polyline_loop(m_vertices, loop);
        } else {
            finish_edge();
            chain(loop.edges, loop.points);
            loop.edges.clear();
        }
        m_vertices.clear();
        m_inLoop = false;
    }

private:
    void take_vertex(const Pair& pair) {
        if (pair.code == 10) {
            m_vertices.push_back({{pair.real, 0.0}});
        } else if (pair.code == 20 && !m_vertices.empty()) {
            m_vertices.back().at.y = pair.real;
        } else if (pair.code == 42 && !m_vertices.empty()) {
            m_vertices.back().bulge = pair.real;
        }
    }

    void take_edge(const Pair& pair) {
        if (pair.code == 72) {
            finish_edge();
            m_edge = HatchEdge{};
            m_edge.type = static_cast<int>(pair.integer);
            m_inEdge = true;
            return;
        }
        if (!m_inEdge) {
            return;  // the loop's source objects, or a spline edge's fit points
        }
        if (m_edge.type == 4) {
            take_spline_code(pair);
            return;
        }
        switch (pair.code) {
            case 10:
                m_edge.a.x = pair.real;
                break;
            case 20:
                m_edge.a.y = pair.real;
                break;
            case 11:
                m_edge.b.x = pair.real;
                break;
            case 21:
                m_edge.b.y = pair.real;
                break;
            case 40:
                m_edge.radius = pair.real;
                break;
            case 50:
                m_edge.from = pair.real;
                break;
            case 51:
                m_edge.to = pair.real;
                break;
            case 73:
                m_edge.ccw = pair.integer != 0;
                break;
            case 97:
                finish_edge();  // the loop's source objects follow its edges
                break;
            default:
                break;
        }
    }

    // A spline edge: its degree (94), knots (40), control points (10, 20) and weights (42). Its
    // fit points, which some versions add after a count in group 97, are not needed once the
    // control points are known; so a 97 ends the edge, whether it counts fit points or the
    // loop's source objects.
    void take_spline_code(const Pair& pair) {
        switch (pair.code) {
            case 94:
                m_edge.degree = static_cast<int>(pair.integer);
                break;
            case 40:
                m_edge.knots.push_back(pair.real);
                break;
            case 42:
                m_edge.weights.push_back(pair.real);
                break;
            case 97:
                finish_edge();
                break;
            default:
                take_point(pair, 10, m_edge.controls);
                break;
        }
    }

    void finish_edge() {
        if (m_inEdge) {
            add_edge(m_edge, m_loops.back());
            m_inEdge = false;
        }
    }

    std::vector<HatchLoop>& m_loops;
    bool m_inLoop = false;
    bool m_polyline = false;
    std::vector<Vertex> m_vertices;
    bool m_inEdge = false;
    HatchEdge m_edge;
};

// Numbers near the end of the double range make sweeps and centres that are none.
void set_conic(Entity& entity, const Conic& conic) {
    entity.conic = conic;
    if (!is_finite(conic) && entity.reason.empty()) {
        entity.reason = "parameters not finite";
    }
}

}  // namespace

ModelBuilder::ModelBuilder(Model& model) : m_model(model), m_block(&model.entities) {}

void ModelBuilder::header_variable(const PairSpan& variable) {
    const std::string_view name = variable.kind();
    if (name == "$INSUNITS") {
        m_model.insunits = variable.small(70);
    } else if (name == "$LTSCALE" || name == "$CELTSCALE") {
        const double scale = variable.real(40, 1.0);
        if (scale > 0.0 && std::isfinite(scale)) {
            (name == "$LTSCALE" ? m_model.linetype_scale : m_model.entity_linetype_scale) = scale;
        }
    } else if (name == "$MEASUREMENT") {
        m_model.metric = variable.small(70) == 1;
    }
}

void ModelBuilder::table_entry(const EntityRecord& record) {
    const PairSpan& own = record.own;
    if (record.kind() == "LAYER") {
        LayerEntry layer;
        layer.name = with_escapes_decoded(record.text(2));
        const int color = own.small(62, 7);
        layer.color = std::abs(color);
        layer.true_color = own.small(420, -1);
        layer.weight = own.small(370, kWeightDefault);
        layer.linetype = record.text(6);
        // A negative colour number is the mark of a layer that is off.
        layer.off = color < 0;
        layer.frozen = (own.small(70) & 1) != 0;
        m_model.layers[upper_case(layer.name)] = layer;
    } else if (record.kind() == "LTYPE") {
        DashPattern& pattern = m_model.linetypes[upper_case(record.text(2))];
        pattern.clear();
        for (const Pair& pair : own) {
            if (pair.code == 49) {
                pattern.push_back(pair.real);
            }
        }
    } else if (record.kind() == "STYLE") {
        m_model.styles[upper_case(record.text(2))] = face_for_font_file(record.text(3));
    }
}

void ModelBuilder::open_block(const EntityRecord& record) {
    const std::string name = record.text(2);
    Block& block = m_model.blocks[upper_case(name)];
    block.name = name;
    block.base = point(record.own, 10);
    block.paper_space = upper_case(name).rfind("*PAPER_SPACE", 0) == 0;
    m_block = &block;
}

void ModelBuilder::close_block() {
    m_block = &m_model.entities;
}

Entity& ModelBuilder::start(const EntityRecord& record, const PairSpan& span, Shape shape,
                            bool own_coordinates) {
    ++m_model.entities_read;
    Entity& entity = m_block->entities.emplace_back();
    entity.kind = std::string(span.kind());
    entity.shape = shape;
    entity.look.layer = with_escapes_decoded(record.text(span.find(8), "0"));
    entity.look.color = span.small(62, kColorByLayer);
    entity.look.true_color = span.small(420, -1);
    entity.look.weight = span.small(370, kWeightByLayer);
    entity.look.linetype = record.text(span.find(6), "BYLAYER");
    entity.look.linetype_scale = span.real(48, -1.0);
    if (span.integer(67) == 1) {
        entity.reason = "paper space";
    }
    // Entities in their own coordinate system with an extrusion towards -Z are seen from
    // behind: x is mirrored.
    if (own_coordinates && span.real(230, 1.0) < 0.0) {
        entity.ocs.xx = -1.0;
    }
    return entity;
}

void ModelBuilder::entity(const EntityRecord& record) {
    const std::string_view kind = record.kind();
    const PairSpan& own = record.own;
    if (kind == "LINE") {
        start(record, own, Shape::path, false).vertices = {{point(own, 10)}, {point(own, 11)}};
    } else if (kind == "POINT") {
        start(record, own, Shape::points, false).vertices = {{point(own, 10)}};
    } else if (kind == "CIRCLE") {
        set_conic(start(record, own, Shape::conic, true),
                  circle_arc(point(own, 10), own.real(40), 0.0, 0.0, true));
    } else if (kind == "ARC") {
        set_conic(start(record, own, Shape::conic, true),
                  circle_arc(point(own, 10), own.real(40), own.real(50) * kDegrees,
                             own.real(51) * kDegrees, false));
    } else if (kind == "ELLIPSE") {
        add_ellipse(record);
    } else if (kind == "POLYLINE") {
        add_polyline(record);
    } else if (kind == "LWPOLYLINE") {
        add_lightweight_polyline(record);
    } else if (kind == "SPLINE") {
        add_spline(record);
    } else if (kind == "INSERT") {
        add_insert(record);
    } else if (kind == "SOLID" || kind == "TRACE") {
        add_quad(record, false, true);
    } else if (kind == "3DFACE") {
        add_face(record);
    } else if (kind == "MLINE") {
        add_multiline(record);
    } else if (kind == "WIPEOUT") {
        add_wipeout(record);
    } else if (kind == "MULTILEADER" || kind == "MLEADER") {
        add_multileader(record);
    } else if (kind == "HATCH") {
        add_hatch(record);
    } else if (kind == "TEXT" || kind == "ATTRIB") {
        add_text(record, own);
    } else if (kind == "MTEXT") {
        add_mtext(record);
    } else if (kind == "DIMENSION") {
        add_dimension(record);
    } else if (kind == "LEADER") {
        add_leader(record);
    } else if (kind == "ARCALIGNEDTEXT" || kind == "ARC_ALIGNED_TEXT") {
        not_drawn(record, "text along an arc");
    } else if (kind == "XLINE" || kind == "RAY") {
        add_infinite(record);
    } else if (kind == "IMAGE") {
        add_image(record);
    } else if (kind == "ATTDEF") {
        not_drawn(record, "attribute definition");
    } else {
        not_drawn(record, "kind not drawn");
    }
}

void ModelBuilder::not_drawn(const EntityRecord& record, const char* reason) {
    Entity& entity = start(record, record.own, Shape::text, false);
    if (entity.reason.empty()) {
        entity.reason = reason;
    }
}

void ModelBuilder::add_ellipse(const EntityRecord& record) {
    const PairSpan& own = record.own;
    Entity& entity = start(record, own, Shape::conic, false);
    const Vec major = point(own, 11);
    // The minor axis is a quarter turn from the major one about the extrusion: seen from
    // behind (towards -Z), the ellipse runs the other way round.
    const double side = own.real(230, 1.0) < 0.0 ? -1.0 : 1.0;
    const Vec minor = (side * own.real(40, 1.0)) * Vec{-major.y, major.x};
    const double from = own.real(41, 0.0);
    const double sweep = std::fmod(own.real(42, kTurn) - from, kTurn);
    // Files write a whole turn with a few decimals.
    const bool whole =
        std::abs(sweep) < kWholeTurnSlack || std::abs(std::abs(sweep) - kTurn) < kWholeTurnSlack;
    set_conic(entity, {point(own, 10), major, minor, from,
                       whole ? kTurn : (sweep < 0.0 ? sweep + kTurn : sweep), whole});
}

void ModelBuilder::add_polyline(const EntityRecord& record) {
    Entity& entity = start(record, record.own, Shape::path, true);
    const int flags = record.own.small(70);
    entity.closed = (flags & 1) != 0;
    // Polyface and polygon meshes are surfaces, not outlines.
    if ((flags & (16 | 64)) != 0) {
        entity.reason = "mesh";
    }
    // A vertex's own widths win over the polyline's defaults.
    const double start_width = record.own.real(40);
    const double end_width = record.own.real(41);
    for (const PairSpan& part : record.parts) {
        if (part.kind() == "VERTEX") {
            entity.vertices.push_back({point(part, 10), part.real(42), part.real(40, start_width),
                                       part.real(41, end_width)});
        }
    }
}

void ModelBuilder::add_lightweight_polyline(const EntityRecord& record) {
    Entity& entity = start(record, record.own, Shape::path, true);
    entity.closed = (record.own.small(70) & 1) != 0;
    entity.vertices.reserve(static_cast<std::size_t>(record.own.integer(90)));
    // The constant width (43) holds for every vertex that gives no widths of its own.
    const double width = record.own.real(43);
    for (const Pair& pair : record.own) {
        if (pair.code == 10) {
            entity.vertices.push_back({{pair.real, 0.0}, 0.0, width, width});
        } else if (entity.vertices.empty()) {
            continue;
        } else if (pair.code == 20) {
            entity.vertices.back().at.y = pair.real;
        } else if (pair.code == 42) {
            entity.vertices.back().bulge = pair.real;
        } else if (pair.code == 40) {
            entity.vertices.back().start_width = pair.real;
        } else if (pair.code == 41) {
            entity.vertices.back().end_width = pair.real;
        }
    }
}

void ModelBuilder::add_spline(const EntityRecord& record) {
    const PairSpan& own = record.own;
    Entity& entity = start(record, own, Shape::curve, false);
    const int flags = own.small(70);
    entity.closed = (flags & 1) != 0;
    std::vector<double> knots;
    std::vector<Vec> controls;
    std::vector<double> weights;
    std::vector<Vec> fits;
    for (const Pair& pair : own) {
        if (pair.code == 40) {
            knots.push_back(pair.real);
        } else if (pair.code == 41) {
            weights.push_back(pair.real);
        }
        take_point(pair, 10, controls);
        take_point(pair, 11, fits);
    }
    // Weights are given for every control point or for none.
    weights.resize((flags & 4) != 0 ? controls.size() : 0, 1.0);
    std::vector<Vec> points;
    // A spline given by its fit points alone is the smooth curve through them.
    if (!flatten_spline(own.small(71), knots, controls, weights, points)) {
        if (fits.size() >= 2) {
            interpolate(fits, point(own, 12), point(own, 13), entity.closed, points);
        } else {
            points = controls;
        }
    }
    for (const Vec& at : points) {
        entity.vertices.push_back({at});
    }
    if (entity.vertices.size() < 2 && entity.reason.empty()) {
        entity.reason = "no control or fit points";
    }
}

void ModelBuilder::add_insert(const EntityRecord& record) {
    const PairSpan& own = record.own;
    Entity& entity = start(record, own, Shape::insert, true);
    Placement& placement = entity.placement;
    placement.block = record.text(2);
    placement.at = point(own, 10);
    placement.scale_x = own.real(41, 1.0);
    placement.scale_y = own.real(42, 1.0);
    placement.angle = own.real(50) * kDegrees;
    placement.columns = std::max(1, own.small(70, 1));
    placement.rows = std::max(1, own.small(71, 1));
    placement.column_spacing = own.real(44);
    placement.row_spacing = own.real(45);
    // Its attributes are texts of their own, placed in the drawing already.
    for (const PairSpan& part : record.parts) {
        if (part.kind() == "ATTRIB") {
            add_text(record, part);
        }
    }
}

void ModelBuilder::add_quad(const EntityRecord& record, bool around, bool own_coordinates) {
    Entity& entity = start(record, record.own, Shape::strip, own_coordinates);
    // Solids and traces list their corners in strip order already; faces go round.
    const int order[2][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}};
    for (int corner : order[around ? 1 : 0]) {
        entity.vertices.push_back({point(record.own, 10 + corner)});
    }
}

void ModelBuilder::add_hatch(const EntityRecord& record) {
    const PairSpan& own = record.own;
    Entity& entity = start(record, own, Shape::hatch, true);
    entity.solid_fill = own.small(70) != 0;
    entity.pattern = record.text(2);
    entity.pattern_scale = own.real(41, 1.0);
    entity.pattern_angle = own.real(52) * kDegrees;
    HatchBoundary boundary(entity.loops);
    const Pair* pair = own.begin();
    for (; pair != own.end() && boundary.take(*pair); ++pair) {
    }
    boundary.finish_loop();
    // The pattern's lines follow the boundary, each from its group 53, in drawing units
    // already scaled and turned.
    Gradient& gradient = entity.gradient;
    int aci_colors = 0;
    int rgb_colors = 0;
    for (; pair != own.end(); ++pair) {
        std::vector<PatternLine>& lines = entity.pattern_lines;
        if (pair->code == 450) {
            gradient.on = pair->integer != 0;
        } else if (pair->code == 452) {
            gradient.one_color = pair->integer != 0;
        } else if (pair->code == 460) {
            gradient.angle = pair->real;
        } else if (pair->code == 462) {
            gradient.tint = pair->real;
        } else if (pair->code == 470) {
            gradient.name = upper_case(record.text(pair));
        } else if (pair->code == 63 && aci_colors < 2) {
            gradient.aci[aci_colors++] =
                static_cast<int>(std::clamp<std::int64_t>(pair->integer, 0, 256));
        } else if (pair->code == 421 && rgb_colors < 2) {
            gradient.rgb[rgb_colors++] = static_cast<int>(pair->integer & 0xFFFFFF);
        } else if (pair->code == 53) {
            lines.push_back({pair->real * kDegrees, {}, {}, {}});
        } else if (lines.empty()) {
            continue;
        } else if (pair->code == 43) {
            lines.back().base.x = pair->real;
        } else if (pair->code == 44) {
            lines.back().base.y = pair->real;
        } else if (pair->code == 45) {
            lines.back().offset.x = pair->real;
        } else if (pair->code == 46) {
            lines.back().offset.y = pair->real;
        } else if (pair->code == 49) {
            lines.back().dashes.push_back(pair->real);
        }
    }
}

void ModelBuilder::add_text(const EntityRecord& record, const PairSpan& span) {
    Entity& entity = start(record, span, Shape::text, true);
    // Invisible attributes are kept in the block's data but never shown.
    if (span.kind() == "ATTRIB" && (span.small(70) & 1) != 0 && entity.reason.empty()) {
        entity.reason = "invisible attribute";
    }
    Lettering& text = entity.lettering;
    text.lines = {decode_text(record.text(span.find(1)))};
    text.height = span.real(40);
    text.angle = span.real(50) * kDegrees;
    text.width_factor = span.real(41, 1.0);
    const int generation = span.small(71);
    text.backward = (generation & 2) != 0;
    text.upside_down = (generation & 4) != 0;
    const int horizontal = span.small(72);
    // An attribute's vertical justification is its group 74; 73 is its field length.
    const int vertical = span.small(span.kind() == "ATTRIB" ? 74 : 73);
    // Aligned (3) and fitted (5) texts span their two points.
    if ((horizontal == 3 || horizontal == 5) && span.has(11)) {
        text.spanning = horizontal == 3 ? 1 : 2;
        text.span_to = point(span, 11);
        text.at = point(span, 10);
        const Vec chord = text.span_to - text.at;
        if (length(chord) > 0.0) {
            text.angle = std::atan2(chord.y, chord.x);
        }
    } else {
        const bool justified =
            (horizontal != 0 && horizontal != 3 && horizontal != 5) || vertical != 0;
        text.at = justified && span.has(11) ? point(span, 11) : point(span, 10);
    }
    text.horizontal = horizontal == 1 || horizontal == 4 ? 1 : horizontal == 2 ? 2 : 0;
    text.vertical = horizontal == 4 ? 2 : std::clamp(vertical, 0, 3);
    entity.style = record.text(span.find(7), "STANDARD");
}

void ModelBuilder::add_mtext(const EntityRecord& record) {
    const PairSpan& own = record.own;
    Entity& entity = start(record, own, Shape::text, false);
    Lettering& text = entity.lettering;
    // A long value comes in chunks of group 3 before its last part in group 1; a chunk may end
    // inside a character, so the bytes are joined before they are decoded.
    std::string value;
    for (const Pair& pair : own) {
        if (pair.code == 3 || pair.code == 1) {
            value += pair.text;
        }
    }
    Pair joined;
    joined.text = value;
    text.lines = decode_mtext(record.text(&joined));
    text.at = point(own, 10);
    text.height = own.real(40);
    // Paragraphs wrap at the reference width, where one is given.
    text.wrap_width = own.real(41);
    // The direction vector, where given, wins over the angle, which is in degrees.
    const Vec direction = point(own, 11);
    text.angle = direction.x != 0.0 || direction.y != 0.0 ? std::atan2(direction.y, direction.x)
                                                          : own.real(50) * kDegrees;
    // Attachment 1 to 9: top, middle, bottom rows of left, centre, right.
    const int attachment = std::clamp(own.small(71, 1), 1, 9) - 1;
    text.horizontal = attachment % 3;
    text.vertical = 3 - attachment / 3;
    const double spacing = own.real(44, 1.0);
    text.line_spacing = 5.0 / 3.0 * (spacing > 0.0 ? spacing : 1.0);
    entity.style = record.text(own.find(7), "STANDARD");
}

// A dimension shows the anonymous block that its writer made of its lines, arrows and text,
// in drawing coordinates; one without a block is not drawn.
void ModelBuilder::add_dimension(const EntityRecord& record) {
    const std::string name = record.text(2);
    if (name.empty()) {
        not_drawn(record, "dimension without its block");
        return;
    }
    Entity& entity = start(record, record.own, Shape::insert, false);
    entity.placement.block = name;
    // Its block is drawn where it was made: its base point stays where it is.
    const auto block = m_model.blocks.find(upper_case(name));
    if (block != m_model.blocks.end()) {
        entity.placement.at = block->second.base;
    }
}

void ModelBuilder::add_leader(const EntityRecord& record) {
    Entity& entity = start(record, record.own, Shape::path, false);
    std::vector<Vec> points;
    for (const Pair& pair : record.own) {
        take_point(pair, 10, points);
    }
    for (const Vec& at : points) {
        entity.vertices.push_back({at});
    }
}

void ModelBuilder::object(const EntityRecord& record) {
    if (record.kind() == "IMAGEDEF") {
        m_model.image_files[upper_case(record.text(5))] = record.text(1);
    }
}

void ModelBuilder::add_image(const EntityRecord& record) {
    const PairSpan& own = record.own;
    Entity& entity = start(record, own, Shape::image, false);
    entity.vertices = {{point(own, 10)}, {point(own, 11)}, {point(own, 12)}, {point(own, 13)}};
    entity.image = upper_case(record.text(340));
}

void ModelBuilder::add_face(const EntityRecord& record) {
    Entity& entity = start(record, record.own, Shape::lines, false);
    // Bits 1, 2, 4 and 8 of group 70 hide the edges from corner 1, 2, 3 and 4.
    const int hidden = record.own.small(70);
    for (int edge = 0; edge < 4; ++edge) {
        const Vec from = point(record.own, 10 + edge);
        const Vec to = point(record.own, 10 + (edge + 1) % 4);
        if ((hidden & (1 << edge)) == 0 && length(to - from) > 0.0) {
            entity.runs.push_back({from, to});
        }
    }
    if (entity.runs.empty() && entity.reason.empty()) {
        entity.reason = "every edge hidden";
    }
}

void ModelBuilder::add_infinite(const EntityRecord& record) {
    Entity& entity = start(record, record.own, Shape::infinite, false);
    entity.ray = record.kind() == "RAY";
    const Vec direction = point(record.own, 11);
    entity.vertices = {{point(record.own, 10)}, {direction}};
    if (!(length(direction) > 0.0) && entity.reason.empty()) {
        entity.reason = "no direction";
    }
    // A block is drawn where its inserts place it, unknown while the drawing is read.
    if (m_block != &m_model.entities && entity.reason.empty()) {
        entity.reason = "infinite line in a block";
    }
}

// A multiline: each of its elements is a line through the vertices, set off along each
// vertex's mitre by the element's first parameter (times the multiline's scale, which the
// parameters hold already).
void ModelBuilder::add_multiline(const EntityRecord& record) {
    const PairSpan& own = record.own;
    Entity& entity = start(record, own, Shape::lines, false);
    const std::size_t elements = static_cast<std::size_t>(std::clamp(own.small(73), 0, 64));
    const bool closed = (own.small(71) & 2) != 0;
    std::vector<Vec> vertices;
    std::vector<Vec> mitres;
    std::vector<std::vector<double>> offsets;  // per vertex, per element
    int parameters_left = 0;
    bool first_parameter = false;
    for (const Pair& pair : own) {
        take_point(pair, 11, vertices);
        take_point(pair, 13, mitres);
        if (pair.code == 11) {
            offsets.emplace_back();
        } else if (pair.code == 74 && !offsets.empty()) {
            parameters_left = static_cast<int>(pair.integer);
            first_parameter = true;
            offsets.back().push_back(0.0);
        } else if (pair.code == 41 && !offsets.empty() && parameters_left > 0) {
            if (first_parameter) {
                offsets.back().back() = pair.real;
                first_parameter = false;
            }
            --parameters_left;
        }
    }
    entity.runs.assign(elements, {});
    for (std::size_t i = 0; i < vertices.size() && i < mitres.size(); ++i) {
        for (std::size_t element = 0; element < elements; ++element) {
            const double offset = element < offsets[i].size() ? offsets[i][element] : 0.0;
            entity.runs[element].push_back(vertices[i] + offset * mitres[i]);
        }
    }
    for (std::vector<Vec>& run : entity.runs) {
        if (closed && run.size() > 2) {
            run.push_back(run.front());
        }
    }
    if ((vertices.size() < 2 || elements == 0) && entity.reason.empty()) {
        entity.reason = "no elements";
    }
}

// A wipeout hides what lies under its outline with the background, taken as white as in a
// picture. Its outline is given in the unit square of an image, from -0.5 to 0.5 with y
// downward, that its corner (10) and its sides (11, 12) place in the drawing.
void ModelBuilder::add_wipeout(const EntityRecord& record) {
    const PairSpan& own = record.own;
    Entity& entity = start(record, own, Shape::hatch, false);
    entity.look.color = 7;
    entity.look.true_color = 0xFFFFFF;
    const Vec corner = point(own, 10);
    const Vec u = point(own, 11);
    const Vec v = point(own, 12);
    const Vec size{own.real(13, 1.0), own.real(23, 1.0)};
    std::vector<Vec> outline;
    for (const Pair& pair : own) {
        take_point(pair, 14, outline);
    }
    // A rectangle is given by two opposite corners.
    if (own.small(71, 1) == 1 && outline.size() == 2) {
        outline = {
            outline[0], {outline[1].x, outline[0].y}, outline[1], {outline[0].x, outline[1].y}};
    }
    HatchLoop& loop = entity.loops.emplace_back();
    for (const Vec& at : outline) {
        loop.points.push_back(corner + (at.x + 0.5) * u + (size.y - at.y - 0.5) * v);
    }
    if (loop.points.size() > 2 && length(loop.points.back() - loop.points.front()) == 0.0) {
        loop.points.pop_back();
    }
}

// A multileader: its leader lines (each from a group 10 run inside a LEADER_LINE part) with an
// arrowhead at their start, and its text content as the entity's lettering.
void ModelBuilder::add_multileader(const EntityRecord& record) {
    const PairSpan& own = record.own;
    Entity& entity = start(record, own, Shape::lines, false);
    double arrow = 0.0;
    std::vector<std::vector<Vec>> leaders;
    bool in_line = false;
    std::string content;
    Vec text_at;
    double text_height = 0.0;
    bool text_placed = false;
    for (const Pair& pair : own) {
        // The content's parts open with LEADER{ (302) and LEADER_LINE{ (304) and close with
        // } (303, 305); any other 304 is the text.
        const bool marker =
            pair.code >= 302 && pair.code <= 305 &&
            (pair.text == "LEADER{" || pair.text == "LEADER_LINE{" || pair.text == "}");
        if (marker) {
            in_line = pair.text == "LEADER_LINE{";
            if (in_line) {
                leaders.emplace_back();
            }
        } else if (pair.code == 304 && content.empty()) {
            content = record.text(&pair);
        } else if (pair.code == 140 && arrow == 0.0) {
            arrow = pair.real;
        } else if (pair.code == 41 && text_height == 0.0) {
            text_height = pair.real;
        } else if (in_line) {
            take_point(pair, 10, leaders.back());
        } else if (pair.code == 12 && !text_placed) {
            text_at.x = pair.real;
        } else if (pair.code == 22 && !text_placed) {
            text_at.y = pair.real;
            text_placed = true;
        }
    }
    for (std::vector<Vec>& leader : leaders) {
        if (leader.size() < 2) {
            continue;
        }
        entity.runs.push_back(leader);
        // The arrowhead: a closed triangle at the first point, pointing along the first segment.
        const Vec tip = leader[0];
        const Vec back = leader[1] - tip;
        const double span = length(back);
        if (arrow > 0.0 && span > 0.0) {
            const Vec along = (arrow / span) * back;
            const Vec side{-along.y / 6.0, along.x / 6.0};
            entity.runs.push_back({tip, tip + along + side, tip + along - side, tip});
        }
    }
    // Its text is drawn with its lines, hanging from the text's point.
    if (!content.empty() && text_height > 0.0) {
        entity.lettering.lines = decode_mtext(content);
        entity.lettering.at = text_at;
        entity.lettering.height = text_height;
        entity.lettering.vertical = 3;
    }
    if (entity.runs.empty() && entity.lettering.lines.empty() && entity.reason.empty()) {
        entity.reason = "no leader lines";
    }
}

}  // namespace DL::dxf
