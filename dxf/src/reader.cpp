// The group reader in front of dxflib, and the dxflib adapter that fills the model.
#include "reader_p.h"

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <memory>
#include <numbers>
#include <set>
#include <streambuf>

namespace DL::dxf {

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;
constexpr double kWholeTurnSlack = 1e-5;

// Fills the model from dxflib's calls. Polylines, splines, hatches and leaders arrive as a
// head call and then one call per vertex, point or edge; such an entity stays open until the
// next entity or the end of its block.
class ModelBuilder : public DL_CreationAdapter {
public:
    explicit ModelBuilder(Model& model) : m_model(model), m_block(&model.entities) {}

    // The number of entity calls so far, so the reader can tell entities that dxflib passed
    // over without a call.
    long entity_calls() const { return m_model.entities_read; }

    void finish() { close_open(); }

    void setVariableInt(const std::string& key, int value, int) override {
        if (key == "$INSUNITS") {
            m_model.insunits = value;
        } else if (key == "$LWDEFAULT" && value >= 0) {
            m_model.default_weight = value;
        }
    }

    void addLayer(const DL_LayerData& data) override {
        LayerEntry layer;
        layer.name = data.name;
        const DL_Attributes& look = attributes;
        layer.color = std::abs(look.getColor());
        layer.true_color = look.getColor24();
        layer.weight = look.getWidth();
        layer.linetype = look.getLinetype();
        // A negative colour number is the mark of a layer that is off.
        layer.off = data.off || look.getColor() < 0;
        layer.frozen = (data.flags & 1) != 0;
        m_model.layers[upper_case(data.name)] = layer;
    }

    void addBlock(const DL_BlockData& data) override {
        close_open();
        Block& block = m_model.blocks[upper_case(data.name)];
        block.name = data.name;
        block.base = {data.bpx, data.bpy};
        block.paper_space = upper_case(data.name).rfind("*PAPER_SPACE", 0) == 0;
        m_block = &block;
    }

    void endBlock() override {
        close_open();
        m_block = &m_model.entities;
    }

    void addPoint(const DL_PointData& data) override {
        Entity& entity = start("POINT", Shape::points, false);
        entity.vertices.push_back({{data.x, data.y}});
    }

    void addLine(const DL_LineData& data) override {
        Entity& entity = start("LINE", Shape::path, false);
        entity.vertices = {{{data.x1, data.y1}}, {{data.x2, data.y2}}};
    }

    void addArc(const DL_ArcData& data) override {
        Entity& entity = start("ARC", Shape::conic, true);
        entity.conic = circle_arc({data.cx, data.cy}, data.radius, data.angle1 * kDegrees,
                                  data.angle2 * kDegrees, false);
    }

    void addCircle(const DL_CircleData& data) override {
        Entity& entity = start("CIRCLE", Shape::conic, true);
        entity.conic = circle_arc({data.cx, data.cy}, data.radius, 0.0, 0.0, true);
    }

    void addEllipse(const DL_EllipseData& data) override {
        Entity& entity = start("ELLIPSE", Shape::conic, false);
        const Vec major{data.mx, data.my};
        const Vec minor = data.ratio * Vec{-data.my, data.mx};
        const double turn = 2.0 * std::numbers::pi;
        const double sweep = std::fmod(data.angle2 - data.angle1, turn);
        // Files write a whole turn with a few decimals.
        const bool whole =
            std::abs(sweep) < kWholeTurnSlack || std::abs(std::abs(sweep) - turn) < kWholeTurnSlack;
        entity.conic = {{data.cx, data.cy},
                        major,
                        minor,
                        data.angle1,
                        whole ? turn : (sweep < 0.0 ? sweep + turn : sweep),
                        whole};
    }

    void addPolyline(const DL_PolylineData& data) override {
        // Polyface and polygon meshes are surfaces, not outlines.
        const bool mesh = (data.flags & (16 | 64)) != 0;
        Entity& entity = start(m_kind.empty() ? "POLYLINE" : m_kind, Shape::path, true);
        entity.closed = (data.flags & 1) != 0;
        if (mesh) {
            entity.reason = "mesh";
        }
        m_open = &entity;
    }

