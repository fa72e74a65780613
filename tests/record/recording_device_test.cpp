// The recording device: every action of its table, the copies and state it records, selection
// keys, options and calls from several threads.
#include "dl/record/recording_device.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dl/contour_set.h"
#include "dl/draw_context.h"
#include "dl/rendition.h"

namespace DL::record {
namespace {

// Exercises a device that records drawing calls instead of painting them. Calls go in through the
// action table of the device's context, by the clipped or the unclipped entry, and come back out
// as records of arguments, calling thread and a snapshot of the rendition's state. A table of
// sample calls drives the tests that treat all actions alike, while the families with their own
// arguments get separate tests. Records pile up in the device until it is cleared, so a loop that
// expects a single record has to clear first. Selection keys are kept in a list apart from the
// calls.
const OL_DCI_Point kPoints[3] = {{1, 2, 0}, {-3, 4, 0}, {2147483647, -2147483647 - 1, 0}};
const OL_RGB32 kColors[3] = {{0x00112233}, {0xFF445566}, {0x778899AA}};
// All nine words differ, and differ again from the words in the extra triples below, so a swapped
// element, word or array shows up in a comparison.
const OL_Texture_Triple kTriples[3] = {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}};
const OL_Texture_Triple kExtraTriples[3] = {{{10, 11, 12}}, {{13, 14, 15}}, {{16, 17, 18}}};
const float kScalars[3] = {0.25f, -1.5f, 3.0f};
// The four bytes are distinct so that the text test can tell which byte lands where: 0x0A0B0C0D is
// expected to print as 0d, 0c, 0b and then 0a.
const OL_RGB32 kOverride{0x0A0B0C0D};

// The image holder is only passed through, so any address serves as one.
const int kImageStandIn = 0;
// Gives the same address on each call, so a test can compare the recorded pointer with a second
// call's result. The address is that of an int, so nothing may read an image through it.
const OL_Image_Holder* image_holder() {
    return reinterpret_cast<const OL_Image_Holder*>(&kImageStandIn);
}

// Compares word by word, all three having to match; the textured triangle test applies it to one
// element at a time.
bool same_triple(const OL_Texture_Triple& a, const OL_Texture_Triple& b) {
    return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2];
}

// Vector forms of the arrays let a test check a recorded list in one comparison that covers
// length, order and values.
const std::vector<OL_DCI_Point> kPointVector(std::begin(kPoints), std::end(kPoints));
const std::vector<OL_RGB32> kColorVector(std::begin(kColors), std::end(kColors));

// GoogleTest builds a new fixture object for each test, so the device starts with no records and
// the rendition with its default state. Within one test both carry over from one loop pass to the
// next.
class RecordingDeviceTest : public ::testing::Test {
protected:
    const OL_Device_Actions& actions() { return device.context()->actions(); }

    // The only call recorded so far.
    RecordedCall only_call() {
        // The size check is an EXPECT because ASSERT macros need a function returning void. A
        // wrong count therefore marks the test failed and goes on: with no calls the caller gets a
        // blank record instead of reading the front of an empty vector.
        const std::vector<RecordedCall> calls = device.calls();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? RecordedCall{} : calls.front();
    }

    RecordingDevice device;
    OL_Rendition rendition;
};

// --- Every action, from both entries -----------------------------------------------------

// Calls one action with the constant arguments above, through the chosen entry.
struct ActionCase {
    // Serves as the trace label, as the text expected from action_name() and as the expected start
    // of the to_string() line, so it must match the table's name exactly.
    const char* name;
    Action action;
    // A plain function pointer, which the lambdas below convert to only because they capture
    // nothing; whatever they need comes in as a parameter or from the constants above.
    void (*call)(const OL_Device_Actions& actions, OL_Rendition* rendition, bool clipped);
};

