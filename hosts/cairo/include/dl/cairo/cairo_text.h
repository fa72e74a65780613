// A text context that draws real fonts: faces found through fontconfig, outlines and metrics
// from FreeType, glyphs painted by the Cairo device.
#pragma once

#include <memory>

#include "dl/export.h"
#include "dl/text_context.h"

namespace DL::cairo {

class CairoDevice;

// A text context over FreeType. find_font looks a face up by name (and boldness and slant)
// through fontconfig; a name that no installed face has falls back to DejaVu Sans, which is
// said once per name on stderr. Glyphs are taken unhinted at the exact text height, so that a
// string is drawn precisely over the box it measures; the box runs from the face's descender
// below the baseline to its ascender above it. The font's own height (font_metrics) is the
// face's units per em. Strings are drawn by filling their glyph outlines in the rendition's
// colour, clipped to the rendition's clip rectangle and complex clip. Safe to use from several
// drawing threads. The rule it keeps: the device outlives every drawing made through the
// context, and the object outlives every use of the context.
class DL_EXPORT CairoText {
public:
    // Draws into `device`; without one it measures and outlines but draws nothing.
    explicit CairoText(CairoDevice* device);
    ~CairoText();
    CairoText(const CairoText&) = delete;
    CairoText& operator=(const CairoText&) = delete;

    // The text context to give a display list. The object holds one reference for its life.
    OL_Text_Context* context() const { return m_context; }

private:
    class Context;
    OL_Text_Context* m_context;  // counted
};

// Frees what Cairo and fontconfig keep in static data. A program that used the Cairo device or
// text calls it once at its end, after every device and text context is gone, so that leak
// checkers see nothing left behind.
DL_EXPORT void release_static_data();

}  // namespace DL::cairo
