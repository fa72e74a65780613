// What the viewer's tests share: a small drawing whose ink lies where the tests know, a server
// running on a free port of 127.0.0.1, and reading a PNG back.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "view_document.h"
#include "view_server.h"

namespace viewtest {

constexpr DL::OL_RGB32 kRed = DL::OL_RGB32::from_rgb(220, 20, 20);
constexpr DL::OL_RGB32 kGreen = DL::OL_RGB32::from_rgb(20, 160, 20);
// The drawing: a red square and a green square with nothing between them.
constexpr DL::Bounds kRedSquare{1000, 1000, 3000, 3000};
constexpr DL::Bounds kGreenSquare{6000, 3000, 8000, 5000};
constexpr DL::Point kEmptySpot{4500, 2000};

inline DL::Drawable* filled_square(DL::OL_RGB32 color, const DL::Bounds& box) {
    const DL::Point strip[] = {{box.min.x, box.min.y},
                               {box.max.x, box.min.y},
                               {box.min.x, box.max.y},
                               {box.max.x, box.max.y}};
    return new DL::Polytriangle(color, 4, strip);
}

inline std::unique_ptr<DL::DisplayList> two_squares() {
    auto list = std::make_unique<DL::DisplayList>();
    list->add(filled_square(kRed, kRedSquare), kRedSquare);
    list->add(filled_square(kGreen, kGreenSquare), kGreenSquare);
    return list;
}

// A server on a free port, serving in a thread of its own for the life of the object.
class RunningServer {
public:
    explicit RunningServer(dltool::view::ViewDocument& document,
                           const dltool::view::ServerLimits& limits = {})
        : m_server(document, limits) {
        if (m_server.bind(0)) {
            m_thread = std::thread([this] { m_server.serve(); });
        }
    }
    ~RunningServer() {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int port() const { return m_server.port(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

private:
    dltool::view::ViewServer m_server;
    std::thread m_thread;
};

// A PNG read back into an image; width 0 when the bytes are no PNG.
class PngImage {
public:
    explicit PngImage(const std::string& bytes) : m_bytes(bytes) {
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

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The colour at (x, y) as 0xRRGGBB (the images are opaque).
    std::uint32_t rgb(int x, int y) const {
        return m_pixels[static_cast<std::size_t>(y) * m_width + x] & 0xFFFFFFu;
    }

private:
    static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
        auto* self = static_cast<PngImage*>(closure);
        if (self->m_offset + length > self->m_bytes.size()) {
            return CAIRO_STATUS_READ_ERROR;
        }
        std::memcpy(data, self->m_bytes.data() + self->m_offset, length);
        self->m_offset += length;
        return CAIRO_STATUS_SUCCESS;
    }

    const std::string& m_bytes;
    std::size_t m_offset = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};

inline std::uint32_t rgb_of(DL::OL_RGB32 color) {
    return (std::uint32_t{color.red()} << 16) | (std::uint32_t{color.green()} << 8) | color.blue();
}

}  // namespace viewtest
