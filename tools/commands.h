// The commands of dltool. Each takes its own words and answers the tool's exit status
// (arguments.h).
#pragma once

#include "arguments.h"

namespace dltool {

int run_demo(Arguments& arguments);
int run_make(Arguments& arguments);
int run_render(Arguments& arguments);
int run_pick(Arguments& arguments);
int run_stats(Arguments& arguments);
int run_dump(Arguments& arguments);
int run_trace(Arguments& arguments);
int run_view(Arguments& arguments);

}  // namespace dltool
