// Renditions (shared drawing state copied on write, complex clips and their hard form), counted
// host objects and the draw context with its device part and option table.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dl/contour_set.h"
#include "dl/draw_context.h"
#include "dl/font.h"
#include "dl/host_object.h"
#include "dl/rendition.h"

namespace DL::testing {
namespace {

using Contours = std::vector<std::vector<OL_Point>>;

OL_Point pt(float x, float y) {
    return OL_Point{x, y, 0.0f};
}

// The corners run around the square and the first is not repeated at the end, so a square counts
// as four points in the contour checks.
std::vector<OL_Point> square(float min_x, float min_y, float max_x, float max_y) {
    return {pt(min_x, min_y), pt(max_x, min_y), pt(max_x, max_y), pt(min_x, max_y)};
}

// Adopting takes over the reference that create hands out instead of adding one, so a new clip
// starts with a count of 1.
OL_Ref<OL_Contour_Set> make_clip(const Contours& contours) {
    return OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(contours));
}

// One piece of rendition state: how to change it and how to tell whether a rendition has the
// changed value.
struct StateCase {
    const char* name;
    // The flag goes straight to the setter: true writes into the state that copies share, false
    // gives the rendition a state of its own first if others hold it.
    std::function<void(OL_Rendition&, bool in_place)> change;
    // Must be false for a default rendition, because the copy test also runs it on the untouched
    // original and expects no change there.
    std::function<bool(const OL_Rendition&)> changed;
};

// The clip is borrowed: the lambdas keep the bare pointer, so the caller's reference has to
// outlive the returned cases.
std::vector<StateCase> state_cases(const OL_Contour_Set* clip) {
    const OL_Device_Rectangle rectangle{1, 2, 3, 4};
    // Change and check capture this one font because fonts compare by their shared data. A second
    // font made from an equal description would not be equal to it.
    const OL_Font font = OL_Font::described_by(OL_Font_Description{});
    return {
        {"colour",
         [](OL_Rendition& r, bool in_place) { r.set_color(OL_RGB32{0x123456}, in_place); },
         [](const OL_Rendition& r) { return r.current_color() == OL_RGB32{0x123456}; }},
        {"line weight", [](OL_Rendition& r, bool in_place) { r.set_line_weight(7, in_place); },
         [](const OL_Rendition& r) { return r.line_weight() == 7; }},
        {"line ends", [](OL_Rendition& r, bool in_place) { r.set_line_ends(2, in_place); },
         [](const OL_Rendition& r) { return r.line_ends() == 2; }},
        {"line end styles",
         [](OL_Rendition& r, bool in_place) { r.set_line_end_styles(1, 3, in_place); },
         [](const OL_Rendition& r) { return r.line_ends() == -1; }},
        {"fill style", [](OL_Rendition& r, bool in_place) { r.set_fill_style(5, in_place); },
         [](const OL_Rendition& r) { return r.fill_style() == 5; }},
        {"clip rectangle",
         [rectangle](OL_Rendition& r, bool in_place) { r.set_clip_rectangle(rectangle, in_place); },
         [rectangle](const OL_Rendition& r) { return r.clip_rectangle() == rectangle; }},
        {"complex clip",
         [clip](OL_Rendition& r, bool in_place) { r.set_complex_clip(*clip, in_place); },
         [clip](const OL_Rendition& r) { return r.complex_clip() == clip; }},
        {"text height", [](OL_Rendition& r, bool in_place) { r.set_text_height(12.5f, in_place); },
         [](const OL_Rendition& r) { return r.text_height() == 12.5f; }},
        {"text rotation",
         [](OL_Rendition& r, bool in_place) { r.set_text_rotation(1.25f, in_place); },
         [](const OL_Rendition& r) { return r.text_rotation() == 1.25f; }},
        {"text scale", [](OL_Rendition& r, bool in_place) { r.set_text_scale(0.5f, in_place); },
         [](const OL_Rendition& r) { return r.text_scale() == 0.5f; }},
        {"text font", [font](OL_Rendition& r, bool in_place) { r.set_text_font(font, in_place); },
         [font](const OL_Rendition& r) { return r.text_font() == font; }},
    };
}

class RenditionTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so the clip's count starts at 1
    // whatever an earlier test did with its own clip.
    OL_Ref<OL_Contour_Set> clip = make_clip({square(0, 0, 100, 100)});
};

TEST_F(RenditionTest, DefaultState) {
    const OL_Rendition rendition;
    EXPECT_EQ(rendition.current_color(), OL_RGB32{0});
    EXPECT_EQ(rendition.line_weight(), 1);
    EXPECT_EQ(rendition.line_ends(), 0);
    EXPECT_EQ(rendition.fill_style(), 0);
    // The default rectangle spans the whole 32-bit range, so it excludes no integer coordinate.
    EXPECT_EQ(rendition.clip_rectangle(),
              (OL_Device_Rectangle{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}));
    EXPECT_EQ(rendition.complex_clip(), nullptr);
    EXPECT_EQ(rendition.hard_complex_clip(), nullptr);
    EXPECT_EQ(rendition.text_height(), 0.0f);
    EXPECT_EQ(rendition.text_rotation(), 0.0f);
    EXPECT_EQ(rendition.text_scale(), 1.0f);
    EXPECT_FALSE(rendition.text_font());
}

