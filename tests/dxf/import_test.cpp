// The DXF importer on drawings the tests write: one per entity kind, read as text and binary and
// checked as drawables of the list and as calls of the recording device; colours and line
// weights resolved; inserts placed; every entity drawn or counted; bad files refused with the
// line where reading stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/drawable_display_list.h"
#include "dl/dxf/import.h"
#include "dl/ellipses.h"
#include "dl/encoded_text.h"
#include "dl/iterators.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/record/recording_device.h"
#include "dl/text.h"
#include "dxf_text.h"
#include "round_trip.h"

namespace DL {
namespace {

using testing::DxfGroups;
using testing::DxfText;

constexpr double kPi = std::numbers::pi;

// Entities drawn and entities reported add up to the entities read.
long accounted(const dxf::ImportReport& report) {
    long total = report.entities_drawn;
    // Each key joins a kind and a reason, as in "LINE: paper space", so one kind can hold several
    // entries. Summing the values over all keys covers an entity left out whatever the reason was.
    for (const auto& [kind, count] : report.not_drawn) {
        total += count;
    }
    return total;
}

// Drawings in millimetres imported one list unit per millimetre, so that list points are the
// drawing's, moved to the drawing's centre and with y turned downward.
class DxfImportTest : public ::testing::Test {
protected:
    // Every drawing a test imports goes through here. With DL_DXF_SEED_DIR set, each is also
    // written there, as seeds for the importer's fuzz target.
    dxf::ImportReport import_into(const std::string& text, DisplayList& target) {
        // Unset, as in an ordinary run, the variable gives null and nothing is written. The import
        // itself is the same either way.
        if (const char* seeds = std::getenv("DL_DXF_SEED_DIR")) {
            // The test info is null outside a running test, so this function may only be called
            // from a test's body, not while fixtures are being set up for the whole suite.
            const std::string name =
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
            // The stream is a temporary, so the file is closed at the end of this statement and is
            // complete before the importer sees the text. Binary mode keeps CR LF and the bytes of
            // binary drawings as they are. The counter goes up before use, so the first drawing of
            // a test ends in "-1.dxf" and a later one does not overwrite it.
            std::ofstream(
                std::string(seeds) + "/" + name + "-" + std::to_string(++m_seeds) + ".dxf",
                std::ios::binary)
                << text;
        }
        // With millimetres in the header, this exponent gives a scale of exactly 1. The integer
        // radii and list points the tests compare depend on it.
        return importer.import_text(text, target, {.unit_exponent = 2});
    }

    // Fills the fixture's list and report, which at(), draw() and placed() read afterwards, so it
    // comes before them. The list is not emptied first; a test with several drawings calls
    // import_into with a fresh list for each. The report is also returned so that ASSERT_TRUE can
    // be put around the call.
    dxf::ImportReport import(const DxfText& drawing) {
        report = import_into(drawing.str(), list);
        if (report.ok) {
            // Only a file read to its end has a balance to check; a refused one stopped part way.
            // Putting the check here applies it to every successful import that goes through this
            // function, whatever the test itself looks at.
            EXPECT_EQ(accounted(report), report.entities_read);
        }
        return report;
    }

    // Holds the top level only, in list order: a nested block instance counts as one drawable and
    // its contents do not appear. The pointers are borrowed from the list and last no longer than
    // it does.
    std::vector<Drawable*> drawables() {
        std::vector<Drawable*> all;
        for (Drawable* drawable : DisplayListIterator(&list)) {
            all.push_back(drawable);
        }
        return all;
    }

    // Every drawable the list shows, those of nested block lists included, with the scale and
    // offset that place it in the list.
    struct Placed {
        // Borrowed from the list that holds it. A block shown by several instances yields the same
        // pointer several times, each time with another scale and offset.
        Drawable* drawable;
        // Scale and offset are already combined over all the enclosing instances, so a point needs
        // one multiplication and one addition. They stay doubles so that rounding happens once, in
        // place(), instead of adding up level by level.
        PointTemplate<double> scale;
        PointTemplate<double> offset;

        Point place(const Point& p) const {
            return Point(static_cast<Coord>(std::lround(p.x * scale.x + offset.x)),
                         static_cast<Coord>(std::lround(p.y * scale.y + offset.y)));
        }
    };
    // Walks depth first and in list order, so a nested instance is replaced by its contents at the
    // place where it stood. Tests that index into the result rely on that order.
    static void gather(DisplayList& from, const PointTemplate<double>& scale,
                       const PointTemplate<double>& offset, std::vector<Placed>& out) {
        for (Drawable* drawable : DisplayListIterator(&from)) {
            // A type is identified by the address of its class's static member, so comparing
            // pointers is enough. The check also makes the downcast below valid.
            if (drawable->type() != &DrawableDisplayList::_drawable_type_dummy) {
                out.push_back({drawable, scale, offset});
                continue;
            }
            const auto& nested = static_cast<const DrawableDisplayList&>(*drawable);
            // A nested point p lands at scale * (inner scale * p + inner offset) + offset, so the
            // scales multiply and the inner offset is scaled by the outer scale. With outer scale
            // 2 and offset 100 around inner scale 3 and offset 5, the result is scale 6 and offset
            // 110, and the point 1 goes to 116 either way.
            gather(*nested.display_list(), {scale.x * nested.scale().x, scale.y * nested.scale().y},
                   {offset.x + scale.x * nested.offset().x, offset.y + scale.y * nested.offset().y},
                   out);
        }
    }
    std::vector<Placed> placed() {
        std::vector<Placed> all;
        // Scale 1 and offset 0 leave the drawables of the top level where they are.
        gather(list, {1.0, 1.0}, {0.0, 0.0}, all);
        return all;
    }

    // The list point of a drawing point.
    Point at(double x, double y) const {
        // Uses the origin and scale of the last import(), so it means nothing before one.
        // Subtracting y from the origin turns the axis over: with an origin of (60, 45) and scale
        // 1, the drawing point (10, 20) becomes the list point (-50, 25).
        return Point(static_cast<Coord>(std::lround((x - report.origin_x) * report.scale)),
                     static_cast<Coord>(std::lround((report.origin_y - y) * report.scale)));
    }

    // Draws the whole list over the recording device, line weights set for its view.
    std::vector<record::RecordedCall> draw() {
        // The fixture's own list has neither view nor device, so its contents are copied into a
        // second list that has both. The whole extent of the drawing is set against 1000 by 1000
        // device pixels, which is what turns millimetres into pixel widths.
        DisplayList shown({.world_bounds = report.extents,
                           .screen_bounds = {0, 0, 1000, 1000},
                           .draw_context = device.context()});
        std::vector<unsigned char> bytes;
        // The callbacks carry the palettized colours; without them a list holding such drawables
        // is not written. Reading uses a session of its own over the same palette.
        EXPECT_TRUE(
            write_list_to_memory(list, bytes, dxf::StreamSession(importer.palette()).callbacks()));
        EXPECT_TRUE(read_list_from_memory(shown, bytes.data(), bytes.size(),
                                          dxf::StreamSession(importer.palette()).callbacks()));
        // Has to come before drawing, because line weights are worked out in device pixels for the
        // view given here.
        importer.palette().set_view(shown);
        // Drops whatever the device recorded earlier, so that the calls handed back are those of
        // this one drawing.
        device.clear();
        shown.draw();
        return device.calls();
    }

    // A solid hatch of the triangle (0, 0), (10, 0), (0, 10), one polyline loop.
    static DxfGroups solid_triangle() {
        // The counts stand ahead of what they count: 91 gives one loop, 92 with value 2 makes it a
        // polyline, 72 says it has no bulges, 73 closes it and 93 announces the three vertices.
        // Changing the corners means changing 93 with them.
        return {{8, "0"},   {2, "SOLID"}, {70, "1"}, {71, "0"}, {91, "1"},  {92, "2"}, {72, "0"},
                {73, "1"},  {93, "3"},    {10, "0"}, {20, "0"}, {10, "10"}, {20, "0"}, {10, "0"},
                {20, "10"}, {97, "0"},    {75, "0"}, {76, "1"}, {98, "0"}};
    }

    static DxfGroups line(double x1, double y1, double x2, double y2, DxfGroups look = {}) {
        DxfGroups body = {{8, "0"},
                          {10, DxfText::number(x1)},
                          {20, DxfText::number(y1)},
                          {11, DxfText::number(x2)},
                          {21, DxfText::number(y2)}};
        // The extra groups come last, so a layer in `look` follows the "0" set above, and the
        // later group is the one that counts. {8, "RED"} therefore puts the line on RED without
        // taking the first group out.
        body.insert(body.end(), look.begin(), look.end());
        return body;
    }

