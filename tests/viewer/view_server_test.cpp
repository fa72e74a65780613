// The viewer's server: its routes and what it refuses, the views it draws, newer views
// stopping older drawings, and many requests at once.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dl/dot.h"
#include "dl/drawable.h"
#include "dl/drawable_display_list.h"
#include "png_image.h"
#include "view_fixture.h"
#include "view_json.h"
#include "view_query.h"

namespace {

using dltool::view::RenderOutcome;
using dltool::view::ViewBox;
using dltool::view::ViewDocument;
using testpng::PngImage;
using viewtest::RunningServer;

// Runs the viewer in one process. Most tests build a ViewDocument over a small drawing, start a
// RunningServer on it and send requests through an httplib client, then check the status, the
// headers, the JSON text or the decoded pixels. The interrupt and tile tests leave HTTP out and
// call the document's render methods directly, and the last tests exercise the parameter reader
// and the JSON string writer alone. The document's counts of views and tiles are the state that
// requests share, so tests that compare them start from a document of their own.
constexpr std::uint32_t kPaper = 0xFAFAF5;
// A box of 10000 by 6000 units, counting both ends, in 1000 by 600 pixels: about ten units to a
// pixel both ways, with both squares inside. Other tests cut off the route and reuse the query for
// picks, exports and tiles, so the pixel positions they use depend on this box and size.
const std::string kWholeView = "/view.png?x0=0&y0=0&x1=9999&y1=5999&w=1000&h=600";

// The members depend on their order: the server takes a reference to the document, and the client
// needs the port the server has bound. Destruction runs backwards, so the server's thread is
// joined before the document goes. GoogleTest builds a new fixture for each test, so the
// document's counters start afresh.
class ViewServerTest : public ::testing::Test {
protected:
    ViewDocument document{viewtest::two_squares(), "squares"};
    RunningServer server{document};
    httplib::Client client{"127.0.0.1", server.port()};
};

TEST_F(ViewServerTest, ServesThePageAndRefusesWhatItDoesNotServe) {
    struct Case {
        const char* name;
        const char* method;
        std::string target;
        int status;
        const char* says;
    };
    // With its slash this path is 9001 characters, for the row that expects 414, the status for an
    // address too long, rather than the 404 of an unknown path.
    const std::string long_path = "/" + std::string(9000, 'a');
    // Many rows sit one step past a limit: 4097 pixels where 4096 is the most, x=10 in an image 10
    // pixels wide whose pixels run from 0 to 9, 2147483648 where a signed 32-bit number ends at
    // 2147483647. A lower bound can come from another parameter: with bx0=5, bx1 must be from 5 to
    // 9, so 4 is refused. The plus sign is written %2B because a bare plus in a query is commonly
    // read as a space.
    const Case cases[] = {
        {"the page", "GET", "/", 200, "<canvas"},
        {"the page by name", "GET", "/index.html", 200, "<canvas"},
        {"the script", "GET", "/viewer.js", 200, "use strict"},
        {"the style", "GET", "/viewer.css", 200, "#panel"},
        {"the input", "GET", "/input.js", 200, "const input"},
        {"the units", "GET", "/units.js", 200, "const units"},
        {"the measure", "GET", "/measure.js", 200, "const measure"},
        {"the search", "GET", "/find.js", 200, "const find"},
        {"the layers", "GET", "/layers.js", 200, "const layers"},
        {"the background", "GET", "/theme.js", 200, "const theme"},
        {"the export", "GET", "/export.js", 200, "const exporter"},
        {"parameters on a script", "GET", "/units.js?v=2", 400, "no parameters"},
        {"figures", "GET", "/figures", 200, "\"drawables\": 2"},
        {"unknown path", "GET", "/etc/passwd", 404, "only its own routes"},
        {"a path up", "GET", "/../tools/view/index.html", 404, ""},
        {"a path of the page's folder", "GET", "/view/index.html", 404, ""},
        {"post to the page", "POST", "/", 405, "POST is not served at /"},
        {"post to a view", "POST", kWholeView, 405, "POST is not served at /view.png"},
        {"post elsewhere", "POST", "/layers", 404, ""},
        {"parameters on the page", "GET", "/index.html?x=1", 400, "no parameters"},
        {"parameters on figures", "GET", "/figures?all=1", 400, "unknown parameter 'all'"},
        {"no parameters", "GET", "/view.png", 400, "missing parameter 'x0'"},
        {"a missing size", "GET", "/view.png?x0=0&y0=0&x1=10&y1=10&w=10", 400,
         "missing parameter 'h'"},
        {"an unknown parameter", "GET", kWholeView + "&zoom=2", 400, "unknown parameter 'zoom'"},
        {"a repeated parameter", "GET", kWholeView + "&w=10", 400, "'w' given more than once"},
        {"a fraction", "GET", "/view.png?x0=0.5&y0=0&x1=10&y1=10&w=10&h=10", 400,
         "'x0' must be a whole number"},
        {"a plus sign", "GET", "/view.png?x0=%2B1&y0=0&x1=10&y1=10&w=10&h=10", 400, "'x0'"},
        {"a space", "GET", "/view.png?x0=%201&y0=0&x1=10&y1=10&w=10&h=10", 400, "'x0'"},
        {"hexadecimal", "GET", "/view.png?x0=0x10&y0=0&x1=100&y1=10&w=10&h=10", 400, "'x0'"},
        {"empty", "GET", "/view.png?x0=&y0=0&x1=10&y1=10&w=10&h=10", 400, "'x0'"},
        {"a lone minus", "GET", "/view.png?x0=-&y0=0&x1=10&y1=10&w=10&h=10", 400, "'x0'"},
        {"trailing letters", "GET", "/view.png?x0=0&y0=0&x1=10&y1=10&w=10px&h=10", 400,
         "'w' must be a whole number from 1 to 4096, not '10px'"},
        {"beyond 32 bits", "GET", "/view.png?x0=0&y0=0&x1=2147483648&y1=10&w=10&h=10", 400, "'x1'"},
        {"beyond 64 bits", "GET",
         "/view.png?x0=-99999999999999999999999&y0=0&x1=10&y1=10&w=10&h=10", 400, "'x0'"},
        {"a huge image", "GET", "/view.png?x0=0&y0=0&x1=10&y1=10&w=100000&h=100000", 400,
         "'w' must be a whole number from 1 to 4096"},
        {"one side too wide", "GET", "/view.png?x0=0&y0=0&x1=10&y1=10&w=4097&h=1", 400, "'w'"},
        {"no pixels", "GET", "/view.png?x0=0&y0=0&x1=10&y1=10&w=10&h=0", 400, "'h'"},
        {"a negative size", "GET", "/view.png?x0=0&y0=0&x1=10&y1=10&w=-10&h=10", 400, "'w'"},
        {"an inverted box", "GET", "/view.png?x0=10&y0=0&x1=0&y1=10&w=10&h=10", 400,
         "x0 < x1 and y0 < y1"},
        {"a box without height", "GET", "/view.png?x0=0&y0=5&x1=10&y1=5&w=10&h=10", 400,
         "x0 < x1 and y0 < y1"},
        {"an address too long", "GET", long_path, 414, ""},
        {"a pick without its pixel", "GET", kWholeView.substr(9).insert(0, "/pick"), 400,
         "missing parameter 'x'"},
        {"a pick outside the image", "GET",
         "/pick?x0=0&y0=0&x1=10&y1=10&w=10&h=10&x=10&y=0&tolerance=0", 400,
         "'x' must be a whole number from 0 to 9"},
        {"a pick too wide", "GET", "/pick?x0=0&y0=0&x1=10&y1=10&w=10&h=10&x=1&y=1&tolerance=33",
         400, "'tolerance' must be a whole number from 0 to 32"},
        {"a box pick inverted", "GET",
         "/pick-box?x0=0&y0=0&x1=10&y1=10&w=10&h=10&bx0=5&by0=0&bx1=4&by1=9&limit=5", 400,
         "'bx1' must be a whole number from 5 to 9"},
        {"a box pick listing nothing", "GET",
         "/pick-box?x0=0&y0=0&x1=10&y1=10&w=10&h=10&bx0=0&by0=0&bx1=9&by1=9&limit=0", 400,
         "'limit' must be a whole number from 1 to 500"},
        {"a search for nothing", "GET", "/find?text=&limit=5", 400, "must be text of 1 to 200"},
        {"a search without its text", "GET", "/find?limit=5", 400, "missing parameter 'text'"},
        {"a search too long", "GET", "/find?text=" + std::string(201, 'a') + "&limit=5", 400,
         "'text' must be text of 1 to 200 bytes"},
        {"a search for a control character", "GET", "/find?text=a%0Ab&limit=5", 400,
         "without control characters"},
        {"a search listing too many", "GET", "/find?text=a&limit=1001", 400,
         "'limit' must be a whole number from 1 to 1000"},
        {"a search twice", "GET", "/find?text=a&text=b&limit=5", 400, "more than once"},
        {"an export without a format", "GET", kWholeView.substr(9).insert(0, "/export"), 400,
         "missing parameter 'format'"},
        {"an export in another format", "GET",
         kWholeView.substr(9).insert(0, "/export") + "&format=gif", 400,
         "'format' must be one of png, svg, pdf, not 'gif'"},
        {"an export in capitals", "GET", kWholeView.substr(9).insert(0, "/export") + "&format=PNG",
         400, "'format'"},
        {"an export too large", "GET", "/export?x0=0&y0=0&x1=10&y1=10&w=4097&h=10&format=png", 400,
         "'w'"},
        {"a posted export", "POST", kWholeView.substr(9).insert(0, "/export") + "&format=png", 405,
         "POST is not served at /export"},
        {"a search of the layers", "GET", "/find?text=a&limit=5&hidden=", 400,
         "unknown parameter 'hidden'"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const httplib::Result result = std::string(row.method) == "GET"
                                           ? client.Get(row.target.c_str())
                                           : client.Post(row.target.c_str(), "", "text/plain");
        // A Result is false when no answer came at all, and reading through it would then be
        // invalid. ASSERT therefore leaves the test here, while the EXPECT checks below let the
        // remaining rows run.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, row.status);
        EXPECT_NE(result->body.find(row.says), std::string::npos) << result->body;
        // A refusal must carry some text, also in the rows that name no particular message.
        if (result->status >= 400) {
            EXPECT_FALSE(result->body.empty());
        }
    }
}

TEST_F(ViewServerTest, RefusesARequestWithABodyUnread) {
    // Bodies the system takes whole before the answer: a larger one may meet a closed
    // connection before the client reads the answer.
    for (const std::size_t size : {1u, 4096u}) {
        SCOPED_TRACE(size);
        // A client for each size gives each body a connection of its own, so the way one refusal
        // leaves its connection cannot affect the next.
        httplib::Client fresh("127.0.0.1", server.port());
        const httplib::Result result = fresh.Post("/", std::string(size, 'x'), "text/plain");
        ASSERT_TRUE(result);
        // The table above expects 405 for a POST to this same path. Getting 413 here shows that
        // the body is refused before the method is looked at.
        EXPECT_EQ(result->status, 413);
        EXPECT_EQ(result->body, "the viewer takes no request body\n");
    }
}

TEST_F(ViewServerTest, AViewHasInkWhereTheDrawingHasIt) {
    const httplib::Result result = client.Get(kWholeView.c_str());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "image/png");
    // One device call for each of the two squares; the interrupt tests likewise count one for each
    // dot.
    EXPECT_EQ(result->get_header_value("X-Device-Calls"), "2");
    const PngImage image(result->body);
    // The size is asserted before pixels are read, so that the positions below are known to lie
    // inside the picture.
    ASSERT_EQ(image.width(), 1000);
    ASSERT_EQ(image.height(), 600);
    // World (x, y) lies at pixel (x, y) * 999 / 9999, about a tenth.
    EXPECT_EQ(image.rgb(200, 200), testpng::rgb_of(viewtest::kRed));
    // Pixel (700, 400) is world (7006, 4006), well inside the green square, which spans 6000 to
    // 8000 and 3000 to 5000. Pixel (200, 200) is near (2002, 2003), the middle of the red one.
    // Points far from the outlines avoid blended edge colours.
    EXPECT_EQ(image.rgb(700, 400), testpng::rgb_of(viewtest::kGreen));
    // This is about world (4505, 2003), between the red square's right side at 3000 and the green
    // one's left side at 6000, so the background must be left as it was.
    EXPECT_EQ(image.rgb(450, 200), kPaper);
    EXPECT_EQ(image.rgb(0, 0), kPaper);
}

// The box runs from 1500 to 2500 and the red square from 1000 to 3000, leaving 500 units to spare
// on each side. No outline can then fall in the picture, and even the corner pixels must be plain
// red. The image is not square although the box is, which must not bring in a margin of paper.
TEST_F(ViewServerTest, AViewInsideOneSquareIsThatSquareEverywhere) {
    const httplib::Result result =
        client.Get("/view.png?x0=1500&y0=1500&x1=2500&y1=2500&w=64&h=48");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    const PngImage image(result->body);
    ASSERT_EQ(image.width(), 64);
    ASSERT_EQ(image.height(), 48);
    for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 47}, {63, 47}, {32, 24}}) {
        EXPECT_EQ(image.rgb(x, y), testpng::rgb_of(viewtest::kRed)) << x << ", " << y;
    }
}

