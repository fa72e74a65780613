// The viewer in a real browser: headless Chromium opens the page on a known drawing, and the
// test checks the ink on the canvas, pans, zooms and uses the keys, saving a screenshot of
// each step under the build folder for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "devtools_browser.h"
#include "view_fixture.h"
#if defined(DLTOOL_HAVE_DXF)
#include <filesystem>
#include <fstream>

#include "arguments.h"
#include "dxf_text.h"
#include "view_open.h"
#endif

namespace {

using nlohmann::json;
using viewtest::DevToolsBrowser;

// launch sets these as CSS pixels with a factor of 1, so distances on the page and on the canvas
// are equal in the tests that do not call emulate().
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
  // The page point of a point in the drawing's own units.
  pageOfDrawing(x, y) {
    const u = units.known;
    const lx = (x - u.origin[0]) * u.list_per_unit;
    const ly = u.y_up ? (u.origin[1] - y) * u.list_per_unit : (y - u.origin[1]) * u.list_per_unit;
    return this.pagePointOf(lx, ly);
  },
  text(id) { return document.getElementById(id).textContent; },
  // The numbers of a text, commas of thousands dropped.
  numbers(text) { return (text.match(/-?[\d,]*\.?\d+/g) || []).map((n) => Number(n.replace(/,/g, ''))); },
  centreOfElement(selector) {
    const r = document.querySelector(selector).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  },
};
true
)JS";

// Each test gets its own document, server and browser, made in that order by SetUp. Derived
// fixtures change the drawing through make_document() and the server through prepare(). The
// browsers share one profile folder, which launch() empties, so two of these tests must not run at
// the same time on the same folder.
class ViewBrowserTest : public ::testing::Test {
protected:
    // The drawing the page shows.
    virtual std::unique_ptr<dltool::view::ViewDocument> make_document() {
        return layered_squares();
    }
    // Sets the server up before it serves.
    virtual void prepare(dltool::view::ViewServer&) {}

    // The set-up is done here and not in a constructor, because calls to make_document() and
    // prepare() from the base's constructor would not reach the overrides. A fatal failure or a
    // skip in here keeps the test's body from running.
    void SetUp() override {
        document = make_document();
        // A fixture that opens a file may get null here; the server below needs a document to
        // refer to.
        ASSERT_TRUE(document);
        // The server takes the document by reference, so the document must outlive it. The lambda
        // hands the server to prepare() before it serves.
        server = std::make_unique<viewtest::RunningServer>(
            *document, dltool::view::ServerLimits{},
            [this](dltool::view::ViewServer& unserved) { prepare(unserved); });
        const std::string chromium = viewtest::find_chromium();
        // A machine without Chromium skips these tests instead of failing them.
        if (chromium.empty()) {
            GTEST_SKIP() << "Chromium not found: install Debian's chromium "
                            "(scripts/install-deps.sh) or set DL_CHROMIUM to a Chromium";
        }
        std::string error;
        browser =
            DevToolsBrowser::launch(chromium, DL_VIEW_PROFILE_DIR, kPageWidth, kPageHeight, error);
        ASSERT_TRUE(browser) << error;
        ASSERT_TRUE(browser->navigate(server->url() + "/")) << browser->error();
        // typeof gives 'undefined' for a name that does not exist, so this waits quietly until the
        // page's script has made its viewer.
        ASSERT_TRUE(browser->wait_for("typeof viewer === 'object'")) << browser->error();
        // The script's last expression is `true`, so equality shows that it ran to its end. The
        // probes live in the window: a test that loads another page has to put them in again.
        ASSERT_EQ(browser->evaluate(kProbes), json(true)) << browser->error();
        // Fixtures whose page shows no drawing, or shows it slowly, switch this off and do their
        // own waiting.
        if (settles_at_once) {
            settle();
        }
    }

    // Waits until the newest view asked for is on the canvas.
    void settle() { ASSERT_TRUE(browser->wait_for("probe.settled()")) << browser->error(); }

    void screenshot(const std::string& name) {
        // The name has to be unique among the tests, since a later picture of the same name
        // replaces the earlier one.
        const std::string path = std::string(DL_VIEW_SCREENSHOT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(browser->screenshot(path)) << browser->error();
    }

    // Goes from a world point to a canvas pixel and reads the colour there as [r, g, b]. If the
    // script fails the value is null, which equals no colour, so the comparison in the test fails.
    json colour_at(const DL::Point& world) {
        return browser->evaluate("probe.colourAt(" + std::to_string(world.x) + ", " +
                                 std::to_string(world.y) + ")");
    }

    // Takes pixels of the canvas itself, as pixel_of() gives them, not points of the page. Use it
    // to look beside a known point, or where a point was before the view moved.
    json colour_at_pixel(double x, double y) {
        return browser->evaluate("probe.colourAtPixel(" + std::to_string(x) + ", " +
                                 std::to_string(y) + ")");
    }

    // Gives canvas pixels, for colours and for how far something moved. Mouse input needs
    // page_point_of() instead, which adds the canvas's place on the page and allows for the device
    // pixel ratio.
    json pixel_of(const DL::Point& world) {
        return browser->evaluate("(() => { const p = probe.pixelOf(" + std::to_string(world.x) +
                                 ", " + std::to_string(world.y) + "); return [p.x, p.y]; })()");
    }

    // Clicks the middle of the element `selector` finds.
    void click_element(const std::string& selector) {
        // The selector stands between single quotes in the script, so it may hold double quotes,
        // as in input[data-layer="attic"], but no single ones.
        const json at = browser->evaluate("probe.centreOfElement('" + selector + "')");
        // A selector that finds nothing throws in the page, which arrives here as null and not as
        // an array.
        ASSERT_TRUE(at.is_array()) << selector << ": " << browser->error();
        // A real mouse click at a place, not a call of the element's handler, so it takes the same
        // way as a user's click and needs the element to be visible there.
        ASSERT_TRUE(browser->click(at[0].get<double>(), at[1].get<double>())) << browser->error();
    }

    std::string text_of(const std::string& id) {
        const json text = browser->evaluate("probe.text('" + id + "')");
        // A missing element reads as an empty text, so a search in it finds nothing and does not
        // throw.
        return text.is_string() ? text.get<std::string>() : std::string();
    }

    // Waits until the element `id` says `words`.
    void wait_for_text(const std::string& id, const std::string& words) {
        // Dumping the words as JSON makes a quoted and escaped string that JavaScript reads as
        // well. This matters for the file name with quotes and markup in the test of a file that
        // cannot be opened.
        ASSERT_TRUE(
            browser->wait_for("probe.text('" + id + "').includes(" + json(words).dump() + ")"))
            << id << " says: " << text_of(id);
    }

    // The numbers are the view's centre in world units: the zoom window test expects about (7000,
    // 4000), the middle of the green square.
    json centre_pixel() {
        return browser->evaluate("[viewer.state.centre.x, viewer.state.centre.y]");
    }

    // Gives CSS pixels of the page, the units that click(), drag() and wheel() take.
    json page_point_of(const DL::Point& world) {
        return browser->evaluate("probe.pagePointOf(" + std::to_string(world.x) + ", " +
                                 std::to_string(world.y) + ")");
    }

    // World units to one canvas pixel, so a smaller number means a closer view. Many tolerances
    // below are written as a few times this, that is, as a few pixels.
    double scale() { return browser->evaluate("viewer.state.scale").get<double>(); }

    // The same shape as the probes return, so that the two compare directly.
    static json rgb(DL::OL_RGB32 color) { return json{color.red(), color.green(), color.blue()}; }

    // The green square runs from (6000, 3000) to (8000, 5000), so its centre is (7000, 4000). The
    // middle of a square is a good place to read ink, far from its softened edges.
    static DL::Point centre(const DL::Bounds& box) {
        return {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2};
    }

    // The two squares, each on a layer of its own.
    static std::unique_ptr<dltool::view::ViewDocument> layered_squares() {
        viewtest::LayeredDrawing drawing = viewtest::two_squares_on_layers();
        // The list and the layers are moved out of `drawing` one after the other. The layers are
        // set before the document is returned, and so before a server can show it.
        auto document =
            std::make_unique<dltool::view::ViewDocument>(std::move(drawing.list), "two squares");
        document->set_layers(std::move(drawing.layers));
        return document;
    }

    // The page emulating a screen of `width` x `height` CSS pixels at `ratio` device pixels
    // to each, and waiting for its new view.
    void emulate(int width, int height, double ratio) {
        // Replaces the size and ratio that launch() gave the page; the page stays open and keeps
        // its probes.
        ASSERT_FALSE(browser
                         ->page("Emulation.setDeviceMetricsOverride", {{"width", width},
                                                                       {"height", height},
                                                                       {"deviceScaleFactor", ratio},
                                                                       {"mobile", false}})
                         .is_null())
            << browser->error();
        // The command can be answered before the page has dealt with its new size. The canvas
        // having the rounded number of device pixels shows that it has.
        ASSERT_TRUE(
            browser->wait_for("probe.canvas.width === Math.round(probe.canvas"
                              ".getBoundingClientRect().width * devicePixelRatio)"))
            << browser->error();
        // The view is fitted afresh, because the one shown was made for the old canvas size.
        browser->evaluate("viewer.fit()");
        settle();
    }

    std::string status() {
        return browser->evaluate("document.getElementById('status').textContent")
            .get<std::string>();
    }

    // Members are destroyed from the last to the first: the browser ends, then the server, and the
    // document they depend on goes last.
    std::unique_ptr<dltool::view::ViewDocument> document;
    std::unique_ptr<viewtest::RunningServer> server;
    std::unique_ptr<DevToolsBrowser> browser;
    // Read at the end of SetUp, so a derived fixture sets it in its constructor.
    bool settles_at_once = true;
};

// The canvas's background in the light theme. The scripts that wait for a colour spell it out as
// '250,250,245'.
const json kPaper = json{250, 250, 245};

TEST_F(ViewBrowserTest, TheCanvasShowsInkWhereTheDrawingHasIt) {
    screenshot("01-fit");
    // Checked with equality and not within a tolerance: in the middle of a square there is no
    // blending with the paper.
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), kPaper);
    // The panel names the drawing and tells the last draw.
    EXPECT_EQ(browser->evaluate("document.getElementById('name').textContent"),
              json("two squares"));
    // Waited for and not read once, because the panel may be filled a moment after the canvas is.
    EXPECT_TRUE(
        browser->wait_for("document.getElementById('draw').textContent.includes('2 drawables')"))
        << browser->error();
    // Nothing is being drawn any more, and the status line says so.
    EXPECT_EQ(browser->evaluate("document.getElementById('status').textContent"), json(""));
}

