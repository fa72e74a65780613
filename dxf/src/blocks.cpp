// Block lists: built once per block and inherited appearance, then shared.
#include "blocks_p.h"

namespace DL::dxf {

BlockLists::BlockLists(Palette& palette, int unit_exponent, double scale, Budget& budget)
    : m_palette(palette), m_unitExponent(unit_exponent), m_scale(scale), m_budget(budget) {}

// The shapes go; each block list lives on with the instances that show it.
BlockLists::~BlockLists() = default;

const BlockLists::Shown* BlockLists::shown(const Block& block, const Inherited& inherited,
                                           Builder& builder) {
    // The block counts by its address, so it must stay in place while this object lives; an insert
    // differing only in colour, weight, layer or line type gets a list of its own.
    const Key key{&block, inherited.color.value, inherited.weight, inherited.layer,
                  inherited.linetype};
    const auto found = m_shapes.find(key);
    if (found != m_shapes.end()) {
        return &found->second.shown;
    }
    auto* list = new DisplayList;
    auto shape = std::make_unique<DrawableDisplayList>(nullptr, list, nullptr);
    Affine frame;
    frame.xx = m_scale;
    frame.yy = -m_scale;
    // The offsets bring the base point to (0, 0): with scale 100 and base (2, 3), the point (5, 4)
    // lands at (300, -100).
    frame.dx = -block.base.x * m_scale;
    frame.dy = block.base.y * m_scale;
    {
        DrawableSink sink(*list, m_palette, m_unitExponent, m_budget);
        if (!builder.build_block(block, frame, inherited, sink)) {
            // Nothing is stored for the key, so a later call builds the block afresh.
            return nullptr;
        }
        long refused = 0;
        m_drawables += static_cast<long>(sink.commit(refused).size());
    }
    // Comes after the commit, so that the bounds read next cover the committed drawables.
    shape->set_bounds(nullptr);
    const Shown shown{list, shape->bounds()};
    const auto placed = m_shapes.emplace(key, Entry{std::move(shape), shown}).first;
    // Map entries keep their address, so later insertions leave this pointer valid.
    return &placed->second.shown;
}

}  // namespace DL::dxf