TEST_F(ViewServerTest, APickNamesTheDrawableUnderThePixel) {
    // Drops the route and keeps the query with its question mark, so a pick uses exactly the
    // transform of the picture and its pixel positions mean the same places.
    const std::string view = kWholeView.substr(std::string("/view.png").size());
    struct Case {
        const char* name;
        std::string target;
        const char* says;
    };
    // The red square's right side, world 3000, falls at pixel 299.7. Pixel 305 is therefore about
    // 5.3 pixels away: a tolerance of 6 reaches it and one of 2 does not. The colours are the
    // fixture's in hexadecimal: 220, 20, 20 gives #dc1414 and 20, 160, 20 gives #14a014. The first
    // row stops inside the dump string, so the rest of the dump is free to change.
    const Case cases[] = {
        {"inside the red square", "/pick" + view + "&x=200&y=200&tolerance=0",
         R"({"drawable": {"class": "Polytriangle", "color": "#dc1414", )"
         R"("bounds": [1000, 1000, 3000, 3000], "dump": "Polytriangle)"},
        {"inside the green square", "/pick" + view + "&x=700&y=400&tolerance=0",
         R"("color": "#14a014", "bounds": [6000, 3000, 8000, 5000])"},
        {"beside the red square, within the tolerance", "/pick" + view + "&x=305&y=200&tolerance=6",
         R"("bounds": [1000, 1000, 3000, 3000])"},
        {"beside the red square, beyond the tolerance", "/pick" + view + "&x=305&y=200&tolerance=2",
         R"({"drawable": null})"},
        {"on paper", "/pick" + view + "&x=450&y=200&tolerance=3", R"({"drawable": null})"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const httplib::Result result = client.Get(row.target.c_str());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << result->body;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        EXPECT_NE(result->body.find(row.says), std::string::npos) << result->body;
    }
}

TEST_F(ViewServerTest, ABoxPickCountsAndListsTheDrawablesInIt) {
    const std::string view = kWholeView.substr(std::string("/view.png").size());
    const httplib::Result both =
        client.Get(("/pick-box" + view + "&bx0=0&by0=0&bx1=999&by1=599&limit=500").c_str());
    ASSERT_TRUE(both);
    // The whole body is compared, so this fixes the order of the keys and of the drawables as
    // well: red comes before green, as they were added to the list.
    EXPECT_EQ(both->body, R"({"count": 2, "classes": {"Polytriangle": 2}, "drawables": [)"
                          R"({"class": "Polytriangle", "color": "#dc1414", )"
                          R"("bounds": [1000, 1000, 3000, 3000]}, )"
                          R"({"class": "Polytriangle", "color": "#14a014", )"
                          R"("bounds": [6000, 3000, 8000, 5000]}]})");
    const httplib::Result listed_one =
        client.Get(("/pick-box" + view + "&bx0=0&by0=0&bx1=999&by1=599&limit=1").c_str());
    ASSERT_TRUE(listed_one);
    // The limit shortens the list of drawables and nothing else: with limit=1 the count and the
    // classes still cover both squares, while the green one's colour must be absent.
    EXPECT_NE(listed_one->body.find(R"("count": 2, "classes": {"Polytriangle": 2})"),
              std::string::npos);
    EXPECT_EQ(listed_one->body.find("#14a014"), std::string::npos) << listed_one->body;
    // Pixels 400 to 500 are about world 4004 to 5005, the gap between the squares over the full
    // height. A box with nothing in it is an ordinary answer with a count of 0, not an error.
    const httplib::Result empty =
        client.Get(("/pick-box" + view + "&bx0=400&by0=0&bx1=500&by1=599&limit=10").c_str());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, R"({"count": 0, "classes": {}, "drawables": []})");
}

// A block shown twice: a picked drawable of the nested list is answered by the instance under
// the cursor, whose bounds the page can outline, with the drawable itself inside.
TEST(ViewNestedPick, ANestedDrawableIsAnsweredByTheInstanceShowingIt) {
    // The block is drawn in coordinates of its own, a square from 0 to 100. Its place and size in
    // the drawing come from the instances made below.
    auto* block = new DL::DisplayList();
    block->add(viewtest::filled_square(viewtest::kRed, {0, 0, 100, 100}), {0, 0, 100, 100});
    auto list = std::make_unique<DL::DisplayList>();
    {
        // This object lives just to make the instances and is gone at the closing brace, before
        // the document is built. The two inserts stay in the outer list and must work without it.
        DL::DrawableDisplayList shape(nullptr, block, nullptr);
        for (const double x : {1000.0, 5000.0}) {
            // Scaled by 10 and placed at (5000, 1000), the block of 100 units covers 5000 to 6000
            // by 1000 to 2000, the bounds the pick below expects.
            DL::DrawableDisplayList* insert = shape.make_instance({10, 10}, {x, 1000});
            ASSERT_NE(insert, nullptr);
            // The list is given the insert's bounds in the drawing's coordinates, not the block's,
            // since the list finds what lies in a view by the outer ones.
            ASSERT_NE(list->add(insert, insert->display_bounds()), nullptr);
        }
    }
    ViewDocument document(std::move(list), "blocks");
    RunningServer server(document);
    httplib::Client client("127.0.0.1", server.port());
    const std::string view = kWholeView.substr(std::string("/view.png").size());

    // Pixel (550, 150) is about world (5505, 1502), inside the second instance; the first ends at
    // x = 2000.
    const httplib::Result picked =
        client.Get(("/pick" + view + "&x=550&y=150&tolerance=0").c_str());
    ASSERT_TRUE(picked);
    EXPECT_NE(picked->body.find(R"({"drawable": {"class": "DrawableDisplayList", "color": null, )"
                                R"("bounds": [5000, 1000, 6000, 2000])"),
              std::string::npos)
        << picked->body;
    // The inner drawable keeps the block's own coordinates, 0 to 100, while the instance around it
    // is told in the drawing's. A page that outlined the inner bounds would mark the wrong place.
    EXPECT_NE(picked->body.find(R"("inside": {"class": "Polytriangle", "color": "#dc1414", )"
                                R"("bounds": [0, 0, 100, 100])"),
              std::string::npos)
        << picked->body;

    const httplib::Result boxed =
        client.Get(("/pick-box" + view + "&bx0=0&by0=0&bx1=999&by1=599&limit=10").c_str());
    ASSERT_TRUE(boxed);
    // The box holds two instances of one block, and they are counted as instances, not as the
    // squares inside them. The figures below agree: one nested list, shown twice.
    EXPECT_NE(boxed->body.find(R"({"count": 2, "classes": {"DrawableDisplayList": 2})"),
              std::string::npos)
        << boxed->body;
    const httplib::Result figures = client.Get("/figures");
    ASSERT_TRUE(figures);
    EXPECT_NE(figures->body.find(R"("nested_lists": 1, "nested_instances": 2)"), std::string::npos)
        << figures->body;
}

TEST_F(ViewServerTest, FiguresTellTheDrawingAndTheViewsDrawn) {
    // Draws one view first, so that the figures have a last drawing to report and the counts have
    // moved from zero to one view asked and one drawn.
    ASSERT_TRUE(client.Get(kWholeView.c_str()));
    const httplib::Result result = client.Get("/figures");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    const std::string& body = result->body;
    EXPECT_NE(body.find("\"name\": \"squares\""), std::string::npos) << body;
    // The extents are the union of the two squares: the red one gives the lower corner (1000,
    // 1000) and the green one the upper corner (8000, 5000).
    EXPECT_NE(body.find("\"extents\": [1000, 1000, 8000, 5000]"), std::string::npos) << body;
    EXPECT_NE(body.find("\"classes\": {\"Polytriangle\": 2}"), std::string::npos) << body;
    EXPECT_NE(body.find("\"device_calls\": 2, \"finished\": true"), std::string::npos) << body;
    EXPECT_NE(body.find("\"views\": {\"asked\": 1, \"drawn\": 1, \"superseded\": 0, \"tiles\": 0}"),
              std::string::npos)
        << body;
}

// Holds its parts by pointer so that a test can put another drawing in their place. The order of
// declaration still counts: the client goes first at the end, then the server, then the document
// the server refers to.
class ViewLayerTest : public ::testing::Test {
protected:
    ViewLayerTest() {
        viewtest::LayeredDrawing drawing = viewtest::two_squares_on_layers();
        document = std::make_unique<ViewDocument>(std::move(drawing.list), "layers");
        // The layers point at drawables inside the list. Moving the unique_ptr hands over the list
        // without moving the list itself, so those pointers stay good. The layers are set before
        // the server starts, so no request can meet the document without them.
        document->set_layers(std::move(drawing.layers));
        server = std::make_unique<RunningServer>(*document);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }

    // The colour in the red square's middle, in a picture of `route` (the whole view's, a
    // tile's or a quick tile's) of the same box.
    std::uint32_t colour_at_red_square(const std::string& layers = "",
                                       const std::string& route = "/view.png") {
        const std::string view = kWholeView.substr(std::string("/view.png").size());
        const httplib::Result result = client->Get((route + view + layers).c_str());
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this function returns a colour. Without an answer the result is 0, which is neither
        // paper nor red, so the caller's comparison fails too.
        EXPECT_TRUE(result && result->status == 200);
        return result ? PngImage(result->body).rgb(200, 200) : 0;
    }

    std::unique_ptr<ViewDocument> document;
    std::unique_ptr<RunningServer> server;
    std::unique_ptr<httplib::Client> client;
};

// Each view says which layers it hides, so that two pages on one drawing keep their own
// layers: a view that hides the red layer and the next that does not each show theirs.
TEST_F(ViewLayerTest, EachViewShowsTheLayersItAsksFor) {
    const httplib::Result figures = client->Get("/figures");
    ASSERT_TRUE(figures);
    EXPECT_NE(figures->body.find(R"("layers": [{"name": "red", "color": "#dc1414", "off": false, )"
                                 R"("visible": true, "drawables": 1}, {"name": "green")"),
              std::string::npos)
        << figures->body;
    // Index 0 is the red layer and 1 the green, in the order the fixture adds them. The rows
    // alternate between red shown and red hidden, so a choice left over from the request before
    // would give the wrong colour. Hiding layer 1 alone must leave red in place, and 0-1 is a run
    // that means the same as 0,1.
    const struct {
        const char* layers;
        std::uint32_t colour;
    } cases[] = {
        {"", testpng::rgb_of(viewtest::kRed)},          {"&hidden=0", kPaper},
        {"&hidden=", testpng::rgb_of(viewtest::kRed)},  {"&hidden=0,1", kPaper},
        {"&hidden=1", testpng::rgb_of(viewtest::kRed)}, {"&hidden=0-1", kPaper},
    };
    // Tiles, exact and quick, show the layers of their own request as whole views do.
    for (const char* route : {"/view.png", "/tile.png", "/quick-tile.png"}) {
        for (const auto& row : cases) {
            SCOPED_TRACE(std::string(route) + row.layers);
            EXPECT_EQ(colour_at_red_square(row.layers, route), row.colour);
        }
    }

    // A hidden layer cannot be picked, in that view; the next view that shows it can.
    const std::string view = kWholeView.substr(std::string("/view.png").size());
    // The same pixel is asked for twice, with red hidden and then shown, so the layers alone make
    // the difference between null and a Polytriangle.
    const httplib::Result hidden =
        client->Get(("/pick" + view + "&hidden=0&x=200&y=200&tolerance=0").c_str());
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->body, R"({"drawable": null})");
    const httplib::Result shown =
        client->Get(("/pick" + view + "&x=200&y=200&tolerance=0").c_str());
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->body.find("Polytriangle"), std::string::npos) << shown->body;
}

