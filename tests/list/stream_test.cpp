// Display list stream records: the words the writer produces, the tree the reader rebuilds and
// the state it gives the list, the palettized forms that cross a stream through the index
// callbacks, drawables that have no record, files written through a partial file, and the
// reader's refusal of anything a sound record does not hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client_mark.h"
#include "core/file_replacement_p.h"
#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/host_image.h"
#include "dl/image.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/points.h"
#include "dl/rendition.h"
#include "dl/stream.h"
#include "drawables/drawable_classes_p.h"
#include "list_shape.h"
#include "record_fixture.h"
#include "stream_clients.h"
#include "stream_helpers.h"
#include "streamed_classes.h"
#include "temp_files.h"
#include "tree_helpers.h"
#include "tree_records.h"

namespace DL::testing {
namespace {

namespace fs = std::filesystem;

// A colour the list's rendition is left with before drawing, to show that palettized drawables
// never change it.
constexpr OL_RGB32 kSentinelColor{0x00777777u};

// Adds drawing and stream helpers to the fixture for the tests below. A typical test fills a list,
// takes its words, reads them into a second list with a heap of its own, and compares the two by
// shape, drawing and the words written again. Tests that change `setup` do so before they first
// call list().
class StreamTest : public RecordFixture {
protected:
    // Draws the list on the fixture's shared device and returns the text of the recorded calls.
    // The device is cleared first, so the answer covers this drawing alone, and device.calls()
    // keeps those calls until the next drawing clears them.
    std::vector<std::string> drawn(DisplayList& drawn_list) {
        device.clear();
        drawn_list.draw();
        std::vector<std::string> calls;
        for (const record::RecordedCall& call : device.calls()) {
            calls.push_back(record::to_string(call));
        }
        return calls;
    }

    // Works like drawn() but keeps just what geometry_of() takes from a call. It lets a palettized
    // drawable be compared with its coloured source, whose calls carry another rendition.
    std::vector<std::string> drawn_geometry(DisplayList& drawn_list) {
        device.clear();
        drawn_list.draw();
        std::vector<std::string> calls;
        for (const record::RecordedCall& call : device.calls()) {
            calls.push_back(geometry_of(call));
        }
        return calls;
    }

    // The record of `made` alone in an open root, with its colour header turned into a
    // palette header naming `index`.
    static Words palettized_stream(DisplayList& source, Drawable* made, int index) {
        // The source list takes `made` and goes on holding it in its coloured form, since the
        // palette header is patched into the words alone. Tests can therefore draw the source
        // afterwards and compare it with the palettized copy.
        source.add(made, bounds_of(*made));
        Words words = written_words(source);
        const std::size_t n = words.size();
        // The stream ends with the colour header, its value and the end tag of the chain, so they
        // sit at n - 3, n - 2 and n - 1. The tag at n - 3 is checked before it is overwritten,
        // which would expose a record that ends differently. These are EXPECTs because gtest's
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_GE(n, 3u);
        EXPECT_EQ(words[n - 3], kColorHeader);
        words[n - 3] = kPaletteHeader;
        words[n - 2] = static_cast<std::uint32_t>(index);
        return words;
    }
};

// --- The words the writer produces ------------------------------------------------------------

TEST_F(StreamTest, ASingleOpenGroupWritesItsHeaderTheEndTagThenItsChain) {
    // The dot is added with flags 0x4 and the polyline with 0x1. The group's header carries both,
    // 0x4 | 0x1 = 0x5.
    add_dot(list(), 10, 20, 0x4);
    const Point line[] = {{1, 2}, {3, 4}, {5, 6}};
    ASSERT_NE(list().add(new Polyline(OL_RGB32{0x00445566u}, 3, line), Bounds(1, 2, 5, 6), 0x1),
              nullptr);
    // The first end tag closes the sibling chain of the root, which has no siblings, and the last
    // one closes the drawable chain. In between stand the drawables in the order they were added.
    // An open group's header has no level word, so it is six words long and not seven, and the
    // level passed to header() does not show in the stream.
    const Words expected = join({header(kOpenTag, kWholePlane, 0, 0x5),
                                 {kEnd},
                                 dot_record(10, 20),
                                 {kPolylineTag, 3, 1, 2, 3, 4, 5, 6, kColorHeader, 0x00445566u},
                                 {kEnd}});
    EXPECT_EQ(written_words(list()), expected);
}

// With a threshold of one and a single level below the root, the second dot forces a split. The
// root becomes interior, the first dot stays in a closed bottom group and the second lands in the
// new open group.
TEST_F(StreamTest, ARootWithTwoBottomGroupsWritesAllHeadersOfAChainBeforeTheirContents) {
    setup.split_threshold = 1;
    setup.max_level = 1;
    add_dot(list(), 10, 20, 0x1);
    add_dot(list(), 30, 40, 0x2);
    Group* root = list().root_group();
    ASSERT_EQ(root->group_class(), GroupClass::interior);
    const std::vector<Group*> children = children_of(root);
    ASSERT_EQ(children.size(), 2u);
    Group* b1 = children[0];
    Group* b2 = children[1];
    ASSERT_EQ(b1->group_class(), GroupClass::bottom);
    ASSERT_TRUE(b2->is_open());
    // A closed group's box has shrunk to what it holds, here the single point (10, 20). The open
    // group still has the whole cell it may grow into, and that cell is what its header stores.
    EXPECT_EQ(b1->bounds, point_box(10, 20));
    EXPECT_EQ(b2->bounds, kPositiveQuadrant);

    // The contents of siblings follow their headers in reverse: the chain of the last child, with
    // dot (30, 40), comes before the chain of the first, with dot (10, 20). Reader and writer must
    // agree on this order, because nothing in a chain says which group it belongs to.
    const Words expected = join({header(kGroupTag, root->bounds, 0, root->flags),
                                 {kEnd},
                                 header(kBottomTag, b1->bounds, 1, b1->flags),
                                 header(kOpenTag, b2->bounds, 0, b2->flags),
                                 {kEnd},
                                 dot_record(30, 40),
                                 {kEnd},
                                 dot_record(10, 20),
                                 {kEnd}});
    EXPECT_EQ(written_words(list()), expected);
}

// Gives each class a list of its own, so that the expected stream is just an open root around one
// record. The colour 0x00102030 is the one row.make gives its drawables, and it follows the
// class's own words as a separate header and value.
TEST_F(StreamTest, EachStreamedClassWritesItsRecordThenItsColourHeader) {
    for (const StreamedClass& row : streamed_classes()) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap source(setup);
        Drawable* made = row.make(*source);
        ASSERT_NE(source->add(made, bounds_of(*made)), nullptr);
        EXPECT_EQ(written_words(*source),
                  open_root_with(join({row.record, {kColorHeader, 0x00102030u}})));
    }
}

// The library's table of classes, row by row, against the records written down here: every
// class it reads back itself is streamed here with the tag the table gives it, and takes a
// palette entry as the table says.
struct TableRow {
    const char* name;
    std::uint32_t tag;
    Reading reading;
    Form form;
};

// Builds the rows by handing DL_DRAWABLE_CLASSES a macro that turns one table entry into one
// initializer. A class added to the library's table thus appears here by itself, and the tests
// that walk the rows then demand a matching entry in streamed_classes().
std::vector<TableRow> table_rows() {
// The class name is turned into a string, which the tests compare with StreamedClass::name and
// class_name(). The tokens given for reading and form complete the enumerators Reading:: and
// Form::, while label and blank are accepted and left unused.
#define DL_TABLE_ROW(Class, label, tag, reading, form, blank) \
    {#Class, tag, Reading::reading, Form::form},
    return {DL_DRAWABLE_CLASSES(DL_TABLE_ROW)};
#undef DL_TABLE_ROW
}

// Compares the two tables in both directions. A class the library reads back must have a streamed
// row, other classes must have none, and the closing count catches a streamed row that matches no
// class in the table.
TEST_F(StreamTest, EveryClassTheLibraryReadsBackIsAStreamedClassWithTheTableTag) {
    const std::vector<StreamedClass> streamed = streamed_classes();
    std::size_t read_back = 0;
    for (const TableRow& row : table_rows()) {
        SCOPED_TRACE(row.name);
        const auto found =
            std::find_if(streamed.begin(), streamed.end(),
                         [&](const StreamedClass& c) { return std::string(c.name) == row.name; });
        if (row.reading != Reading::library) {
            EXPECT_EQ(found, streamed.end()) << "a class the library does not read back";
            continue;
        }
        ++read_back;
        ASSERT_NE(found, streamed.end()) << "a class the library reads back needs a row here";
        // A record begins with its tag, so its first word is enough to tie the written record to
        // the table.
        EXPECT_EQ(found->record.front(), row.tag);
        ListOnItsHeap source(setup);
        // The drawable is never added to the list, so the test owns it. It is declared after
        // `source` and is therefore destroyed before the list it was made for.
        std::unique_ptr<Drawable> made(found->make(*source));
        EXPECT_STREQ(class_name(*made), row.name);
        OL_Rendition entry;
        // The cast relies on the classes the library reads back deriving from FormDrawable.
        // palettize() answers whether the class has a form that can hold a rendition, and that
        // answer must agree with the table's form column.
        EXPECT_EQ(static_cast<FormDrawable&>(*made).palettize(&entry),
                  row.form == Form::palettized);
    }
    EXPECT_EQ(read_back, streamed.size());
}

// For tags marked as the client's, the library's own create_drawable() must answer null. The
// reader must then ask the client's factory, here one that declines.
TEST_F(StreamTest, TagsTheLibraryDoesNotReadBackAreLeftToTheClientsFactory) {
    for (const TableRow& row : table_rows()) {
        if (row.reading != Reading::client) {
            continue;
        }
        SCOPED_TRACE(row.name);
        ListOnItsHeap target(setup);
        EXPECT_EQ(target->create_drawable(static_cast<int>(row.tag)), nullptr);
        ClientClasses client{&target.heap, true};
        StreamCallbacks callbacks;
        client.add_to(callbacks);
        // The stream needs nothing after the bare tag, since the read ends as soon as the factory
        // declines it. The recorded tags show that the factory was asked exactly once, with that
        // very tag.
        EXPECT_FALSE(read_words(*target, open_root_with({row.tag}), callbacks));
        EXPECT_EQ(client.tags_asked, std::vector<std::uint32_t>{row.tag});
    }
}

// The list's writer gathers records in a buffer of its own; a record written straight to a
// client's stream gives the same bytes, a write for each word.
TEST_F(StreamTest, ARecordOnAClientsStreamIsTheSameBytesAWriteForEachWord) {
    for (const StreamedClass& row : streamed_classes()) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap source(setup);
        std::unique_ptr<Drawable> made(row.make(*source));
        WriteSizes stream;
        // Writes the record without the list's writer around it. The bytes are compared with
        // row.record alone, as the colour header is not part of what the class writes here.
        ASSERT_TRUE(ClientRecord<Drawable>::write(*made, stream, *source));
        EXPECT_EQ(words_of(stream.bytes()), row.record);
        // One entry of four bytes is expected for each word of the record, so a write that joined
        // or split words would fail even if the bytes came out the same.
        EXPECT_EQ(stream.sizes, std::vector<unsigned>(row.record.size(), 4u));
    }
}

// Records longer than what is left of the writer's block, or than a whole block, are split
// across blocks word by word; the words are those of a record that fits.
TEST_F(StreamTest, RecordsThatCrossTheWritersBlocksKeepTheirWords) {
    ListOnItsHeap source(setup);
    Words chain;
    // The sizes alternate between tiny and large, so that a short record follows one that ended
    // somewhere inside a block. A polyline of 9000 points takes 2 + 2 * 9000 words and two more
    // for its colour, 72016 bytes in all, and one of 20000 points takes 160016.
    for (const int count : {3, 9000, 5, 20000, 7}) {
        std::vector<Point> points;
        for (int i = 0; i < count; ++i) {
            // Taking y from the count and i makes the points of the different lines distinct.
            // Point 8999 of the second line is (999, 9008), so a word that is lost, doubled or
            // taken from another record shows in the comparison.
            points.emplace_back(i % 1000, count + i / 1000);
        }
        auto* line = new Polyline(OL_RGB32{0x00102030u}, count, points.data());
        ASSERT_NE(source->add(line, bounds_of(*line)), nullptr);
        Words record = {kPolylineTag, static_cast<std::uint32_t>(count)};
        for (const Point& point : points) {
            record.push_back(static_cast<std::uint32_t>(point.x));
            record.push_back(static_cast<std::uint32_t>(point.y));
        }
        chain = join({chain, record, {kColorHeader, 0x00102030u}});
    }
    const Words words = written_words(*source);
    EXPECT_EQ(words, open_root_with(chain));
    ListOnItsHeap target(target_setup(setup));
    ASSERT_TRUE(read_words(*target, words));
    EXPECT_EQ(written_words(*target), words);
}

// A group without drawables still writes the end tag of its chain. The stream is the six-word
// header and two end tags, the first for the root's siblings and the second for its empty chain.
TEST_F(StreamTest, AnEmptyOpenGroupWritesTheEndTagForItsChainAndReadsBackEmpty) {
    const Words words = written_words(list());
    EXPECT_EQ(words, join({header(kOpenTag, kWholePlane, 0, 0), {kEnd, kEnd}}));

    ListOnItsHeap target(target_setup(setup));
    // The target is filled beforehand, so that the zero count, level 0 and empty box checked below
    // must come from the read and not from a list that was empty anyway.
    fill(*target);
    ASSERT_TRUE(read_words(*target, words));
    Group* root = target->root_group();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->is_open());
    EXPECT_EQ(&root->as_open(), target->open_group());
    EXPECT_EQ(root->first_drawable(), nullptr);
    EXPECT_EQ(root->last_drawable(), nullptr);
    EXPECT_EQ(target->open_drawable_count(), 0);
    EXPECT_EQ(target->open_level(), 0);
    EXPECT_TRUE(target->open_bounds().is_empty());
    EXPECT_EQ(root->bounds, kWholePlane);
    EXPECT_TRUE(tree_is_sound(*target));
}