// Tests rely on two properties of these rows. Each action appears once, since the name test
// compares the number of distinct names with the number of rows. Each row also passes kPoints[0]
// as its first or only point, since the text test looks for "(1,2)" in each line.
const ActionCase kActionCases[] = {
    {"draw_dc_dot", Action::dot,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         // entry(clipped) picks one of the action's two functions, and the second pair of
         // parentheses calls it. The null pointer means no colour override.
         a.draw_dc_dot.entry(clipped)(r, kPoints[0], nullptr);
     }},
    {"draw_dc_polyline", Action::polyline,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         a.draw_dc_polyline.entry(clipped)(r, 3, kPoints);
     }},
    {"draw_dc_polymarker", Action::polymarker,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         a.draw_dc_polymarker.entry(clipped)(r, 3, kPoints);
     }},
    {"draw_dc_polytriangle", Action::polytriangle,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         a.draw_dc_polytriangle.entry(clipped)(r, 3, kPoints);
     }},
    {"draw_dc_polygon", Action::polygon,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         a.draw_dc_polygon.entry(clipped)(r, 3, kPoints, 0);
     }},
    {"draw_dc_gouraud_polyline", Action::gouraud_polyline,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         a.draw_dc_gouraud_polyline.entry(clipped)(r, 3, kPoints, kColors);
     }},
    {"draw_dc_gouraud_polytriangle", Action::gouraud_polytriangle,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         a.draw_dc_gouraud_polytriangle.entry(clipped)(r, 3, kPoints, kColors);
     }},
    {"draw_dc_textured_polytriangle", Action::textured_polytriangle,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         // Zero is the mode word and the two null pointers leave out the scalars and the extra
         // triples, which have a test of their own further down.
         a.draw_dc_textured_polytriangle.entry(clipped)(r, 3, kPoints, kColors, kTriples, 0,
                                                        nullptr, nullptr);
     }},
    {"draw_dc_ellipse", Action::ellipse,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         // The first point is the centre and the second holds the radii; then come start angle,
         // end angle, tilt and an absent override.
         a.draw_dc_ellipse.entry(clipped)(r, kPoints[0], kPoints[1], 0.0, 6.0, 0.5, nullptr);
     }},
    {"draw_dc_elliptical_arc", Action::elliptical_arc,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         a.draw_dc_elliptical_arc.entry(clipped)(r, kPoints[0], kPoints[1], 0.0, 6.0, 0.5, nullptr);
     }},
    {"draw_dc_image", Action::image,
     [](const OL_Device_Actions& a, OL_Rendition* r, bool clipped) {
         a.draw_dc_image.entry(clipped)(r, kPoints[0], image_holder());
     }},
};

TEST_F(RecordingDeviceTest, EveryActionIsRecordedFromBothEntries) {
    for (const ActionCase& row : kActionCases) {
        for (const bool clipped : {false, true}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(clipped ? "clipped entry" : "unclipped entry");
            // Without this the second pass would find two records and only_call() would fail; the
            // table has eleven rows, so the body runs 22 times.
            device.clear();
            row.call(actions(), &rendition, clipped);
            const RecordedCall call = only_call();
            EXPECT_EQ(call.action, row.action);
            EXPECT_EQ(call.clipped, clipped);
            // Compares addresses: the record keeps a pointer to the caller's rendition, apart from
            // the copied state.
            EXPECT_EQ(call.rendition, &rendition);
            EXPECT_EQ(call.thread, std::this_thread::get_id());
        }
    }
}

TEST_F(RecordingDeviceTest, ActionNamesAreTheTableNames) {
    std::set<std::string> names;
    for (const ActionCase& row : kActionCases) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(action_name(row.action), row.name);
        names.insert(action_name(row.action));
    }
    // The set drops duplicates, so its size falls short of the table's if two rows share a name.
    EXPECT_EQ(names.size(), std::size(kActionCases));
}

