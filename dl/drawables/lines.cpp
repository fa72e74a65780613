// Polyline, GouraudPolyline and Polysegment.
#include "dl/lines.h"

#include <cstring>
#include <ostream>

#include "dl/display_list.h"
#include "dl/heap.h"
#include "dl/rendition.h"
#include "drawables/device_transform_p.h"
#include "drawables/drawable_classes_p.h"
#include "drawables/drawing_p.h"

namespace DL {

namespace {

// A full turn in single precision, as the host receives it for a circular dot.
constexpr float kFullTurn = 6.2831855f;

}  // namespace

// Draws connected lines, lines with a colour for each point, and separate segments, all over the
// point array kept by Polything. Rendering converts the points to device coordinates, obtains a
// rendition and calls the context's clipped or unclipped draw action. Where neighbouring points
// merge in device space, a plain line or segment that shrinks to one pixel is drawn as a dot,
// square or ellipse instead. The address of each static here serves as its class's type mark,
// which remove compares before it looks at a key's points.
int Polyline::_drawable_type_dummy;
int GouraudPolyline::_drawable_type_dummy;
int Polysegment::_drawable_type_dummy;

Polyline::Polyline(OL_RGB32 color_word, int point_count, const Point* source, OlvaneHeap* heap)
    : Polything(color_word, point_count, source, heap) {}

bool Polyline::remove(Search& key) {
    // Matching rests on the type mark and the points; the colour plays no part.
    return matches_points(key, &_drawable_type_dummy);
}

void* Polyline::type() const {
    return &_drawable_type_dummy;
}

Drawable* Polyline::clone() {
    return checked_copy(new Polyline(color.color(), count, points), count);
}

Drawable* Polyline::partial_clone(int first, int n) {
    // Here n counts segments, and n segments need n + 1 points: first = 2 with n = 3 copies points
    // 2 to 5, four in all. The sum is made in 64 bits so that large arguments cannot overflow
    // before the range is checked.
    if (n < 0 || !holds_points(first, static_cast<std::int64_t>(first) + n)) {
        return nullptr;
    }
    return checked_copy(new Polyline(color.color(), n + 1, points + first), n + 1,
                        CopyKind::partial);
}

DisplayListDebug& Polyline::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    // This line shows the colour and end points where the others show the level.
    begin_dump_line(out, level, palettized_prefix()) << DrawableRow<Polyline>::dump_word;
    write_appearance(out) << ", points = " << count << ", ";
    // With no points the array pointer is null, so the ends may be read only when count is
    // positive.
    if (count > 0) {
        const Point& first = points[0];
        const Point& last = points[count - 1];
        out << "(" << first.x << "," << first.y << ")x(" << last.x << "," << last.y << ")";
    } else {
        out << "(no points)";
    }
    return end_dump_line(out, debug, sizeof(Polyline), point_bytes());
}

namespace {

// Draws a line's `kept` distinct device points: a polyline, or a dot (a square when wide and the
// list asks for squares) when they all fell on one pixel.
inline void draw_line_points(Polyline& line, DisplayList& list, bool clipped, int kept,
                             const OL_DCI_Point* device) {
    OL_Rendition* drawn_with = FormDrawing::rendition(line, list);
    // A count of one means the whole line merged into a single device point, which a polyline
    // could not show.
    if (kept != 1) {
        list.draw_context()->actions().draw_dc_polyline.entry(clipped)(drawn_with, kept, device);
    } else if (list.square_wide_points() && drawn_with->line_weight() > 1) {
        draw_square_point(list, drawn_with, device[0]);
    } else {
        draw_dot_point(list, drawn_with, device[0], clipped);
    }
}

// A line of any count, through a buffer that may come from the heap: out of the way of the
// two-point lines, whose draw then needs no large stack frame.
[[gnu::noinline]] void draw_any_line(Polyline& line, DisplayList& list, bool clipped) {
    DevicePoints buffer(line.count);
    OL_DCI_Point* device = buffer.data();
    // Turning away an empty line here means device[0] holds a converted point whenever the drawing
    // code reads it.
    if (!device || line.count < 1) {
        return;
    }
    draw_line_points(line, list, clipped,
                     DeviceTransform(list).unique_points(line.count, line.points, device), device);
}

}  // namespace

void Polyline::render(DisplayList& list, bool clipped) {
    // Most lines of a drawing have two points: converted with their count known, into a buffer
    // of two.
    if (count == 2) {
        OL_DCI_Point device[2];
        draw_line_points(*this, list, clipped,
                         DeviceTransform(list).unique_points(2, points, device), device);
        return;
    }
    draw_any_line(*this, list, clipped);
}

bool Polyline::serialize_record_out(KvFsStream* stream, DisplayList&) {
    // The record is the tag, the count, then x and y of each point. The reading side starts at the
    // count, so its caller must already have consumed the tag.
    return write_record(stream, DrawableRow<Polyline>::tag);
}

bool Polyline::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    return read_points(stream, list);
}

GouraudPolyline::GouraudPolyline(OL_RGB32 color_word, int point_count, const Point* source,
                                 const OL_RGB32* point_colors)
    : Polyline(color_word, point_count, source, nullptr), colors(nullptr) {
    // The base leaves count at zero when it was given no points or could not allocate them; there
    // are then no colours to copy.
    if (count < 1) {
        return;
    }
    colors = copy_to_heap(point_colors, count);
    // Dropping the points as well keeps the two arrays in step: a positive count always comes with
    // a colour for each point, and render relies on that.
    if (!colors) {
        drop_points();
    }
}