TEST_F(ViewBrowserTest, DraggingPansTheView) {
    // Taken before the drag, as the canvas pixel of a world point depends on the view shown when
    // it is asked for.
    const json before = pixel_of(centre(viewtest::kRedSquare));
    const json start = page_point_of(viewtest::kEmptySpot);
    const double x = start[0].get<double>();
    const double y = start[1].get<double>();
    // Starts on paper and moves 120 to the right and 60 down. With one device pixel to a CSS
    // pixel, the square should move by the same numbers on the canvas.
    ASSERT_TRUE(browser->drag(x, y, x + 120, y + 60)) << browser->error();
    settle();
    screenshot("02-panned");
    const json after = pixel_of(centre(viewtest::kRedSquare));
    // A pixel's slack, since the view's box is in whole world units and cannot follow each
    // fraction.
    EXPECT_NEAR(after[0].get<double>() - before[0].get<double>(), 120, 1.0);
    EXPECT_NEAR(after[1].get<double>() - before[1].get<double>(), 60, 1.0);
    // The new view was drawn there: red ink under the square's new place.
    EXPECT_EQ(colour_at_pixel(after[0].get<double>(), after[1].get<double>()), rgb(viewtest::kRed));
    // The same world point, now at another place on the canvas, is still paper: the picture moved
    // along with the coordinates.
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), kPaper);
}

TEST_F(ViewBrowserTest, TheWheelZoomsAboutTheCursor) {
    const double fit_scale = scale();
    // A point 100 units inside the red square's corner, (2900, 2900), away from the middle of the
    // view. A zoom about the canvas's centre would carry it off and fail the checks below.
    const DL::Point corner{viewtest::kRedSquare.max.x - 100, viewtest::kRedSquare.max.y - 100};
    const json at = page_point_of(corner);
    // Mouse events land on whole pixels.
    const std::string cursor = std::to_string(std::round(at[0].get<double>())) + ", " +
                               std::to_string(std::round(at[1].get<double>()));
    // What lies under the cursor before the turn. The same page point is asked again afterwards,
    // so both answers belong to one place on the screen.
    const json world_before = browser->evaluate("probe.worldAtPage(" + cursor + ")");
    ASSERT_TRUE(
        browser->wheel(std::round(at[0].get<double>()), std::round(at[1].get<double>()), -600))
        << browser->error();
    settle();
    screenshot("03-zoomed");
    const double zoomed_scale = scale();
    // The scale is in world units per pixel, so zooming in makes it smaller; less than half is a
    // view more than twice as close.
    EXPECT_LT(zoomed_scale, fit_scale / 2);
    // The world point under the cursor stayed under it, to the box's whole world units.
    const json world_after = browser->evaluate("probe.worldAtPage(" + cursor + ")");
    EXPECT_NEAR(world_after[0].get<double>(), world_before[0].get<double>(), 1.0);
    EXPECT_NEAR(world_after[1].get<double>(), world_before[1].get<double>(), 1.0);
    // The ink is compared too: inside the corner there is red, and 400 units beyond it, at (3300,
    // 3300), there is paper. Right numbers over a stale picture would not pass.
    EXPECT_EQ(colour_at(corner), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at({corner.x + 400, corner.y + 400}), kPaper);
}

TEST_F(ViewBrowserTest, KeysPanZoomAndFit) {
    const double fit_scale = scale();
    const json before = pixel_of(centre(viewtest::kRedSquare));
    ASSERT_TRUE(browser->key("ArrowRight", "ArrowRight", 39)) << browser->error();
    settle();
    const json after = pixel_of(centre(viewtest::kRedSquare));
    // The key moves the view to the right, so the drawing goes left on the canvas, by more than 10
    // pixels and without a change in height.
    EXPECT_LT(after[0].get<double>(), before[0].get<double>() - 10);
    EXPECT_NEAR(after[1].get<double>(), before[1].get<double>(), 1.0);

    // The keys zoom by 1.25 in the scale's steps of about 9%.
    ASSERT_TRUE(browser->key("+", "Equal", 187)) << browser->error();
    settle();
    // A factor of 1.25 is 8 * log2(1.25) = 2.58 zoom levels, and the nearest whole level is 3. The
    // scale is then 2^(-3/8) = 0.771 of the fitted one and not 0.8, which lies within the 0.07
    // allowed.
    EXPECT_NEAR(scale(), fit_scale / 1.25, fit_scale * 0.07);
    // Pressed twice: the first press undoes the "+", the second goes one key step beyond the
    // fitted view.
    ASSERT_TRUE(browser->key("-", "Minus", 189)) << browser->error();
    ASSERT_TRUE(browser->key("-", "Minus", 189)) << browser->error();
    settle();
    screenshot("04-keys");
    // The mirror image of the case above: 2.58 levels outward show as 3, a factor of 2^(3/8) =
    // 1.297 against 1.25.
    EXPECT_NEAR(scale(), fit_scale * 1.25, fit_scale * 0.07);

    ASSERT_TRUE(browser->key("f", "KeyF", 70)) << browser->error();
    settle();
    // Fitting gives the first scale back to within rounding, so nothing is left over from the key
    // steps before it.
    EXPECT_NEAR(scale(), fit_scale, fit_scale * 1e-9);
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
}

TEST_F(ViewBrowserTest, AClickNamesTheDrawableAndOutlinesIt) {
    const json at = page_point_of(centre(viewtest::kGreenSquare));
    ASSERT_TRUE(browser->click(at[0].get<double>(), at[1].get<double>())) << browser->error();
    // The pick is answered after the click has returned, so the panel is waited for before it is
    // read.
    ASSERT_TRUE(
        browser->wait_for("document.getElementById('picked').textContent.includes('Polytriangle')"))
        << browser->error();
    screenshot("05-picked");
    const std::string panel =
        browser->evaluate("document.getElementById('picked').textContent").get<std::string>();
    // The bounds are written with commas for thousands, so this text has to match as shown and not
    // as plain numbers.
    EXPECT_NE(panel.find("(6,000, 3,000) – (8,000, 5,000)"), std::string::npos) << panel;
    // The square's colour (20, 160, 20) in hexadecimal: 20 is 14 and 160 is a0.
    EXPECT_NE(panel.find("#14a014"), std::string::npos) << panel;
    EXPECT_NE(panel.find("Polytriangle"), std::string::npos) << panel;
    // The outline is drawn just outside the square's corner.
    const json corner = pixel_of({viewtest::kGreenSquare.min.x, viewtest::kGreenSquare.min.y});
    // Three pixels left of the left edge and 20 below the corner, where there is paper unless the
    // outline is drawn. The same pixel is read again once the outline should be gone.
    EXPECT_EQ(colour_at_pixel(corner[0].get<double>() - 3, corner[1].get<double>() + 20),
              json({224, 33, 138}));

    // A click on paper picks nothing and takes the outline away.
    const json paper = page_point_of(viewtest::kEmptySpot);
    ASSERT_TRUE(browser->click(paper[0].get<double>(), paper[1].get<double>())) << browser->error();
    ASSERT_TRUE(browser->wait_for(
        "document.getElementById('picked').textContent.includes('Nothing there')"))
        << browser->error();
    // The view has not moved since the pixel was worked out, so paper here means that the outline
    // was taken away.
    EXPECT_EQ(colour_at_pixel(corner[0].get<double>() - 3, corner[1].get<double>() + 20), kPaper);
}

TEST_F(ViewBrowserTest, AShiftDragPicksEveryDrawableInTheBox) {
    // The drag goes from (900, 900) to (8100, 5100), 100 units beyond the squares on each side, so
    // that both lie wholly within the box.
    const json from =
        page_point_of({viewtest::kRedSquare.min.x - 100, viewtest::kRedSquare.min.y - 100});
    const json to =
        page_point_of({viewtest::kGreenSquare.max.x + 100, viewtest::kGreenSquare.max.y + 100});
    // The bit for shift in the DevTools modifier mask, sent with each event of the drag.
    constexpr int kShift = 8;
    ASSERT_TRUE(browser->drag(from[0].get<double>(), from[1].get<double>(), to[0].get<double>(),
                              to[1].get<double>(), kShift))
        << browser->error();
    // The count in the text shows that both squares were found; the wait also covers the time the
    // answer takes.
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
    // A piece of JavaScript, not a value: it is put into the longer scripts below, so each of them
    // looks the box up afresh.
    const std::string box_of_red = "document.querySelector('input[data-layer=\"red\"]')";
    ASSERT_EQ(browser->evaluate(box_of_red + ".checked"), json(true)) << browser->error();
    // The middle of the box in page coordinates, kept for both clicks; the second relies on the
    // box having stayed where it is.
    const json at = browser->evaluate("(() => { const r = " + box_of_red +
                                      ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                      "r.top + r.height / 2]; })()");
    ASSERT_TRUE(browser->click(at[0].get<double>(), at[1].get<double>())) << browser->error();
    ASSERT_TRUE(browser->wait_for("!" + box_of_red + ".checked")) << browser->error();
    const std::string red_centre = std::to_string(centre(viewtest::kRedSquare).x) + ", " +
                                   std::to_string(centre(viewtest::kRedSquare).y);
    // Settled alone could still be true of the view before the click. Asking for paper at the red
    // square's centre as well ties the wait to the new picture.
    ASSERT_TRUE(browser->wait_for("probe.settled() && probe.colourAt(" + red_centre +
                                  ").join() === '250,250,245'"))
        << browser->error();
    screenshot("07-layer-off");
    // Only the unchecked layer lost its ink.
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));

    // Back to the layers shown before: the tiles kept of them are shown again, none drawn.
    const std::uint64_t drawn = document->tiles_drawn();
    // The count was read just before this click, so that tiles drawn for the view without the
    // layer are not counted against its return.
    ASSERT_TRUE(browser->click(at[0].get<double>(), at[1].get<double>())) << browser->error();
    ASSERT_TRUE(browser->wait_for("probe.settled() && probe.colourAt(" + red_centre +
                                  ").join() === '220,20,20'"))
        << browser->error();
    EXPECT_EQ(browser->evaluate(box_of_red + ".checked"), json(true));
    // The count comes from the document itself and not from the page, so a tile drawn and then
    // left unused would show here.
    EXPECT_EQ(document->tiles_drawn(), drawn);
}

