// The Cairo device: the surface or picture file it paints, and reading the image back.
#include "dl/cairo/cairo_device.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "canvas_p.h"
#include "picture_file_p.h"
#include "png_encoder_p.h"

namespace DL::cairo {

namespace {

// The device clips to a complex clip only in its clipped entries, so the list must still sort
// groups against the clip and send those it crosses through them.
OL_Draw_Context* painting_context(Canvas* canvas) {
    OL_Renderer_Options options;
    options.supports_complex_clip = false;
    return OL_Draw_Context::create(painter_actions(canvas), options, nullptr);
}

// The surface a picture file is painted on: an image for a PNG, which is encoded when it is
// complete, and a vector surface that streams into the file for SVG and PDF.
SurfaceHandle picture_surface(PictureFormat format, PictureFile& file, int width, int height) {
    switch (format) {
        case PictureFormat::svg: {
            SurfaceHandle surface(
                cairo_svg_surface_create_for_stream(&PictureFile::write, &file, width, height));
            // Sized in pixels, as the picture was asked for, rather than in points.
            cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
            return surface;
        }
        case PictureFormat::pdf:
            return SurfaceHandle(
                cairo_pdf_surface_create_for_stream(&PictureFile::write, &file, width, height));
        case PictureFormat::png:
            break;
    }
    return SurfaceHandle(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

// An image surface, or null for a vector one.
cairo_surface_t* image_of(const Canvas& canvas) {
    cairo_surface_t* surface = canvas.surface.get();
    return cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE ? surface : nullptr;
}

// Appends the image as a PNG to `bytes`, through the fast encoder. Every colour is painted
// opaque on an opaque background, so the alpha channel says nothing.
bool encode_png(cairo_surface_t* image, std::vector<unsigned char>& bytes) {
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    return data && encode_opaque_png(data, cairo_image_surface_get_width(image),
                                     cairo_image_surface_get_height(image),
                                     cairo_image_surface_get_stride(image), bytes);
}

// Writes the image into a picture file as a PNG.
cairo_status_t write_png_into(cairo_surface_t* image, PictureFile& file) {
    std::vector<unsigned char> bytes;
    if (!encode_png(image, bytes)) {
        return CAIRO_STATUS_NO_MEMORY;
    }
    return PictureFile::write(&file, bytes.data(), static_cast<unsigned int>(bytes.size()));
}

}  // namespace

bool picture_format_of(const std::string& path, PictureFormat& format) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return false;
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const struct {
        const char* extension;
        PictureFormat format;
    } formats[] = {
        {"png", PictureFormat::png}, {"svg", PictureFormat::svg}, {"pdf", PictureFormat::pdf}};
    for (const auto& known : formats) {
        if (extension == known.extension) {
            format = known.format;
            return true;
        }
    }
    return false;
}

CairoDevice::CairoDevice(int width, int height, OL_RGB32 background)
    : m_canvas(std::make_unique<Canvas>(
          SurfaceHandle(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), width,
          height, background)) {
    m_context = painting_context(m_canvas.get());
}

CairoDevice::CairoDevice(const std::string& path, int width, int height, OL_RGB32 background) {
    if (!picture_format_of(path, m_format)) {
        m_error = "cannot write " + path + ": the name ends in none of .png, .svg and .pdf";
    } else {
        m_file = std::make_unique<PictureFile>(path);
        m_error = m_file->error();
    }
    // Without a file the surface is an image that nothing will be written from, so the device
    // still offers a context that paints harmlessly.
    SurfaceHandle surface =
        m_file && m_file->ok() ? picture_surface(m_format, *m_file, width, height)
                               : SurfaceHandle(cairo_image_surface_create(
                                     CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1)));
    m_canvas = std::make_unique<Canvas>(std::move(surface), width, height, background);
    m_context = painting_context(m_canvas.get());
    if (m_error.empty() && !m_canvas->ok()) {
        m_error = "cannot make a " + std::to_string(width) + " x " + std::to_string(height) +
                  " picture for " + path + ": " +
                  cairo_status_to_string(cairo_surface_status(m_canvas->surface.get()));
    }
}

namespace {

// An image surface over rows of `image`, sharing its pixels; an error surface when the rows do
// not lie within it.
SurfaceHandle rows_of(cairo_surface_t* image, int first_row, int rows) {
    const int height = image ? cairo_image_surface_get_height(image) : 0;
    if (!image || first_row < 0 || rows < 1 || rows > height - first_row) {
        return SurfaceHandle(cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0));
    }
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    return SurfaceHandle(cairo_image_surface_create_for_data(
        data + static_cast<std::ptrdiff_t>(first_row) * stride, CAIRO_FORMAT_ARGB32,
        cairo_image_surface_get_width(image), rows, stride));
}

}  // namespace

