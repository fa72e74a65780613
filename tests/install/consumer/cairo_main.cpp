// A client of the installed Cairo device: paints a square into the picture file it is given and
// picks it back at a pixel.
#include <cstdio>

#include <dl/areas.h>
#include <dl/cairo/cairo_device.h>
#include <dl/cairo/pick.h>
#include <dl/cairo/picture.h>
#include <dl/display_list.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    DL::cairo::CairoDevice device(argv[1], 64, 32, DL::OL_RGB32::from_rgb(255, 255, 255));
    DL::DisplayList list({.draw_context = device.context()});
    DL::cairo::show_world(list, {0, 0, 200, 100}, 64, 32);
    const DL::Point corners[4] = {{20, 20}, {80, 20}, {80, 80}, {20, 80}};
    DL::Drawable* square = new DL::Polygon(DL::OL_RGB32::from_rgb(0, 0, 255), 4, corners);
    list.add(square, {20, 20, 80, 80});
    list.draw();
    DL::OL_DCI_Point middle;
    list.display_to_screen({50, 50}, middle);
    const bool picked = DL::cairo::pick(list, middle.x, middle.y) == square;
    if (!device.finish()) {
        std::printf("%s\n", device.error().c_str());
        return 1;
    }
    std::printf("painted %s, picked %s\n", argv[1], picked ? "the square" : "nothing");
    return picked ? 0 : 1;
}
