// Doubles to 32-bit coordinates without undefined behaviour: a value beyond the range stops at
// the nearer limit, and one that is not a number gives the caller's fallback.
#pragma once

#include <cmath>
#include <cstdint>

namespace DL {

// A whole number (or an infinity) to a coordinate.
inline std::int32_t saturated(double whole, std::int32_t if_nan = 0) {
    if (std::isnan(whole)) {
        return if_nan;
    }
    if (whole <= static_cast<double>(INT32_MIN)) {
        return INT32_MIN;
    }
    if (whole >= static_cast<double>(INT32_MAX)) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(whole);
}

// Truncated toward zero.
inline std::int32_t truncate_saturated(double value, std::int32_t if_nan = 0) {
    return saturated(std::trunc(value), if_nan);
}

// Rounded to nearest, ties to even.
inline std::int32_t round_saturated(double value, std::int32_t if_nan = 0) {
    return saturated(std::nearbyint(value), if_nan);
}

}  // namespace DL
