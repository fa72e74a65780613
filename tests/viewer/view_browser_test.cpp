// The viewer in a real browser: headless Chromium opens the page on a known drawing, and the
// test checks the ink on the canvas, pans, zooms and uses the keys, saving a screenshot of
// each step under the build folder for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "devtools_browser.h"
#include "view_fixture.h"

namespace {

using nlohmann::json;
using viewtest::DevToolsBrowser;

constexpr int kPageWidth = 1100;
constexpr int kPageHeight = 700;

// Helpers the test puts into the page: where a world point is on the canvas, the colour there,
// and whether the newest view asked for is the one shown.
const char* const kProbes = R"JS(
window.probe = {
  canvas: document.getElementById('canvas'),
  pixelOf(x, y) { return viewer.toPixel(viewer.viewBox(), x, y); },
  pagePointOf(x, y) {
    const p = this.pixelOf(x, y);
    const rect = this.canvas.getBoundingClientRect();
    const r = this.canvas.width / rect.width;
    return [rect.left + p.x / r, rect.top + p.y / r];
  },
  colourAtPixel(px, py) {
    const d = this.canvas.getContext('2d').getImageData(Math.round(px), Math.round(py), 1, 1).data;
    return [d[0], d[1], d[2]];
  },
  colourAt(x, y) { const p = this.pixelOf(x, y); return this.colourAtPixel(p.x, p.y); },
  worldAtPage(x, y) {
    const rect = this.canvas.getBoundingClientRect();
    const r = this.canvas.width / rect.width;
    const w = viewer.toWorld(viewer.viewBox(), (x - rect.left) * r, (y - rect.top) * r);
    return [w.x, w.y];
  },
  settled() { return viewer.settled(); },
};
true
)JS";

class ViewBrowserTest : public ::testing::Test {
protected:
    explicit ViewBrowserTest(std::unique_ptr<dltool::view::ViewDocument> shown = layered_squares())
        : document(std::move(shown)), server(*document) {}

    void SetUp() override {
        const std::string chromium = viewtest::find_chromium();
        if (chromium.empty()) {
            GTEST_SKIP() << "Chromium not found: install Debian's chromium "
                            "(scripts/install-deps.sh) or set DL_CHROMIUM to a Chromium";
        }
        std::string error;
        browser =
            DevToolsBrowser::launch(chromium, DL_VIEW_PROFILE_DIR, kPageWidth, kPageHeight, error);
        ASSERT_TRUE(browser) << error;
        ASSERT_TRUE(browser->navigate(server.url() + "/")) << browser->error();
        ASSERT_TRUE(browser->wait_for("typeof viewer === 'object'")) << browser->error();
        ASSERT_EQ(browser->evaluate(kProbes), json(true)) << browser->error();
        if (settles_at_once) {
            settle();
        }
    }

    // Waits until the newest view asked for is on the canvas.
    void settle() { ASSERT_TRUE(browser->wait_for("probe.settled()")) << browser->error(); }