// A layer off in the drawing is hidden in a view that names no layers, and shown in one that
// does not list it.
TEST_F(ViewLayerTest, ALayerOffInTheFileIsHiddenUntilAViewShowsIt) {
    viewtest::LayeredDrawing drawing = viewtest::two_squares_on_layers();
    // A layer that is off takes three changes together: the layer's off flag, the drawable's own
    // hidden state and the layer's visible flag. They are made while the test still holds the
    // drawing, before it goes to the document.
    drawing.layers[0].off = true;
    drawing.layers[0].drawables.front()->hide();
    drawing.layers[0].visible = false;
    document = std::make_unique<ViewDocument>(std::move(drawing.list), "layers");
    document->set_layers(std::move(drawing.layers));
    server = std::make_unique<RunningServer>(*document);
    client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    // Asks without a choice, then with a list that hides nothing, then without a choice again. The
    // third picture shows that a view which turned the layer on did not change what the drawing
    // starts with.
    EXPECT_EQ(colour_at_red_square(), kPaper);
    EXPECT_EQ(colour_at_red_square("&hidden="), testpng::rgb_of(viewtest::kRed));
    EXPECT_EQ(colour_at_red_square(), kPaper);
    const httplib::Result figures = client->Get("/figures");
    ASSERT_TRUE(figures);
    // The figures still report the layer as off and not visible although a view has just shown it:
    // they tell the drawing's own state, not the last request's.
    EXPECT_NE(figures->body.find(R"({"name": "red", "color": "#dc1414", "off": true, )"
                                 R"("visible": false, )"),
              std::string::npos)
        << figures->body;
}

