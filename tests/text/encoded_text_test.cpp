// EncodedText: both forms from both kinds of source, the terminator rule, copies, comparison,
// characters of double-byte and UTF-8 strings, "?" for units without a multibyte form, invalid
// multibyte input, and the stream payload.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dl/encoded_text.h"
#include "dl/multibyte.h"
#include "dl/stream.h"
#include "locale_helpers.h"
#include "stream_helpers.h"

namespace DL::testing {
namespace {

using Units = std::vector<unsigned short>;
using Bytes = std::vector<unsigned char>;

// "你好" in GBK and in Unicode.
const char kNiHaoGbk[] = "\xC4\xE3\xBA\xC3";
const Units kNiHaoUnits = {0x4F60, 0x597D};

// Goes by length() and not by the terminator, so zeros inside the counted part are kept and can be
// compared. No string gives an empty result.
Units units_of(const EncodedText& text) {
    return text.unicodeString() ? Units(text.unicodeString(), text.unicodeString() + text.length())
                                : Units();
}

// Reads up to the first zero byte and ignores length(), which counts characters: two GBK
// characters give four bytes here. A null string and an empty one both come out empty.
std::string bytes_of(const EncodedText& text) {
    return text.multiByteString()
               ? std::string(reinterpret_cast<const char*>(text.multiByteString()))
               : std::string();
}

Bytes written(const EncodedText& text) {
    KvFsMemoryStream stream;
    text.serialize_out(&stream);
    return stream.bytes();
}

TEST(EncodedTextTest, ATerminatingZeroMayBeCountedOrNot) {
    // Four units, so that a count of 4 takes in the final zero and a count of 3 stops short of it;
    // both must give a length of 3.
    const Units wide = {'a', 'b', 'c', 0};
    struct Case {
        const char* name;
        int length;
        bool unicode;
    };
    const Case cases[] = {
        {"wide, zero counted, Unicode", 4, true},
        {"wide, zero not counted, Unicode", 3, true},
        {"wide, zero counted, multibyte", 4, false},
        {"wide, zero not counted, multibyte", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodedText text(wide.data(), c.length, c.unicode);
        EXPECT_EQ(text.length(), 3);
        EXPECT_EQ(text.isUnicode(), c.unicode);
        if (c.unicode) {
            EXPECT_EQ(units_of(text), (Units{'a', 'b', 'c'}));
            EXPECT_EQ(text.unicodeString()[3], 0);
        } else {
            EXPECT_EQ(bytes_of(text), "abc");
        }
    }
    // The same rule for a narrow source, where a count of 4 reaches the literal's own terminator.
    for (const int length : {4, 3}) {
        for (const bool unicode : {true, false}) {
            const EncodedText narrow("abc", length, unicode);
            EXPECT_EQ(narrow.length(), 3) << length << unicode;
        }
    }
}

TEST(EncodedTextTest, ALengthOfZeroHoldsNoStringAndEqualsItsCopy) {
    for (const bool unicode : {true, false}) {
        SCOPED_TRACE(unicode ? "Unicode" : "multibyte");
        const Units nothing = {0};
        // A count of 1 that covers only a zero falls to a length of 0 by the terminator rule, and
        // so must match a text made with a count of 0.
        const EncodedText from_wide(nothing.data(), 1, unicode);
        const EncodedText from_narrow("", 0, unicode);
        EXPECT_EQ(from_wide.length(), 0);
        EXPECT_EQ(from_wide.unicodeString(), nullptr);
        EXPECT_EQ(from_narrow.multiByteString(), nullptr);
        EXPECT_EQ(from_wide == from_narrow, 1);
        const EncodedText copy(from_wide);
        // multiByteString() is asked in both passes, so the buffer has to show through it for a
        // Unicode copy as well.
        EXPECT_NE(copy.multiByteString(), nullptr) << "a copy holds an empty, terminated buffer";
        // One side has a null string and the other an empty buffer, so equality must not depend on
        // the pointers; both orders are tried because either side may be the null one.
        EXPECT_EQ(copy == from_wide, 1);
        EXPECT_EQ(from_wide == copy, 1);
    }
}

TEST(EncodedTextTest, ComparisonLooksAtFormLengthAndString) {
    const Units abc = {'a', 'b', 'c'};
    const EncodedText unicode(abc.data(), 3, true);
    const EncodedText multibyte(abc.data(), 3, false);
    EXPECT_EQ(unicode == multibyte, 0) << "the same characters in two forms";
    EXPECT_EQ(unicode == EncodedText("abc", 3, true), 1);
    EXPECT_EQ(multibyte == EncodedText("abc", 3, false), 1);
    // The same form and length with a different last character, so only the strings can tell them
    // apart; the next check differs in length instead.
    EXPECT_EQ(unicode == EncodedText("abd", 3, true), 0);
    EXPECT_EQ(multibyte == EncodedText("ab", 2, false), 0);
    EXPECT_EQ(unicode == EncodedText(unicode), 1);
    EXPECT_EQ(multibyte == EncodedText(multibyte), 1);
}

TEST(EncodedTextTest, AShortLengthKeepsExactlyThatManyCharacters) {
    const Units five = {'h', 'e', 'l', 'l', 'o'};
    const EncodedText unicode(five.data(), 2, true);
    EXPECT_EQ(unicode.length(), 2);
    EXPECT_EQ(units_of(unicode), (Units{'h', 'e'}));
    // The source has 'l' at this place, so the zero must have been added by the text itself and
    // not copied along.
    EXPECT_EQ(unicode.unicodeString()[2], 0);
    const EncodedText multibyte(five.data(), 2, false);
    EXPECT_EQ(multibyte.length(), 2);
    EXPECT_EQ(bytes_of(multibyte), "he");
    EXPECT_EQ(bytes_of(EncodedText("hello", 2, false)), "he");
    EXPECT_EQ(units_of(EncodedText("hello", 2, true)), (Units{'h', 'e'}));
}

TEST(EncodedTextTest, UnitsWithoutAMultibyteFormBecomeQuestionMarks) {
    ScopedLocale locale("C");
    // The C locale has no form for 0x4F60, and 0xD800 is half of a surrogate pair, no character by
    // itself. Each unit becomes exactly one question mark, so the length stays 4.
    const Units wide = {'a', 0x4F60, 'b', 0xD800};
    const EncodedText text(wide.data(), 4, false);
    EXPECT_EQ(text.length(), 4);
    EXPECT_EQ(bytes_of(text), "a?b?");
}

TEST(EncodedTextTest, DoubleByteCharactersInGbk) {
    DL_USE_GBK_LOCALE(locale);
    // Shows that a two-byte locale is really in force; the expectations below depend on it.
    EXPECT_EQ(MB_CUR_MAX, 2u);
    // The count is in characters, not bytes: 2 covers all four bytes of the string.
    const EncodedText text(kNiHaoGbk, 2, false);
    EXPECT_EQ(text.length(), 2);
    EXPECT_EQ(bytes_of(text), kNiHaoGbk);
    // The code has the lead byte in its high half, so BA C3 gives 0xBAC3. The second character is
    // asked for before the first, so the answers cannot rely on reading forwards.
    EXPECT_EQ(text.multiByteCharacter(1), 0xBAC3);
    EXPECT_EQ(text.multiByteCharacter(0), 0xC4E3);
    // An index below zero gives the first character, and one equal to the length gives zero.
    EXPECT_EQ(text.multiByteCharacter(-1), 0xC4E3);
    EXPECT_EQ(text.multiByteCharacter(2), 0) << "the terminator";
    // Room for two bytes and a terminator. The filling of 'x' would show up in the string below if
    // the terminator were not written.
    char out[3] = {'x', 'x', 'x'};
    text.getMultiByteCharacter(1, out);
    EXPECT_EQ(std::string(out), "\xBA\xC3");
    EXPECT_EQ(text.character_code(0), 0x4F60);
    EXPECT_EQ(text.character_code(1), 0x597D);

    // Mixed with single bytes, and converted both ways.
    const EncodedText mixed("a\xC4\xE3z", 3, false);
    // Character 1 takes up bytes 1 and 2, so character 2 is byte 3; an index used as a byte offset
    // would land inside the pair.
    EXPECT_EQ(mixed.multiByteCharacter(1), 0xC4E3);
    EXPECT_EQ(mixed.multiByteCharacter(2), 'z');
    // The buffer still holds the pair from before, so a missing terminator would leave its second
    // byte after the 'z'.
    mixed.getMultiByteCharacter(2, out);
    EXPECT_EQ(std::string(out), "z");
    EXPECT_EQ(units_of(EncodedText(kNiHaoGbk, 2, true)), kNiHaoUnits);
    EXPECT_EQ(bytes_of(EncodedText(kNiHaoUnits.data(), 2, false)), kNiHaoGbk);
    const Units thai = {'a', 0x0E01};
    EXPECT_EQ(bytes_of(EncodedText(thai.data(), 2, false)), "a?") << "no GBK form";
}

TEST(EncodedTextTest, Utf8CharactersOfTwoAndThreeBytes) {
    ScopedLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.ok());
    // Eight characters in eleven bytes. The literal is broken after \x9F because a hex escape
    // takes in every hex digit that follows, and the 'e' would become part of it.
    const EncodedText text(
        "Stra\xC3\x9F"
        "e \xE2\x82\xAC",
        8, false);
    EXPECT_EQ(text.length(), 8);
    EXPECT_EQ(text.multiByteCharacter(4), 0xC39F);
    EXPECT_EQ(text.character_code(4), 0x00DF);
    EXPECT_EQ(text.multiByteCharacter(7), '?') << "a character of three bytes has no 16-bit code";
    // character_code gives the Unicode value and not the packed bytes, so the three-byte character
    // that has no multibyte code still has an answer here.
    EXPECT_EQ(text.character_code(7), 0x20AC);
    char out[3];
    text.getMultiByteCharacter(4, out);
    EXPECT_EQ(std::string(out), "\xC3\x9F");
    const EncodedText unicode(
        "Stra\xC3\x9F"
        "e \xE2\x82\xAC",
        8, true);
    EXPECT_EQ(units_of(unicode), (Units{'S', 't', 'r', 'a', 0xDF, 'e', ' ', 0x20AC}));
    // The temporary vector lives until the end of the full expression, so its data is still valid
    // while the constructor reads it.
    EXPECT_EQ(bytes_of(EncodedText(units_of(unicode).data(), 8, false)),
              "Stra\xC3\x9F"
              "e \xE2\x82\xAC");
}

// Invalid input in Unicode form is held up to its first invalid sequence, the rest zero; in
// multibyte form every byte before the terminator is kept. The sanitizer build sees every byte
// read, so the sources here are exactly as long as they look.
TEST(EncodedTextTest, InvalidMultibyteInputKeepsWhatConvertsAndStaysInsideItsBuffers) {
    struct Case {
        const char* name;
        const char* locale;
        // A std::string because one case has a zero inside: built with an explicit count of 4, it
        // keeps the 'z' behind that zero.
        std::string source;
        int length;
        // Only the units that convert; the zeros after them are added in the loop.
        Units units;
        std::string bytes;
    };
    const Case cases[] = {
        {"a byte that starts nothing",
         "C.UTF-8",
         "ab\xFF"
         "cd",
         5,
         {'a', 'b'},
         "ab\xFF"
         "cd"},
        {"a lead byte before the terminator", "C.UTF-8", "ab\xC3", 3, {'a', 'b'}, "ab\xC3"},
        {"a lead byte before a zero inside",
         "C.UTF-8",
         std::string("a\xE2\0z", 4),
         4,
         {'a'},
         "a\xE2"},
        {"a high byte in C", "C", "caf\xE9", 4, {'c', 'a', 'f'}, "caf\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLocale locale(c.locale);
        ASSERT_TRUE(locale.ok());
        // A heap block of exactly the string and its terminator, so that a read one byte too far
        // leaves the allocation and the sanitizer can report it.
        auto source = std::make_unique<char[]>(c.source.size() + 1);
        std::memcpy(source.get(), c.source.data(), c.source.size() + 1);
        const EncodedText unicode(source.get(), c.length, true);
        // The length stays as asked even when conversion stops early: "ab", 0xFF, "cd" with a
        // count of 5 gives the units 'a', 'b', 0, 0, 0.
        EXPECT_EQ(unicode.length(), c.length);
        Units expected = c.units;
        expected.resize(static_cast<std::size_t>(c.length), 0);
        EXPECT_EQ(units_of(unicode), expected);
        const EncodedText multibyte(source.get(), c.length, false);
        EXPECT_EQ(multibyte.length(), c.length);
        EXPECT_EQ(bytes_of(multibyte), c.bytes);
        // Every character request and the writer stay inside the buffers.
        for (int i = -1; i <= c.length; ++i) {
            multibyte.multiByteCharacter(i);
            multibyte.character_code(i);
            unicode.unicodeCharacter(i);
            char out[3];
            multibyte.getMultiByteCharacter(i, out);
        }
        // Five bytes go before the string, one for the form and four for the count. A length of 5
        // then makes 10 bytes in multibyte form and 15 in Unicode form.
        EXPECT_EQ(written(multibyte).size(), 5u + static_cast<std::size_t>(c.length));
        EXPECT_EQ(written(unicode).size(), 5u + 2u * static_cast<std::size_t>(c.length));
    }
}

TEST(EncodedTextTest, DecodingForTheTextContext) {
    ScopedLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.ok());
    const auto* text = reinterpret_cast<const unsigned char*>("a\xC3\x9F\xFFz");
    // Unlike the Unicode form of EncodedText, decoding does not end at the invalid byte: 0xFF
    // becomes one question mark, counts as one character, and the 'z' after it is still read.
    EXPECT_EQ(decode_multibyte(text, 4), (std::u32string{U'a', U'ß', U'?', U'z'}));
    EXPECT_EQ(decode_multibyte(text, 2), (std::u32string{U'a', U'ß'}));
    // The count is only an upper limit; nine are asked for and the string has four.
    EXPECT_EQ(decode_multibyte(text, 9).size(), 4u) << "stops at the terminator";
    EXPECT_TRUE(is_lead_byte(0xC3));
    EXPECT_FALSE(is_lead_byte('a'));
    EXPECT_FALSE(is_lead_byte(0));
}

TEST(EncodedTextTest, ThePayloadIsTheFormTheCountAndTheElements) {
    const Units wide = {'h', 0x4F60};
    // Form 1, the count 2 as four little-endian bytes, then each unit with its low byte first, so
    // 0x4F60 appears as 0x60, 0x4F. No terminator is written.
    EXPECT_EQ(written(EncodedText(wide.data(), 2, true)),
              (Bytes{1, 2, 0, 0, 0, 'h', 0, 0x60, 0x4F}));
    EXPECT_EQ(written(EncodedText("hi", 2, false)), (Bytes{0, 2, 0, 0, 0, 'h', 'i'}));
    // An empty text still writes its form and a count of zero.
    EXPECT_EQ(written(EncodedText("", 0, true)), (Bytes{1, 0, 0, 0, 0}));

    // One write per field and per element.
    WriteSizes stream;
    EncodedText(wide.data(), 2, true).serialize_out(&stream);
    EXPECT_EQ(stream.sizes, (std::vector<unsigned>{1, 4, 2, 2}));
}

TEST(EncodedTextTest, RoundTripsInBothForms) {
    // The euro sign has no form in the C locale, which a program starts in; there the multibyte
    // pass carries "DL?", and the copy is compared with that and not with these units.
    const Units wide = {'D', 'L', 0x20AC};
    for (const bool unicode : {true, false}) {
        SCOPED_TRACE(unicode ? "Unicode" : "multibyte");
        const EncodedText original(wide.data(), 3, unicode);
        KvFsMemoryStream stream;
        original.serialize_out(&stream);
        EncodedText read;
        ASSERT_TRUE(read.serialize_in(&stream));
        EXPECT_EQ(read.isUnicode(), unicode);
        EXPECT_EQ(read.length(), 3);
        EXPECT_EQ(read == original, 1);
        if (unicode) {
            // The payload has just three elements, so the zero after them has to come from the
            // reader.
            EXPECT_EQ(read.unicodeString()[3], 0) << "terminated";
        } else {
            EXPECT_EQ(read.multiByteString()[3], 0) << "terminated";
        }
        EXPECT_EQ(written(read), written(original));
    }
    // Any non-zero form byte reads as Unicode.
    const Bytes odd_form = {7, 1, 0, 0, 0, 'x', 0};
    KvFsMemoryStream stream(odd_form.data(), odd_form.size());
    EncodedText read;
    ASSERT_TRUE(read.serialize_in(&stream));
    EXPECT_TRUE(read.isUnicode());
    EXPECT_EQ(read.unicodeCharacter(0), 'x');
}

TEST(EncodedTextTest, AGbkStringIsWrittenAsItsFirstCountBytes) {
    DL_USE_GBK_LOCALE(locale);
    // The string has four bytes, but the payload holds one byte for each counted character. With a
    // count of 2 that is C4 E3, the first character alone.
    const EncodedText original(kNiHaoGbk, 2, false);
    const Bytes bytes = written(original);
    EXPECT_EQ(bytes, (Bytes{0, 2, 0, 0, 0, 0xC4, 0xE3}));
    KvFsMemoryStream stream(bytes.data(), bytes.size());
    EncodedText read;
    ASSERT_TRUE(read.serialize_in(&stream));
    // The count is read back as 2 although the two bytes form a single character, so character 1
    // is already the terminator.
    EXPECT_EQ(read.length(), 2);
    EXPECT_EQ(bytes_of(read), "\xC4\xE3");
    EXPECT_EQ(read.multiByteCharacter(0), 0xC4E3);
    EXPECT_EQ(read.multiByteCharacter(1), 0);
    EXPECT_EQ(written(read), bytes) << "and it writes the same bytes again";
}

TEST(EncodedTextTest, AShortOrOverlongPayloadIsRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        // Whether serialize_in accepts the payload.
        bool taken;
    };
    // The count is signed and little-endian: FF FF FF 7F is 2147483647 with a single byte behind
    // it, and is refused, while FF FF FF FF is -1 and is taken as an empty text.
    const Case cases[] = {
        {"no form byte", {}, false},
        {"no count", {1, 2, 0}, false},
        {"fewer units than counted", {1, 2, 0, 0, 0, 'a', 0}, false},
        {"a count beyond the stream", {0, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, false},
        {"a negative count holds nothing", {0, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"a whole payload", {0, 1, 0, 0, 0, 'a'}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvFsMemoryStream stream(c.bytes.data(), c.bytes.size());
        EncodedText read;
        EXPECT_EQ(read.serialize_in(&stream), c.taken);
        // A refused payload must leave the text empty, even where the form and count were read
        // before the stream ran out.
        if (!c.taken) {
            EXPECT_EQ(read.length(), 0);
            EXPECT_EQ(read.multiByteString(), nullptr);
        }
    }
}

}  // namespace
}  // namespace DL::testing
