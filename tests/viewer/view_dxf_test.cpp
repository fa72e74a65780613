// The viewer on an imported DXF drawing: the drawing's layers are listed and turned off and on.
#include <httplib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dl/dxf/import.h"
#include "dxf_text.h"
#include "png_image.h"
#include "view_fixture.h"

namespace {

using DL::testing::DxfGroups;
using DL::testing::DxfText;

// A filled square of side 10 drawing units at (x, 0) on `layer`.
DxfGroups solid_square(const std::string& layer, int x) {
    DxfGroups body = {{8, layer}};
    // A SOLID names its corners in a zigzag, with the third one above the first. Given in order
    // round the square, they would fill a bow tie.
    const int corners[][2] = {{x, 0}, {x + 10, 0}, {x, 10}, {x + 10, 10}};
    for (int i = 0; i < 4; ++i) {
        // Corner i uses the group codes 10 + i for x and 20 + i for y, so the third corner (i = 2)
        // is written as 12 and 22.
        body.push_back({10 + i, std::to_string(corners[i][0])});
        body.push_back({20 + i, std::to_string(corners[i][1])});
    }
    return body;
}

class ViewDxfTest : public ::testing::Test {
protected:
    // "walls" in red (ACI 1) on the left, "doors" in blue (ACI 5) on the right.
    ViewDxfTest() {
        const std::string text = DxfText()
                                     .layer("walls", 1)
                                     .layer("doors", 5)
                                     .entity("SOLID", solid_square("walls", 0))
                                     .entity("SOLID", solid_square("doors", 20))
                                     .str();
        auto list = std::make_unique<DL::DisplayList>();
        const DL::dxf::ImportReport report = importer.import_text(text, *list);
        // EXPECT, because GoogleTest's ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(report.ok) << report.error;
        std::vector<dltool::view::ViewLayer> layers;
        for (const DL::dxf::Layer& layer : report.layers) {
            // The size before push_back is the index this layer is about to get, which is what
            // /layer expects. Looking it up by name keeps the tests free of the order in which the
            // import lists the layers.
            walls = layer.name == "walls" ? static_cast<int>(layers.size()) : walls;
            layers.push_back({layer.name, layer.color, layer.off, layer.drawables, !layer.off});
        }
        document = std::make_unique<dltool::view::ViewDocument>(std::move(list), "part.dxf");
        document->set_layers(std::move(layers));
        // The lambda keeps a pointer to this fixture and uses its importer, so both must outlive
        // the document's drawing.
        document->set_view_preparer(
            [this](const DL::DisplayList& shown) { importer.palette().set_view(shown); });
        server = std::make_unique<viewtest::RunningServer>(*document);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    }

    // The whole drawing on 300 x 100 pixels: walls at x 0 to 100, doors at 200 to 300.
    testpng::PngImage whole_view() {
        // The squares span x 0 to 10 and 20 to 30, so the drawing is three times as wide as high,
        // like the image, and a drawing unit takes about ten pixels.
        const DL::Bounds& e = document->extents();
        const std::string target =
            "/view.png?x0=" + std::to_string(e.min.x) + "&y0=" + std::to_string(e.min.y) +
            "&x1=" + std::to_string(e.max.x) + "&y1=" + std::to_string(e.max.y) + "&w=300&h=100";
        const httplib::Result result = client->Get(target.c_str());
        EXPECT_TRUE(result && result->status == 200);
        // Without an answer an empty string goes to the image; the EXPECT above has recorded the
        // failure by then.
        return testpng::PngImage(result ? result->body : std::string());
    }

    DL::dxf::Importer importer;  // its palette draws the list's drawables: made first
    // The server refers to the document, so it is declared after it and destroyed before it.
    std::unique_ptr<dltool::view::ViewDocument> document;
    std::unique_ptr<viewtest::RunningServer> server;
    std::unique_ptr<httplib::Client> client;
    int walls = -1;  // the index of its layer
};

TEST_F(ViewDxfTest, TheDrawingsLayersAreListedWithTheirColours) {
    const httplib::Result figures = client->Get("/figures");
    ASSERT_TRUE(figures);
    EXPECT_NE(figures->body.find(R"({"name": "walls", "color": "#ff0000", "off": false, )"
                                 R"("visible": true, "drawables": 1})"),
              std::string::npos)
        << figures->body;
    EXPECT_NE(figures->body.find(R"({"name": "doors", "color": "#0000ff")"), std::string::npos)
        << figures->body;
}

TEST_F(ViewDxfTest, ALayerTurnedOffTakesItsInkWithIt) {
    const testpng::PngImage before = whole_view();
    ASSERT_EQ(before.width(), 300);
    // Pixel x 50 is the middle of the walls and 250 the middle of the doors.
    EXPECT_EQ(before.rgb(50, 50), 0xFF0000u);
    EXPECT_EQ(before.rgb(250, 50), 0x0000FFu);

    // An index of -1 means that the import listed no layer called "walls"; the test stops before
    // putting it into a request.
    ASSERT_GE(walls, 0);
    const std::string off = "/layer?index=" + std::to_string(walls) + "&visible=0";
    ASSERT_EQ(client->Post(off.c_str())->status, 200);
    const testpng::PngImage after = whole_view();
    // Paper here also shows that the extents still cover the hidden layer: had they shrunk to the
    // doors, this pixel would be blue.
    EXPECT_EQ(after.rgb(50, 50), 0xFAFAF5u);
    EXPECT_EQ(after.rgb(250, 50), 0x0000FFu);

    const std::string on = "/layer?index=" + std::to_string(walls) + "&visible=1";
    ASSERT_EQ(client->Post(on.c_str())->status, 200);
    EXPECT_EQ(whole_view().rgb(50, 50), 0xFF0000u);
}

}  // namespace
