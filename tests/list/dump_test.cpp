// The debug dump of a group tree: one line per group and per drawable, four spaces of
// indentation per depth, group addresses in lower-case hexadecimal, palettized lines that show
// their rendition, and the counters of the debug record.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/points.h"
#include "dl/rendition.h"
#include "record_fixture.h"
#include "stream_helpers.h"
#include "tree_helpers.h"
#include "tree_records.h"

namespace DL::testing {
namespace {

// An open root over the whole plane holding one drawable record (class tag and payload) with
// the given two header words.
Words open_root_with(const Words& record, std::uint32_t header_tag, std::uint32_t header_word) {
    // The two header words come after the class tag and payload, the order the stream uses for
    // every drawable here: tag, payload, header, then kEnd. The group sits at level 0, so the
    // drawable inside it is dumped at depth 1.
    return join(
        {header(kOpenTag, kWholePlane, 0, 0), {kEnd}, record, {header_tag, header_word, kEnd}});
}

// The byte vector lives only for this call, while callers go on using the list afterwards, so
// nothing in the list may point into it.
bool read_words(DisplayList& list, const Words& words, const StreamCallbacks& callbacks = {}) {
    const std::vector<unsigned char> bytes = le_bytes(words);
    return read_list_from_memory(list, bytes.data(), bytes.size(), callbacks);
}

// Going through an unsigned integer keeps the stream's own pointer format out of it: lower-case
// digits, no prefix, no padding. A null pointer gives "0", the text a group without a sibling
// shows.
std::string hex(const void* address) {
    std::ostringstream out;
    out << std::hex << reinterpret_cast<std::uintptr_t>(address);
    return out.str();
}

// Drawable lines, unlike group lines, carry their address as a signed decimal number, so an
// address with the top bit set would come out negative.
std::string decimal(const void* address) {
    return std::to_string(reinterpret_cast<std::intptr_t>(address));
}

// The text of a pointer sent to a stream is up to the standard library. Building the expected
// rendition text with the same operator avoids fixing one library's format in the tests.
std::string pointer_text(const void* address) {
    std::ostringstream out;
    out << address;
    return out.str();
}

// Text and counters of a single dump, kept together so that both can be checked against the same
// run.
struct Dumped {
    std::string text;
    DisplayListDebug debug;
};

// The record is value-initialised because dump adds to the counters it is given. Starting from
// zero makes the result the totals of this one list.
Dumped dump_of(const DisplayList& list) {
    std::ostringstream out;
    DisplayListDebug debug{};
    list.dump(out, debug);
    return {out.str(), debug};
}

// The newline that ends the last line adds no empty entry: "a\nb\n" gives two lines. A missing
// final newline would therefore go unnoticed here; the first test compares the whole text and
// covers that.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Depth 2 gives eight spaces. The parentheses matter: with braces the string would be built from
// an initializer list of characters instead of a count and a fill character. The depth must not be
// negative, since the cast would turn it into a huge count.
std::string indent(int depth) {
    return std::string(static_cast<std::size_t>(depth) * 4, ' ');
}

// The two spaces after "level" are part of the dumped text. The switch has no default, so a
// compiler that checks enum switches can point here when a class is added.
std::string group_label(const Group& group) {
    switch (group.group_class()) {
        case GroupClass::interior:
            return "Group: level  ";
        case GroupClass::bottom:
            return "BottomGroup: level  ";
        case GroupClass::open:
            break;
    }
    return "*OpenBottomGroup*: level  ";
}

// The line a group of a sound tree dumps at `depth`, worked out from the group itself.
std::string group_line(const Group& group, int depth) {
    // Indentation comes from the depth passed in, but the printed level comes from the group. They
    // agree when the dump starts at the root with depth 0, and they part when a caller starts at
    // another depth.
    return indent(depth) + group_label(group) + std::to_string(group.get_level()) +
           ", this = " + hex(&group) + ", sibling = " + (group.sibling ? hex(group.sibling) : "0");
}

// The tree in dump order: each group's line, then its children's or its drawables' lines.
struct ExpectedDump {
    std::vector<std::string> line_starts;  // every line's indentation and, for groups, its text
    int groups = 0;
    int drawables = 0;
    // Summed in 64 bits so that the expected total cannot wrap before it is compared with the
    // record.
    std::int64_t drawable_bytes = 0;
};

// Walks parent first: a group's line, then the whole subtree of each child before the next
// sibling. The order has to match the dump, since the lines are later compared index by index.
// Both loops are tried on every group, without asking for its class.
void expect_subtree(const Group& group, int depth, ExpectedDump& expected) {
    const std::string line = group_line(group, depth);
    expected.line_starts.push_back(line);
    ++expected.groups;
    for (const Group* child = group.first_child(); child; child = child->sibling) {
        expect_subtree(*child, depth + 1, expected);
    }
    for (Drawable* drawable = group.first_drawable(); drawable; drawable = drawable->next) {
        ++expected.drawables;
        // Each drawable is dumped alone into a fresh record to learn its byte count, and the text
        // is thrown away. The sum thus checks that the tree dump counts each drawable once, not
        // that a class reports the right size.
        std::ostringstream scratch;
        DisplayListDebug own{};
        drawable->dump(scratch, depth + 1, own);
        expected.drawable_bytes += own.drawable_bytes;
        expected.line_starts.push_back(indent(depth + 1));
    }
}

// Renditions handed out by index, for palettized records.
class Palette {
public:
    // Hands out a pointer into this object's own array, so the palette has to stay in place for as
    // long as a list refers to it. The index is not checked here; to_rendition does that for the
    // reader.
    OL_Rendition* at(int index) { return &m_renditions[index]; }
    StreamCallbacks callbacks() {
        StreamCallbacks callbacks;
        callbacks.index_to_rendition = &to_rendition;
        callbacks.index_to_rendition_context = this;
        return callbacks;
    }

private:
    // A static function fits a plain function pointer, and the context brings the palette back.
    // Indices 0 to 7 give an entry, others give null: 5 yields m_renditions[5], 8 yields nullptr.
    static OL_Rendition* to_rendition(void* context, int index) {
        return index >= 0 && index < 8 ? static_cast<Palette*>(context)->at(index) : nullptr;
    }
    OL_Rendition m_renditions[8];
};

// Tests that need another tree shape, or a failing heap, arrange that before their first call of
// list().
class DumpTest : public RecordFixture {};

TEST_F(DumpTest, ARootGroupWithOneBottomGroupIndentsEachDepthByFourSpaces) {
    const Words words = join({header(kGroupTag, kWholePlane, 0, 0),
                              {kEnd},
                              header(kBottomTag, Bounds(10, 20, 10, 20), 1, 0),
                              {kEnd},
                              {kDotTag, 10, 20, kColorHeader, 5, kEnd}});
    ASSERT_TRUE(read_words(list(), words));
    const Group* root = list().root_group();
    ASSERT_EQ(children_of(root).size(), 1u);
    const Group* bottom = root->first;
    ASSERT_EQ(bottom->group_class(), GroupClass::bottom);
    const Drawable* dot = bottom->first_item;

    const Dumped dumped = dump_of(list());
    // The whole text is compared, including the newline after every line. The two groups use
    // hexadecimal addresses and the dot a decimal one, and the dot's level 2 is its depth below
    // the root.
    EXPECT_EQ(dumped.text, "Group: level  0, this = " + hex(root) + ", sibling = 0\n" +
                               "    BottomGroup: level  1, this = " + hex(bottom) +
                               ", sibling = 0\n" + "        Dot: level  2, this = " + decimal(dot) +
                               "\n");
    EXPECT_EQ(dumped.debug.groups, 2);
    // A group counts as sizeof(OpenBottomGroup) whatever its class: neither of the two groups here
    // is an open one.
    EXPECT_EQ(dumped.debug.group_bytes, static_cast<std::int32_t>(2 * sizeof(OpenBottomGroup)));
    EXPECT_EQ(dumped.debug.drawables, 1);
    EXPECT_EQ(dumped.debug.drawable_bytes, static_cast<std::int32_t>(sizeof(Dot)));
    // Overhead is 16 bytes per drawable and nothing for groups: one dot gives 16, two give 32.
    EXPECT_EQ(dumped.debug.overhead_bytes, 16);
}

TEST_F(DumpTest, EachGroupClassHasItsLabelAndSiblingsAreNamedInHexadecimal) {
    // With these limits two dots end up in a level 0 root with two level 1 children, one closed
    // and one still open, so a single dump shows all three labels.
    setup.split_threshold = 1;
    setup.max_level = 1;
    add_dot(list(), 10, 20);
    add_dot(list(), 30, 40);
    const Group* root = list().root_group();
    const std::vector<Group*> children = children_of(root);
    ASSERT_EQ(children.size(), 2u);
    const std::vector<std::string> lines = lines_of(dump_of(list()).text);
    const std::vector<std::string> expected = {
        "Group: level  0, this = " + hex(root) + ", sibling = 0",
        "    BottomGroup: level  1, this = " + hex(children[0]) + ", sibling = " + hex(children[1]),
        "        Dot: level  2, this = " + decimal(children[0]->first_item),
        "    *OpenBottomGroup*: level  1, this = " + hex(children[1]) + ", sibling = 0",
        "        Dot: level  2, this = " + decimal(children[1]->first_item),
    };
    EXPECT_EQ(lines, expected);
    // A second dump with its own zeroed record; the tree has not changed, so the counters are
    // those of one pass: 3 groups and 2 dots.
    const Dumped dumped = dump_of(list());
    EXPECT_EQ(dumped.debug.groups, 3);
    EXPECT_EQ(dumped.debug.group_bytes, static_cast<std::int32_t>(3 * sizeof(OpenBottomGroup)));
    EXPECT_EQ(dumped.debug.drawables, 2);
    EXPECT_EQ(dumped.debug.overhead_bytes, 32);
}

TEST_F(DumpTest, ARootOfEachClassWritesItsLabelWithLevelZero) {
    struct Row {
        const char* name;
        int dots;
        bool close;
        const char* label;
    };
    const Row rows[] = {
        {"an empty open root", 0, false, "*OpenBottomGroup*: level  0"},
        {"an open root holding dots", 2, false, "*OpenBottomGroup*: level  0"},
        {"a closed root", 2, true, "BottomGroup: level  0"},
        {"a split root", 5, false, "Group: level  0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayListSetup shaped = setup;
        // With a threshold of 4, two dots leave the root a single group and five split it. The
        // copy of setup keeps the fixture's own settings as they were for the next row.
        shaped.split_threshold = 4;
        DisplayList dumped_list(shaped);
        for (Coord i = 0; i < row.dots; ++i) {
            add_dot(dumped_list, 10 * i, 20 * i);
        }
        // Closing turns the label from open to bottom without adding a level. The root is looked
        // up again for the expected line, so the address is that of the group being dumped.
        if (row.close) {
            dumped_list.root_group()->close();
        }
        const std::vector<std::string> lines = lines_of(dump_of(dumped_list).text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string(row.label) + ", this = " + hex(dumped_list.root_group()) +
                                ", sibling = 0");
    }
}

TEST_F(DumpTest, AddressesAreWrittenInFullInLowerCaseHexadecimalWithoutAPrefix) {
    setup.split_threshold = 1;
    setup.max_level = 1;
    for (Coord i = 0; i < 50; ++i) {
        add_dot(list(), i, i);
    }
    const std::string text = dump_of(list()).text;
    // Root first, then its children in sibling order, which is dump order only because max_level
    // keeps the tree two levels deep. A deeper tree would need a recursive walk.
    std::vector<const Group*> groups{list().root_group()};
    for (const Group* child : children_of(list().root_group())) {
        groups.push_back(child);
    }
    std::size_t checked = 0;
    for (const std::string& line : lines_of(text)) {
        // Dot lines hold no "Group" and are skipped; their addresses are decimal and would fail
        // the checks below.
        if (line.find("Group") == std::string::npos) {
            continue;
        }
        SCOPED_TRACE(line);
        // The offsets are the lengths of the separators: 9 characters for ", this = " here and 12
        // for ", sibling = " below.
        const std::size_t this_at = line.find(", this = ") + 9;
        const std::size_t sibling_at = line.find(", sibling = ");
        ASSERT_NE(sibling_at, std::string::npos);
        const std::string address = line.substr(this_at, sibling_at - this_at);
        const std::string sibling = line.substr(sibling_at + 12);
        for (const std::string& token : {address, sibling}) {
            EXPECT_EQ(token.find("0x"), std::string::npos);
            for (char c : token) {
                // The cast is needed because isdigit is undefined for a negative char value.
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'))
                    << token;
            }
        }
        const Group* group = groups.at(checked);
        // Parsing the text back shows that no digits were cut off. For the last child the sibling
        // text "0" parses to 0, which matches the null pointer.
        EXPECT_EQ(std::stoull(address, nullptr, 16), reinterpret_cast<std::uintptr_t>(group));
        EXPECT_EQ(std::stoull(sibling, nullptr, 16),
                  reinterpret_cast<std::uintptr_t>(static_cast<const Group*>(group->sibling)));
        ++checked;
    }
    // Catches group lines that are absent, which the loop alone would not notice.
    EXPECT_EQ(checked, groups.size());
}

TEST_F(DumpTest, TheStreamIsBackInDecimalAfterTheDump) {
    struct Row {
        const char* name;
        int dots;
    };
    // Group lines switch to hexadecimal and drawable lines print decimal, so the dump has to be
    // tried with each kind as its last line. An empty root ends on its own group line.
    const Row rows[] = {
        {"the dump ends with a group line", 0},
        {"the dump ends with a drawable line", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList dumped_list(setup);
        for (Coord i = 0; i < row.dots; ++i) {
            add_dot(dumped_list, i, i);
        }
        std::ostringstream out;
        DisplayListDebug debug{};
        dumped_list.dump(out, debug);
        // Left in hexadecimal, the stream would write "ff 1000". The expected "255 4096" is 8
        // characters long, hence the substr below.
        out << 255 << ' ' << 4096;
        const std::string text = out.str();
        EXPECT_EQ(text.substr(text.size() - 8), "255 4096");
    }
}

TEST_F(DumpTest, TheLineShowsTheGroupsOwnLevelAndTheCallerSetsTheIndentation) {
    setup.split_threshold = 1;
    setup.max_level = 1;
    add_dot(list(), 10, 20);
    add_dot(list(), 30, 40);
    const Group* root = list().root_group();
    std::ostringstream out;
    DisplayListDebug debug{};
    // Starting at depth 2 separates the two numbers: the root is indented by eight spaces yet
    // still prints level 0.
    root->dump_subtree(out, 2, debug);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], indent(2) + "Group: level  0, this = " + hex(root) + ", sibling = 0");
    EXPECT_TRUE(lines[1].starts_with(indent(3) + "BottomGroup: level  1, this = ")) << lines[1];
    // A drawable prints the depth it was handed, so the dot shows level 4 here although its group
    // is at level 1.
    EXPECT_EQ(lines[2], indent(4) + "Dot: level  4, this = " + decimal(root->first->first_item));
    EXPECT_TRUE(lines[3].starts_with(indent(3) + "*OpenBottomGroup*: level  1, this = "))
        << lines[3];
    EXPECT_EQ(debug.groups, 3);
    EXPECT_EQ(debug.drawables, 2);
}

TEST_F(DumpTest, EveryGroupAndDrawableIsCountedOnceWithItsOwnBytes) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        DisplayListSetup shaped = setup;
        // Thresholds run from 1 to 5 and level limits from 2 to 21. The fixed seeds make mt19937
        // repeat the same trees on every run.
        shaped.split_threshold = 1 + static_cast<int>(rng() % 5);
        shaped.max_level = 2 + static_cast<int>(rng() % 20);
        DisplayList dumped_list(shaped);
        for (int i = 0; i < 400; ++i) {
            const Coord x = static_cast<Coord>(rng() % 100000);
            const Coord y = static_cast<Coord>(rng() % 100000);
            Drawable* drawable = nullptr;
            Bounds box = point_box(x, y);
            switch (rng() % 3) {
                case 0:
                    drawable = make_dot(x, y);
                    break;
                case 1: {
                    const Point points[] = {{x, y}, {x + 30, y + 40}};
                    drawable = new Polyline(OL_RGB32{3}, 2, points);
                    box = Bounds(x, y, x + 30, y + 40);
                    break;
                }
                default:
                    drawable = new Ellipse(&dumped_list, OL_RGB32{4}, Point(x, y), 25, 10, 0.0f);
                    box = Bounds(x - 25, y - 25, x + 25, y + 25);
                    break;
            }
            ASSERT_NE(dumped_list.add(drawable, box), nullptr);
        }
        // The expected dump is read from the tree's own links, so a broken tree would distort both
        // sides of the comparison; it is ruled out first.
        ASSERT_TRUE(tree_is_sound(dumped_list));

