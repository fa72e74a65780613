// The FreeType text context: faces through fontconfig, unhinted outlines scaled to the text
// height, strings painted as filled outlines by the Cairo device.
#include "dl/cairo/cairo_text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dl/cairo/cairo_device.h"
#include "dl/contour_set.h"
#include "dl/multibyte.h"
#include "dl/rendition.h"

namespace DL::cairo {

namespace {

// The face drawn when the one asked for is not installed; Debian's fonts-dejavu-core has it.
constexpr const char* kFallbackFace = "DejaVu Sans";
// How far, in device pixels, a flattened curve may stray from the glyph's true curve.
constexpr double kTolerance = 0.1;
// No curve of a glyph is cut into more pieces than this, however large it is drawn.
constexpr int kMostPieces = 64;

using Contours = std::vector<std::vector<OL_Point>>;

// Which face a font description asks for, as far as this context tells faces apart.
struct FaceKey {
    std::string name;
    bool bold;
    bool italic;

    auto operator<=>(const FaceKey&) const = default;
};

FaceKey key_of(const OL_Font_Description* description) {
    if (!description) {
        return FaceKey{"", false, false};
    }
    return FaceKey{description->face_name, description->bold != 0, description->italic != 0};
}

struct PatternRelease {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternRelease>;

// A font file and the face's index in it.
struct FaceFile {
    std::string path;
    int index;
    bool family_matched;  // the face belongs to the family asked for
};

bool has_family(FcPattern* match, const std::string& family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
            return true;
        }
    }
    return false;
}

// The installed scalable face fontconfig finds best for a family, weight and slant.
std::optional<FaceFile> match_face(const FaceKey& key) {
    Pattern pattern(FcPatternCreate());
    if (!pattern) {
        return std::nullopt;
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
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        return std::nullopt;
    }
    int index = 0;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    return FaceFile{reinterpret_cast<const char*>(file), index,
                    key.name.empty() || has_family(match.get(), key.name)};
}

// Collects the contours of a FreeType outline as device points, flattening its curves.
class OutlineWalk {
public:
    // `scale_x` and `scale_y` take font units to device units; device y grows downward.
    OutlineWalk(double scale_x, double scale_y) : m_scaleX(scale_x), m_scaleY(scale_y) {}

    Contours walk(FT_Outline& outline) {
        FT_Outline_Funcs funcs{};
        funcs.move_to = &OutlineWalk::move_to;
        funcs.line_to = &OutlineWalk::line_to;
        funcs.conic_to = &OutlineWalk::conic_to;
        funcs.cubic_to = &OutlineWalk::cubic_to;
        FT_Outline_Decompose(&outline, &funcs, this);
        // Each contour ends on its first point again; the closing point is not repeated.
        Contours kept;
        for (std::vector<OL_Point>& contour : m_contours) {
            if (contour.size() > 1 && contour.front() == contour.back()) {
                contour.pop_back();
            }
            if (contour.size() > 1) {
                kept.push_back(std::move(contour));
            }
        }
        return kept;
    }

private:
    struct Spot {
        double x;
        double y;
    };

    Spot device(const FT_Vector* point) const {
        return {static_cast<double>(point->x) * m_scaleX,
                -static_cast<double>(point->y) * m_scaleY};
    }

    void add(const Spot& spot) {
        m_contours.back().push_back(
            OL_Point{static_cast<float>(spot.x), static_cast<float>(spot.y), 0.0f});
        m_last = spot;
    }

    // Enough pieces that no chord strays further than kTolerance from a curve whose control
    // polygon bends by `bend` device units.
    static int pieces_for(double bend) {
        const int pieces = static_cast<int>(std::ceil(std::sqrt(bend / kTolerance)));
        return std::clamp(pieces, 1, kMostPieces);
    }

    static OutlineWalk& of(void* user) { return *static_cast<OutlineWalk*>(user); }

    static int move_to(const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        walk.m_contours.emplace_back();
        walk.add(walk.device(to));
        return 0;
    }

    static int line_to(const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        walk.add(walk.device(to));
        return 0;
    }

