// The viewer on an imported DXF drawing, opened as `dltool view` opens it: its layers (those off
// or frozen in the file hidden until a view shows them), its units, what a pick tells of an
// entity, the texts a search finds and the view exported as a picture.
#include <httplib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arguments.h"
#include "dl/dxf/import.h"
#include "dxf_text.h"
#include "png_image.h"
#include "view_fixture.h"
#include "view_open.h"

namespace {

using DL::testing::DxfGroups;
using DL::testing::DxfText;
using nlohmann::json;

// A filled square of side 10 drawing units with its lower left corner at (x, y) on `layer`.
DxfGroups solid_square(const std::string& layer, int x, int y = 0) {
    // Group 8 carries the layer name, and the corner coordinates follow it in the same group list.
    DxfGroups body = {{8, layer}};
    // A SOLID gives its third and fourth corners crosswise: the outline runs first, second,
    // fourth, third. Left pair and right pair therefore both go bottom to top here; corners listed
    // around the ring would fill a bow tie instead of a square.
    const int corners[][2] = {{x, y}, {x + 10, y}, {x, y + 10}, {x + 10, y + 10}};
    // Corner i has its x in group 10 + i and its y in group 20 + i. For x = 20, y = 0 that gives
    // 10=20, 11=30, 12=20, 13=30 and 20=0, 21=0, 22=10, 23=10.
    for (int i = 0; i < 4; ++i) {
        body.push_back({10 + i, std::to_string(corners[i][0])});
        body.push_back({20 + i, std::to_string(corners[i][1])});
    }
    return body;
}

// In millimetres: "walls" in red (ACI 1) at x 0, "doors" in blue (ACI 5) at x 20, a green
// square on "attic" (off) at x 40, a dashed line 0.5 mm wide on "notes" (frozen) at y 20, a
// text on "walls" and an insert of block "PIN" (a circle and a text) on "doors".
std::string drawing_text() {
    // A negative colour number switches a layer off and keeps the colour, so -3 is green and off;
    // the closing 1 on "notes" freezes it. The block's entities lie on layer "0" and so count with
    // the layer of their insert, "doors". Inserted at (30, 30), the circle of radius 2 is centred
    // there and the text starts at (33, 30).
    return DxfText()
        .variable("$INSUNITS", 70, "4")
        .layer("walls", 1)
        .layer("doors", 5)
        .layer("attic", -3)
        .layer("notes", 2, -3, 1)
        .block("PIN", 0, 0,
               {{"CIRCLE", {{8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "2"}}},
                {"TEXT", {{8, "0"}, {10, "3"}, {20, "0"}, {30, "0"}, {40, "2"}, {1, "pin 1"}}}})
        .entity("SOLID", solid_square("walls", 0))
        .entity("SOLID", solid_square("doors", 20))
        .entity("SOLID", solid_square("attic", 40))
        .entity("LINE", {{8, "notes"},
                         {6, "DASHED"},
                         {370, "50"},
                         {10, "0"},
                         {20, "20"},
                         {30, "0"},
                         {11, "10"},
                         {21, "20"},
                         {31, "0"}})
        .entity("TEXT",
                {{8, "walls"}, {10, "0"}, {20, "30"}, {30, "0"}, {40, "2.5"}, {1, "Valve ECL86"}})
        .entity("INSERT", {{8, "doors"}, {2, "PIN"}, {10, "30"}, {20, "30"}, {30, "0"}})
        .str();
}

// Each test gets a fixture object of its own, and with it its own drawing file, opened document,
// running server and client. The tests then speak to the server over HTTP only, with the points of
// a request worked out from the units the server itself reports.
class ViewDxfTest : public ::testing::Test {
protected:
    // The steps build on one another: the file is written before it is opened, the server needs
    // the document, the client needs the server's port, and the figures are fetched through the
    // client.
    ViewDxfTest() {
        // The test's name is part of the folder name, so tests of this fixture running at the same
        // time in separate processes do not overwrite or delete each other's drawing.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("dl-view-dxf-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        path = (folder / "part.dxf").string();
        // The stream is a temporary, closed at the end of this statement, so the whole text is in
        // the file before it is opened below.
        std::ofstream(path) << drawing_text();
        const dltool::Arguments arguments("view", "FILE", {path});
        document = dltool::view::open_for_view(arguments, path);
        // A fatal assertion cannot be used in a constructor, so a failed open only leaves
        // `document`, `server` and `client` null. Every test of this fixture must therefore begin
        // with ASSERT_TRUE(document), before it touches the client.
        if (!document) {
            return;
        }
        server = std::make_unique<viewtest::RunningServer>(*document);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        figures = get_json("/figures");
        // The `hidden` parameter of a request names a layer by its position in this array, so the
        // position is kept under the layer's name.
        for (std::size_t i = 0; i < figures["layers"].size(); ++i) {
            layer_index[figures["layers"][i]["name"].get<std::string>()] = static_cast<int>(i);
        }
    }
    ~ViewDxfTest() override {
        // The server was made from the document, so it goes first; the folder is removed once both
        // are gone. After a failed open both pointers are null, the resets do nothing and the
        // folder is still removed.
        server.reset();
        document.reset();
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }

