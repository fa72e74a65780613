// Line types: the dash patterns of the file's LTYPE table, the common ones a file may name
// without defining, and runs of points cut into their dashes.
#pragma once

#include <string>
#include <vector>

#include "geometry_p.h"

namespace DL::dxf {

// A pattern's elements in drawing units at scale 1: a dash (positive), a gap (negative) or a
// dot (zero), repeated along a line from its start.
using DashPattern = std::vector<double>;

// The pattern of a common line type (DASHED, CENTER, HIDDEN, DASHDOT and their kin, by upper
// case name, with their 2 and X2 variants) in inches; null for a name that is none of them.
const DashPattern* standard_pattern(const std::string& name);

// Cuts `run` into the dashes of `pattern` stretched by `scale`: pairs of ends, a dot as a
// pair of equal points, a dash that turns a corner as one pair per straight piece. False,
// adding nothing, when the pattern draws nothing or is so fine against the run that more
// than `most` pieces would come of it: such a line is drawn solid.
bool cut_into_dashes(const std::vector<Vec>& run, const DashPattern& pattern, double scale,
                     std::size_t most, std::vector<Vec>& ends);

}  // namespace DL::dxf
