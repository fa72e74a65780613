// Construction of a display list, the host contexts it holds and its interrupt counting.
#include "dl/display_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "dl/dot.h"
#include "dl/draw_context.h"
#include "dl/heap.h"
#include "dl/record/recording_device.h"
#include "dl/record/recording_text.h"
#include "dl/rendition.h"
#include "dl/text_context.h"
#include "record_fixture.h"

namespace DL {
namespace {

// --- Host contexts ---------------------------------------------------------------------------

TEST(DisplayListContexts, HoldsOneReferenceToTheDrawContextForItsLife) {
    record::RecordingDevice device;
    OL_Draw_Context* context = device.context();
    // The starting count is measured, not assumed, so the test states only the list's own effect:
    // one more reference while it lives and none left afterwards.
    const int before = context->reference_count();
    {
        // The inner scope ends the list's life before the last check, while the device and its
        // context still exist to be asked.
        DisplayList list({.draw_context = context});
        EXPECT_EQ(list.draw_context(), context);
        EXPECT_EQ(context->reference_count(), before + 1);
    }
    EXPECT_EQ(context->reference_count(), before);
}

TEST(DisplayListContexts, HoldsOneReferenceToTheTextContextForItsLife) {
    record::RecordingText service;
    OL_Text_Context* text = service.context();
    // This base makes the absolute numbers below meaningful: 1 before the list, 2 while it lives,
    // 1 after. If it is wrong the test stops here.
    ASSERT_EQ(text->reference_count(), 1);
    {
        DisplayList list({.text_context = text});
        EXPECT_EQ(list.text_context(), text);
        EXPECT_EQ(text->reference_count(), 2);
    }
    EXPECT_EQ(text->reference_count(), 1);
}

TEST(DisplayListContexts, EachListTakesItsOwnReference) {
    record::RecordingDevice device;
    record::RecordingText service;
    OL_Text_Context* text = service.context();
    const int draw_before = device.context()->reference_count();
    {
        DisplayList first({.draw_context = device.context(), .text_context = text});
        DisplayList second({.draw_context = device.context(), .text_context = text});
        EXPECT_EQ(device.context()->reference_count(), draw_before + 2);
        // The service holds one reference and each of the two lists adds its own, so 1 + 2 = 3.
        // Lists sharing one reference between them would give 2.
        EXPECT_EQ(text->reference_count(), 3);
    }
    EXPECT_EQ(device.context()->reference_count(), draw_before);
    EXPECT_EQ(text->reference_count(), 1);
}

TEST(DisplayListContexts, WithoutTextContextHasNone) {
    DisplayList list;
    // A missing text context stays missing, unlike a missing draw context, which the list replaces
    // with a device of its own. Code that uses it has to allow for null.
    EXPECT_EQ(list.text_context(), nullptr);
}

TEST(DisplayListContexts, WithoutDrawContextMakesADeviceThatIgnoresEveryCall) {
    DisplayList list;
    OL_Draw_Context* context = list.draw_context();
    // The checks below dereference the context, so a null one has to end the test here.
    ASSERT_NE(context, nullptr);
    // The list holds the only reference, so destroying the list frees it (the leak checker
    // of the sanitizer build sees a missing release).
    EXPECT_EQ(context->reference_count(), 1);
    EXPECT_NE(context->device_part(), nullptr);
    EXPECT_FALSE(list.supports_complex_clip());

    // Every slot can be called; none is null.
    const OL_Device_Actions& actions = context->actions();
    const OL_DCI_Point points[3] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    const OL_RGB32 colors[3] = {{1}, {2}, {3}};
    // The contents do not matter to calls that are ignored, but the array has three entries to
    // match the count of 3 passed with it.
    const OL_Texture_Triple triples[3] = {};
    // Each action has a clipped and an unclipped entry, and both are called. There is nothing to
    // compare inside the loop: getting through it without a crash is the result being tested.
    for (const bool clipped : {false, true}) {
        OL_Rendition* r = list.rendition();
        actions.draw_dc_dot.entry(clipped)(r, points[0], nullptr);
        actions.draw_dc_polyline.entry(clipped)(r, 3, points);
        actions.draw_dc_polymarker.entry(clipped)(r, 3, points);
        actions.draw_dc_polytriangle.entry(clipped)(r, 3, points);
        actions.draw_dc_polygon.entry(clipped)(r, 3, points, 0);
        actions.draw_dc_gouraud_polyline.entry(clipped)(r, 3, points, colors);
        actions.draw_dc_gouraud_polytriangle.entry(clipped)(r, 3, points, colors);
        actions.draw_dc_textured_polytriangle.entry(clipped)(r, 3, points, colors, triples, 0,
                                                             nullptr, nullptr);
        actions.draw_dc_ellipse.entry(clipped)(r, points[0], points[1], 0.0, 1.0, 0.0, nullptr);
        actions.draw_dc_elliptical_arc.entry(clipped)(r, points[0], points[1], 0.0, 1.0, 0.0,
                                                      nullptr);
        actions.draw_dc_image.entry(clipped)(r, points[0], nullptr);
    }
}

TEST(DisplayListContexts, ComplexClipSupportComesFromTheDevice) {
    // Both values are tried, so a list that answered with a constant would fail in one of the two
    // passes.
    for (const bool supported : {false, true}) {
        SCOPED_TRACE(supported ? "device clips to complex clips" : "device does not");
        record::RecordingDevice device({.supports_complex_clip = supported});
        DisplayList list({.draw_context = device.context()});
        EXPECT_EQ(list.supports_complex_clip(), supported);
    }
}

TEST(DisplayListContexts, AnotherDrawContextIsHeldInPlaceOfTheFirst) {
    record::RecordingDevice first;
    // Support is switched on explicitly here, so that the list has to answer true once it holds
    // this context.
    record::RecordingDevice second({.supports_complex_clip = true});
    DisplayList list({.draw_context = first.context()});
    // Both counts are taken after the list is made, so the first already includes the list's
    // reference and the second does not. The exchange must then show as one down and one up.
    const int first_before = first.context()->reference_count();
    const int second_before = second.context()->reference_count();

    EXPECT_TRUE(list.set_draw_context(second.context()));
    EXPECT_EQ(list.draw_context(), second.context());
    EXPECT_TRUE(list.supports_complex_clip()) << "the new device's support";
    EXPECT_EQ(first.context()->reference_count(), first_before - 1);
    EXPECT_EQ(second.context()->reference_count(), second_before + 1);

    // Setting the context already held succeeds and leaves the count level. A reference taken
    // without releasing the old one would show here as before + 2.
    EXPECT_TRUE(list.set_draw_context(second.context()));
    EXPECT_EQ(second.context()->reference_count(), second_before + 1) << "the same one again";

    // Null is refused: the call returns false and the list keeps both the context and its
    // reference, so there is still something to draw through.
    EXPECT_FALSE(list.set_draw_context(nullptr));
    EXPECT_EQ(list.draw_context(), second.context());
    EXPECT_EQ(second.context()->reference_count(), second_before + 1);
}

TEST(DisplayListContexts, AnotherTextContextIsHeldInPlaceOfTheFirst) {
    record::RecordingText first_service;
    record::RecordingText second_service;
    OL_Text_Context* first = first_service.context();
    OL_Text_Context* second = second_service.context();
    {
        DisplayList list({.text_context = first});
        list.set_text_context(second);
        EXPECT_EQ(list.text_context(), second);
        // The list has let go of the first context, which leaves the service's own reference.
        EXPECT_EQ(first->reference_count(), 1);
        EXPECT_EQ(second->reference_count(), 2);
        list.set_text_context(second);
        EXPECT_EQ(second->reference_count(), 2);
        // Null is accepted here, in contrast to set_draw_context. It releases the held context and
        // takes nothing in its place, so the second count falls from 2 to 1.
        list.set_text_context(nullptr);
        EXPECT_EQ(list.text_context(), nullptr);
        EXPECT_EQ(second->reference_count(), 1);
        // Starting again from no context, the list takes a fresh reference: the service's 1 plus
        // the list's 1. The scope's end must give it back.
        list.set_text_context(first);
        EXPECT_EQ(first->reference_count(), 2);
    }
    EXPECT_EQ(first->reference_count(), 1);
}

TEST(DisplayListContexts, DrawingGoesThroughTheContextHeldNow) {
    record::RecordingDevice screen;
    record::RecordingDevice printer;
    DisplayList list({.draw_context = screen.context()});
    // The dot is added while the screen is held. A drawable or list that remembered the device
    // from this moment would later draw on the screen instead of the printer.
    list.add(new Dot(OL_RGB32{1}, {5, 5}), {5, 5, 5, 5});
    ASSERT_TRUE(list.set_draw_context(printer.context()));
    list.draw();
    EXPECT_EQ(screen.call_count(), 0u);
    EXPECT_EQ(printer.call_count(), 1u);
    // The counts accumulate, so after the switch back the printer must still read 1 while the
    // screen moves from 0 to 1.
    ASSERT_TRUE(list.set_draw_context(screen.context()));
    list.draw();
    EXPECT_EQ(screen.call_count(), 1u);
    EXPECT_EQ(printer.call_count(), 1u);
}

TEST(DisplayListContexts, NullHeapMeansTheDefaultHeap) {
    DisplayList list({.heap = nullptr});
    EXPECT_EQ(list.heap(), OX_DefaultHeap());
}

TEST(DisplayListContexts, KeepsTheHeapItIsGiven) {
    // Declared before the list, so it is destroyed after it and the list's pointer stays valid
    // throughout.
    OlvaneHeap heap;
    DisplayList list({.heap = &heap});
    EXPECT_EQ(list.heap(), &heap);
}

TEST(DisplayListContexts, RenditionIsEmbeddedAndStable) {
    DisplayList list;
    OL_Rendition* rendition = list.rendition();
    ASSERT_NE(rendition, nullptr);
    EXPECT_EQ(list.rendition(), rendition);

    // Both lists are alive at once, so their embedded renditions must have different addresses. A
    // single shared rendition would pass the repeat call above and fail here.
    DisplayList other;
    EXPECT_NE(other.rendition(), rendition);
}

// Calls made through a list's draw context reach the device the list was given.
class DisplayListDevice : public testing::RecordFixture {};

TEST_F(DisplayListDevice, DrawsThroughTheGivenDeviceWithItsOwnRendition) {
    DisplayList& l = list();
    ASSERT_EQ(l.draw_context(), device.context());
    // The colour is set on the list's rendition, not passed with the draw call, so finding it in
    // the recorded call shows that the device drew with that rendition's state.
    l.rendition()->set_color(OL_RGB32::from_rgb(10, 20, 30), true);

    const OL_DCI_Point point{4, 5, 0};
    // The action is called directly, with no drawable in the list, so exactly one recorded call is
    // expected and its point should arrive unchanged.
    l.draw_context()->actions().draw_dc_dot.unclipped(l.rendition(), point, nullptr);

    const std::vector<record::RecordedCall> calls = device.calls();
    // The size is asserted before calls[0] is read, since indexing an empty vector is undefined.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, record::Action::dot);
    EXPECT_EQ(calls[0].rendition, l.rendition());
    EXPECT_EQ(calls[0].state.color, OL_RGB32::from_rgb(10, 20, 30));
    ASSERT_EQ(calls[0].points.size(), 1u);
    EXPECT_EQ(calls[0].points[0], point);
}

TEST_F(DisplayListDevice, UsesTheFixtureHeapAndHasNoSelectorBeforeSelectionDrawing) {
    EXPECT_EQ(list().heap(), &heap);
    EXPECT_EQ(list().selector(), nullptr);
}

// --- Settings of a new list --------------------------------------------------------------

struct ClampCase {
    const char* name;
    // Value written into the setup before the list is made.
    int given;
    // Value the finished list must report; it equals the given one wherever that is already in
    // range.
    int expected;
};

TEST(DisplayListSetupValues, SplitThresholdIsAtLeastOne) {
    // The rows sit on both sides of the lower bound: -5 and 0 become 1, and 1 is the first value
    // kept. There is no upper limit, so INT_MAX comes back unchanged.
    const ClampCase rows[] = {
        {"lowest int", INT_MIN, 1},
        {"negative", -5, 1},
        {"zero", 0, 1},
        {"one", 1, 1},
        {"default", 32, 32},
        {"large", 100000, 100000},
        {"highest int", INT_MAX, INT_MAX},
    };
    for (const ClampCase& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList list({.split_threshold = row.given});
        EXPECT_EQ(list.split_threshold(), row.expected);
    }
}

TEST(DisplayListSetupValues, MaxLevelIsClampedToTheLevelsOfTheTree) {
    // Both ends are bounded here. Levels run from 0 to 31, so -1 becomes 0, 31 is kept and 32
    // becomes 31; the int extremes show that the clamp holds far outside the range too.
    const ClampCase rows[] = {
        {"lowest int", INT_MIN, 0},   {"negative", -1, 0}, {"zero", 0, 0},
        {"middle", 12, 12},           {"deepest", 31, 31}, {"one past deepest", 32, 31},
        {"highest int", INT_MAX, 31},
    };
    for (const ClampCase& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList list({.max_level = row.given});
        EXPECT_EQ(list.max_level(), row.expected);
    }
}

TEST(DisplayListSetupValues, KeepsTheFlagsItIsMadeWith) {
    // Each flag is tried both ways, so one that ignored its setting would fail in one of the two
    // passes, whatever its default is.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "flags on" : "flags off");
        DisplayList list({.second_transform = on, .clamp_to_device = on, .square_wide_points = on});
        EXPECT_EQ(list.second_transform(), on);
        EXPECT_EQ(list.clamp_to_device(), on);
        EXPECT_EQ(list.square_wide_points(), on);
    }
}

TEST(DisplayListSetupValues, KeepsTheBoxesItIsMadeWith) {
    // All eight numbers in the two boxes differ, so a swapped edge, or one box stored in place of
    // the other, cannot go unnoticed.
    const Bounds world{-500, -250, 1500, 750};
    const BoundsTemplate<Coord> screen{10, 20, 810, 620};
    DisplayList list({.world_bounds = world, .screen_bounds = screen});
    EXPECT_EQ(list.world_bounds(), world);
    EXPECT_EQ(list.screen_bounds(), screen);
}

TEST(DisplayListSetupValues, StartsWithNoDrawablesAndNoCircularClip) {
    DisplayList list;
    EXPECT_EQ(list.open_level(), 0);
    EXPECT_EQ(list.open_drawable_count(), 0);
    EXPECT_EQ(list.follow_group(), list.root_group()) << "it follows the open root from the start";
    EXPECT_EQ(list.selector(), nullptr);
    EXPECT_EQ(list.multithread(), nullptr);
    EXPECT_EQ(list.circle_radius2(), 0.0f);
    EXPECT_EQ(list.circle_center(), (OL_Point{0.0f, 0.0f, 0.0f}));
}

// --- Interrupt counting ------------------------------------------------------------------

// Counts its consultations and answers what it is told to; the context is the log itself.
struct CallbackLog {
    // True means go on and false means stop; the check that consults the callback returns this
    // value to its caller.
    bool answer = true;
    int consultations = 0;
    std::vector<void*> contexts;
};

bool log_callback(void* context) {
    // The cast is valid only if the pointer registered with the callback was a CallbackLog. Each
    // test that installs log_callback therefore passes the address of a log.
    CallbackLog* log = static_cast<CallbackLog*>(context);
    ++log->consultations;
    log->contexts.push_back(context);
    return log->answer;
}

// Restores one of the list's static interrupt counts when the test ends.
class CountRestorer {
public:
    // The value is saved at construction, so the restorer has to be made before the count is
    // changed; made afterwards it would restore the changed value.
    explicit CountRestorer(int& count) : m_count(count), m_saved(count) {}
    // The counts are static and shared by all lists, so a leftover change would shift the period
    // in later tests. A destructor also covers an early return from a failed ASSERT.
    ~CountRestorer() { m_count = m_saved; }
    // Not copyable, because a copy would write the saved value back a second time, at the end of
    // its own life.
    CountRestorer(const CountRestorer&) = delete;
    CountRestorer& operator=(const CountRestorer&) = delete;

private:
    int& m_count;
    int m_saved;
};

// The plain and the selection counting behave alike; each row drives one of them.
struct InterruptKind {
    const char* name;
    // Pointers to member functions, so one test body can drive either kind on its own list with
    // (list.*kind.check)().
    bool (DisplayList::*check)();
    void (DisplayList::*set_callback)(InterruptCallback, void*);
    // Address of the static count itself, which lets a test change the period as well as read it.
    int* count;
};

const InterruptKind kInterruptKinds[] = {
    {"plain", &DisplayList::check_interrupt, &DisplayList::set_interrupt_callback,
     &DisplayList::m_cInterruptCount},
    {"selection", &DisplayList::check_selection_interrupt,
     &DisplayList::set_selection_interrupt_callback, &DisplayList::m_cSelInterruptCount},
};

TEST(DisplayListInterrupt, CountsAreTwentyByDefault) {
    // Tests in this group that leave the counts alone use the literal 20 and depend on these
    // defaults.
    EXPECT_EQ(DisplayList::m_cInterruptCount, 20);
    EXPECT_EQ(DisplayList::m_cSelInterruptCount, 20);
}

TEST(DisplayListInterrupt, ConsultsTheCallbackOnEveryTwentiethCheck) {
    for (const InterruptKind& kind : kInterruptKinds) {
        // Both answers are run because the counter has to start over after a stop just as after a
        // go on; otherwise the second and third rounds would ask at the wrong check.
        for (const bool answer : {true, false}) {
            SCOPED_TRACE(kind.name);
            SCOPED_TRACE(answer ? "callback answers go on" : "callback answers stop");
            // Declared before the list, so the context pointer the list keeps stays valid for the
            // list's whole life.
            CallbackLog log;
            log.answer = answer;
            DisplayList list;
            (list.*kind.set_callback)(&log_callback, &log);

            for (int round = 1; round <= 3; ++round) {
                // Checks 1 to 19 return true without asking, even when the callback is set to
                // answer stop. The 20th asks, so three rounds make 60 checks and 3 consultations.
                for (int i = 1; i < 20; ++i) {
                    EXPECT_TRUE((list.*kind.check)()) << "round " << round << ", check " << i;
                }
                EXPECT_EQ(log.consultations, round - 1);
                EXPECT_EQ((list.*kind.check)(), answer) << "round " << round << ", check 20";
                EXPECT_EQ(log.consultations, round);
            }
        }
    }
}

TEST(DisplayListInterrupt, PassesTheContextBackUnchanged) {
    for (const InterruptKind& kind : kInterruptKinds) {
        SCOPED_TRACE(kind.name);
        CallbackLog log;
        DisplayList list;
        (list.*kind.set_callback)(&log_callback, &log);
        // Forty checks are two full periods of 20, hence exactly two recorded contexts.
        for (int i = 0; i < 40; ++i) {
            (list.*kind.check)();
        }
        ASSERT_EQ(log.contexts.size(), 2u);
        EXPECT_EQ(log.contexts[0], &log);
        EXPECT_EQ(log.contexts[1], &log);
    }
}

TEST(DisplayListInterrupt, CallbacksGivenAtConstructionAreConsulted) {
    CallbackLog plain;
    plain.answer = false;
    CallbackLog selection;
    selection.answer = false;
    // Each callback gets its own log, so a context handed to the wrong kind of check would show in
    // the contexts compared at the end.
    DisplayList list({.interrupt_callback = &log_callback,
                      .interrupt_context = &plain,
                      .selection_interrupt_callback = &log_callback,
                      .selection_interrupt_context = &selection});
    for (int i = 1; i < 20; ++i) {
        EXPECT_TRUE(list.check_interrupt());
        EXPECT_TRUE(list.check_selection_interrupt());
    }
    EXPECT_FALSE(list.check_interrupt());
    EXPECT_FALSE(list.check_selection_interrupt());
    EXPECT_EQ(plain.consultations, 1);
    EXPECT_EQ(selection.consultations, 1);
    EXPECT_EQ(plain.contexts, std::vector<void*>{&plain});
    EXPECT_EQ(selection.contexts, std::vector<void*>{&selection});
}

TEST(DisplayListInterrupt, CountCarriesOverFromOneDrawingToTheNext) {
    // Three drawings of seven checks each: the twentieth check overall, the sixth of the third
    // drawing, is the one that asks.
    for (const InterruptKind& kind : kInterruptKinds) {
        SCOPED_TRACE(kind.name);
        CallbackLog log;
        log.answer = false;
        DisplayList list;
        (list.*kind.set_callback)(&log_callback, &log);
        std::vector<int> stopped_at;
        for (int drawing = 0; drawing < 3; ++drawing) {
            for (int i = 0; i < 7; ++i) {
                if (!(list.*kind.check)()) {
                    // Turns the position into a running check number from 1: drawing 2 with i = 5
                    // gives 14 + 5 + 1 = 20. The 21st check begins a new period and returns true.
                    stopped_at.push_back(drawing * 7 + i + 1);
                }
            }
        }
        EXPECT_EQ(stopped_at, std::vector<int>{20});
    }
}

TEST(DisplayListInterrupt, NullCallbackAlwaysGoesOn) {
    for (const InterruptKind& kind : kInterruptKinds) {
        SCOPED_TRACE(kind.name);
        DisplayList list;
        (list.*kind.set_callback)(nullptr, nullptr);
        // A hundred checks pass the period of 20 five times, so the case of a period ending with
        // nothing to call is reached repeatedly.
        for (int i = 1; i <= 100; ++i) {
            EXPECT_TRUE((list.*kind.check)()) << "check " << i;
        }
    }
}

TEST(DisplayListInterrupt, PlainAndSelectionCountsAreIndependent) {
    CallbackLog plain;
    plain.answer = false;
    CallbackLog selection;
    selection.answer = false;
    DisplayList list;
    list.set_interrupt_callback(&log_callback, &plain);
    list.set_selection_interrupt_callback(&log_callback, &selection);

    // Nineteen plain checks do not advance the selection count, nor the other way round.
    for (int i = 0; i < 19; ++i) {
        EXPECT_TRUE(list.check_interrupt());
    }
    for (int i = 0; i < 19; ++i) {
        EXPECT_TRUE(list.check_selection_interrupt());
    }
    // Both counters now stand at 19. Had they been one counter, it would have reached 20 on the
    // first selection check and asked a callback.
    EXPECT_EQ(plain.consultations, 0);
    EXPECT_EQ(selection.consultations, 0);

    EXPECT_FALSE(list.check_selection_interrupt());
    EXPECT_EQ(selection.consultations, 1);
    EXPECT_EQ(plain.consultations, 0);

    EXPECT_FALSE(list.check_interrupt());
    EXPECT_EQ(plain.consultations, 1);
    EXPECT_EQ(selection.consultations, 1);
}

TEST(DisplayListInterrupt, EachListCountsOnItsOwn) {
    CallbackLog first_log;
    CallbackLog second_log;
    DisplayList first;
    DisplayList second;
    first.set_interrupt_callback(&log_callback, &first_log);
    second.set_interrupt_callback(&log_callback, &second_log);
    // This brings the first list to 19. With a counter shared between lists, the single check on
    // the second list would be the 20th and would consult its callback.
    for (int i = 0; i < 19; ++i) {
        first.check_interrupt();
    }
    second.check_interrupt();
    EXPECT_EQ(first_log.consultations, 0);
    EXPECT_EQ(second_log.consultations, 0);
    first.check_interrupt();
    EXPECT_EQ(first_log.consultations, 1);
    EXPECT_EQ(second_log.consultations, 0);
}

TEST(DisplayListInterrupt, ChangingTheStaticCountChangesThePeriod) {
    for (const InterruptKind& kind : kInterruptKinds) {
        // A period of 1 is the edge case, where each check asks. With 3 the stops fall on checks
        // 3, 6 and 9, and with 7 on 7, 14 and 21.
        for (const int period : {1, 3, 7}) {
            SCOPED_TRACE(kind.name);
            SCOPED_TRACE("period " + std::to_string(period));
            // Lives inside the loop body, so the count is 20 again before the next period is tried
            // and before the final checks below.
            CountRestorer restore(*kind.count);
            *kind.count = period;
            CallbackLog log;
            log.answer = false;
            DisplayList list;
            (list.*kind.set_callback)(&log_callback, &log);

            std::vector<int> stopped_at;
            for (int i = 1; i <= 3 * period; ++i) {
                if (!(list.*kind.check)()) {
                    stopped_at.push_back(i);
                }
            }
            EXPECT_EQ(stopped_at, (std::vector<int>{period, 2 * period, 3 * period}));
        }
    }
    EXPECT_EQ(DisplayList::m_cInterruptCount, 20);
    EXPECT_EQ(DisplayList::m_cSelInterruptCount, 20);
}

TEST(DisplayListInterrupt, ChangingOneStaticCountLeavesTheOtherAlone) {
    CountRestorer restore(DisplayList::m_cInterruptCount);
    // Only the plain count is lowered. A selection check that read this one by mistake would
    // already stop at its second call instead of its 20th.
    DisplayList::m_cInterruptCount = 2;
    CallbackLog selection;
    selection.answer = false;
    DisplayList list;
    list.set_selection_interrupt_callback(&log_callback, &selection);
    for (int i = 1; i < 20; ++i) {
        EXPECT_TRUE(list.check_selection_interrupt()) << "check " << i;
    }
    EXPECT_FALSE(list.check_selection_interrupt());
}

// Regression: with an equality test, a counter already past a lowered count (or a count of 0)
// never met it again and ran on towards signed overflow.
TEST(DisplayListInterrupt, LoweringTheCountBelowTheCounterStillConsultsTheCallback) {
    for (const InterruptKind& kind : kInterruptKinds) {
        SCOPED_TRACE(kind.name);
        CountRestorer restore(*kind.count);
        CallbackLog log;
        log.answer = false;
        DisplayList list;
        (list.*kind.set_callback)(&log_callback, &log);
        // Fifteen checks under a period of 20 leave the counter at 15 without having asked yet,
        // which is above the count of 10 set next.
        for (int i = 0; i < 15; ++i) {
            (list.*kind.check)();
        }
        *kind.count = 10;
        EXPECT_FALSE((list.*kind.check)()) << "the 16th check is past the new count";
        *kind.count = 0;
        // The consultation just before started the counter over, so this check brings it to 1,
        // which is already past 0. The same happens on the next check.
        EXPECT_FALSE((list.*kind.check)()) << "a count of 0 consults on every check";
        EXPECT_FALSE((list.*kind.check)());
    }
}

}  // namespace
}  // namespace DL
