// The FreeType text context: strings laid out glyph by glyph along the rotated baseline, each
// glyph from the face that has it, painted as filled outlines by the Cairo device or, when too
// small to read, as thin bars.
#include "dl/cairo/cairo_text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dl/cairo/cairo_device.h"
#include "dl/contour_set.h"
#include "dl/multibyte.h"
#include "dl/rendition.h"
#include "font_faces_p.h"
#include "glyph_cache_p.h"
#include "glyph_outline_p.h"

namespace DL::cairo {

namespace {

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

// A glyph's advance in device units. Drawing, measuring and outlining all take it from here,
// so that a string is drawn over exactly the box it measures.
double device_advance(double advance, double units_per_em, const TextState& state) {
    return advance * (state.size / units_per_em) * state.widen;
}

std::u32string units_of(const unsigned short* text, int count) {
    std::u32string codes;
    for (int i = 0; i < count && text; ++i) {
        codes.push_back(text[i]);
    }
    return codes;
}

std::u32string codes_of(const unsigned char* text, int count) {
    return text ? decode_multibyte(text, count) : std::u32string();
}

TextSettings sane(const TextSettings& settings) {
    TextSettings kept = settings;
    if (!(kept.greeking_height > 0.0)) {
        kept.greeking_height = 0.0;
    }
    return kept;
}

// Turns glyph points, given along and across the baseline from a pen position, onto the
// device about the text's start.
class Baseline {
public:
    Baseline(const OL_DCI_Point& at, const TextState& state) : m_at(at), m_state(state) {}

    OL_Point point(double along, double across) const {
        return OL_Point{static_cast<float>(m_at.x + along * m_state.cosine - across * m_state.sine),
                        static_cast<float>(m_at.y + along * m_state.sine + across * m_state.cosine),
                        0.0f};
    }

    // Adds the glyph's contours with its origin at `pen`.
    void add(const Contours& glyph, double pen, Contours& all) const {
        for (const std::vector<OL_Point>& contour : glyph) {
            std::vector<OL_Point>& placed = all.emplace_back();
            placed.reserve(contour.size());
            for (const OL_Point& spot : contour) {
                placed.push_back(point(pen + spot.x, spot.y));
            }
        }
    }

private:
    OL_DCI_Point m_at;
    TextState m_state;
};

// The ink of a run of characters without a gap, gathered into one bar.
class InkRun {
public:
    // Adds a character's ink (with an em of one device unit) whose origin is at `pen`.
    void add(const GlyphInk& ink, double pen, const TextState& state) {
        const double x_scale = state.size * state.widen;
        const double left = pen + std::min(ink.left, ink.right) * x_scale;
        const double right = pen + std::max(ink.left, ink.right) * x_scale;
        m_start = m_area > 0.0 ? std::min(m_start, std::min(left, right)) : std::min(left, right);
        m_end = m_area > 0.0 ? std::max(m_end, std::max(left, right)) : std::max(left, right);
        const double area = ink.area * state.size * state.size * std::fabs(state.widen);
        m_area += area;
        m_moment += area * ink.middle * state.size;
    }

    // The bar that lays the run's ink along its length, centred where its ink is; nothing for
    // a run without ink or length. The run starts afresh.
    void close(const Baseline& baseline, Contours& bars) {
        const double length = m_end - m_start;
        if (m_area > 0.0 && length > 0.0) {
            const double middle = m_moment / m_area;
            const double half = m_area / length / 2;
            bars.push_back(
                {baseline.point(m_start, middle + half), baseline.point(m_end, middle + half),
                 baseline.point(m_end, middle - half), baseline.point(m_start, middle - half)});
        }
        *this = InkRun();
    }

private:
    double m_start = 0.0;  // along the baseline, device units
    double m_end = 0.0;
    double m_area = 0.0;    // device units squared
    double m_moment = 0.0;  // of the area about the baseline
};

}  // namespace

// What contexts drawing into several devices (the bands of one picture) share: the faces, the
// glyphs kept and the settings, so that a glyph loaded for one is there for all.
struct FontShelf {
    std::shared_mutex lock;  // shared to read the cache, exclusive for everything else
    FontFaces faces;         // guarded by lock
    GlyphCache cache;        // guarded by lock
    std::atomic<double> greeking_height{0.0};  // device units
    std::atomic<bool> cache_glyphs{false};
};

class CairoText::Context : public OL_Text_Context {
public:
    Context(CairoDevice* device, const TextSettings& settings)
        : m_device(device), m_shelf(std::make_shared<FontShelf>()) {
        set_settings(settings);
    }
    // Draws into `device` with the fonts, glyphs and settings of `sharing`.
    Context(CairoDevice* device, const Context& sharing)
        : m_device(device), m_shelf(sharing.m_shelf) {}

