// dltool render: a list file painted into a picture.
#include <memory>
#include <vector>

#include "commands.h"
#include "painting.h"
#include "tool_support.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace dltool {

namespace {

// A list that lives until the process ends. Freeing a million drawables one by one takes longer
// than encoding their picture, and the system takes the memory back at once; the list stays
// reachable, so leak checkers see nothing lost.
DL::DisplayList& list_kept_to_exit() {
    static std::vector<std::unique_ptr<DL::DisplayList>>* const kept =
        new std::vector<std::unique_ptr<DL::DisplayList>>;
    kept->push_back(std::make_unique<DL::DisplayList>());
    return *kept->back();
}

}  // namespace

int run_render(Arguments& arguments) {
    ViewRequest request;
    long long workers = 0;
    if (!arguments.parse({"--size", "--workers"}, {2, 6}, {"--exact"}) ||
        !parse_view(arguments, 2, request) ||
        !arguments.integer_option("--workers", 0, 4, workers) ||
        !check_picture_name(arguments, arguments.word(1))) {
        return kUsageError;
    }
    PaintOptions options;
    options.workers = static_cast<int>(workers);
    options.exact = arguments.flag("--exact");
    DL::DisplayList& list = list_kept_to_exit();
#if defined(DLTOOL_HAVE_DXF)
    if (is_dxf_path(arguments.word(0))) {
        if (!read_drawing(arguments, list, arguments.word(0), &request)) {
            return kFailure;
        }
    } else
#endif
        if (!read_list_file(arguments, list, arguments.word(0))) {
        return kFailure;
    }
    const PictureSize size = show_view(list, request);
    return paint_picture(arguments, list, size, arguments.word(1), options) ? kSuccess : kFailure;
}

}  // namespace dltool
