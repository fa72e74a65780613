// The helpers the commands of dltool share.
#include "tool_support.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipse.h"
#include "dl/image.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/points.h"
#include "sample_drawing.h"

namespace dltool {

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

DL::DisplayListSetup sample_setup(DL::OL_Draw_Context* context) {
    DL::DisplayListSetup setup;
    setup.world_bounds = kSampleWorld;
    setup.screen_bounds = {0, 0, 1599, 1599};
    setup.draw_context = context;
    return setup;
}

const char* class_name(const void* type) {
    struct Name {
        const void* type;
        const char* name;
    };
    static const Name names[] = {
        {&DL::Dot::_drawable_type_dummy, "Dot"},
        {&DL::ColorizedDot::_drawable_type_dummy, "ColorizedDot"},
        {&DL::Polyline::_drawable_type_dummy, "Polyline"},
        {&DL::GouraudPolyline::_drawable_type_dummy, "GouraudPolyline"},
        {&DL::Polysegment::_drawable_type_dummy, "Polysegment"},
        {&DL::Polydot::_drawable_type_dummy, "Polydot"},
        {&DL::Polymarker::_drawable_type_dummy, "Polymarker"},
        {&DL::RowOfDots::_drawable_type_dummy, "RowOfDots"},
        {&DL::Polygon::_drawable_type_dummy, "Polygon"},
        {&DL::PolytriangleWithNoBorder::_drawable_type_dummy, "PolytriangleWithNoBorder"},
        {&DL::Polytriangle::_drawable_type_dummy, "Polytriangle"},
        {&DL::GouraudPolytriangle::_drawable_type_dummy, "GouraudPolytriangle"},
        {&DL::TexturedPolytriangle::_drawable_type_dummy, "TexturedPolytriangle"},
        {&DL::Ellipse::_drawable_type_dummy, "Ellipse"},
        {&DL::EllipticalArc::_drawable_type_dummy, "EllipticalArc"},
        {&DL::EllipticalPie::_drawable_type_dummy, "EllipticalPie"},
        {&DL::ColorizedEllipse::_drawable_type_dummy, "ColorizedEllipse"},
        {&DL::Image::_drawable_type_dummy, "Image"},
    };
    for (const Name& entry : names) {
        if (type == entry.type) {
            return entry.name;
        }
    }
    return "other";
}

bool read_list_file(const Arguments& arguments, DL::DisplayList& list, const std::string& path) {
    // Looked at before it is opened: opening a directory or a pipe for reading would fail late
    // or wait for a writer.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return arguments.fail(
            path + ": " + (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
    }
    if (S_ISDIR(status.st_mode)) {
        return arguments.fail(path + ": is a directory, not a display list file");
    }
    if (!S_ISREG(status.st_mode)) {
        return arguments.fail(path + ": is not a regular file");
    }
    const auto start = Clock::now();
    if (!DL::read_list_from_file(list, path)) {
        return arguments.fail(path + ": not a display list, or a damaged one");
    }
    std::fprintf(stderr, "Read %s in %.1f ms\n", path.c_str(), milliseconds_since(start));
    return true;
}

}  // namespace dltool