TEST_F(RecordingDeviceTest, CallsAreKeptInTheOrderMade) {
    for (const ActionCase& row : kActionCases) {
        row.call(actions(), &rendition, false);
        row.call(actions(), &rendition, true);
    }
    const std::vector<RecordedCall> calls = device.calls();
    // Has to be an ASSERT: the loop below indexes the table by i / 2, and surplus records would
    // run past its end.
    ASSERT_EQ(calls.size(), 2 * std::size(kActionCases));
    EXPECT_EQ(device.call_count(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        // Each row made two calls, unclipped then clipped. Record 5, for example, belongs to row 5
        // / 2 = 2, the polymarker, and being odd it came through the clipped entry.
        EXPECT_EQ(calls[i].action, kActionCases[i / 2].action);
        EXPECT_EQ(calls[i].clipped, i % 2 == 1);
    }
}

// --- Arguments of each family --------------------------------------------------------------

TEST_F(RecordingDeviceTest, DotRecordsItsPointAndOverride) {
    // kPoints[2] holds the largest and the smallest 32-bit int, so a coordinate that was narrowed
    // or offset on its way into the record would not compare equal.
    actions().draw_dc_dot.unclipped(&rendition, kPoints[2], nullptr);
    actions().draw_dc_dot.clipped(&rendition, kPoints[1], &kOverride);
    const std::vector<RecordedCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 2u);

    EXPECT_EQ(calls[0].points, std::vector<OL_DCI_Point>{kPoints[2]});
    // The flag tells whether an override was passed; color_override is looked at only where the
    // flag is true.
    EXPECT_FALSE(calls[0].has_color_override);

    EXPECT_EQ(calls[1].points, std::vector<OL_DCI_Point>{kPoints[1]});
    EXPECT_TRUE(calls[1].has_color_override);
    EXPECT_EQ(calls[1].color_override, kOverride);
}

TEST_F(RecordingDeviceTest, PointActionsRecordCountAndCopiesOfThePoints) {
    const struct {
        const char* name;
        // A pointer to a member of the action table, so one loop body can call different slots. It
        // works for these three because they share the type OL_Points_Action.
        OL_Device_Action<OL_Points_Action> OL_Device_Actions::*slot;
    } rows[] = {
        {"polyline", &OL_Device_Actions::draw_dc_polyline},
        {"polymarker", &OL_Device_Actions::draw_dc_polymarker},
        {"polytriangle", &OL_Device_Actions::draw_dc_polytriangle},
    };
    for (const auto& row : rows) {
        for (const bool clipped : {false, true}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(clipped ? "clipped entry" : "unclipped entry");
            device.clear();
            // A local, writable copy is needed because the test overwrites an element after the
            // call, and kPoints is both constant and the source of the expected values.
            OL_DCI_Point points[3] = {kPoints[0], kPoints[1], kPoints[2]};
            (actions().*row.slot).entry(clipped)(&rendition, 3, points);
            // The caller's array may change or go away once the call returns.
            points[0] = OL_DCI_Point{99, 99, 0};
            const RecordedCall call = only_call();
            EXPECT_EQ(call.count, 3);
            EXPECT_EQ(call.points, kPointVector);
            EXPECT_TRUE(call.colors.empty());
            EXPECT_FALSE(call.has_color_override);
        }
    }
}

