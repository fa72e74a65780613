// The text context's fast paths against its exact drawing: texts too small to read greeked as
// bars where their glyphs would ink, glyphs cached per font, character and size without
// changing what is drawn or measured, and one context shared by several drawing threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "dl/cairo/cairo_device.h"
#include "dl/cairo/cairo_text.h"
#include "dl/rendition.h"
#include "dl/text.h"
#include "text_sheet.h"

namespace DL::testing {
namespace {

constexpr double kPi = std::numbers::pi;
const std::vector<std::u16string> kLabels = {u"Mill Road 12", u"Station Street", u"37",
                                             u"Church Lane 4", u"Oak Avenue 118"};

// Labels in rows across the sheet, as a town seen whole shows them.
void draw_labels(TextSheet& sheet, double height, double rotation) {
    const double step = std::max(4.0 * height, 6.0);
    std::size_t next = 0;
    for (double y = 20; y < kTextSheetSize - 20; y += step) {
        for (double x = 10; x < kTextSheetSize - 40; x += 16.0 * height + 6) {
            sheet.draw(kLabels[next++ % kLabels.size()], Point2(x, y), height, rotation);
        }
    }
}

TEST(TextGreekingTest, SettingsHaveFastDefaultsAnExactFormAndRefuseNonsense) {
    const TextSettings defaults;
    EXPECT_EQ(defaults.greeking_height, 2.0);
    EXPECT_TRUE(defaults.cache_glyphs);
    EXPECT_EQ(TextSettings::exact().greeking_height, 0.0);
    EXPECT_FALSE(TextSettings::exact().cache_glyphs);

    CairoText text(nullptr);
    EXPECT_EQ(text.settings().greeking_height, 2.0);
    struct Case {
        double asked;
        double kept;
    };
    for (const Case row : {Case{7.5, 7.5}, Case{0.0, 0.0}, Case{-3.0, 0.0},
                           Case{std::numeric_limits<double>::quiet_NaN(), 0.0}}) {
        SCOPED_TRACE(row.asked);
        text.set_settings(TextSettings{row.asked, false});
        EXPECT_EQ(text.settings().greeking_height, row.kept);
        EXPECT_FALSE(text.settings().cache_glyphs);
    }
}

// Of the pixels either picture inks, at least 98 % have ink in the other within a pixel, and
// both lay about as much ink.
TEST(TextGreekingTest, GreekedTextInksWhereItsGlyphsWould) {
    struct Case {
        double height;
        double rotation;
    };
    for (const Case row : {Case{1.9, 0.0}, Case{1.2, 0.0}, Case{0.7, 0.0}, Case{1.5, 0.4},
                           Case{1.5, kPi / 2}, Case{1.9, -2.5}}) {
        SCOPED_TRACE(::testing::Message()
                     << "height " << row.height << ", turned " << row.rotation);
        TextSheet exact(TextSettings::exact());
        draw_labels(exact, row.height, row.rotation);
        TextSheet fast;
        draw_labels(fast, row.height, row.rotation);
        EXPECT_NE(fast.inked(), std::vector<Point2>()) << "the bars ink";
        EXPECT_GE(ink_found_near(fast, exact), 0.98);
        EXPECT_GE(ink_found_near(exact, fast), 0.98);
        EXPECT_NEAR(fast.darkness() / exact.darkness(), 1.0, 0.25);
    }
}

// The largest difference of one channel between two pictures of the same size.
int largest_difference(const TextSheet& a, const TextSheet& b) {
    int largest = 0;
    for (int y = 0; y < a.device.height(); ++y) {
        for (int x = 0; x < a.device.width(); ++x) {
            const OL_RGB32 p = a.device.pixel(x, y);
            const OL_RGB32 q = b.device.pixel(x, y);
            largest = std::max({largest, std::abs(p.red() - q.red()),
                                std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
        }
    }
    return largest;
}

// The bars of greeked text, set into the image by their coverage, are the bars Cairo fills
// on an exact device, within Cairo's own sampling of a pixel and the blending of two words
// that share one (a few levels of colour); bars too long for a box of ink
// go through Cairo.
TEST(TextGreekingTest, BarsSetIntoTheImageAreTheBarsCairoFills) {
    struct Case {
        double height;
        double rotation;
        double spread;  // between labels, in heights
    };
    for (const Case row : {Case{1.9, 0.0, 16.0}, Case{0.6, 0.0, 16.0}, Case{1.5, 0.5, 16.0},
                           Case{1.2, kPi / 2, 16.0}, Case{1.9, -2.5, 16.0}, Case{1.9, 0.3, 40.0}}) {
        SCOPED_TRACE(::testing::Message()
                     << "height " << row.height << ", turned " << row.rotation);
        TextSheet through_cairo;
        through_cairo.device.set_exact(true);
        TextSheet set_directly;
        for (TextSheet* sheet : {&through_cairo, &set_directly}) {
            const std::u16string long_label = u"Mill Road 12 Station Street Oak Avenue 118";
            for (double y = 20; y < kTextSheetSize - 20; y += 7.0) {
                sheet->draw(row.spread > 20.0 ? long_label : u"Church Lane 4", Point2(8, y),
                            row.height, row.rotation);
            }
        }
        ASSERT_FALSE(set_directly.inked().empty());
        EXPECT_GE(ink_found_near(set_directly, through_cairo), 0.99);
        EXPECT_GE(ink_found_near(through_cairo, set_directly), 0.99);
        EXPECT_LE(largest_difference(set_directly, through_cairo), 16);
        EXPECT_NEAR(set_directly.darkness() / through_cairo.darkness(), 1.0, 0.03);
    }
}

// Bars set directly keep to the clip rectangle as Cairo's fills do.
TEST(TextGreekingTest, BarsSetIntoTheImageKeepToTheClipRectangle) {
    TextSheet sheet;
    sheet.list.rendition()->set_clip_rectangle({0, 39, 0, kTextSheetSize - 1}, true);
    for (double y = 20; y < 60; y += 6.0) {
        sheet.make("Mill Road 12", Point2(10, y), 1.8)->draw_clipped(sheet.list);
    }
    const std::vector<Point2> ink = sheet.inked();
    ASSERT_FALSE(ink.empty());
    for (const Point2& pixel : ink) {
        EXPECT_LE(pixel.x, 39.0);
    }
}

// The threshold is a height: texts under it are greeked, the rest outlined as the exact
// context outlines them.
TEST(TextGreekingTest, OnlyTextsUnderTheGreekingHeightAreGreeked) {
    struct Case {
        double greeking_height;
        double text_height;
        bool greeked;
    };
    for (const Case row : {Case{2.0, 1.99, true}, Case{2.0, 2.0, false}, Case{10.0, 8.0, true},
                           Case{10.0, 12.0, false}, Case{0.0, 0.5, false}}) {
        SCOPED_TRACE(::testing::Message() << row.text_height << " under " << row.greeking_height);
        TextSheet exact(TextSettings::exact());
        exact.draw(u"Mill Road 12", Point2(20, 120), row.text_height);
        TextSheet greeking(TextSettings{row.greeking_height, false});
        greeking.draw(u"Mill Road 12", Point2(20, 120), row.text_height);
        EXPECT_EQ(greeking.picture() != exact.picture(), row.greeked);
    }
}

TEST(TextGreekingTest, GreekedBarsStayInTheMeasuredBoxAndSpacesInkNothing) {
    for (const double rotation : {0.0, 0.6, -kPi / 2}) {
        SCOPED_TRACE(rotation);
        TextSheet sheet(TextSettings{40.0, true});
        std::unique_ptr<Text> text = sheet.make("Mill Road  12", Point2(60, 120), 30.0, rotation);
        const std::vector<Point2> box = sheet.box_of(*text);
        text->draw_unclipped(sheet.list);
        const std::vector<Point2> ink = sheet.inked();
        ASSERT_GT(ink.size(), 50u);
        for (const Point2& pixel : ink) {
            EXPECT_LE(distance_outside(box, pixel), 1.0) << pixel.x << "," << pixel.y;
        }
    }
    TextSheet spaces(TextSettings{40.0, true});
    spaces.draw(u"    ", Point2(60, 120), 30.0);
    EXPECT_TRUE(spaces.inked().empty());
}

// A greeked text is drawn the same from the cache as loaded afresh.
TEST(TextGreekingTest, GreekedTextIsTheSameWithOrWithoutTheCache) {
    TextSheet cached(TextSettings{2.0, true});
    draw_labels(cached, 1.5, 0.3);
    draw_labels(cached, 1.5, 0.3);
    TextSheet afresh(TextSettings{2.0, false});
    draw_labels(afresh, 1.5, 0.3);
    draw_labels(afresh, 1.5, 0.3);
    EXPECT_EQ(cached.inked(), afresh.inked());
    EXPECT_EQ(cached.darkness(), afresh.darkness());
}

// Outlines are cached at their very size: a text drawn from the cache, at any size and turn,
// is the picture the exact context draws.
TEST(TextGreekingTest, CachedOutlinesDrawAsTheExactOnes) {
    for (const double height : {3.0, 9.5, 24.0, 61.0, 150.0}) {
        for (const double rotation : {0.0, 0.7}) {
            SCOPED_TRACE(::testing::Message() << "height " << height << ", turned " << rotation);
            TextSheet exact(TextSettings::exact());
            TextSheet cached(TextSettings{0.0, true});
            for (TextSheet* sheet : {&exact, &cached}) {
                sheet->draw(u"Sg&8", Point2(10, 170), height, rotation);
                sheet->draw(u"Sg&8", Point2(10, 60), height, rotation);  // from the cache
            }
            EXPECT_EQ(cached.picture(), exact.picture());
        }
    }
}

// One context keeps glyphs of several fonts and sizes apart: each picture is the one a fresh
// context draws.
TEST(TextGreekingTest, TheCacheKeepsFontsAndSizesApart) {
    struct Drawn {
        const char* face;
        double height;
        Point2 at;
    };
    const std::vector<Drawn> texts = {{"DejaVu Sans", 20.0, Point2(10, 40)},
                                      {"Liberation Serif", 20.0, Point2(10, 80)},
                                      {"DejaVu Sans", 23.0, Point2(10, 120)},
                                      {"DejaVu Sans", 40.0, Point2(10, 180)},
                                      {"DejaVu Sans", 20.0, Point2(10, 220)}};
    TextSheet shared;
    for (const Drawn& drawn : texts) {
        shared.font = font_named(drawn.face);
        shared.draw(u"Sage 8", drawn.at, drawn.height);
    }
    TextSheet fresh;
    for (auto drawn = texts.rbegin(); drawn != texts.rend(); ++drawn) {
        TextSheet alone;
        alone.font = font_named(drawn->face);
        alone.draw(u"Sage 8", drawn->at, drawn->height);
        fresh.font = alone.font;
        fresh.draw(u"Sage 8", drawn->at, drawn->height);
        for (const Point2& pixel : alone.inked()) {
            ASSERT_EQ(shared.device.pixel(static_cast<int>(pixel.x), static_cast<int>(pixel.y)),
                      alone.device.pixel(static_cast<int>(pixel.x), static_cast<int>(pixel.y)))
                << drawn->face << " at " << drawn->height;
        }
    }
    EXPECT_EQ(shared.inked(), fresh.inked());
}

// Widths come from the same advances however the text is drawn, cached or not, greeked or not.
TEST(TextGreekingTest, MeasuresAreTheSameUnderEverySetting) {
    const std::vector<unsigned short> units = {'W', 'a', 'y', ' ', '7', 0x4E2D, 0x03A9};
    std::vector<std::vector<float>> widths;
    std::vector<std::vector<float>> corners;
    for (const TextSettings settings : {TextSettings::exact(), TextSettings(),
                                        TextSettings{50.0, true}, TextSettings{50.0, false}}) {
        CairoText text(nullptr, settings);
        for (const float height : {1.5f, 30.0f}) {
            OL_Rendition rendition;
            rendition.set_text_font(font_named("DejaVu Sans"), true);
            rendition.set_text_height(height, true);
            rendition.set_text_rotation(0.3f, true);
            std::vector<float> measured(units.size());
            OL_Point box[4];
            const OL_Advance_Request request{measured.data()};
            // Twice: the second is served by the cache where there is one.
            for (int pass = 0; pass < 2; ++pass) {
                text.context()->measure_unicode_text(&rendition, OL_DCI_Point{5, 7, 0},
                                                     units.data(), static_cast<int>(units.size()),
                                                     box, &request);
            }
            widths.push_back(measured);
            corners.push_back({box[1].x, box[1].y, box[2].x, box[2].y});
        }
    }
    for (std::size_t i = 2; i < widths.size(); ++i) {
        EXPECT_EQ(widths[i], widths[i % 2]) << "setting " << i / 2;
        EXPECT_EQ(corners[i], corners[i % 2]) << "setting " << i / 2;
    }
}

constexpr int kRows = 22;

// Row `row` of a picture of greeked and outlined labels, drawn through `list`; rows do not
// overlap, so that the order they are painted in does not matter.
void draw_row(DisplayList& list, OL_Font& font, int row) {
    const double height = row % 3 == 0 ? 1.5 : 4.0 + row % 4;
    const std::u16string& label = kLabels[static_cast<std::size_t>(row) % kLabels.size()];
    std::vector<unsigned short> units(label.begin(), label.end());
    Text text(kTextInk, font, Point2(4, 10 + row * 10), units.data(),
              static_cast<int>(units.size()), height, row % 2 ? 0.0 : 0.05,
              Bounds(0, 0, kTextSheetSize - 1, kTextSheetSize - 1), &list, true);
    text.draw_unclipped(list);
}

// Several threads drawing through one context, its cache filling as they go, paint what one
// thread paints.
TEST(TextGreekingTest, ThreadsSharingOneContextDrawWhatOneThreadDraws) {
    constexpr int kThreads = 4;
    TextSheet alone;
    for (int row = 0; row < kRows; ++row) {
        draw_row(alone.list, alone.font, row);
    }
    TextSheet shared;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&shared, i] {
            // Each thread its own list over the same device and context.
            DisplayList list(
                DisplayListSetup{.world_bounds = {0, 0, kTextSheetSize - 1, kTextSheetSize - 1},
                                 .screen_bounds = {0, 0, kTextSheetSize - 1, kTextSheetSize - 1},
                                 .draw_context = shared.device.context(),
                                 .text_context = shared.text.context()});
            for (int row = i; row < kRows; row += kThreads) {
                draw_row(list, shared.font, row);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(shared.inked(), alone.inked());
    EXPECT_EQ(shared.darkness(), alone.darkness());
}

// The bands of one picture, each drawn on its own thread through a device and a text context
// of its own that share one context's glyphs, paint what one context paints alone, whichever
// band loads a glyph first.
TEST(TextGreekingTest, BandContextsSharingOneCacheDrawWhatOneContextDraws) {
    constexpr int kBands = 4;
    TextSheet alone;
    for (int row = 0; row < kRows; ++row) {
        draw_row(alone.list, alone.font, row);
    }
    TextSheet banded;
    std::vector<std::thread> threads;
    for (int band = 0; band < kBands; ++band) {
        threads.emplace_back([&banded, band] {
            const int first_row = kTextSheetSize * band / kBands;
            CairoDevice rows(banded.device, first_row,
                             kTextSheetSize * (band + 1) / kBands - first_row);
            CairoText fonts(&rows, banded.text);
            DisplayList list(
                DisplayListSetup{.world_bounds = {0, 0, kTextSheetSize - 1, kTextSheetSize - 1},
                                 .screen_bounds = {0, 0, kTextSheetSize - 1, kTextSheetSize - 1},
                                 .draw_context = rows.context(),
                                 .text_context = fonts.context()});
            for (int row = 0; row < kRows; ++row) {
                draw_row(list, banded.font, row);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(banded.picture(), alone.picture());
}

// Contexts that share one another's glyphs share their settings too, and the shared part
// lives as long as any of them.
TEST(TextGreekingTest, SharingContextsKeepOneSettingAndOutliveOneAnother) {
    TextSheet exact(TextSettings::exact());
    exact.draw(u"Mill Road 12", Point2(20, 120), 1.5);
    TextSheet sheet;
    auto owner = std::make_unique<CairoText>(nullptr, TextSettings());
    CairoText sharing(&sheet.device, *owner);
    owner->set_settings(TextSettings::exact());
    EXPECT_EQ(sharing.settings().greeking_height, 0.0);
    owner.reset();
    sheet.list.set_text_context(sharing.context());
    sheet.draw(u"Mill Road 12", Point2(20, 120), 1.5);
    EXPECT_EQ(sheet.picture(), exact.picture());
}

}  // namespace
}  // namespace DL::testing
