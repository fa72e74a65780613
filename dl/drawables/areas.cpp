// Polygon and the triangle strips: PolytriangleWithNoBorder, Polytriangle,
// GouraudPolytriangle and TexturedPolytriangle.
#include "dl/areas.h"

#include <ostream>

#include "core/stream_words_p.h"
#include "dl/display_list.h"
#include "dl/rendition.h"
#include "drawables/device_transform_p.h"
#include "drawables/drawable_classes_p.h"
#include "drawables/drawing_p.h"

namespace DL {

namespace {

// A strip outlines itself one pixel wide when the rendition asks for this fill style with a
// colour whose top byte is 0xFF.
constexpr int kOutlinedFillStyle = 0x40;
constexpr std::uint8_t kOutlinedColorTop = 0xFF;

// Calls `draw` with the strip's device points; nothing when there are none or no memory.
template <typename Draw>
void with_device_points(const Polything& strip, DisplayList& list, Draw draw) {
    // The device points live in this local buffer, so draw has to finish with the pointer before
    // it returns. Both a null buffer and a count of zero or less skip the call, so the callbacks
    // below can read device[0] without a test of their own.
    DevicePoints buffer(strip.count);
    OL_DCI_Point* device = buffer.data();
    if (device && strip.count > 0) {
        DeviceTransform(list).points(strip.count, strip.points, device);
        draw(device);
    }
}

}  // namespace

// Only the addresses of these variables matter: type() returns one as the identity of its class,
// and remove() compares it with the key's. Each class needs a variable of its own, because a
// subclass that shared its base's would be taken for the base.
int Polygon::_drawable_type_dummy;
int PolytriangleWithNoBorder::_drawable_type_dummy;
int Polytriangle::_drawable_type_dummy;
int GouraudPolytriangle::_drawable_type_dummy;
int TexturedPolytriangle::_drawable_type_dummy;

Polygon::Polygon(OL_RGB32 color_word, int point_count, const Point* source, OlvaneHeap* heap)
    : Polything(color_word, point_count, source, heap) {}

// Only answers whether this polygon matches the key and unlinks nothing itself. A match needs the
// same class, the same points and the same colour.
bool Polygon::remove(Search& key) {
    if (key.drawable_type != &_drawable_type_dummy) {
        return false;
    }
    // This cast is valid only because the type test above has already turned away drawables of
    // other classes.
    const auto* pattern = static_cast<const Polygon*>(key.drawable);
    return same_points(*pattern) && pattern->color == color;
}

void* Polygon::type() const {
    return &_drawable_type_dummy;
}

// The constructor is given this polygon's own points as its source. Drawable's operator new is
// noexcept, so new yields null when memory runs out, and the result goes through checked_copy
// together with the count expected of it.
Drawable* Polygon::clone() {
    return checked_copy(new Polygon(color.color(), count, points), count);
}

// A closed shape has as many sides as points: three points give three segments, the last one
// leading back to the start.
int Polygon::get_vector_count() const {
    return count;
}

// An index outside 0 to count - 1 returns false and leaves segment untouched.
bool Polygon::get_vector(int index, Vector& segment) const {
    if (index < 0 || index >= count) {
        return false;
    }
    segment.start = points[index];
    // The last side wraps to point 0. With four points, index 3 runs from points[3] to points[0];
    // with a single point, index 0 starts and ends at that point.
    segment.end = points[index + 1 < count ? index + 1 : 0];
    return true;
}

DrawableVectorIterator* Polygon::create_vector_iterator(bool unused) {
    return Drawable::create_vector_iterator(unused);
}

DisplayListDebug& Polygon::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<Polygon>::dump_label)
        << level << ", points = " << count;
    return end_dump_line(out, debug, sizeof(Polygon), point_bytes());
}

void Polygon::render(DisplayList& list, bool clipped) {
    with_device_points(*this, list, [&](const OL_DCI_Point* device) {
        // The rendition is fetched inside the callback, so a polygon without points or buffer
        // memory leaves the list's drawing state alone.
        OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
        list.draw_context()->actions().draw_dc_polygon.entry(clipped)(drawn_with, count, device, 0);
    });
}

