// Renditions: drawing state shared between copies and copied on write.
#include "dl/rendition.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <utility>

#include "dl/contour_set.h"
#include "dl/font.h"
#include "dl/host_object.h"

namespace DL {

struct OL_Rendition::Values {
    int line_weight = 1;
    int line_start_style = 0;
    int line_end_style = 0;
    int fill_style = 0;
    OL_Device_Rectangle clip_rectangle{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};
    OL_Ref<const OL_Contour_Set> complex_clip;
    // The hard form stays valid while the clip it was made from is the one set, so that
    // removing a clip and putting the same one back keeps it. Holding the source keeps its
    // address from being reused by another clip.
    OL_Ref<const OL_Contour_Set> hard_clip;
    OL_Ref<const OL_Contour_Set> hard_clip_source;
    float text_height = 0.0f;
    float text_rotation = 0.0f;
    float text_scale = 1.0f;
    OL_Font text_font;
};

// A line of its own: the pool's workers write the colour of their own states for every
// drawable, and states that shared a cache line would make the workers wait on each other.
struct alignas(64) OL_Rendition::State : StateHead {
    std::atomic<int> count{1};
    Values values;

    State() = default;
    // A copy of the colour and values, counted once.
    State(const State& copied) : StateHead(copied), values(copied.values) {}
    State& operator=(const State&) = delete;

    void retain() { count.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    bool shared() const { return count.load(std::memory_order_acquire) > 1; }
};

inline OL_Rendition::State& OL_Rendition::state() const {
    return *static_cast<State*>(m_state);
}

OL_Rendition::OL_Rendition() : m_state(new State) {}

OL_Rendition::OL_Rendition(const OL_Rendition& other) : m_state(other.m_state) {
    state().retain();
}

OL_Rendition& OL_Rendition::operator=(const OL_Rendition& other) {
    other.state().retain();
    state().release();
    m_state = other.m_state;
    return *this;
}

OL_Rendition::~OL_Rendition() {
    state().release();
}

void OL_Rendition::unshare() {
    if (state().shared()) {
        State* own = new State(state());
        state().release();
        m_state = own;
    }
}

OL_Rendition::Values& OL_Rendition::writable_state(bool in_place) {
    if (!in_place) {
        unshare();
    }
    return state().values;
}

int OL_Rendition::line_weight() const {
    return state().values.line_weight;
}

void OL_Rendition::set_line_weight(int weight, bool in_place) {
    writable_state(in_place).line_weight = weight;
}

int OL_Rendition::line_ends() const {
    return state().values.line_start_style == state().values.line_end_style
               ? state().values.line_start_style
               : -1;
}

void OL_Rendition::set_line_ends(int style, bool in_place) {
    set_line_end_styles(style, style, in_place);
}

void OL_Rendition::set_line_end_styles(int start_style, int end_style, bool in_place) {
    Values& state = writable_state(in_place);
    state.line_start_style = start_style;
    state.line_end_style = end_style;
}

int OL_Rendition::line_start_style() const {
    return state().values.line_start_style;
}

int OL_Rendition::line_end_style() const {
    return state().values.line_end_style;
}

int OL_Rendition::fill_style() const {
    return state().values.fill_style;
}

void OL_Rendition::set_fill_style(int style, bool in_place) {
    writable_state(in_place).fill_style = style;
}

OL_Device_Rectangle OL_Rendition::clip_rectangle() const {
    return state().values.clip_rectangle;
}

void OL_Rendition::set_clip_rectangle(const OL_Device_Rectangle& rectangle, bool in_place) {
    writable_state(in_place).clip_rectangle = rectangle;
}

const OL_Contour_Set* OL_Rendition::complex_clip() const {
    return state().values.complex_clip.get();
}

void OL_Rendition::set_complex_clip(const OL_Contour_Set& clip, bool in_place) {
    set_complex_clip(&clip, in_place);
}

void OL_Rendition::set_complex_clip(const OL_Contour_Set* clip, bool in_place) {
    writable_state(in_place).complex_clip = OL_Ref<const OL_Contour_Set>(clip);
}

namespace {

// 2π in single precision (6.2831855).
constexpr float kTwoPi = std::bit_cast<float>(0x40C90FDBu);

float reduced_angle(float angle) {
    const float reduced = std::fmod(angle, kTwoPi);
    return reduced < 0.0f ? reduced + kTwoPi : reduced;
}

}  // namespace

float OL_Rendition::text_height() const {
    return state().values.text_height;
}

void OL_Rendition::set_text_height(float height, bool in_place) {
    if (height != state().values.text_height) {
        writable_state(in_place).text_height = height;
    }
}

float OL_Rendition::text_rotation() const {
    return state().values.text_rotation;
}

void OL_Rendition::set_text_rotation(float angle, bool in_place) {
    const float reduced = reduced_angle(angle);
    if (reduced != state().values.text_rotation) {
        writable_state(in_place).text_rotation = reduced;
    }
}

float OL_Rendition::text_scale() const {
    return state().values.text_scale;
}

void OL_Rendition::set_text_scale(float scale, bool in_place) {
    if (scale != state().values.text_scale) {
        writable_state(in_place).text_scale = scale;
    }
}

const OL_Font& OL_Rendition::text_font() const {
    return state().values.text_font;
}

void OL_Rendition::set_text_font(const OL_Font& font, bool in_place) {
    if (!(font == state().values.text_font)) {
        writable_state(in_place).text_font = font;
    }
}

bool OL_Rendition::hard_complex_clip_valid() const {
    const Values& values = state().values;
    return values.hard_clip_source.get() == values.complex_clip.get() &&
           (values.hard_clip || !values.complex_clip);
}

void OL_Rendition::validate_hard_complex_clip() {
    if (hard_complex_clip_valid()) {
        return;
    }
    // The hard form is a cache of the clip, so it is made where the state is, like the clip.
    Values& values = state().values;
    const OL_Contour_Set* clip = values.complex_clip.get();
    values.hard_clip = OL_Ref<const OL_Contour_Set>::adopt(clip ? clip->make_hard_form() : nullptr);
    values.hard_clip_source =
        values.hard_clip ? values.complex_clip : OL_Ref<const OL_Contour_Set>();
}

const OL_Contour_Set* OL_Rendition::hard_complex_clip() const {
    return hard_complex_clip_valid() ? state().values.hard_clip.get() : nullptr;
}

}  // namespace DL
