// A text context that draws real fonts: faces found through fontconfig, outlines and metrics
// from FreeType, glyphs painted by the Cairo device, small texts greeked.
#pragma once

#include <memory>

#include "dl/export.h"
#include "dl/text_context.h"

namespace DL::cairo {

class CairoDevice;

// How a text context trades exactness for speed. The defaults suit a picture looked at whole:
// texts too small to read are greeked and glyphs are kept between draws. exact() draws every
// text from its font's outlines at every draw, as a reference to compare pictures with.
struct TextSettings {
    // Texts whose height on the device is under this many pixels are greeked: each run of
    // inked characters is painted as one thin bar along the text's baseline, laying about as
    // much ink as its glyphs would where their ink lies, and a text without ink (spaces) is
    // not painted at all. 0 outlines every text, however small.
    double greeking_height = 2.0;
    // Glyphs are measured once per font and character and flattened once per size, and
    // drawn from what was kept point for point as they would be loaded afresh, so that the
    // cache changes no picture. Without it every draw and measure loads them afresh.
    bool cache_glyphs = true;

    static constexpr TextSettings exact() { return TextSettings{0.0, false}; }
};

// A text context over FreeType. find_font looks a face up by name (and boldness and slant)
// through fontconfig; a name that no installed face has falls back to DejaVu Sans, which is
// said once per name on stderr. A character that the face lacks is drawn, measured and
// outlined with the first face that fontconfig sorts for the same request and that has it (so
// Chinese, Japanese, Cyrillic or Greek text shows whatever face it names, where such a face is
// installed); one that no face has is the face's own missing glyph. Glyphs are taken unhinted
// at the exact text height, so that a string is drawn precisely over the box it measures; the
// box runs from the face's descender below the baseline to its ascender above it, over the sum
// of the advances. The font's own height (font_metrics) is the face's units per em. Strings
// are drawn by filling their glyph outlines in the rendition's colour, clipped to the
// rendition's clip rectangle and complex clip, or greeked as its settings say. Safe to use
// from several drawing threads. The rule it keeps: the device outlives every drawing made
// through the context, and the object outlives every use of the context.
class DL_EXPORT CairoText {
public:
    // Draws into `device`; without one it measures and outlines but draws nothing.
    explicit CairoText(CairoDevice* device, const TextSettings& settings = TextSettings());
    // Draws into `device` with the faces, kept glyphs and settings of `sharing`, which it keeps
    // for as long as it lives: the contexts of the bands of one picture, each drawing through
    // its own device, load each glyph once between them. Settings set on either hold for both.
    CairoText(CairoDevice* device, const CairoText& sharing);
    ~CairoText();
    CairoText(const CairoText&) = delete;
    CairoText& operator=(const CairoText&) = delete;

    // Takes effect from the next text drawn; a text being drawn meanwhile is drawn whole under
    // either. A greeking height that is negative or not a number counts as 0. Turning the
    // cache off drops what it held.
    void set_settings(const TextSettings& settings);
    TextSettings settings() const;

    // The text context to give a display list. The object holds one reference for its life.
    OL_Text_Context* context() const { return m_context; }

private:
    class Context;
    OL_Text_Context* m_context;  // counted; a Context
};

// Frees what Cairo and fontconfig keep in static data. A program that used the Cairo device or
// text calls it once at its end, after every device and text context is gone, so that leak
// checkers see nothing left behind.
DL_EXPORT void release_static_data();

}  // namespace DL::cairo
