// Ellipse, EllipticalArc, EllipticalPie, ColorizedEllipse and their segment iterator.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>

#include "core/saturate_p.h"
#include "core/stream_buffer_p.h"
#include "core/stream_words_p.h"
#include "dl/display_list.h"
#include "dl/ellipses.h"
#include "dl/elliptical_points.h"
#include "dl/heap.h"
#include "drawables/device_transform_p.h"
#include "drawables/drawable_classes_p.h"

namespace DL {

namespace {

// 2π in single precision (6.2831855), a whole turn.
constexpr float kTwoPi = std::bit_cast<float>(0x40C90FDBu);
// 1/2π in single precision (0.15915494): turns in an angle.
constexpr float kOneOverTwoPi = std::bit_cast<float>(0x3E22F983u);
// −1/2π in single precision (−0.15915494). Its magnitude lies just below the exact value, so a
// whole ellipse for which 4√R is a whole number k gets k segments rather than k + 1.
constexpr float kMinusOneOverTwoPi = std::bit_cast<float>(0xBE22F983u);
// 2π − 0.01 in single precision (6.2731853): a span wider than this is treated as a whole turn,
// so that a range meant to close the ellipse does not miss directions to rounding.
constexpr float kAlmostWholeTurn = std::bit_cast<float>(0x40C8BDEFu);
// The fewest segments any ellipse gets: two still show where an arc starts, turns and ends.
constexpr int kMinimumSegments = 2;

Coord add_saturated(Coord a, Coord b) {
    return saturated(static_cast<double>(a) + b);
}

// The lower side of a bound: c − r, or the least coordinate when that leaves the 32-bit range.
// A negative radius would turn the box inside out; it bounds the whole axis instead.
Coord lower_side(Coord center, Coord radius) {
    const std::int64_t side = std::int64_t{center} - radius;
    return radius < 0 || side < Point::scalarMinimum ? Point::scalarMinimum
                                                     : static_cast<Coord>(side);
}

Coord upper_side(Coord center, Coord radius) {
    const std::int64_t side = std::int64_t{center} + radius;
    return radius < 0 || side > Point::scalarMaximum ? Point::scalarMaximum
                                                     : static_cast<Coord>(side);
}

// A centre stored at a 32-bit limit is a coordinate that was saturated on its way in, whose true
// place is unknown; such an ellipse is not drawn. Only the clipped draw needs to look: a group
// drawn unclipped lies inside the world box, away from the limits.
bool at_a_limit(Coord value) {
    return value == Point::scalarMinimum || value == Point::scalarMaximum;
}

}  // namespace

int Ellipse::_drawable_type_dummy;
int EllipticalArc::_drawable_type_dummy;
int EllipticalPie::_drawable_type_dummy;
int ColorizedEllipse::_drawable_type_dummy;

// --- Ellipse ----------------------------------------------------------------------------------

float Ellipse::start_angle() const {
    return 0.0f;
}

float Ellipse::end_angle() const {
    return kTwoPi;
}

void Ellipse::draw_through(DisplayList& list, const EllipseEntry& entry, bool round_radii,
                           const OL_RGB32* color_override) {
    OL_DCI_Point center;
    DeviceTransform(list).point(m_center, center);
    OL_DCI_Point radii;
    if (round_radii) {
        list.scale_to_screen(Point(m_xRadius, m_yRadius), radii);
    } else {
        list.scale_to_screen_truncated(Point(m_xRadius, m_yRadius), radii);
    }
    OL_Rendition* drawn_with = rendition(list);
    entry(drawn_with, center, radii, start_angle(), end_angle(), m_tilt, color_override);
}

// The outline goes to the clipped arc entry from both draws; only the clipped draw rounds the
// radii and refuses a centre at the limits of the plane.
void Ellipse::render(DisplayList& list, bool clipped) {
    if (clipped && (at_a_limit(m_center.x) || at_a_limit(m_center.y))) {
        return;
    }
    draw_through(list, list.draw_context()->actions().draw_dc_elliptical_arc.clipped, clipped,
                 nullptr);
}

void Ellipse::add_bounds(Bounds& box) const {
    const Coord radius = std::max(m_xRadius, m_yRadius);
    box.merge(Bounds(lower_side(m_center.x, radius), lower_side(m_center.y, radius),
                     upper_side(m_center.x, radius), upper_side(m_center.y, radius)));
}

bool Ellipse::same_shape(const Ellipse& other) const {
    return other.m_center == m_center && other.m_xRadius == m_xRadius &&
           other.m_yRadius == m_yRadius && other.m_tilt == m_tilt;
}

bool Ellipse::remove(Search& key) {
    return key.drawable_type == &_drawable_type_dummy &&
           same_shape(*static_cast<const Ellipse*>(key.drawable));
}

void* Ellipse::type() const {
    return &_drawable_type_dummy;
}

Drawable* Ellipse::clone() {
    return with_form_of_this(
        new Ellipse(m_pDisplayList, color.color(), m_center, m_xRadius, m_yRadius, m_tilt));
}

bool Ellipse::has_fixed_representation() const {
    return false;
}

bool Ellipse::supports_fast_vector_iterator() const {
    return false;
}

// An ellipse made without a list is broken into segments as if shown at scale 1.
PointTemplate<double> Ellipse::scale_of_list() const {
    return m_pDisplayList ? m_pDisplayList->screen_scale() : PointTemplate<double>(1.0, 1.0);
}

int Ellipse::get_vector_count() const {
    const PointTemplate<double> scale = scale_of_list();
    const double radius = std::max(m_xRadius * scale.x, m_yRadius * scale.y);
    const double span = static_cast<double>(end_angle()) - start_angle();
    const double turns_times_root = span * (4.0 * std::sqrt(radius)) * kMinusOneOverTwoPi;
    const double count = 1.0 - std::trunc(turns_times_root);
    // A negative or not-a-number radius or span gives no count at all: the fewest segments.
    if (!(count >= kMinimumSegments)) {
        return kMinimumSegments;
    }
    // Huge radii and spans (an infinite one too) stop at the bound, which keeps the point array
    // of an iterator to a few megabytes whatever a record holds.
    return count < kMostSegments ? static_cast<int>(count) : kMostSegments;
}

// The host samples the ellipse in a space stretched along x by sx/sy, where both axes have the
// same size on the device, so that the tilt turns the ellipse as the device actions draw it;
// the points are shrunk back afterwards.
void Ellipse::generateVectors(OL_DCI_Point*& points, int& count) const {
    const int point_count = get_vector_count() + 1;
    points = static_cast<OL_DCI_Point*>(
        OX_AllocateMemory(sizeof(OL_DCI_Point) * static_cast<std::size_t>(point_count)));
    if (!points) {
        count = 0;
        return;
    }
    count = point_count;
    const PointTemplate<double> scale = scale_of_list();
    const double stretch = scale.x / scale.y;
    const OL_DCI_Point radii{truncate_saturated(m_xRadius * stretch), m_yRadius, 0};
    OX_Generate_Elliptical_Points(OL_DCI_Point{0, 0, 0}, radii, start_angle(), end_angle(), m_tilt,
                                  count, points);
    const double shrink = 1.0 / stretch;
    for (int i = 0; i < count; ++i) {
        points[i].x = add_saturated(truncate_saturated(points[i].x * shrink), m_center.x);
        points[i].y = add_saturated(points[i].y, m_center.y);
    }
}

bool Ellipse::isWithinBounds(const OL_Vector& direction) const {
    if (end_angle() - start_angle() > kAlmostWholeTurn) {
        return true;
    }
    const float start = normalize_angle(start_angle() + m_tilt);
    const float end = normalize_angle(end_angle() + m_tilt);
    const float seen = normalize_angle(static_cast<float>(
        std::atan2(static_cast<double>(direction.y), static_cast<double>(direction.x))));
    if (start <= end) {
        return start <= seen && seen <= end;
    }
    // The range runs through 0; `seen` lies in [0, 2π).
    return start <= seen || seen <= end;
}

float Ellipse::normalize_angle(float angle) {
    // Such a float has no fraction left to keep (an infinity has none at all).
    if (angle - 1.0f == angle) {
        angle = 0.0f;
    }
    const double turns = static_cast<double>(angle) * kOneOverTwoPi;
    // An angle left here is below 2^25 in magnitude, so its whole turns (fewer than 2^24) are
    // exact as a float.
    const float whole_turns = static_cast<float>(std::trunc(turns));
    float normalized = (static_cast<float>(turns) - whole_turns) * kTwoPi;
    if (normalized < 0.0f) {
        normalized += kTwoPi;
    }
    // Rounding the turns to single precision may have made a whole one of them.
    if (normalized >= kTwoPi) {
        normalized -= kTwoPi;
    }
    return normalized;
}

DrawableVectorIterator* Ellipse::create_vector_iterator(bool) {
    auto* iterator = new DrawableVectorIteratorEllipse(this);
    // An iterator done from the start could not get its points.
    if (iterator && iterator->is_done()) {
        delete iterator;
        return nullptr;
    }
    return iterator;
}

DisplayListDebug& Ellipse::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<Ellipse>::dump_label) << level;
    return end_dump_line(out, debug, sizeof(Ellipse), 0);
}

