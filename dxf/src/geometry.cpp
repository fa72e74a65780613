// Plane geometry of the importer.
#include "geometry_p.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DL::dxf {

namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;
// Five degrees to a chord, about 72 for a whole circle; each chord strays from the arc by about a
// thousandth of the radius.
constexpr double kStep = 5.0 * std::numbers::pi / 180.0;
// Samples per knot span of a spline: smooth at any zoom a part is looked at.
constexpr int kSamplesPerSpan = 16;
// A spline of higher degree is no drawing's, and de Boor's work grows with its square.
constexpr int kHighestDegree = 25;
// At this size the search in chain makes at most some 16 million visits.
constexpr std::size_t kSearchedPieces = 4096;

}  // namespace

double length(Vec a) {
    return std::hypot(a.x, a.y);
}

// The result applies `first` and then this map, so the order matters. The shift of `first` goes
// through this map's linear part: with a scale of 2 and a shift of 5 here, a shift of 3 there
// becomes 2 * 3 + 5 = 11.
Affine Affine::after(const Affine& first) const {
    Affine result;
    result.xx = xx * first.xx + xy * first.yx;
    result.xy = xx * first.xy + xy * first.yy;
    result.yx = yx * first.xx + yy * first.yx;
    result.yy = yx * first.xy + yy * first.yy;
    result.dx = xx * first.dx + xy * first.dy + dx;
    result.dy = yx * first.dx + yy * first.dy + dy;
    return result;
}

Affine Affine::translation(Vec by) {
    Affine map;
    map.dx = by.x;
    map.dy = by.y;
    return map;
}

// Scales, then turns, then moves: with scale_x 2 and a quarter turn, the point (1, 0) lands at
// `at` + (0, 2). One negative scale mirrors.
Affine Affine::placement(Vec at, double scale_x, double scale_y, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Affine map;
    map.xx = c * scale_x;
    map.xy = -s * scale_y;
    map.yx = s * scale_x;
    map.yy = c * scale_y;
    map.dx = at.x;
    map.dy = at.y;
    return map;
}

Conic circle_arc(Vec center, double radius, double a0, double a1, bool whole) {
    Conic conic{center, {radius, 0.0}, {0.0, radius}, a0, kTurn, true};
    if (!whole) {
        // fmod keeps the sign of the difference, so an arc past zero needs a turn added: 350 to 10
        // degrees gives -340, then 20. Equal angles give a whole turn, not an empty arc.
        double sweep = std::fmod(a1 - a0, kTurn);
        if (sweep <= 0.0) {
            sweep += kTurn;
        }
        conic.sweep = sweep;
        conic.whole = false;
    }
    return conic;
}

bool is_finite(const Conic& conic) {
    return std::isfinite(conic.center.x) && std::isfinite(conic.center.y) &&
           std::isfinite(conic.u.x) && std::isfinite(conic.u.y) && std::isfinite(conic.v.x) &&
           std::isfinite(conic.v.y) && std::isfinite(conic.start) && std::isfinite(conic.sweep);
}

// The ends must differ and the bulge must not be zero, as both are divided by. From (0, 0) to (2,
// 0) with bulge 1 the centre is (1, 0) and the radius 1, and the arc runs counter-clockwise below
// the chord.
Conic bulge_arc(Vec a, Vec b, double bulge) {
    const Vec chord = b - a;
    const double span = length(chord);
    const Vec middle = a + 0.5 * chord;
    const Vec left{-chord.y / span, chord.x / span};
    // The centre lies off the chord's middle by half the chord times (1 - b²) / 2b, to the
    // left for a counter-clockwise arc.
    const Vec center = middle + (span / 2.0 * (1.0 - bulge * bulge) / (2.0 * bulge)) * left;
    const double radius = length(a - center);
    const double from = std::atan2(a.y - center.y, a.x - center.x);
    const double to = std::atan2(b.y - center.y, b.x - center.x);
    // circle_arc only runs counter-clockwise, so a negative bulge is built from b to a. Flattening
    // it gives the points in that order too, and a path going from a to b has to reverse them.
    return bulge > 0.0 ? circle_arc(center, radius, from, to, false)
                       : circle_arc(center, radius, to, from, false);
}