TEST_F(ViewBrowserTest, TheCursorAndTheScaleBarTellListUnitsForAListFile) {
    const json at = page_point_of({2000, 2500});
    // The cursor is sent on whole pixels, and the same rounded numbers are used to ask for the
    // world point. Otherwise the two could differ by part of a pixel.
    const double x = std::round(at[0].get<double>());
    const double y = std::round(at[1].get<double>());
    ASSERT_TRUE(browser->mouse("mouseMoved", x, y, 0)) << browser->error();
    wait_for_text("cursor", "list units");
    // The commas for thousands are dropped by the probe; the first two numbers are x and y.
    const json shown = browser->evaluate("probe.numbers(probe.text('cursor'))");
    const json world = browser->evaluate("probe.worldAtPage(" + std::to_string(x) + ", " +
                                         std::to_string(y) + ")");
    // List coordinates as they are: y downward.
    EXPECT_NEAR(shown[0].get<double>(), world[0].get<double>(), scale()) << text_of("cursor");
    // One pixel's worth of world units is allowed, as the text may be rounded to what a pixel can
    // tell.
    EXPECT_NEAR(shown[1].get<double>(), world[1].get<double>(), scale()) << text_of("cursor");
    EXPECT_EQ(text_of("units"), "list units");
    // The bar is as long as the length it names.
    const std::string label = text_of("scale-label");
    EXPECT_NE(label.find("list units"), std::string::npos) << label;
    // offsetWidth is in CSS pixels. Times the canvas's pixels per CSS pixel, it gives the bar in
    // the pixels that scale() speaks of.
    const double bar = browser
                           ->evaluate(
                               "probe.canvas.width / probe.canvas.clientWidth * "
                               "document.getElementById('scale-bar').offsetWidth")
                           .get<double>();
    const double named =
        browser->evaluate("probe.numbers(probe.text('scale-label'))[0]").get<double>();
    // Bar length times units per pixel has to give the length named, within three pixels, as the
    // bar's width on the page may be rounded.
    EXPECT_NEAR(bar * scale(), named, 3 * scale()) << label;
    // List units have no physical size, so the view's scale is told in units per pixel; the
    // drawing in millimetres further down tells a ratio.
    EXPECT_NE(text_of("view-scale").find("1 px = "), std::string::npos) << text_of("view-scale");
    screenshot("08-list-units");
}

TEST_F(ViewBrowserTest, AZoomWindowShowsTheBoxAndPreviousAndExtentsGoBack) {
    const double fit_scale = scale();
    // The key switches plain dragging from panning to drawing a window.
    ASSERT_TRUE(browser->key("w", "KeyW", 87)) << browser->error();
    // The window goes from (5800, 2800) to (8200, 5200): 2400 units each way, about the green
    // square's centre.
    const json from =
        page_point_of({viewtest::kGreenSquare.min.x - 200, viewtest::kGreenSquare.min.y - 200});
    const json to =
        page_point_of({viewtest::kGreenSquare.max.x + 200, viewtest::kGreenSquare.max.y + 200});
    ASSERT_TRUE(browser->drag(from[0].get<double>(), from[1].get<double>(), to[0].get<double>(),
                              to[1].get<double>()))
        << browser->error();
    settle();
    screenshot("09-zoom-window");
    const double window_scale = scale();
    EXPECT_LT(window_scale, fit_scale / 2);
    // From here the name hides the fixture's centre(), so the expected middle, (7000, 4000), is
    // written out as numbers.
    const json centre = centre_pixel();
    EXPECT_NEAR(centre[0].get<double>(), 7000, 2 * window_scale);
    EXPECT_NEAR(centre[1].get<double>(), 4000, 2 * window_scale);
    // The window's box fills the canvas's height, 2400 world units, at the finest zoom level
    // that holds it: at most one level's step (2^(1/8)) more.
    const double height = browser->evaluate("viewer.size().height").get<double>();
    // A row of n pixels spans n - 1 steps, hence height - 1. The lower bound says that the whole
    // window fits; the upper one, 2400 * 1.09 = 2617 units and two pixels, that no coarser level
    // was taken.
    EXPECT_GE(window_scale * (height - 1), 2400 - 2 * window_scale);
    EXPECT_LE(window_scale * (height - 1), 2400 * std::exp2(1.0 / 8) + 2 * window_scale);
    // A click in window mode picks nothing; Escape ends the mode.
    EXPECT_EQ(browser->evaluate("input.mode"), json("window"));
    // The mode outlasts its drag, as the check before shows, so it has to be ended for dragging to
    // pan again.
    ASSERT_TRUE(browser->key("Escape", "Escape", 27)) << browser->error();
    EXPECT_EQ(browser->evaluate("input.mode"), json("pan"));

    // Makes a further step in the history of views, so that there is one to come back from.
    click_element("#fit");
    settle();
    EXPECT_NEAR(scale(), fit_scale, fit_scale * 1e-9);
    click_element("#previous");
    settle();
    // The window is found again at the same scale and not just near it: the view is kept, not
    // worked out afresh.
    EXPECT_NEAR(scale(), window_scale, window_scale * 1e-9);
    ASSERT_TRUE(browser->key("p", "KeyP", 80)) << browser->error();
    settle();
    // A second step back, now by its key, comes to a fitted view again.
    EXPECT_NEAR(scale(), fit_scale, fit_scale * 1e-9);
}

TEST_F(ViewBrowserTest, TheMiddleAndRightButtonsPanWithoutPicking) {
    // The second round starts from the view that the first one left, so the movement is measured
    // from a fresh `before` each time.
    for (const char* button : {"middle", "right"}) {
        SCOPED_TRACE(button);
        const json before = pixel_of(centre(viewtest::kRedSquare));
        // The drag starts on the red square, where a click of the left button would pick it; the
        // check below that nothing was picked would say little on paper.
        const json start = page_point_of(centre(viewtest::kRedSquare));
        const double x = start[0].get<double>();
        const double y = start[1].get<double>();
        ASSERT_TRUE(browser->drag(x, y, x + 70, y - 30, 0, button)) << browser->error();
        settle();
        const json after = pixel_of(centre(viewtest::kRedSquare));
        EXPECT_NEAR(after[0].get<double>() - before[0].get<double>(), 70, 1.0);
        EXPECT_NEAR(after[1].get<double>() - before[1].get<double>(), -30, 1.0);
        // Read after the view has settled; the panel does not name a drawable, though the button
        // went down and up over the canvas.
        EXPECT_EQ(text_of("picked").find("Polytriangle"), std::string::npos);
    }
}

TEST_F(ViewBrowserTest, ADoubleClickZoomsInAboutThePoint) {
    const double fit_scale = scale();
    const json at = page_point_of(centre(viewtest::kRedSquare));
    const double x = std::round(at[0].get<double>());
    const double y = std::round(at[1].get<double>());
    // The world point under the cursor before the zoom, to be compared with the one at the same
    // place on the page afterwards.
    const json before = browser->evaluate("probe.worldAtPage(" + std::to_string(x) + ", " +
                                          std::to_string(y) + ")");
    ASSERT_TRUE(browser->double_click(x, y)) << browser->error();
    // The old view is settled too, so waiting for that alone might end before the zoom begins. The
    // bound of 0.75 lies between the old scale and the half of it that is expected.
    ASSERT_TRUE(browser->wait_for("viewer.state.scale < " + std::to_string(fit_scale * 0.75)));
    settle();
    // A factor of two is eight zoom levels of 2^(1/8), a whole number, so the scale is halved
    // without rounding to a level.
    EXPECT_NEAR(scale(), fit_scale / 2, fit_scale * 1e-9);
    const json after = browser->evaluate("probe.worldAtPage(" + std::to_string(x) + ", " +
                                         std::to_string(y) + ")");
    EXPECT_NEAR(after[0].get<double>(), before[0].get<double>(), 1.0);
    EXPECT_NEAR(after[1].get<double>(), before[1].get<double>(), 1.0);
}

TEST_F(ViewBrowserTest, TheViewIsKeptInTheAddressAndAReloadShowsIt) {
    const json at = page_point_of(centre(viewtest::kGreenSquare));
    // Zooming about the green square's centre gives a view that differs from the fitted one in
    // both scale and place.
    ASSERT_TRUE(browser->wheel(at[0].get<double>(), at[1].get<double>(), -480)) << browser->error();
    settle();
    // The address follows the view once it rests (the fitted view's may be there before).
    ASSERT_TRUE(
        browser->wait_for("(() => { const b = viewer.viewBox(); return location.hash === "
                          "`#view=${b.x0},${b.y0},${b.x1},${b.y1}`; })()"))
        << browser->error() << browser->evaluate("location.hash");
    // Kept to open the same view again below. The wait before has made sure that it belongs to the
    // view now shown and not to an earlier one.
    const std::string hash = browser->evaluate("location.hash").get<std::string>();
    const json box = browser->evaluate(
        "(() => { const b = viewer.viewBox(); return [b.x0, b.y0, b.x1, b.y1]; })()");
    // The four numbers in the address are whole world units, in the order x0, y0, x1, y1.
    EXPECT_EQ(hash, "#view=" + std::to_string(box[0].get<int>()) + "," +
                        std::to_string(box[1].get<int>()) + "," +
                        std::to_string(box[2].get<int>()) + "," +
                        std::to_string(box[3].get<int>()));
    const double zoomed = scale();
    // A link to the same view, opened afresh.
    ASSERT_TRUE(browser->navigate(server->url() + "/index.html" + hash)) << browser->error();
    // The path differs from the one opened first, so the browser loads a new document and does not
    // just jump within the old one. The viewer and the probes have to be waited for and put in
    // again.
    ASSERT_TRUE(browser->wait_for("typeof viewer === 'object'")) << browser->error();
    ASSERT_EQ(browser->evaluate(kProbes), json(true)) << browser->error();
    settle();
    screenshot("10-reloaded-view");
    // Looser than elsewhere, because the scale is worked out again from a box rounded to whole
    // units.
    EXPECT_NEAR(scale(), zoomed, zoomed * 1e-3);
    const json again = browser->evaluate(
        "(() => { const b = viewer.viewBox(); return [b.x0, b.y0, b.x1, b.y1]; })()");
    // Each side of the box may be off by two pixels, for the same rounding.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(again[i].get<double>(), box[i].get<double>(), 2 * zoomed) << i;
    }
    // An address that is no view shows the whole drawing.
    ASSERT_TRUE(browser->navigate(server->url() + "/#view=1,2,x,4")) << browser->error();
    // The third number of that address is the letter x, so it does not describe a box. The page
    // has to come up all the same.
    ASSERT_TRUE(browser->wait_for("typeof viewer === 'object'")) << browser->error();
    ASSERT_EQ(browser->evaluate(kProbes), json(true)) << browser->error();
    settle();
    // Both squares in view, each with its own ink, are the sign of the fitted view; the zoomed one
    // was about the green square alone.
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
}

