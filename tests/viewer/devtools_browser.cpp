// Driving headless Chromium over the DevTools pipe.
#include "devtools_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace viewtest {

namespace {

using Clock = std::chrono::steady_clock;

// One deadline covers the whole wait for an answer, however many events are read meanwhile. It has
// to stay above the time-out given to wait_for (20 s by default), so that the page's own "false"
// arrives before the command gives up.
constexpr auto kCommandTimeout = std::chrono::seconds(30);
constexpr auto kCloseTimeout = std::chrono::seconds(10);

bool is_executable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// Each character adds six bits, and a byte is taken off the top whenever eight or more are held.
// "TWFu" has the values 19, 22, 5 and 46; after the second, 19 * 64 + 22 = 1238 is held in 12
// bits, and 1238 >> 4 = 77 is 'M'. The whole gives "Man".
std::string base64_decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string out;
    unsigned bits = 0;
    int held = 0;
    for (char c : text) {
        const int v = value(c);
        // The padding '=' has no value and is passed over. For "TQ==" one byte comes out and the
        // four bits left in `held` are dropped at the end.
        if (v < 0) {
            continue;
        }
        // Bits already written out stay above the held ones and fall off the top in time, which is
        // well defined for an unsigned number. At most 12 low bits still matter, and the mask
        // below removes the rest.
        bits = (bits << 6) | static_cast<unsigned>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFFu);
        }
    }
    return out;
}

// Moves `fd` to exactly `target` in the child, whatever descriptors the pipes got.
void move_descriptor(int fd, int target) {
    if (fd != target) {
        dup2(fd, target);
    }
    // execv closes descriptors marked close-on-exec. dup2 clears that mark on its copy, but a
    // descriptor already at `target` is not copied and would keep it.
    fcntl(target, F_SETFD, 0);
}

}  // namespace

std::string find_chromium() {
    // A setting that cannot be run gives an empty result instead of falling back to PATH, so
    // another Chromium is not used in its place unnoticed.
    if (const char* setting = std::getenv("DL_CHROMIUM")) {
        return is_executable(setting) ? setting : "";
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::string candidate = folder + "/" + name;
            if (is_executable(candidate)) {
                return candidate;
            }
        }
    }
    return "";
}

