// The viewer's HTTP server on cpp-httplib.
#include "view_server.h"

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "view_page.h"
#include "view_query.h"

namespace dltool::view {

namespace {

// The longest body a request may carry: no route takes one.
constexpr std::size_t kMaxRequestBody = 1024;
// Pixels around a click that a pick looks at, and drawables a box pick lists one by one (the
// rest are counted by class).
constexpr int kMaxPickTolerance = 32;
constexpr int kMaxListedPicks = 500;
// Beyond any drawing's count of layers, within what an index of the page can be.
constexpr long long kMaxLayerIndex = 1'000'000;
// Seconds an idle keep-alive connection is kept, and a read or write may take.
constexpr int kKeepAliveSeconds = 2;
constexpr int kTransferSeconds = 5;

// A fixed set of workers over a bounded queue of accepted connections. When the queue is full
// the accepting thread waits for room, so the server never holds more than workers + waiting
// connections and the system's listen queue takes the rest.
class BoundedTaskQueue : public httplib::TaskQueue {
public:
    BoundedTaskQueue(int workers, int waiting)
        : m_limit(static_cast<std::size_t>(waiting > 0 ? waiting : 1)) {
        for (int i = 0; i < (workers > 0 ? workers : 1); ++i) {
            m_threads.emplace_back([this] { work(); });
        }
    }
    ~BoundedTaskQueue() override = default;

    void enqueue(std::function<void()> job) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_jobs.size() < m_limit || m_stopping; });
        m_jobs.push_back(std::move(job));
        m_ready.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        m_room.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

private:
    // Runs jobs until shutdown, finishing those already queued.
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
                if (m_jobs.empty()) {
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            m_room.notify_one();
            job();
        }
    }

    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_ready;  // a job is queued, or the queue stops
    std::condition_variable m_room;   // a job left the queue
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

// What the refusals that httplib makes itself mean.
const char* reason_phrase(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 404:
            return "no such page: the viewer serves only its own routes";
        case 413:
            return "the request carries more than the viewer takes";
        case 414:
            return "the request's address is too long";
        default:
            return "the request was refused";
    }
}

void refuse(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// A request that carries a body: no route takes one.
bool carries_body(const httplib::Request& request) {
    const std::string length = request.get_header_value("Content-Length");
    return (!length.empty() && length != "0") || request.has_header("Transfer-Encoding");
}

}  // namespace