TEST_F(StreamTest, AnEmptyOpenGroupBesideAClosedOneReadsBackWithACountOfZero) {
    // The arguments of two_groups() follow the stream: the two headers, then the second group's
    // chain, then the first group's. The empty third argument is therefore the open group's chain,
    // and the dot belongs to the closed group.
    const Words words =
        two_groups(header(kBottomTag, Bounds(10, 10, 10, 10), 1, 0),
                   header(kOpenTag, kPositiveQuadrant, 0, 0), {}, dot_record(10, 10));
    ASSERT_TRUE(read_words(list(), words));
    const std::vector<Group*> children = children_of(list().root_group());
    ASSERT_EQ(children.size(), 2u);
    EXPECT_TRUE(children[1]->is_open());
    EXPECT_EQ(&children[1]->as_open(), list().open_group());
    EXPECT_EQ(list().open_drawable_count(), 0);
    EXPECT_EQ(list().open_level(), 1);
    EXPECT_TRUE(list().open_bounds().is_empty());
    EXPECT_TRUE(tree_is_sound(list()));
    EXPECT_EQ(written_words(list()), words);
}

// --- The tree and the state the reader gives back ---------------------------------------------

TEST_F(StreamTest, ReadingGivesBackTheShapeAndTheOpenGroupWithItsLevelCountAndBounds) {
    // The first two dots fill the open group, the third causes the split and the fourth joins it.
    // The stream therefore holds a closed group with (10, 20) and (30, 40) beside an open one with
    // (50, 60) and (70, 65).
    setup.split_threshold = 2;
    setup.max_level = 1;
    for (const Point& at : {Point(10, 20), Point(30, 40), Point(50, 60), Point(70, 65)}) {
        add_dot(list(), at.x, at.y, 0x10);
    }
    ASSERT_EQ(children_of(list().root_group()).size(), 2u);
    ASSERT_EQ(list().open_drawable_count(), 2);

    ListOnItsHeap copy(setup);
    fill(*copy);
    ASSERT_TRUE(read_words(*copy, written_words(list())));
    EXPECT_TRUE(tree_is_sound(*copy));
    // shape_of() compares the trees as a whole. The checks after it look at single links and at
    // the list's own state for the open group, which later adds depend on.
    EXPECT_EQ(shape_of(*copy), shape_of(list()));

    Group* root = copy->root_group();
    ASSERT_EQ(root->group_class(), GroupClass::interior);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->get_level(), 0);
    const std::vector<Group*> children = children_of(root);
    ASSERT_EQ(children.size(), 2u);
    Group* b1 = children[0];
    Group* b2 = children[1];
    EXPECT_EQ(root->first, b1);
    EXPECT_EQ(root->last, b2);
    EXPECT_EQ(b1->parent, root);
    EXPECT_EQ(b2->parent, root);
    EXPECT_EQ(b1->group_class(), GroupClass::bottom);
    EXPECT_EQ(b1->get_level(), 1);
    EXPECT_EQ(drawables_of(b1).size(), 2u);
    EXPECT_EQ(b1->last_item, drawables_of(b1).back());
    ASSERT_TRUE(b2->is_open());
    EXPECT_EQ(&b2->as_open(), copy->open_group());
    EXPECT_EQ(copy->follow_group(), b2);
    EXPECT_EQ(copy->open_level(), 1);
    EXPECT_EQ(b2->get_level(), 1);
    EXPECT_EQ(copy->open_drawable_count(), 2);
    EXPECT_EQ(b2->last_item, drawables_of(b2).back());
    // The open group's header stores the cell it may grow into, not the box around its drawables,
    // so the reader has to build the running box from the drawables it reads. Here x runs from 50
    // to 70 and y from 60 to 65.
    EXPECT_EQ(copy->open_bounds(), Bounds(50, 60, 70, 65));

    // The restored running box is what the open group gets when it closes.
    copy->root_group()->close();
    list().root_group()->close();
    EXPECT_EQ(b2->bounds, Bounds(50, 60, 70, 65));
    EXPECT_EQ(shape_of(*copy), shape_of(list()));
}

// Shows that the restored state is good enough to go on with. If the open group's count, level or
// running box came back wrong, the next sixty adds would split at other places and the shapes
// would part.
TEST_F(StreamTest, AListReadBackTakesDrawablesAndSplitsLikeTheOriginal) {
    setup.split_threshold = 3;
    setup.max_level = 6;
    std::mt19937 rng(7);
    add_random_drawables(list(), rng, 40);
    // The copy gets the same setup, because the split threshold and the deepest level are not
    // words of the stream but come from the receiving list.
    ListOnItsHeap copy(setup);
    ASSERT_TRUE(read_words(*copy, written_words(list())));
    // Two generators with the same seed give both lists the same sixty drawables. One shared
    // generator would go on after the first list and give the second different ones.
    std::mt19937 more(8);
    std::mt19937 same(8);
    add_random_drawables(list(), more, 60);
    add_random_drawables(*copy, same, 60);
    EXPECT_TRUE(tree_is_sound(*copy));
    EXPECT_EQ(shape_of(*copy), shape_of(list()));
}

TEST_F(StreamTest, ReadingDiscardsTheWholePreviousTree) {
    // Both lists are made from the same setup, so that the number of blocks they hold after
    // reading the same words can be compared.
    const DisplayListSetup targets = target_setup(setup);
    ListOnItsHeap target(targets);
    for (Coord i = 0; i < 200; ++i) {
        // Dots, lines and point arrays are all taken from the target's counting heap, so anything
        // left behind by the read would show in live_blocks().
        target->add(new (&target.heap) Dot(OL_RGB32{1}, Point(5 * i, 3 * i)),
                    point_box(5 * i, 3 * i));
        // Three points: more than the line's own block holds, so that they take an array.
        const Point line[] = {{i, i}, {i + 20, i + 3}, {i + 40, i + 7}};
        target->add(new (&target.heap) Polyline(OL_RGB32{2}, 3, line, &target.heap),
                    Bounds(i, i, i + 40, i + 7));
    }
    // Each round takes at least three blocks: the dot, the line and the line's point array. 200
    // rounds give 600, and the tree's groups bring the count above that.
    ASSERT_GT(target.heap.live_blocks(), 600u);
    ListOnItsHeap fresh(targets);
    const Words words = two_groups();
    ASSERT_TRUE(read_words(*target, words));
    ASSERT_TRUE(read_words(*fresh, words));
    // The fresh list never held the old tree. Equal block counts mean that nothing of the 400
    // drawables or their groups survived the read in the target.
    EXPECT_EQ(target.heap.live_blocks(), fresh.heap.live_blocks());
    EXPECT_EQ(shape_of(*target), shape_of(*fresh));
    // Destroying the list must give back the tree that was read as well, down to the last block.
    target.list.reset();
    EXPECT_EQ(target.heap.live_blocks(), 0u);
}

TEST_F(StreamTest, AListWithoutARootWritesTheEndTagAndThatReadsBackAsAFreshList) {
    // The first call of list() builds the fixture's list. With no allocation allowed at that
    // moment it comes up without a root group, and fail_after(-1) lifts the limit again for the
    // rest of the test.
    heap.fail_after(0);
    list();
    heap.fail_after(-1);
    ASSERT_EQ(list().root_group(), nullptr);
    const Words words = written_words(list());
    EXPECT_EQ(words, Words{kEnd});

    DisplayListSetup targets = target_setup(setup);
    // A stream of one end tag carries no box, so the fresh root has to take its bounds from the
    // target's own setup. An unusual box makes that visible.
    targets.root_bounds = Bounds(-5000, -5000, 5000, 5000);
    ListOnItsHeap target(targets);
    fill(*target);
    ASSERT_TRUE(read_words(*target, words));
    Group* root = target->root_group();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->is_open());
    EXPECT_EQ(&root->as_open(), target->open_group());
    EXPECT_EQ(target->follow_group(), root);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->bounds, targets.root_bounds);
    EXPECT_EQ(root->first_drawable(), nullptr);
    EXPECT_EQ(target->open_level(), 0);
    EXPECT_EQ(target->open_drawable_count(), 0);
    EXPECT_TRUE(target->open_bounds().is_empty());
    EXPECT_TRUE(tree_is_sound(*target));
    // The replaced root must be usable at once: the next dot goes straight into it and the count
    // rises from 0 to 1.
    EXPECT_EQ(add_dot(*target, 1, 2), root);
    EXPECT_EQ(target->open_drawable_count(), 1);
}

TEST_F(StreamTest, TheReaderTakesExactlyOneListRecordFromTheStream) {
    const Words first = two_groups();
    const Words second = open_group_with_a_dot();
    // Two records stand back to back with a stray word behind them. A reader that looked ahead,
    // even by one word, would leave the position too far along and spoil the second read.
    const Bytes bytes = le_bytes(join({first, second, {0xDEADBEEFu}}));
    KvFsMemoryStream stream(bytes.data(), bytes.size());
    ListOnItsHeap a(setup);
    ListOnItsHeap b(setup);
    ASSERT_TRUE(a->serialize_in(&stream, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The position counts bytes and the records are words, hence the factor of four.
    EXPECT_EQ(stream.read_position(), first.size() * 4);
    ASSERT_TRUE(b->serialize_in(&stream, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(stream.read_position(), (first.size() + second.size()) * 4);
    EXPECT_EQ(written_words(*a), first);
    EXPECT_EQ(written_words(*b), second);
}

TEST_F(StreamTest, TheDeepestOpenGroupAllowedGetsLevelThirtyOneBack) {
    // Wraps an open group in 31 interior groups. Its header stores no level, so the reader must
    // work out 31 from the depth at which it meets the group. The refusal table further down has
    // the same nesting one deeper.
    const Words words =
        nested(31, join({header(kOpenTag, kWholePlane, 0, 0), {kEnd}, dot_record(10, 10), {kEnd}}));
    ASSERT_TRUE(read_words(list(), words));
    EXPECT_TRUE(tree_is_sound(list()));
    EXPECT_EQ(list().open_level(), 31);
    ASSERT_NE(list().open_group(), nullptr);
    EXPECT_EQ(list().open_group()->get_level(), 31);
    EXPECT_EQ(list().open_drawable_count(), 1);
    EXPECT_EQ(written_words(list()), words);
}

TEST_F(StreamTest, AClosedTreeReadsBackWithoutAnOpenGroup) {
    setup.split_threshold = 1;
    setup.max_level = 1;
    add_dot(list(), 10, 20);
    add_dot(list(), 30, 40);
    // Closing the root closes the open group below it too, so the stream has no open tag and the
    // reader has no open group to restore.
    list().root_group()->close();
    const Words words = written_words(list());
    ListOnItsHeap copy(setup);
    ASSERT_TRUE(read_words(*copy, words));
    EXPECT_EQ(copy->open_group(), nullptr);
    EXPECT_EQ(copy->open_drawable_count(), 0);
    EXPECT_TRUE(tree_is_sound(*copy));
    EXPECT_EQ(written_words(*copy), words);
    Dot* refused = make_dot(5, 5);
    // add() answers null when it does not take a drawable, and the caller then still owns it. The
    // dot is deleted on that path alone, because a list that did take it would delete it as well.
    if (copy->add(refused, point_box(5, 5))) {
        ADD_FAILURE() << "a list without an open group took a drawable";
    } else {
        delete refused;
    }
}

// --- Round trips -------------------------------------------------------------------------------

TEST_F(StreamTest, EveryStreamedClassRoundTripsAndDrawsTheSame) {
    for (const StreamedClass& row : streamed_classes()) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap source(setup);
        ListOnItsHeap copy(target_setup(setup));
        fill(*copy);
        Drawable* made = row.make(*source);
        ASSERT_NE(source->add(made, bounds_of(*made)), nullptr);
        const Words words = written_words(*source);
        ASSERT_TRUE(read_words(*copy, words));
        EXPECT_TRUE(tree_is_sound(*copy));
        EXPECT_EQ(shape_of(*copy), shape_of(*source));
        const std::vector<Drawable*> read = all_drawables(*copy);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]->type(), made->type());
        EXPECT_EQ(read[0]->color, made->color);
        // The sources here are written with plain colours, so the reader must leave the drawable
        // in its ordinary form. The palettized forms have tests of their own below.
        EXPECT_FALSE(read[0]->is_palettized());
        EXPECT_EQ(written_words(*copy), words);
        const std::vector<std::string> original_calls = drawn(*source);
        // Without this check, two lists that both drew nothing would count as equal.
        EXPECT_FALSE(original_calls.empty());
        EXPECT_EQ(drawn(*copy), original_calls);
        EXPECT_EQ(masked(dump_text(*copy)), masked(dump_text(*source)));
    }
}

// The hidden state is not part of a record: the words before and after hide() are the same, so a
// drawable that was hidden when written comes back visible.
TEST_F(StreamTest, HiddenDrawablesAreWrittenLikeVisibleOnesAndReadBackVisible) {
    for (const StreamedClass& row : streamed_classes()) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap source(setup);
        ListOnItsHeap copy(setup);
        Drawable* made = row.make(*source);
        ASSERT_NE(source->add(made, bounds_of(*made)), nullptr);
        const Words visible = written_words(*source);
        made->hide();
        EXPECT_EQ(written_words(*source), visible);
        ASSERT_TRUE(read_words(*copy, visible));
        ASSERT_EQ(all_drawables(*copy).size(), 1u);
        EXPECT_FALSE(all_drawables(*copy)[0]->is_hidden());
        EXPECT_FALSE(drawn(*copy).empty());
    }
}

