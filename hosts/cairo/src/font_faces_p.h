// The FreeType faces a text context draws with: the face a font description names (or the one
// standing in for it) and, character by character, the faces fontconfig offers for what that
// face lacks.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <compare>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dl/font.h"

namespace DL::cairo {

// Which face a font description asks for, as far as the text context tells faces apart.
struct FaceKey {
    std::string name;
    bool bold;
    bool italic;

    auto operator<=>(const FaceKey&) const = default;
};

FaceKey key_of(const OL_Font_Description* description);

// Where the glyph of one character is: a face and the glyph's index in it. A face without the
// character answers index 0, its "missing glyph".
struct GlyphSource {
    FT_Face face = nullptr;  // null when no face at all could be had
    FT_UInt index = 0;
};

class FallbackFaces;

// One font as the context serves it, made once per key and kept for the life of its FontFaces.
struct ServedFont {
    ServedFont();
    ~ServedFont();
    ServedFont(const ServedFont&) = delete;
    ServedFont& operator=(const ServedFont&) = delete;

    FaceKey key;             // what it was made for
    FT_Face face = nullptr;  // the face named, or its stand-in; null when none could be had
    bool stand_in = false;   // another family than the one asked for
    std::unique_ptr<FallbackFaces> fallbacks;  // sorted on the first character the face lacks
    std::map<char32_t, GlyphSource> borrowed;  // characters found in other faces, or in none
};

// The faces of a text context. Not safe for concurrent use: its owner serialises every call.
// It owns every FreeType face it opens, one per font file and index, and the rule it keeps:
// faces, sources and fonts it answered stay valid until it is destroyed.
class FontFaces {
public:
    FontFaces();
    ~FontFaces();
    FontFaces(const FontFaces&) = delete;
    FontFaces& operator=(const FontFaces&) = delete;

    // The font for `key`, opening its face on first use. A family that no installed face has is
    // drawn with a stand-in, which is said once per key on stderr.
    ServedFont& font(const FaceKey& key);
    // The font for `key` when font() made it already, else null.
    ServedFont* find(const FaceKey& key) const;

    // The face that draws `code` in `font`: its own face when that has the character, else the
    // first of the faces fontconfig sorts for the font's key that has it, else its own face's
    // missing glyph.
    GlyphSource source_of(ServedFont& font, char32_t code);

private:
    FT_Face open(const std::string& path, int index);

    FT_Library m_library = nullptr;
    std::map<FaceKey, std::unique_ptr<ServedFont>> m_fonts;
    std::map<std::pair<std::string, int>, FT_Face> m_opened;  // owned; null where it failed
};

}  // namespace DL::cairo
