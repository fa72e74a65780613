// dltool make: a sample drawing written to a list file.
#include <cstdio>

#include "commands.h"
#include "tool_support.h"

namespace dltool {

// Builds a sample drawing in memory and writes it to the named file. The time printed covers both
// steps, and the count is what build_sample returned, not the number asked for.
int run_make(Arguments& arguments) {
    long long wanted = 200000;
    // The count is parsed just when a second word exists; otherwise 200000 stands.
    if (!arguments.parse({}, {1, 2}) ||
        (arguments.count() == 2 &&
         !arguments.integer(1, "the drawable count", 1, kMaxDrawables, wanted))) {
        return kUsageError;
    }
    const std::string& path = arguments.word(0);
    const auto start = Clock::now();
    DL::DisplayList list(sample_setup(nullptr));
    const std::size_t added = build_sample(list, static_cast<std::size_t>(wanted));
    if (!write_list_file(arguments, list, path)) {
        return kFailure;
    }
    std::printf("Wrote %zu drawables to %s in %.1f ms\n", added, path.c_str(),
                milliseconds_since(start));
    return kSuccess;
}

}  // namespace dltool
