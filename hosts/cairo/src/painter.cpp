// The painter: the slots of the Cairo devices' action table, each painting one action on a
// canvas, and the canvases themselves.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numbers>
#include <utility>
#include <vector>

#include "canvas_p.h"
#include "clip_geometry_p.h"
#include "dl/contour_set.h"
#include "dl/host_image.h"
#include "dl/rendition.h"
#include "pixel_ink_p.h"

namespace DL::cairo {

namespace {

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

// The flag byte of a colour is no transparency: everything is painted opaque.
void set_color(cairo_t* cr, OL_RGB32 color) {
    const Shade shade = shade_of(color);
    cairo_set_source_rgb(cr, shade.red, shade.green, shade.blue);
}

// A selection id as the colour whose RGB24 pixel word it is.
OL_RGB32 color_of_id(std::uint32_t id) {
    return OL_RGB32::from_rgb(static_cast<std::uint8_t>(id >> 16),
                              static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id));
}

// The context an action paints with, on its canvas. Every paint goes through it, so that
// selection ink paints ids and notes what it touched whatever the action.
struct Target {
    cairo_t* cr;
    const Canvas* canvas;

    // The surface, in device units, widened by `margin` on every side.
    Guard guard(double margin) const {
        auto limit = [](double value) { return std::clamp(value, -kGuardLimit, kGuardLimit); };
        const double x = canvas->origin_x;
        const double y = canvas->origin_y;
        return {x + limit(-margin), y + limit(-margin), x + limit(canvas->width + margin),
                y + limit(canvas->height + margin)};
    }

    // True in selection ink: one flat colour, no shading, no images.
    bool flat() const { return canvas->flat != nullptr; }

    // The colour to paint in: `color`, or in selection ink the drawable's id.
    void color(OL_RGB32 color) const {
        set_color(cr, flat() ? color_of_id(canvas->flat->id) : color);
    }

    void fill() const {
        if (inked(&cairo_fill_extents)) {
            cairo_fill(cr);
        }
    }
    void stroke() const {
        if (inked(&cairo_stroke_extents)) {
            cairo_stroke(cr);
        }
    }
    void paint() const {
        if (inked(&cairo_clip_extents)) {
            cairo_paint(cr);
        }
    }

private:
    // Whether the paint about to be made goes ahead. In selection ink, paints without a key
    // (id 0, which is what the buffer holds where nothing was drawn) are dropped with their
    // path, and the others noted.
    bool inked(void (*extents)(cairo_t*, double*, double*, double*, double*)) const {
        if (flat() && canvas->flat->id == 0) {
            cairo_new_path(cr);
            return false;
        }
        note_painted(extents);
        return true;
    }