TEST_F(ViewBrowserTest, ATrackpadScrollPansAndCtrlWheelZooms) {
    const double fit_scale = scale();
    // Taken before the scroll, which is to move the picture against the deltas.
    const json before = pixel_of(centre(viewtest::kRedSquare));
    const json at = page_point_of(viewtest::kEmptySpot);
    // wheel() takes the vertical delta first: 40 down and 30 to the right. The drawing then moves
    // by -30 and -40 pixels.
    ASSERT_TRUE(browser->wheel(at[0].get<double>(), at[1].get<double>(), 40, 30))
        << browser->error();
    settle();
    const json after = pixel_of(centre(viewtest::kRedSquare));
    EXPECT_NEAR(after[0].get<double>() - before[0].get<double>(), -30, 1.0);
    EXPECT_NEAR(after[1].get<double>() - before[1].get<double>(), -40, 1.0);
    // The scale is checked as well, since the same kind of event zooms when it comes from a mouse
    // wheel or with ctrl.
    EXPECT_NEAR(scale(), fit_scale, fit_scale * 1e-9);

    constexpr int kCtrl = 2;
    // A pinch on a trackpad: a wheel of small steps with ctrl. The zoom it reaches is kept
    // exactly (in zoom levels, eight to an octave); the view shows the nearest level, here
    // the next finer one.
    const double level = browser->evaluate("viewer.state.levelExact").get<double>();
    ASSERT_TRUE(browser->wheel(at[0].get<double>(), at[1].get<double>(), -5, 0, kCtrl))
        << browser->error();
    settle();
    // A delta of -5 zooms by exp(-0.05), that is 0.01 in the exponent per unit. In levels this is
    // 8 * log2(0.951) = -0.58, and the nearest whole level to it is -1.
    const double levels = 8 * std::log2(std::exp(-0.05));
    EXPECT_NEAR(browser->evaluate("viewer.state.levelExact").get<double>(), level + levels, 1e-6);
    // One level finer, 2^(-1/8) = 0.917 of the fitted scale, although the exact level has moved by
    // little more than half of that step.
    EXPECT_NEAR(scale(), fit_scale * std::exp2(-1.0 / 8), fit_scale * 0.01);
}

TEST_F(ViewBrowserTest, OneFingerPansAndTwoPinchTheDrawing) {
    // Makes the page see a screen that takes two fingers, before the first touch is sent.
    ASSERT_FALSE(
        browser
            ->page("Emulation.setTouchEmulationEnabled", {{"enabled", true}, {"maxTouchPoints", 2}})
            .is_null())
        << browser->error();
    const double fit_scale = scale();
    const json before = pixel_of(centre(viewtest::kRedSquare));
    const json start = page_point_of(viewtest::kEmptySpot);
    const double x = start[0].get<double>();
    const double y = start[1].get<double>();
    // One finger goes down on paper; its place in the list, 0, is the id under which the moves
    // below continue it.
    ASSERT_TRUE(browser->touch("touchStart", {{x, y}})) << browser->error();
    // Five steps of 16 and 8 pixels, measured from the start and not from the step before, end at
    // 80 and 40.
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(browser->touch("touchMove", {{x + 16 * i, y + 8 * i}})) << browser->error();
    }
    ASSERT_TRUE(browser->touch("touchEnd", {})) << browser->error();
    settle();
    const json after = pixel_of(centre(viewtest::kRedSquare));
    EXPECT_NEAR(after[0].get<double>() - before[0].get<double>(), 80, 1.0);
    EXPECT_NEAR(after[1].get<double>() - before[1].get<double>(), 40, 1.0);

    // Fingers 100 pixels apart spread to 200: twice as close, about the point between them.
    const json mid = page_point_of(viewtest::kEmptySpot);
    // Whole pixels, so that the two fingers lie evenly about the point whose world position is
    // compared.
    const double mx = std::round(mid[0].get<double>());
    const double my = std::round(mid[1].get<double>());
    const json world = browser->evaluate("probe.worldAtPage(" + std::to_string(mx) + ", " +
                                         std::to_string(my) + ")");
    // Both fingers go down in one event, 50 pixels to either side of the middle.
    ASSERT_TRUE(browser->touch("touchStart", {{mx - 50, my}, {mx + 50, my}})) << browser->error();
    // Each step moves both fingers outward by 10 pixels. After five they are at 100 to either
    // side, and the point between them has not moved.
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(browser->touch("touchMove", {{mx - 50 - 10 * i, my}, {mx + 50 + 10 * i, my}}))
            << browser->error();
    }
    ASSERT_TRUE(browser->touch("touchEnd", {})) << browser->error();
    settle();
    screenshot("11-pinched");
    // Fingers twice as far apart show half as many world units per pixel. This is a whole octave,
    // eight levels, so no rounding to a level comes in.
    EXPECT_NEAR(scale(), fit_scale / 2, fit_scale * 1e-6);
    const json still = browser->evaluate("probe.worldAtPage(" + std::to_string(mx) + ", " +
                                         std::to_string(my) + ")");
    // Two pixels at the new, finer scale, which is a tighter bound than two at the old one.
    EXPECT_NEAR(still[0].get<double>(), world[0].get<double>(), 2 * scale());
    EXPECT_NEAR(still[1].get<double>(), world[1].get<double>(), 2 * scale());
    // The page itself was not zoomed.
    EXPECT_EQ(browser->evaluate("window.visualViewport.scale"), json(1));
}

TEST_F(ViewBrowserTest, TheDarkBackgroundTurnsLightnessOverAndKeepsHues) {
    // The key switches the background; it is pressed again at the end to go back.
    ASSERT_TRUE(browser->key("d", "KeyD", 68)) << browser->error();
    settle();
    screenshot("12-dark");
    // Paper (250, 250, 245) turned over; each colour moved by 255 - max - min.
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), json({10, 10, 5}));
    // For (220, 20, 20) the shift is 255 - 220 - 20 = 15, added to each of the three parts. The
    // differences between the parts stay the same, and so does the hue.
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), json({235, 35, 35}));
    // For (20, 160, 20) the shift is 255 - 160 - 20 = 75, which gives (95, 235, 95).
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), json({95, 235, 95}));
    // Colour 7: black ink shows white, white ink black.
    EXPECT_EQ(browser->evaluate("theme.turnedOver(0xff000000)"), json(0xffffffffu));
    // The top byte is the opacity, which stays at ff while the three colour bytes below it go from
    // full to zero.
    EXPECT_EQ(browser->evaluate("theme.turnedOver(0xffffffff)"), json(0xff000000u));
    ASSERT_TRUE(browser->key("d", "KeyD", 68)) << browser->error();
    settle();
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), kPaper);
    // The colours come back as they were, so the turned picture is not itself turned once more
    // from rounded values.
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
}

// Does without the fixture, since it needs the page's theme object and no settled view, no probes
// and no layers. The drawing is there only because the server has to serve one.
TEST(ViewPageColours, LightColoursAreDarkenedOnThePaperAndOthersKept) {
    // The page's own mapping, run in the page: yellow and cyan darkened until they read, the
    // paper, greys, black and dark colours as they were.
    const std::string chromium = viewtest::find_chromium();
    if (chromium.empty()) {
        GTEST_SKIP() << "Chromium not found";
    }
    // Declared before the server and the browser, so that it is destroyed after both.
    dltool::view::ViewDocument document(viewtest::two_squares(), "squares");
    viewtest::RunningServer server(document);
    std::string error;
    auto browser = DevToolsBrowser::launch(chromium, DL_VIEW_PROFILE_DIR, 400, 300, error);
    ASSERT_TRUE(browser) << error;
    ASSERT_TRUE(browser->navigate(server.url() + "/")) << browser->error();
    ASSERT_TRUE(browser->wait_for("typeof theme === 'object'")) << browser->error();
    // A pixel is packed with red in the lowest byte and opacity in the highest. The shift by zero
    // makes the result unsigned; with the opacity at 255 it would otherwise be negative and
    // unequal to the page's number.
    const json result = browser->evaluate(R"JS((() => {
      const rgba = (r, g, b) => ((0xff << 24) | (b << 16) | (g << 8) | r) >>> 0;
      const luma = (p) => (0.299 * (p & 255) + 0.587 * ((p >>> 8) & 255) + 0.114 * ((p >>> 16) & 255)) / 255;
      const cases = { yellow: rgba(255, 255, 0), cyan: rgba(0, 255, 255), paper: rgba(250, 250, 245),
                      grey: rgba(200, 200, 200), black: rgba(0, 0, 0), red: rgba(220, 20, 20) };
      const out = {};
      for (const [name, p] of Object.entries(cases)) {
        out[name] = { same: theme.readable(p) === p, luma: luma(theme.readable(p)) };
      }
      return out;
    })())JS");
    ASSERT_TRUE(result.is_object()) << browser->error();
    // Yellow has a luma of 0.299 + 0.587 = 0.886 and cyan one of 0.701. Both are above the 0.63
    // allowed, so neither can pass unchanged.
    for (const char* darkened : {"yellow", "cyan"}) {
        SCOPED_TRACE(darkened);
        EXPECT_FALSE(result[darkened]["same"].get<bool>());
        EXPECT_LE(result[darkened]["luma"].get<double>(), 0.63);
    }
    // Paper and the grey of 200 (luma 0.784) are lighter than cyan, yet have to stay as they are:
    // lightness alone does not decide, strength of colour counts too.
    for (const char* kept : {"paper", "grey", "black", "red"}) {
        SCOPED_TRACE(kept);
        EXPECT_TRUE(result[kept]["same"].get<bool>());
    }
}

// A file the tool could not open: the server serves the page with the reason alone.
class ViewBrowserCannotOpenTest : public ViewBrowserTest {
protected:
    // There is no view to wait for here: the test itself checks that the viewer does not become
    // ready.
    ViewBrowserCannotOpenTest() { settles_at_once = false; }
    std::unique_ptr<dltool::view::ViewDocument> make_document() override {
        // The server needs a document even when the file gave none, so it gets an empty list under
        // the file's name.
        return std::make_unique<dltool::view::ViewDocument>(std::make_unique<DL::DisplayList>(),
                                                            kName);
    }
    void prepare(dltool::view::ViewServer& unserved) override {
        // Called on the server before it serves, so that the first page loaded already tells the
        // reason.
        unserved.refuse_drawing(kName, "not a display list: it does not begin with a group");
    }
    // A name with markup in it, as a file may be called.
    static constexpr const char* kName = "<img src=x onerror=\"document.title='run'\">.dl";
};

