// Faces through fontconfig: the best match for a family, weight and slant, a stand-in where the
// family is not installed, and for each character the face lacks the first face in fontconfig's
// order for the same request that has it.
#include "font_faces_p.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <optional>

namespace DL::cairo {

namespace {

// The face drawn when the one asked for is not installed; Debian's fonts-dejavu-core has it.
constexpr const char* kStandInFace = "DejaVu Sans";

struct PatternRelease {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternRelease>;

struct FontSetRelease {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using FontSet = std::unique_ptr<FcFontSet, FontSetRelease>;

struct CharSetRelease {
    void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};
using CharSet = std::unique_ptr<FcCharSet, CharSetRelease>;

// A font file and the face's index in it.
struct FaceFile {
    std::string path;
    int index;
};

// What fontconfig is asked for a key: scalable faces of the family, weight and slant, with the
// configuration's and the defaults' substitutions made.
Pattern request_for(const FaceKey& key) {
    Pattern pattern(FcPatternCreate());
    if (!pattern) {
        return pattern;
    }
    if (!key.name.empty()) {
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(key.name.c_str()));
    }
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, key.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

std::optional<FaceFile> file_of(FcPattern* match) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        return std::nullopt;
    }
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    return FaceFile{reinterpret_cast<const char*>(file), index};
}

bool has_family(FcPattern* match, const std::string& family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
            return true;
        }
    }
    return false;
}

// The installed scalable face fontconfig finds best for a key, and whether it belongs to the
// family asked for.
std::optional<std::pair<FaceFile, bool>> match_face(const FaceKey& key) {
    const Pattern pattern = request_for(key);
    if (!pattern) {
        return std::nullopt;
    }
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) {
        return std::nullopt;
    }
    std::optional<FaceFile> file = file_of(match.get());
    if (!file) {
        return std::nullopt;
    }
    return std::pair{std::move(*file), key.name.empty() || has_family(match.get(), key.name)};
}

}  // namespace

// The faces fontconfig sorts for a key, best first, with the characters each one covers. Their
// FreeType faces are opened only when a character needs them.
class FallbackFaces {
public:
    explicit FallbackFaces(const FaceKey& key) {
        const Pattern pattern = request_for(key);
        if (!pattern) {
            return;
        }
        FcResult result = FcResultNoMatch;
        // Trimmed: a face that covers nothing the ones before it do not is left out.
        const FontSet sorted(FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
        for (int i = 0; sorted && i < sorted->nfont; ++i) {
            add(sorted->fonts[i]);
        }
    }

    // The first face that says it covers `code`.
    template <typename Open>
    GlyphSource find(char32_t code, Open&& open) const {
        for (const Candidate& candidate : m_candidates) {
            if (!FcCharSetHasChar(candidate.covers.get(), code)) {
                continue;
            }
            FT_Face face = open(candidate.file.path, candidate.file.index);
            const FT_UInt index = face ? FT_Get_Char_Index(face, code) : 0;
            if (index != 0) {
                return GlyphSource{face, index};
            }
        }
        return {};
    }

private:
    struct Candidate {
        FaceFile file;
        CharSet covers;
    };

    void add(FcPattern* font) {
        FcBool scalable = FcFalse;
        FcCharSet* covers = nullptr;
        std::optional<FaceFile> file = file_of(font);
        if (!file || FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch ||
            !scalable || FcPatternGetCharSet(font, FC_CHARSET, 0, &covers) != FcResultMatch) {
            return;
        }
        m_candidates.push_back(Candidate{std::move(*file), CharSet(FcCharSetCopy(covers))});
    }

    std::vector<Candidate> m_candidates;
};

FaceKey key_of(const OL_Font_Description* description) {
    if (!description) {
        return FaceKey{"", false, false};
    }
    return FaceKey{description->face_name, description->bold != 0, description->italic != 0};
}

ServedFont::ServedFont() = default;
ServedFont::~ServedFont() = default;

FontFaces::FontFaces() {
    if (FT_Init_FreeType(&m_library) != 0) {
        m_library = nullptr;
    }
}

FontFaces::~FontFaces() {
    m_fonts.clear();
    for (auto& [file, face] : m_opened) {
        if (face) {
            FT_Done_Face(face);
        }
    }
    if (m_library) {
        FT_Done_FreeType(m_library);
    }
}

ServedFont& FontFaces::font(const FaceKey& key) {
    std::unique_ptr<ServedFont>& served = m_fonts[key];
    if (served) {
        return *served;
    }
    served = std::make_unique<ServedFont>();
    served->key = key;
    std::optional<std::pair<FaceFile, bool>> found = match_face(key);
    if (!found || !found->second) {
        served->stand_in = true;
        std::fprintf(stderr, "dl: no font face \"%s\" is installed; drawing it with %s\n",
                     key.name.c_str(), kStandInFace);
        std::optional<std::pair<FaceFile, bool>> stand_in =
            match_face(FaceKey{kStandInFace, key.bold, key.italic});
        found = stand_in ? std::move(stand_in) : std::move(found);
    }
    if (found) {
        served->face = open(found->first.path, found->first.index);
    }
    return *served;
}

ServedFont* FontFaces::find(const FaceKey& key) const {
    const auto found = m_fonts.find(key);
    return found != m_fonts.end() ? found->second.get() : nullptr;
}

GlyphSource FontFaces::source_of(ServedFont& font, char32_t code) {
    if (!font.face) {
        return {};
    }
    if (const FT_UInt index = FT_Get_Char_Index(font.face, code); index != 0) {
        return GlyphSource{font.face, index};
    }
    const auto known = font.borrowed.find(code);
    if (known != font.borrowed.end()) {
        return known->second;
    }
    if (!font.fallbacks) {
        font.fallbacks = std::make_unique<FallbackFaces>(font.key);
    }
    GlyphSource source = font.fallbacks->find(
        code, [this](const std::string& path, int index) { return open(path, index); });
    if (!source.face) {
        source = GlyphSource{font.face, 0};
    }
    font.borrowed.emplace(code, source);
    return source;
}

// A face that is not scalable, or has no units per em to scale by, is no face here.
FT_Face FontFaces::open(const std::string& path, int index) {
    const auto [slot, made] = m_opened.try_emplace({path, index}, nullptr);
    if (!made || !m_library) {
        return slot->second;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(m_library, path.c_str(), index, &face) != 0) {
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    slot->second = face;
    return face;
}

}  // namespace DL::cairo