// The record keeps the count exactly as passed, even -4, while the point list stays empty. Code
// reading a record must therefore take the number of points from points.size(): in the last row
// count is 3 and there are none.
TEST_F(RecordingDeviceTest, CountsWithoutPointsRecordNoPoints) {
    const struct {
        const char* name;
        int count;
        const OL_DCI_Point* points;
    } rows[] = {
        {"zero count", 0, kPoints},
        {"negative count", -4, kPoints},
        {"null points", 3, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        device.clear();
        actions().draw_dc_polyline.unclipped(&rendition, row.count, row.points);
        const RecordedCall call = only_call();
        EXPECT_EQ(call.count, row.count);
        EXPECT_TRUE(call.points.empty());
    }
}

TEST_F(RecordingDeviceTest, PolygonRecordsItsTrailingWord) {
    // Zero, a positive and a negative value show that the word is stored as a signed int and not
    // reduced to a flag.
    for (const int word : {0, 1, -7}) {
        SCOPED_TRACE("trailing word " + std::to_string(word));
        device.clear();
        actions().draw_dc_polygon.clipped(&rendition, 3, kPoints, word);
        const RecordedCall call = only_call();
        EXPECT_EQ(call.count, 3);
        EXPECT_EQ(call.points, kPointVector);
        EXPECT_EQ(call.reserved, word);
    }
}

TEST_F(RecordingDeviceTest, ShadedActionsRecordOneColourPerPoint) {
    const struct {
        const char* name;
        // Both slots share OL_Shaded_Action, which takes a colour array beside the points, with
        // one count for the two.
        OL_Device_Action<OL_Shaded_Action> OL_Device_Actions::*slot;
    } rows[] = {
        {"gouraud polyline", &OL_Device_Actions::draw_dc_gouraud_polyline},
        {"gouraud polytriangle", &OL_Device_Actions::draw_dc_gouraud_polytriangle},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        device.clear();
        OL_RGB32 colors[3] = {kColors[0], kColors[1], kColors[2]};
        (actions().*row.slot).unclipped(&rendition, 3, kPoints, colors);
        // Changed after the call and before the record is read; the comparison with kColorVector
        // holds only if the colours were copied during the call.
        colors[1] = OL_RGB32{0};
        const RecordedCall call = only_call();
        EXPECT_EQ(call.count, 3);
        EXPECT_EQ(call.points, kPointVector);
        EXPECT_EQ(call.colors, kColorVector);
    }
}

TEST_F(RecordingDeviceTest, TexturedTriangleRecordsEveryArrayAndTheModeWordUnchanged) {
    // Writable copies again, so that the caller's arrays can be altered once the call has
    // returned.
    OL_Texture_Triple triples[3] = {kTriples[0], kTriples[1], kTriples[2]};
    OL_Texture_Triple extra[3] = {kExtraTriples[0], kExtraTriples[1], kExtraTriples[2]};
    float scalars[3] = {kScalars[0], kScalars[1], kScalars[2]};
    actions().draw_dc_textured_polytriangle.clipped(&rendition, 3, kPoints, kColors, triples,
                                                    0x12345678, scalars, extra);
    // One write goes into each array, at the first, last and middle element in turn. A record that
    // merely pointed at the caller's memory would differ from the constants at those places.
    triples[0].words[0] = 0;
    extra[2].words[2] = 0;
    scalars[1] = 0.0f;

    const RecordedCall call = only_call();
    EXPECT_EQ(call.count, 3);
    EXPECT_EQ(call.points, kPointVector);
    EXPECT_EQ(call.colors, kColorVector);
    // The mode word is stored in the same field as the polygon's trailing word, so its meaning
    // depends on the record's action.
    EXPECT_EQ(call.reserved, 0x12345678);
    // The sizes are asserted before the loop, which indexes all three lists up to element 2.
    ASSERT_EQ(call.triples.size(), 3u);
    ASSERT_TRUE(call.has_scalars);
    ASSERT_EQ(call.scalars.size(), 3u);
    ASSERT_TRUE(call.has_extra_triples);
    ASSERT_EQ(call.extra_triples.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        EXPECT_TRUE(same_triple(call.triples[i], kTriples[i]));
        EXPECT_TRUE(same_triple(call.extra_triples[i], kExtraTriples[i]));
        // Exact comparison of floats is fine here, since the values are only copied and no
        // arithmetic touches them.
        EXPECT_EQ(call.scalars[i], kScalars[i]);
    }
}

TEST_F(RecordingDeviceTest, TexturedTriangleWithoutOptionalArraysSaysSo) {
    actions().draw_dc_textured_polytriangle.unclipped(&rendition, 3, kPoints, kColors, kTriples, -1,
                                                      nullptr, nullptr);
    const RecordedCall call = only_call();
    EXPECT_EQ(call.reserved, -1);
    // Flag and list are checked separately: the flag says that no array was passed, which an empty
    // list alone could not tell from an array with no elements.
    EXPECT_FALSE(call.has_scalars);
    EXPECT_TRUE(call.scalars.empty());
    EXPECT_FALSE(call.has_extra_triples);
    EXPECT_TRUE(call.extra_triples.empty());
    // The first triple array is not optional and is recorded in full even when the other two are
    // absent.
    EXPECT_EQ(call.triples.size(), 3u);
}

TEST_F(RecordingDeviceTest, EllipseActionsRecordCentreRadiiAnglesTiltAndOverride) {
    const struct {
        const char* name;
        // The ellipse and the arc take the same arguments through OL_Ellipse_Action, so a single
        // body covers both slots.
        OL_Device_Action<OL_Ellipse_Action> OL_Device_Actions::*slot;
    } rows[] = {
        {"ellipse", &OL_Device_Actions::draw_dc_ellipse},
        {"elliptical arc", &OL_Device_Actions::draw_dc_elliptical_arc},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        device.clear();
        const OL_DCI_Point centre{10, -20, 0};
        const OL_DCI_Point radii{30, 40, 0};
        (actions().*row.slot).clipped(&rendition, centre, radii, 0.25, 4.5, -1.25, &kOverride);
        (actions().*row.slot).unclipped(&rendition, centre, radii, 0.0, 6.5, 0.0, nullptr);
        const std::vector<RecordedCall> calls = device.calls();
        ASSERT_EQ(calls.size(), 2u);

        // The centre becomes the only element of points, while the radii, though passed as a point
        // too, have a field of their own.
        EXPECT_EQ(calls[0].points, std::vector<OL_DCI_Point>{centre});
        EXPECT_EQ(calls[0].radii, radii);
        EXPECT_EQ(calls[0].start_angle, 0.25);
        EXPECT_EQ(calls[0].end_angle, 4.5);
        EXPECT_EQ(calls[0].tilt, -1.25);
        EXPECT_TRUE(calls[0].has_color_override);
        EXPECT_EQ(calls[0].color_override, kOverride);

        EXPECT_EQ(calls[1].end_angle, 6.5);
        EXPECT_EQ(calls[1].tilt, 0.0);
        EXPECT_FALSE(calls[1].has_color_override);
    }
}

TEST_F(RecordingDeviceTest, ImageRecordsCornerAndHolder) {
    const OL_DCI_Point corner{-5, 600, 0};
    actions().draw_dc_image.unclipped(&rendition, corner, image_holder());
    // A null holder is accepted and recorded as null; the call still counts.
    actions().draw_dc_image.clipped(&rendition, corner, nullptr);
    const std::vector<RecordedCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].points, std::vector<OL_DCI_Point>{corner});
    EXPECT_EQ(calls[0].image, image_holder());
    EXPECT_EQ(calls[1].image, nullptr);
}

