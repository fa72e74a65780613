// The commands that paint, in a tool built without the Cairo device: they say so.
#include <cstdio>

#include "commands.h"
#include "painting.h"

namespace dltool {

namespace {

int unavailable(Arguments& arguments) {
    arguments.fail("this dltool was built without the Cairo device");
    return kFailure;
}

}  // namespace

int run_render(Arguments& arguments) {
    return unavailable(arguments);
}

int run_pick(Arguments& arguments) {
    return unavailable(arguments);
}

bool paint_picture(const Arguments& arguments, DL::DisplayList&, PictureSize,
                   const std::string& path, const PaintOptions&) {
    return arguments.fail("built without the Cairo device, " + path + " not painted");
}

void release_painting_at_exit() {}

PictureSize show_view(DL::DisplayList&, const ViewRequest& request) {
    return request.size;
}

}  // namespace dltool
