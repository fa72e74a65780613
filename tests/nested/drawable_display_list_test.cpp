// DrawableDisplayList: its conversions and bounds, the view it gives the nested list, where
// nested content lands on the device through one level and two, selection, complex clips,
// matching, shared ownership of the nested list, streams and the drawing pool.
#include "dl/drawable_display_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "counted_list.h"
#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/group.h"
#include "dl/host_object.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/multithread.h"
#include "dl/record/recording_device.h"
#include "dl/record/recording_text.h"
#include "dl/rendition.h"
#include "dl/text_context.h"
#include "record_fixture.h"
#include "recorded_calls.h"
#include "tree_helpers.h"

namespace DL {
namespace {

using namespace DL::testing;

using record::Action;
using record::RecordedCall;
using Pair = PointTemplate<double>;
using DeviceBox = BoundsTemplate<Coord>;
using DevicePoint = std::pair<int, int>;

// Tells nested content from the container's own in the recorded calls. In the worker test the
// container's dots are coloured column * 256 + row, at most 23 * 256 + 23 = 5911, so none of them
// can share this value.
constexpr OL_RGB32 kNestedInk{0x00AA5500u};

// add_bounds merges into the box it is given, so starting from an empty box yields the drawable's
// own bounds and nothing else.
Bounds box_of(const Drawable& drawable) {
    Bounds box = Bounds::empty();
    drawable.add_bounds(box);
    return box;
}

// Adds a drawable with its own box; the list owns it from then on.
void put(DisplayList& list, Drawable* drawable) {
    ASSERT_NE(drawable, nullptr);
    // A failed ASSERT returns from this helper only, not from the test that called it, so a caller
    // goes on running with the drawable missing from its list.
    ASSERT_NE(list.add(drawable, box_of(*drawable)), nullptr);
}

// The dot comes back without an owner. Pass it straight to put or new_nested, whose list then
// frees it.
Dot* nested_dot(Coord x, Coord y) {
    return new Dot(kNestedInk, Point(x, y));
}

Polyline* nested_line(Point from, Point to) {
    const Point points[2] = {from, to};
    return new Polyline(kNestedInk, 2, points);
}

// A list to show inside another, holding `drawables`. It draws through whatever device its
// container gives it.
DisplayList* new_nested(const std::vector<Drawable*>& drawables, DisplayListSetup setup = {}) {
    // The new list has no owner either, until a DrawableDisplayList is made to show it. From then
    // on the drawables showing it share it, and destroying the last of them deletes it, so a test
    // may use the raw pointer only while one of them lives.
    auto* list = new DisplayList(setup);
    for (Drawable* drawable : drawables) {
        put(*list, drawable);
    }
    return list;
}

// Counts the steps of the view protocol and what push_transform answered.
class ViewProbe : public DrawableDisplayList {
public:
    using DrawableDisplayList::DrawableDisplayList;

    // The real work is still done by the base class, so a probe draws as an ordinary
    // DrawableDisplayList does and the counts describe a genuine draw.
    bool push_view(DisplayList& list) override {
        ++views_pushed;
        return DrawableDisplayList::push_view(list);
    }
    bool push_transform(DisplayList& list, DeviceBox& screen) override {
        ++transforms_pushed;
        // The base call comes first because it fills in screen. Copying the box before it would
        // record whatever the caller had passed in rather than the visible part.
        transform_pushed = DrawableDisplayList::push_transform(list, screen);
        pushed_screen = screen;
        return transform_pushed;
    }
    void pop_view(DisplayList& list) override {
        ++views_popped;
        DrawableDisplayList::pop_view(list);
    }
    void pop_transform(DisplayList&) override { ++transforms_popped; }

    int views_pushed = 0;
    int transforms_pushed = 0;
    int views_popped = 0;
    int transforms_popped = 0;
    bool transform_pushed = false;
    DeviceBox pushed_screen{0, 0, 0, 0};
};

// The first point of every call, in the order made.
std::vector<DevicePoint> first_points(const std::vector<RecordedCall>& calls) {
    // at(0) throws for a call recorded without points, which fails the test instead of reading
    // past the end of the vector.
    std::vector<DevicePoint> points;
    for (const RecordedCall& call : calls) {
        points.emplace_back(call.points.at(0).x, call.points.at(0).y);
    }
    return points;
}

// The points become plain integer pairs because those can be compared with == and ordered with <,
// which the tests need to check and sort them.
std::vector<DevicePoint> all_points(const RecordedCall& call) {
    std::vector<DevicePoint> points;
    for (const OL_DCI_Point& point : call.points) {
        points.emplace_back(point.x, point.y);
    }
    return points;
}

// The fixture's container maps world (0, 0)-(1000, 1000) onto device (0, 0)-(100, 100): one
// device pixel is ten world units. Its device is no selector, so nested lists draw with their
// plain traversal unless a test says otherwise.
class NestedListTest : public RecordFixture {
protected:
    NestedListTest() { device.set_selector(false); }

    // A drawable that shows `nested` at `scale` and `offset`, bounded by its content.
    static DrawableDisplayList* shown(DisplayList* nested, Pair scale, Pair offset) {
        // The null bounds make the drawable measure the nested list itself. Scale and offset are
        // set afterwards, and each setter maps the display box anew. The result has no owner: give
        // it to a container through add_shown, or hold it in a unique_ptr when it is only drawn
        // directly.
        auto* drawable = new DrawableDisplayList(nullptr, nested, nullptr);
        EXPECT_NE(drawable, nullptr);
        drawable->set_scale(scale);
        drawable->set_offset(offset);
        return drawable;
    }

    // Adds the drawable to the container within its display bounds.
    Group* add_shown(DrawableDisplayList* drawable, std::uint32_t flags = 0) {
        // The container files its drawables in its own coordinates, so it needs the display bounds
        // and not bounds(). Content of (0, 0)-(50, 20) at scale 2 and offset (100, 200) is filed
        // under (100, 200)-(200, 240). The group returned lets a caller look at the flags the add
        // left on it.
        Group* group = list().add(drawable, drawable->display_bounds(), flags);
        EXPECT_NE(group, nullptr);
        return group;
    }