CairoDevice::CairoDevice(CairoDevice& picture, int first_row, int rows)
    : m_picture(picture.m_canvas.get()) {
    {
        std::lock_guard<std::mutex> guard(m_picture->lock);
        cairo_surface_t* image = m_picture->ok() ? image_of(*m_picture) : nullptr;
        m_canvas = std::make_unique<Canvas>(rows_of(image, first_row, rows), picture.width(), rows,
                                            first_row);
    }
    m_canvas->exact.store(picture.exact(), std::memory_order_relaxed);
    m_context = painting_context(m_canvas.get());
    if (!m_canvas->ok()) {
        m_error = "cannot paint rows " + std::to_string(first_row) + " to " +
                  std::to_string(first_row + static_cast<long long>(rows) - 1) +
                  " of a picture without an image or not that high";
    }
}

CairoDevice::~CairoDevice() {
    finish();
    if (m_context) {
        m_context->release();
    }
    if (m_picture) {
        cairo_surface_flush(m_canvas->surface.get());
        std::lock_guard<std::mutex> guard(m_picture->lock);
        m_picture->pixels_painted_elsewhere();
    }
}

bool CairoDevice::ok() const {
    std::lock_guard<std::mutex> guard(m_canvas->lock);
    return m_context && m_canvas->ok() && m_error.empty();
}

std::string CairoDevice::error() const {
    std::lock_guard<std::mutex> guard(m_canvas->lock);
    return m_error;
}

void CairoDevice::set_exact(bool exact) {
    m_canvas->exact.store(exact, std::memory_order_relaxed);
}

bool CairoDevice::exact() const {
    return m_canvas->exact.load(std::memory_order_relaxed);
}

std::size_t CairoDevice::actions_painted() const {
    return m_canvas->actions.load(std::memory_order_relaxed);
}

int CairoDevice::width() const {
    return m_canvas->width;
}

int CairoDevice::height() const {
    return m_canvas->height;
}

OL_RGB32 CairoDevice::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
        return OL_RGB32{0};
    }
    std::lock_guard<std::mutex> guard(m_canvas->lock);
    cairo_surface_t* surface = image_of(*m_canvas);
    if (!surface) {
        return OL_RGB32{0};
    }
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data) {
        return OL_RGB32{0};
    }
    std::uint32_t word = 0;
    std::memcpy(&word, data + y * cairo_image_surface_get_stride(surface) + x * 4, sizeof word);
    // Alpha in the top byte, and the channels premultiplied by it.
    const std::uint32_t alpha = word >> 24;
    if (alpha == 0) {
        return OL_RGB32{0};
    }
    auto channel = [&](int shift) {
        const std::uint32_t premultiplied = (word >> shift) & 0xFFu;
        return static_cast<std::uint8_t>((premultiplied * 255u + alpha / 2u) / alpha);
    };
    return OL_RGB32::from_rgb(channel(16), channel(8), channel(0));
}

void CairoDevice::fill_contours(const OL_Rendition& rendition, OL_RGB32 color,
                                const std::vector<std::vector<OL_Point>>& contours) {
    paint_contours(m_canvas.get(), rendition, color, contours);
}

void CairoDevice::fill_bars(const OL_Rendition& rendition, OL_RGB32 color,
                            const std::vector<std::vector<OL_Point>>& bars) {
    paint_bars(m_canvas.get(), rendition, color, bars);
}

bool CairoDevice::write_png(const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_canvas->lock);
    cairo_surface_t* surface = image_of(*m_canvas);
    return m_canvas->ok() && surface &&
           cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool CairoDevice::finish() {
    std::lock_guard<std::mutex> guard(m_canvas->lock);
    if (!m_file) {
        return m_canvas->ok() && m_error.empty();
    }
    cairo_surface_t* surface = m_canvas->surface.get();
    cairo_status_t status = cairo_status(m_canvas->cr.get());
    if (m_error.empty() && m_format == PictureFormat::png) {
        const cairo_status_t written = write_png_into(surface, *m_file);
        status = status == CAIRO_STATUS_SUCCESS ? written : status;
    }
    // Finishing a vector surface writes out the rest of it, and its last write to the file;
    // an image stays readable.
    if (!image_of(*m_canvas)) {
        cairo_surface_finish(surface);
        const cairo_status_t finished = cairo_surface_status(surface);
        status = status == CAIRO_STATUS_SUCCESS ? finished : status;
    }
    // A device that never had a usable surface leaves no file behind.
    const bool committed = m_error.empty() && m_file->commit(status);
    if (m_error.empty()) {
        m_error = m_file->error();
    }
    m_file.reset();
    return committed;
}

bool CairoDevice::write_png(std::vector<unsigned char>& bytes) const {
    std::lock_guard<std::mutex> guard(m_canvas->lock);
    cairo_surface_t* surface = image_of(*m_canvas);
    if (!m_canvas->ok() || !surface) {
        return false;
    }
    return encode_png(surface, bytes);
}

}  // namespace DL::cairo
