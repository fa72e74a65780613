// dltool render: a list file painted into a picture.
#include <memory>

#include "commands.h"
#include "input_file.h"
#include "painting.h"

namespace dltool {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeaksChecked = true;
#else
constexpr bool kLeaksChecked = false;
#endif

// Leaves the list to the end of the process: freeing a million drawables one by one takes
// longer than encoding their picture, and the system takes the memory back at once. Where a
// leak checker watches (it cannot see the drawables through the groups' own pages) the list is
// freed as usual.
void leave_to_exit(std::unique_ptr<DL::DisplayList>& list) {
    if (!kLeaksChecked) {
        (void)list.release();
    }
}

}  // namespace

int run_render(Arguments& arguments) {
    ViewRequest request;
    long long workers = 0;
    long long bands = 0;
    if (!arguments.parse({"--size", "--workers", "--bands"}, {2, 6}, {"--exact"}) ||
        !parse_view(arguments, 2, request) ||
        !arguments.integer_option("--workers", 0, 4, workers) ||
        !arguments.integer_option("--bands", 0, kMostBands, bands) ||
        !check_picture_name(arguments, arguments.word(1))) {
        return kUsageError;
    }
    PaintOptions options;
    options.workers = static_cast<int>(workers);
    options.bands = static_cast<int>(bands);
    options.exact = arguments.flag("--exact");
    auto owned = std::make_unique<DL::DisplayList>();
    DL::DisplayList& list = *owned;
    if (!read_input(arguments, list, arguments.word(0), &request)) {
        return kFailure;
    }
    const PictureSize size = show_view(list, request);
    const bool painted = paint_picture(arguments, list, size, arguments.word(1), options);
    leave_to_exit(owned);
    return painted ? kSuccess : kFailure;
}

}  // namespace dltool
