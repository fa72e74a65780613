// Turning the model's entities into geometry for a sink: appearance resolved, inserts placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dl/host_image.h"
#include "dl/host_types.h"
#include "geometry_p.h"
#include "linetypes_p.h"
#include "model_p.h"

namespace DL {
class Drawable;
class OL_Image;
}  // namespace DL

namespace DL::dxf {

class BlockLists;

// Counts what a build would make against a budget, so that a drawing whose inserts multiply
// beyond what its file could hold, or whose patterns and curves would take more points than it
// describes, is refused before anything is made. A drawable costs one, and one more for every
// kPointsPerCost points it holds.
class Budget {
public:
    static constexpr std::size_t kPointsPerCost = 16;

    explicit Budget(long limit) : m_left(limit) {}
    bool spend(std::size_t points = 0) {
        m_left -= 1 + static_cast<long>(points / kPointsPerCost);
        return m_left >= 0;
    }
    // Copies of a block that an insert array makes, one each, whether they draw anything or
    // not: an array of empty copies must not take for ever either.
    bool spend_copies(std::int64_t copies) {
        m_left = copies > m_left ? -1 : m_left - static_cast<long>(copies);
        return m_left >= 0;
    }
    bool spent() const { return m_left < 0; }

private:
    long m_left;
};

// How an entity is drawn once BYLAYER and BYBLOCK are resolved.
struct Appearance {
    OL_RGB32 color{0};
    int weight = 25;                      // hundredths of a millimetre
    std::string layer;                    // the key of the layer it is drawn on (upper case)
    std::string linetype;                 // the line type's name, BYLAYER and BYBLOCK resolved
    const DashPattern* dashes = nullptr;  // its pattern; null for a continuous line
    double dash_scale = 1.0;              // of the pattern's lengths
    // Kept for a viewer, which may ask what was drawn: the entity drawn, and whether its layer
    // is off or frozen (drawn only when the build keeps hidden layers).
    const Entity* entity = nullptr;
    bool hidden = false;
    Affine to_sink;  // from the entity's own coordinates to the sink's
};

// What geometry goes to: the extents of a drawing, or the drawables of a list. Points are in
// the sink's coordinates. Each call answers false when the sink cannot take more (its budget is
// spent or memory ran out), which ends the build.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool line(const Appearance& look, const std::vector<Vec>& points) = 0;
    virtual bool ellipse(const Appearance& look, const AxisEllipse& ellipse) = 0;
    virtual bool dot(const Appearance& look, Vec at) = 0;
    virtual bool strip(const Appearance& look, const std::vector<Vec>& points) = 0;
    virtual bool area(const Appearance& look, const std::vector<Vec>& outline) = 0;
    // A line of text: its baseline's start, its direction (radians, in the sink's coordinates),
    // its em and its box, in the font `face`.
    virtual bool text(const Appearance& look, const std::u16string& characters, Vec start,
                      double angle, double em, const Vec (&corners)[4],
                      const std::string& face) = 0;
    // A raster image over the parallelogram `corners` (its corner of the image's first pixel
    // row and column first, then round).
    virtual bool image(const Appearance& look, const Vec (&corners)[4], OL_Image* image) = 0;
    // Separate segments, one per pair of points.
    virtual bool segments(const Appearance& look, const std::vector<Vec>& ends) = 0;
    // A block instance, owned by the sink from now on.
    virtual bool instance(const Appearance& look, Drawable* instance) = 0;
};

// What a block's entities inherit from the insert that shows them: its colour and weight for
// BYBLOCK, its layer for entities on layer 0.
struct Inherited {
    OL_RGB32 color{0};
    int weight = 25;
    std::string layer;     // empty in model space
    std::string linetype;  // for BYBLOCK
};

// Walks the model's entities, resolves their appearance and sends their geometry, through
// `map`, to a sink. Block inserts are shown as instances of nested block lists where `blocks`
// is given and an instance can show them (no turn; a mirror or an uneven scale only for blocks
// of straight lines), and are otherwise drawn into the same sink (flattened). Marks every
// entity it draws, and gives every one it leaves out its reason.
class Builder {
public:
    // What the build draws counts against `budget`, and so does every copy an insert makes.
    // Texts are laid out by `advances`. With `keep_hidden_layers`, entities on layers off or
    // frozen are drawn too, their appearance marked hidden (inside blocks only those that take
    // the layer of their insert).
    Builder(const Model& model, BlockLists* blocks, Budget& budget, Advances& advances,
            bool keep_hidden_layers = false);

    // Infinite lines and rays are drawn cut to this box of the sink's coordinates (the
    // drawing's extents and a margin); without one they draw nothing.
    void set_infinite_box(Vec low, Vec high) {
        m_infiniteLow = low;
        m_infiniteHigh = high;
        m_hasInfiniteBox = true;
    }

