// A device that draws nothing and records every call made to it, for tests and traces.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dl/draw_context.h"
#include "dl/export.h"
#include "dl/host_types.h"

namespace DL::record {

enum class Action {
    dot,
    polyline,
    polymarker,
    polytriangle,
    polygon,
    gouraud_polyline,
    gouraud_polytriangle,
    textured_polytriangle,
    ellipse,
    elliptical_arc,
    image,
};

// The action's name in the device table ("draw_dc_dot", ...).
DL_EXPORT const char* action_name(Action action);

// The rendition's state when the call was made.
struct RenditionSnapshot {
    OL_RGB32 color;
    int line_weight;
    int line_ends;
    int fill_style;
    bool complex_clip;  // a complex clip was set
};

// One call with copies of its arguments. Fields an action does not take keep their defaults.
struct RecordedCall {
    Action action;
    bool clipped;                      // the clipped entry was called
    const OL_Rendition* rendition;     // the rendition passed
    RenditionSnapshot state;           // and its state at the time
    int count = 0;                     // the count argument, for point actions
    std::vector<OL_DCI_Point> points;  // the points; one for dots, centres and image corners
    std::vector<OL_RGB32> colors;      // per-point colours of shaded and textured actions
    bool has_color_override = false;
    OL_RGB32 color_override{0};
    int reserved = 0;  // the polygon's trailing word, the textured mode word
    OL_DCI_Point radii{0, 0, 0};
    double start_angle = 0.0;
    double end_angle = 0.0;
    double tilt = 0.0;
    std::vector<OL_Texture_Triple> triples;
    bool has_scalars = false;
    std::vector<float> scalars;
    bool has_extra_triples = false;
    std::vector<OL_Texture_Triple> extra_triples;
    const OL_Image_Holder* image = nullptr;
    std::thread::id thread;  // the thread that made the call
};

// One line describing the call, as the trace tool prints it.
DL_EXPORT std::string to_string(const RecordedCall& call);

// Each call as one line, without the rendition's address or the thread: what the picture
// depends on. Sorted, so that two drawings compare whatever order their calls came in.
DL_EXPORT std::vector<std::string> sorted_lines(const std::vector<RecordedCall>& calls);

// What the device announces about itself.
struct RecordingDeviceOptions {
    // Sets the boolean option "Is Selector", which selection drawing requires.
    bool selector = false;
    // The device claims to clip to complex clips itself.
    bool supports_complex_clip = false;
};

// A recording device: every slot of its action table appends a RecordedCall, and its device
// part records every selection key it is given. Safe to call from several threads.
class DL_EXPORT RecordingDevice {
public:
    explicit RecordingDevice(const RecordingDeviceOptions& options = {});
    ~RecordingDevice();
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    // The draw context to give a display list. The device holds one reference for its life.
    OL_Draw_Context* context() const { return m_context; }

    std::vector<RecordedCall> calls() const;
    std::size_t call_count() const;
    std::vector<const void*> selection_keys() const;
    // Forgets the calls and keys recorded so far.
    void clear();

    // Adds or changes the "Is Selector" option.
    void set_selector(bool selector);

private:
    class SelectorPart;
    friend struct Recorder;

    void record(RecordedCall call);

    mutable std::mutex m_lock;
    std::vector<RecordedCall> m_calls;
    std::vector<const void*> m_keys;
    OL_Draw_Context* m_context = nullptr;  // counted
};

}  // namespace DL::record
