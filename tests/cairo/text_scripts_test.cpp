// Text in every script: characters that the named face lacks come from another installed face
// that has them, in drawing, measuring and outlining alike, whatever face the text names; only
// a character that no face has is the missing glyph.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dl/cairo/cairo_text.h"
#include "dl/contour_set.h"
#include "dl/rendition.h"
#include "dl/text.h"
#include "locale_helpers.h"
#include "text_sheet.h"

namespace DL::testing {
namespace {

// No face has a glyph for this code, which Unicode keeps free of any character.
constexpr unsigned short kNoCharacter = 0xFFFF;

struct Script {
    const char* name;
    std::u16string text;
};

const std::vector<Script>& scripts() {
    static const std::vector<Script> all = {
        {"Chinese", u"中文字体"},
        {"Japanese", u"ひらがなカタカナ漢字"},
        {"Cyrillic", u"Привет мир"},
        {"Greek", u"Ελληνικά γράμματα"},
    };
    return all;
}

// The faces a text may name: one with no CJK glyphs, one of another family and one that is not
// installed at all.
const std::vector<const char*>& named_faces() {
    static const std::vector<const char*> all = {"DejaVu Sans", "Liberation Serif",
                                                 "No Such Face 31"};
    return all;
}

// A character's outline as the context gives it, flattened into points.
struct Outline {
    std::vector<int> contour_sizes;
    std::vector<OL_Point> points;
    float advance = 0.0f;

    bool operator==(const Outline& other) const {
        return contour_sizes == other.contour_sizes && points == other.points;
    }
};

Outline outline_of(OL_Text_Context& context, OL_Rendition& rendition, unsigned short code) {
    Outline outline;
    OL_Character_Metrics metrics{};
    const OL_Ref<const OL_Contour_Set> set = context.character_outline(&rendition, code, metrics);
    outline.advance = metrics.advance;
    if (set) {
        const OL_Contour_Set_Data& data = set->data();
        for (int i = 0; i < data.contour_count(); ++i) {
            outline.contour_sizes.push_back(data.point_count(i));
        }
        outline.points.assign(data.points(), data.points() + data.total_point_count());
    }
    return outline;
}

OL_Rendition rendition_for(const char* face, float height) {
    OL_Rendition rendition;
    rendition.set_text_font(font_named(face), true);
    rendition.set_text_height(height, true);
    return rendition;
}

TEST(TextScriptsTest, EveryCharacterHasARealOutlineWhateverFaceIsNamed) {
    CairoText text(nullptr);
    ::testing::internal::CaptureStderr();  // the face that is not installed is said
    for (const char* face : named_faces()) {
        OL_Rendition rendition = rendition_for(face, 40.0f);
        const Outline missing = outline_of(*text.context(), rendition, kNoCharacter);
        ASSERT_FALSE(missing.points.empty()) << face << ": the missing glyph is a box";
        for (const Script& script : scripts()) {
            SCOPED_TRACE(std::string(face) + ", " + script.name);
            for (const char16_t code : script.text) {
                if (code == u' ') {
                    continue;
                }
                const Outline glyph = outline_of(*text.context(), rendition, code);
                EXPECT_FALSE(glyph.points.empty()) << "U+" << std::hex << int(code);
                EXPECT_FALSE(glyph == missing)
                    << "U+" << std::hex << int(code) << " is the missing glyph; "
                    << "scripts/install-deps.sh installs the CJK face (fonts-droid-fallback)";
                EXPECT_GT(glyph.advance, 0.0f);
            }
        }
    }
    ::testing::internal::GetCapturedStderr();
}

TEST(TextScriptsTest, CjkCharactersAdvanceByAFullEm) {
    CairoText text(nullptr);
    OL_Rendition rendition = rendition_for("DejaVu Sans", 40.0f);
    for (const char16_t code : std::u16string(u"中字ひカ")) {
        SCOPED_TRACE(int(code));
        EXPECT_NEAR(outline_of(*text.context(), rendition, code).advance, 40.0f, 2.0f);
    }
}

// The box is measured with the faces the glyphs are drawn with: the widths are the advances of
// the outlines, and the ink lies within the box.
TEST(TextScriptsTest, MeasuredBoxesHoldTheDrawnInkOfEveryScript) {
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        TextSheet sheet;
        std::unique_ptr<Text> text = sheet.make(script.text, Point2(10, 120), 22.0);
        const std::vector<Point2> box = sheet.box_of(*text);

        OL_Rendition rendition = rendition_for("DejaVu Sans", 22.0f);
        std::vector<unsigned short> units(script.text.begin(), script.text.end());
        std::vector<float> widths(units.size());
        OL_Point corners[4];
        const OL_Advance_Request request{widths.data()};
        sheet.text.context()->measure_unicode_text(&rendition, OL_DCI_Point{0, 0, 0}, units.data(),
                                                   static_cast<int>(units.size()), corners,
                                                   &request);
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(widths[i], outline_of(*sheet.text.context(), rendition, units[i]).advance)
                << "character " << i;
        }

        text->draw_unclipped(sheet.list);
        const std::vector<Point2> ink = sheet.inked();
        ASSERT_GT(ink.size(), 100u);
        for (const Point2& pixel : ink) {
            EXPECT_LE(distance_outside(box, pixel), 1.0) << pixel.x << "," << pixel.y;
        }
    }
}

// Drawn text is not a row of missing-glyph boxes: its picture differs from one of as many
// characters that no face has.
TEST(TextScriptsTest, DrawnTextIsNotMissingGlyphs) {
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        TextSheet drawn;
        drawn.draw(script.text, Point2(10, 120), 22.0);
        TextSheet boxes;
        boxes.draw(std::u16string(script.text.size(), char16_t{kNoCharacter}), Point2(10, 120),
                   22.0);
        const std::vector<Point2> ink = drawn.inked();
        EXPECT_GT(ink.size(), 100u);
        EXPECT_NE(ink, boxes.inked());
    }
}

// A multibyte text is decoded in the current locale before its glyphs are looked for, in a
// double-byte locale as in UTF-8.
TEST(TextScriptsTest, ChineseMultibyteTextDrawsAsItsUnicodeForm) {
    struct Case {
        const char* locale;
        std::string bytes;  // 中文 in the locale's encoding
    };
    const std::u16string unicode = u"中文";
    DL_USE_GBK_LOCALE(gbk_check);
    for (const Case& row :
         {Case{kGbkLocale, "\xD6\xD0\xCE\xC4"}, Case{"C.UTF-8", "\xE4\xB8\xAD\xE6\x96\x87"}}) {
        SCOPED_TRACE(row.locale);
        ScopedLocale locale(row.locale);
        ASSERT_TRUE(locale.ok());
        TextSheet multibyte;
        Text narrow(kTextInk, multibyte.font, Point2(10, 120), row.bytes.c_str(),
                    static_cast<int>(unicode.size()), 30.0, 0.0,
                    Bounds(0, 0, kTextSheetSize - 1, kTextSheetSize - 1), &multibyte.list, false);
        narrow.draw_unclipped(multibyte.list);
        TextSheet wide;
        wide.draw(unicode, Point2(10, 120), 30.0);
        EXPECT_EQ(multibyte.inked(), wide.inked());
        EXPECT_GT(multibyte.inked().size(), 100u);
    }
}

}  // namespace
}  // namespace DL::testing