// Setting the value a rendition already has copies nothing, even without the in-place flag.
TEST_F(RenditionTest, TextSettersGivenTheCurrentValueDoNothing) {
    const OL_Font font = OL_Font::described_by(OL_Font_Description{});
    OL_Rendition original;
    original.set_text_height(9.0f, true);
    original.set_text_rotation(2.0f, true);
    original.set_text_font(font, true);
    // The copy starts on the original's state, and the four setters below ask for a private copy.
    // Had one of them really made it, the sharing check at the end would fail.
    OL_Rendition copy(original);
    copy.set_text_height(9.0f, false);
    copy.set_text_rotation(2.0f, false);
    // No scale was set on the original, so this one is compared with the default of 1.
    copy.set_text_scale(1.0f, false);
    copy.set_text_font(font, false);
    EXPECT_TRUE(copy.shares_state_with(original));
}

// Angles are stored from zero up to, but not including, one full turn, whatever their sign or size
// on input.
TEST_F(RenditionTest, TextRotationIsReducedIntoOneTurn) {
    struct Case {
        float angle;
        float stored;
    };
    // A negative quarter turn gains one turn: -1.5708 + 6.2832 = 4.7124. The angle -12 needs two
    // turns: -12 + 12.5664 = 0.5664. A full turn in either direction is stored as 0, not as
    // 6.2832.
    const Case cases[] = {{-1.5707964f, 4.712389f}, {7.0f, 0.7168145f}, {6.2831855f, 0.0f},
                          {-6.2831855f, 0.0f},      {0.5f, 0.5f},       {-12.0f, 0.5663710f}};
    for (const Case& c : cases) {
        OL_Rendition rendition;
        rendition.set_text_rotation(c.angle, true);
        EXPECT_NEAR(rendition.text_rotation(), c.stored, 1e-6) << c.angle;
    }
}

TEST_F(RenditionTest, CopiesShareState) {
    OL_Rendition first;
    const OL_Rendition copy(first);
    OL_Rendition assigned;
    // A default rendition has its own state, which the assignment below gives up in favour of the
    // first one's.
    EXPECT_FALSE(assigned.shares_state_with(first));
    assigned = first;
    EXPECT_TRUE(copy.shares_state_with(first));
    EXPECT_TRUE(assigned.shares_state_with(first));
}

TEST_F(RenditionTest, SetterWithCopyLeavesOtherCopiesAlone) {
    // Fresh renditions for each case keep one setter's change from hiding the failure of another.
    for (const StateCase& row : state_cases(clip.get())) {
        SCOPED_TRACE(row.name);
        OL_Rendition original;
        OL_Rendition copy(original);
        row.change(copy, false);
        EXPECT_TRUE(row.changed(copy));
        EXPECT_FALSE(row.changed(original));
        // Checking the values alone would miss a setter that detached the wrong side or left both
        // on one state, so the sharing is checked too.
        EXPECT_FALSE(copy.shares_state_with(original));
    }
}

TEST_F(RenditionTest, SetterInPlaceReachesEveryCopy) {
    for (const StateCase& row : state_cases(clip.get())) {
        SCOPED_TRACE(row.name);
        OL_Rendition original;
        OL_Rendition copy(original);
        // Sharing can begin by copy construction or by assignment. Both kinds of holder have to
        // see the in-place write.
        OL_Rendition assigned;
        assigned = original;
        row.change(copy, true);
        EXPECT_TRUE(row.changed(copy));
        EXPECT_TRUE(row.changed(original));
        EXPECT_TRUE(row.changed(assigned));
        // An in-place write must not detach the writer, or later in-place changes would stop
        // reaching the others.
        EXPECT_TRUE(copy.shares_state_with(original));
    }
}

// With a single holder there is nobody to protect, so only the new value is checked, not whether
// the state was copied on the way.
TEST_F(RenditionTest, SetterWithCopyOnSoleOwnerChangesItsState) {
    for (const StateCase& row : state_cases(clip.get())) {
        SCOPED_TRACE(row.name);
        OL_Rendition rendition;
        row.change(rendition, false);
        EXPECT_TRUE(row.changed(rendition));
    }
}

TEST_F(RenditionTest, CopiedStateKeepsEarlierValues) {
    OL_Rendition original;
    original.set_color(OL_RGB32{0xABCDEF}, true);
    original.set_line_weight(3, true);
    original.set_complex_clip(*clip, true);
    OL_Rendition copy(original);
    // This write makes the private copy. The colour, weight and clip set earlier must come along
    // with it, and the new fill style must stay out of the original.
    copy.set_fill_style(9, false);
    EXPECT_EQ(copy.current_color(), OL_RGB32{0xABCDEF});
    EXPECT_EQ(copy.line_weight(), 3);
    EXPECT_EQ(copy.complex_clip(), clip.get());
    EXPECT_EQ(original.fill_style(), 0);
}

