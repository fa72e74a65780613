// The recording device: one table slot per action, each copying its arguments.
#include "dl/record/recording_device.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "dl/contour_set.h"
#include "dl/rendition.h"

namespace DL::record {

// Turns every drawing call made through a draw context into a stored record, and stored records
// into text. The constructor builds a context whose table slots carry the device's address; a slot
// copies its arguments into a RecordedCall and hands it to record(), while the device part
// collects selection keys. Calls and keys share one lock, and the readers return copies taken
// under it. to_string() writes one record as a line, and sorted_lines() makes whole drawings
// comparable.
const char* action_name(Action action) {
    switch (action) {
        case Action::dot:
            return "draw_dc_dot";
        case Action::polyline:
            return "draw_dc_polyline";
        case Action::polymarker:
            return "draw_dc_polymarker";
        case Action::polytriangle:
            return "draw_dc_polytriangle";
        case Action::polygon:
            return "draw_dc_polygon";
        case Action::gouraud_polyline:
            return "draw_dc_gouraud_polyline";
        case Action::gouraud_polytriangle:
            return "draw_dc_gouraud_polytriangle";
        case Action::textured_polytriangle:
            return "draw_dc_textured_polytriangle";
        case Action::ellipse:
            return "draw_dc_ellipse";
        case Action::elliptical_arc:
            return "draw_dc_elliptical_arc";
        case Action::image:
            return "draw_dc_image";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn when a new action lacks a name.
    return "unknown";
}

// The device part: answers "Is Selector" and records the keys it is given.
class RecordingDevice::SelectorPart : public OL_Device_Part {
public:
    // Leaves the "Is Selector" option alone; the device's constructor sets it once the part
    // exists.
    explicit SelectorPart(RecordingDevice& device) : m_device(device) {}
    // Under the device's lock, since several threads may set keys at once.
    void set_selection_key(const void* key, int part) override {
        std::lock_guard<std::mutex> guard(m_device.m_lock);
        OL_Device_Part::set_selection_key(key, part);
        // Keys are kept in the order they arrive, repeats included, and only as addresses: what
        // they point to is never read.
        m_device.m_keys.push_back(key);
    }

private:
    // Not counted, so the device has to outlive any use of this part.
    RecordingDevice& m_device;
};

// The table's slots. Each fills a call with the arguments of its action, its entry and the
// rendition's state.
struct Recorder {
    // Starts every slot's record. The braces value-initialise the call, so fields that an action
    // does not take hold their defaults instead of leftovers. The rendition's state is copied now
    // because the caller may change the rendition before the record is read.
    static RecordedCall begin(Action action, bool clipped, OL_Rendition* rendition) {
        RecordedCall call{};
        call.action = action;
        call.clipped = clipped;
        call.rendition = rendition;
        // Without a rendition the snapshot keeps its initial values, for example a line weight of
        // 0.
        if (rendition) {
            call.state = RenditionSnapshot{rendition->current_color(), rendition->line_weight(),
                                           rendition->line_ends(), rendition->fill_style(),
                                           rendition->complex_clip() != nullptr};
        }
        // The slot runs on the thread that draws, so this names the caller even if another thread
        // reads the record later.
        call.thread = std::this_thread::get_id();
        return call;
    }

    // A null array or a count of zero or less gives an empty vector. The slots store the raw count
    // separately, so a call with count -1 is recorded with count -1 and no points.
    template <typename T>
    static std::vector<T> copy(const T* values, int count) {
        return values && count > 0 ? std::vector<T>(values, values + count) : std::vector<T>();
    }

    // The flag tells an override of colour word 0 from no override at all, since both leave the
    // same value in color_override.
    static void set_override(RecordedCall& call, const OL_RGB32* color) {
        call.has_color_override = color != nullptr;
        call.color_override = color ? *color : OL_RGB32{0};
    }

    // The entries get no argument saying which of them was called, so the template parameter makes
    // two functions and each one writes its own value into the record.
    template <bool Clipped>
    static void dot(void* device, OL_Rendition* r, const OL_DCI_Point& point,
                    const OL_RGB32* color) {
        RecordedCall call = begin(Action::dot, Clipped, r);
        call.points = {point};
        set_override(call, color);
        static_cast<RecordingDevice*>(device)->record(std::move(call));
    }

    // Serves the actions that take only a count and points: polyline, polymarker and polytriangle.
    // The action is a template parameter because the slot's signature has no room for it.
    template <Action A, bool Clipped>
    static void points(void* device, OL_Rendition* r, int count, const OL_DCI_Point* pts) {
        RecordedCall call = begin(A, Clipped, r);
        call.count = count;
        call.points = copy(pts, count);
        static_cast<RecordingDevice*>(device)->record(std::move(call));
    }

    template <bool Clipped>
    static void polygon(void* device, OL_Rendition* r, int count, const OL_DCI_Point* pts,
                        int reserved) {
        RecordedCall call = begin(Action::polygon, Clipped, r);
        call.count = count;
        call.points = copy(pts, count);
        call.reserved = reserved;
        static_cast<RecordingDevice*>(device)->record(std::move(call));
    }

    // Reads one colour per point, so a non-null colour array must hold at least `count` entries,
    // just as the point array must.
    template <Action A, bool Clipped>
    static void shaded(void* device, OL_Rendition* r, int count, const OL_DCI_Point* pts,
                       const OL_RGB32* colors) {
        RecordedCall call = begin(A, Clipped, r);
        call.count = count;
        call.points = copy(pts, count);
        call.colors = copy(colors, count);
        static_cast<RecordingDevice*>(device)->record(std::move(call));
    }

    // All the arrays are read for `count` entries. The two flags record whether the optional
    // arrays were passed: non-null scalars with a count of 0 give has_scalars true and an empty
    // vector.
    template <bool Clipped>
    static void textured(void* device, OL_Rendition* r, int count, const OL_DCI_Point* pts,
                         const OL_RGB32* colors, const OL_Texture_Triple* triples, int mode,
                         const float* scalars, const OL_Texture_Triple* extra_triples) {
        RecordedCall call = begin(Action::textured_polytriangle, Clipped, r);
        call.count = count;
        call.points = copy(pts, count);
        call.colors = copy(colors, count);
        call.triples = copy(triples, count);
        call.reserved = mode;
        call.has_scalars = scalars != nullptr;
        call.scalars = copy(scalars, count);
        call.has_extra_triples = extra_triples != nullptr;
        call.extra_triples = copy(extra_triples, count);
        static_cast<RecordingDevice*>(device)->record(std::move(call));
    }

    // Ellipses and elliptical arcs share this signature, so both record the angles they were
    // given, and the action tells them apart.
    template <Action A, bool Clipped>
    static void ellipse(void* device, OL_Rendition* r, const OL_DCI_Point& center,
                        const OL_DCI_Point& radii, double start, double end, double tilt,
                        const OL_RGB32* color) {
        RecordedCall call = begin(A, Clipped, r);
        call.points = {center};
        call.radii = radii;
        call.start_angle = start;
        call.end_angle = end;
        call.tilt = tilt;
        set_override(call, color);
        static_cast<RecordingDevice*>(device)->record(std::move(call));
    }

    template <bool Clipped>
    static void image(void* device, OL_Rendition* r, const OL_DCI_Point& corner,
                      const OL_Image_Holder* holder) {
        RecordedCall call = begin(Action::image, Clipped, r);
        call.points = {corner};
        // Only the holder's address is kept. The record does not keep the image alive, so the
        // pointer is good for comparing, not for reading pixels later.
        call.image = holder;
        static_cast<RecordingDevice*>(device)->record(std::move(call));
    }

    // Each slot is the device, the unclipped entry and the clipped entry, in that order; swapping
    // the entries would record the wrong `clipped` value without any compile error. The slots cast
    // the untyped pointer straight back to RecordingDevice, so exactly that type must be stored
    // here. A new action needs an enumerator, a name and a slot.
    static OL_Device_Actions table(RecordingDevice* device) {
        OL_Device_Actions actions = null_device_actions();
        actions.draw_dc_dot = {device, &dot<false>, &dot<true>};
        actions.draw_dc_polyline = {device, &points<Action::polyline, false>,
                                    &points<Action::polyline, true>};
        actions.draw_dc_polymarker = {device, &points<Action::polymarker, false>,
                                      &points<Action::polymarker, true>};
        actions.draw_dc_polytriangle = {device, &points<Action::polytriangle, false>,
                                        &points<Action::polytriangle, true>};
        actions.draw_dc_polygon = {device, &polygon<false>, &polygon<true>};
        actions.draw_dc_gouraud_polyline = {device, &shaded<Action::gouraud_polyline, false>,
                                            &shaded<Action::gouraud_polyline, true>};
        actions.draw_dc_gouraud_polytriangle = {device,
                                                &shaded<Action::gouraud_polytriangle, false>,
                                                &shaded<Action::gouraud_polytriangle, true>};
        actions.draw_dc_textured_polytriangle = {device, &textured<false>, &textured<true>};
        actions.draw_dc_ellipse = {device, &ellipse<Action::ellipse, false>,
                                   &ellipse<Action::ellipse, true>};
        actions.draw_dc_elliptical_arc = {device, &ellipse<Action::elliptical_arc, false>,
                                          &ellipse<Action::elliptical_arc, true>};
        actions.draw_dc_image = {device, &image<false>, &image<true>};
        return actions;
    }
};

// The option is written even when it is false, so the table has an entry from the start. The table
// takes `this` before the constructor ends, which works because the lock and the vectors are
// already built by then.
RecordingDevice::RecordingDevice(const RecordingDeviceOptions& options) {
    OL_Ref<SelectorPart> part = OL_Ref<SelectorPart>::adopt(new SelectorPart(*this));
    part->option_table().set_boolean("Is Selector", options.selector);
    OL_Renderer_Options renderer;
    renderer.supports_complex_clip = options.supports_complex_clip;
    m_context = OL_Draw_Context::create(Recorder::table(this), renderer, part.get());
}

// Gives up the device's own reference only. Another holder can keep the context alive, but its
// slots still carry this device's address, so nothing may draw through it from here on.
RecordingDevice::~RecordingDevice() {
    if (m_context) {
        m_context->release();
    }
}

// The slot has copied its arguments before this point, so the lock is held just for the append.
// With several threads drawing, the order of the calls is the order in which they got the lock.
void RecordingDevice::record(RecordedCall call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(std::move(call));
}

// The copy is finished before the guard lets go, so a later clear() or new call does not change
// what the caller holds.
std::vector<RecordedCall> RecordingDevice::calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

std::size_t RecordingDevice::call_count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls.size();
}

// Keys and calls sit in separate lists, so the result does not tell which calls followed which
// key.
std::vector<const void*> RecordingDevice::selection_keys() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keys;
}

