// The Cairo device: its action table, and the geometry each slot hands to Cairo.
#include "dl/cairo/cairo_device.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

#include "dl/contour_set.h"
#include "dl/host_image.h"
#include "dl/rendition.h"

namespace DL::cairo {

namespace {

// Owning handles of Cairo objects.
template <auto Destroy>
struct CairoRelease {
    template <typename T>
    void operator()(T* object) const {
        Destroy(object);
    }
};
using ContextHandle = std::unique_ptr<cairo_t, CairoRelease<&cairo_destroy>>;
using SurfaceHandle = std::unique_ptr<cairo_surface_t, CairoRelease<&cairo_surface_destroy>>;
using PatternHandle = std::unique_ptr<cairo_pattern_t, CairoRelease<&cairo_pattern_destroy>>;

// Saves the drawing state of a context (source, clip, line settings, fill rule) and gives it
// back when it goes.
class SavedState {
public:
    explicit SavedState(cairo_t* cr) : m_cr(cr) { cairo_save(cr); }
    ~SavedState() { cairo_restore(m_cr); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    cairo_t* m_cr;
};

constexpr double kFullTurn = 2.0 * std::numbers::pi;
// Angles travel as single-precision values on their way here, and 2π in single precision is a
// little off; a span this close to a whole turn is the whole ellipse.
constexpr double kWholeTurn = kFullTurn - 1e-6;
// Cairo's own flattening tolerance, in pixels: no chord of an ellipse strays further from it.
constexpr double kTolerance = 0.1;
// Anti-aliasing reaches at most one pixel beyond an edge, so what lies two pixels off the image
// (beyond what a line's width adds) cannot show in it.
constexpr double kMargin = 2.0;
// Markers are crosses five pixels across: two arms of two pixels around the point's own.
constexpr int kMarkerArm = 2;

// A position on the image in Cairo's units. Pixel (x, y) is the unit square from (x, y), so a
// device point stands for the centre of its pixel, half a unit further on.
struct Spot {
    double x;
    double y;
};

Spot spot_of(const OL_DCI_Point& point) {
    return {point.x + 0.5, point.y + 0.5};
}

Spot spot_of(const OL_Point& point) {
    return {point.x + 0.5, point.y + 0.5};
}

std::vector<Spot> spots_of(int count, const OL_DCI_Point* points) {
    std::vector<Spot> spots;
    for (int i = 0; i < count; ++i) {
        spots.push_back(spot_of(points[i]));
    }
    return spots;
}

Spot between(const Spot& a, const Spot& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Where a vertex lies, for cut_polygon, which cuts plain and shaded vertices alike.
Spot position(const Spot& spot) {
    return spot;
}

// A colour as Cairo takes it, each channel from 0 to 1.
struct Shade {
    double red;
    double green;
    double blue;
};

Shade shade_of(OL_RGB32 color) {
    return {color.red() / 255.0, color.green() / 255.0, color.blue() / 255.0};
}

Shade between(const Shade& a, const Shade& b, double t) {
    return {a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
            a.blue + (b.blue - a.blue) * t};
}

// The flag byte of a colour is no transparency: everything is painted opaque.
void set_color(cairo_t* cr, OL_RGB32 color) {
    const Shade shade = shade_of(color);
    cairo_set_source_rgb(cr, shade.red, shade.green, shade.blue);
}

// A vertex of a shaded triangle.
struct ShadedSpot {
    Spot at;
    Shade shade;
};

ShadedSpot between(const ShadedSpot& a, const ShadedSpot& b, double t) {
    return {between(a.at, b.at, t), between(a.shade, b.shade, t)};
}

Spot position(const ShadedSpot& spot) {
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
constexpr double kGuardLimit = 4194304.0;  // 2^22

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

// The context an action paints with and the size of its image.
struct Target {
    cairo_t* cr;
    int width;
    int height;

    // The image widened by `margin` on every side.
    Guard guard(double margin) const {
        auto limit = [](double value) { return std::clamp(value, -kGuardLimit, kGuardLimit); };
        return {limit(-margin), limit(-margin), limit(width + margin), limit(height + margin)};
    }
};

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

enum class Cap { flat, round, square };

// A rendition's end style: 1 is round, 2 square, anything else flat.
Cap cap_of(int style) {
    return style == 1 ? Cap::round : style == 2 ? Cap::square : Cap::flat;
}

cairo_line_cap_t cairo_cap(Cap cap) {
    switch (cap) {
        case Cap::round:
            return CAIRO_LINE_CAP_ROUND;
        case Cap::square:
            return CAIRO_LINE_CAP_SQUARE;
        case Cap::flat:
            break;
    }
    return CAIRO_LINE_CAP_BUTT;
}

// The first point after the end point `first` that lies elsewhere, walking inward: it gives the
// end its direction. The end point itself on a line of no length.
template <typename Iterator>
Spot inward_neighbour(Iterator first, Iterator last) {
    const Iterator other = std::find_if(
        first, last, [&](const Spot& spot) { return spot.x != first->x || spot.y != first->y; });
    return other == last ? *first : *other;
}

// Fills, in the current source, the cap of a line `width` wide at `end`, on the side away from
// `inward`. An end outside the guard has its cap out of sight.
void fill_cap(cairo_t* cr, const Guard& guard, const Spot& end, const Spot& inward, Cap cap,
              double width) {
    if (cap == Cap::flat || !guard.holds(end)) {
        return;
    }
    const double half = width / 2.0;
    const double length = std::hypot(end.x - inward.x, end.y - inward.y);
    if (cap == Cap::round) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, end.x, end.y, half, 0.0, kFullTurn);
    } else if (length == 0.0) {
        // Without a direction the cap is the square around the point, as Cairo draws it.
        cairo_rectangle(cr, end.x - half, end.y - half, width, width);
    } else {
        // Half a width along the line beyond the end, and half a width to either side.
        const double along_x = (end.x - inward.x) / length * half;
        const double along_y = (end.y - inward.y) / length * half;
        cairo_move_to(cr, end.x - along_y, end.y + along_x);
        cairo_line_to(cr, end.x + along_x - along_y, end.y + along_y + along_x);
        cairo_line_to(cr, end.x + along_x + along_y, end.y + along_y - along_x);
        cairo_line_to(cr, end.x + along_y, end.y - along_x);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
}

// Line weights below one pixel still draw a line one pixel wide.
double line_width(const OL_Rendition& rendition) {
    return std::max(1, rendition.line_weight());
}

// Strokes `line` in the current source, as wide as the rendition's line weight, with its end
// styles and round joins.
void stroke_line(const Target& target, const OL_Rendition& rendition, const std::vector<Spot>& line,
                 bool closed) {
    if (line.size() < 2) {
        return;
    }
    cairo_t* cr = target.cr;
    const double width = line_width(rendition);
    // Half a width reaches either side of the line, and the corners of a square cap reach
    // 0.71 widths beyond its end.
    const Guard guard = target.guard(width + kMargin);
    const Cap start = cap_of(rendition.line_start_style());
    const Cap end = cap_of(rendition.line_end_style());
    // Cairo gives every end of a stroke the same cap; a line whose two ends differ is stroked
    // flat and capped end by end.
    const bool one_cap = closed || start == end;
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, one_cap ? cairo_cap(start) : CAIRO_LINE_CAP_BUTT);
    add_line(cr, guard, line, closed);
    cairo_stroke(cr);
    if (!one_cap) {
        fill_cap(cr, guard, line.front(), inward_neighbour(line.begin(), line.end()), start, width);
        fill_cap(cr, guard, line.back(), inward_neighbour(line.rbegin(), line.rend()), end, width);
    }
}

// Triangle i of a strip, turned where needed so that every triangle runs the same way round:
// the triangles of a folded strip then add up under the nonzero rule instead of cancelling.
std::vector<Spot> strip_triangle(const OL_DCI_Point* strip, int i) {
    std::vector<Spot> triangle{spot_of(strip[i]), spot_of(strip[i + 1]), spot_of(strip[i + 2])};
    const double turn = (triangle[1].x - triangle[0].x) * (triangle[2].y - triangle[0].y) -
                        (triangle[1].y - triangle[0].y) * (triangle[2].x - triangle[0].x);
    if (turn < 0.0) {
        std::swap(triangle[1], triangle[2]);
    }
    return triangle;
}

// Adds the triangles of a convex polygon, fanned out from its first vertex, to a mesh as
// Gouraud-shaded patches.
void add_shaded_fan(cairo_pattern_t* mesh, const std::vector<ShadedSpot>& polygon) {
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
        const ShadedSpot* corners[3] = {&polygon[0], &polygon[i], &polygon[i + 1]};
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, corners[0]->at.x, corners[0]->at.y);
        cairo_mesh_pattern_line_to(mesh, corners[1]->at.x, corners[1]->at.y);
        cairo_mesh_pattern_line_to(mesh, corners[2]->at.x, corners[2]->at.y);
        for (unsigned corner = 0; corner < 3; ++corner) {
            const Shade& shade = corners[corner]->shade;
            cairo_mesh_pattern_set_corner_color_rgb(mesh, corner, shade.red, shade.green,
                                                    shade.blue);
        }
        cairo_mesh_pattern_end_patch(mesh);
    }
}

// The angle an arc from `start` to `end` turns through, in the direction of growing angles as
// Cairo's arcs turn: an end below the start wraps round through 0.
double sweep_of(double start, double end) {
    const double span = end - start;
    if (std::abs(span) >= kWholeTurn) {
        return kFullTurn;
    }
    return span >= 0.0 ? span : span + kFullTurn;
}

// Points along the ellipse around `center` with `radii` along its own axes, its axes turned by
// `tilt`, from angle `start` through `sweep`: the same curve as the library's elliptical points,
// sampled finely enough that no chord strays more than kTolerance from it. Cairo's own arcs
// would need the ellipse as a scaled matrix, which a zero radius makes singular (and a singular
// matrix stops a Cairo context for good), and would put far curves out of range.
std::vector<Spot> arc_spots(const OL_DCI_Point& center, const OL_DCI_Point& radii, double start,
                            double sweep, double tilt) {
    const double largest =
        std::max(std::abs(static_cast<double>(radii.x)), std::abs(static_cast<double>(radii.y)));
    // A chord over the angle a strays r (1 - cos(a / 2)) from a circle of radius r.
    const double step =
        largest > kTolerance ? 2.0 * std::acos(1.0 - kTolerance / largest) : kFullTurn;
    const int segments = std::max(1, static_cast<int>(std::ceil(sweep / step)));
    const Spot middle = spot_of(center);
    const double cos_tilt = std::cos(tilt);
    const double sin_tilt = std::sin(tilt);
    std::vector<Spot> spots;
    spots.reserve(static_cast<std::size_t>(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        const double angle = start + sweep * i / segments;
        const double along_x = radii.x * std::cos(angle);
        const double along_y = radii.y * std::sin(angle);
        spots.push_back({middle.x + along_x * cos_tilt - along_y * sin_tilt,
                         middle.y + along_x * sin_tilt + along_y * cos_tilt});
    }
    return spots;
}

// Clips to the rendition's clip rectangle and, when it has one, to its complex clip, whose
// contours enclose what the even-odd rule puts inside them.
void clip_to(const Target& target, const OL_Rendition& rendition) {
    cairo_t* cr = target.cr;
    // The rectangle is inclusive and may span the whole 32-bit plane: cut it to the image in 64
    // bits.
    const OL_Device_Rectangle box = rendition.clip_rectangle();
    const std::int64_t min_x = std::max<std::int64_t>(box.min_x, 0);
    const std::int64_t min_y = std::max<std::int64_t>(box.min_y, 0);
    const std::int64_t max_x = std::min<std::int64_t>(std::int64_t{box.max_x} + 1, target.width);
    const std::int64_t max_y = std::min<std::int64_t>(std::int64_t{box.max_y} + 1, target.height);
    cairo_rectangle(cr, static_cast<double>(min_x), static_cast<double>(min_y),
                    static_cast<double>(std::max<std::int64_t>(max_x - min_x, 0)),
                    static_cast<double>(std::max<std::int64_t>(max_y - min_y, 0)));
    cairo_clip(cr);

    const OL_Contour_Set* region = rendition.complex_clip();
    if (!region) {
        return;
    }
    const OL_Contour_Set_Data& contours = region->data();
    const Guard guard = target.guard(kMargin);
    const OL_Point* point = contours.points();
    for (int contour = 0; contour < contours.contour_count(); ++contour) {
        std::vector<Spot> outline;
        for (int i = 0; i < contours.point_count(contour); ++i) {
            outline.push_back(spot_of(*point++));
        }
        add_area(cr, guard, std::move(outline));
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    // The clip keeps its rule; the fills that follow count on the nonzero rule unless they ask
    // for another (the arms of a marker overlap, so do the triangles of a folded strip).
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

enum class EllipseForm { filled, outline };

}  // namespace

// The image and the one context that paints it, used by one action at a time.
class CairoDevice::Canvas {
public:
    Canvas(int wide, int high, OL_RGB32 background)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, wide, high)),
          cr(cairo_create(surface.get())),
          width(cairo_image_surface_get_width(surface.get())),
          height(cairo_image_surface_get_height(surface.get())) {
        set_color(cr.get(), background);
        cairo_paint(cr.get());
    }

    bool ok() const {
        return width > 0 && height > 0 &&
               cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS &&
               cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
    }

    std::mutex lock;        // held by the action painting, and by readers of the image
    SurfaceHandle surface;  // an error surface when the image could not be made
    ContextHandle cr;
    const int width;  // device pixels; 0 without an image
    const int height;
};

// The table's slots. Each takes the canvas as its context word.
struct Painter {
    // One action's hold on the canvas: the lock, then a saved drawing state (with, for a clipped
    // entry, the rendition's clips) that is given back when the action returns.
    class Frame {
    public:
        Frame(void* canvas, const OL_Rendition& rendition, bool clipped)
            : m_canvas(*static_cast<CairoDevice::Canvas*>(canvas)),
              m_lock(m_canvas.lock),
              m_state(m_canvas.cr.get()) {
            if (clipped) {
                clip_to(target(), rendition);
            }
        }