    void screenshot(const std::string& name) {
        const std::string path = std::string(DL_VIEW_SCREENSHOT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(browser->screenshot(path)) << browser->error();
    }

    json colour_at(const DL::Point& world) {
        return browser->evaluate("probe.colourAt(" + std::to_string(world.x) + ", " +
                                 std::to_string(world.y) + ")");
    }

    json colour_at_pixel(double x, double y) {
        return browser->evaluate("probe.colourAtPixel(" + std::to_string(x) + ", " +
                                 std::to_string(y) + ")");
    }

    json pixel_of(const DL::Point& world) {
        return browser->evaluate("(() => { const p = probe.pixelOf(" + std::to_string(world.x) +
                                 ", " + std::to_string(world.y) + "); return [p.x, p.y]; })()");
    }

    json page_point_of(const DL::Point& world) {
        return browser->evaluate("probe.pagePointOf(" + std::to_string(world.x) + ", " +
                                 std::to_string(world.y) + ")");
    }

    double scale() { return browser->evaluate("viewer.state.scale").get<double>(); }

    static json rgb(DL::OL_RGB32 color) { return json{color.red(), color.green(), color.blue()}; }

    static DL::Point centre(const DL::Bounds& box) {
        return {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2};
    }

    // The two squares, each on a layer of its own.
    static std::unique_ptr<dltool::view::ViewDocument> layered_squares() {
        viewtest::LayeredDrawing drawing = viewtest::two_squares_on_layers();
        auto document =
            std::make_unique<dltool::view::ViewDocument>(std::move(drawing.list), "two squares");
        document->set_layers(std::move(drawing.layers));
        return document;
    }

    // The page emulating a screen of `width` x `height` CSS pixels at `ratio` device pixels
    // to each, and waiting for its new view.
    void emulate(int width, int height, double ratio) {
        ASSERT_FALSE(browser
                         ->page("Emulation.setDeviceMetricsOverride", {{"width", width},
                                                                       {"height", height},
                                                                       {"deviceScaleFactor", ratio},
                                                                       {"mobile", false}})
                         .is_null())
            << browser->error();
        ASSERT_TRUE(
            browser->wait_for("probe.canvas.width === Math.round(probe.canvas"
                              ".getBoundingClientRect().width * devicePixelRatio)"))
            << browser->error();
        browser->evaluate("viewer.fit()");
        settle();
    }

    std::string status() {
        return browser->evaluate("document.getElementById('status').textContent")
            .get<std::string>();
    }

    std::unique_ptr<dltool::view::ViewDocument> document;
    viewtest::RunningServer server;
    std::unique_ptr<DevToolsBrowser> browser;
    bool settles_at_once = true;
};

const json kPaper = json{250, 250, 245};

TEST_F(ViewBrowserTest, TheCanvasShowsInkWhereTheDrawingHasIt) {
    screenshot("01-fit");
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), kPaper);
    // The panel names the drawing and tells the last draw.
    EXPECT_EQ(browser->evaluate("document.getElementById('name').textContent"),
              json("two squares"));
    EXPECT_TRUE(
        browser->wait_for("document.getElementById('draw').textContent.includes('2 drawables')"))
        << browser->error();
    // Nothing is being drawn any more, and the status line says so.
    EXPECT_EQ(browser->evaluate("document.getElementById('status').textContent"), json(""));
}

TEST_F(ViewBrowserTest, DraggingPansTheView) {
    const json before = pixel_of(centre(viewtest::kRedSquare));
    const json start = page_point_of(viewtest::kEmptySpot);
    const double x = start[0].get<double>();
    const double y = start[1].get<double>();
    ASSERT_TRUE(browser->drag(x, y, x + 120, y + 60)) << browser->error();
    settle();
    screenshot("02-panned");
    const json after = pixel_of(centre(viewtest::kRedSquare));
    EXPECT_NEAR(after[0].get<double>() - before[0].get<double>(), 120, 1.0);
    EXPECT_NEAR(after[1].get<double>() - before[1].get<double>(), 60, 1.0);
    // The new view was drawn there: red ink under the square's new place.
    EXPECT_EQ(colour_at_pixel(after[0].get<double>(), after[1].get<double>()), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), kPaper);
}

TEST_F(ViewBrowserTest, TheWheelZoomsAboutTheCursor) {
    const double fit_scale = scale();
    const DL::Point corner{viewtest::kRedSquare.max.x - 100, viewtest::kRedSquare.max.y - 100};
    const json at = page_point_of(corner);
    // Mouse events land on whole pixels.
    const std::string cursor = std::to_string(std::round(at[0].get<double>())) + ", " +
                               std::to_string(std::round(at[1].get<double>()));
    const json world_before = browser->evaluate("probe.worldAtPage(" + cursor + ")");
    ASSERT_TRUE(
        browser->wheel(std::round(at[0].get<double>()), std::round(at[1].get<double>()), -600))
        << browser->error();
    settle();
    screenshot("03-zoomed");
    const double zoomed_scale = scale();
    EXPECT_LT(zoomed_scale, fit_scale / 2);
    // The world point under the cursor stayed under it, to the box's whole world units.
    const json world_after = browser->evaluate("probe.worldAtPage(" + cursor + ")");
    EXPECT_NEAR(world_after[0].get<double>(), world_before[0].get<double>(), 1.0);
    EXPECT_NEAR(world_after[1].get<double>(), world_before[1].get<double>(), 1.0);
    EXPECT_EQ(colour_at(corner), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at({corner.x + 400, corner.y + 400}), kPaper);
}