TEST_F(ViewLayerTest, RefusesLayersItDoesNotHave) {
    struct Case {
        const char* name;
        const char* hidden;
    };
    // The drawing has two layers, so 0 and 1 are the valid indices. Indices must rise strictly,
    // which refuses 1,0 and 0,0; a run must cover at least two layers, which refuses 1-1; and a
    // run must start above what came before it, which refuses 1,0-1.
    const Case cases[] = {
        {"no such layer", "2"},
        {"a negative index", "-1"},
        {"not ascending", "1,0"},
        {"twice", "0,0"},
        {"a trailing comma", "0,"},
        {"a leading comma", ",0"},
        {"a word", "red"},
        {"a space", "0,%201"},
        {"beyond 64 bits", "99999999999999999999999"},
        {"a run beyond the layers", "0-2"},
        {"a run backwards", "1-0"},
        {"a run of one", "1-1"},
        {"a run after its end", "1,0-1"},
        {"a run without its end", "0-"},
        {"a run of three", "0-1-1"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const httplib::Result result = client->Get((kWholeView + "&hidden=" + row.hidden).c_str());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
        EXPECT_NE(result->body.find("'hidden' must list ascending layer indices below 2 (or runs"),
                  std::string::npos)
            << result->body;
    }
    const httplib::Result twice = client->Get((kWholeView + "&hidden=0&hidden=1").c_str());
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->status, 400);
    // Layers are no longer switched on the server: a page keeps its own.
    const httplib::Result post = client->Post("/layer?index=0&visible=0");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 404);
}