ViewServer::ViewServer(ViewDocument& document, const ServerLimits& limits)
    : m_document(document), m_http(std::make_unique<httplib::Server>()) {
    m_http->new_task_queue = [limits] {
        return new BoundedTaskQueue(limits.workers, limits.waiting);
    };
    // httplib's default lets a second server share the port (SO_REUSEPORT), and the system
    // would then hand each connection to either drawing. Only a port left in TIME_WAIT by an
    // earlier run may be taken again.
    m_http->set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Answers go out at once, not held back for an acknowledgement (40 ms a view on loopback).
    m_http->set_tcp_nodelay(true);
    m_http->set_payload_max_length(kMaxRequestBody);
    m_http->set_keep_alive_timeout(kKeepAliveSeconds);
    m_http->set_read_timeout(kTransferSeconds, 0);
    m_http->set_write_timeout(kTransferSeconds, 0);
    // Every refusal says what it is, also those httplib makes itself (an unknown path).
    const httplib::Server::Handler explain = [](const httplib::Request&,
                                                httplib::Response& response) {
        if (response.body.empty()) {
            response.set_content(std::string(reason_phrase(response.status)) + "\n",
                                 "text/plain; charset=utf-8");
        }
    };
    m_http->set_error_handler(explain);
    // Every request is answered here, by an exact look-up of its method and path, before
    // httplib would read a body or match its own routes.
    m_http->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            dispatch(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
    add_routes();
}

ViewServer::~ViewServer() = default;

void ViewServer::dispatch(const httplib::Request& request, httplib::Response& response) const {
    if (carries_body(request)) {
        response.set_header("Connection", "close");
        return refuse(response, 413, "the viewer takes no request body");
    }
    const Route* same_path = nullptr;
    for (const Route& route : m_routes) {
        if (route.path == request.path) {
            if (route.method == request.method) {
                return route.handle(request, response);
            }
            same_path = &route;
        }
    }
    if (same_path) {
        response.set_header("Allow", same_path->method);
        return refuse(response, 405, request.method + " is not served at " + request.path);
    }
    response.status = 404;
}

void ViewServer::add_routes() {
    for (std::size_t i = 0; i < kPageFileCount; ++i) {
        const PageFile& file = kPageFiles[i];
        const Handler serve_file = [&file](const httplib::Request& request,
                                           httplib::Response& response) {
            if (!request.params.empty()) {
                return refuse(response, 400, "the page's files take no parameters");
            }
            response.set_content(file.body.data(), file.body.size(), file.type);
        };
        m_routes.push_back({"GET", file.path, serve_file});
        if (std::string(file.path) == "/index.html") {
            m_routes.push_back({"GET", "/", serve_file});
        }
    }

    add_route("/figures", &ViewServer::serve_figures);
    add_route("/view.png", &ViewServer::serve_view);
    add_route("/pick", &ViewServer::serve_pick);
    add_route("/pick-box", &ViewServer::serve_pick_box);
    add_route("/layer", &ViewServer::serve_layer, "POST");
}

void ViewServer::add_route(const char* path, Serve answer, const char* method) {
    m_routes.push_back(
        {method, path,
         [this, answer](const httplib::Request& request, httplib::Response& response) {
             (this->*answer)(request, response);
         }});
}

void ViewServer::serve_layer(const httplib::Request& request, httplib::Response& response) {
    QueryReader query(request.params);
    long long index = 0;
    int visible = 0;
    const bool read = query.only({"index", "visible"}) &&
                      query.integer("index", 0LL, kMaxLayerIndex, index) &&
                      query.integer("visible", 0, 1, visible);
    if (!read) {
        return refuse(response, 400, query.error());
    }
    if (!m_document.set_layer_visible(static_cast<std::size_t>(index), visible == 1)) {
        return refuse(response, 404, "the drawing has no layer " + std::to_string(index));
    }
    response.set_header("Cache-Control", "no-store");
    response.set_content("{\"ok\": true}", "application/json");
}

void ViewServer::serve_figures(const httplib::Request& request, httplib::Response& response) {
    QueryReader query(request.params);
    if (!query.only({})) {
        return refuse(response, 400, query.error());
    }
    response.set_header("Cache-Control", "no-store");
    response.set_content(m_document.figures_json(), "application/json");
}

void ViewServer::serve_pick(const httplib::Request& request, httplib::Response& response) {
    QueryReader query(request.params);
    ViewBox view;
    int x = 0;
    int y = 0;
    int tolerance = 0;
    const bool read = query.only({"x0", "y0", "x1", "y1", "w", "h", "x", "y", "tolerance"}) &&
                      query.view(view) && query.integer("x", 0, view.width - 1, x) &&
                      query.integer("y", 0, view.height - 1, y) &&
                      query.integer("tolerance", 0, kMaxPickTolerance, tolerance);
    if (!read) {
        return refuse(response, 400, query.error());
    }
    response.set_header("Cache-Control", "no-store");
    response.set_content(m_document.pick_json(view, x, y, tolerance), "application/json");
}

void ViewServer::serve_pick_box(const httplib::Request& request, httplib::Response& response) {
    QueryReader query(request.params);
    ViewBox view;
    DL::BoundsTemplate<DL::Coord> box;
    int listed = 0;
    const bool read =
        query.only({"x0", "y0", "x1", "y1", "w", "h", "bx0", "by0", "bx1", "by1", "limit"}) &&
        query.view(view) && query.integer("bx0", 0, view.width - 1, box.min.x) &&
        query.integer("by0", 0, view.height - 1, box.min.y) &&
        query.integer("bx1", box.min.x, view.width - 1, box.max.x) &&
        query.integer("by1", box.min.y, view.height - 1, box.max.y) &&
        query.integer("limit", 1, kMaxListedPicks, listed);
    if (!read) {
        return refuse(response, 400, query.error());
    }
    response.set_header("Cache-Control", "no-store");
    response.set_content(m_document.pick_box_json(view, box, listed), "application/json");
}

void ViewServer::serve_view(const httplib::Request& request, httplib::Response& response) {
    QueryReader query(request.params);
    ViewBox view;
    if (!query.only({"x0", "y0", "x1", "y1", "w", "h"}) || !query.view(view)) {
        return refuse(response, 400, query.error());
    }
    std::vector<unsigned char> png;
    DrawFigures figures;
    switch (m_document.render(view, png, figures)) {
        case RenderOutcome::superseded:
            return refuse(response, 409, "a newer view was asked for");
        case RenderOutcome::failed:
            return refuse(response, 503, "the view could not be drawn (memory)");
        case RenderOutcome::drawn:
            break;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Draw-Milliseconds", std::to_string(figures.milliseconds));
    response.set_header("X-Device-Calls", std::to_string(figures.device_calls));
    response.set_content(reinterpret_cast<const char*>(png.data()), png.size(), "image/png");
}

bool ViewServer::bind(int port) {
    if (port == 0) {
        m_port = m_http->bind_to_any_port("127.0.0.1");
        return m_port > 0;
    }
    if (!m_http->bind_to_port("127.0.0.1", port)) {
        return false;
    }
    m_port = port;
    return true;
}

bool ViewServer::serve() {
    m_serving = true;
    const bool served = m_port > 0 && !m_stopRequested && m_http->listen_after_bind();
    m_serving = false;
    return served;
}

void ViewServer::stop() {
    m_stopRequested = true;
    // httplib's stop() only ends a server that listens already.
    while (m_serving && !m_http->is_running()) {
        std::this_thread::yield();
    }
    m_http->stop();
}

}  // namespace dltool::view
