// Small shapes set into an image by coverage.
#include "pixel_ink_p.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace DL::cairo {

namespace {

// A polygon clipped in place: cutting a polygon by one side of a square adds at most one corner,
// so kMostCorners corners cut by four sides stay within this.
struct Corners {
    std::array<Spot, PixelInk::kMostCorners + 4> at;
    int count = 0;
};

// Keeps the part of `from` where coordinate `along_x ? x : y` lies on the kept side of `limit`.
void cut_by(const Corners& from, Corners& to, bool along_x, double limit, bool keeps_below) {
    to.count = 0;
    auto depth = [&](const Spot& spot) {
        const double coordinate = along_x ? spot.x : spot.y;
        return keeps_below ? limit - coordinate : coordinate - limit;
    };
    for (int i = 0; i < from.count; ++i) {
        const Spot& a = from.at[i == 0 ? from.count - 1 : i - 1];
        const Spot& b = from.at[i];
        const double a_depth = depth(a);
        const double b_depth = depth(b);
        if ((a_depth >= 0.0) != (b_depth >= 0.0)) {
            to.at[to.count++] = between(a, b, a_depth / (a_depth - b_depth));
        }
        if (b_depth >= 0.0) {
            to.at[to.count++] = b;
        }
    }
}

// The area a polygon encloses, whichever way round it runs.
double area_of(const Corners& polygon) {
    double twice = 0.0;
    for (int i = 0; i < polygon.count; ++i) {
        const Spot& a = polygon.at[i == 0 ? polygon.count - 1 : i - 1];
        const Spot& b = polygon.at[i];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) / 2.0;
}

// The part of `polygon` in the column of pixels from x to x + 1.
void cut_to_column(const Corners& polygon, double x, Corners& column) {
    Corners a;
    cut_by(polygon, a, true, x, false);
    cut_by(a, column, true, x + 1.0, true);
}

// The area of the part of `polygon` in one column (see cut_to_column) within the row from y.
double area_in_row(const Corners& column, double y) {
    Corners a;
    Corners b;
    cut_by(column, a, false, y, false);
    cut_by(a, b, false, y + 1.0, true);
    return area_of(b);
}

// The rows from `first` of `count` that the part of a polygon in a column may reach.
struct RowSpan {
    int first;
    int last;  // exclusive
};

RowSpan rows_reached(const Corners& column, int first, int count) {
    if (column.count == 0) {
        return {first, first};
    }
    double low = column.at[0].y;
    double high = low;
    for (int i = 1; i < column.count; ++i) {
        low = std::min(low, column.at[i].y);
        high = std::max(high, column.at[i].y);
    }
    const int from = std::max(first, static_cast<int>(std::floor(low)));
    const int to = std::min(first + count, static_cast<int>(std::floor(high)) + 1);
    return {from, std::max(from, to)};
}

// x * y / 255 for bytes, rounded, as the blending of anti-aliased paints does it.
std::uint32_t scale(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t t = x * y + 0x80u;
    return ((t >> 8) + t) >> 8;
}

}  // namespace

bool PixelInk::begin(double min_x, double min_y, double max_x, double max_y, int side) {
    if (!(min_x <= max_x && min_y <= max_y) || !std::isfinite(min_x) || !std::isfinite(max_x) ||
        !std::isfinite(min_y) || !std::isfinite(max_y)) {
        return false;
    }
    const double first_x = std::floor(min_x);
    const double first_y = std::floor(min_y);
    // A box that ends on a pixel's edge does not reach into that pixel.
    const double wide = std::max(1.0, std::ceil(max_x) - first_x);
    const double high = std::max(1.0, std::ceil(max_y) - first_y);
    if (wide > std::min(side, kWidest) || high > std::min(side, kWidest) ||
        std::abs(first_x) > kGuardLimit || std::abs(first_y) > kGuardLimit) {
        return false;
    }
    m_x0 = static_cast<int>(first_x);
    m_y0 = static_cast<int>(first_y);
    m_wide = static_cast<int>(wide);
    m_high = static_cast<int>(high);
    std::fill_n(m_cover.begin(), m_wide * m_high, 0.0f);
    return true;
}

