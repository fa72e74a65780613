// A PNG held in memory (a viewer's answer, a device's bytes), read back through Cairo.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dl/host_types.h"

namespace testpng {

// A PNG read back into an image; width 0 when the bytes are no PNG.
class PngImage {
public:
    PngImage(const unsigned char* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {
        cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&read, this);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            m_width = cairo_image_surface_get_width(surface);
            m_height = cairo_image_surface_get_height(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            m_pixels.resize(static_cast<std::size_t>(m_width) * m_height);
            for (int y = 0; y < m_height; ++y) {
                std::memcpy(&m_pixels[static_cast<std::size_t>(y) * m_width], data + y * stride,
                            static_cast<std::size_t>(m_width) * 4);
            }
        }
        cairo_surface_destroy(surface);
    }

    explicit PngImage(const std::string& bytes)
        : PngImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) {}
    explicit PngImage(const std::vector<unsigned char>& bytes)
        : PngImage(bytes.data(), bytes.size()) {}

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The colour at (x, y) as 0xRRGGBB (the images are opaque).
    std::uint32_t rgb(int x, int y) const {
        return m_pixels[static_cast<std::size_t>(y) * m_width + x] & 0xFFFFFFu;
    }

private:
    static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
        auto* self = static_cast<PngImage*>(closure);
        if (self->m_offset + length > self->m_size) {
            return CAIRO_STATUS_READ_ERROR;
        }
        std::memcpy(data, self->m_bytes + self->m_offset, length);
        self->m_offset += length;
        return CAIRO_STATUS_SUCCESS;
    }

    const unsigned char* m_bytes;
    std::size_t m_size;
    std::size_t m_offset = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};

// A colour as PngImage::rgb gives it.
inline std::uint32_t rgb_of(DL::OL_RGB32 color) {
    return (std::uint32_t{color.red()} << 16) | (std::uint32_t{color.green()} << 8) | color.blue();
}

}  // namespace testpng
