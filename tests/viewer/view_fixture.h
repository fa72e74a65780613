// What the viewer's tests share: a small drawing whose ink lies where the tests know, and a
// server running on a free port of 127.0.0.1.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "view_document.h"
#include "view_server.h"

namespace viewtest {

constexpr DL::OL_RGB32 kRed = DL::OL_RGB32::from_rgb(220, 20, 20);
constexpr DL::OL_RGB32 kGreen = DL::OL_RGB32::from_rgb(20, 160, 20);
// The drawing: a red square and a green square with nothing between them.
constexpr DL::Bounds kRedSquare{1000, 1000, 3000, 3000};
constexpr DL::Bounds kGreenSquare{6000, 3000, 8000, 5000};
constexpr DL::Point kEmptySpot{4500, 2000};

inline DL::Drawable* filled_square(DL::OL_RGB32 color, const DL::Bounds& box) {
    const DL::Point strip[] = {{box.min.x, box.min.y},
                               {box.max.x, box.min.y},
                               {box.min.x, box.max.y},
                               {box.max.x, box.max.y}};
    return new DL::Polytriangle(color, 4, strip);
}

// The two squares, each on a layer of its own: "red" and "green".
struct LayeredDrawing {
    std::unique_ptr<DL::DisplayList> list;
    std::vector<dltool::view::ViewLayer> layers;
};

inline LayeredDrawing two_squares_on_layers() {
    LayeredDrawing drawing{std::make_unique<DL::DisplayList>(), {}};
    for (const auto& [name, color, box] :
         {std::tuple{"red", kRed, kRedSquare}, std::tuple{"green", kGreen, kGreenSquare}}) {
        DL::Drawable* square = filled_square(color, box);
        drawing.list->add(square, box);
        drawing.layers.push_back({name, color, false, {square}, true});
    }
    return drawing;
}

inline std::unique_ptr<DL::DisplayList> two_squares() {
    return two_squares_on_layers().list;
}

// A drawable that calls back whenever it is drawn, over a box of its own: the tests make it
// hold a drawing at a gate, or take its time.
class CallbackDrawable : public DL::Drawable {
public:
    CallbackDrawable(std::function<void()> on_draw, const DL::Bounds& at)
        : DL::Drawable(DL::OL_RGB32{0}), m_onDraw(std::move(on_draw)), m_at(at) {}
    static inline int _drawable_type_dummy;

    void draw_unclipped(DL::DisplayList&) override { m_onDraw(); }
    void draw_clipped(DL::DisplayList&) override { m_onDraw(); }
    void add_bounds(DL::Bounds& box) const override { box.merge(m_at); }
    bool remove(DL::Search&) override { return false; }
    void* type() const override { return &_drawable_type_dummy; }
    Drawable* clone() override { return nullptr; }

private:
    std::function<void()> m_onDraw;
    const DL::Bounds m_at;
};

// Where slow drawables lie, and one of them: each takes a millisecond to draw, counted in
// `drawn`, so that many of them make a long drawing that stops between them when the list
// asks its interrupt callback.
constexpr DL::Bounds kSlowAt{0, 0, 100, 100};

inline DL::Drawable* slow_drawable(std::atomic<int>& drawn) {
    return new CallbackDrawable(
        [&drawn] {
            drawn.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        kSlowAt);
}

// A server on a free port, serving in a thread of its own for the life of the object.
class RunningServer {
public:
    // `prepare` is given the server before it serves.
    explicit RunningServer(dltool::view::ViewDocument& document,
                           const dltool::view::ServerLimits& limits = {},
                           const std::function<void(dltool::view::ViewServer&)>& prepare = {})
        : m_server(document, limits) {
        if (prepare) {
            prepare(m_server);
        }
        if (m_server.bind(0)) {
            m_thread = std::thread([this] { m_server.serve(); });
        }
    }
    ~RunningServer() {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    int port() const { return m_server.port(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

private:
    dltool::view::ViewServer m_server;
    std::thread m_thread;
};

}  // namespace viewtest
