// The sample drawing: blocks of houses along streets, with trees, signs and labels.
#include "sample_drawing.h"

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/lines.h"
#include "dl/text.h"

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

// Street names, one per row of blocks; rows beyond them repeat the names with a number.
const char* const kStreetNames[] = {
    "Elm Street",  "Oak Avenue",   "Mill Road",     "Station Street",
    "Church Lane", "Bridge Road",  "Park Avenue",   "Market Street",
    "Garden Row",  "Harbour Road", "Castle Street", "Orchard Way",
    "Kings Road",  "Willow Lane",  "North Parade",  "Meadow Close"};
constexpr std::size_t kStreetNameCount = std::size(kStreetNames);
// A street's name is written again every this many blocks along it.
constexpr std::size_t kBlocksPerStreetName = 6;

std::string street_name(std::size_t row) {
    std::string name = kStreetNames[row % kStreetNameCount];
    if (row >= kStreetNameCount) {
        name += " " + std::to_string(row / kStreetNameCount + 1);
    }
    return name;
}

class SampleBuilder {
public:
    SampleBuilder(DL::DisplayList& list, std::size_t wanted, std::atomic<std::size_t>* published)
        : m_list(list), m_font(label_font()), m_wanted(wanted), m_published(published) {}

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

    // The house number, on the footprint below the ridge.
    void add_house_number(Coord x, Coord y, Coord size, std::size_t number) {
        add_label(std::to_string(number), OL_RGB32::from_rgb(70, 40, 20), x + size / 8,
                  y + size * 7 / 8, size / 3);
    }

    // A street's name, just below the street at `y` (on the side of its houses), from `x`.
    void add_street_name(const std::string& name, Coord x, Coord y, Coord height) {
        add_label(name, OL_RGB32::from_rgb(30, 30, 110), x, y + height * 4 / 3, height);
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
    static DL::OL_Font label_font() {
        DL::OL_Font_Description description;
        description.set_face_name("DejaVu Sans");
        return DL::OL_Font::described_by(description);
    }

    // A label whose baseline starts at (x, y). The list may have no text context to measure
    // with, so its bounds are estimated: characters about 0.6 of the height wide, reaching a
    // height above the baseline (world y grows downward, as on the device) and a quarter below.
    void add_label(const std::string& label, OL_RGB32 color, Coord x, Coord y, Coord height) {
        const std::vector<unsigned short> units(label.begin(), label.end());
        const auto width = static_cast<Coord>(0.6 * height * static_cast<double>(units.size()));
        const Bounds bounds(x, y - height, x + width, y + height / 4);
        add(new DL::Text(color, m_font, DL::PointTemplate<double>(x, y), units.data(),
                         static_cast<int>(units.size()), height, 0.0, bounds, &m_list, true));
    }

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
    DL::OL_Font m_font;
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
    // a real drawing's would be. A block is a house, its ridge, tree, lamp and number.
    const std::size_t blocks = drawables / 5 + 1;
    std::size_t per_street = 1;
    while (per_street * per_street < blocks) {
        ++per_street;
    }
    const Coord pitch = static_cast<Coord>(kSampleWorld.max.x / static_cast<Coord>(per_street + 1));
    std::uniform_int_distribution<Coord> jitter(0, pitch / 10);
    for (std::size_t row = 0; row < per_street && builder.added() < drawables; ++row) {
        const Coord y = static_cast<Coord>(row + 1) * pitch;
        const Coord street_y = y - pitch / 3;
        builder.add_street(pitch / 2, street_y, kSampleWorld.max.x - pitch / 2, pitch / 20);
        for (std::size_t column = 0; column < per_street && builder.added() < drawables; ++column) {
            const Coord x = static_cast<Coord>(column + 1) * pitch;
            if (column % kBlocksPerStreetName == 0) {
                builder.add_street_name(street_name(row), x, street_y, pitch / 6);
            }
            const Coord block_x = x + jitter(random);
            const Coord block_y = y + jitter(random);
            builder.add_block(block_x, block_y, pitch / 3);
            builder.add_house_number(block_x, block_y, pitch / 3, 2 * column + 1);
        }
    }
    return builder.added();
}

}  // namespace dltool
