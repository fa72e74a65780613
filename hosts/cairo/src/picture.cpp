// Fitting a world box to a picture.
#include "dl/cairo/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace DL::cairo {

namespace {

double span(Coord low, Coord high) {
    return static_cast<double>(high) - static_cast<double>(low);
}

// The transform maps the first and last pixel centres onto the box's sides, so a picture side of
// n pixels spans n - 1 pixels; a side of one pixel is treated as spanning one.
double pixel_span(int side) {
    return std::max(side - 1, 1);
}

Coord saturated(double value) {
    return static_cast<Coord>(
        std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The interval of `length` world units about the middle of [low, high].
void widen(Coord low, Coord high, double length, Coord& out_low, Coord& out_high) {
    const double middle = (static_cast<double>(low) + static_cast<double>(high)) / 2.0;
    const double first = std::floor(middle - length / 2.0);
    out_low = saturated(first);
    out_high = saturated(first + std::ceil(length));
}

}  // namespace

PictureSize picture_size_for(const Bounds& world, int longest) {
    longest = std::max(longest, 1);
    const double wide = span(world.min.x, world.max.x);
    const double high = span(world.min.y, world.max.y);
    if (!(wide > 0.0 || high > 0.0)) {
        return {longest, longest};
    }
    const auto shorter = [&](double along, double across) {
        return std::max(1, static_cast<int>(std::lround(1.0 + (longest - 1) * across / along)));
    };
    return wide >= high ? PictureSize{longest, shorter(wide, high)}
                        : PictureSize{shorter(high, wide), longest};
}

Bounds fit_world(const Bounds& world, int width, int height) {
    const double across = pixel_span(width);
    const double down = pixel_span(height);
    // World units per pixel: the larger of the two, so that the whole box shows.
    double per_pixel =
        std::max(span(world.min.x, world.max.x) / across, span(world.min.y, world.max.y) / down);
    if (!(per_pixel > 0.0)) {
        per_pixel = 1.0;
    }
    Bounds fitted;
    widen(world.min.x, world.max.x, per_pixel * across, fitted.min.x, fitted.max.x);
    widen(world.min.y, world.max.y, per_pixel * down, fitted.min.y, fitted.max.y);
    return fitted;
}

void show_world(DisplayList& list, const Bounds& world, int width, int height, bool y_up) {
    const Coord right = std::max(width, 1) - 1;
    const Coord bottom = std::max(height, 1) - 1;
    list.set_world_bounds(fit_world(world, width, height));
    list.set_screen_bounds(y_up ? BoundsTemplate<Coord>(0, bottom, right, 0)
                                : BoundsTemplate<Coord>(0, 0, right, bottom));
}

}  // namespace DL::cairo