    std::vector<RecordedCall> draw_container() {
        // Clearing first keeps the calls of an earlier draw out of the result. The calls are read
        // as soon as draw returns, so a test that uses a pool has to wait for the workers itself.
        device.clear();
        list().draw();
        return device.calls();
    }
};

// --- Conversions and bounds ------------------------------------------------------------------

TEST(DrawableDisplayListConversions, DrawableAndDisplayCoordinatesConvertBothWays) {
    struct Row {
        const char* name;
        Pair scale;
        Pair offset;
        Pair drawable;
        Pair display;
    };
    // Display is drawable * scale + offset, and the way back is (display - offset) / scale. In the
    // mirrored row x is 30 * -1 + 100 = 70 and y is 40 * 0.5 + 0 = 20. All these values are exact
    // in binary, which is why the results can be compared without a tolerance.
    const Row rows[] = {
        {"scale 2, offset (10, 20)", {2, 2}, {10, 20}, {1, 1}, {12, 22}},
        {"the identity", {1, 1}, {0, 0}, {5, -7}, {5, -7}},
        {"mirrored in x, halved in y", {-1, 0.5}, {100, 0}, {30, 40}, {70, 20}},
        {"fractions", {0.25, 4}, {-0.5, 0.5}, {3, -0.25}, {0.25, -0.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DrawableDisplayList shown(nullptr, nullptr, nullptr);
        shown.set_scale(row.scale);
        shown.set_offset(row.offset);
        EXPECT_EQ(shown.drawable_to_display(row.drawable), row.display);
        EXPECT_EQ(shown.display_to_drawable(row.display), row.drawable);
    }
}

TEST(DrawableDisplayListConversions, ANewDrawableShowsAtScaleOneWithoutOffsetOrSelector) {
    Bounds content(1, 2, 3, 4);
    DrawableDisplayList shown(nullptr, nullptr, &content);
    EXPECT_EQ(shown.scale(), Pair(1, 1));
    EXPECT_EQ(shown.offset(), Pair(0, 0));
    EXPECT_FALSE(shown.container_is_selector());
    EXPECT_EQ(shown.bounds(), content);
    EXPECT_EQ(shown.display_bounds(), content);
    EXPECT_EQ(shown.display_list(), nullptr);
    // The type is identified by the address of a static member, so comparing the pointers is
    // enough. Remove relies on the same tag when it is given a drawable of another class.
    EXPECT_EQ(shown.type(), &DrawableDisplayList::_drawable_type_dummy);
    EXPECT_EQ(shown.get_vector_count(), 0);
    // Without a nested list there is no transform: screen points are drawable points.
    EXPECT_EQ(shown.drawable_to_screen({3, 4}), Pair(3, 4));
    EXPECT_EQ(shown.screen_to_drawable({3, 4}), Pair(3, 4));
}

TEST(DrawableDisplayListConversions, DisplayBoundsMapTheContentAndTruncateTowardZero) {
    struct Row {
        const char* name;
        Bounds content;
        Pair scale;
        Pair offset;
        Bounds display;
    };
    // Both corners are mapped and their fractions dropped: -3 * 0.25 = -0.75 becomes 0, where
    // rounding down would give -1. In the upside-down row y runs from 0 * -2 + 10 = 10 to 50 * -2
    // + 10 = -90, so -90 has to end up as the minimum. In the last row 10 * 1e9 does not fit a
    // coordinate and is held at the largest one instead of wrapping round.
    const Row rows[] = {
        {"half size, offset 10", {0, 0, 100, 100}, {0.5, 0.5}, {10, 10}, {10, 10, 60, 60}},
        {"corners at -0.75 and 0.75 both become 0",
         {-3, -3, 3, 3},
         {0.25, 0.25},
         {0, 0},
         {0, 0, 0, 0}},
        // A negative scale swaps the corners; the box keeps them in order.
        {"mirrored in x", {0, 0, 100, 50}, {-1, 1}, {0, 0}, {-100, 0, 0, 50}},
        {"upside down", {0, 0, 100, 50}, {1, -2}, {0, 10}, {0, -90, 100, 10}},
        {"beyond the 32-bit range",
         {0, 0, 10, 10},
         {1e9, 1e9},
         {0, 0},
         {0, 0, INT32_MAX, INT32_MAX}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DrawableDisplayList shown(nullptr, nullptr, &row.content);
        shown.set_scale(row.scale);
        shown.set_offset(row.offset);
        EXPECT_EQ(shown.bounds(), row.content);
        EXPECT_EQ(shown.display_bounds(), row.display);
        EXPECT_EQ(box_of(shown), row.display);
        // add_bounds has to widen the box it is given, not replace it. This one lies to the left
        // of all the display boxes in the table, so a lost part would show: for the first row the
        // merged box is (-500, 10, 60, 60).
        Bounds wider(-500, 20, -400, 30);
        shown.add_bounds(wider);
        Bounds expected = row.display;
        expected.merge(Bounds(-500, 20, -400, 30));
        EXPECT_EQ(wider, expected);
    }
}

TEST(DrawableDisplayListConversions, ScaleAndOffsetRemapTheUnchangedContent) {
    Bounds content(0, 0, 100, 100);
    DrawableDisplayList shown(nullptr, nullptr, &content);
    // Both setters start from the stored content and not from the last display box, so calling
    // them one after the other does not add up errors. Here x ends as 0 * 2 + 5 = 5 to 100 * 2 + 5
    // = 205, and y as 0 * 3 - 5 = -5 to 100 * 3 - 5 = 295.
    shown.set_scale({2, 3});
    EXPECT_EQ(shown.display_bounds(), Bounds(0, 0, 200, 300));
    shown.set_offset({5, -5});
    EXPECT_EQ(shown.display_bounds(), Bounds(5, -5, 205, 295));
    EXPECT_EQ(shown.bounds(), content);
}

TEST(DrawableDisplayListConversions, WithoutBoundsTheContentIsWhatTheNestedListHolds) {
    // No single drawable spans the expected box. The line gives the left edge -5 and the far y
    // 400, while the second dot gives the right edge 300 and the near y -40.
    DisplayList* nested = new_nested(
        {nested_dot(10, 20), nested_dot(300, -40), nested_line(Point(-5, 7), Point(50, 400))});
    DrawableDisplayList shown(nullptr, nested, nullptr);
    EXPECT_EQ(shown.bounds(), Bounds(-5, -40, 300, 400));
    EXPECT_EQ(shown.display_bounds(), Bounds(-5, -40, 300, 400));

    // Given bounds win over the content; null goes back to the content.
    const Bounds part(0, 0, 10, 10);
    shown.set_bounds(&part);
    EXPECT_EQ(shown.bounds(), part);
    shown.set_bounds(nullptr);
    EXPECT_EQ(shown.bounds(), Bounds(-5, -40, 300, 400));
}

TEST(DrawableDisplayListConversions, AnEmptyNestedListLeavesTheDisplayBoundsAsTheyWere) {
    const Bounds part(0, 0, 10, 10);
    for (bool with_list : {true, false}) {
        SCOPED_TRACE(with_list ? "an empty list" : "no list");
        // Constructing with real bounds gives the display box a value that can be seen to survive.
        // Once the bounds are taken away the content is empty, whether the list holds nothing or
        // there is no list, and the display box stays at (0, 0)-(10, 10).
        DrawableDisplayList shown(nullptr, with_list ? new_nested({}) : nullptr, &part);
        shown.set_bounds(nullptr);
        EXPECT_TRUE(shown.bounds().is_empty());
        EXPECT_EQ(shown.display_bounds(), part);
        // Remapping empty content changes nothing either.
        shown.set_scale({3, 3});
        EXPECT_EQ(shown.display_bounds(), part);
    }
}

// --- The view a draw gives the nested list ------------------------------------------------

TEST_F(NestedListTest, TheNestedListSeesTheVisiblePartOfItsContentOnTheContainersScreen) {
    // The content (0, 0)-(100, 100) at scale 2 is 200 world units, 20 device pixels, across.
    struct Row {
        const char* name;
        Pair scale;
        Pair offset;
        bool visible;
        Bounds world;      // what the nested list is given as its world box
        DeviceBox screen;  // and as its screen box
    };
    // Nested units are 0.2 device pixels here. In the half-outside row device x is 90 + 0.2 * n,
    // so the cut at 100 falls on n = 50, which is given as 49; the far y edge likewise comes back
    // as 99 although y is not cut. Rows wholly inside keep the exact content box. Edges count as
    // visible: content that shares just the corner (100, 100) is still drawn, with boxes of no
    // size, while content ending at device x = -1 is not.
    const Row rows[] = {
        {"wholly inside", {2, 2}, {200, 300}, true, {0, 0, 100, 100}, {20, 30, 40, 50}},
        // Device x 90..110 is cut at 100; the visible part is rounded inward.
        {"half outside", {2, 2}, {900, 300}, true, {0, 0, 49, 99}, {90, 30, 100, 50}},
        {"mirrored in x, half outside",
         {-2, 2},
         {1100, 300},
         true,
         {50, 0, 99, 99},
         {90, 30, 100, 50}},
        {"upside down, wholly inside",
         {2, -2},
         {200, 500},
         true,
         {0, 0, 100, 100},
         {20, 30, 40, 50}},
        {"touching the screen's corner",
         {2, 2},
         {1000, 1000},
         true,
         {0, 0, 0, 0},
         {100, 100, 100, 100}},
        {"wholly outside", {2, 2}, {2000, 2000}, false, {}, {}},
        {"just left of the screen", {2, 2}, {-210, 300}, false, {}, {}},
    };
    for (bool clipped : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (clipped ? ", clipped" : ", unclipped"));
            const Bounds content(0, 0, 100, 100);
            // The probe takes the list over on the next line and lives until the end of this pass,
            // so the pointer can still be used for the checks after the draw.
            DisplayList* nested = new_nested({nested_line(Point(0, 0), Point(100, 100))});
            ViewProbe probe(nullptr, nested, &content);
            probe.set_scale(row.scale);
            probe.set_offset(row.offset);

            const std::vector<RecordedCall> calls = draw(probe, clipped);

            EXPECT_EQ(probe.views_pushed, 1);
            EXPECT_EQ(probe.transforms_pushed, 1);
            EXPECT_EQ(probe.transform_pushed, row.visible);
            // The composed transform is set even when nothing is visible.
            EXPECT_EQ(nested->screen_scale(), Pair(row.scale.x * 0.1, row.scale.y * 0.1));
            // The container's own offset is zero, so the composed offset is the drawable's offset
            // in device pixels: (200, 300) becomes (20, 30). Expected and actual are compared
            // exactly.
            EXPECT_EQ(nested->screen_offset(), Pair(row.offset.x * 0.1, row.offset.y * 0.1));
            // When push_transform answers false the draw ends there. Nothing is recorded and
            // neither pop is made, even though push_view has already run, so an override of
            // push_view cannot count on pop_view to undo its work.
            if (!row.visible) {
                EXPECT_TRUE(calls.empty());
                EXPECT_EQ(probe.views_popped, 0);
                EXPECT_EQ(probe.transforms_popped, 0);
                continue;
            }
            // The nested list keeps the last view it was given after the draw is over, which is
            // what lets the boxes be read here.
            EXPECT_EQ(nested->world_bounds(), row.world);
            EXPECT_EQ(nested->screen_bounds(), row.screen);
            EXPECT_EQ(probe.pushed_screen, row.screen);
            EXPECT_EQ(probe.views_popped, 1);
            EXPECT_EQ(probe.transforms_popped, 1);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].action, Action::polyline);
        }
    }
}

TEST_F(NestedListTest, ScreenConversionsGoThroughTheComposedTransformOnceDrawn) {
    DisplayList* nested = new_nested({nested_dot(50, 50)});
    // The drawable is never added to a container in this test, so it needs an owner of its own;
    // freeing it frees the nested list too.
    std::unique_ptr<DrawableDisplayList> shown_list(shown(nested, {2, 2}, {100, 200}));
    DrawableDisplayList& drawable = *shown_list;
    // Before the first draw the nested list's own transform holds: its default boxes are equal.
    EXPECT_EQ(drawable.drawable_to_screen({50, 50}), Pair(50, 50));

    draw(drawable, false);
    // 50 → 200 display → 20 device, plus the offset of 100 display, 10 device.
    EXPECT_EQ(drawable.drawable_to_screen({50, 50}), Pair(20, 30));
    EXPECT_EQ(drawable.screen_to_drawable({20, 30}), Pair(50, 50));
}

TEST_F(NestedListTest, DrawingHandsTheContainersContextsToTheNestedListAndKeepsThemThere) {
    record::RecordingText service;
    OL_Text_Context* const text = service.context();  // the service holds our reference
    // The setup has to be complete before this test first reaches the container, which takes its
    // contexts from it. The reference counts further down include the one the container holds on
    // this text context.
    setup.text_context = text;
    setup.second_transform = true;
    record::RecordingDevice own_device({.supports_complex_clip = true});
    DisplayList* nested = new_nested({nested_dot(5, 5)}, {.draw_context = own_device.context()});
    // One reference belongs to the recording device and one to the nested list. The second is the
    // one that must be gone after the draw.
    ASSERT_EQ(own_device.context()->reference_count(), 2);
    ASSERT_TRUE(nested->supports_complex_clip());
    ASSERT_FALSE(nested->second_transform());

    std::unique_ptr<DrawableDisplayList> drawable(shown(nested, {1, 1}, {0, 0}));
    draw(*drawable, false);

    // The nested list now uses the container's context itself, and what it knows about the device
    // has to follow: its complex clip support turns from true to false and its second transform
    // from false to true. Keeping the old answers would make it draw for a device it no longer
    // has.
    EXPECT_EQ(nested->draw_context(), list().draw_context());
    EXPECT_EQ(nested->text_context(), text);
    EXPECT_FALSE(nested->supports_complex_clip()) << "the container's device clips nothing";
    EXPECT_TRUE(nested->second_transform());
    EXPECT_EQ(own_device.context()->reference_count(), 1) << "the old context was released";
    EXPECT_EQ(text->reference_count(), 3);  // ours, the container's and the nested list's

    // Drawing again takes no further references.
    draw(*drawable, true);
    EXPECT_EQ(text->reference_count(), 3);
    // Destroying the drawable destroys the nested list, which gives back its reference to the text
    // context: 3 becomes 2.
    drawable.reset();
    EXPECT_EQ(text->reference_count(), 2);
}

TEST_F(NestedListTest, ContentOffTheScreenLeavesTheContextsAlone) {
    record::RecordingDevice own_device;
    DisplayList* nested = new_nested({nested_dot(5, 5)}, {.draw_context = own_device.context()});
    std::unique_ptr<DrawableDisplayList> drawable(shown(nested, {1, 1}, {5000, 5000}));
    // The dot at (5, 5) lands on world 5005, about device 500 on a screen that ends at 100. The
    // contexts are therefore handed over only once some of the content is known to be visible, and
    // a list that is not shown keeps its own.
    EXPECT_TRUE(draw(*drawable, false).empty());
    EXPECT_EQ(nested->draw_context(), own_device.context());
}

// --- Where nested content lands ------------------------------------------------------------

TEST_F(NestedListTest, NestedContentLandsWhereTheComposedTransformPutsIt) {
    // (10, 20) at scale 2 and offset (100, 200) is (120, 240) in the container: device (12, 24).
    DisplayList* nested = new_nested({nested_dot(10, 20), nested_line(Point(0, 0), Point(50, 0))});
    add_shown(shown(nested, {2, 2}, {100, 200}));
    const std::vector<RecordedCall> calls = draw_container();
    ASSERT_EQ(calls.size(), 2u);
    std::vector<std::vector<DevicePoint>> drawn;
    for (const RecordedCall& call : calls) {
        drawn.push_back(all_points(call));
    }
    // The test is about places, not drawing order, so the calls are sorted before comparing.
    // Vectors of pairs order by their first differing number, which puts the line starting at (10,
    // 20) ahead of the dot at (12, 24).
    std::sort(drawn.begin(), drawn.end());
    const std::vector<std::vector<DevicePoint>> expected = {{{10, 20}, {20, 20}}, {{12, 24}}};
    EXPECT_EQ(drawn, expected);
}

TEST_F(NestedListTest, AListShownInAListShownInAListLandsThroughBothTransforms) {
    // Inner list I in middle list M at scale 0.5, offset (10, 10); M in the container at scale
    // 2, offset (100, 200); the container's device has ten world units per pixel.
    DisplayList* inner =
        new_nested({nested_line(Point(40, 60), Point(140, 60)), nested_dot(0, 0),
                    new Ellipse(nullptr, kNestedInk, Point(100, 100), 20, 10, 0.0f)});
    auto* inner_shown = shown(inner, {0.5, 0.5}, {10, 10});
    DisplayList* middle = new_nested({inner_shown});
    // Both transforms and the container's fold into one: the scale is 0.5 * 2 * 0.1 = 0.1 and the
    // offset is ((10 * 2 + 100) * 0.1, (10 * 2 + 200) * 0.1) = (12, 22). An inner point n
    // therefore lands on 0.1 * n + (12, 22).
    add_shown(shown(middle, {2, 2}, {100, 200}));

    for (bool whole_view : {true, false}) {
        for (bool selector : {false, true}) {
            SCOPED_TRACE(std::string(whole_view ? "the whole view" : "within a box") +
                         (selector ? ", on a selector" : ""));
            device.set_selector(selector);
            device.clear();
            if (whole_view) {
                list().draw();
            } else {
                // The content of both levels lies within this box in the container, between about
                // 120 and 330 world units, so limiting the draw to it must lose none of the three
                // calls. The box has to be carried down through both lists to come out right.
                list().draw(Bounds(0, 0, 500, 500));
            }
            const std::vector<RecordedCall> calls = device.calls();
            ASSERT_EQ(calls.size(), 3u);
            for (const RecordedCall& call : calls) {
                switch (call.action) {
                    case Action::polyline:
                        // (40, 60) → (30, 40) in M → (160, 280) → device (16, 28).
                        EXPECT_EQ(all_points(call), (std::vector<DevicePoint>{{16, 28}, {26, 28}}));
                        break;
                    case Action::dot:
                        // The inner origin becomes (10, 10) in the middle list, (120, 220) in the
                        // container and (12, 22) on the device, so this call shows the sum of the
                        // offsets alone.
                        EXPECT_EQ(all_points(call), (std::vector<DevicePoint>{{12, 22}}));
                        break;
                    case Action::elliptical_arc:
                        // The centre (100, 100) becomes (60, 60) in the middle list and (220, 320)
                        // in the container.
                        EXPECT_EQ(all_points(call), (std::vector<DevicePoint>{{22, 32}}));
                        // Radii through both scales: 0.5 × 2 × 0.1.
                        EXPECT_EQ(call.radii.x, 2);
                        EXPECT_EQ(call.radii.y, 1);
                        break;
                    default:
                        ADD_FAILURE() << record::to_string(call);
                }
                EXPECT_EQ(call.state.color, kNestedInk);
            }
            // The middle list keys the inner list's drawable, the inner list its own three.
            EXPECT_EQ(device.selection_keys().size(), selector ? 4u : 0u);
        }
    }
}

TEST_F(NestedListTest, OneNestedListShownAtManyInsertsDrawsEachWhereItsTransformPutsIt) {
    DisplayList* block = new_nested({nested_dot(0, 0), nested_dot(10, 0)});
    // This drawable is never put into a container. It serves as the pattern that make_instance
    // copies with a new scale and offset, and it keeps one share of the block for itself.
    DrawableDisplayList shape(nullptr, block, nullptr);
    struct Insert {
        Pair scale;
        Pair offset;
        std::vector<DevicePoint> expected;  // the two dots
    };
    // The second dot shows the scale: 500 + 10 * 3 = 530 is device 53, and mirrored 800 - 10 * 2 =
    // 780 is device 78. At scale 0.5 it reaches world 205, device 20.5, which is drawn at 20. Both
    // dots then fall on the same pixel, and both calls are still expected.
    const Insert inserts[] = {
        {{1, 1}, {100, 100}, {{10, 10}, {11, 10}}},
        {{3, 3}, {500, 100}, {{50, 10}, {53, 10}}},
        {{-2, 1}, {800, 700}, {{80, 70}, {78, 70}}},
        {{0.5, 2}, {200, 900}, {{20, 90}, {20, 90}}},
    };
    std::vector<DevicePoint> expected;
    for (const Insert& insert : inserts) {
        DrawableDisplayList* instance = shape.make_instance(insert.scale, insert.offset);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->display_list(), block);
        EXPECT_EQ(instance->bounds(), shape.bounds());
        add_shown(instance);
        expected.insert(expected.end(), insert.expected.begin(), insert.expected.end());
    }
    // Four instances and the pattern itself each hold a share of the one block; nothing inside the
    // block was copied.
    EXPECT_EQ(block->nested_share_count(), 5);

