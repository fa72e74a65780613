// Extents and drawables from the geometry of a build.
#include "sinks_p.h"

#include <algorithm>
#include <cmath>

#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipse.h"
#include "dl/image.h"
#include "dl/lines.h"
#include "dl/text.h"
#include "records_p.h"

namespace DL::dxf {

namespace {

// The plane's edge values mean "off the plane" to some drawables; keep one unit inside.
constexpr double kPlaneLimit = 2147483646.0;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, then clamps: 3e9 and positive
// infinity both become 2147483646. NaN has to be caught first, because it passes through the clamp
// unchanged and converting it to an integer is undefined.
Coord list_coordinate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<Coord>(std::clamp(std::round(value), -kPlaneLimit, kPlaneLimit));
}

// The sign is dropped before rounding, so -2.5 gives 3; a length under one half becomes 0.
Coord list_length(double value) {
    return list_coordinate(std::abs(value));
}

}  // namespace

Point list_point(Vec at) {
    return Point(list_coordinate(at.x), list_coordinate(at.y));
}

// A point with either coordinate infinite or NaN is dropped whole, so one bad vertex cannot spoil
// the box for the rest.
void ExtentSink::merge(Vec point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        return;
    }
    // The box starts inverted, min (1, 1) and max (0, 0), which is what empty() tests. The first
    // point must replace both corners, or those starting values would count as geometry: (5, 7)
    // gives min = max = (5, 7), and then (2, 9) gives min (2, 7) and max (5, 9).
    if (empty()) {
        m_min = m_max = point;
        return;
    }
    m_min = {std::min(m_min.x, point.x), std::min(m_min.y, point.y)};
    m_max = {std::max(m_max.x, point.x), std::max(m_max.y, point.y)};
}

// The budget is charged after the merge, so the points of a refused call are already in the box.
// Points that merge drops are charged too.
bool ExtentSink::take(const std::vector<Vec>& points) {
    for (const Vec& point : points) {
        merge(point);
    }
    return m_budget.spend(points.size());
}

bool ExtentSink::line(const Appearance&, const std::vector<Vec>& points) {
    return take(points);
}

// An arc of a large circle may be a small part of a drawing: the extents follow the arc.
bool ExtentSink::ellipse(const Appearance&, const AxisEllipse& ellipse) {
    std::vector<Vec> points;
    flatten(ellipse, points);
    return take(points);
}

bool ExtentSink::dot(const Appearance&, Vec at) {
    return take({at});
}

bool ExtentSink::strip(const Appearance&, const std::vector<Vec>& points) {
    return take(points);
}

bool ExtentSink::area(const Appearance&, const std::vector<Vec>& outline) {
    return take(outline);
}

bool ExtentSink::segments(const Appearance&, const std::vector<Vec>& ends) {
    return take(ends);
}

// Only the corners matter here, so a text costs four points however long it is.
bool ExtentSink::text(const Appearance&, const std::u16string&, Vec, double, double,
                      const Vec (&corners)[4], const std::string&) {
    return take({corners[0], corners[1], corners[2], corners[3]});
}

bool ExtentSink::image(const Appearance&, const Vec (&corners)[4], OL_Image*) {
    return take({corners[0], corners[1], corners[2], corners[3]});
}

// Extents are measured with every insert flattened; an instance only adds its box.
bool ExtentSink::instance(const Appearance&, Drawable* instance) {
    // The sink owns the instance it is given: the box is read first, then the instance is deleted,
    // and the caller must not use it afterwards.
    Bounds box = Bounds::empty();
    instance->add_bounds(box);
    delete instance;
    return take({{static_cast<double>(box.min.x), static_cast<double>(box.min.y)},
                 {static_cast<double>(box.max.x), static_cast<double>(box.max.y)}});
}

// The list, palette and budget are held by reference and must outlive the sink.
DrawableSink::DrawableSink(DisplayList& list, Palette& palette, int unit_exponent, Budget& budget)
    : m_list(list), m_palette(palette), m_unitExponent(unit_exponent), m_budget(budget) {}

// Commit empties m_staged, so this deletes only drawables that were never offered to the list.
DrawableSink::~DrawableSink() {
    for (const Staged& staged : m_staged) {
        delete staged.drawable;
    }
}