// Follows a palette index through its whole life for each class: index to rendition while reading,
// drawing through that rendition, and rendition to index while writing. The palette counts its
// questions, so that a callback called twice or with the wrong context would show.
TEST_F(StreamTest, PalettizedFormsCrossTheStreamThroughTheIndexCallbacks) {
    for (const StreamedClass& row : streamed_classes()) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap source(setup);
        ListOnItsHeap copy(target_setup(setup));
        fill(*copy);
        Drawable* made = row.make(*source);
        const Words words = palettized_stream(*source, made, 7);
        Palette palette;
        // The list of heard drawables outlives a single read, so it is emptied before the callback
        // is installed. What is heard afterwards then belongs to this row.
        drawables_heard().clear();
        StreamCallbacks callbacks = palette.callbacks();
        callbacks.drawable_read = &hear_drawable;
        ASSERT_TRUE(read_words(*copy, words, callbacks));
        EXPECT_TRUE(tree_is_sound(*copy));
        // One record with a palette header leads to one question, for index 7, and the callback
        // gets the context that was installed beside it.
        EXPECT_EQ(palette.indices_asked, std::vector<int>{7});
        EXPECT_EQ(palette.contexts_seen, std::vector<void*>{&palette});
        EXPECT_TRUE(drawables_heard().empty()) << "a class with a palettized form is not handed on";

        const std::vector<Drawable*> read = all_drawables(*copy);
        ASSERT_EQ(read.size(), 1u);
        Drawable* palettized = read[0];
        EXPECT_TRUE(palettized->is_palettized());
        EXPECT_EQ(palettized->type(), made->type());
        EXPECT_EQ(bounds_of(*palettized), bounds_of(*made));

        // Drawing goes through the held rendition and leaves the list's alone.
        copy->rendition()->set_color(kSentinelColor, true);
        EXPECT_EQ(palettized->rendition(*copy), palette.at(7));
        EXPECT_EQ(copy->rendition()->current_color(), kSentinelColor);
        const std::vector<std::string> geometry = drawn_geometry(*copy);
        // The calls are copied out now, because drawing the source a few steps later clears the
        // device. The check for an empty list keeps the loop below from passing without looking at
        // anything.
        const std::vector<record::RecordedCall> calls = device.calls();
        ASSERT_FALSE(calls.empty());
        for (const record::RecordedCall& call : calls) {
            EXPECT_EQ(call.rendition, palette.at(7));
            EXPECT_EQ(call.state.color, Palette::color_of(7));
        }
        EXPECT_EQ(copy->rendition()->current_color(), kSentinelColor);
        // The source still holds the coloured drawable, so it shows what the class draws by
        // itself. Going through a held rendition may change the colour state but not the shapes.
        EXPECT_EQ(geometry, drawn_geometry(*source)) << "the class's own drawing";

        // Written again, the index is what rendition_to_index answers for the held rendition.
        palette.renditions_asked.clear();
        EXPECT_EQ(written_words(*copy, palette.callbacks()), words);
        EXPECT_EQ(palette.renditions_asked, std::vector<const OL_Rendition*>{palette.at(7)});
        // The callback now answers the index plus 35. The second word from the end must become 7 +
        // 35 = 42, which proves that the writer asks the callback and does not remember the number
        // it once read.
        palette.index_offset = 35;
        const Words renamed = written_words(*copy, palette.callbacks());
        ASSERT_EQ(renamed.size(), words.size());
        EXPECT_EQ(renamed[renamed.size() - 2], 42u);

        // Dump, write, read, dump again: the same text.
        palette.index_offset = 0;
        ListOnItsHeap again(setup);
        // Writing with the offset back at 0 restores index 7, so the same callbacks can resolve it
        // again and both lists end up with the same rendition in their dumps.
        ASSERT_TRUE(read_words(*again, written_words(*copy, palette.callbacks()), callbacks));
        EXPECT_EQ(masked(dump_text(*again)), masked(dump_text(*copy)));
    }
}

// Regression: the writer called only the record hooks while the documented way was to override
// the public operation, so a client's drawables were dropped while the write succeeded. The
// client's class writes through the hooks, and what it writes comes back through its factory.
TEST_F(StreamTest, AClientClassWritesItsRecordAndReadsBackThroughItsFactory) {
    // A low threshold spreads the twenty drawables over several groups, and marks alternate with
    // dots. The client's factory and the library's own classes thus take turns within the stream.
    setup.split_threshold = 3;
    for (Coord i = 0; i < 10; ++i) {
        auto* mark = new ClientMark(Point(10 * i, -i));
        // Each mark gets its own colour, 0x10 to 0x19, so that marks given back in another order
        // or with a neighbour's colour are noticed.
        mark->color = OL_RGB32{0x10u + static_cast<std::uint32_t>(i)};
        ASSERT_NE(list().add(mark, bounds_of(*mark)), nullptr);
        add_dot(list(), 10 * i + 5, i);
    }
    const Words words = written_words(list());
    // Counts the tag word in the raw stream. This catches marks that were left out silently even
    // though the write succeeded.
    EXPECT_EQ(std::count(words.begin(), words.end(), kClientTag), 10);

    ListOnItsHeap copy(setup);
    // The factory makes its drawables on the heap given to it, so it has to be the heap of the
    // list that will own them.
    ClientClasses client{&copy.heap};
    StreamCallbacks callbacks;
    client.add_to(callbacks);
    ASSERT_TRUE(read_words(*copy, words, callbacks));
    EXPECT_TRUE(tree_is_sound(*copy));
    std::vector<std::string> original_marks;
    std::vector<std::string> read_marks;
    for (auto [from, into] :
         {std::pair{&list(), &original_marks}, std::pair{&*copy, &read_marks}}) {
        for (Drawable* drawable : all_drawables(*from)) {
            // The type is compared before the cast because dots sit between the marks, and casting
            // one of those to ClientMark would be undefined.
            if (drawable->type() == &ClientMark::_drawable_type_dummy) {
                const Point& at = static_cast<ClientMark*>(drawable)->point;
                into->push_back(std::to_string(at.x) + "," + std::to_string(at.y) + " " +
                                std::to_string(drawable->color.word()));
            }
        }
    }
    // The count is checked next to the comparison, since two empty lists of marks would be equal
    // too.
    EXPECT_EQ(read_marks.size(), 10u);
    EXPECT_EQ(read_marks, original_marks);
    EXPECT_EQ(written_words(*copy), words);
}

TEST_F(StreamTest, APaletteIndexOnAClassWithoutAPalettizedFormGoesToDrawableRead) {
    // The three records tell the cases apart: a client class with a palette index, a library class
    // with one, and a client class with a plain colour. Just the first should reach drawable_read.
    const Words words = open_root_with(join({{kClientTag, 10, 20, kPaletteHeader, 3},
                                             {kDotTag, 30, 40, kPaletteHeader, 4},
                                             {kClientTag, 50, 60, kColorHeader, 0x99u}}));
    Palette palette;
    ClientClasses client{&heap};
    StreamCallbacks callbacks = palette.callbacks();
    client.add_to(callbacks);
    callbacks.drawable_read = &hear_drawable;
    drawables_heard().clear();
    ASSERT_TRUE(read_words(list(), words, callbacks));
    EXPECT_TRUE(tree_is_sound(list()));
    const std::vector<Drawable*> read = all_drawables(list());
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0]->type(), &ClientMark::_drawable_type_dummy);
    EXPECT_EQ(static_cast<ClientMark*>(read[0])->point, Point(10, 20));
    // A class that cannot hold a rendition itself is handed to the callback with the rendition
    // pointer in its colour word. The client can then decide what to do with it, which is why
    // read[0] gives palette.at(3) through color.rendition() and not through a palettized form.
    EXPECT_EQ(drawables_heard(), std::vector<Drawable*>{read[0]});
    EXPECT_FALSE(read[0]->is_palettized());
    EXPECT_EQ(read[0]->color.rendition(), palette.at(3));
    EXPECT_TRUE(read[1]->is_palettized());
    EXPECT_EQ(read[1]->rendition(list()), palette.at(4));
    EXPECT_EQ(read[2]->color, Drawable::ColorData(OL_RGB32{0x99u}));
    // The dot's tag does not appear, because the library makes its own classes without asking the
    // factory. The palette is asked for both indices, in the order of the stream.
    EXPECT_EQ(client.tags_asked, (std::vector<std::uint32_t>{kClientTag, kClientTag}));
    EXPECT_EQ(palette.indices_asked, (std::vector<int>{3, 4}));

    // Regression: without a drawable_read callback the rendition pointer stayed in the colour
    // word of a class that cannot hold it, to be drawn and written back as a colour.
    ListOnItsHeap other(setup);
    // The second read goes into another list, so the factory is pointed at that list's heap.
    // Drawables made on the first heap would be given back to the wrong one.
    client.heap = &other.heap;
    callbacks.drawable_read = nullptr;
    const std::string before = state_of(*other, other.heap);
    // With nobody to take over the rendition pointer the whole read is refused, and the list keeps
    // its former state.
    EXPECT_FALSE(read_words(*other, words, callbacks));
    EXPECT_EQ(state_of(*other, other.heap), before);
}

// This class has a record that the writer produces, yet the library does not make the class from
// its tag. The same words are refused without a factory and accepted with one.
TEST_F(StreamTest, AStandAloneStripReadsBackOnlyThroughTheClientsFactory) {
    ListOnItsHeap source(setup);
    const Point points[] = {{10, 10}, {20, 10}, {15, 30}};
    source->add(new PolytriangleWithNoBorder(OL_RGB32{5}, 3, points), Bounds(10, 10, 20, 30));
    const Words words = written_words(*source);
    EXPECT_EQ(words, open_root_with({kStripTag, 3, 10, 10, 20, 10, 15, 30, kColorHeader, 5}));

    ListOnItsHeap without(setup);
    const std::string before = state_of(*without, without.heap);
    EXPECT_FALSE(read_words(*without, words));
    EXPECT_EQ(state_of(*without, without.heap), before);

    ListOnItsHeap with(setup);
    ClientClasses client{&with.heap};
    StreamCallbacks callbacks;
    client.add_to(callbacks);
    ASSERT_TRUE(read_words(*with, words, callbacks));
    EXPECT_EQ(shape_of(*with), shape_of(*source));
    EXPECT_EQ(written_words(*with), words);
}

