// dltool view FILE [--port N]: the drawing in FILE (a list file or a DXF drawing) shown in a
// browser.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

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

// For as long as it lives, Ctrl-C (SIGINT) and SIGTERM stop the server instead of ending the
// process, so that the tool ends with its own status. Made before the server's threads start:
// they inherit the blocked signals, and only this one waits for them.
class StopOnSignals {
public:
    explicit StopOnSignals(view::ViewServer& server) {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        m_waiter = std::thread([this, &server] {
            int signal = 0;
            sigwait(&m_signals, &signal);
            if (!m_ending) {
                server.stop();
            }
        });
    }
    // The signals stay blocked: a second Ctrl-C while the server closes does not cut it short.
    ~StopOnSignals() {
        m_ending = true;
        pthread_kill(m_waiter.native_handle(), SIGTERM);
        m_waiter.join();
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    sigset_t m_signals{};
    std::atomic<bool> m_ending{false};
    std::thread m_waiter;
};

}  // namespace

int run_view(Arguments& arguments) {
    long long port = kDefaultPort;
    if (!arguments.parse({"--port"}, {1}) || !arguments.integer_option("--port", 0, 65535, port)) {
        return kUsageError;
    }
    const std::string& path = arguments.word(0);
    std::unique_ptr<view::ViewDocument> document = view::open_for_view(arguments, path);
    const bool opened = document != nullptr;
    // A file that cannot be opened is said on the page too, where the drawing would be.
    const std::string reason =
        opened ? std::string() : view::cannot_open_reason(path, arguments.last_failure());
    if (!opened) {
        document = view::empty_for_view(path);
    }
    view::ViewServer server(*document);
    if (!opened) {
        server.refuse_drawing(printable(view::view_name(path)), reason);
    }
    if (!server.bind(static_cast<int>(port))) {
        arguments.fail("cannot listen on 127.0.0.1 port " + std::to_string(port) +
                       " (is it taken?)");
        return kFailure;
    }
    const std::string shown = printable(path);
    if (opened) {
        std::printf("Showing %s at http://127.0.0.1:%d/ (Ctrl-C stops)\n", shown.c_str(),
                    server.port());
    } else {
        std::printf("Cannot show %s; the page at http://127.0.0.1:%d/ says why (Ctrl-C stops)\n",
                    shown.c_str(), server.port());
    }
    std::fflush(stdout);
    const StopOnSignals stop_on_signals(server);
    return server.serve() && opened ? kSuccess : kFailure;
}

#else

int run_view(Arguments& arguments) {
    arguments.fail("this dltool was built without the viewer (it needs Cairo)");
    return kFailure;
}

#endif

}  // namespace dltool