TEST_F(ViewBrowserCannotOpenTest, ThePageSaysWhyWhereTheDrawingWouldBeAndDisablesItsControls) {
    const std::string said = std::string("Cannot open ") + kName +
                             ": not a display list: it does not begin with a group";
    // The words hold quotes and markup, which wait_for_text escapes for the script. The comparison
    // below then asks for the whole text and not just a part of it.
    wait_for_text("failure", said);
    screenshot("cannot-open");
    EXPECT_EQ(text_of("failure"), said);
    // The status line says the same as the message in the drawing's place.
    EXPECT_EQ(status(), said);
    EXPECT_EQ(text_of("name"), kName);
    // The name is shown as text: no element of it was made, nothing of it ran.
    EXPECT_EQ(browser->evaluate("document.querySelectorAll('img').length"), json(0));
    // Had the name been taken as markup, its handler would have set the title to "run". The title
    // starting with the name's own first letters shows that it did not.
    EXPECT_EQ(browser->evaluate("document.title.startsWith('<img')"), json(true));
    // The brackets make this an object; a script that starts with a bare brace would be read as a
    // block.
    const json shown = browser->evaluate(R"JS(({
      failure: !document.getElementById('failure').hidden,
      canvas: !document.getElementById('canvas').hidden,
      enabled: [...document.querySelectorAll('#toolbar button, #toolbar input')]
        .filter((control) => !control.disabled).map((control) => control.id),
      ready: viewer.state.ready,
      views: viewer.state.views,
    }))JS");
    // A script that threw would give null, and the lookups below need an object.
    ASSERT_TRUE(shown.is_object()) << browser->error();
    EXPECT_TRUE(shown["failure"].get<bool>());
    EXPECT_FALSE(shown["canvas"].get<bool>());
    // Only the page's own look stays at hand.
    EXPECT_EQ(shown["enabled"], json::array({"theme"}));
    EXPECT_FALSE(shown["ready"].get<bool>());
    // No view was shown, which together with `ready` tells that the page did not try to fetch one.
    EXPECT_EQ(shown["views"], json(0));
    // Keys that move a view ask for nothing either.
    ASSERT_TRUE(browser->key("f", "KeyF", 70)) << browser->error();
    // Requests on their way and views shown add up to 0, so the key started neither.
    EXPECT_EQ(browser->evaluate("viewer.state.inFlight.size + viewer.state.views"), json(0));
    EXPECT_EQ(status(), said);
}

TEST_F(ViewBrowserTest, LayersAllOffOnlyOneAndAllOnForThisPageAlone) {
    // Written once as the two arguments of a probe call, since the scripts below use each of them
    // more than once.
    const std::string red = std::to_string(centre(viewtest::kRedSquare).x) + ", " +
                            std::to_string(centre(viewtest::kRedSquare).y);
    const std::string green = std::to_string(centre(viewtest::kGreenSquare).x) + ", " +
                              std::to_string(centre(viewtest::kGreenSquare).y);
    click_element("#layers-off");
    // Both squares have to turn to paper in one settled view; a state in which only one is gone
    // yet does not end the wait.
    ASSERT_TRUE(browser->wait_for("probe.settled() && probe.colourAt(" + red +
                                  ").join() === '250,250,245' && probe.colourAt(" + green +
                                  ").join() === '250,250,245'"))
        << browser->error();
    // The boxes follow the button too, so that what is checked agrees with what is drawn.
    EXPECT_EQ(
        browser->evaluate("[...document.querySelectorAll('#layers input')].map((b) => b.checked)"),
        json({false, false}));
    // The button belongs to one layer and shows it alone, here starting with no layer shown.
    click_element("button.only[data-layer=\"green\"]");
    ASSERT_TRUE(browser->wait_for("probe.settled() && probe.colourAt(" + green +
                                  ").join() === '20,160,20'"))
        << browser->error();
    screenshot("13-only-green");
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), kPaper);
    // Another page on the drawing, which names no layers, still sees the red square.
    const json elsewhere = browser->evaluate(R"JS((async () => {
      const b = viewer.viewBox();
      const r = await fetch(`/view.png?x0=${b.x0}&y0=${b.y0}&x1=${b.x1}&y1=${b.y1}&w=${b.width}&h=${b.height}`);
      const image = await createImageBitmap(await r.blob());
      const c = new OffscreenCanvas(image.width, image.height).getContext('2d');
      c.drawImage(image, 0, 0);
      const p = probe.pixelOf()JS" + red + R"JS();
      return [...c.getImageData(Math.round(p.x), Math.round(p.y), 1, 1).data.slice(0, 3)];
    })())JS");
    // The request above is made directly, without naming layers, while this page has the red one
    // off. Red ink in its answer shows that the choice goes with each page's requests and does not
    // change the document for others.
    EXPECT_EQ(elsewhere, rgb(viewtest::kRed)) << browser->error();
    // Brings back the red layer, which neither of the two buttons before had shown again.
    click_element("#layers-on");
    ASSERT_TRUE(
        browser->wait_for("probe.settled() && probe.colourAt(" + red + ").join() === '220,20,20'"))
        << browser->error();
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
}

TEST_F(ViewBrowserTest, TheViewIsExportedAtTheSizeChosenInEachFormat) {
    click_element("#export");
    ASSERT_EQ(browser->evaluate("document.getElementById('export-form').hidden"), json(false));
    // The form offers the view's own width, held to 4096. At this page size the view is narrower,
    // so the width itself is expected.
    EXPECT_EQ(browser->evaluate("Number(document.getElementById('export-width').value)"),
              browser->evaluate("Math.min(4096, viewer.size().width)"));
    screenshot("14-export-form");
    // Each row holds a format, the type its answer should have, and how its content begins.
    const struct {
        const char* format;
        const char* type;
        const char* head;
    } cases[] = {{"png", "image/png", "\x89PNG"},
                 {"svg", "image/svg+xml", "<?xml"},
                 {"pdf", "application/pdf", "%PDF"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.format);
        // The last export is cleared first, so that the wait below cannot be met by the one of the
        // row before. The sizes are set again with each row, and `true` at the end shows that the
        // script ran through.
        ASSERT_EQ(browser->evaluate(
                      std::string("(() => { exporter.last = null; ") +
                      "document.getElementById('export-format').value = '" + row.format + "'; " +
                      "document.getElementById('export-width').value = 400; " +
                      "document.getElementById('export-height').value = 300; return true; })()"),
                  json(true));
        click_element("#export-go");
        ASSERT_TRUE(browser->wait_for("exporter.last !== null")) << text_of("export-said");
        const json last = browser->evaluate("exporter.last");
        EXPECT_EQ(last["type"], row.type);
        // The name is made of the document's title, "two squares", and the format's ending.
        EXPECT_EQ(last["name"], std::string("two squares-view.") + row.format);
        // The page repeats the size it exported, written with a multiplication sign and not the
        // letter x.
        EXPECT_NE(text_of("export-said").find("400 × 300"), std::string::npos)
            << text_of("export-said");
        // The head of the PNG is not compared: its first byte, 89, is not text in UTF-8 on its own
        // and cannot come back through JSON unchanged.
        if (std::string(row.format) != "png") {
            // A reverse search that may start only at position 0 finds the words there or not at
            // all, so 0 means "begins with".
            EXPECT_EQ(last["head"].get<std::string>().rfind(row.head, 0), 0u) << last.dump();
        }
    }
    // A size beyond what the server draws is refused on the page.
    ASSERT_EQ(
        browser->evaluate(
            "(() => { document.getElementById('export-width').value = 5000; return true; })()"),
        json(true));
    // The width is now 5000 and the height still 300, so the width alone is the reason for the
    // refusal.
    click_element("#export-go");
    wait_for_text("export-said", "from 1 to 4096");
}

#if defined(DLTOOL_HAVE_DXF)

using DL::testing::DxfGroups;
using DL::testing::DxfText;

// A part in millimetres, y up: on "walls" (red) a closed 20 x 10 outline at the origin, a
// dashed line 0.35 mm wide from (0, 20) to (30, 20) and a text; on "doors" (blue) a circle of
// radius 5 at (40, 5) and an insert of block "PIN" (a circle and the text "pin 1") at
// (50, 30); on "attic", off in the file, a green square at (60, 0); in colour 7 a line 0.5 mm
// wide from (0, 40) to (30, 40).
std::string part_text() {
    // Group 8 is the layer, 90 the number of points, which has to match the four added below, and
    // 70 with the value 1 closes the outline.
    DxfGroups outline = {{8, "walls"}, {90, "4"}, {70, "1"}};
    for (const auto& [x, y] : {std::pair{0, 0}, {20, 0}, {20, 10}, {0, 10}}) {
        outline.push_back({10, std::to_string(x)});
        outline.push_back({20, std::to_string(y)});
    }
    // In DXF terms, $INSUNITS 4 means millimetres and group 370 is a line weight in hundredths of
    // one, so "35" is 0.35 mm. Layer colour 1 is red and 5 blue; a negative one, -3, is green on a
    // layer switched off. Block contents on layer "0" take the layer of the insert. The corners of
    // a SOLID go in a zigzag, so the third lies above the first and not above the second.
    return DxfText()
        .variable("$INSUNITS", 70, "4")
        .layer("walls", 1)
        .layer("doors", 5)
        .layer("attic", -3)
        .block("PIN", 0, 0,
               {{"CIRCLE", {{8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "2"}}},
                {"TEXT", {{8, "0"}, {10, "3"}, {20, "0"}, {30, "0"}, {40, "2"}, {1, "pin 1"}}}})
        .entity("LWPOLYLINE", outline)
        .entity("LINE", {{8, "walls"},
                         {6, "DASHED"},
                         {370, "35"},
                         {10, "0"},
                         {20, "20"},
                         {30, "0"},
                         {11, "30"},
                         {21, "20"},
                         {31, "0"}})
        .entity("TEXT",
                {{8, "walls"}, {10, "0"}, {20, "30"}, {30, "0"}, {40, "2.5"}, {1, "Valve ECL86"}})
        .entity("CIRCLE", {{8, "doors"}, {10, "40"}, {20, "5"}, {30, "0"}, {40, "5"}})
        .entity("LINE", {{8, "walls"},
                         {62, "7"},
                         {370, "50"},
                         {10, "0"},
                         {20, "40"},
                         {30, "0"},
                         {11, "30"},
                         {21, "40"},
                         {31, "0"}})
        .entity("INSERT", {{8, "doors"}, {2, "PIN"}, {10, "50"}, {20, "30"}, {30, "0"}})
        .entity("SOLID", {{8, "attic"},
                          {10, "60"},
                          {20, "0"},
                          {11, "70"},
                          {21, "0"},
                          {12, "60"},
                          {22, "10"},
                          {13, "70"},
                          {23, "10"}})
        .str();
}