// Keeps the order and the count: neighbours that round to the same list point both stay.
std::vector<Point> DrawableSink::points_of(const std::vector<Vec>& points) const {
    std::vector<Point> converted;
    converted.reserve(points.size());
    for (const Vec& point : points) {
        converted.push_back(list_point(point));
    }
    return converted;
}

// Takes ownership of the drawable whatever the outcome: when the budget refuses, it is deleted
// here and the caller gets false. Shapes without a point list leave the count at 0 and so ask the
// budget for nothing.
bool DrawableSink::keep(FormDrawable* drawable, const Appearance& look, std::size_t points) {
    if (!drawable || !m_budget.spend(points)) {
        delete drawable;
        return false;
    }
    drawable->palettize(m_palette.rendition(look.color, look.weight, m_unitExponent));
    // These bounds are stored with the drawable, and commit later hands them to the list as they
    // are.
    Bounds bounds = Bounds::empty();
    drawable->add_bounds(bounds);
    m_staged.push_back(
        {drawable, bounds, look.layer, look.entity, look.to_sink, look.weight, look.hidden});
    return true;
}

// PointList can be any class built from a colour, a count, a point array and a heap. The list's
// own heap serves both the allocation and the constructor. The budget is charged for the converted
// points, so a strip folded to a triangle costs three, not four.
template <typename PointList>
bool DrawableSink::keep_points(const Appearance& look, const std::vector<Point>& points) {
    OlvaneHeap* heap = m_list.heap();
    return keep(new (heap)
                    PointList(look.color, static_cast<int>(points.size()), points.data(), heap),
                look, points.size());
}

bool DrawableSink::line(const Appearance& look, const std::vector<Vec>& points) {
    return keep_points<Polyline>(look, points_of(points));
}

bool DrawableSink::ellipse(const Appearance& look, const AxisEllipse& ellipse) {
    const Point center = list_point(ellipse.center);
    const Coord x_radius = list_length(ellipse.x_radius);
    const Coord y_radius = list_length(ellipse.y_radius);
    const auto tilt = static_cast<float>(ellipse.tilt);
    OlvaneHeap* heap = m_list.heap();
    if (ellipse.whole) {
        return keep(new (heap) Ellipse(&m_list, look.color, center, x_radius, y_radius, tilt),
                    look);
    }
    return keep(new (heap) EllipticalArc(&m_list, look.color, center, x_radius, y_radius, tilt,
                                         static_cast<float>(ellipse.start),
                                         static_cast<float>(ellipse.end)),
                look);
}

bool DrawableSink::dot(const Appearance& look, Vec at) {
    return keep(new (m_list.heap()) Dot(look.color, list_point(at)), look);
}

bool DrawableSink::strip(const Appearance& look, const std::vector<Vec>& points) {
    // Converted before the corners are compared, so the test sees rounded points: last corners at
    // (10.2, 5) and (9.8, 5) both become (10, 5) and leave a triangle.
    std::vector<Point> converted = points_of(points);
    // A quad whose last two corners meet is a triangle.
    if (converted.size() == 4 && converted[2] == converted[3]) {
        converted.pop_back();
    }
    return keep_points<Polytriangle>(look, converted);
}

// Fills have no line weight: a hatch keeps its colour and needs no rendition.
bool DrawableSink::area(const Appearance& look, const std::vector<Vec>& outline) {
    return keep_points<Hatch>(look, points_of(outline));
}

bool DrawableSink::segments(const Appearance& look, const std::vector<Vec>& ends) {
    return keep_points<Polysegment>(look, points_of(ends));
}

bool DrawableSink::text(const Appearance& look, const std::u16string& characters, Vec start,
                        double angle, double em, const Vec (&corners)[4], const std::string& face) {
    // A face's font is described once, on its first text, and found by name after that.
    auto font = m_fonts.find(face);
    if (font == m_fonts.end()) {
        OL_Font_Description description;
        description.set_face_name(face);
        font = m_fonts.emplace(face, OL_Font::described_by(description)).first;
    }
    // The box comes from rounded corners, while the start point goes to the drawable as doubles
    // and keeps its fraction.
    Bounds bounds = Bounds::empty();
    for (const Vec& corner : corners) {
        bounds.merge(list_point(corner));
    }
    // The count is in UTF-16 units, so a surrogate pair counts as two.
    const std::vector<unsigned short> units(characters.begin(), characters.end());
    auto* text = new (m_list.heap())
        Text(look.color, font->second, PointTemplate<double>(start.x, start.y), units.data(),
             static_cast<int>(units.size()), em, angle, bounds, &m_list, true);
    return keep(text, look);
}