    // Owns the palette through which the list's colours are written and drawn. It is declared
    // before the list and so destroyed after it, and the list never outlives that palette.
    dxf::Importer importer;
    DisplayList list;
    // Set by import() alone. A test that calls import_into directly gets its report back and must
    // use that one, since at() would still work from this member.
    dxf::ImportReport report;
    // Supplies the draw context for the lists that are drawn and records their calls. The record
    // grows from drawing to drawing until clear() is called.
    record::RecordingDevice device;

private:
    // Starts at zero for each test, as the framework makes a new fixture for each; the test's name
    // in the file name keeps the seeds of different tests apart.
    int m_seeds = 0;
};

// Unit code 4 is millimetres. Without the unit in the header, the scale of 1 that the expected
// coordinates rest on would not be given by the drawing.
DxfText millimetres() {
    DxfText drawing;
    drawing.variable("$INSUNITS", 70, "4");
    return drawing;
}

TEST_F(DxfImportTest, LineIsAPolylineThroughItsEnds) {
    ASSERT_TRUE(import(millimetres().entity("LINE", line(10, 20, 110, 70, {{62, "1"}}))).ok);
    EXPECT_EQ(report.unit_exponent, 2);
    EXPECT_DOUBLE_EQ(report.scale, 1.0);
    const std::vector<Drawable*> all = drawables();
    ASSERT_EQ(all.size(), 1u);
    // The type is asserted ahead of the cast because a static_cast to the wrong class is undefined
    // behaviour. Asserting stops the test here instead of reading a stranger's fields as points.
    ASSERT_EQ(all[0]->type(), &Polyline::_drawable_type_dummy);
    const auto& polyline = static_cast<const Polyline&>(*all[0]);
    ASSERT_EQ(polyline.count, 2);
    EXPECT_EQ(polyline.points[0], at(10, 20));
    EXPECT_EQ(polyline.points[1], at(110, 70));
    // y grows downward in the list: the higher end has the lower list y.
    EXPECT_LT(polyline.points[1].y, polyline.points[0].y);
    EXPECT_TRUE(all[0]->is_palettized());
    // The colour of a palettized drawable is looked up through its rendition, which points into
    // the importer's palette. ACI 1 is pure red.
    EXPECT_EQ(all[0]->color.rendition()->current_color().value,
              OL_RGB32::from_rgb(255, 0, 0).value);
}

// A bulge is the tangent of a quarter of the angle the arc turns through, so a value of 1 in size
// means 4 * atan(1), a half circle. The chord from (10, 0) to (10, 10) is then the diameter, which
// gives the centre (10, 5) and the radius 5 checked below.
TEST_F(DxfImportTest, PolylineBulgesBecomeArcsBetweenStraightRuns) {
    // (0,0) -> (10,0) straight, (10,0) -> (10,10) a half circle bulging right (bulge -1),
    // (10,10) -> (0,10) straight; closed back to (0,0) straight.
    ASSERT_TRUE(import(millimetres().entity("LWPOLYLINE", {{8, "0"},
                                                           {90, "4"},
                                                           {70, "1"},
                                                           {10, "0"},
                                                           {20, "0"},
                                                           {10, "10"},
                                                           {20, "0"},
                                                           {42, "-1"},
                                                           {10, "10"},
                                                           {20, "10"},
                                                           {10, "0"},
                                                           {20, "10"}}))
                    .ok);
    const std::vector<Drawable*> all = drawables();
    // One drawable for the run before the arc, one for the arc and one for the run after it. The
    // closing edge has no bulge and so joins the last run instead of becoming a fourth drawable.
    ASSERT_EQ(all.size(), 3u);
    ASSERT_EQ(all[0]->type(), &Polyline::_drawable_type_dummy);
    EXPECT_EQ(static_cast<const Polyline&>(*all[0]).count, 2);
    ASSERT_EQ(all[1]->type(), &EllipticalArc::_drawable_type_dummy);
    const auto& arc = static_cast<const EllipticalArc&>(*all[1]);
    EXPECT_EQ(arc.m_center, at(10, 5));
    EXPECT_EQ(arc.m_xRadius, 5);
    EXPECT_EQ(arc.m_yRadius, 5);
    // Only the difference of the angles is compared, so the arc may state its start in any turn of
    // the circle.
    EXPECT_NEAR(arc.m_endAngle - arc.m_startAngle, kPi, 1e-5);
    ASSERT_EQ(all[2]->type(), &Polyline::_drawable_type_dummy);
    const auto& rest = static_cast<const Polyline&>(*all[2]);
    // Three points for two edges: (10, 10) to (0, 10), then the closing edge back to (0, 0).
    ASSERT_EQ(rest.count, 3);
    EXPECT_EQ(rest.points[0], at(10, 10));
    EXPECT_EQ(rest.points[2], at(0, 0));
}

TEST_F(DxfImportTest, OldStylePolylineReadsItsVertices) {
    DxfText drawing = millimetres();
    // Group 66 announces that vertices follow as entities of their own. The 10 and 20 here are not
    // a vertex: the outline below has exactly the three points of the VERTEX entities.
    drawing.entity("POLYLINE", {{8, "0"}, {66, "1"}, {70, "0"}, {10, "0"}, {20, "0"}});
    for (int i = 0; i < 3; ++i) {
        drawing.entity("VERTEX", {{8, "0"}, {10, DxfText::number(i * 10)}, {20, "5"}});
    }
    // Ends the run of vertices. Without it the importer would have no mark that the polyline is
    // complete before the section closes.
    drawing.entity("SEQEND", {{8, "0"}});
    ASSERT_TRUE(import(drawing).ok);
    const std::vector<Drawable*> all = drawables();
    ASSERT_EQ(all.size(), 1u);
    const auto& polyline = static_cast<const Polyline&>(*all[0]);
    ASSERT_EQ(polyline.count, 3);
    EXPECT_EQ(polyline.points[2], at(20, 5));
    // The POLYLINE, its three VERTEX entities and the SEQEND make one entity in the count, since
    // they describe one outline.
    EXPECT_EQ(report.entities_read, 1);
}

// An arc turns counter-clockwise in the drawing; in the list, whose y grows downward, the same
// arc runs from minus its end angle to minus its start angle.
TEST_F(DxfImportTest, CirclesArcsAndEllipsesKeepTheirShapeWithYTurnedDown) {
    struct Row {
        const char* name;
        const char* kind;
        DxfGroups body;
        // The address that type() gives for the expected class. It tells a full turn, which
        // becomes an Ellipse, from a part of one, which becomes an EllipticalArc.
        void* type;
        Coord x_radius;
        Coord y_radius;
        // In list terms, so a tilt of 30 degrees up the page is expected as -kPi / 6.
        double tilt;
        double start;  // list angles, radians
        double end;
    };
    // The quarter arc from 0 to 90 degrees is expected from -90 to 0. The ellipse's major axis has
    // length 40 and a ratio of 0.25, hence the radii 40 and 10. Numbers are written with six
    // decimals, so its end parameter reads 6.283185, a little short of a full turn, and still has
    // to give a closed ellipse.
    const Row rows[] = {
        {"circle",
         "CIRCLE",
         {{8, "0"}, {10, "50"}, {20, "50"}, {40, "20"}},
         &Ellipse::_drawable_type_dummy,
         20,
         20,
         0.0,
         0.0,
         2 * kPi},
        {"quarter arc",
         "ARC",
         {{8, "0"}, {10, "50"}, {20, "50"}, {40, "20"}, {50, "0"}, {51, "90"}},
         &EllipticalArc::_drawable_type_dummy,
         20,
         20,
         0.0,
         -kPi / 2,
         0.0},
        {"ellipse tilted 30 degrees",
         "ELLIPSE",
         {{8, "0"},
          {10, "50"},
          {20, "50"},
          {11, DxfText::number(40 * std::cos(kPi / 6))},
          {21, DxfText::number(40 * std::sin(kPi / 6))},
          {40, "0.25"},
          {41, "0"},
          {42, DxfText::number(2 * kPi)}},
         &Ellipse::_drawable_type_dummy,
         40,
         10,
         -kPi / 6,
         0.0,
         2 * kPi},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A list per row: in the fixture's list the first drawable would remain that of the first
        // row.
        DisplayList fresh;
        const dxf::ImportReport read =
            import_into(millimetres().entity(row.kind, row.body).str(), fresh);
        ASSERT_TRUE(read.ok) << read.error;
        // The first item of an empty list is null, which the next assertion turns into a failure
        // instead of a crash. Other tests use the same fact to show that a refused file left its
        // list empty.
        Drawable* first = *DisplayListIterator(&fresh).begin();
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->type(), row.type);
        // An elliptical arc is read through its Ellipse base here, so one set of checks serves all
        // the rows.
        const auto& ellipse = static_cast<const Ellipse&>(*first);
        EXPECT_EQ(ellipse.m_xRadius, row.x_radius);
        EXPECT_EQ(ellipse.m_yRadius, row.y_radius);
        // The tilt is the direction of the x axis; either of its two directions is the axis.
        EXPECT_NEAR(std::remainder(ellipse.m_tilt - row.tilt, kPi), 0.0, 1e-5);
        // Compared modulo a full turn, since -90 and 270 degrees are the same start.
        EXPECT_NEAR(std::remainder(ellipse.start_angle() - row.start, 2 * kPi), 0.0, 1e-5);
        // The sweep is compared as it is, without reducing it: modulo a full turn, a closed
        // ellipse could not be told from one that turns through nothing.
        EXPECT_NEAR(ellipse.end_angle() - ellipse.start_angle(), row.end - row.start, 1e-5);
    }
}

TEST_F(DxfImportTest, PointsAndSolidsBecomeDotsAndStrips) {
    DxfText drawing = millimetres();
    drawing.entity("POINT", {{8, "0"}, {10, "5"}, {20, "6"}});
    // The groups of an entity on layer 0 with corners 10/20, 11/21, 12/22, 13/23.
    auto corners = [](std::initializer_list<std::pair<int, int>> points) {
        DxfGroups body = {{8, "0"}};
        int code = 10;
        for (const auto& [x, y] : points) {
            body.push_back({code, std::to_string(x)});
            // The y of a corner has the code of its x plus ten, so the corners get 10 and 20, then
            // 11 and 21, then 12 and 22, then 13 and 23.
            body.push_back({code + 10, std::to_string(y)});
            ++code;
        }
        return body;
    };
    // A solid lists its corners zigzag, as a strip does.
    drawing.entity("SOLID", corners({{0, 0}, {10, 0}, {0, 10}, {10, 10}}));
    // The format gives a SOLID four corners, so a triangle repeats its third as the fourth.
    drawing.entity("SOLID", corners({{40, 0}, {50, 0}, {45, 10}, {45, 10}}));
    ASSERT_TRUE(import(drawing).ok);
    const std::vector<Drawable*> all = drawables();
    ASSERT_EQ(all.size(), 3u);
    ASSERT_EQ(all[0]->type(), &Dot::_drawable_type_dummy);
    EXPECT_EQ(static_cast<const Dot&>(*all[0]).point, at(5, 6));
    ASSERT_EQ(all[1]->type(), &Polytriangle::_drawable_type_dummy);
    const auto& solid = static_cast<const Polytriangle&>(*all[1]);
    ASSERT_EQ(solid.count, 4);
    // Corners 2 and 3 are kept in the order of the file. Sorting them round the outline would make
    // the strip cross itself.
    EXPECT_EQ(solid.points[2], at(0, 10));
    EXPECT_EQ(solid.points[3], at(10, 10));
    // Its last two corners meet: a triangle.
    EXPECT_EQ(static_cast<const Polytriangle&>(*all[2]).count, 3);
}

// Six knots belong to three control points of degree 2, as 3 + 2 + 1 = 6. With the knots 0, 0, 0,
// 1, 1, 1 the curve starts and ends on its outer control points and only approaches the middle
// one.
TEST_F(DxfImportTest, SplineIsFlattenedThroughItsControlPoints) {
    // A clamped quadratic B-spline from (0,0) through the pull of (50,100) to (100,0).
    ASSERT_TRUE(import(millimetres().entity("SPLINE", {{8, "0"},
                                                       {70, "8"},
                                                       {71, "2"},
                                                       {72, "6"},
                                                       {73, "3"},
                                                       {74, "0"},
                                                       {40, "0"},
                                                       {40, "0"},
                                                       {40, "0"},
                                                       {40, "1"},
                                                       {40, "1"},
                                                       {40, "1"},
                                                       {10, "0"},
                                                       {20, "0"},
                                                       {10, "50"},
                                                       {20, "100"},
                                                       {10, "100"},
                                                       {20, "0"}}))
                    .ok);
    const std::vector<Drawable*> all = drawables();
    ASSERT_EQ(all.size(), 1u);
    const auto& curve = static_cast<const Polyline&>(*all[0]);
    // More than eight points show that the curve was really divided up; a polyline straight
    // through the control points would have three.
    ASSERT_GT(curve.count, 8);
    EXPECT_EQ(curve.points[0], at(0, 0));
    // The check on the middle that follows takes index count / 2 for half the curve. That holds
    // when the points lie evenly about the middle and their number is odd: of nine points, index 4
    // is the fifth.
    EXPECT_EQ(curve.points[curve.count - 1], at(100, 0));
    // Halfway, a quadratic B-spline is halfway between the middle control point and the ends'
    // middle: (50, 50).
    EXPECT_EQ(curve.points[curve.count / 2], at(50, 50));
}

TEST_F(DxfImportTest, SolidHatchIsAPolygonWithItsHoleAndAPatternHatchItsLinesAroundTheHole) {
    // Builds a loop out of single edges, unlike the polyline loop of solid_triangle(): 92 is 1 and
    // 93 counts edges, each with its own start and end.
    auto square = [](double x0, double y0, double side) {
        DxfGroups loop = {{92, "1"}, {93, "4"}};
        // The first corner is repeated as the fifth, so that edge i can run from corner i to
        // corner i + 1 without wrapping the index.
        const double corners[5][2] = {
            {x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}, {x0, y0}};
        for (int i = 0; i < 4; ++i) {
            // Edge type 1 is a straight line, from 10/20 to 11/21.
            loop.push_back({72, "1"});
            loop.push_back({10, DxfText::number(corners[i][0])});
            loop.push_back({20, DxfText::number(corners[i][1])});
            loop.push_back({11, DxfText::number(corners[i + 1][0])});
            loop.push_back({21, DxfText::number(corners[i + 1][1])});
        }
        loop.push_back({97, "0"});
        return loop;
    };
    // Both hatches have the same two loops and differ in pattern name and in the solid flag 70.
    // The ANSI31 one gives no angle, scale or line definitions, so the importer has to know the
    // pattern by its name.
    auto hatch = [&](const char* pattern, bool solid) {
        DxfGroups body = {{8, "0"},  {62, "3"},    {10, "0"},
                          {20, "0"}, {2, pattern}, {70, solid ? "1" : "0"},
                          {71, "0"}, {91, "2"}};
        // Outer square first, then the hole from (25, 25) to (75, 75). The two loops have to agree
        // with the 2 given for group 91.
        for (const DxfGroups& loop : {square(0, 0, 100), square(25, 25, 50)}) {
            body.insert(body.end(), loop.begin(), loop.end());
        }
        body.push_back({75, "0"});
        body.push_back({76, "1"});
        body.push_back({98, "0"});
        return body;
    };
    ASSERT_TRUE(import(millimetres()
                           .entity("HATCH", hatch("SOLID", true))
                           .entity("HATCH", hatch("ANSI31", false)))
                    .ok);
    const std::vector<Drawable*> all = drawables();
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all[0]->type(), &Polygon::_drawable_type_dummy);
    // A solid fill holds its colour directly and is not palettized, so it is read with color()
    // here and not through a rendition as for lines.
    EXPECT_EQ(all[0]->color.color().value, OL_RGB32::from_rgb(0, 255, 0).value);