    // In selection ink, widens the box of what the current id has touched by the extents of
    // the paint about to be made, clipped, in surface pixels.
    void note_painted(void (*extents)(cairo_t*, double*, double*, double*, double*)) const {
        if (!flat()) {
            return;
        }
        double x0 = 0.0;
        double y0 = 0.0;
        double x1 = 0.0;
        double y1 = 0.0;
        extents(cr, &x0, &y0, &x1, &y1);
        double clip_x0 = 0.0;
        double clip_y0 = 0.0;
        double clip_x1 = 0.0;
        double clip_y1 = 0.0;
        cairo_clip_extents(cr, &clip_x0, &clip_y0, &clip_x1, &clip_y1);
        x0 = std::max(x0, clip_x0) - canvas->origin_x;
        y0 = std::max(y0, clip_y0) - canvas->origin_y;
        x1 = std::min(x1, clip_x1) - canvas->origin_x;
        y1 = std::min(y1, clip_y1) - canvas->origin_y;
        if (x0 <= x1 && y0 <= y1) {
            canvas->flat->painted.merge(x0, y0, x1, y1);
        }
    }
};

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
void fill_cap(const Target& target, const Guard& guard, const Spot& end, const Spot& inward,
              Cap cap, double width) {
    if (cap == Cap::flat || !guard.holds(end)) {
        return;
    }
    cairo_t* cr = target.cr;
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
    target.fill();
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
    target.stroke();
    if (!one_cap) {
        fill_cap(target, guard, line.front(), inward_neighbour(line.begin(), line.end()), start,
                 width);
        fill_cap(target, guard, line.back(), inward_neighbour(line.rbegin(), line.rend()), end,
                 width);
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

// Clips to the rendition's clip rectangle.
void clip_to_rectangle(const Target& target, const OL_Rendition& rendition) {
    cairo_t* cr = target.cr;
    // The rectangle is inclusive and may span the whole 32-bit plane: cut it to the image in 64
    // bits.
    const OL_Device_Rectangle box = rendition.clip_rectangle();
    const Canvas& canvas = *target.canvas;
    const std::int64_t min_x = std::max<std::int64_t>(box.min_x, canvas.origin_x);
    const std::int64_t min_y = std::max<std::int64_t>(box.min_y, canvas.origin_y);
    const std::int64_t max_x = std::min<std::int64_t>(std::int64_t{box.max_x} + 1,
                                                      std::int64_t{canvas.origin_x} + canvas.width);
    const std::int64_t max_y = std::min<std::int64_t>(
        std::int64_t{box.max_y} + 1, std::int64_t{canvas.origin_y} + canvas.height);
    cairo_rectangle(cr, static_cast<double>(min_x), static_cast<double>(min_y),
                    static_cast<double>(std::max<std::int64_t>(max_x - min_x, 0)),
                    static_cast<double>(std::max<std::int64_t>(max_y - min_y, 0)));
    cairo_clip(cr);
}

// Clips to the rendition's complex clip, when it has one, whose contours enclose what the
// even-odd rule puts inside them.
void clip_to_region(const Target& target, const OL_Rendition& rendition) {
    const OL_Contour_Set* region = rendition.complex_clip();
    if (!region) {
        return;
    }
    cairo_t* cr = target.cr;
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

// --- Shapes of a pixel or two, set into the image directly -------------------------------------

// The most points a small line or strip set directly may have.
constexpr int kMostSmallPoints = 32;

// How far beyond its end point the cap of a small line reaches: a square cap half a width, a
// round one as far as gives the area of its half disc.
double cap_reach(Cap cap, double width) {
    switch (cap) {
        case Cap::square:
            return width / 2.0;
        case Cap::round:
            return std::numbers::pi * width / 8.0;
        case Cap::flat:
            break;
    }
    return 0.0;
}

// The spots of a few points, a point repeated in a row kept once.
struct FewSpots {
    std::array<Spot, kMostSmallPoints> at;
    int count = 0;
};

// False when the points are more than FewSpots holds.
bool few_spots(int count, const OL_DCI_Point* points, FewSpots& spots) {
    if (count > kMostSmallPoints) {
        return false;
    }
    spots.count = 0;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || points[i].x != points[i - 1].x || points[i].y != points[i - 1].y) {
            spots.at[spots.count++] = spot_of(points[i]);
        }
    }
    return true;
}

// Begins the ink of a shape through `spots` that reaches `reach` beyond them, in a box at most
// `side` pixels on a side.
bool begin_around(PixelInk& ink, const Spot* spots, int count, double reach,
                  int side = PixelInk::kSide) {
    if (count == 0) {
        return false;
    }
    double min_x = spots[0].x;
    double min_y = spots[0].y;
    double max_x = min_x;
    double max_y = min_y;
    for (int i = 1; i < count; ++i) {
        min_x = std::min(min_x, spots[i].x);
        min_y = std::min(min_y, spots[i].y);
        max_x = std::max(max_x, spots[i].x);
        max_y = std::max(max_y, spots[i].y);
    }
    return ink.begin(min_x - reach, min_y - reach, max_x + reach, max_y + reach, side);
}

// The ink of a small line stroked as stroke_line strokes it, each segment a rectangle and the
// ends reaching as far as their caps. The round joins are left out: within a pixel or two they
// add next to nothing. False for a line too large, and for one of no length with caps, which
// Cairo draws as a dot of the cap's shape.
bool line_ink(PixelInk& ink, const Spot* spots, int count, bool closed,
              const OL_Rendition& rendition) {
    const double width = line_width(rendition);
    const double before = closed ? 0.0 : cap_reach(cap_of(rendition.line_start_style()), width);
    const double after = closed ? 0.0 : cap_reach(cap_of(rendition.line_end_style()), width);
    if (count < 2) {
        return count == 1 && before == 0.0 && after == 0.0 && begin_around(ink, spots, 1, 0.0);
    }
    if (!begin_around(ink, spots, count, std::hypot(width / 2.0, std::max(before, after)))) {
        return false;
    }
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i) {
        ink.add_segment(spots[i], spots[(i + 1) % count], width, i == 0 ? before : 0.0,
                        i == segments - 1 ? after : 0.0);
    }
    return true;
}

// The ink of the whole outline of a small ellipse through `spots` around `middle`: the ring
// between the outline moved half a width outward and half a width inward, each spot along its
// own direction from the centre.
bool ring_ink(PixelInk& ink, const Spot& middle, const Spot* spots, int count,
              const OL_Rendition& rendition) {
    const double half = line_width(rendition) / 2.0;
    if (count > PixelInk::kMostCorners || !begin_around(ink, spots, count, half)) {
        return false;
    }
    std::array<Spot, PixelInk::kMostCorners> outer;
    std::array<Spot, PixelInk::kMostCorners> inner;
    bool hollow = true;
    for (int i = 0; i < count; ++i) {
        const double dx = spots[i].x - middle.x;
        const double dy = spots[i].y - middle.y;
        const double reach = std::hypot(dx, dy);
        const double out = reach == 0.0 ? 0.0 : (reach + half) / reach;
        const double in = reach == 0.0 ? 0.0 : (reach - half) / reach;
        hollow = hollow && in > 0.0;
        outer[i] = {middle.x + dx * out, middle.y + dy * out};
        inner[i] = {middle.x + dx * in, middle.y + dy * in};
    }
    ink.add_area(outer.data(), count);
    if (hollow) {
        ink.remove_area(inner.data(), count);
    }
    return true;
}

// The ink of the area inside a few corners, in a box at most `side` pixels on a side.
bool area_ink(PixelInk& ink, const Spot* corners, int count, int side = PixelInk::kSide) {
    if (count > PixelInk::kMostCorners || !begin_around(ink, corners, count, 0.0, side)) {
        return false;
    }
    ink.add_area(corners, count);
    return true;
}

// The ink of the triangles of a small strip.
bool strip_ink(PixelInk& ink, int count, const OL_DCI_Point* points) {
    FewSpots spots;
    if (count < 3 || count > kMostSmallPoints) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        spots.at[i] = spot_of(points[i]);
    }
    if (!begin_around(ink, spots.at.data(), count, 0.0)) {
        return false;
    }
    for (int i = 0; i + 2 < count; ++i) {
        ink.add_area(&spots.at[i], 3);
    }
    return true;
}

