// Contour sets and the even-odd inside test.
#include "dl/contour_set.h"

#include <new>

namespace DL {

// Stores contours flattened, as one array of points laid end to end and a parallel array of
// lengths, which the methods walk with a running start offset. create() fills both arrays from
// nested vectors and make_hard_form() copies them without the empty contours. point_inside() flips
// one flag across the edges of all contours together, so a contour lying within another cuts a
// hole.
bool OL_Contour_Set_Data::point_inside(const OL_Point& point) const {
    bool inside = false;
    std::size_t start = 0;
    for (int size : m_contourSizes) {
        const std::size_t count = static_cast<std::size_t>(size);
        // j trails i and starts at the last point, which closes the contour. For an empty contour
        // count - 1 wraps around, but the body does not run.
        for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
            const OL_Point& a = m_points[start + i];
            const OL_Point& b = m_points[start + j];
            // Half-open in y, so a ray through a vertex counts the two edges there once.
            if ((a.y > point.y) != (b.y > point.y)) {
                // The two ends lie on different sides of point.y, so the divisor is not zero. For
                // the edge (4, 0) to (4, 4) and the point (1, 2), crossing_x is 4 and the flag
                // flips.
                const float crossing_x = a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (point.x < crossing_x) {
                    inside = !inside;
                }
            }
        }
        start += count;
    }
    return inside;
}

OL_Contour_Set* OL_Contour_Set::create(const std::vector<std::vector<OL_Point>>& contours) {
    OL_Contour_Set* set = new (std::nothrow) OL_Contour_Set();
    if (!set) {
        return nullptr;
    }
    try {
        for (const std::vector<OL_Point>& contour : contours) {
            set->m_data.m_contourSizes.push_back(static_cast<int>(contour.size()));
            set->m_data.m_points.insert(set->m_data.m_points.end(), contour.begin(), contour.end());
        }
    } catch (const std::bad_alloc&) {
        set->release();
        return nullptr;
    }
    return set;
}

OL_Contour_Set* OL_Contour_Set::make_hard_form() const {
    OL_Contour_Set* hard = new (std::nothrow) OL_Contour_Set();
    if (!hard) {
        return nullptr;
    }
    try {
        std::size_t start = 0;
        for (int size : m_data.m_contourSizes) {
            // Sizes 3, 0, 4 become 3, 4 with the same seven points in the same order.
            if (size > 0) {
                hard->m_data.m_contourSizes.push_back(size);
                hard->m_data.m_points.insert(
                    hard->m_data.m_points.end(), m_data.m_points.begin() + static_cast<long>(start),
                    m_data.m_points.begin() +
                        static_cast<long>(start + static_cast<std::size_t>(size)));
            }
            start += static_cast<std::size_t>(size);
        }
    } catch (const std::bad_alloc&) {
        hard->release();
        return nullptr;
    }
    return hard;
}

OL_Contour_Set::~OL_Contour_Set() = default;

}  // namespace DL