    // Filled even-odd through the device, the hole stays empty: its outline runs round both
    // squares, and the bridge between them is walked there and back.
    const auto& polygon = static_cast<const Polygon&>(*all[0]);
    // Going round the outer square and back to its start touches (0, 0) twice. Returning over the
    // bridge from the hole touches it once more, which is why at least three visits are expected.
    int visits_to_bridge_end = 0;
    bool inner_corner = false;
    for (int i = 0; i < polygon.count; ++i) {
        visits_to_bridge_end += polygon.points[i] == at(0, 0) ? 1 : 0;
        // (75, 75) is a corner of the hole only, so finding it shows that the hole is part of the
        // same outline and was not dropped.
        inner_corner = inner_corner || polygon.points[i] == at(75, 75);
    }
    EXPECT_GE(visits_to_bridge_end, 3);
    EXPECT_TRUE(inner_corner);

    // The pattern: 45-degree lines an eighth of an inch apart, inside the outer square and
    // outside the hole.
    ASSERT_EQ(all[1]->type(), &Polysegment::_drawable_type_dummy);
    EXPECT_EQ(report.hatch_patterns.at("ANSI31"), 1);
    const auto& lines = static_cast<const Polysegment&>(*all[1]);
    ASSERT_GT(lines.count, 2 * 40);
    // Steps by pairs, each an independent segment; the end of one is not joined to the start of
    // the next.
    for (int i = 0; i + 1 < lines.count; i += 2) {
        const Point& a = lines.points[i];
        const Point& b = lines.points[i + 1];
        // The ends are rounded to whole list units, so the two differences may be one apart.
        EXPECT_NEAR(a.x - b.x, b.y - a.y, 1);  // 45 degrees, with y turned down
        // The middle is tested and not the ends, because the ends lie on the edges of the square
        // or the hole, where rounding may put them on either side.
        const Point middle((a.x + b.x) / 2, (a.y + b.y) / 2);
        // The y comparisons run the other way from those of x: at(0, 0) is the bottom of the
        // square in the drawing and so has the larger list y.
        const bool in_outer = middle.x >= at(0, 0).x && middle.x <= at(100, 0).x &&
                              middle.y <= at(0, 0).y && middle.y >= at(0, 100).y;
        // Strict comparisons, so that a middle rounded onto the edge of the hole is not taken to
        // be inside it.
        const bool in_hole = middle.x > at(25, 0).x && middle.x < at(75, 0).x &&
                             middle.y < at(0, 25).y && middle.y > at(0, 75).y;
        EXPECT_TRUE(in_outer && !in_hole) << i;
    }
}

