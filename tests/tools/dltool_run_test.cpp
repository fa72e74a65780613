// dltool run as a user runs it: bad arguments of every kind are refused with a message naming
// them and the right exit status, never a crash, a hang or an unbounded allocation; files that
// cannot be read say why; render, pick and trace do what they say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/list_io.h"
#include "dl/version.h"
#include "exec_words.h"
#include "temp_files.h"

namespace DL {
namespace {

namespace fs = std::filesystem;

// What a run of the tool left behind.
struct ToolRun {
    // A run that the alarm ends is reported as 142, which is 128 plus 14 for SIGALRM on Linux, so
    // a hang or a crash cannot equal the 0, 1 or 2 that the tests expect. The -1 stands for a run
    // that has not been recorded.
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Opened in binary so that PNG and PDF bytes arrive unchanged. A file that cannot be opened gives
// an empty string, which then fails the caller's check of the text or signature.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs dltool with `words`, its output in files, its address space limited so that an attempt
// to allocate without bound fails at once, and an alarm set that ends it if it hangs (the
// alarm outlives exec).
ToolRun run_tool(const std::vector<std::string>& words, const fs::path& folder) {
    // Both names are the same for each run in a folder, so a later run overwrites them. The text
    // is therefore copied into the ToolRun before this function returns, and a test can hold
    // several results at once.
    const std::string out_path = (folder / "out.txt").string();
    const std::string err_path = (folder / "err.txt").string();
    const pid_t child = ::fork();
    if (child == 0) {
        // O_TRUNC empties the file left by the previous run in the same test. Without it a short
        // message would be followed by the tail of a longer older one, and a search could find
        // text this run never printed.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // 2048 << 20 bytes is 2 GiB. The hard limit is set along with the soft one, so an
        // unprivileged process cannot raise it again. It is set in the child alone, which leaves
        // the test program's own memory unlimited by it.
        const rlimit memory{2048ul << 20, 2048ul << 20};
        ::setrlimit(RLIMIT_AS, &memory);
        ::alarm(60);
        // The redirected descriptors and the memory limit belong to the process and outlast exec
        // just as the alarm does, so all of them have to be in place before this call replaces the
        // program.
        testing::exec_words(DLTOOL_PATH, words);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ToolRun run;
    // The two macros are read only for the way the child ended: WEXITSTATUS has a meaning after a
    // normal exit, WTERMSIG after a signal. The output files are read after the wait, when the
    // child can write no more.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = contents(out_path);
    run.err = contents(err_path);
    return run;
}

// A folder of the running test's own with the files the tool is run on: a sample list, a file
// that is no list, a folder and a pipe.
class DltoolRun : public ::testing::Test {
protected:
    // Runs before each test. The names all end in .dl, so what sets these entries apart from a
    // real list is their kind or content and not their suffix.
    void SetUp() override {
        fs::create_directories(m_folder.path() / "folder.dl");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before any tool run can open it.
        std::ofstream(m_folder.path() / "text.dl") << "this is no display list\n";
        ::mkfifo((m_folder.path() / "pipe.dl").c_str(), 0644);
    }

    // Only joins the names and creates nothing, so tests also use it for files that must be
    // missing, before a run or after it.
    std::string path(const std::string& name) const { return (m_folder.path() / name).string(); }

    ToolRun run(const std::vector<std::string>& words) const {
        return run_tool(words, m_folder.path());
    }

    // A sample list of `drawables` drawables, made by the tool.
    std::string sample(int drawables = 2000) {
        // The name is fixed, so a second call in one test writes to the same path. A failed make
        // is reported with EXPECT, since ASSERT cannot be used in a function that returns a value,
        // and the path is returned all the same.
        const std::string file = path("sample.dl");
        const ToolRun made = run({"make", file, std::to_string(drawables)});
        EXPECT_EQ(made.status, 0) << made.err;
        return file;
    }

private:
    testing::TempFolder m_folder;
};

// --- Wrong words ------------------------------------------------------------------------------

TEST_F(DltoolRun, WrongArgumentsAreRefusedWithAMessageNamingThem) {
    // The list is a real one, so that a refusal in the rows below can only come from the words and
    // not from an input that cannot be read.
    const std::string list = sample();
    const std::string out = path("out.png");
    struct Row {
        const char* name;
        std::vector<std::string> words;
        int status;
        std::string message;
    };
    // Each message is searched for inside the error output, so a row may give just the telling
    // part. For "-5" the fragment "not '-5'" is enough to show that the word was quoted back. Rows
    // that write the sentence in full also pin the permitted range.
    const Row rows[] = {
        {"no command", {}, 2, "usage: dltool COMMAND"},
        {"unknown command", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {"make without a file", {"make"}, 2, "usage: dltool make FILE"},
        {"four billion drawables",
         {"make", path("big.dl"), "4000000000"},
         2,
         "the drawable count must be a whole number from 1 to 10000000, not '4000000000'"},
        {"a count with a tail", {"make", path("big.dl"), "12abc"}, 2, "not '12abc'"},
        {"a negative count", {"make", path("big.dl"), "-5"}, 2, "not '-5'"},
        {"no drawables", {"make", path("big.dl"), "0"}, 2, "not '0'"},
        {"a count with a space", {"make", path("big.dl"), " 5"}, 2, "not ' 5'"},
        {"a count past 64 bits",
         {"make", path("big.dl"), "99999999999999999999999"},
         2,
         "not '99999999999999999999999'"},
        {"a demo of four billion", {"demo", "4000000000"}, 2, "the drawable count"},
        {"too many words", {"stats", list, "extra"}, 2, "wrong number of arguments"},
        {"a box with min above max",
         {"render", list, out, "5", "0", "1", "3"},
         2,
         "the box's x0 (5) is above its x1 (1)"},
        {"y0 above y1",
         {"trace", list, "0", "9", "5", "3"},
         2,
         "the box's y0 (9) is above its y1 (3)"},
        {"three corners", {"render", list, out, "0", "0", "10"}, 2, "wrong number of arguments"},
        {"a coordinate in another notation",
         {"render", list, out, "0", "0", "10", "1e3"},
         2,
         "the box's y1 must be a whole number from -2147483648 to 2147483647, not '1e3'"},
        {"a coordinate past 32 bits",
         {"trace", list, "0", "0", "2147483648", "5"},
         2,
         "the box's x1 must be"},
        {"a size of no width",
         {"render", list, out, "--size", "0x10"},
         2,
         "--size must be WIDTHxHEIGHT with each side from 1 to 10000, not '0x10'"},
        {"a size without height", {"render", list, out, "--size", "10x"}, 2, "not '10x'"},
        {"a size of one number", {"render", list, out, "--size=10"}, 2, "not '10'"},
        {"a size too large", {"render", list, out, "--size", "100000x10"}, 2, "not '100000x10'"},
        {"too many workers",
         {"render", list, out, "--workers", "9"},
         2,
         "--workers must be a whole number from 0 to 4, not '9'"},
        {"negative workers", {"render", list, out, "--workers", "-1"}, 2, "not '-1'"},
        {"an unknown option",
         {"render", list, out, "--colour", "red"},
         2,
         "unknown option '--colour'"},
        {"an option without its value", {"render", list, out, "--size"}, 2, "--size needs a value"},
        {"an option twice",
         {"render", list, out, "--size", "10x10", "--size", "20x20"},
         2,
         "--size is given twice"},
        {"an option of another command",
         {"stats", list, "--size", "10x10"},
         2,
         "unknown option '--size'"},
        {"a picture of no known format",
         {"render", list, path("out.jpg")},
         2,
         "ends in none of .png, .svg and .pdf"},
        {"a pick without Y", {"pick", list, "5"}, 2, "wrong number of arguments"},
        {"a negative pixel", {"pick", list, "-1", "5"}, 2, "X must be a whole number"},
        {"a pixel outside the picture",
         {"pick", list, "5", "50", "--size", "20x20"},
         2,
         "the pixel (5, 50) lies outside the 20 x 20 picture"},
        {"too much tolerance",
         {"pick", list, "5", "5", "--tolerance", "300"},
         2,
         "--tolerance must be a whole number from 0 to 256"},
    };
    // One sample serves all the rows, since none of these runs should get as far as changing a
    // file. The trace adds the row's name to a failure, which would otherwise point at the same
    // two lines for each row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ToolRun result = run(row.words);
        EXPECT_EQ(result.status, row.status) << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    // Checked once after the loop. The bad counts were all given with big.dl, so its presence
    // would mean that the tool had begun to write before it had judged its words. The same goes
    // for out.png and the refused render rows.
    EXPECT_FALSE(fs::exists(path("big.dl")));
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(DltoolRun, FilesThatCannotBeReadSayWhy) {
    struct Row {
        const char* name;
        std::string file;
        std::string message;
    };
    // The message is the path followed by the reason, so each row proves both that the right file
    // is named and that the causes are told apart. Opening a pipe that has no writer would
    // normally block, and the alarm would then turn the expected 1 into 142.
    const Row rows[] = {
        {"missing", path("missing.dl"), path("missing.dl") + ": no such file"},
        {"a directory", path("folder.dl"), path("folder.dl") + ": is a directory"},
        {"not a list", path("text.dl"), path("text.dl") + ": not a display list"},
        {"a pipe, which must not be waited on", path("pipe.dl"),
         path("pipe.dl") + ": is not a regular file"},
    };
    // A command of one word gets the file appended. A longer one holds "{}" at index 1 as the
    // place for it, because further words must follow the file. Four files and five commands make
    // twenty runs.
    const std::vector<std::vector<std::string>> commands = {{"stats"},
                                                            {"dump"},
                                                            {"trace"},
                                                            {"render", "{}", path("out.png")},
                                                            {"pick", "{}", "1", "1"}};
    for (const Row& row : rows) {
        // Taken by value because the file name is put into the words below. With a reference the
        // first row would alter the commands, and the later rows would run with its file still in
        // them.
        for (std::vector<std::string> words : commands) {
            SCOPED_TRACE(std::string(row.name) + ", " + words.front());
            if (words.size() == 1) {
                words.push_back(row.file);
            } else {
                words[1] = row.file;
            }
            const ToolRun result = run(words);
            // Status 1 is for a well-formed command that could not be carried out. Status 2, used
            // for wrong words in the test above, would here mean that the file name had been
            // mistaken for a bad argument.
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        }
    }
}

// --- What the commands do ---------------------------------------------------------------------

TEST_F(DltoolRun, AFailedPictureWriteNamesThePathAndTheReasonAndClaimsNothing) {
    // Regression: "Painted ... into /nonexistent/dir/x.png" came before the failure.
    const ToolRun result = run({"render", sample(), "/nonexistent/dir/x.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot write /nonexistent/dir/x.png: No such file or directory"),
              std::string::npos)
        << result.err;
    // Checks standard output apart from the error text: a failed run must not leave a success line
    // for a script that reads only this stream.
    EXPECT_EQ(result.out.find("Painted"), std::string::npos) << result.out;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Cairo reports a failed read through a surface in an error state and not through a null pointer,
// so callers have to check the status or the size. The deleter releases such a surface too.
Surface read_png(const std::string& file) {
    return Surface(cairo_image_surface_create_from_png(file.c_str()), &cairo_surface_destroy);
}

TEST_F(DltoolRun, RenderWritesEachFormatAtTheSizeAsked) {
    const std::string list = sample();
    struct Row {
        const char* name;
        std::vector<std::string> options;
        std::string file;
        const char* signature;
        int width;
        int height;
    };
    // A width of 0 marks the vector formats, whose size is not checked here. The upper case suffix
    // of e.PDF shows that the letter case of the suffix does not matter. The boxes have the same
    // shape as the pictures they are drawn into: 200000 by 100000 goes with 400 by 200.
    const Row rows[] = {
        {"PNG of a square box at the default size",
         {"0", "0", "100000", "100000"},
         "a.png",
         "\x89PNG",
         1600,
         1600},
        {"PNG of the size asked", {"--size", "300x200"}, "b.png", "\x89PNG", 300, 200},
        {"PNG of a box, twice as wide as high",
         {"0", "0", "200000", "100000", "--size=400x200", "--workers", "2"},
         "c.png",
         "\x89PNG",
         400,
         200},
        {"SVG", {"--size", "120x90"}, "d.svg", "<?xml", 0, 0},
        {"PDF", {"--size", "120x90"}, "e.PDF", "%PDF-", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> words{"render", list, path(row.file)};
        // The row's options follow the output file, and a box has to come first among them because
        // its four numbers are told by their position.
        words.insert(words.end(), row.options.begin(), row.options.end());
        const ToolRun result = run(words);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("Painted"), std::string::npos);
        // rfind with position 0 can match only at the very start, so this asks whether the file
        // begins with the signature. A plain find would also accept the bytes further in.
        EXPECT_EQ(contents(path(row.file)).rfind(row.signature, 0), 0u);
        if (row.width > 0) {
            const Surface image = read_png(path(row.file));
            EXPECT_EQ(cairo_image_surface_get_width(image.get()), row.width);
            EXPECT_EQ(cairo_image_surface_get_height(image.get()), row.height);
        }
    }
}

// A list file of known drawables: a dark square in the middle of a wide strip of dots, so that
// the list's extents differ from any world box the tool would pick by itself.
std::string write_known_list(const std::string& file) {
    DisplayList list;
    // The corners run in a zigzag and not round the outline, so that each three in a row make one
    // of the two triangles that together cover the square.
    const Point square[4] = {{4000, 1000}, {6000, 1000}, {4000, 3000}, {6000, 3000}};
    list.add(new Polytriangle(OL_RGB32::from_rgb(20, 20, 20), 4, square), {4000, 1000, 6000, 3000});
    // The two dots alone set the extents, (0, 0) to (10000, 4000), as the square lies within them.
    // The margin is then 2% of 10000, which is 200 on each side.
    list.add(new Dot(OL_RGB32::from_rgb(200, 0, 0), {0, 0}), {0, 0, 0, 0});
    list.add(new Dot(OL_RGB32::from_rgb(200, 0, 0), {10000, 4000}), {10000, 4000, 10000, 4000});
    EXPECT_TRUE(write_list_to_file(list, file));
    return file;
}

// The list's extents with a margin of 2% of their longer side, as an imported drawing's; fitted
// to the picture's shape.
TEST_F(DltoolRun, WithoutABoxRenderShowsTheListsOwnExtents) {
    const std::string list = write_known_list(path("known.dl"));
    // 101 by 41 pixels have 100 by 40 steps between their centres, a shape of 2.5 to 1. With the
    // margin the extents are 10400 by 4400, so the width grows to 4400 * 2.5 = 11000, from -500 to
    // 10500. One step is then 110 units both ways.
    const ToolRun result = run({"render", list, path("known.png"), "--size", "101x41"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Painted (-500, -200)-(10500, 4200)"), std::string::npos)
        << result.out;
    const Surface image = read_png(path("known.png"));
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    // Rows are found by the stride, since Cairo may pad them. The word is copied out with memcpy
    // to avoid reading the byte buffer through a pointer of another type. The top byte is masked
    // off because it holds alpha or nothing defined, depending on the format.
    const auto at = [&](int x, int y) {
        std::uint32_t word = 0;
        std::memcpy(&word,
                    cairo_image_surface_get_data(image.get()) +
                        y * cairo_image_surface_get_stride(image.get()) + x * 4,
                    sizeof word);
        return word & 0xFFFFFFu;
    };
    // Pixel (50, 20) is -500 + 50 * 110 = 5000 and -200 + 20 * 110 = 2000, the square's centre.
    // Its colour 20, 20, 20 is 0x14 in each byte.
    EXPECT_EQ(at(50, 20), 0x141414u);  // the square, in the middle
    // The dot at (0, 0) lies 500 / 110 = 4.5 steps across and 200 / 110 = 1.8 down, which gives
    // pixel (5, 2). The other one comes to 95.5 and 38.2, pixel (95, 38). Red 200 is 0xC8.
    EXPECT_EQ(at(5, 2), 0xC80000u);    // the dots, in the corners of the extents
    EXPECT_EQ(at(95, 38), 0xC80000u);
    EXPECT_NE(at(0, 0), 0xC80000u) << "the margin";
}

// An IMAGE whose PNG lies beside the drawing is painted with its lower left corner at the
// entity's insertion point, its first row on top: a drawing 40 mm square at 10 pixels a
// millimetre (416 pixels with the 2% margin) and a PNG of red over blue written here.
TEST_F(DltoolRun, AnImportedImageIsPaintedFromItsInsertionPointUpright) {
    constexpr int kSide = 8;
    {
        const Surface png(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide),
                          &cairo_surface_destroy);
        cairo_t* cr = cairo_create(png.get());
        cairo_set_source_rgb(cr, 1, 0, 0);
        // Cairo's y grows downwards, so red fills rows 0 to 3 and blue rows 4 to 7. Two different
        // halves are needed to notice an image painted upside down.
        cairo_rectangle(cr, 0, 0, kSide, kSide / 2);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, 0, kSide / 2, kSide, kSide / 2);
        cairo_fill(cr);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(png.get(), path("red-blue.png").c_str()),
                  CAIRO_STATUS_SUCCESS);
    }
    // DXF text is a sequence of pairs, a group code on one line and its value on the next. Leaving
    // out either line would shift the meaning of all that follows.
    const auto group = [](int code, const std::string& value) {
        return std::to_string(code) + "\n" + value + "\n";
    };
    std::string text = group(0, "SECTION") + group(2, "HEADER") + group(9, "$INSUNITS") +
                       group(70, "4") + group(0, "ENDSEC") + group(0, "SECTION") +
                       group(2, "ENTITIES");
    // The line runs from corner to corner and so fixes the extents at 40 by 40. The image covers
    // only 10 to 14 each way and does not widen them.
    text += group(0, "LINE") + group(8, "0") + group(10, "0") + group(20, "0") + group(11, "40") +
            group(21, "40");
    // At (10, 10), a pixel 0.5 mm across, 8 by 8 pixels.
    text += group(0, "IMAGE") + group(8, "0") + group(10, "10") + group(20, "10") +
            group(11, "0.5") + group(21, "0") + group(12, "0") + group(22, "0.5") +
            group(13, std::to_string(kSide)) + group(23, std::to_string(kSide)) + group(340, "AB");
    // The image entity points to this definition by the handle AB, given there under code 340 and
    // here under code 5. The file name has no folder, so it has to be looked up beside the
    // drawing.
    text += group(0, "ENDSEC") + group(0, "SECTION") + group(2, "OBJECTS") + group(0, "IMAGEDEF") +
            group(5, "AB") + group(1, "red-blue.png") + group(0, "ENDSEC") + group(0, "EOF");
    std::ofstream(path("part.dxf")) << text;
    const ToolRun result = run({"render", path("part.dxf"), path("part.png"), "--size", "416x416"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The two entities are the line and the image. A smaller number drawn means that the image was
    // left out, and there would be no colours to measure below.
    if (result.out.find("2 drawn") == std::string::npos) {
        GTEST_SKIP() << "PNG files are not read in this build: " << result.out;
    }
    const Surface image = read_png(path("part.png"));
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    // The box of each colour's pixels.
    struct Box {
        // The box starts inside out, with minima beyond the 416 pixels and maxima below 0, so the
        // first pixel found sets all four sides. An x1 still at -1 afterwards says that no pixel
        // had the colour.
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    };
    Box red;
    Box blue;
    const unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < 416; ++y) {
        for (int x = 0; x < 416; ++x) {
            std::uint32_t word = 0;
            std::memcpy(&word, data + y * stride + x * 4, sizeof word);
            // Only the pure colours count. Pixels blended with their surroundings at an edge match
            // neither, which is one reason why the positions below are given some room.
            Box* box = (word & 0xFFFFFFu) == 0xFF0000u   ? &red
                       : (word & 0xFFFFFFu) == 0x0000FFu ? &blue
                                                         : nullptr;
            if (box) {
                box->x0 = std::min(box->x0, x);
                box->y0 = std::min(box->y0, y);
                box->x1 = std::max(box->x1, x);
                box->y1 = std::max(box->y1, y);
            }
        }
    }
    ASSERT_GE(red.x1, 0) << "no red painted";
    ASSERT_GE(blue.x1, 0) << "no blue painted";
    // (10, 10) mm lies at pixel (108, 307): the image's lower left corner.
    EXPECT_NEAR(blue.x0, 108, 2);
    EXPECT_NEAR(blue.y1, 307, 2);
    EXPECT_EQ(red.x0, blue.x0);
    EXPECT_LT(red.y1, blue.y0) << "the first row on top";
}

TEST_F(DltoolRun, PickPrintsTheDumpLineOfTheDrawableUnderAPixel) {
    const std::string list = write_known_list(path("known.dl"));
    struct Row {
        const char* name;
        std::vector<std::string> words;
        int status;
        std::string line;
    };
    // The view is the one worked out for the render test, 110 units a pixel. (97, 39) is 2 across
    // and 1 down from the dot's pixel, within 3. (20, 20) is at x 1700, left of the square's 4000.
    // The last row's box has one unit to a pixel, so (5, 5) is (4005, 1005), inside the square.
    const Row rows[] = {
        {"the square", {"50", "20", "--size", "101x41"}, 0, "Polytriangle: "},
        {"a corner dot", {"95", "38", "--size", "101x41"}, 0, "Dot: "},
        {"near the dot, within tolerance",
         {"97", "39", "--size", "101x41", "--tolerance", "3"},
         0,
         "Dot: "},
        {"beside the square", {"20", "20", "--size", "101x41"}, 1, "nothing at (20, 20)"},
        {"in a box of the world",
         {"5", "5", "4000", "1000", "4010", "1010", "--size", "11x11"},
         0,
         "Polytriangle: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> words{"pick", list};
        words.insert(words.end(), row.words.begin(), row.words.end());
        const ToolRun result = run(words);
        EXPECT_EQ(result.status, row.status) << result.err;
        // The line must open the output, and this holds for "nothing at" too: finding nothing is
        // an answer on standard output, told apart from a hit by status 1.
        EXPECT_EQ(result.out.rfind(row.line, 0), 0u) << result.out;
    }
}

TEST_F(DltoolRun, TracePrintsColoursAsRedGreenBlue) {
    // Regression: colours printed in the word's byte order, so a tan house read as light blue.
    const ToolRun result = run({"trace", sample(), "0", "0", "100000", "100000"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("draw_dc_polytriangle"), std::string::npos) << result.out;
    // c8b496 is red 200, green 180, blue 150. The next check looks for the same three bytes in
    // reverse, so that a mixture of both orders fails as well.
    EXPECT_NE(result.out.find("color=#c8b496"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("color=#96b4c8"), std::string::npos);
}

TEST_F(DltoolRun, TheReadmesTraceExamplePrintsCalls) {
    // The README runs this very command on the town it makes.
    const std::string town = path("town.dl");
    // ASSERT stops here if the town could not be made, as the trace would then only report a
    // missing file.
    ASSERT_EQ(run({"make", town, "50000"}).status, 0);
    const ToolRun result = run({"trace", town, "0", "0", "50000", "50000"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("draw_dc_"), std::string::npos) << result.err;
}

TEST_F(DltoolRun, StatsAndDumpDescribeTheFileTheToolMade) {
    const std::string list = sample(500);
    const ToolRun stats = run({"stats", list});
    ASSERT_EQ(stats.status, 0) << stats.err;
    // The leading space keeps a larger number such as 1500 from matching. The commas around the
    // count in the dump check below do the same.
    EXPECT_NE(stats.out.find(" 500 drawables"), std::string::npos) << stats.out;
    EXPECT_NE(stats.out.find("Tree rules: all hold"), std::string::npos) << stats.out;
    const ToolRun dump = run({"dump", list});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find(", 500 drawables,"), std::string::npos) << dump.out;
}

TEST_F(DltoolRun, HelpListsEveryCommandOnStandardOutput) {
    const ToolRun result = run({"help"});
    EXPECT_EQ(result.status, 0);
    for (const char* command : {"demo", "make", "render", "pick", "stats", "dump", "trace"}) {
        // A command counts as listed only with two spaces before it and one after, so its name
        // inside a sentence or a longer word does not pass.
        EXPECT_NE(result.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    }
}

TEST_F(DltoolRun, VersionIsTheLibrarysOwn) {
    const ToolRun result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    // The whole output is compared, so an extra line or a missing newline fails. DL_VERSION comes
    // from the library's header, and the expected text needs no change when the version does.
    EXPECT_EQ(result.out, std::string("dltool ") + DL_VERSION + "\n");
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace DL