// A clone must hold the palettized form and its rendition, not fall back to a coloured drawable.
// Full clones also copy the hidden state, while partial clones start visible.
TEST_F(StreamTest, ClonesOfPalettizedDrawablesKeepTheFormAndTheRendition) {
    for (const StreamedClass& row : streamed_classes()) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap source(setup);
        ListOnItsHeap copy(setup);
        Palette palette;
        ASSERT_TRUE(read_words(*copy, palettized_stream(*source, row.make(*source), 7),
                               palette.callbacks()));
        // Each list holds a single drawable. The source and the palettized copy are kept alive for
        // the whole round, and the clones are declared later, so they are destroyed before the
        // lists.
        Drawable* palettized = all_drawables(*copy)[0];
        ASSERT_TRUE(palettized->is_palettized());

        const std::unique_ptr<Drawable> clone(palettized->clone());
        ASSERT_NE(clone.get(), nullptr);
        EXPECT_TRUE(clone->is_palettized());
        EXPECT_FALSE(clone->is_hidden());
        EXPECT_EQ(clone->type(), palettized->type());
        EXPECT_EQ(clone->rendition(*copy), palette.at(7));
        EXPECT_EQ(bounds_of(*clone), bounds_of(*palettized));

        palettized->hide();
        const std::unique_ptr<Drawable> hidden_clone(palettized->clone());
        ASSERT_NE(hidden_clone.get(), nullptr);
        EXPECT_TRUE(hidden_clone->is_palettized());
        EXPECT_TRUE(hidden_clone->is_hidden());
        palettized->unhide();

        const std::unique_ptr<Drawable> part(palettized->partial_clone(0, 1));
        // Classes that cannot be cut into parts answer null, and there is nothing further to check
        // for them.
        if (!row.has_partial_clone) {
            EXPECT_EQ(part.get(), nullptr);
            continue;
        }
        ASSERT_NE(part.get(), nullptr);
        EXPECT_EQ(part->type(), palettized->type());
        EXPECT_TRUE(part->is_palettized());
        EXPECT_EQ(part->rendition(*copy), palette.at(7));

        palettized->hide();
        const std::unique_ptr<Drawable> hidden_part(palettized->partial_clone(0, 1));
        palettized->unhide();
        ASSERT_NE(hidden_part.get(), nullptr);
        EXPECT_TRUE(hidden_part->is_palettized());
        EXPECT_FALSE(hidden_part->is_hidden()) << "a part is a new, visible drawable";
    }
}

TEST_F(StreamTest, AHiddenPalettizedPolylineDrawsNothingAndAfterUnhideDrawsWithItsRendition) {
    ListOnItsHeap source(setup);
    Palette palette;
    // Takes the polyline by its place in streamed_classes(). The type check after the read guards
    // that place, so a reordered table fails there and not in some puzzling way later.
    const Words words = palettized_stream(*source, streamed_classes()[2].make(*source), 7);
    ASSERT_TRUE(read_words(list(), words, palette.callbacks()));
    Drawable* polyline = all_drawables(list())[0];
    ASSERT_EQ(polyline->type(), &Polyline::_drawable_type_dummy);
    ASSERT_TRUE(polyline->is_palettized());

    polyline->hide();
    EXPECT_TRUE(drawn(list()).empty());
    // Hiding touches neither the index nor the form, so the words with the palette callback are
    // the ones that were read.
    EXPECT_EQ(written_words(list(), palette.callbacks()), words) << "written like a visible one";

    polyline->unhide();
    EXPECT_TRUE(polyline->is_palettized());
    EXPECT_FALSE(drawn(list()).empty());
    for (const record::RecordedCall& call : device.calls()) {
        EXPECT_EQ(call.rendition, palette.at(7));
    }
}

// Without a callback there is no index to write for the held rendition, so the write has to be
// refused as a whole. The second row puts the dot in a closed group, where a check of the open
// group alone would miss it.
TEST_F(StreamTest, APalettizedDrawableIsNotWrittenWithoutRenditionToIndex) {
    struct Row {
        const char* name;
        Words stream;
    };
    const Row rows[] = {
        {"in the open root", open_root_with({kDotTag, 10, 10, kPaletteHeader, 2})},
        {"in a closed group away from the open one",
         two_groups(header(kBottomTag, Bounds(10, 10, 10, 10), 1, 0),
                    header(kOpenTag, kPositiveQuadrant, 0, 0), dot_record(20, 20),
                    {kDotTag, 10, 10, kPaletteHeader, 2})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap palettized(setup);
        Palette palette;
        ASSERT_TRUE(read_words(*palettized, row.stream, palette.callbacks()));
        KvFsMemoryStream stream;
        EXPECT_FALSE(palettized->serialize_out(&stream, nullptr, nullptr));
        // The refusal has to come before the first byte goes out; otherwise the client would be
        // left with a header and no contents.
        EXPECT_TRUE(stream.bytes().empty());
        // Regression: a chain written on its own called the missing callback.
        for (Group* group : {palettized->root_group(), palettized->root_group()->first_child()}) {
            // In the first row the open root holds the dot itself and has no child to try. In the
            // second the root holds no drawables and its first child is the closed group with the
            // dot. The two tests in the condition let one loop serve both.
            if (group && group->first_drawable()) {
                group->first_drawable()->serialize_out(&stream, *palettized);
            }
        }
        EXPECT_TRUE(stream.bytes().empty());
        // The buffer holds something beforehand, to show that a refused write leaves the caller's
        // bytes as they are and does not empty them first.
        Bytes bytes{1, 2, 3};
        EXPECT_FALSE(write_list_to_memory(*palettized, bytes));
        EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
        // With the callback the same list is written, and its words are the ones it was read from.
        // The refusals above were thus due to the missing callback alone.
        EXPECT_EQ(written_words(*palettized, palette.callbacks()), row.stream);
    }
}

// Regression: a group's record takes its later siblings with it, and the refusal looked only
// below the group, so a palettized drawable in a later sibling reached the missing callback.
TEST_F(StreamTest, AGroupWhoseLaterSiblingHoldsAPalettizedDrawableIsNotWrittenWithoutTheCallback) {
    ListOnItsHeap palettized(setup);
    Palette palette;
    ASSERT_TRUE(read_words(*palettized,
                           two_groups(header(kBottomTag, Bounds(10, 10, 10, 10), 1, 0),
                                      header(kOpenTag, kPositiveQuadrant, 0, 0),
                                      {kDotTag, 20, 20, kPaletteHeader, 2}, dot_record(10, 10)),
                           palette.callbacks()));
    // The first child is the closed group with the plain dot. The palettized dot is in its
    // sibling, the open group, so a check that looked just at what the first child holds would let
    // the write begin.
    Group* b1 = palettized->root_group()->first_child();
    ASSERT_NE(b1, nullptr);
    ASSERT_FALSE(b1->is_open());
    KvFsMemoryStream stream;
    EXPECT_FALSE(b1->serialize_out(&stream, *palettized));
    EXPECT_TRUE(stream.bytes().empty());
    // The open group after it alone is refused as well; with the callback both are written.
    EXPECT_FALSE(b1->sibling->serialize_out(&stream, *palettized));
    EXPECT_TRUE(stream.bytes().empty());
    Bytes bytes;
    EXPECT_TRUE(write_list_to_memory(*palettized, bytes, palette.callbacks()));
}

// The generator chooses the shape of each tree as well as its drawables: thresholds from 1 to 6
// and deepest levels from 1 to 31. A failing seed gives the same tree again when it is run alone.
TEST_F(StreamTest, LargeRandomTreesRoundTrip) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        DisplayListSetup shaped = setup;
        shaped.split_threshold = 1 + static_cast<int>(rng() % 6);
        shaped.max_level = 1 + static_cast<int>(rng() % 31);
        ListOnItsHeap source(shaped);
        // The copy is not given the chosen threshold and depth, so a matching shape must come from
        // the stream and not from splitting the drawables anew.
        ListOnItsHeap copy(target_setup(setup));
        fill(*copy);
        add_random_drawables(*source, rng, 1500);
        ASSERT_TRUE(tree_is_sound(*source));
        const Words words = written_words(*source);
        ASSERT_TRUE(read_words(*copy, words));
        EXPECT_TRUE(tree_is_sound(*copy));
        EXPECT_EQ(shape_of(*copy), shape_of(*source));
        EXPECT_EQ(masked(dump_text(*copy)), masked(dump_text(*source)));
        EXPECT_EQ(written_words(*copy), words);
        EXPECT_EQ(drawn(*copy), drawn(*source));
    }
}

// With one level below the root and one drawable per group, each dot gets its own child of the
// root. Code that called itself once per sibling would be 20000 calls deep here.
TEST_F(StreamTest, ARootWithTwentyThousandChildrenIsWrittenAndRead) {
    setup.split_threshold = 1;
    setup.max_level = 1;
    constexpr int kChildren = 20000;
    for (Coord i = 0; i < kChildren; ++i) {
        ASSERT_NE(add_dot(list(), i, 2 * i), nullptr);
    }
    ASSERT_EQ(children_of(list().root_group()).size(), static_cast<std::size_t>(kChildren));
    const Words words = written_words(list());
    ListOnItsHeap copy(setup);
    ASSERT_TRUE(read_words(*copy, words));
    const std::vector<Group*> children = children_of(copy->root_group());
    ASSERT_EQ(children.size(), static_cast<std::size_t>(kChildren));
    // The open group must be the last of the children and also the root's `last`, since a chain
    // this long could come back whole with the link to its end pointing elsewhere.
    EXPECT_EQ(&children.back()->as_open(), copy->open_group());
    EXPECT_EQ(copy->root_group()->last, children.back());
    EXPECT_EQ(copy->open_drawable_count(), 1);
    EXPECT_TRUE(tree_is_sound(*copy));
    EXPECT_EQ(written_words(*copy), words);
}

// Puts all drawables into one group, so that the length of a drawable chain is tested apart from
// the number of groups. Code that called itself once per drawable would be 200000 calls deep.
TEST_F(StreamTest, AChainOfTwoHundredThousandDrawablesIsWrittenAndRead) {
    constexpr int kDrawables = 200000;
    Dot* anchor = make_dot(0, 0);
    ASSERT_NE(list().add(anchor, point_box(0, 0)), nullptr);
    Drawable* first = nullptr;
    Drawable* last = nullptr;
    for (int i = 1; i < kDrawables; ++i) {
        // The dots are linked by hand and inserted in one step, which avoids the splits that
        // adding them singly would cause. With i from 1 to 199999, x runs from 0 to 999 and y from
        // 0 to 199, which gives the box passed to add_before().
        Dot* dot = make_dot(i % 1000, i / 1000);
        (last ? last->next : first) = dot;
        last = dot;
    }
    // If the list does not take the chain, the test still owns all of it. The Chain object frees
    // it before the test fails.
    if (!list().add_before(list().root_group(), anchor, first, Bounds(0, 0, 999, 199))) {
        Chain orphans(first);
        FAIL() << "add_before did not take the chain";
    }
    ASSERT_EQ(list().open_drawable_count(), kDrawables);

    const Words words = written_words(list());
    // Six header words and the end tag of the sibling chain make 7, each dot takes 5 (tag, x, y,
    // colour header, colour), and the last word ends the chain: 7 + 1000000 + 1 = 1000008.
    EXPECT_EQ(words.size(), 7u + 5u * kDrawables + 1u);
    ListOnItsHeap copy(setup);
    ASSERT_TRUE(read_words(*copy, words));
    EXPECT_EQ(copy->open_drawable_count(), kDrawables);
    EXPECT_EQ(copy->open_bounds(), Bounds(0, 0, 999, 199));
    EXPECT_TRUE(tree_is_sound(*copy));
    EXPECT_EQ(written_words(*copy), words);
}

// --- Drawables without a record ---------------------------------------------------------------

struct UnrecordedClass {
    // `make` builds a drawable of the class near the given point and hands it over unowned. The
    // list is passed because one of the classes needs it in its constructor.
    const char* name;
    std::function<Drawable*(DisplayList&, const Point&)> make;
};

// One row for each class used here to stand for drawables the stream has no record for. The tests
// expect the writer to leave them out without failing and without disturbing their neighbours.
std::vector<UnrecordedClass> unrecorded_classes() {
    constexpr OL_RGB32 color{0x00010203u};
    const auto three = [](const Point& at) {
        return std::vector<Point>{at, Point(at.x + 10, at.y), Point(at.x + 5, at.y + 10)};
    };
    return {
        {"ColorizedDot",
         [=](DisplayList&, const Point& at) { return new ColorizedDot(color, at, OL_RGB32{9}); }},
        {"Image",
         [=](DisplayList&, const Point& at) {
             // create() gives the test a reference of its own, which is released once the drawable
             // has been built. From then on the image lives through the reference the drawable
             // holds.
             OL_Image* image = OL_Image::create(2, 2, OL_RGB32{4});
             auto* drawable = new Image(color, Bounds(at.x, at.y, at.x + 20, at.y + 10), image);
             image->release();
             return drawable;
         }},
        {"Polygon",
         [=](DisplayList&, const Point& at) { return new Polygon(color, 3, three(at).data()); }},
        {"Polymarker",
         [=](DisplayList&, const Point& at) { return new Polymarker(color, 3, three(at).data()); }},
        {"GouraudPolyline",
         [=](DisplayList&, const Point& at) {
             const OL_RGB32 colors[] = {{1}, {2}, {3}};
             // The vector from three() is gone at the end of this statement and the colours when
             // the function returns, so the drawable has to take copies of both.
             return new GouraudPolyline(color, 3, three(at).data(), colors);
         }},
        {"GouraudPolytriangle",
         [=](DisplayList&, const Point& at) {
             const OL_RGB32 colors[] = {{1}, {2}, {3}};
             return new GouraudPolytriangle(color, 3, three(at).data(), colors);
         }},
        {"TexturedPolytriangle",
         [=](DisplayList&, const Point& at) {
             const OL_RGB32 colors[] = {{1}, {2}, {3}};
             const OL_Texture_Triple triples[] = {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}};
             return new TexturedPolytriangle(color, 3, three(at).data(), colors, triples, nullptr,
                                             nullptr);
         }},
        {"RowOfDots",
         [=](DisplayList&, const Point& at) { return new RowOfDots(color, at, Point(3, 1), 4); }},
        {"ColorizedEllipse",
         [=](DisplayList& list, const Point& at) {
             // The centre lies 50 units beyond the given point. With radii of 30 and 20 the
             // ellipse covers x from at.x + 20 to at.x + 80.
             return new ColorizedEllipse(&list, color, Point(at.x + 50, at.y + 50), 30, 20, 0.0f,
                                         0.0f, 1.0f, OL_RGB32{7}, true);
         }},
    };
}