    void addVertex(const DL_VertexData& data) override {
        if (m_open && m_open->shape == Shape::path) {
            m_open->vertices.push_back({{data.x, data.y}, data.bulge});
        }
    }

    void addSpline(const DL_SplineData& data) override {
        Entity& entity = start("SPLINE", Shape::curve, false);
        entity.closed = (data.flags & 1) != 0;
        m_spline = {};
        m_spline.degree = static_cast<int>(data.degree);
        m_spline.rational = (data.flags & 4) != 0;
        m_open = &entity;
    }

    void addControlPoint(const DL_ControlPointData& data) override {
        m_spline.controls.push_back({data.x, data.y});
        m_spline.weights.push_back(data.w);
    }

    void addFitPoint(const DL_FitPointData& data) override {
        m_spline.fits.push_back({data.x, data.y});
    }

    void addKnot(const DL_KnotData& data) override { m_spline.knots.push_back(data.k); }

    void addInsert(const DL_InsertData& data) override {
        Entity& entity = start("INSERT", Shape::insert, true);
        Placement& placement = entity.placement;
        placement.block = data.name;
        placement.at = {data.ipx, data.ipy};
        placement.scale_x = data.sx;
        placement.scale_y = data.sy;
        placement.angle = data.angle * kDegrees;
        placement.columns = std::max(1, data.cols);
        placement.rows = std::max(1, data.rows);
        placement.column_spacing = data.colSp;
        placement.row_spacing = data.rowSp;
    }

    void addTrace(const DL_TraceData& data) override { add_quad("TRACE", data, false, true); }
    void addSolid(const DL_SolidData& data) override { add_quad("SOLID", data, false, true); }
    void add3dFace(const DL_3dFaceData& data) override { add_quad("3DFACE", data, true, false); }

    void addHatch(const DL_HatchData& data) override {
        Entity& entity = start("HATCH", Shape::hatch, true);
        entity.solid_fill = data.solid;
        entity.pattern = data.pattern;
        entity.pattern_scale = data.scale;
        entity.pattern_angle = data.angle * kDegrees;
        m_open = &entity;
    }

    void addHatchLoop(const DL_HatchLoopData&) override {
        if (m_open && m_open->shape == Shape::hatch) {
            m_open->loops.emplace_back();
        }
    }

    void addHatchEdge(const DL_HatchEdgeData& edge) override {
        if (!m_open || m_open->shape != Shape::hatch || m_open->loops.empty()) {
            return;
        }
        HatchLoop& loop = m_open->loops.back();
        if (!edge.vertices.empty()) {
            add_polyline_loop(edge.vertices, loop);
            return;
        }
        switch (edge.type) {
            case 1:
                loop.edges.push_back({{edge.x1, edge.y1}, {edge.x2, edge.y2}});
                break;
            case 2: {
                Conic arc =
                    circle_arc({edge.cx, edge.cy}, edge.radius, edge.angle1, edge.angle2, false);
                add_edge_arc(arc, edge.ccw, loop);
                break;
            }
            case 3: {
                const Vec major{edge.mx, edge.my};
                Conic arc = circle_arc({edge.cx, edge.cy}, 1.0, edge.angle1, edge.angle2, false);
                arc.u = major;
                arc.v = edge.ratio * Vec{-edge.my, edge.mx};
                add_edge_arc(arc, edge.ccw, loop);
                break;
            }
            default:
                loop.complete = false;  // spline edges are not followed
                break;
        }
    }

    void addLeader(const DL_LeaderData&) override { m_open = &start("LEADER", Shape::path, false); }

    void addLeaderVertex(const DL_LeaderVertexData& data) override {
        if (m_open && m_open->kind == "LEADER") {
            m_open->vertices.push_back({{data.x, data.y}});
        }
    }

    void addTextStyle(const DL_StyleData& data) override {
        m_model.styles[upper_case(data.name)] = face_for_font_file(data.primaryFontFile);
    }