// Many clients at once, most of them asking for views: every one gets an answer that makes
// sense, and the server still serves afterwards.
TEST(ViewServerLoad, ManyConcurrentRequestsAllGetClearAnswers) {
    ViewDocument document(viewtest::two_squares(), "squares");
    // Both limits are far below the 32 clients, so requests have to compete for the server instead
    // of each finding it free.
    RunningServer server(document, {.workers = 3, .connections = 5});
    constexpr int kClients = 32;
    constexpr int kRequestsEach = 4;
    std::atomic<int> answered{0};
    std::atomic<int> nonsense{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", server.port());
            for (int r = 0; r < kRequestsEach; ++r) {
                // Over its four requests, r from 0 to 3, each client meets each remainder once:
                // one request for figures, one view refused for its zero width, and two good
                // views. That makes 128 requests, 64 of them good views. The width of 100 + c
                // gives each client a picture size of its own.
                const std::string target =
                    (c + r) % 4 == 0 ? std::string("/figures")
                    : (c + r) % 4 == 1
                        ? std::string("/view.png?x0=0&y0=0&x1=10&y1=10&w=0&h=1")
                        : "/view.png?x0=0&y0=0&x1=9999&y1=5999&w=" + std::to_string(100 + c) +
                              "&h=80";
                const httplib::Result result = client.Get(target.c_str());
                // No answer at all becomes status 0, which no branch below expects, so a dropped
                // connection counts as nonsense.
                const int status = result ? result->status : 0;
                // A good view may end in 409 as well as 200, since a newer view from another
                // client can stop it. The figures and the refused view have one right answer each.
                const bool expected = target.starts_with("/figures") ? status == 200
                                      : target.find("w=0") != std::string::npos
                                          ? status == 400
                                          : status == 200 || status == 409;
                (expected ? answered : nonsense).fetch_add(1);
            }
        });
    }
    for (std::thread& thread : clients) {
        thread.join();
    }
    EXPECT_EQ(answered.load(), kClients * kRequestsEach);
    EXPECT_EQ(nonsense.load(), 0);
    // Each view asked for must end as either drawn or superseded. The sum is read after all the
    // clients are joined, because while a view is still waiting or being drawn it would fall
    // short.
    EXPECT_EQ(document.views_drawn() + document.views_superseded(), document.views_asked());

    httplib::Client after("127.0.0.1", server.port());
    const httplib::Result result = after.Get(kWholeView.c_str());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST(ViewServerBind, APortTakenAlreadyIsRefused) {
    ViewDocument document(viewtest::two_squares(), "squares");
    RunningServer first(document);
    dltool::view::ViewServer second(document);
    // Port 0 lets the system choose, so the first server's port is known to be taken while that
    // server lives. After a failed bind, serve must return false at once; if it blocked, the test
    // would hang.
    EXPECT_FALSE(second.bind(first.port()));
    EXPECT_FALSE(second.serve());
}

