// Dot and ColorizedDot: drawing through the device, bounds, matching, copies, segments, dump
// lines, the Dot stream record and the list's turning of stream tags into drawables.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/drawable.h"
#include "dl/heap.h"
#include "dl/stream.h"
#include "record_fixture.h"
#include "stream_helpers.h"

namespace DL {
namespace {

using record::Action;
using record::RecordedCall;

using namespace DL::testing;

// Coordinates are signed but a record holds unsigned words, so negatives wrap modulo 2^32: -2
// becomes 0xFFFFFFFE. The conversion is well defined for the whole 32-bit range, INT32_MIN
// included.
std::uint32_t word_of(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// The words of one Dot record with its colour header, as a chain holds it.
std::vector<std::uint32_t> dot_words(const Point& point, std::uint32_t color) {
    // Five words, so 20 bytes a record: class tag, x, y, header tag, colour. The end tag is left
    // out because it closes a chain, not a record; callers push kEnd once after the last record.
    // The offsets in TruncatedChainsAreReadSafely depend on this length.
    return {kDotTag, word_of(point.x), word_of(point.y), kColorHeader, color};
}

// Serializing starts at first and carries on through its next links, so the result holds the
// records of the whole chain from that drawable on, with the closing end tag if there is one.
std::vector<unsigned char> bytes_of_chain(Drawable& first, DisplayList& list) {
    KvFsMemoryStream stream;
    first.serialize_out(&stream, list);
    return stream.bytes();
}

// A drawable as the tables describe it.
struct DotShape {
    bool colorized;
    Point point;
    std::uint32_t color;
    // Ignored by make() when colorized is false, which is why rows for a plain Dot can leave it 0.
    std::uint32_t dot_color;  // ColorizedDot only
};

// The caller owns the result. A drawable's new yields null when its heap refuses the block, so the
// tests assert on the pointer before they use it.
Dot* make(const DotShape& shape) {
    if (shape.colorized) {
        return new ColorizedDot(OL_RGB32{shape.color}, shape.point, OL_RGB32{shape.dot_color});
    }
    return new Dot(OL_RGB32{shape.color}, shape.point);
}

// Builds the search key a list would match against. The box starts empty, so it ends up as exactly
// the pattern's own bounds: a dot at (4, 5) gives (4, 5, 4, 5). The key points at the pattern,
// which must therefore outlive it.
Search key_for(Drawable& pattern) {
    Bounds box = Bounds::empty();
    pattern.add_bounds(box);
    return Search{&pattern, pattern.type(), box, false};
}

class DotTest : public testing::RecordFixture {};

// --- Drawing --------------------------------------------------------------------------------

TEST_F(DotTest, DrawsOneDeviceDotThroughTheMatchingEntry) {
    enum class Entry { unclipped, clipped, unclipped_selection, clipped_selection };
    struct Row {
        const char* name;
        bool colorized;
        Entry entry;
        // The flag the device is expected to record; a selection entry must report the same
        // clipping as its ordinary counterpart.
        bool clipped;
    };
    const Row rows[] = {
        {"Dot unclipped", false, Entry::unclipped, false},
        {"Dot clipped", false, Entry::clipped, true},
        {"Dot unclipped selection", false, Entry::unclipped_selection, false},
        {"Dot clipped selection", false, Entry::clipped_selection, true},
        {"ColorizedDot unclipped", true, Entry::unclipped, false},
        {"ColorizedDot clipped", true, Entry::clipped, true},
        {"ColorizedDot unclipped selection", true, Entry::unclipped_selection, false},
        {"ColorizedDot clipped selection", true, Entry::clipped_selection, true},
    };
    const OL_RGB32 color{0x00336699};
    const OL_RGB32 dot_color{0xFF0000AA};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Another colour left in the rendition shows that the dot sets its own.
        list().rendition()->set_color(OL_RGB32{0x00FFFFFF}, true);
        // Emptied for each row, so that the count of one below belongs to this row's draw alone.
        device.clear();
        std::unique_ptr<Dot> dot(
            make({row.colorized, Point(123, 456), color.value, dot_color.value}));
        ASSERT_NE(dot, nullptr);
        switch (row.entry) {
            case Entry::unclipped:
                dot->draw_unclipped(list());
                break;
            case Entry::clipped:
                dot->draw_clipped(list());
                break;
            case Entry::unclipped_selection:
                dot->draw_unclipped_selection(list());
                break;
            case Entry::clipped_selection:
                dot->draw_clipped_selection(list());
                break;
        }
        const std::vector<RecordedCall> calls = device.calls();
        // Exactly one call is required: a ColorizedDot must not draw once as a plain Dot and once
        // more in its second colour. The assertion also guards the access to calls[0].
        ASSERT_EQ(calls.size(), 1u);
        const RecordedCall& call = calls[0];
        EXPECT_EQ(call.action, Action::dot);
        EXPECT_EQ(call.clipped, row.clipped);
        // World (0, 0)-(1000, 1000) onto device (0, 0)-(100, 100): a tenth, rounded.
        ASSERT_EQ(call.points.size(), 1u);
        // x is 123 / 10 = 12.3, giving 12, and y is 456 / 10 = 45.6, giving 46. The y value tells
        // rounding from truncation, which would give 45.
        EXPECT_EQ(call.points[0], (OL_DCI_Point{12, 46, 0}));
        // Compared by address: the dot draws with the list's own rendition and not with a copy of
        // it.
        EXPECT_EQ(call.rendition, list().rendition());
        EXPECT_EQ(call.state.color, color);
        // The header colour goes into the rendition for both classes. The second colour of a
        // ColorizedDot travels beside it as an override, so the two can be checked separately.
        EXPECT_EQ(call.has_color_override, row.colorized);
        if (row.colorized) {
            EXPECT_EQ(call.color_override, dot_color);
        }
    }
}

// The last row shows that a point outside the world box is neither clamped nor dropped by
// draw_unclipped: (-5000, 20000) simply scales to (-500, 2000).
TEST_F(DotTest, DevicePointFollowsTheTransform) {
    struct Row {
        const char* name;
        Point world;
        OL_DCI_Point device_point;
    };
    const Row rows[] = {
        {"origin", Point(0, 0), {0, 0, 0}},
        {"far corner", Point(1000, 1000), {100, 100, 0}},
        {"outside the world box", Point(-5000, 20000), {-500, 2000, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        device.clear();
        Dot dot(OL_RGB32{0}, row.world);
        dot.draw_unclipped(list());
        const auto calls = device.calls();
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].points.size(), 1u);
        EXPECT_EQ(calls[0].points[0], row.device_point);
    }
}

// --- Bounds, type, matching ------------------------------------------------------------------

TEST_F(DotTest, AddBoundsWidensTheBoxToThePoint) {
    // Bounds takes its values as smallest x, smallest y, largest x, largest y. Adding (20, -5) to
    // (0, 0, 10, 10) thus lowers the second value to -5 and raises the third to 20. The row with
    // the 32-bit limits checks that an empty box gives way even to the most extreme coordinates.
    struct Row {
        const char* name;
        Bounds before;
        Point point;
        Bounds after;
    };
    const Row rows[] = {
        {"empty box", Bounds::empty(), Point(5, -6), Bounds(5, -6, 5, -6)},
        {"point inside", Bounds(0, 0, 10, 10), Point(3, 4), Bounds(0, 0, 10, 10)},
        {"point on the edge", Bounds(0, 0, 10, 10), Point(10, 0), Bounds(0, 0, 10, 10)},
        {"point outside", Bounds(0, 0, 10, 10), Point(20, -5), Bounds(0, -5, 20, 10)},
        {"32-bit limits", Bounds::empty(), Point(INT32_MIN, INT32_MAX),
         Bounds(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool colorized : {false, true}) {
            SCOPED_TRACE(colorized ? "ColorizedDot" : "Dot");
            std::unique_ptr<Dot> dot(make({colorized, row.point, 0, 0}));
            ASSERT_NE(dot, nullptr);
            // add_bounds widens its argument in place, so each class starts from a fresh copy of
            // the row's box.
            Bounds box = row.before;
            dot->add_bounds(box);
            EXPECT_EQ(box, row.after);
        }
    }
}

// A class is identified by the address of its static dummy, whose value plays no part.
// ColorizedDot derives from Dot, so a dynamic_cast to Dot accepts both; comparing type() is what
// tells them apart.
TEST_F(DotTest, EachClassHasItsOwnType) {
    Dot dot(OL_RGB32{0}, Point(0, 0));
    ColorizedDot colorized(OL_RGB32{0}, Point(0, 0), OL_RGB32{0});
    EXPECT_EQ(dot.type(), &Dot::_drawable_type_dummy);
    EXPECT_EQ(colorized.type(), &ColorizedDot::_drawable_type_dummy);
    EXPECT_NE(dot.type(), colorized.type());
}

// Class, point and, for ColorizedDot, dot_color decide a match, while the header colour does not.
// A ColorizedDot at (4, 5) with colours 1 and 7 matches a key with 2 and 7, but not one with 1 and
// 8. The two rows of mixed classes check that neither class accepts a key of the other, whichever
// of them is the pattern.
TEST_F(DotTest, RemoveMatchesSameClassAndGeometry) {
    struct Row {
        const char* name;
        DotShape drawable;
        DotShape pattern;
        bool matches;
    };
    const Row rows[] = {
        {"Dot, same point", {false, Point(4, 5), 1, 0}, {false, Point(4, 5), 1, 0}, true},
        {"Dot, same point, other colour word",
         {false, Point(4, 5), 1, 0},
         {false, Point(4, 5), 2, 0},
         true},
        {"Dot, other x", {false, Point(4, 5), 1, 0}, {false, Point(3, 5), 1, 0}, false},
        {"Dot, other y", {false, Point(4, 5), 1, 0}, {false, Point(4, 6), 1, 0}, false},
        {"Dot, ColorizedDot key at the same point",
         {false, Point(4, 5), 1, 0},
         {true, Point(4, 5), 1, 0},
         false},
        {"ColorizedDot, Dot key at the same point",
         {true, Point(4, 5), 1, 7},
         {false, Point(4, 5), 1, 0},
         false},
        {"ColorizedDot, same point and dot colour",
         {true, Point(4, 5), 1, 7},
         {true, Point(4, 5), 2, 7},
         true},
        {"ColorizedDot, same point, other dot colour",
         {true, Point(4, 5), 1, 7},
         {true, Point(4, 5), 1, 8},
         false},
        {"ColorizedDot, other point, same dot colour",
         {true, Point(4, 5), 1, 7},
         {true, Point(5, 5), 1, 7},
         false},
        {"ColorizedDot, other y, same dot colour",
         {true, Point(4, 5), 1, 7},
         {true, Point(4, 4), 1, 7},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Dot> drawable(make(row.drawable));
        std::unique_ptr<Dot> pattern(make(row.pattern));
        ASSERT_NE(drawable, nullptr);
        ASSERT_NE(pattern, nullptr);
        Search key = key_for(*pattern);
        EXPECT_EQ(drawable->remove(key), row.matches);
        // Matching removes nothing itself.
        EXPECT_EQ(drawable->next, nullptr);
    }
}

// --- Clone ------------------------------------------------------------------------------------

class InfoStub : public Extra_Drawable_Info {
public:
    // Answers true, so that the attached info gives no reason to skip the draws compared at the
    // end of the clone test.
    bool should_draw() override { return true; }
};

// The original is given an info and a successor first, since null fields in the copy would prove
// nothing if the original's were null too.
TEST_F(DotTest, CloneCopiesColourPointAndDotColourOnly) {
    const DotShape rows[] = {
        {false, Point(-7, 9), 0x00123456, 0},
        {true, Point(-7, 9), 0x00123456, 0xFFABCDEF},
    };
    for (const DotShape& shape : rows) {
        SCOPED_TRACE(shape.colorized ? "ColorizedDot" : "Dot");
        std::unique_ptr<Dot> original(make(shape));
        ASSERT_NE(original, nullptr);
        InfoStub info;
        Dot neighbour(OL_RGB32{0}, Point(0, 0));
        original->set_drawable_info(&info);
        original->next = &neighbour;

        std::unique_ptr<Drawable> copy(original->clone());
        // Unlinked before the first assertion that could leave the loop body. The neighbour lives
        // on the stack and is destroyed before the original, so the link must not outlast this
        // step.
        original->next = nullptr;
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), original.get());
        EXPECT_EQ(copy->type(), original->type());
        EXPECT_EQ(copy->color, original->color);
        EXPECT_EQ(copy->next, nullptr);
        EXPECT_EQ(copy->info, nullptr);
        EXPECT_EQ(copy->drawable_info(), nullptr);
        EXPECT_FALSE(copy->is_hidden());
        // The cast succeeds for both classes, so the point is checked here once and only the
        // second colour needs the narrower cast below.
        auto* dot_copy = dynamic_cast<Dot*>(copy.get());
        ASSERT_NE(dot_copy, nullptr);
        EXPECT_EQ(dot_copy->point, shape.point);
        if (shape.colorized) {
            auto* colorized_copy = dynamic_cast<ColorizedDot*>(copy.get());
            ASSERT_NE(colorized_copy, nullptr);
            EXPECT_EQ(colorized_copy->dot_color, OL_RGB32{shape.dot_color});
        }

        // The copy draws the same host call as the original.
        device.clear();
        // The original draws first, so calls[0] is its record and calls[1] the copy's. They share
        // one device.clear() and must both be there for the comparison.
        original->draw_clipped(list());
        copy->draw_clipped(list());
        const auto calls = device.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].points, calls[0].points);
        EXPECT_EQ(calls[1].state.color, calls[0].state.color);
        EXPECT_EQ(calls[1].has_color_override, calls[0].has_color_override);
        EXPECT_EQ(calls[1].color_override, calls[0].color_override);
    }
}