TEST_F(RenditionTest, StateOutlivesTheRenditionThatMadeIt) {
    auto original = std::make_unique<OL_Rendition>();
    original->set_line_weight(4, true);
    OL_Rendition copy(*original);
    // Destroying the first rendition drops only its share. The state lives on because the copy
    // still holds it.
    original.reset();
    EXPECT_EQ(copy.line_weight(), 4);
    // The copy is now the sole holder, so a copying setter has to work without the rendition that
    // created the state.
    copy.set_line_weight(5, false);
    EXPECT_EQ(copy.line_weight(), 5);
}

TEST_F(RenditionTest, SelfAssignmentKeepsState) {
    OL_Rendition rendition;
    rendition.set_line_weight(6, true);
    OL_Rendition& alias = rendition;
    // The state has one holder here. An assignment that released the old state before taking the
    // new one would free the very state it is about to keep.
    rendition = alias;
    EXPECT_EQ(rendition.line_weight(), 6);
}

TEST_F(RenditionTest, UnshareGivesAStateOfItsOwn) {
    OL_Rendition original;
    original.set_color(OL_RGB32{0x010203}, true);
    original.set_complex_clip(*clip, true);
    OL_Rendition worker(original);
    // Unsharing copies the values once and separates the two renditions, so that in-place setters,
    // which otherwise reach each holder, stay private to either side.
    worker.unshare();
    EXPECT_FALSE(worker.shares_state_with(original));
    EXPECT_EQ(worker.current_color(), OL_RGB32{0x010203});
    EXPECT_EQ(worker.complex_clip(), clip.get());

    worker.set_color(OL_RGB32{0x040506}, true);
    EXPECT_EQ(original.current_color(), OL_RGB32{0x010203});
    original.set_line_weight(8, true);
    // The worker still has the default weight of 1: the original's in-place 8 went into a state
    // the worker no longer holds.
    EXPECT_EQ(worker.line_weight(), 1);
}

TEST_F(RenditionTest, UnshareOfSoleOwnerKeepsValues) {
    OL_Rendition rendition;
    rendition.set_fill_style(2, true);
    rendition.unshare();
    EXPECT_EQ(rendition.fill_style(), 2);
}