// Writes the part above to a real file and opens it as the tool would, so these tests run through
// the reading of DXF as well as through the page. The helpers take coordinates of the drawing, in
// millimetres with y up.
class ViewBrowserDxfTest : public ViewBrowserTest {
protected:
    std::unique_ptr<dltool::view::ViewDocument> make_document() override {
        // The test's name is part of the folder's, so that different tests do not write over each
        // other's file.
        folder = std::filesystem::temp_directory_path() /
                 ("dl-view-page-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(folder);
        const std::string path = (folder / "part.dxf").string();
        // The stream is a temporary: it is closed, and the file is complete, at the end of this
        // statement, before the next one opens it.
        std::ofstream(path) << part_text();
        return dltool::view::open_for_view(dltool::Arguments("view", "FILE", {path}), path);
    }
    // Runs after a failed or skipped set-up too. The error code keeps a folder that is missing or
    // cannot be removed from throwing.
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // The page point of a drawing point, on whole CSS pixels.
    std::pair<double, double> at(double x, double y) {
        const json p = browser->evaluate("probe.pageOfDrawing(" + std::to_string(x) + ", " +
                                         std::to_string(y) + ")");
        // Rounding moves the point by up to half a pixel each way, which is why the tests allow
        // about pixel_mm() of difference.
        return {std::round(p[0].get<double>()), std::round(p[1].get<double>())};
    }
    void click_at(double x, double y) {
        const auto [px, py] = at(x, y);
        ASSERT_TRUE(browser->click(px, py)) << browser->error();
    }
    // Millimetres per CSS pixel.
    double pixel_mm() {
        // The scale counts world units per canvas pixel. It is first turned into millimetres and
        // then multiplied by the canvas pixels in one CSS pixel.
        return browser
            ->evaluate(
                "units.toLength(viewer.state.scale) * probe.canvas.width / "
                "probe.canvas.clientWidth")
            .get<double>();
    }
    // Looks the colour up without going through a rounded page point. It takes y as pointing up,
    // which holds for this part, hence the origin's y minus the point's.
    json colour_at_drawing(double x, double y) {
        return browser->evaluate("(() => { const u = units.known; return probe.colourAt((" +
                                 std::to_string(x) +
                                 " - u.origin[0]) * u.list_per_unit, (u.origin[1] - " +
                                 std::to_string(y) + ") * u.list_per_unit); })()");
    }

    std::filesystem::path folder;
};

TEST_F(ViewBrowserDxfTest, TheCursorTellsMillimetresWithYUp) {
    const auto [x, y] = at(10, 5);
    ASSERT_TRUE(browser->mouse("mouseMoved", x, y, 0)) << browser->error();
    // The unit is waited for, since the text is written in answer to the mouse move.
    wait_for_text("cursor", " mm");
    const json shown = browser->evaluate("probe.numbers(probe.text('cursor'))");
    // One pixel's worth of millimetres is allowed, for the rounding of the cursor's place.
    EXPECT_NEAR(shown[0].get<double>(), 10, pixel_mm()) << text_of("cursor");
    EXPECT_NEAR(shown[1].get<double>(), 5, pixel_mm()) << text_of("cursor");
    // Upward on the screen is upward in the drawing.
    const auto [x2, y2] = at(10, 15);
    // Page coordinates grow downward, so y = 15 in the drawing has to lie at a smaller page y than
    // y = 5.
    EXPECT_LT(y2, y);
    EXPECT_EQ(text_of("units"), "mm");
    // The part's extents: x 0 to 60 (the insert's text reaches past 50), y 0 to 40.
    EXPECT_NE(text_of("figures").find("from(0, 0) to ("), std::string::npos) << text_of("figures");
    EXPECT_NE(text_of("scale-label").find(" mm"), std::string::npos) << text_of("scale-label");
    // A drawing with a real unit has its scale told as a ratio, recognised here by its colon.
    EXPECT_NE(text_of("view-scale").find(":"), std::string::npos) << text_of("view-scale");
    screenshot("20-part-mm");
}

TEST_F(ViewBrowserDxfTest, APickTellsTheEntityInTheDrawingsOwnTerms) {
    // Each row is a point to click and the words the panel has to hold. Labels and values stand
    // without a space because textContent joins the cells. The points lie on ink: (45, 5) is on
    // the rim of the circle of radius 5 about (40, 5), and (52, 30) on that of the block's circle
    // of radius 2 about (50, 30).
    const struct {
        double x, y;
        std::vector<std::string> says;
    } cases[] = {
        {15,
         20,
         {"entityLINE", "layerwalls", "line typeDASHED", "line weight0.35 mm", "from(0, 20)",
          "to(30, 20)", "length30 mm", "colour#ff0000"}},
        {20,
         5,
         {"entityLWPOLYLINE", "points4, closed", "perimeter60 mm", "bounds(0, 0) – (20, 10) mm"}},
        {45, 5, {"entityCIRCLE", "layerdoors", "centre(40, 5)", "radius5 mm (diameter 10)"}},
        {1, 30.5, {"entityTEXT", "textValve ECL86"}},
        {52, 30, {"entityINSERT", "blockPIN", "insertion(50, 30)", "inside the nested list"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.says.front());
        // Emptied first, so that words left by the row before cannot end the wait below too early.
        ASSERT_TRUE(browser->evaluate("document.getElementById('picked').textContent = ''; true") ==
                    json(true));
        click_at(row.x, row.y);
        // The first text of a row names the kind of entity; once it is there, the whole panel is
        // read in one go.
        wait_for_text("picked", row.says.front());
        const std::string panel = text_of("picked");
        for (const std::string& words : row.says) {
            EXPECT_NE(panel.find(words), std::string::npos) << words << " in: " << panel;
        }
    }
    screenshot("21-part-picked-insert");
}

TEST_F(ViewBrowserDxfTest, MeasureSnapsToEndsMiddlesAndCentres) {
    ASSERT_TRUE(browser->key("m", "KeyM", 77)) << browser->error();
    // Worked out from the scale, so the clicks stay three pixels off at whatever size the part is
    // shown: far enough to need the snap and near enough to get it.
    const double off = 3 * pixel_mm();  // clicks three pixels off the point meant
    // Before a click, the cursor shows where it would snap.
    const auto [hx, hy] = at(15 + off, 20 + off);
    ASSERT_TRUE(browser->mouse("mouseMoved", hx, hy, 0)) << browser->error();
    // The line goes from (0, 20) to (30, 20), so its middle is at (15, 20); `snap` tells which
    // kind of point was found.
    ASSERT_TRUE(browser->wait_for("measure.shown.hover && measure.shown.hover.snap === 'middle'"))
        << browser->evaluate("measure.shown.hover");
    screenshot("27-part-snap-shown");
    // Near the line's left end, (0, 20), which is what the measure is to start from.
    click_at(0 + off, 20 + off);
    wait_for_text("measured", "click the second point");
    click_at(15 - off, 20 - off);
    // This word appears once both points are set, so the texts below belong to a finished measure.
    wait_for_text("measured", "distance");
    std::string panel = text_of("measured");
    // The panel gives the exact end of the line and not the place clicked, with the kind of snap
    // in brackets.
    EXPECT_NE(panel.find("from(0, 20) (end)"), std::string::npos) << panel;
    EXPECT_NE(panel.find("to(15, 20) (middle)"), std::string::npos) << panel;
    // From (0, 20) to (15, 20) is 15 mm. Without the snap, the offsets of the two clicks would
    // show in this number.
    EXPECT_NE(panel.find("distance15 mm"), std::string::npos) << panel;
    // On a circle, the click means its centre; the next measure starts afresh.
    click_at(45, 5);
    // The prompt for a second point shows that this click began a new measure and was not added to
    // the finished one.
    wait_for_text("measured", "click the second point");
    EXPECT_NE(text_of("measured").find("from(40, 5) (centre)"), std::string::npos)
        << text_of("measured");
    click_at(30 - off, 20);
    wait_for_text("measured", "distance");
    panel = text_of("measured");
    EXPECT_NE(panel.find("to(30, 20) (end)"), std::string::npos) << panel;
    // From (40, 5) to (30, 20) the steps are -10 and 15, and the root of 100 + 225 is 18.0278. The
    // text is compared up to 18.02, which leaves the number of decimals open.
    EXPECT_NE(panel.find("distance18.02"), std::string::npos) << panel;
    EXPECT_NE(panel.find("Δx, Δy-10, 15"), std::string::npos) << panel;
    screenshot("22-part-measured");
    // Escape ends the mode and takes the measure away; so does the mode's key again.
    ASSERT_TRUE(browser->key("Escape", "Escape", 27)) << browser->error();
    // Looks at the state behind the drawing: no points are left that a later click could continue.
    EXPECT_EQ(browser->evaluate("measure.shown.points.length"), json(0));
    EXPECT_EQ(browser->evaluate("input.mode"), json("pan"));
    ASSERT_TRUE(browser->key("m", "KeyM", 77)) << browser->error();
    // A measure is left half done on purpose, to see that the key takes away an unfinished one
    // too.
    click_at(15, 20);
    wait_for_text("measured", "click the second point");
    ASSERT_TRUE(browser->key("m", "KeyM", 77)) << browser->error();
    EXPECT_EQ(browser->evaluate("input.mode"), json("pan"));
    // The single point set before the key was pressed is gone along with the mode.
    EXPECT_EQ(browser->evaluate("measure.shown.points.length"), json(0));
}

TEST_F(ViewBrowserDxfTest, AreaAndPerimeterOfAClickedClosedOutline) {
    ASSERT_TRUE(browser->key("a", "KeyA", 65)) << browser->error();
    // The outline of 20 by 10 has an area of 200 and a perimeter of 60. The circle of radius 5 has
    // 25π = 78.54 and 10π = 31.416. Both clicks lie on the line itself: (10, 0) on the lower side
    // and (40, 10) at the top of the circle.
    const struct {
        double x, y;
        const char* area;
        const char* perimeter;
    } cases[] = {
        {10, 0, "area200 mm²", "perimeter60 mm"},
        {40, 10, "area78.54 mm²", "perimeter31.41"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.area);
        click_at(row.x, row.y);
        // The area differs from row to row, so this cannot be met by the result of the row before.
        wait_for_text("measured", row.area);
        EXPECT_NE(text_of("measured").find(row.perimeter), std::string::npos)
            << text_of("measured");
    }
    screenshot("23-part-area");
    // A line bounds no area.
    click_at(15, 20);
    // The dashed line was drawn open; the page says so instead of giving an area.
    wait_for_text("measured", "not a closed outline");
}

TEST_F(ViewBrowserDxfTest, FindListsTextsNestedOnesTooAndZoomsToTheOneChosen) {
    const double fit_scale = scale();
    click_element("#find");
    // The click before gave the box the focus. The text is put in as if pasted, without key
    // events, so its letters cannot act as the page's shortcuts.
    ASSERT_FALSE(browser->page("Input.insertText", {{"text", "PIN"}}).is_null())
        << browser->error();
    wait_for_text("found", "pin 1");
    // "PIN" finds "pin 1", so upper and lower case count as the same, and the text is found
    // although it lies in a block.
    EXPECT_NE(text_of("found").find("1 text holds “PIN”"), std::string::npos) << text_of("found");
    EXPECT_NE(text_of("found").find("in a block"), std::string::npos) << text_of("found");
    // There is one entry in the list, so the class alone is enough to find it.
    click_element(".found-text");
    settle();
    screenshot("24-part-found");
    EXPECT_LT(scale(), fit_scale / 2);
    // The text lies right of the insert's point and is outlined.
    const json centre = browser->evaluate(
        "(() => { const c = viewer.state.centre; return units.toDrawing(c.x, c.y); })()");
    // The insert is at x = 50 and its text starts 3 further on; half the text's width is taken as
    // about 2.5. The width depends on the font, hence the wide margin.
    EXPECT_NEAR(centre["x"].get<double>(), 50 + 3 + 2.5, 2.5) << centre.dump();
    // The text stands on y = 30 and is 2 high, so its middle lies a little above that line.
    EXPECT_NEAR(centre["y"].get<double>(), 30 + 0.7, 1.5) << centre.dump();
    EXPECT_EQ(browser->evaluate("viewer.state.picked.length"), json(1));
    // Enter goes straight to the first text found.
    ASSERT_TRUE(browser->evaluate("(() => { const f = document.getElementById('find'); f.value = "
                                  "''; f.focus(); return true; })()") == json(true));
    // In small letters, though the part says "Valve": this direction of the case is covered as
    // well.
    ASSERT_FALSE(browser->page("Input.insertText", {{"text", "valve"}}).is_null())
        << browser->error();
    ASSERT_TRUE(browser->key("Enter", "Enter", 13)) << browser->error();
    // The text starts at x = 0, so its middle is near 7. The view before was centred near 55 and
    // cannot meet this, so the wait ends only after the move.
    ASSERT_TRUE(
        browser->wait_for("(() => { const c = viewer.state.centre; return "
                          "Math.abs(units.toDrawing(c.x, c.y).x - 7) < 5; })()"))
        << browser->evaluate("units.toDrawing(viewer.state.centre.x, viewer.state.centre.y)");
}

TEST_F(ViewBrowserDxfTest, TheDarkBackgroundShowsColourSevenWhite) {
    // The line in colour 7 at y = 40 is drawn black on the light paper.
    EXPECT_EQ(colour_at_drawing(15, 40), json({0, 0, 0}));
    // The dashed line, read where a dash covers it.
    EXPECT_EQ(colour_at_drawing(15, 20), json({255, 0, 0}));
    click_element("#theme");
    settle();
    screenshot("26-part-dark");
    // Black has the shift 255 - 0 - 0 = 255 and becomes white. Pure red has 255 - 255 - 0 = 0,
    // which is why it does not change.
    EXPECT_EQ(colour_at_drawing(15, 40), json({255, 255, 255}));
    EXPECT_EQ(colour_at_drawing(15, 20), json({255, 0, 0}));  // red stays red
    // A place between the outline, which ends at x = 20, and the circle, which begins at 35:
    // turned paper.
    EXPECT_EQ(colour_at_drawing(30, 5), json({10, 10, 5}));
}

TEST_F(ViewBrowserDxfTest, ALayerOffInTheFileStartsHiddenAndCanBeShown) {
    // A piece of JavaScript that finds the layer's box, put into the scripts below.
    const std::string attic = "document.querySelector('input[data-layer=\"attic\"]')";
    EXPECT_EQ(browser->evaluate(attic + ".checked"), json(false));
    // The whole part, the attic's square too (the extents are those of what the file shows).
    ASSERT_EQ(browser->evaluate(
                  "(() => { const u = units.known; const l = (x, y) => [(x - u.origin[0]) * "
                  "u.list_per_unit, (u.origin[1] - y) * u.list_per_unit]; const a = l(-5, 40), "
                  "b = l(75, -5); input.showBox(a[0], a[1], b[0], b[1]); return true; })()"),
              json(true))
        << browser->error();
    // showBox has asked for a new view, and the colours below have to be read from that one.
    settle();
    EXPECT_NE(browser->evaluate(attic + ".parentElement.textContent")
                  .get<std::string>()
                  .find("off in the file"),
              std::string::npos);
    // The middle of the square from (60, 0) to (70, 10), which is in view now but not drawn.
    EXPECT_EQ(colour_at_drawing(65, 5), kPaper);
    EXPECT_EQ(colour_at_drawing(10, 5).dump(),
              colour_at_drawing(30, 5).dump());  // paper inside the outline
    // Checked by a real click on the box, as a user would show the layer.
    click_element("input[data-layer=\"attic\"]");
    ASSERT_TRUE(browser->wait_for("probe.settled() && " + attic + ".checked")) << browser->error();
    ASSERT_TRUE(browser->wait_for("probe.settled()")) << browser->error();
    // Layer colour 3 is green: the minus sign in the file hides the layer and is no part of its
    // colour.
    EXPECT_EQ(colour_at_drawing(65, 5), json({0, 255, 0}));
    screenshot("25-part-attic-shown");
}

// Not a check but a measure, run by hand (--gtest_also_run_disabled_tests): milliseconds from a
// wheel turn or a drag step to its new picture on the canvas, on the part of $DL_VIEW_PART (a
// DXF file; the test's own part without it), with the page's colour pass and without it.
TEST_F(ViewBrowserDxfTest, DISABLED_MeasureInputToPicture) {
    const char* part = std::getenv("DL_VIEW_PART");
    if (part) {
        document.reset();
        document = dltool::view::open_for_view(dltool::Arguments("view", "FILE", {part}), part);
        ASSERT_TRUE(document);
        server = std::make_unique<viewtest::RunningServer>(*document);
        ASSERT_TRUE(browser->navigate(server->url() + "/")) << browser->error();
        ASSERT_TRUE(browser->wait_for("typeof viewer === 'object'")) << browser->error();
        ASSERT_EQ(browser->evaluate(kProbes), json(true)) << browser->error();
        settle();
    }
    // The count of moves is read before the input is sent, so the script does not stop at the old
    // view, which is settled too. INPUT stands for the step to be timed and is replaced below.
    const std::string timed = R"JS(new Promise((resolve) => {
      const start = performance.now();
      const moved = viewer.state.moved;
      const check = () => {
        if (viewer.state.moved !== moved && probe.settled()) resolve(performance.now() - start);
        else setTimeout(check, 0);
      };
      INPUT;
      check();
    }))JS";
    const auto run = [&](const std::string& what, const std::string& input) {
        std::vector<double> times;
        for (int i = 0; i < 40; ++i) {
            std::string script = timed;
            // Works on a fresh copy each time, as the replacement takes the place of the word.
            script.replace(script.find("INPUT"), 5, input);
            const double ms = browser->evaluate(script).get<double>();
            // Ten of the 40 runs are left out, so 30 times remain.
            if (i >= 10) {
                times.push_back(ms);  // after the page's code has warmed up
            }
        }
        // Sorted so that the first is the least and the one in the middle, index 15 of 30, can
        // stand for the median.
        std::sort(times.begin(), times.end());
        std::printf("%-40s least %6.1f ms, median %6.1f ms\n", what.c_str(), times.front(),
                    times[times.size() / 2]);
    };
    // The pass is kept in the window, so that it can be put back after it has been switched off.
    // The `true` at the end spares sending a function back as the result.
    browser->evaluate("window.colourPass = viewer.hooks.adjustImage; true");
    // Both ways are measured twice in turn, so that a machine growing slower or faster meanwhile
    // shows as a difference between equal rounds.
    for (const bool adjusted : {false, true, false, true}) {
        browser->evaluate(std::string("viewer.hooks.adjustImage = ") +
                          (adjusted ? "window.colourPass" : "null") + "; true");
        const std::string pass = adjusted ? " (colour pass)" : " (no colour pass)";
        run("pan by 7 pixels" + pass, "viewer.panPixels(7, 3)");
        // One zoom level in, then out again: each step a new level.
        run("zoom a level about the centre" + pass,
            "window.zoomStep = -(window.zoomStep || -1); viewer.zoomCentre(2 ** (zoomStep / 8))");
    }
}