// Writers give a loop's edges in any order and either direction: a-b, a-c, b-c is the
// triangle a, b, c.
TEST_F(DxfImportTest, HatchEdgesInAnyOrderAndDirectionAreChainedIntoTheirLoop) {
    DxfGroups body = {{8, "0"},  {10, "0"}, {20, "0"}, {2, "SOLID"}, {70, "1"},
                      {71, "0"}, {91, "1"}, {92, "1"}, {93, "3"}};
    // With a = (0, 0), b = (10, 0) and c = (5, 8), the edges are a-b, a-c and b-c. Following the
    // loop means taking the third edge after the first and then walking the second backwards, from
    // c to a.
    const int edges[3][4] = {{0, 0, 10, 0}, {0, 0, 5, 8}, {10, 0, 5, 8}};
    for (const auto& edge : edges) {
        body.insert(body.end(), {{72, "1"},
                                 {10, std::to_string(edge[0])},
                                 {20, std::to_string(edge[1])},
                                 {11, std::to_string(edge[2])},
                                 {21, std::to_string(edge[3])}});
    }
    body.insert(body.end(), {{97, "0"}, {75, "0"}, {76, "1"}, {98, "0"}});
    ASSERT_TRUE(import(millimetres().entity("HATCH", body)).ok);
    const std::vector<Drawable*> all = drawables();
    ASSERT_EQ(all.size(), 1u);
    const auto& polygon = static_cast<const Polygon&>(*all[0]);
    // Compared as a whole sequence, so the start and the direction count too: both are those of
    // the first edge in the file.
    std::vector<Point> outline(polygon.points, polygon.points + polygon.count);
    // Round the loop and back to its start: a, b, c, a.
    EXPECT_EQ(outline, (std::vector<Point>{at(0, 0), at(10, 0), at(5, 8), at(0, 0)}));
}

// The string a text holds.
std::u16string string_of(const Text& text) {
    const unsigned short* units = text.m_pText->unicodeString();
    // Built from the stated length, so the result does not depend on a zero after the last unit.
    return std::u16string(units, units + text.m_pText->length());
}

TEST_F(DxfImportTest, TextsKeepTheirHeightTurnAndAlignment) {
    DxfText drawing = millimetres();
    // Without an alignment group, 10/20 is the left end of the baseline. Group 40 is the height of
    // the capitals, while the list keeps the em: 5 / 0.73, about 6.85.
    drawing.entity("TEXT", {{8, "0"}, {10, "10"}, {20, "20"}, {40, "5"}, {1, "Hello"}, {50, "90"}});
    // Centred on (50, 0).
    drawing.entity(
        "TEXT",
        {{8, "0"}, {10, "0"}, {20, "0"}, {11, "50"}, {21, "0"}, {40, "5"}, {1, "Mid"}, {72, "1"}});
    // In the second text, alignment 1 makes 11/21 the point that counts, so its 10/20 of (0, 0)
    // must have no effect on where it lands.
    ASSERT_TRUE(import(drawing).ok);
    const std::vector<Drawable*> all = drawables();
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all[0]->type(), &Text::_drawable_type_dummy);
    const auto& turned = static_cast<const Text&>(*all[0]);
    EXPECT_EQ(string_of(turned), u"Hello");
    EXPECT_NEAR(turned.m_position.x, at(10, 20).x, 1.0);
    EXPECT_NEAR(turned.m_position.y, at(10, 20).y, 1.0);
    // The em of a face whose capitals are 5 high; a quarter turn up the page is a quarter turn
    // towards smaller list y.
    EXPECT_NEAR(turned.m_height, 5.0 / 0.73, 1e-9);
    // The turn is negative for the same reason that arcs run backwards: the list's y axis points
    // down, so 90 degrees in the drawing is -pi / 2 here.
    EXPECT_NEAR(turned.m_rotation, -std::numbers::pi / 2, 1e-9);
    // Its box reaches up the page from the insertion point.
    EXPECT_LT(turned.m_bounds.min.y, at(10, 35).y);
    const auto& centred = static_cast<const Text&>(*all[1]);
    // The middle is taken from the box, because the text itself stores only where it starts.
    // Centring therefore shows as a start to the left of x = 50.
    const double middle = (centred.m_bounds.min.x + centred.m_bounds.max.x) / 2.0;
    EXPECT_NEAR(middle, at(50, 0).x, 1.0);
    EXPECT_LT(centred.m_position.x, at(50, 0).x);
}

// The value holds one case of each kind of code: \P starts a new paragraph, the braces and \f with
// its font disappear, \S1^2; becomes the fraction 1/2, \~ a space that does not break and %%d the
// degree sign.
TEST_F(DxfImportTest, MultilineTextIsALineOfTextPerParagraphWithoutItsCodes) {
    ASSERT_TRUE(import(millimetres().entity(
                           "MTEXT", {{8, "0"},
                                     {10, "0"},
                                     {20, "100"},
                                     {40, "3"},
                                     {71, "1"},
                                     {1, "first\\Psecond {\\fArial|b1;bold} \\S1^2;\\~%%d"}}))
                    .ok);
    const std::vector<Drawable*> all = drawables();
    ASSERT_EQ(all.size(), 2u);
    const auto& first = static_cast<const Text&>(*all[0]);
    const auto& second = static_cast<const Text&>(*all[1]);
    EXPECT_EQ(string_of(first), u"first");
    // The plain space in front of the fraction and the unbreakable one after it are told apart, so
    // a reader that turned \~ into an ordinary blank would fail here.
    EXPECT_EQ(string_of(second), u"second bold 1/2\u00A0\u00B0");
    // Attached at its top left: the first baseline a capital's height below the point, the
    // next five thirds of a height further down.
    EXPECT_NEAR(first.m_position.y, at(0, 97).y, 1.0);
    // Five thirds of the height 3 is 5 list units, positive because the second line is lower on
    // the page.
    EXPECT_NEAR(second.m_position.y - first.m_position.y, 5.0, 1.0);
}