// A long line's points with a point repeated in a row kept once: a line of many points seen from
// afar falls on few pixels, and Cairo need not stroke the repeats.
std::vector<Spot> reduced_spots(int count, const OL_DCI_Point* points) {
    std::vector<Spot> spots;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || points[i].x != points[i - 1].x || points[i].y != points[i - 1].y) {
            spots.push_back(spot_of(points[i]));
        }
    }
    return spots;
}

// The whole device plane, for the entries that may ignore the clip rectangle.
constexpr OL_Device_Rectangle kEverywhere{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};

}  // namespace

namespace {

// Cairo's surfaces take sides up to 32767 pixels.
constexpr int kLargestSide = 32767;

bool usable(cairo_surface_t* surface, int width, int height) {
    return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide &&
           cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

Canvas::Canvas(SurfaceHandle painted, int wide, int high, OL_RGB32 background)
    : surface(std::move(painted)),
      cr(cairo_create(surface.get())),
      width(usable(surface.get(), wide, high) ? wide : 0),
      height(usable(surface.get(), wide, high) ? high : 0) {
    set_color(cr.get(), background);
    cairo_paint(cr.get());
    cairo_painted = true;
    cairo_surface_t* image = surface.get();
    if (width > 0 && cairo_surface_get_type(image) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
        pixels = {cairo_image_surface_get_data(image),
                  cairo_image_surface_get_stride(image),
                  width,
                  height,
                  0,
                  0};
    }
}

Canvas::Canvas(SurfaceHandle rows, int wide, int high, int first_row)
    : surface(std::move(rows)),
      cr(cairo_create(surface.get())),
      width(usable(surface.get(), wide, high) ? wide : 0),
      height(usable(surface.get(), wide, high) ? high : 0),
      origin_y(first_row) {
    cairo_translate(cr.get(), 0.0, -static_cast<double>(first_row));
    if (width > 0) {
        cairo_surface_t* image = surface.get();
        pixels = {cairo_image_surface_get_data(image),
                  cairo_image_surface_get_stride(image),
                  width,
                  height,
                  0,
                  first_row};
    }
}

Canvas::Canvas(int x0, int y0, int wide, int high, FlatInk& ink)
    : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, wide, high)),
      cr(cairo_create(surface.get())),
      width(cairo_image_surface_get_width(surface.get())),
      height(cairo_image_surface_get_height(surface.get())),
      origin_x(x0),
      origin_y(y0),
      flat(&ink) {
    set_color(cr.get(), OL_RGB32{0});
    cairo_paint(cr.get());
    // Ids must come out exactly as they went in: no pixel may blend two of them.
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr.get(), -static_cast<double>(x0), -static_cast<double>(y0));
}

