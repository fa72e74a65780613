// The drawing state through which drawables call the host.
#pragma once

#include "dl/export.h"
#include "dl/host_types.h"

namespace DL {

class OL_Contour_Set;
class OL_Font;

// A handle to drawing state: colour, line weight and ends, fill style, clip rectangle, the
// complex clip and the text state. Copies of a rendition share one state. Every setter takes an
// in-place flag: false copies shared state first, so that other renditions keep theirs; true
// changes the state where it is, even when it is shared (drawables pass true).
class DL_EXPORT OL_Rendition {
public:
    OL_Rendition();
    OL_Rendition(const OL_Rendition& other);
    OL_Rendition& operator=(const OL_Rendition& other);
    ~OL_Rendition();

    // Gives this rendition a state of its own, so that later in-place changes reach no other
    // rendition. A worker thread draws through such a copy.
    void unshare();
    bool shares_state_with(const OL_Rendition& other) const { return m_state == other.m_state; }

    // Inline: every drawable drawn sets its colour.
    OL_RGB32 current_color() const { return m_state->color; }
    void set_color(const OL_RGB32& color, bool in_place) {
        if (!in_place) {
            unshare();
        }
        m_state->color = color;
    }

    // Device pixels.
    int line_weight() const;
    void set_line_weight(int weight, bool in_place);

    // Both end styles as one value, or -1 when the two ends differ.
    int line_ends() const;
    void set_line_ends(int style, bool in_place);
    void set_line_end_styles(int start_style, int end_style, bool in_place);
    int line_start_style() const;
    int line_end_style() const;

    int fill_style() const;
    void set_fill_style(int style, bool in_place);

    OL_Device_Rectangle clip_rectangle() const;
    void set_clip_rectangle(const OL_Device_Rectangle& rectangle, bool in_place);

    // The complex clip, or null. The rendition holds a reference to it.
    const OL_Contour_Set* complex_clip() const;
    void set_complex_clip(const OL_Contour_Set& clip, bool in_place);
    // Null removes the clip.
    void set_complex_clip(const OL_Contour_Set* clip, bool in_place);

    // The text state the text context draws and measures with. The text setters do nothing
    // when given the current value, so that shared state is not copied for nothing.
    float text_height() const;  // device units
    void set_text_height(float height, bool in_place);
    // Radians, reduced into [0, 2π) in single precision.
    float text_rotation() const;
    void set_text_rotation(float angle, bool in_place);
    float text_scale() const;  // widths are multiplied by it
    void set_text_scale(float scale, bool in_place);
    // Holds no font until one is set.
    const OL_Font& text_font() const;
    void set_text_font(const OL_Font& font, bool in_place);

    // The validated form of the complex clip that boxes are classified against. It is valid
    // until the clip changes; validate_hard_complex_clip() makes it anew.
    bool hard_complex_clip_valid() const;
    void validate_hard_complex_clip();
    // The hard form while it is valid, else null.
    const OL_Contour_Set* hard_complex_clip() const;

private:
    struct Values;
    struct State;
    // What every state begins with: the colour, which the inline functions above reach.
    struct StateHead {
        OL_RGB32 color{0};
    };
    Values& writable_state(bool in_place);
    State& state() const;

    StateHead* m_state;  // a State: counted, shared between copies
};

}  // namespace DL