TEST_F(ViewBrowserTest, KeysPanZoomAndFit) {
    const double fit_scale = scale();
    const json before = pixel_of(centre(viewtest::kRedSquare));
    ASSERT_TRUE(browser->key("ArrowRight", "ArrowRight", 39)) << browser->error();
    settle();
    const json after = pixel_of(centre(viewtest::kRedSquare));
    EXPECT_LT(after[0].get<double>(), before[0].get<double>() - 10);
    EXPECT_NEAR(after[1].get<double>(), before[1].get<double>(), 1.0);

    // The keys zoom by 1.25 in the scale's steps of about 9%.
    ASSERT_TRUE(browser->key("+", "Equal", 187)) << browser->error();
    settle();
    EXPECT_NEAR(scale(), fit_scale / 1.25, fit_scale * 0.07);
    ASSERT_TRUE(browser->key("-", "Minus", 189)) << browser->error();
    ASSERT_TRUE(browser->key("-", "Minus", 189)) << browser->error();
    settle();
    screenshot("04-keys");
    EXPECT_NEAR(scale(), fit_scale * 1.25, fit_scale * 0.07);

    ASSERT_TRUE(browser->key("f", "KeyF", 70)) << browser->error();
    settle();
    EXPECT_NEAR(scale(), fit_scale, fit_scale * 1e-9);
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
}

TEST_F(ViewBrowserTest, AClickNamesTheDrawableAndOutlinesIt) {
    const json at = page_point_of(centre(viewtest::kGreenSquare));
    ASSERT_TRUE(browser->click(at[0].get<double>(), at[1].get<double>())) << browser->error();
    ASSERT_TRUE(
        browser->wait_for("document.getElementById('picked').textContent.includes('Polytriangle')"))
        << browser->error();
    screenshot("05-picked");
    const std::string panel =
        browser->evaluate("document.getElementById('picked').textContent").get<std::string>();
    EXPECT_NE(panel.find("(6,000, 3,000) – (8,000, 5,000)"), std::string::npos) << panel;
    EXPECT_NE(panel.find("#14a014"), std::string::npos) << panel;
    EXPECT_NE(panel.find("Polytriangle"), std::string::npos) << panel;
    // The outline is drawn just outside the square's corner.
    const json corner = pixel_of({viewtest::kGreenSquare.min.x, viewtest::kGreenSquare.min.y});
    EXPECT_EQ(colour_at_pixel(corner[0].get<double>() - 3, corner[1].get<double>() + 20),
              json({224, 33, 138}));

    // A click on paper picks nothing and takes the outline away.
    const json paper = page_point_of(viewtest::kEmptySpot);
    ASSERT_TRUE(browser->click(paper[0].get<double>(), paper[1].get<double>())) << browser->error();
    ASSERT_TRUE(browser->wait_for(
        "document.getElementById('picked').textContent.includes('Nothing there')"))
        << browser->error();
    EXPECT_EQ(colour_at_pixel(corner[0].get<double>() - 3, corner[1].get<double>() + 20), kPaper);
}

TEST_F(ViewBrowserTest, AShiftDragPicksEveryDrawableInTheBox) {
    const json from =
        page_point_of({viewtest::kRedSquare.min.x - 100, viewtest::kRedSquare.min.y - 100});
    const json to =
        page_point_of({viewtest::kGreenSquare.max.x + 100, viewtest::kGreenSquare.max.y + 100});
    constexpr int kShift = 8;
    ASSERT_TRUE(browser->drag(from[0].get<double>(), from[1].get<double>(), to[0].get<double>(),
                              to[1].get<double>(), kShift))
        << browser->error();
    ASSERT_TRUE(browser->wait_for(
        "document.getElementById('picked').textContent.includes('2 drawables in the box')"))
        << browser->error() << "; the panel says: "
        << browser->evaluate("document.getElementById('picked').textContent");
    screenshot("06-box-picked");
    // The view did not move: a shift-drag picks, it does not pan.
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    const std::string panel =
        browser->evaluate("document.getElementById('picked').textContent").get<std::string>();
    EXPECT_NE(panel.find("Polytriangle (1,000, 1,000) – (3,000, 3,000)"), std::string::npos)
        << panel;
}

TEST_F(ViewBrowserTest, ALayerUncheckedLosesItsInkAndCheckedGetsItBack) {
    const std::string box_of_red = "document.querySelector('input[data-layer=\"red\"]')";
    ASSERT_EQ(browser->evaluate(box_of_red + ".checked"), json(true)) << browser->error();
    const json at = browser->evaluate("(() => { const r = " + box_of_red +
                                      ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                      "r.top + r.height / 2]; })()");
    ASSERT_TRUE(browser->click(at[0].get<double>(), at[1].get<double>())) << browser->error();
    ASSERT_TRUE(browser->wait_for("!" + box_of_red + ".checked")) << browser->error();
    const std::string red_centre = std::to_string(centre(viewtest::kRedSquare).x) + ", " +
                                   std::to_string(centre(viewtest::kRedSquare).y);
    ASSERT_TRUE(browser->wait_for("probe.settled() && probe.colourAt(" + red_centre +
                                  ").join() === '250,250,245'"))
        << browser->error();
    screenshot("07-layer-off");
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));

    ASSERT_TRUE(browser->click(at[0].get<double>(), at[1].get<double>())) << browser->error();
    ASSERT_TRUE(browser->wait_for("probe.settled() && probe.colourAt(" + red_centre +
                                  ").join() === '220,20,20'"))
        << browser->error();
    EXPECT_EQ(browser->evaluate(box_of_red + ".checked"), json(true));
}