// --- Segments ---------------------------------------------------------------------------------

TEST_F(DotTest, GetVectorGivesTheZeroLengthSegmentForAnyIndex) {
    // A dot reports one segment but does not check the index: 1, -1 and 1000 succeed just as 0
    // does. Code that walks segments therefore has to stop at get_vector_count() and cannot wait
    // for get_vector() to fail.
    for (bool colorized : {false, true}) {
        SCOPED_TRACE(colorized ? "ColorizedDot" : "Dot");
        std::unique_ptr<Dot> dot(make({colorized, Point(11, -12), 0, 0}));
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->get_vector_count(), 1);
        EXPECT_TRUE(dot->supports_fast_vector_iterator());
        for (int index : {0, 1, -1, 1000}) {
            SCOPED_TRACE(index);
            // Starts at the origin, away from the dot's point, so an end that get_vector() left
            // unwritten would fail the comparison.
            Vector segment{{0, 0}, {0, 0}};
            EXPECT_TRUE(dot->get_vector(index, segment));
            EXPECT_EQ(segment.start, Point(11, -12));
            EXPECT_EQ(segment.end, Point(11, -12));
        }
    }
}

// --- Dump -------------------------------------------------------------------------------------

TEST_F(DotTest, DumpLineNamesTheClassAndCountsItsSize) {
    struct Row {
        const char* name;
        bool colorized;
        const char* label;
        // Taken with sizeof, so the expectation follows the class when fields are added to it.
        std::size_t size;
    };
    const Row rows[] = {
        {"Dot", false, "Dot: level  ", sizeof(Dot)},
        {"ColorizedDot", true, "ColorizedDot: level  ", sizeof(ColorizedDot)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Dot> dot(make({row.colorized, Point(1, 1), 0, 0}));
        ASSERT_NE(dot, nullptr);
        std::ostringstream out;
        // Zeroed, so the counters read below are exactly what this one dump added.
        DisplayListDebug debug{};
        dot->dump(out, 2, debug);
        // Level 2 gives 2 * 4 = 8 spaces. The address is printed as a signed decimal number and is
        // that of the Drawable base, hence the static_cast before the reinterpret_cast.
        const std::string expected =
            std::string(8, ' ') + row.label + "2, this = " +
            std::to_string(reinterpret_cast<std::intptr_t>(static_cast<Drawable*>(dot.get()))) +
            "\n";
        EXPECT_EQ(out.str(), expected);
        EXPECT_EQ(debug.drawable_bytes, static_cast<std::int32_t>(row.size));
        // A fixed 16 bytes of overhead is added for each object, apart from its size. The drawable
        // and group counters stay at zero: dumping a dot does not count it.
        EXPECT_EQ(debug.overhead_bytes, 16);
        EXPECT_EQ(debug.drawables, 0);
        EXPECT_EQ(debug.groups, 0);
        EXPECT_EQ(debug.group_bytes, 0);
    }
}

// --- Stream record --------------------------------------------------------------------------

TEST_F(DotTest, ThreeDotChainIsWrittenWordForWord) {
    // The points are chosen to expose encoding errors: a negative value, both 32-bit limits, and
    // 0x01020304, whose four differing bytes make the byte order visible.
    const Point a(1, -2);
    const Point b(INT32_MIN, INT32_MAX);
    const Point c(0x01020304, 0);
    Chain chain;
    chain.append(new Dot(OL_RGB32{0x00112233}, a));
    chain.append(new Dot(OL_RGB32{0xFF445566}, b));
    chain.append(new Dot(OL_RGB32{0x00778899}, c));
    // Checks that all three drawables were really linked before the first one is dereferenced.
    ASSERT_EQ(chain.links().size(), 3u);

    std::vector<std::uint32_t> words;
    for (const auto& record :
         {dot_words(a, 0x00112233), dot_words(b, 0xFF445566), dot_words(c, 0x00778899)}) {
        words.insert(words.end(), record.begin(), record.end());
    }
    // One end tag closes the chain however many records it has: 3 * 5 + 1 = 16 words, or 64 bytes.
    words.push_back(kEnd);
    EXPECT_EQ(bytes_of_chain(*chain.first(), list()), le_bytes(words));
}

TEST_F(DotTest, LoneDotWritesTheEndTagRightAfterItsColour) {
    Dot dot(OL_RGB32{0x00ABCDEF}, Point(3, 4));
    std::vector<std::uint32_t> words = dot_words(Point(3, 4), 0x00ABCDEF);
    words.push_back(kEnd);
    EXPECT_EQ(bytes_of_chain(dot, list()), le_bytes(words));
}

// Not even an end tag is written: a chain that produces no record produces no bytes.
TEST_F(DotTest, ColorizedDotAloneWritesNothing) {
    ColorizedDot colorized(OL_RGB32{1}, Point(2, 3), OL_RGB32{4});
    EXPECT_TRUE(bytes_of_chain(colorized, list()).empty());
}

// The stream holds a complete Dot record, so there is something to consume. The ColorizedDot must
// leave both the stream and its own fields alone.
TEST_F(DotTest, ColorizedDotReadsNothing) {
    std::vector<std::uint32_t> words = dot_words(Point(3, 4), 5);
    words.push_back(kEnd);
    const std::vector<unsigned char> bytes = le_bytes(words);
    KvFsMemoryStream stream(bytes.data(), bytes.size());
    std::uint32_t tag = 0;
    // serialize_in expects the class tag to be consumed already, because the tag is what decides
    // which drawable gets created. The read position of 4 checked below is this one word.
    ASSERT_TRUE(take_word(stream, tag));
    ColorizedDot colorized(OL_RGB32{1}, Point(2, 3), OL_RGB32{4});
    colorized.serialize_in(&stream, list());
    EXPECT_EQ(stream.read_position(), 4u);
    EXPECT_EQ(colorized.point, Point(2, 3));
    EXPECT_EQ(colorized.color.word(), 1u);
    EXPECT_EQ(colorized.next, nullptr);
}

// ColorizedDots have no record: wherever they sit after the first drawable, they are left out
// and the Dots around them are written as if the ColorizedDots were not there.
TEST_F(DotTest, ColorizedDotsInsideADotChainAreLeftOut) {
    struct Row {
        const char* name;
        const char* layout;  // D: Dot, C: ColorizedDot
    };
    const Row rows[] = {
        {"middle", "DCD"},
        {"two in the middle", "DCCD"},
        {"last", "DC"},
        {"between each", "DCDCD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chain chain;
        std::vector<std::uint32_t> words;
        std::vector<Point> dot_points;
        int i = 0;
        for (const char* kind = row.layout; *kind; ++kind, ++i) {
            // The index runs over the skipped ColorizedDots as well, so each position has its own
            // point and colour. In "DCD" the Dots sit at (0, 0) and (20, -2); a record taken from
            // the wrong position would show up in the bytes.
            const Point point(10 * i, -i);
            const auto color = static_cast<std::uint32_t>(0x00010101 * (i + 1));
            if (*kind == 'D') {
                chain.append(new Dot(OL_RGB32{color}, point));
                const auto record = dot_words(point, color);
                words.insert(words.end(), record.begin(), record.end());
                dot_points.push_back(point);
            } else {
                chain.append(new ColorizedDot(OL_RGB32{color}, point, OL_RGB32{0xFF}));
            }
        }
        ASSERT_EQ(chain.links().size(), std::string(row.layout).size());
        // Pushed once whatever the layout ends with, so "DC" still has to close its chain after
        // the last Dot.
        words.push_back(kEnd);
        const std::vector<unsigned char> bytes = bytes_of_chain(*chain.first(), list());
        EXPECT_EQ(bytes, le_bytes(words));

        // What was written reads back as the chain of the Dots alone.
        KvFsMemoryStream stream(bytes.data(), bytes.size());
        std::uint32_t tag = 0;
        ASSERT_TRUE(take_word(stream, tag));
        ASSERT_EQ(tag, kDotTag);
        // The caller makes the first drawable for the tag it has just read. serialize_in then
        // fills that object and creates the followers itself, so the values given here are
        // placeholders.
        Chain read(new (list().heap()) Dot(OL_RGB32{0}, Point(0, 0)));
        ASSERT_NE(read.first(), nullptr);
        read.first()->serialize_in(&stream, list());
        EXPECT_EQ(stream.read_position(), bytes.size());
        const auto links = read.links();
        ASSERT_EQ(links.size(), dot_points.size());
        for (std::size_t k = 0; k < links.size(); ++k) {
            auto* dot = dynamic_cast<Dot*>(links[k]);
            ASSERT_NE(dot, nullptr);
            // Needed beside the cast, which would accept a ColorizedDot too.
            EXPECT_EQ(dot->type(), &Dot::_drawable_type_dummy);
            EXPECT_EQ(dot->point, dot_points[k]);
        }
    }
}

// Regression: a chain that starts with a ColorizedDot lost every Dot after it and its end tag.
TEST_F(DotTest, LeadingColorizedDotIsLeftOutAndTheDotsAfterItAreWritten) {
    Chain chain;
    // serialize_out is called on this very object, so leaving out its own record must not stop the
    // walk along next.
    chain.append(new ColorizedDot(OL_RGB32{1}, Point(0, 0), OL_RGB32{2}));
    chain.append(new Dot(OL_RGB32{3}, Point(4, 5)));
    chain.append(new Dot(OL_RGB32{6}, Point(7, 8)));
    ASSERT_EQ(chain.links().size(), 3u);
    std::vector<std::uint32_t> words = dot_words(Point(4, 5), 3);
    const auto second = dot_words(Point(7, 8), 6);
    words.insert(words.end(), second.begin(), second.end());
    words.push_back(kEnd);
    EXPECT_EQ(bytes_of_chain(*chain.first(), list()), le_bytes(words));
}

// Every prefix of a valid stream: the reader links a Dot for each class tag it could read in
// full, leaks nothing and never crashes.
TEST_F(DotTest, TruncatedChainsAreReadSafely) {
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 3; ++i) {
        const auto record = dot_words(Point(i + 1, -(i + 1)), static_cast<std::uint32_t>(i + 1));
        words.insert(words.end(), record.begin(), record.end());
    }
    words.push_back(kEnd);
    const std::vector<unsigned char> full = le_bytes(words);
    // Called before the baseline is taken, so that blocks the list itself needs from the heap are
    // not mistaken for leaks later.
    list();
    const std::uint64_t baseline = heap.live_blocks();

    // The full stream is 16 words, 64 bytes, so this runs over 65 lengths, from the empty stream
    // to the complete one, and cuts inside words as well as between them.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        KvFsMemoryStream stream(full.data(), length);
        std::uint32_t tag = 0;
        // The result is ignored on purpose: below four bytes there is no tag to take, and the
        // reader must cope with such a stream as well.
        take_word(stream, tag);
        Chain read(new (list().heap()) Dot(OL_RGB32{0}, Point(0, 0)));
        ASSERT_NE(read.first(), nullptr);
        read.first()->serialize_in(&stream, list());
        EXPECT_LE(stream.read_position(), length);

        // Dot k (k = 1, 2) is made once its class tag, word 5 k, is complete.
        std::size_t expected_links = 1;
        for (std::size_t k = 1; k <= 2; ++k) {
            // Words count from 0, so the tag of Dot 1 is word 5 and ends at byte 24, and that of
            // Dot 2 is word 10 and ends at byte 44. A length of 23 gives one link, 24 gives two,
            // even though the new Dot's payload is still missing.
            if (length >= 4 * (5 * k + 1)) {
                ++expected_links;
            }
        }
        const auto links = read.links();
        EXPECT_EQ(links.size(), expected_links);
        if (length == full.size()) {
            ASSERT_EQ(links.size(), 3u);
            for (std::size_t k = 0; k < 3; ++k) {
                auto* dot = dynamic_cast<Dot*>(links[k]);
                ASSERT_NE(dot, nullptr);
                const auto n = static_cast<std::int32_t>(k + 1);
                EXPECT_EQ(dot->point, Point(n, -n));
                // The colour field can also hold a rendition pointer, so word() is compared at
                // pointer width.
                EXPECT_EQ(dot->color.word(), static_cast<std::uintptr_t>(n));
            }
        }
        // Cleared inside the loop, so a leak is reported for the length that caused it.
        read.clear();
        EXPECT_EQ(heap.live_blocks(), baseline);
    }
}

