// Pictures: the Cairo device painting PNG, SVG and PDF files, read back into pixels, its failures
// named, and world boxes fitted to a picture without stretching.
#include "dl/cairo/picture.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cairo_sheet.h"
#include "dl/cairo/cairo_device.h"
#include "dl/dot.h"
#include "dl/lines.h"
#include "temp_files.h"

namespace DL {
namespace {

using namespace testing;
using cairo::PictureFormat;
namespace fs = std::filesystem;

// A folder of the running test's own, removed afterwards, that names the files in it.
class Folder {
public:
    std::string operator/(const std::string& name) const {
        return (m_folder.path() / name).string();
    }
    // The names of the files in the folder.
    std::vector<std::string> names() const {
        // Directory iteration has no set order, so the result suits comparison with one name or
        // none, which is how the tests use it.
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder.path())) {
            found.push_back(entry.path().filename().string());
        }
        return found;
    }

private:
    TempFolder m_folder;
};

std::string contents(const std::string& path) {
    // Binary mode keeps the carriage return and line feed in the PNG signature as they are. A file
    // that cannot be opened reads as an empty string, which then fails the signature check.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The colour at (x, y) of a PNG file, or 0 when it cannot be read.
OL_RGB32 png_pixel(const std::string& path, int x, int y) {
    const Surface image(cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
    // Cairo reports a failed read through the status of the surface it returns, not through a null
    // pointer, so the status is checked before the size or data is used. Coordinates are expected
    // not to be negative.
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS ||
        x >= cairo_image_surface_get_width(image.get()) ||
        y >= cairo_image_surface_get_height(image.get())) {
        return OL_RGB32{0};
    }
    std::uint32_t word = 0;
    // Rows are a stride apart, which may be more than four bytes times the width. Copying the
    // bytes into a word avoids an unaligned or wrongly typed read.
    std::memcpy(&word,
                cairo_image_surface_get_data(image.get()) +
                    y * cairo_image_surface_get_stride(image.get()) + x * 4,
                sizeof word);
    // Cairo keeps a pixel as one native 32-bit word with red in bits 16 to 23, green in 8 to 15
    // and blue in 0 to 7, so 0xFF102030 gives red 0x10, green 0x20 and blue 0x30 on any byte
    // order.
    return OL_RGB32::from_rgb(static_cast<std::uint8_t>(word >> 16),
                              static_cast<std::uint8_t>(word >> 8),
                              static_cast<std::uint8_t>(word));
}

// The size of a PNG file, or 0 x 0.
std::pair<int, int> png_size(const std::string& path) {
    const Surface image(cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy);
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
        return {0, 0};
    }
    return {cairo_image_surface_get_width(image.get()),
            cairo_image_surface_get_height(image.get())};
}