    std::vector<DevicePoint> drawn = first_points(draw_container());
    std::sort(drawn.begin(), drawn.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected);
}

TEST_F(NestedListTest, MirroredAndUpsideDownInsertsLandOnTheirMirroredPoints) {
    struct Row {
        const char* name;
        Pair scale;
        Pair offset;
        DevicePoint expected;  // of the nested dot at (10, 10)
    };
    // The four rows cover the same square of the container, (200, 300)-(400, 500), and differ only
    // in which corner the nested origin takes. Mirrored in x the dot is at 400 - 2 * 10 = 380,
    // device 38; upside down it is at 500 - 2 * 10 = 480, device 48.
    const Row rows[] = {
        {"upright", {2, 2}, {200, 300}, {22, 32}},
        {"mirrored in x", {-2, 2}, {400, 300}, {38, 32}},
        {"upside down", {2, -2}, {200, 500}, {22, 48}},
        {"turned half round", {-2, -2}, {400, 500}, {38, 48}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList* nested = new_nested({nested_dot(10, 10)});
        // Measured by its content, a single dot would give a box without width or height. The
        // explicit box gives the visible part a real extent to be worked out from.
        const Bounds content(0, 0, 100, 100);
        DrawableDisplayList drawable(nullptr, nested, &content);
        drawable.set_scale(row.scale);
        drawable.set_offset(row.offset);
        for (bool clipped : {false, true}) {
            EXPECT_EQ(first_points(draw(drawable, clipped)),
                      std::vector<DevicePoint>({row.expected}));
        }
    }
}

TEST_F(NestedListTest, FarIntoALargeNestedListThePartOnTheScreenStillDraws) {
    // Ten device pixels per nested unit over content two thousand million units across: the
    // content's device rectangle lies far beyond the 32-bit device range on every side.
    const Bounds content(-1000000000, -1000000000, 1000000000, 1000000000);
    DisplayList* nested = new_nested({nested_dot(0, 0)});
    DrawableDisplayList drawable(nullptr, nested, &content);
    drawable.set_scale({100, 100});
    drawable.set_offset({500, 500});
    const std::vector<RecordedCall> calls = draw(drawable, true);
    EXPECT_EQ(first_points(calls), (std::vector<DevicePoint>{{50, 50}}));
    // The visible part, rounded inward: device 0..100 is nested -5..5.
    EXPECT_EQ(nested->world_bounds(), Bounds(-4, -4, 4, 4));
    // The screen box belongs to the rounded world box and not to the whole screen: -4 * 10 + 50 =
    // 10 and 4 * 10 + 50 = 90. The two boxes must describe the same area, or the scale between
    // them would change.
    EXPECT_EQ(nested->screen_bounds(), DeviceBox(10, 10, 90, 90));
}

TEST_F(NestedListTest, ContentWithoutHeightDrawsAllOfItselfAtEveryInsert) {
    // A row of segments on one line, in groups split into cells that lie far from the nested
    // list's own world box: the content's box has no height, so no visible box can be derived
    // from it, and the walk must not be bounded by one left from before.
    DisplayList* row = new_nested({}, {.split_threshold = 4});
    constexpr int kSegments = 60;
    for (int i = 0; i < kSegments; ++i) {
        const Coord x = 5000000 + 100 * i;
        put(*row, nested_line(Point(x, 0), Point(x + 50, 0)));
    }
    ASSERT_FALSE(row->root_group()->contains_drawables()) << "the row should be split";
    DrawableDisplayList shape(nullptr, row, nullptr);
    ASSERT_EQ(shape.bounds().min.y, shape.bounds().max.y);

    // One insert off the left edge of the screen, then one wholly on it.
    const Pair scale(0.1, 0.1);
    // The row spans nested x 5000000 to 5005950. At scale 0.1 the first insert runs from world
    // -200 to 395 at y = 500, so it starts off the screen, and the second from 0 to 595 at y =
    // 300, which is device x 0 to 59.5.
    const Pair offsets[] = {{-500200, 500}, {-500000, 300}};
    int whole_inserts = 0;
    for (const Pair& offset : offsets) {
        DrawableDisplayList* insert = shape.make_instance(scale, offset);
        ASSERT_NE(insert, nullptr);
        // Guards the arithmetic of the test: the display box of exactly one insert must begin at
        // or right of the screen's left edge. If an edit to the offsets changed that, the count of
        // segments at the end would no longer mean anything.
        whole_inserts += insert->display_bounds().min.x >= 0 ? 1 : 0;
        add_shown(insert);
    }
    ASSERT_EQ(whole_inserts, 1);
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped" : "unclipped");
        device.clear();
        // Calling the drawables directly decides which of the two draw methods runs, instead of
        // leaving the choice to the container's traversal. Both inserts show the same row, so
        // whichever comes second starts with the view the other left in it.
        for (Drawable* insert : all_drawables(list())) {
            if (clipped) {
                insert->draw_clipped(list());
            } else {
                insert->draw_unclipped(list());
            }
        }
        int on_the_whole_insert = 0;
        for (const RecordedCall& call : device.calls()) {
            // Device y tells the inserts apart: 300 world units are device 30 for the insert
            // wholly on the screen, and 500 are device 50 for the other. Only the first kind must
            // show all 60 segments.
            on_the_whole_insert += call.points.at(0).y == 30 ? 1 : 0;
        }
        EXPECT_EQ(on_the_whole_insert, kSegments);
    }
}