// A turned MTEXT takes its angle once: group 50 in degrees, or the direction vector (which
// wins where both are given), whatever program wrote the file.
TEST_F(DxfImportTest, TurnedMultilineTextTakesItsAngleFromDegreesOrItsDirection) {
    struct Row {
        const char* name;
        DxfGroups turn;
        std::string comment;  // the first line of the file, as some writers put their name
        // Kept positive as in the drawing. The list's rotation has the opposite sign, so the check
        // adds the two and expects zero.
        double radians;       // up the page is towards smaller list y
    };
    // In the row where the direction wins, 50 asks for no turn and the vector (-1, 0) for a half
    // turn, so the two cannot be mistaken for each other. The row with a comment line has the same
    // angle as the first and must give the same result.
    const Row rows[] = {
        {"50 in degrees", {{50, "90"}}, "", kPi / 2},
        {"50 in degrees from a writer naming itself",
         {{50, "90"}},
         "999\ndxflib 2.0.4.8\n",
         kPi / 2},
        {"a half turn", {{50, "180.0"}}, "", kPi},
        {"direction vector", {{11, "0"}, {21, "1"}, {31, "0"}}, "", kPi / 2},
        {"direction wins over 50", {{50, "0"}, {11, "-1"}, {21, "0"}, {31, "0"}}, "", kPi},
        {"none", {}, "", 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DxfGroups body = {{8, "0"}, {10, "10"}, {20, "10"}, {40, "3"}, {71, "7"}, {1, "side"}};
        body.insert(body.end(), row.turn.begin(), row.turn.end());
        DisplayList fresh;
        // The comment goes ahead of the first section, where programs write their name, so it is
        // put before the finished text and not added as an entity.
        const dxf::ImportReport read =
            import_into(row.comment + millimetres().entity("MTEXT", body).str(), fresh);
        ASSERT_TRUE(read.ok) << read.error;
        Drawable* text = *DisplayListIterator(&fresh).begin();
        ASSERT_NE(text, nullptr);
        const double turned = static_cast<const Text&>(*text).m_rotation;
        // Reduced modulo a full turn, so that a half turn passes as either pi or -pi.
        EXPECT_NEAR(std::remainder(turned + row.radians, 2 * kPi), 0.0, 1e-9) << turned;
    }
}

// A drawing saved as binary DXF, with the group codes of R12 (one byte) or of R13 and later
// (two bytes), gives the list its text gives, to the byte.
TEST_F(DxfImportTest, BinaryDrawingsGiveTheListTheirTextGives) {
    // The entities are picked so that the values take several binary forms: strings, doubles for
    // coordinates, two bytes for 70 and 370, four for 90 and 420. The codes 370 and 420 do not fit
    // in one byte, so in the short form they also go through the 255 that announces a longer code.
    DxfText drawing = millimetres();
    drawing.variable("$LWDEFAULT", 370, "35");
    drawing.layer("RED", 1, 50);
    drawing.block("MARK", 0, 0, {{"CIRCLE", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "2"}}}});
    drawing.entity("LINE", line(0, 0, 100, 50, {{8, "RED"}, {420, "1193046"}}));
    drawing.entity("LWPOLYLINE", {{8, "0"},
                                  {90, "3"},
                                  {70, "1"},
                                  {10, "0"},
                                  {20, "0"},
                                  {42, "0.5"},
                                  {10, "10"},
                                  {20, "0"},
                                  {10, "10"},
                                  {20, "10"}});
    drawing.entity("INSERT", {{8, "RED"}, {2, "MARK"}, {10, "30"}, {20, "30"}, {41, "2"}});
    drawing.entity("TEXT", {{8, "0"}, {10, "5"}, {20, "5"}, {40, "2"}, {1, "caf\xC3\xA9"}});
    drawing.entity("HATCH", solid_triangle());
    // Imports into a fresh list and hands back the written bytes, which lets whole lists be
    // compared without looking into their drawables. The same importer and palette serve all three
    // calls, so what an earlier import left behind must not alter the bytes either.
    const auto written = [&](const std::string& file) {
        DisplayList target;
        const dxf::ImportReport read = import_into(file, target);
        EXPECT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.entities_drawn, 6);  // the insert's circle too
        std::vector<unsigned char> bytes;
        EXPECT_TRUE(write_list_to_memory(target, bytes,
                                         dxf::StreamSession(importer.palette()).callbacks()));
        return bytes;
    };
    const std::vector<unsigned char> from_text = written(drawing.str());
    // Two empty results would be equal as well, so the comparisons below say something only once
    // this holds.
    ASSERT_FALSE(from_text.empty());
    EXPECT_EQ(written(DxfText::binary(drawing.str())), from_text);
    EXPECT_EQ(written(DxfText::binary(drawing.str(), true)), from_text);

    // Where binary reading stops is a byte offset; the list stays as it was.
    const std::string binary = DxfText::binary(drawing.str());
    // The last pair is a code of two bytes and then "EOF" with its zero, six bytes in all. Taking
    // off three leaves the code and a lone "E", a string that never ends.
    const std::string cut = binary.substr(0, binary.size() - 3);
    DisplayList untouched;
    const dxf::ImportReport refused = import_into(cut, untouched);
    EXPECT_FALSE(refused.ok);
    // A binary file has no lines, so the line is 0 and the offset gives the place: the start of
    // the broken pair, not the byte at which the data ran out.
    EXPECT_EQ(refused.error_line, 0);
    // The last pair, (0, "EOF"), starts 6 bytes before the end.
    EXPECT_EQ(refused.error_offset, static_cast<long>(binary.size() - 6)) << refused.error;
    EXPECT_NE(refused.error.find("byte "), std::string::npos) << refused.error;
    EXPECT_EQ(*DisplayListIterator(&untouched).begin(), nullptr);
}

// Encodes each unit by itself, so it is meant for text without surrogate pairs, as in the rows of
// the test below. U+03B1 takes the middle branch and becomes CE B1; U+65E5 takes the last and
// becomes E6 97 A5.
std::string utf8_of(const std::u16string& text) {
    std::string out;
    for (const char16_t unit : text) {
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | unit >> 6);
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

// Strings of drawings before R2007 are in the code page of their $DWGCODEPAGE; from R2007 on
// they are UTF-8. Names are decoded as texts are.
TEST_F(DxfImportTest, StringsAreReadInTheCodePageOfTheirVersion) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> header;  // $ACADVER, $DWGCODEPAGE
        std::string value;
        std::u16string shown;
    };
    // The escape \U+ takes exactly four hexadecimal digits: in "\U+0414a" the final "a" is a
    // letter of the text, although it could be read as a fifth digit. In the R2007 row the bytes
    // D0 90 would be two letters in the named code page but are one in UTF-8, so the row shows
    // which of the two decides.
    const Row rows[] = {
        {"no code page: Windows Latin-1", {}, "caf\xE9", u"caf\u00E9"},
        {"Cyrillic", {{"$DWGCODEPAGE", "ANSI_1251"}}, "\xC0\xE1", u"\u0410\u0431"},
        {"Greek", {{"$DWGCODEPAGE", "ANSI_1253"}}, "\xE1", u"\u03B1"},
        {"Japanese", {{"$DWGCODEPAGE", "ANSI_932"}}, "\x93\xFA", u"\u65E5"},
        {"a code page not known: Windows Latin-1",
         {{"$DWGCODEPAGE", "KLINGON"}},
         "\xE9",
         u"\u00E9"},
        {"escapes beyond the code page", {}, "\\U+0414a", u"\u0414a"},
        {"R2007 is UTF-8 whatever its code page",
         {{"$ACADVER", "AC1021"}, {"$DWGCODEPAGE", "ANSI_1251"}},
         "\xD0\x90\\U+0431",
         u"\u0410\u0431"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DxfText drawing = millimetres();
        for (const auto& [name, value] : row.header) {
            // Each header variable has its own group code: the version is a string under 1, the
            // code page a name under 3.
            drawing.variable(name, name == "$ACADVER" ? 1 : 3, value);
        }
        // The layer's name is made of the same bytes as the text, so one row tests the decoding of
        // both. The entity names its layer in those raw bytes too, and must still find it.
        drawing.layer(row.value, 1);
        drawing.entity("TEXT", {{8, row.value}, {10, "0"}, {20, "0"}, {40, "2"}, {1, row.value}});
        DisplayList fresh;
        const dxf::ImportReport read = import_into(drawing.str(), fresh);
        ASSERT_TRUE(read.ok) << read.error;
        Drawable* text = *DisplayListIterator(&fresh).begin();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(string_of(static_cast<const Text&>(*text)), row.shown);
        // Drawn on its layer, whose name reads in UTF-8 as the text does.
        bool found = false;
        for (const dxf::Layer& layer : read.layers) {
            // Only a layer that shows something counts. A layer of the right name with no
            // drawables would mean that the text had been put on another one.
            found = found || (!layer.drawables.empty() && layer.name == utf8_of(row.shown));
        }
        EXPECT_TRUE(found);
    }
}

// The forms a text file comes in: a byte-order mark, line ends of any system, a writer's
// comment, blanks around codes and numbers.
TEST_F(DxfImportTest, TextFilesOfEveryLineEndReadAndOtherTextIsNamed) {
    const std::string sound = millimetres().entity("LINE", line(0, 0, 10, 10)).str();
    // Replaces each line feed by the given end and leaves the other characters alone, so the
    // variants differ in nothing but their line ends.
    const auto with_ends = [&](const std::string& end) {
        std::string text;
        for (const char c : sound) {
            text += c == '\n' ? end : std::string(1, c);
        }
        return text;
    };
    struct Read {
        const char* name;
        std::string text;
    };
    // The row with blanks is written out by hand, since the builder pads nothing. It also has
    // numbers in forms the builder does not write, such as " 0.0 " and "+1e1".
    const Read reads[] = {
        {"LF", sound},
        {"CR LF", with_ends("\r\n")},
        {"CR alone", with_ends("\r")},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + sound},
        {"a comment first", "999\nwritten by hand\n" + sound},
        {"blanks around codes and numbers",
         "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n "
         "0.0 \n 20\n0\n 11\n+1e1\n 21\n10\n  0\nENDSEC\n  "
         "0\nEOF\n"},
    };
    for (const Read& row : reads) {
        SCOPED_TRACE(row.name);
        DisplayList fresh;
        const dxf::ImportReport read = import_into(row.text, fresh);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.entities_drawn, 1);
    }
}

// No row sets a version or a code page, so the bytes decide: a value that is valid UTF-8 is read
// as such, and "caf\xE9 \x80", which is not, falls back to Windows Latin-1, where 0x80 is the euro
// sign.
TEST_F(DxfImportTest, TextValuesAreDecodedFromUtf8OrTheOlderCodePageAndTheirCodes) {
    struct Row {
        const char* name;
        std::string value;
        std::u16string shown;
    };
    // %%065 is a character by its decimal number, here "A", while %%u only switches underlining
    // and leaves no character behind. A character beyond sixteen bits gives a single question
    // mark, not one for each half of a surrogate pair.
    const Row rows[] = {
        {"UTF-8", "caf\xC3\xA9", u"caf\u00E9"},
        {"Windows Latin-1", "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
        {"escapes", "\\U+00E9%%d%%p%%c%%%", u"\u00E9\u00B0\u00B1\u2300%"},
        {"character number and switches", "%%065%%uB%%u", u"AB"},
        {"beyond sixteen bits", "\xF0\x9F\x98\x80", u"?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList fresh;
        ASSERT_TRUE(
            import_into(
                millimetres()
                    .entity("TEXT", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "2"}, {1, row.value}})
                    .str(),
                fresh)
                .ok);
        Drawable* text = *DisplayListIterator(&fresh).begin();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(string_of(static_cast<const Text&>(*text)), row.shown);
    }
}

