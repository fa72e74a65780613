// What the Cairo device tests share: a display list over a small device on white paper, colours
// and pixel probes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/cairo/cairo_device.h"
#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/host_object.h"
#include "dl/types.h"

namespace DL {

inline void PrintTo(const OL_RGB32& color, std::ostream* out) {
    char text[16];
    std::snprintf(text, sizeof text, "#%08x", color.value);
    *out << text;
}

namespace testing {

using cairo::CairoDevice;

constexpr double kPi = std::numbers::pi;
constexpr int kSize = 200;
constexpr OL_RGB32 kPaper = OL_RGB32::from_rgb(255, 255, 255);
constexpr OL_RGB32 kInk = OL_RGB32::from_rgb(200, 30, 90);
constexpr OL_RGB32 kRed = OL_RGB32::from_rgb(255, 0, 0);
constexpr OL_RGB32 kGreen = OL_RGB32::from_rgb(0, 255, 0);
constexpr OL_RGB32 kBlue = OL_RGB32::from_rgb(0, 0, 255);
// Far enough that Cairo's 24.8 fixed point, which wraps beyond 2^23, would bring it back onto
// the image at y = 20.
constexpr Coord kFar = (1 << 24) + 20;

// Adds the drawable to `list` with its own box; the list owns it from then on.
inline Drawable& add_to(DisplayList& list, Drawable* drawable) {
    Bounds box = Bounds::empty();
    drawable->add_bounds(box);
    EXPECT_NE(list.add(drawable, box), nullptr);
    return *drawable;
}

// A display list over a kSize by kSize Cairo device on white paper. World coordinates are
// device pixels: x grows to the right and y downward.
struct Sheet {
    Sheet()
        : device(kSize, kSize, kPaper),
          list(DisplayListSetup{.world_bounds = {0, 0, kSize - 1, kSize - 1},
                                .screen_bounds = {0, 0, kSize - 1, kSize - 1},
                                .draw_context = device.context()}) {}

    // Adds the drawable with its own box; the list owns it from then on.
    Drawable& add(Drawable* drawable) { return add_to(list, drawable); }

    CairoDevice device;
    DisplayList list;
};

struct Pixel {
    int x;
    int y;
};

inline std::string text(const Pixel& pixel) {
    return "(" + std::to_string(pixel.x) + "," + std::to_string(pixel.y) + ")";
}

inline void expect_colored(const CairoDevice& device, const std::vector<Pixel>& pixels,
                           OL_RGB32 color) {
    for (const Pixel& pixel : pixels) {
        EXPECT_EQ(device.pixel(pixel.x, pixel.y), color) << "at " << text(pixel);
    }
}

inline void expect_ink(const CairoDevice& device, const std::vector<Pixel>& pixels) {
    expect_colored(device, pixels, kInk);
}

inline void expect_paper(const CairoDevice& device, const std::vector<Pixel>& pixels) {
    expect_colored(device, pixels, kPaper);
}

// Each channel of the pixel within `tolerance` of the colour's.
inline void expect_near(const CairoDevice& device, const Pixel& pixel, OL_RGB32 color,
                        int tolerance) {
    const OL_RGB32 seen = device.pixel(pixel.x, pixel.y);
    EXPECT_NEAR(seen.red(), color.red(), tolerance) << "red at " << text(pixel);
    EXPECT_NEAR(seen.green(), color.green(), tolerance) << "green at " << text(pixel);
    EXPECT_NEAR(seen.blue(), color.blue(), tolerance) << "blue at " << text(pixel);
}

// A drawable made on a sheet, and pixels it must and must not cover.
struct ShapeRow {
    const char* name;
    Drawable* (*make)(DisplayList& list);
    std::vector<Pixel> ink;
    std::vector<Pixel> paper;
};

// Draws each row's drawable alone on a sheet of its own, lines `line_weight` pixels wide, and
// probes the row's pixels.
template <std::size_t N>
void expect_shapes(const ShapeRow (&rows)[N], int line_weight = 1) {
    for (const ShapeRow& row : rows) {
        SCOPED_TRACE(row.name);
        Sheet sheet;
        sheet.list.rendition()->set_line_weight(line_weight, true);
        sheet.add(row.make(sheet.list));
        sheet.list.draw();
        expect_ink(sheet.device, row.ink);
        expect_paper(sheet.device, row.paper);
    }
}

inline OL_Ref<OL_Contour_Set> contours(const std::vector<std::vector<OL_Point>>& outlines) {
    OL_Ref<OL_Contour_Set> set = OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(outlines));
    EXPECT_TRUE(set);
    return set;
}

inline std::vector<OL_Point> square(float x0, float y0, float x1, float y1) {
    return {{x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}};
}

inline Drawable* rectangle_polygon(OL_RGB32 color, Coord x0, Coord y0, Coord x1, Coord y1) {
    const Point corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return new Polygon(color, 4, corners);
}

}  // namespace testing
}  // namespace DL