TEST_F(NestedListTest, WithoutANestedListOrHiddenNothingIsDrawn) {
    DrawableDisplayList empty(nullptr, nullptr, nullptr);
    EXPECT_TRUE(draw(empty, false).empty());
    EXPECT_TRUE(draw(empty, true).empty());

    DisplayList* nested = new_nested({nested_dot(10, 10)});
    ViewProbe hidden(nullptr, nested, nullptr);
    hidden.hide();
    EXPECT_TRUE(hidden.is_hidden());
    EXPECT_TRUE(draw(hidden, false).empty());
    EXPECT_TRUE(draw(hidden, true).empty());
    // Hiding is checked before the view protocol starts, so a hidden drawable does not touch the
    // nested list at all.
    EXPECT_EQ(hidden.views_pushed, 0);
    EXPECT_EQ(hidden.display_bounds(), Bounds(10, 10, 10, 10)) << "still bounded";

    std::unique_ptr<Drawable> copy(hidden.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->is_hidden());
    EXPECT_TRUE(draw(*copy, false).empty());
    // The hidden flag is copied by clone but belongs to each drawable separately. Showing the copy
    // makes it draw although the original, which shares its nested list, is still hidden.
    copy->unhide();
    EXPECT_EQ(draw(*copy, false).size(), 1u);
}