bool Ellipse::serialize_record_out(KvFsStream* stream, DisplayList&) {
    RecordWriter out(stream);
    out.word(DrawableRow<Ellipse>::tag);
    out.signed_word(m_center.x);
    out.signed_word(m_center.y);
    out.signed_word(m_xRadius);
    out.signed_word(m_yRadius);
    out.real32(m_tilt);
    out.real32(m_reserved);
    return true;
}

// A record carries no list: the ellipse takes the one reading it, whose scale its segments will
// follow.
bool Ellipse::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    m_pDisplayList = &list;
    unsigned char bytes[6 * 4];  // the six values in one read
    if (!read_bytes(stream, bytes, sizeof bytes)) {
        return false;
    }
    m_center.x = static_cast<Coord>(word_at(bytes));
    m_center.y = static_cast<Coord>(word_at(bytes + 4));
    m_xRadius = static_cast<std::int32_t>(word_at(bytes + 8));
    m_yRadius = static_cast<std::int32_t>(word_at(bytes + 12));
    m_tilt = std::bit_cast<float>(word_at(bytes + 16));
    m_reserved = std::bit_cast<float>(word_at(bytes + 20));
    return true;
}

// --- EllipticalArc ----------------------------------------------------------------------------

float EllipticalArc::start_angle() const {
    return m_startAngle;
}

