// The viewer's routes and the checks every request passes first.
#include "view_server.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "view_json.h"
#include "view_page.h"
#include "view_query.h"

namespace dltool::view {

namespace {

// Pixels around a click that a pick looks at, and drawables a box pick lists one by one (the
// rest are counted by class).
constexpr int kMaxPickTolerance = 32;
constexpr int kMaxListedPicks = 500;
// The longest string a search looks for, and the most texts it lists.
constexpr std::size_t kLongestSearch = 200;
constexpr int kMaxListedTexts = 1000;

// Returns nothing, so a handler can refuse and leave in one statement. The reason goes out as
// plain text.
void refuse(HttpResponse& response, int status, const std::string& reason) {
    response.status = status;
    response.content_type = "text/plain; charset=utf-8";
    response.body = reason + "\n";
}

// The status is left as it stands, which lets the 503 set in `add_route` go out with a JSON body.
// With no-store the browser keeps no copy, so asking again for the same address reaches the server
// again.
void answer(HttpResponse& response, std::string body, const char* type) {
    response.headers.emplace_back("Cache-Control", "no-store");
    response.content_type = type;
    response.body = std::move(body);
}

// A Host value names this server: 127.0.0.1 or localhost (names are case-blind) at its port.
bool names_this_server(const std::string& host, const std::vector<std::string>& ours) {
    std::string folded = host;
    // The whole value must match, port included: "LOCALHOST:8080" folds to "localhost:8080" and
    // passes on port 8080, but "localhost" alone does not. The lambda takes an unsigned char
    // because `std::tolower` is undefined for negative values. `dispatch` also uses this for
    // origins, whose entries start with the scheme.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(ours.begin(), ours.end(), folded) != ours.end();
}

}  // namespace

// The handler given to `m_http` captures `this`, as do the routes for the drawing, so the server
// object must stay at its address while requests are served.
ViewServer::ViewServer(ViewDocument& document, const ServerLimits& limits)
    : m_document(document),
      m_http([this](const HttpRequest& request,
                    HttpResponse& response) { dispatch(request, response); },
             limits) {
    add_routes();
}

ViewServer::~ViewServer() = default;

// The checks run in order: host, then origin, then route, so a request that fails one of the first
// two never reaches a handler. The host list is filled by `bind`; until then every request is
// answered with 421.
void ViewServer::dispatch(const HttpRequest& request, HttpResponse& response) const {
    // A page of another site whose name resolves to this machine still sends that site's name as
    // Host, so it is stopped here. A missing or repeated Host is refused as well, and the
    // connection is closed after the answer.
    if (request.header_count("host") != 1 || !names_this_server(request.header("host"), m_hosts)) {
        response.close = true;
        return refuse(response, 421,
                      "the viewer answers only to http://127.0.0.1:" + std::to_string(port()) +
                          "/ and http://localhost:" + std::to_string(port()) + "/");
    }
    bool has_origin = false;
    const std::string origin = request.header("origin", &has_origin);
    // A GET skips this check. For other methods a missing Origin passes, as programs other than
    // browsers often send none, but a foreign or repeated one is refused.
    if (request.method != "GET" && (request.header_count("origin") > 1 ||
                                    (has_origin && !names_this_server(origin, m_origins)))) {
        return refuse(response, 403, "the viewer takes changes only from its own page");
    }
    // Remembers a route whose path fits but whose method does not, so that a wrong method gets 405
    // with the Allow header HTTP requires, and an unknown path gets 404.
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
        response.headers.emplace_back("Allow", same_path->method);
        return refuse(response, 405, request.method + " is not served at " + request.path);
    }
    refuse(response, 404, "no such page: the viewer serves only its own routes");
}

