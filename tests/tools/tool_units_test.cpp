// The pieces of dltool on their own: strict reading of its words, the progress line, and the
// warning about drawables left out of a list file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "dl/dot.h"
#include "dl/list_io.h"
#include "dl/points.h"
#include "progress.h"
#include "tool_support.h"

namespace dltool {
namespace {

TEST(ArgumentsTest, OptionsAreTakenOutOfThePositionalWordsInEitherSpelling) {
    Arguments arguments("render", "FILE OUT",
                        {"--size", "3x4", "a.dl", "--workers=2", "-5", "--", "--b.png"});
    // The second list gives the permitted numbers of positional words. "--size" uses up "3x4",
    // "--workers=2" carries its own value and "--" is dropped, which leaves exactly three.
    ASSERT_TRUE(arguments.parse({"--size", "--workers"}, {3}));
    ASSERT_EQ(arguments.count(), 3u);
    EXPECT_EQ(arguments.word(0), "a.dl");
    EXPECT_EQ(arguments.word(1), "-5");       // a negative number is no option
    EXPECT_EQ(arguments.word(2), "--b.png");  // after "--" nothing is an option
    ASSERT_NE(arguments.option("--size"), nullptr);
    EXPECT_EQ(*arguments.option("--size"), "3x4");
    EXPECT_EQ(*arguments.option("--workers"), "2");
    // An option that was allowed but not given, or not known at all, is told by a null pointer, so
    // callers test it before reading the value.
    EXPECT_EQ(arguments.option("--tolerance"), nullptr);
    PictureSize size{0, 0};
    ASSERT_TRUE(arguments.picture_size("--size", size));
    EXPECT_EQ(size.width, 3);
    EXPECT_EQ(size.height, 4);
    long long workers = 0;
    ASSERT_TRUE(arguments.integer_option("--workers", 0, 4, workers));
    EXPECT_EQ(workers, 2);
    // An absent option counts as success and leaves the variable as it was, so callers put their
    // default there first. 7 lies outside 0 to 4, which shows that the default is not checked or
    // clamped either.
    long long untouched = 7;
    ASSERT_TRUE(arguments.integer_option("--tolerance", 0, 4, untouched));
    EXPECT_EQ(untouched, 7);
}

TEST(ArgumentsTest, WholeIntegersOnly) {
    const struct {
        const char* text;
        bool whole;
        long long value;
    } rows[] = {
        {"0", true, 0},
        {"-17", true, -17},
        {"9223372036854775807", true, 9223372036854775807LL},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"+1", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"1.0", false, 0},
        {"--1", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("'") + row.text + "'");
        long long value = 0;
        EXPECT_EQ(parse_whole_integer(row.text, value), row.whole);
        // The value is compared only for accepted text, so nothing is promised about the variable
        // after a refusal. The two longest rows are the largest 64-bit number and the one after
        // it.
        if (row.whole) {
            EXPECT_EQ(value, row.value);
        }
    }
}

TEST(ArgumentsTest, ABoxTakesFourCoordinatesInOrder) {
    // The order is x0, y0, x1, y1. The x values are the ends of the 32-bit range, and the equal y
    // values show that a box without height is accepted: only a minimum above its maximum is
    // refused.
    Arguments arguments("trace", "FILE", {"-2147483648", "0", "2147483647", "0"});
    ASSERT_TRUE(arguments.parse({}, {4}));
    DL::Bounds box;
    ASSERT_TRUE(arguments.box(0, box));
    EXPECT_EQ(box, DL::Bounds(INT32_MIN, 0, INT32_MAX, 0));
}

// Collects what a progress line writes.
struct Captured {
    Captured() : file(std::tmpfile()) {}
    ~Captured() { std::fclose(file); }
    // Reads from the start and on to the end of the file. The last part matters: C lets a stream
    // go from reading back to writing without a seek only after end of file, and a test may call
    // this halfway and then let the line write more.
    std::string text() const {
        std::fflush(file);
        std::rewind(file);
        std::string all;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            all += static_cast<char>(c);
        }
        return all;
    }
    std::FILE* file;
};

