// The sample drawing: blocks of houses along streets, with trees and signs.
#include "sample_drawing.h"

#include <random>

#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipse.h"
#include "dl/lines.h"

namespace dltool {

namespace {

using DL::Bounds;
using DL::Coord;
using DL::OL_RGB32;
using DL::Point;

Bounds bounds_of(const DL::Drawable& drawable) {
    Bounds box = Bounds::empty();
    drawable.add_bounds(box);
    return box;
}

class SampleBuilder {
public:
    SampleBuilder(DL::DisplayList& list, std::size_t wanted, std::atomic<std::size_t>* published)
        : m_list(list), m_wanted(wanted), m_published(published) {}

    std::size_t added() const { return m_added; }

    // One block: a house footprint, its roof ridge, a garden tree and a street lamp.
    void add_block(Coord x, Coord y, Coord size) {
        // A strip of two triangles: the square footprint of the house.
        const Point house[] = {{x, y}, {x + size, y}, {x, y + size}, {x + size, y + size}};
        add(new DL::Polytriangle(OL_RGB32::from_rgb(200, 180, 150), 4, house));
        const Point ridge[] = {{x, y + size / 2}, {x + size, y + size / 2}};
        add(new DL::Polyline(OL_RGB32::from_rgb(120, 60, 40), 2, ridge));
        const Coord tree = size / 4;
        add(new DL::Ellipse(&m_list, OL_RGB32::from_rgb(40, 140, 60), {x + size + tree, y + tree},
                            tree, tree, 0.0f));
        add(new DL::Dot(OL_RGB32::from_rgb(250, 220, 0), {x - size / 8, y - size / 8}));
    }

    // A street along a row of blocks, with a pedestrian crossing strip at its start.
    void add_street(Coord x0, Coord y, Coord x1, Coord width) {
        const Point street[] = {{x0, y}, {x1, y}};
        add(new DL::Polyline(OL_RGB32::from_rgb(90, 90, 90), 2, street));
        const Point crossing[] = {
            {x0, y - width}, {x0, y + width}, {x0 + width, y - width}, {x0 + width, y + width}};
        add(new DL::Polytriangle(OL_RGB32::from_rgb(230, 230, 230), 4, crossing));
    }

private:
    // Up to the number wanted; the rest of a block is left out.
    void add(DL::Drawable* drawable) {
        if (drawable && m_added < m_wanted && m_list.add(drawable, bounds_of(*drawable))) {
            ++m_added;
            if (m_published) {
                m_published->store(m_added, std::memory_order_relaxed);
            }
        } else {
            delete drawable;
        }
    }

    DL::DisplayList& m_list;
    std::size_t m_wanted;
    std::atomic<std::size_t>* m_published;
    std::size_t m_added = 0;
};

}  // namespace

std::size_t add_sample_drawing(DL::DisplayList& list, std::size_t drawables,
                               std::atomic<std::size_t>* added) {
    SampleBuilder builder(list, drawables, added);
    std::mt19937 random(20261222);
    // Blocks are laid out street by street, so that neighbours are added one after another as
    // a real drawing's would be.
    const std::size_t blocks = drawables / 4 + 1;
    std::size_t per_street = 1;
    while (per_street * per_street < blocks) {
        ++per_street;
    }
    const Coord pitch = static_cast<Coord>(kSampleWorld.max.x / static_cast<Coord>(per_street + 1));
    std::uniform_int_distribution<Coord> jitter(0, pitch / 10);
    for (std::size_t row = 0; row < per_street && builder.added() < drawables; ++row) {
        const Coord y = static_cast<Coord>(row + 1) * pitch;
        builder.add_street(pitch / 2, y - pitch / 3, kSampleWorld.max.x - pitch / 2, pitch / 20);
        for (std::size_t column = 0; column < per_street && builder.added() < drawables; ++column) {
            const Coord x = static_cast<Coord>(column + 1) * pitch;
            builder.add_block(x + jitter(random), y + jitter(random), pitch / 3);
        }
    }
    return builder.added();
}

}  // namespace dltool
