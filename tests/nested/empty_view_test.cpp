// A nested list shown within an empty or inverted content box shows nothing.
#include <gtest/gtest.h>

#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable_display_list.h"
#include "dl/record/recording_device.h"

namespace DL {
namespace {

// Tells what push_transform answered.
class TransformProbe : public DrawableDisplayList {
public:
    using DrawableDisplayList::DrawableDisplayList;
    bool push_transform(DisplayList& list, BoundsTemplate<Coord>& screen) override {
        ++pushed;
        answered = DrawableDisplayList::push_transform(list, screen);
        return answered;
    }
    int pushed = 0;
    bool answered = true;
};

TEST(EmptyNestedView, AnEmptyOrInvertedContentBoxDrawsNothing) {
    // Regression: ordering the device corners of the content box ordered an inverted box too, so
    // the nested list drew through a view it was never given.
    struct Row {
        const char* name;
        Bounds content;
    };
    const Row rows[] = {
        {"inverted in both axes", {500, 500, 100, 100}},
        {"inverted in x", {500, 100, 100, 500}},
        {"inverted in y", {100, 500, 500, 100}},
        {"the empty box", Bounds::empty()},
    };
    record::RecordingDevice device;
    DisplayList container({.world_bounds = {0, 0, 1000, 1000},
                           .screen_bounds = {0, 0, 100, 100},
                           .draw_context = device.context()});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* nested = new DisplayList();
        ASSERT_NE(nested->add(new Dot(OL_RGB32{7}, Point(300, 300)), Bounds(300, 300, 300, 300)),
                  nullptr);
        TransformProbe probe(nullptr, nested, &row.content);
        for (const bool clipped : {false, true}) {
            device.clear();
            probe.pushed = 0;
            if (clipped) {
                probe.draw_clipped(container);
            } else {
                probe.draw_unclipped(container);
            }
            EXPECT_EQ(probe.pushed, 1);
            EXPECT_FALSE(probe.answered);
            EXPECT_TRUE(device.calls().empty());
        }
    }
}

}  // namespace
}  // namespace DL
