// Pattern hatches as parallel lines cut to their loops.
#pragma once

#include <string>
#include <vector>

#include "model_p.h"

namespace DL::dxf {

// The lines of a pattern fill of `loops` (drawing coordinates), as pairs of end points: the
// pattern's families of parallel lines (known patterns by name, 45 degrees otherwise) at
// `scale` and turned by `angle` (radians), cut to the inside of the loops by the even-odd rule.
// False, adding nothing, when the pattern would take more lines than a drawing shows.
bool hatch_lines(const std::vector<HatchLoop>& loops, const std::string& pattern, double scale,
                 double angle, std::vector<Vec>& segments);

}  // namespace DL::dxf
