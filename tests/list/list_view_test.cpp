// Views of one list drawn at once on several threads, each through a device of its own: each
// draws what the list draws of its box, nested lists included, and leaves the list as it was.
#include "dl/list_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dl/contour_set.h"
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

// Coordinates in these tests run from 0 to kWorld - 1. It divides evenly by kBands, so the bands
// cover the world without a remainder: 100000 / 4 gives 25000 rows to a band.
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
        // The upper limit leaves room for the lines: a start at 99800 ends at 99950 in x and 99840
        // in y, still below the world's last coordinate, 99999.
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
                    // With no rotation the ellipse's box is its centre plus and minus the two
                    // radii, 90 across and 60 down.
                    list.add(new Ellipse(&list, OL_RGB32::from_rgb(70, 80, 90), at, 90, 60, 0.0f),
                             Bounds(at.x - 90, at.y - 60, at.x + 90, at.y + 60));
                    break;
            }
        }
        const Point square[2] = {{0, 0}, {40, 40}};
        part->add(new Polyline(OL_RGB32::from_rgb(1, 2, 3), 2, square), Bounds(0, 0, 40, 40));
        part->add(new Dot(OL_RGB32::from_rgb(4, 5, 6), Point(20, 0)), Bounds(20, 0, 20, 0));
        // The shape serves as the pattern for the inserts below: make_instance gives a new
        // drawable with its own scale and offset that shows the same part.
        shape = std::make_unique<DrawableDisplayList>(nullptr, part, nullptr);
        for (int i = 0; i < 12; ++i) {
            DrawableDisplayList* shown =
                shape->make_instance({10.0, 10.0}, {8000.0 * i + 500.0, 7000.0 * (i % 5) + 9000.0});
            // Expectations that don't return are used here because googletest's ASSERT macros
            // can't be used in a constructor.
            EXPECT_NE(shown, nullptr);
            EXPECT_NE(list.add(shown, shown->display_bounds()), nullptr);
        }
    }

    // The world box of band `band` of kBands across the world.
    static Bounds band_box(int band) {
        // Boxes include their maximum, hence the - 1: band 1 is y 25000 to 49999 and band 2 starts
        // at 50000, so no row belongs to two bands.
        return {0, kWorld / kBands * band, kWorld - 1, kWorld / kBands * (band + 1) - 1};
    }

    // Declared before the list because members are built in declaration order and the list's setup
    // takes this device's context. It is also destroyed after the list.
    RecordingDevice device;
    DisplayList list;
    DisplayList* part;  // shared by its instances
    // Destroyed before the list, whose inserts were made from it and remain in the tree until the
    // list goes.
    std::unique_ptr<DrawableDisplayList> shape;
};