PolytriangleWithNoBorder::PolytriangleWithNoBorder(OL_RGB32 color_word, int point_count,
                                                   const Point* source, OlvaneHeap* heap)
    : Polything(color_word, point_count, source, heap) {}

bool PolytriangleWithNoBorder::remove(Search& key) {
    // The address passed is this class's own, so the subclasses below override remove() to pass
    // theirs.
    return matches_points(key, &_drawable_type_dummy);
}

void* PolytriangleWithNoBorder::type() const {
    return &_drawable_type_dummy;
}

Drawable* PolytriangleWithNoBorder::clone() {
    return checked_copy(new PolytriangleWithNoBorder(color.color(), count, points), count);
}

// The segments are the strip's outer border, not the edges between its triangles. The border
// visits each point once and closes, so there are as many segments as points.
int PolytriangleWithNoBorder::get_vector_count() const {
    return count;
}

// Maps a position along the border to an index into points: the even points going up, then the odd
// points coming back. Five points give 0, 2, 4, 3, 1 and six give 0, 2, 4, 5, 3, 1. The vertex
// must lie in 0 to count - 1.
int PolytriangleWithNoBorder::outline_vertex(int vertex) const {
    return vertex < (count + 1) / 2 ? 2 * vertex : 2 * (count - vertex) - 1;
}

bool PolytriangleWithNoBorder::get_vector(int index, Vector& segment) const {
    if (index < 0 || index >= count) {
        return false;
    }
    segment.start = points[outline_vertex(index)];
    // The wrap is made before the mapping, since outline_vertex(count) would be -1. With five
    // points, index 4 runs from points[1] to points[0].
    segment.end = points[outline_vertex(index + 1 < count ? index + 1 : 0)];
    return true;
}

DrawableVectorIterator* PolytriangleWithNoBorder::create_vector_iterator(bool unused) {
    return Drawable::create_vector_iterator(unused);
}

const char* PolytriangleWithNoBorder::dump_label() const {
    return DrawableRow<PolytriangleWithNoBorder>::dump_label;
}

std::size_t PolytriangleWithNoBorder::dump_bytes() const {
    return sizeof(*this) + point_bytes();
}

// The label and the size come from dump_label() and dump_bytes(), which the strips with extra
// arrays define again. dump_bytes() already includes the arrays, so the separate array size is
// passed as 0 to avoid counting them twice.
DisplayListDebug& PolytriangleWithNoBorder::dump(std::ostream& out, int level,
                                                 DisplayListDebug& debug) {
    begin_dump_line(out, level, dump_label()) << level << ", points = " << count;
    return end_dump_line(out, debug, dump_bytes(), 0);
}

void PolytriangleWithNoBorder::render(DisplayList& list, bool clipped) {
    with_device_points(*this, list, [&](const OL_DCI_Point* device) {
        OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
        list.draw_context()->actions().draw_dc_polytriangle.entry(clipped)(drawn_with, count,
                                                                           device);
    });
}

bool PolytriangleWithNoBorder::serialize_record_out(KvFsStream* stream, DisplayList&) {
    return write_record(stream, DrawableRow<PolytriangleWithNoBorder>::tag);
}

// Reading starts at the points, so the tag that serialize_record_out put in front must already
// have been taken from the stream.
bool PolytriangleWithNoBorder::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    return read_points(stream, list);
}

Polytriangle::Polytriangle(OL_RGB32 color_word, int point_count, const Point* source,
                           OlvaneHeap* heap)
    : PolytriangleWithNoBorder(color_word, point_count, source, heap) {}

bool Polytriangle::remove(Search& key) {
    return matches_points(key, &_drawable_type_dummy);
}

void* Polytriangle::type() const {
    return &_drawable_type_dummy;
}

Drawable* Polytriangle::clone() {
    return checked_copy(new Polytriangle(color.color(), count, points), count);
}

const char* Polytriangle::dump_label() const {
    return DrawableRow<Polytriangle>::dump_label;
}