// A stop must be remembered when it comes before serve. RunningServer relies on this: a short test
// may reach its destructor, which stops the server and joins the thread, before that thread has
// entered serve, and the join would never end if the early stop were lost.
TEST(ViewServerBind, StopEndsAServerThatHasNotBegunToServe) {
    ViewDocument document(viewtest::two_squares(), "squares");
    dltool::view::ViewServer server(document);
    ASSERT_TRUE(server.bind(0));
    server.stop();
    EXPECT_FALSE(server.serve());
}

// Makes a race repeatable. The first drawing to reach the gate is held there until enough newer
// views have been asked for, so it is certain to be under way and out of date when it goes on. The
// gate lets later drawings straight through, and the document's own count of views asked is what
// opens it.
class ViewInterruptTest : public ::testing::Test {
protected:
    // The gate first, then enough dots, spread out, that the list consults its interrupt
    // callback many times after the gate.
    ViewInterruptTest() {
        auto list = std::make_unique<DL::DisplayList>();
        // The gate: drawn, it tells the test and waits until the test lets it go on, holding a
        // drawing in the middle of the tree.
        constexpr DL::Bounds kGateAt{0, 0, 0, 0};
        list->add(new viewtest::CallbackDrawable([this] { at_gate(); }, kGateAt), kGateAt);
        for (int i = 0; i < 2000; ++i) {
            // Fifty dots to a row and forty rows, 200 units apart: x runs to 9800 and y to 7800,
            // so all 2000 lie inside the view of 9999 by 7999 and a finished drawing makes 2000
            // device calls.
            const DL::Point at{(i % 50) * 200, (i / 50) * 200};
            list->add(new DL::Dot(viewtest::kRed, at), DL::Bounds(at, at));
        }
        document = std::make_unique<ViewDocument>(std::move(list), "dots");
    }