// --- Selection --------------------------------------------------------------------------

TEST_F(NestedListTest, OnASelectorTheNestedListDrawsForSelection) {
    struct Row {
        const char* name;
        bool has_option;
        bool selector;
    };
    const Row rows[] = {
        {"a selector", true, true},
        {"the option set false", true, false},
        {"no option at all", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        record::RecordingDevice container_device({.selector = row.selector});
        // The recording device always has the option; a context of its actions with a plain
        // device part has none.
        const OL_Ref<OL_Draw_Context> context =
            row.has_option ? OL_Ref<OL_Draw_Context>(container_device.context())
                           : OL_Ref<OL_Draw_Context>::adopt(OL_Draw_Context::create(
                                 container_device.context()->actions(), {}, nullptr));
        ASSERT_TRUE(context);
        // The fixture's container draws to a device that is no selector, so each row builds its
        // own on the context under test, with the same ten world units to a pixel.
        DisplayList container({.world_bounds = {0, 0, 1000, 1000},
                               .screen_bounds = {0, 0, 100, 100},
                               .draw_context = context.get()});
        // The pointers are kept because the device records the addresses of drawables as selection
        // keys. They stay valid as long as the nested list that owns the dots does.
        Dot* first = nested_dot(10, 10);
        Dot* second = nested_dot(20, 20);
        DisplayList* nested = new_nested({first, second});
        auto* drawable = shown(nested, {1, 1}, {0, 0});
        ASSERT_NE(container.add(drawable, drawable->display_bounds()), nullptr);

        container.draw();
        EXPECT_EQ(drawable->container_is_selector(), row.selector);
        EXPECT_EQ(container_device.calls().size(), 2u) << "drawn either way";
        // An ordinary draw does not key the drawable in the container, yet the nested list keys
        // its own content as soon as the device says it is a selector. The keys are compared
        // unsorted, so the nested list must also walk its dots in the order they were added.
        const std::vector<const void*> nested_keys =
            row.selector ? std::vector<const void*>{first, second} : std::vector<const void*>{};
        EXPECT_EQ(container_device.selection_keys(), nested_keys);
        EXPECT_EQ(nested->selector(), nullptr) << "held only while the walk runs";

        // Drawn for selection, the container keys the drawable first, then the nested list
        // keys its own drawables.
        container_device.clear();
        container.draw_selection();
        const std::vector<const void*> all_keys =
            row.selector ? std::vector<const void*>{drawable, first, second}
                         : std::vector<const void*>{};
        EXPECT_EQ(container_device.selection_keys(), all_keys);
    }
}

// --- Complex clips -----------------------------------------------------------------------

TEST_F(NestedListTest, TheContainersClipReachesTheNestedContent) {
    // Nested units are world units. Device: a dot at (10, 10) inside the clip square
    // (0, 0)-(50, 50), one at (90, 90) outside it, and a line from (10, 30) to (90, 30) across
    // its edge, each in a group of its own. The square is too far from a circle to be tested as
    // one.
    auto make_nested = [] {
        DisplayList* nested = new_nested({}, {.split_threshold = 1});
        put(*nested, nested_dot(100, 100));
        put(*nested, nested_dot(900, 900));
        put(*nested, nested_line(Point(100, 300), Point(900, 300)));
        // Closing fits the group boxes to their drawables. Those boxes decide whether a group
        // counts as inside the clip, outside it or across its edge, so a looser box could put the
        // first dot in the wrong class.
        nested->root_group()->close();
        return nested;
    };
    const OL_Ref<OL_Contour_Set> clip = OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(
        {{{0.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, {50.0f, 50.0f, 0.0f}, {0.0f, 50.0f, 0.0f}}}));
    ASSERT_TRUE(clip);
    // Where a call drew and whether the complex clip was set for it.
    using Drawn = std::pair<DevicePoint, bool>;
    struct Row {
        const char* name;
        bool device_clips;
        std::vector<Drawn> expected;
    };
    const Row rows[] = {
        // The nested list classifies its own groups against the container's clip: the dot
        // inside draws with the clip taken off, the one outside not at all.
        {"a device that cannot clip", false, {{{10, 10}, false}, {{10, 30}, true}}},
        {"a device that clips", true, {{{10, 10}, true}, {{10, 30}, true}, {{90, 90}, true}}},
    };
    // When the device can clip, the list leaves the decision to it: even the dot at (90, 90),
    // outside the square, is sent with the clip set. Otherwise the list has to sort its groups
    // itself, and only the line, which crosses the edge at x = 50, keeps the clip.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        record::RecordingDevice clipping_device({.supports_complex_clip = row.device_clips});
        DisplayList container({.world_bounds = {0, 0, 1000, 1000},
                               .screen_bounds = {0, 0, 100, 100},
                               .draw_context = clipping_device.context()});
        DisplayList* nested = make_nested();
        auto* drawable = shown(nested, {1, 1}, {0, 0});
        ASSERT_NE(container.add(drawable, drawable->display_bounds()), nullptr);
        container.rendition()->set_complex_clip(clip.get(), false);
        // The draw lends the container's clip state to the nested rendition. These values make it
        // visible below if the nested list were left with the container's rectangle and not with
        // that of a fresh rendition.
        const OL_Device_Rectangle rectangle{2, 80, 3, 90};
        container.rendition()->set_clip_rectangle(rectangle, false);

        container.draw();
        std::vector<Drawn> drawn;
        for (const RecordedCall& call : clipping_device.calls()) {
            drawn.emplace_back(DevicePoint(call.points.at(0).x, call.points.at(0).y),
                               call.state.complex_clip);
        }
        // Sorting puts the calls in order of position, then of the clip flag. The expected lists
        // in the table have to be written in that same order.
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, row.expected);
        EXPECT_EQ(nested->rendition()->clip_rectangle(), OL_Rendition().clip_rectangle())
            << "its own given back";
        EXPECT_EQ(nested->rendition()->complex_clip(), nullptr) << "its own given back";
        EXPECT_EQ(container.rendition()->complex_clip(), clip.get());
    }
}

