// The drawable base: defaults of the virtual operations, the hidden form, the rendition a
// drawable draws with, the dump line, host-heap allocation, the generic segment iterator and the
// common header and chain of stream records.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_mark.h"
#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable.h"
#include "dl/drawable_display_list.h"
#include "dl/ellipses.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/image.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/points.h"
#include "dl/rendition.h"
#include "dl/stream.h"
#include "dl/text.h"
#include "dl/vector_iterator.h"
#include "record_fixture.h"
#include "stream_helpers.h"

namespace DL {
namespace {

using record::Action;

using namespace DL::testing;

// The smallest concrete drawable: only the pure operations are defined, so everything else
// is the base's. Counts the draws it receives.
class BareDrawable : public Drawable {
public:
    // Passes the color word on to the base constructor, whose other defaults the tests then
    // inspect.
    explicit BareDrawable(OL_RGB32 color_word) : Drawable(color_word) {}

    // Only the address matters: type() returns it as the identity of the class, and the value is
    // not used.
    static int _drawable_type_dummy;

    void draw_unclipped(DisplayList&) override { ++unclipped_draws; }
    void draw_clipped(DisplayList&) override { ++clipped_draws; }
    void add_bounds(Bounds&) const override {}
    bool remove(Search&) override { return false; }
    void* type() const override { return &_drawable_type_dummy; }
    // No copy is offered, so tests of cloning use Dot and ColorizedDot.
    Drawable* clone() override { return nullptr; }

    // Public and kept apart, so a test can tell which of the two draw operations was reached.
    int unclipped_draws = 0;
    int clipped_draws = 0;
};

// The definition gives the static its storage, and with it the unique address that type() hands
// out.
int BareDrawable::_drawable_type_dummy;

// A drawable with a chosen number of segments; segment i runs from (i, 10 i) to (i + 1, 10 i).
class SegmentedDrawable : public BareDrawable {
public:
    // The count is taken as given, negative values included, so that tests can also try a
    // nonsensical one. The class inherits type() and so shares the identity of BareDrawable.
    explicit SegmentedDrawable(int segments) : BareDrawable(OL_RGB32{0}), m_segments(segments) {}

