// The text of TEXT, ATTRIB and MTEXT entities: decoded into lines of characters and laid out
// as baselines in drawing coordinates.
#pragma once

#include <string>
#include <vector>

#include "geometry_p.h"

namespace DL::dxf {

// Faces are sized by their em; DXF heights are the height of capitals, which is about this
// share of an em in the sans faces text is drawn with.
inline constexpr double kCapitalsPerEm = 0.73;
// The face of text whose style names none: the sans faces are at hand wherever DL draws.
inline constexpr const char* kPlainFace = "DejaVu Sans";
// The face of text in the stroke fonts of CAD programs (txt, simplex, romans, isocp ...),
// which fontconfig does not know: a narrow sans keeps their texts as long as CAD draws them,
// so that the lines of a title block stay inside their cells.
inline constexpr const char* kStrokeFontFace = "Liberation Sans Narrow";

// The characters of a text value (in UTF-8) as 16-bit units; \U+XXXX escapes and the %%d, %%p, %%c
// and %%nnn codes become their characters, the %%u, %%o and %%k switches are dropped. Characters
// beyond 16 bits become '?'.
std::u16string decode_text(const std::string& value);
// The lines of an MTEXT value: \P and new lines break them; formatting codes, braces and the
// stacking of fractions are taken out, leaving the characters shown.
std::vector<std::u16string> decode_mtext(const std::string& value);

// A block of lines of text, in drawing coordinates.
struct Lettering {
    std::vector<std::u16string> lines;
    Vec at;                           // the point the block is aligned on
    double height = 0.0;              // of capitals
    double angle = 0.0;               // of the baseline, radians counter-clockwise
    int horizontal = 0;               // 0 left, 1 centre, 2 right
    int vertical = 0;                 // 0 baseline, 1 bottom, 2 middle, 3 top
    double line_spacing = 5.0 / 3.0;  // between baselines, in heights
    double width_factor = 1.0;        // of every advance
    double wrap_width = 0.0;          // lines wrap at spaces to fit it, when above zero
    // Aligned (1) and fitted (2) texts span from `at` to `span_to`: aligned ones take the
    // height that fits, fitted ones the width factor.
    int spanning = 0;
    Vec span_to;
    bool backward = false;     // mirrored across its start, reading right to left
    bool upside_down = false;  // mirrored across its baseline
    std::string face;          // the face name to ask fontconfig for
};

// One line laid out: where its baseline starts, its direction and its box, all in drawing
// coordinates.
struct LetteringLine {
    std::u16string text;
    double height = 0.0;  // of capitals
    Vec start;
    Vec along;       // the baseline's direction, one unit long
    Vec corners[4];  // the box: descender to ascender over the estimated advance
};

// How far a line of text advances, in ems of a face: measured by the text context of the list
// a drawing is read into, or estimated when it has none.
class Advances {
public:
    virtual ~Advances() = default;
    virtual double ems(const std::u16string& text, const std::string& face) = 0;
};

// Advances of an average character of the sans faces.
class EstimatedAdvances : public Advances {
public:
    double ems(const std::u16string& text, const std::string& face) override;
};

// Lays out every line of `lettering` in `face`, wrapped, spanned and aligned by the advances
// `advances` gives.
std::vector<LetteringLine> lay_out(const Lettering& lettering, const std::string& face,
                                   Advances& advances);

// The face for a text style's font file: a TrueType or OpenType file names its face; any other
// (a stroke font) is drawn in kStrokeFontFace.
std::string face_for_font_file(const std::string& file);

}  // namespace DL::dxf
