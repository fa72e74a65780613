// What the Cairo devices paint on: a surface, the one context that paints it and how it paints.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dl/draw_context.h"
#include "dl/host_types.h"
#include "dl/rendition.h"
#include "pixel_ink_p.h"

namespace DL::cairo {

// Owning handles of Cairo objects.
template <auto Destroy>
struct CairoRelease {
    template <typename T>
    void operator()(T* object) const {
        Destroy(object);
    }
};
using ContextHandle = std::unique_ptr<cairo_t, CairoRelease<&cairo_destroy>>;
using SurfaceHandle = std::unique_ptr<cairo_surface_t, CairoRelease<&cairo_surface_destroy>>;
using PatternHandle = std::unique_ptr<cairo_pattern_t, CairoRelease<&cairo_pattern_destroy>>;

// A box of device space in Cairo's units, empty while min exceeds max.
struct DeviceExtent {
    double min_x = 1.0;
    double min_y = 1.0;
    double max_x = 0.0;
    double max_y = 0.0;

    bool is_empty() const { return min_x > max_x || min_y > max_y; }
    void merge(double x0, double y0, double x1, double y1) {
        if (is_empty()) {
            *this = {x0, y0, x1, y1};
            return;
        }
        min_x = std::min(min_x, x0);
        min_y = std::min(min_y, y0);
        max_x = std::max(max_x, x1);
        max_y = std::max(max_y, y1);
    }
};

// Selection ink: every shape is painted, without anti-aliasing, in one colour that is the id of
// the drawable being drawn, and the part of the surface each paint may have touched is noted,
// so that the selection device can tell afterwards which drawables left a pixel.
struct FlatInk {
    std::uint32_t id = 0;  // 0x00RRGGBB, as an RGB24 surface holds it; 0 is no drawable
    DeviceExtent painted;  // surface pixels touched, at most, since the id was set
};

// A surface and its context, used by one action at a time. Device point (x, y) lies in the
// surface's pixel (x - origin_x, y - origin_y); the context's matrix takes device points there,
// so the painting code works in device units throughout.
class Canvas {
public:
    // Paints the whole surface in `background` first. A surface in error (it could not be made)
    // gives a canvas that is not ok.
    Canvas(SurfaceHandle surface, int wide, int high, OL_RGB32 background);
    // A canvas over rows of another canvas's image, `surface` being made over them: device row
    // `first_row` is its first. Paints nothing over what they hold.
    Canvas(SurfaceHandle surface, int wide, int high, int first_row);
    // A canvas in selection ink over the device box from (x0, y0): an RGB24 image cleared to id
    // 0, painted without anti-aliasing.
    Canvas(int x0, int y0, int wide, int high, FlatInk& ink);

    bool ok() const {
        return width > 0 && height > 0 &&
               cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS &&
               cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
    }

    // Whether a shape may be set into the pixels directly rather than painted through Cairo:
    // on an image in the drawing's own colours, outside exact mode, with no complex clip set.
    bool sets_pixels(const OL_Rendition& rendition) const {
        return pixels.data && !exact.load(std::memory_order_relaxed) && !rendition.complex_clip();
    }
    // The pixels to set directly, under the lock: what Cairo painted is flushed into them first.
    const PixelImage& pixels_to_set() {
        if (cairo_painted) {
            cairo_surface_flush(surface.get());
            cairo_painted = false;
        }
        pixels_set = true;
        return pixels;
    }
    // Under the lock: the pixels were painted through another surface over them (a band's).
    void pixels_painted_elsewhere() { pixels_set = true; }
    // Before Cairo paints, under the lock: Cairo is told of the pixels set behind its back.
    void cairo_paints() {
        if (pixels_set) {
            cairo_surface_mark_dirty(surface.get());
            pixels_set = false;
        }
        cairo_painted = true;
    }

    std::mutex lock;        // held by the action painting, and by readers of the surface
    SurfaceHandle surface;  // an error surface when the surface could not be made
    ContextHandle cr;
    const int width;  // surface pixels (points for vector surfaces); 0 without a surface
    const int height;
    const int origin_x = 0;  // device point of the surface's first pixel
    const int origin_y = 0;
    FlatInk* const flat = nullptr;  // selection ink, or null for the drawing's own colours
    // Actions painted so far; read without the lock, by whoever shows progress.
    std::atomic<std::size_t> actions{0};
    // Every shape painted through Cairo, as small as it is; set while no drawing runs.
    std::atomic<bool> exact{false};

private:
    PixelImage pixels;        // the image's own pixels, null on other surfaces and in selection ink
    bool pixels_set = false;  // pixels set directly since Cairo last looked at the surface
    bool cairo_painted = false;  // Cairo painted since the pixels were last set directly
};

// The action table that paints on `canvas`, which must outlive it.
OL_Device_Actions painter_actions(Canvas* canvas);

// Fills closed contours of device points under the nonzero rule in `color`, clipped to the
// rendition's clip rectangle and complex clip, as one action on `canvas`.
void paint_contours(Canvas* canvas, const OL_Rendition& rendition, OL_RGB32 color,
                    const std::vector<std::vector<OL_Point>>& contours);

// Fills thin bars that do not overlap (greeked text) as paint_contours fills them, but sets
// each one a few pixels wide into the image directly where the canvas allows it.
void paint_bars(Canvas* canvas, const OL_Rendition& rendition, OL_RGB32 color,
                const std::vector<std::vector<OL_Point>>& bars);

}  // namespace DL::cairo