    // Fetches a target and parses its body. Failures are reported without ending the test: no
    // answer gives a null json, and a body that is not JSON gives a discarded value, because
    // parsing is told not to throw.
    json get_json(const std::string& target) {
        const httplib::Result result = client->Get(target.c_str());
        EXPECT_TRUE(result && result->status == 200) << target;
        return result ? json::parse(result->body, nullptr, false) : json();
    }

    // The list point of a drawing point, by the units the page is told.
    DL::PointTemplate<double> list_point(double x, double y) {
        // The drawing's y grows upwards and the list's downwards, so x is measured from the origin
        // and y towards it. With an origin of (0, 50) and a scale of 100, the drawing point (5,
        // 20) would become (500, 3000).
        const json& units = figures["units"];
        const double scale = units["list_per_unit"].get<double>();
        return {(x - units["origin"][0].get<double>()) * scale,
                (units["origin"][1].get<double>() - y) * scale};
    }

    // The view of drawing units (-10, -10) to (60, 50) on 701 x 601 pixels: 10 pixels a unit.
    std::string view() {
        // The upper left corner comes first: with y turned over, drawing y 50 is the top of the
        // view and -10 its bottom. The corners are rounded to whole list units for the request.
        const DL::PointTemplate<double> a = list_point(-10, 50);
        const DL::PointTemplate<double> b = list_point(60, -10);
        // 70 by 60 units at 10 pixels a unit make 700 by 600 steps between pixels, hence 701 by
        // 601 pixels with a corner of the view on the first and last of them.
        return "x0=" + std::to_string(std::lround(a.x)) +
               "&y0=" + std::to_string(std::lround(a.y)) +
               "&x1=" + std::to_string(std::lround(b.x)) +
               "&y1=" + std::to_string(std::lround(b.y)) + "&w=701&h=601";
    }
    // The pixel of that view at a drawing point.
    static std::string pixel(double x, double y) {
        // This depends on the fixed numbers in view() and must change with them. The drawing point
        // (5, 5) gives x = (5 + 10) * 10 = 150 and y = (50 - 5) * 10 = 450.
        return "&x=" + std::to_string(std::lround((x + 10) * 10)) +
               "&y=" + std::to_string(std::lround((50 - y) * 10));
    }

    // `layers` is appended to the query as it stands. Left empty, the request has no `hidden`
    // parameter and the file's own layer states hold; "&hidden=" shows every layer; "&hidden="
    // with an index hides just that layer.
    testpng::PngImage picture(const std::string& layers = "") {
        const httplib::Result result = client->Get(("/view.png?" + view() + layers).c_str());
        EXPECT_TRUE(result && result->status == 200);
        return testpng::PngImage(result ? result->body : std::string());
    }
    // Uses the same arithmetic as pixel(), so it only fits an image drawn for view(). The point
    // (25, 5) in the doors square is read at pixel (350, 450).
    std::uint32_t colour_at(const testpng::PngImage& image, double x, double y) {
        return image.rgb(static_cast<int>(std::lround((x + 10) * 10)),
                         static_cast<int>(std::lround((50 - y) * 10)));
    }