std::unique_ptr<DevToolsBrowser> DevToolsBrowser::launch(const std::string& executable,
                                                         const std::string& profile_dir, int width,
                                                         int height, std::string& error) {
    // A browser that ends early must fail the next write, not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::error_code ignored;
    // The folder goes with all it holds, so the caller must name one used for nothing else. The
    // overloads with an error code report failure without throwing.
    std::filesystem::remove_all(profile_dir, ignored);
    std::filesystem::create_directories(profile_dir, ignored);
    int to_browser[2];
    int from_browser[2];
    // Close-on-exec keeps the browser from inheriting the test's ends of the pipes. If it held a
    // copy of them, neither side would see the other close.
    if (pipe2(to_browser, O_CLOEXEC) != 0 || pipe2(from_browser, O_CLOEXEC) != 0) {
        error = std::string("no pipe: ") + std::strerror(errno);
        return nullptr;
    }
    std::vector<std::string> words = {
        executable,
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--hide-scrollbars",
        "--mute-audio",
        "--remote-debugging-pipe",
        "--user-data-dir=" + profile_dir,
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
    };
    // Chromium's sandbox refuses to start as root; a user's run keeps it.
    if (geteuid() == 0) {
        words.push_back("--no-sandbox");
    }
    words.push_back("about:blank");
    std::vector<char*> argv;
    // The pointers lead into `words`, which must not grow or change from here until execv has used
    // them.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Built before the fork, as the argument list is, so that the child allocates nothing before
    // execv.
    const std::string log = profile_dir + "/chromium.log";

    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("no process: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        // The browser reads commands on 3 and writes answers on 4.
        const int in = fcntl(to_browser[0], F_DUPFD, 10);
        // Both ends are first copied to 10 or above. A pipe may itself have been given 3 or 4, and
        // moving one end straight to its place could then overwrite the other before it was moved.
        const int out = fcntl(from_browser[1], F_DUPFD, 10);
        move_descriptor(in, 3);
        move_descriptor(out, 4);
        const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log_fd >= 0) {
            dup2(log_fd, 1);
            dup2(log_fd, 2);
        }
        execv(executable.c_str(), argv.data());
        // Reached only when execv failed. _exit leaves out the exit handlers and stream buffers
        // copied from the test; the parent learns of it through the closed pipe.
        _exit(127);
    }
    // The child has its own copies. Were the parent to keep the writing end of `from_browser`, its
    // reads would not see the end of the pipe when the browser dies.
    close(to_browser[0]);
    close(from_browser[1]);
    // From here the object owns the process and both descriptors, so a plain return of null below
    // closes the browser through the destructor.
    std::unique_ptr<DevToolsBrowser> browser(new DevToolsBrowser());
    browser->m_pid = pid;
    browser->m_toBrowser = to_browser[1];
    browser->m_fromBrowser = from_browser[0];

    const nlohmann::json target =
        browser->send("Target.createTarget", {{"url", "about:blank"}}, "");
    // A null target is passed on, so one check below covers both commands. With `flatten`, the
    // page's messages travel on this same pipe, marked by their session id.
    const nlohmann::json attached =
        target.is_null() ? target
                         : browser->send("Target.attachToTarget",
                                         {{"targetId", target["targetId"]}, {"flatten", true}}, "");
    if (attached.is_null()) {
        error = "the browser does not answer: " + browser->error() + " (see " + log + ")";
        return nullptr;
    }
    // Must be set before the first page(), which sends this id along with its command.
    browser->m_session = attached["sessionId"];
    // The override fixes the page's own size, whatever room the window leaves it, and the factor
    // of 1 makes one canvas pixel of one CSS pixel.
    const bool ready = !browser->page("Page.enable").is_null() &&
                       !browser
                            ->page("Emulation.setDeviceMetricsOverride", {{"width", width},
                                                                          {"height", height},
                                                                          {"deviceScaleFactor", 1},
                                                                          {"mobile", false}})
                            .is_null();
    if (!ready) {
        error = "the page does not answer: " + browser->error();
        return nullptr;
    }
    return browser;
}

DevToolsBrowser::~DevToolsBrowser() {
    if (m_pid > 0) {
        // The browser closes its end of the pipe as it ends; one that does not is ended.
        const bool asked = write_message(R"({"id": 0, "method": "Browser.close"})");
        const auto deadline = Clock::now() + kCloseTimeout;
        nlohmann::json message;
        // Answers and events still on their way are read and dropped until the pipe closes or the
        // deadline passes.
        while (asked && read_message(message, deadline)) {
        }
        int status = 0;
        // With WNOHANG, 0 means that the browser still runs; it is killed only if the deadline has
        // passed as well.
        if (waitpid(m_pid, &status, WNOHANG) == 0 && Clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
        }
        waitpid(m_pid, &status, 0);
    }
    // Both descriptors start at -1, so an object that never got its pipes closes nothing.
    if (m_toBrowser >= 0) {
        close(m_toBrowser);
    }
    if (m_fromBrowser >= 0) {
        close(m_fromBrowser);
    }
}

// The constant false lets callers write `return fail(...)` or `ok || fail(...)`. A later success
// does not clear the text, so error() has a meaning only right after a failure.
bool DevToolsBrowser::fail(std::string reason) {
    m_error = std::move(reason);
    return false;
}