// At two device pixels to a CSS pixel the canvas has twice the pixels each way, starts on a
// whole device pixel, and its ink lies where the drawing has it.
TEST_F(ViewBrowserTest, TheCanvasHasADevicePixelForEachPixelOfTheScreen) {
    emulate(kPageWidth, kPageHeight, 2.0);
    screenshot("08-two-device-pixels");
    const json sizes = browser->evaluate(
        "(() => { const r = probe.canvas.getBoundingClientRect(); return [probe.canvas.width, "
        "r.width * 2, probe.canvas.height, r.height * 2, r.left * 2, r.top * 2]; })()");
    EXPECT_NEAR(sizes[0].get<double>(), sizes[1].get<double>(), 0.5);
    EXPECT_NEAR(sizes[2].get<double>(), sizes[3].get<double>(), 0.5);
    EXPECT_NEAR(sizes[4].get<double>(), std::round(sizes[4].get<double>()), 1e-6);
    EXPECT_NEAR(sizes[5].get<double>(), std::round(sizes[5].get<double>()), 1e-6);
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), kPaper);
    // The square's edge is sharp: the pixel just inside is the square's colour, the one just
    // outside paper.
    const json edge = pixel_of({viewtest::kGreenSquare.min.x, centre(viewtest::kGreenSquare).y});
    const double x = std::ceil(edge[0].get<double>());
    EXPECT_EQ(colour_at_pixel(x + 1, edge[1].get<double>()), rgb(viewtest::kGreen));
    EXPECT_EQ(colour_at_pixel(x - 2, edge[1].get<double>()), kPaper);
}

// A window wider than the widest picture the server draws still shows the whole drawing.
TEST_F(ViewBrowserTest, AWindowWiderThanAViewShowsTheDrawing) {
    emulate(5600, 800, 1.0);
    ASSERT_GT(browser->evaluate("probe.canvas.width").get<int>(), 4096);
    screenshot("09-wide-window");
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), kPaper);
}

// Zooming out stops where the 32-bit world fills the canvas, and the world box keeps the
// canvas's aspect there: a square stays a square.
TEST_F(ViewBrowserTest, ZoomingOutStopsAtTheWorldAndKeepsTheAspect) {
    for (int i = 0; i < 40; ++i) {
        browser->evaluate("viewer.zoomAbout(0.5, 10, 10)");
    }
    settle();
    screenshot("10-zoomed-out");
    // Every tile asked for maps its world box onto its pixels at one scale both ways.
    const json tiles = browser->evaluate(
        "performance.getEntriesByType('resource').map((e) => new URL(e.name))"
        ".filter((u) => u.pathname.endsWith('tile.png')).map((u) => { const q = u.searchParams;"
        " return [(q.get('x1') - q.get('x0')) / (q.get('w') - 1), "
        "(q.get('y1') - q.get('y0')) / (q.get('h') - 1)]; })");
    ASSERT_FALSE(tiles.empty());
    for (const json& tile : tiles) {
        EXPECT_NEAR(tile[0].get<double>() / tile[1].get<double>(), 1.0, 1e-3) << tile;
    }
    const json view = browser->evaluate(
        "[viewer.state.scale, Math.min(probe.canvas.width, probe.canvas.height)]");
    const double across = view[0].get<double>() * view[1].get<double>();
    EXPECT_LE(across, 4294967296.0);
    EXPECT_GT(across, 4294967296.0 / 1.1);
    EXPECT_EQ(status(), "");
    browser->evaluate("viewer.fit()");
    settle();
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
}