// --- The rendition's state -----------------------------------------------------------------

TEST_F(RecordingDeviceTest, SnapshotIsTheStateAtTheTimeOfTheCall) {
    // The test owns the reference that create() returns and gives it back with release() once the
    // rendition no longer uses the clip.
    OL_Contour_Set* clip = OL_Contour_Set::create({{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}});
    ASSERT_NE(clip, nullptr);
    rendition.set_color(OL_RGB32::from_rgb(1, 2, 3), true);
    rendition.set_line_weight(5, true);
    rendition.set_line_ends(2, true);
    rendition.set_fill_style(3, true);
    rendition.set_complex_clip(*clip, true);
    actions().draw_dc_polyline.unclipped(&rendition, 2, kPoints);

    // Each value set above is replaced before the second call. The first record must still show
    // the old ones, which it can do only if the state was copied when the call was made.
    rendition.set_color(OL_RGB32::from_rgb(9, 9, 9), true);
    rendition.set_line_weight(1, true);
    // The snapshot has one value for both line ends. Setting both to 2 above gives 2, whereas the
    // styles 1 and 4 cannot be told by one number and give -1.
    rendition.set_line_end_styles(1, 4, true);
    rendition.set_fill_style(0, true);
    rendition.set_complex_clip(nullptr, true);
    actions().draw_dc_polyline.unclipped(&rendition, 2, kPoints);
    clip->release();

    const std::vector<RecordedCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 2u);
    const RenditionSnapshot& first = calls[0].state;
    EXPECT_EQ(first.color, OL_RGB32::from_rgb(1, 2, 3));
    EXPECT_EQ(first.line_weight, 5);
    EXPECT_EQ(first.line_ends, 2);
    EXPECT_EQ(first.fill_style, 3);
    EXPECT_TRUE(first.complex_clip);

    const RenditionSnapshot& second = calls[1].state;
    EXPECT_EQ(second.color, OL_RGB32::from_rgb(9, 9, 9));
    EXPECT_EQ(second.line_weight, 1);
    EXPECT_EQ(second.line_ends, -1);  // the two ends differ
    EXPECT_EQ(second.fill_style, 0);
    EXPECT_FALSE(second.complex_clip);
}

// Sets the state once and sends the whole table through, so an action that skipped the snapshot
// would show a record without this colour and weight.
TEST_F(RecordingDeviceTest, SnapshotIsTakenForEveryAction) {
    rendition.set_color(OL_RGB32::from_rgb(200, 100, 50), true);
    rendition.set_line_weight(7, true);
    for (const ActionCase& row : kActionCases) {
        row.call(actions(), &rendition, true);
    }
    for (const RecordedCall& call : device.calls()) {
        SCOPED_TRACE(action_name(call.action));
        EXPECT_EQ(call.state.color, OL_RGB32::from_rgb(200, 100, 50));
        EXPECT_EQ(call.state.line_weight, 7);
    }
}