// The table's slots. Each takes the canvas as its context word.
struct Painter {
    // One action's hold on the canvas: the lock, then a saved drawing state that is given back
    // when the action returns, with the rendition's clips. A clipped entry keeps to the clip
    // rectangle, which an unclipped one is told it may ignore; both keep to a complex clip,
    // which the list leaves set only while it draws a group that crosses it.
    class Frame {
    public:
        Frame(void* canvas, const OL_Rendition& rendition, bool clipped)
            : m_canvas(*static_cast<Canvas*>(canvas)),
              m_lock(m_canvas.lock),
              m_state(m_canvas.cr.get()) {
            m_canvas.actions.fetch_add(1, std::memory_order_relaxed);
            m_canvas.cairo_paints();
            if (clipped) {
                clip_to_rectangle(target(), rendition);
            }
            clip_to_region(target(), rendition);
        }

        Target target() const { return {m_canvas.cr.get(), &m_canvas}; }
        cairo_t* cr() const { return m_canvas.cr.get(); }

    private:
        Canvas& m_canvas;
        std::lock_guard<std::mutex> m_lock;
        SavedState m_state;
    };

    // Sets a shape of a pixel or two into the image directly, where the canvas allows it and
    // `shape` finds the shape small enough to give its ink; false, having painted nothing,
    // otherwise. The ink is worked out before the lock is taken.
    template <typename Shape>
    static bool set_directly(void* canvas, const OL_Rendition& rendition, bool clipped,
                             OL_RGB32 color, Shape&& shape) {
        Canvas& surface = *static_cast<Canvas*>(canvas);
        PixelInk ink;
        if (!surface.sets_pixels(rendition) || !shape(ink)) {
            return false;
        }
        const std::lock_guard<std::mutex> lock(surface.lock);
        surface.actions.fetch_add(1, std::memory_order_relaxed);
        ink.blend(surface.pixels_to_set(), color,
                  clipped ? rendition.clip_rectangle() : kEverywhere);
        return true;
    }

    // Sets the pixel of a device point directly, where the canvas allows it.
    static bool set_pixel(void* canvas, const OL_Rendition& rendition, bool clipped, OL_RGB32 color,
                          const OL_DCI_Point& point) {
        return set_directly(canvas, rendition, clipped, color, [&](PixelInk& ink) {
            const double x = point.x;
            const double y = point.y;
            if (!ink.begin(x, y, x + 1.0, y + 1.0)) {
                return false;
            }
            ink.add_pixel(point.x, point.y);
            return true;
        });
    }