TEST_F(StreamTest, DrawablesWithoutARecordAreLeftOutAndTheChainGoesOn) {
    for (const UnrecordedClass& row : unrecorded_classes()) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap mixed(setup);
        ListOnItsHeap plain(setup);
        const auto add_unrecorded = [&](const Point& at) {
            // An ASSERT inside a lambda leaves only the lambda, so a failed add is reported while
            // the round goes on.
            Drawable* drawable = row.make(*mixed, at);
            ASSERT_NE(mixed->add(drawable, bounds_of(*drawable)), nullptr);
        };
        // The unrecorded drawables stand at the head of the chain, twice in a row in the middle,
        // and at its end. These are the places where skipping one could lose the link to the next
        // record or the end tag.
        add_unrecorded(Point(100, 100));
        add_dot(*mixed, 10, 20);
        add_unrecorded(Point(200, 200));
        add_unrecorded(Point(300, 300));
        add_dot(*mixed, 30, 40);
        add_unrecorded(Point(400, 400));
        add_dot(*plain, 10, 20);
        add_dot(*plain, 30, 40);
        const Words words = written_words(*mixed);
        // The stream must be the one of a list that never held the other drawables. No placeholder
        // and no count may betray that something was skipped.
        EXPECT_EQ(words, written_words(*plain));

        ListOnItsHeap copy(target_setup(setup));
        fill(*copy);
        ASSERT_TRUE(read_words(*copy, words));
        EXPECT_EQ(all_drawables(*copy).size(), 2u);
        EXPECT_EQ(copy->open_drawable_count(), 2);
        EXPECT_TRUE(tree_is_sound(*copy));
    }
}

TEST_F(StreamTest, AChainOfOnlyUnrecordedDrawablesWritesItsEndTagAndReadsBackEmpty) {
    for (const UnrecordedClass& row : unrecorded_classes()) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap source(setup);
        for (const Point& at : {Point(100, 100), Point(300, 200)}) {
            Drawable* drawable = row.make(*source, at);
            ASSERT_NE(source->add(drawable, bounds_of(*drawable), 0x8), nullptr);
        }
        const Words words = written_words(*source);
        // The flags 0x8 came in with drawables that are not written, yet the group's header keeps
        // them. The chain itself is nothing but its end tag.
        EXPECT_EQ(words, join({header(kOpenTag, kWholePlane, 0, 0x8), {kEnd, kEnd}}));
        ListOnItsHeap copy(target_setup(setup));
        fill(*copy);
        ASSERT_TRUE(read_words(*copy, words));
        EXPECT_EQ(copy->root_group()->first_drawable(), nullptr);
        EXPECT_EQ(copy->open_drawable_count(), 0);
        EXPECT_TRUE(tree_is_sound(*copy));
    }
}

TEST_F(StreamTest, AClosedGroupOfOnlyUnrecordedDrawablesIsDroppedWhenReadBack) {
    setup.split_threshold = 1;
    setup.max_level = 1;
    for (const UnrecordedClass& row : unrecorded_classes()) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap source(setup);
        Drawable* unrecorded = row.make(*source, Point(100, 100));
        ASSERT_NE(source->add(unrecorded, bounds_of(*unrecorded)), nullptr);
        add_dot(*source, 500, 600);
        const std::vector<Group*> children = children_of(source->root_group());
        ASSERT_EQ(children.size(), 2u);
        // Makes sure that the closed group holds the unrecorded drawable and nothing else, which
        // is the case this test is about.
        ASSERT_EQ(drawables_of(children[0]), std::vector<Drawable*>{unrecorded});
        const Words words = written_words(*source);
        // The writer still writes the header of the group whose chain came out empty. The dot's
        // chain comes first because it belongs to the last child, and the final end tag alone is
        // the chain of the closed group.
        EXPECT_EQ(words, join({header(kGroupTag, kWholePlane, 0, 0),
                               {kEnd},
                               header(kBottomTag, children[0]->bounds, 1, 0),
                               header(kOpenTag, children[1]->bounds, 0, 0),
                               {kEnd},
                               dot_record(500, 600),
                               {kEnd},
                               {kEnd}}));

        ListOnItsHeap copy(target_setup(setup));
        fill(*copy);
        ASSERT_TRUE(read_words(*copy, words));
        EXPECT_TRUE(tree_is_sound(*copy));
        const std::vector<Group*> read = children_of(copy->root_group());
        // The reader drops the closed group without drawables, so the root is left with one child.
        // Both ends of the root's chain of children must now name the open group.
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(&read[0]->as_open(), copy->open_group());
        EXPECT_EQ(copy->root_group()->first, read[0]);
        EXPECT_EQ(copy->root_group()->last, read[0]);
        EXPECT_EQ(copy->open_drawable_count(), 1);
    }
}

TEST_F(StreamTest, TheWriteReportCountsTheDrawablesLeftOutByClassAndTheStreamStaysTheSame) {
    // Several groups, so that drawables are left out at the head of a group's chain as well as
    // inside it.
    setup.split_threshold = 3;
    const std::vector<UnrecordedClass> classes = unrecorded_classes();
    ListOnItsHeap source(setup);
    std::vector<LeftOutDrawables> expected;
    Coord at = 0;
    // Class i is skipped while i % 3 is greater than the round. Of the nine classes, those with
    // remainder 0 are added three times, remainder 1 twice and remainder 2 once, 3 * (3 + 2 + 1) =
    // 18 in all. The unequal counts show a report that mixes up its classes.
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < classes.size(); ++i) {
            if (i % 3 > round) {
                continue;  // later classes are met fewer times
            }
            Drawable* drawable = classes[i].make(*source, Point(at, at));
            ASSERT_NE(source->add(drawable, bounds_of(*drawable)), nullptr);
            at += 100;
            // A dot after each unrecorded drawable gives the writer records to resume with, so the
            // groups hold a mixture of both kinds.
            add_dot(*source, at, at);
            at += 100;
            // Keeps the expected counts by type while adding, in the same form the report uses:
            // one entry for each class met, raised when the class is met again.
            const auto entry = std::find_if(
                expected.begin(), expected.end(),
                [&](const LeftOutDrawables& counted) { return counted.type == drawable->type(); });
            if (entry == expected.end()) {
                expected.push_back({drawable->type(), 1});
            } else {
                ++entry->count;
            }
        }
    }
    // With a single group the test would not meet a left-out drawable at the head of a later
    // chain.
    ASSERT_GT(children_of(source->root_group()).size(), 1u);
    const auto as_pairs = [](const std::vector<LeftOutDrawables>& counts) {
        std::vector<std::pair<void*, std::size_t>> pairs;
        for (const LeftOutDrawables& entry : counts) {
            pairs.emplace_back(entry.type, entry.count);
        }
        // Classes come in the order the writer meets them, which follows the stream, not the
        // order of adding.
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    };

    WriteReport report;
    report.left_out.push_back({nullptr, 99});  // a report is emptied before it is filled
    Bytes bytes;
    ASSERT_TRUE(write_list_to_memory(*source, bytes, {}, &report));
    EXPECT_EQ(as_pairs(report.left_out), as_pairs(expected));
    std::size_t total = 0;
    for (const LeftOutDrawables& entry : expected) {
        total += entry.count;
    }
    EXPECT_EQ(report.left_out_count(), total);
    // Asking for a report must not change the stream, so the bytes are compared with those of a
    // write that has none.
    EXPECT_EQ(words_of(bytes), written_words(*source));

    TempFolder folder;
    const fs::path path = folder.path() / "list.dl";
    WriteReport file_report;
    // The file path goes through a partial file but has to fill its report the same way and store
    // the same bytes as the write to memory.
    ASSERT_TRUE(write_list_to_file(*source, path.string(), {}, &file_report));
    EXPECT_EQ(as_pairs(file_report.left_out), as_pairs(expected));
    EXPECT_EQ(file_contents(path), bytes);
}

TEST_F(StreamTest, TheWriteReportIsEmptyWhenEveryDrawableHasARecord) {
    fill(list());
    WriteReport report;
    Bytes bytes;
    ASSERT_TRUE(write_list_to_memory(list(), bytes, {}, &report));
    EXPECT_TRUE(report.left_out.empty());
    EXPECT_EQ(report.left_out_count(), 0u);
}

// The second and third writes leave out a drawable as well but are given no report. If the first
// report were still being filled, its count would rise above 1.
TEST_F(StreamTest, AWriteWithoutAReportCountsIntoNoOtherWritesReport) {
    const std::vector<UnrecordedClass> classes = unrecorded_classes();
    ListOnItsHeap source(setup);
    Drawable* drawable = classes.front().make(*source, Point(10, 10));
    ASSERT_NE(source->add(drawable, bounds_of(*drawable)), nullptr);
    WriteReport report;
    Bytes bytes;
    ASSERT_TRUE(write_list_to_memory(*source, bytes, {}, &report));
    ASSERT_EQ(report.left_out_count(), 1u);
    ASSERT_TRUE(write_list_to_memory(*source, bytes));
    KvFsMemoryStream stream;
    ASSERT_TRUE(write_list_to_stream(*source, stream));
    EXPECT_EQ(report.left_out_count(), 1u);
}

// --- Refusals ----------------------------------------------------------------------------------

enum class Callbacks { none, palette, client, declining_client };

// A named stream and the callbacks to read it with. The same rows serve the streams that must be
// accepted, those that must be refused, and the whole streams that the truncation test cuts short.
struct Refusal {
    const char* name;
    Words stream;
    Callbacks callbacks;
};

// Reads `words` into a list holding something and answers whether the read was refused with
// the list, its heap and its callbacks exactly as they were.
::testing::AssertionResult refused_leaving_the_list_alone(const DisplayListSetup& setup,
                                                          const Bytes& bytes, Callbacks kind) {
    ListOnItsHeap target(target_setup(setup));
    fill(*target);
    Palette palette;
    // The client part is always built, but its factory is installed just for the two client kinds.
    // The second argument makes it decline the tags it is asked for.
    ClientClasses client{&target.heap, kind == Callbacks::declining_client};
    StreamCallbacks callbacks;
    if (kind == Callbacks::palette) {
        callbacks = palette.callbacks();
    }
    if (kind == Callbacks::client || kind == Callbacks::declining_client) {
        callbacks = palette.callbacks();
        client.add_to(callbacks);
        callbacks.drawable_read = &hear_drawable;
    }
    // The state is taken after the list was filled and before the read, and it includes the heap.
    // A refused read that leaked a block would therefore show even if the tree looked the same.
    const std::string before = state_of(*target, target.heap);
    if (read_list_from_memory(*target, bytes.data(), bytes.size(), callbacks)) {
        return ::testing::AssertionFailure() << "the read was taken";
    }
    const std::string after = state_of(*target, target.heap);
    if (after != before) {
        return ::testing::AssertionFailure() << "the list changed:\n" << before << "\n" << after;
    }
    return ::testing::AssertionSuccess();
}

