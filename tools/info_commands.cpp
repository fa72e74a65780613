// dltool stats and dump: what a list file holds.
#include <iostream>

#include "commands.h"
#include "input_file.h"
#include "tool_support.h"
#include "tree_report.h"

namespace dltool {

int run_stats(Arguments& arguments) {
    if (!arguments.parse({}, {1})) {
        return kUsageError;
    }
    DL::DisplayList list(sample_setup(nullptr));
    // No view request is passed, as nothing is painted. A failed read has already printed its
    // message, so only the exit code is left to give.
    if (!read_input(arguments, list, arguments.word(0))) {
        return kFailure;
    }
    print_stats(list);
    return kSuccess;
}

int run_dump(Arguments& arguments) {
    if (!arguments.parse({}, {1})) {
        return kUsageError;
    }
    DL::DisplayList list(sample_setup(nullptr));
    if (!read_input(arguments, list, arguments.word(0))) {
        return kFailure;
    }
    // The counters start at zero and are filled by dump while it prints the tree, so the summary
    // line has to come after it.
    DL::DisplayListDebug debug{};
    list.dump(std::cout, debug);
    std::cout << debug.groups << " groups, " << debug.drawables << " drawables, "
              << debug.group_bytes << " bytes of groups, " << debug.drawable_bytes
              << " bytes of drawables, " << debug.overhead_bytes << " bytes of overhead\n";
    return kSuccess;
}

}  // namespace dltool
