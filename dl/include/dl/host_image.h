// Host image objects that Image drawables place in the drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "dl/export.h"
#include "dl/host_object.h"
#include "dl/host_types.h"

namespace DL {

// A counted bitmap: `width` by `height` colours, row by row from the top.
class DL_EXPORT OL_Image : public OL_Counted {
public:
    // A new image with one reference for the caller, filled with `fill`; null when memory runs
    // out or a side is not positive.
    static OL_Image* create(int width, int height, OL_RGB32 fill);

    int width() const { return m_width; }
    int height() const { return m_height; }
    OL_RGB32 pixel(int x, int y) const;
    void set_pixel(int x, int y, OL_RGB32 color);

private:
    OL_Image(int width, int height);
    ~OL_Image() override;

    int m_width;
    int m_height;
    std::vector<OL_RGB32> m_pixels;
};

// What the image device action receives: the drawable's one counted reference to its image.
struct OL_Image_Holder {
    OL_Image* image;
};

}  // namespace DL