    void addText(const DL_TextData& data) override { add_text("TEXT", data); }
    void addAttribute(const DL_AttributeData& data) override { add_text("ATTRIB", data); }

    // MTEXT values longer than a group arrive in chunks before the entity itself.
    void addMTextChunk(const std::string& text) override { m_mtext += text; }

    void addMText(const DL_MTextData& data) override {
        Entity& entity = start("MTEXT", Shape::text, false);
        Lettering& text = entity.lettering;
        text.lines = decode_mtext(m_mtext + data.text);
        m_mtext.clear();
        text.at = {data.ipx, data.ipy};
        text.height = data.height;
        // The direction vector, where given, wins over the angle (in degrees here).
        text.angle = data.dirx != 0.0 || data.diry != 0.0 ? std::atan2(data.diry, data.dirx)
                                                          : data.angle * kDegrees;
        // Attachment 1 to 9: top, middle, bottom rows of left, centre, right.
        const int attachment = std::clamp(data.attachmentPoint, 1, 9) - 1;
        text.horizontal = attachment % 3;
        text.vertical = 3 - attachment / 3;
        text.line_spacing =
            5.0 / 3.0 * (data.lineSpacingFactor > 0.0 ? data.lineSpacingFactor : 1.0);
        entity.style = data.style;
    }
    void addArcAlignedText(const DL_ArcAlignedTextData&) override {
        unsupported("ARCALIGNEDTEXT", "text along an arc");
    }
    void addXLine(const DL_XLineData&) override { unsupported("XLINE", "infinite line"); }
    void addRay(const DL_RayData&) override { unsupported("RAY", "infinite line"); }
    void addImage(const DL_ImageData&) override { unsupported("IMAGE", "raster image"); }
    void addDimAlign(const DL_DimensionData&, const DL_DimAlignedData&) override { dimension(); }
    void addDimLinear(const DL_DimensionData&, const DL_DimLinearData&) override { dimension(); }
    void addDimRadial(const DL_DimensionData&, const DL_DimRadialData&) override { dimension(); }
    void addDimDiametric(const DL_DimensionData&, const DL_DimDiametricData&) override {
        dimension();
    }
    void addDimAngular(const DL_DimensionData&, const DL_DimAngular2LData&) override {
        dimension();
    }
    void addDimAngular3P(const DL_DimensionData&, const DL_DimAngular3PData&) override {
        dimension();
    }
    void addDimOrdinate(const DL_DimensionData&, const DL_DimOrdinateData&) override {
        dimension();
    }

    void endSequence() override { close_open(); }

    // The entity name of the group 0 that the reader passes on next, for the head calls that
    // serve two entities (POLYLINE and LWPOLYLINE).
    void set_kind(std::string kind) { m_kind = std::move(kind); }
    // The block a DIMENSION names (group 2), which dxflib does not pass on.
    void set_dimension_block(std::string name) { m_dimensionBlock = std::move(name); }

private:
    struct SplineParts {
        int degree = 0;
        bool rational = false;
        std::vector<double> knots;
        std::vector<Vec> controls;
        std::vector<double> weights;
        std::vector<Vec> fits;
    };

    Entity& start(const std::string& kind, Shape shape, bool own_coordinates) {
        close_open();
        ++m_model.entities_read;
        Entity& entity = m_block->entities.emplace_back();
        entity.kind = kind;
        entity.shape = shape;
        const DL_Attributes look = getAttributes();
        entity.look.layer = look.getLayer();
        entity.look.color = look.getColor();
        entity.look.true_color = look.getColor24();
        entity.look.weight = look.getWidth();
        entity.look.linetype = look.getLinetype();
        if (look.isInPaperSpace()) {
            entity.reason = "paper space";
        }
        // Entities in their own coordinate system with an extrusion towards -Z are seen from
        // behind: x is mirrored.
        if (own_coordinates && getExtrusion()->getDirection()[2] < 0.0) {
            entity.ocs.xx = -1.0;
        }
        return entity;
    }