float EllipticalArc::end_angle() const {
    return m_endAngle;
}

bool EllipticalArc::same_arc(const EllipticalArc& other) const {
    return same_shape(other) && other.m_startAngle == m_startAngle &&
           other.m_endAngle == m_endAngle;
}

// EllipticalPie shares this test; type() tells the two classes apart.
bool EllipticalArc::remove(Search& key) {
    return key.drawable_type == type() &&
           same_arc(*static_cast<const EllipticalArc*>(key.drawable));
}

void* EllipticalArc::type() const {
    return &_drawable_type_dummy;
}

Drawable* EllipticalArc::clone() {
    return with_form_of_this(new EllipticalArc(m_pDisplayList, color.color(), m_center, m_xRadius,
                                               m_yRadius, m_tilt, m_startAngle, m_endAngle));
}

DisplayListDebug& EllipticalArc::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<EllipticalArc>::dump_label) << level;
    return end_dump_line(out, debug, sizeof(EllipticalArc), 0);
}

bool EllipticalArc::serialize_record_out(KvFsStream* stream, DisplayList& list) {
    RecordWriter out(stream);
    out.word(DrawableRow<EllipticalArc>::tag);
    out.real32(m_startAngle);
    out.real32(m_endAngle);
    return Ellipse::serialize_record_out(stream, list);
}

// The inner ellipse tag only repeats what the outer tag said; it is skipped unexamined.
bool EllipticalArc::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    unsigned char bytes[3 * 4];  // both angles and the inner tag in one read
    if (!read_bytes(stream, bytes, sizeof bytes)) {
        return false;
    }
    m_startAngle = std::bit_cast<float>(word_at(bytes));
    m_endAngle = std::bit_cast<float>(word_at(bytes + 4));
    return Ellipse::serialize_record_in(stream, list);
}

