// Sets of closed contours in device coordinates: the complex clip region of a rendition.
#pragma once

#include <cstdint>
#include <vector>

#include "dl/export.h"
#include "dl/host_object.h"
#include "dl/host_types.h"

namespace DL {

// The contours themselves: each contour is a run of consecutive points, closed from its last
// point back to its first.
class DL_EXPORT OL_Contour_Set_Data {
public:
    int contour_count() const { return static_cast<int>(m_contourSizes.size()); }
    int point_count(int contour) const { return m_contourSizes[static_cast<std::size_t>(contour)]; }
    int total_point_count() const { return static_cast<int>(m_points.size()); }
    // The point count of each contour, contour after contour.
    const int* contour_sizes() const { return m_contourSizes.data(); }
    // All points, contour after contour.
    const OL_Point* points() const { return m_points.data(); }

    // Even-odd rule: true when a ray from the point crosses the contours an odd number of times.
    bool point_inside(const OL_Point& point) const;

private:
    friend class OL_Contour_Set;
    std::vector<int> m_contourSizes;
    std::vector<OL_Point> m_points;
};

// A counted, immutable contour set. Renditions hold it by reference as their complex clip.
class DL_EXPORT OL_Contour_Set : public OL_Counted {
public:
    // A new set holding the given contours, with one reference for the caller; null when memory
    // runs out.
    static OL_Contour_Set* create(const std::vector<std::vector<OL_Point>>& contours);

    const OL_Contour_Set_Data& data() const { return m_data; }

    // The form a rendition classifies against: the same contours without the empty ones. Null
    // when memory runs out.
    OL_Contour_Set* make_hard_form() const;

private:
    OL_Contour_Set() = default;
    ~OL_Contour_Set() override;
    OL_Contour_Set_Data m_data;
};

}  // namespace DL