        ExpectedDump expected;
        expect_subtree(*dumped_list.root_group(), 0, expected);
        const Dumped dumped = dump_of(dumped_list);
        EXPECT_EQ(dumped.debug.groups, expected.groups);
        EXPECT_EQ(dumped.debug.group_bytes,
                  static_cast<std::int32_t>(expected.groups * sizeof(OpenBottomGroup)));
        EXPECT_EQ(dumped.debug.drawables, expected.drawables);
        // The literal 400 does not depend on the walk: if the tree had lost a drawable, the walk
        // and the dump would still agree with each other.
        EXPECT_EQ(dumped.debug.drawables, 400);
        EXPECT_EQ(dumped.debug.drawable_bytes, expected.drawable_bytes);
        EXPECT_EQ(dumped.debug.overhead_bytes, 16 * expected.drawables);

        const std::vector<std::string> lines = lines_of(dumped.text);
        ASSERT_EQ(lines.size(), expected.line_starts.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& start = expected.line_starts[i];
            ASSERT_EQ(lines[i].substr(0, start.size()), start) << "line " << i;
            // For a drawable this looks at the first character after the indentation. For a group
            // the start is the whole line, and indexing at size() is allowed and yields the null
            // character, which is not a space.
            ASSERT_NE(lines[i][start.size()], ' ') << "line " << i << " is indented too far";
        }
    }
}

