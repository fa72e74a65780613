// The importer on what CAD programs draw beyond plain outlines: polyline widths, text placed as
// CAD places it, smooth curves, line types, pattern and gradient hatches, and the entities
// that only some writers use. Drawings are in millimetres, one list unit per millimetre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/drawable_display_list.h"
#include "dl/dxf/import.h"
#include "dl/ellipse.h"
#include "dl/encoded_text.h"
#include "dl/host_image.h"
#include "dl/image.h"
#include "dl/iterators.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/text.h"
#include "dxf_text.h"

#ifdef DL_TEST_HAVE_CAIRO
#include "dl/cairo/cairo_text.h"
#endif

namespace DL {
namespace {

using testing::DxfGroups;
using testing::DxfText;

// Every coordinate and size goes through the one number formatter of DxfText, so the group values
// the helpers build are written alike.
std::string num(double value) {
    return DxfText::number(value);
}

// The groups of a lightweight polyline through `points`, each a vertex's own groups after
// its 10 and 20.
struct LwVertex {
    // The extra groups belong to the segment that starts at this vertex: {{40, "0"}, {41, "4"}}
    // widens it from 0 to 4, and {{42, "1"}} bends it into a half circle.
    double x;
    double y;
    DxfGroups more = {};
};
// The head goes in before the first vertex because a lightweight polyline has no marker between
// its own groups and those of its vertices. Width 43, flags 70 or line type 6 would otherwise be
// read as belonging to the last vertex. The count in 90 is taken from the points, so the two
// cannot disagree.
DxfGroups lwpolyline(const std::vector<LwVertex>& points, DxfGroups head = {}) {
    DxfGroups body = {{8, "0"}, {90, std::to_string(points.size())}};
    body.insert(body.end(), head.begin(), head.end());
    for (const LwVertex& vertex : points) {
        body.push_back({10, num(vertex.x)});
        body.push_back({20, num(vertex.y)});
        body.insert(body.end(), vertex.more.begin(), vertex.more.end());
    }
    return body;
}

// Tests call import() first and then look at what it left in `shown` and `report`. GoogleTest
// builds a new fixture for each test, so nothing carries over between tests, but several imports
// within one test share the importer.
class DxfCadFeaturesTest : public ::testing::Test {
protected:
    // Each import fills a list of its own. `tables` are table records (LTYPE, STYLE ...) the
    // drawing holds besides its layers, each table's name and entries.
    dxf::ImportReport import(DxfText drawing,
                             const std::vector<std::pair<std::string, std::string>>& tables = {}) {
        // INSUNITS 4 means millimetres. The drawing is taken by value, so adding the variable here
        // leaves the caller's copy as it was.
        drawing.variable("$INSUNITS", 70, "4");
        std::string text = drawing.str();
        if (!tables.empty()) {
            // The extra tables get a TABLES section of their own, spliced into the finished text,
            // so a test can hand over raw table entries that the drawing builder need not know
            // about.
            std::string section = DxfText::group(0, "SECTION") + DxfText::group(2, "TABLES");
            for (const auto& [name, entries] : tables) {
                section += DxfText::group(0, "TABLE") + DxfText::group(2, name) + entries +
                           DxfText::group(0, "ENDTAB");
            }
            section += DxfText::group(0, "ENDSEC");
            // The first ENDSEC of the text is where the section goes in. The search string is 9
            // characters long, 2 for "0\n" and 7 for "ENDSEC\n", so adding 9 inserts just after
            // it, on a group boundary.
            const std::size_t header_end = text.find("0\nENDSEC\n");
            text.insert(header_end + 9, section);
        }
        // A new list replaces the old one, so the drawable pointers a test collected from an
        // earlier import must not be used once it imports again.
        shown = std::make_unique<DisplayList>();
        report = importer.import_text(text, *shown, {.unit_exponent = 2});
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value
        // and this method returns the report. A failed import therefore shows its error here and
        // the test goes on to its own checks.
        EXPECT_TRUE(report.ok) << report.error;
        return report;
    }

    // Every drawable of the list and of its nested lists, in list coordinates of the nested
    // lists themselves (tests that look into blocks use unit inserts).
    std::vector<Drawable*> drawables() {
        std::vector<Drawable*> all;
        gather(*shown, all);
        return all;
    }
    // Walks the list depth first and keeps its order: a nested list is replaced by its contents
    // and does not appear itself. It is static and takes the list as a parameter so that a test
    // can also search a list other than `shown`.
    static void gather(DisplayList& from, std::vector<Drawable*>& out) {
        for (Drawable* drawable : DisplayListIterator(&from)) {
            // A drawable's kind is told by the address of its class's type tag, which makes the
            // static_cast below valid without run-time type information.
            if (drawable->type() == &DrawableDisplayList::_drawable_type_dummy) {
                gather(*static_cast<DrawableDisplayList&>(*drawable).display_list(), out);
            } else {
                out.push_back(drawable);
            }
        }
    }
    // Finds drawables whose type tag is exactly that of Kind, in the order gather() visits them.
    // Each call walks the list again, so the result reflects `shown` as it is at that moment.
    template <typename Kind>
    std::vector<Kind*> all_of() {
        std::vector<Kind*> found;
        for (Drawable* drawable : drawables()) {
            if (drawable->type() == &Kind::_drawable_type_dummy) {
                found.push_back(static_cast<Kind*>(drawable));
            }
        }
        return found;
    }

    // The drawing point of a list point.
    double x_of(Coord x) const { return x / report.scale + report.origin_x; }
    // The drawing's y axis points up and the list's points down, hence the subtraction. With an
    // origin of 100 and a scale of 1, list y 30 is drawing y 70.
    double y_of(Coord y) const { return report.origin_y - y / report.scale; }

    // The drawing box of a drawable: min x, min y, max x, max y.
    struct Box {
        double x0, y0, x1, y1;
        double width() const { return x1 - x0; }
        double height() const { return y1 - y0; }
    };
    // Because y is flipped, the largest list y becomes the lowest drawing y, so max.y feeds y0 and
    // min.y feeds y1. Swapping them would give negative heights.
    Box box_of(const Drawable& drawable) const {
        Bounds bounds = Bounds::empty();
        drawable.add_bounds(bounds);
        return {x_of(bounds.min.x), y_of(bounds.max.y), x_of(bounds.max.x), y_of(bounds.min.y)};
    }