        Target target() const { return {m_canvas.cr.get(), m_canvas.width, m_canvas.height}; }
        cairo_t* cr() const { return m_canvas.cr.get(); }

    private:
        CairoDevice::Canvas& m_canvas;
        std::lock_guard<std::mutex> m_lock;
        SavedState m_state;
    };

    // One device pixel.
    template <bool Clipped>
    static void dot(void* canvas, OL_Rendition* rendition, const OL_DCI_Point& point,
                    const OL_RGB32* color) {
        Frame frame(canvas, *rendition, Clipped);
        if (!frame.target().guard(kMargin).holds(spot_of(point))) {
            return;
        }
        set_color(frame.cr(), color ? *color : rendition->current_color());
        cairo_rectangle(frame.cr(), point.x, point.y, 1.0, 1.0);
        cairo_fill(frame.cr());
    }

    template <bool Clipped>
    static void polyline(void* canvas, OL_Rendition* rendition, int count,
                         const OL_DCI_Point* points) {
        Frame frame(canvas, *rendition, Clipped);
        set_color(frame.cr(), rendition->current_color());
        stroke_line(frame.target(), *rendition, spots_of(count, points), false);
    }

    // An upright cross at each point, one pixel thick.
    template <bool Clipped>
    static void polymarker(void* canvas, OL_Rendition* rendition, int count,
                           const OL_DCI_Point* points) {
        Frame frame(canvas, *rendition, Clipped);
        const Guard guard = frame.target().guard(kMarkerArm + kMargin);
        for (int i = 0; i < count; ++i) {
            const OL_DCI_Point& point = points[i];
            if (guard.holds(spot_of(point))) {
                cairo_rectangle(frame.cr(), point.x - kMarkerArm, point.y, 2 * kMarkerArm + 1, 1);
                cairo_rectangle(frame.cr(), point.x, point.y - kMarkerArm, 1, 2 * kMarkerArm + 1);
            }
        }
        set_color(frame.cr(), rendition->current_color());
        cairo_fill(frame.cr());
    }