AxisEllipse axis_form(const Conic& conic, const Affine& map) {
    const Vec u = map.apply_linear(conic.u);
    const Vec v = map.apply_linear(conic.v);
    // The parameter shift that turns the conjugate diameters u, v into the axes p, q:
    // c + u cos t + v sin t = c + p cos(t - phase) + q sin(t - phase).
    const double phase = 0.5 * std::atan2(2.0 * dot(u, v), dot(u, u) - dot(v, v));
    const double c = std::cos(phase);
    const double s = std::sin(phase);
    // With this phase p is the longer axis, so x_radius is not below y_radius, rounding aside. A
    // circle makes both arguments of atan2 zero, which gives phase 0.
    const Vec p = c * u + s * v;
    Vec q = (-s) * u + c * v;
    AxisEllipse result;
    result.center = map.apply(conic.center);
    result.x_radius = length(p);
    result.y_radius = length(q);
    result.tilt = std::atan2(p.y, p.x);
    result.whole = conic.whole;
    double start = conic.start - phase;
    // A negative cross product means q lies clockwise of p, while the result measures
    // counter-clockwise from the tilt. The range is therefore negated and its ends swapped: start
    // 0.2 and sweep 1 at phase 0 become -1.2 to -0.2.
    if (cross(p, q) < 0.0) {
        // Mirrored: the parameter runs the other way round the axes.
        start = -(conic.start + conic.sweep - phase);
    }
    start = std::fmod(start, kTurn);
    // fmod may leave the start negative, and the end may pass a whole turn. The end is always
    // taken from the start plus the sweep, so that the pair still spans the arc.
    result.start = conic.whole ? 0.0 : start;
    result.end = conic.whole ? kTurn : start + conic.sweep;
    return result;
}

void flatten(const Conic& conic, std::vector<Vec>& out) {
    // A sweep is at most a turn; one that is not a number takes the fewest steps.
    const double wanted = std::ceil(conic.sweep / kStep);
    // The limit is applied before the cast, because an infinite value does not fit an int. A sweep
    // of 12 degrees gives 2.4, so three steps and four points.
    const int steps = wanted > 2.0 ? static_cast<int>(std::min(wanted, kTurn / kStep + 1.0)) : 2;
    // Both ends are included, so arcs that follow each other share a point; chain drops the second
    // copy.
    for (int i = 0; i <= steps; ++i) {
        const double t = conic.start + conic.sweep * i / steps;
        out.push_back(conic.center + std::cos(t) * conic.u + std::sin(t) * conic.v);
    }
}

void flatten(const AxisEllipse& ellipse, std::vector<Vec>& out) {
    const double c = std::cos(ellipse.tilt);
    const double s = std::sin(ellipse.tilt);
    // The axes serve as the conjugate diameters here, so start and end are parameters of the
    // ellipse and not the angles seen from its centre.
    const Conic conic{ellipse.center,
                      {ellipse.x_radius * c, ellipse.x_radius * s},
                      {-ellipse.y_radius * s, ellipse.y_radius * c},
                      ellipse.start,
                      ellipse.end - ellipse.start,
                      ellipse.whole};
    flatten(conic, out);
}

void chain(const std::vector<std::vector<Vec>>& pieces, std::vector<Vec>& out) {
    double reach = 1.0;
    for (const std::vector<Vec>& piece : pieces) {
        for (const Vec& point : piece) {
            reach = std::max({reach, std::abs(point.x), std::abs(point.y)});
        }
    }
    // Writers round the shared end of two pieces alike, but not always to the last digit.
    const double slack = reach * 1e-9;
    auto meets = [slack](Vec a, Vec b) { return length(a - b) <= slack; };
    // Looking for the next piece is quadratic; a loop of more pieces than this is taken in
    // the order given, each piece turned where that makes it continue.
    const bool search = pieces.size() <= kSearchedPieces;
    std::vector<bool> used(pieces.size(), false);
    // `out` may already hold other points; only those from here on belong to this outline and are
    // compared or closed.
    const std::size_t first = out.size();
    for (std::size_t taken = 0; taken < pieces.size(); ++taken) {
        std::size_t next = taken;
        bool reversed = false;
        if (out.size() > first) {
            const Vec end = out.back();
            next = pieces.size();
            // Without the search only the piece at `taken` is looked at, which is still unused
            // because the pieces then go strictly in order.
            for (std::size_t i = search ? 0 : taken; i < (search ? pieces.size() : taken + 1);
                 ++i) {
                if (used[i] || pieces[i].empty()) {
                    continue;
                }
                if (meets(pieces[i].front(), end) || meets(pieces[i].back(), end)) {
                    next = i;
                    // Turned only when its front does not meet the end, so a piece that meets with
                    // both ends keeps its direction.
                    reversed = !meets(pieces[i].front(), end);
                    break;
                }
            }
            // Nothing continues the outline, so the first unused piece follows as given, joined by
            // a straight jump. One is always left, since `taken` pieces are used and that is fewer
            // than there are.
            if (next == pieces.size()) {
                next = search ? static_cast<std::size_t>(
                                    std::find(used.begin(), used.end(), false) - used.begin())
                              : taken;
            }
        }
        used[next] = true;
        const std::vector<Vec>& piece = pieces[next];
        // The shared point is already in the outline and is left out of the new piece. After
        // (0,0)-(1,0), the piece (1,1)-(1,0) is reversed and adds only (1,1).
        const std::size_t skip = out.size() > first && !piece.empty() &&
                                         meets(reversed ? piece.back() : piece.front(), out.back())
                                     ? 1
                                     : 0;
        if (reversed) {
            out.insert(out.end(), piece.rbegin() + static_cast<std::ptrdiff_t>(skip), piece.rend());
        } else {
            out.insert(out.end(), piece.begin() + static_cast<std::ptrdiff_t>(skip), piece.end());
        }
    }
    // The outline is closed: its last point coming back to the first is not repeated.
    if (out.size() > first + 1 && meets(out.back(), out[first])) {
        out.pop_back();
    }
}