// --- EllipticalPie ----------------------------------------------------------------------------

void EllipticalPie::render(DisplayList& list, bool clipped) {
    draw_through(list, list.draw_context()->actions().draw_dc_ellipse.entry(clipped), clipped,
                 nullptr);
}

void* EllipticalPie::type() const {
    return &_drawable_type_dummy;
}

Drawable* EllipticalPie::clone() {
    return with_form_of_this(new EllipticalPie(m_pDisplayList, color.color(), m_center, m_xRadius,
                                               m_yRadius, m_tilt, m_startAngle, m_endAngle));
}

DisplayListDebug& EllipticalPie::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<EllipticalPie>::dump_label) << level;
    return end_dump_line(out, debug, sizeof(EllipticalPie), 0);
}

bool EllipticalPie::serialize_record_out(KvFsStream* stream, DisplayList& list) {
    write_word(stream, DrawableRow<EllipticalPie>::tag);
    return EllipticalArc::serialize_record_out(stream, list);
}

// The inner arc tag is skipped unexamined, as the arc skips its own inner tag.
bool EllipticalPie::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    std::uint32_t inner_tag = 0;
    return read_word(stream, inner_tag) && EllipticalArc::serialize_record_in(stream, list);
}

// --- ColorizedEllipse -------------------------------------------------------------------------

void ColorizedEllipse::render(DisplayList& list, bool clipped) {
    const OL_Device_Actions& actions = list.draw_context()->actions();
    const auto& action = m_bOutline ? actions.draw_dc_elliptical_arc : actions.draw_dc_ellipse;
    draw_through(list, action.entry(clipped), clipped, &m_color);
}

bool ColorizedEllipse::remove(Search& key) {
    if (key.drawable_type != &_drawable_type_dummy) {
        return false;
    }
    const auto* pattern = static_cast<const ColorizedEllipse*>(key.drawable);
    return same_arc(*pattern) && pattern->m_bOutline == m_bOutline && pattern->m_color == m_color;
}

void* ColorizedEllipse::type() const {
    return &_drawable_type_dummy;
}

Drawable* ColorizedEllipse::clone() {
    return with_form_of_this(new ColorizedEllipse(m_pDisplayList, color.color(), m_center,
                                                  m_xRadius, m_yRadius, m_tilt, m_startAngle,
                                                  m_endAngle, m_color, m_bOutline));
}

DisplayListDebug& ColorizedEllipse::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<ColorizedEllipse>::dump_label) << level;
    return end_dump_line(out, debug, sizeof(ColorizedEllipse), 0);
}

bool ColorizedEllipse::serialize_record_out(KvFsStream*, DisplayList&) {
    return false;
}

bool ColorizedEllipse::serialize_record_in(KvFsStream*, DisplayList&) {
    return false;
}

// --- DrawableVectorIteratorEllipse ------------------------------------------------------------

DrawableVectorIteratorEllipse::DrawableVectorIteratorEllipse(Ellipse* walked) : m_pEllipse(walked) {
    initialize(walked);
    m_count = walked->get_vector_count();
    get_vector(0);
}

DrawableVectorIteratorEllipse::~DrawableVectorIteratorEllipse() {
    OX_ReleaseMemory(m_pPoints);
}

void DrawableVectorIteratorEllipse::get_vector(int i) {
    if (i == 0 && !m_pPoints) {
        int generated = 0;
        m_pEllipse->generateVectors(m_pPoints, generated);
    }
    if (!m_pPoints || i < 0 || i >= m_count) {
        done = true;
        return;
    }
    done = false;
    current.start = Point(m_pPoints[i].x, m_pPoints[i].y);
    current.end = Point(m_pPoints[i + 1].x, m_pPoints[i + 1].y);
}

Vector* DrawableVectorIteratorEllipse::next() {
    if (m_index + 1 >= m_count) {
        done = true;
        m_index = m_count;
        return nullptr;
    }
    get_vector(++m_index);
    return current_vector();
}

Vector* DrawableVectorIteratorEllipse::prev() {
    if (m_index == 0) {
        done = true;
        return nullptr;
    }
    get_vector(--m_index);
    return current_vector();
}

}  // namespace DL