// The list's own drawing, done one band at a time on this thread, is the reference. Then four
// threads draw the same bands through views at once, for three rounds, and each recording must
// match its band's reference.
TEST(ListViewTest, ViewsDrawingAtOnceEachDrawWhatTheListDrawsOfTheirBox) {
    Town town;
    std::vector<std::vector<RecordedCall>> expected;
    for (int band = 0; band < kBands; ++band) {
        // Without clearing, the recording would still hold the earlier bands' calls and the
        // reference for this band would be too long.
        town.device.clear();
        town.list.draw(Town::band_box(band));
        expected.push_back(town.device.calls());
        ASSERT_FALSE(expected.back().empty());
    }
    // The colour #010203 is used by the nested part's line and nothing else in this list, so
    // finding it proves that the comparison below covers nested drawing. One band showing it is
    // enough.
    bool nested_drawn = false;
    for (const std::vector<RecordedCall>& calls : expected) {
        for (const std::string& line : record::sorted_lines(calls)) {
            nested_drawn = nested_drawn || line.find("color=#010203") != std::string::npos;
        }
    }
    ASSERT_TRUE(nested_drawn) << "the bands show the nested part";
    // Read after the list has drawn all the bands, so anything those draws built is already
    // counted and a later difference can come only from the views.
    const std::size_t index_bytes = town.list.root_group()->child_index_bytes();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<RecordingDevice>> devices;
        std::vector<std::thread> threads;
        for (int band = 0; band < kBands; ++band) {
            devices.push_back(std::make_unique<RecordingDevice>());
            // The band and the device pointer are captured by value, since the loop variable
            // changes while the thread runs. Growing the vector moves the unique_ptrs but not the
            // devices they own, so the pointer stays good.
            threads.emplace_back([&town, band, device = devices.back().get()] {
                ListView view(town.list, device->context(), nullptr);
                // One view draws its band twice; the second pass must repeat the first, which
                // shows that a view carries nothing over from one draw to the next that alters the
                // output.
                view.draw(Town::band_box(band));
                view.draw(Town::band_box(band));
            });
        }
        // The recordings may be read only once their threads have ended, and the town must outlive
        // the threads that refer to it.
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

// An insert with a view protocol of its own, which views still go through.
class ClientInsert : public DrawableDisplayList {
public:
    using DrawableDisplayList::DrawableDisplayList;
    bool push_view(DisplayList& list) override {
        // Views on several threads may get here together, so the count is atomic. Relaxed order is
        // enough because the total is read after the threads are joined.
        s_pushes.fetch_add(1, std::memory_order_relaxed);
        return DrawableDisplayList::push_view(list);
    }
    static inline std::atomic<int> s_pushes{0};
};

// What drawing sets on a nested list, to tell that views leave it alone.
struct NestedState {
    explicit NestedState(DisplayList& list)
        : world(list.world_bounds()),
          screen(list.screen_bounds()),
          scale(list.screen_scale()),
          offset(list.screen_offset()),
          context(list.draw_context()),
          clip(list.rendition()->clip_rectangle()),
          complex_clip(list.rendition()->complex_clip()) {}
    // Compares member by member. The context and the complex clip are compared as pointers, so
    // this notices a clip being replaced, not a change inside the same contour set.
    bool operator==(const NestedState&) const = default;

    Bounds world;
    BoundsTemplate<Coord> screen;
    PointTemplate<double> scale;
    PointTemplate<double> offset;
    OL_Draw_Context* context;
    OL_Device_Rectangle clip;
    const OL_Contour_Set* complex_clip;
};

// A list of hundreds of inserts of three blocks: one plain, one under a clip of its own, one
// holding an insert of the first; some mirrored; all under the list's triangular clip. A fourth
// block, a copy of the first, is shown by inserts of a client class.
struct Blocks {
    Blocks()
        : list(DisplayListSetup{.world_bounds = {0, 0, kWorld - 1, kWorld - 1},
                                .screen_bounds = {0, 0, 999, 999},
                                .draw_context = device.context(),
                                .split_threshold = 8}) {
        for (DisplayList*& block : blocks) {
            block = new DisplayList();
        }
        const Point square[2] = {{0, 0}, {40, 40}};
        // Blocks 0 and 3 have the same content but are separate lists, so what the client inserts
        // do to block 3 can't show up in the state of block 0.
        for (DisplayList* plain : {blocks[0], blocks[3]}) {
            plain->add(new Polyline(OL_RGB32::from_rgb(1, 2, 3), 2, square), Bounds(0, 0, 40, 40));
            plain->add(new Dot(OL_RGB32::from_rgb(4, 5, 6), Point(20, 0)), Bounds(20, 0, 20, 0));
        }
        blocks[1]->add(
            new Ellipse(blocks[1], OL_RGB32::from_rgb(7, 8, 9), Point(30, 30), 30, 20, 0.5f),
            Bounds(0, 10, 60, 50));
        blocks[1]->rendition()->set_clip_rectangle({0, 700, 100, 999}, false);
        // A device that cannot clip to a triangle leaves it to the traversal, which keeps out of
        // what it draws of the blocks what neither the list's clip nor a block's own holds.
        m_triangle = OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(
            {{{0.0f, 0.0f, 0.0f}, {999.0f, 0.0f, 0.0f}, {0.0f, 999.0f, 0.0f}}}));
        // The triangle is half of the 1000 x 1000 screen, cut along x + y = 999: the point (400,
        // 500) is inside it and (600, 500) is outside.
        list.rendition()->set_complex_clip(m_triangle.get(), false);
        blocks[2]->add(new Dot(OL_RGB32::from_rgb(10, 11, 12), Point(5, 5)), Bounds(5, 5, 5, 5));
        // A pattern on the stack: it ends with the constructor, while the insert made from it
        // stays in block 2. At scale 0.5 and offset 10, block 0's square covers 10 to 30 there.
        DrawableDisplayList inner(nullptr, blocks[0], nullptr);
        DrawableDisplayList* within = inner.make_instance({0.5, 0.5}, {10.0, 10.0});
        EXPECT_NE(blocks[2]->add(within, within->display_bounds()), nullptr);
        DrawableDisplayList* shapes[3];
        for (int b = 0; b < 3; ++b) {
            shapes[b] = new DrawableDisplayList(nullptr, blocks[b], nullptr);
        }
        std::mt19937 random(5);
        std::uniform_int_distribution<Coord> place(3000, kWorld - 3000);
        // A negative factor mirrors along its axis. Block, scale and the sign of y go by i % 3, i
        // % 4 and i % 5, so all 60 combinations come up, ten times each in 600 inserts. For
        // example, i = 0 gives (20, -20) and i = 5 gives (-50, 50).
        const double scales[] = {20.0, -50.0, 120.0, -20.0};
        for (int i = 0; i < 600; ++i) {
            const double scale = scales[i % 4];
            DrawableDisplayList* shown = shapes[i % 3]->make_instance(
                {scale, i % 5 ? scale : -scale}, {double(place(random)), double(place(random))});
            EXPECT_NE(shown, nullptr);
            EXPECT_NE(list.add(shown, shown->display_bounds()), nullptr);
        }
        for (int i = 0; i < 8; ++i) {
            auto* client = new ClientInsert(nullptr, blocks[3], nullptr);
            client->set_scale({60.0, 60.0});
            // At scale 60 the square runs from y 50000 to 52400, which places all eight client
            // inserts in band 2.
            client->set_offset({12000.0 * i + 2000.0, 50000.0});
            EXPECT_NE(list.add(client, client->display_bounds()), nullptr);
        }
        for (DrawableDisplayList* shape : shapes) {
            delete shape;  // the inserts keep the blocks
        }
    }

    std::vector<NestedState> nested_states() {
        return {NestedState(*blocks[0]), NestedState(*blocks[1]), NestedState(*blocks[2]),
                NestedState(*blocks[3])};
    }

    RecordingDevice device;
    DisplayList list;
    DisplayList* blocks[4];

private:
    OL_Ref<OL_Contour_Set> m_triangle;
};