// An image fills the box of its corners; the host places it upright.
bool DrawableSink::image(const Appearance& look, const Vec (&corners)[4], OL_Image* image) {
    // Corners of a turned image give the upright box around them: (5, 0), (10, 5), (5, 10) and (0,
    // 5) make (0, 0) to (10, 10).
    Bounds box = Bounds::empty();
    for (const Vec& corner : corners) {
        box.merge(list_point(corner));
    }
    return keep(new (m_list.heap()) Image(look.color, box, image), look);
}

bool DrawableSink::instance(const Appearance& look, Drawable* instance) {
    // The cast is unchecked: the instance must really be a FormDrawable. Null stays null, and keep
    // answers it with false.
    return keep(static_cast<FormDrawable*>(instance), look);
}

namespace {

// Characters are measured this many device units to the em.
constexpr float kMeasuredEm = 1000.0f;

}  // namespace

MeasuredAdvances::MeasuredAdvances(OL_Text_Context& context)
    : m_context(&context), m_rendition(new OL_Rendition) {
    // Height, rotation and scale are set once for every measurement; only the font changes from
    // call to call.
    m_rendition->set_text_height(kMeasuredEm, true);
    m_rendition->set_text_rotation(0.0f, true);
    m_rendition->set_text_scale(1.0f, true);
}

MeasuredAdvances::~MeasuredAdvances() {
    delete m_rendition;
}

// Sums one advance per UTF-16 unit, so the halves of a surrogate pair are measured separately.
// Empty text gives 0.
double MeasuredAdvances::ems(const std::u16string& text, const std::string& face) {
    double total = 0.0;
    for (const char16_t code : text) {
        total += character(code, face);
    }
    return total;
}

// A hit in m_ems returns without touching the rendition or the context.
double MeasuredAdvances::character(char16_t code, const std::string& face) {
    const auto known = m_ems.find({face, code});
    if (known != m_ems.end()) {
        return known->second;
    }
    // A face new to this object is realized in the context once, before anything is measured with
    // it.
    auto font = m_fonts.find(face);
    if (font == m_fonts.end()) {
        OL_Font_Description description;
        description.set_face_name(face);
        font = m_fonts.emplace(face, OL_Font::described_by(description)).first;
        m_context->realize_font(font->second);
    }
    m_rendition->set_text_font(font->second, true);
    const unsigned short unit = code;
    // Starts at zero, so a measurement that fills in nothing yields an advance of 0, which is then
    // remembered like any other.
    OL_Point corners[4] = {};
    const OL_DCI_Point origin{};
    m_context->measure_unicode_text(m_rendition, origin, &unit, 1, corners, nullptr);
    // The advance is the distance from corner 0 to corner 1 over the em height: corners 556 units
    // apart give 0.556 em.
    const double ems =
        std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y) / kMeasuredEm;
    m_ems.emplace(std::make_pair(face, code), ems);
    return ems;
}

// The refused count restarts at 0 on each call and does not add up over several commits.
std::vector<DrawableSink::Added> DrawableSink::commit(long& refused) {
    std::vector<Added> added;
    added.reserve(m_staged.size());
    refused = 0;
    for (Staged& staged : m_staged) {
        // When the list accepts, the drawable is the list's and the returned entry only points to
        // it; when it refuses, the drawable is still the sink's to delete.
        if (m_list.add(staged.drawable, staged.bounds)) {
            added.push_back({staged.drawable, std::move(staged.layer), staged.entity,
                             staged.to_sink, staged.weight, staged.hidden});
        } else {
            delete staged.drawable;
            ++refused;
        }
    }
    // Without this the destructor would delete drawables the list now holds, and delete the
    // refused ones twice. The sink can then stage a new batch, with its fonts kept.
    m_staged.clear();
    return added;
}

}  // namespace DL::dxf
