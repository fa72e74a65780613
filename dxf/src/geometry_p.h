// Plane geometry of the importer, in doubles: points, affine maps, conic arcs and splines.
#pragma once

#include <vector>

namespace DL::dxf {

struct Vec {
    double x = 0.0;
    double y = 0.0;
};

inline Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec operator*(double k, Vec a) {
    return {k * a.x, k * a.y};
}
inline double dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
inline double cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}
double length(Vec a);

// x' = xx x + xy y + dx, y' = yx x + yy y + dy.
struct Affine {
    double xx = 1.0, xy = 0.0, yx = 0.0, yy = 1.0, dx = 0.0, dy = 0.0;

    Vec apply(Vec p) const { return {xx * p.x + xy * p.y + dx, yx * p.x + yy * p.y + dy}; }
    Vec apply_linear(Vec v) const { return {xx * v.x + xy * v.y, yx * v.x + yy * v.y}; }
    double determinant() const { return xx * yy - xy * yx; }
    // This map after `first`: apply(first.apply(p)).
    Affine after(const Affine& first) const;

    static Affine translation(Vec by);
    // Scales, then turns by `angle` radians, then moves to `at`.
    static Affine placement(Vec at, double scale_x, double scale_y, double angle);
};

// An elliptical arc c + u cos t + v sin t for t from `start` through `sweep` (0 < sweep <= 2π);
// circles and circular arcs have u and v of one length at right angles.
struct Conic {
    Vec center;
    Vec u;
    Vec v;
    double start = 0.0;
    double sweep = 0.0;
    bool whole = false;
};

// Whether every number of the conic is finite: values near the end of the double range make
// sweeps and centres that are not.
bool is_finite(const Conic& conic);
// The arc of a circle from angle a0 to a1 (radians), counter-clockwise; a whole circle when
// `whole`.
Conic circle_arc(Vec center, double radius, double a0, double a1, bool whole);
// The arc of the polyline segment from `a` to `b` with `bulge` (the tangent of a quarter of
// its angle, negative clockwise).
Conic bulge_arc(Vec a, Vec b, double bulge);

// A conic in the axis form that ellipse drawables hold: radii along its own axes, the tilt of
// its x axis, and parameter angles from start to end (end > start).
struct AxisEllipse {
    Vec center;
    double x_radius = 0.0;
    double y_radius = 0.0;
    double tilt = 0.0;
    double start = 0.0;
    double end = 0.0;
    bool whole = false;
};

// The conic seen through `map`, in axis form; mirrored maps reverse the parameter.
AxisEllipse axis_form(const Conic& conic, const Affine& map);
// Points along an ellipse in axis form, as flatten gives them for a conic.
void flatten(const AxisEllipse& ellipse, std::vector<Vec>& out);
// Points along the conic, close enough for outlines at the drawing's own size: at most 5
// degrees apart, the end point included.
void flatten(const Conic& conic, std::vector<Vec>& out);

// Joins pieces of an outline given in any order and either direction into one run of points,
// each piece continuing where the last one ended; a piece that meets none is taken as it
// comes. The points are appended to `out`.
void chain(const std::vector<std::vector<Vec>>& pieces, std::vector<Vec>& out);

// The triangle strip that covers a run of points drawn `widths` wide (one width per point):
// a point left and one right of each, half its width off the run, mitred where the run turns
// (sharp turns cut at four half-widths). Points that repeat their predecessor are skipped.
void wide_strip(const std::vector<Vec>& run, const std::vector<double>& widths,
                std::vector<Vec>& out);

// Points along a B-spline (rational when weights are given) of `degree` through its control
// points and knots; false, adding nothing, when they do not describe one.
bool flatten_spline(int degree, const std::vector<double>& knots, const std::vector<Vec>& controls,
                    const std::vector<double>& weights, std::vector<Vec>& out);

// Points along the smooth curve through `fits` in their order: cubic pieces between
// neighbours, parametrized by the chords, with the tangent at each inner point along the
// chord of its neighbours. The curve leaves and reaches its ends along `start_tangent` and
// `end_tangent` where they are given (not zero), else it bends no more than it must there.
// A closed curve comes back to its first point, with tangents taken round.
void interpolate(const std::vector<Vec>& fits, Vec start_tangent, Vec end_tangent, bool closed,
                 std::vector<Vec>& out);

}  // namespace DL::dxf