    static int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
        OutlineWalk& walk = of(user);
        const Spot a = walk.m_last;
        const Spot b = walk.device(control);
        const Spot c = walk.device(to);
        const int pieces = pieces_for(std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y) / 4);
        for (int i = 1; i <= pieces; ++i) {
            const double t = static_cast<double>(i) / pieces;
            const double u = 1.0 - t;
            walk.add({u * u * a.x + 2 * u * t * b.x + t * t * c.x,
                      u * u * a.y + 2 * u * t * b.y + t * t * c.y});
        }
        return 0;
    }

    static int cubic_to(const FT_Vector* first, const FT_Vector* second, const FT_Vector* to,
                        void* user) {
        OutlineWalk& walk = of(user);
        const Spot a = walk.m_last;
        const Spot b = walk.device(first);
        const Spot c = walk.device(second);
        const Spot d = walk.device(to);
        const double bend = std::max(std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y),
                                     std::hypot(b.x - 2 * c.x + d.x, b.y - 2 * c.y + d.y));
        const int pieces = pieces_for(0.75 * bend);
        for (int i = 1; i <= pieces; ++i) {
            const double t = static_cast<double>(i) / pieces;
            const double u = 1.0 - t;
            walk.add(
                {u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                 u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
        }
        return 0;
    }

    double m_scaleX;
    double m_scaleY;
    Spot m_last{0.0, 0.0};
    Contours m_contours;
};

// The rendition's text state as the context uses it.
struct TextState {
    double size;    // the text height's magnitude, device units
    double widen;   // the text scale
    double cosine;  // of the rotation
    double sine;
};

TextState state_of(const OL_Rendition& rendition) {
    const double angle = rendition.text_rotation();
    return {std::fabs(static_cast<double>(rendition.text_height())), rendition.text_scale(),
            std::cos(angle), std::sin(angle)};
}

std::u32string units_of(const unsigned short* text, int count) {
    std::u32string codes;
    for (int i = 0; i < count && text; ++i) {
        codes.push_back(text[i]);
    }
    return codes;
}

}  // namespace

class CairoText::Context : public OL_Text_Context {
public:
    explicit Context(CairoDevice* device) : m_device(device) {
        if (FT_Init_FreeType(&m_library) != 0) {
            m_library = nullptr;
        }
    }

    ~Context() override {
        for (auto& [key, face] : m_faces) {
            if (face) {
                FT_Done_Face(face);
            }
        }
        if (m_library) {
            FT_Done_FreeType(m_library);
        }
    }

    OL_Font realize_font(const OL_Font& font) override {
        std::lock_guard<std::mutex> guard(m_lock);
        face_for(key_of(font.description()));
        return font;
    }

    // The font carries the description asked for, so that it is written back as it was read;
    // `status` is 1 when another face stands in for the one asked for.
    OL_Font find_font(const OL_Font_Description& description, int& status) override {
        std::lock_guard<std::mutex> guard(m_lock);
        const FaceKey key = key_of(&description);
        face_for(key);
        status = m_standIns.count(key) ? 1 : 0;
        return OL_Font::described_by(description);
    }

    void draw_unicode_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                           const unsigned short* text, int count) override {
        draw(*rendition, at, units_of(text, count));
    }

    void draw_multibyte_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                             const unsigned char* text, int count) override {
        draw(*rendition, at, text ? decode_multibyte(text, count) : std::u32string());
    }

    void measure_unicode_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                              const unsigned short* text, int count, OL_Point corners[4],
                              const OL_Advance_Request* request) override {
        measure(*rendition, at, units_of(text, count), count, corners, request);
    }

    void measure_multibyte_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                                const unsigned char* text, int count, OL_Point corners[4],
                                const OL_Advance_Request* request) override {
        measure(*rendition, at, text ? decode_multibyte(text, count) : std::u32string(), count,
                corners, request);
    }

    OL_Ref<const OL_Contour_Set> character_outline(OL_Rendition* rendition, unsigned short code,
                                                   OL_Character_Metrics& metrics) override {
        std::lock_guard<std::mutex> guard(m_lock);
        metrics.advance = 0.0f;
        FT_Face face = face_for(key_of(rendition->text_font().description()));
        if (!face) {
            return {};
        }
        const TextState state = state_of(*rendition);
        Contours contours;
        metrics.advance = static_cast<float>(glyph(face, code, state, &contours));
        if (contours.empty()) {
            return {};
        }
        return OL_Ref<const OL_Contour_Set>::adopt(OL_Contour_Set::create(contours));
    }

    void font_metrics(OL_Rendition* rendition, OL_Font_Metrics& metrics) override {
        std::lock_guard<std::mutex> guard(m_lock);
        metrics = OL_Font_Metrics{0.0f, 0.0f, 0.0f};
        FT_Face face = face_for(key_of(rendition->text_font().description()));
        if (!face) {
            return;
        }
        const double size = state_of(*rendition).size / face->units_per_EM;
        metrics.height = static_cast<float>(face->units_per_EM);
        metrics.ascent = static_cast<float>(face->ascender * size);
        metrics.descent = static_cast<float>(-face->descender * size);
    }