#endif

// At two device pixels to a CSS pixel the canvas has twice the pixels each way, starts on a
// whole device pixel, and its ink lies where the drawing has it.
TEST_F(ViewBrowserTest, TheCanvasHasADevicePixelForEachPixelOfTheScreen) {
    emulate(kPageWidth, kPageHeight, 2.0);
    screenshot("30-two-device-pixels");
    // Canvas sizes next to page sizes times two, and then the canvas's left and top corner in
    // device pixels.
    const json sizes = browser->evaluate(
        "(() => { const r = probe.canvas.getBoundingClientRect(); return [probe.canvas.width, "
        "r.width * 2, probe.canvas.height, r.height * 2, r.left * 2, r.top * 2]; })()");
    // Half a pixel, since the canvas has a whole number of pixels and its place on the page may
    // not.
    EXPECT_NEAR(sizes[0].get<double>(), sizes[1].get<double>(), 0.5);
    EXPECT_NEAR(sizes[2].get<double>(), sizes[3].get<double>(), 0.5);
    // A corner between two device pixels would make the browser blend neighbouring pixels of the
    // canvas, and its lines would lose their sharpness.
    EXPECT_NEAR(sizes[4].get<double>(), std::round(sizes[4].get<double>()), 1e-6);
    EXPECT_NEAR(sizes[5].get<double>(), std::round(sizes[5].get<double>()), 1e-6);
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), kPaper);
    // The square's edge is sharp: the pixel just inside is the square's colour, the one just
    // outside paper.
    const json edge = pixel_of({viewtest::kGreenSquare.min.x, centre(viewtest::kGreenSquare).y});
    // The edge itself may fall within a pixel, so that one is left out. With an edge at 300.4, x
    // is 301; pixel 302 has to be green and pixel 299 paper.
    const double x = std::ceil(edge[0].get<double>());
    EXPECT_EQ(colour_at_pixel(x + 1, edge[1].get<double>()), rgb(viewtest::kGreen));
    EXPECT_EQ(colour_at_pixel(x - 2, edge[1].get<double>()), kPaper);
}