    void add_text(const char* kind, const DL_TextData& data) {
        Entity& entity = start(kind, Shape::text, true);
        Lettering& text = entity.lettering;
        text.lines = {decode_text(data.text)};
        text.height = data.height;
        text.angle = data.angle;
        // Aligned and fitted texts (3 and 5) run from the first point; the others hang on the
        // alignment point when they are justified at all.
        const int horizontal = data.hJustification;
        const bool justified =
            (horizontal != 0 && horizontal != 3 && horizontal != 5) || data.vJustification != 0;
        text.at = justified ? Vec{data.apx, data.apy} : Vec{data.ipx, data.ipy};
        text.horizontal = horizontal == 1 || horizontal == 4 ? 1 : horizontal == 2 ? 2 : 0;
        text.vertical = horizontal == 4 ? 2 : std::clamp(data.vJustification, 0, 3);
        entity.style = data.style;
    }

    void unsupported(const char* kind, const char* reason) {
        Entity& entity = start(kind, Shape::text, false);
        if (entity.reason.empty()) {
            entity.reason = reason;
        }
    }

    // A dimension shows the anonymous block that its writer made of its lines, arrows and text,
    // in drawing coordinates; one without a block is not drawn.
    void dimension() {
        if (m_dimensionBlock.empty()) {
            unsupported("DIMENSION", "dimension without its block");
            return;
        }
        Entity& entity = start("DIMENSION", Shape::insert, false);
        entity.placement.block = m_dimensionBlock;
        // Its block is drawn where it was made: its base point stays where it is.
        const auto block = m_model.blocks.find(upper_case(m_dimensionBlock));
        if (block != m_model.blocks.end()) {
            entity.placement.at = block->second.base;
        }
    }

    template <typename Quad>
    void add_quad(const char* kind, const Quad& data, bool around, bool own_coordinates) {
        Entity& entity = start(kind, Shape::strip, own_coordinates);
        // Solids and traces list their corners in strip order already; faces go round.
        const int order[2][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}};
        for (int corner : order[around ? 1 : 0]) {
            entity.vertices.push_back({{data.x[corner], data.y[corner]}});
        }
    }

    void add_edge_arc(Conic arc, bool ccw, HatchLoop& loop) {
        if (!ccw) {
            // A clockwise edge runs from -angle1 to -angle2 round the mirrored conic.
            arc.v = -1.0 * arc.v;
        }
        flatten(arc, loop.edges.emplace_back());
    }

    void add_polyline_loop(const std::vector<std::vector<double>>& vertices, HatchLoop& loop) {
        const std::size_t count = vertices.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::vector<double>& here = vertices[i];
            const std::vector<double>& next = vertices[(i + 1) % count];
            if (here.size() < 2 || next.size() < 2) {
                loop.complete = false;
                return;
            }
            const Vec a{here[0], here[1]};
            const Vec b{next[0], next[1]};
            const double bulge = here.size() > 2 ? here[2] : 0.0;
            if (bulge != 0.0 && length(b - a) > 0.0) {
                flatten(bulge_arc(a, b, bulge), loop.points);
            } else {
                loop.points.push_back(a);
            }
        }
    }

    void close_open() {
        if (!m_open) {
            return;
        }
        Entity& entity = *m_open;
        m_open = nullptr;
        if (entity.shape == Shape::curve) {
            close_spline(entity);
        }
        for (HatchLoop& loop : entity.loops) {
            chain(loop.edges, loop.points);
            loop.edges.clear();
        }
    }

    void close_spline(Entity& entity) {
        std::vector<Vec> points;
        const std::vector<double> no_weights;
        if (!flatten_spline(m_spline.degree, m_spline.knots, m_spline.controls,
                            m_spline.rational ? m_spline.weights : no_weights, points)) {
            points = m_spline.fits.size() >= 2 ? m_spline.fits : m_spline.controls;
        }
        for (const Vec& point : points) {
            entity.vertices.push_back({point});
        }
        if (entity.vertices.size() < 2 && entity.reason.empty()) {
            entity.reason = "no control or fit points";
        }
    }

    Model& m_model;
    Block* m_block;
    Entity* m_open = nullptr;  // the entity whose vertices, points or edges are arriving
    SplineParts m_spline;
    std::string m_kind;
    std::string m_mtext;  // the chunks of the MTEXT value being read
    std::string m_dimensionBlock;
};

