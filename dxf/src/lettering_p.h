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
// The face of text whose style names no face fontconfig knows.
inline constexpr const char* kPlainFace = "DejaVu Sans";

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
    bool backward = false;            // mirrored across its start, reading right to left
    bool upside_down = false;         // mirrored across its baseline
    std::string face;                 // the face name to ask fontconfig for
};

// The estimated advance of `text` in capitals `height` high, stretched by `width_factor`.
double estimated_width(const std::u16string& text, double height, double width_factor);
// Lines broken at spaces so that each fits `width` by the estimated advances; a word wider
// than `width` keeps a line of its own.
std::vector<std::u16string> wrap_lines(const std::vector<std::u16string>& lines, double height,
                                       double width_factor, double width);

// One line laid out: where its baseline starts, its direction and its box, all in drawing
// coordinates.
struct LetteringLine {
    std::u16string text;
    Vec start;
    Vec along;       // the baseline's direction, one unit long
    Vec corners[4];  // the box: descender to ascender over the estimated advance
};

// Lays out every line of `lettering`. Advances are estimated (no face is at hand when a
// drawing is read), so centred and right-aligned lines are placed by an estimate too.
std::vector<LetteringLine> lay_out(const Lettering& lettering);

// The face for a text style's font file: a TrueType file names its face; the stroke fonts of
// CAD programs, which fontconfig does not know, are drawn in a plain sans face.
std::string face_for_font_file(const std::string& file);

}  // namespace DL::dxf