// The NUL ends the message. It cannot occur earlier, because JSON text holds a zero character as
// an escape. A pipe may take only part of a long message, hence the loop.
bool DevToolsBrowser::write_message(const std::string& text) {
    std::string message = text;
    message += '\0';
    std::size_t written = 0;
    while (written < message.size()) {
        const ssize_t n = write(m_toBrowser, message.data() + written, message.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail(std::string("writing to the browser: ") + std::strerror(errno));
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool DevToolsBrowser::read_message(nlohmann::json& message, Clock::time_point deadline) {
    for (;;) {
        // The buffer is looked at before the pipe, as one read may bring several messages. From
        // {"id":1} NUL {"id":2} NUL the first call takes nine bytes, and the next answers without
        // reading.
        const std::size_t end = m_buffer.find('\0');
        if (end != std::string::npos) {
            message = nlohmann::json::parse(m_buffer.substr(0, end), nullptr, false);
            // Taken out before the parse result is judged, so that a bad message is not met again
            // by the next call.
            m_buffer.erase(0, end + 1);
            return !message.is_discarded() || fail("the browser sent no JSON");
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return fail("the browser did not answer in time");
        }
        pollfd watch{m_fromBrowser, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Nothing came in time; the deadline check at the top of the loop then reports it.
        if (ready <= 0) {
            continue;
        }
        char chunk[65536];
        const ssize_t n = read(m_fromBrowser, chunk, sizeof chunk);
        if (n <= 0) {
            return fail("the browser closed its pipe");
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

nlohmann::json DevToolsBrowser::send(const std::string& method, const nlohmann::json& params,
                                     const std::string& session) {
    // Each command gets a fresh number, so a late answer to one that timed out cannot be taken for
    // the answer to this one.
    const int id = m_nextId++;
    nlohmann::json command = {{"id", id},
                              {"method", method},
                              {"params", params.is_null() ? nlohmann::json::object() : params}};
    if (!session.empty()) {
        command["sessionId"] = session;
    }
    if (!write_message(command.dump())) {
        return nullptr;
    }
    const auto deadline = Clock::now() + kCommandTimeout;
    nlohmann::json message;
    while (read_message(message, deadline)) {
        if (!message.contains("id") || message["id"] != id) {
            continue;  // an event, or the answer to another command
        }
        if (message.contains("error")) {
            fail(method + ": " + message["error"].dump());
            return nullptr;
        }
        // A command without a result gives an empty object, which keeps null for failure alone.
        return message.contains("result") ? message["result"] : nlohmann::json::object();
    }
    return nullptr;
}

nlohmann::json DevToolsBrowser::page(const std::string& method, const nlohmann::json& params) {
    return send(method, params, m_session);
}

bool DevToolsBrowser::navigate(const std::string& url) {
    return !page("Page.navigate", {{"url", url}}).is_null() &&
           wait_for("document.readyState === 'complete'");
}

nlohmann::json DevToolsBrowser::evaluate(const std::string& expression) {
    const nlohmann::json result =
        page("Runtime.evaluate",
             {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    if (result.is_null()) {
        return nullptr;
    }
    // An exception in the page still comes as a successful answer to the command, so it has to be
    // looked for here.
    if (result.contains("exceptionDetails")) {
        fail("in the page: " + result["exceptionDetails"].dump());
        return nullptr;
    }
    // An expression without a value, such as undefined, also gives null. Scripts run for their
    // effect therefore end in `true` where the caller checks them.
    return result["result"].value("value", nlohmann::json());
}

bool DevToolsBrowser::wait_for(const std::string& condition, std::chrono::milliseconds timeout) {
    // The page polls on its own clock; the test waits for its answer.
    const std::string script =
        "new Promise((resolve) => { const start = performance.now(); const check = () => { "
        "let ok = false; try { ok = !!(" +
        condition +
        "); } catch (e) { ok = false; } "
        "if (ok) resolve(true); else if (performance.now() - start > " +
        std::to_string(timeout.count()) +
        ") resolve(false); else setTimeout(check, 20); }; check(); })";
    // A condition that throws counts as not yet true, so a test may ask for a name that the page
    // has yet to define.
    const nlohmann::json value = evaluate(script);
    return value.is_boolean() && value.get<bool>() ? true : fail("not within time: " + condition);
}

bool DevToolsBrowser::mouse(const char* type, double x, double y, int buttons, int modifiers,
                            const char* button, int clicks) {
    const bool moved = std::string(type) == "mouseMoved";
    // A move with no button held is a plain hover and names no button; a move with one held keeps
    // its name, as part of a drag.
    nlohmann::json params = {{"type", type},
                             {"x", x},
                             {"y", y},
                             {"button", moved && buttons == 0 ? "none" : button},
                             {"buttons", buttons},
                             {"modifiers", modifiers},
                             {"clickCount", clicks}};
    return !page("Input.dispatchMouseEvent", params).is_null();
}

namespace {

// The mask of buttons held down for a button's name.
int buttons_of(const char* button) {
    const std::string name = button;
    return name == "right" ? 2 : name == "middle" ? 4 : 1;
}

}  // namespace

bool DevToolsBrowser::drag(double x0, double y0, double x1, double y1, int modifiers,
                           const char* button) {
    constexpr int kSteps = 10;
    const int held = buttons_of(button);
    bool ok = mouse("mouseMoved", x0, y0, 0, modifiers) &&
              mouse("mousePressed", x0, y0, held, modifiers, button);
    for (int i = 1; ok && i <= kSteps; ++i) {
        // The last step, i = 10, lands on (x1, y1) itself, so the release below happens where the
        // pointer already is. From 0 to 120 the moves go to 12, 24 and on to 120.
        ok = mouse("mouseMoved", x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps, held,
                   modifiers, button);
    }
    return ok && mouse("mouseReleased", x1, y1, 0, modifiers, button);
}

bool DevToolsBrowser::click(double x, double y) {
    return mouse("mouseMoved", x, y, 0) && mouse("mousePressed", x, y, 1) &&
           mouse("mouseReleased", x, y, 0);
}

bool DevToolsBrowser::double_click(double x, double y) {
    // The first press and release carry the click count 1 and the second pair 2, which is what
    // makes Chromium report a double click.
    return click(x, y) && mouse("mousePressed", x, y, 1, 0, "left", 2) &&
           mouse("mouseReleased", x, y, 0, 0, "left", 2);
}

bool DevToolsBrowser::wheel(double x, double y, double delta_y, double delta_x, int modifiers) {
    return !page("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                              {"x", x},
                                              {"y", y},
                                              {"deltaX", delta_x},
                                              {"deltaY", delta_y},
                                              {"modifiers", modifiers}})
                .is_null();
}

bool DevToolsBrowser::touch(const char* type,
                            const std::vector<std::pair<double, double>>& points) {
    // An explicit array, so that no points at all are sent as [] and not as null. A point's index
    // is its id: a finger must keep its place in the list from call to call.
    nlohmann::json touching = nlohmann::json::array();
    for (std::size_t i = 0; i < points.size(); ++i) {
        touching.push_back({{"x", points[i].first}, {"y", points[i].second}, {"id", i}});
    }
    return !page("Input.dispatchTouchEvent", {{"type", type}, {"touchPoints", touching}}).is_null();
}

bool DevToolsBrowser::key(const std::string& key, const std::string& code, int key_code) {
    // No text is sent with the key, so this drives key handlers but types nothing; the tests type
    // with Input.insertText.
    const nlohmann::json down = {
        {"type", "keyDown"}, {"key", key}, {"code", code}, {"windowsVirtualKeyCode", key_code}};
    nlohmann::json up = down;
    up["type"] = "keyUp";
    return !page("Input.dispatchKeyEvent", down).is_null() &&
           !page("Input.dispatchKeyEvent", up).is_null();
}

bool DevToolsBrowser::screenshot(const std::string& path) {
    const nlohmann::json shot = page("Page.captureScreenshot", {{"format", "png"}});
    if (shot.is_null() || !shot.contains("data")) {
        return false;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = base64_decode(shot["data"].get<std::string>());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened leaves the stream failed, so this one check covers opening
    // and writing.
    return static_cast<bool>(out) || fail("cannot write " + path);
}

}  // namespace viewtest