// The first tiles asked for are those of the fitted view (or of its quick picture), none of a
// view at one unit per pixel around (0, 0); panning back to a place seen is drawn from tiles
// kept, asking for nothing.
TEST_F(ViewBrowserTest, TheFirstViewIsTheFittedOneAndTilesAreReused) {
    const json scales = browser->evaluate(
        "performance.getEntriesByType('resource').map((e) => new URL(e.name))"
        ".filter((u) => u.pathname.endsWith('tile.png')).map((u) => { const q = u.searchParams;"
        " return (q.get('x1') - q.get('x0')) / (q.get('w') - 1); })");
    ASSERT_FALSE(scales.empty());
    const double fitted = scale();
    for (const json& tile_scale : scales) {
        const double ratio = tile_scale.get<double>() / fitted;
        EXPECT_TRUE(std::abs(ratio - 1) < 1e-3 || std::abs(ratio - 4) < 0.2) << ratio;
    }
    const int drawn = static_cast<int>(document->tiles_drawn());
    browser->evaluate("viewer.panPixels(300, 0)");
    settle();
    browser->evaluate("viewer.panPixels(-300, 0)");
    ASSERT_TRUE(browser->wait_for("viewer.complete()")) << browser->error();
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    const int after = static_cast<int>(document->tiles_drawn());
    settle();
    EXPECT_EQ(static_cast<int>(document->tiles_drawn()), after);
    EXPECT_GE(after, drawn);
}

// A drawing whose every tile at the origin takes seconds: the page tells its progress, and a
// pick or a layer switch during the drawing is answered at once.
class ViewSlowBrowserTest : public ViewBrowserTest {
protected:
    ViewSlowBrowserTest() : ViewBrowserTest(slow_squares(drawn)) { settles_at_once = false; }

    static std::unique_ptr<dltool::view::ViewDocument> slow_squares(std::atomic<int>& drawn) {
        viewtest::LayeredDrawing drawing = viewtest::two_squares_on_layers();
        for (int i = 0; i < 800; ++i) {
            drawing.list->add(viewtest::slow_drawable(drawn), viewtest::kSlowAt);
        }
        auto document =
            std::make_unique<dltool::view::ViewDocument>(std::move(drawing.list), "slow squares");
        document->set_layers(std::move(drawing.layers));
        return document;
    }

    inline static std::atomic<int> drawn{0};
};

TEST_F(ViewSlowBrowserTest, FeedbackDuringALongDrawing) {
    ASSERT_TRUE(browser->wait_for("viewer.state.ready")) << browser->error();
    ASSERT_TRUE(
        browser->wait_for("document.getElementById('status').textContent"
                          ".startsWith('drawing… ')"))
        << browser->error() << status();
    screenshot("11-drawing-progress");
    // A click on the green square is answered while tiles are still being drawn.
    ASSERT_TRUE(browser->wait_for("probe.colourAt(7000, 4000).join() === '20,160,20'"))
        << browser->error();
    const json at = page_point_of(centre(viewtest::kGreenSquare));
    ASSERT_TRUE(browser->click(at[0].get<double>(), at[1].get<double>())) << browser->error();
    ASSERT_TRUE(
        browser->wait_for("document.getElementById('picked').textContent.includes('Polytriangle')"))
        << browser->error();
    EXPECT_FALSE(browser->evaluate("viewer.complete()").get<bool>());
    // A box pick over the slow drawables takes its time and says so meanwhile.
    const json from = page_point_of({-200, -200});
    const json to = page_point_of({300, 300});
    constexpr int kShift = 8;
    ASSERT_TRUE(browser->drag(from[0].get<double>(), from[1].get<double>(), to[0].get<double>(),
                              to[1].get<double>(), kShift))
        << browser->error();
    EXPECT_EQ(browser->evaluate("document.getElementById('picked').textContent"),
              json("looking in the box…"));
    EXPECT_EQ(browser->evaluate("probe.canvas.style.cursor"), json("progress"));
    screenshot("12-box-pick-busy");
    ASSERT_TRUE(browser->wait_for(
        "document.getElementById('picked').textContent.includes('drawables in the box')"))
        << browser->error();
    // A request that fails is said on the page, and nothing is left uncaught.
    browser->evaluate(
        "window.fetch = () => Promise.reject(new TypeError('Failed to fetch')); true");
    browser->evaluate("viewer.panPixels(2000, 0)");
    ASSERT_TRUE(browser->wait_for(
        "document.getElementById('status').textContent.includes('server unreachable')"))
        << browser->error() << status();
    const json middle = browser->evaluate(
        "(() => { const r = probe.canvas.getBoundingClientRect(); return [r.left + r.width / 2, "
        "r.top + r.height / 2]; })()");
    ASSERT_TRUE(browser->click(middle[0].get<double>(), middle[1].get<double>()))
        << browser->error();
    ASSERT_TRUE(browser->wait_for(
        "document.getElementById('picked').textContent.includes('cannot be reached')"))
        << browser->error();
    screenshot("13-request-failed");
    EXPECT_EQ(status().find("error:"), std::string::npos) << status();
}

}  // namespace