void PixelInk::add_area(const Spot* corners, int count) {
    cover(corners, count, 1.0f);
}

void PixelInk::remove_area(const Spot* corners, int count) {
    cover(corners, count, -1.0f);
}

void PixelInk::cover(const Spot* corners, int count, float sign) {
    Corners polygon;
    polygon.count = std::min(count, kMostCorners);
    std::copy(corners, corners + polygon.count, polygon.at.begin());
    // Column by column, and in each only the rows the column's part reaches: a long thin bar
    // across the box touches few of its pixels.
    for (int column = 0; column < m_wide; ++column) {
        Corners part;
        cut_to_column(polygon, m_x0 + column, part);
        const RowSpan rows = rows_reached(part, m_y0, m_high);
        for (int y = rows.first; y < rows.last; ++y) {
            m_cover[(y - m_y0) * m_wide + column] +=
                sign * static_cast<float>(area_in_row(part, static_cast<double>(y)));
        }
    }
}

void PixelInk::add_segment(const Spot& a, const Spot& b, double width, double before,
                           double after) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length == 0.0) {
        return;
    }
    const double unit_x = (b.x - a.x) / length;
    const double unit_y = (b.y - a.y) / length;
    const double side_x = -unit_y * width / 2.0;
    const double side_y = unit_x * width / 2.0;
    const Spot start{a.x - unit_x * before, a.y - unit_y * before};
    const Spot end{b.x + unit_x * after, b.y + unit_y * after};
    const Spot corners[4] = {{start.x + side_x, start.y + side_y},
                             {end.x + side_x, end.y + side_y},
                             {end.x - side_x, end.y - side_y},
                             {start.x - side_x, start.y - side_y}};
    add_area(corners, 4);
}

void PixelInk::add_pixel(int x, int y) {
    const int column = x - m_x0;
    const int row = y - m_y0;
    if (column >= 0 && row >= 0 && column < m_wide && row < m_high) {
        m_cover[row * m_wide + column] = 1.0f;
    }
}

void PixelInk::blend(const PixelImage& image, OL_RGB32 color,
                     const OL_Device_Rectangle& clip) const {
    const std::uint32_t source[3] = {color.red(), color.green(), color.blue()};
    for (int row = 0; row < m_high; ++row) {
        const std::int64_t y = std::int64_t{m_y0} + row;
        const std::int64_t pixel_y = y - image.origin_y;
        if (y < clip.min_y || y > clip.max_y || pixel_y < 0 || pixel_y >= image.height) {
            continue;
        }
        unsigned char* line = image.data + pixel_y * image.stride;
        for (int column = 0; column < m_wide; ++column) {
            const std::int64_t x = std::int64_t{m_x0} + column;
            const std::int64_t pixel_x = x - image.origin_x;
            const float cover = std::clamp(m_cover[row * m_wide + column], 0.0f, 1.0f);
            const auto mask = static_cast<std::uint32_t>(std::lround(cover * 255.0f));
            if (mask == 0 || x < clip.min_x || x > clip.max_x || pixel_x < 0 ||
                pixel_x >= image.width) {
                continue;
            }
            std::uint32_t word = 0;
            std::memcpy(&word, line + pixel_x * 4, sizeof word);
            // Opaque pixels, premultiplied: the source masked by the coverage over what lies
            // beneath, channel by channel, alpha staying whole.
            std::uint32_t blended = 0xFF000000u;
            for (int channel = 0; channel < 3; ++channel) {
                const int shift = 16 - 8 * channel;
                const std::uint32_t beneath = (word >> shift) & 0xFFu;
                const std::uint32_t value =
                    scale(source[channel], mask) + scale(beneath, 255u - mask);
                blended |= std::min(value, 255u) << shift;
            }
            std::memcpy(line + pixel_x * 4, &blended, sizeof blended);
        }
    }
}

}  // namespace DL::cairo
