// PNG files read through libpng's simplified interface.
#include "images_p.h"

#include <cstdint>
#include <vector>

#include "dl/host_image.h"

#ifdef DL_DXF_WITH_PNG
#include <png.h>
#endif

namespace DL::dxf {

#ifdef DL_DXF_WITH_PNG

namespace {

// An image larger than this is no part of a drawing's picture worth the memory.
constexpr std::uint64_t kMostPixels = 64ull << 20;

}  // namespace

OL_Image* read_png(const std::string& path, std::string& why) {
    png_image image{};
    // libpng wants the struct zeroed and its version set before the first call; the same struct
    // carries the read on to the finish call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        why = "image file not read";
        return nullptr;
    }
    // The size is known before any pixel is decoded, so an oversized image is refused before its
    // buffer is allocated. The product is taken in 64 bits; 8192 by 8192 is exactly the limit and
    // passes.
    if (std::uint64_t{image.width} * image.height > kMostPixels) {
        png_image_free(&image);
        why = "image too large";
        return nullptr;
    }
    // Must be set before PNG_IMAGE_SIZE, which depends on it, and makes libpng deliver three bytes
    // a pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        why = "image file not read";
        return nullptr;
    }
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    OL_Image* made = OL_Image::create(width, height, OL_RGB32{0});
    if (!made) {
        why = "out of memory";
        return nullptr;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row stride 0 above packs the rows: at width 100, pixel (2, 1) starts at byte (100 +
            // 2) * 3 = 306.
            const png_byte* at = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            made->set_pixel(x, y, OL_RGB32::from_rgb(at[0], at[1], at[2]));
        }
    }
    return made;
}

#else

OL_Image* read_png(const std::string&, std::string& why) {
    why = "PNG files not read in this build";
    return nullptr;
}

#endif

}  // namespace DL::dxf