// Proves that the streams the refusals are derived from can be read. Without it, a refusal in the
// next test might be due to a mistake in the base stream and not to the change being tested.
TEST_F(StreamTest, TheStreamsTheRefusalsStartFromAreRead) {
    const Refusal rows[] = {
        {"an open root with a dot", open_group_with_a_dot(), Callbacks::none},
        {"two groups", two_groups(), Callbacks::none},
        {"an open group at level 31", nested(31, open_group_with_a_dot()), Callbacks::none},
        {"a bottom group at level 31 beside the open one",
         nested(30, join({header(kGroupTag, kWholePlane, 30, 0),
                          {kEnd},
                          header(kBottomTag, kWholePlane, 31, 0),
                          header(kOpenTag, kWholePlane, 0, 0),
                          {kEnd},
                          dot_record(1, 1),
                          {kEnd},
                          dot_record(2, 2),
                          {kEnd}})),
         Callbacks::none},
        {"a palettized dot", open_root_with({kDotTag, 10, 10, kPaletteHeader, 2}),
         Callbacks::palette},
        {"a client drawable", open_root_with({kClientTag, 10, 10, kColorHeader, 1}),
         Callbacks::client},
        {"a polyline", open_root_with({kPolylineTag, 2, 1, 1, 2, 2, kColorHeader, 1}),
         Callbacks::none},
        // Groups whose drawables were all left out are dropped, so the open group before them
        // ends the chain of last children.
        {"an open group before a closed group left empty",
         two_groups(header(kOpenTag, kPositiveQuadrant, 0, 0),
                    header(kBottomTag, Bounds(20, 20, 20, 20), 1, 0), {}, dot_record(10, 10)),
         Callbacks::none},
        {"an open group before an interior group whose only child was left empty",
         join({header(kGroupTag, kWholePlane, 0, 0),
               {kEnd},
               header(kOpenTag, kPositiveQuadrant, 0, 0),
               header(kGroupTag, kPositiveQuadrant, 1, 0),
               {kEnd},
               header(kBottomTag, Bounds(20, 20, 20, 20), 2, 0),
               {kEnd},
               {kEnd},
               dot_record(10, 10),
               {kEnd}}),
         Callbacks::none},
        {"a closed bottom root left empty",
         join({header(kBottomTag, kWholePlane, 0, 0), {kEnd}, {kEnd}}), Callbacks::none},
        {"an interior root left empty",
         join({header(kGroupTag, kWholePlane, 0, 0), {kEnd}, {kEnd}}), Callbacks::none},
        // The root's children may reach beyond its box as long as what they hold does not.
        {"a child of the root beyond the root's box holding a drawable inside it",
         join({header(kGroupTag, Bounds(0, 0, 5, 5), 0, 0),
               {kEnd},
               header(kGroupTag, kPositiveQuadrant, 1, 0),
               {kEnd},
               header(kOpenTag, kPositiveQuadrant, 0, 0),
               {kEnd},
               dot_record(1, 1),
               {kEnd}}),
         Callbacks::none},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        ListOnItsHeap target(target_setup(setup));
        Palette palette;
        ClientClasses client{&target.heap};
        StreamCallbacks callbacks = palette.callbacks();
        if (row.callbacks == Callbacks::client) {
            client.add_to(callbacks);
        }
        // The palette callbacks are installed for all rows, even those marked `none`, since a
        // stream without a palette header never uses them.
        EXPECT_TRUE(read_words(*target, row.stream, callbacks));
        EXPECT_TRUE(tree_is_sound(*target));
    }
}

TEST_F(StreamTest, TheReaderRefusesWhatASoundRecordDoesNotHoldAndLeavesTheListAsItWas) {
    // Takes the words by value, so the base stream stays whole for the next row. at() throws for a
    // position outside the stream instead of writing past its end.
    const auto with_word = [](Words words, std::size_t index, std::uint32_t value) {
        words.at(index) = value;
        return words;
    };
    const Words base_two = two_groups();
    // Word positions in two_groups(): root header 0-6, end tag 7, B1 header 8-14, B2 header
    // 15-20, end tag 21, B2's chain from 22.
    const Words deepest_open =
        join({header(kOpenTag, kWholePlane, 0, 0), {kEnd}, dot_record(10, 10), {kEnd}});
    // A row's name says what sets it apart from a sound stream. In the polydot row, for example,
    // the count says three points but two follow: the colour header and its value are taken as the
    // third, and the end tag then stands where a header should be. A count of 2^31 - 1 takes 8
    // bytes a point, which does not fit in 32 bits.
    const Refusal rows[] = {
        {"an unknown root tag", with_word(open_group_with_a_dot(), 0, 0x80000008u),
         Callbacks::none},
        {"a drawable tag for the root", with_word(open_group_with_a_dot(), 0, kDotTag),
         Callbacks::none},
        {"an unknown sibling tag", with_word(base_two, 15, 0x80000003u), Callbacks::none},
        {"an unknown first child tag", with_word(base_two, 8, 0x00000001u), Callbacks::none},
        {"a drawable tag in the null range", open_root_with({0x00000010u, 10, 10, kColorHeader, 1}),
         Callbacks::none},
        {"a client tag without a factory", open_root_with({kClientTag, 10, 10, kColorHeader, 1}),
         Callbacks::none},
        {"a client tag the factory declines", open_root_with({kClientTag, 10, 10, kColorHeader, 1}),
         Callbacks::declining_client},
        {"a tag the factory does not know after a good drawable",
         open_root_with(join({dot_record(1, 1), {0x90000020u, 10, 10, kColorHeader, 1}})),
         Callbacks::client},
        {"a stand-alone strip without a factory",
         open_root_with({kStripTag, 3, 1, 1, 2, 1, 1, 2, kColorHeader, 1}), Callbacks::none},
        {"a group tag inside a drawable chain",
         open_root_with(join({dot_record(1, 1), header(kBottomTag, kWholePlane, 1, 0)})),
         Callbacks::none},
        {"the root stored at level 1",
         join({header(kBottomTag, kWholePlane, 1, 0), {kEnd}, dot_record(1, 1), {kEnd}}),
         Callbacks::none},
        {"the root stored at level -1",
         join({header(kBottomTag, kWholePlane, -1, 0), {kEnd}, dot_record(1, 1), {kEnd}}),
         Callbacks::none},
        {"a child at its parent's level", with_word(base_two, 13, 0), Callbacks::none},
        {"a child two levels below its parent", with_word(base_two, 13, 2), Callbacks::none},
        {"an interior root stored at level 5", with_word(base_two, 5, 5), Callbacks::none},
        {"a sibling at another level",
         two_groups(header(kBottomTag, Bounds(10, 10, 10, 10), 1, 0),
                    header(kBottomTag, kPositiveQuadrant, 2, 0), dot_record(20, 20),
                    dot_record(10, 10)),
         Callbacks::none},
        {"an open group at level 32", nested(32, deepest_open), Callbacks::none},
        {"a bottom group at level 32",
         nested(32,
                join({header(kBottomTag, kWholePlane, 32, 0), {kEnd}, dot_record(1, 1), {kEnd}})),
         Callbacks::none},
        {"a root with a sibling",
         join({header(kOpenTag, kWholePlane, 0, 0),
               header(kBottomTag, kWholePlane, 0, 0),
               {kEnd},
               dot_record(1, 1),
               {kEnd},
               dot_record(2, 2),
               {kEnd}}),
         Callbacks::none},
        {"a point count larger than the stream",
         open_root_with({kPolylineTag, 1000, 1, 1, 2, 2, kColorHeader, 1}), Callbacks::none},
        // Regression: such a drawable read into the open group left it with an inverted box
        // once adds closed it around that drawable alone.
        {"a drawable without bounds (a polyline of no points)",
         open_root_with({kPolylineTag, 0, kColorHeader, 1}), Callbacks::none},
        {"a drawable without bounds beside one with bounds",
         open_root_with(join({dot_record(1, 1), {kPolylineTag, 0, kColorHeader, 1}})),
         Callbacks::none},
        {"a point count of 2^31 - 1",
         open_root_with({kPolylineTag, 0x7FFFFFFFu, 1, 1, 2, 2, kColorHeader, 1}), Callbacks::none},
        {"a point count that eats the header after the points",
         open_root_with({kPolydotTag, 3, 1, 1, 2, 2, kColorHeader, 1}), Callbacks::none},
        {"a palette header without index_to_rendition",
         open_root_with({kDotTag, 10, 10, kPaletteHeader, 2}), Callbacks::none},
        {"a palette index the callback has no rendition for",
         open_root_with({kDotTag, 10, 10, kPaletteHeader, 99}), Callbacks::palette},
        {"an unknown header tag", open_root_with({kDotTag, 10, 10, 0x20000003u, 1}),
         Callbacks::palette},
        {"an inverted root box", join({header(kOpenTag, Bounds(10, 0, 0, 10), 0, 0), {kEnd, kEnd}}),
         Callbacks::none},
        {"a root box inverted in y only",
         join({header(kOpenTag, Bounds(0, 10, 20, -1), 0, 0), {kEnd, kEnd}}), Callbacks::none},
        {"an inverted bottom group box",
         two_groups(header(kBottomTag, Bounds(10, 10, 9, 10), 1, 0),
                    header(kOpenTag, kPositiveQuadrant, 0, 0), dot_record(20, 20),
                    dot_record(10, 10)),
         Callbacks::none},
        {"an inverted open group box",
         two_groups(header(kBottomTag, Bounds(10, 10, 10, 10), 1, 0),
                    header(kOpenTag, Bounds(INT32_MAX, 0, 0, INT32_MAX), 0, 0), {},
                    dot_record(10, 10)),
         Callbacks::none},
        {"two open groups",
         two_groups(header(kOpenTag, Bounds(10, 10, 10, 10), 0, 0),
                    header(kOpenTag, kPositiveQuadrant, 0, 0), dot_record(20, 20),
                    dot_record(10, 10)),
         Callbacks::none},
        {"an open group before the last child",
         two_groups(header(kOpenTag, kPositiveQuadrant, 0, 0),
                    header(kBottomTag, Bounds(20, 20, 20, 20), 1, 0), dot_record(20, 20),
                    dot_record(10, 10)),
         Callbacks::none},
        {"an open group inside a child that is not the last",
         join({header(kGroupTag, kWholePlane, 0, 0),
               {kEnd},
               header(kGroupTag, kPositiveQuadrant, 1, 0),
               header(kBottomTag, Bounds(20, 20, 20, 20), 1, 0),
               {kEnd},
               dot_record(20, 20),
               {kEnd},
               header(kOpenTag, kPositiveQuadrant, 0, 0),
               {kEnd},
               dot_record(10, 10),
               {kEnd}}),
         Callbacks::none},
        {"a bottom group box that misses its drawable",
         two_groups(header(kBottomTag, Bounds(0, 0, 5, 5), 1, 0),
                    header(kOpenTag, kPositiveQuadrant, 0, 0), dot_record(20, 20),
                    dot_record(10, 10)),
         Callbacks::none},
        {"an open box that misses its drawable",
         join({header(kOpenTag, Bounds(0, 0, 5, 5), 0, 0), {kEnd}, dot_record(10, 10), {kEnd}}),
         Callbacks::none},
        {"a root box that misses what its children hold",
         with_word(with_word(base_two, 3, 5), 4, 5), Callbacks::none},
        {"a root box that misses a drawable two levels below it",
         join({header(kGroupTag, Bounds(0, 0, 5, 5), 0, 0),
               {kEnd},
               header(kGroupTag, kPositiveQuadrant, 1, 0),
               {kEnd},
               header(kOpenTag, kPositiveQuadrant, 0, 0),
               {kEnd},
               dot_record(10, 10),
               {kEnd}}),
         Callbacks::none},
        {"an open group before an interior group holding a drawable",
         join({header(kGroupTag, kWholePlane, 0, 0),
               {kEnd},
               header(kOpenTag, kPositiveQuadrant, 0, 0),
               header(kGroupTag, kPositiveQuadrant, 1, 0),
               {kEnd},
               header(kBottomTag, Bounds(20, 20, 20, 20), 2, 0),
               {kEnd},
               dot_record(20, 20),
               {kEnd},
               dot_record(10, 10),
               {kEnd}}),
         Callbacks::none},
        {"a drawable chain without its end tag",
         join({header(kOpenTag, kWholePlane, 0, 0), {kEnd}, dot_record(1, 1)}), Callbacks::none},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a newly filled list, so a change made by one refused read cannot
        // hide in the next comparison.
        EXPECT_TRUE(refused_leaving_the_list_alone(setup, le_bytes(row.stream), row.callbacks));
    }
}