// Start and end styles are kept separately, but line_ends returns one number. It is the common
// style when they agree and -1 when they don't, so -1 must not be taken for a style.
TEST_F(RenditionTest, LineEndsIsMinusOneWhenTheEndsDiffer) {
    struct Case {
        const char* name;
        int start_style;
        int end_style;
        int expected;
    };
    const Case cases[] = {
        {"both round", 1, 1, 1},
        {"both square", 2, 2, 2},
        {"start differs", 0, 2, -1},
        {"end differs", 3, 0, -1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OL_Rendition rendition;
        rendition.set_line_end_styles(row.start_style, row.end_style, true);
        EXPECT_EQ(rendition.line_ends(), row.expected);
    }

    OL_Rendition rendition;
    rendition.set_line_end_styles(1, 2, true);
    // Starting from mixed ends shows that set_line_ends writes both: if only one end became 3, the
    // answer would still be -1.
    rendition.set_line_ends(3, true);
    EXPECT_EQ(rendition.line_ends(), 3);
}

TEST_F(RenditionTest, ComplexClipIsCountedWhileHeld) {
    ASSERT_TRUE(clip);
    // The fixture holds the only reference. The later checks for 1 mean that the rendition has let
    // go completely.
    EXPECT_EQ(clip->reference_count(), 1);
    {
        OL_Rendition rendition;
        rendition.set_complex_clip(*clip, true);
        EXPECT_EQ(rendition.complex_clip(), clip.get());
        // The test asks only for more than 1, since how many references a rendition takes for its
        // clip is not part of what is promised.
        EXPECT_GT(clip->reference_count(), 1);

        // Setting the same clip again takes no further reference.
        const int held = clip->reference_count();
        rendition.set_complex_clip(*clip, true);
        EXPECT_EQ(clip->reference_count(), held);

        // Null removes the clip. The setter takes a reference or a pointer, and the pointer form
        // is the one that can say "no clip".
        rendition.set_complex_clip(nullptr, true);
        EXPECT_EQ(rendition.complex_clip(), nullptr);
        EXPECT_EQ(clip->reference_count(), 1);

        rendition.set_complex_clip(clip.get(), true);
        EXPECT_EQ(rendition.complex_clip(), clip.get());
        EXPECT_GT(clip->reference_count(), 1);
    }
    EXPECT_EQ(clip->reference_count(), 1);
}

TEST_F(RenditionTest, CopiedStateHoldsItsOwnClipReference) {
    OL_Rendition original;
    original.set_complex_clip(*clip, true);
    // The count with one state holding the clip is the baseline. The checks below compare with it
    // rather than with a fixed number.
    const int held_once = clip->reference_count();
    {
        OL_Rendition copy(original);
        EXPECT_EQ(clip->reference_count(), held_once);  // one state, one reference
        // The second state needs a reference of its own, or dropping the copy at the brace would
        // take away the one the original relies on.
        copy.unshare();
        EXPECT_GT(clip->reference_count(), held_once);
    }
    EXPECT_EQ(clip->reference_count(), held_once);
    original.set_complex_clip(nullptr, true);
    EXPECT_EQ(clip->reference_count(), 1);
}

TEST_F(RenditionTest, ReplacingTheClipReleasesTheOldOne) {
    OL_Ref<OL_Contour_Set> other = make_clip({square(10, 10, 20, 20)});
    OL_Rendition rendition;
    rendition.set_complex_clip(*clip, true);
    rendition.set_complex_clip(*other, true);
    EXPECT_EQ(rendition.complex_clip(), other.get());
    // Back to the fixture's reference alone: replacing a clip releases the old one at once,
    // without waiting for the rendition to be destroyed.
    EXPECT_EQ(clip->reference_count(), 1);
    EXPECT_GT(other->reference_count(), 1);
}

TEST_F(RenditionTest, ClipOutlivesItsCreatorWhileHeld) {
    OL_Rendition rendition;
    {
        OL_Ref<OL_Contour_Set> temporary = make_clip({square(0, 0, 5, 5)});
        rendition.set_complex_clip(*temporary, true);
    }
    ASSERT_NE(rendition.complex_clip(), nullptr);
    EXPECT_TRUE(rendition.complex_clip()->data().point_inside(pt(2, 2)));
    // The creator's reference went at the brace, so the one left is the rendition's. The point
    // test before it shows that the contour data is still usable.
    EXPECT_EQ(rendition.complex_clip()->reference_count(), 1);
}

TEST_F(RenditionTest, WithoutClipHardFormIsValidAndNull) {
    OL_Rendition rendition;
    // Valid means up to date with the clip, not present. With no clip the hard form is valid and
    // null, so a caller has to test the pointer as well.
    EXPECT_TRUE(rendition.hard_complex_clip_valid());
    rendition.validate_hard_complex_clip();
    EXPECT_TRUE(rendition.hard_complex_clip_valid());
    EXPECT_EQ(rendition.hard_complex_clip(), nullptr);
}

TEST_F(RenditionTest, HardClipIsInvalidUntilValidated) {
    OL_Rendition rendition;
    rendition.set_complex_clip(*clip, true);
    EXPECT_FALSE(rendition.hard_complex_clip_valid());
    // Until it is validated, the hard form reads as null even though a clip is set. Setting a clip
    // does not build it.
    EXPECT_EQ(rendition.hard_complex_clip(), nullptr);

    rendition.validate_hard_complex_clip();
    EXPECT_TRUE(rendition.hard_complex_clip_valid());
    // The pointer is kept to compare identities later: a rebuilt form would normally be another
    // object even with equal contours.
    const OL_Contour_Set* hard = rendition.hard_complex_clip();
    ASSERT_NE(hard, nullptr);
    EXPECT_EQ(hard->data().contour_count(), 1);
    EXPECT_EQ(hard->data().total_point_count(), 4);

    // Validating a valid form keeps it.
    rendition.validate_hard_complex_clip();
    EXPECT_EQ(rendition.hard_complex_clip(), hard);
}

TEST_F(RenditionTest, HardClipHasNoEmptyContours) {
    // Empty contours stand before, between and after the squares, so dropping them is tested at
    // both ends and in the middle. Five contours become two, with 4 + 4 = 8 points.
    OL_Ref<OL_Contour_Set> gappy =
        make_clip({{}, square(0, 0, 10, 10), {}, square(20, 20, 30, 30), {}});
    OL_Rendition rendition;
    rendition.set_complex_clip(*gappy, true);
    rendition.validate_hard_complex_clip();
    const OL_Contour_Set* hard = rendition.hard_complex_clip();
    ASSERT_NE(hard, nullptr);
    ASSERT_EQ(hard->data().contour_count(), 2);
    EXPECT_EQ(hard->data().point_count(0), 4);
    EXPECT_EQ(hard->data().point_count(1), 4);
    EXPECT_EQ(hard->data().total_point_count(), 8);
    // The clip the client set is left as it was.
    EXPECT_EQ(rendition.complex_clip(), gappy.get());
    // The hard form is a separate set here. Removing the empty contours in place would have
    // changed a clip that the caller also holds.
    EXPECT_EQ(gappy->data().contour_count(), 5);
}

// A hard form belongs to the clip it was made from, so a different clip makes it out of date
// whether it is set in place or with a copy.
TEST_F(RenditionTest, HardClipBecomesInvalidWhenTheClipChanges) {
    OL_Ref<OL_Contour_Set> other = make_clip({square(10, 10, 20, 20)});
    struct Case {
        const char* name;
        std::function<void(OL_Rendition&)> change;
    };
    const Case cases[] = {
        {"another clip in place", [&](OL_Rendition& r) { r.set_complex_clip(*other, true); }},
        {"another clip with copy", [&](OL_Rendition& r) { r.set_complex_clip(*other, false); }},
        {"clip removed", [](OL_Rendition& r) { r.set_complex_clip(nullptr, true); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OL_Rendition rendition;
        rendition.set_complex_clip(*clip, true);
        rendition.validate_hard_complex_clip();
        ASSERT_TRUE(rendition.hard_complex_clip_valid());
        row.change(rendition);
        // With the clip removed only a null hard form is required. Its validity is left unchecked
        // in that case.
        if (rendition.complex_clip()) {
            EXPECT_FALSE(rendition.hard_complex_clip_valid());
            EXPECT_EQ(rendition.hard_complex_clip(), nullptr);
            rendition.validate_hard_complex_clip();
            EXPECT_TRUE(rendition.hard_complex_clip_valid());
            ASSERT_NE(rendition.hard_complex_clip(), nullptr);
            EXPECT_TRUE(rendition.hard_complex_clip()->data().point_inside(pt(15, 15)));
            // This is the check that catches a stale form: (15, 15) lies inside both squares, but
            // (5, 5) lies only inside the earlier one from 0 to 100.
            EXPECT_FALSE(rendition.hard_complex_clip()->data().point_inside(pt(5, 5)));
        } else {
            EXPECT_EQ(rendition.hard_complex_clip(), nullptr);
        }
    }
}

// Taking a clip away does not discard its hard form. As long as nothing validates in between,
// putting the same clip back makes the earlier form current again without rebuilding it.
TEST_F(RenditionTest, HardClipStaysValidWhenTheSameClipIsPutBack) {
    OL_Ref<OL_Contour_Set> other = make_clip({square(10, 10, 20, 20)});
    struct Case {
        const char* name;
        std::function<void(OL_Rendition&)> take_away;
    };
    const Case cases[] = {
        {"removed", [](OL_Rendition& r) { r.set_complex_clip(nullptr, true); }},
        {"replaced by another", [&](OL_Rendition& r) { r.set_complex_clip(*other, true); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OL_Rendition rendition;
        rendition.set_complex_clip(*clip, true);
        rendition.validate_hard_complex_clip();
        const OL_Contour_Set* hard = rendition.hard_complex_clip();
        ASSERT_NE(hard, nullptr);

        // There must be no validation between this step and putting the clip back, since
        // validating for the new situation may replace the kept form.
        row.take_away(rendition);
        rendition.set_complex_clip(*clip, true);
        EXPECT_TRUE(rendition.hard_complex_clip_valid());
        // The same pointer as before shows that the form was kept, not built again from the same
        // clip.
        EXPECT_EQ(rendition.hard_complex_clip(), hard);
    }
}

TEST_F(RenditionTest, HardClipReferencesAreDroppedWithTheClip) {
    {
        OL_Rendition rendition;
        rendition.set_complex_clip(*clip, true);
        rendition.validate_hard_complex_clip();
        rendition.set_complex_clip(nullptr, true);
        // Removing the clip alone may leave its hard form in place for a later return. Validating
        // without a clip is what has to drop it, so the count is read only after this call.
        rendition.validate_hard_complex_clip();
        EXPECT_EQ(clip->reference_count(), 1);
        EXPECT_EQ(rendition.hard_complex_clip(), nullptr);
    }
    {
        OL_Rendition rendition;
        rendition.set_complex_clip(*clip, true);
        rendition.validate_hard_complex_clip();
    }
    // Here nothing is removed first: destroying the rendition must release both the clip and
    // whatever its hard form holds.
    EXPECT_EQ(clip->reference_count(), 1);
}

TEST_F(RenditionTest, CopyWithAnotherClipLeavesTheOriginalValid) {
    OL_Ref<OL_Contour_Set> other = make_clip({square(10, 10, 20, 20)});
    OL_Rendition original;
    original.set_complex_clip(*clip, true);
    original.validate_hard_complex_clip();
    const OL_Contour_Set* hard = original.hard_complex_clip();

    // The copy shares the validated hard form along with the rest of the state. The copying setter
    // below must detach the copy before it makes that form out of date.
    OL_Rendition copy(original);
    copy.set_complex_clip(*other, false);
    EXPECT_EQ(original.complex_clip(), clip.get());
    EXPECT_TRUE(original.hard_complex_clip_valid());
    EXPECT_EQ(original.hard_complex_clip(), hard);
    EXPECT_EQ(copy.complex_clip(), other.get());
    EXPECT_FALSE(copy.hard_complex_clip_valid());
}

// The threads only read the shared rendition and write to copies of their own. What they contend
// for is the counts of the shared state and of the clip.
TEST_F(RenditionTest, CopiesMadeAndDroppedFromSeveralThreads) {
    OL_Rendition shared;
    shared.set_complex_clip(*clip, true);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // The latch holds each thread until the last one has arrived, so the loops overlap instead of
    // running one after another.
    std::latch start(kThreads);
    // The threads count mismatches here, and the result is checked once after the joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the threads
        // run.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                OL_Rendition copy(shared);
                copy.set_line_weight(t + 2, false);  // copies the shared state first
                if (copy.line_weight() != t + 2 || copy.complex_clip() != clip.get()) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // The threads wrote weights from 2 to 5, never the default 1, so a write that leaked into the
    // shared state would show here.
    EXPECT_EQ(shared.line_weight(), 1);
    shared.set_complex_clip(nullptr, true);
    // After 4 x 2000 copies only the fixture's reference may be left. A higher count would mean
    // that some dropped copy kept the clip.
    EXPECT_EQ(clip->reference_count(), 1);
}

// A counted object that reports its destruction.
class Probe : public OL_Counted {
public:
    // The counter is held by reference and written in the destructor, so it has to outlive the
    // probe. The tests declare it first for that reason.
    explicit Probe(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}

protected:
    // Being protected, the destructor can't be reached by a plain delete in a test or by a local
    // variable. A probe has to end through release.
    ~Probe() override { ++m_destroyed; }

private:
    std::atomic<int>& m_destroyed;
};

TEST(CountedTest, LastReleaseDeletes) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(destroyed);
    // A new object already counts its creator, so it takes one release more than there are retains
    // to delete it.
    EXPECT_EQ(probe->reference_count(), 1);
    probe->retain();
    EXPECT_EQ(probe->reference_count(), 2);
    probe->release();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(probe->reference_count(), 1);
    // The probe is gone after this call. From here on only the outside counter may be read.
    probe->release();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(CountedTest, RefHoldsOneReference) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(destroyed);
    {
        // Building a ref from a bare pointer adds a reference, so the creator's own one remains: 1
        // becomes 2. Copying adds another, while moving hands it over and leaves the count at 3.
        OL_Ref<Probe> ref(probe);
        EXPECT_EQ(probe->reference_count(), 2);
        OL_Ref<Probe> copy = ref;
        EXPECT_EQ(probe->reference_count(), 3);
        OL_Ref<Probe> moved = std::move(copy);
        EXPECT_EQ(probe->reference_count(), 3);
        EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): a moved-from ref is empty
    }
    EXPECT_EQ(probe->reference_count(), 1);
    // Adopting takes over the creator's reference, so the count stays at 1. Constructing the ref
    // in the usual way would make it 2 and leave the probe alive at the end.
    OL_Ref<Probe> adopted = OL_Ref<Probe>::adopt(probe);
    EXPECT_EQ(probe->reference_count(), 1);
    // Assigning an empty ref releases what was held, which here is the last reference.
    adopted = OL_Ref<Probe>();
    EXPECT_EQ(destroyed.load(), 1);
}

// The creator's reference is kept throughout, so the count can't reach zero while the threads run.
// Each round is balanced, and a lost update would leave a final count other than 1.
TEST(CountedTest, RetainAndReleaseFromSeveralThreads) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(destroyed);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                probe->retain();
                probe->retain();
                probe->release();
                probe->release();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(probe->reference_count(), 1);
    probe->release();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(CountedTest, LastOfManyThreadsDeletesOnce) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(destroyed);
    constexpr int kThreads = 4;
    constexpr int kReferencesPerThread = 5000;
    // The loop adds one less than the number of releases because the creator's reference is given
    // away too: 19999 + 1 = 4 x 5000.
    for (int i = 0; i < kThreads * kReferencesPerThread - 1; ++i) {
        probe->retain();
    }
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kReferencesPerThread; ++i) {
                // No thread knows whether its release is the last, so none may touch the probe
                // after its own final call.
                probe->release();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Exactly 1 rules out both a leak, which would leave 0, and two threads each believing that
    // they dropped the last reference.
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(OptionTableTest, FindAndSetBoolean) {
    OL_Option_Table table;
    // A missing option is reported as null, which is different from an option that is present and
    // false.
    EXPECT_EQ(table.find("Is Selector"), nullptr);

    table.set_boolean("Is Selector", true);
    table.set_boolean(std::string("Antialias"), false);
    OL_Option* selector = table.find("Is Selector");
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->name, OL_String("Is Selector"));
    EXPECT_TRUE(selector->value);
    const OL_Option* antialias = table.find(OL_String("Antialias"));
    ASSERT_NE(antialias, nullptr);
    EXPECT_FALSE(antialias->value);

    // Setting an existing option changes it rather than adding a second one.
    table.set_boolean("Is Selector", false);
    // Looking up through a const reference uses the const form of find, which has to see the
    // changes made through the table itself.
    const OL_Option_Table& read_only = table;
    const OL_Option* changed = read_only.find("Is Selector");
    ASSERT_NE(changed, nullptr);
    EXPECT_FALSE(changed->value);
    table.set_boolean("Is Selector", true);
    EXPECT_TRUE(read_only.find("Is Selector")->value);
}

TEST(OptionTableTest, NamesMatchExactly) {
    OL_Option_Table table;
    table.set_boolean("Is Selector", true);
    // The names differ in case, by a trailing space, by being only a prefix, by a missing space
    // and by being empty. A looser comparison would find the option with one of them.
    const char* near_misses[] = {"is selector", "Is Selector ", "Is", "IsSelector", ""};
    for (const char* name : near_misses) {
        SCOPED_TRACE(name);
        EXPECT_EQ(table.find(name), nullptr);
    }
    // A string made from a null pointer equals the empty one, so the two can't serve as different
    // names.
    EXPECT_EQ(OL_String(nullptr), OL_String(""));
}

TEST(OptionTableTest, SelectorOptionOnADevicePart) {
    OL_Ref<OL_Device_Part> part = OL_Ref<OL_Device_Part>::adopt(new OL_Device_Part());
    EXPECT_EQ(part->option_table().find("Is Selector"), nullptr);
    part->option_table().set_boolean("Is Selector", true);
    // The option is set through the part itself and read through a const view, which must reach
    // the same table.
    const OL_Device_Part& read_only = *part;
    ASSERT_NE(read_only.option_table().find("Is Selector"), nullptr);
    EXPECT_TRUE(read_only.option_table().find("Is Selector")->value);

    int drawable = 0;
    part->set_selection_key(&drawable, 0);
    // The key is compared by address, so a local variable is enough to stand for a drawable.
    EXPECT_EQ(part->selection_key(), &drawable);
    EXPECT_EQ(part->selection_part(), 0);
}

TEST(CountedDrawContextTest, NullDevicePartGetsAPartOfItsOwn) {
    OL_Renderer_Options options;
    options.supports_complex_clip = true;
    OL_Ref<OL_Draw_Context> first = OL_Ref<OL_Draw_Context>::adopt(
        OL_Draw_Context::create(null_device_actions(), options, nullptr));
    // The second context has default options, so the checks below can tell that each context
    // reports the options it was given.
    OL_Ref<OL_Draw_Context> second = OL_Ref<OL_Draw_Context>::adopt(
        OL_Draw_Context::create(null_device_actions(), OL_Renderer_Options{}, nullptr));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->reference_count(), 1);
    ASSERT_NE(first->device_part(), nullptr);
    ASSERT_NE(second->device_part(), nullptr);
    // Without a given part, each context makes a new one. A common default would let an option set
    // on one context show up in the other.
    EXPECT_NE(first->device_part(), second->device_part());
    EXPECT_EQ(first->device_part()->reference_count(), 1);
    EXPECT_EQ(first->device_part()->option_table().find("Is Selector"), nullptr);
    EXPECT_TRUE(first->renderer_options().supports_complex_clip);
    EXPECT_FALSE(second->renderer_options().supports_complex_clip);
}

// A device part that reports its destruction.
class ProbePart : public OL_Device_Part {
public:
    explicit ProbePart(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}

protected:
    // The test releases the part through a pointer to its base class. The virtual destructor is
    // what brings that release here.
    ~ProbePart() override { ++m_destroyed; }

private:
    std::atomic<int>& m_destroyed;
};

// Bare pointers are used so that each release is a visible step and the counts can be checked in
// between.
TEST(CountedDrawContextTest, GivenDevicePartIsHeldUntilTheContextGoes) {
    std::atomic<int> destroyed{0};
    OL_Device_Part* part = new ProbePart(destroyed);
    part->option_table().set_boolean("Is Selector", true);
    OL_Draw_Context* context =
        OL_Draw_Context::create(null_device_actions(), OL_Renderer_Options{}, part);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->device_part(), part);
    // One reference belongs to this test and one to the context: create adds its own and does not
    // take over the caller's.
    EXPECT_EQ(part->reference_count(), 2);
    ASSERT_NE(context->device_part()->option_table().find("Is Selector"), nullptr);

    context->retain();
    // This is not the context's last reference, so the part has to stay held.
    context->release();
    EXPECT_EQ(part->reference_count(), 2);
    // The context goes here and gives back its reference to the part. The caller's reference keeps
    // the part alive until it is released below.
    context->release();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(part->reference_count(), 1);
    part->release();
    EXPECT_EQ(destroyed.load(), 1);
}