// Works like the test above with far more nesting and clipping, and also compares the nested
// lists' state from before and after the views drew.
TEST(ListViewTest, ViewsDrawManyNestedListsAtOnceAsTheListDoesAndLeaveThemAsTheyWere) {
    Blocks blocks;
    std::vector<std::vector<RecordedCall>> expected;
    for (int band = 0; band < kBands; ++band) {
        blocks.device.clear();
        blocks.list.draw(Town::band_box(band));
        expected.push_back(blocks.device.calls());
    }
    // One colour for each kind of content: the square of blocks 0 and 3, block 1's ellipse and
    // block 2's dot. A block that was never drawn would make the comparison below say nothing
    // about it.
    for (const char* colour : {"color=#010203", "color=#070809", "color=#0a0b0c"}) {
        bool drawn = false;
        for (const std::vector<RecordedCall>& calls : expected) {
            for (const std::string& line : record::sorted_lines(calls)) {
                drawn = drawn || line.find(colour) != std::string::npos;
            }
        }
        EXPECT_TRUE(drawn) << colour << " is drawn in some band";
    }
    // Taken after the list's own draws, since those may set things on the nested lists too; what
    // they left is the baseline for the views.
    const std::vector<NestedState> before = blocks.nested_states();
    // The counter is static and the list's own draws above may have raised it, so it restarts here
    // to count the views' pushes alone.
    ClientInsert::s_pushes = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<RecordingDevice>> devices;
        std::vector<std::thread> threads;
        for (int band = 0; band < kBands; ++band) {
            devices.push_back(std::make_unique<RecordingDevice>());
            threads.emplace_back([&blocks, band, device = devices.back().get()] {
                ListView view(blocks.list, device->context(), nullptr);
                view.draw(Town::band_box(band));
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int band = 0; band < kBands; ++band) {
            SCOPED_TRACE(band);
            expect_same_calls(devices[band]->calls(), expected[band]);
        }
    }
    EXPECT_GT(ClientInsert::s_pushes.load(), 0) << "a client's view protocol is still followed";
    const std::vector<NestedState> after = blocks.nested_states();
    // Stops before block 3, which is expected to change and is checked on its own below.
    for (int b = 0; b < 3; ++b) {
        EXPECT_TRUE(after[b] == before[b])
            << "views point no shared nested list anywhere, nor change its clip: block " << b;
    }
    EXPECT_NE(after[3].context, before[3].context)
        << "the client's protocol points its block at the views' devices, one view at a time";
}

TEST(ListViewTest, AViewDrawsThroughItsOwnRenditionAndLeavesTheListsAsItWas) {
    Town town;
    const OL_RGB32 own = town.list.rendition()->current_color();
    RecordingDevice other;
    ListView view(town.list, other.context(), nullptr);
    // Town leaves the line weight alone, so 7 marks what was set on the view, and the list must
    // still answer 1 afterwards.
    view.rendition()->set_line_weight(7, true);
    view.draw(Town::band_box(1));
    EXPECT_EQ(town.list.rendition()->line_weight(), 1);
    EXPECT_EQ(town.list.rendition()->current_color(), own);
    EXPECT_EQ(town.list.draw_context(), town.device.context());
    EXPECT_TRUE(town.device.calls().empty()) << "the list's own device was not drawn through";
    bool through_the_view = false;
    // Both conditions must hold in the same call: the rendition is the view's own object and the
    // weight recorded with the call is 7. One such call is enough, as band 1 also shows nested
    // inserts.
    for (const RecordedCall& call : other.calls()) {
        through_the_view =
            through_the_view || (call.rendition == view.rendition() && call.state.line_weight == 7);
    }
    EXPECT_TRUE(through_the_view);
}

}  // namespace
}  // namespace DL
