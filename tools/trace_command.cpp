// dltool trace: every device call that drawing a list file makes.
#include <cstdio>

#include "commands.h"
#include "dl/record/recording_device.h"
#include "dl/record/recording_text.h"
#include "input_file.h"
#include "tool_support.h"

namespace dltool {

// Draws a list onto a recording device instead of a screen and prints the calls it received. The
// list draws through the contexts of both recorders, so they are declared before it and outlive
// it.
int run_trace(Arguments& arguments) {
    DL::Bounds box;
    // Five words are the file and a box of four numbers; with one word the whole list is drawn.
    if (!arguments.parse({}, {1, 5}) || (arguments.count() == 5 && !arguments.box(1, box))) {
        return kUsageError;
    }
    DL::record::RecordingDevice device;
    DL::record::RecordingText text_service;
    DL::DisplayListSetup setup = sample_setup(device.context());
    setup.text_context = text_service.context();
    DL::DisplayList list(setup);
    if (!read_input(arguments, list, arguments.word(0))) {
        return kFailure;
    }
    if (arguments.count() == 5) {
        list.draw(box);
    } else {
        list.draw();
    }
    for (const DL::record::RecordedCall& call : device.calls()) {
        std::printf("%s\n", DL::record::to_string(call).c_str());
    }
    // Text calls follow all the device calls, so the output does not show how the two interleaved.
    for (const DL::record::RecordedTextCall& call : text_service.calls()) {
        std::printf("%s\n", DL::record::to_string(call).c_str());
    }
    // The totals go to stderr, leaving stdout to the trace alone.
    std::fprintf(stderr, "%zu calls, %zu to the text context\n", device.call_count(),
                 text_service.call_count());
    return kSuccess;
}

}  // namespace dltool
