// dltool pick: the drawable under a pixel of a render.
#include <iostream>

#include "commands.h"
#include "dl/cairo/pick.h"
#include "dl/drawable.h"
#include "painting.h"
#include "tool_support.h"

namespace dltool {

// Tells which drawable is found at a pixel of the picture. The words are checked first, then the
// list is read and fitted by show_view, as render does, so the same box and size give a pixel the
// same place in both commands. A miss answers kFailure, as an unreadable file does, but also
// prints a line on stdout.
int run_pick(Arguments& arguments) {
    ViewRequest request;
    long long x = 0;
    long long y = 0;
    long long tolerance = 0;
    if (!arguments.parse({"--size", "--tolerance"}, {3, 7}) || !parse_view(arguments, 3, request) ||
        !arguments.integer(1, "X", 0, kMaxPictureSide - 1, x) ||
        !arguments.integer(2, "Y", 0, kMaxPictureSide - 1, y) ||
        !arguments.integer_option("--tolerance", 0, DL::cairo::kMaxPickTolerance, tolerance)) {
        return kUsageError;
    }
    DL::DisplayList list;
    if (!read_list_file(arguments, list, arguments.word(0))) {
        return kFailure;
    }
    const PictureSize size = show_view(list, request);
    // The picture's size is known only after show_view, so parsing could hold X and Y just to
    // kMaxPictureSide. In a picture 1600 wide, X may be 1599 but not 1600.
    if (x >= size.width || y >= size.height) {
        arguments.fail("the pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") lies outside the " + std::to_string(size.width) + " x " +
                       std::to_string(size.height) + " picture");
        return kUsageError;
    }
    DL::Drawable* picked = DL::cairo::pick(list, static_cast<int>(x), static_cast<int>(y),
                                           static_cast<int>(tolerance));
    if (!picked) {
        std::cout << "nothing at (" << x << ", " << y << ")\n";
        return kFailure;
    }
    DL::DisplayListDebug debug{};
    picked->dump(std::cout, 0, debug);
    return kSuccess;
}

}  // namespace dltool