    // A triangle strip: points i, i + 1 and i + 2 make triangle i.
    template <bool Clipped>
    static void strip(void* canvas, OL_Rendition* rendition, int count,
                      const OL_DCI_Point* points) {
        Frame frame(canvas, *rendition, Clipped);
        const Guard guard = frame.target().guard(kMargin);
        for (int i = 0; i + 2 < count; ++i) {
            add_area(frame.cr(), guard, strip_triangle(points, i));
        }
        set_color(frame.cr(), rendition->current_color());
        cairo_fill(frame.cr());
    }

    template <bool Clipped>
    static void polygon(void* canvas, OL_Rendition* rendition, int count,
                        const OL_DCI_Point* points, int) {
        Frame frame(canvas, *rendition, Clipped);
        add_area(frame.cr(), frame.target().guard(kMargin), spots_of(count, points));
        set_color(frame.cr(), rendition->current_color());
        cairo_set_fill_rule(frame.cr(), CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(frame.cr());
    }

    // Cairo has no line shaded along its length, so each segment is stroked flat-ended with a
    // gradient between its points' colours, each point where two segments meet gets a disc in
    // its own colour (a round join), and the two ends get the rendition's end styles in their
    // points' colours. A line of one point has no length and draws nothing.
    template <bool Clipped>
    static void shaded_line(void* canvas, OL_Rendition* rendition, int count,
                            const OL_DCI_Point* points, const OL_RGB32* colors) {
        if (count < 2) {
            return;
        }
        Frame frame(canvas, *rendition, Clipped);
        cairo_t* cr = frame.cr();
        const double width = line_width(*rendition);
        const Guard guard = frame.target().guard(width + kMargin);
        const std::vector<Spot> line = spots_of(count, points);
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        for (int i = 0; i + 1 < count; ++i) {
            const Spot& a = line[i];
            const Spot& b = line[i + 1];
            double t0 = 0.0;
            double t1 = 1.0;
            if (!cut_segment(guard, a, b, t0, t1)) {
                continue;
            }
            // The gradient runs over the part kept, so that it stays within Cairo's range too.
            const Spot start = between(a, b, t0);
            const Spot end = between(a, b, t1);
            const Shade start_shade = between(shade_of(colors[i]), shade_of(colors[i + 1]), t0);
            const Shade end_shade = between(shade_of(colors[i]), shade_of(colors[i + 1]), t1);
            PatternHandle ramp(cairo_pattern_create_linear(start.x, start.y, end.x, end.y));
            cairo_pattern_add_color_stop_rgb(ramp.get(), 0.0, start_shade.red, start_shade.green,
                                             start_shade.blue);
            cairo_pattern_add_color_stop_rgb(ramp.get(), 1.0, end_shade.red, end_shade.green,
                                             end_shade.blue);
            cairo_set_source(cr, ramp.get());
            cairo_move_to(cr, start.x, start.y);
            cairo_line_to(cr, end.x, end.y);
            cairo_stroke(cr);
        }
        for (int i = 1; i + 1 < count; ++i) {
            set_color(cr, colors[i]);
            fill_cap(cr, guard, line[i], line[i], Cap::round, width);
        }
        set_color(cr, colors[0]);
        fill_cap(cr, guard, line.front(), inward_neighbour(line.begin(), line.end()),
                 cap_of(rendition->line_start_style()), width);
        set_color(cr, colors[count - 1]);
        fill_cap(cr, guard, line.back(), inward_neighbour(line.rbegin(), line.rend()),
                 cap_of(rendition->line_end_style()), width);
    }

    // Each triangle is a Gouraud-shaded patch of a Cairo mesh, its colours blended across it
    // from its three corners.
    static void paint_shaded_strip(Frame& frame, int count, const OL_DCI_Point* points,
                                   const OL_RGB32* colors) {
        const Guard guard = frame.target().guard(kMargin);
        PatternHandle mesh(cairo_pattern_create_mesh());
        for (int i = 0; i + 2 < count; ++i) {
            std::vector<ShadedSpot> triangle;
            for (int corner = i; corner < i + 3; ++corner) {
                triangle.push_back({spot_of(points[corner]), shade_of(colors[corner])});
            }
            add_shaded_fan(mesh.get(), cut_polygon(guard, std::move(triangle)));
        }
        unsigned patches = 0;
        cairo_mesh_pattern_get_patch_count(mesh.get(), &patches);
        if (patches == 0) {
            return;
        }
        // The mesh is transparent outside its patches, so painting it covers only the strip.
        cairo_set_source(frame.cr(), mesh.get());
        cairo_paint(frame.cr());
    }

    template <bool Clipped>
    static void shaded_strip(void* canvas, OL_Rendition* rendition, int count,
                             const OL_DCI_Point* points, const OL_RGB32* colors) {
        Frame frame(canvas, *rendition, Clipped);
        paint_shaded_strip(frame, count, points, colors);
    }

    // The device has no textures: the texture words are not read, and the strip is shaded with
    // its vertex colours as a Gouraud strip is.
    template <bool Clipped>
    static void textured_strip(void* canvas, OL_Rendition* rendition, int count,
                               const OL_DCI_Point* points, const OL_RGB32* colors,
                               const OL_Texture_Triple*, int, const float*,
                               const OL_Texture_Triple*) {
        Frame frame(canvas, *rendition, Clipped);
        paint_shaded_strip(frame, count, points, colors);
    }

    // The filled form is the wedge between the two angles, closed through the centre, or the
    // whole ellipse; the outline is the arc alone, stroked like a polyline.
    template <EllipseForm Form, bool Clipped>
    static void ellipse(void* canvas, OL_Rendition* rendition, const OL_DCI_Point& center,
                        const OL_DCI_Point& radii, double start, double end, double tilt,
                        const OL_RGB32* color) {
        // An angle that is not a number has no arc; sampling one would make a count of NaN.
        if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(tilt)) {
            return;
        }
        Frame frame(canvas, *rendition, Clipped);
        set_color(frame.cr(), color ? *color : rendition->current_color());
        const double sweep = sweep_of(start, end);
        const bool whole = sweep == kFullTurn;
        std::vector<Spot> arc = arc_spots(center, radii, start, sweep, tilt);
        if (whole) {
            arc.pop_back();  // the closed outline comes back to the first point by itself
        }
        if (Form == EllipseForm::outline) {
            stroke_line(frame.target(), *rendition, arc, whole);
            return;
        }
        if (!whole) {
            arc.push_back(spot_of(center));
        }
        add_area(frame.cr(), frame.target().guard(kMargin), std::move(arc));
        cairo_fill(frame.cr());
    }

