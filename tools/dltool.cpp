// dltool: the display list's command-line tool.
//
//   dltool demo    build a list over the recording device and show what it holds
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "dl/display_list.h"
#include "dl/record/recording_device.h"

namespace {

void print_usage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: dltool <command>\n"
        "commands:\n"
        "  demo    build a display list over the recording device and show its\n"
        "          transform, visible bounds and the device points of a few world points\n");
}

void print_bounds(const char* label, const DL::Bounds& box) {
    std::printf("  %-20s (%d, %d) - (%d, %d)\n", label, box.min.x, box.min.y, box.max.x, box.max.y);
}

int run_demo() {
    const auto start = std::chrono::steady_clock::now();
    DL::record::RecordingDevice device({.selector = true});
    DL::DisplayList list({.world_bounds = {0, 0, 100000, 50000},
                          .screen_bounds = {0, 0, 1599, 799},
                          .draw_context = device.context()});

    std::printf("Display list over the recording device\n");
    print_bounds("world bounds", list.world_bounds());
    print_bounds("screen bounds", list.screen_bounds());
    print_bounds("visible bounds", list.visible_bounds());
    std::printf("  %-20s x %.9g, y %.9g\n", "scale", list.screen_scale().x, list.screen_scale().y);
    std::printf("  %-20s x %.9g, y %.9g\n", "offset", list.screen_offset().x,
                list.screen_offset().y);

    std::printf("World to device\n");
    const DL::Point samples[] = {{0, 0}, {50000, 25000}, {100000, 50000}, {-2000000000, 7}};
    for (const DL::Point& point : samples) {
        DL::OL_DCI_Point device_point;
        list.display_to_screen(point, device_point);
        std::printf("  (%d, %d) -> (%d, %d)\n", point.x, point.y, device_point.x, device_point.y);
    }

    list.set_screen_bounds({0, 0, 799, 399});
    std::printf("After resizing the screen to 800 x 400\n");
    print_bounds("visible bounds", list.visible_bounds());
    std::printf("  %-20s x %.9g, y %.9g\n", "scale", list.screen_scale().x, list.screen_scale().y);

    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("Device calls recorded: %zu\n", device.call_count());
    std::printf("Done in %.3f ms\n", elapsed.count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        print_usage(stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "demo") {
        return run_demo();
    }
    if (command == "--help" || command == "-h" || command == "help") {
        print_usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "dltool: unknown command '%s'\n", argv[1]);
    print_usage(stderr);
    return 2;
}