// --- Tags to drawables ------------------------------------------------------------------------

TEST_F(DotTest, CreateDrawableTurnsTagsIntoEmptyDrawables) {
    // No factory is installed here, so among these tags the Dot tag alone yields a drawable. Tags
    // with the top bit set reach create_drawable as negative ints, 0xFFFFFFFF as -1, and must not
    // be taken for small values.
    struct Row {
        const char* name;
        std::uint32_t tag;
        bool makes_dot;
    };
    const Row rows[] = {
        {"Dot tag", kDotTag, true},
        {"zero", 0u, false},
        {"one", 1u, false},
        {"last of the null range", 0x3FFFFFFFu, false},
        {"end tag", kEnd, false},
        {"colour header tag", kColorHeader, false},
        {"first client tag, no factory", 0x40000000u, false},
        {"unknown tag with the top bit, no factory", 0x80000011u, false},
        {"highest tag, no factory", 0xFFFFFFFFu, false},
    };
    list();
    OlvaneHeap* default_heap = OX_DefaultHeap();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both heaps are watched: a made Dot must add one block to the list's heap and none to the
        // default heap, and a refused tag must add nothing to either.
        const std::uint64_t list_heap_before = heap.live_blocks();
        const std::uint64_t default_before = default_heap->live_blocks();
        // The pointer frees the drawable at the end of each pass, also on continue, so the next
        // row again starts from settled counts.
        std::unique_ptr<Drawable> made(list().create_drawable(static_cast<int>(row.tag)));
        EXPECT_EQ(default_heap->live_blocks(), default_before);
        if (!row.makes_dot) {
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(heap.live_blocks(), list_heap_before);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(heap.live_blocks(), list_heap_before + 1);
        EXPECT_EQ(made->type(), &Dot::_drawable_type_dummy);
        EXPECT_EQ(made->next, nullptr);
        EXPECT_EQ(made->info, nullptr);
        EXPECT_FALSE(made->is_hidden());
    }
}

TEST_F(DotTest, CreateDrawableGivesNullWhenTheListHeapRunsOut) {
    // The list has to exist before the heap starts to refuse, or the failure could hit the list
    // instead of the drawable.
    list();
    heap.fail_after(0);
    Drawable* made = list().create_drawable(static_cast<int>(kDotTag));
    // The limit is lifted before the expectation, so that the rest of the test and the teardown
    // work with a normal heap again.
    heap.fail_after(-1);
    EXPECT_EQ(made, nullptr);
    // Does nothing on the expected null; it matters when the expectation fails and a drawable was
    // made after all.
    delete made;
}

}  // namespace
}  // namespace DL
