// A device that really draws: display lists painted into a Cairo image in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dl/draw_context.h"
#include "dl/host_types.h"

namespace DL::cairo {

// A device that paints every action into an ARGB32 image of its own, which a client reads back
// pixel by pixel or writes out as a PNG. Device pixel (x, y) is image pixel (x, y): x grows to
// the right, y downward. Every colour is painted opaque (the flag byte of OL_RGB32 is not a
// transparency). Clipped entries clip to the rendition's clip rectangle and complex clip;
// unclipped entries clip to nothing but the image. Safe to call from several drawing threads:
// one action paints at a time. The rule it keeps: the device outlives every drawing made
// through its context.
class CairoDevice {
public:
    // A `width` by `height` image filled with `background`. When the image cannot be made
    // (a side not positive or too large, memory) the device still offers a context, ignores what
    // it is asked to draw and reports !ok().
    CairoDevice(int width, int height, OL_RGB32 background);
    ~CairoDevice();
    CairoDevice(const CairoDevice&) = delete;
    CairoDevice& operator=(const CairoDevice&) = delete;

    // The image and the draw context exist.
    bool ok() const;

    // The draw context to give a display list. The device holds one reference for its life.
    OL_Draw_Context* context() const { return m_context; }

    // Device pixels.
    int width() const;
    int height() const;

    // The colour painted at (x, y), with a zero flag byte; 0 outside the image or without one.
    OL_RGB32 pixel(int x, int y) const;

    // Writes the image as a PNG file; false when the device has no image or the file cannot be
    // written.
    bool write_png(const std::string& path) const;

    // Fills closed contours of device points (a point stands for the centre of its pixel, as
    // in every action) under the nonzero rule in `color`, clipped to the rendition's clip
    // rectangle and complex clip. The text context paints glyphs through it.
    void fill_contours(const OL_Rendition& rendition, OL_RGB32 color,
                       const std::vector<std::vector<OL_Point>>& contours);

private:
    class Canvas;
    friend struct Painter;

    std::unique_ptr<Canvas> m_canvas;
    OL_Draw_Context* m_context = nullptr;  // counted
};

}  // namespace DL::cairo