TEST(ProgressLineTest, ShowsOnATerminalOnlyOnceTheWorkHasTakenAWhile) {
    using namespace std::chrono_literals;
    // The times are handed in, so the test needs no sleeping and does not depend on the machine's
    // speed.
    const ProgressLine::Clock::time_point start{};
    {
        Captured out;
        ProgressLine line("Reading a.dl", out.file, false, 1s, start);
        line.show(0.5, start + 5s);
        line.clear();
        EXPECT_EQ(out.text(), "") << "not a terminal";
    }
    Captured out;
    // Declared after the stream it writes to, and so destroyed before it, which keeps the file
    // open for the line's whole life.
    ProgressLine line("Reading a.dl", out.file, true, 1s, start);
    line.show(0.25, start + 500ms);
    EXPECT_EQ(out.text(), "") << "too early";
    line.show(0.25, start + 1s);
    line.show(0.251, start + 1100ms);  // the same percentage is not written again
    // 1.5 is shown as 100%, so a caller that overshoots its estimate does not print 150%.
    line.show(1.5, start + 1200ms);
    line.clear();
    // Each text starts with a carriage return and overwrites the one before. The last two codes
    // return to the start and erase the line. The number is padded to three places, so the line
    // keeps its length.
    EXPECT_EQ(out.text(), "\rReading a.dl:  25%\rReading a.dl: 100%\r\033[K");
}

TEST(ProgressLineTest, ACountShowsWhenItChangesAndIsClearedLikeAPercentage) {
    using namespace std::chrono_literals;
    const ProgressLine::Clock::time_point start{};
    Captured out;
    ProgressLine line("Painting a.png", out.file, true, 1s, start);
    line.show_count(10, "shapes", start + 500ms);
    // A first count of 0 is written, since it differs from nothing shown yet. The same 0 a moment
    // later is not.
    line.show_count(0, "shapes", start + 1s);
    line.show_count(0, "shapes", start + 1100ms);
    line.show_count(4200, "shapes", start + 1200ms);
    line.clear();
    // The second clear has nothing to erase, so the expected text ends in a single erase code.
    line.clear();
    EXPECT_EQ(out.text(), "\rPainting a.png: 0 shapes\rPainting a.png: 4200 shapes\r\033[K");
}

TEST(LeftOutWarningTest, NamesEveryClassLeftOutWithItsCount) {
    DL::WriteReport report;
    // Classes are identified by the address of a static member and printed by name. The total in
    // the message is the sum of the counts, 3 + 1 = 4.
    report.left_out = {{&DL::ColorizedDot::_drawable_type_dummy, 3},
                       {&DL::Polymarker::_drawable_type_dummy, 1}};
    ::testing::internal::CaptureStderr();
    warn_of_left_out("make", report, "town.dl");
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning,
              "dltool make: warning: 4 drawables left out of town.dl, their classes have no "
              "stream record: 3 ColorizedDot, 1 Polymarker\n");

    ::testing::internal::CaptureStderr();
    warn_of_left_out("make", DL::WriteReport{}, "town.dl");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LeftOutWarningTest, WritingAListFileWarnsOfWhatItLeftOut) {
    DL::DisplayList list;
    list.add(new DL::Dot(DL::OL_RGB32{1}, {1, 1}), {1, 1, 1, 1});
    list.add(new DL::ColorizedDot(DL::OL_RGB32{1}, {2, 2}, DL::OL_RGB32{2}), {2, 2, 2, 2});
    const std::string file = ::testing::TempDir() + "left_out_warning.dl";
    const Arguments arguments("make", "FILE", {});
    ::testing::internal::CaptureStderr();
    // Leaving out a drawable does not make the write fail. The caller gets true, and the warning
    // is the only sign that the file holds less than the list.
    EXPECT_TRUE(write_list_file(arguments, list, file));
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("1 drawables left out of " + file), std::string::npos) << warning;
    EXPECT_NE(warning.find(": 1 ColorizedDot"), std::string::npos) << warning;
    std::remove(file.c_str());
}

}  // namespace
}  // namespace dltool