// Two renditions alternate on one device: each record has to name its own rendition and carry that
// one's state, not the state of the one used before.
TEST_F(RecordingDeviceTest, EachCallKeepsTheRenditionItWasGiven) {
    OL_Rendition other;
    other.set_color(OL_RGB32::from_rgb(0, 0, 255), true);
    actions().draw_dc_dot.unclipped(&rendition, kPoints[0], nullptr);
    actions().draw_dc_dot.unclipped(&other, kPoints[0], nullptr);
    const std::vector<RecordedCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rendition, &rendition);
    EXPECT_EQ(calls[1].rendition, &other);
    EXPECT_EQ(calls[1].state.color, OL_RGB32::from_rgb(0, 0, 255));
}

// --- Selection keys and options ------------------------------------------------------------

TEST_F(RecordingDeviceTest, RecordsSelectionKeysInOrder) {
    // Only the addresses matter as keys. Two separate objects have different addresses although
    // both hold 0, so an implementation comparing contents would not get by.
    const int first = 0;
    const int second = 0;
    // Through the selector interface, as selection drawing reaches it.
    OL_Selector_Data* selector = device.context()->device_part();
    selector->set_selection_key(&first, 0);
    selector->set_selection_key(&second, 0);
    selector->set_selection_key(&first, 0);
    // The first key comes back a second time and is listed again: the list is a history of calls,
    // not a set of distinct keys.
    EXPECT_EQ(device.selection_keys(), (std::vector<const void*>{&first, &second, &first}));
    // The device part still remembers the last key, as any selector does.
    EXPECT_EQ(device.context()->device_part()->selection_key(), &first);
    EXPECT_EQ(device.context()->device_part()->selection_part(), 0);
    // Setting keys adds no drawing record, so call_count() stays at zero.
    EXPECT_EQ(device.call_count(), 0u);
}

TEST_F(RecordingDeviceTest, ClearForgetsCallsAndKeysAndRecordingGoesOn) {
    const int key = 0;
    actions().draw_dc_dot.unclipped(&rendition, kPoints[0], nullptr);
    device.context()->device_part()->set_selection_key(&key, 0);
    device.clear();
    EXPECT_EQ(device.call_count(), 0u);
    EXPECT_TRUE(device.calls().empty());
    EXPECT_TRUE(device.selection_keys().empty());

    // Clearing must leave the device usable: a different action is drawn here, so a leftover dot
    // record could not pass for the new one.
    actions().draw_dc_polyline.clipped(&rendition, 2, kPoints);
    device.context()->device_part()->set_selection_key(&key, 0);
    ASSERT_EQ(device.call_count(), 1u);
    EXPECT_EQ(device.calls()[0].action, Action::polyline);
    EXPECT_EQ(device.selection_keys(), std::vector<const void*>{&key});
}

// Looks the option up by name in the device part's table on each call, so it sees later changes.
// An option that is missing counts as false, the same as one that is switched off.
bool is_selector(const RecordingDevice& device) {
    const OL_Option* option = static_cast<const OL_Device_Part*>(device.context()->device_part())
                                  ->option_table()
                                  .find("Is Selector");
    return option != nullptr && option->value;
}

TEST(RecordingDeviceOptionsTest, IsSelectorFollowsTheOptions) {
    // With no options given the device is not a selector, the same result as asking for false
    // explicitly. The temporary device lives until the full expression ends, so the reference
    // parameter stays valid throughout the call.
    EXPECT_FALSE(is_selector(RecordingDevice()));
    EXPECT_FALSE(is_selector(RecordingDevice({.selector = false})));
    EXPECT_TRUE(is_selector(RecordingDevice({.selector = true})));
}

TEST(RecordingDeviceOptionsTest, SetSelectorChangesTheOption) {
    RecordingDevice device;
    // Going on, off and on again shows that the option can be changed repeatedly after
    // construction, in both directions.
    device.set_selector(true);
    EXPECT_TRUE(is_selector(device));
    device.set_selector(false);
    EXPECT_FALSE(is_selector(device));
    device.set_selector(true);
    EXPECT_TRUE(is_selector(device));
}