void ViewServer::add_routes() {
    // The page's files go into `m_routes` directly, not through `add_route`, so the page still
    // loads when the drawing could not be opened and can show why.
    for (std::size_t i = 0; i < kPageFileCount; ++i) {
        const PageFile& file = kPageFiles[i];
        // `file` refers to an element of the global `kPageFiles`, so the captured reference stays
        // valid after the loop moves on.
        const Handler serve_file = [&file](const HttpRequest& request, HttpResponse& response) {
            if (!request.params.empty()) {
                return refuse(response, 400, "the page's files take no parameters");
            }
            response.content_type = file.type;
            response.body = std::string(file.body);
        };
        m_routes.push_back({"GET", file.path, serve_file});
        if (std::string(file.path) == "/index.html") {
            m_routes.push_back({"GET", "/", serve_file});
        }
    }

    add_route("/figures", &ViewServer::serve_figures);
    add_route("/view.png", &ViewServer::serve_view);
    add_route("/tile.png", &ViewServer::serve_tile);
    add_route("/quick-tile.png", &ViewServer::serve_quick_tile);
    add_route("/pick", &ViewServer::serve_pick);
    add_route("/pick-box", &ViewServer::serve_pick_box);
    add_route("/find", &ViewServer::serve_find);
    add_route("/export", &ViewServer::serve_export);
}

// Wraps a member function as a handler. `m_cannot_open` is looked at on each request, not on
// registration, so `refuse_drawing` takes effect although the constructor has already added the
// routes.
void ViewServer::add_route(const char* path, Serve route, const char* method) {
    m_routes.push_back(
        {method, path, [this, route](const HttpRequest& request, HttpResponse& response) {
             if (!m_cannot_open.empty()) {
                 response.status = 503;
                 return answer(response, m_cannot_open, "application/json");
             }
             (this->*route)(request, response);
         }});
}

// The text built here is also the flag that turns the drawing's routes into 503 answers. For
// "a.dxf" and "no such file" the error member reads "Cannot open a.dxf: no such file"; file and
// reason are repeated as members of their own. `json_string` escapes quotes and control characters
// in both.
void ViewServer::refuse_drawing(const std::string& file, const std::string& reason) {
    m_cannot_open = "{\"error\":" + json_string("Cannot open " + file + ": " + reason) +
                    ",\"file\":" + json_string(file) + ",\"reason\":" + json_string(reason) + "}";
}

void ViewServer::serve_figures(const HttpRequest& request, HttpResponse& response) {
    QueryReader query(request.params);
    if (!query.only({})) {
        return refuse(response, 400, query.error());
    }
    answer(response, m_document.figures_json(), "application/json");
}

void ViewServer::serve_pick(const HttpRequest& request, HttpResponse& response) {
    QueryReader query(request.params);
    ViewBox view;
    int x = 0;
    int y = 0;
    int tolerance = 0;
    // The order matters: `view` must be read before x and y, whose upper limits come from its
    // size. With w=800, x may run from 0 to 799. The first failure ends the chain, so no limit is
    // taken from an unread size.
    const bool read =
        query.only({"x0", "y0", "x1", "y1", "w", "h", "hidden", "x", "y", "tolerance"}) &&
        query.view(view, m_document.layer_count()) && query.integer("x", 0, view.width - 1, x) &&
        query.integer("y", 0, view.height - 1, y) &&
        query.integer("tolerance", 0, kMaxPickTolerance, tolerance);
    if (!read) {
        return refuse(response, 400, query.error());
    }
    answer(response, m_document.pick_json(view, x, y, tolerance), "application/json");
}

void ViewServer::serve_pick_box(const HttpRequest& request, HttpResponse& response) {
    QueryReader query(request.params);
    ViewBox view;
    DL::BoundsTemplate<DL::Coord> box;
    int listed = 0;
    // The lower limits of bx1 and by1 are the values just read for bx0 and by0, so the box is
    // never inverted. With w=800 and bx0=100, bx1 may be 100 to 799; equal corners give a box of a
    // single pixel.
    const bool read = query.only({"x0", "y0", "x1", "y1", "w", "h", "hidden", "bx0", "by0", "bx1",
                                  "by1", "limit"}) &&
                      query.view(view, m_document.layer_count()) &&
                      query.integer("bx0", 0, view.width - 1, box.min.x) &&
                      query.integer("by0", 0, view.height - 1, box.min.y) &&
                      query.integer("bx1", box.min.x, view.width - 1, box.max.x) &&
                      query.integer("by1", box.min.y, view.height - 1, box.max.y) &&
                      query.integer("limit", 1, kMaxListedPicks, listed);
    if (!read) {
        return refuse(response, 400, query.error());
    }
    answer(response, m_document.pick_box_json(view, box, listed), "application/json");
}

void ViewServer::serve_view(const HttpRequest& request, HttpResponse& response) {
    serve_picture(request, response, &ViewDocument::render);
}

