// Glyphs loaded from their faces: advances in font units and outlines flattened into device
// points, and how much ink an outline lays.
#pragma once

#include <vector>

#include "dl/host_types.h"
#include "font_faces_p.h"

namespace DL::cairo {

// Closed contours of device points, the closing point not repeated.
using Contours = std::vector<std::vector<OL_Point>>;

// How far, in device pixels, a flattened curve may stray from the glyph's true curve.
inline constexpr double kTolerance = 0.1;

// One glyph as its face gives it.
struct LoadedGlyph {
    double advance = 0.0;  // font units; 0 for a glyph that could not be loaded
    Contours contours;     // when asked for
};

// Loads the glyph unhinted in font units, so that every size is the same shape. With
// `outline`, flattens it: `scale_x` and `scale_y` take font units to device units, device y
// grows downward, and no curve strays further than kTolerance from the true one.
LoadedGlyph load_glyph(const GlyphSource& source, double scale_x, double scale_y, bool outline);

// The ink an outline lays under the nonzero rule, in the outline's own units.
struct GlyphInk {
    double area = 0.0;
    double middle = 0.0;  // y of the ink's centroid
    double left = 0.0;    // the smallest and largest x of the outline
    double right = 0.0;
};

// Overlapping contours are counted twice; glyphs seldom overlap themselves.
GlyphInk ink_of(const Contours& contours);

}  // namespace DL::cairo