    // Full path of the drawing; its parent is the folder that the destructor deletes.
    std::string path;
    // Null when the drawing could not be opened.
    std::unique_ptr<dltool::view::ViewDocument> document;
    std::unique_ptr<viewtest::RunningServer> server;
    std::unique_ptr<httplib::Client> client;
    // The answer to /figures, fetched once in the constructor; list_point() takes the origin and
    // scale from its "units".
    json figures;
    // Layer name to position in figures["layers"].
    std::map<std::string, int> layer_index;
};

// The background as 0xRRGGBB, read wherever no visible drawable covers the pixel.
constexpr std::uint32_t kPaper = 0xFAFAF5;

TEST_F(ViewDxfTest, TheLayersAreListedWithTheirColoursAndThoseOffInTheFile) {
    ASSERT_TRUE(document);
    const json& layers = figures["layers"];
    // Four layers and no more: the block's entities on layer "0" add no entry of their own. The
    // check is fatal because the rows below look their layers up by name.
    ASSERT_EQ(layer_index.size(), 4u) << layers.dump();
    // The counts are of top-level drawables. "walls" has its square and its text; "doors" has its
    // square and the insert, which counts once although its block holds a circle and a text.
    const struct {
        const char* name;
        const char* color;
        bool off;
        int drawables;
    } expected[] = {{"walls", "#ff0000", false, 2},
                    {"doors", "#0000ff", false, 2},
                    {"attic", "#00ff00", true, 1},
                    {"notes", "#ffff00", true, 1}};
    for (const auto& row : expected) {
        SCOPED_TRACE(row.name);
        const json& layer = layers[layer_index.at(row.name)];
        EXPECT_EQ(layer["color"], row.color);
        EXPECT_EQ(layer["off"], row.off);
        EXPECT_EQ(layer["visible"], !row.off);
        // Layers off or frozen hold their drawables too, to be shown on demand.
        EXPECT_EQ(layer["drawables"], row.drawables);
    }
}

TEST_F(ViewDxfTest, EachViewShowsTheLayersItAsksForAndThoseOffInTheFileOnlyWhenAsked) {
    ASSERT_TRUE(document);
    const testpng::PngImage as_filed = picture();
    EXPECT_EQ(colour_at(as_filed, 5, 5), 0xFF0000u);
    EXPECT_EQ(colour_at(as_filed, 25, 5), 0x0000FFu);
    EXPECT_EQ(colour_at(as_filed, 45, 5), kPaper);  // attic: off in the file

    // An empty `hidden` is not the same as a missing one: it hides nothing, so the attic's green
    // square at x 40 to 50 appears.
    const testpng::PngImage all = picture("&hidden=");
    EXPECT_EQ(colour_at(all, 45, 5), 0x00FF00u);
    EXPECT_EQ(colour_at(all, 5, 5), 0xFF0000u);

    // The list given replaces the file's states rather than adding to them: with only "walls"
    // named, the attic shows although it is off in the file.
    const testpng::PngImage no_walls = picture("&hidden=" + std::to_string(layer_index["walls"]));
    EXPECT_EQ(colour_at(no_walls, 5, 5), kPaper);
    EXPECT_EQ(colour_at(no_walls, 45, 5), 0x00FF00u);
    // A request without the parameter is back to the filed states, so the choice made by an
    // earlier view does not stay behind in the server.
    EXPECT_EQ(colour_at(picture(), 5, 5), 0xFF0000u);
}

TEST_F(ViewDxfTest, TheUnitsTurnListPointsBackIntoTheDrawingsOwn) {
    ASSERT_TRUE(document);
    const json& units = figures["units"];
    EXPECT_EQ(units["name"], "mm");
    EXPECT_EQ(units["y_up"], true);
    EXPECT_EQ(units["millimetres_per_unit"], 1.0);
    // The walls square's bounds, read back in millimetres.
    const json picked = get_json("/pick?" + view() + pixel(5, 5) + "&tolerance=0");
    const json& bounds = picked["drawable"]["bounds"];
    const double scale = units["list_per_unit"].get<double>();
    const double origin_x = units["origin"][0].get<double>();
    const double origin_y = units["origin"][1].get<double>();
    // The bounds run left, top, right, bottom in list coordinates. These lines undo list_point():
    // x is list / scale + origin x, y is origin y - list / scale. As y is turned over, the top
    // bound reads back as 10 and the bottom one as 0.
    EXPECT_NEAR(bounds[0].get<double>() / scale + origin_x, 0.0, 1e-4);
    EXPECT_NEAR(origin_y - bounds[1].get<double>() / scale, 10.0, 1e-4);
    EXPECT_NEAR(bounds[2].get<double>() / scale + origin_x, 10.0, 1e-4);
    EXPECT_NEAR(origin_y - bounds[3].get<double>() / scale, 0.0, 1e-4);
}

TEST_F(ViewDxfTest, APickTellsTheEntityItsLayerLineTypeWeightStringAndPoints) {
    ASSERT_TRUE(document);
    // The line on the frozen layer, in a view that shows it.
    const json line = get_json("/pick?" + view() + "&hidden=" + pixel(5, 20) + "&tolerance=2");
    const json& drawable = line["drawable"];
    ASSERT_TRUE(drawable.is_object()) << line.dump();
    EXPECT_EQ(drawable["entity"]["kind"], "LINE");
    EXPECT_EQ(drawable["entity"]["layer"], "notes");
    EXPECT_EQ(drawable["entity"]["linetype"], "DASHED");
    // Line weights are in hundredths of a millimetre, as in group 370: 50 is 0.5 mm.
    EXPECT_EQ(drawable["entity"]["weight"], 50);
    EXPECT_EQ(drawable["color"], "#ffff00");
    // Two points, the ends of the line itself, although it is drawn dashed. The check is fatal
    // because both are read by index below.
    ASSERT_EQ(drawable["points"].size(), 2u);
    const DL::PointTemplate<double> start = list_point(0, 20);
    const DL::PointTemplate<double> end = list_point(10, 20);
    EXPECT_NEAR(drawable["points"][0][0].get<double>(), start.x, 1.0);
    EXPECT_NEAR(drawable["points"][0][1].get<double>(), start.y, 1.0);
    EXPECT_NEAR(drawable["points"][1][0].get<double>(), end.x, 1.0);
    EXPECT_EQ(drawable["closed"], false);
    // As filed, the line is not there to pick.
    EXPECT_TRUE(get_json("/pick?" + view() + pixel(5, 20) + "&tolerance=2")["drawable"].is_null());

    // The text starts at (0, 30) and is 2.5 units high, so (3, 31) falls among its letters.
    const json text = get_json("/pick?" + view() + pixel(3, 31) + "&tolerance=3");
    EXPECT_EQ(text["drawable"]["entity"]["kind"], "TEXT") << text.dump();
    EXPECT_EQ(text["drawable"]["text"], "Valve ECL86");
    EXPECT_EQ(text["drawable"]["entity"]["layer"], "walls");

    // The insert names its block; the circle inside it is told in the top list's points.
    const json insert = get_json("/pick?" + view() + pixel(32, 30) + "&tolerance=2");
    const json& shown = insert["drawable"];
    EXPECT_EQ(shown["entity"]["kind"], "INSERT") << insert.dump();
    EXPECT_EQ(shown["entity"]["block"], "PIN");
    EXPECT_EQ(shown["entity"]["layer"], "doors");
    const DL::PointTemplate<double> base = list_point(30, 30);
    EXPECT_NEAR(shown["insertion"][0].get<double>(), base.x, 1.0);
    EXPECT_NEAR(shown["insertion"][1].get<double>(), base.y, 1.0);
    const json& circle = shown["inside"];
    ASSERT_TRUE(circle.contains("centre")) << insert.dump();
    EXPECT_NEAR(circle["centre"][0].get<double>(), base.x, 1.0);
    EXPECT_NEAR(circle["centre"][1].get<double>(), base.y, 1.0);
    // The block gives radius 2 in drawing units; the answer is in list units, hence the factor.
    EXPECT_NEAR(circle["radii"][0].get<double>(),
                2 * figures["units"]["list_per_unit"].get<double>(), 1.0);
    EXPECT_EQ(circle["closed"], true);
    EXPECT_NEAR(circle["tilt"].get<double>(), 0.0, 1e-9);
}

TEST_F(ViewDxfTest, FindListsTheTextsThatHoldAStringNestedOnesToo) {
    ASSERT_TRUE(document);
    // The search ignores case: "valve" finds "Valve ECL86" and "PIN" finds "pin 1". The latter
    // sits in a block and is marked as nested.
    const struct {
        const char* search;
        int count;
        const char* first;
        bool nested;
    } cases[] = {
        {"valve", 1, "Valve ECL86", false},
        {"PIN", 1, "pin 1", true},
        {"ECL86", 1, "Valve ECL86", false},
        {"zz", 0, "", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.search);
        const json found = get_json(std::string("/find?text=") + row.search + "&limit=10");
        EXPECT_EQ(found["count"], row.count) << found.dump();
        // With nothing found there is no first text to look at.
        if (row.count > 0) {
            EXPECT_EQ(found["texts"][0]["text"], row.first);
            EXPECT_EQ(found["texts"][0]["nested"], row.nested);
        }
    }
    // The nested text lies right of the insert's point, in the top list's coordinates.
    const json pin = get_json("/find?text=pin&limit=1");
    // Only x matters for the next two checks: the insert at 30 plus the text's own 3 gives 33, and
    // the box must reach from there, give or take a list unit on the left, to the right.
    const DL::PointTemplate<double> at = list_point(33, 1);
    const json& box = pin["texts"][0]["bounds"];
    EXPECT_LE(box[0].get<double>(), at.x + 1);
    EXPECT_GE(box[2].get<double>(), at.x);
    EXPECT_LE(box[1].get<double>(), at.y + list_point(0, -2).y);
}

TEST_F(ViewDxfTest, TheViewIsExportedInEachFormat) {
    ASSERT_TRUE(document);
    // Each format is recognised by its content type and by the first bytes of its body. The escape
    // in the PNG row ends before the P, which is not a hexadecimal digit.
    const struct {
        const char* format;
        const char* type;
        const char* starts;
    } cases[] = {
        {"png", "image/png", "\x89PNG"},
        {"svg", "image/svg+xml", "<?xml"},
        {"pdf", "application/pdf", "%PDF"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.format);
        const httplib::Result result =
            client->Get(("/export?" + view() + "&format=" + row.format).c_str());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << result->body;
        EXPECT_EQ(result->get_header_value("Content-Type"), row.type);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(result->body.rfind(row.starts, 0), 0u);
        EXPECT_NE(result->get_header_value("Content-Disposition").find("view."), std::string::npos);
    }
    // The exported PNG is the view: the walls' red where they are, the attic's paper.
    const httplib::Result png = client->Get(("/export?" + view() + "&format=png").c_str());
    ASSERT_TRUE(png);
    const testpng::PngImage image(png->body);
    // Fatal, because colour_at() computes its pixels for an image of this width.
    ASSERT_EQ(image.width(), 701);
    EXPECT_EQ(colour_at(image, 5, 5), 0xFF0000u);
    EXPECT_EQ(colour_at(image, 45, 5), kPaper);
}

// What the importer keeps for a viewer, asked for or not: layers off or frozen drawn hidden
// (an insert on one as well, its block's layer-0 entities with it; an entity of a block on a
// layer of its own that is off stays undrawn), and the entity of every drawable.
TEST(ViewImport, LayersOffAreKeptHiddenAndEntitiesNamedOnlyWhenAsked) {
    // Two entities on "shown" are drawn in every case: the line and the second insert. The circle
    // and the first insert on "attic" are drawn only if hidden layers are kept. The block's line
    // on the frozen "cellar" is drawn in neither insert, so it adds to no count.
    const std::string text =
        DxfText()
            .layer("shown", 1)
            .layer("attic", -3)
            .layer("cellar", 4, -3, 1)
            .block("BOX", 0, 0,
                   {{"LINE",
                     {{8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "5"}, {21, "0"}, {31, "0"}}},
                    {"LINE",
                     {{8, "cellar"},
                      {10, "0"},
                      {20, "1"},
                      {30, "0"},
                      {11, "5"},
                      {21, "1"},
                      {31, "0"}}}})
            .entity(
                "LINE",
                {{8, "shown"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "9"}, {21, "0"}, {31, "0"}})
            .entity("CIRCLE", {{8, "attic"}, {10, "20"}, {20, "0"}, {30, "0"}, {40, "3"}})
            .entity("INSERT", {{8, "attic"}, {2, "BOX"}, {10, "40"}, {20, "0"}, {30, "0"}})
            .entity("INSERT", {{8, "shown"}, {2, "BOX"}, {10, "60"}, {20, "0"}, {30, "0"}})
            .str();
    // One combination of the two import options with the numbers it must give.
    struct Case {
        const char* name;
        bool keep_hidden;
        bool describe;
        std::size_t drawables;  // in the list
        // Entities in the report: none unless descriptions are asked for, otherwise one for each
        // drawable.
        std::size_t described;
    };
    // The options work independently: keeping hidden layers takes the drawables from 2 to 4, and
    // describing entities takes the descriptions from 0 to the number of drawables.
    const Case cases[] = {
        {"as the render command imports", false, false, 2, 0},
        {"hidden layers kept", true, false, 4, 0},
        {"entities named", false, true, 2, 2},
        {"for a viewer", true, true, 4, 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Importer, list and options are new for each row, so nothing carries over from the case
        // before.
        DL::dxf::Importer importer;
        DL::DisplayList list;
        DL::dxf::ImportOptions options;
        options.keep_hidden_layers = row.keep_hidden;
        options.describe_entities = row.describe;
        const DL::dxf::ImportReport report = importer.import_text(text, list, options);
        ASSERT_TRUE(report.ok) << report.error;
        std::size_t drawables = 0;
        std::size_t hidden = 0;
        for (const DL::dxf::Layer& layer : report.layers) {
            drawables += layer.drawables.size();
            for (DL::Drawable* drawable : layer.drawables) {
                hidden += drawable->is_hidden() ? 1 : 0;
                // A drawable is hidden exactly when its layer is off. If hidden layers are not
                // kept, "attic" has no drawables and this looks at the shown ones alone.
                EXPECT_EQ(drawable->is_hidden(), layer.off) << layer.name;
            }
        }
        EXPECT_EQ(drawables, row.drawables);
        // All but the two drawables on "shown" are hidden: 4 - 2 = 2 when hidden layers are kept,
        // 2 - 2 = 0 when not.
        EXPECT_EQ(hidden, row.drawables - 2);
        ASSERT_EQ(report.entities.size(), row.described);
        for (const DL::dxf::DrawnEntity& entity : report.entities) {
            EXPECT_FALSE(entity.kind.empty());
            // Compares two truth values: an INSERT must name its block and any other kind must
            // not.
            EXPECT_EQ(entity.block.empty(), entity.kind != "INSERT") << entity.kind;
            // The default line weight is drawn as the thinnest line the device draws.
            EXPECT_EQ(entity.weight, 0) << entity.kind;
        }
        // The extents are those of what shows: the shown line and insert, x 0 to 65.
        const double width = (report.extents.max.x - report.extents.min.x) / report.scale;
        EXPECT_NEAR(width, 65.0, 1e-6);
    }
}

// A drawable that holds other points than its entity's (dashes, a filled strip) comes with
// the entity's own geometry in list coordinates; one that holds the entity as it is, without.
TEST(ViewImport, EntitiesDrawnInOtherPointsAreDescribedByTheirOwnGeometry) {
    using Form = DL::dxf::EntityGeometry::Form;
    const DxfGroups dashed = {{8, "0"}, {6, "DASHED"}};
    // Takes the first groups by value and appends the others, so the shared group lists stay
    // unchanged from row to row. Order counts in DXF: the layer and line type come before the
    // coordinates.
    const auto with = [](DxfGroups groups, const DxfGroups& more) {
        groups.insert(groups.end(), more.begin(), more.end());
        return groups;
    };
    // Group 90 is the number of vertices and bit 1 of group 70 closes the polyline; each 10 and 20
    // pair after them is one vertex.
    const DxfGroups polyline = {{90, "3"},  {70, "1"}, {10, "0"},  {20, "0"},
                                {10, "20"}, {20, "0"}, {10, "20"}, {20, "10"}};
    const DxfGroups line = {{10, "0"}, {20, "20"}, {30, "0"}, {11, "30"}, {21, "20"}, {31, "0"}};
    const DxfGroups circle = {{10, "40"}, {20, "5"}, {30, "0"}, {40, "5"}};
    // Centre (0, 0), radius 10, from 0 degrees (group 50) to 90 degrees (group 51).
    const DxfGroups arc = {{10, "0"}, {20, "0"}, {30, "0"}, {40, "10"}, {50, "0"}, {51, "90"}};
    struct Case {
        const char* name;
        const char* kind;
        DxfGroups groups;
        // `none` means that the report adds no geometry because the drawable already holds the
        // entity's own.
        Form form;
        std::vector<std::pair<double, double>> vertices;  // path: in drawing units
        // Checked for paths only; the conic rows are told apart by `whole` instead.
        bool closed;
    };
    const Case cases[] = {
        {"a dashed line by its ends",
         "LINE",
         with(dashed, line),
         Form::path,
         {{0, 20}, {30, 20}},
         false},
        {"a dashed closed polyline by its vertices",
         "LWPOLYLINE",
         with(dashed, polyline),
         Form::path,
         {{0, 0}, {20, 0}, {20, 10}},
         true},
        {"a polyline with widths by its vertices",
         "LWPOLYLINE",
         with(with({{8, "0"}, {43, "2"}}, polyline), {}),
         Form::path,
         {{0, 0}, {20, 0}, {20, 10}},
         true},
        {"a dashed circle by its centre and radius",
         "CIRCLE",
         with(dashed, circle),
         Form::conic,
         {},
         false},
        {"a dashed arc by its centre, radius and ends",
         "ARC",
         with(dashed, arc),
         Form::conic,
         {},
         false},
        {"a solid line as its drawable holds it",
         "LINE",
         with({{8, "0"}}, line),
         Form::none,
         {},
         false},
        {"a solid circle as its drawable holds it",
         "CIRCLE",
         with({{8, "0"}}, circle),
         Form::none,
         {},
         false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A second line far off, so that the frame's origin is not the entity's own point.
        const std::string text = DxfText()
                                     .variable("$INSUNITS", 70, "4")
                                     .entity(row.kind, row.groups)
                                     .entity("LINE", {{8, "0"},
                                                      {10, "-50"},
                                                      {20, "-40"},
                                                      {30, "0"},
                                                      {11, "-49"},
                                                      {21, "-40"},
                                                      {31, "0"}})
                                     .str();
        DL::dxf::Importer importer;
        DL::DisplayList list;
        DL::dxf::ImportOptions options;
        // Without this the report would list no entities and there would be nothing to examine.
        options.describe_entities = true;
        const DL::dxf::ImportReport report = importer.import_text(text, list, options);
        ASSERT_TRUE(report.ok) << report.error;
        ASSERT_FALSE(report.entities.empty());
        // The row's entity is filed before the far-off line, so it is the first in the report.
        const DL::dxf::DrawnEntity& entity = report.entities.front();
        EXPECT_EQ(entity.kind, row.kind);
        const DL::dxf::EntityGeometry& geometry = entity.geometry;
        // Fatal, so that the fields of one form are not read from a geometry of another. For
        // `none` the test ends here.
        ASSERT_EQ(geometry.form, row.form);
        // Compares a list point with a drawing point, carried over by the report's own origin and
        // scale with y turned over.
        const auto near = [&](DL::PointTemplate<double> got, double x, double y) {
            EXPECT_NEAR(got.x, (x - report.origin_x) * report.scale, 1e-6);
            EXPECT_NEAR(got.y, (report.origin_y - y) * report.scale, 1e-6);
        };
        if (row.form == Form::path) {
            // Fatal, because the loop reads the geometry's vertices by the row's indices.
            ASSERT_EQ(geometry.vertices.size(), row.vertices.size());
            for (std::size_t i = 0; i < row.vertices.size(); ++i) {
                near(geometry.vertices[i], row.vertices[i].first, row.vertices[i].second);
            }
            EXPECT_EQ(geometry.closed, row.closed);
        }
        if (row.form == Form::conic) {
            // The kind is a plain C string; making a std::string of one side compares the
            // characters and not the pointers.
            const bool whole = std::string(row.kind) == "CIRCLE";
            EXPECT_EQ(geometry.whole, whole);
            // The figures repeat the groups above: the circle has radius 5 about (40, 5), the arc
            // radius 10 about (0, 0).
            const double radius = whole ? 5.0 : 10.0;
            near(geometry.centre, whole ? 40.0 : 0.0, whole ? 5.0 : 0.0);
            EXPECT_NEAR(geometry.radii.x, radius * report.scale, 1e-6);
            EXPECT_NEAR(geometry.radii.y, radius * report.scale, 1e-6);
            if (!whole) {
                // A quarter from 0 to 90 degrees, counter-clockwise in the drawing.
                near(geometry.start, 10.0, 0.0);
                // The point at 45 degrees, about (7.07, 7.07). It settles which way round the arc
                // runs: the other three quarters between the same ends would have their middle at
                // (-7.07, -7.07).
                near(geometry.middle, 10.0 * std::sqrt(0.5), 10.0 * std::sqrt(0.5));
                near(geometry.end, 0.0, 10.0);
            }
        }
    }
}

}  // namespace