TEST_F(DxfImportTest, ColoursResolveThroughLayersBlocksAndTrueColour) {
    DxfText drawing = millimetres();
    // The two ways for a layer not to show: HIDDEN has a negative colour, which means off, and
    // COLD has flag 1, which means frozen.
    drawing.layer("RED", 1).layer("BLUE", 5).layer("HIDDEN", -3).layer("COLD", 2, -3, 1);
    drawing.block("MARK", 0, 0,
                  {{"LINE", line(0, 0, 1, 0, {{8, "0"}, {62, "0"}})},  // BYBLOCK
                   {"LINE", line(0, 1, 1, 1, {{62, "256"}})},          // layer 0: insert's layer
                   {"LINE", line(0, 2, 1, 2, {{8, "RED"}, {62, "256"}})}});  // its own layer
    drawing.entity("LINE", line(0, 10, 1, 10, {{8, "RED"}}));
    drawing.entity("LINE", line(0, 11, 1, 11, {{8, "RED"}, {62, "5"}}));
    drawing.entity("LINE", line(0, 12, 1, 12, {{8, "RED"}, {62, "5"}, {420, "1193046"}}));
    drawing.entity("LINE", line(0, 13, 1, 13, {{8, "HIDDEN"}}));
    drawing.entity("LINE", line(0, 14, 1, 14, {{8, "COLD"}}));
    // The insert has a layer and a colour of its own that differ, BLUE and ACI 6, so it can be
    // seen which of the two each line of the block takes.
    drawing.entity("INSERT", {{8, "BLUE"}, {2, "MARK"}, {62, "6"}, {10, "20"}, {20, "0"}});
    ASSERT_TRUE(import(drawing).ok);
    std::vector<std::uint32_t> colors;
    // Goes through placed() because the block's lines sit in a nested list. They come after the
    // lines drawn directly, as the insert is the last entity.
    for (const Placed& shown : placed()) {
        colors.push_back(shown.drawable->color.rendition()->current_color().value);
    }
    const std::vector<std::uint32_t> expected = {
        OL_RGB32::from_rgb(255, 0, 0).value,         // BYLAYER on RED
        OL_RGB32::from_rgb(0, 0, 255).value,         // ACI 5
        OL_RGB32::from_rgb(0x12, 0x34, 0x56).value,  // true colour 0x123456 wins
        OL_RGB32::from_rgb(255, 0, 255).value,       // BYBLOCK: the insert's ACI 6
        OL_RGB32::from_rgb(0, 0, 255).value,         // layer 0 in a block: the insert's BLUE
        OL_RGB32::from_rgb(255, 0, 0).value,         // RED in the block stays RED
    };
    EXPECT_EQ(colors, expected);
    // Counted under the kind of the entity, once for the layer that is off and once for the frozen
    // one. Both leave no drawable behind, so the colours above have no gap for them.
    EXPECT_EQ(report.not_drawn.at("LINE: layer off or frozen"), 2);
    ASSERT_FALSE(report.layers.empty());
    for (const dxf::Layer& layer : report.layers) {
        if (layer.name == "HIDDEN" || layer.name == "COLD") {
            EXPECT_TRUE(layer.off) << layer.name;
            EXPECT_TRUE(layer.drawables.empty()) << layer.name;
        }
        if (layer.name == "RED") {
            // Its three lines, and what the insert shows of it.
            EXPECT_GE(layer.drawables.size(), 3u);
        }
    }
}

// Hidden drawables keep their place but are written visible, so the list is drawn as it is.
TEST_F(DxfImportTest, ALayerIsHiddenAndShownAgainThroughItsDrawables) {
    DxfText drawing = millimetres();
    drawing.layer("A", 1).layer("B", 5);
    drawing.entity("LINE", line(0, 0, 100, 0, {{8, "A"}}));
    drawing.entity("CIRCLE", {{8, "A"}, {10, "50"}, {20, "50"}, {40, "10"}});
    drawing.entity("LINE", line(0, 100, 100, 100, {{8, "B"}}));
    // The drawing is imported straight into a list with a view and a device, because the layers
    // point at the drawables of that very list. A copy made by writing and reading back would not
    // be reached by switching them.
    DisplayList shown({.world_bounds = {-100, -100, 100, 100},
                       .screen_bounds = {0, 0, 200, 200},
                       .draw_context = device.context()});
    dxf::ImportReport read = import_into(drawing.str(), shown);
    ASSERT_TRUE(read.ok);
    dxf::Layer* a = nullptr;
    for (dxf::Layer& layer : read.layers) {
        // Points into the report's own layers, so the report has to stay alive and unchanged while
        // the pointer is in use.
        a = layer.name == "A" ? &layer : a;
    }
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->drawables.size(), 2u);
    const auto calls = [&] {
        device.clear();
        shown.draw();
        return device.call_count();
    };
    // Both layers make three calls: two lines and a circle. With A hidden only B's line is left,
    // and showing A again brings back exactly the two.
    EXPECT_EQ(calls(), 3u);
    dxf::set_layer_visible(*a, false);
    EXPECT_EQ(calls(), 1u);
    dxf::set_layer_visible(*a, true);
    EXPECT_EQ(calls(), 3u);
}

TEST_F(DxfImportTest, LineWeightsResolveAndFollowTheView) {
    DxfText drawing = millimetres();
    drawing.variable("$LWDEFAULT", 370, "25");
    drawing.layer("THICK", 7, 70);
    // Weight -2 is BYBLOCK: the line has no width of its own and takes that of the insert which
    // shows it.
    drawing.block("B", 0, 0, {{"LINE", line(0, 0, 10, 0, {{370, "-2"}})}});
    drawing.entity("LINE", line(0, 0, 100, 0, {{8, "THICK"}}));                 // BYLAYER: 0.70
    drawing.entity("LINE", line(0, 10, 100, 10, {{8, "THICK"}, {370, "50"}}));  // 0.50
    drawing.entity("LINE", line(0, 20, 100, 20, {{370, "-3"}}));  // default: the thinnest
    drawing.entity("INSERT", {{8, "0"}, {2, "B"}, {370, "18"}, {10, "0"}, {20, "30"}});  // 0.18
    // Besides being a line without any weight, this one stretches the drawing to 100 by 100 mm.
    // That gives the ten pixels a millimetre on which all the expected widths rest.
    drawing.entity("LINE", line(0, 100, 100, 100));
    ASSERT_TRUE(import(drawing).ok);
    // 1000 device pixels over 100 mm: ten pixels a millimetre. Lines of the default weight,
    // whatever $LWDEFAULT says, are drawn as thin as the device draws, as CAD does while it
    // does not show weights.
    std::vector<int> widths;
    for (const record::RecordedCall& call : draw()) {
        if (call.action == record::Action::polyline) {
            widths.push_back(call.state.line_weight);
        }
    }
    // In the order of the file: 0.70 mm gives 7 pixels, 0.50 gives 5, the default gives 1, the
    // insert's 0.18 is 1.8 and rounds to 2, and the last line has the default again.
    EXPECT_EQ(widths, (std::vector<int>{7, 5, 1, 2, 1}));
}

TEST_F(DxfImportTest, InsertsArePlacedAtTheirScaleOffsetAndTurn) {
    DxfText drawing = millimetres();
    // The line starts at the block's base point (1, 1), so in each insert without an array its
    // start falls exactly on the insertion point. A base point that was ignored would show as a
    // shift of one, or of two at scale 2.
    drawing.block("ARROW", 1, 1, {{"LINE", line(1, 1, 11, 1)}});
    drawing.entity("INSERT",
                   {{8, "0"}, {2, "ARROW"}, {10, "100"}, {20, "0"}, {41, "2"}, {42, "2"}});
    drawing.entity("INSERT", {{8, "0"}, {2, "ARROW"}, {10, "0"}, {20, "100"}, {50, "90"}});
    drawing.entity("INSERT", {{8, "0"},
                              {2, "ARROW"},
                              {10, "0"},
                              {20, "0"},
                              {70, "3"},
                              {71, "2"},
                              {44, "20"},
                              {45, "30"}});
    drawing.entity("INSERT", {{8, "0"}, {2, "NOWHERE"}, {10, "0"}, {20, "0"}});
    ASSERT_TRUE(import(drawing).ok);
    // The block shows through nested instances where no turn is asked for, and is drawn into
    // the list where one is.
    std::vector<void*> top;
    for (Drawable* drawable : drawables()) {
        top.push_back(drawable->type());
    }
    // One instance for the scaled insert, one polyline for the turned one and six instances for
    // the array of three columns by two rows. The unknown block adds nothing.
    ASSERT_EQ(top.size(), 8u);
    EXPECT_EQ(top[0], &DrawableDisplayList::_drawable_type_dummy);
    EXPECT_EQ(top[1], &Polyline::_drawable_type_dummy);
    EXPECT_EQ(report.nested_lists, 1);
    // The scaled insert and the array share one list for the block, shown seven times: 1 + 6. The
    // turned insert is counted apart, as flattened.
    EXPECT_EQ(report.nested_instances, 7);
    EXPECT_EQ(report.flattened_inserts, 1);
    std::vector<std::pair<Point, Point>> ends;
    for (const Placed& shown : placed()) {
        const auto& polyline = static_cast<const Polyline&>(*shown.drawable);
        ends.push_back({shown.place(polyline.points[0]), shown.place(polyline.points[1])});
    }
    ASSERT_EQ(ends.size(), 8u);
    EXPECT_EQ(ends[0], std::make_pair(at(100, 0), at(120, 0)));  // scale 2 from the base point
    EXPECT_EQ(ends[1], std::make_pair(at(0, 100), at(0, 110)));  // turned a quarter
    EXPECT_EQ(ends[2], std::make_pair(at(0, 0), at(10, 0)));     // the array, row by row
    // Index 4 is the third column of the first row, two steps of 20 along, and index 5 begins the
    // second row, 30 up. Going column by column would put other cells at both places.
    EXPECT_EQ(ends[4], std::make_pair(at(40, 0), at(50, 0)));
    EXPECT_EQ(ends[5], std::make_pair(at(0, 30), at(10, 30)));
    EXPECT_EQ(report.not_drawn.at("INSERT: unknown block"), 1);
}