TEST_F(DumpTest, TheCountersAddToWhatTheCallerPassed) {
    add_dot(list(), 1, 2);
    std::ostringstream out;
    // Five different starting values, so that an amount added to the wrong counter shows up. The
    // order is groups, drawables, group bytes, drawable bytes, overhead, the last going from 500
    // to 516.
    DisplayListDebug debug{100, 200, 300, 400, 500};
    list().dump(out, debug);
    EXPECT_EQ(debug.groups, 101);
    EXPECT_EQ(debug.drawables, 201);
    EXPECT_EQ(debug.group_bytes, 300 + static_cast<std::int32_t>(sizeof(OpenBottomGroup)));
    EXPECT_EQ(debug.drawable_bytes, 400 + static_cast<std::int32_t>(sizeof(Dot)));
    EXPECT_EQ(debug.overhead_bytes, 516);
}

TEST_F(DumpTest, AListWithoutARootDumpsNothing) {
    // The failure is set before the first list() call, so the root cannot be allocated, and -1
    // lifts it again before the dump.
    heap.fail_after(0);
    list();
    heap.fail_after(-1);
    ASSERT_EQ(list().root_group(), nullptr);
    const Dumped dumped = dump_of(list());
    EXPECT_EQ(dumped.text, "");
    EXPECT_EQ(dumped.debug.groups, 0);
    EXPECT_EQ(dumped.debug.drawables, 0);
}