    // Sets one bar of greeked text directly, where the canvas allows it and the bar is short
    // enough for a box of ink.
    static bool set_bar(void* canvas, const OL_Rendition& rendition, OL_RGB32 color,
                        const std::vector<OL_Point>& bar) {
        if (bar.size() > static_cast<std::size_t>(PixelInk::kMostCorners)) {
            return false;
        }
        return set_directly(canvas, rendition, true, color, [&](PixelInk& ink) {
            std::array<Spot, PixelInk::kMostCorners> corners;
            const int count = static_cast<int>(bar.size());
            for (int i = 0; i < count; ++i) {
                corners[i] = spot_of(bar[i]);
            }
            return area_ink(ink, corners.data(), count, PixelInk::kWidest);
        });
    }

    // Whether Cairo strokes every line as it was given.
    static bool exact(void* canvas) {
        return static_cast<Canvas*>(canvas)->exact.load(std::memory_order_relaxed);
    }

    // The pixel of a device point.
    static void fill_pixel(const Target& target, const OL_DCI_Point& point) {
        if (!target.guard(kMargin).holds(spot_of(point))) {
            return;
        }
        cairo_rectangle(target.cr, point.x, point.y, 1.0, 1.0);
        target.fill();
    }

    // One device pixel.
    template <bool Clipped>
    static void dot(void* canvas, OL_Rendition* rendition, const OL_DCI_Point& point,
                    const OL_RGB32* color) {
        const OL_RGB32 shown = color ? *color : rendition->current_color();
        if (set_pixel(canvas, *rendition, Clipped, shown, point)) {
            return;
        }
        Frame frame(canvas, *rendition, Clipped);
        frame.target().color(shown);
        fill_pixel(frame.target(), point);
    }

    template <bool Clipped>
    static void polyline(void* canvas, OL_Rendition* rendition, int count,
                         const OL_DCI_Point* points) {
        if (set_directly(canvas, *rendition, Clipped, rendition->current_color(),
                         [&](PixelInk& ink) {
                             FewSpots spots;
                             return few_spots(count, points, spots) &&
                                    line_ink(ink, spots.at.data(), spots.count, false, *rendition);
                         })) {
            return;
        }
        Frame frame(canvas, *rendition, Clipped);
        frame.target().color(rendition->current_color());
        stroke_line(frame.target(), *rendition,
                    exact(canvas) ? spots_of(count, points) : reduced_spots(count, points), false);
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
        frame.target().color(rendition->current_color());
        frame.target().fill();
    }

    // The triangles of a strip as one path: points i, i + 1 and i + 2 make triangle i.
    static void fill_strip(const Target& target, int count, const OL_DCI_Point* points) {
        const Guard guard = target.guard(kMargin);
        for (int i = 0; i + 2 < count; ++i) {
            add_area(target.cr, guard, strip_triangle(points, i));
        }
        target.fill();
    }

    template <bool Clipped>
    static void strip(void* canvas, OL_Rendition* rendition, int count,
                      const OL_DCI_Point* points) {
        if (set_directly(canvas, *rendition, Clipped, rendition->current_color(),
                         [&](PixelInk& ink) { return strip_ink(ink, count, points); })) {
            return;
        }
        Frame frame(canvas, *rendition, Clipped);
        frame.target().color(rendition->current_color());
        fill_strip(frame.target(), count, points);
    }

    // A small polygon set directly covers its area, which is what the even-odd rule fills of
    // a polygon that does not cross itself.
    template <bool Clipped>
    static void polygon(void* canvas, OL_Rendition* rendition, int count,
                        const OL_DCI_Point* points, int) {
        if (set_directly(canvas, *rendition, Clipped, rendition->current_color(),
                         [&](PixelInk& ink) {
                             FewSpots corners;
                             return few_spots(count, points, corners) &&
                                    area_ink(ink, corners.at.data(), corners.count);
                         })) {
            return;
        }
        Frame frame(canvas, *rendition, Clipped);
        add_area(frame.cr(), frame.target().guard(kMargin), spots_of(count, points));
        frame.target().color(rendition->current_color());
        cairo_set_fill_rule(frame.cr(), CAIRO_FILL_RULE_EVEN_ODD);
        frame.target().fill();
    }