// A dimension is drawn as the block its writer made of it.
TEST_F(DxfImportTest, DimensionsShowTheirBlock) {
    DxfText drawing = millimetres();
    drawing.block("*D1", 0, 0, {{"LINE", line(0, 0, 40, 0)}, {"LINE", line(0, 0, 0, 5)}});
    // The points given here, such as 10/20 at (40, 5), describe what is measured. They are not an
    // insertion point: the lines of *D1 are expected at the block's own coordinates, without any
    // shift.
    drawing.entity("DIMENSION", {{8, "0"},
                                 {2, "*D1"},
                                 {10, "40"},
                                 {20, "5"},
                                 {70, "32"},
                                 {13, "0"},
                                 {23, "0"},
                                 {14, "40"},
                                 {24, "0"}});
    // Names no block in group 2, so there is nothing to show for it, and it is counted with its
    // reason instead.
    drawing.entity("DIMENSION", {{8, "0"}, {10, "0"}, {20, "0"}, {70, "32"}});
    ASSERT_TRUE(import(drawing).ok);
    std::vector<std::pair<Point, Point>> ends;
    for (const Placed& shown : placed()) {
        const auto& polyline = static_cast<const Polyline&>(*shown.drawable);
        ends.push_back({shown.place(polyline.points[0]), shown.place(polyline.points[1])});
    }
    EXPECT_EQ(ends,
              (std::vector<std::pair<Point, Point>>{{at(0, 0), at(40, 0)}, {at(0, 0), at(0, 5)}}));
    EXPECT_EQ(report.not_drawn.at("DIMENSION: dimension without its block"), 1);
}

TEST_F(DxfImportTest, WhatIsNotDrawnIsCountedByKindAndReason) {
    DxfText drawing = millimetres();
    drawing.layer("DASHED", 7, -3, 0, {});
    // The block inserts itself next to a line of its own. The inner insert is left out and
    // counted, while the line is still there to be drawn.
    drawing.block(
        "SELF", 0, 0,
        {{"INSERT", {{8, "0"}, {2, "SELF"}, {10, "1"}, {20, "1"}}}, {"LINE", line(0, 0, 1, 1)}});
    drawing.block("UNUSED", 0, 0, {{"CIRCLE", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "1"}}}});
    drawing.entity("INSERT", {{8, "0"}, {2, "SELF"}, {10, "0"}, {20, "0"}});
    // A block with nothing to draw is shown by nothing: no instance for the list to refuse.
    drawing.block("BARE", 0, 0,
                  {{"XLINE", {{8, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}}});
    // Two entries follow from this: the XLINE is not drawn because it stands in a block, and as
    // that leaves the block with nothing, the INSERT is counted as one of an empty block.
    drawing.entity("INSERT", {{8, "0"}, {2, "BARE"}, {10, "0"}, {20, "0"}});
    drawing.entity("XLINE", {{8, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}});
    drawing.entity("WIPEOUT", {{8, "0"}, {10, "0"}, {20, "0"}});
    // A line type neither the file defines nor any CAD program knows is drawn solid.
    drawing.entity("LINE", line(0, 0, 5, 5, {{6, "FENCELINE"}}));
    // Group 67 with value 1 puts the entity in paper space, which is left out whatever its layer
    // says.
    drawing.entity("LINE", line(0, 0, 5, 5, {{67, "1"}}));
    // A pattern a millionth of its size: more lines than anyone could see.
    drawing.entity("HATCH",
                   {{8, "0"},  {2, "ANSI31"},    {70, "0"},  {71, "0"}, {91, "1"}, {92, "2"},
                    {72, "0"}, {73, "1"},        {93, "3"},  {10, "0"}, {20, "0"}, {10, "10"},
                    {20, "0"}, {10, "0"},        {20, "10"}, {97, "0"}, {75, "0"}, {76, "1"},
                    {52, "0"}, {41, "0.000001"}, {77, "0"},  {78, "1"}, {98, "0"}});
    ASSERT_TRUE(import(drawing).ok);
    EXPECT_EQ(report.not_drawn.at("HATCH: pattern finer than a drawing shows"), 1);
    EXPECT_EQ(report.not_drawn.at("INSERT: block inserts itself"), 1);
    EXPECT_EQ(report.not_drawn.at("CIRCLE: in a block never inserted"), 1);
    EXPECT_EQ(report.not_drawn.at("WIPEOUT: no boundary"), 1);
    EXPECT_EQ(report.not_drawn.at("LINE: paper space"), 1);
    EXPECT_EQ(report.drawn_solid.at("FENCELINE"), 1);
    EXPECT_EQ(report.not_drawn.at("INSERT: empty block"), 1);
    EXPECT_EQ(report.not_drawn.at("XLINE: infinite line in a block"), 1);
    EXPECT_EQ(report.drawables_refused, 0);
    // Entities in blocks are read once each, however often the block is inserted: two in SELF, one
    // in UNUSED and one in BARE. The seven in the drawing itself bring the sum to 11.
    EXPECT_EQ(report.entities_read, 11);
}

TEST_F(DxfImportTest, ImportedListsWriteAndReadBackThroughAnotherImportersCallbacks) {
    DxfText drawing = millimetres();
    drawing.layer("W", 3, 50);
    drawing.entity("LINE", line(0, 0, 100, 50, {{8, "W"}}));
    drawing.entity("CIRCLE", {{8, "W"}, {10, "50"}, {20, "25"}, {40, "10"}});
    drawing.entity("POINT", {{8, "0"}, {10, "5"}, {20, "5"}});
    const DxfGroups hatch = solid_triangle();
    drawing.entity("HATCH", hatch);
    ASSERT_TRUE(import(drawing).ok);
    ASSERT_EQ(drawables().size(), 4u);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(
        write_list_to_memory(list, bytes, dxf::StreamSession(importer.palette()).callbacks()));

    // A second importer has a palette of its own, so the colours of the copy can only come from
    // the written bytes.
    dxf::Importer other;
    DisplayList copy;
    testing::expect_reads_back(bytes, other, copy);
    std::vector<void*> types;
    for (Drawable* drawable : DisplayListIterator(&copy)) {
        types.push_back(drawable->type());
        // The polygon of the solid hatch is left out of this check because it holds its colour
        // directly, without the palette.
        if (drawable->type() != &Polygon::_drawable_type_dummy) {
            EXPECT_TRUE(drawable->is_palettized());
        }
    }
    EXPECT_EQ(types,
              (std::vector<void*>{&Polyline::_drawable_type_dummy, &Ellipse::_drawable_type_dummy,
                                  &Dot::_drawable_type_dummy, &Polygon::_drawable_type_dummy}));
    // Without the importer's callbacks the palettized drawables cannot be written at all.
    std::vector<unsigned char> plain;
    EXPECT_FALSE(write_list_to_memory(list, plain));
}

// The little-endian words of a record.
std::vector<std::uint32_t> words_of(const std::vector<unsigned char>& bytes) {
    // The length is divided rounding down, so bytes left over at the end that do not fill a word
    // are not looked at.
    std::vector<std::uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Bytes are promoted to int before a shift, so the top one is converted to unsigned first:
        // shifting a value of 0x80 or more by 24 would reach the sign bit. The bytes 00 01 00 40
        // give 0x40000100.
        words[i] = static_cast<std::uint32_t>(bytes[4 * i]) | bytes[4 * i + 1] << 8 |
                   bytes[4 * i + 2] << 16 | static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
    }
    return words;
}