    // The corner is the image's pixel of least x and greatest y, so the image rises from it:
    // its top row lands height - 1 rows above the corner. In a list whose world y runs the same
    // way as its device y, an image then fills the rectangle it was given. Only the part on the
    // image is copied to Cairo, which keeps far images within Cairo's range as well.
    template <bool Clipped>
    static void image(void* canvas, OL_Rendition* rendition, const OL_DCI_Point& corner,
                      const OL_Image_Holder* holder) {
        if (!holder || !holder->image) {
            return;
        }
        const OL_Image& picture = *holder->image;
        Frame frame(canvas, *rendition, Clipped);
        const Target target = frame.target();
        const std::int64_t left = corner.x;
        const std::int64_t top = std::int64_t{corner.y} - picture.height() + 1;
        const std::int64_t min_x = std::max<std::int64_t>(left, 0);
        const std::int64_t min_y = std::max<std::int64_t>(top, 0);
        const std::int64_t max_x = std::min<std::int64_t>(left + picture.width(), target.width);
        const std::int64_t max_y = std::min<std::int64_t>(top + picture.height(), target.height);
        if (min_x >= max_x || min_y >= max_y) {
            return;
        }
        const int shown_width = static_cast<int>(max_x - min_x);
        const int shown_height = static_cast<int>(max_y - min_y);
        SurfaceHandle shown(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, shown_width, shown_height));
        unsigned char* data = cairo_image_surface_get_data(shown.get());
        if (!data) {
            return;
        }
        const int stride = cairo_image_surface_get_stride(shown.get());
        for (int y = 0; y < shown_height; ++y) {
            for (int x = 0; x < shown_width; ++x) {
                const OL_RGB32 color = picture.pixel(static_cast<int>(min_x - left) + x,
                                                     static_cast<int>(min_y - top) + y);
                // Opaque, so the premultiplied word holds the channels as they are.
                const std::uint32_t word = 0xFF000000u | std::uint32_t{color.red()} << 16 |
                                           std::uint32_t{color.green()} << 8 | color.blue();
                std::memcpy(data + y * stride + x * 4, &word, sizeof word);
            }
        }
        cairo_surface_mark_dirty(shown.get());
        cairo_set_source_surface(frame.cr(), shown.get(), static_cast<double>(min_x),
                                 static_cast<double>(min_y));
        cairo_paint(frame.cr());
    }