TEST(RecordingDeviceOptionsTest, ComplexClipSupportFollowsTheOptions) {
    EXPECT_FALSE(RecordingDevice().context()->renderer_options().supports_complex_clip);
    // The whole chain is one expression, which keeps the temporary device, and with it the
    // context, alive while the flag is read.
    EXPECT_TRUE(RecordingDevice({.supports_complex_clip = true})
                    .context()
                    ->renderer_options()
                    .supports_complex_clip);
}

TEST(RecordingDeviceOptionsTest, DeviceHoldsOneReferenceToItsContext) {
    RecordingDevice device;
    ASSERT_NE(device.context(), nullptr);
    // The count is still 1 after several calls to context(), so the pointer it returns carries no
    // reference of its own and callers must not release it.
    EXPECT_EQ(device.context()->reference_count(), 1);
    EXPECT_NE(device.context()->device_part(), nullptr);
}

// --- Several threads -------------------------------------------------------------------------

TEST(RecordingDeviceThreads, CallsFromSeveralThreadsAreAllRecorded) {
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 2000;
    RecordingDevice device;
    const OL_Device_Actions& actions = device.context()->actions();
    // Holds each thread until all four have arrived, so the calls overlap instead of running one
    // thread after another.
    std::latch start(kThreads);
    // Sized up front: each thread writes just its own element and the vector never grows, so no
    // lock is needed. The main thread reads the ids only after joining.
    std::vector<std::thread::id> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // One rendition per thread, so the device and its context are the only drawing objects
            // the threads share.
            OL_Rendition rendition;
            ids[static_cast<std::size_t>(t)] = std::this_thread::get_id();
            start.arrive_and_wait();
            for (int i = 0; i < kCallsPerThread; ++i) {
                // The point labels the call: x is the thread's number and y its position in that
                // thread's sequence, which is how the checks below sort out the mixed records.
                const OL_DCI_Point point{t, i, 0};
                actions.draw_dc_dot.entry(i % 2 == 1)(&rendition, point, nullptr);
                if (i % 100 == 0) {
                    // The key is the address of the thread's own slot in ids. With i at 0, 100, up
                    // to 1900, each thread sets 20 keys.
                    device.context()->device_part()->set_selection_key(&ids[0] + t, 0);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    const std::vector<RecordedCall> calls = device.calls();
    // Four threads with 2000 calls each make 8000 records, and 8000 / 100 = 80 keys; a lost update
    // would leave either list short.
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(kThreads * kCallsPerThread));
    EXPECT_EQ(device.selection_keys().size(),
              static_cast<std::size_t>(kThreads * kCallsPerThread / 100));

    // Each thread's calls are all there, in its own order, and carry its id.
    std::map<int, int> next;
    // Records of different threads may interleave in any way, so the order is checked per thread.
    // next[t] is the y expected next from thread t; the map starts a new entry at 0.
    for (const RecordedCall& call : calls) {
        ASSERT_EQ(call.points.size(), 1u);
        const int t = call.points[0].x;
        // The range is asserted first because t is used as an index into ids below.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(call.points[0].y, next[t]) << "thread " << t;
        EXPECT_EQ(call.clipped, next[t] % 2 == 1) << "thread " << t;
        EXPECT_EQ(call.thread, ids[static_cast<std::size_t>(t)]) << "thread " << t;
        ++next[t];
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], kCallsPerThread) << "thread " << t;
    }
    // Four distinct ids can be counted on because the latch kept all threads alive together; an id
    // may be reused only after its thread has ended.
    EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(),
              static_cast<std::size_t>(kThreads));
}

// --- One line per call -----------------------------------------------------------------------

TEST_F(RecordingDeviceTest, ToStringGivesOneLineNamingTheCall) {
    for (const ActionCase& row : kActionCases) {
        for (const bool clipped : {false, true}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(clipped ? "clipped entry" : "unclipped entry");
            device.clear();
            row.call(actions(), &rendition, clipped);
            const std::string line = to_string(only_call());
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            // rfind with position 0 can match only at the start of the line, so this requires the
            // action's name to come first.
            EXPECT_EQ(line.rfind(row.name, 0), 0u) << line;
            // The leading space matters: "unclipped" contains "clipped", but not with a space
            // before it, so each search finds only its own word.
            EXPECT_NE(line.find(clipped ? " clipped" : " unclipped"), std::string::npos) << line;
            EXPECT_EQ(line.find(clipped ? " unclipped" : " clipped"), std::string::npos) << line;
            EXPECT_NE(line.find("(1,2)"), std::string::npos) << line;
        }
    }
}

