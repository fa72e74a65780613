// Lines and areas cut to the guard box on their way into a Cairo path.
#include "clip_geometry_p.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace DL::cairo {

// The part of the segment from `a` to `b` inside the guard, as the parameters t0 <= t1 of its
// ends along the segment; false when no part of it is inside.
bool cut_segment(const Guard& guard, const Spot& a, const Spot& b, double& t0, double& t1) {
    t0 = 0.0;
    t1 = 1.0;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // Each side of the box keeps the points where p t <= q.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - guard.min_x, guard.max_x - a.x, a.y - guard.min_y,
                         guard.max_y - a.y};
    for (int side = 0; side < 4; ++side) {
        if (p[side] == 0.0) {
            if (q[side] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = q[side] / p[side];
        if (p[side] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    return t0 <= t1;
}

// Adds the line through `line` to the path, cut to the guard; a closed line also runs from its
// last point back to its first.
void add_line(cairo_t* cr, const Guard& guard, const std::vector<Spot>& line, bool closed) {
    const std::size_t count = line.size();
    if (count < 2) {
        return;
    }
    // A closed line inside the guard is closed by Cairo, which joins its two ends. One that
    // leaves the guard is walked from a point outside it, so that every piece kept ends out of
    // sight.
    std::size_t first = 0;
    if (closed) {
        const auto outside = std::find_if(line.begin(), line.end(),
                                          [&](const Spot& spot) { return !guard.holds(spot); });
        if (outside == line.end()) {
            cairo_move_to(cr, line.front().x, line.front().y);
            for (std::size_t i = 1; i < count; ++i) {
                cairo_line_to(cr, line[i].x, line[i].y);
            }
            cairo_close_path(cr);
            return;
        }
        first = static_cast<std::size_t>(outside - line.begin());
    }
    bool pen_down = false;  // the path ends where the next segment starts
    for (std::size_t step = 0; step < (closed ? count : count - 1); ++step) {
        const Spot& a = line[(first + step) % count];
        const Spot& b = line[(first + step + 1) % count];
        double t0 = 0.0;
        double t1 = 1.0;
        if (!cut_segment(guard, a, b, t0, t1)) {
            pen_down = false;
            continue;
        }
        if (!pen_down) {
            const Spot start = between(a, b, t0);
            cairo_move_to(cr, start.x, start.y);
        }
        const Spot end = between(a, b, t1);
        cairo_line_to(cr, end.x, end.y);
        pen_down = t1 == 1.0;
    }
}

// Adds the closed area through `area` to the path, cut to the guard.
void add_area(cairo_t* cr, const Guard& guard, std::vector<Spot> area) {
    const std::vector<Spot> kept = cut_polygon(guard, std::move(area));
    if (kept.empty()) {
        return;
    }
    cairo_move_to(cr, kept.front().x, kept.front().y);
    for (std::size_t i = 1; i < kept.size(); ++i) {
        cairo_line_to(cr, kept[i].x, kept[i].y);
    }
    cairo_close_path(cr);
}

}  // namespace DL::cairo
