// dltool render: a list file painted into a picture.
#include "commands.h"
#include "painting.h"
#include "tool_support.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#endif

namespace dltool {

// Turns a list file, or a DXF drawing where the importer is built in, into a picture file. The
// box, size, workers and picture name are checked before anything is read, so a mistyped option
// costs no long read.
int run_render(Arguments& arguments) {
    ViewRequest request;
    long long workers = 0;
    if (!arguments.parse({"--size", "--workers"}, {2, 6}) || !parse_view(arguments, 2, request) ||
        !arguments.integer_option("--workers", 0, 4, workers) ||
        !check_picture_name(arguments, arguments.word(1))) {
        return kUsageError;
    }
    DL::DisplayList list;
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
    // Must come before painting: paint_picture paints the list as it shows at that moment.
    const PictureSize size = show_view(list, request);
    return paint_picture(arguments, list, size, arguments.word(1), static_cast<int>(workers))
               ? kSuccess
               : kFailure;
}

}  // namespace dltool
