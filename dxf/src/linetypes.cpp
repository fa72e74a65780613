// Dash patterns and the dashes of a run of points.
#include "linetypes_p.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace DL::dxf {

namespace {

// The common patterns at their size in inch drawings.
const std::map<std::string, DashPattern>& standard_patterns() {
    // Built once, at the first call, and never changed afterwards, so pointers into it stay valid
    // until the program ends.
    static const std::map<std::string, DashPattern> patterns = [] {
        const std::map<std::string, DashPattern> base = {
            {"DASHED", {0.5, -0.25}},
            {"HIDDEN", {0.25, -0.125}},
            {"CENTER", {1.25, -0.25, 0.25, -0.25}},
            {"PHANTOM", {1.25, -0.25, 0.25, -0.25, 0.25, -0.25}},
            {"DASHDOT", {0.5, -0.25, 0.0, -0.25}},
            {"DOT", {0.0, -0.25}},
            {"DIVIDE", {0.5, -0.25, 0.0, -0.25, 0.0, -0.25}},
            {"BORDER", {0.5, -0.25, 0.5, -0.25, 0.0, -0.25}},
        };
        std::map<std::string, DashPattern> all = base;
        // Runs over `base` while adding to `all`, so that no variant is made of a variant. DASHED
        // gives DASHED2 with 0.25, -0.125 and DASHEDX2 with 1, -0.5; a dot stays zero in both.
        for (const auto& [name, pattern] : base) {
            DashPattern half = pattern;
            DashPattern twice = pattern;
            for (std::size_t i = 0; i < pattern.size(); ++i) {
                half[i] /= 2.0;
                twice[i] *= 2.0;
            }
            all[name + "2"] = half;
            all[name + "X2"] = twice;
        }
        return all;
    }();
    return patterns;
}

}  // namespace

// The name must match exactly, upper case included. The pattern belongs to the table.
const DashPattern* standard_pattern(const std::string& name) {
    const auto found = standard_patterns().find(name);
    return found == standard_patterns().end() ? nullptr : &found->second;
}

bool cut_into_dashes(const std::vector<Vec>& run, const DashPattern& pattern, double scale,
                     std::size_t most, std::vector<Vec>& ends) {
    double period = 0.0;
    bool draws = false;
    for (const double element : pattern) {
        period += std::abs(element) * scale;
        draws = draws || element >= 0.0;
    }
    double total = 0.0;
    for (std::size_t i = 1; i < run.size(); ++i) {
        total += length(run[i] - run[i - 1]);
    }
    // The negated comparisons also refuse NaN. A run of 100 with a period of 0.75 and two elements
    // is reckoned at about 267 pieces. An empty pattern draws nothing and is refused here, before
    // pattern[0] is read.
    if (!draws || !(period > 0.0) || !std::isfinite(period) || run.size() < 2 ||
        !(total / period * static_cast<double>(pattern.size()) <= static_cast<double>(most))) {
        return false;
    }
    const std::size_t before = ends.size();
    // The element and what is left of it carry over from one segment to the next, so the pattern
    // runs on round corners.
    std::size_t element = 0;
    double left = std::abs(pattern[0]) * scale;  // of the element under way
    auto next_element = [&]() {
        element = (element + 1) % pattern.size();
        left = std::abs(pattern[element]) * scale;
    };
    for (std::size_t i = 1; i < run.size(); ++i) {
        const Vec from = run[i - 1];
        const Vec step = run[i] - from;
        const double span = length(step);
        // Repeated points have no direction, and the divisions by `span` below need a length.
        if (!(span > 0.0)) {
            continue;
        }
        double done = 0.0;
        while (true) {
            // A dot uses up no length, so the loop goes on without moving `done`. It cannot go
            // round forever, as a period above zero means some element has length.
            if (pattern[element] == 0.0) {
                const Vec at = from + (done / span) * step;
                ends.push_back(at);
                ends.push_back(at);
                next_element();
                continue;
            }
            // Ends at the element's end or the corner, whichever is nearer. With 0.5, -0.25 on a
            // segment of length 1, dashes cover 0 to 0.5 and 0.75 to 1, and the remaining 0.25
            // opens the next segment.
            const double piece = std::min(left, span - done);
            if (pattern[element] > 0.0 && piece > 0.0) {
                ends.push_back(from + (done / span) * step);
                ends.push_back(from + ((done + piece) / span) * step);
            }
            done += piece;
            left -= piece;
            if (left <= 0.0) {
                next_element();
            }
            if (done >= span) {
                break;
            }
        }
        // Corners split dashes, so the count can pass the estimate made above. Each piece has two
        // ends, hence twice `most`; the resize drops this run's ends and keeps those the caller
        // had.
        if (ends.size() - before > 2 * most) {
            ends.resize(before);
            return false;
        }
    }
    return true;
}

}  // namespace DL::dxf