TEST_F(NestedListTest, ContentWhollyInsideTheClipDrawsWithoutIt) {
    // The dots land on device (1, 1) and (4, 4), well inside the clip square that reaches to (50,
    // 50), so the container can settle the matter for the whole group before the nested list is
    // drawn.
    DisplayList* nested = new_nested({nested_dot(10, 10), nested_dot(40, 40)});
    add_shown(shown(nested, {1, 1}, {0, 0}));
    list().root_group()->close();  // the group's box is then the drawable's
    const OL_Ref<OL_Contour_Set> clip = OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(
        {{{0.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, {50.0f, 50.0f, 0.0f}, {0.0f, 50.0f, 0.0f}}}));
    ASSERT_TRUE(clip);
    list().rendition()->set_complex_clip(clip.get(), false);
    const std::vector<RecordedCall> calls = draw_container();
    ASSERT_EQ(calls.size(), 2u);
    for (const RecordedCall& call : calls) {
        // The container takes the clip off while it draws a group that lies inside, so there is
        // none for the nested list to take over.
        EXPECT_FALSE(call.state.complex_clip);
    }
    EXPECT_EQ(nested->rendition()->complex_clip(), nullptr);
    EXPECT_EQ(list().rendition()->complex_clip(), clip.get()) << "put back on the container";
}

// --- Matching ----------------------------------------------------------------------------

TEST_F(NestedListTest, RemoveMatchesTheSameListAtTheSameScaleAndOffset) {
    DisplayList* nested = new_nested({nested_dot(0, 0)});
    // Its content equals that of the first list on purpose of the comparison: matching goes by
    // which list is shown, not by what the list holds.
    DisplayList* other = new_nested({nested_dot(0, 0)});
    const Bounds content(0, 0, 10, 10);
    DrawableDisplayList held(nullptr, nested, &content);
    held.set_scale({2, 2});
    held.set_offset({10, 20});
    // This drawable is not matched against anything. It holds a share of the other list, so that
    // the list does not go away with the pattern that shows it for one row.
    DrawableDisplayList other_holder(nullptr, other, &content);

    struct Row {
        const char* name;
        DisplayList* list;
        Pair scale;
        Pair offset;
        const Bounds* bounds;
        bool matches;
    };
    const Bounds elsewhere(-50, -50, 50, 50);
    const Row rows[] = {
        {"the same list, scale and offset", nested, {2, 2}, {10, 20}, &content, true},
        {"other bounds do not count", nested, {2, 2}, {10, 20}, &elsewhere, true},
        {"another offset", nested, {2, 2}, {10, 21}, &content, false},
        {"another scale", nested, {2, 3}, {10, 20}, &content, false},
        {"another list", other, {2, 2}, {10, 20}, &content, false},
        {"no list", nullptr, {2, 2}, {10, 20}, &content, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The address is only a marker and must not be followed. The drawable being searched was
        // made with a null rendition, so the rows that match also show that the rendition does not
        // count.
        DrawableDisplayList pattern(reinterpret_cast<OL_Rendition*>(0x40), row.list, row.bounds);
        pattern.set_scale(row.scale);
        pattern.set_offset(row.offset);
        Search search{&pattern, pattern.type(), Bounds(0, 0, 0, 0), false};
        // Here remove only answers whether the drawable matches. It destroys nothing, so the same
        // drawable can be asked again in the next row.
        EXPECT_EQ(held.remove(search), row.matches);
    }
    Dot dot(OL_RGB32{0}, Point(0, 0));
    // The type has to be compared before anything else: a dot has no nested list, scale or offset
    // to look at.
    Search by_class{&dot, dot.type(), Bounds(0, 0, 0, 0), false};
    EXPECT_FALSE(held.remove(by_class));
}

// --- Shared ownership --------------------------------------------------------------------

TEST_F(NestedListTest, ACloneOutlivingItsOriginalDrawsAndTheNestedListIsFreedOnce) {
    for (bool original_first : {true, false}) {
        SCOPED_TRACE(original_first ? "the original goes first" : "the clone goes first");
        int deletions = 0;
        // The list adds to the counter when it is deleted, so the test can tell a list never freed
        // (0) from one freed by both drawables (2).
        auto* nested = new CountedList(deletions);
        put(*nested, nested_dot(10, 20));
        // A marker for comparing: the clone must carry the same pointer as its original.
        auto* rendition = reinterpret_cast<OL_Rendition*>(0x100);
        std::unique_ptr<DrawableDisplayList> original(
            new DrawableDisplayList(rendition, nested, nullptr));
        original->set_scale({2, 2});
        original->set_offset({100, 200});
        std::unique_ptr<Drawable> clone_owner(original->clone());
        ASSERT_NE(clone_owner, nullptr);
        auto* clone = dynamic_cast<DrawableDisplayList*>(clone_owner.get());
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->display_list(), nested) << "the same list, not a copy";
        EXPECT_EQ(clone->color, original->color);
        EXPECT_EQ(clone->bounds(), original->bounds());
        EXPECT_EQ(clone->display_bounds(), original->display_bounds());
        EXPECT_EQ(clone->scale(), original->scale());
        EXPECT_EQ(clone->offset(), original->offset());
        EXPECT_EQ(nested->nested_share_count(), 2);

        // The reference is bound while both drawables are alive, and to the one that is not reset
        // below.
        Drawable& survivor = original_first ? *clone_owner : *original;
        if (original_first) {
            original.reset();
        } else {
            clone_owner.reset();
        }
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(nested->nested_share_count(), 1);
        EXPECT_EQ(first_points(draw(survivor, false)), (std::vector<DevicePoint>{{12, 24}}));

        // One of the two pointers is already empty, and resetting it does nothing. The other gives
        // up the last share, and that must delete the list once.
        original.reset();
        clone_owner.reset();
        EXPECT_EQ(deletions, 1);
    }
}