namespace {

// Points to the left of the direction of travel. The two points must differ, which wide_strip
// ensures by dropping repeats first.
Vec unit_normal(Vec from, Vec to) {
    const Vec d = to - from;
    const double span = length(d);
    return {-d.y / span, d.x / span};
}

}  // namespace

// Appends two points for each distinct point of the run, left edge then right edge, so two
// neighbouring pairs bound one segment. `widths` holds full widths and needs an entry for every
// point of the run.
void wide_strip(const std::vector<Vec>& run, const std::vector<double>& widths,
                std::vector<Vec>& out) {
    // Indices are kept rather than points, so each width still belongs to its point once repeats
    // are gone. Of repeated points the first one's width counts.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (kept.empty() || length(run[i] - run[kept.back()]) > 0.0) {
            kept.push_back(i);
        }
    }
    if (kept.size() < 2) {
        return;
    }
    // The cosine of half the turn below which a mitre is cut.
    constexpr double kSharpest = 0.25;
    const std::size_t n = kept.size();
    // A run that comes back to its start is a ring: its ends are mitred with each other.
    const bool ring = n > 3 && length(run[kept.back()] - run[kept.front()]) == 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec at = run[kept[k]];
        const double half = widths[kept[k]] / 2.0;
        // In a ring the first and last kept points coincide, so the neighbour before the first is
        // at n - 2 and the one after the last is at 1.
        const bool has_before = k > 0 || ring;
        const bool has_after = k + 1 < n || ring;
        const Vec before =
            has_before ? unit_normal(run[k > 0 ? kept[k - 1] : kept[n - 2]], at) : Vec{};
        const Vec after =
            has_after ? unit_normal(at, run[k + 1 < n ? kept[k + 1] : kept[1]]) : Vec{};
        Vec offset = has_before ? before : after;
        if (has_before && has_after) {
            const Vec sum = before + after;
            const double span = length(sum);
            // The sum is zero where the run turns straight back on itself; the normal of the
            // incoming segment stands in, to avoid dividing by zero.
            const Vec mitre = span > 0.0 ? (1.0 / span) * sum : before;
            // The edge at a corner lies 1 / cosine of half the turn away: normals (0, 1) and (-1,
            // 0) give 0.707 and so 1.414 half widths. The lower limit keeps a sharp corner's spike
            // to four half widths.
            offset = (1.0 / std::max(dot(mitre, before), kSharpest)) * mitre;
        }
        out.push_back(at + half * offset);
        out.push_back(at - half * offset);
    }
}

bool flatten_spline(int degree, const std::vector<double>& knots, const std::vector<Vec>& controls,
                    const std::vector<double>& weights, std::vector<Vec>& out) {
    const int n = static_cast<int>(controls.size());
    // These checks keep every index in `evaluate` inside its vector, and the sorted knots make the
    // spans run forward. On refusal `out` is untouched.
    if (degree < 1 || degree > kHighestDegree || n <= degree ||
        knots.size() != controls.size() + static_cast<std::size_t>(degree) + 1 ||
        (!weights.empty() && weights.size() != controls.size()) ||
        !std::is_sorted(knots.begin(), knots.end())) {
        return false;
    }
    const bool rational = !weights.empty();
    // Points are carried multiplied by their weight, so that a rational spline can be blended
    // linearly; the division comes once, at the end.
    struct Homogeneous {
        double x, y, w;
    };
    std::vector<Homogeneous> work(static_cast<std::size_t>(degree) + 1);
    // de Boor on the span k that holds t.
    auto evaluate = [&](int k, double t) {
        for (int j = 0; j <= degree; ++j) {
            const int i = k - degree + j;
            const double w = rational ? weights[i] : 1.0;
            work[j] = {controls[i].x * w, controls[i].y * w, w};
        }
        for (int r = 1; r <= degree; ++r) {
            // j runs downwards because work[j - 1] must still hold the previous round's value when
            // work[j] is computed.
            for (int j = degree; j >= r; --j) {
                const int i = k - degree + j;
                const double den = knots[i + degree - r + 1] - knots[i];
                const double a = den == 0.0 ? 0.0 : (t - knots[i]) / den;
                work[j] = {(1 - a) * work[j - 1].x + a * work[j].x,
                           (1 - a) * work[j - 1].y + a * work[j].y,
                           (1 - a) * work[j - 1].w + a * work[j].w};
            }
        }
        const Homogeneous& h = work[degree];
        return h.w == 0.0 ? Vec{h.x, h.y} : Vec{h.x / h.w, h.y / h.w};
    };
    const std::size_t before = out.size();
    // Only the spans from `degree` to n - 1 have all degree + 1 control points. A cubic with four
    // of them and knots 0,0,0,0,1,1,1,1 has the single span k = 3.
    for (int k = degree; k < n; ++k) {
        const double from = knots[k];
        const double to = knots[k + 1];
        // Repeated knots make empty spans, which have no curve to sample.
        if (!(to > from)) {
            continue;
        }
        const bool last = k == n - 1;
        // A span leaves its end to the next one, which starts there; span n - 1 adds its own end,
        // 17 points instead of 16.
        for (int s = 0; s < kSamplesPerSpan + (last ? 1 : 0); ++s) {
            out.push_back(evaluate(k, from + (to - from) * s / kSamplesPerSpan));
        }
    }
    // Too few points for a curve: whatever was added is taken back, so a false result leaves `out`
    // as it was.
    if (out.size() - before < 2) {
        out.resize(before);
        return false;
    }
    return true;
}

