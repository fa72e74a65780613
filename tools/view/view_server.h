// `dltool view`'s HTTP server: the page and the views, picks and figures it asks for.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "view_document.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace dltool::view {

// How much the server takes on at once.
struct ServerLimits {
    // Requests handled at the same time. More than the six connections a browser opens to
    // one server, so that a page's idle keep-alive connections never hold up its next view.
    int workers = 8;
    // Accepted connections waiting for a worker; past that the server stops accepting until
    // one is free and the system's listen queue takes the rest.
    int waiting = 16;
};

// Serves one document on 127.0.0.1 only: the page's own files, and the routes
//   GET  /view.png?VIEW              the view as a PNG (409 when a newer view stopped it);
//                                    VIEW is x0&y0&x1&y1&w&h, its world box and image size
//   GET  /pick?VIEW&x&y&tolerance    the drawable under a pixel of a view, as JSON
//   GET  /pick-box?VIEW&bx0&by0&bx1&by1&limit   the drawables in a box of a view's pixels
//   GET  /figures                    the drawing's figures and the last drawing's, as JSON
//   POST /layer?index&visible        hides (0) or shows (1) a layer of the drawing
// Anything else is refused with a clear status: 404 for a path it does not serve, 405 for a
// method, 400 naming the parameter at fault, 413 for a request with a body. It reads no file: the
// page is built into the tool.
class ViewServer {
public:
    explicit ViewServer(ViewDocument& document, const ServerLimits& limits = {});
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    // Binds 127.0.0.1 at `port` (0: a free port of the system's choice); false when the port
    // cannot be had.
    bool bind(int port);
    // The port bound, or 0.
    int port() const { return m_port; }
    // Serves until stop() is called from another thread; false when it could not serve.
    bool serve();
    void stop();

private:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    struct Route {
        std::string method;
        std::string path;  // matched exactly
        Handler handle;
    };

    void add_routes();
    // Answers any request: the route of its method and path, 405 for a path served under
    // another method, 404 for any other path, 413 for a request with a body.
    void dispatch(const httplib::Request& request, httplib::Response& response) const;
    using Serve = void (ViewServer::*)(const httplib::Request&, httplib::Response&);
    void add_route(const char* path, Serve answer, const char* method = "GET");
    void serve_figures(const httplib::Request& request, httplib::Response& response);
    void serve_layer(const httplib::Request& request, httplib::Response& response);
    void serve_view(const httplib::Request& request, httplib::Response& response);
    void serve_pick(const httplib::Request& request, httplib::Response& response);
    void serve_pick_box(const httplib::Request& request, httplib::Response& response);

    ViewDocument& m_document;
    std::unique_ptr<httplib::Server> m_http;
    std::vector<Route> m_routes;
    int m_port = 0;
    // serve() is between its start and its end; stop() was called. Together they let stop()
    // end a serve() that has not yet begun to listen.
    std::atomic<bool> m_serving{false};
    std::atomic<bool> m_stopRequested{false};
};

}  // namespace dltool::view
