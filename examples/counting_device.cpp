// A device of your own: it prints every polyline and dot it is asked to draw and counts all
// calls. Fill the slots you serve by name; every other slot ignores its calls.
#include <cstdio>

#include <dl/display_list.h>
#include <dl/dot.h>
#include <dl/lines.h>
#include <dl/rendition.h>

namespace {

struct CountingDevice {
    int calls = 0;

    // Each slot gets back the context word it was registered with (here, the device), the
    // rendition holding the drawable's colour and line style, and device points.
    static void polyline(void* context, DL::OL_Rendition* rendition, int count,
                         const DL::OL_DCI_Point* points) {
        auto& device = *static_cast<CountingDevice*>(context);
        ++device.calls;
        const DL::OL_RGB32 color = rendition->current_color();
        std::printf("polyline of %d points from (%d, %d), colour #%02x%02x%02x, weight %d\n", count,
                    points[0].x, points[0].y, color.red(), color.green(), color.blue(),
                    rendition->line_weight());
    }
    // A clipped entry must keep to the rendition's clip rectangle; this device draws nothing,
    // so it only says so.
    static void polyline_clipped(void* context, DL::OL_Rendition* rendition, int count,
                                 const DL::OL_DCI_Point* points) {
        std::printf("(clipped) ");
        polyline(context, rendition, count, points);
    }
    static void dot(void* context, DL::OL_Rendition*, const DL::OL_DCI_Point& point,
                    const DL::OL_RGB32*) {
        ++static_cast<CountingDevice*>(context)->calls;
        std::printf("dot at (%d, %d)\n", point.x, point.y);
    }
};

}  // namespace

int main() {
    CountingDevice device;
    DL::OL_Device_Actions actions = DL::null_device_actions();
    actions.draw_dc_polyline = {&device, &CountingDevice::polyline,
                                &CountingDevice::polyline_clipped};
    actions.draw_dc_dot = {&device, &CountingDevice::dot, &CountingDevice::dot};
    // The context holds the table; we hold the context's first reference.
    DL::OL_Draw_Context* context = DL::OL_Draw_Context::create(actions, {}, nullptr);
    {
        // World (0, 0)-(1000, 1000) on a 101 x 101 pixel device: ten world units a pixel.
        DL::DisplayList list({.world_bounds = {0, 0, 1000, 1000},
                              .screen_bounds = {0, 0, 100, 100},
                              .draw_context = context});
        const DL::Point road[3] = {{0, 500}, {500, 500}, {1000, 800}};
        list.add(new DL::Polyline(DL::OL_RGB32::from_rgb(90, 90, 90), 3, road),
                 {0, 500, 1000, 800});
        list.add(new DL::Dot(DL::OL_RGB32::from_rgb(250, 220, 0), {250, 250}),
                 {250, 250, 250, 250});
        list.draw();
    }  // the list drops its reference to the context here
    context->release();
    std::printf("%d calls\n", device.calls);
    return device.calls == 2 ? 0 : 1;
}