// One group of the file: its code and its value, and the line of its code.
struct Group {
    int code = 0;
    std::string_view value;
    long line = 0;
};

// Hands out the file's groups, two lines each.
class GroupReader {
public:
    explicit GroupReader(std::string_view text) : m_text(text) {}

    // False at the end of the text, or with `failure` set when the text is not groups.
    bool next(Group& group, ReadFailure& failure) {
        std::string_view code_line;
        if (!take_line(code_line)) {
            return false;
        }
        group.line = m_line;
        const std::string_view code = trim(code_line);
        const auto parsed = std::from_chars(code.data(), code.data() + code.size(), group.code);
        if (code.empty() || parsed.ec != std::errc() || parsed.ptr != code.data() + code.size()) {
            failure = {"line " + std::to_string(m_line) + ": group code '" +
                           std::string(code.substr(0, 40)) + "' is not a number",
                       m_line};
            return false;
        }
        std::string_view value_line;
        if (!take_line(value_line)) {
            failure = {"line " + std::to_string(m_line) + ": group code " +
                           std::to_string(group.code) + " has no value (the file is truncated)",
                       m_line};
            return false;
        }
        if (value_line.size() > DL_DXF_MAXLINE) {
            failure = {"line " + std::to_string(m_line) + ": a value longer than " +
                           std::to_string(DL_DXF_MAXLINE) + " characters",
                       m_line};
            return false;
        }
        group.value = trim(value_line);
        return true;
    }

    std::size_t remaining_bytes() const { return m_text.size() - m_position; }
    long line() const { return m_line; }

private:
    static std::string_view trim(std::string_view text) {
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) {
            return {};
        }
        const auto last = text.find_last_not_of(" \t\r");
        return text.substr(first, last - first + 1);
    }

    bool take_line(std::string_view& line) {
        if (m_position >= m_text.size()) {
            return false;
        }
        const std::size_t end = m_text.find('\n', m_position);
        const std::size_t stop = end == std::string_view::npos ? m_text.size() : end;
        line = m_text.substr(m_position, stop - m_position);
        m_position = stop == m_text.size() ? stop : stop + 1;
        ++m_line;
        return true;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
    long m_line = 0;
};

// The text as a stream for dxflib, without a copy.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(std::string_view text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// Entities whose head group claims how many vertices, knots, points, loops or edges follow;
// dxflib makes room for that many at once.
bool is_count(const std::string& entity, int code) {
    if (entity == "LWPOLYLINE") {
        return code == 90;
    }
    if (entity == "SPLINE") {
        return code == 72 || code == 73 || code == 74;
    }
    if (entity == "LEADER") {
        return code == 76;
    }
    if (entity == "HATCH") {
        return code == 91 || code == 93 || code == 95 || code == 96 || code == 97 || code == 98;
    }
    return false;
}

// Group-0 names that frame entities instead of being entities.
bool is_entity_name(std::string_view name) {
    static const std::set<std::string_view> framing = {"SECTION", "ENDSEC", "BLOCK", "ENDBLK",
                                                       "VERTEX",  "SEQEND", "EOF"};
    return !framing.contains(name);
}

// Every group goes through here, so that each claimed count is checked against what the file
// still holds (the smallest group takes four bytes) before dxflib sees it, and so that the
// entities dxflib passes over without a call are counted.
class Feeder {
public:
    Feeder(std::string_view text, Model& model, std::map<std::string, long>& unread)
        : m_text(text),
          m_reader(text),
          m_buffer(text),
          m_stream(&m_buffer),
          m_builder(model),
          m_unread(unread) {}