    void set_settings(const TextSettings& settings) {
        const TextSettings kept = sane(settings);
        std::unique_lock<std::shared_mutex> guard(m_lock);
        m_greekingHeight.store(kept.greeking_height, std::memory_order_relaxed);
        m_cacheGlyphs.store(kept.cache_glyphs, std::memory_order_relaxed);
        if (!kept.cache_glyphs) {
            m_cache.clear();
        }
    }

    TextSettings settings() const {
        return TextSettings{m_greekingHeight.load(std::memory_order_relaxed),
                            m_cacheGlyphs.load(std::memory_order_relaxed)};
    }

    // Every text asks before it draws, so a font made already is found under the shared lock.
    OL_Font realize_font(const OL_Font& font) override {
        const FaceKey key = key_of(font.description());
        with_glyphs([&](bool may_load) { return font_for(key, may_load) != nullptr; });
        return font;
    }

    // The font carries the description asked for, so that it is written back as it was read;
    // `status` is 1 when another face stands in for the one asked for.
    OL_Font find_font(const OL_Font_Description& description, int& status) override {
        std::unique_lock<std::shared_mutex> guard(m_lock);
        status = m_faces.font(key_of(&description)).stand_in ? 1 : 0;
        return OL_Font::described_by(description);
    }

    void draw_unicode_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                           const unsigned short* text, int count) override {
        draw(*rendition, at, units_of(text, count));
    }

    void draw_multibyte_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                             const unsigned char* text, int count) override {
        draw(*rendition, at, codes_of(text, count));
    }

    void measure_unicode_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                              const unsigned short* text, int count, OL_Point corners[4],
                              const OL_Advance_Request* request) override {
        measure(*rendition, at, units_of(text, count), count, corners, request);
    }

    void measure_multibyte_text(OL_Rendition* rendition, const OL_DCI_Point& at,
                                const unsigned char* text, int count, OL_Point corners[4],
                                const OL_Advance_Request* request) override {
        measure(*rendition, at, codes_of(text, count), count, corners, request);
    }

    OL_Ref<const OL_Contour_Set> character_outline(OL_Rendition* rendition, unsigned short code,
                                                   OL_Character_Metrics& metrics) override {
        const TextState state = state_of(*rendition);
        const FaceKey key = key_of(rendition->text_font().description());
        const std::u32string codes(1, code);
        const Baseline origin(OL_DCI_Point{0, 0, 0}, TextState{state.size, state.widen, 1, 0});
        Contours contours;
        double advance = 0.0;
        with_glyphs([&](bool may_load) {
            contours.clear();
            return lay_outlines(key, codes, state, origin, may_load, contours, advance);
        });
        metrics.advance = static_cast<float>(advance);
        if (contours.empty()) {
            return {};
        }
        return OL_Ref<const OL_Contour_Set>::adopt(OL_Contour_Set::create(contours));
    }

    void font_metrics(OL_Rendition* rendition, OL_Font_Metrics& metrics) override {
        metrics = OL_Font_Metrics{0.0f, 0.0f, 0.0f};
        std::unique_lock<std::shared_mutex> guard(m_lock);
        FT_Face face = m_faces.font(key_of(rendition->text_font().description())).face;
        if (!face) {
            return;
        }
        const double size = state_of(*rendition).size / face->units_per_EM;
        metrics.height = static_cast<float>(face->units_per_EM);
        metrics.ascent = static_cast<float>(face->ascender * size);
        metrics.descent = static_cast<float>(-face->descender * size);
    }

