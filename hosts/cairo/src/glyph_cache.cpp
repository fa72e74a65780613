// The glyph cache: characters with their advances and ink, outlines per size bucket.
#include "glyph_cache_p.h"

#include <functional>

namespace DL::cairo {

namespace {

// Ink is measured on an outline this large (device units per em), where flattening loses
// nothing that shows in a text too small to read.
constexpr double kInkEm = 64.0;
// Enough for the glyphs of a few thousand labels in a few sizes, at 12 bytes a point.
constexpr std::size_t kMostPoints = std::size_t{1} << 21;
// A character costs about a hundred bytes; this many covers several CJK fonts.
constexpr std::size_t kMostCharacters = std::size_t{1} << 16;
std::size_t points_in(const Contours& contours) {
    std::size_t points = 0;
    for (const std::vector<OL_Point>& contour : contours) {
        points += contour.size();
    }
    return points;
}

}  // namespace

CharacterGlyph describe_character(FontFaces& faces, ServedFont& font, char32_t code,
                                  bool with_ink) {
    CharacterGlyph glyph;
    glyph.source = faces.source_of(font, code);
    if (!glyph.source.face) {
        return glyph;
    }
    glyph.units_per_em = glyph.source.face->units_per_EM;
    const double scale = kInkEm / glyph.units_per_em;
    const LoadedGlyph loaded = load_glyph(glyph.source, scale, scale, with_ink);
    glyph.advance = loaded.advance;
    if (with_ink) {
        const GlyphInk ink = ink_of(loaded.contours);
        glyph.ink = GlyphInk{ink.area / (kInkEm * kInkEm), ink.middle / kInkEm, ink.left / kInkEm,
                             ink.right / kInkEm};
    }
    return glyph;
}

const CharacterGlyph* GlyphCache::character(FontFaces& faces, ServedFont& font, char32_t code,
                                            bool may_load) {
    const CharacterKey key{&font, code};
    const auto found = m_characters.find(key);
    if (found != m_characters.end()) {
        return &found->second;
    }
    if (!may_load) {
        return nullptr;
    }
    return &m_characters.emplace(key, describe_character(faces, font, code, true)).first->second;
}

const Contours* GlyphCache::outline(const CharacterGlyph& glyph, double scale_x, double scale_y,
                                    bool may_load) {
    const OutlineKey key{glyph.source.face, glyph.source.index, scale_x, scale_y};
    const auto found = m_outlines.find(key);
    if (found != m_outlines.end()) {
        return found->second.get();
    }
    if (!may_load) {
        return nullptr;
    }
    auto contours =
        std::make_unique<const Contours>(load_glyph(glyph.source, scale_x, scale_y, true).contours);
    m_points += points_in(*contours);
    return m_outlines.emplace(key, std::move(contours)).first->second.get();
}

void GlyphCache::trim() {
    if (m_points > kMostPoints) {
        m_outlines.clear();
        m_points = 0;
    }
    if (m_characters.size() > kMostCharacters) {
        m_characters.clear();
    }
}

void GlyphCache::clear() {
    m_outlines.clear();
    m_characters.clear();
    m_points = 0;
}

std::size_t GlyphCache::Hash::operator()(const CharacterKey& key) const {
    return std::hash<const void*>()(key.font) * 31 + key.code;
}

std::size_t GlyphCache::Hash::operator()(const OutlineKey& key) const {
    const std::size_t glyph = std::hash<const void*>()(key.face) * 31 + key.index;
    return (glyph * 31 + std::hash<double>()(key.scale_x)) * 31 + std::hash<double>()(key.scale_y);
}

}  // namespace DL::cairo