// Records what a device entry was called with.
struct Recorded {
    void* context = nullptr;
    OL_Rendition* rendition = nullptr;
    // Starting at -1 keeps "not called" apart from a call with a count of zero.
    int count = -1;
    const OL_DCI_Point* points = nullptr;
    int calls = 0;
};

// The cast holds only if the entry's context points to a Recorded, so a slot that uses this
// function must be given one.
void record_points(void* context, OL_Rendition* rendition, int count, const OL_DCI_Point* points) {
    Recorded* recorded = static_cast<Recorded*>(context);
    recorded->context = context;
    recorded->rendition = rendition;
    recorded->count = count;
    recorded->points = points;
    ++recorded->calls;
}

TEST(CountedDrawContextTest, ActionFilledByNameCallsItsEntries) {
    Recorded unclipped;
    Recorded clipped;
    OL_Device_Actions actions = null_device_actions();
    actions.draw_dc_polyline = {&unclipped, &record_points, &record_points};
    // Filling the action gives both variants the same context. Giving the clipped one its own
    // recorder shows which of the two a call reached.
    actions.draw_dc_polyline.clipped.context = &clipped;
    OL_Ref<OL_Draw_Context> context = OL_Ref<OL_Draw_Context>::adopt(
        OL_Draw_Context::create(actions, OL_Renderer_Options{}, nullptr));
    ASSERT_TRUE(context);

    OL_Rendition rendition;
    const OL_DCI_Point points[2] = {{1, 2, 0}, {3, 4, 0}};
    // The flag picks the clipped or the unclipped entry. The result supplies the stored context
    // itself, so the caller passes only the drawing arguments.
    context->actions().draw_dc_polyline.entry(false)(&rendition, 2, points);
    EXPECT_EQ(unclipped.calls, 1);
    EXPECT_EQ(unclipped.context, &unclipped);
    EXPECT_EQ(unclipped.rendition, &rendition);
    EXPECT_EQ(unclipped.count, 2);
    EXPECT_EQ(unclipped.points, points);
    EXPECT_EQ(clipped.calls, 0);

    // A different count and start make this call distinct from the first, and the unclipped
    // recorder must stay at one call.
    context->actions().draw_dc_polyline.entry(true)(&rendition, 1, points + 1);
    EXPECT_EQ(clipped.calls, 1);
    EXPECT_EQ(clipped.count, 1);
    EXPECT_EQ(unclipped.calls, 1);

    // Other slots still ignore their calls.
    context->actions().draw_dc_polymarker.entry(false)(&rendition, 2, points);
    // One call for each variant gives 2. A third would mean that the polymarker slot had been tied
    // to the polyline functions.
    EXPECT_EQ(unclipped.calls + clipped.calls, 2);
}

