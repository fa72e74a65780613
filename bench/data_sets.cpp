// The benchmarks' data sets, generated with fixed seeds so that every run draws the same data.
#include "data_sets.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "dl/group.h"
#include "dl/lines.h"
#include "sample_drawing.h"

namespace bench {

namespace {

constexpr DL::Coord kHalfWorld = 1 << 30;
// A cluster spreads over +-2^18 around its centre and a line over +-2^14 from its start: at
// 1e6 lines a box of 0.01% of the world holds about a hundred of them.
constexpr DL::Coord kClusterSpread = 1 << 18;
constexpr DL::Coord kLineSpread = 1 << 14;

// The ends come in either order, because a line may run left or down from its start: from (5, 9)
// to (2, 12) the box is (2, 9) to (5, 12).
DL::Bounds box_of(const DL::Point& a, const DL::Point& b) {
    return DL::Bounds(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                      std::max(a.y, b.y));
}

}  // namespace

// The names become one part of a benchmark's name, between slashes, so they hold no slash
// themselves.
const char* name_of(DataSet set) {
    switch (set) {
        case DataSet::clusters:
            return "C";
        case DataSet::uniform:
            return "U";
        case DataSet::town:
            break;
    }
    return "town";
}

std::vector<Line> make_lines(DataSet set, std::size_t count) {
    std::mt19937_64 random(20240611);
    // 2^18 + 2^14 = 278528. A centre at least this far inside the world's edge keeps both ends of
    // every line within +-2^30, since the start strays at most 2^18 from the centre and the end at
    // most 2^14 from the start.
    const DL::Coord margin = kClusterSpread + kLineSpread;
    std::uniform_int_distribution<DL::Coord> centre(-kHalfWorld + margin, kHalfWorld - margin);
    std::uniform_int_distribution<DL::Coord> around(-kClusterSpread, kClusterSpread);
    std::uniform_int_distribution<DL::Coord> along(-kLineSpread, kLineSpread);
    std::uniform_int_distribution<std::size_t> cluster_size(5, 60);

    std::vector<Line> lines;
    lines.reserve(count);
    while (lines.size() < count) {
        const DL::Point at(centre(random), centre(random));
        // The last cluster is cut short when `count` is reached, so exactly `count` lines come
        // out.
        for (std::size_t k = cluster_size(random); k > 0 && lines.size() < count; --k) {
            const DL::Point from(at.x + around(random), at.y + around(random));
            const DL::Point to(from.x + along(random), from.y + along(random));
            lines.push_back({from, to, box_of(from, to)});
        }
    }
    // The shuffle draws from the generator only after all lines are made; shuffling earlier would
    // change the lines themselves and U would no longer hold those of C.
    if (set == DataSet::uniform) {
        std::shuffle(lines.begin(), lines.end(), random);
    }
    return lines;
}

DL::Bounds world_of(DataSet set) {
    if (set == DataSet::town) {
        return dltool::kSampleWorld;
    }
    // The upper edge is 2^30 - 1, so that the width, 2^31 - 1, still fits a signed 32-bit integer.
    return DL::Bounds(-kHalfWorld, -kHalfWorld, kHalfWorld - 1, kHalfWorld - 1);
}

std::vector<DL::Bounds> query_boxes(DataSet set, double fraction, std::size_t count) {
    const DL::Bounds world = world_of(set);
    const double width = static_cast<double>(world.max.x) - world.min.x;
    const double height = static_cast<double>(world.max.y) - world.min.y;
    // `fraction` is of the area, so each side takes its square root: 0.01 of the world gives sides
    // of a tenth, 214748364 of 2147483647 units.
    const auto side_x = static_cast<std::int64_t>(width * std::sqrt(fraction));
    const auto side_y = static_cast<std::int64_t>(height * std::sqrt(fraction));
    // The seed depends on the fraction alone (0.01 gives 7 + 10000), so ours and every peer get
    // the same boxes for a view, while another fraction gets other places.
    std::mt19937_64 random(7 + static_cast<unsigned>(fraction * 1e6));
    // The lower corner stops one side short of the world's edge, so the whole box lies inside the
    // world.
    std::uniform_int_distribution<std::int64_t> x(world.min.x, world.max.x - side_x);
    std::uniform_int_distribution<std::int64_t> y(world.min.y, world.max.y - side_y);
    std::vector<DL::Bounds> boxes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x0 = x(random);
        const std::int64_t y0 = y(random);
        boxes.emplace_back(static_cast<DL::Coord>(x0), static_cast<DL::Coord>(y0),
                           static_cast<DL::Coord>(x0 + side_x),
                           static_cast<DL::Coord>(y0 + side_y));
    }
    return boxes;
}

DL::DisplayListSetup setup_for(DataSet set, DL::OL_Draw_Context* device, DL::OlvaneHeap* heap) {
    DL::DisplayListSetup setup;
    setup.world_bounds = world_of(set);
    setup.screen_bounds = {0, 0, 1599, 1599};
    setup.draw_context = device;
    setup.heap = heap;
    return setup;
}

void add_lines(DL::DisplayList& list, const std::vector<Line>& lines, DL::OlvaneHeap* heap,
               std::vector<Placed>* placed) {
    const DL::OL_RGB32 color{0x336699};
    for (const Line& line : lines) {
        const DL::Point points[2] = {line.from, line.to};
        auto* drawable = new (heap) DL::Polyline(color, 2, points, heap);
        list.add(drawable, line.box);
        if (placed) {
            // Pushed in the order of `lines`, so that position i here is line i; the peers' trees
            // store only that position.
            placed->push_back({drawable, line.box});
        }
    }
}

namespace {

// Walks the tree depth first: the child groups' drawables come before those the group holds
// itself.
void collect(DL::Group* group, std::vector<Placed>& out) {
    for (DL::Group* child = group->first_child(); child; child = child->sibling) {
        collect(child, out);
    }
    for (DL::Drawable* drawable = group->first_drawable(); drawable; drawable = drawable->next) {
        // Starts from the empty box, which the drawable then grows to its own bounds.
        DL::Bounds box = DL::Bounds::empty();
        drawable->add_bounds(box);
        out.push_back({drawable, box});
    }
}

}  // namespace

std::unique_ptr<Drawing> make_drawing(DataSet set, std::size_t size, DL::OL_Draw_Context* device) {
    auto drawing = std::make_unique<Drawing>();
    drawing->set = set;
    drawing->size = size;
    drawing->list = std::make_unique<DL::DisplayList>(setup_for(set, device));
    if (set == DataSet::town) {
        // The town's generator answers the size to record, which may differ from the one asked
        // for.
        drawing->size = dltool::add_sample_drawing(*drawing->list, size);
        collect(drawing->list->root_group(), drawing->placed);
        return drawing;
    }
    drawing->lines = make_lines(set, size);
    drawing->placed.reserve(size);
    add_lines(*drawing->list, drawing->lines, nullptr, &drawing->placed);
    return drawing;
}

}  // namespace bench
