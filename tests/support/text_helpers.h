// Text forms of points, segments and boxes for test messages, and small shared lookups.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dl/drawable.h"
#include "dl/host_types.h"
#include "dl/polything.h"
#include "dl/types.h"

namespace DL::testing {

// Negative values wrap modulo 2^32, so -1 becomes 0xFFFFFFFF and a signed coordinate can stand in
// a list of unsigned words.
inline std::uint32_t word_of(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

inline std::string text(const Point& point) {
    return "(" + std::to_string(point.x) + "," + std::to_string(point.y) + ")";
}

inline std::string text(const Vector& segment) {
    return text(segment.start) + "-" + text(segment.end);
}

inline std::string text(const OL_DCI_Point& point) {
    return "(" + std::to_string(point.x) + "," + std::to_string(point.y) + "," +
           std::to_string(point.z) + ")";
}

// Each point is followed by a space, the last one too, and no points give an empty string.
inline std::string text(const std::vector<OL_DCI_Point>& points) {
    std::string result;
    for (const OL_DCI_Point& point : points) {
        result += text(point) + " ";
    }
    return result;
}

inline std::string text(const std::vector<Point>& points) {
    std::string result;
    for (const Point& point : points) {
        result += text(point) + " ";
    }
    return result;
}

// Copies `count` points out of the drawable, so the result outlives it. A null array gives an
// empty vector, whatever `count` says.
inline std::vector<Point> points_of(const Polything& drawable) {
    return drawable.points ? std::vector<Point>(drawable.points, drawable.points + drawable.count)
                           : std::vector<Point>();
}

// The address in decimal, not hexadecimal.
inline std::string address_of(const Drawable& drawable) {
    return std::to_string(reinterpret_cast<std::intptr_t>(&drawable));
}

// The box starts empty and takes in only what the pattern adds to it. The key holds the pattern's
// address, so the pattern must outlive the key.
inline Search key_for(Drawable& pattern) {
    Bounds box = Bounds::empty();
    pattern.add_bounds(box);
    return Search{&pattern, pattern.type(), box, false};
}

inline std::string text(const Bounds& box) {
    return text(box.min) + "-" + text(box.max);
}

}  // namespace DL::testing