void RecordingDevice::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
    m_keys.clear();
}

// Reaches the option through the context's device part, as the device keeps no pointer to the part
// itself.
void RecordingDevice::set_selector(bool selector) {
    m_context->device_part()->option_table().set_boolean("Is Selector", selector);
}

namespace {

// Red, green and blue as people write colours (#rrggbb), whatever their order in the word; the
// flag byte follows only when it is set.
void write_color(std::ostream& out, OL_RGB32 color) {
    // Room enough for the longest text, "#rrggbb" and its terminator, 8 characters. Red 255, green
    // 128 and blue 0 give "#ff8000"; a flag byte of 2 adds "/02".
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red(), color.green(), color.blue());
    out << text;
    if (color.top() != 0) {
        std::snprintf(text, sizeof text, "/%02x", color.top());
        out << text;
    }
}

}  // namespace

// Fields are written in a fixed order, and those belonging to particular actions only for them, so
// equal calls give equal lines. Numbers use the stream's default six significant digits: an angle
// of 0.1234567 appears as 0.123457. Changing any wording here changes what sorted_lines()
// compares.
std::string to_string(const RecordedCall& call) {
    std::ostringstream out;
    out << action_name(call.action) << (call.clipped ? " clipped" : " unclipped");
    out << " color=";
    write_color(out, call.state.color);
    out << " weight=" << call.state.line_weight << " ends=" << call.state.line_ends
        << " fill=" << call.state.fill_style << (call.state.complex_clip ? " complex-clip" : "");
    // The raw count is written beside the copied points, so a count that came with a null array
    // still shows.
    if (call.action == Action::polyline || call.action == Action::polymarker ||
        call.action == Action::polytriangle || call.action == Action::polygon ||
        call.action == Action::gouraud_polyline || call.action == Action::gouraud_polytriangle ||
        call.action == Action::textured_polytriangle) {
        out << " count=" << call.count;
    }
    out << " points=";
    for (std::size_t i = 0; i < call.points.size(); ++i) {
        // Only x and y are written; calls that differ in the third coordinate alone give the same
        // line.
        out << (i ? " " : "") << "(" << call.points[i].x << "," << call.points[i].y << ")";
    }
    if (call.action == Action::ellipse || call.action == Action::elliptical_arc) {
        out << " radii=(" << call.radii.x << "," << call.radii.y << ") angles=" << call.start_angle
            << ".." << call.end_angle << " tilt=" << call.tilt;
    }
    if (call.has_color_override) {
        out << " override=";
        write_color(out, call.color_override);
    }
    if (!call.colors.empty()) {
        out << " colors=";
        for (std::size_t i = 0; i < call.colors.size(); ++i) {
            out << (i ? " " : "");
            write_color(out, call.colors[i]);
        }
    }
    // The `reserved` field holds the polygon's trailing word or the textured mode, so it is
    // written for these two actions alone.
    if (call.action == Action::polygon || call.action == Action::textured_polytriangle) {
        out << " word=" << call.reserved;
    }
    if (call.action == Action::textured_polytriangle) {
        // Texture data is summed up by the number of triples and the presence of the optional
        // arrays; their values are not written.
        out << " triples=" << call.triples.size() << (call.has_scalars ? " scalars" : "")
            << (call.has_extra_triples ? " extra" : "");
    }
    if (call.action == Action::image) {
        // This is an address, so lines match only when both drawings used the same holder.
        out << " image=" << static_cast<const void*>(call.image);
    }
    return out.str();
}

std::vector<std::string> sorted_lines(const std::vector<RecordedCall>& calls) {
    std::vector<std::string> lines;
    for (const RecordedCall& call : calls) {
        lines.push_back(to_string(call));
    }
    // The order is that of text, not numbers: "count=10" sorts before "count=9". Repeated lines
    // stay, so a call drawn twice still differs from one drawn once.
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace DL::record
