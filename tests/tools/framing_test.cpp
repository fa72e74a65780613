// A whole drawing is framed by what it draws, with the same margin whether the tool reads the
// DXF drawing or the list file made from it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "arguments.h"
#include "dl/display_list.h"
#include "dl/ellipse.h"
#include "framing.h"
#include "painting.h"
#include "tool_support.h"
#if defined(DLTOOL_HAVE_DXF)
#include "dxf_commands.h"
#include "dxf_text.h"
#endif

namespace dltool {
namespace {

TEST(Framing, AnArcIsFramedByItsPointsNotByItsWholeEllipse) {
    // Regression: an arc was framed by the square of its whole ellipse, so a drawing with an
    // arc of a large circle was shown off-centre.
    constexpr float kQuarter = 1.5707964f;
    DL::DisplayList list;
    ASSERT_NE(list.add(new DL::EllipticalArc(&list, DL::OL_RGB32{1}, DL::Point(0, 0), 1000, 1000,
                                             0.0f, 0.0f, kQuarter)),
              nullptr);
    const DL::Bounds extents = drawn_extents(list);
    // A quarter of the circle: one quadrant, a thousand units on each side.
    EXPECT_EQ(extents.max.x - extents.min.x, 1000) << extents.min.x << ".." << extents.max.x;
    EXPECT_EQ(extents.max.y - extents.min.y, 1000) << extents.min.y << ".." << extents.max.y;
    EXPECT_TRUE(extents.min.x == 0 || extents.max.x == 0);
    EXPECT_TRUE(extents.min.y == 0 || extents.max.y == 0);

    const DL::Bounds framed = with_frame_margin(extents);
    EXPECT_EQ(framed.max.x - framed.min.x, 1040);
}

#if defined(DLTOOL_HAVE_DXF)

TEST(Framing, ADrawingAndItsListFileAreFramedAlike) {
    // A part 4 m wide with an arc of a circle of 2 m radius over its top.
    DL::testing::DxfText drawing;
    drawing.variable("$INSUNITS", 70, "6");  // metres
    drawing.entity("LINE", {{8, "0"}, {10, "0"}, {20, "0"}, {11, "4"}, {21, "0"}});
    drawing.entity("ARC", {{8, "0"}, {10, "2"}, {20, "0"}, {40, "2"}, {50, "0"}, {51, "180"}});
    const std::string dxf_path = ::testing::TempDir() + "framing-part.dxf";
    const std::string list_path = ::testing::TempDir() + "framing-part.dl";
    {
        std::ofstream out(dxf_path);
        out << drawing.str();
    }
    const Arguments arguments("render", "FILE OUT", {});
    DL::DisplayList imported;
    ViewRequest from_drawing;
    ASSERT_TRUE(read_drawing(arguments, imported, dxf_path, &from_drawing));
    ASSERT_TRUE(from_drawing.has_box);
    ASSERT_TRUE(write_list_file(arguments, imported, list_path));

    DL::DisplayList read;
    ASSERT_TRUE(read_list_file(arguments, read, list_path));
    show_view(imported, from_drawing);
    show_view(read, ViewRequest{});
    const DL::Bounds a = imported.world_bounds();
    const DL::Bounds b = read.world_bounds();
    // The importer flattens arcs its own way; the frames agree to a thousandth of their width.
    const double tolerance = 0.001 * (a.max.x - a.min.x);
    EXPECT_NEAR(a.min.x, b.min.x, tolerance);
    EXPECT_NEAR(a.max.x, b.max.x, tolerance);
    EXPECT_NEAR(a.min.y, b.min.y, tolerance);
    EXPECT_NEAR(a.max.y, b.max.y, tolerance);
}

#endif

}  // namespace
}  // namespace dltool
