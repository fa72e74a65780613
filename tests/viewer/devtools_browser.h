// A headless Chromium driven through the DevTools protocol over a pipe (--remote-debugging-pipe:
// JSON messages, each ended by a NUL byte, on the browser's descriptors 3 and 4), so that the
// viewer's browser test needs nothing but the system's Chromium.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace viewtest {

// The Chromium to drive: $DL_CHROMIUM when set, else chromium or chromium-browser on PATH.
// Empty when there is none.
std::string find_chromium();

// One browser with one page, of a fixed size in CSS pixels. Every call answers within its
// time-out (a browser that stops answering fails the call, it never hangs the test).
class DevToolsBrowser {
public:
    // Starts `executable` headless with a fresh profile in `profile_dir` (emptied first) and
    // opens a blank page of `width` x `height`. Null, with `error` telling why, on failure.
    static std::unique_ptr<DevToolsBrowser> launch(const std::string& executable,
                                                   const std::string& profile_dir, int width,
                                                   int height, std::string& error);
    // Closes the browser and waits for it; ends it when it does not close.
    ~DevToolsBrowser();
    DevToolsBrowser(const DevToolsBrowser&) = delete;
    DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

    // A command to the page; its result, or a null value with error() telling why.
    nlohmann::json page(const std::string& method, const nlohmann::json& params = {});
    // Loads `url` and waits until the document has loaded.
    bool navigate(const std::string& url);
    // The value of a JavaScript expression in the page, promises awaited; null on an
    // exception (error() holds it).
    nlohmann::json evaluate(const std::string& expression);
    // Waits, in the page, until `condition` (a JavaScript expression) is true; false when it
    // is not within `timeout`.
    bool wait_for(const std::string& condition,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Mouse and key input at CSS pixel (x, y) of the page. `modifiers`: 2 for ctrl, 8 for
    // shift. `button` is "left", "middle" or "right"; `buttons` the mask of those held down.
    bool mouse(const char* type, double x, double y, int buttons, int modifiers = 0,
               const char* button = "left", int clicks = 1);
    bool drag(double x0, double y0, double x1, double y1, int modifiers = 0,
              const char* button = "left");
    bool click(double x, double y);
    bool double_click(double x, double y);
    bool wheel(double x, double y, double delta_y, double delta_x = 0, int modifiers = 0);
    // Touch input: `type` is touchStart, touchMove or touchEnd, with the points touching the
    // page (CSS pixels; none for touchEnd).
    bool touch(const char* type, const std::vector<std::pair<double, double>>& points);
    bool key(const std::string& key, const std::string& code, int key_code);
    // Writes a PNG of the page to `path`.
    bool screenshot(const std::string& path);

    const std::string& error() const { return m_error; }

private:
    DevToolsBrowser() = default;
    nlohmann::json send(const std::string& method, const nlohmann::json& params,
                        const std::string& session);
    bool write_message(const std::string& text);
    bool read_message(nlohmann::json& message, std::chrono::steady_clock::time_point deadline);
    bool fail(std::string reason);

    pid_t m_pid = -1;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    int m_nextId = 1;
    std::string m_session;  // the page's session
    std::string m_buffer;   // bytes read past the last whole message
    std::string m_error;
};

}  // namespace viewtest