// Turns a picture file into a PNG of its pixels at one pixel per point, through the programs
// that read SVG and PDF. False when the program is missing or fails.
bool rasterize(PictureFormat format, const std::string& picture, const std::string& png) {
    std::string command;
    switch (format) {
        case PictureFormat::png:
            return fs::copy_file(picture, png, fs::copy_options::overwrite_existing);
        case PictureFormat::svg:
            // The quotes keep a path with spaces in one piece when the shell splits the command.
            command = std::string(DL_RSVG_CONVERT) + " -o '" + png + "' '" + picture + "'";
            break;
        case PictureFormat::pdf:
            // pdftoppm adds the extension itself.
            command = std::string(DL_PDFTOPPM) + " -png -r 72 -singlefile '" + picture + "' '" +
                      png.substr(0, png.size() - 4) + "'";
            break;
    }
    // The programs' own messages are discarded; a zero exit status is the single sign of success.
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

TEST(PictureFormatTest, TheExtensionNamesTheFormatInAnyCase) {
    // The rows that are not known include names where .png belongs to a folder or is followed by a
    // slash: the extension counts only at the end of the last part of the path.
    const struct {
        const char* path;
        bool known;
        PictureFormat format;
    } rows[] = {
        {"town.png", true, PictureFormat::png},   {"dir/Town.PNG", true, PictureFormat::png},
        {"town.svg", true, PictureFormat::svg},   {"town.Pdf", true, PictureFormat::pdf},
        {"town", false, PictureFormat::png},      {"town.jpg", false, PictureFormat::png},
        {"town.png/", false, PictureFormat::png}, {"a.png/b", false, PictureFormat::png},
        {"town.pngx", false, PictureFormat::png}, {"", false, PictureFormat::png},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // Starts as svg so that a png row passes only if the call really writes the format. For an
        // unknown extension the value is left unchecked.
        PictureFormat format = PictureFormat::svg;
        EXPECT_EQ(cairo::picture_format_of(row.path, format), row.known);
        if (row.known) {
            EXPECT_EQ(format, row.format);
        }
    }
}

TEST(PictureFileTest, EachFormatHoldsWhatWasDrawnAtTheSizeAsked) {
    const struct {
        const char* name;
        PictureFormat format;
        const char* signature;
    } rows[] = {
        {"picture.png", PictureFormat::png, "\x89PNG\r\n\x1a\n"},
        {"picture.svg", PictureFormat::svg, "<?xml"},
        {"picture.pdf", PictureFormat::pdf, "%PDF-"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Folder folder;
        const std::string path = folder / row.name;
        {
            CairoDevice device(path, 120, 80, kPaper);
            ASSERT_TRUE(device.ok()) << device.error();
            EXPECT_EQ(device.width(), 120);
            EXPECT_EQ(device.height(), 80);
            // World and screen boxes are equal, so a world unit is a pixel, and the inclusive 0 to
            // 119 by 0 to 79 matches the picture's 120 by 80.
            DisplayList list({.world_bounds = {0, 0, 119, 79},
                              .screen_bounds = {0, 0, 119, 79},
                              .draw_context = device.context()});
            ASSERT_NE(list.add(rectangle_polygon(kInk, 10, 20, 50, 60), {10, 20, 50, 60}), nullptr);
            const Point line[2] = {{70, 40}, {110, 40}};
            ASSERT_NE(list.add(new Polyline(kBlue, 2, line), {70, 40, 110, 40}), nullptr);
            list.draw();
            // Nothing takes the name until the picture is complete.
            EXPECT_FALSE(fs::exists(path));
            // This is where the file gets its name, so a failure to write shows up here and not
            // while drawing.
            ASSERT_TRUE(device.finish()) << device.error();
            EXPECT_TRUE(device.error().empty());
        }
        // Checked after the device is gone and before pixels.png is made, so a temporary file left
        // behind by either finish or the destructor would show up as a second name.
        EXPECT_EQ(folder.names(), std::vector<std::string>{row.name});
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix without scanning the file.
        EXPECT_EQ(contents(path).rfind(row.signature, 0), 0u);

        const std::string png = folder / "pixels.png";
        if (row.format != PictureFormat::png && !rasterize(row.format, path, png)) {
            ADD_FAILURE() << "could not turn " << row.name << " into pixels";
            // Goes on to the next format, so a missing converter fails its own row and leaves the
            // others tested.
            continue;
        }
        const std::string& pixels = row.format == PictureFormat::png ? path : png;
        EXPECT_EQ(png_size(pixels), (std::pair<int, int>{120, 80}));
        // (30, 40) is the centre of the rectangle, well away from edges that the converters may
        // smooth differently. (90, 38) below is two rows off the line and must be clean paper.
        EXPECT_EQ(png_pixel(pixels, 30, 40), kInk);
        EXPECT_EQ(png_pixel(pixels, 5, 5), kPaper);
        EXPECT_EQ(png_pixel(pixels, 90, 40), kBlue);  // a line of weight 0 is a pixel wide
        EXPECT_EQ(png_pixel(pixels, 90, 38), kPaper);
    }
}

TEST(PictureFileTest, AFileThatCannotBeWrittenIsNamedWithTheReason) {
    Folder folder;
    // Each reason has to appear in the error together with the path. The sizes in the words are
    // the row's width by the fixed height of 10, as in 0 x 10.
    const struct {
        const char* name;
        std::string path;
        int width;
        std::vector<const char*> words;
    } rows[] = {
        {"missing folder",
         folder / "missing/picture.png",
         10,
         {"missing/picture.png", "No such file or directory"}},
        {"unknown extension", folder / "picture.jpg", 10, {"picture.jpg", ".png"}},
        {"no width", folder / "picture.svg", 0, {"picture.svg", "0 x 10"}},
        {"too wide", folder / "picture.png", 40000, {"picture.png", "40000 x 10"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CairoDevice device(row.path, row.width, 10, kPaper);
        EXPECT_FALSE(device.ok());
        for (const char* word : row.words) {
            EXPECT_NE(device.error().find(word), std::string::npos) << device.error();
        }
        // Its context can still be drawn through.
        DisplayList list({.draw_context = device.context()});
        ASSERT_NE(list.add(new Dot(kInk, Point(1, 1)), {1, 1, 1, 1}), nullptr);
        list.draw();
        // Drawing in between must not make the device forget that it failed, and no file, partial
        // or whole, may turn up in the folder.
        EXPECT_FALSE(device.finish());
        EXPECT_TRUE(folder.names().empty());
    }
}

TEST(PictureFileTest, AFailedFinishLeavesNoPartialFileAndTheTargetAsItWas) {
    Folder folder;
    const std::string path = folder / "taken.png";
    fs::create_directories(path);  // a folder where the picture should go
    CairoDevice device(path, 10, 10, kPaper);
    // The obstacle is not noticed on construction: the device starts well and meets the folder
    // only when the finished picture has to take its name.
    ASSERT_TRUE(device.ok()) << device.error();
    EXPECT_FALSE(device.finish());
    EXPECT_NE(device.error().find(path), std::string::npos) << device.error();
    EXPECT_FALSE(device.ok());
    EXPECT_FALSE(device.finish());  // a second finish tells the same
    // One name left means that the partial file was removed, and the check below that the folder
    // at the target was not replaced.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken.png"});
    EXPECT_TRUE(fs::is_directory(path));
}

TEST(PictureFileTest, ADeviceThatGoesWithoutFinishCompletesItsPicture) {
    Folder folder;
    const std::string path = folder / "left.png";
    {
        // The ink background is the whole picture: finding it in the file after the scope ends
        // shows that the destructor wrote the picture, since finish is not called.
        CairoDevice device(path, 10, 10, kInk);
        ASSERT_TRUE(device.ok());
    }
    EXPECT_EQ(png_pixel(path, 5, 5), kInk);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"left.png"});
}

TEST(PictureFileTest, AnImageInMemoryHasNothingToFinish) {
    CairoDevice device(10, 10, kPaper);
    EXPECT_TRUE(device.finish());
    EXPECT_TRUE(device.error().empty());
    EXPECT_TRUE(device.ok());
}

TEST(PictureFileTest, VectorPicturesHaveNoPixelsToReadBack) {
    Folder folder;
    // Declared after the folder and so destroyed first, which lets the destructor complete the PDF
    // while its folder still exists.
    CairoDevice device(folder / "picture.pdf", 10, 10, kInk);
    ASSERT_TRUE(device.ok());
    // The background is ink, so a 0 here means that there is nothing to read, not that the page is
    // empty.
    EXPECT_EQ(device.pixel(5, 5), OL_RGB32{0});
    EXPECT_FALSE(device.write_png(folder / "copy.png"));
}

TEST(FitWorldTest, PictureSizeKeepsTheBoxsProportions) {
    // The sizes follow steps between pixels, one fewer than the pixels. For 2000 by 1000 at 1601,
    // 1600 steps across give 800 down, hence 801 pixels. For spans of 999 and 1999 at 101, 100 *
    // 999 / 1999 is about 50 steps, hence 51. A point has no proportions and becomes a square, and
    // no side falls below 1. The whole plane's span does not fit in 32 bits.
    const struct {
        const char* name;
        Bounds world;
        int longest;
        cairo::PictureSize size;
    } rows[] = {
        {"square", {0, 0, 1000, 1000}, 1600, {1600, 1600}},
        {"twice as wide", {0, 0, 2000, 1000}, 1601, {1601, 801}},
        {"twice as high", {-500, -1000, 499, 999}, 101, {51, 101}},
        {"a line across", {0, 5, 1000, 5}, 100, {100, 1}},
        {"a point", {7, 7, 7, 7}, 64, {64, 64}},
        {"the whole plane", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 10, {10, 10}},
        {"no side asked", {0, 0, 10, 10}, 0, {1, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const cairo::PictureSize size = cairo::picture_size_for(row.world, row.longest);
        EXPECT_EQ(size.width, row.size.width);
        EXPECT_EQ(size.height, row.size.height);
    }
}

TEST(FitWorldTest, TheBoxIsWidenedAboutItsCentreToThePicturesProportions) {
    // The axis needing more world units per pixel step sets the scale, and the other grows about
    // its centre. The square in 201 x 101 needs 0.5 across and 1 down, so it becomes 200 wide
    // about 50: -50 to 150. A point takes one unit a step. Near the limit, 100 wide about
    // INT32_MAX - 5 would run past the largest coordinate, so that side is cut there and the other
    // stays at INT32_MAX - 55.
    const struct {
        const char* name;
        Bounds world;
        int width;
        int height;
        Bounds fitted;
    } rows[] = {
        {"already in proportion", {0, 0, 1000, 500}, 1001, 501, {0, 0, 1000, 500}},
        {"a square into a wide picture", {0, 0, 100, 100}, 201, 101, {-50, 0, 150, 100}},
        {"a square into a tall picture", {0, 0, 100, 100}, 101, 201, {0, -50, 100, 150}},
        {"a wide box into a square", {0, 0, 200, 100}, 101, 101, {0, -50, 200, 150}},
        {"a point", {10, 10, 10, 10}, 11, 21, {5, 0, 15, 20}},
        {"near the limit",
         {INT32_MAX - 10, 0, INT32_MAX, 100},
         101,
         101,
         {INT32_MAX - 55, 0, INT32_MAX, 100}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cairo::fit_world(row.world, row.width, row.height), row.fitted);
    }
}

TEST(FitWorldTest, AWorldSquareShowsSquareInAPictureOfOtherProportions) {
    // Regression: a wide box shown in a square picture was stretched to fill it.
    CairoDevice device(100, 60, kPaper);
    DisplayList list({.draw_context = device.context()});
    // 3000 units over 99 steps is about 30 a pixel, so the square of 1000 should be some 33 pixels
    // each way. Stretched to fill the picture, it would be 60 high.
    cairo::show_world(list, {0, 0, 3000, 1000}, 100, 60);
    ASSERT_NE(list.add(rectangle_polygon(kInk, 1000, 0, 2000, 1000), {1000, 0, 2000, 1000}),
              nullptr);
    list.draw();
    int wide = 0;
    int high = 0;
    // Row 30 and column 50 pass through the middle of the square, so the ink counted along them is
    // its width and height. The margin of 1 allows for rounding at the edges.
    for (int x = 0; x < 100; ++x) {
        wide += device.pixel(x, 30) == kInk ? 1 : 0;
    }
    for (int y = 0; y < 60; ++y) {
        high += device.pixel(50, y) == kInk ? 1 : 0;
    }
    EXPECT_NEAR(wide, 33, 1);
    EXPECT_NEAR(high, wide, 1);
}

TEST(FitWorldTest, WithYUpTheLeastWorldYIsTheBottomRow) {
    for (const bool y_up : {false, true}) {
        SCOPED_TRACE(y_up ? "y up" : "y down");
        CairoDevice device(100, 100, kPaper);
        DisplayList list({.draw_context = device.context()});
        cairo::show_world(list, {0, 0, 990, 990}, 100, 100, y_up);
        // Ten units make a pixel, so the strip from 0 to 200 covers about 20 rows at one end of
        // the picture: the top with y down, the bottom with y up.
        ASSERT_NE(list.add(rectangle_polygon(kInk, 0, 0, 990, 200), {0, 0, 990, 200}), nullptr);
        list.draw();
        // Rows 5 and 95 swap roles with the direction, and testing both catches a strip that is in
        // the wrong place as well as one that fills the picture.
        expect_ink(device, {{50, y_up ? 95 : 5}});
        expect_paper(device, {{50, y_up ? 5 : 95}});
    }
}

}  // namespace
}  // namespace DL