    bool run(ReadFailure& failure) {
        if (looks_binary()) {
            failure = {"line 1: binary DXF is not read; save the drawing as DXF text", 1};
            return false;
        }
        Group group;
        bool ended = false;
        while (m_reader.next(group, failure)) {
            if (!check_count(group, failure)) {
                return false;
            }
            if (!feed(group, failure)) {
                return false;
            }
            if (group.code == 0 && group.value == "EOF") {
                ended = true;
                break;
            }
        }
        if (!failure.message.empty()) {
            return false;
        }
        if (!ended) {
            failure = {"line " + std::to_string(m_reader.line()) +
                           ": the file ends before its EOF marker (truncated?)",
                       m_reader.line()};
            return false;
        }
        m_builder.finish();
        return true;
    }

private:
    // Binary DXF starts with a sentinel line that ends in a NUL byte.
    bool looks_binary() const { return m_text.substr(0, 32).find('\0') != std::string_view::npos; }

    bool check_count(const Group& group, ReadFailure& failure) {
        if (!is_count(m_entity, group.code)) {
            return true;
        }
        long claimed = 0;
        const auto parsed =
            std::from_chars(group.value.data(), group.value.data() + group.value.size(), claimed);
        const bool number =
            parsed.ec == std::errc() && parsed.ptr == group.value.data() + group.value.size();
        if (number && claimed >= 0 &&
            static_cast<unsigned long>(claimed) <= m_reader.remaining_bytes() / 4) {
            return true;
        }
        failure = {"line " + std::to_string(group.line) + ": " + m_entity + " claims " +
                       std::string(group.value.substr(0, 40)) + " items (group code " +
                       std::to_string(group.code) + ") that the rest of the file cannot hold",
                   group.line};
        return false;
    }

    bool feed(const Group& group, ReadFailure& failure) {
        if (group.code == 2 && m_entity == "DIMENSION") {
            m_builder.set_dimension_block(std::string(group.value));
        }
        if (group.code == 0) {
            m_builder.set_kind(m_entity);
        }
        try {
            m_dxf.readDxfGroups(m_stream, &m_builder);
        } catch (...) {
            failure = {
                "line " + std::to_string(group.line) + ": the DXF reader stopped on this group",
                group.line};
            return false;
        }
        if (group.code == 2 && m_awaitingName) {
            m_inEntities = group.value == "ENTITIES" || group.value == "BLOCKS";
            m_awaitingName = false;
        }
        if (group.code != 0) {
            return true;
        }
        m_builder.set_dimension_block({});
        // dxflib reports an entity when the next group 0 arrives.
        if (m_entityOpen && m_builder.entity_calls() == m_callsAtEntity) {
            m_unread[m_entity + ": not read by the DXF reader"] += 1;
        }
        m_entity = std::string(group.value);
        m_entityOpen = m_inEntities && is_entity_name(m_entity);
        m_callsAtEntity = m_builder.entity_calls();
        track_section(group);
        return true;
    }

    void track_section(const Group& group) {
        if (group.value == "ENDSEC") {
            m_inEntities = false;
            m_awaitingName = false;
        } else if (group.value == "SECTION") {
            m_awaitingName = true;
        }
    }

    std::string_view m_text;
    GroupReader m_reader;
    // dxflib reads the same two lines from this stream that the group reader has checked.
    TextBuffer m_buffer;
    std::istream m_stream;
    DL_Dxf m_dxf;
    ModelBuilder m_builder;
    std::map<std::string, long>& m_unread;
    std::string m_entity;       // the name of the last group 0
    bool m_entityOpen = false;  // it starts an entity that dxflib has yet to report
    long m_callsAtEntity = 0;
    bool m_inEntities = false;  // inside the BLOCKS or ENTITIES section
    bool m_awaitingName = false;
};

}  // namespace

bool read_model(std::string_view text, Model& model, std::map<std::string, long>& unread,
                ReadFailure& failure) {
    Feeder feeder(text, model, unread);
    return feeder.run(failure);
}

}  // namespace DL::dxf