TEST_F(RecordingDeviceTest, ToStringShowsPointsStateAndOverride) {
    rendition.set_color(OL_RGB32{0x00ABCDEF}, true);
    rendition.set_line_weight(4, true);
    actions().draw_dc_polyline.unclipped(&rendition, 3, kPoints);
    actions().draw_dc_ellipse.clipped(&rendition, kPoints[0], OL_DCI_Point{7, 8, 0}, 0.0, 1.0, 0.0,
                                      &kOverride);
    const std::vector<RecordedCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 2u);

    // Colours read as red, green and blue, not in the word's byte order.
    const std::string polyline = to_string(calls[0]);
    // 0x00ABCDEF has red in its lowest byte, hence ef, cd, ab. The space at the end of the pattern
    // makes sure nothing follows the six digits when the top byte is zero.
    EXPECT_NE(polyline.find("color=#efcdab "), std::string::npos) << polyline;
    EXPECT_NE(polyline.find("(-3,4)"), std::string::npos) << polyline;
    EXPECT_NE(polyline.find("(2147483647,-2147483648)"), std::string::npos) << polyline;

    const std::string ellipse = to_string(calls[1]);
    // The radii are printed in the same form as a point.
    EXPECT_NE(ellipse.find("(7,8)"), std::string::npos) << ellipse;
    // For 0x0A0B0C0D the three colour bytes read 0d, 0c, 0b, and the top byte, not zero this time,
    // follows after a slash.
    EXPECT_NE(ellipse.find("override=#0d0c0b/0a"), std::string::npos) << ellipse;
}

TEST_F(RecordingDeviceTest, ToStringTellsApartCallsThatDifferInOneThing) {
    OL_Contour_Set* clip = OL_Contour_Set::create({{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}});
    ASSERT_NE(clip, nullptr);
    // Differs from kPoints in the last point only, so the line must show more than the first
    // points to be told apart.
    const OL_DCI_Point other_points[3] = {kPoints[0], kPoints[1], {5, 6, 0}};
    const struct {
        const char* name;
        // The clip comes in as a parameter because a lambda with captures would not convert to
        // this function pointer.
        void (*change)(OL_Rendition& rendition, const OL_Contour_Set& clip);
        bool clipped;
        const OL_DCI_Point* points;
    } rows[] = {
        {"colour", [](OL_Rendition& r, const OL_Contour_Set&) { r.set_color({0x00FF0000}, true); },
         false, kPoints},
        {"line weight", [](OL_Rendition& r, const OL_Contour_Set&) { r.set_line_weight(9, true); },
         false, kPoints},
        {"line ends", [](OL_Rendition& r, const OL_Contour_Set&) { r.set_line_ends(3, true); },
         false, kPoints},
        {"fill style", [](OL_Rendition& r, const OL_Contour_Set&) { r.set_fill_style(2, true); },
         false, kPoints},
        {"complex clip",
         [](OL_Rendition& r, const OL_Contour_Set& c) { r.set_complex_clip(c, true); }, false,
         kPoints},
        {"entry", [](OL_Rendition&, const OL_Contour_Set&) {}, true, kPoints},
        {"a point", [](OL_Rendition&, const OL_Contour_Set&) {}, false, other_points},
    };
    // The reference line comes from an untouched rendition, an unclipped entry and kPoints. Each
    // row starts from another new rendition and departs from this in one respect, so a differing
    // line is due to that one change.
    OL_Rendition plain;
    actions().draw_dc_polyline.unclipped(&plain, 3, kPoints);
    const std::string reference = to_string(only_call());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        device.clear();
        OL_Rendition changed;
        row.change(changed, *clip);
        actions().draw_dc_polyline.entry(row.clipped)(&changed, 3, row.points);
        EXPECT_NE(to_string(only_call()), reference);
    }
    // By now each rendition that was given the clip has been destroyed at the end of its loop
    // pass, and the test gives up its own reference.
    clip->release();
}

}  // namespace
}  // namespace DL::record
