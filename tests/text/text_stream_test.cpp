// The text record: its bytes, a round trip through a list with the client's factory and
// drawable-read callback, fonts found through the reading list's text context, and input that
// ends early or counts more than it holds.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dl/dot.h"
#include "dl/encoded_text.h"
#include "dl/group.h"
#include "dl/list_io.h"
#include "dl/rendition.h"
#include "dl/stream.h"
#include "dl/text.h"
#include "stream_helpers.h"
#include "text_fixture.h"

namespace DL::testing {
namespace {

using Bytes = std::vector<unsigned char>;
using Point2 = PointTemplate<double>;

constexpr std::uint32_t kTextTag = 0x80002000u;
constexpr std::uint32_t kOpenTag = 0x80000004u;

// Builds the bytes of a stream field by field.
class ByteWriter {
public:
    ByteWriter& word(std::uint32_t value) {
        // The low byte goes first whatever the host's byte order, since the value is shifted and
        // not copied from memory: 0x445566 becomes 66 55 44 00.
        for (int shift = 0; shift < 32; shift += 8) {
            m_bytes.push_back(static_cast<unsigned char>(value >> shift));
        }
        return *this;
    }
    ByteWriter& byte(unsigned char value) {
        m_bytes.push_back(value);
        return *this;
    }
    ByteWriter& text(const std::string& value) {
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        return *this;
    }
    ByteWriter& real(double value) {
        // The bit pattern of the double is taken unchanged, so a comparison with it is exact and
        // no rounding enters. 1.5 is 0x3FF8000000000000, which goes out as six zero bytes, then F8
        // and 3F.
        const auto pattern = std::bit_cast<std::uint64_t>(value);
        for (int shift = 0; shift < 64; shift += 8) {
            m_bytes.push_back(static_cast<unsigned char>(pattern >> shift));
        }
        return *this;
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// Renditions by index, for texts kept with a rendition.
class Palette {
public:
    // With with_text_read false the drawable-read callback is left null while the rest stays in
    // place, which lets a test show that a rendition text depends on that one callback.
    StreamCallbacks callbacks(OlvaneHeap* heap, bool with_text_read = true) {
        StreamCallbacks callbacks;
        callbacks.rendition_to_index = &to_index;
        callbacks.rendition_to_index_context = this;
        callbacks.index_to_rendition = &to_rendition;
        callbacks.index_to_rendition_context = this;
        callbacks.factory = &Text::make_for_stream;
        callbacks.factory_context = heap;
        callbacks.drawable_read = with_text_read ? &heard_and_made_rendition_text : nullptr;
        return callbacks;
    }

    OL_Rendition renditions[3];
    // The drawable-read callback gets no context pointer, so what it hears has to go into static
    // storage. The vector is shared by all palettes and keeps old pointers until a test clears it.
    static inline std::vector<Drawable*> heard;

private:
    static int to_index(void* context, OL_Rendition* rendition) {
        // The subtraction is meaningful only for a pointer into this palette's array:
        // &renditions[2] gives 2. A rendition of another palette must not be written through these
        // callbacks.
        return static_cast<int>(rendition - static_cast<Palette*>(context)->renditions);
    }
    static OL_Rendition* to_rendition(void* context, int index) {
        // The index comes from the stream, so it is checked before it is used. Anything outside 0
        // to 2 gives null, not an address beyond the array.
        return index >= 0 && index < 3 ? &static_cast<Palette*>(context)->renditions[index]
                                       : nullptr;
    }
    static void heard_and_made_rendition_text(Drawable* drawable) {
        // The pointer is noted before the switch. The round trip later finds the same address in
        // the list, which shows that the text is changed in place and not replaced by another
        // object.
        heard.push_back(drawable);
        Text::read_with_rendition(drawable);
    }
};

// Renders the list's dump as one string, so that a test can take it before a read that must fail
// and compare it afterwards.
std::string state_of(const DisplayList& list) {
    std::ostringstream out;
    DisplayListDebug debug{};
    list.dump(out, debug);
    return out.str();
}

// The cast is unchecked: the caller must know that the root's first drawable is a text. It does
// not suit a list that starts with a Dot.
Text* first_text(const DisplayList& list) {
    return static_cast<Text*>(list.root_group()->first_drawable());
}

class TextStreamTest : public TextFixture {
protected:
    // Sets values that differ from one another, so that two fields swapped in the record would
    // show. The variant is left at its default, which is stored as -1.
    OL_Font bold_font() {
        OL_Font_Description description;
        description.set_face_name("Test Sans");
        description.bold = 1;
        description.italic = 0;
        description.character_set = 5;
        description.family = 6;
        description.size = 12.0f;  // not stored
        return OL_Font::described_by(description);
    }

    Palette palette;
};

TEST_F(TextStreamTest, TheRecordFieldByField) {
    OL_Font font_with_style = bold_font();
    auto* text = new Text(OL_RGB32{0x445566}, font_with_style, Point2(1.5, -2.25), "Elm", 3, 3.0,
                          0.5, Bounds(1, 2, 3, 4), &list(), false);
    ASSERT_NE(list().add(text, text->m_bounds), nullptr);
    Bytes bytes;
    ASSERT_TRUE(write_list_to_memory(list(), bytes, palette.callbacks(&heap)));
    ByteWriter expected;
    // The opening takes seven words, 28 bytes: the tag, the smallest 32-bit integer twice, the
    // largest twice, a zero and the end mark. The damage test below counts its offsets from this.
    expected.word(kOpenTag).word(0x80000000u).word(0x80000000u).word(0x7FFFFFFF).word(0x7FFFFFFF);
    expected.word(0).word(kEnd);
    // The face name is preceded by its length and has no terminator. After it come bold and italic
    // as single bytes, then character set, family and variant as words; 0xFFFFFFFF is the variant
    // -1.
    expected.word(kTextTag)
        .word(9)
        .text("Test Sans")
        .byte(1)
        .byte(0)
        .word(5)
        .word(6)
        .word(0xFFFFFFFFu);
    // The zero byte marks a string in multibyte form, matching the false given to the constructor.
    // The count 3 then covers the characters of "Elm", again without a terminator.
    expected.byte(0).word(3).text("Elm");
    // Position, height and rotation are stored as full doubles, while the bounds after them are
    // 32-bit integers.
    expected.real(1.5).real(-2.25).real(3.0).real(0.5);
    expected.word(1).word(2).word(3).word(4);
    // The colour follows the text's own fields under its own header. The record written straight
    // to a client's stream in the next test ends before this part.
    expected.word(kColorHeader).word(0x445566).word(kEnd);
    EXPECT_EQ(bytes, expected.bytes());
}

// The list's writer gathers a record in a buffer of its own; on a client's stream the record
// has the same bytes, a write for each field and for each byte of the face and the string.
TEST_F(TextStreamTest, OnAClientsStreamTheRecordIsTheSameBytesAWriteForEachField) {
    OL_Font font_with_style = bold_font();
    Text text(OL_RGB32{0x445566}, font_with_style, Point2(1.5, -2.25), "Elm", 3, 3.0, 0.5,
              Bounds(1, 2, 3, 4), &list(), false);
    WriteSizes stream;
    ASSERT_TRUE(ClientRecord<Text>::write(text, stream, list()));
    ByteWriter expected;
    expected.word(kTextTag).word(9).text("Test Sans").byte(1).byte(0).word(5).word(6);
    expected.word(0xFFFFFFFFu).byte(0).word(3).text("Elm");
    expected.real(1.5).real(-2.25).real(3.0).real(0.5).word(1).word(2).word(3).word(4);
    EXPECT_EQ(stream.bytes(), expected.bytes());
    // The first two writes are the tag and the name's length, followed by nine single bytes for
    // "Test Sans". The 18 sizes in the loop cover the style, the string, four doubles and four
    // bounds: 29 writes for 87 bytes in all.
    std::vector<unsigned> sizes = {4, 4};
    sizes.insert(sizes.end(), 9, 1);
    for (const unsigned size : {1, 1, 4, 4, 4, 1, 4, 1, 1, 1, 8, 8, 8, 8, 4, 4, 4, 4}) {
        sizes.push_back(size);
    }
    EXPECT_EQ(stream.sizes, sizes);
}

TEST_F(TextStreamTest, ARoundTripKeepsEveryFieldAndTheBytes) {
    OL_Font styled = bold_font();
    // An empty description gives a font with no face name, to show that such a font is still
    // written, and looked up again on reading.
    OL_Font nameless = OL_Font::described_by(OL_Font_Description{});
    // 0x20AC does not fit in one byte, so this string comes back whole only if the record keeps
    // the wide form.
    const Units wide = {'O', 'a', 'k', 0x20AC};
    auto* unicode = new Text(OL_RGB32{1}, styled, Point2(10.25, 20.5), wide.data(), 4, 30.0, -0.75,
                             Bounds(10, 20, 40, 50), &list(), true);
    auto* rendition_text = new Text(&palette.renditions[2], nameless, Point2(-5, -6), "Pine", 4,
                                    7.0, 0.0, Bounds(-9, -9, -1, -1), &list(), false);
    auto* hidden = new Text(OL_RGB32{3}, font, Point2(0, 0), "Fir", 3, 1.0, 2.0,
                            Bounds(100, 100, 110, 110), &list(), false);
    hidden->hide();
    for (Text* text : {unicode, rendition_text, hidden}) {
        ASSERT_NE(list().add(text, text->m_bounds), nullptr);
    }
    Bytes first;
    ASSERT_TRUE(write_list_to_memory(list(), first, palette.callbacks(&heap)));

    // The copy gets a text service of its own, so the font lookups recorded there come from the
    // read and not from the list that was written.
    record::RecordingText reading_service;
    DisplayListSetup reading_setup = setup;
    reading_setup.text_context = reading_service.context();
    DisplayList copy(reading_setup);
    // The vector is static, so pointers left by an earlier read in the same process would spoil
    // the comparison below.
    Palette::heard.clear();
    ASSERT_TRUE(read_list_from_memory(copy, first.data(), first.size(), palette.callbacks(&heap)));
    Bytes second;
    ASSERT_TRUE(write_list_to_memory(copy, second, palette.callbacks(&heap)));
    // The same palette serves both writes, so the rendition goes out as index 2, comes back as
    // &renditions[2] and goes out as 2 again.
    EXPECT_EQ(second, first) << "byte for byte";

    std::vector<Text*> read;
    for (Drawable* drawable = copy.root_group()->first_drawable(); drawable;
         drawable = drawable->next) {
        // The type is checked before the cast, and the pointers are gathered in list order:
        // read[0] is the Unicode text, read[1] the rendition text and read[2] the one that was
        // hidden.
        ASSERT_EQ(drawable->type(), &Text::_drawable_type_dummy);
        read.push_back(static_cast<Text*>(drawable));
    }
    ASSERT_EQ(read.size(), 3u);
    const Text& back = *read[0];
    EXPECT_EQ(back.m_pDisplayList, &copy);
    EXPECT_EQ(*back.m_pText == *unicode->m_pText, 1);
    EXPECT_EQ(back.m_position, Point2(10.25, 20.5));
    EXPECT_EQ(back.m_height, 30.0);
    EXPECT_EQ(back.m_rotation, -0.75);
    EXPECT_EQ(back.m_bounds, Bounds(10, 20, 40, 50));
    ASSERT_NE(back.m_pFont, nullptr);
    const OL_Font_Description& description = *back.m_pFont->description();
    EXPECT_EQ(description.face_name, "Test Sans");
    EXPECT_EQ(description.bold, 1);
    EXPECT_EQ(description.character_set, 5);
    EXPECT_EQ(description.family, 6);
    EXPECT_EQ(description.variant, -1);
    // 63 has the six lowest bits set. The nameless font is looked up with the same mask, although
    // its description had no field set by the test before writing.
    EXPECT_EQ(description.mask, 63u);
    EXPECT_EQ(description.size, 0.0f) << "the size is not stored";

    // The fonts were found through the reading list's text context.
    const auto found = reading_service.calls_of(record::TextAction::find_font);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].description.face_name, "Test Sans");
    EXPECT_EQ(found[1].description.face_name, "") << "a font without a face name";
    EXPECT_EQ(found[1].description.mask, 63u);

