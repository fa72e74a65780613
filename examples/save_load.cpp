// Saving a list to a file and loading it into another list; what could not be saved is told.
#include <cstdio>
#include <iostream>

#include <dl/display_list.h>
#include <dl/dot.h>
#include <dl/lines.h>
#include <dl/list_io.h>

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "saved.dl";
    DL::DisplayList list;
    const DL::Point street[2] = {{0, 500}, {1000, 500}};
    list.add(new DL::Polyline(DL::OL_RGB32::from_rgb(90, 90, 90), 2, street), {0, 500, 1000, 500});
    list.add(new DL::Dot(DL::OL_RGB32::from_rgb(250, 220, 0), {250, 250}), {250, 250, 250, 250});
    // A ColorizedDot has no stream record: it is left out, and the report says so.
    list.add(new DL::ColorizedDot(DL::OL_RGB32{0}, {10, 10}, DL::OL_RGB32::from_rgb(255, 0, 0)),
             {10, 10, 10, 10});

    DL::WriteReport report;
    if (!DL::write_list_to_file(list, path, {}, &report)) {
        std::fprintf(stderr, "could not write %s\n", path);
        return 1;
    }
    std::printf("wrote %s, %zu drawables left out\n", path, report.left_out_count());

    DL::DisplayList copy;
    if (!DL::read_list_from_file(copy, path)) {  // on failure the copy is as it was
        std::fprintf(stderr, "could not read %s\n", path);
        return 1;
    }
    // The dump: one line per group and drawable.
    DL::DisplayListDebug debug{};
    copy.dump(std::cout, debug);
    std::printf("read back %d drawables\n", debug.drawables);
    return debug.drawables == 2 && report.left_out_count() == 1 ? 0 : 1;
}
