// Picking through the Cairo selection device.
#include "dl/cairo/pick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dl/cairo/selection_device.h"
#include "dl/host_object.h"

namespace DL::cairo {

namespace {

Coord saturated(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<Coord>(
        std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// The world box that the device box shows under the list's transform, widened by one device
// pixel on every side: whatever draws into the box has its bounds within it. A transform that
// cannot be inverted (no scale) gives the whole plane.
Bounds world_box_of(const DisplayList& list, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1) {
    const PointTemplate<double> scale = list.screen_scale();
    const PointTemplate<double> offset = list.screen_offset();
    if (!(std::isfinite(scale.x) && std::isfinite(scale.y) && scale.x != 0.0 && scale.y != 0.0)) {
        return Bounds(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    }
    const double ax = (static_cast<double>(x0) - 1.0 - offset.x) / scale.x;
    const double bx = (static_cast<double>(x1) + 1.0 - offset.x) / scale.x;
    const double ay = (static_cast<double>(y0) - 1.0 - offset.y) / scale.y;
    const double by = (static_cast<double>(y1) + 1.0 - offset.y) / scale.y;
    return Bounds(saturated(std::floor(std::min(ax, bx))), saturated(std::floor(std::min(ay, by))),
                  saturated(std::ceil(std::max(ax, bx))), saturated(std::ceil(std::max(ay, by))));
}

// Draws what the list shows in the device box [x0, x1] x [y0, y1] for selection through a
// device over that box, and answers what `read` makes of the device. The list draws through its
// own context again afterwards.
template <typename Result, typename Read>
Result select_in(DisplayList& list, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                 std::int64_t y1, Read read) {
    CairoSelectionDevice device(static_cast<int>(x0), static_cast<int>(y0),
                                static_cast<int>(x1 - x0 + 1), static_cast<int>(y1 - y0 + 1));
    const OL_Ref<OL_Draw_Context> own(list.draw_context());
    if (!device.ok() || !list.set_draw_context(device.context())) {
        return Result{};
    }
    list.draw_selection(world_box_of(list, x0, y0, x1, y1));
    list.set_draw_context(own.get());
    return read(device);
}

Drawable* drawable_of(const void* key) {
    return static_cast<Drawable*>(const_cast<void*>(key));
}

}  // namespace

Drawable* pick(DisplayList& list, int x, int y, int tolerance) {
    if (tolerance < 0 || tolerance > kMaxPickTolerance) {
        return nullptr;
    }
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{x} - tolerance, INT32_MIN);
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{y} - tolerance, INT32_MIN);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + tolerance, INT32_MAX);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + tolerance, INT32_MAX);
    return select_in<Drawable*>(list, x0, y0, x1, y1, [&](const CairoSelectionDevice& device) {
        return drawable_of(device.key_near(x, y, tolerance));
    });
}

std::vector<Drawable*> pick_box(DisplayList& list, const BoundsTemplate<Coord>& box) {
    const BoundsTemplate<Coord>& screen = list.screen_bounds();
    const std::int64_t low_x = std::max(box.min.x, std::min(screen.min.x, screen.max.x));
    const std::int64_t low_y = std::max(box.min.y, std::min(screen.min.y, screen.max.y));
    const std::int64_t high_x = std::min(box.max.x, std::max(screen.min.x, screen.max.x));
    const std::int64_t high_y = std::min(box.max.y, std::max(screen.min.y, screen.max.y));
    if (low_x > high_x || low_y > high_y ||
        (high_x - low_x + 1) * (high_y - low_y + 1) > kMaxPickPixels) {
        return {};
    }
    return select_in<std::vector<Drawable*>>(list, low_x, low_y, high_x, high_y,
                                             [](const CairoSelectionDevice& device) {
                                                 std::vector<Drawable*> drawables;
                                                 for (const void* key : device.keys_painted()) {
                                                     drawables.push_back(drawable_of(key));
                                                 }
                                                 return drawables;
                                             });
}

}  // namespace DL::cairo