TEST_F(NestedListTest, ShowingAnotherListLetsGoOfTheFirst) {
    int first_deletions = 0;
    int second_deletions = 0;
    auto* first = new CountedList(first_deletions);
    auto* second = new CountedList(second_deletions);
    put(*second, nested_dot(30, 30));
    {
        DrawableDisplayList drawable(nullptr, first, nullptr);
        std::unique_ptr<Drawable> keeper(drawable.clone());
        ASSERT_NE(keeper, nullptr);

        // The list already has two holders, this drawable and its clone. Setting the same list
        // again must neither add a share nor drop one, because letting go first could free a list
        // that is about to be shown.
        drawable.set_display_list(first, nullptr);
        EXPECT_EQ(first->nested_share_count(), 2) << "showing the same list again changes nothing";

        drawable.set_display_list(second, nullptr);
        EXPECT_EQ(first_deletions, 0) << "the clone still shows it";
        EXPECT_EQ(first->nested_share_count(), 1);
        EXPECT_EQ(drawable.bounds(), Bounds(30, 30, 30, 30));
        EXPECT_EQ(first_points(draw(drawable, false)), (std::vector<DevicePoint>{{3, 3}}));

        // The clone holds the last share of the first list, so destroying it deletes that list.
        keeper.reset();
        EXPECT_EQ(first_deletions, 1);
        // Taking the list away is not the same as destroying the drawable. Even when the last
        // share is dropped this way the list is not deleted, and it returns to the caller, who
        // must delete it as the end of this test does.
        drawable.set_display_list(nullptr, nullptr);
        EXPECT_EQ(second_deletions, 0) << "no drawable shows it any more: it is ours again";
        EXPECT_EQ(second->nested_share_count(), 0);
        EXPECT_TRUE(draw(drawable, false).empty());
    }
    EXPECT_EQ(first_deletions, 1);
    EXPECT_EQ(second_deletions, 0);
    delete second;
    EXPECT_EQ(second_deletions, 1);
}

TEST_F(NestedListTest, TheNestedListGoesWithTheLastInsertRemovedFromTheContainer) {
    int deletions = 0;
    auto* block = new CountedList(deletions);
    put(*block, nested_dot(0, 0));
    {
        // The inner scope ends the pattern's share before the count is taken, so the three that
        // remain belong to the inserts in the container.
        DrawableDisplayList shape(nullptr, block, nullptr);
        for (int i = 0; i < 3; ++i) {
            add_shown(shape.make_instance({1, 1}, {100.0 * i, 0}));
        }
    }
    EXPECT_EQ(block->nested_share_count(), 3);

    // The pattern is matched by list, scale and offset, so it finds the middle insert, the one at
    // x = 100. While it shows the block it holds a share of its own.
    DrawableDisplayList pattern(nullptr, block, nullptr);
    pattern.set_offset({100, 0});
    Search search{&pattern, pattern.type(), pattern.display_bounds(), false};
    ASSERT_NE(list().root_group()->remove_matching(search), nullptr);
    // The inserts at world x 0 and 200 remain, which are device 0 and 20.
    EXPECT_EQ(first_points(draw_container()), (std::vector<DevicePoint>{{0, 0}, {20, 0}}));
    // The pattern lives to the end of the test. Unless it lets go here, the count would be 3, and
    // emptying the container would not free the block.
    pattern.set_display_list(nullptr, nullptr);
    EXPECT_EQ(block->nested_share_count(), 2);

    list().root_group()->remove_all();
    EXPECT_EQ(deletions, 1);
}

// --- Streams -----------------------------------------------------------------------------

TEST_F(NestedListTest, TheWriterLeavesNestedListsOutAndTheStreamStaysReadable) {
    // Nested lists first, between other drawables and last in the chain. The same drawables
    // without them, their group kept on the drawing thread as a nested list keeps it, must be
    // written byte for byte alike.
    DisplayList* nested = new_nested({nested_dot(1, 1)});
    DrawableDisplayList shape(nullptr, nested, nullptr);
    DisplayList plain(setup);
    auto add_both = [&](Coord x) {
        Dot* dot = new Dot(OL_RGB32{0x00123456u}, Point(x, x));
        put(list(), dot);
        // The box is the one put would work out for a dot, a single point, so the two lists differ
        // in nothing but the nested lists between the dots.
        ASSERT_NE(plain.add(new Dot(OL_RGB32{0x00123456u}, Point(x, x)), Bounds(x, x, x, x),
                            kGroupStaysOnDrawingThread),
                  nullptr);
    };
    add_shown(shape.make_instance({1, 1}, {5, 5}));
    add_both(10);
    add_shown(shape.make_instance({1, 1}, {50, 50}));
    add_shown(shape.make_instance({2, 2}, {50, 50}));
    add_both(20);
    add_shown(shape.make_instance({1, 1}, {90, 90}));

    std::vector<unsigned char> with_nested;
    std::vector<unsigned char> without;
    ASSERT_TRUE(write_list_to_memory(list(), with_nested));
    ASSERT_TRUE(write_list_to_memory(plain, without));
    EXPECT_EQ(with_nested, without);

    DisplayList copy(setup);
    ASSERT_TRUE(read_list_from_memory(copy, with_nested.data(), with_nested.size()));
    std::vector<Point> read_back;
    for (Drawable* drawable : all_drawables(copy)) {
        // This check has to come before the cast below, which is valid for a dot only.
        ASSERT_EQ(drawable->type(), &Dot::_drawable_type_dummy);
        read_back.push_back(static_cast<Dot*>(drawable)->point);
    }
    EXPECT_EQ(read_back, (std::vector<Point>{{10, 10}, {20, 20}}));
}

TEST_F(NestedListTest, AListOfNestedListsOnlyIsWrittenAsAnEmptyGroup) {
    DisplayList* nested = new_nested({nested_dot(1, 1)});
    DrawableDisplayList shape(nullptr, nested, nullptr);
    add_shown(shape.make_instance({1, 1}, {5, 5}));
    add_shown(shape.make_instance({1, 1}, {50, 50}));
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(write_list_to_memory(list(), bytes));
    DisplayList copy(setup);
    // The dot is there to be replaced: reading has to clear what the list held, even when the
    // stream brings no drawables in its place.
    put(copy, nested_dot(7, 7));
    ASSERT_TRUE(read_list_from_memory(copy, bytes.data(), bytes.size()));
    EXPECT_TRUE(all_drawables(copy).empty());
    // A group without drawables is the special case here, and the tree read from it must still be
    // well formed.
    EXPECT_TRUE(tree_is_sound(copy));
}

