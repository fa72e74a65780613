// The geometry the painter hands to Cairo: device points as positions on the image, colours as
// Cairo takes them, and lines and areas cut to a guard box before Cairo sees them.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <vector>

#include "dl/host_types.h"

namespace DL::cairo {

// A position on the image in Cairo's units. Pixel (x, y) is the unit square from (x, y), so a
// device point stands for the centre of its pixel, half a unit further on.
struct Spot {
    double x;
    double y;
};

inline Spot spot_of(const OL_DCI_Point& point) {
    return {point.x + 0.5, point.y + 0.5};
}

inline Spot spot_of(const OL_Point& point) {
    return {point.x + 0.5, point.y + 0.5};
}

inline std::vector<Spot> spots_of(int count, const OL_DCI_Point* points) {
    std::vector<Spot> spots;
    for (int i = 0; i < count; ++i) {
        spots.push_back(spot_of(points[i]));
    }
    return spots;
}

inline Spot between(const Spot& a, const Spot& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Where a vertex lies, for cut_polygon, which cuts plain and shaded vertices alike.
inline Spot position(const Spot& spot) {
    return spot;
}

// A colour as Cairo takes it, each channel from 0 to 1.
struct Shade {
    double red;
    double green;
    double blue;
};

inline Shade shade_of(OL_RGB32 color) {
    return {color.red() / 255.0, color.green() / 255.0, color.blue() / 255.0};
}

inline Shade between(const Shade& a, const Shade& b, double t) {
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
            a.blue + (b.blue - a.blue) * t};
}

// A vertex of a shaded triangle.
struct ShadedSpot {
    Spot at;
    Shade shade;
};

inline ShadedSpot between(const ShadedSpot& a, const ShadedSpot& b, double t) {
    return {between(a.at, b.at, t), between(a.shade, b.shade, t)};
}

inline Spot position(const ShadedSpot& spot) {
    return spot.at;
}

// Cairo keeps coordinates in 24.8 fixed point and wraps those beyond ±2^23 pixels, so that a
// line to a far point would come back across the image. Geometry is cut to this box before
// Cairo sees it: the image widened on every side by a margin wider than anything drawn around a
// point, so that all that shows is kept.
struct Guard {
    double min_x;
    double min_y;
    double max_x;
    double max_y;

    bool holds(const Spot& spot) const {
        return spot.x >= min_x && spot.x <= max_x && spot.y >= min_y && spot.y <= max_y;
    }
};

// Far inside Cairo's range, whatever margin is asked for.
inline constexpr double kGuardLimit = 4194304.0;  // 2^22

// The part of the segment from `a` to `b` inside the guard, as the parameters t0 <= t1 of its
// ends along the segment; false when no part of it is inside.
bool cut_segment(const Guard& guard, const Spot& a, const Spot& b, double& t0, double& t1);

// The polygon cut to the guard, one side at a time. Inside the guard every point is covered
// exactly as often as by the whole polygon, so both fill rules give the same area there.
template <typename Vertex>
std::vector<Vertex> cut_polygon(const Guard& guard, std::vector<Vertex> polygon) {
    if (std::all_of(polygon.begin(), polygon.end(),
                    [&](const Vertex& vertex) { return guard.holds(position(vertex)); })) {
        return polygon;
    }
    struct Side {
        bool along_x;  // the side limits x, else y
        double limit;
        bool keeps_below;
    };
    const Side sides[4] = {{true, guard.min_x, false},
                           {true, guard.max_x, true},
                           {false, guard.min_y, false},
                           {false, guard.max_y, true}};
    for (const Side& side : sides) {
        // How far inside the side a vertex lies; negative outside.
        auto depth = [&side](const Vertex& vertex) {
            const Spot at = position(vertex);
            const double coordinate = side.along_x ? at.x : at.y;
            return side.keeps_below ? side.limit - coordinate : coordinate - side.limit;
        };
        std::vector<Vertex> kept;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const Vertex& from = polygon[i == 0 ? polygon.size() - 1 : i - 1];
            const Vertex& to = polygon[i];
            const double from_depth = depth(from);
            const double to_depth = depth(to);
            if ((from_depth >= 0.0) != (to_depth >= 0.0)) {
                kept.push_back(between(from, to, from_depth / (from_depth - to_depth)));
            }
            if (to_depth >= 0.0) {
                kept.push_back(to);
            }
        }
        polygon = std::move(kept);
    }
    return polygon;
}

// Adds the line through `line` to the path, cut to the guard; a closed line also runs from its
// last point back to its first.
void add_line(cairo_t* cr, const Guard& guard, const std::vector<Spot>& line, bool closed);

// Adds the closed area through `area` to the path, cut to the guard.
void add_area(cairo_t* cr, const Guard& guard, std::vector<Spot> area);

}  // namespace DL::cairo
