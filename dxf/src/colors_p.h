// DXF colour numbers (ACI) as RGB colours.
#pragma once

#include "dl/host_types.h"

namespace DL::dxf {

// The colour of ACI number `index` (1 to 255) as a drawing on a light background shows it:
// number 7, white on a dark screen, is black here. Numbers out of range give black.
OL_RGB32 aci_color(int index);

}  // namespace DL::dxf
