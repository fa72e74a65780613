// Reading what the library wrote without callbacks of the client's, and the reason a read or a
// write gives when it fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/font.h"
#include "dl/group.h"
#include "dl/list_io.h"
#include "dl/record/recording_text.h"
#include "dl/rendition.h"
#include "dl/text.h"

namespace DL {
namespace {

using Bytes = std::vector<unsigned char>;

// Only its address ends up in the dots below; to_index never looks at it.
OL_Rendition g_entry;

// Gives 7 for whatever rendition it is handed, which fixes the index in the stream and so the
// number expected in the text "unknown palette index: 7".
int to_index(void*, OL_Rendition*) {
    return 7;
}

// Knows no index at all, so a palettized stream fails on the callback's answer and not for want of
// a callback.
OL_Rendition* no_rendition(void*, int) {
    return nullptr;
}

OL_Font test_font() {
    OL_Font_Description description;
    description.set_face_name("Test Sans");
    return OL_Font::described_by(description);
}

// The box starts empty and is grown by the drawable itself. A failed assertion here returns from
// this helper alone; the calling test goes on.
void put(DisplayList& list, Drawable* drawable) {
    Bounds box = Bounds::empty();
    drawable->add_bounds(box);
    ASSERT_NE(list.add(drawable, box), nullptr);
}

TEST(ReadingWithoutCallbacks, TextsAndTheOtherClassesOfTheLibraryReadBack) {
    // Regression: without the text factory a list holding a text did not read, and said
    // nothing of why.
    record::RecordingText service;
    // The list refers to the service's context, so the service is declared first and destroyed
    // last.
    DisplayList source({.text_context = service.context()});
    OL_Font font = test_font();
    put(source, new Dot(OL_RGB32{0x123456}, Point(4, 5)));
    put(source, new Text(OL_RGB32{0x654321}, font, {10.0, 20.0}, "Rowan", 5, 8.0, 0.0,
                         Bounds(10, 20, 50, 28), &source, false));
    Bytes bytes;
    // No callbacks are needed for writing, as neither drawable is palettized.
    ASSERT_TRUE(write_list_to_memory(source, bytes));

    // A second recorder keeps the calls made by reading apart from those made while the source was
    // built.
    record::RecordingText reading_service;
    DisplayList copy({.text_context = reading_service.context()});
    ReadReport report;
    ASSERT_TRUE(read_list_from_memory(copy, bytes.data(), bytes.size(), {}, &report));
    EXPECT_EQ(report.reason, "");
    Drawable* dot = copy.root_group()->first_drawable();
    ASSERT_NE(dot, nullptr);
    ASSERT_NE(dot->next, nullptr);
    // The type is checked before the static_cast below, which checks nothing itself.
    ASSERT_EQ(dot->next->type(), &Text::_drawable_type_dummy);
    const auto& text = static_cast<const Text&>(*dot->next);
    EXPECT_EQ(text.m_pDisplayList, &copy);
    EXPECT_EQ(reading_service.calls_of(record::TextAction::find_font).size(), 1u)
        << "the font was found through the reading list's text context";
    // Writing the copy again compares everything the stream carries, without naming the fields one
    // by one.
    Bytes again;
    ASSERT_TRUE(write_list_to_memory(copy, again));
    EXPECT_EQ(again, bytes);
}

// The bytes of a list holding one dot, colour or palettized.
Bytes one_dot(bool palettized) {
    DisplayList list;
    auto* dot = new Dot(OL_RGB32{1}, Point(3, 3));
    if (palettized) {
        EXPECT_TRUE(dot->palettize(&g_entry));
    }
    put(list, dot);
    StreamCallbacks callbacks;
    callbacks.rendition_to_index = &to_index;
    Bytes bytes;
    EXPECT_TRUE(write_list_to_memory(list, bytes, callbacks));
    return bytes;
}

// Each row pairs a damaged or unsupported input with the exact reason expected.
TEST(ReadReport, AFailedReadSaysWhy) {
    // The dot's tag follows the open group's header of seven words.
    constexpr std::size_t kDotTagAt = 7 * 4;
    Bytes unknown_class = one_dot(false);
    // Words are little-endian, so byte 28 + 3 = 31 is the top byte of the tag. The lower three
    // bytes stay, which makes the tag 0x90000010.
    unknown_class[kDotTagAt + 3] = 0x90;  // 0x90000010: a client's tag
    Bytes cut = one_dot(false);
    // Six bytes are a word and a half, so what is left ends inside a word.
    cut.resize(cut.size() - 6);
    StreamCallbacks unknown_index;
    unknown_index.index_to_rendition = &no_rendition;
    struct Row {
        const char* name;
        Bytes bytes;
        StreamCallbacks callbacks;
        std::string reason;
    };
    // The text row is 12 bytes, three whole words, so it fails on its first word and not on its
    // length. The last two rows read the same bytes and differ only in their callbacks.
    const Row rows[] = {
        {"truncated", cut, {}, "truncated: it ends before the list does"},
        {"not a list",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'},
         {},
         "not a display list: it does not begin with a group"},
        {"a class with no factory",
         unknown_class,
         {},
         "unknown drawable class: tag 0x90000010, which no drawable factory makes"},
        {"a palette index unknown", one_dot(true), unknown_index,
         "unknown palette index: 7, which the index_to_rendition callback does not know"},
        {"no palette callback",
         one_dot(true),
         {},
         "palettized drawables, and no index_to_rendition callback to find their renditions"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList list;
        ReadReport report;
        EXPECT_FALSE(read_list_from_memory(list, row.bytes.data(), row.bytes.size(), row.callbacks,
                                           &report));
        EXPECT_EQ(report.reason, row.reason);
        // A report used again starts afresh.
        const Bytes sound = one_dot(false);
        // The list is the one the failed read was given, so this also needs that failure to have
        // left it usable. The colour dot needs no callbacks.
        EXPECT_TRUE(read_list_from_memory(list, sound.data(), sound.size(), {}, &report));
        EXPECT_EQ(report.reason, "");
    }
}

// The part after the colon is the system's own message for a missing file, so the expected text
// depends on the platform's wording.
TEST(ReadReport, AFileThatCannotBeOpenedSaysWhatTheSystemSaid) {
    DisplayList list;
    ReadReport report;
    EXPECT_FALSE(read_list_from_file(list, ::testing::TempDir() + "no-such.dl", {}, &report));
    EXPECT_EQ(report.reason, "cannot open it: No such file or directory");
}

TEST(WriteReport, AFailedWriteSaysWhy) {
    DisplayList list;
    auto* dot = new Dot(OL_RGB32{1}, Point(3, 3));
    ASSERT_TRUE(dot->palettize(&g_entry));
    put(list, dot);
    Bytes bytes;
    WriteReport report;
    EXPECT_FALSE(write_list_to_memory(list, bytes, {}, &report));
    EXPECT_EQ(report.reason,
              "palettized drawables, and no rendition_to_index callback to name their renditions");
    StreamCallbacks callbacks;
    callbacks.rendition_to_index = &to_index;
    // The same list and report as in the failed write: only the callback is new, and the old
    // reason must be gone.
    EXPECT_TRUE(write_list_to_memory(list, bytes, callbacks, &report));
    EXPECT_EQ(report.reason, "");

    // The callbacks are complete here, so the missing folder is the one thing left to fail.
    EXPECT_FALSE(
        write_list_to_file(list, ::testing::TempDir() + "no-such-folder/x.dl", callbacks, &report));
    EXPECT_EQ(report.reason, "cannot write a new file in its place: No such file or directory");
}

}  // namespace
}  // namespace DL
