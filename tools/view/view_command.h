// The viewer command of dltool.
#pragma once

namespace dltool {

// dltool view FILE [--port N]: serves the drawing in FILE to a browser on 127.0.0.1 until the
// tool is stopped. Answers the tool's exit status.
int run_view(int argc, char** argv);

}  // namespace dltool
