// The clip a nested list draws under: its own and its container's together, and its own given
// back once it is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable_display_list.h"
#include "dl/group.h"
#include "dl/record/recording_device.h"
#include "dl/rendition.h"

namespace DL {
namespace {

using DevicePoint = std::pair<int, int>;
using Clip = OL_Ref<OL_Contour_Set>;

constexpr OL_RGB32 kInk{0x00224466u};
constexpr OL_Device_Rectangle kWholeDevice{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};

// A device square (or any polygon) as a complex clip.
Clip polygon(std::vector<OL_Point> points) {
    return Clip::adopt(OL_Contour_Set::create({std::move(points)}));
}

Clip rectangle(float x0, float y0, float x1, float y1) {
    return polygon({{x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}});
}

// The clip rectangle the nested list's rendition holds whenever one of its drawables is asked
// whether to draw.
class ClipWitness : public Extra_Drawable_Info {
public:
    explicit ClipWitness(DisplayList& nested) : m_nested(nested) {}
    bool should_draw() override {
        seen.push_back(m_nested.rendition()->clip_rectangle());
        return true;
    }
    std::vector<OL_Device_Rectangle> seen;

private:
    DisplayList& m_nested;
};

// The container maps world (0, 0)-(1000, 1000) onto device (0, 0)-(100, 100) of a device that
// cannot clip, so the nested list's traversal alone keeps out what a clip excludes. The nested
// list, shown at scale 1, holds dots at device (10, 10), (40, 40) and (90, 90), each in a group
// of its own.
class NestedClipTest : public ::testing::Test {
protected:
    NestedClipTest() {
        for (const Coord at : {100, 400, 900}) {
            auto* dot = new Dot(kInk, Point(at, at));
            dot->set_drawable_info(&witness);
            EXPECT_NE(nested->add(dot, Bounds(at, at, at, at)), nullptr);
        }
        nested->root_group()->close();
        auto* shown = new DrawableDisplayList(nullptr, nested, nullptr);
        EXPECT_NE(container.add(shown, shown->display_bounds()), nullptr);
    }
    ~NestedClipTest() override {
        // The drawables' info must outlive them.
        container.root_group()->remove_all();
    }

    std::vector<DevicePoint> drawn() {
        device.clear();
        witness.seen.clear();
        container.draw();
        std::vector<DevicePoint> points;
        for (const record::RecordedCall& call : device.calls()) {
            points.emplace_back(call.points.at(0).x, call.points.at(0).y);
        }
        std::sort(points.begin(), points.end());
        return points;
    }

    record::RecordingDevice device{{.supports_complex_clip = false}};
    DisplayList container{{.world_bounds = {0, 0, 1000, 1000},
                           .screen_bounds = {0, 0, 100, 100},
                           .draw_context = device.context()}};
    DisplayList* nested = new DisplayList({.split_threshold = 1});  // the drawable owns it
    ClipWitness witness{*nested};
};

TEST_F(NestedClipTest, TheNestedListDrawsInsideBothItsOwnComplexClipAndTheContainers) {
    // Regression: the container's clip replaced the nested list's own, so a nested list with a
    // clip of its own drew the groups that clip excludes, and kept the container's afterwards.
    // The clips are tall rectangles and a triangle: a clip close to a circle would be left to
    // the device, which here cannot clip.
    struct Row {
        const char* name;
        Clip own;
        Clip container;  // null: the container has none; kSame: the nested list's own
        std::vector<DevicePoint> expected;
    };
    const Clip kSame = rectangle(0, 0, 1, 1);
    const Row rows[] = {
        {"its own clip alone", rectangle(0, 0, 50, 100), {}, {{10, 10}, {40, 40}}},
        {"the container's alone", {}, rectangle(30, 0, 100, 100), {{40, 40}, {90, 90}}},
        {"both: only what lies in each",
         rectangle(0, 0, 50, 100),
         rectangle(30, 0, 100, 100),
         {{40, 40}}},
        {"both, the container's a triangle",
         rectangle(0, 0, 100, 100),
         polygon({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}),
         {{10, 10}, {40, 40}}},
        {"the same clip on both", rectangle(0, 0, 50, 100), kSame, {{10, 10}, {40, 40}}},
        {"clips that do not meet", rectangle(0, 0, 20, 100), rectangle(30, 0, 100, 100), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        nested->rendition()->set_complex_clip(row.own.get(), false);
        container.rendition()->set_complex_clip(
            row.container.get() == kSame.get() ? row.own.get() : row.container.get(), false);
        EXPECT_EQ(drawn(), row.expected);
        EXPECT_EQ(nested->rendition()->complex_clip(), row.own.get()) << "its own given back";
    }
}

TEST_F(NestedClipTest, TheNestedListDrawsInsideTheCommonPartOfBothClipRectangles) {
    const OL_Device_Rectangle own{0, 60, 5, 95};
    const OL_Device_Rectangle container_rectangle{20, 100, 0, 50};
    nested->rendition()->set_clip_rectangle(own, false);
    container.rendition()->set_clip_rectangle(container_rectangle, false);
    drawn();
    ASSERT_FALSE(witness.seen.empty());
    for (const OL_Device_Rectangle& seen : witness.seen) {
        EXPECT_EQ(seen, (OL_Device_Rectangle{20, 60, 5, 50}));
    }
    EXPECT_EQ(nested->rendition()->clip_rectangle(), own) << "its own given back";
    EXPECT_EQ(container.rendition()->clip_rectangle(), container_rectangle);

    // Rectangles that do not meet show nothing of the nested list.
    container.rendition()->set_clip_rectangle({70, 100, 0, 100}, false);
    EXPECT_TRUE(drawn().empty());
    EXPECT_TRUE(witness.seen.empty());
    EXPECT_EQ(nested->rendition()->clip_rectangle(), own);

    nested->rendition()->set_clip_rectangle(kWholeDevice, false);
    container.rendition()->set_clip_rectangle(kWholeDevice, false);
    EXPECT_EQ(drawn(), (std::vector<DevicePoint>{{10, 10}, {40, 40}, {90, 90}}));
}

}  // namespace
}  // namespace DL
