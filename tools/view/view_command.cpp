// dltool view FILE [--port N]: the drawing in FILE (a list file or a DXF drawing) shown in a
// browser.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "tool_support.h"
#if defined(DLTOOL_HAVE_VIEW)
#include "view_open.h"
#include "view_server.h"
#endif

namespace dltool {

#if defined(DLTOOL_HAVE_VIEW)

namespace {

constexpr long long kDefaultPort = 8080;

}  // namespace

int run_view(Arguments& arguments) {
    long long port = kDefaultPort;
    if (!arguments.parse({"--port"}, {1}) || !arguments.integer_option("--port", 0, 65535, port)) {
        return kUsageError;
    }
    const std::string& path = arguments.word(0);
    const std::unique_ptr<view::ViewDocument> document = view::open_for_view(arguments, path);
    if (!document) {
        return kFailure;
    }
    view::ViewServer server(*document);
    if (!server.bind(static_cast<int>(port))) {
        arguments.fail("cannot listen on 127.0.0.1 port " + std::to_string(port) +
                       " (is it taken?)");
        return kFailure;
    }
    std::printf("Showing %s at http://127.0.0.1:%d/ (Ctrl-C stops)\n", path.c_str(), server.port());
    std::fflush(stdout);
    return server.serve() ? kSuccess : kFailure;
}

#else

int run_view(Arguments& arguments) {
    arguments.fail("this dltool was built without the viewer (it needs Cairo)");
    return kFailure;
}

#endif

}  // namespace dltool
