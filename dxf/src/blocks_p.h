// The block lists of an import: one nested list per block and inherited appearance, shared by
// every insert that shows the block so.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "builder_p.h"
#include "dl/drawable_display_list.h"
#include "dl/dxf/palette.h"
#include "sinks_p.h"

namespace DL::dxf {

class BlockLists {
public:
    // Block lists in units of 10^(unit_exponent - 2) per millimetre, `scale` list units per
    // drawing unit, y turned downward, the block's base point at (0, 0); their drawables count
    // against `budget`.
    BlockLists(Palette& palette, int unit_exponent, double scale, Budget& budget);
    ~BlockLists();
    BlockLists(const BlockLists&) = delete;
    BlockLists& operator=(const BlockLists&) = delete;

    // A block list and the bounds of what it shows (empty for a block with nothing drawn).
    struct Shown {
        DisplayList* list;
        Bounds bounds;
    };

    // The list of `block` as an insert with `inherited` shows it, built through `builder` the
    // first time; null when the budget or memory ran out. Good while this object lives.
    const Shown* shown(const Block& block, const Inherited& inherited, Builder& builder);

    double frame_scale() const { return m_scale; }
    long lists() const { return static_cast<long>(m_shapes.size()); }
    long drawables() const { return m_drawables; }

private:
    using Key = std::tuple<const Block*, std::uint32_t, int, std::string, std::string>;
    struct Entry {
        std::unique_ptr<DrawableDisplayList> shape;  // holds a share of the list
        Shown shown;
    };

    Palette& m_palette;
    int m_unitExponent;
    double m_scale;
    Budget& m_budget;
    std::map<Key, Entry> m_shapes;
    long m_drawables = 0;
};

}  // namespace DL::dxf
