// What a text context keeps of the glyphs it drew, so that a label shown again is neither
// loaded from its face nor flattened again.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "font_faces_p.h"
#include "glyph_outline_p.h"

namespace DL::cairo {

// What drawing and measuring need of one character of a font.
struct CharacterGlyph {
    GlyphSource source;         // the face that draws it, perhaps not the font's own
    double advance = 0.0;       // font units of the source's face
    double units_per_em = 1.0;  // of the source's face
    GlyphInk ink;               // with an em of one device unit; only where asked for
};

// The character's glyph as `faces` serve it in `font`, its ink measured when `with_ink`.
CharacterGlyph describe_character(FontFaces& faces, ServedFont& font, char32_t code, bool with_ink);

// The cache of one text context: characters per font, and their outlines per size. An
// outline is kept flattened for its very size, so that a cached text is drawn point for point
// as one loaded afresh, and a picture of labels seen before is the same picture. Not safe for
// concurrent use: its owner reads it under a shared lock (may_load false) and changes it
// under an exclusive one. The rule it keeps: what it answered stays valid until the next
// trim() or clear(), which it never does by itself.
class GlyphCache {
public:
    // The glyph of `code` in `font`, with its ink; null when it is not cached yet and
    // `may_load` is false.
    const CharacterGlyph* character(FontFaces& faces, ServedFont& font, char32_t code,
                                    bool may_load);
    // The glyph's outline flattened with `scale_x` and `scale_y` device units per font unit,
    // as load_glyph flattens it; null when it is not cached yet and `may_load` is false.
    const Contours* outline(const CharacterGlyph& glyph, double scale_x, double scale_y,
                            bool may_load);

    // Drops everything once the cache holds more than it should; called before a change.
    void trim();
    void clear();

private:
    struct CharacterKey {
        const ServedFont* font;
        char32_t code;
        bool operator==(const CharacterKey&) const = default;
    };
    struct OutlineKey {
        FT_Face face;
        FT_UInt index;
        double scale_x;
        double scale_y;
        bool operator==(const OutlineKey&) const = default;
    };
    struct Hash {
        std::size_t operator()(const CharacterKey& key) const;
        std::size_t operator()(const OutlineKey& key) const;
    };

    std::unordered_map<CharacterKey, CharacterGlyph, Hash> m_characters;
    std::unordered_map<OutlineKey, std::unique_ptr<const Contours>, Hash> m_outlines;
    std::size_t m_points = 0;  // in every outline held
};

}  // namespace DL::cairo