    // The first drawing to reach the gate waits there until `views` views were asked for.
    void at_gate() {
        // fetch_add returns the count before this entry, so just the first drawing gets 0 and
        // waits. That also keeps set_value to a single call, as a second one on the same promise
        // would throw.
        if (gate_entries.fetch_add(1) == 0) {
            reached.set_value();
            // The wait has no time limit: a test must ask for the remaining views, or this drawing
            // never goes on.
            while (document->views_asked() < held_until) {
                std::this_thread::yield();
            }
        }
    }

    RenderOutcome render() {
        std::vector<unsigned char> png;
        dltool::view::DrawFigures figures;
        return document->render(view, png, figures);
    }

    const ViewBox view{{0, 0, 9999, 7999}, 100, 80, false, {}};
    std::unique_ptr<ViewDocument> document;
    std::atomic<int> gate_entries{0};
    // Counts all views asked for, the one held at the gate included: 2 means one newer view opens
    // it. A test that changes this must do so before it starts a drawing, because the drawing
    // threads read it without a lock.
    std::uint64_t held_until = 2;
    std::promise<void> reached;
};

TEST_F(ViewInterruptTest, ANewerViewStopsTheDrawingOfAnOlderOne) {
    // The async policy is needed: a deferred call would not run until get, and the wait on the
    // next line would never end.
    auto older = std::async(std::launch::async, [this] { return render(); });
    // Once the gate is reached the older view is known to have been asked for first and to be
    // drawing. The render that follows is then the newer one, and asking for it is what opens the
    // gate.
    reached.get_future().wait();
    EXPECT_EQ(render(), RenderOutcome::drawn);
    EXPECT_EQ(older.get(), RenderOutcome::superseded);
    EXPECT_EQ(document->views_drawn(), 1u);
    EXPECT_EQ(document->views_superseded(), 1u);
    EXPECT_TRUE(document->last_draw().finished);
    // The last drawing recorded is the newer one, complete with one call for each dot. The gate
    // adds none, since its drawable just runs the callback.
    EXPECT_EQ(document->last_draw().device_calls, 2000);
}

TEST_F(ViewInterruptTest, AViewWaitingForTheListIsSkippedWhenANewerOneComes) {
    // Keeps the first drawing at the gate until both others have been asked for, so that neither
    // of them can start while the other is still to come.
    held_until = 3;
    auto first = std::async(std::launch::async, [this] { return render(); });
    reached.get_future().wait();
    auto second = std::async(std::launch::async, [this] { return render(); });
    auto third = std::async(std::launch::async, [this] { return render(); });
    const RenderOutcome outcomes[] = {first.get(), second.get(), third.get()};
    // Just the first outcome is certain by name. The second and third start on threads of their
    // own and may ask in either order, so they are checked through the totals below.
    EXPECT_EQ(outcomes[0], RenderOutcome::superseded);
    // Whichever of the two waiting views was asked for last draws; the other never starts.
    EXPECT_EQ(document->views_drawn(), 1u);
    EXPECT_EQ(document->views_superseded(), 2u);
    // Two entries: the first drawing and the one that finished. A third would mean that the
    // skipped view had begun to draw.
    EXPECT_EQ(gate_entries.load(), 2);
}

