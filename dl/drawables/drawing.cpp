// Shared pieces of drawing: the device point buffer and collapsed wide points.
#include <algorithm>
#include <cstdint>

#include "dl/heap.h"
#include "dl/rendition.h"
#include "drawables/drawing_p.h"

namespace DL {

OL_DCI_Point* DevicePoints::points_from_heap(int count) {
    return static_cast<OL_DCI_Point*>(
        OX_AllocateMemory(static_cast<std::size_t>(count) * sizeof(OL_DCI_Point), nullptr));
}

namespace {

Coord saturated(std::int64_t value) {
    return static_cast<Coord>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

void draw_square_point(DisplayList& list, OL_Rendition* rendition, const OL_DCI_Point& pixel) {
    const int weight = rendition->line_weight();
    const std::int64_t half = (weight - 1) / 2;
    const std::int64_t right = half + (weight % 2 == 0 ? 1 : 0);
    const OL_DCI_Point line[2] = {{saturated(pixel.x - half), pixel.y, 0},
                                  {saturated(pixel.x + right), pixel.y, 0}};
    // Both end styles are kept, so that ends which differed still differ afterwards.
    const int start_style = rendition->line_start_style();
    const int end_style = rendition->line_end_style();
    rendition->set_line_ends(0, true);
    list.draw_context()->actions().draw_dc_polyline.clipped(rendition, 2, line);
    rendition->set_line_end_styles(start_style, end_style, true);
}

}  // namespace DL
