// Pattern hatches as parallel lines cut to their loops.
#pragma once

#include <string>
#include <vector>

#include "model_p.h"

namespace DL::dxf {

// The families of a hatch's pattern: those the file defines, else those of a known pattern by
// name (45-degree lines otherwise) at `scale` and turned by `angle` (radians).
std::vector<PatternLine> pattern_families(const Entity& hatch);

// The lines of a pattern fill of `loops` (drawing coordinates), as pairs of end points (a dot
// as two equal ones): each family's lines cut to the inside of the loops by the even-odd rule,
// then into their dashes. False, adding nothing, when the pattern would take more lines than
// a drawing shows.
bool hatch_lines(const std::vector<HatchLoop>& loops, const std::vector<PatternLine>& families,
                 std::vector<Vec>& segments);

}  // namespace DL::dxf
