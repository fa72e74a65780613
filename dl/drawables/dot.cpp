// Dot and ColorizedDot.
#include "dl/dot.h"

#include "core/stream_buffer_p.h"
#include "core/stream_words_p.h"
#include "dl/display_list.h"
#include "dl/rendition.h"
#include "drawables/device_transform_p.h"
#include "drawables/drawable_classes_p.h"
#include "drawables/drawing_p.h"

namespace DL {

// Draws, compares, copies and stores a single point, with or without a second colour of its own.
// Dot does the work, and ColorizedDot reuses its render(), which asks color_override() for the
// colour to pass on. The addresses of the two variables here identify the classes: type() returns
// them and remove() compares them before casting the key. Only a plain dot can be written to a
// stream and read back.
int Dot::_drawable_type_dummy;
int ColorizedDot::_drawable_type_dummy;

Dot::Dot(OL_RGB32 color_word, const Point& position) : FormDrawable(color_word), point(position) {}

void Dot::render(DisplayList& list, bool clipped) {
    OL_DCI_Point device_point;
    DeviceTransform(list).point(point, device_point);
    OL_Rendition* drawn_with = FormDrawing::rendition(*this, list);
    // A null override means there is no colour besides the rendition's. ColorizedDot answers with
    // the address of its member, which stays valid for the length of the call.
    list.draw_context()->actions().draw_dc_dot.entry(clipped)(drawn_with, device_point,
                                                              color_override());
}

const OL_RGB32* Dot::color_override() const {
    return nullptr;
}

void Dot::add_bounds(Bounds& box) const {
    box.merge(point);
}

// Position alone decides, so a dot of another colour at the same point matches too. The type test
// must stay first, as it makes the cast valid.
bool Dot::remove(Search& key) {
    return key.drawable_type == &_drawable_type_dummy &&
           static_cast<const Dot*>(key.drawable)->point == point;
}

void* Dot::type() const {
    return &_drawable_type_dummy;
}

Drawable* Dot::clone() {
    return with_form_of_this(new Dot(color.color(), point));
}

// A dot counts as one segment of zero length. A count above zero also makes
// supports_fast_vector_iterator() answer true.
int Dot::get_vector_count() const {
    return 1;
}

bool Dot::get_vector(int, Vector& segment) const {
    segment.start = segment.end = point;
    return true;
}

DisplayListDebug& Dot::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<Dot>::dump_label) << level;
    return end_dump_line(out, debug, sizeof(Dot), 0);
}

bool Dot::serialize_record_out(KvFsStream* stream, DisplayList&) {
    RecordWriter out(stream);
    out.word(DrawableRow<Dot>::tag);
    out.signed_word(point.x);
    out.signed_word(point.y);
    return true;
}

// Expects the tag to have been consumed already, leaving x and then y. A short read returns false
// before point is changed.
bool Dot::serialize_record_in(KvFsStream* stream, DisplayList&) {
    unsigned char bytes[2 * 4];  // both coordinates in one read
    if (!read_bytes(stream, bytes, sizeof bytes)) {
        return false;
    }
    // The cast brings back the sign: the word 0xFFFFFFFF becomes -1.
    point.x = static_cast<Coord>(word_at(bytes));
    point.y = static_cast<Coord>(word_at(bytes + 4));
    return true;
}

ColorizedDot::ColorizedDot(OL_RGB32 color_word, const Point& position, OL_RGB32 override_color)
    : Dot(color_word, position), dot_color(override_color) {}

const OL_RGB32* ColorizedDot::color_override() const {
    return &dot_color;
}

// Unlike a plain dot, the override colour has to match as well; the base colour word is still
// ignored.
bool ColorizedDot::remove(Search& key) {
    if (key.drawable_type != &_drawable_type_dummy) {
        return false;
    }
    const auto* pattern = static_cast<const ColorizedDot*>(key.drawable);
    return pattern->point == point && pattern->dot_color == dot_color;
}

void* ColorizedDot::type() const {
    return &_drawable_type_dummy;
}

Drawable* ColorizedDot::clone() {
    return with_form_of_this(new ColorizedDot(color.color(), point, dot_color));
}

DisplayListDebug& ColorizedDot::dump(std::ostream& out, int level, DisplayListDebug& debug) {
    begin_dump_line(out, level, DrawableRow<ColorizedDot>::dump_label) << level;
    return end_dump_line(out, debug, sizeof(ColorizedDot), 0);
}

// Refuses, since the inherited record holds only the position and would lose dot_color.
bool ColorizedDot::serialize_record_out(KvFsStream*, DisplayList&) {
    return false;
}

bool ColorizedDot::serialize_record_in(KvFsStream*, DisplayList&) {
    return false;
}

}  // namespace DL