    static OL_Device_Actions table(CairoDevice::Canvas* canvas) {
        OL_Device_Actions actions = null_device_actions();
        actions.draw_dc_dot = {canvas, &dot<false>, &dot<true>};
        actions.draw_dc_polyline = {canvas, &polyline<false>, &polyline<true>};
        actions.draw_dc_polymarker = {canvas, &polymarker<false>, &polymarker<true>};
        actions.draw_dc_polytriangle = {canvas, &strip<false>, &strip<true>};
        actions.draw_dc_polygon = {canvas, &polygon<false>, &polygon<true>};
        actions.draw_dc_gouraud_polyline = {canvas, &shaded_line<false>, &shaded_line<true>};
        actions.draw_dc_gouraud_polytriangle = {canvas, &shaded_strip<false>, &shaded_strip<true>};
        actions.draw_dc_textured_polytriangle = {canvas, &textured_strip<false>,
                                                 &textured_strip<true>};
        actions.draw_dc_ellipse = {canvas, &ellipse<EllipseForm::filled, false>,
                                   &ellipse<EllipseForm::filled, true>};
        actions.draw_dc_elliptical_arc = {canvas, &ellipse<EllipseForm::outline, false>,
                                          &ellipse<EllipseForm::outline, true>};
        actions.draw_dc_image = {canvas, &image<false>, &image<true>};
        return actions;
    }
};

