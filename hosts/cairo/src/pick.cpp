// Picking through the Cairo selection device.
#include "dl/cairo/pick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "dl/cairo/selection_device.h"
#include "dl/drawable_display_list.h"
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

Drawable* drawable_of(const void* key) {
    return static_cast<Drawable*>(const_cast<void*>(key));
}

using Path = std::vector<Drawable*>;

// The device part a pick draws through: it keys what the selection device paints by the whole
// path to each drawable (the inserts of nested lists it is drawn through, then the drawable),
// so that one drawable of a list shown at many inserts is told apart at each of them. The keys
// it hands on are the addresses of its paths.
class PathSelector : public OL_Device_Part {
public:
    explicit PathSelector(OL_Device_Part& painter) : m_painter(painter) {
        option_table().set_boolean("Is Selector", true);
    }

    void set_selection_key(const void* key, int part) override {
        OL_Device_Part::set_selection_key(key, part);
        Path path;
        for (const DrawableDisplayList* insert : DrawableDisplayList::drawing_path()) {
            path.push_back(const_cast<DrawableDisplayList*>(insert));
        }
        path.push_back(drawable_of(key));
        const std::lock_guard<std::mutex> guard(m_lock);
        auto [at, made] = m_known.try_emplace(std::move(path), nullptr);
        if (made) {
            m_paths.push_back(at->first);
            at->second = &m_paths.back();
        }
        m_painter.set_selection_key(at->second, part);
    }

    // The path a key of the selection device stands for; null for none.
    static const Path* path_of(const void* key) { return static_cast<const Path*>(key); }

private:
    OL_Device_Part& m_painter;
    std::mutex m_lock;  // selection drawing may reach the device from several threads
    std::map<Path, const Path*> m_known;
    std::deque<Path> m_paths;  // stable addresses: the keys painted
};

// Draws what the list shows in the device box [x0, x1] x [y0, y1] for selection through a
// device over that box, keyed by path, and answers what `read` makes of the device. The list
// draws through its own context again afterwards.
template <typename Result, typename Read>
Result select_in(DisplayList& list, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                 std::int64_t y1, Read read) {
    CairoSelectionDevice device(static_cast<int>(x0), static_cast<int>(y0),
                                static_cast<int>(x1 - x0 + 1), static_cast<int>(y1 - y0 + 1));
    if (!device.ok()) {
        return Result{};
    }
    const OL_Ref<PathSelector> selector =
        OL_Ref<PathSelector>::adopt(new PathSelector(*device.context()->device_part()));
    const OL_Ref<OL_Draw_Context> keyed_by_path =
        OL_Ref<OL_Draw_Context>::adopt(OL_Draw_Context::create(
            device.context()->actions(), device.context()->renderer_options(), selector.get()));
    const OL_Ref<OL_Draw_Context> own(list.draw_context());
    if (!keyed_by_path || !list.set_draw_context(keyed_by_path.get())) {
        return Result{};
    }
    list.draw_selection(world_box_of(list, x0, y0, x1, y1));
    list.set_draw_context(own.get());
    return read(device);
}

// The box, in the coordinates of the list that holds `outer`, of `box` in those of the nested
// list `outer` shows; rounded outward, so that it still holds what `box` held.
Bounds in_container(const DrawableDisplayList& outer, const Bounds& box) {
    const PointTemplate<double> a =
        outer.drawable_to_display({static_cast<double>(box.min.x), static_cast<double>(box.min.y)});
    const PointTemplate<double> b =
        outer.drawable_to_display({static_cast<double>(box.max.x), static_cast<double>(box.max.y)});
    return Bounds(
        saturated(std::floor(std::min(a.x, b.x))), saturated(std::floor(std::min(a.y, b.y))),
        saturated(std::ceil(std::max(a.x, b.x))), saturated(std::ceil(std::max(a.y, b.y))));
}

// The drawable at the end of each path painted, each once, in drawing order.
std::vector<Drawable*> drawables_painted(const CairoSelectionDevice& device) {
    std::vector<Drawable*> drawables;
    std::set<const Drawable*> seen;
    for (const void* key : device.keys_painted()) {
        Drawable* drawable = PathSelector::path_of(key)->back();
        if (seen.insert(drawable).second) {
            drawables.push_back(drawable);
        }
    }
    return drawables;
}

PickPath pick_path_of(const Path* path) {
    PickPath picked;
    if (!path || path->empty()) {
        return picked;
    }
    picked.drawables = *path;
    Bounds box = Bounds::empty();
    path->back()->add_bounds(box);
    for (std::size_t i = path->size() - 1; i-- > 0 && box.is_regular();) {
        box = in_container(static_cast<const DrawableDisplayList&>(*(*path)[i]), box);
    }
    picked.bounds = box;
    return picked;
}

}  // namespace

Drawable* PickPath::hit() const {
    return drawables.empty() ? nullptr : drawables.back();
}

PickPath pick_path(DisplayList& list, int x, int y, int tolerance) {
    if (tolerance < 0 || tolerance > kMaxPickTolerance) {
        return {};
    }
    const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{x} - tolerance, INT32_MIN);
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{y} - tolerance, INT32_MIN);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + tolerance, INT32_MAX);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + tolerance, INT32_MAX);
    return select_in<PickPath>(list, x0, y0, x1, y1, [&](const CairoSelectionDevice& device) {
        return pick_path_of(PathSelector::path_of(device.key_near(x, y, tolerance)));
    });
}

Drawable* pick(DisplayList& list, int x, int y, int tolerance) {
    return pick_path(list, x, y, tolerance).hit();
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
    return select_in<std::vector<Drawable*>>(
        list, low_x, low_y, high_x, high_y,
        [](const CairoSelectionDevice& device) { return drawables_painted(device); });
}

}  // namespace DL::cairo
