// The host object that serves text: fonts, measuring, drawing and glyph outlines.
#pragma once

#include "dl/contour_set.h"
#include "dl/export.h"
#include "dl/font.h"
#include "dl/host_object.h"
#include "dl/host_types.h"

namespace DL {

class OL_Rendition;

// What font_metrics tells of the rendition's font at its text height, in device units.
struct OL_Font_Metrics {
    float height;   // the font's own height: the text height it is designed for
    float ascent;   // from the baseline up to the top of the tallest characters
    float descent;  // from the baseline down to the bottom of the lowest, positive
};

// What character_outline tells of one character, in device units.
struct OL_Character_Metrics {
    float advance;  // how far the pen moves past the character
};

// Asks a measure for the advance width of each character as well.
struct OL_Advance_Request {
    float* widths;  // one per character, device units
};

// A counted text service that a display list holds for its text drawables; devices derive
// their own. Every operation works in device coordinates with the rendition's text state:
// `text_height` (device units; its magnitude is used), `text_rotation` (radians, turning from
// the device's x axis toward its y axis), `text_scale` (widths are multiplied by it),
// `text_font` and the colour. Text starts at its point on the baseline and runs along the
// rotated x axis; it rises toward the rotated negative y axis, so that unrotated text stands
// upright on a device whose y grows downward. A context may be used from several drawing
// threads at once.
class DL_EXPORT OL_Text_Context : public OL_Counted {
public:
    OL_Text_Context() = default;

    // Makes the font ready for drawing; the handle returned may be dropped at once.
    virtual OL_Font realize_font(const OL_Font& font) = 0;
    // A font for the description, carrying that very description; `status` is the context's
    // own word about the match (0: the face asked for was found).
    virtual OL_Font find_font(const OL_Font_Description& description, int& status) = 0;

    // Draws `count` characters at `at`.
    virtual void draw_unicode_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                                   const unsigned short* text, int count) = 0;
    virtual void draw_multibyte_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                                     const unsigned char* text, int count) = 0;

    // Fills `corners` with the box of `count` characters drawn at `at`: 0 the start of the
    // bottom edge, 1 its end, 2 the end of the top edge, 3 its start (start and end along the
    // writing direction). With a request, writes one advance width per character into it.
    virtual void measure_unicode_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                                      const unsigned short* text, int count, OL_Point corners[4],
                                      const OL_Advance_Request* request) = 0;
    virtual void measure_multibyte_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                                        const unsigned char* text, int count, OL_Point corners[4],
                                        const OL_Advance_Request* request) = 0;

    // The outline of the character with Unicode code `code`, unrotated, relative to its origin
    // on the baseline, in closed contours whose closing point is not repeated; null for a
    // character without one (a space). `metrics` gets its advance.
    virtual OL_Ref<const OL_Contour_Set> character_outline(OL_Rendition* rendition,
                                                           unsigned short code,
                                                           OL_Character_Metrics& metrics) = 0;
    virtual void font_metrics(OL_Rendition* rendition, OL_Font_Metrics& metrics) = 0;

protected:
    ~OL_Text_Context() override;
};

}  // namespace DL