TEST_F(DxfImportTest, ABlockListIsWrittenOnceAndEveryInsertReopensShowingIt) {
    // The word that opens the record of a block instance in the written list. The second word
    // after it is 1 where the record brings the block's list along, which is the definition
    // counted below.
    constexpr std::uint32_t kInstanceTag = 0x40000100u;
    DxfText drawing = millimetres();
    drawing.block("INNER", 0, 0, {{"CIRCLE", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "2"}}}});
    drawing.block(
        "OUTER", 0, 0,
        {{"LINE", line(0, 0, 10, 0)}, {"INSERT", {{8, "0"}, {2, "INNER"}, {10, "5"}, {20, "5"}}}});
    for (int i = 0; i < 5; ++i) {
        drawing.entity("INSERT", {{8, "0"}, {2, "OUTER"}, {10, std::to_string(20 * i)}, {20, "0"}});
    }
    ASSERT_TRUE(import(drawing).ok);
    EXPECT_EQ(report.nested_lists, 2);
    // Five instances of OUTER in the drawing and one of INNER inside OUTER's list. That inner one
    // exists once, although it is seen five times.
    EXPECT_EQ(report.nested_instances, 6);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(
        write_list_to_memory(list, bytes, dxf::StreamSession(importer.palette()).callbacks()));
    const std::vector<std::uint32_t> words = words_of(bytes);
    int instances = 0;
    int definitions = 0;
    // Looks at every word without following the records, and stops two words early because i + 2
    // is read as well.
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        if (words[i] == kInstanceTag) {
            ++instances;
            definitions += words[i + 2] == 1 ? 1 : 0;
        }
    }
    EXPECT_EQ(instances, 6);
    // One definition each for INNER and OUTER. If every insert wrote its block again, the number
    // would grow with the inserts.
    EXPECT_EQ(definitions, 2);

    dxf::Importer other;
    DisplayList copy;
    testing::expect_reads_back(bytes, other, copy);
    // Every instance read shows one shared list.
    std::vector<const DisplayList*> shown;
    for (Drawable* drawable : DisplayListIterator(&copy)) {
        ASSERT_EQ(drawable->type(), &DrawableDisplayList::_drawable_type_dummy);
        shown.push_back(static_cast<const DrawableDisplayList&>(*drawable).display_list());
    }
    ASSERT_EQ(shown.size(), 5u);
    // Comparing pointers shows that the five instances read back share one list object, and not
    // five equal copies.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), shown.front()), 5);
    // A record naming a block list that was never written is refused.
    std::vector<unsigned char> broken = bytes;
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        if (words[i] == kInstanceTag && words[i + 2] == 1) {
            // The word is 1 and is stored with its low byte first, so clearing this one byte makes
            // it 0. The first definition then reads as a reference to a list that does not precede
            // it.
            broken[4 * (i + 2)] = 0;
            // Only the first definition is changed; one dangling reference is enough, and the rest
            // of the record stays as it was written.
            break;
        }
    }
    DisplayList refused;
    EXPECT_FALSE(read_list_from_memory(refused, broken.data(), broken.size(),
                                       dxf::StreamSession(other.palette()).callbacks()));
}

// --- Refused files --------------------------------------------------------------------

TEST_F(DxfImportTest, MalformedFilesAreRefusedWithTheLineWhereReadingStopped) {
    const std::string sound = millimetres().entity("LINE", line(0, 0, 1, 1)).str();
    struct Row {
        const char* name;
        std::string text;
        long line;
        const char* says;
        long offset = -1;
    };
    std::string cut = sound.substr(0, sound.find("ENTITIES") + 9);
    std::string no_value = cut + "0";
    std::string bad_code = sound;
    // Replaces the first line that holds only 10 and keeps both line feeds, so the lines before
    // and after keep their numbers.
    bad_code.replace(bad_code.find("\n10\n"), 4, "\nten\n");
    std::string long_value = cut + "0\nLINE\n8\n" + std::string(3000, 'x') + "\n0\nEOF\n";
    const std::u16string wide = u"0\nSECTION\n";
    // Takes the bytes as the machine stores them, two to a character, with no mark in front. One
    // row uses them so, and another puts the mark FF FE ahead.
    const std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    std::string escape = sound;
    escape.replace(escape.find("\n10\n"), 4, "\n\x1b[2J\n");
    std::string bad_number = sound;
    // Four characters past the match is the first digit of the value after the code. It becomes 1
    // and a capital letter O, so a reader that stopped at the first character it did not know
    // would take the value for 1.
    bad_number.replace(bad_number.find("\n10\n") + 4, 1, "1O");
    // For text the offset keeps its default of -1 and the line tells the place. For the binary row
    // the line is 0 and the offset is 22, the length of the opening marker, where the pair that
    // has no end begins.
    const Row rows[] = {
        {"empty", "", 0, "before its EOF marker"},
        {"cut after a section name", cut, 14, "before its EOF marker"},
        {"a code without its value", no_value, 15, "has no value"},
        {"a code that is no number", bad_code, 19, "is not a number"},
        {"a value longer than a line", long_value, 18, "longer than"},
        {"binary cut inside a string", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "junk", 0,
         "no end", 22},
        {"UTF-16", utf16, 1, "UTF-16"},
        {"UTF-16 with its mark", "\xFF\xFE" + utf16, 1, "UTF-16"},
        // Bytes of the file are quoted escaped, so that no terminal acts on them.
        {"a code with an escape sequence", escape, 19, "'\\x1b[2J'"},
        {"a number that is none", bad_number, 20, "'1O.000000' of group code 10 is not a number"},
        {"a pair before any entity", "10\n0\n" + sound, 1, "before the first group 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList untouched;
        const dxf::ImportReport refused = import_into(row.text, untouched);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error_line, row.line) << refused.error;
        EXPECT_EQ(refused.error_offset, row.offset) << refused.error;
        EXPECT_NE(refused.error.find(row.says), std::string::npos) << refused.error;
        // Checked for every row, though only one holds the raw escape byte: no message may carry
        // it.
        EXPECT_EQ(refused.error.find('\x1b'), std::string::npos);
        EXPECT_EQ(*DisplayListIterator(&untouched).begin(), nullptr);
    }
}

// These files are small but ask for vast amounts, by a count that is stated or by inserts that
// multiply. Each has to be refused from what it says, before memory or time is spent on it, and
// must leave its list empty.
TEST_F(DxfImportTest, CountsAndExpansionsBeyondWhatTheFileHoldsAreRefused) {
    struct Row {
        const char* name;
        std::string text;
    };
    DxfText grid = millimetres();
    grid.block("DOT", 0, 0, {{"POINT", {{8, "0"}, {10, "0"}, {20, "0"}}}});
    // 30000 columns by 30000 rows is 900 million instances of a block that holds a single point.
    grid.entity("INSERT", {{8, "0"},
                           {2, "DOT"},
                           {10, "0"},
                           {20, "0"},
                           {70, "30000"},
                           {71, "30000"},
                           {44, "1"},
                           {45, "1"}});
    // Ten blocks, each inserting the last ten times: ten to the tenth points.
    DxfText powers = millimetres();
    powers.block("P0", 0, 0, {{"POINT", {{8, "0"}, {10, "0"}, {20, "0"}}}});
    // Each level shows the one before it ten times, so P1 stands for 10 points, P2 for 100 and P10
    // for ten billion, although the file holds no more than about a hundred inserts. No single
    // count looks large, so only the product can show it.
    for (int level = 1; level <= 10; ++level) {
        std::vector<std::pair<std::string, DxfGroups>> inserts;
        for (int i = 0; i < 10; ++i) {
            inserts.push_back({"INSERT",
                               {{8, "0"},
                                {2, "P" + std::to_string(level - 1)},
                                {10, std::to_string(i)},
                                {20, "0"}}});
        }
        powers.block("P" + std::to_string(level), 0, 0, inserts);
    }
    powers.entity("INSERT", {{8, "0"}, {2, "P10"}, {10, "0"}, {20, "0"}});
    const Row rows[] = {
        {"lightweight polyline of a billion vertices",
         millimetres()
             .entity("LWPOLYLINE", {{8, "0"}, {90, "1000000000"}, {10, "0"}, {20, "0"}})
             .str()},
        {"negative count", millimetres().entity("LWPOLYLINE", {{8, "0"}, {90, "-5"}}).str()},
        {"spline of a billion knots",
         millimetres().entity("SPLINE", {{8, "0"}, {71, "3"}, {72, "999999999"}}).str()},
        {"hatch of a billion loops",
         millimetres()
             .entity("HATCH", {{8, "0"}, {2, "SOLID"}, {70, "1"}, {91, "999999999"}})
             .str()},
        {"insert array of 900 million", grid.str()},
        {"blocks multiplying to ten billion", powers.str()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList untouched;
        const dxf::ImportReport refused = import_into(row.text, untouched);
        EXPECT_FALSE(refused.ok);
        // The wording is left open here, because the rows fail for different reasons; it only
        // matters that a reason is given.
        EXPECT_FALSE(refused.error.empty());
        EXPECT_EQ(*DisplayListIterator(&untouched).begin(), nullptr);
    }
}

}  // namespace
}  // namespace DL
