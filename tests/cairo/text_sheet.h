// What the text context tests share: a display list over a Cairo device and the FreeType text
// context, texts made on it, the pixels they ink and how two pictures' ink agrees.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dl/cairo/cairo_device.h"
#include "dl/cairo/cairo_text.h"
#include "dl/display_list.h"
#include "dl/font.h"
#include "dl/text.h"

namespace DL::testing {

using cairo::CairoDevice;
using cairo::CairoText;
using cairo::TextSettings;
using Point2 = PointTemplate<double>;

inline constexpr int kTextSheetSize = 240;
inline constexpr OL_RGB32 kTextPaper = OL_RGB32::from_rgb(255, 255, 255);
inline constexpr OL_RGB32 kTextInk = OL_RGB32::from_rgb(10, 20, 160);

// Cairo and fontconfig give back their static data when the suite ends, so that leak checkers
// see nothing left behind.
class TextStaticData : public ::testing::Environment {
public:
    void TearDown() override { cairo::release_static_data(); }
};
inline const ::testing::Environment* const kTextStaticData =
    ::testing::AddGlobalTestEnvironment(new TextStaticData);

inline OL_Font font_named(const char* face) {
    OL_Font_Description description;
    description.set_face_name(face);
    return OL_Font::described_by(description);
}

// A display list over a Cairo device and the FreeType context; world coordinates are device
// pixels.
struct TextSheet {
    explicit TextSheet(const TextSettings& settings = TextSettings(), int size = kTextSheetSize)
        : device(size, size, kTextPaper),
          text(&device, settings),
          list(DisplayListSetup{.world_bounds = {0, 0, size - 1, size - 1},
                                .screen_bounds = {0, 0, size - 1, size - 1},
                                .draw_context = device.context(),
                                .text_context = text.context()}) {}

    std::unique_ptr<Text> make(const std::u16string& string, Point2 at, double height,
                               double rotation = 0.0) {
        std::vector<unsigned short> units(string.begin(), string.end());
        const int side = device.width() - 1;
        return std::make_unique<Text>(kTextInk, font, at, units.data(),
                                      static_cast<int>(units.size()), height, rotation,
                                      Bounds(0, 0, side, side), &list, true);
    }

    std::unique_ptr<Text> make(const std::string& string, Point2 at, double height,
                               double rotation = 0.0) {
        return make(std::u16string(string.begin(), string.end()), at, height, rotation);
    }

    // Draws a text made with make() and drops it.
    void draw(const std::u16string& string, Point2 at, double height, double rotation = 0.0) {
        make(string, at, height, rotation)->draw_unclipped(list);
    }

    // The text's box on the device, measured at its own height.
    std::vector<Point2> box_of(Text& text_drawable) {
        EXPECT_TRUE(text_drawable.set_text_attributes(list));
        std::vector<Point2> corners(4);
        text_drawable.get_text_bbox(corners.data());
        return corners;
    }

    bool inked(int x, int y) const { return !(device.pixel(x, y) == kTextPaper); }

    std::vector<Point2> inked() const {
        std::vector<Point2> pixels;
        for (int y = 0; y < device.height(); ++y) {
            for (int x = 0; x < device.width(); ++x) {
                if (inked(x, y)) {
                    pixels.push_back(Point2(x, y));
                }
            }
        }
        return pixels;
    }

    // Every pixel's colour, row after row.
    std::vector<std::uint32_t> picture() const {
        std::vector<std::uint32_t> colors;
        for (int y = 0; y < device.height(); ++y) {
            for (int x = 0; x < device.width(); ++x) {
                colors.push_back(device.pixel(x, y).value);
            }
        }
        return colors;
    }

    // How much ink the picture holds: the sum over its pixels of how far each is from the
    // paper, in pixels of full ink.
    double darkness() const {
        double sum = 0.0;
        for (int y = 0; y < device.height(); ++y) {
            for (int x = 0; x < device.width(); ++x) {
                sum += (kTextPaper.red() - device.pixel(x, y).red()) /
                       static_cast<double>(kTextPaper.red() - kTextInk.red());
            }
        }
        return sum;
    }

    CairoDevice device;
    CairoText text;
    DisplayList list;
    OL_Font font = font_named("DejaVu Sans");
};

// The share of the inked pixels of `a` that have ink in `b` within one pixel; 1 when `a` has
// none.
inline double ink_found_near(const TextSheet& a, const TextSheet& b) {
    int inked = 0;
    int found = 0;
    const int width = a.device.width();
    const int height = a.device.height();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!a.inked(x, y)) {
                continue;
            }
            ++inked;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    near = b.inked(std::clamp(x + dx, 0, width - 1),
                                   std::clamp(y + dy, 0, height - 1));
                }
            }
            found += near ? 1 : 0;
        }
    }
    return inked > 0 ? static_cast<double>(found) / inked : 1.0;
}

// How far outside the convex quadrilateral (corners in order) a pixel's centre lies; 0 inside.
inline double distance_outside(const std::vector<Point2>& quad, const Point2& pixel) {
    const Point2 centre(pixel.x + 0.5, pixel.y + 0.5);
    double outside = 0.0;
    // Which way round the corners run.
    const double turn = (quad[1].x - quad[0].x) * (quad[2].y - quad[0].y) -
                        (quad[1].y - quad[0].y) * (quad[2].x - quad[0].x);
    for (int i = 0; i < 4; ++i) {
        const Point2& a = quad[static_cast<std::size_t>(i)];
        const Point2& b = quad[static_cast<std::size_t>((i + 1) % 4)];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const double side = ((b.x - a.x) * (centre.y - a.y) - (b.y - a.y) * (centre.x - a.x)) /
                            length * (turn < 0 ? -1.0 : 1.0);
        outside = std::max(outside, -side);
    }
    return outside;
}

}  // namespace DL::testing
