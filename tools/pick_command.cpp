// dltool pick: the drawable under a pixel of a render.
#include <iostream>

#include "commands.h"
#include "dl/cairo/pick.h"
#include "dl/drawable.h"
#include "input_file.h"
#include "painting.h"

namespace dltool {

// Takes a pixel and a list file and prints what was drawn there. Checking goes in two rounds,
// because the picture's real size is known only once the list is read and the view applied. The
// pick runs on the list after show_view has set it up, so that order has to stay.
int run_pick(Arguments& arguments) {
    ViewRequest request;
    long long x = 0;
    long long y = 0;
    long long tolerance = 0;
    // Three words are the file, X and Y; seven add a view of four words, starting at word 3.
    if (!arguments.parse({"--size", "--tolerance"}, {3, 7}) || !parse_view(arguments, 3, request) ||
        !arguments.integer(1, "X", 0, kMaxPictureSide - 1, x) ||
        !arguments.integer(2, "Y", 0, kMaxPictureSide - 1, y) ||
        !arguments.integer_option("--tolerance", 0, DL::cairo::kMaxPickTolerance, tolerance)) {
        return kUsageError;
    }
    DL::DisplayList list;
    if (!read_input(arguments, list, arguments.word(0), &request)) {
        return kFailure;
    }
    const PictureSize size = show_view(list, request);
    // X and Y were checked only against the largest picture allowed. In a picture 800 wide, 799 is
    // the last column and 800 is refused here.
    if (x >= size.width || y >= size.height) {
        arguments.fail("the pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") lies outside the " + std::to_string(size.width) + " x " +
                       std::to_string(size.height) + " picture");
        return kUsageError;
    }
    const DL::cairo::PickPath picked = DL::cairo::pick_path(
        list, static_cast<int>(x), static_cast<int>(y), static_cast<int>(tolerance));
    if (!picked.hit()) {
        std::cout << "nothing at (" << x << ", " << y << ")\n";
        // An empty spot counts as a failure, so scripts can tell it from a hit by the exit code.
        return kFailure;
    }
    // A drawable of a nested list comes after the inserts it was drawn through, one level
    // deeper each.
    DL::DisplayListDebug debug{};
    for (std::size_t level = 0; level < picked.drawables.size(); ++level) {
        picked.drawables[level]->dump(std::cout, static_cast<int>(level), debug);
    }
    return kSuccess;
}

}  // namespace dltool
