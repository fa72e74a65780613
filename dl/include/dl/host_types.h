// Plain values exchanged with the host graphics layer: colours and device points.
#pragma once

#include <cstdint>

namespace DL {

// A 32-bit colour: red in the low byte, then green and blue; the top byte is a host flag byte
// that the library only compares (a fill whose colour has 0xFF there is outlined, for example).
struct OL_RGB32 {
    std::uint32_t value;

    static constexpr OL_RGB32 from_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                       std::uint8_t top = 0) {
        return OL_RGB32{static_cast<std::uint32_t>(red) | static_cast<std::uint32_t>(green) << 8 |
                        static_cast<std::uint32_t>(blue) << 16 |
                        static_cast<std::uint32_t>(top) << 24};
    }
    constexpr std::uint8_t red() const { return static_cast<std::uint8_t>(value); }
    constexpr std::uint8_t green() const { return static_cast<std::uint8_t>(value >> 8); }
    constexpr std::uint8_t blue() const { return static_cast<std::uint8_t>(value >> 16); }
    constexpr std::uint8_t top() const { return static_cast<std::uint8_t>(value >> 24); }

    friend constexpr bool operator==(OL_RGB32 a, OL_RGB32 b) { return a.value == b.value; }
};

// A device point as drawables hand it to the host; z is always 0.
struct OL_DCI_Point {
    std::int32_t x;
    std::int32_t y;
    std::int32_t z;

    friend constexpr bool operator==(const OL_DCI_Point& a, const OL_DCI_Point& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

// A point of a contour or a circle centre, in device units; z is not used.
struct OL_Point {
    float x;
    float y;
    float z;

    friend constexpr bool operator==(const OL_Point& a, const OL_Point& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

// A direction or displacement in world units, as the host's geometry hands it over; z is not
// used by the library.
struct OL_Vector {
    float x;
    float y;
    float z;
};

// The device rectangle a rendition clips to, inclusive, in device pixels.
struct OL_Device_Rectangle {
    std::int32_t min_x;
    std::int32_t max_x;
    std::int32_t min_y;
    std::int32_t max_y;

    friend constexpr bool operator==(const OL_Device_Rectangle& a, const OL_Device_Rectangle& b) {
        return a.min_x == b.min_x && a.max_x == b.max_x && a.min_y == b.min_y && a.max_y == b.max_y;
    }
};

// One element of texture data handed to the host unchanged by textured triangle strips.
struct OL_Texture_Triple {
    std::uint32_t words[3];
};

}  // namespace DL