void Polytriangle::render(DisplayList& list, bool clipped) {
    with_device_points(*this, list, [&](const OL_DCI_Point* device) {
        OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
        const OL_Device_Actions& actions = list.draw_context()->actions();
        // The fill goes first so that the outline lands on top of it.
        actions.draw_dc_polytriangle.entry(clipped)(drawn_with, count, device);
        // The count test also guards the read of device[1] below. With exactly two points the
        // outline is 0, 1, 0.
        if (drawn_with->fill_style() != kOutlinedFillStyle ||
            drawn_with->current_color().top() != kOutlinedColorTop || count < 2) {
            return;
        }
        // The outline runs through point 0, the odd points up and the even points back down.
        DevicePoints outline_buffer(count + 1, 1);
        OL_DCI_Point* outline = outline_buffer.data();
        // Without memory for the outline the strip keeps the fill already drawn.
        if (!outline) {
            return;
        }
        outline[0] = device[0];
        outline[1] = device[1];
        for (int i = 2; i < count; ++i) {
            // Odd points fill the array from the front and even ones from the back. With six
            // points, 3 and 5 go to slots 2 and 3, while 4 and 2 go to slots 4 and 5, giving 0, 1,
            // 3, 5, 4, 2. This is the border of outline_vertex() walked the other way round.
            outline[i % 2 == 1 ? (i + 1) / 2 : count - (i + 1) / 2] = device[i];
        }
        // The polyline call is given an open run of points, so the first is repeated at the end to
        // close the border; hence the count + 1 entries.
        outline[count] = device[0];
        // The weight is put back after the outline because the rendition can be shared with
        // drawables that come later in the list.
        const int saved_weight = drawn_with->line_weight();
        drawn_with->set_line_weight(1, true);
        actions.draw_dc_polyline.entry(clipped)(drawn_with, count + 1, outline);
        drawn_with->set_line_weight(saved_weight, true);
    });
}

// The record is a strip's record behind a tag of its own.
bool Polytriangle::serialize_record_out(KvFsStream* stream, DisplayList& list) {
    // Two tags precede the points: this class's, by which create_drawable picks the class, then
    // the plain strip's, written by the base.
    write_word(stream, DrawableRow<Polytriangle>::tag);
    return PolytriangleWithNoBorder::serialize_record_out(stream, list);
}

bool Polytriangle::serialize_record_in(KvFsStream* stream, DisplayList& list) {
    // The first tag has been consumed before this call. The inner one is read here to move past
    // it, or read_points would take it for point data.
    std::uint32_t strip_tag = 0;
    return read_word(stream, strip_tag) && read_points(stream, list);
}

// The colours start as null so that the early return for an empty strip leaves a defined pointer
// for the destructor.
GouraudPolytriangle::GouraudPolytriangle(OL_RGB32 color_word, int point_count, const Point* source,
                                         const OL_RGB32* point_colors)
    : Polytriangle(color_word, point_count, source, nullptr), colors(nullptr) {
    if (count < 1) {
        return;
    }
    colors = copy_to_heap(point_colors, count);
    if (!colors) {
        // Points and colours stand or fall together: if the colours cannot be copied the points
        // are dropped too, so render() never passes points with a null colour array.
        drop_points();
    }
}

GouraudPolytriangle::~GouraudPolytriangle() {
    OX_ReleaseMemory(colors);
}

bool GouraudPolytriangle::remove(Search& key) {
    return matches_points(key, &_drawable_type_dummy);
}

void* GouraudPolytriangle::type() const {
    return &_drawable_type_dummy;
}

Drawable* GouraudPolytriangle::clone() {
    // The constructor copies the colours again, so the clone and this strip each release an array
    // of their own.
    return checked_copy(new GouraudPolytriangle(color.color(), count, points, colors), count);
}

const char* GouraudPolytriangle::dump_label() const {
    return DrawableRow<GouraudPolytriangle>::dump_label;
}

std::size_t GouraudPolytriangle::dump_bytes() const {
    return sizeof(*this) + point_bytes() + static_cast<std::size_t>(count) * sizeof(OL_RGB32);
}

