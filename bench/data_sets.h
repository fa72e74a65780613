// The data the benchmarks draw: two-point lines in clusters (C) or in random order (U), the
// town of the tool, and the query boxes of each view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/drawable.h"

namespace bench {

// C: clusters of 5 to 60 short lines, inserted cluster by cluster at random places of a world
// of +-2^30. U: the same lines in random order. T: the tool's town plan.
enum class DataSet { clusters, uniform, town };

const char* name_of(DataSet set);

struct Line {
    DL::Point from;
    DL::Point to;
    DL::Bounds box;
};

// The lines of C or U; the same seed gives the same lines, and U holds C's lines shuffled.
std::vector<Line> make_lines(DataSet set, std::size_t count);

// The world box of a data set.
DL::Bounds world_of(DataSet set);

// `count` boxes of `fraction` of the world's area each, at random places inside it.
std::vector<DL::Bounds> query_boxes(DataSet set, double fraction, std::size_t count);

// A drawable with the bounds it was added with.
struct Placed {
    DL::Drawable* drawable;
    DL::Bounds box;
};

// Everything a benchmark of one data set and size needs, built once and shared: the list (over
// the device it is given), and its drawables in insertion order for the peers.
struct Drawing {
    DataSet set;
    std::size_t size;
    std::vector<Line> lines;     // empty for the town
    std::vector<Placed> placed;  // every drawable of the list, in insertion order
    std::unique_ptr<DL::DisplayList> list;
};

// The list setup of a data set, drawing through `device` (null: a device that ignores calls).
DL::DisplayListSetup setup_for(DataSet set, DL::OL_Draw_Context* device,
                               DL::OlvaneHeap* heap = nullptr);

// Adds the lines to the list as polylines made on `heap` (null: the default heap); returns the
// drawables with their bounds when `placed` is given.
void add_lines(DL::DisplayList& list, const std::vector<Line>& lines, DL::OlvaneHeap* heap,
               std::vector<Placed>* placed);

std::unique_ptr<Drawing> make_drawing(DataSet set, std::size_t size, DL::OL_Draw_Context* device);

}  // namespace bench
