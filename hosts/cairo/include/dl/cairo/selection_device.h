// A selection device of the Cairo host: what each pixel shows, told by drawable.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "dl/draw_context.h"
#include "dl/export.h"

namespace DL::cairo {

class Canvas;

// A device for selection drawing (its draw context has the option "Is Selector" set). Before
// each drawable draws for selection the list's traversal gives the device the drawable as its
// selection key; the device paints what the drawable draws, without anti-aliasing, in a colour
// that stands for that key, into an id buffer over a box of device pixels. Afterwards it tells
// which key is on top at a pixel and which keys left any pixel at all. Geometry (line weights,
// end styles, clipping) is the Cairo device's; colours, shading and image contents are not
// looked at. Device pixels are the Cairo device's: x grows to the right, y downward, a device
// point is the centre of its pixel. One traversal at a time; it owns its buffer.
class DL_EXPORT CairoSelectionDevice {
public:
    // The most keys one buffer tells apart; later keys paint nothing.
    static constexpr std::size_t kMaxKeys = 0xFFFFFF;

    // An id buffer over the device box from (x0, y0), `width` by `height` pixels. When it
    // cannot be made (a side not positive or above 32767, memory) the device reports !ok() and
    // paints nothing.
    CairoSelectionDevice(int x0, int y0, int width, int height);
    ~CairoSelectionDevice();
    CairoSelectionDevice(const CairoSelectionDevice&) = delete;
    CairoSelectionDevice& operator=(const CairoSelectionDevice&) = delete;

    bool ok() const;

    // The draw context to draw for selection through. The device holds one reference for its
    // life.
    OL_Draw_Context* context() const { return m_context; }

    // The key of the drawable drawn last over device pixel (x, y); null where nothing was drawn
    // and outside the buffer.
    const void* key_at(int x, int y) const;
    // The key drawn last over any pixel within `radius` pixels of device pixel (x, y) (a disc:
    // the distance between pixel centres at most `radius`); null when there is none.
    const void* key_near(int x, int y, int radius) const;
    // Every key whose drawable painted at least one pixel of the buffer, each once, in the
    // order the keys were first given; a drawable painted over later still counts.
    std::vector<const void*> keys_painted() const;
    // More than kMaxKeys keys were given.
    bool overflowed() const;

private:
    class Selector;
    struct State;

    std::unique_ptr<State> m_state;
    OL_Draw_Context* m_context = nullptr;  // counted
};

}  // namespace DL::cairo