// Regression: the reader took a 96-byte stream that puts an open group over the whole plane
// below a level-1 group boxed (0, 0)-(10, 10); the next add of a dot at (100, 100) then went into
// the open group, outside its parent's box, and a removal by box found nothing.
TEST_F(StreamTest, AChildReachingBeyondItsParentsBoxIsRefused) {
    // Seven words for each of the two interior headers, six for the open one and four end tags
    // make 24 words, the 96 bytes checked below.
    const Words stream = join({header(kGroupTag, kWholePlane, 0, 0),
                               {kEnd},
                               header(kGroupTag, Bounds(0, 0, 10, 10), 1, 0),
                               {kEnd},
                               header(kOpenTag, kWholePlane, 0, 0),
                               {kEnd},
                               {kEnd}});
    ASSERT_EQ(le_bytes(stream).size(), 96u);
    EXPECT_TRUE(refused_leaving_the_list_alone(setup, le_bytes(stream), Callbacks::none));

    // Below the root, a child's box lies inside its parent's; the root's children may reach
    // beyond it, as cells of a root box that is not itself a cell do.
    const Bounds small_root(-1000, -1000, 1000, 1000);
    // The open group's box reaches beyond the root's edge at 1000, but its dot at (10, 10) lies
    // inside the root. That is what the reader asks of the root's children.
    const Words beyond_the_root = join({header(kGroupTag, small_root, 0, 0),
                                        {kEnd},
                                        header(kOpenTag, kPositiveQuadrant, 0, 0),
                                        {kEnd},
                                        dot_record(10, 10),
                                        {kEnd}});
    ListOnItsHeap target(target_setup(setup));
    ASSERT_TRUE(read_words(*target, beyond_the_root));
    EXPECT_TRUE(tree_is_sound(*target));
    // Both chains fit their own groups. What is wrong is the bottom group's left edge at -5,
    // outside the quadrant of its parent, which is not the root and so must enclose its children.
    const Words closed_beyond_its_parent =
        join({header(kGroupTag, kWholePlane, 0, 0),
              {kEnd},
              header(kGroupTag, kPositiveQuadrant, 1, 0),
              {kEnd},
              header(kBottomTag, Bounds(-5, 0, 10, 10), 2, 0),
              header(kOpenTag, Bounds(0, 0, 0x3FFFFFFF, 0x3FFFFFFF), 0, 0),
              {kEnd},
              dot_record(20, 20),
              {kEnd},
              dot_record(10, 10),
              {kEnd}});
    EXPECT_TRUE(
        refused_leaving_the_list_alone(setup, le_bytes(closed_beyond_its_parent), Callbacks::none));
}

TEST_F(StreamTest, APointCountTheStreamCannotHoldIsRefusedBeforeItsPointsAreAllocated) {
    // Counts the allocations made during one refused read. The count from before is subtracted
    // because building the list has already used the heap.
    const auto allocations_of_refused_read = [&](const Words& words) {
        ListOnItsHeap target(setup);
        const std::uint64_t before = target.heap.allocation_count();
        EXPECT_FALSE(read_words(*target, words));
        return target.heap.allocation_count() - before;
    };
    // Both are refused: the first at its unknown header, after its three points (more than the
    // line's own block holds) were read into an array.
    const std::uint64_t held = allocations_of_refused_read(
        open_root_with({kPolylineTag, 3, 1, 1, 2, 2, 3, 3, 0x20000003u, 1}));
    const std::uint64_t beyond = allocations_of_refused_read(
        open_root_with({kPolylineTag, 1000000, 1, 1, 2, 2, kColorHeader, 1}));
    // The second record claims a million points, which the stream plainly cannot hold. It must be
    // turned down before the array is allocated, and so cost fewer allocations than the record
    // whose points were really read.
    EXPECT_LT(beyond, held);
}

// A stream that claims far more bytes than it holds, as a file that shrinks while it is read
// does, or a stream that cannot tell its size.
class OverclaimingStream : public KvFsMemoryStream {
public:
    OverclaimingStream(const Bytes& bytes, std::uint64_t claimed)
        : KvFsMemoryStream(bytes.data(), bytes.size()), m_claimed(claimed) {}
    // The claim covers the whole stream, so what was already read is taken off. Once the position
    // has reached the claim the answer is 0, since an unsigned subtraction would otherwise wrap to
    // a huge number.
    std::uint64_t readable_bytes() const override {
        return m_claimed > read_position() ? m_claimed - read_position() : 0;
    }

private:
    // The claimed size in bytes, counted from the start of the stream and not from the current
    // position.
    std::uint64_t m_claimed;
};

// Regression: the reader allocated a point array for the count a record claimed before reading
// a single point, so that a few bytes claiming 2^28 points cost 2 GiB.
TEST_F(StreamTest, PointArraysGrowWithThePointsActuallyReadNotWithTheClaimedCount) {
    constexpr std::uint32_t kClaimed = 1u << 28;
    constexpr std::uint32_t kHeld = 20000;
    // The record claims 2^28 points, but 20000 follow and then the stream ends. At 8 bytes a point
    // the claim is 2 GiB, which is within both claimed sizes, so the count alone gives no reason
    // to refuse.
    Words words = join({header(kOpenTag, kWholePlane, 0, 0), {kEnd}, {kPolylineTag, kClaimed}});
    for (std::uint32_t i = 0; i < kHeld; ++i) {
        words.push_back(i);
        words.push_back(i);
    }
    const Bytes bytes = le_bytes(words);
    for (const std::uint64_t claimed : {std::uint64_t{8} << 30, UINT64_MAX}) {
        SCOPED_TRACE(claimed);
        ListOnItsHeap target(setup);
        OverclaimingStream stream(bytes, claimed);
        EXPECT_FALSE(target->serialize_in(&stream, nullptr, nullptr, nullptr, nullptr, nullptr));
        // The points that really arrive take 20000 * 8 = 160000 bytes. The factor of four, 640000
        // bytes, leaves room for an array that grows in steps, yet is far from the 2 GiB claimed.
        EXPECT_LE(target.heap.largest_request(), 4 * kHeld * sizeof(Point))
            << "memory in proportion to the points the stream really held";
        EXPECT_TRUE(tree_is_sound(*target));
    }
}

// Cuts each stream at every byte, so the end falls inside words as well as between records. The
// rows bring in point arrays, deep nesting, palette indices and client drawables, so that a read
// can be broken off with each of these half done.
TEST_F(StreamTest, EveryTruncationOfAValidStreamIsRefusedAndLeavesTheListAsItWas) {
    std::mt19937 rng(11);
    ListOnItsHeap random_source(target_setup(setup));
    add_random_drawables(*random_source, rng, 40);
    const Refusal rows[] = {
        {"an open root with a dot, a polyline and a pie",
         open_root_with(join({dot_record(1, 2),
                              {kPolylineTag, 2, 1, 1, 2, 2, kColorHeader, 3},
                              streamed_classes()[7].record,
                              {kColorHeader, 4}})),
         Callbacks::none},
        {"two groups", two_groups(), Callbacks::none},
        {"an open group at level 31", nested(31, open_group_with_a_dot()), Callbacks::none},
        {"a palettized polytriangle",
         open_root_with(join({streamed_classes()[4].record, {kPaletteHeader, 3}})),
         Callbacks::palette},
        {"a client drawable", open_root_with({kClientTag, 10, 10, kColorHeader, 1}),
         Callbacks::client},
        {"an empty list", {kEnd}, Callbacks::none},
        {"a random tree", written_words(*random_source), Callbacks::none},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes whole = le_bytes(row.stream);
        // The loop stops one byte short of the full size, because the whole stream is sound. A
        // size of 0 is included: a stream with no bytes is not an empty list, which takes one end
        // tag.
        for (std::size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE("first " + std::to_string(size) + " bytes");
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            ASSERT_TRUE(refused_leaving_the_list_alone(setup, prefix, row.callbacks));
        }
    }
}

TEST_F(StreamTest, RunningOutOfMemoryAnywhereInAReadLeavesTheListAsItWas) {
    std::mt19937 rng(5);
    ListOnItsHeap source(target_setup(setup));
    add_random_drawables(*source, rng, 60);
    const Bytes bytes = le_bytes(written_words(*source));
    bool taken = false;
    // Allows one allocation more in each round until the read succeeds, so each allocation the
    // read makes gets its turn to fail. The upper bound just keeps a read that never succeeds from
    // looping for ever.
    for (std::int64_t allowed = 0; allowed < 100000 && !taken; ++allowed) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
        ListOnItsHeap target(target_setup(setup));
        fill(*target);
        const std::string before = state_of(*target, target.heap);
        target.heap.fail_after(allowed);
        taken = read_list_from_memory(*target, bytes.data(), bytes.size());
        // The limit is lifted before the state is taken and the list destroyed, so that it affects
        // the read alone.
        target.heap.fail_after(-1);
        if (!taken) {
            ASSERT_EQ(state_of(*target, target.heap), before);
        } else {
            // Sixty drawables need a block each, so success with fewer allocations would mean that
            // the limit was not in force.
            EXPECT_GT(allowed, 60);
            EXPECT_EQ(shape_of(*target), shape_of(*source));
        }
    }
    EXPECT_TRUE(taken);
}

// --- Files -------------------------------------------------------------------------------------

TEST_F(StreamTest, AFileIsWrittenThroughAPartialFileAndReadsBack) {
    TempFolder folder;
    const fs::path path = folder.path() / "list.dl";
    // The target already exists with other contents, so the test covers replacing a file and not
    // just making one.
    write_file(path, Bytes{'o', 'l', 'd'});
    fill(list());
    ASSERT_TRUE(write_list_to_file(list(), path.string()));
    EXPECT_TRUE(partial_files_in(folder.path()).empty());
    EXPECT_EQ(words_of(file_contents(path)), written_words(list()));
    ListOnItsHeap copy(setup);
    ASSERT_TRUE(read_list_from_file(*copy, path.string()));
    EXPECT_EQ(shape_of(*copy), shape_of(list()));
}

// Each row makes the write fail at another stage: before anything is written, on opening the
// partial file, on putting it in place, and in the middle of writing. The outcome is the same for
// all of them: false, the target as it was, and no partial file.
TEST_F(StreamTest, AFailedFileWriteLeavesTheTargetUntouchedAndNoPartialFile) {
    enum class Fault {
        palettized_without_callback,
        folder_missing,
        target_is_a_folder,
        size_limit
    };
    struct Row {
        const char* name;
        Fault fault;
    };
    const Row rows[] = {
        {"a palettized drawable without rendition_to_index", Fault::palettized_without_callback},
        {"the folder does not exist", Fault::folder_missing},
        {"the target is a folder", Fault::target_is_a_folder},
        {"the file size limit is reached midway", Fault::size_limit},
    };
    const Bytes old_contents{'o', 'l', 'd'};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        fs::path path = folder.path() / "list.dl";
        ListOnItsHeap source(setup);
        Palette palette;
        std::unique_ptr<FileSizeLimit> limit;
        switch (row.fault) {
            case Fault::palettized_without_callback:
                ASSERT_TRUE(read_words(*source, open_root_with({kDotTag, 1, 1, kPaletteHeader, 2}),
                                       palette.callbacks()));
                write_file(path, old_contents);
                break;
            case Fault::folder_missing:
                path = folder.path() / "missing" / "list.dl";
                fill(*source);
                break;
            case Fault::target_is_a_folder:
                fs::create_directories(path);
                fill(*source);
                break;
            case Fault::size_limit:
                // 3000 dots of 20 bytes each are at least 60000 bytes, well over the limit of
                // 4096, so the write fails partway and not at its start or end.
                for (Coord i = 0; i < 3000; ++i) {
                    add_dot(*source, i, i);
                }
                write_file(path, old_contents);
                limit = std::make_unique<FileSizeLimit>(4096);
                // The skip ends the whole test, but this row is the last one, so the others have
                // been checked by then.
                if (!limit->active()) {
                    GTEST_SKIP() << "the file size limit cannot be lowered here";
                }
                break;
        }
        const bool written = write_list_to_file(*source, path.string());
        // The limit is taken off before the checks, and before the next row could write files of
        // its own.
        limit.reset();
        EXPECT_FALSE(written);
        EXPECT_TRUE(partial_files_in(folder.path()).empty());
        switch (row.fault) {
            case Fault::palettized_without_callback:
            case Fault::size_limit:
                EXPECT_EQ(file_contents(path), old_contents);
                break;
            case Fault::folder_missing:
                EXPECT_FALSE(fs::exists(path));
                // The missing folder must not be created on the way either.
                EXPECT_FALSE(fs::exists(path.parent_path()));
                break;
            case Fault::target_is_a_folder:
                EXPECT_TRUE(fs::is_directory(path));
                break;
        }
    }
}