    // The rendition text became one through the client's callback; the hidden one reads visible.
    EXPECT_EQ(Palette::heard, (std::vector<Drawable*>{read[1]}));
    EXPECT_TRUE(read[1]->is_palettized());
    EXPECT_EQ(read[1]->rendition(copy), &palette.renditions[2]);
    EXPECT_FALSE(read[0]->is_palettized());
    // Hiding leaves no trace in the record, which is why the two streams can be equal although
    // this text was hidden in the source and is visible in the copy.
    EXPECT_FALSE(read[2]->is_hidden());
}

TEST_F(TextStreamTest, WithoutATextContextTheFontCarriesItsDescription) {
    OL_Font styled = bold_font();
    auto* text = new Text(OL_RGB32{1}, styled, Point2(0, 0), "Ash", 3, 1.0, 0.0, Bounds(0, 0, 1, 1),
                          &list(), false);
    ASSERT_NE(list().add(text, text->m_bounds), nullptr);
    Bytes first;
    ASSERT_TRUE(write_list_to_memory(list(), first, palette.callbacks(&heap)));
    // A list made without a setup has no text context to look the font up in. The font must then
    // keep the description it was read with, or the second write would have no face name to store.
    DisplayList bare;
    ASSERT_TRUE(read_list_from_memory(bare, first.data(), first.size(), palette.callbacks(&heap)));
    ASSERT_NE(first_text(bare)->m_pFont, nullptr);
    EXPECT_EQ(first_text(bare)->m_pFont->description()->face_name, "Test Sans");
    Bytes second;
    ASSERT_TRUE(write_list_to_memory(bare, second, palette.callbacks(&heap)));
    EXPECT_EQ(second, first);
}

// Face names short and long are read in different ways; each comes back whole, with the
// style after it.
TEST_F(TextStreamTest, FaceNamesOfEveryLengthReadBackWithTheirStyle) {
    for (const std::size_t length : {1u, 63u, 64u, 65u, 300u}) {
        SCOPED_TRACE(length);
        OL_Font_Description description;
        // The closing "!" makes the stored lengths 2, 64, 65, 66 and 301, on both sides of 64.
        // Being unlike the rest, it also shows up a name that lost its last character.
        description.set_face_name(std::string(length, 'f') + "!");
        description.italic = 1;
        // A negative family checks that the sign survives being stored as a 32-bit word.
        description.family = -4;
        description.variant = 9;
        OL_Font named = OL_Font::described_by(description);
        DisplayList source(setup);
        ASSERT_NE(source.add(new Text(OL_RGB32{1}, named, Point2(0, 0), "Ash", 3, 1.0, 0.0,
                                      Bounds(0, 0, 1, 1), &source, false),
                             Bounds(0, 0, 1, 1)),
                  nullptr);
        Bytes first;
        ASSERT_TRUE(write_list_to_memory(source, first, palette.callbacks(&heap)));
        DisplayList copy(setup);
        ASSERT_TRUE(
            read_list_from_memory(copy, first.data(), first.size(), palette.callbacks(&heap)));
        const OL_Font_Description& back = *first_text(copy)->m_pFont->description();
        EXPECT_EQ(back.face_name, description.face_name);
        EXPECT_EQ(back.italic, 1);
        EXPECT_EQ(back.family, -4);
        EXPECT_EQ(back.variant, 9);
        Bytes second;
        ASSERT_TRUE(write_list_to_memory(copy, second, palette.callbacks(&heap)));
        EXPECT_EQ(second, first);
    }
}

TEST_F(TextStreamTest, ATextWithoutFontOrStringWritesAnEmptyOne) {
    auto* empty = new Text(OL_RGB32{0});
    // This constructor leaves the text without font, string or box. The box is set by hand because
    // a text with empty bounds is refused on reading.
    empty->m_bounds = Bounds(0, 0, 1, 1);
    ASSERT_NE(list().add(empty, empty->m_bounds), nullptr);
    Bytes first;
    ASSERT_TRUE(write_list_to_memory(list(), first, palette.callbacks(&heap)));
    DisplayList copy(setup);
    ASSERT_TRUE(read_list_from_memory(copy, first.data(), first.size(), palette.callbacks(&heap)));
    // The copy is not the same in memory as the source: its font and string exist but are empty,
    // where the source had none. Both forms write the same bytes.
    EXPECT_EQ(first_text(copy)->m_pFont->description()->face_name, "");
    EXPECT_EQ(first_text(copy)->m_pText->length(), 0);
    Bytes second;
    ASSERT_TRUE(write_list_to_memory(copy, second, palette.callbacks(&heap)));
    EXPECT_EQ(second, first);
}

TEST_F(TextStreamTest, WithoutATextFactoryOrTheCallbackARecordIsRefused) {
    auto* text = new Text(&palette.renditions[0], font, Point2(0, 0), "Ash", 3, 1.0, 0.0,
                          Bounds(0, 0, 1, 1), &list(), false);
    ASSERT_NE(list().add(text, text->m_bounds), nullptr);
    Bytes bytes;
    ASSERT_TRUE(write_list_to_memory(list(), bytes, palette.callbacks(&heap)));
    DisplayList target(setup);
    // The target already holds a drawable, so the comparison at the end would notice a failed read
    // that cleared the list as well as one that left a partly read text behind.
    target.add(new Dot(OL_RGB32{1}, Point(3, 3)), Bounds(3, 3, 3, 3));
    const std::string before = state_of(target);
    // Without a factory the library's own reads texts; a client's factory that makes none
    // refuses them.
    StreamCallbacks no_text_factory = palette.callbacks(&heap);
    no_text_factory.factory = [](void*, int) -> Drawable* { return nullptr; };
    EXPECT_FALSE(read_list_from_memory(target, bytes.data(), bytes.size(), no_text_factory));
    EXPECT_FALSE(
        read_list_from_memory(target, bytes.data(), bytes.size(), palette.callbacks(&heap, false)))
        << "a rendition text needs the drawable-read callback";
    EXPECT_EQ(state_of(target), before);
}

TEST_F(TextStreamTest, ShortAndOverlongRecordsEndTheReadLeavingTheListAsItWas) {
    const Units wide = {'E', 'l', 'm'};
    auto* text = new Text(OL_RGB32{1}, font, Point2(1, 2), wide.data(), 3, 3.0, 0.0,
                          Bounds(1, 2, 3, 4), &list(), true);
    ASSERT_NE(list().add(text, text->m_bounds), nullptr);
    Bytes bytes;
    ASSERT_TRUE(write_list_to_memory(list(), bytes, palette.callbacks(&heap)));

    DisplayList target(setup);
    target.add(new Dot(OL_RGB32{1}, Point(3, 3)), Bounds(3, 3, 3, 3));
    const std::string before = state_of(target);
    // Each prefix is tried, from no bytes at all to one byte short of the whole, so the cuts fall
    // inside every field and between fields.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(read_list_from_memory(target, bytes.data(), size, palette.callbacks(&heap)))
            << "cut after " << size << " bytes";
    }
    // The face name's length and the string's count, each made larger than what follows.
    constexpr std::size_t kNameLength = 7 * 4 + 4;
    // Past the name's length come 4 bytes for itself, 9 for "Test Sans", 2 style bytes, 3 words
    // and the byte that tells the string's form: 32 + 28 = 60. A change of the fixture's face name
    // moves this offset.
    constexpr std::size_t kStringCount = kNameLength + 4 + 9 + 2 + 12 + 1;
    for (const std::size_t at : {kNameLength, kStringCount}) {
        // The whole stream is 124 bytes plus the three units of the string, so even 200 asks for
        // more than is left. The largest value also tries a count whose size in bytes may not fit
        // in 32 bits.
        for (const std::uint32_t count : {0x7FFFFFFFu, 0x10000u, 200u}) {
            Bytes damaged = bytes;
            for (int i = 0; i < 4; ++i) {
                damaged[at + static_cast<std::size_t>(i)] =
                    static_cast<unsigned char>(count >> (8 * i));
            }
            EXPECT_FALSE(read_list_from_memory(target, damaged.data(), damaged.size(),
                                               palette.callbacks(&heap)))
                << at << " " << count;
        }
    }
    EXPECT_EQ(state_of(target), before);
    // The undamaged bytes are read into the same target last. This shows that the failures came
    // from the cuts and the counts, and that the list still accepts a read after them.
    EXPECT_TRUE(
        read_list_from_memory(target, bytes.data(), bytes.size(), palette.callbacks(&heap)));
}

}  // namespace
}  // namespace DL::testing
