// Host image objects.
#include <new>

#include "dl/host_image.h"

namespace DL {

OL_Image::OL_Image(int width, int height) : m_width(width), m_height(height) {}

OL_Image::~OL_Image() = default;

OL_Image* OL_Image::create(int width, int height, OL_RGB32 fill) {
    if (width < 1 || height < 1) {
        return nullptr;
    }
    // The nothrow form reports a failed object allocation as null, which the check below depends
    // on.
    OL_Image* image = new (std::nothrow) OL_Image(width, height);
    if (!image) {
        return nullptr;
    }
    try {
        // Widening both factors first keeps the product out of int, where 50000 x 50000 would
        // overflow 32 bits.
        image->m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                               fill);
    } catch (const std::bad_alloc&) {
        image->release();
        return nullptr;
    }
    return image;
}

OL_RGB32 OL_Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        // Callers can't tell this result from a stored pixel of the same value.
        return OL_RGB32{0};
    }
    // Rows are stored one after another: at width 10, (3, 2) is index 2 * 10 + 3 = 23.
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                    static_cast<std::size_t>(x)];
}

void OL_Image::set_pixel(int x, int y, OL_RGB32 color) {
    // Out-of-range writes are dropped silently; without the sign tests, a negative coordinate
    // would convert to a huge index.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return;
    }
    m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
             static_cast<std::size_t>(x)] = color;
}

}  // namespace DL