namespace {

Vec unit(Vec v) {
    const double span = length(v);
    return span > 0.0 && std::isfinite(span) ? (1.0 / span) * v : Vec{};
}

}  // namespace

void interpolate(const std::vector<Vec>& fits, Vec start_tangent, Vec end_tangent, bool closed,
                 std::vector<Vec>& out) {
    std::vector<Vec> points;
    for (const Vec& fit : fits) {
        // Repeated points are dropped because a chord of length zero would be divided by below.
        if (points.empty() || length(fit - points.back()) > 0.0) {
            points.push_back(fit);
        }
    }
    if (closed && points.size() > 2 && length(points.back() - points.front()) > 0.0) {
        points.push_back(points.front());
    }
    const std::size_t n = points.size();
    // Two points give a straight line and any tangents given are ignored; a single point or none
    // is passed on as it is.
    if (n < 3) {
        out.insert(out.end(), points.begin(), points.end());
        return;
    }
    // Tangents of unit speed along the chords.
    std::vector<double> chords(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        chords[i] = length(points[i + 1] - points[i]);
    }
    std::vector<Vec> tangents(n);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // The curve passes an inner point parallel to the line between its two neighbours.
        tangents[i] = unit(points[i + 1] - points[i - 1]);
    }
    if (closed) {
        // Both ends are the same point, so they share one tangent and the seam is smooth; points[n
        // - 2] is the last point before the return to the start.
        tangents[0] = tangents[n - 1] = unit(points[1] - points[n - 2]);
    } else {
        // Without a given tangent an end takes the one of a parabola through its neighbours.
        const auto free_end = [](Vec end, Vec next, Vec next_tangent, double chord) {
            // On a parabola the tangents at both ends average to the chord's slope. From (0, 0) to
            // (1, 0) with next tangent (0.6, 0.8) this gives (1.4, -0.8), then scaled to length
            // one.
            return unit((2.0 / chord) * (next - end) - next_tangent);
        };
        tangents[0] = length(start_tangent) > 0.0
                          ? unit(start_tangent)
                          : free_end(points[0], points[1], tangents[1], chords[0]);
        // The far end is worked out by walking the curve backwards: the neighbour's tangent is
        // negated going in and the result negated coming out.
        tangents[n - 1] = length(end_tangent) > 0.0
                              ? unit(end_tangent)
                              : -1.0 * free_end(points[n - 1], points[n - 2],
                                                -1.0 * tangents[n - 2], chords[n - 2]);
    }
    out.push_back(points[0]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // The parameter runs from 0 to 1 over each chord, so unit tangents are scaled by its
        // length; otherwise short and long spans would bend unevenly.
        const Vec m0 = chords[i] * tangents[i];
        const Vec m1 = chords[i] * tangents[i + 1];
        // Starts at 1 because the span's first point is already in `out`. Three points give 1 + 2
        // * 16 = 33.
        for (int step = 1; step <= kSamplesPerSpan; ++step) {
            const double t = static_cast<double>(step) / kSamplesPerSpan;
            const double t2 = t * t;
            const double t3 = t2 * t;
            out.push_back((2 * t3 - 3 * t2 + 1) * points[i] + (t3 - 2 * t2 + t) * m0 +
                          (-2 * t3 + 3 * t2) * points[i + 1] + (t3 - t2) * m1);
        }
    }
}

}  // namespace DL::dxf