CairoDevice::CairoDevice(int width, int height, OL_RGB32 background)
    : m_canvas(std::make_unique<Canvas>(width, height, background)) {
    // The device clips to a complex clip only in its clipped entries, so the list must still
    // sort groups against the clip and send those it crosses through them.
    OL_Renderer_Options options;
    options.supports_complex_clip = false;
    m_context = OL_Draw_Context::create(Painter::table(m_canvas.get()), options, nullptr);
}

CairoDevice::~CairoDevice() {
    if (m_context) {
        m_context->release();
    }
}

bool CairoDevice::ok() const {
    std::lock_guard<std::mutex> guard(m_canvas->lock);
    return m_context && m_canvas->ok();
}

int CairoDevice::width() const {
    return m_canvas->width;
}

int CairoDevice::height() const {
    return m_canvas->height;
}

OL_RGB32 CairoDevice::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        return OL_RGB32{0};
    }
    std::lock_guard<std::mutex> guard(m_canvas->lock);
    cairo_surface_t* surface = m_canvas->surface.get();
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data) {
        return OL_RGB32{0};
    }
    std::uint32_t word = 0;
    std::memcpy(&word, data + y * cairo_image_surface_get_stride(surface) + x * 4, sizeof word);
    // Alpha in the top byte, and the channels premultiplied by it.
    const std::uint32_t alpha = word >> 24;
    if (alpha == 0) {
        return OL_RGB32{0};
    }
    auto channel = [&](int shift) {
        const std::uint32_t premultiplied = (word >> shift) & 0xFFu;
        return static_cast<std::uint8_t>((premultiplied * 255u + alpha / 2u) / alpha);
    };
    return OL_RGB32::from_rgb(channel(16), channel(8), channel(0));
}

void CairoDevice::fill_contours(const OL_Rendition& rendition, OL_RGB32 color,
                                const std::vector<std::vector<OL_Point>>& contours) {
    Painter::Frame frame(m_canvas.get(), rendition, true);
    const Guard guard = frame.target().guard(kMargin);
    for (const std::vector<OL_Point>& contour : contours) {
        std::vector<Spot> area;
        area.reserve(contour.size());
        for (const OL_Point& point : contour) {
            area.push_back(spot_of(point));
        }
        add_area(frame.cr(), guard, std::move(area));
    }
    set_color(frame.cr(), color);
    cairo_set_fill_rule(frame.cr(), CAIRO_FILL_RULE_WINDING);
    cairo_fill(frame.cr());
}

bool CairoDevice::write_png(const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_canvas->lock);
    return m_canvas->ok() && cairo_surface_write_to_png(m_canvas->surface.get(), path.c_str()) ==
                                 CAIRO_STATUS_SUCCESS;
}

}  // namespace DL::cairo