private:
    // Runs `work(may_load)`, which answers false when it found something not cached yet and
    // may not load it: first under the shared lock, where the cache serves every draw of a
    // label seen before, then under the exclusive lock, where it may load. Without the cache
    // it runs once, under the exclusive lock, and loads everything afresh.
    template <typename Work>
    void with_glyphs(Work&& work) {
        if (m_cacheGlyphs.load(std::memory_order_relaxed)) {
            std::shared_lock<std::shared_mutex> shared(m_lock);
            if (work(false)) {
                return;
            }
        }
        std::unique_lock<std::shared_mutex> guard(m_lock);
        m_cache.trim();
        work(true);
    }

    // The font for `key`: made on first use where `may_load`, else null until then.
    ServedFont* font_for(const FaceKey& key, bool may_load) {
        return may_load ? &m_faces.font(key) : m_faces.find(key);
    }

    // The character's glyph, from the cache or described afresh into `fresh`; null when it is
    // not cached yet and `may_load` is false.
    const CharacterGlyph* character(ServedFont& font, char32_t code, bool with_ink, bool may_load,
                                    CharacterGlyph& fresh) {
        if (m_cacheGlyphs.load(std::memory_order_relaxed)) {
            return m_cache.character(m_faces, font, code, may_load);
        }
        fresh = describe_character(m_faces, font, code, with_ink);
        return &fresh;
    }

    // Adds the glyph outlines of `codes` one after another along the baseline to `contours`,
    // and answers the pen's travel in `advance`. False when something is not cached yet and
    // `may_load` is false.
    bool lay_outlines(const FaceKey& key, const std::u32string& codes, const TextState& state,
                      const Baseline& baseline, bool may_load, Contours& contours,
                      double& advance) {
        advance = 0.0;
        ServedFont* font = font_for(key, may_load);
        if (!font) {
            return false;
        }
        for (const char32_t code : codes) {
            if (!m_cacheGlyphs.load(std::memory_order_relaxed)) {
                lay_afresh(*font, code, state, baseline, contours, advance);
                continue;
            }
            const CharacterGlyph* glyph = m_cache.character(m_faces, *font, code, may_load);
            const double size = glyph ? state.size / glyph->units_per_em : 0.0;
            const Contours* outline =
                glyph ? m_cache.outline(*glyph, size * state.widen, size, may_load) : nullptr;
            if (!outline) {
                return false;
            }
            baseline.add(*outline, advance, contours);
            advance += device_advance(glyph->advance, glyph->units_per_em, state);
        }
        return true;
    }

    // One glyph loaded and flattened afresh, under the exclusive lock: the exact path that
    // the cache keeps the very points of.
    void lay_afresh(ServedFont& font, char32_t code, const TextState& state,
                    const Baseline& baseline, Contours& contours, double& advance) {
        const GlyphSource source = m_faces.source_of(font, code);
        if (!source.face) {
            return;
        }
        const double units_per_em = source.face->units_per_EM;
        const double size = state.size / units_per_em;
        const LoadedGlyph glyph = load_glyph(source, size * state.widen, size, true);
        baseline.add(glyph.contours, advance, contours);
        advance += device_advance(glyph.advance, units_per_em, state);
    }

    // Adds one bar per run of inked characters of `codes` to `bars`.
    bool lay_bars(const FaceKey& key, const std::u32string& codes, const TextState& state,
                  const Baseline& baseline, bool may_load, Contours& bars) {
        ServedFont* font = font_for(key, may_load);
        if (!font) {
            return false;
        }
        InkRun run;
        double pen = 0.0;
        CharacterGlyph fresh;
        for (const char32_t code : codes) {
            const CharacterGlyph* glyph = character(*font, code, true, may_load, fresh);
            if (!glyph) {
                return false;
            }
            if (glyph->ink.area > 0.0) {
                run.add(glyph->ink, pen, state);
            } else {
                run.close(baseline, bars);
            }
            pen += device_advance(glyph->advance, glyph->units_per_em, state);
        }
        run.close(baseline, bars);
        return true;
    }

    bool greeked(const TextState& state) const {
        return state.size < m_greekingHeight.load(std::memory_order_relaxed);
    }

    // The string's glyphs, or its bars, in one fill.
    void draw(const OL_Rendition& rendition, const OL_DCI_Point& at, const std::u32string& codes) {
        if (!m_device) {
            return;
        }
        const TextState state = state_of(rendition);
        const FaceKey key = key_of(rendition.text_font().description());
        const Baseline baseline(at, state);
        const bool bars = greeked(state);
        Contours all;
        with_glyphs([&](bool may_load) {
            all.clear();
            double advance = 0.0;
            return bars ? lay_bars(key, codes, state, baseline, may_load, all)
                        : lay_outlines(key, codes, state, baseline, may_load, all, advance);
        });
        if (all.empty()) {
            return;
        }
        if (bars) {
            m_device->fill_bars(rendition, rendition.current_color(), all);
        } else {
            m_device->fill_contours(rendition, rendition.current_color(), all);
        }
    }

    // The advances of the first `count` characters (those past the end of `codes` advance by
    // nothing) and the font's own face's ascent and descent, device units.
    bool advances_of(const FaceKey& key, const std::u32string& codes, int count,
                     const TextState& state, bool may_load, std::vector<double>& advances,
                     double& ascent, double& descent) {
        advances.assign(static_cast<std::size_t>(std::max(count, 0)), 0.0);
        ServedFont* font = font_for(key, may_load);
        if (!font) {
            return false;
        }
        if (!font->face) {
            return true;
        }
        const std::size_t held = std::min(advances.size(), codes.size());
        CharacterGlyph fresh;
        for (std::size_t i = 0; i < held; ++i) {
            const CharacterGlyph* glyph = character(*font, codes[i], false, may_load, fresh);
            if (!glyph) {
                return false;
            }
            advances[i] = device_advance(glyph->advance, glyph->units_per_em, state);
        }
        const double size = state.size / font->face->units_per_EM;
        ascent = font->face->ascender * size;
        descent = -font->face->descender * size;
        return true;
    }

    // The box from the descender below the baseline to the ascender above it, over the sum of
    // the advances.
    void measure(const OL_Rendition& rendition, const OL_DCI_Point& at, const std::u32string& codes,
                 int count, OL_Point corners[4], const OL_Advance_Request* request) {
        const TextState state = state_of(rendition);
        const FaceKey key = key_of(rendition.text_font().description());
        std::vector<double> advances;
        double ascent = 0.0;
        double descent = 0.0;
        with_glyphs([&](bool may_load) {
            return advances_of(key, codes, count, state, may_load, advances, ascent, descent);
        });
        double total = 0.0;
        for (std::size_t i = 0; i < advances.size(); ++i) {
            if (request) {
                request->widths[i] = static_cast<float>(advances[i]);
            }
            total += advances[i];
        }
        // Up is the rotated negative y axis.
        const Baseline baseline(at, state);
        corners[0] = baseline.point(0.0, descent);
        corners[1] = baseline.point(total, descent);
        corners[2] = baseline.point(total, -ascent);
        corners[3] = baseline.point(0.0, -ascent);
    }

    CairoDevice* m_device;  // not owned; may be null
    std::shared_ptr<FontShelf> m_shelf;
    // The shelf's parts under short names.
    std::shared_mutex& m_lock = m_shelf->lock;
    FontFaces& m_faces = m_shelf->faces;
    GlyphCache& m_cache = m_shelf->cache;
    std::atomic<double>& m_greekingHeight = m_shelf->greeking_height;
    std::atomic<bool>& m_cacheGlyphs = m_shelf->cache_glyphs;
};

CairoText::CairoText(CairoDevice* device, const TextSettings& settings)
    : m_context(new Context(device, settings)) {}

CairoText::CairoText(CairoDevice* device, const CairoText& sharing)
    : m_context(new Context(device, *static_cast<const Context*>(sharing.m_context))) {}

CairoText::~CairoText() {
    m_context->release();
}

void CairoText::set_settings(const TextSettings& settings) {
    static_cast<Context*>(m_context)->set_settings(settings);
}

TextSettings CairoText::settings() const {
    return static_cast<const Context*>(m_context)->settings();
}

void release_static_data() {
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace DL::cairo
