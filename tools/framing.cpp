// Framing a whole drawing by what it draws.
#include "framing.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "dl/drawable_display_list.h"
#include "dl/ellipse.h"
#include "dl/heap.h"
#include "dl/iterators.h"

namespace dltool {

namespace {

// Clamping comes before the cast because converting a double outside the 32-bit range to an
// integer is undefined. A value of 3e9 becomes 2147483647.
DL::Coord saturated(double value) {
    return static_cast<DL::Coord>(std::clamp(value, -2147483647.0, 2147483647.0));
}

// The points an ellipse of any kind draws along, with the centre of a wedge.
DL::Bounds ellipse_extents(const DL::Ellipse& ellipse) {
    DL::Bounds box = DL::Bounds::empty();
    DL::OL_DCI_Point* points = nullptr;
    int count = 0;
    ellipse.generateVectors(points, count);
    // Without generated points the ellipse's own bounds stand in, so it still counts towards the
    // extents.
    if (!points) {
        ellipse.add_bounds(box);
        return box;
    }
    for (int i = 0; i < count; ++i) {
        box.merge(DL::Point(points[i].x, points[i].y));
    }
    DL::OX_ReleaseMemory(points);
    // A filled wedge also reaches its centre, which the arc's points may leave out. A 45 degree
    // wedge of radius 100 starting on the x axis has points from about x = 71 to 100, and only the
    // centre brings in x = 0.
    const auto* wedge = dynamic_cast<const DL::ColorizedEllipse*>(&ellipse);
    if (dynamic_cast<const DL::EllipticalPie*>(&ellipse) || (wedge && !wedge->m_bOutline)) {
        box.merge(ellipse.m_center);
    }
    return box;
}

// Walks a list, and each nested list once however many inserts show it.
class ExtentWalk {
public:
    // Results are remembered by list address, empty ones included, so the lists must stay
    // unchanged during a walk.
    DL::Bounds of(const DL::DisplayList& list) {
        const auto known = m_nested.find(&list);
        if (known != m_nested.end()) {
            return known->second;
        }
        DL::Bounds box = DL::Bounds::empty();
        for (DL::Drawable* drawable : DisplayListIterator(const_cast<DL::DisplayList*>(&list))) {
            box.merge(of(*drawable));
        }
        m_nested.emplace(&list, box);
        return box;
    }

private:
    DL::Bounds of(const DL::Drawable& drawable) {
        if (const auto* ellipse = dynamic_cast<const DL::Ellipse*>(&drawable)) {
            return ellipse_extents(*ellipse);
        }
        const auto* insert = dynamic_cast<const DL::DrawableDisplayList*>(&drawable);
        if (insert && insert->display_list()) {
            const DL::Bounds inner = of(*insert->display_list());
            // An empty box has no real corners to transform, so it goes back before the mapping.
            if (!inner.is_regular()) {
                return inner;
            }
            const DL::PointTemplate<double> a = insert->drawable_to_display(
                {static_cast<double>(inner.min.x), static_cast<double>(inner.min.y)});
            const DL::PointTemplate<double> b = insert->drawable_to_display(
                {static_cast<double>(inner.max.x), static_cast<double>(inner.max.y)});
            // A mirrored insert swaps the corners, hence the min and max. Rounding goes outwards
            // so that no edge is cut: x values of 10.4 and -3.2 give -4 to 11.
            return DL::Bounds(saturated(std::floor(std::min(a.x, b.x))),
                              saturated(std::floor(std::min(a.y, b.y))),
                              saturated(std::ceil(std::max(a.x, b.x))),
                              saturated(std::ceil(std::max(a.y, b.y))));
        }
        DL::Bounds box = DL::Bounds::empty();
        drawable.add_bounds(box);
        return box;
    }

    std::map<const DL::DisplayList*, DL::Bounds> m_nested;
};

}  // namespace

DL::Bounds drawn_extents(const DL::DisplayList& list) {
    // Each call starts a new walk, so changes made to a list between calls are seen.
    return ExtentWalk().of(list);
}

DL::Bounds with_frame_margin(const DL::Bounds& extents) {
    if (!extents.is_regular()) {
        return extents;
    }
    // The subtraction is done in double because the width of a box may exceed 32 bits. Extents of
    // (0, 0)-(1000, 400) get a margin of 20 and become (-20, -20)-(1020, 420).
    const double margin = 0.02 * std::max(static_cast<double>(extents.max.x) - extents.min.x,
                                          static_cast<double>(extents.max.y) - extents.min.y);
    return DL::Bounds(saturated(extents.min.x - margin), saturated(extents.min.y - margin),
                      saturated(extents.max.x + margin), saturated(extents.max.y + margin));
}

}  // namespace dltool