// Replaces Polytriangle's render entirely, so a shaded strip gets no outline whatever its fill
// style.
void GouraudPolytriangle::render(DisplayList& list, bool clipped) {
    with_device_points(*this, list, [&](const OL_DCI_Point* device) {
        OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
        list.draw_context()->actions().draw_dc_gouraud_polytriangle.entry(clipped)(
            drawn_with, count, device, colors);
    });
}

// Overridden to refuse, because the inherited version would write a plain strip and lose the
// colours without notice.
bool GouraudPolytriangle::serialize_record_out(KvFsStream*, DisplayList&) {
    return false;
}

bool GouraudPolytriangle::serialize_record_in(KvFsStream*, DisplayList&) {
    return false;
}

TexturedPolytriangle::TexturedPolytriangle(OL_RGB32 color_word, int point_count,
                                           const Point* source, const OL_RGB32* point_colors,
                                           const OL_Texture_Triple* point_triples,
                                           const float* point_scalars,
                                           const OL_Texture_Triple* point_extra_triples)
    : Polytriangle(color_word, point_count, source, nullptr),
      colors(copy_to_heap(point_colors, count)),
      triples(copy_to_heap(point_triples, count)),
      scalars(point_scalars ? copy_to_heap(point_scalars, count) : nullptr),
      extra_triples(point_extra_triples ? copy_to_heap(point_extra_triples, count) : nullptr) {
    // Colours and triples are required. Scalars and extra triples count as failed only when the
    // caller supplied a source and the copy is null; left out by the caller, they stay null and
    // the strip is complete.
    const bool complete =
        colors && triples && (scalars || !point_scalars) && (extra_triples || !point_extra_triples);
    // An empty strip is left as it is, since it has nothing to draw and null arrays are no failure
    // there.
    if (count > 0 && !complete) {
        release_arrays();
        drop_points();
    }
}

TexturedPolytriangle::~TexturedPolytriangle() {
    release_arrays();
}

// Runs from the constructor after a failed copy and again from the destructor. Setting the
// pointers to null keeps the second run from releasing the same blocks twice.
void TexturedPolytriangle::release_arrays() {
    OX_ReleaseMemory(colors);
    OX_ReleaseMemory(triples);
    OX_ReleaseMemory(scalars);
    OX_ReleaseMemory(extra_triples);
    colors = nullptr;
    triples = extra_triples = nullptr;
    scalars = nullptr;
}

bool TexturedPolytriangle::remove(Search& key) {
    return matches_points(key, &_drawable_type_dummy);
}

void* TexturedPolytriangle::type() const {
    return &_drawable_type_dummy;
}

Drawable* TexturedPolytriangle::clone() {
    // An optional array this strip lacks is passed on as null, so the clone lacks it too instead
    // of counting as incomplete.
    return checked_copy(new TexturedPolytriangle(color.color(), count, points, colors, triples,
                                                 scalars, extra_triples),
                        count);
}

const char* TexturedPolytriangle::dump_label() const {
    return DrawableRow<TexturedPolytriangle>::dump_label;
}

std::size_t TexturedPolytriangle::dump_bytes() const {
    const auto n = static_cast<std::size_t>(count);
    return sizeof(*this) + point_bytes() + n * (sizeof(OL_RGB32) + sizeof(OL_Texture_Triple)) +
           (scalars ? n * sizeof(float) : 0) + (extra_triples ? n * sizeof(OL_Texture_Triple) : 0);
}

// The host takes the texture arrays with the value 1 between the triples and the scalars.
void TexturedPolytriangle::render(DisplayList& list, bool clipped) {
    with_device_points(*this, list, [&](const OL_DCI_Point* device) {
        OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
        list.draw_context()->actions().draw_dc_textured_polytriangle.entry(clipped)(
            drawn_with, count, device, colors, triples, 1, scalars, extra_triples);
    });
}

// Refuses for the same reason as the shaded strip: the inherited record has no room for the
// texture arrays.
bool TexturedPolytriangle::serialize_record_out(KvFsStream*, DisplayList&) {
    return false;
}

bool TexturedPolytriangle::serialize_record_in(KvFsStream*, DisplayList&) {
    return false;
}

}  // namespace DL