// Regression: write_list_to_file renamed its partial file over whatever the path named: a
// symbolic link was replaced instead of followed, a hard link was cut off, the file's mode was
// lost, and a device or a pipe became a regular file.
TEST_F(StreamTest, AFileIsReplacedSafelyWhateverThePathNames) {
    struct Row {
        const char* name;
        // Makes what the path names (the target is where the list should land) and answers
        // false to skip the row where the system cannot make it.
        std::function<bool(const fs::path& folder, fs::path& path, fs::path& target)> prepare;
        // What write_list_to_file() should answer for this path. It is false for the pipe and the
        // device, which are not regular files and must be left in place.
        bool written;
        std::function<void(const fs::path& path, const fs::path& target)> check;
    };
    const Bytes old_contents{'o', 'l', 'd'};
    fill(list());
    const Words expected = written_words(list());
    // symlink_status() does not follow links, so this fails if the target itself has become a
    // link. The contents are compared as words with what the list writes to memory.
    const auto lands_in = [&](const fs::path& target) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(words_of(file_contents(target)), expected);
    };
    // Keeps the permission bits together with the set-id and sticky bits, and drops the file type
    // that st_mode also holds.
    const auto mode_of = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return status.st_mode & 07777;
    };
    const Row rows[] = {
        {"a symbolic link to a file in another folder",
         [&](const fs::path& folder, fs::path& path, fs::path& target) {
             fs::create_directories(folder / "real");
             target = folder / "real" / "list.dl";
             write_file(target, old_contents);
             // A relative link is resolved from the folder the link is in, not from the working
             // directory. The writer has to do the same to find the real file.
             fs::create_symlink("real/list.dl", path);
             return true;
         },
         true,
         [&](const fs::path& path, const fs::path& target) {
             EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link";
             lands_in(target);
         }},
        {"a symbolic link to a file not made yet",
         [&](const fs::path& folder, fs::path& path, fs::path& target) {
             target = folder / "new.dl";
             // The link points to a name that does not exist yet. The file must be made under that
             // name, with the link still in place.
             fs::create_symlink("new.dl", path);
             return true;
         },
         true,
         [&](const fs::path& path, const fs::path& target) {
             EXPECT_TRUE(fs::is_symlink(path));
             lands_in(target);
         }},
        {"a chain of two links",
         [&](const fs::path& folder, fs::path& path, fs::path& target) {
             target = folder / "end.dl";
             write_file(target, old_contents);
             fs::create_symlink("end.dl", folder / "middle.dl");
             // The first link is absolute and the second relative, so both kinds have to be
             // followed in one path.
             fs::create_symlink(folder / "middle.dl", path);
             return true;
         },
         true,
         [&](const fs::path& path, const fs::path& target) {
             EXPECT_TRUE(fs::is_symlink(path));
             EXPECT_TRUE(fs::is_symlink(path.parent_path() / "middle.dl"));
             lands_in(target);
         }},
        {"a link on another file system",
         [&](const fs::path&, fs::path& path, fs::path& target) {
             // On Linux this is usually a memory file system apart from the one with temporary
             // files. A partial file made beside the link could not be renamed onto the target
             // there, since rename() does not cross file systems, so it has to be made beside the
             // target.
             const fs::path shared_memory = "/dev/shm";
             std::error_code error;
             if (!fs::is_directory(shared_memory, error)) {
                 return false;
             }
             target = path;
             // The temporary folder's name goes into the link's name to keep it apart from others.
             // The path now lies outside that folder, so the loop below has to remove it
             // separately.
             path = shared_memory / (path.parent_path().filename().string() + ".link");
             write_file(target, old_contents);
             fs::remove(path, error);
             fs::create_symlink(target, path, error);
             return !error;
         },
         true,
         [&](const fs::path& path, const fs::path& target) {
             EXPECT_TRUE(fs::is_symlink(path));
             lands_in(target);
         }},
        {"a file of mode 0640",
         [&](const fs::path&, fs::path& path, fs::path& target) {
             target = path;
             write_file(path, old_contents);
             fs::permissions(path, fs::perms(0640));
             return true;
         },
         true,
         [&](const fs::path&, const fs::path& target) {
             lands_in(target);
             EXPECT_EQ(mode_of(target), 0640u);
         }},
        {"a new file",
         [&](const fs::path& folder, fs::path& path, fs::path& target) {
             target = path;
             // The mode of a new file depends on the process's umask, so it is compared with that
             // of a file made in the ordinary way and not with a fixed number.
             write_file(folder / "plain", old_contents);  // the mode a plain new file gets
             return true;
         },
         true,
         [&](const fs::path& path, const fs::path& target) {
             lands_in(target);
             EXPECT_EQ(mode_of(path), mode_of(path.parent_path() / "plain"));
         }},
        {"one of two hard links",
         [&](const fs::path& folder, fs::path& path, fs::path& target) {
             target = path;
             write_file(path, old_contents);
             // Renaming a new file over one name would leave the other with the old contents. Both
             // names keep naming one file only if the bytes are put into the existing file.
             fs::create_hard_link(path, folder / "other.dl");
             return true;
         },
         true,
         [&](const fs::path& path, const fs::path& target) {
             lands_in(target);
             const fs::path other = path.parent_path() / "other.dl";
             EXPECT_TRUE(fs::equivalent(path, other)) << "both names still name one file";
             EXPECT_EQ(fs::hard_link_count(path), 2u);
             EXPECT_EQ(words_of(file_contents(other)), expected);
         }},
        {"a named pipe",
         [&](const fs::path&, fs::path& path, fs::path& target) {
             target = path;
             // Opening a pipe for writing normally waits for a reader, and there is none here. The
             // write has to turn the path down from its type.
             return ::mkfifo(path.c_str(), 0600) == 0;
         },
         false,
         [&](const fs::path& path, const fs::path&) {
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
         }},
        {"a device",
         [&](const fs::path&, fs::path& path, fs::path& target) {
             target = path;
             struct stat null_device {};
             // Making a device usually takes special rights, so this row is often skipped. It
             // borrows the number of /dev/null, where bytes written by mistake would simply
             // vanish.
             return ::stat("/dev/null", &null_device) == 0 &&
                    ::mknod(path.c_str(), S_IFCHR | 0600, null_device.st_rdev) == 0;
         },
         false,
         [&](const fs::path& path, const fs::path&) {
             EXPECT_TRUE(fs::is_character_file(fs::symlink_status(path)));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        fs::path path = folder.path() / "list.dl";
        fs::path target;
        if (!row.prepare(folder.path(), path, target)) {
            // Prints a note and goes on with the next row, because GTEST_SKIP would end the test
            // for the rows that can still run.
            std::cout << "skipped, the system cannot make it: " << row.name << "\n";
            continue;
        }
        EXPECT_EQ(write_list_to_file(list(), path.string()), row.written);
        row.check(path, target);
        EXPECT_TRUE(partial_files_in(folder.path()).empty());
        if (row.written) {
            // Reads back through the path that was given, not the target, so the links are
            // followed on the way in as well.
            ListOnItsHeap copy(setup);
            EXPECT_TRUE(read_list_from_file(*copy, path.string()));
        }
        // The temporary folder cleans up only what is inside it. This removes the link that one
        // row puts in the shared memory folder.
        if (path.parent_path() != folder.path()) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
}

// Regression: a file with several names was truncated before the new contents were copied
// into it, so that running out of room midway (a full disk, here a file size limit lowered once
// the temporary file is complete) left every name holding a damaged file.
TEST_F(StreamTest, AFileWithSeveralNamesKeepsItsBytesWhenTheNewOnesDoNotFit) {
    struct Row {
        const char* name;
        std::size_t old_size;
        std::size_t new_size;
        rlim_t limit;  // on the file size while the replacement is put in place; 0 for none
        bool replaced;
    };
    // The sizes stand on both sides of the limit of 96 KiB, 98304 bytes: a new file of exactly
    // that size fits and one of 98305 does not. The fourth row shows that an old size above the
    // limit does no harm when the new contents are short.
    const Row rows[] = {
        {"a longer file past the limit", 64 << 10, 160 << 10, 96 << 10, false},
        {"a longer file one byte past the limit", 64 << 10, (96 << 10) + 1, 96 << 10, false},
        {"a longer file within the limit", 64 << 10, 96 << 10, 96 << 10, true},
        {"a shorter file under a limit below the old size", 160 << 10, 8 << 10, 96 << 10, true},
        {"a file of the same size", 64 << 10, 64 << 10, 0, true},
        {"a longer file without a limit", 8 << 10, 300 << 10, 0, true},
        {"an empty file", 8 << 10, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const fs::path path = folder.path() / "list.dl";
        const fs::path other = folder.path() / "other.dl";
        const Bytes old_contents(row.old_size, 'o');
        Bytes new_contents(row.new_size);
        for (std::size_t i = 0; i < new_contents.size(); ++i) {
            // Runs through the alphabet, unlike the old file of nothing but 'o', so that even
            // files of equal size can be told apart and a partly copied file matches neither.
            new_contents[i] = static_cast<unsigned char>('a' + i % 26);
        }
        write_file(path, old_contents);
        fs::create_hard_link(path, other);
        bool committed = false;
        {
            // Uses FileReplacement directly, because the limit has to be lowered between writing
            // the temporary file and putting it in place. The block ends before the checks, so the
            // replacement and the limit are both gone by then.
            FileReplacement replacement(path.string());
            ASSERT_TRUE(replacement.is_open());
            KvFsStream& stream = replacement.stream();
            stream.write(new_contents.data(), static_cast<unsigned>(new_contents.size()));
            // Brings the buffered bytes into the temporary file while no limit is in force.
            // Otherwise they might be written under the limit, and the failure would come before
            // the step this test is about.
            ASSERT_TRUE(static_cast<KvFsFileStream&>(stream).sync());
            std::unique_ptr<FileSizeLimit> limit;
            if (row.limit != 0) {
                limit = std::make_unique<FileSizeLimit>(row.limit);
                if (!limit->active()) {
                    GTEST_SKIP() << "the file size limit cannot be lowered here";
                }
            }
            committed = replacement.commit();
        }
        EXPECT_EQ(committed, row.replaced);
        const Bytes& expected = row.replaced ? new_contents : old_contents;
        for (const fs::path& name : {path, other}) {
            // Compares with == inside EXPECT_TRUE and prints the sizes, since EXPECT_EQ would
            // print the buffers themselves on a failure.
            EXPECT_TRUE(file_contents(name) == expected)
                << name.filename() << " holds " << file_contents(name).size() << " bytes";
        }
        EXPECT_TRUE(fs::equivalent(path, other));
        EXPECT_EQ(fs::hard_link_count(path), 2u);
        EXPECT_TRUE(partial_files_in(folder.path()).empty());
    }
}

// Regression: a 36-byte header claiming 2^29 - 8 points in a sparse 4 GiB file made the reader
// allocate 4 GiB and read for 23 s before refusing. The file stores no more than its first
// block, so the count is refused at once.
TEST_F(StreamTest, ASparseFileCannotClaimMorePointsThanItStores) {
    TempFolder folder;
    const fs::path path = folder.path() / "sparse.dl";
    constexpr std::uint64_t kFileSize = std::uint64_t{4} << 30;
    // 2^29 - 8 points of 8 bytes are 2^32 - 64 bytes, while 2^32 - 36 follow the nine words of
    // header in the enlarged file. The claim fits the file's size, so a check against the size
    // alone would let it through.
    const Words header_words =
        join({header(kOpenTag, kWholePlane, 0, 0), {kEnd}, {kPolylineTag, (1u << 29) - 8}});
    write_file(path, le_bytes(header_words));
    ASSERT_EQ(file_contents(path).size(), 36u);
    std::error_code error;
    // Lengthening the file leaves a hole after the first 36 bytes: it reads as zeros but takes no
    // room on a file system with sparse files. The skips below cover systems that cannot do this
    // or do not report it.
    fs::resize_file(path, kFileSize, error);
    if (error) {
        GTEST_SKIP() << "no room for a sparse file here: " << error.message();
    }
    if (!stores_only_its_start(path)) {
        GTEST_SKIP() << "the file system does not report holes";
    }
    ListOnItsHeap target(setup);
    EXPECT_FALSE(read_list_from_file(*target, path.string()));
    // A limit of 1 MiB on any single request shows that no array was made for the claimed points.
    EXPECT_LT(target.heap.largest_request(), std::size_t{1} << 20);
    EXPECT_TRUE(tree_is_sound(*target));
}

TEST_F(StreamTest, AFileThatCannotBeReadLeavesTheListAsItWas) {
    TempFolder folder;
    const Bytes valid = le_bytes(two_groups());
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> prepare;
    };
    // The rows range from a path that cannot be opened to files whose contents are wrong. The
    // truncated file loses 3 bytes and so ends inside its last word, and the empty file differs
    // from an empty list, which still has its end tag.
    const Row rows[] = {
        {"a missing file", [](const fs::path&) {}},
        {"an empty file", [](const fs::path& path) { write_file(path, {}); }},
        {"a truncated file",
         [&](const fs::path& path) { write_file(path, Bytes(valid.begin(), valid.end() - 3)); }},
        {"a file of nonsense", [](const fs::path& path) { write_file(path, Bytes(64, 0xAB)); }},
        {"a folder", [](const fs::path& path) { fs::create_directories(path); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one folder, so each gets a file named after itself. What one row made
        // cannot be found by the next, and the first name really is missing.
        const fs::path path = folder.path() / (std::string(row.name) + ".dl");
        row.prepare(path);
        ListOnItsHeap target(target_setup(setup));
        fill(*target);
        const std::string before = state_of(*target, target.heap);
        EXPECT_FALSE(read_list_from_file(*target, path.string()));
        EXPECT_EQ(state_of(*target, target.heap), before);
    }
}

}  // namespace
}  // namespace DL::testing
