// dltool render: a list file painted into a picture.
#include <cstdio>
#include <vector>

#include "commands.h"
#include "dl/list_io.h"
#include "painting.h"
#include "tool_support.h"
#if defined(DLTOOL_HAVE_CAIRO)
#include "dl/cairo/cairo_device.h"
#endif

namespace dltool {

bool paint(DL::DisplayList& list, const DL::Bounds& world, int size, const std::string& png) {
#if defined(DLTOOL_HAVE_CAIRO)
    DL::cairo::CairoDevice device(size, size, DL::OL_RGB32::from_rgb(250, 250, 245));
    DL::DisplayListSetup setup = sample_setup(device.context());
    setup.world_bounds = world;
    setup.screen_bounds = {0, 0, size - 1, size - 1};
    DL::DisplayList view(setup);
    std::vector<unsigned char> bytes;
    if (!device.ok() || !DL::write_list_to_memory(list, bytes) ||
        !DL::read_list_from_memory(view, bytes.data(), bytes.size())) {
        return false;
    }
    const auto start = Clock::now();
    view.draw();
    const bool written = device.write_png(png);
    std::printf("Painted (%d, %d)-(%d, %d) into %s (%d x %d) in %.1f ms\n", world.min.x,
                world.min.y, world.max.x, world.max.y, png.c_str(), size, size,
                milliseconds_since(start));
    return written;
#else
    (void)list;
    (void)world;
    (void)size;
    std::fprintf(stderr, "dltool: built without the Cairo device, %s not painted\n", png.c_str());
    return false;
#endif
}

int run_render(Arguments& arguments) {
    DL::Bounds world;
    if (!arguments.parse({}, {2, 6}) || (arguments.count() == 6 && !arguments.box(2, world))) {
        return kUsageError;
    }
    DL::DisplayList list(sample_setup(nullptr));
    if (!read_list_file(arguments, list, arguments.word(0))) {
        return kFailure;
    }
    if (arguments.count() != 6) {
        world = list.world_bounds();
    }
    return paint(list, world, 1600, arguments.word(1)) ? kSuccess : kFailure;
}

}  // namespace dltool