TEST(CountedDrawContextTest, NullDeviceActionsAreCallableNoOps) {
    OL_Ref<OL_Draw_Context> context = OL_Ref<OL_Draw_Context>::adopt(
        OL_Draw_Context::create(null_device_actions(), OL_Renderer_Options{}, nullptr));
    ASSERT_TRUE(context);
    const OL_Device_Actions& a = context->actions();
    OL_Rendition rendition;
    // The colour is not the default, so an entry that reset the rendition would be noticed at the
    // end as well as one that set another colour.
    rendition.set_color(OL_RGB32{0x00FF00}, true);
    // The arrays hold three elements each, matching the count of 3 passed with them below.
    const OL_DCI_Point points[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    const OL_RGB32 colors[3] = {{1}, {2}, {3}};
    const OL_Texture_Triple triples[3] = {};
    const float scalars[3] = {0.0f, 0.5f, 1.0f};
    const OL_RGB32 override_color{0xFF};

    struct Case {
        const char* name;
        std::function<void(bool clipped)> call;
    };
    // Each slot has its own argument list, so the calls are wrapped to take only the clipped flag.
    // Several pass null for the optional pointers, which the no-op entries have to accept.
    const Case cases[] = {
        {"dot", [&](bool c) { a.draw_dc_dot.entry(c)(&rendition, points[0], &override_color); }},
        {"polyline", [&](bool c) { a.draw_dc_polyline.entry(c)(&rendition, 3, points); }},
        {"polymarker", [&](bool c) { a.draw_dc_polymarker.entry(c)(&rendition, 3, points); }},
        {"polytriangle", [&](bool c) { a.draw_dc_polytriangle.entry(c)(&rendition, 3, points); }},
        {"polygon", [&](bool c) { a.draw_dc_polygon.entry(c)(&rendition, 3, points, 0); }},
        {"gouraud polyline",
         [&](bool c) { a.draw_dc_gouraud_polyline.entry(c)(&rendition, 3, points, colors); }},
        {"gouraud polytriangle",
         [&](bool c) { a.draw_dc_gouraud_polytriangle.entry(c)(&rendition, 3, points, colors); }},
        {"textured polytriangle",
         [&](bool c) {
             a.draw_dc_textured_polytriangle.entry(c)(&rendition, 3, points, colors, triples, 0,
                                                      scalars, nullptr);
         }},
        {"ellipse",
         [&](bool c) {
             a.draw_dc_ellipse.entry(c)(&rendition, points[0], points[1], 0.0, 6.28, 0.0, nullptr);
         }},
        {"elliptical arc",
         [&](bool c) {
             a.draw_dc_elliptical_arc.entry(c)(&rendition, points[0], points[1], 0.5, 1.5, 0.25,
                                               &override_color);
         }},
        {"image", [&](bool c) { a.draw_dc_image.entry(c)(&rendition, points[0], nullptr); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        row.call(false);
        // The clipped entry is stored separately from the unclipped one, so an empty slot on
        // either side would be missed if only one were called.
        row.call(true);
    }
    // Ignoring a call leaves the rendition as it was.
    EXPECT_EQ(rendition.current_color(), OL_RGB32{0x00FF00});
}

}  // namespace
}  // namespace DL::testing
