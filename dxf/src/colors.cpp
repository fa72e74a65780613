// The ACI table: nine named colours, 24 hues in ten shades each, and six greys.
#include "colors_p.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace DL::dxf {

namespace {

std::uint8_t channel(double value) {
    return static_cast<std::uint8_t>(std::lround(value * 255.0));
}

// A hue (degrees) at a brightness and saturation, as HSV.
OL_RGB32 from_hsv(double hue, double saturation, double value) {
    const double sector = hue / 60.0;
    const int whole = static_cast<int>(sector) % 6;
    const double part = sector - std::floor(sector);
    const double p = value * (1.0 - saturation);
    const double q = value * (1.0 - saturation * part);
    const double t = value * (1.0 - saturation * (1.0 - part));
    const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t},
                              {p, q, value}, {t, p, value}, {value, p, q}};
    return OL_RGB32::from_rgb(channel(rgb[whole][0]), channel(rgb[whole][1]),
                              channel(rgb[whole][2]));
}

std::array<OL_RGB32, 256> make_table() {
    std::array<OL_RGB32, 256> table{};
    const OL_RGB32 named[10] = {
        OL_RGB32::from_rgb(0, 0, 0),       OL_RGB32::from_rgb(255, 0, 0),
        OL_RGB32::from_rgb(255, 255, 0),   OL_RGB32::from_rgb(0, 255, 0),
        OL_RGB32::from_rgb(0, 255, 255),   OL_RGB32::from_rgb(0, 0, 255),
        OL_RGB32::from_rgb(255, 0, 255),   OL_RGB32::from_rgb(0, 0, 0),
        OL_RGB32::from_rgb(128, 128, 128), OL_RGB32::from_rgb(192, 192, 192)};
    for (int i = 0; i < 10; ++i) {
        table[i] = named[i];
    }
    // Numbers 10 to 249: hue in steps of 15 degrees by tens; within a ten, the even numbers
    // are full colours and the odd ones half saturated, each pair darker than the last.
    const double brightness[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
    for (int index = 10; index < 250; ++index) {
        const double hue = (index / 10 - 1) * 15.0;
        const int shade = index % 10;
        table[index] = from_hsv(hue, shade % 2 == 0 ? 1.0 : 0.5, brightness[shade / 2]);
    }
    const int greys[6] = {51, 80, 105, 130, 190, 255};
    for (int i = 0; i < 6; ++i) {
        const auto grey = static_cast<std::uint8_t>(greys[i]);
        table[250 + i] = OL_RGB32::from_rgb(grey, grey, grey);
    }
    return table;
}

}  // namespace

OL_RGB32 aci_color(int index) {
    static const std::array<OL_RGB32, 256> table = make_table();
    return index >= 1 && index <= 255 ? table[index] : table[0];
}

}  // namespace DL::dxf
