// Shapes of a pixel or two, set into an image directly: how much of each pixel of a small box a
// shape covers, worked out exactly from its outline, and its colour blended into the pixels by
// that coverage, as Cairo would blend an anti-aliased fill. A path, a save and a clip per shape
// cost far more than the few pixels such a shape touches.
#pragma once

#include <array>
#include <cstdint>

#include "clip_geometry_p.h"
#include "dl/host_types.h"

namespace DL::cairo {

// The pixels of an opaque ARGB32 image: device point (x, y) lies in pixel (x - origin_x,
// y - origin_y). Null data for a surface that is not an image.
struct PixelImage {
    unsigned char* data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    int origin_x = 0;
    int origin_y = 0;
};

// How much of each pixel of a box at most kSide pixels on a side one shape covers (or, asked
// for, a box up to kWidest pixels on a side: a thin bar along a line of small text).
class PixelInk {
public:
    static constexpr int kSide = 4;
    static constexpr int kWidest = 32;
    // The most corners an area set directly may have; larger ones go through Cairo.
    static constexpr int kMostCorners = 12;

    // Starts a shape that lies within the box from (min_x, min_y) to (max_x, max_y), in Cairo's
    // units. False when the box reaches over more than `side` pixels on a side (at most
    // kWidest), or is not finite.
    bool begin(double min_x, double min_y, double max_x, double max_y, int side = kSide);

    // Adds the area inside `count` corners (at most kMostCorners, within the box begun), whichever
    // way round they run. Areas added overlap by summing, each pixel at most covered whole.
    void add_area(const Spot* corners, int count);
    // Takes the area inside `count` corners away again, as from an area added around it.
    void remove_area(const Spot* corners, int count);
    // Adds the rectangle `width` wide along the segment from `a` to `b`, reaching `before` beyond
    // `a` and `after` beyond `b`. A segment of no length adds nothing.
    void add_segment(const Spot& a, const Spot& b, double width, double before, double after);
    // Covers the pixel whose top left corner is (x, y) whole.
    void add_pixel(int x, int y);

    // Blends `color` into `image` by coverage, keeping to the inclusive device box `clip`.
    void blend(const PixelImage& image, OL_RGB32 color, const OL_Device_Rectangle& clip) const;

private:
    void cover(const Spot* corners, int count, float sign);

    int m_x0 = 0;  // device pixel of the box's first column and row
    int m_y0 = 0;
    int m_wide = 0;
    int m_high = 0;
    std::array<float, kWidest * kWidest> m_cover{};  // m_wide to a row
};

}  // namespace DL::cairo
