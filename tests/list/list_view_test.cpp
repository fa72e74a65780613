// Views of one list drawn at once on several threads, each through a device of its own: each
// draws what the list draws of its box, nested lists included, and leaves the list as it was.
#include "dl/list_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable_display_list.h"
#include "dl/ellipse.h"
#include "dl/group.h"
#include "dl/lines.h"
#include "dl/record/recording_device.h"
#include "dl/rendition.h"
#include "recorded_calls.h"

namespace DL {
namespace {

using record::RecordedCall;
using record::RecordingDevice;
using testing::expect_same_calls;

constexpr Coord kWorld = 100000;
constexpr int kBands = 4;

// A list of spread dots, lines and ellipses, and a small part shown at a dozen places, over a
// 1000 x 1000 device.
struct Town {
    Town()
        : list(DisplayListSetup{.world_bounds = {0, 0, kWorld - 1, kWorld - 1},
                                .screen_bounds = {0, 0, 999, 999},
                                .draw_context = device.context(),
                                .split_threshold = 8}),
          part(new DisplayList()) {
        std::mt19937 random(3);
        std::uniform_int_distribution<Coord> place(0, kWorld - 200);
        for (int i = 0; i < 3000; ++i) {
            const Point at(place(random), place(random));
            const Point to(at.x + 150, at.y + 40);
            switch (i % 3) {
                case 0:
                    list.add(new Dot(OL_RGB32::from_rgb(10, 20, 30), at),
                             Bounds(at.x, at.y, at.x, at.y));
                    break;
                case 1: {
                    const Point line[2] = {at, to};
                    list.add(new Polyline(OL_RGB32::from_rgb(40, 50, 60), 2, line),
                             Bounds(at.x, at.y, to.x, to.y));
                    break;
                }
                default:
                    list.add(new Ellipse(&list, OL_RGB32::from_rgb(70, 80, 90), at, 90, 60, 0.0f),
                             Bounds(at.x - 90, at.y - 60, at.x + 90, at.y + 60));
                    break;
            }
        }
        const Point square[2] = {{0, 0}, {40, 40}};
        part->add(new Polyline(OL_RGB32::from_rgb(1, 2, 3), 2, square), Bounds(0, 0, 40, 40));
        part->add(new Dot(OL_RGB32::from_rgb(4, 5, 6), Point(20, 0)), Bounds(20, 0, 20, 0));
        shape = std::make_unique<DrawableDisplayList>(nullptr, part, nullptr);
        for (int i = 0; i < 12; ++i) {
            DrawableDisplayList* shown =
                shape->make_instance({10.0, 10.0}, {8000.0 * i + 500.0, 7000.0 * (i % 5) + 9000.0});
            EXPECT_NE(shown, nullptr);
            EXPECT_NE(list.add(shown, shown->display_bounds()), nullptr);
        }
    }

    // The world box of band `band` of kBands across the world.
    static Bounds band_box(int band) {
        return {0, kWorld / kBands * band, kWorld - 1, kWorld / kBands * (band + 1) - 1};
    }

    RecordingDevice device;
    DisplayList list;
    DisplayList* part;  // shared by its instances
    std::unique_ptr<DrawableDisplayList> shape;
};

TEST(ListViewTest, ViewsDrawingAtOnceEachDrawWhatTheListDrawsOfTheirBox) {
    Town town;
    std::vector<std::vector<RecordedCall>> expected;
    for (int band = 0; band < kBands; ++band) {
        town.device.clear();
        town.list.draw(Town::band_box(band));
        expected.push_back(town.device.calls());
        ASSERT_FALSE(expected.back().empty());
    }
    bool nested_drawn = false;
    for (const std::vector<RecordedCall>& calls : expected) {
        for (const std::string& line : record::sorted_lines(calls)) {
            nested_drawn = nested_drawn || line.find("color=#010203") != std::string::npos;
        }
    }
    ASSERT_TRUE(nested_drawn) << "the bands show the nested part";
    const std::size_t index_bytes = town.list.root_group()->child_index_bytes();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<RecordingDevice>> devices;
        std::vector<std::thread> threads;
        for (int band = 0; band < kBands; ++band) {
            devices.push_back(std::make_unique<RecordingDevice>());
            threads.emplace_back([&town, band, device = devices.back().get()] {
                ListView view(town.list, device->context(), nullptr);
                view.draw(Town::band_box(band));
                view.draw(Town::band_box(band));
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int band = 0; band < kBands; ++band) {
            SCOPED_TRACE(band);
            std::vector<RecordedCall> twice = expected[band];
            twice.insert(twice.end(), expected[band].begin(), expected[band].end());
            expect_same_calls(devices[band]->calls(), twice);
        }
    }
    EXPECT_EQ(town.list.root_group()->child_index_bytes(), index_bytes)
        << "views neither build nor change the index of the root's children";
}

TEST(ListViewTest, AViewDrawsThroughItsOwnRenditionAndLeavesTheListsAsItWas) {
    Town town;
    const OL_RGB32 own = town.list.rendition()->current_color();
    RecordingDevice other;
    ListView view(town.list, other.context(), nullptr);
    view.rendition()->set_line_weight(7, true);
    view.draw(Town::band_box(1));
    EXPECT_EQ(town.list.rendition()->line_weight(), 1);
    EXPECT_EQ(town.list.rendition()->current_color(), own);
    EXPECT_EQ(town.list.draw_context(), town.device.context());
    EXPECT_TRUE(town.device.calls().empty()) << "the list's own device was not drawn through";
    bool through_the_view = false;
    for (const RecordedCall& call : other.calls()) {
        through_the_view =
            through_the_view || (call.rendition == view.rendition() && call.state.line_weight == 7);
    }
    EXPECT_TRUE(through_the_view);
}

}  // namespace
}  // namespace DL
