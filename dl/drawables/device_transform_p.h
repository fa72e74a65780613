// The primary world-to-device transform, inline, for the loops that convert every point drawn.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dl/display_list.h"

namespace DL {

// A copy of a list's primary transform. Copied into locals, the scale and offset stay in
// registers across a loop that writes device points, which the compiler could not assume of the
// list's own members.
class DeviceTransform {
public:
    explicit DeviceTransform(const DisplayList& list)
        : m_scale(list.screen_scale()),
          m_offset(list.screen_offset()),
          m_saturate(list.clamp_to_device()) {}

    // Rounded to nearest (ties to even); outside the 32-bit range INT32_MIN, or the nearer limit
    // when saturating.
    static Coord to_device(double value, bool saturate) {
#if defined(__SSE2__)
        // One conversion in the current rounding mode, as nearbyint would round. It answers
        // INT32_MIN for anything out of range or not a number; only then, or for INT32_MIN
        // itself, is the slow path needed.
        const int converted = _mm_cvtsd_si32(_mm_set_sd(value));
        if (converted != INT32_MIN) {
            return converted;
        }
#endif
        return to_device_slowly(value, saturate);
    }

    void point(const Point& point, OL_DCI_Point& out, bool saturate) const {
#if defined(__SSE2__)
        // x and y side by side: the same multiplication, addition and conversion as one
        // coordinate at a time, in half the instructions. A lane that converted to INT32_MIN
        // (out of range, not a number, or INT32_MIN itself) takes the slow path.
        const __m128d world =
            _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&point)));
        const __m128d device =
            _mm_add_pd(_mm_mul_pd(world, _mm_loadu_pd(&m_scale.x)), _mm_loadu_pd(&m_offset.x));
        const __m128i converted = _mm_cvtpd_epi32(device);
        if ((_mm_movemask_ps(
                 _mm_castsi128_ps(_mm_cmpeq_epi32(converted, _mm_set1_epi32(INT32_MIN)))) &
             3) == 0) [[likely]] {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), converted);
            out.z = 0;
            return;
        }
#endif
        point_slowly(point, out, saturate);
    }
    void point(const Point& point, OL_DCI_Point& out) const {
        this->point(point, out, m_saturate);
    }

    void points(int count, const Point* points, OL_DCI_Point* out) const {
        for (int i = 0; i < count; ++i) {
            point(points[i], out[i]);
        }
    }

    // Converts point 0, then keeps each following point only where its device x or y differs
    // from the last point kept. Returns the number kept.
    int unique_points(int count, const Point* points, OL_DCI_Point* out) const {
        if (count < 1) {
            return 0;
        }
        point(points[0], out[0]);
        int kept = 1;
        for (int i = 1; i < count; ++i) {
            OL_DCI_Point& candidate = out[kept];
            point(points[i], candidate);
            if (candidate.x != out[kept - 1].x || candidate.y != out[kept - 1].y) {
                ++kept;
            }
        }
        return kept;
    }

private:
    // Out of the drawing loops' way: points beyond the device range are rare.
    [[gnu::cold]] [[gnu::noinline]] void point_slowly(const Point& point, OL_DCI_Point& out,
                                                      bool saturate) const {
        out.x = to_device(point.x * m_scale.x + m_offset.x, saturate);
        out.y = to_device(point.y * m_scale.y + m_offset.y, saturate);
        out.z = 0;
    }

    static Coord to_device_slowly(double value, bool saturate) {
        const double rounded = std::nearbyint(value);
        if (rounded >= -2147483648.0 && rounded <= 2147483647.0) {
            return static_cast<Coord>(rounded);
        }
        if (!saturate || std::isnan(rounded)) {
            return INT32_MIN;
        }
        return rounded < 0.0 ? INT32_MIN : INT32_MAX;
    }

    // Loaded as pairs of lanes above.
    static_assert(sizeof(PointTemplate<double>) == 2 * sizeof(double));
    static_assert(sizeof(Point) == 2 * sizeof(Coord));

    PointTemplate<double> m_scale;
    PointTemplate<double> m_offset;
    bool m_saturate;
};

}  // namespace DL