    int get_vector_count() const override { return m_segments; }
    bool get_vector(int index, Vector& segment) const override {
        // The segment is filled before the range is checked, so the result alone says whether it
        // is valid. Index 2 gives (2, 20) to (3, 20): x names the segment and y confirms it.
        segment.start = Point(index, 10 * index);
        segment.end = Point(index + 1, 10 * index);
        return index >= 0 && index < m_segments;
    }

private:
    int m_segments;
};

// The tests use it only for its address, to see which info a drawable holds.
class AlwaysDraw : public Extra_Drawable_Info {
public:
    bool should_draw() override { return true; }
};

// Restores a heap's allocation limit when the test leaves, even on a failed assertion.
class FailureWindow {
public:
    // A limit of zero makes the very next allocation from this heap fail; the destructor's -1
    // lifts the limit again.
    explicit FailureWindow(OlvaneHeap& heap) : m_heap(heap) { m_heap.fail_after(0); }
    // Not copyable, because the destructor of a copy would lift the limit while the first window
    // is still meant to be open.
    FailureWindow(const FailureWindow&) = delete;
    FailureWindow& operator=(const FailureWindow&) = delete;
    ~FailureWindow() { m_heap.fail_after(-1); }

private:
    // Held by reference, so the heap must outlive the window: declare the heap first.
    OlvaneHeap& m_heap;
};

// Names the four ways to draw a drawable, so that one loop can go through them all.
enum class Entry { unclipped, clipped, unclipped_selection, clipped_selection };

// `clipped` is what the recording device should report for a draw through `entry`; `name` labels
// the row in failure messages.
struct EntryRow {
    const char* name;
    Entry entry;
    bool clipped;
};

// Each selection entry expects the same clipping as its ordinary counterpart, because the
// selection draws fall back on the ordinary ones.
constexpr EntryRow kEntries[] = {
    {"draw_unclipped", Entry::unclipped, false},
    {"draw_clipped", Entry::clipped, true},
    {"draw_unclipped_selection", Entry::unclipped_selection, false},
    {"draw_clipped_selection", Entry::clipped_selection, true},
};

// Turns a table row into the matching virtual call. A new Entry needs a case here, or its row
// would draw nothing.
void draw_through(Drawable& drawable, DisplayList& list, Entry entry) {
    switch (entry) {
        case Entry::unclipped:
            drawable.draw_unclipped(list);
            break;
        case Entry::clipped:
            drawable.draw_clipped(list);
            break;
        case Entry::unclipped_selection:
            drawable.draw_unclipped_selection(list);
            break;
        case Entry::clipped_selection:
            drawable.draw_clipped_selection(list);
            break;
    }
}

// For level 2 and the label "Dot: level  " this gives eight spaces, "Dot: level  2, this = ", the
// address in decimal and a line end. Callers cast to Drawable* first, because the line carries the
// address of the base part.
std::string expected_dump_line(const char* label, int level, const void* address) {
    return std::string(static_cast<std::size_t>(4 * level), ' ') + label + std::to_string(level) +
           ", this = " + std::to_string(reinterpret_cast<std::intptr_t>(address)) + "\n";
}

// One call on the first drawable writes the whole chain behind it through `next`; the list
// supplies the context for writing.
std::vector<unsigned char> bytes_of_chain(Drawable& first, DisplayList& list) {
    KvFsMemoryStream stream;
    first.serialize_out(&stream, list);
    return stream.bytes();
}

// --- Base defaults ----------------------------------------------------------------------

class DrawableBaseTest : public testing::RecordFixture {};

TEST_F(DrawableBaseTest, OptionalQueriesAnswerTheirDefaults) {
    BareDrawable bare(OL_RGB32{0x123456});
    EXPECT_EQ(bare.partial_clone(0, 1), nullptr);
    EXPECT_FALSE(bare.is_palettized());
    EXPECT_TRUE(bare.has_fixed_representation());
    EXPECT_FALSE(bare.reserved_query(0));
    // The smallest and the largest argument are both tried, as the answer should not depend on the
    // value.
    EXPECT_FALSE(bare.reserved_query(0xFFFFFFFFu));
    EXPECT_EQ(bare.get_vector_count(), 0);
    // Filled with points beforehand, but only the returned false is checked; what the segment
    // holds afterwards is left open.
    Vector segment{{1, 2}, {3, 4}};
    EXPECT_FALSE(bare.get_vector(0, segment));
    EXPECT_FALSE(bare.supports_fast_vector_iterator());
}

TEST_F(DrawableBaseTest, ConstructorSetsColorAndClearsNextAndInfo) {
    BareDrawable bare(OL_RGB32{0x00ABCDEF});
    EXPECT_EQ(bare.color.word(), 0x00ABCDEFu);
    EXPECT_EQ(bare.next, nullptr);
    EXPECT_EQ(bare.info, nullptr);
    EXPECT_EQ(bare.drawable_info(), nullptr);
}

TEST_F(DrawableBaseTest, BaseHideAndUnhideChangeNothing) {
    BareDrawable bare(OL_RGB32{0});
    bare.hide();
    EXPECT_FALSE(bare.is_hidden());
    // The draw must still arrive after hide(): the base version neither marks the drawable hidden
    // nor holds back its drawing.
    bare.draw_unclipped(list());
    EXPECT_EQ(bare.unclipped_draws, 1);
    bare.unhide();
    EXPECT_FALSE(bare.is_hidden());
}

TEST_F(DrawableBaseTest, DrawableInfoIsStoredAndReturnedButNeverOwned) {
    // Both infos are stack objects declared before `bare`, so they outlive it and the drawable
    // must keep no more than a pointer.
    AlwaysDraw first_info;
    AlwaysDraw second_info;
    BareDrawable bare(OL_RGB32{0});
    bare.set_drawable_info(&first_info);
    EXPECT_EQ(bare.drawable_info(), &first_info);
    EXPECT_EQ(bare.info, &first_info);
    bare.set_drawable_info(&second_info);
    EXPECT_EQ(bare.drawable_info(), &second_info);
    bare.set_drawable_info(nullptr);
    EXPECT_EQ(bare.drawable_info(), nullptr);
}

TEST_F(DrawableBaseTest, SelectionDrawsCallTheOrdinaryDraws) {
    BareDrawable bare(OL_RGB32{0});
    bare.draw_unclipped_selection(list());
    EXPECT_EQ(bare.unclipped_draws, 1);
    EXPECT_EQ(bare.clipped_draws, 0);
    // After this call the unclipped count must still be 1, which shows that each selection draw
    // reaches its own counterpart and no other.
    bare.draw_clipped_selection(list());
    EXPECT_EQ(bare.unclipped_draws, 1);
    EXPECT_EQ(bare.clipped_draws, 1);
}

TEST_F(DrawableBaseTest, FastVectorIteratorFollowsTheVectorCount) {
    // Any count above zero should turn the fast iterator on; the negative row shows that the test
    // is not merely "other than zero".
    struct Row {
        const char* name;
        int segments;
        bool fast;
    };
    const Row rows[] = {
        {"no segments", 0, false},
        {"negative count", -1, false},
        {"one segment", 1, true},
        {"many segments", 7, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SegmentedDrawable drawable(row.segments);
        EXPECT_EQ(drawable.supports_fast_vector_iterator(), row.fast);
    }
}

TEST_F(DrawableBaseTest, BaseDumpWritesItsLabelAndCountsNothing) {
    BareDrawable bare(OL_RGB32{0});
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        std::ostringstream out;
        // Five different starting values, so a change to any counter, or a mix-up between two, is
        // visible.
        DisplayListDebug debug{1, 2, 3, 4, 5};
        DisplayListDebug& result = bare.dump(out, level, debug);
        // The same object has to come back, not a copy, so that totals can be carried from one
        // dump to the next.
        EXPECT_EQ(&result, &debug);
        EXPECT_EQ(out.str(),
                  expected_dump_line("Drawable: level  ", level, static_cast<Drawable*>(&bare)));
        EXPECT_EQ(debug.groups, 1);
        EXPECT_EQ(debug.drawables, 2);
        EXPECT_EQ(debug.group_bytes, 3);
        EXPECT_EQ(debug.drawable_bytes, 4);
        EXPECT_EQ(debug.overhead_bytes, 5);
    }
}

// --- Dump line of a concrete class ---------------------------------------------------------

TEST_F(DrawableBaseTest, DumpLineIndentsFourSpacesPerLevelAndCountsTheObject) {
    Dot dot(OL_RGB32{0}, Point(1, 2));
    for (int level : {0, 1, 3}) {
        SCOPED_TRACE(level);
        std::ostringstream out;
        DisplayListDebug debug{1, 2, 3, 4, 5};
        DisplayListDebug& result = dot.dump(out, level, debug);
        EXPECT_EQ(&result, &debug);
        EXPECT_EQ(out.str(),
                  expected_dump_line("Dot: level  ", level, static_cast<Drawable*>(&dot)));
        EXPECT_EQ(debug.groups, 1);
        EXPECT_EQ(debug.drawables, 2);
        EXPECT_EQ(debug.group_bytes, 3);
        // The object's own size goes to the drawable bytes and a fixed 16 to the overhead, so 5
        // becomes 21.
        EXPECT_EQ(debug.drawable_bytes, 4 + static_cast<std::int32_t>(sizeof(Dot)));
        EXPECT_EQ(debug.overhead_bytes, 5 + 16);
    }
}

// --- Rendition ------------------------------------------------------------------------------

TEST_F(DrawableBaseTest, RenditionColoursTheListsRenditionInPlace) {
    const OL_RGB32 before{0x00010203};
    const OL_RGB32 dot_color{0x00C0FFEE};
    // Starts from a color other than the dot's, so the later comparison can only hold if the dot
    // set its own.
    list().rendition()->set_color(before, true);
    // A copy shares the state; an in-place change is visible through it.
    OL_Rendition sharing(*list().rendition());
    // Checked first, because the result below proves a change in place only if both objects share
    // one state at the start.
    ASSERT_TRUE(sharing.shares_state_with(*list().rendition()));

    Dot dot(dot_color, Point(0, 0));
    OL_Rendition* result = dot.rendition(list());
    EXPECT_EQ(result, list().rendition());
    EXPECT_EQ(list().rendition()->current_color(), dot_color);
    // Still shared afterwards: the color was changed inside the common state, and the list's
    // rendition did not split off a state of its own.
    EXPECT_TRUE(sharing.shares_state_with(*list().rendition()));
    EXPECT_EQ(sharing.current_color(), dot_color);
}

// --- Hidden form ------------------------------------------------------------------------

class HiddenFormTest : public testing::RecordFixture {};

TEST_F(HiddenFormTest, VisibleDotDrawsOnceThroughEveryEntry) {
    Dot dot(OL_RGB32{0x000000FF}, Point(500, 500));
    for (const EntryRow& row : kEntries) {
        SCOPED_TRACE(row.name);
        // Clears the record so that each row sees only its own draw.
        device.clear();
        draw_through(dot, list(), row.entry);
        const auto calls = device.calls();
        // Fatal, since the next lines index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].action, Action::dot);
        EXPECT_EQ(calls[0].clipped, row.clipped);
    }
}

TEST_F(HiddenFormTest, HiddenDotDrawsNothingThroughAnyEntry) {
    Dot dot(OL_RGB32{0x000000FF}, Point(500, 500));
    dot.hide();
    ASSERT_TRUE(dot.is_hidden());
    for (const EntryRow& row : kEntries) {
        SCOPED_TRACE(row.name);
        draw_through(dot, list(), row.entry);
        // The record is not cleared between rows, as the count has to stay zero through all four
        // entries.
        EXPECT_EQ(device.call_count(), 0u);
    }
}

TEST_F(HiddenFormTest, HidingTwiceEqualsHidingOnce) {
    Dot dot(OL_RGB32{0}, Point(500, 500));
    dot.hide();
    // Hiding is a state and not a count; the single unhide below has to suffice.
    dot.hide();
    EXPECT_TRUE(dot.is_hidden());
    dot.draw_unclipped(list());
    EXPECT_EQ(device.call_count(), 0u);
    // One unhide undoes any number of hides.
    dot.unhide();
    EXPECT_FALSE(dot.is_hidden());
    dot.draw_unclipped(list());
    EXPECT_EQ(device.call_count(), 1u);
}

TEST_F(HiddenFormTest, UnhideOnVisibleDoesNothing) {
    Dot dot(OL_RGB32{0}, Point(500, 500));
    dot.unhide();
    EXPECT_FALSE(dot.is_hidden());
    dot.draw_clipped(list());
    EXPECT_EQ(device.call_count(), 1u);
    // A surplus unhide must not be stored up: the hide that follows still takes effect.
    dot.unhide();
    dot.hide();
    EXPECT_TRUE(dot.is_hidden());
}

TEST_F(HiddenFormTest, CloneKeepsTheForm) {
    struct Row {
        const char* name;
        bool colorized;
        bool hidden;
    };
    const Row rows[] = {
        {"visible Dot", false, false},
        {"hidden Dot", false, true},
        {"visible ColorizedDot", true, false},
        {"hidden ColorizedDot", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Held as Dot because both classes convert to it, which lets one table cover the plain and
        // the colorized dot.
        std::unique_ptr<Dot> original(
            row.colorized ? new ColorizedDot(OL_RGB32{1}, Point(500, 500), OL_RGB32{2})
                          : new Dot(OL_RGB32{1}, Point(500, 500)));
        // These classes' operator new can give null when memory runs out, so the result is checked
        // before use.
        ASSERT_NE(original, nullptr);
        if (row.hidden) {
            original->hide();
        }
        std::unique_ptr<Drawable> copy(original->clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->is_hidden(), row.hidden);
        device.clear();
        copy->draw_unclipped(list());
        // Draws as well as asking is_hidden(), so a copy that only reports the form without acting
        // on it would be caught.
        EXPECT_EQ(device.call_count(), row.hidden ? 0u : 1u);
        // The copy's form is its own: unhiding it leaves the original as it was.
        copy->unhide();
        EXPECT_FALSE(copy->is_hidden());
        EXPECT_EQ(original->is_hidden(), row.hidden);
    }
}

TEST_F(HiddenFormTest, HiddenKeepsBoundsTypeAndMatching) {
    Dot visible(OL_RGB32{5}, Point(-40, 70));
    Dot hidden(OL_RGB32{5}, Point(-40, 70));
    hidden.hide();

    Bounds visible_box = Bounds::empty();
    Bounds hidden_box = Bounds::empty();
    visible.add_bounds(visible_box);
    hidden.add_bounds(hidden_box);
    EXPECT_EQ(hidden_box, visible_box);
    // A dot's box has no extent: both corners are its point.
    EXPECT_EQ(hidden_box, Bounds(-40, 70, -40, 70));

    EXPECT_EQ(hidden.type(), visible.type());
    EXPECT_EQ(hidden.type(), &Dot::_drawable_type_dummy);

    // The pattern has color 9 and the hidden dot color 5, so the match must rest on class and
    // position and not on color.
    Dot pattern(OL_RGB32{9}, Point(-40, 70));
    Search key{&pattern, pattern.type(), Bounds(-40, 70, -40, 70), false};
    EXPECT_TRUE(hidden.remove(key));
    // One unit away in y, which is enough for the match to fail.
    Dot elsewhere(OL_RGB32{9}, Point(-40, 71));
    Search other_key{&elsewhere, elsewhere.type(), Bounds(-40, 71, -40, 71), false};
    EXPECT_FALSE(hidden.remove(other_key));
}

TEST_F(HiddenFormTest, HiddenIsStillIterated) {
    Dot dot(OL_RGB32{0}, Point(3, 4));
    dot.hide();
    std::unique_ptr<DrawableVectorIterator> iterator(dot.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    ASSERT_NE(iterator->current_vector(), nullptr);
    // Hiding affects drawing only; the geometry stays available to code that walks the segments.
    EXPECT_EQ(iterator->current_vector()->start, Point(3, 4));
}

TEST_F(HiddenFormTest, HiddenIsWrittenLikeVisibleAndReadBackVisible) {
    // The chain holder takes the first dot, and the second is reached through its `next`.
    Chain chain(new Dot(OL_RGB32{0x00111111}, Point(10, 20)));
    ASSERT_NE(chain.first(), nullptr);
    chain.first()->next = new Dot(OL_RGB32{0x00222222}, Point(30, 40));
    ASSERT_NE(chain.first()->next, nullptr);

    // Written before hiding, so both byte strings come from the same two objects and can differ
    // only through the hidden form.
    const std::vector<unsigned char> visible_bytes = bytes_of_chain(*chain.first(), list());
    for (Drawable* drawable : chain.links()) {
        drawable->hide();
    }
    const std::vector<unsigned char> hidden_bytes = bytes_of_chain(*chain.first(), list());
    EXPECT_EQ(hidden_bytes, visible_bytes);

    KvFsMemoryStream stream(hidden_bytes.data(), hidden_bytes.size());
    std::uint32_t tag = 0;
    // The class tag is taken off first: serialize_in starts at the payload, because the tag has
    // already served to choose the class.
    ASSERT_TRUE(take_word(stream, tag));
    ASSERT_EQ(tag, kDotTag);
    // Point and color are placeholders that reading replaces.
    Chain read(new (list().heap()) Dot(OL_RGB32{0}, Point(0, 0)));
    ASSERT_NE(read.first(), nullptr);
    read.first()->serialize_in(&stream, list());
    const auto links = read.links();
    ASSERT_EQ(links.size(), 2u);
    for (Drawable* drawable : links) {
        EXPECT_FALSE(drawable->is_hidden());
    }
    device.clear();
    // The second dot was created by the reader itself from its tag, so this checks the form of a
    // drawable the test did not construct.
    links[1]->draw_unclipped(list());
    EXPECT_EQ(device.call_count(), 1u);
}

// --- Palettizing by the client -------------------------------------------------------------

class ClientPaletteTest : public testing::RecordFixture {};

// Follows a client's rendition all the way: attached to a polyline, drawn, written as an index and
// turned back into the same object on reading.
TEST_F(ClientPaletteTest, PalettizedPolylineDrawsWithTheClientsRenditionAndIsWrittenAsItsIndex) {
    OL_Rendition wide;
    wide.set_color(OL_RGB32::from_rgb(10, 20, 30), true);
    // A weight of 5 gives the recorded draw something to show that comes from the client's
    // rendition and not from the polyline's color.
    wide.set_line_weight(5, true);
    const Point points[] = {{100, 100}, {500, 100}};
    auto* line = new Polyline(OL_RGB32{0x00ABCDEF}, 2, points);
    // The polyline then refers to `wide` itself, which the pointer comparison on the recorded call
    // relies on.
    ASSERT_TRUE(line->palettize(&wide));
    EXPECT_TRUE(line->is_palettized());
    ASSERT_NE(list().add(line, {100, 100, 500, 100}), nullptr);

    device.clear();
    list().draw();
    ASSERT_EQ(device.call_count(), 1u);
    // Compares addresses: the device has to receive the client's object, not a copy with equal
    // contents.
    EXPECT_EQ(device.calls()[0].rendition, &wide);
    EXPECT_EQ(device.calls()[0].state.line_weight, 5);

    // The context for both callbacks. The lambdas capture nothing and reach the palette only
    // through the pointer registered beside them.
    struct Palette {
        OL_Rendition* entry;
        int indexed = 0;
    } palette{&wide};
    StreamCallbacks callbacks;
    callbacks.rendition_to_index = [](void* context, OL_Rendition* rendition) {
        auto* own = static_cast<Palette*>(context);
        // Counts only calls made with the expected rendition. The index is 7 whatever is passed,
        // so this counter is what shows that the right object was asked for.
        own->indexed += rendition == own->entry ? 1 : 0;
        return 7;
    };
    callbacks.rendition_to_index_context = &palette;
    callbacks.index_to_rendition = [](void* context, int index) {
        // Any index other than 7 gives null, so the read below finds the rendition only if the
        // written index survived.
        return index == 7 ? static_cast<Palette*>(context)->entry : nullptr;
    };
    callbacks.index_to_rendition_context = &palette;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(write_list_to_memory(list(), bytes, callbacks));
    EXPECT_EQ(palette.indexed, 1);
    DisplayList copy(setup);
    ASSERT_TRUE(read_list_from_memory(copy, bytes.data(), bytes.size(), callbacks));
    const Drawable* read = copy.root_group()->first_drawable();
    ASSERT_NE(read, nullptr);
    // The stream carried only the index; the pointer is restored through the reader's callback, so
    // it equals the original address.
    EXPECT_EQ(read->color.rendition(), &wide);
}

TEST_F(ClientPaletteTest, ClassesWithoutAPalettizedFormAndNullRenditionsAreRefused) {
    OL_Rendition entry;
    ColorizedDot colorized(OL_RGB32{0x00010203}, Point(1, 1), OL_RGB32{0x00040506});
    EXPECT_FALSE(colorized.palettize(&entry));
    EXPECT_FALSE(colorized.is_palettized());
    // A refused call must leave the drawable as it was, with its color word intact.
    EXPECT_EQ(colorized.color, Drawable::ColorData(OL_RGB32{0x00010203}));
    Dot dot(OL_RGB32{0x00010203}, Point(1, 1));
    // Dot is used here so that the refusal has to come from the null rendition.
    EXPECT_FALSE(dot.palettize(nullptr));
    EXPECT_FALSE(dot.is_palettized());
}

// --- Class names ------------------------------------------------------------------------------

// Reports and tools show these names; a class of the client's has none.
TEST(DrawableClassNameTest, EveryLibraryClassIsNamedAndNoOtherIs) {
    struct Row {
        void* type;
        const char* name;
    };
    const Row rows[] = {
        {&Dot::_drawable_type_dummy, "Dot"},
        {&ColorizedDot::_drawable_type_dummy, "ColorizedDot"},
        {&Polyline::_drawable_type_dummy, "Polyline"},
        {&GouraudPolyline::_drawable_type_dummy, "GouraudPolyline"},
        {&Polysegment::_drawable_type_dummy, "Polysegment"},
        {&Polydot::_drawable_type_dummy, "Polydot"},
        {&Polymarker::_drawable_type_dummy, "Polymarker"},
        {&RowOfDots::_drawable_type_dummy, "RowOfDots"},
        {&Polygon::_drawable_type_dummy, "Polygon"},
        {&PolytriangleWithNoBorder::_drawable_type_dummy, "PolytriangleWithNoBorder"},
        {&Polytriangle::_drawable_type_dummy, "Polytriangle"},
        {&GouraudPolytriangle::_drawable_type_dummy, "GouraudPolytriangle"},
        {&TexturedPolytriangle::_drawable_type_dummy, "TexturedPolytriangle"},
        {&Ellipse::_drawable_type_dummy, "Ellipse"},
        {&EllipticalArc::_drawable_type_dummy, "EllipticalArc"},
        {&EllipticalPie::_drawable_type_dummy, "EllipticalPie"},
        {&ColorizedEllipse::_drawable_type_dummy, "ColorizedEllipse"},
        {&Image::_drawable_type_dummy, "Image"},
        {&DrawableDisplayList::_drawable_type_dummy, "DrawableDisplayList"},
        {&Text::_drawable_type_dummy, "Text"},
    };
    // Checks the table in one direction; the lines after the loop cover what must have no name, a
    // client's class and a null type.
    for (const Row& row : rows) {
        const char* name = class_name(row.type);
        ASSERT_NE(name, nullptr) << row.name;
        EXPECT_STREQ(name, row.name);
    }
    EXPECT_EQ(class_name(&ClientMark::_drawable_type_dummy), nullptr);
    EXPECT_EQ(class_name(nullptr), nullptr);
    const Dot dot(OL_RGB32{0}, Point(0, 0));
    // Goes through a live object, which ties the result of type() to the address used in the
    // table.
    EXPECT_EQ(class_name(dot.type()), class_name(&Dot::_drawable_type_dummy));
}

TEST(DrawableClassNameTest, AWriteReportNamesTheClassesItLeftOut) {
    const LeftOutDrawables library{&Polymarker::_drawable_type_dummy, 2};
    // A client's class has no name here, so code that prints such a report must be ready for null.
    const LeftOutDrawables client{&ClientMark::_drawable_type_dummy, 1};
    EXPECT_STREQ(library.class_name(), "Polymarker");
    EXPECT_EQ(client.class_name(), nullptr);
}

// --- Allocation -------------------------------------------------------------------------------

TEST(DrawableAllocationTest, PlainNewUsesTheDefaultHeap) {
    OlvaneHeap* default_heap = OX_DefaultHeap();
    ASSERT_NE(default_heap, nullptr);
    // Compared as a difference, because other code in the process may hold blocks of the default
    // heap.
    const std::uint64_t before = default_heap->live_blocks();
    Drawable* dot = new Dot(OL_RGB32{0}, Point(1, 1));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(default_heap->live_blocks(), before + 1);
    // Deleted through the base pointer, so this also covers destruction by way of Drawable.
    delete dot;
    EXPECT_EQ(default_heap->live_blocks(), before);
}

TEST(DrawableAllocationTest, PlacementNewUsesTheGivenHeap) {
    OlvaneHeap heap;
    OlvaneHeap* default_heap = OX_DefaultHeap();
    const std::uint64_t default_before = default_heap->live_blocks();
    Drawable* dot = new (&heap) Dot(OL_RGB32{0}, Point(1, 1));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(heap.live_blocks(), 1u);
    EXPECT_EQ(default_heap->live_blocks(), default_before);
    // An ordinary delete, with no heap named: the block still has to return to the heap it came
    // from, which the count of zero confirms.
    delete dot;
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(DrawableAllocationTest, FailedAllocationGivesNull) {
    OlvaneHeap heap;
    // Declared after the heap, so it is destroyed first and lifts the limit while the heap still
    // exists.
    FailureWindow failing(heap);
    Drawable* dot = new (&heap) Dot(OL_RGB32{0}, Point(1, 1));
    // Failure is a null pointer and not an exception, so code that creates drawables has to check
    // the result.
    EXPECT_EQ(dot, nullptr);
    Drawable* colorized = new (&heap) ColorizedDot(OL_RGB32{0}, Point(1, 1), OL_RGB32{2});
    EXPECT_EQ(colorized, nullptr);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(DrawableAllocationTest, CloneAndIteratorAreNullWhenMemoryRunsOut) {
    // Both originals are on the stack, so they need nothing from the heap that is about to refuse.
    Dot dot(OL_RGB32{1}, Point(2, 3));
    ColorizedDot colorized(OL_RGB32{1}, Point(2, 3), OL_RGB32{4});
    OlvaneHeap* default_heap = OX_DefaultHeap();
    ASSERT_NE(default_heap, nullptr);
    Drawable* dot_copy = nullptr;
    Drawable* colorized_copy = nullptr;
    DrawableVectorIterator* iterator = nullptr;
    {
        // The window covers only the three calls. The results are checked after it closes, when
        // allocation works again.
        FailureWindow failing(*default_heap);
        dot_copy = dot.clone();
        colorized_copy = colorized.clone();
        iterator = dot.create_vector_iterator(false);
    }
    EXPECT_EQ(dot_copy, nullptr);
    EXPECT_EQ(colorized_copy, nullptr);
    EXPECT_EQ(iterator, nullptr);
    // Deleting null does nothing; these lines matter only when an expectation above failed and an
    // object was created after all.
    delete dot_copy;
    delete colorized_copy;
    delete iterator;
}

// --- Generic vector iterator ------------------------------------------------------------------

TEST(DrawableVectorIteratorTest, DotYieldsOneZeroLengthSegment) {
    Dot dot(OL_RGB32{0}, Point(7, -3));
    std::unique_ptr<DrawableVectorIterator> iterator(dot.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    // A new iterator already stands on its first segment, so current_vector() is valid before any
    // step.
    ASSERT_FALSE(iterator->is_done());
    Vector* segment = iterator->current_vector();
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->start, Point(7, -3));
    EXPECT_EQ(segment->end, Point(7, -3));

    // The dot has a single segment, so one step goes past the end, where both the step and
    // current_vector() give null.
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_TRUE(iterator->is_done());
    EXPECT_EQ(iterator->current_vector(), nullptr);

    // Stepping back from past the end gives the last segment again.
    segment = iterator->prev();
    ASSERT_NE(segment, nullptr);
    EXPECT_FALSE(iterator->is_done());
    EXPECT_EQ(segment->start, Point(7, -3));
    EXPECT_EQ(segment->end, Point(7, -3));

    EXPECT_EQ(iterator->prev(), nullptr);
    // is_done() is true on either side of the segments, before the first as well as past the last.
    EXPECT_TRUE(iterator->is_done());
}

TEST(DrawableVectorIteratorTest, WalksForwardAndBackOverEverySegment) {
    SegmentedDrawable drawable(3);
    std::unique_ptr<DrawableVectorIterator> iterator(drawable.create_vector_iterator(true));
    ASSERT_NE(iterator, nullptr);

    std::vector<int> forward;
    // Starts from current_vector(), since starting with next() would skip segment 0.
    for (Vector* v = iterator->current_vector(); v; v = iterator->next()) {
        forward.push_back(v->start.x);
        // Segment 2 starts at (2, 20), so a start point put together from two different segments
        // would fail.
        EXPECT_EQ(v->start.y, 10 * v->start.x);
        EXPECT_EQ(v->end.x, v->start.x + 1);
    }
    EXPECT_EQ(forward, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(iterator->is_done());
    // More steps past the end stay there: the way back still starts at the last segment.
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->next(), nullptr);

    std::vector<int> backward;
    // The iterator stands past the end, so the first prev() gives segment 2, and the loop ends
    // when it passes segment 0.
    for (Vector* v = iterator->prev(); v; v = iterator->prev()) {
        backward.push_back(v->start.x);
    }
    EXPECT_EQ(backward, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(iterator->is_done());
    EXPECT_EQ(iterator->prev(), nullptr);

    // Stepping forward from before the start gives the first segment again.
    Vector* first = iterator->next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->start.x, 0);
}

TEST(DrawableVectorIteratorTest, DrawableWithoutSegmentsGivesADoneIterator) {
    BareDrawable bare(OL_RGB32{0});
    std::unique_ptr<DrawableVectorIterator> iterator(bare.create_vector_iterator(false));
    // Having no segments still gives an iterator, one that is done from the start; null is kept
    // for running out of memory.
    ASSERT_NE(iterator, nullptr);
    EXPECT_TRUE(iterator->is_done());
    EXPECT_EQ(iterator->current_vector(), nullptr);
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_EQ(iterator->prev(), nullptr);
    EXPECT_TRUE(iterator->is_done());
}

TEST(DrawableVectorIteratorTest, IteratorComesFromTheDefaultHeap) {
    OlvaneHeap* default_heap = OX_DefaultHeap();
    const std::uint64_t before = default_heap->live_blocks();
    Dot dot(OL_RGB32{0}, Point(0, 0));
    DrawableVectorIterator* iterator = dot.create_vector_iterator(false);
    ASSERT_NE(iterator, nullptr);
    // Exactly one block: the iterator makes no further allocation of its own.
    EXPECT_EQ(default_heap->live_blocks(), before + 1);
    delete iterator;
    EXPECT_EQ(default_heap->live_blocks(), before);
}

// --- Common header and chain ---------------------------------------------------------------

class DrawableStreamTest : public testing::RecordFixture {};

TEST_F(DrawableStreamTest, ARecordIsItsTagAndPayloadThenTheHeaderThenTheEndTagWhenNextIsNull) {
    // The coordinate -4 is written as the 32-bit word 0xFFFFFFFC.
    ClientMark mark(Point(3, -4));
    mark.color = OL_RGB32{0xFF102030};
    // Six words in order: class tag, x, y, header tag, color, end tag.
    EXPECT_EQ(bytes_of_chain(mark, list()),
              le_bytes({kClientTag, 3u, 0xFFFFFFFCu, kColorHeader, 0xFF102030u, kEnd}));
}

TEST_F(DrawableStreamTest, TheFollowingRecordsComeAfterTheHeader) {
    ClientMark mark(Point(7, 8));
    mark.color = OL_RGB32{0x00000001};
    Dot following(OL_RGB32{0x00000002}, Point(-1, 5));
    mark.next = &following;
    // The end tag comes once, after the last record, and not after each one.
    EXPECT_EQ(bytes_of_chain(mark, list()), le_bytes({kClientTag, 7u, 8u, kColorHeader, 1u, kDotTag,
                                                      0xFFFFFFFFu, 5u, kColorHeader, 2u, kEnd}));
    // `following` is destroyed before `mark`, so the link is cut first and no pointer to a dead
    // object remains.
    mark.next = nullptr;
}

TEST_F(DrawableStreamTest, ADrawableWithoutARecordIsLeftOutAndTheChainGoesOn) {
    BareDrawable bare(OL_RGB32{0x00000001});
    Dot following(OL_RGB32{0x00000002}, Point(-1, 5));
    bare.next = &following;
    EXPECT_EQ(bytes_of_chain(bare, list()),
              le_bytes({kDotTag, 0xFFFFFFFFu, 5u, kColorHeader, 2u, kEnd}));
    bare.next = nullptr;
    // With nothing to write, even the end tag is missing, so an empty result is a valid outcome of
    // writing a chain.
    EXPECT_TRUE(bytes_of_chain(bare, list()).empty());
}

TEST_F(DrawableStreamTest, ReadingTakesThePayloadTheHeaderAndLinksTheFollowingRecords) {
    // Begins with the payload, as if the caller had already taken the class tag of the first
    // record.
    const auto bytes = le_bytes(
        {2u, 3u, kColorHeader, 0x00ABCDEFu, kDotTag, 8u, 0xFFFFFFF0u, kColorHeader, 0x7u, kEnd});
    KvFsMemoryStream stream(bytes.data(), bytes.size());
    ClientMark mark(Point(0, 0));
    mark.serialize_in(&stream, list());
    // The chain holder takes over the drawables the reader created; clearing mark.next right after
    // leaves them a single owner.
    Chain following(mark.next);
    mark.next = nullptr;
    EXPECT_EQ(mark.point, Point(2, 3));
    EXPECT_EQ(mark.color.word(), 0x00ABCDEFu);
    ASSERT_NE(following.first(), nullptr);
    auto* dot = dynamic_cast<Dot*>(following.first());
    ASSERT_NE(dot, nullptr);
    // The word 0xFFFFFFF0 reads back as -16.
    EXPECT_EQ(dot->point, Point(8, -16));
    EXPECT_EQ(dot->color.word(), 0x7u);
    EXPECT_EQ(dot->next, nullptr);
    // All ten words are used up, the end tag included, so whatever follows in a stream would start
    // in the right place.
    EXPECT_EQ(stream.read_position(), bytes.size());
}

// Chains that end early: the reader stops where the stream stops making sense, keeps what it
// linked before, leaks nothing and never reads past what it was given.
TEST_F(DrawableStreamTest, ReaderStopsAtNonsenseAndKeepsWhatItLinked) {
    struct Row {
        const char* name;
        std::vector<unsigned char> bytes;  // after the first class tag
        std::size_t linked;                // drawables linked after the first
    };
    // Each row except the empty one begins with the point (1, 2), so the reader gets past the
    // payload and fails at the place the row is named for.
    const std::vector<Row> rows = {
        {"unknown header tag", le_bytes({1u, 2u, 0x20000003u, 5u, kEnd}), 0},
        {"palette header without index callback", le_bytes({1u, 2u, kPaletteHeader, 0u, kEnd}), 0},
        {"class tag zero", le_bytes({1u, 2u, kColorHeader, 5u, 0u, 3u, 4u}), 0},
        {"class tag one", le_bytes({1u, 2u, kColorHeader, 5u, 1u, 3u, 4u}), 0},
        {"last tag of the null range", le_bytes({1u, 2u, kColorHeader, 5u, 0x3FFFFFFFu}), 0},
        {"header tag where a class tag belongs",
         le_bytes({1u, 2u, kColorHeader, 5u, kColorHeader, 5u}), 0},
        {"client tag without factory", le_bytes({1u, 2u, kColorHeader, 5u, 0xC0000001u, 9u}), 0},
        {"nonsense after a second dot",
         le_bytes({1u, 2u, kColorHeader, 5u, kDotTag, 3u, 4u, kColorHeader, 6u, 0x0BADF00Du}), 1},
        {"no end tag", le_bytes({1u, 2u, kColorHeader, 5u}), 0},
        {"empty", {}, 0},
    };
    // Called before the baseline is taken, so that blocks the list may need on first use are not
    // mistaken for a leak.
    list();
    const std::uint64_t baseline = heap.live_blocks();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KvFsMemoryStream stream(row.bytes.data(), row.bytes.size());
        Chain chain(new (list().heap()) Dot(OL_RGB32{0}, Point(0, 0)));
        ASSERT_NE(chain.first(), nullptr);
        chain.first()->serialize_in(&stream, list());
        // The first drawable was made by the test and always remains; only those linked behind it
        // vary with the row.
        EXPECT_EQ(chain.links().size(), 1 + row.linked);
        EXPECT_LE(stream.read_position(), row.bytes.size());
        // Cleared by hand because the chain holder would otherwise free its drawables only after
        // the comparison below.
        chain.clear();
        EXPECT_EQ(heap.live_blocks(), baseline);
    }
}

// Writing and reading follow the chain in a loop: a chain far longer than any stack could
// recurse over survives the round trip.
TEST_F(DrawableStreamTest, LongChainRoundTripsWithoutRecursion) {
    constexpr int kCount = 200000;
    const auto point_of = [](int i) { return Point(i, -3 * i + 7); };
    // Unsigned multiplication wraps: i = 2 gives 1013904226. The factor is odd, so each i below
    // the count gets a different color and two swapped dots cannot look right.
    const auto color_of = [](int i) {
        return OL_RGB32{static_cast<std::uint32_t>(i) * 2654435761u};
    };

    Chain written;
    {
        Drawable* first = nullptr;
        Drawable* last = nullptr;
        for (int i = 0; i < kCount; ++i) {
            Drawable* dot = new Dot(color_of(i), point_of(i));
            ASSERT_NE(dot, nullptr);
            if (last) {
                last->next = dot;
            } else {
                first = dot;
                // Handed over as soon as the first dot exists, so a failed assertion later in the
                // loop still frees all that is linked.
                written.reset(first);
            }
            last = dot;
        }
    }

    KvFsMemoryStream stream;
    written.first()->serialize_out(&stream, list());
    // Each dot takes five words, tag, x, y, header tag and color, so the total is 200000 times 20
    // plus 4 for the end tag: 4000004 bytes.
    EXPECT_EQ(stream.bytes().size(), static_cast<std::size_t>(kCount) * 5 * 4 + 4);
    // Frees the source before reading, so the two long chains never exist together.
    written.clear();

    std::uint32_t tag = 0;
    ASSERT_TRUE(take_word(stream, tag));
    ASSERT_EQ(tag, kDotTag);
    // Taken before the first dot of the new chain is made, so the final comparison covers every
    // block that reading used.
    const std::uint64_t baseline = heap.live_blocks();
    Chain read(new (list().heap()) Dot(OL_RGB32{0}, Point(0, 0)));
    ASSERT_NE(read.first(), nullptr);
    read.first()->serialize_in(&stream, list());
    EXPECT_EQ(stream.read_position(), stream.bytes().size());
    EXPECT_FALSE(stream.read_failed());

    int index = 0;
    // Mismatches are counted and checked once, since an expectation per dot could print up to
    // 200000 failures.
    int wrong = 0;
    for (Drawable* drawable = read.first(); drawable; drawable = drawable->next, ++index) {
        auto* dot = dynamic_cast<Dot*>(drawable);
        if (!dot || dot->point != point_of(index) || dot->color.word() != color_of(index).value) {
            ++wrong;
        }
    }
    // Catches a chain that is too short or too long, which the count of wrong dots alone would
    // miss.
    EXPECT_EQ(index, kCount);
    EXPECT_EQ(wrong, 0);
    read.clear();
    // Expects the heap back at its baseline, so freeing the long chain has to return every block
    // that reading took.
    EXPECT_EQ(heap.live_blocks(), baseline);
}

}  // namespace
}  // namespace DL
