// Pattern hatches: each family of lines swept across the loops, cut where it crosses them.
#include "hatching_p.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DL::dxf {

namespace {

// A family of parallel lines of a pattern: their direction and the distance between them, in
// millimetres at scale 1.
struct Family {
    double degrees;
    double spacing;
};

// An eighth of an inch between lines, as the common section patterns have.
constexpr double kEighthInch = 3.175;
// More lines than this in one hatch is no picture: the pattern is finer than anyone can see.
constexpr double kMostLines = 20000.0;
// Each line is cut against every edge: more work than this for one hatch is refused too.
constexpr double kMostCuts = 1e7;
// More dashes than this in one hatch is no picture either, and more than a hatch's record
// brings to the drawing's budget.
constexpr std::size_t kMostDashes = 50000;
// Whole numbers beyond this are not all doubles.
constexpr double kLargestExact = 9007199254740992.0;  // 2^53

std::vector<Family> families_of(const std::string& pattern) {
    const std::string name = upper_case(pattern);
    if (name == "ANSI37" || name == "NET3" || name == "CROSS") {
        return {{45.0, kEighthInch}, {135.0, kEighthInch}};
    }
    if (name == "NET") {
        return {{0.0, kEighthInch}, {90.0, kEighthInch}};
    }
    if (name == "LINE") {
        return {{0.0, kEighthInch}};
    }
    return {{45.0, kEighthInch}};  // ANSI31 and anything not known
}

// The dashes of the piece from `from` to `to` (along the line) of a line whose pattern
// starts at `phase`, as along positions in pairs; false when they are more than `most`.
bool dash_piece(double from, double to, double phase, const DashPattern& dashes, double period,
                std::size_t most, std::vector<double>& out) {
    double at = phase + std::floor((from - phase) / period) * period;
    std::size_t element = 0;
    // Far from the origin a short element may not move the position at all: the walk gives
    // up after as many steps as the dashes it may make.
    for (std::size_t steps = 0; at < to; ++steps) {
        if (steps > 2 * most * dashes.size()) {
            return false;
        }
        const double element_end = at + std::abs(dashes[element]);
        if (dashes[element] > 0.0 && element_end > from) {
            out.push_back(std::max(at, from));
            out.push_back(std::min(element_end, to));
        } else if (dashes[element] == 0.0 && at >= from) {
            out.push_back(at);
            out.push_back(at);
        }
        if (out.size() > 2 * most) {
            return false;
        }
        at = element_end;
        element = (element + 1) % dashes.size();
    }
    return true;
}

// One family: the lines n · p = level(k) for every k that crosses the loops, each cut into its
// dashes.
bool sweep(const std::vector<HatchLoop>& loops, const PatternLine& family,
           std::vector<Vec>& segments) {
    const Vec along{std::cos(family.angle), std::sin(family.angle)};
    const Vec across{-along.y, along.x};
    // The copies of the line are the same set whichever way the offset points.
    const Vec offset = dot(across, family.offset) < 0.0 ? -1.0 * family.offset : family.offset;
    const double spacing = dot(across, offset);
    const double shift = dot(along, offset);
    const double base_level = dot(across, family.base);
    const double base_along = dot(along, family.base);
    double low = INFINITY;
    double high = -INFINITY;
    std::size_t edges = 0;
    for (const HatchLoop& loop : loops) {
        for (const Vec& point : loop.points) {
            low = std::min(low, dot(across, point) - base_level);
            high = std::max(high, dot(across, point) - base_level);
        }
        edges += loop.points.size();
    }
    if (!(high >= low) || !(spacing > 0.0) || !std::isfinite(base_level) ||
        !std::isfinite(base_along) || !std::isfinite(shift)) {
        return false;
    }
    double period = 0.0;
    bool draws = family.dashes.empty();
    for (const double dash : family.dashes) {
        period += std::abs(dash);
        draws = draws || dash >= 0.0;
    }
    if (!draws || (!family.dashes.empty() && !(period > 0.0 && std::isfinite(period)))) {
        return false;
    }
    // The lines are counted in integers: far from the origin, a double k no longer grows by
    // k += 1, and lines whose levels cannot be told apart are no pattern anyone sees.
    double first = std::ceil(low / spacing);
    double last = std::floor(high / spacing);
    if (!(std::abs(first) < kLargestExact && std::abs(last) < kLargestExact) ||
        (first + 1.0) * spacing == first * spacing || (last - 1.0) * spacing == last * spacing) {
        return false;
    }
    // The lines are those of k spacing from low to high, as the products round.
    first -= (first - 1.0) * spacing >= low ? 1.0 : 0.0;
    first += first * spacing < low ? 1.0 : 0.0;
    last += (last + 1.0) * spacing <= high ? 1.0 : 0.0;
    last -= last * spacing > high ? 1.0 : 0.0;
    const double lines = last - first + 1.0;
    if (lines > kMostLines || lines * static_cast<double>(edges) > kMostCuts) {
        return false;
    }
    std::vector<double> crossings;
    std::vector<double> dashes;
    const auto line_count = static_cast<long>(std::max(lines, 0.0));
    for (long k = 0; k < line_count; ++k) {
        const double steps = first + static_cast<double>(k);
        const double level = base_level + steps * spacing;
        crossings.clear();
        for (const HatchLoop& loop : loops) {
            const std::size_t count = loop.points.size();
            for (std::size_t i = 0; i < count; ++i) {
                const Vec& a = loop.points[i];
                const Vec& b = loop.points[(i + 1) % count];
                const double at_a = dot(across, a) - level;
                const double at_b = dot(across, b) - level;
                // Half-open, so that a line through a vertex crosses one of its edges only.
                if ((at_a <= 0.0) != (at_b <= 0.0)) {
                    crossings.push_back(dot(along, a + (at_a / (at_a - at_b)) * (b - a)));
                }
            }
        }
        std::sort(crossings.begin(), crossings.end());
        dashes.clear();
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            if (family.dashes.empty()) {
                dashes.push_back(crossings[i]);
                dashes.push_back(crossings[i + 1]);
            } else if (!dash_piece(crossings[i], crossings[i + 1], base_along + steps * shift,
                                   family.dashes, period, kMostDashes, dashes)) {
                return false;
            }
        }
        for (const double position : dashes) {
            segments.push_back(level * across + position * along);
        }
        if (segments.size() > 2 * kMostDashes) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<PatternLine> pattern_families(const Entity& hatch) {
    if (!hatch.pattern_lines.empty()) {
        return hatch.pattern_lines;
    }
    std::vector<PatternLine> families;
    for (const Family& family : families_of(hatch.pattern)) {
        PatternLine line;
        line.angle = hatch.pattern_angle + family.degrees * std::numbers::pi / 180.0;
        const double spacing = family.spacing * std::abs(hatch.pattern_scale);
        line.offset = {-spacing * std::sin(line.angle), spacing * std::cos(line.angle)};
        families.push_back(line);
    }
    return families;
}

bool hatch_lines(const std::vector<HatchLoop>& loops, const std::vector<PatternLine>& families,
                 std::vector<Vec>& segments) {
    const std::size_t before = segments.size();
    for (const PatternLine& family : families) {
        if (!sweep(loops, family, segments)) {
            segments.resize(before);
            return false;
        }
    }
    return true;
}

}  // namespace DL::dxf