void ViewServer::serve_tile(const HttpRequest& request, HttpResponse& response) {
    serve_picture(request, response, &ViewDocument::render_tile);
}

void ViewServer::serve_quick_tile(const HttpRequest& request, HttpResponse& response) {
    serve_picture(request, response, &ViewDocument::render_quick_tile);
}

// The picture routes share these parameters, errors and headers, and differ only in the
// `ViewDocument` method passed as `render`.
void ViewServer::serve_picture(const HttpRequest& request, HttpResponse& response, Render render) {
    QueryReader query(request.params);
    ViewBox view;
    if (!query.only({"x0", "y0", "x1", "y1", "w", "h", "hidden"}) ||
        !query.view(view, m_document.layer_count())) {
        return refuse(response, 400, query.error());
    }
    std::vector<unsigned char> png;
    DrawFigures figures;
    // Separate statuses let the page tell a picture dropped for a newer request (409) from one
    // that could not be drawn (503).
    switch ((m_document.*render)(view, png, figures)) {
        case RenderOutcome::superseded:
            return refuse(response, 409, "a newer view was asked for");
        case RenderOutcome::failed:
            return refuse(response, 503, "the view could not be drawn (memory)");
        case RenderOutcome::drawn:
            break;
    }
    // The figures travel as headers because the body is the PNG itself.
    response.headers.emplace_back("X-Draw-Milliseconds", std::to_string(figures.milliseconds));
    response.headers.emplace_back("X-Device-Calls", std::to_string(figures.device_calls));
    // Built from a range, not a C string, since PNG data contains zero bytes.
    answer(response, std::string(png.begin(), png.end()), "image/png");
}

void ViewServer::serve_find(const HttpRequest& request, HttpResponse& response) {
    QueryReader query(request.params);
    std::string needle;
    int listed = 0;
    const bool read = query.only({"text", "limit"}) && query.text("text", kLongestSearch, needle) &&
                      query.integer("limit", 1, kMaxListedTexts, listed);
    if (!read) {
        return refuse(response, 400, query.error());
    }
    answer(response, m_document.find_texts_json(needle, listed), "application/json");
}

// `format` indexes both tables and is cast to `ExportFormat`, so the tables, the words given to
// `choice` and the enum must keep the same order. For "svg" it is 1, giving image/svg+xml and the
// name view.svg.
void ViewServer::serve_export(const HttpRequest& request, HttpResponse& response) {
    static const char* const kTypes[] = {"image/png", "image/svg+xml", "application/pdf"};
    static const char* const kExtensions[] = {"png", "svg", "pdf"};
    QueryReader query(request.params);
    ViewBox view;
    int format = 0;
    const bool read = query.only({"x0", "y0", "x1", "y1", "w", "h", "hidden", "format"}) &&
                      query.view(view, m_document.layer_count()) &&
                      query.choice("format", {"png", "svg", "pdf"}, format);
    if (!read) {
        return refuse(response, 400, query.error());
    }
    std::string bytes;
    std::string error;
    if (!m_document.export_view(view, static_cast<ExportFormat>(format), bytes, error)) {
        return refuse(response, 503, "the view could not be exported: " + error);
    }
    // Makes the browser save the answer instead of showing it. The extension comes from the table,
    // so no text of the request ends up in the header.
    response.headers.emplace_back(
        "Content-Disposition",
        std::string("attachment; filename=\"view.") + kExtensions[format] + "\"");
    answer(response, std::move(bytes), kTypes[format]);
}

// Must succeed before `serve` for requests to be answered, as it fills the lists `dispatch`
// compares with. The port is asked of `m_http` after binding, not taken from the argument, so the
// names follow the port in use even where the two differ. When binding fails the lists stay
// unchanged.
bool ViewServer::bind(int port) {
    if (!m_http.bind(port)) {
        return false;
    }
    const std::string at = ":" + std::to_string(m_http.port());
    m_hosts = {"127.0.0.1" + at, "localhost" + at};
    m_origins = {"http://127.0.0.1" + at, "http://localhost" + at};
    return true;
}

bool ViewServer::serve() {
    return m_http.serve();
}

void ViewServer::stop() {
    m_http.stop();
}

}  // namespace dltool::view
