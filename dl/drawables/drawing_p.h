// What the drawables' draw operations share: the device point buffer and the square that a
// wide line collapsed to one pixel becomes.
#pragma once

#include <cstring>

#include "dl/display_list.h"
#include "dl/draw_context.h"
#include "dl/drawable.h"
#include "dl/heap.h"
#include "dl/host_types.h"
#include "dl/rendition.h"
#include "drawables/worker_rendition_p.h"

namespace DL {

// Device points for one draw: on the stack for drawables of up to kInlinePoints points, above
// that from the host heap, released when the draw ends. 256 points cover nearly every drawable
// of a real drawing, so drawing them never touches the heap. An outline that repeats its first
// point asks for one `closing` point more, which the stack buffer also holds.
class DevicePoints {
public:
    static constexpr int kInlinePoints = 256;

    // Inline, as every drawable drawn makes one.
    explicit DevicePoints(int count, int closing = 0) : m_points(m_inline) {
        if (count - closing > kInlinePoints || count > kInlinePoints + 1) {
            m_points = points_from_heap(count);
        }
    }
    ~DevicePoints() {
        if (m_points != m_inline) {
            OX_ReleaseMemory(m_points);
        }
    }
    DevicePoints(const DevicePoints&) = delete;
    DevicePoints& operator=(const DevicePoints&) = delete;

    // Null when `count` points could not be had.
    OL_DCI_Point* data() { return m_points; }

private:
    static OL_DCI_Point* points_from_heap(int count);

    OL_DCI_Point m_inline[kInlinePoints + 1];
    OL_DCI_Point* m_points;
};

// The list's rendition on this thread (see WorkerRendition), coloured for a drawable of `color`.
inline OL_Rendition* list_rendition_colored(DisplayList& list, Drawable::ColorData color) {
    OL_Rendition* rendition = WorkerRendition::for_list(list);
    rendition->set_color(color.color(), true);
    return rendition;
}

// FormDrawable's operations inline, for the draws of the library's own drawables, which ask for
// their rendition once per drawable drawn.
struct FormDrawing {
    // What FormDrawable::rendition answers.
    static OL_Rendition* rendition(FormDrawable& drawable, DisplayList& list) {
        return drawable.m_palettized ? drawable.color.rendition()
                                     : list_rendition_colored(list, drawable.color);
    }
};

// A copy of `count` values on the default host heap (unset when `source` is null); null when
// `count` is below 1 or memory runs out.
template <typename T>
T* copy_to_heap(const T* source, int count) {
    if (count < 1) {
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(T);
    T* copy = static_cast<T*>(OX_AllocateMemory(bytes, nullptr));
    if (copy && source) {
        std::memcpy(copy, source, bytes);
    }
    return copy;
}

// Draws one device pixel as a `weight` by `weight` square: a horizontal line through it, from
// x - (weight - 1) / 2 to x + (weight - 1) / 2 and one pixel further right when the weight is
// even, drawn `weight` wide with flat ends through the clipped polyline entry. The rendition's
// line ends are put back afterwards.
void draw_square_point(DisplayList& list, OL_Rendition* rendition, const OL_DCI_Point& pixel);

// Draws one device pixel as a plain dot. Inline: a line too short to leave its pixel, the most
// common drawable of a whole view, ends here.
inline void draw_dot_point(DisplayList& list, OL_Rendition* rendition, const OL_DCI_Point& pixel,
                           bool clipped) {
    list.draw_context()->actions().draw_dc_dot.entry(clipped)(rendition, pixel, nullptr);
}

}  // namespace DL
