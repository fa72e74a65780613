// A list painted into a picture file with the Cairo device: a PNG, an SVG or a PDF, as the
// file's name says.
#include <cstdio>

#include <dl/areas.h>
#include <dl/cairo/cairo_device.h>
#include <dl/cairo/picture.h>
#include <dl/display_list.h>
#include <dl/ellipses.h>
#include <dl/lines.h>

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "house.png";
    // A picture 400 pixels wide and 300 high, on white.
    DL::cairo::CairoDevice device(path, 400, 300, DL::OL_RGB32::from_rgb(255, 255, 255));
    if (!device.ok()) {
        std::fprintf(stderr, "%s\n", device.error().c_str());
        return 1;
    }
    DL::DisplayList house({.draw_context = device.context()});
    // The whole of the world box shows, undistorted, whatever the picture's proportions; world y
    // grows upward in this drawing, so the device box is given bottom row first.
    DL::cairo::show_world(house, {0, 0, 1000, 600}, 400, 300, /*y_up=*/true);

    const DL::Point walls[4] = {{200, 0}, {600, 0}, {200, 300}, {600, 300}};  // a strip
    house.add(new DL::Polytriangle(DL::OL_RGB32::from_rgb(200, 180, 150), 4, walls),
              {200, 0, 600, 300});
    const DL::Point roof[3] = {{180, 300}, {400, 480}, {620, 300}};
    house.rendition()->set_line_weight(3, true);  // device pixels, for every line drawn after
    house.add(new DL::Polyline(DL::OL_RGB32::from_rgb(120, 60, 40), 3, roof), {180, 300, 620, 480});
    house.add(new DL::EllipticalPie(&house, DL::OL_RGB32::from_rgb(40, 140, 60), {800, 150}, 120,
                                    150, 0.0f, 0.0f, 6.2831853f),
              {680, 0, 920, 300});
    house.draw();
    if (!device.finish()) {  // the file takes its name only now
        std::fprintf(stderr, "%s\n", device.error().c_str());
        return 1;
    }
    std::printf("painted %s\n", path);
    return 0;
}
