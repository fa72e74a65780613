// dltool render: a list file painted into a picture.
#include "commands.h"
#include "input_file.h"
#include "painting.h"

namespace dltool {

int run_render(Arguments& arguments) {
    ViewRequest request;
    long long workers = 0;
    if (!arguments.parse({"--size", "--workers"}, {2, 6}) || !parse_view(arguments, 2, request) ||
        !arguments.integer_option("--workers", 0, 4, workers) ||
        !check_picture_name(arguments, arguments.word(1))) {
        return kUsageError;
    }
    DL::DisplayList list;
    if (!read_input(arguments, list, arguments.word(0), &request)) {
        return kFailure;
    }
    const PictureSize size = show_view(list, request);
    return paint_picture(arguments, list, size, arguments.word(1), static_cast<int>(workers))
               ? kSuccess
               : kFailure;
}

}  // namespace dltool
