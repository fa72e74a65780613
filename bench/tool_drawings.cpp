// The drawings the painting and viewer benchmarks measure.
#include "tool_drawings.h"

#include <cmath>
#include <cstdio>

#include "dl/list_io.h"
#include "sample_drawing.h"
#include "tool_support.h"

namespace bench {

std::unique_ptr<DL::DisplayList> sample_town(bool smoke) {
    auto list = std::make_unique<DL::DisplayList>();
    dltool::add_sample_drawing(*list, smoke ? 2'000 : 1'000'000);
    return list;
}

std::unique_ptr<DL::DisplayList> list_file_or_empty(const std::string& path, const char* program) {
    auto list = std::make_unique<DL::DisplayList>();
    // A failed read is only reported: the list is returned either way, so the caller gets a
    // non-null pointer and no error value.
    if (!DL::read_list_from_file(*list, path, dltool::stream_callbacks())) {
        std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
    }
    return list;
}

DL::Bounds centred_box(const DL::Bounds& e, double fraction) {
    // Each side shrinks by the square root so that the area shrinks by `fraction`: 0.01 gives 0.1,
    // and a side from 0 to 1000 becomes 450 to 550.
    const double scale = std::sqrt(fraction);
    // Widening one operand first makes the sums and differences here run in double, not in Coord's
    // own arithmetic.
    const double cx = (static_cast<double>(e.min.x) + e.max.x) / 2.0;
    const double cy = (static_cast<double>(e.min.y) + e.max.y) / 2.0;
    const double half_x = (static_cast<double>(e.max.x) - e.min.x) * scale / 2.0;
    const double half_y = (static_cast<double>(e.max.y) - e.min.y) * scale / 2.0;
    return {static_cast<DL::Coord>(cx - half_x), static_cast<DL::Coord>(cy - half_y),
            static_cast<DL::Coord>(cx + half_x), static_cast<DL::Coord>(cy + half_y)};
}

}  // namespace bench
