// dltool render: a list file painted into a picture.
#include <algorithm>
#include <memory>
#include <thread>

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

// Without --bands a PNG is painted in a band for every core, but an exact picture on the calling
// thread alone: where a shape crosses a band's edge, Cairo covers its pixels a level differently.
int default_bands(bool exact) {
    const long long cores = std::thread::hardware_concurrency();
    return exact ? 1 : static_cast<int>(std::clamp(cores, 1LL, static_cast<long long>(kMostBands)));
}

}  // namespace

int run_render(Arguments& arguments) {
    ViewRequest request;
    long long workers = 0;
    long long bands = -1;  // not asked for
    if (!arguments.parse({"--size", "--workers", "--bands"}, {2, 6}, {"--exact"}) ||
        !parse_view(arguments, 2, request) ||
        !arguments.integer_option("--workers", 0, 4, workers) ||
        !arguments.integer_option("--bands", 0, kMostBands, bands) ||
        !check_picture_name(arguments, arguments.word(1))) {
        return kUsageError;
    }
    PaintOptions options;
    options.workers = static_cast<int>(workers);
    options.exact = arguments.flag("--exact");
    // The pool and the bands are two ways to use more threads; workers asked for win.
    options.bands = workers > 0  ? 0
                    : bands >= 0 ? static_cast<int>(bands)
                                 : default_bands(options.exact);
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