// The page puts tiles side by side on the canvas: the tiles of a level, each one pixel wider
// than it is shown so that both ends are whole world units, must be the one view of their
// whole box cut in pieces, or seams would show; a quick tile of a drawing without texts is
// its exact tile.
TEST(ViewTiles, TilesOfALevelAreTheOneViewOfTheirBoxCut) {
    ViewDocument document(viewtest::two_squares(), "squares");
    constexpr int kTile = 64;
    constexpr int kSpan = 4000;  // world units a tile spans: 62.5 to a pixel
    constexpr int kAcross = 3;
    constexpr int kDown = 2;
    const auto draw = [&](const ViewBox& view, bool quick) {
        std::vector<unsigned char> png;
        dltool::view::DrawFigures figures;
        const RenderOutcome outcome = quick ? document.render_quick_tile(view, png, figures)
                                            : document.render_tile(view, png, figures);
        EXPECT_EQ(outcome, RenderOutcome::drawn);
        return PngImage(png);
    };
    // Three by two tiles of 64 pixels make 192 by 128, and one more pixel each way puts both ends
    // of the box on pixels, as in a single tile: pixel 64 of a tile 65 wide lies exactly at 4000.
    // This picture too is made through render_tile, so it is counted as a tile.
    const PngImage whole = draw(
        {{0, 0, kAcross * kSpan, kDown * kSpan}, kAcross * kTile + 1, kDown * kTile + 1, false, {}},
        false);
    // Each channel within one level of the other: the tiles' transforms differ from the whole
    // view's in the last bits, which may round a pixel's coverage the other way. On a tile's
    // first row and column, where the list clips what crosses the tile's edge, an outline
    // through the pixel centre is covered from the clipped outline: within 8 levels there.
    const auto differs = [](std::uint32_t a, std::uint32_t b, bool on_edge) {
        // Compares the three colour channels one by one, at shifts 0, 8 and 16. Comparing the
        // packed numbers would make a small step in the top channel look like a large difference.
        for (int shift = 0; shift < 24; shift += 8) {
            const int apart = std::abs(static_cast<int>((a >> shift) & 0xff) -
                                       static_cast<int>((b >> shift) & 0xff));
            if (apart > (on_edge ? 8 : 1)) {
                return 1;
            }
        }
        return 0;
    };
    int differing = 0;
    int inked = 0;
    for (int iy = 0; iy < kDown; ++iy) {
        for (int ix = 0; ix < kAcross; ++ix) {
            const ViewBox view{{ix * kSpan, iy * kSpan, (ix + 1) * kSpan, (iy + 1) * kSpan},
                               kTile + 1,
                               kTile + 1,
                               false,
                               {}};
            const PngImage tile = draw(view, false);
            const PngImage quick = draw(view, true);
            // Stops at 64 although the tile has 65 pixels each way: the extra column and row
            // belong to the next tile, whose first pixel lies on the same world position.
            for (int y = 0; y < kTile; ++y) {
                for (int x = 0; x < kTile; ++x) {
                    const std::uint32_t pixel = tile.rgb(x, y);
                    // Pixel x of tile ix is pixel ix * 64 + x of the whole view; pixel 5 of tile 1
                    // is pixel 69.
                    differing +=
                        differs(pixel, whole.rgb(ix * kTile + x, iy * kTile + y), x == 0 || y == 0);
                    // The quick tile gets no allowance, unlike the whole view: it has the same box
                    // and size as the exact tile, so each pixel must be equal.
                    differing += pixel != quick.rgb(x, y) ? 1 : 0;
                    inked += pixel != kPaper ? 1 : 0;
                }
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // Guards against blank pictures that agree with each other. Each square is 2000 units, or 32
    // pixels, wide and high, so the two together ink about 2000 pixels.
    EXPECT_GT(inked, 1000);
    // Six tiles drawn both exact and quick make 12, and the whole view makes 13.
    EXPECT_EQ(document.tiles_drawn(), 2u * kAcross * kDown + 1);
}

TEST(ViewParameters, WholeDecimalNumbersWithinTheirRangeOnly) {
    struct Case {
        const char* text;
        bool read;
        long long value;
    };
    // The range used below is -10 to 100, so 100 is the last value taken, while 101 and -11 are
    // each one step outside. Leading zeros are allowed and stay decimal: 007 is 7.
    const Case cases[] = {
        {"0", true, 0},     {"-7", true, -7},
        {"100", true, 100}, {"007", true, 7},
        {"101", false, 0},  {"-11", false, 0},
        {"", false, 0},     {"-", false, 0},
        {"+5", false, 0},   {" 5", false, 0},
        {"5 ", false, 0},   {"5.0", false, 0},
        {"1e2", false, 0},  {"0x1", false, 0},
        {"--1", false, 0},  {"99999999999999999999", false, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        const dltool::view::Params params = {{"n", row.text}};
        // A new reader for each row, because ok() must tell of that row's parameter alone and a
        // refusal in one row must not reach the next.
        dltool::view::QueryReader query(params);
        long long value = 0;
        EXPECT_EQ(query.integer("n", -10LL, 100LL, value), row.read);
        // In the refused rows the value must still be the 0 it was set to above, so a number out
        // of range does not leak out to the caller.
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(query.ok(), row.read);
    }
}

}  // namespace

namespace {

// Every answer parses, whatever bytes a drawing's names and texts hold: what is not UTF-8 is
// written as U+FFFD.
TEST(ViewJson, StringsAreEscapedAndBytesThatAreNotUtf8Replaced) {
    struct Case {
        const char* name;
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "walls", "\"walls\""},
        {"a quote and a backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"a control character", "a\nb", "\"a\\u000ab\""},
        {"two bytes", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"three bytes", "\xe2\x8c\x80 12", "\"\xe2\x8c\x80 12\""},
        {"four bytes", "\xf0\x9f\x94\xa9", "\"\xf0\x9f\x94\xa9\""},
        {"a code page's byte", "caf\xe9", "\"caf\\ufffd\""},
        {"a stray continuation", "\x80x", "\"\\ufffdx\""},
        {"cut off", "a\xe2\x8c", "\"a\\ufffd\\ufffd\""},
        {"overlong", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"a surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"beyond Unicode", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dltool::view::json_string(row.text), row.json);
    }
}

}  // namespace