TEST_F(DumpTest, PalettizedPointListsShowTheirRenditionInTheirLines) {
    struct Row {
        const char* name;
        Words record;
        // The line after the indentation, given the rendition and the drawable's address.
        std::string (*line)(const std::string& rendition, const std::string& address);
    };
    // The lines differ in more than the class name: the polyline puts the rendition first and
    // shows no level, the other two show level 1, the drawable's depth. Lambdas without captures
    // convert to the row's function pointer.
    const Row rows[] = {
        {"Polyline",
         {0x80000200u, 3, 1, 2, 3, 4, 5, 6},
         [](const std::string& rendition, const std::string& address) {
             return "Palettized Polyline: rendition = " + rendition +
                    ", points = 3, (1,2)x(5,6), this = " + address;
         }},
        {"Polysegment",
         {0x80000400u, 4, 1, 2, 3, 4, 5, 6, 7, 8},
         [](const std::string& rendition, const std::string& address) {
             return "Palettized Polysegment: level  1, points = 4, rendition = " + rendition +
                    ", this = " + address;
         }},
        {"Polydot",
         {0x80000100u, 2, 1, 2, 3, 4},
         [](const std::string& rendition, const std::string& address) {
             return "Palettized Polydot: level  1, points = 2, rendition = " + rendition +
                    ", this = " + address;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the list, so it is destroyed after it and the rendition pointers stay
        // valid for the list's whole life.
        Palette palette;
        DisplayList palettized(setup);
        ASSERT_TRUE(read_words(palettized, open_root_with(row.record, kPaletteHeader, 5),
                               palette.callbacks()));
        const Drawable* drawable = palettized.root_group()->first_item;
        const Dumped dumped = dump_of(palettized);
        const std::vector<std::string> lines = lines_of(dumped.text);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], indent(1) + row.line(pointer_text(palette.at(5)), decimal(drawable)));

        DisplayList plain(setup);
        // The same record with a colour header: being palettized must change neither the byte
        // count nor the overhead.
        ASSERT_TRUE(read_words(plain, open_root_with(row.record, kColorHeader, 5)));
        const Dumped plain_dump = dump_of(plain);
        EXPECT_EQ(dumped.debug.drawable_bytes, plain_dump.debug.drawable_bytes);
        EXPECT_EQ(dumped.debug.overhead_bytes, plain_dump.debug.overhead_bytes);
        EXPECT_EQ(dumped.debug.drawables, 1);
    }
}