GouraudPolyline::~GouraudPolyline() {
    OX_ReleaseMemory(colors);
}

bool GouraudPolyline::remove(Search& key) {
    // Passing this class's own mark keeps a plain Polyline with the same points from matching. The
    // colours of the points are not compared.
    return matches_points(key, &_drawable_type_dummy);
}

void* GouraudPolyline::type() const {
    return &_drawable_type_dummy;
}

Drawable* GouraudPolyline::clone() {
    // The constructor falls back to zero points when memory runs out, so the count passed beside
    // the copy tells checked_copy how many it should hold.
    return checked_copy(new GouraudPolyline(color.color(), count, points, colors), count);
}

DisplayListDebug& GouraudPolyline::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<GouraudPolyline>::dump_label)
        << level << ", points = " << count;
    return end_dump_line(out, debug, sizeof(GouraudPolyline),
                         point_bytes() + static_cast<std::size_t>(count) * sizeof(OL_RGB32));
}

void GouraudPolyline::render(DisplayList& list, bool clipped) {
    DevicePoints buffer(count);
    OL_DCI_Point* device = buffer.data();
    if (!device || count < 1) {
        return;
    }
    // Points that share a pixel are kept here, unlike in a plain line. The colours are matched to
    // points by index, so dropping point 2 of 4 would shift the colours of those after it.
    DeviceTransform(list).points(count, points, device);
    OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
    list.draw_context()->actions().draw_dc_gouraud_polyline.entry(clipped)(drawn_with, count,
                                                                           device, colors);
}

bool GouraudPolyline::serialize_record_out(KvFsStream*, DisplayList&) {
    // This class has no record form: nothing is written, and the false result says so.
    return false;
}

bool GouraudPolyline::serialize_record_in(KvFsStream*, DisplayList&) {
    return false;
}

Polysegment::Polysegment(OL_RGB32 color_word, int point_count, const Point* source,
                         OlvaneHeap* heap)
    : Polything(color_word, point_count, source, heap) {}

bool Polysegment::remove(Search& key) {
    return matches_points(key, &_drawable_type_dummy);
}

void* Polysegment::type() const {
    return &_drawable_type_dummy;
}

Drawable* Polysegment::clone() {
    return checked_copy(new Polysegment(color.color(), count, points), count);
}

Drawable* Polysegment::partial_clone(int first, int n) {
    // Both arguments count segments, each two points long: first = 1 with n = 2 needs points 2 to
    // 5 and copies four from points + 2. The LL constants make the doubling 64-bit, so the range
    // check sees the true indexes before any pointer is formed.
    if (n < 0 || !holds_points(2LL * first, 2LL * first + 2LL * n - 1)) {
        return nullptr;
    }
    return checked_copy(new Polysegment(color.color(), 2 * n, points + 2 * first), 2 * n,
                        CopyKind::partial);
}

int Polysegment::get_vector_count() const {
    // The division drops an unpaired last point: five points make two segments.
    return count / 2;
}

bool Polysegment::get_vector(int index, Vector& segment) const {
    if (index < 0 || index >= count / 2) {
        return false;
    }
    // Segments do not share points: index 1 takes points 2 and 3.
    segment.start = points[2 * index];
    segment.end = points[2 * index + 1];
    return true;
}

DrawableVectorIterator* Polysegment::create_vector_iterator(bool unused) {
    // Polything's iterator pairs each point with the next, which would also walk the gaps between
    // separate segments, so the general Drawable iterator is used instead.
    return Drawable::create_vector_iterator(unused);
}

DisplayListDebug& Polysegment::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, palettized_prefix())
        << DrawableRow<Polysegment>::dump_label << level << ", points = " << count << ", ";
    write_appearance(out);
    return end_dump_line(out, debug, sizeof(Polysegment), point_bytes());
}

void Polysegment::render(DisplayList& list, bool clipped) {
    OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
    const int weight = drawn_with->line_weight();
    const bool square = list.square_wide_points();
    const OL_Device_Actions& actions = list.draw_context()->actions();
    const DeviceTransform transform(list);
    // The test on i + 1 keeps the pair inside the array and skips an unpaired last point.
    for (int i = 0; i + 1 < count; i += 2) {
        OL_DCI_Point device[2];
        // Two points are converted at a time, so only the ends of one segment can merge, never the
        // end of one with the start of the next.
        if (transform.unique_points(2, points + i, device) == 2) {
            // Both ends remain distinct, so this is an ordinary two-point line; the cases below
            // handle a segment that fell on one pixel.
            actions.draw_dc_polyline.entry(clipped)(drawn_with, 2, device);
        } else if (weight < 2 || (weight == 2 && !square)) {
            draw_dot_point(list, drawn_with, device[0], clipped);
        } else if (!square) {
            // A round dot of weight 3 or more becomes an ellipse with equal half axes. Integer
            // division gives 2 for both weight 5 and weight 6. The clipped entry is used whatever
            // the clipped argument says.
            const Coord half = (weight - 1) / 2;
            actions.draw_dc_ellipse.clipped(drawn_with, device[0], OL_DCI_Point{half, half, 0}, 0.0,
                                            kFullTurn, 0.0, nullptr);
        } else {
            draw_square_point(list, drawn_with, device[0]);
        }
    }
}

bool Polysegment::serialize_record_out(KvFsStream* stream, DisplayList&) {
    return write_record(stream, DrawableRow<Polysegment>::tag);
}

bool Polysegment::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    return read_points(stream, list);
}

}  // namespace DL
