// Points along a tilted ellipse.
#include "dl/elliptical_points.h"

#include <cmath>
#include <cstdint>

#include "core/saturate_p.h"

namespace DL {

void OX_Generate_Elliptical_Points(const OL_DCI_Point& center, const OL_DCI_Point& radii,
                                   double start_angle, double end_angle, double tilt, int count,
                                   OL_DCI_Point* points) {
    if (count < 1 || !points) {
        return;
    }
    const double cos_tilt = std::cos(tilt);
    const double sin_tilt = std::sin(tilt);
    const double span = end_angle - start_angle;
    const int steps = count - 1;
    for (int i = 0; i < count; ++i) {
        // Each angle is taken from the start, so rounding does not build up along the ellipse.
        const double angle = steps == 0 ? start_angle : start_angle + i * span / steps;
        const double along_x = radii.x * std::cos(angle);
        const double along_y = radii.y * std::sin(angle);
        const double x = center.x + along_x * cos_tilt - along_y * sin_tilt;
        const double y = center.y + along_x * sin_tilt + along_y * cos_tilt;
        // A coordinate that is not a number, as a NaN angle gives, falls back on the centre's.
        points[i] = OL_DCI_Point{round_saturated(x, center.x), round_saturated(y, center.y), 0};
    }
}

}  // namespace DL