TEST_F(DumpTest, TheOtherPalettizedClassesWriteTheLineOfTheirClass) {
    const Words ellipse = {0x80000020u, 500, 400, 200, 100, word(0.5f), word(0.0f)};
    struct Row {
        const char* name;
        Words record;
    };
    // The arc's record wraps a complete ellipse record behind its own tag and two floats, and the
    // pie's wraps an arc in turn.
    const Row rows[] = {
        {"Dot", {kDotTag, 10, 20}},
        {"Polytriangle", {0x80000800u, 0x80001000u, 3, 1, 1, 5, 1, 3, 4}},
        {"Ellipse", ellipse},
        {"EllipticalArc", join({{0x80000040u, word(0.25f), word(2.0f)}, ellipse})},
        {"EllipticalPie", join({{0x80000080u, 0x80000040u, word(0.25f), word(2.0f)}, ellipse})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Palette palette;
        DisplayList palettized(setup);
        ASSERT_TRUE(read_words(palettized, open_root_with(row.record, kPaletteHeader, 2),
                               palette.callbacks()));
        // Without this check a record read as a plain drawable would match its plain twin and the
        // comparison would prove nothing.
        ASSERT_TRUE(palettized.root_group()->first_item->is_palettized());
        DisplayList plain(setup);
        ASSERT_TRUE(read_words(plain, open_root_with(row.record, kColorHeader, 2)));
        const Dumped palettized_dump = dump_of(palettized);
        const Dumped plain_dump = dump_of(plain);
        const std::vector<std::string> palettized_lines = lines_of(palettized_dump.text);
        const std::vector<std::string> plain_lines = lines_of(plain_dump.text);
        ASSERT_EQ(palettized_lines.size(), 2u);
        ASSERT_EQ(plain_lines.size(), 2u);
        const std::string own_address = decimal(palettized.root_group()->first_item);
        const std::string plain_address = decimal(plain.root_group()->first_item);
        std::string expected = plain_lines[1];
        // The two lines may differ only in the address. It is searched from the end, where the
        // line puts it, so equal digits earlier are left alone, and the two addresses may differ
        // in length. So these classes print no rendition, unlike the point lists above.
        expected.replace(expected.rfind(plain_address), plain_address.size(), own_address);
        EXPECT_EQ(palettized_lines[1], expected);
        EXPECT_EQ(palettized_dump.debug.drawable_bytes, plain_dump.debug.drawable_bytes);
        EXPECT_EQ(palettized_dump.debug.overhead_bytes, plain_dump.debug.overhead_bytes);
    }
}

}  // namespace
}  // namespace DL::testing
