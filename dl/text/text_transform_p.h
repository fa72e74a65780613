// The world-to-device conversions of text, through the transform that a list selects for it.
#pragma once

#include <cmath>

#include "core/narrow_p.h"
#include "dl/display_list.h"
#include "dl/host_types.h"
#include "dl/types.h"

namespace DL {

// A list's second transform when it selects it for text, else its primary one:
// device = world × scale + offset, per axis.
struct TextTransform {
    PointTemplate<double> scale;
    PointTemplate<double> offset;

    static TextTransform of(const DisplayList& list) {
        return list.second_transform() ? TextTransform{list.second_scale(), list.second_offset()}
                                       : TextTransform{list.screen_scale(), list.screen_offset()};
    }

    // To an integer device point: truncated toward zero, and the nearer 32-bit limit beyond
    // them (each axis by its own sign).
    OL_DCI_Point to_device_point(const PointTemplate<double>& world) const {
        return OL_DCI_Point{device_integer(world.x * scale.x + offset.x),
                            device_integer(world.y * scale.y + offset.y), 0};
    }

    // To a float device point: beyond ±1e15 the coordinate stops there.
    OL_Point to_float_device(const PointTemplate<double>& world) const {
        return OL_Point{device_float(world.x * scale.x + offset.x),
                        device_float(world.y * scale.y + offset.y), 0.0f};
    }

    PointTemplate<double> to_world(const OL_Point& device) const {
        return PointTemplate<double>((device.x - offset.x) / scale.x,
                                     (device.y - offset.y) / scale.y);
    }

    static std::int32_t device_integer(double value) {
        if (std::isnan(value)) {
            return 0;
        }
        if (std::fabs(value) <= 2147483647.0) {
            return static_cast<std::int32_t>(value);
        }
        return value > 0.0 ? INT32_MAX : INT32_MIN;
    }

    static float device_float(double value) {
        constexpr double kLimit = 1e15;
        if (std::isnan(value)) {
            return 0.0f;
        }
        if (std::fabs(value) <= kLimit) {
            return static_cast<float>(value);
        }
        return static_cast<float>(value > 0.0 ? kLimit : -kLimit);
    }
};

// A world coordinate of an outline segment to a 32-bit coordinate: truncated toward zero and
// saturated at both ends (so text at negative coordinates keeps its place); NaN gives 0.
inline Coord segment_coordinate(double world) {
    if (std::isnan(world)) {
        return 0;
    }
    if (world >= 2147483647.0) {
        return INT32_MAX;
    }
    if (world <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<Coord>(world);
}

}  // namespace DL