TEST_F(NestedListTest, TheDumpShowsANestedListAsAPlainDrawable) {
    DisplayList* nested = new_nested({nested_dot(1, 1)});
    add_shown(shown(nested, {1, 1}, {0, 0}));
    std::ostringstream out;
    DisplayListDebug debug{};
    list().dump(out, debug);
    // The search stops before the address, which differs from run to run.
    EXPECT_NE(out.str().find("    Drawable: level  1, this = "), std::string::npos) << out.str();
}

// --- Threads -----------------------------------------------------------------------------

TEST_F(NestedListTest, GroupsHoldingANestedListStayOnTheDrawingThread) {
    DisplayList* nested = new_nested({nested_dot(1, 1)});
    DrawableDisplayList shape(nullptr, nested, nullptr);
    Group* added = add_shown(shape.make_instance({1, 1}, {0, 0}));
    // add_shown passes no flags here, so the flag was put on the group because of the drawable
    // itself and not at the caller's request.
    EXPECT_TRUE(added->flags & kGroupStaysOnDrawingThread);

    // Linked in before a drawable of a group that had no such flag.
    DisplayList other(setup);
    Dot* dot = nested_dot(500, 500);
    Group* holder = other.add(dot, Bounds(500, 500, 500, 500));
    ASSERT_NE(holder, nullptr);
    ASSERT_FALSE(holder->flags & kGroupStaysOnDrawingThread);
    DrawableDisplayList* inserted = shape.make_instance({1, 1}, {400, 400});
    // The instance joins the group that already holds the dot, which is why the same group is
    // returned. The flag must then be added to an existing group, not just set when a group is
    // made.
    ASSERT_EQ(other.add_before(other.root_group(), dot, inserted, inserted->display_bounds()),
              holder);
    EXPECT_TRUE(holder->flags & kGroupStaysOnDrawingThread);
}

TEST_F(NestedListTest, FourWorkersDrawAListFullOfNestedInstancesWithoutARace) {
    // A grid of ordinary dots in many groups, and instances of one nested list scattered among
    // those of the left half; the instances draw on this thread, the groups without one on the
    // workers.
    DisplayList* block =
        new_nested({nested_dot(0, 0), nested_dot(10, 0), nested_line(Point(0, 10), Point(20, 10))});
    DrawableDisplayList shape(nullptr, block, nullptr);
    constexpr int kSide = 24;
    for (int column = 0; column < kSide; ++column) {
        for (int row = 0; row < kSide; ++row) {
            const Coord x = 40 * column;
            const Coord y = 40 * row;
            // The condition picks 57 cells, all in columns 0 to 11, with x scales of 0.5, 1 and
            // 1.5 in turn. Columns 12 to 23 hold nothing but dots, which leaves groups that the
            // workers may take.
            if (column < kSide / 2 && (column + row) % 5 == 0) {
                add_shown(shape.make_instance({0.5 + 0.5 * (column % 3), 1}, {x + 5.0, y + 5.0}));
            } else {
                // The colour encodes the cell, so no two dots of the grid are recorded alike and a
                // dot that was lost or drawn twice cannot be hidden by another.
                put(list(),
                    new Dot(OL_RGB32{static_cast<std::uint32_t>(column * 256 + row)}, Point(x, y)));
            }
        }
    }
    list().root_group()->close();
    ASSERT_TRUE(tree_is_sound(list()));

    std::unique_ptr<DisplayListMultithread> pool(new DisplayListMultithread(4));
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->thread_count(), 4);
    // The box reaches past column 12 at x = 480, the first without instances, so it takes in
    // nested content as well as part of the plain half.
    const Bounds part(0, 0, 500, 500);
    for (bool whole_view : {true, false}) {
        SCOPED_TRACE(whole_view ? "the whole view" : "within a box");
        auto draw_once = [&] {
            device.clear();
            if (whole_view) {
                list().draw();
            } else {
                list().draw(part);
            }
            // Groups given to the workers may still be drawing when draw returns. The calls are
            // complete only after this wait; without a pool there is nothing to wait for.
            if (list().multithread()) {
                list().multithread()->WaitForAllThreads();
            }
            return device.calls();
        };
        // The run without a pool comes first and serves as the reference. The pool is then told
        // which list it draws before the list starts handing groups to it.
        list().set_multithread(nullptr);
        const std::vector<RecordedCall> alone = draw_once();
        pool->set_display_list(&list());
        list().set_multithread(pool.get());
        const std::vector<RecordedCall> pooled = draw_once();
        // Detaching here keeps the next pass's reference run on this thread, and leaves the list
        // without a pointer to the pool, which is destroyed at the end of the test before the
        // fixture is.
        list().set_multithread(nullptr);

        expect_same_calls(pooled, alone);
        int nested_calls = 0;
        int worker_calls = 0;
        for (const RecordedCall& call : pooled) {
            if (call.state.color == kNestedInk) {
                ++nested_calls;
                // Each instance writes its own transform and boxes into the one shared block
                // before walking it. Two threads doing so at once would overwrite each other's
                // view, so nested content has to stay on a single thread.
                EXPECT_EQ(call.thread, std::this_thread::get_id());
            } else {
                worker_calls += call.thread != std::this_thread::get_id() ? 1 : 0;
            }
        }
        // These two checks keep the comparison from passing for nothing: the draw must contain
        // nested content, and the workers must really have drawn something.
        EXPECT_GT(nested_calls, 0);
        EXPECT_GT(worker_calls, 0);
    }
}

TEST_F(NestedListTest, ANestedListMadeWithThePoolOfItsContainerDrawsOnTheDrawingThread) {
    // A nested list made from the same setup as its container is offered the container's pool.
    // Its groups must not wait in that pool: the pool would draw them through the container.
    std::unique_ptr<DisplayListMultithread> pool(new DisplayListMultithread(2));
    ASSERT_NE(pool, nullptr);
    ASSERT_GT(pool->thread_count(), 0);
    // The pool has to be in the setup before the container takes its settings from there, and the
    // nested list is then made from the very same setup.
    setup.multithread = pool.get();
    pool->set_display_list(&list());
    // At this point the pool already serves the container, so the nested list must end up without
    // one. Drawn through the container alone, its dot at (10, 20) would land on device (1, 2) and
    // not on (12, 24).
    DisplayList* nested = new_nested({nested_dot(10, 20)}, setup);
    add_shown(shown(nested, {2, 2}, {100, 200}));

    const std::vector<RecordedCall> calls = draw_container();
    // The calls above were copied before this wait. A group still queued at that moment would be
    // missing from the copy, or would raise the device's count now.
    pool->WaitForAllThreads();
    EXPECT_EQ(first_points(calls), (std::vector<DevicePoint>{{12, 24}}));
    EXPECT_EQ(device.calls().size(), 1u) << "nothing was left in the pool";
    EXPECT_EQ(nested->multithread(), nullptr) << "the container uses the pool";
    EXPECT_EQ(list().multithread(), pool.get());
}

}  // namespace
}  // namespace DL