private:
    // The loaded face for a key, loading it (or its stand-in) on first use; null when no
    // scalable face can be had at all. Called under the lock.
    FT_Face face_for(const FaceKey& key) {
        const auto found = m_faces.find(key);
        if (found != m_faces.end()) {
            return found->second;
        }
        FT_Face face = nullptr;
        std::optional<FaceFile> file = match_face(key);
        if (!file || !file->family_matched) {
            m_standIns.insert(key);
            std::fprintf(stderr, "dl: no font face \"%s\" is installed; drawing it with %s\n",
                         key.name.c_str(), kFallbackFace);
            const std::optional<FaceFile> fallback =
                match_face(FaceKey{kFallbackFace, key.bold, key.italic});
            file = fallback ? fallback : file;
        }
        if (m_library && file &&
            FT_New_Face(m_library, file->path.c_str(), file->index, &face) != 0) {
            face = nullptr;
        }
        if (face && (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)) {
            FT_Done_Face(face);
            face = nullptr;
        }
        m_faces[key] = face;
        return face;
    }

    // The advance of `code` in device units, and its outline unrotated at the origin when
    // `contours` is given. Glyphs are loaded in font units, unhinted, and scaled here, so that
    // every size is the same shape. Called under the lock.
    static double glyph(FT_Face face, char32_t code, const TextState& state, Contours* contours) {
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) !=
            0) {
            return 0.0;
        }
        const double size = state.size / face->units_per_EM;
        FT_GlyphSlot slot = face->glyph;
        if (contours && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            *contours = OutlineWalk(size * state.widen, size).walk(slot->outline);
        }
        return static_cast<double>(slot->advance.x) * size * state.widen;
    }

    // The string's glyphs one after another along the rotated baseline, in one fill.
    void draw(const OL_Rendition& rendition, const OL_DCI_Point& at, const std::u32string& codes) {
        if (!m_device) {
            return;
        }
        const TextState state = state_of(rendition);
        Contours all;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            FT_Face face = face_for(key_of(rendition.text_font().description()));
            if (!face) {
                return;
            }
            double pen = 0.0;
            for (const char32_t code : codes) {
                Contours contours;
                const double advance = glyph(face, code, state, &contours);
                for (std::vector<OL_Point>& contour : contours) {
                    for (OL_Point& point : contour) {
                        const double x = pen + point.x;
                        const double y = point.y;
                        point = OL_Point{
                            static_cast<float>(at.x + x * state.cosine - y * state.sine),
                            static_cast<float>(at.y + x * state.sine + y * state.cosine), 0.0f};
                    }
                    all.push_back(std::move(contour));
                }
                pen += advance;
            }
        }
        m_device->fill_contours(rendition, rendition.current_color(), all);
    }

    // The box from the descender below the baseline to the ascender above it, over the sum of
    // the advances; characters past the end of the string advance by nothing.
    void measure(const OL_Rendition& rendition, const OL_DCI_Point& at, const std::u32string& codes,
                 int count, OL_Point corners[4], const OL_Advance_Request* request) {
        const TextState state = state_of(rendition);
        double total = 0.0;
        double ascent = 0.0;
        double descent = 0.0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            FT_Face face = face_for(key_of(rendition.text_font().description()));
            for (int i = 0; i < count; ++i) {
                const bool held = face && i < static_cast<int>(codes.size());
                const double advance =
                    held ? glyph(face, codes[static_cast<std::size_t>(i)], state, nullptr) : 0.0;
                if (request) {
                    request->widths[i] = static_cast<float>(advance);
                }
                total += advance;
            }
            if (face) {
                const double size = state.size / face->units_per_EM;
                ascent = face->ascender * size;
                descent = -face->descender * size;
            }
        }
        // Up is the rotated negative y axis.
        const double up_x = state.sine;
        const double up_y = -state.cosine;
        auto corner = [&](double run, double rise) {
            return OL_Point{static_cast<float>(at.x + run * state.cosine + rise * up_x),
                            static_cast<float>(at.y + run * state.sine + rise * up_y), 0.0f};
        };
        corners[0] = corner(0.0, -descent);
        corners[1] = corner(total, -descent);
        corners[2] = corner(total, ascent);
        corners[3] = corner(0.0, ascent);
    }

    CairoDevice* m_device;  // not owned; may be null
    std::mutex m_lock;      // guards FreeType, fontconfig and the caches
    FT_Library m_library = nullptr;
    std::map<FaceKey, FT_Face> m_faces;  // owned; null where no face could be had
    std::set<FaceKey> m_standIns;        // keys drawn with another face than asked for
};

CairoText::CairoText(CairoDevice* device) : m_context(new Context(device)) {}

CairoText::~CairoText() {
    m_context->release();
}

void release_static_data() {
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace DL::cairo
