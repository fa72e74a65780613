// Doubles to single precision without undefined behaviour.
#pragma once

#include <cmath>

namespace DL {

// A double in single precision; beyond the range of a float it becomes an infinity of its sign
// (a plain conversion would be undefined there), and NaN stays NaN.
inline float narrow_to_float(double value) {
    constexpr double kLargest = 3.4028234663852886e38;  // FLT_MAX
    if (value > kLargest) {
        return HUGE_VALF;
    }
    if (value < -kLargest) {
        return -HUGE_VALF;
    }
    return static_cast<float>(value);
}

}  // namespace DL
