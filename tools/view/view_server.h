// `dltool view`'s HTTP server: the page and the views, picks and figures it asks for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http_server.h"
#include "view_document.h"

namespace dltool::view {

// Serves one document on 127.0.0.1 only, to requests that name it as 127.0.0.1:PORT or
// localhost:PORT (421 for any other Host: a web page whose name was rebound to 127.0.0.1 reads
// nothing) and changes only from its own page (403 for a POST whose Origin is another site):
// the page's own files, and the routes
//   GET  /view.png?VIEW              the view as a PNG (409 when a newer view stopped it);
//                                    VIEW is x0&y0&x1&y1&w&h[&hidden], its world box, image
//                                    size and the layers it hides (else those off in the file)
//   GET  /tile.png?VIEW              the same for a tile of the page's view: tiles stop no
//                                    drawing, only a newer view stops them (409)
//   GET  /quick-tile.png?VIEW        a tile for a quick picture: without its texts
//   GET  /pick?VIEW&x&y&tolerance    the drawable under a pixel of a view, as JSON
//   GET  /pick-box?VIEW&bx0&by0&bx1&by1&limit   the drawables in a box of a view's pixels
//   GET  /figures                    the drawing's figures and the last drawing's, as JSON
//   GET  /find?text&limit            the texts whose string holds `text`, as JSON
//   GET  /export?VIEW&format         the view as a picture file: png, svg or pdf
// Anything else is refused with a clear status: 404 for a path it does not serve, 405 for a
// method, 400 naming the parameter at fault, 413 for a request with a body, 414 and 431 for an
// address or headers beyond the limits. It reads no file: the page is built into the tool.
// For a file that could not be opened it serves the page all the same, and every route of the
// drawing answers 503 with {"error", "file", "reason"} as JSON, for the page to say why.
class ViewServer {
public:
    explicit ViewServer(ViewDocument& document, const ServerLimits& limits = {});
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    // Answers the drawing's routes with why the file named `file` could not be opened, in
    // place of `document`; to be called before serving.
    void refuse_drawing(const std::string& file, const std::string& reason);

    // Binds 127.0.0.1 at `port` (0: a free port of the system's choice); false when the port
    // cannot be had.
    bool bind(int port);
    // The port bound, or 0.
    int port() const { return m_http.port(); }
    // Serves until stop() is called from another thread; false when it could not serve.
    bool serve();
    void stop();

private:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    struct Route {
        std::string method;
        std::string path;  // matched exactly
        Handler handle;
    };

    void add_routes();
    // Answers any request: refused when it names another host or comes from another site,
    // else the route of its method and path, 405 for a path served under another method, 404
    // for any other path.
    void dispatch(const HttpRequest& request, HttpResponse& response) const;
    using Serve = void (ViewServer::*)(const HttpRequest&, HttpResponse&);
    void add_route(const char* path, Serve route, const char* method = "GET");
    void serve_figures(const HttpRequest& request, HttpResponse& response);
    void serve_view(const HttpRequest& request, HttpResponse& response);
    void serve_tile(const HttpRequest& request, HttpResponse& response);
    void serve_quick_tile(const HttpRequest& request, HttpResponse& response);
    using Render = RenderOutcome (ViewDocument::*)(const ViewBox&, std::vector<unsigned char>&,
                                                   DrawFigures&);
    void serve_picture(const HttpRequest& request, HttpResponse& response, Render render);
    void serve_pick(const HttpRequest& request, HttpResponse& response);
    void serve_pick_box(const HttpRequest& request, HttpResponse& response);
    void serve_find(const HttpRequest& request, HttpResponse& response);
    void serve_export(const HttpRequest& request, HttpResponse& response);

    ViewDocument& m_document;
    std::vector<Route> m_routes;
    HttpServer m_http;
    // The Host values and origins of this server, once bound.
    std::vector<std::string> m_hosts;
    std::vector<std::string> m_origins;
    // What the drawing's routes answer when the file could not be opened; empty when it was.
    std::string m_cannot_open;
};

}  // namespace dltool::view
