// dltool view FILE [--port N]: the drawing in FILE shown in a browser.
#include "view_command.h"

#include <cstdio>
#include <string>

#if defined(DLTOOL_HAVE_VIEW)
#include "view_document.h"
#include "view_query.h"
#include "view_server.h"
#endif

namespace dltool {

namespace {

constexpr int kDefaultPort = 8080;

}  // namespace

// Returns 2 for a bad command line, 1 when the document cannot be opened, the port cannot be bound
// or serving fails, and 0 once serving ends normally.
int run_view(int argc, char** argv) {
#if defined(DLTOOL_HAVE_VIEW)
    std::string file;
    long long port = kDefaultPort;
    // Options and FILE may come in either order; a repeated --port overrides the earlier one.
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        // A --port with no word after it fails this test and ends up reported as an unexpected
        // argument.
        if (word == "--port" && i + 1 < argc) {
            if (!view::parse_integer(argv[++i], 0, 65535, port)) {
                std::fprintf(stderr,
                             "dltool view: --port must be a whole number from 0 to 65535, "
                             "not '%s'\n",
                             argv[i]);
                return 2;
            }
        } else if (file.empty() && !word.starts_with("--")) {
            file = word;
        } else {
            std::fprintf(stderr, "dltool view: unexpected argument '%s'\n", word.c_str());
            return 2;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: dltool view FILE [--port N]\n");
        return 2;
    }
    std::string error;
    const std::unique_ptr<view::ViewDocument> document = view::ViewDocument::open(file, error);
    if (!document) {
        std::fprintf(stderr, "dltool view: %s\n", error.c_str());
        return 1;
    }
    // The server keeps a reference to the document, so the document is declared first and
    // destroyed last.
    view::ViewServer server(*document);
    if (!server.bind(static_cast<int>(port))) {
        std::fprintf(stderr, "dltool view: cannot listen on 127.0.0.1 port %lld\n", port);
        return 1;
    }
    // Prints the port actually bound: with --port 0 the system picks one, and `port` would still
    // be 0.
    std::printf("Showing %s at http://127.0.0.1:%d/ (Ctrl-C stops)\n", file.c_str(), server.port());
    // serve() blocks, so without the flush a piped stdout could hold the address back.
    std::fflush(stdout);
    return server.serve() ? 0 : 1;
#else
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "dltool: built without the viewer (it needs Cairo and cpp-httplib)\n");
    return 1;
#endif
}

}  // namespace dltool
