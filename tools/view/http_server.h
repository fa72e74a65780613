// The viewer's HTTP/1.1 server: one thread waits on every connection at once and reads each
// request's head under a deadline; complete requests go to a fixed set of workers. A client
// that sends slowly, sends too much or never reads ties up no worker for long, so the others
// are answered meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dltool::view {

// How much the server takes on at once, and how long it waits for a client.
struct ServerLimits {
    // Requests handled at the same time: the views, picks and figures being answered.
    int workers = 8;
    // Connections open at once; past that the server leaves new ones in the system's listen
    // queue until one closes.
    int connections = 256;
    // From a request's first byte to its head having arrived whole: a client sending its
    // headers byte by byte is cut off after this.
    int head_milliseconds = 5000;
    // A connection without a new request (a new one, or one kept alive) is closed after this.
    int idle_milliseconds = 2000;
    // The longest an answer may take to be written to a client that does not read.
    int write_milliseconds = 5000;
};

// A request's parameters by name, decoded (a name may come twice).
using Params = std::multimap<std::string, std::string>;

struct HttpRequest {
    std::string method;
    std::string path;  // as sent, not decoded: routes match it exactly
    Params params;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

    // The value of the header `name` (lower case), or empty; `present` tells the difference.
    std::string header(std::string_view name, bool* present = nullptr) const;
    // How many times the header `name` was given.
    int header_count(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false;  // the connection closes after this answer
};

class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    HttpServer(Handler handler, const ServerLimits& limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1 at `port` (0: a free port of the system's choice); false when the port
    // cannot be had.
    bool bind(int port);
    int port() const { return m_port; }
    // Serves until stop(); false when nothing was bound or stop() came first.
    bool serve();
    // Ends serve() from any thread, also one that has not begun yet.
    void stop();

    struct Connection;

private:
    class Workers;

    void accept_all();
    // Reads what the connection has; false when it closed or sent what is refused.
    bool read_from(Connection& connection);
    // Hands a complete request of the connection to the workers; false when there is none yet.
    bool dispatch_ready(std::unique_ptr<Connection>& connection);
    void give_back(std::unique_ptr<Connection> connection);
    void take_back_returned();
    void wake();

    Handler m_handler;
    ServerLimits m_limits;
    int m_listener = -1;
    int m_wake = -1;  // an eventfd: workers and stop() wake the waiting thread through it
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::vector<std::unique_ptr<Connection>> m_reading;  // the waiting thread's own
    std::unique_ptr<Workers> m_workers;
};

}  // namespace dltool::view