    // The model space through `map`. False when a sink refused more.
    bool build(const Affine& map, Sink& sink);
    // A block's entities through `map`, with what they inherit from the insert that shows
    // them.
    bool build_block(const Block& block, const Affine& map, const Inherited& inherited, Sink& sink);

    // Line types other than continuous of drawn lines that could not be dashed (their pattern
    // unknown or too fine to show), one count per entity.
    const std::map<std::string, long>& solid_linetypes() const { return m_solidLinetypes; }
    // Pattern hatches drawn as lines, one count per entity, by pattern.
    const std::map<std::string, long>& patterns() const { return m_patternCounts; }
    long nested_instances() const { return m_nestedInstances; }
    long flattened_inserts() const { return m_flattenedInserts; }

private:
    bool build_entity(const Entity& entity, const Affine& map, const Inherited& inherited,
                      Sink& sink);
    bool build_path(const Entity& entity, const Affine& map, const Appearance& look, Sink& sink);
    // Lines in the entity's coordinates, dashed when the appearance has a pattern; false when
    // a sink refused more.
    bool build_dashed_path(const Entity& entity, const Affine& map, const Appearance& look,
                           Sink& sink);
    bool draw_dashed(const std::vector<Vec>& run, const Affine& map, const Appearance& look,
                     Sink& sink);
    bool build_image(const Entity& entity, const Affine& map, const Appearance& look, Sink& sink);
    bool build_lines(const Entity& entity, const Affine& map, const Appearance& look, Sink& sink);
    bool build_infinite(const Entity& entity, const Affine& map, const Appearance& look,
                        Sink& sink);
    bool build_wide_path(const Entity& entity, const Affine& map, const Appearance& look,
                         Sink& sink);
    bool build_hatch(const Entity& entity, const Affine& map, const Appearance& look, Sink& sink);
    bool build_gradient(const Entity& entity, const Affine& map, const Appearance& look,
                        Sink& sink);
    // The loops of a fill as one outline through `map`, under the even-odd rule.
    static std::vector<Vec> joined_outline(const std::vector<HatchLoop>& loops, const Affine& map);
    bool build_text(const Entity& entity, const Affine& map, const Appearance& look, Sink& sink);
    bool build_pattern(const Entity& entity, const Affine& map, const Appearance& look, Sink& sink);
    // Where an insert's block is drawn; the one place that decides how inserts are shown.
    bool build_insert(const Entity& entity, const Affine& map, const Appearance& look, Sink& sink);
    bool flatten_insert(const Entity& entity, const Block& block, const Affine& map,
                        const Appearance& look, Sink& sink);
    bool nest_insert(const Entity& entity, const Block& block, const Affine& map,
                     const Appearance& look, Sink& sink);
    // Whether an instance can show the insert through `map`.
    bool can_nest(const Entity& entity, const Block& block, const Affine& map);
    // Blocks of lines, dots and fills only look right under a mirror or an uneven scale.
    // Blocks inserted deeper than an import follows are not straight.
    bool is_straight(const Block& block, std::size_t depth = 0);
    // Runs `draw` with `block` open, unless that would draw a block inside itself or nest
    // blocks too deep (the entity's reason says so then).
    bool with_block_open(const Entity& entity, const Block& block,
                         const std::function<bool()>& draw);

    // The appearance of an entity; false when its layer is off or frozen.
    bool resolve(const Look& look, const Inherited& inherited, Appearance& out) const;
    const LayerEntry& layer(const std::string& key) const;
    // The line type of an entity, its pattern and scale.
    void resolve_linetype(const Look& look, const Inherited& inherited, const LayerEntry& on,
                          Appearance& out) const;

    const Model& m_model;
    BlockLists* m_blocks;
    Budget& m_budget;
    Advances& m_advances;
    bool m_keepHiddenLayers;
    LayerEntry m_defaultLayer;
    std::map<const Block*, bool> m_straight;  // is_straight, once known
    long m_nestedInstances = 0;
    long m_flattenedInserts = 0;
    std::vector<const Block*> m_open;  // blocks being drawn, outermost first
    std::map<std::string, long> m_solidLinetypes;
    bool m_drawnSolid = false;
    // Images read, by path, with the reason where one could not be.
    std::map<std::string, std::pair<OL_Ref<OL_Image>, std::string>> m_images;
    Vec m_infiniteLow;
    Vec m_infiniteHigh;
    bool m_hasInfiniteBox = false;  // the entity being drawn has a line type it was not dashed in
    std::set<const Entity*> m_patterns;
    std::map<std::string, long> m_patternCounts;
};

}  // namespace DL::dxf