// A window wider than the widest picture the server draws still shows the whole drawing.
TEST_F(ViewBrowserTest, AWindowWiderThanAViewShowsTheDrawing) {
    emulate(5600, 800, 1.0);
    // Makes sure of the case meant: with a canvas of 4096 pixels or fewer, the checks below would
    // pass without testing it.
    ASSERT_GT(browser->evaluate("probe.canvas.width").get<int>(), 4096);
    screenshot("31-wide-window");
    // Squares and paper are read at their own places, so a picture stretched or cut off at the
    // limit would fail.
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    EXPECT_EQ(colour_at(centre(viewtest::kGreenSquare)), rgb(viewtest::kGreen));
    EXPECT_EQ(colour_at(viewtest::kEmptySpot), kPaper);
}

// Zooming out stops where the 32-bit world fills the canvas, and the world box keeps the
// canvas's aspect there: a square stays a square.
TEST_F(ViewBrowserTest, ZoomingOutStopsAtTheWorldAndKeepsTheAspect) {
    // Forty steps of a factor of two ask for far more than the 32 bits of the world, so the stop
    // is reached well before the loop ends.
    for (int i = 0; i < 40; ++i) {
        browser->evaluate("viewer.zoomAbout(0.5, 10, 10)");
    }
    settle();
    screenshot("32-zoomed-out");
    // Every tile asked for maps its world box onto its pixels at one scale both ways.
    const json tiles = browser->evaluate(
        "performance.getEntriesByType('resource').map((e) => new URL(e.name))"
        ".filter((u) => u.pathname.endsWith('tile.png')).map((u) => { const q = u.searchParams;"
        " return [(q.get('x1') - q.get('x0')) / (q.get('w') - 1), "
        "(q.get('y1') - q.get('y0')) / (q.get('h') - 1)]; })");
    // Without this, a page that fetched no tiles would pass, as the loop below would have nothing
    // to check.
    ASSERT_FALSE(tiles.empty());
    for (const json& tile : tiles) {
        // Both numbers are world units per pixel step, one across and one down; a ratio of 1 means
        // that a square is drawn as a square.
        EXPECT_NEAR(tile[0].get<double>() / tile[1].get<double>(), 1.0, 1e-3) << tile;
    }
    const json view = browser->evaluate(
        "[viewer.state.scale, Math.min(probe.canvas.width, probe.canvas.height)]");
    // World units along the canvas's shorter side.
    const double across = view[0].get<double>() * view[1].get<double>();
    EXPECT_LE(across, 4294967296.0);
    // The upper bound is 2^32. Levels are 2^(1/8) = 1.09 apart, so the last level that fits lies
    // above 2^32 / 1.1; stopping a level earlier would fail.
    EXPECT_GT(across, 4294967296.0 / 1.1);
    EXPECT_EQ(status(), "");
    // The way back from the farthest view has to work as well, with the ink at its place.
    browser->evaluate("viewer.fit()");
    settle();
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
}

// The first tiles asked for are those of the fitted view (or of its quick picture), none of a
// view at one unit per pixel around (0, 0); panning back to a place seen is drawn from tiles
// kept, asking for nothing.
TEST_F(ViewBrowserTest, TheFirstViewIsTheFittedOneAndTilesAreReused) {
    // The browser's own record of what the page has loaded since it was opened, so requests made
    // before the probes were put in are included.
    const json scales = browser->evaluate(
        "performance.getEntriesByType('resource').map((e) => new URL(e.name))"
        ".filter((u) => u.pathname.endsWith('tile.png')).map((u) => { const q = u.searchParams;"
        " return (q.get('x1') - q.get('x0')) / (q.get('w') - 1); })");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(scales.empty());
    const double fitted = scale();
    for (const json& tile_scale : scales) {
        const double ratio = tile_scale.get<double>() / fitted;
        // A ratio of 1 is the fitted view. About 4 is the quick picture, with a quarter of the
        // pixels each way; rounding weighs more there, hence the wider margin.
        EXPECT_TRUE(std::abs(ratio - 1) < 1e-3 || std::abs(ratio - 4) < 0.2) << ratio;
    }
    // Read before the pans, to be compared at the end.
    const int drawn = static_cast<int>(document->tiles_drawn());
    browser->evaluate("viewer.panPixels(300, 0)");
    settle();
    browser->evaluate("viewer.panPixels(-300, 0)");
    // Asks for the view to be complete and not just settled, so that no tile is still to come when
    // the count is read.
    ASSERT_TRUE(browser->wait_for("viewer.complete()")) << browser->error();
    EXPECT_EQ(colour_at(centre(viewtest::kRedSquare)), rgb(viewtest::kRed));
    const int after = static_cast<int>(document->tiles_drawn());
    settle();
    // Waiting once more draws nothing further: no tiles were still being made behind a picture
    // that looked finished.
    EXPECT_EQ(static_cast<int>(document->tiles_drawn()), after);
    EXPECT_GE(after, drawn);
}

// A drawing whose every tile at the origin takes seconds: the page tells its progress, and a
// pick or a layer switch during the drawing is answered at once.
class ViewSlowBrowserTest : public ViewBrowserTest {
protected:
    // With tiles this slow, the wait in SetUp could run into its time-out; besides, the test wants
    // the page while it is still drawing.
    ViewSlowBrowserTest() { settles_at_once = false; }

    std::unique_ptr<dltool::view::ViewDocument> make_document() override {
        viewtest::LayeredDrawing drawing = viewtest::two_squares_on_layers();
        // The slow drawables are added to the list that already holds the two squares, so there is
        // quick ink to wait for and to pick as well.
        for (int i = 0; i < 800; ++i) {
            drawing.list->add(viewtest::slow_drawable(drawn), viewtest::kSlowAt);
        }
        auto slow =
            std::make_unique<dltool::view::ViewDocument>(std::move(drawing.list), "slow squares");
        slow->set_layers(std::move(drawing.layers));
        return slow;
    }

    // Atomic, because the slow drawables are given it and the server works while the test goes on
    // in its own thread. Static, so that it outlives any one test's drawing.
    inline static std::atomic<int> drawn{0};
};

TEST_F(ViewSlowBrowserTest, FeedbackDuringALongDrawing) {
    // Takes the place of the wait that the fixture left out: the page knows its drawing but need
    // not have drawn it.
    ASSERT_TRUE(browser->wait_for("viewer.state.ready")) << browser->error();
    ASSERT_TRUE(
        browser->wait_for("document.getElementById('status').textContent"
                          ".startsWith('drawing… ')"))
        << browser->error() << status();
    screenshot("33-drawing-progress");
    // The status line keeps to one line, however long: the canvas under it keeps its size.
    const std::string height = "probe.canvas.getBoundingClientRect().height";
    // The canvas's height while a short text is shown, to be compared with the one under a very
    // long text.
    const json tall = browser->evaluate(height);
    // Sixty times the word is far more than the page's width holds, so a status line free to wrap
    // would push the canvas down.
    browser->evaluate("viewer.setStatus('drawing… '.repeat(60)); true");
    EXPECT_EQ(browser->evaluate(height), tall);
    // A click on the green square is answered while tiles are still being drawn.
    ASSERT_TRUE(browser->wait_for("probe.colourAt(7000, 4000).join() === '20,160,20'"))
        << browser->error();
    const json at = page_point_of(centre(viewtest::kGreenSquare));
    // The square's centre lies away from the origin, where the slow drawables are, so the pick
    // does not have to wait for them.
    ASSERT_TRUE(browser->click(at[0].get<double>(), at[1].get<double>())) << browser->error();
    ASSERT_TRUE(
        browser->wait_for("document.getElementById('picked').textContent.includes('Polytriangle')"))
        << browser->error();
    // Shows that the answer came during the drawing; had it been finished by now, the test would
    // have proved nothing.
    EXPECT_FALSE(browser->evaluate("viewer.complete()").get<bool>());
    // A box pick over the slow drawables takes its time and says so meanwhile.
    const json from = page_point_of({-200, -200});
    const json to = page_point_of({300, 300});
    constexpr int kShift = 8;
    // The box from (-200, -200) to (300, 300) lies about the origin and so takes in slow
    // drawables, but neither of the squares.
    ASSERT_TRUE(browser->drag(from[0].get<double>(), from[1].get<double>(), to[0].get<double>(),
                              to[1].get<double>(), kShift))
        << browser->error();
    // Read once, right after the drag, without a wait: the pick has to be still at work at this
    // moment.
    EXPECT_EQ(browser->evaluate("document.getElementById('picked').textContent"),
              json("looking in the box…"));
    // The cursor tells the same over the canvas itself.
    EXPECT_EQ(browser->evaluate("probe.canvas.style.cursor"), json("progress"));
    screenshot("34-box-pick-busy");
    // The busy text also speaks of the box, so the wait asks for the words that only the answer
    // has.
    ASSERT_TRUE(browser->wait_for(
        "document.getElementById('picked').textContent.includes('drawables in the box')"))
        << browser->error();
    // A request that fails is said on the page, and nothing is left uncaught.
    browser->evaluate(
        "window.fetch = () => Promise.reject(new TypeError('Failed to fetch')); true");
    // Farther than the canvas is wide, so the view needs tiles that the page does not have and has
    // to use the fetch that now fails.
    browser->evaluate("viewer.panPixels(2000, 0)");
    ASSERT_TRUE(browser->wait_for(
        "document.getElementById('status').textContent.includes('server unreachable')"))
        << browser->error() << status();
    // The middle of the canvas in page coordinates; after that pan no known point of the drawing
    // is sure to be in view.
    const json middle = browser->evaluate(
        "(() => { const r = probe.canvas.getBoundingClientRect(); return [r.left + r.width / 2, "
        "r.top + r.height / 2]; })()");
    ASSERT_TRUE(browser->click(middle[0].get<double>(), middle[1].get<double>()))
        << browser->error();
    // A pick tells its failure in its own panel, while the view told it in the status line.
    ASSERT_TRUE(browser->wait_for(
        "document.getElementById('picked').textContent.includes('cannot be reached')"))
        << browser->error();
    screenshot("35-request-failed");
    EXPECT_EQ(status().find("error:"), std::string::npos) << status();
}

}  // namespace
