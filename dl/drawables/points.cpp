// Polydot, Polymarker and RowOfDots.
#include "dl/points.h"

#include <algorithm>
#include <ostream>

#include "dl/display_list.h"
#include "dl/rendition.h"
#include "drawables/device_transform_p.h"
#include "drawables/drawable_classes_p.h"
#include "drawables/drawing_p.h"

namespace DL {

// Draws sets of dots, sets of markers, and evenly spaced rows of dots. The first two store their
// points through Polything and convert them in one batch for rendering, while a row stores only
// its origin, step and count and works out each position when asked. Dots go out one by one, but
// markers go to the context in a single call. The statics' addresses mark the types, so that
// remove casts a key only once its class is known.
int Polydot::_drawable_type_dummy;
int Polymarker::_drawable_type_dummy;
int RowOfDots::_drawable_type_dummy;

Polydot::Polydot(OL_RGB32 color_word, int point_count, const Point* source, OlvaneHeap* heap)
    : Polything(color_word, point_count, source, heap) {}

bool Polydot::remove(Search& key) {
    return matches_points(key, &_drawable_type_dummy);
}

void* Polydot::type() const {
    return &_drawable_type_dummy;
}

Drawable* Polydot::clone() {
    return checked_copy(new Polydot(color.color(), count, points), count);
}

Drawable* Polydot::partial_clone(int first, int n) {
    // Here n counts dots, so the last index needed is first + n - 1: first = 2 with n = 3 copies
    // points 2 to 4. The 64-bit sum cannot overflow before the check.
    if (n < 0 || !holds_points(first, static_cast<std::int64_t>(first) + n - 1)) {
        return nullptr;
    }
    return checked_copy(new Polydot(color.color(), n, points + first), n, CopyKind::partial);
}

int Polydot::get_vector_count() const {
    return count;
}

bool Polydot::get_vector(int index, Vector& segment) const {
    if (index < 0 || index >= count) {
        return false;
    }
    // A dot is reported as a segment of zero length, so the vector count equals the number of
    // points rather than one less.
    segment.start = segment.end = points[index];
    return true;
}

DrawableVectorIterator* Polydot::create_vector_iterator(bool unused) {
    // Polything's iterator would join neighbouring dots into segments, so the general Drawable
    // iterator is used.
    return Drawable::create_vector_iterator(unused);
}

DisplayListDebug& Polydot::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, palettized_prefix())
        << DrawableRow<Polydot>::dump_label << level << ", points = " << count << ", ";
    write_appearance(out);
    return end_dump_line(out, debug, sizeof(Polydot), point_bytes());
}

void Polydot::render(DisplayList& list, bool clipped) {
    DevicePoints buffer(count);
    OL_DCI_Point* device = buffer.data();
    if (!device || count < 1) {
        return;
    }
    // Neighbouring dots that land on the same pixel are merged, so the loop below must run over
    // kept rather than count.
    const int kept = DeviceTransform(list).unique_points(count, points, device);
    OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
    // The shape depends on the list and the rendition, not on the dot, so it is settled once
    // before the loop.
    const bool squares = list.square_wide_points() && drawn_with->line_weight() >= 2;
    // The dots are drawn from last to first.
    for (int i = kept - 1; i >= 0; --i) {
        if (squares) {
            draw_square_point(list, drawn_with, device[i]);
        } else {
            draw_dot_point(list, drawn_with, device[i], clipped);
        }
    }
}

bool Polydot::serialize_record_out(KvFsStream* stream, DisplayList&) {
    return write_record(stream, DrawableRow<Polydot>::tag);
}

bool Polydot::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    return read_points(stream, list);
}

Polymarker::Polymarker(OL_RGB32 color_word, int point_count, const Point* source, OlvaneHeap* heap)
    : Polything(color_word, point_count, source, heap) {}

bool Polymarker::remove(Search& key) {
    if (key.drawable_type != &_drawable_type_dummy) {
        return false;
    }
    const auto* pattern = static_cast<const Polymarker*>(key.drawable);
    // Unlike dots and lines, markers must agree in colour as well as in points to match.
    return same_points(*pattern) && pattern->color == color;
}

void* Polymarker::type() const {
    return &_drawable_type_dummy;
}

Drawable* Polymarker::clone() {
    return checked_copy(new Polymarker(color.color(), count, points), count);
}

DisplayListDebug& Polymarker::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<Polymarker>::dump_label)
        << level << ", points = " << count;
    return end_dump_line(out, debug, sizeof(Polymarker), point_bytes());
}

void Polymarker::render(DisplayList& list, bool clipped) {
    DevicePoints buffer(count);
    OL_DCI_Point* device = buffer.data();
    if (!device || count < 1) {
        return;
    }
    // No points are merged here, so the action receives exactly count markers, even where several
    // share a pixel.
    DeviceTransform(list).points(count, points, device);
    OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
    list.draw_context()->actions().draw_dc_polymarker.entry(clipped)(drawn_with, count, device);
}

RowOfDots::RowOfDots(OL_RGB32 color_word, const Point& first_dot, const Point& dot_step, int dots)
    : FormDrawable(color_word), origin(first_dot), step(dot_step), dot_count(dots) {}

Point RowOfDots::dot(int i) const {
    const auto along = [i](Coord start, Coord offset) {
        // The product and sum are formed in 64 bits, where they fit for any 32-bit inputs, then
        // clamped to the coordinate range. With start 2147483000, offset 1000 and i = 1 the value
        // 2147484000 becomes 2147483647 instead of wrapping round.
        const std::int64_t value = start + static_cast<std::int64_t>(i) * offset;
        return static_cast<Coord>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    };
    return Point(along(origin.x, step.x), along(origin.y, step.y));
}

void RowOfDots::add_bounds(Bounds& box) const {
    // An empty row must leave the box alone, since its origin is not a drawn dot.
    if (dot_count < 1) {
        return;
    }
    box.merge(origin);
    // Each coordinate moves in one direction along the row, so the two end dots bound all those
    // between. Origin (0,0), step (10,-5) and four dots give a last dot at (30,-15).
    box.merge(dot(dot_count - 1));
}

bool RowOfDots::remove(Search& key) {
    if (key.drawable_type != &_drawable_type_dummy) {
        return false;
    }
    const auto* pattern = static_cast<const RowOfDots*>(key.drawable);
    // A row is matched by its stored geometry; the colour is not compared.
    return pattern->dot_count == dot_count && pattern->origin == origin && pattern->step == step;
}

void* RowOfDots::type() const {
    return &_drawable_type_dummy;
}

Drawable* RowOfDots::clone() {
    return with_form_of_this(new RowOfDots(color.color(), origin, step, dot_count));
}

DisplayListDebug& RowOfDots::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<RowOfDots>::dump_label) << level;
    return end_dump_line(out, debug, sizeof(RowOfDots), 0);
}

void RowOfDots::render(DisplayList& list, bool clipped) {
    OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
    const DeviceTransform transform(list);
    for (int i = 0; i < dot_count; ++i) {
        OL_DCI_Point device;
        // Each position is computed from the origin and converted by itself, so no rounding builds
        // up along the row. Dots that share a pixel are each drawn, and a count below one draws
        // none.
        transform.point(dot(i), device);
        draw_dot_point(list, drawn_with, device, clipped);
    }
}

}  // namespace DL