    // Cairo has no line shaded along its length, so each segment is stroked flat-ended with a
    // gradient between its points' colours, each point where two segments meet gets a disc in
    // its own colour (a round join), and the two ends get the rendition's end styles in their
    // points' colours. A line of one point has no length and draws nothing. In selection ink
    // the same shape is one plain line.
    template <bool Clipped>
    static void shaded_line(void* canvas, OL_Rendition* rendition, int count,
                            const OL_DCI_Point* points, const OL_RGB32* colors) {
        if (count < 2) {
            return;
        }
        Frame frame(canvas, *rendition, Clipped);
        const Target target = frame.target();
        if (target.flat()) {
            target.color(colors[0]);
            stroke_line(target, *rendition, spots_of(count, points), false);
            return;
        }
        cairo_t* cr = frame.cr();
        const double width = line_width(*rendition);
        const Guard guard = target.guard(width + kMargin);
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
            target.stroke();
        }
        for (int i = 1; i + 1 < count; ++i) {
            target.color(colors[i]);
            fill_cap(target, guard, line[i], line[i], Cap::round, width);
        }
        target.color(colors[0]);
        fill_cap(target, guard, line.front(), inward_neighbour(line.begin(), line.end()),
                 cap_of(rendition->line_start_style()), width);
        target.color(colors[count - 1]);
        fill_cap(target, guard, line.back(), inward_neighbour(line.rbegin(), line.rend()),
                 cap_of(rendition->line_end_style()), width);
    }

    // Each triangle is a Gouraud-shaded patch of a Cairo mesh, its colours blended across it
    // from its three corners. In selection ink the strip is one plain area.
    static void paint_shaded_strip(Frame& frame, int count, const OL_DCI_Point* points,
                                   const OL_RGB32* colors) {
        const Target target = frame.target();
        if (target.flat()) {
            target.color(colors[0]);
            fill_strip(target, count, points);
            return;
        }
        const Guard guard = target.guard(kMargin);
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
        target.paint();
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

    // An ellipse within a pixel or two set directly, its outline or area through the same
    // points as the one Cairo paints.
    template <EllipseForm Form>
    static bool small_ellipse(void* canvas, const OL_Rendition& rendition, bool clipped,
                              OL_RGB32 color, const OL_DCI_Point& center, const OL_DCI_Point& radii,
                              double start, double sweep, double tilt) {
        const double largest = std::max(std::abs(static_cast<double>(radii.x)),
                                        std::abs(static_cast<double>(radii.y)));
        if (2.0 * largest + line_width(rendition) > PixelInk::kSide) {
            return false;
        }
        return set_directly(canvas, rendition, clipped, color, [&](PixelInk& ink) {
            std::vector<Spot> arc = arc_spots(center, radii, start, sweep, tilt);
            const bool whole = sweep == kFullTurn;
            if (whole) {
                arc.pop_back();
            }
            const int count = static_cast<int>(arc.size());
            if (whole && Form == EllipseForm::outline && radii.x != 0 && radii.y != 0) {
                return ring_ink(ink, spot_of(center), arc.data(), count, rendition);
            }
            if (Form == EllipseForm::outline || radii.x == 0 || radii.y == 0) {
                return count <= kMostSmallPoints &&
                       line_ink(ink, arc.data(), count, whole, rendition);
            }
            if (!whole) {
                arc.push_back(spot_of(center));
            }
            return area_ink(ink, arc.data(), static_cast<int>(arc.size()));
        });
    }

    // The filled form is the wedge between the two angles, closed through the centre, or the
    // whole ellipse; the outline is the arc alone, stroked like a polyline. An ellipse smaller
    // than a pixel still shows: with both radii 0 it is the pixel of its centre, and a filled
    // one with one radius 0, which has no area, is drawn as its outline.
    template <EllipseForm Form, bool Clipped>
    static void ellipse(void* canvas, OL_Rendition* rendition, const OL_DCI_Point& center,
                        const OL_DCI_Point& radii, double start, double end, double tilt,
                        const OL_RGB32* color) {
        // An angle that is not a number has no arc; sampling one would make a count of NaN.
        if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(tilt)) {
            return;
        }
        const OL_RGB32 shown = color ? *color : rendition->current_color();
        if (radii.x == 0 && radii.y == 0 && set_pixel(canvas, *rendition, Clipped, shown, center)) {
            return;
        }
        const double sweep = sweep_of(start, end);
        if (small_ellipse<Form>(canvas, *rendition, Clipped, shown, center, radii, start, sweep,
                                tilt)) {
            return;
        }
        Frame frame(canvas, *rendition, Clipped);
        const Target target = frame.target();
        target.color(shown);
        if (radii.x == 0 && radii.y == 0) {
            fill_pixel(target, center);
            return;
        }
        const bool whole = sweep == kFullTurn;
        std::vector<Spot> arc = arc_spots(center, radii, start, sweep, tilt);
        if (whole) {
            arc.pop_back();  // the closed outline comes back to the first point by itself
        }
        if (Form == EllipseForm::outline || radii.x == 0 || radii.y == 0) {
            stroke_line(target, *rendition, arc, whole);
            return;
        }
        if (!whole) {
            arc.push_back(spot_of(center));
        }
        add_area(frame.cr(), target.guard(kMargin), std::move(arc));
        target.fill();
    }

    // The corner is the image's pixel of least x and greatest y, so the image rises from it:
    // its top row lands height - 1 rows above the corner. In a list whose world y runs the same
    // way as its device y, an image then fills the rectangle it was given. Only the part on the
    // surface is copied to Cairo, which keeps far images within Cairo's range as well. In
    // selection ink the image is its rectangle in one colour.
    template <bool Clipped>
    static void image(void* canvas, OL_Rendition* rendition, const OL_DCI_Point& corner,
                      const OL_Image_Holder* holder) {
        if (!holder || !holder->image) {
            return;
        }
        const OL_Image& picture = *holder->image;
        Frame frame(canvas, *rendition, Clipped);
        const Target target = frame.target();
        const Canvas& surface = *target.canvas;
        const std::int64_t left = corner.x;
        const std::int64_t top = std::int64_t{corner.y} - picture.height() + 1;
        const std::int64_t min_x = std::max<std::int64_t>(left, surface.origin_x);
        const std::int64_t min_y = std::max<std::int64_t>(top, surface.origin_y);
        const std::int64_t max_x = std::min<std::int64_t>(
            left + picture.width(), std::int64_t{surface.origin_x} + surface.width);
        const std::int64_t max_y = std::min<std::int64_t>(
            top + picture.height(), std::int64_t{surface.origin_y} + surface.height);
        if (min_x >= max_x || min_y >= max_y) {
            return;
        }
        const int shown_width = static_cast<int>(max_x - min_x);
        const int shown_height = static_cast<int>(max_y - min_y);
        if (target.flat()) {
            target.color(rendition->current_color());
            cairo_rectangle(frame.cr(), static_cast<double>(min_x), static_cast<double>(min_y),
                            shown_width, shown_height);
            target.fill();
            return;
        }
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
        target.paint();
    }

    static OL_Device_Actions table(Canvas* canvas) {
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

OL_Device_Actions painter_actions(Canvas* canvas) {
    return Painter::table(canvas);
}

void paint_bars(Canvas* canvas, const OL_Rendition& rendition, OL_RGB32 color,
                const std::vector<std::vector<OL_Point>>& bars) {
    std::vector<std::vector<OL_Point>> left;
    for (const std::vector<OL_Point>& bar : bars) {
        if (!Painter::set_bar(canvas, rendition, color, bar)) {
            left.push_back(bar);
        }
    }
    if (!left.empty()) {
        paint_contours(canvas, rendition, color, left);
    }
}

void paint_contours(Canvas* canvas, const OL_Rendition& rendition, OL_RGB32 color,
                    const std::vector<std::vector<OL_Point>>& contours) {
    Painter::Frame frame(canvas, rendition, true);
    const Guard guard = frame.target().guard(kMargin);
    for (const std::vector<OL_Point>& contour : contours) {
        std::vector<Spot> area;
        area.reserve(contour.size());
        for (const OL_Point& point : contour) {
            area.push_back(spot_of(point));
        }
        add_area(frame.cr(), guard, std::move(area));
    }
    frame.target().color(color);
    cairo_set_fill_rule(frame.cr(), CAIRO_FILL_RULE_WINDING);
    frame.target().fill();
}

}  // namespace DL::cairo