    // Kept as a member because the palette of the importer that filled the list is needed again
    // when a test writes that list out and reads it back.
    dxf::Importer importer;
    std::unique_ptr<DisplayList> shown;
    // Holds the scale and origin that x_of() and y_of() convert with, so it has to belong to the
    // import that filled `shown`. import() replaces both together, and a test that calls the
    // importer itself must do the same.
    dxf::ImportReport report;
};

// --- Widths ---------------------------------------------------------------------------------

TEST_F(DxfCadFeaturesTest, PolylineWidthsAreFilledStripsOfTheirWidthInDrawingUnits) {
    struct Case {
        const char* name;
        std::string kind;
        DxfGroups body;
        std::vector<DxfGroups> vertices;  // POLYLINE only
        // A strip ends where the width jumps from one segment to the next, so this counts runs of
        // matching width and not segments.
        int strips;
        double height;  // of the strips' box
    };
    // The heights follow from the outlines. Width 2 along y = 0 and up to y = 10 reaches from -1
    // to 10, which is 11. The taper and the arrow are as high as their widest end, 4 and 3. The
    // old polyline's second vertex overrides the default 2 with 6. A bulge of 1 over a chord of 10
    // is a half circle of radius 5, and half the width of 1 makes its outer edge 5.5. The arrow
    // and the old polyline give two strips because their width jumps, from 1 to 3 and from 2 to 6.
    const std::vector<Case> cases = {
        {"constant width",
         "LWPOLYLINE",
         lwpolyline({{0, 0}, {10, 0}, {10, 10}}, {{43, "2"}}),
         {},
         1,
         11},
        {"tapered from nothing",
         "LWPOLYLINE",
         lwpolyline({{0, 0, {{40, "0"}, {41, "4"}}}, {10, 0}}),
         {},
         1,
         4},
        {"arrow: a line then a head",
         "LWPOLYLINE",
         lwpolyline({{0, 0, {{40, "1"}, {41, "1"}}}, {10, 0, {{40, "3"}, {41, "0"}}}, {13, 0}}),
         {},
         2,
         3},
        {"old polyline's default widths",
         "POLYLINE",
         {{8, "0"}, {66, "1"}, {40, "2"}, {41, "2"}},
         {{{10, "0"}, {20, "0"}}, {{10, "10"}, {20, "0"}, {40, "6"}}, {{10, "20"}, {20, "0"}}},
         2,
         6},
        {"a wide half circle",
         "LWPOLYLINE",
         lwpolyline({{0, 0, {{42, "1"}}}, {10, 0}}, {{43, "1"}}),
         {},
         1,
         5.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DxfText drawing;
        drawing.entity(c.kind, c.body);
        // The old POLYLINE keeps its vertices in entities of their own that follow it and end with
        // SEQEND. The lightweight kind carries them in its body, so its cases leave this list
        // empty.
        for (const DxfGroups& vertex : c.vertices) {
            drawing.entity("VERTEX", vertex);
        }
        if (!c.vertices.empty()) {
            drawing.entity("SEQEND", {{8, "0"}});
        }
        import(drawing);
        const std::vector<Polytriangle*> strips = all_of<Polytriangle>();
        ASSERT_EQ(static_cast<int>(strips.size()), c.strips);
        // The range starts inside out, so the first strip sets both ends and several strips are
        // measured as one shape.
        double low = INFINITY;
        double high = -INFINITY;
        for (const Polytriangle* strip : strips) {
            low = std::min(low, box_of(*strip).y0);
            high = std::max(high, box_of(*strip).y1);
        }
        // One list unit is one millimetre, so 1.01 allows for an edge that is a whole list unit
        // off, plus a little for the arithmetic. The same tolerance is used in many tests below.
        EXPECT_NEAR(high - low, c.height, 1.01);
        // The report counts entities of the drawing and not drawables: two strips, or a POLYLINE
        // with its VERTEX and SEQEND records, still count as one.
        EXPECT_EQ(report.entities_drawn, 1);
    }
}

// The first two vertices give their segments width 2 and the third gives none, so one polyline has
// to come out as a filled strip for the L and a plain line from (10, 10) to (20, 10).
TEST_F(DxfCadFeaturesTest, AConstantWidthCornerIsMitredAndAThinSegmentStaysALine) {
    import(DxfText().entity("LWPOLYLINE", lwpolyline({{0,
                                                       0,
                                                       { {40, "2"},
                                                         { 41,
                                                           "2" } }},
                                                      {10,
                                                       0,
                                                       { {40, "2"},
                                                         { 41,
                                                           "2" } }},
                                                      {10, 10},
                                                      { 20,
                                                        10 }})));
    const std::vector<Polytriangle*> strips = all_of<Polytriangle>();
    // Fatal, since the checks below index the first strip and would read past the end of an empty
    // vector.
    ASSERT_EQ(strips.size(), 1u);
    // Six points: two at each end and two at the mitred corner, whose outer point is (11, -1).
    ASSERT_EQ(strips[0]->count, 6);
    const Box box = box_of(*strips[0]);
    EXPECT_NEAR(box.x1, 11, 1.0);
    EXPECT_NEAR(box.y0, -1, 1.0);
    const std::vector<Polyline*> lines = all_of<Polyline>();
    // The segment without a width is a line of its own with just its two ends, and it does not
    // repeat the wide part.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->count, 2);
}

// Flag 70 = 1 closes the square, so the segment from (0, 10) back to (0, 0) exists without a fifth
// vertex, and the first corner needs a mitre like the other three.
TEST_F(DxfCadFeaturesTest, AClosedWidePolylineIsMitredWhereItCloses) {
    import(DxfText().entity("LWPOLYLINE", lwpolyline({{0, 0},
                                                      {10, 0},
                                                      {10, 10},
                                                      { 0,
                                                        10 }},
                                                     {{70, "1"},
                                                      { 43,
                                                        "2" }})));
    const std::vector<Polytriangle*> strips = all_of<Polytriangle>();
    ASSERT_EQ(strips.size(), 1u);
    const Polytriangle& strip = *strips[0];
    // Four corners give two points each, and the first pair is repeated to close the ring: 4 * 2 +
    // 2 = 10.
    ASSERT_EQ(strip.count, 10);
    // The ring starts and ends on the mitre of its first corner: (1, 1) and (-1, -1).
    for (const int i : {0, strip.count - 2}) {
        // Checked for the first pair, at 0 and 1, and the last, at 8 and 9. In each pair the inner
        // point of the corner comes before the outer one, and with width 2 both lie 1 away from
        // the corner in x and in y. Square ends instead of a mitre would leave a notch here.
        EXPECT_NEAR(x_of(strip.points[i].x), 1, 0.01);
        EXPECT_NEAR(y_of(strip.points[i].y), 1, 0.01);
        EXPECT_NEAR(x_of(strip.points[i + 1].x), -1, 0.01);
        EXPECT_NEAR(y_of(strip.points[i + 1].y), -1, 0.01);
    }
}

// --- Text -------------------------------------------------------------------------------------

DxfGroups text(double x, double y, const std::string& value, DxfGroups more = {}) {
    // The height is 2 in each text built here, and the expected widths in the next test are worked
    // out from that height.
    DxfGroups body = {{8, "0"}, {10, num(x)}, {20, num(y)}, {40, "2"}, {1, value}};
    body.insert(body.end(), more.begin(), more.end());
    return body;
}

// Each case gives the box edges that its placement rule fixes and leaves the others open. Mirrored
// texts must lie where the mirror puts them but still read normally, which is why their expected
// rotation stays 0.
TEST_F(DxfCadFeaturesTest, TextsSpanTheirBoxAsCadPlacesThemUprightInMirrors) {
    // Where the box of the text lies in the drawing, and the turn of its baseline in the list.
    struct Case {
        const char* name;
        DxfText drawing;
        double x0, x1, y0, y1;  // NaN where the test does not care
        double rotation;
    };
    // NaN marks an edge as open. It compares unequal even to itself, so the loop below has to test
    // for it with isnan.
    const double any = NAN;
    // This comes to about 1.59 per character, so the three letters of "ABC" take about 4.77. The
    // plain text at 10 is therefore expected to reach from 10 to 14.77.
    const double width = 0.58 * 2.0 / 0.73;  // one character's estimated advance
    // A scale of -1 in x makes the text run left from the insertion point, from 45.23 to 50.
    // box_of() applies no insert transform, so these numbers hold only if the text's coordinates
    // already include the insert.
    DxfText mirrored_insert;
    mirrored_insert.block("LABEL", 0, 0, {{"TEXT", text(0, 0, "ABC")}})
        .entity("INSERT", {{8, "0"}, {2, "LABEL"}, {10, "50"}, {20, "0"}, {41, "-1"}});
    // Group 42 is the y scale, so this block is turned over about its baseline: x still runs to
    // the right from 50, while the letters hang below y = 0.
    DxfText flipped_insert;
    flipped_insert.block("LABEL", 0, 0, {{"TEXT", text(0, 0, "ABC")}})
        .entity("INSERT", {{8, "0"}, {2, "LABEL"}, {10, "50"}, {20, "0"}, {42, "-1"}});
    // The box also reaches 0.7 past the baseline, below it for normal text and above it for text
    // turned upside down. Aligned text runs straight up from (0, 0) to (0, 20), which is -pi/2 in
    // the list because y points down there. Fitted text fills 30 whatever its letters measure. An
    // extrusion of -1 mirrors x, so a start at 10 becomes -10 and the text runs on to the left.
    const std::vector<Case> cases = {
        {"plain", DxfText().entity("TEXT", text(10, 0, "ABC")), 10, 10 + 3 * width, any, any, 0},
        {"width factor", DxfText().entity("TEXT", text(10, 0, "ABC", {{41, "2"}})), 10,
         10 + 6 * width, any, any, 0},
        {"aligned spans its points",
         DxfText().entity("TEXT", text(0, 0, "ABC", {{72, "3"}, {11, "0"}, {21, "20"}})), any, any,
         0, 20, -std::numbers::pi / 2},
        {"fitted spans its points",
         DxfText().entity("TEXT", text(0, 0, "ABC", {{72, "5"}, {11, "30"}, {21, "0"}})), 0, 30,
         any, any, 0},
        {"backward", DxfText().entity("TEXT", text(10, 0, "ABC", {{71, "2"}})), 10 - 3 * width, 10,
         0 - 0.7, any, 0},
        {"upside down", DxfText().entity("TEXT", text(10, 0, "ABC", {{71, "4"}})), 10,
         10 + 3 * width, any, 0.7, 0},
        {"mirrored insert", mirrored_insert, 50 - 3 * width, 50, any, any, 0},
        {"insert upside down", flipped_insert, 50, 50 + 3 * width, any, 0.7, 0},
        {"seen from below", DxfText().entity("TEXT", text(10, 0, "ABC", {{230, "-1"}})),
         -10 - 3 * width, -10, any, any, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import(c.drawing);
        const std::vector<Text*> texts = all_of<Text>();
        ASSERT_EQ(texts.size(), 1u);
        const Box box = box_of(*texts[0]);
        const double expected[] = {c.x0, c.x1, c.y0, c.y1};
        const double got[] = {box.x0, box.x1, box.y0, box.y1};
        for (int i = 0; i < 4; ++i) {
            if (!std::isnan(expected[i])) {
                EXPECT_NEAR(got[i], expected[i], 1.01) << "edge " << i;
            }
        }
        // The turn is in radians and is compared tightly: unlike the box edges it has no
        // whole-unit rounding to allow for.
        EXPECT_NEAR(texts[0]->m_rotation, c.rotation, 1e-6);
        // The glyphs stand on the box: the start lies on its lower edge or, upside down, on
        // its upper one, never outside it.
        EXPECT_GE(x_of(static_cast<Coord>(texts[0]->m_position.x)), box.x0 - 1.0);
        EXPECT_LE(x_of(static_cast<Coord>(texts[0]->m_position.x)), box.x1 + 1.0);
    }
}

// The text has 27 characters, about 43 wide at the estimate of 1.59 each. A width of 18 holds 11
// characters, which gives "one two", "three four" and "five six". A width of 1 is less than a
// single word, so each of the six words gets a line to itself.
TEST_F(DxfCadFeaturesTest, MultilineTextWrapsAtItsReferenceWidth) {
    const std::string words = "one two three four five six";
    for (const auto& [width, lines] :
         std::vector<std::pair<double, std::size_t>>{{0, 1}, {1000, 1}, {18, 3}, {1, 6}}) {
        SCOPED_TRACE(width);
        DxfGroups body = {{8, "0"}, {10, "0"}, {20, "0"}, {40, "2"}, {1, words}};
        // Width 0 stands for a text without group 41, which has no reference width and so must not
        // wrap.
        if (width > 0) {
            body.push_back({41, num(width)});
        }
        import(DxfText().entity("MTEXT", body));
        const std::vector<Text*> texts = all_of<Text>();
        EXPECT_EQ(texts.size(), lines);
        for (const Text* line : texts) {
            // The narrower cases are left out: at width 1 a word is wider than the limit and
            // sticks out, because words are not broken, and at 0 there is no limit.
            if (width >= 18) {
                EXPECT_LE(box_of(*line).width(), width + 1.0);
            }
        }
    }
}

#ifdef DL_TEST_HAVE_CAIRO
// The same text is imported twice, first with estimated advances and then with those of the real
// face, and only the way of measuring may change the number of lines.
TEST_F(DxfCadFeaturesTest, MultilineTextWrapsByTheAdvancesItsFaceMeasures) {
    // Narrow letters: an average advance would take them for twice as long as they are.
    const DxfGroups body = {{8, "0"},    {10, "0"},  {20, "0"},
                            {40, "2.5"}, {41, "30"}, {1, "iiiiiiiiii iiiiiiiiii"}};
    import(DxfText().entity("MTEXT", body));
    // At height 2.5 the estimate is about 1.99 per character, so the 21 characters would take
    // about 42, more than the width of 30, and the text breaks at its space.
    EXPECT_EQ(all_of<Text>().size(), 2u);
    {
        // The inner block ends the lives of the measuring context, the importer that uses it and
        // the list before the static data is released below. The context is declared before the
        // importer, so it also outlives it.
        cairo::CairoText measuring(nullptr);
        // An importer of its own, so that the fixture's importer keeps working with estimates.
        dxf::Importer measured;
        measured.measure_texts_with(measuring.context());
        DxfText drawing;
        drawing.entity("MTEXT", body);
        DisplayList target;
        ASSERT_TRUE(measured.import_text(drawing.str(), target, {.unit_exponent = 2}).ok);
        std::vector<Drawable*> lines;
        // The result is in a local list, so it is gathered directly; all_of() would search
        // `shown`, which still holds the first import.
        gather(target, lines);
        EXPECT_EQ(lines.size(), 1u);
    }
    // Fontconfig's caches go with the last face.
    cairo::release_static_data();
}
#endif

// Bit 1 of group 70 makes an attribute invisible and bit 2 makes it constant, so "CONSTANT" is
// drawn like "SHOWN" and only "HIDDEN" is held back. The ATTDEF inside the block is a template for
// the attributes and must not appear next to the value the insert supplies.
TEST_F(DxfCadFeaturesTest, InvisibleAttributesAndDefinitionsAreNotDrawn) {
    DxfText drawing;
    drawing
        .block("TAG", 0, 0,
               {{"ATTDEF", text(0, 0, "DEFAULT", {{3, "Prompt"}, {2, "NAME"}, {70, "0"}})}})
        .entity("INSERT", {{8, "0"}, {66, "1"}, {2, "TAG"}, {10, "0"}, {20, "0"}})
        .entity("ATTRIB", text(0, 0, "SHOWN", {{2, "NAME"}, {70, "0"}}))
        .entity("ATTRIB", text(0, 10, "CONSTANT", {{2, "KIND"}, {70, "2"}}))
        .entity("ATTRIB", text(0, 20, "HIDDEN", {{2, "SECRET"}, {70, "1"}}))
        .entity("SEQEND", {{8, "0"}});
    import(drawing);
    EXPECT_EQ(all_of<Text>().size(), 2u);
    // What is left out has to be accounted for, under a key made of the entity's name and the
    // reason. The tests compare these strings literally, so rewording one in the importer fails
    // here.
    EXPECT_EQ(report.not_drawn["ATTRIB: invisible attribute"], 1);
    EXPECT_EQ(report.not_drawn["ATTDEF: attribute definition"], 1);
}

// --- Curves -----------------------------------------------------------------------------------

DxfGroups fit_spline(const std::vector<std::pair<double, double>>& fits, DxfGroups more = {}) {
    // Degree 3 and a count of fit points, but no knots or control points, so the importer has to
    // work out the curve itself. End tangents go in `more`, ahead of the points.
    DxfGroups body = {{8, "0"}, {70, "8"}, {71, "3"}, {74, std::to_string(fits.size())}};
    body.insert(body.end(), more.begin(), more.end());
    for (const auto& [x, y] : fits) {
        body.push_back({11, num(x)});
        body.push_back({21, num(y)});
    }
    return body;
}

// All three cases go through (0, 0), (100, 100) and (200, 0). The start tangent alone decides
// whether the curve first climbs or first dips below the x axis.
TEST_F(DxfCadFeaturesTest, ASplineOfFitPointsOnlyIsTheSmoothCurveThroughThem) {
    struct Case {
        const char* name;
        DxfGroups tangents;
        double first_rise;  // the sign of the curve's first step in y
    };
    for (const Case& c : std::vector<Case>{{"free ends", {}, 1},
                                           {"leaving upward", {{12, "0"}, {22, "1"}}, 1},
                                           {"leaving downward", {{12, "0"}, {22, "-1"}}, -1}}) {
        SCOPED_TRACE(c.name);
        import(DxfText().entity("SPLINE", fit_spline({{0, 0},
                                                      {100, 100},
                                                      { 200,
                                                        0 }},
                                                     c.tangents)));
        const std::vector<Polyline*> lines = all_of<Polyline>();
        ASSERT_EQ(lines.size(), 1u);
        const Polyline& curve = *lines[0];
        // Straight lines between the fit points would need only three points, so a count above 8
        // shows that a curve was computed.
        ASSERT_GT(curve.count, 8);
        bool through_middle = false;
        for (int i = 0; i < curve.count; ++i) {
            // The curve has to come within 0.6 of the middle fit point in both directions, which
            // allows for rounding to the nearest list unit. A curve that used the fit points as
            // control points would pass well below it.
            through_middle = through_middle || (std::abs(x_of(curve.points[i].x) - 100) < 0.6 &&
                                                std::abs(y_of(curve.points[i].y) - 100) < 0.6);
        }
        EXPECT_TRUE(through_middle);
        EXPECT_NEAR(x_of(curve.points[0].x), 0, 0.6);
        EXPECT_NEAR(x_of(curve.points[curve.count - 1].x), 200, 0.6);
        // A quarter of the way along the first piece the curve is off its chord, bulging out.
        const Point quarter = curve.points[curve.count / 8];
        // The chord from (0, 0) to (100, 100) is the line y = x, so the difference between y and x
        // tells how far the point is off it. The absolute value is needed because a curve that
        // starts downward bulges to the other side.
        EXPECT_GT(std::abs(y_of(quarter.y) - x_of(quarter.x)), 5.0);
        // Multiplying by the expected sign lets one check serve both directions: a falling start
        // has a negative rise, and times -1 it is positive again.
        const double rise = y_of(curve.points[2].y) - y_of(curve.points[0].y);
        EXPECT_GT(rise * c.first_rise, 0.0);
    }
}

TEST_F(DxfCadFeaturesTest, AnEllipseSeenFromBelowRunsTheOtherWayRound) {
    const double middle = std::numbers::pi / 4;
    // An ellipse gives its centre and major axis in world coordinates, so an extrusion of -1
    // leaves x alone and only turns the minor axis over. This differs from text, whose x position
    // is mirrored by the same group.
    for (const auto& [extrusion, side] :
         std::vector<std::pair<std::string, double>>{{"1", 1}, {"-1", -1}}) {
        SCOPED_TRACE(extrusion);
        // A quarter arc from the end of the major axis (10, 0) towards the minor one.
        import(DxfText().entity("ELLIPSE", {{8, "0"},
                                            {10, "0"},
                                            {20, "0"},
                                            {11, "100"},
                                            {21, "0"},
                                            {40, "0.5"},
                                            {41, "0"},
                                            {42, num(std::numbers::pi / 2)},
                                            { 230,
                                              extrusion }}));
        const std::vector<EllipticalArc*> arcs = all_of<EllipticalArc>();
        ASSERT_EQ(arcs.size(), 1u);
        // The arc's middle point, in list units round its own axes.
        const EllipticalArc& arc = *arcs[0];
        // Halfway between the two angles is the same point whichever way round the arc is stored,
        // so the test does not depend on the importer's choice of start and end.
        const double t = (arc.m_startAngle + arc.m_endAngle) / 2.0;
        const double c = std::cos(arc.m_tilt);
        const double s = std::sin(arc.m_tilt);
        const double along = arc.m_xRadius * std::cos(t);
        const double across = arc.m_yRadius * std::sin(t);
        // The point is first taken along the ellipse's own axes and then turned by the tilt about
        // the centre, all in list coordinates.
        const auto list_x = static_cast<Coord>(arc.m_center.x + c * along - s * across);
        const auto list_y = static_cast<Coord>(arc.m_center.y + s * along + c * across);
        // With a major radius of 100 and a ratio of 0.5 the middle of the arc lies at (70.7,
        // 35.4), or at (70.7, -35.4) when seen from below.
        EXPECT_NEAR(x_of(list_x), 100 * std::cos(middle), 1.5);
        EXPECT_NEAR(y_of(list_y), side * 50 * std::sin(middle), 1.5);
    }
}

// --- Line types -------------------------------------------------------------------------------

// An LTYPE table entry of `elements` (a dash positive, a gap negative, a dot zero).
std::string linetype(const std::string& name, const std::vector<double>& elements) {
    // Group 40 holds the length of one whole repeat, gaps included, so the signs are dropped
    // before adding: {10, -5} makes 15.
    double total = 0;
    for (const double element : elements) {
        total += std::abs(element);
    }
    std::string entry =
        DxfText::group(0, "LTYPE") + DxfText::group(2, name) + DxfText::group(70, "0") +
        DxfText::group(3, name) + DxfText::group(72, "65") +
        DxfText::group(73, std::to_string(elements.size())) + DxfText::group(40, num(total));
    // With no elements this loop adds nothing, and the entry names a line type without defining
    // its pattern. The dash test uses that for EMPTY and DASHDOT.
    for (const double element : elements) {
        entry += DxfText::group(49, num(element)) + DxfText::group(74, "0");
    }
    return entry;
}

// `look` comes last and may repeat a group given here: {8, "HIDDENLINES"} replaces layer 0, and
// {11, "100"}, {21, "100"} replace the end point. This relies on the importer taking the last
// value of a repeated group.
DxfGroups dashed_line(DxfGroups look, double length = 100) {
    DxfGroups body = {{8, "0"}, {10, "0"}, {20, "0"}, {11, num(length)}, {21, "0"}};
    body.insert(body.end(), look.begin(), look.end());
    return body;
}

TEST_F(DxfCadFeaturesTest, LinesAreDashedByTheirLineTypeAtItsScale) {
    // EMPTY and DASHDOT are both listed without elements, yet they must differ: DASHDOT is the
    // name of a common pattern and gets that pattern, while EMPTY is not and is drawn continuous.
    const std::string table = linetype("DASHED", {10, -5}) + linetype("DOTS", {0, -5}) +
                              linetype("EMPTY", {}) + linetype("DASHDOT", {});
    struct Case {
        const char* name;
        DxfText drawing;
        std::size_t dashes;  // of every Polysegment together
    };
    // The line names no line type itself, so it must take the one of its layer.
    DxfText by_layer;
    by_layer.layer("HIDDENLINES", 7, -3, 0, {{6, "DASHED"}})
        .entity("LINE", dashed_line({{8, "HIDDENLINES"}}));
    // BYBLOCK defers to the insert, which carries the line type, so the block's line cannot be
    // dashed until its insert is known.
    DxfText by_block;
    by_block.block("B", 0, 0, {{"LINE", dashed_line({{6, "BYBLOCK"}})}})
        .entity("INSERT", {{8, "0"}, {2, "B"}, {6, "DASHED"}, {10, "0"}, {20, "0"}});
    DxfText global_scale;
    global_scale.variable("$LTSCALE", 40, "2").entity("LINE", dashed_line({{6, "DASHED"}}));
    DxfText new_entity_scale;
    new_entity_scale.variable("$CELTSCALE", 40, "2").entity("LINE", dashed_line({{6, "DASHED"}}));
    DxfText metric_center;
    metric_center.variable("$MEASUREMENT", 70, "1").entity("LINE", dashed_line({{6, "CENTER"}}));
    // One repeat of DASHED is 15, so 100 holds 7 dashes, the last one from 90 to 100. At scale 2
    // the repeat is 30 and the dashes start at 0, 30, 60 and 90. At 0.5 it is 7.5, with starts
    // from 0 to 97.5, which makes 14. CENTER repeats every 50.8 and fits twice, two dashes each
    // time. Dots every 5 up to 95 make 20. The circle is 300 round, which is 20 repeats. DASHDOT
    // repeats every 1, so 9.9 holds ten dashes and ten dots.
    const std::vector<Case> cases = {
        // 0-10, 15-25 ... 90-100.
        {"by entity", DxfText().entity("LINE", dashed_line({{6, "DASHED"}})), 7},
        {"by layer", by_layer, 7},
        {"by block", by_block, 7},
        {"global scale", global_scale, 4},
        {"the entity's own scale",
         DxfText().entity("LINE", dashed_line({{6, "DASHED"}, {48, "0.5"}})), 14},
        {"scale of new entities", new_entity_scale, 4},
        {"the entity's scale wins",
         DxfText().entity("LINE", dashed_line({{6, "DASHED"}, {48, "1"}})), 7},
        // The common CENTER pattern not defined by the file, in millimetres: 31.75, -6.35,
        // 6.35, -6.35.
        {"a common pattern", metric_center, 4},
        {"dots", DxfText().entity("LINE", dashed_line({{6, "DOTS"}}, 98)), 20},
        {"round a polyline's corner",
         DxfText().entity("LWPOLYLINE", lwpolyline({{0, 0}, {20, 0}, {20, 20}}, {{6, "DASHED"}})),
         3},
        {"a circle",
         DxfText().entity(
             "CIRCLE",
             {{8, "0"}, {6, "DASHED"}, {10, "0"}, {20, "0"}, {40, num(150 / std::numbers::pi)}}),
         20},
        // Named in the table without its elements: 0.5, -0.25, 0, -0.25 inches.
        {"a common pattern left undefined",
         DxfText().entity("LINE", dashed_line({{6, "DASHDOT"}}, 9.9)), 20},
        {"a pattern of nothing is continuous",
         DxfText().entity("LINE", dashed_line({{6, "EMPTY"}})), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import(c.drawing, {{ "LTYPE", table }});
        // Dashes are stored as loose pairs of points, so the number of pieces is half the number
        // of points over all the Polysegments, however they are grouped.
        std::size_t ends = 0;
        for (const Polysegment* dashes : all_of<Polysegment>()) {
            ends += static_cast<std::size_t>(dashes->count);
        }
        // A dash that turns a corner is a piece on each side of it.
        const std::size_t corners = std::string(c.name) == "round a polyline's corner" ? 1 : 0;
        const std::size_t pieces = ends / 2;
        EXPECT_GE(pieces, c.dashes);
        // Dashes on the circle may be made of several short straight pieces each, so up to 20 + 72
        // = 92 pieces are accepted there. The other cases have no such slack.
        EXPECT_LE(pieces, c.dashes + corners + (std::string(c.name) == "a circle" ? 72 : 0));
        // Without dashes there must still be a line: the continuous case has to arrive as one
        // ordinary Polyline and not vanish.
        if (c.dashes == 0) {
            EXPECT_EQ(all_of<Polyline>().size(), 1u);
        }
        EXPECT_TRUE(report.drawn_solid.empty());
    }
}

TEST_F(DxfCadFeaturesTest, APatternTooFineToSeeIsDrawnSolidAndCounted) {
    // A hundred thousand dashes along one line.
    import(DxfText().entity("LINE", dashed_line({{6, "DASHED"},
                                                 { 48,
                                                   "0.0001" }})),
           {{ "LTYPE",
              linetype("DASHED", {10, -5}) }});
    // The fallback is a plain line, so the geometry is kept and just the pattern is lost. The
    // report counts this under the line type's name, so the loss does not go unnoticed.
    EXPECT_TRUE(all_of<Polysegment>().empty());
    EXPECT_EQ(all_of<Polyline>().size(), 1u);
    EXPECT_EQ(report.drawn_solid["DASHED"], 1);
}

TEST_F(DxfCadFeaturesTest, ASavedListShowsItsLinesDashed) {
    import(DxfText().entity("LINE", dashed_line(
                                        {{ 6,
                                           "DASHED" }})),
           {{ "LTYPE",
              linetype("DASHED", {10, -5}) }});
    std::vector<unsigned char> bytes;
    // Writing and reading each use a session over the importer's palette, so that palette colours
    // in the list can be matched up again. The temporary session lives until the full expression
    // ends, which is long enough for its callbacks to be used during the call.
    ASSERT_TRUE(
        write_list_to_memory(*shown, bytes, dxf::StreamSession(importer.palette()).callbacks()));
    // From here on all_of() searches the list that was read back, so the checks below cannot pass
    // on the imported one.
    shown = std::make_unique<DisplayList>();
    ASSERT_TRUE(read_list_from_memory(*shown, bytes.data(), bytes.size(),
                                      dxf::StreamSession(importer.palette()).callbacks()));
    const std::vector<Polysegment*> dashes = all_of<Polysegment>();
    ASSERT_EQ(dashes.size(), 1u);
    // Seven dashes of two points each, as in the plain case of the test above: the dashes are part
    // of the saved geometry and need no line type table to come back.
    EXPECT_EQ(dashes[0]->count, 14);
}

// --- Hatches ----------------------------------------------------------------------------------

// A hatch of one loop of `edges` (each a 72 edge type and its groups), solid or of a pattern
// with `after` (pattern lines, gradient) following the boundary.
DxfGroups hatch(bool solid, const std::vector<DxfGroups>& edges, const DxfGroups& after) {
    // The order of these groups matters, because codes such as 10, 20 and 40 mean different things
    // depending on what precedes them. The edge count in 93 must be followed directly by that many
    // edges, then 97 ends the loop, and the pattern or gradient comes last.
    DxfGroups body = {
        {8, "0"},  {2, solid ? "SOLID" : "USER"},     {70, solid ? "1" : "0"}, {71, "0"}, {91, "1"},
        {92, "1"}, {93, std::to_string(edges.size())}};
    for (const DxfGroups& edge : edges) {
        body.insert(body.end(), edge.begin(), edge.end());
    }
    body.insert(body.end(), {{97, "0"}, {75, "0"}, {76, "1"}});
    body.insert(body.end(), after.begin(), after.end());
    return body;
}

DxfGroups edge_line(double x0, double y0, double x1, double y1) {
    return {{72, "1"}, {10, num(x0)}, {20, num(y0)}, {11, num(x1)}, {21, num(y1)}};
}

// The edges run counter-clockwise and each starts where the one before it ended, so together they
// form one closed loop.
std::vector<DxfGroups> square(double side) {
    return {edge_line(0, 0, side, 0), edge_line(side, 0, side, side),
            edge_line(side, side, 0, side), edge_line(0, side, 0, 0)};
}

TEST_F(DxfCadFeaturesTest, PatternHatchesDrawTheLinesTheFileDefines) {
    struct Case {
        const char* name;
        DxfGroups lines;
        double longest;            // of any piece
        std::size_t fewest, most;  // pieces
    };
    const std::vector<Case> cases = {
        {"level lines 10 apart",
         {{52, "0"},
          {41, "1"},
          {77, "0"},
          {78, "1"},
          {53, "0"},
          {43, "0"},
          {44, "0"},
          {45, "0"},
          {46, "10"},
          {79, "0"}},
         100,
         9,
         11},
        {"dashed: 20 on, 5 off",
         {{52, "0"},
          {41, "1"},
          {77, "0"},
          {78, "1"},
          {53, "0"},
          {43, "0"},
          {44, "5"},
          {45, "0"},
          {46, "50"},
          {79, "2"},
          {49, "20"},
          {49, "-5"}},
         20,
         8,
         8},
        {"two families crossing",
         {{52, "0"},
          {41, "1"},
          {77, "0"},
          {78, "2"},
          {53, "0"},
          {43, "0"},
          {44, "5"},
          {45, "0"},
          {46, "50"},
          {79, "0"},
          {53, "90"},
          {43, "5"},
          {44, "0"},
          {45, "-50"},
          {46, "0"},
          {79, "0"}},
         100,
         4,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import(DxfText().entity("HATCH", hatch(false, square(100), c.lines)));
        const std::vector<Polysegment*> all = all_of<Polysegment>();
        // A hatch is one Polysegment whatever the number of its line families, so the two crossing
        // families share it.
        ASSERT_EQ(all.size(), 1u);
        const Polysegment& pieces = *all[0];
        EXPECT_GE(static_cast<std::size_t>(pieces.count / 2), c.fewest);
        EXPECT_LE(static_cast<std::size_t>(pieces.count / 2), c.most);
        // The points come in pairs, one pair per piece, hence the step of two. The gap between one
        // pair and the next is not a line and is not measured.
        for (int i = 0; i + 1 < pieces.count; i += 2) {
            const double dx = x_of(pieces.points[i + 1].x) - x_of(pieces.points[i].x);
            const double dy = y_of(pieces.points[i + 1].y) - y_of(pieces.points[i].y);
            EXPECT_LE(std::hypot(dx, dy), c.longest + 0.01);
            // Every piece runs level or upright, as the families do.
            EXPECT_TRUE(std::abs(dx) < 0.01 || std::abs(dy) < 0.01);
        }
    }
}

TEST_F(DxfCadFeaturesTest, AHatchBoundaryMayHaveSplineEdges) {
    // A line along the bottom and a cubic arching over it back to the start.
    const DxfGroups spline = {{72, "4"}, {94, "3"},   {73, "0"},   {74, "0"}, {95, "8"},
                              {96, "4"}, {40, "0"},   {40, "0"},   {40, "0"}, {40, "0"},
                              {40, "1"}, {40, "1"},   {40, "1"},   {40, "1"}, {10, "100"},
                              {20, "0"}, {10, "100"}, {20, "100"}, {10, "0"}, {20, "100"},
                              {10, "0"}, {20, "0"}};
    import(DxfText().entity("HATCH", hatch(true, {edge_line(0, 0, 100, 0), spline}, {})));
    const std::vector<Polygon*> fills = all_of<Polygon>();
    ASSERT_EQ(fills.size(), 1u);
    // The bottom edge adds just its two ends, so this many points can only come from the spline
    // having been followed as a curve.
    EXPECT_GT(fills[0]->count, 10);
    // The cubic's highest point is three quarters of its control points' height.
    EXPECT_NEAR(box_of(*fills[0]).y1, 75, 1.5);
    EXPECT_EQ(report.entities_drawn, 1);
}

TEST_F(DxfCadFeaturesTest, GradientsAreBandsOfColourFromOneColourToTheOther) {
    // Red (0xFF0000) to blue (0x0000FF), left to right.
    const DxfGroups gradient = {{450, "1"},   {451, "0"},        {452, "0"}, {453, "2"},
                                {460, "0"},   {461, "0"},        {462, "0"}, {463, "0"},
                                {63, "1"},    {421, "16711680"}, {463, "1"}, {63, "5"},
                                {421, "255"}, {470, "LINEAR"}};
    import(DxfText().entity("HATCH", hatch(true, square(100), gradient)));
    const std::vector<Polygon*> bands = all_of<Polygon>();
    // The gradient is approximated by separate fills, and a handful of them would show as stripes
    // instead of a gradual change.
    ASSERT_GT(bands.size(), 8u);
    // The band at the left is nearly red, the one at the right nearly blue.
    Polygon* left = bands.front();
    Polygon* right = bands.front();
    // The outermost bands are found by their boxes, so the test does not depend on the order in
    // which the bands were added.
    for (Polygon* band : bands) {
        left = box_of(*band).x0 < box_of(*left).x0 ? band : left;
        right = box_of(*band).x1 > box_of(*right).x1 ? band : right;
    }
    // A band's colour is either an entry of the palette or a direct value, and each has to be read
    // in its own way.
    const auto color_of = [](Polygon* band) {
        return band->is_palettized() ? band->color.rendition()->current_color()
                                     : band->color.color();
    };
    // The bounds are loose because an end band has one colour for its whole width and need not
    // match the end colour exactly.
    EXPECT_GT(color_of(left).red(), 200);
    EXPECT_LT(color_of(left).blue(), 50);
    EXPECT_GT(color_of(right).blue(), 200);
    EXPECT_LT(color_of(right).red(), 50);
    EXPECT_EQ(report.entities_drawn, 1);
}

// --- Entities only some writers use ------------------------------------------------------------

TEST_F(DxfCadFeaturesTest, InfiniteLinesAndRaysReachJustBeyondTheDrawing) {
    // The drawing's extents are (0, 0) to (100, 100): 5 % of the diagonal beyond them.
    const double margin = 0.05 * std::hypot(100.0, 100.0);
    // The margin is about 7.07. The XLINE runs both ways and must reach from -7.07 to 107.07,
    // while the RAY starts at its base point of 50 and is extended to the right only.
    for (const auto& [kind, x0] :
         std::vector<std::pair<std::string, double>>{{"XLINE", -margin}, {"RAY", 50}}) {
        SCOPED_TRACE(kind);
        DxfText drawing;
        // The diagonal line gives the drawing its extents. An endless line has no ends of its own
        // to add to them, so it needs something finite to be cut to.
        drawing.entity("LINE", dashed_line({{11, "100"}, {21, "100"}}))
            .entity(kind, {{8, "0"}, {10, "50"}, {20, "50"}, {11, "1"}, {21, "0"}});
        import(drawing);
        const std::vector<Polyline*> lines = all_of<Polyline>();
        ASSERT_EQ(lines.size(), 2u);
        // Picks the endless line by its shape, since it may come before or after the diagonal in
        // the list: its box is nearly flat, while the diagonal's is 100 high.
        const Polyline* level = std::abs(box_of(*lines[0]).height()) < 2 ? lines[0] : lines[1];
        EXPECT_NEAR(box_of(*level).x0, x0, 1.01);
        EXPECT_NEAR(box_of(*level).x1, 100 + margin, 1.01);
        EXPECT_NEAR(box_of(*level).y0, 50, 1.01);
        EXPECT_EQ(report.entities_drawn, 2);
    }
}

TEST_F(DxfCadFeaturesTest, AWipeoutIsAFillOfTheBackground) {
    import(DxfText().entity("WIPEOUT", {{8, "0"},
                                        {10, "10"},
                                        {20, "10"},
                                        {11, "20"},
                                        {21, "0"},
                                        {12, "0"},
                                        {22, "10"},
                                        {13, "1"},
                                        {23, "1"},
                                        {71, "1"},
                                        {91, "2"},
                                        {14, "-0.5"},
                                        {24, "-0.5"},
                                        {14, "0.5"},
                                        { 24,
                                          "0.5" }}));
    const std::vector<Polygon*> fills = all_of<Polygon>();
    ASSERT_EQ(fills.size(), 1u);
    // The picture starts at (10, 10) and is spanned by (20, 0) and (0, 10) at a size of 1 by 1.
    // The clip corners from -0.5 to 0.5 are measured from its middle, so they cover all of it: 10
    // to 30 by 10 to 20.
    const Box box = box_of(*fills[0]);
    EXPECT_NEAR(box.x0, 10, 1.01);
    EXPECT_NEAR(box.x1, 30, 1.01);
    EXPECT_NEAR(box.y0, 10, 1.01);
    EXPECT_NEAR(box.y1, 20, 1.01);
    Polygon& fill = *fills[0];
    const OL_RGB32 color =
        fill.is_palettized() ? fill.color.rendition()->current_color() : fill.color.color();
    // The mask compares the three colour bytes and ignores the top one. White is the background
    // expected here, so the fill hides what lies beneath it.
    EXPECT_EQ(color.value & 0xFFFFFFu, OL_RGB32::from_rgb(255, 255, 255).value & 0xFFFFFFu);
}

TEST_F(DxfCadFeaturesTest, AFaceIsItsVisibleEdges) {
    const DxfGroups corners = {{8, "0"},   {10, "0"},  {20, "0"}, {11, "10"}, {21, "0"},
                               {12, "10"}, {22, "10"}, {13, "0"}, {23, "10"}};
    // Each bit of group 70 hides one edge. The value 2 is the second bit and leaves three edges; 5
    // is 4 + 1, the first and third, and leaves two.
    for (const auto& [hidden, edges] :
         std::vector<std::pair<std::string, std::size_t>>{{"0", 4}, {"2", 3}, {"5", 2}}) {
        SCOPED_TRACE(hidden);
        DxfGroups body = corners;
        body.push_back({70, hidden});
        import(DxfText().entity("3DFACE", body));
        EXPECT_EQ(all_of<Polyline>().size(), edges);
        // A face is drawn as an outline, so it must not cover what lies behind it.
        EXPECT_TRUE(all_of<Polytriangle>().empty());
    }
}

TEST_F(DxfCadFeaturesTest, AMultilineIsALinePerElementSetOffAlongTheMitres) {
    DxfGroups body = {{8, "0"},  {2, "STANDARD"}, {40, "1"}, {70, "0"}, {71, "1"},
                      {72, "2"}, {73, "2"},       {10, "0"}, {20, "0"}};
    // Each vertex gives its position in 11, the direction in 12 and the mitre in 13, then one
    // block per element whose first 41 is the distance along the mitre. With the mitre pointing
    // up, 3 and -3 put the two lines at y = 3 and y = -3.
    for (const double x : {0.0, 50.0}) {
        body.insert(body.end(), {{11, num(x)},
                                 {21, "0"},
                                 {12, "1"},
                                 {22, "0"},
                                 {13, "0"},
                                 {23, "1"},
                                 {74, "2"},
                                 {41, "3"},
                                 {41, "0"},
                                 {75, "0"},
                                 {74, "2"},
                                 {41, "-3"},
                                 {41, "0"},
                                 {75, "0"}});
    }
    import(DxfText().entity("MLINE", body));
    const std::vector<Polyline*> lines = all_of<Polyline>();
    ASSERT_EQ(lines.size(), 2u);
    std::vector<double> heights = {box_of(*lines[0]).y0, box_of(*lines[1]).y0};
    // Sorted, because the order in which the elements' lines arrive is not part of what is tested.
    std::sort(heights.begin(), heights.end());
    EXPECT_NEAR(heights[0], -3, 1.01);
    EXPECT_NEAR(heights[1], 3, 1.01);
    EXPECT_NEAR(box_of(*lines[0]).width(), 50, 1.01);
}

TEST_F(DxfCadFeaturesTest, AMultileaderIsItsLeaderLineArrowheadAndText) {
    import(DxfText().entity("MULTILEADER", {{8, "0"},
                                            {300, "CONTEXT_DATA{"},
                                            {40, "1"},
                                            {10, "40"},
                                            {20, "20"},
                                            {41, "2.5"},
                                            {140, "4"},
                                            {290, "1"},
                                            {304, "NOTE"},
                                            {12, "40"},
                                            {22, "20"},
                                            {302, "LEADER{"},
                                            {10, "40"},
                                            {20, "20"},
                                            {304, "LEADER_LINE{"},
                                            {10, "0"},
                                            {20, "0"},
                                            {10, "40"},
                                            {20, "20"},
                                            {305, "}"},
                                            {303, "}"},
                                            { 301,
                                              "}" }}));
    const std::vector<Polyline*> lines = all_of<Polyline>();
    ASSERT_EQ(lines.size(), 2u);  // the leader and its arrowhead
    const std::vector<Text*> texts = all_of<Text>();
    ASSERT_EQ(texts.size(), 1u);
    // The text must be just "NOTE", without the closing brace or anything else of the nested
    // context data, whose group 304 also serves to open a leader line.
    EXPECT_EQ(texts[0]->m_pText->length(), 4);
    // The arrowhead lies at the leader's start, 4 long.
    const Polyline* head = lines[0]->count == 4 ? lines[0] : lines[1];
    // The arrowhead is told from the leader by its four points. Its length of 4 along the
    // direction (40, 20) covers about 3.6 in x, so it has to end well before 5, while the leader
    // runs on to 40.
    EXPECT_NEAR(box_of(*head).x0, 0, 1.01);
    EXPECT_LT(box_of(*head).x1, 5);
    EXPECT_EQ(report.entities_drawn, 1);
}

// A PNG of two by two pixels, red on the left, blue on the right.
const unsigned char kRedBluePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
    0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0x00, 0x04, 0xff, 0x19, 0x20, 0x14, 0x00, 0x1b, 0xf2, 0x03, 0xfd, 0xd6, 0x96, 0xf2,
    0x2b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST_F(DxfCadFeaturesTest, AnImageIsDrawnWhenItsFileIsAPngBesideTheDrawing) {
    // The random seed and the fixture's address go into the name to keep test runs at the same
    // time out of each other's directories.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("dl-dxf-image-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(directory);
    // The unnamed stream is closed at the end of the statement, so the picture is complete on disk
    // before an import looks for it. Binary mode keeps the line-end bytes in the PNG's signature
    // unchanged.
    std::ofstream(directory / "red-blue.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(kRedBluePng), sizeof kRedBluePng);
    struct Case {
        const char* file;    // as the drawing names it
        const char* reason;  // empty: drawn
    };
    // A path from another machine must still find the picture: the folders in
    // "C:\\scans\\red-blue.png" are dropped and its file name is looked for beside the drawing.
    // The two failing cases keep apart a PNG that cannot be read and a name that is not a PNG at
    // all.
    for (const Case& c :
         std::vector<Case>{{"C:\\scans\\red-blue.png", ""},
                           {"red-blue.png", ""},
                           {"missing.png", "IMAGE: image file not read"},
                           {"photo.jpg", "IMAGE: raster image not a PNG beside the drawing"}}) {
        SCOPED_TRACE(c.file);
        DxfText drawing;
        // This test does not go through the fixture's import(), so it has to set the unit itself.
        drawing.variable("$INSUNITS", 70, "4");
        // The vectors in 11 and 12 are the size of one pixel, 5 by 5, and the picture has 2 by 2
        // pixels, so it covers 10 to 20 both ways. Group 340 names the handle of the IMAGEDEF that
        // holds the file name.
        drawing.entity("IMAGE", {{8, "0"},
                                 {10, "10"},
                                 {20, "10"},
                                 {11, "5"},
                                 {21, "0"},
                                 {12, "0"},
                                 {22, "5"},
                                 {13, "2"},
                                 {23, "2"},
                                 {340, "AB"}});
        std::string text = drawing.str();
        // The OBJECTS section goes just before the end-of-file marker. Searching from the back
        // finds that marker even if the same characters occur earlier. The handle AB in group 5
        // has to match the 340 above.
        text.insert(text.rfind("0\nEOF"),
                    DxfText::group(0, "SECTION") + DxfText::group(2, "OBJECTS") +
                        DxfText::group(0, "IMAGEDEF") + DxfText::group(5, "AB") +
                        DxfText::group(1, c.file) + DxfText::group(0, "ENDSEC"));
        const std::filesystem::path path = directory / "drawing.dxf";
        std::ofstream(path, std::ios::binary) << text;
        shown = std::make_unique<DisplayList>();
        // Imported from a file and not from text, because the picture is looked for in the
        // drawing's own directory. The list and the report are replaced together, as import()
        // does, so that box_of() converts with the right scale and origin.
        report = importer.import_file(path.string(), *shown, {.unit_exponent = 2});
        ASSERT_TRUE(report.ok) << report.error;
        const std::vector<Image*> images = all_of<Image>();
        if (std::string(c.reason).empty()) {
            ASSERT_EQ(images.size(), 1u);
            const Box box = box_of(*images[0]);
            EXPECT_NEAR(box.x0, 10, 1.01);
            EXPECT_NEAR(box.x1, 20, 1.01);
            EXPECT_NEAR(box.y1, 20, 1.01);
            // Fatal, because the picture is dereferenced in the lines below.
            ASSERT_TRUE(images[0]->image());
            EXPECT_EQ(images[0]->image()->width(), 2);
            // The top left pixel is red, which shows that the picture was really decoded and not
            // just given the right size.
            EXPECT_EQ(images[0]->image()->pixel(0, 0).value & 0xFFFFFFu,
                      OL_RGB32::from_rgb(255, 0, 0).value & 0xFFFFFFu);
        } else {
            EXPECT_TRUE(images.empty());
            EXPECT_EQ(report.not_drawn[c.reason], 1);
        }
    }
    std::filesystem::remove_all(directory);
}

// --- Fonts ------------------------------------------------------------------------------------

std::string text_style(const std::string& name, const std::string& font_file) {
    // The fixed height in group 40 is 0, so a text in this style keeps the height it gives itself.
    return DxfText::group(0, "STYLE") + DxfText::group(2, name) + DxfText::group(70, "0") +
           DxfText::group(40, "0") + DxfText::group(41, "1") + DxfText::group(3, font_file);
}

TEST_F(DxfCadFeaturesTest, StrokeFontsAreDrawnInANarrowSansAndTrueTypeFontsInTheirFace) {
    // The stroke fonts are named in several ways on purpose: without an extension, with it in
    // lower or upper case, and with a folder in front. None of these may keep the font from being
    // recognised.
    const std::string styles = text_style("TITLE", "txt") + text_style("SIMPLE", "simplex.shx") +
                               text_style("ROMAN", "romans.SHX") +
                               text_style("ISO", "fonts\\isocp.shx") +
                               text_style("SANS", "DejaVuSans.ttf") + text_style("BARE", "");
    // A TrueType file gives its name without the extension as the face, hence "DejaVuSans" in one
    // word. UNDEFINED is not in the STYLE table at all and falls back to the importer's default
    // face, "DejaVu Sans".
    for (const auto& [style, face] :
         std::vector<std::pair<std::string, std::string>>{{"TITLE", "Liberation Sans Narrow"},
                                                          {"SIMPLE", "Liberation Sans Narrow"},
                                                          {"ROMAN", "Liberation Sans Narrow"},
                                                          {"ISO", "Liberation Sans Narrow"},
                                                          {"SANS", "DejaVuSans"},
                                                          {"BARE", "Liberation Sans Narrow"},
                                                          {"UNDEFINED", "DejaVu Sans"}}) {
        SCOPED_TRACE(style);
        import(DxfText().entity("TEXT", text(0, 0, "Title",
                                             {{ 7,
                                                style }})),
               {{ "STYLE",
                  styles }});
        const std::vector<Text*> texts = all_of<Text>();
        ASSERT_EQ(texts.size(), 1u);
        // Fatal, since the next line reads the face name through this description.
        ASSERT_TRUE(texts[0]->get_font()->description());
        EXPECT_EQ(texts[0]->get_font()->description()->face_name, face);
    }
}

TEST_F(DxfCadFeaturesTest, UnicodeEscapesBecomeOneCharacterEach) {
    import(DxfText().entity("TEXT", text(0, 0, "\\U+4F60\\U+597D")));
    const std::vector<Text*> texts = all_of<Text>();
    ASSERT_EQ(texts.size(), 1u);
    // The source has 14 characters, seven for each escape, and must shrink to two. The doubled
    // backslash in the test keeps the C++ compiler from reading the escape itself, so the importer
    // sees it as a DXF file would contain it.
    ASSERT_EQ(texts[0]->m_pText->length(), 2);
    EXPECT_EQ(texts[0]->m_pText->unicodeString()[0], 0x4F60);
    EXPECT_EQ(texts[0]->m_pText->unicodeString()[1], 0x597D);
}

}  // namespace
}  // namespace DL
