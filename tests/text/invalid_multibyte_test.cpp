// Narrow strings with bytes the locale cannot read, kept in multibyte form: every byte the
// caller gave is kept, an invalid byte counting as one character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dl/encoded_text.h"
#include "dl/stream.h"
#include "locale_helpers.h"

namespace DL::testing {
namespace {

std::string bytes_of(const EncodedText& text) {
    const auto* bytes = reinterpret_cast<const char*>(text.multiByteString());
    return bytes ? std::string(bytes) : std::string();
}

std::vector<unsigned char> payload_of(const EncodedText& text) {
    KvFsMemoryStream stream;
    text.serialize_out(&stream);
    return stream.bytes();
}

struct Row {
    const char* name;
    std::string source;
    int length;
    std::string kept;
};

void check(const Row& row) {
    SCOPED_TRACE(row.name);
    const EncodedText text(row.source.c_str(), row.length, false);
    EXPECT_EQ(text.length(), row.length);
    EXPECT_EQ(bytes_of(text), row.kept);
    EXPECT_EQ(bytes_of(EncodedText(text)), row.kept) << "the copy keeps the same bytes";
    EXPECT_EQ(EncodedText(text) == text, 1);
    // The stream holds one byte per character: here every character is one byte.
    std::vector<unsigned char> expected = {0, static_cast<unsigned char>(row.length), 0, 0, 0};
    expected.insert(expected.end(), row.kept.begin(), row.kept.end());
    EXPECT_EQ(payload_of(text), expected);
}

TEST(InvalidMultibyteSource, EveryByteIsKeptAnInvalidOneAsOneCharacter) {
    // Regression: the string was cut at its first invalid sequence, so "caf\xe9!" kept "caf" and
    // the payload held zeros for the rest.
    ScopedLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.ok());
    const Row rows[] = {
        {"a Latin-1 byte in the middle", "caf\xe9!", 5, "caf\xe9!"},
        {"a lead byte with no trail", "\xc3z", 2, "\xc3z"},
        {"a stray trail byte first",
         "\x9f"
         "ab",
         3,
         "\x9f"
         "ab"},
        {"a length short of the string",
         "a\xff"
         "bc",
         2, "a\xff"},
    };
    for (const Row& row : rows) {
        check(row);
    }
}

TEST(InvalidMultibyteSource, InTheCLocaleBytesAboveAsciiAreKept) {
    ScopedLocale locale("C");
    ASSERT_TRUE(locale.ok());
    check({"UTF-8 bytes the C locale cannot read",
           "Stra\xc3\x9f"
           "e",
           7,
           "Stra\xc3\x9f"
           "e"});
}

}  // namespace
}  // namespace DL::testing
