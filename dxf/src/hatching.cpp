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

// One family: the lines n · p = k · spacing for every k that crosses the loops.
bool sweep(const std::vector<HatchLoop>& loops, double angle, double spacing,
           std::vector<Vec>& segments) {
    const Vec along{std::cos(angle), std::sin(angle)};
    const Vec across{-along.y, along.x};
    double low = INFINITY;
    double high = -INFINITY;
    for (const HatchLoop& loop : loops) {
        for (const Vec& point : loop.points) {
            low = std::min(low, dot(across, point));
            high = std::max(high, dot(across, point));
        }
    }
    std::size_t edges = 0;
    for (const HatchLoop& loop : loops) {
        edges += loop.points.size();
    }
    if (!(high >= low) || !(spacing > 0.0)) {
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
    const auto line_count = static_cast<long>(std::max(lines, 0.0));
    for (long k = 0; k < line_count; ++k) {
        const double level = (first + static_cast<double>(k)) * spacing;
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
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            segments.push_back(level * across + crossings[i] * along);
            segments.push_back(level * across + crossings[i + 1] * along);
        }
    }
    return true;
}

}  // namespace

bool hatch_lines(const std::vector<HatchLoop>& loops, const std::string& pattern, double scale,
                 double angle, std::vector<Vec>& segments) {
    const std::size_t before = segments.size();
    for (const Family& family : families_of(pattern)) {
        const double turn = angle + family.degrees * std::numbers::pi / 180.0;
        if (!sweep(loops, turn, family.spacing * std::abs(scale), segments)) {
            segments.resize(before);
            return false;
        }
    }
    return true;
}

}  // namespace DL::dxf
