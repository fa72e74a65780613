// The DXF importer on small hostile drawings: arrays of copies that draw nothing, patterns far
// from the origin, blocks nested past any depth, values at the end of the double range, and
// paths that are no files. Each import that could hang, grow or crash runs in a child process
// with a time limit (and, outside the sanitizer builds, whose shadow memory needs the address
// space, a memory limit), so that a fault fails the test instead of taking the suite down.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dl/dxf/import.h"
#include "dl/iterators.h"
#include "dl/list_io.h"
#include "dxf_text.h"
#include "round_trip.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DL_TEST_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DL_TEST_SHADOW_MEMORY 1
#endif
#endif

namespace DL {
namespace {

using testing::DxfGroups;
using testing::DxfText;

// How a child ended: by itself with `work` true, by itself with it false, or killed (by the
// alarm, by running out of memory or stack).
enum class Outcome { passed, failed, killed };

Outcome run_capped(unsigned seconds, std::size_t megabytes, const std::function<bool()>& work) {
    const pid_t child = fork();
    if (child < 0) {
        return Outcome::killed;
    }
    if (child == 0) {
        alarm(seconds);
#if !defined(DL_TEST_SHADOW_MEMORY)
        // On top of what the process holds already.
        std::ifstream statm("/proc/self/statm");
        rlim_t pages = 0;
        statm >> pages;
        const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (megabytes << 20);
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
#else
        (void)megabytes;
#endif
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status)) {
        return Outcome::killed;
    }
    return WEXITSTATUS(status) == 0 ? Outcome::passed : Outcome::failed;
}

constexpr unsigned kSeconds = 20;
constexpr std::size_t kMegabytes = 1024;

DxfText millimetres() {
    DxfText drawing;
    drawing.variable("$INSUNITS", 70, "4");
    return drawing;
}

// Imports `text`; true when `judge` accepts the report.
Outcome import_capped(const std::string& text,
                      const std::function<bool(const dxf::ImportReport&)>& judge) {
    return run_capped(kSeconds, kMegabytes, [&] {
        dxf::Importer importer;
        DisplayList list;
        return judge(importer.import_text(text, list));
    });
}

bool refused_untouched(const dxf::ImportReport& report) {
    return !report.ok && !report.error.empty();
}

TEST(DxfHostile, ArraysOfCopiesThatDrawNothingAreRefusedNotFollowed) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, DxfGroups>> block;
        DxfGroups turn;
    };
    const Row rows[] = {
        {"an empty block", {}, {}},
        {"a block on a layer that is off",
         {{"LINE", {{8, "OFF"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}}}},
         {}},
        {"an empty block turned", {}, {{50, "30"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DxfText drawing = millimetres();
        drawing.layer("OFF", -1);
        drawing.block("E", 0, 0, row.block);
        DxfGroups insert = {{8, "0"},        {2, "E"},        {10, "0"}, {20, "0"},
                            {70, "1000000"}, {71, "1000000"}, {44, "1"}, {45, "1"}};
        insert.insert(insert.end(), row.turn.begin(), row.turn.end());
        drawing.entity("INSERT", insert);
        EXPECT_EQ(import_capped(drawing.str(), refused_untouched), Outcome::passed);
    }
}

TEST(DxfHostile, APatternTooFarFromTheOriginToTellItsLinesApartIsNotDrawn) {
    DxfText drawing = millimetres();
    const auto number = [](double value) { return DxfText::number(value); };
    const double x = 1e17;
    const double y = 3e17;
    drawing.entity("HATCH", {{8, "0"},
                             {2, "ANSI31"},
                             {70, "0"},
                             {71, "0"},
                             {91, "1"},
                             {92, "2"},
                             {72, "0"},
                             {73, "1"},
                             {93, "4"},
                             {10, number(x)},
                             {20, number(y)},
                             {10, number(x + 100)},
                             {20, number(y)},
                             {10, number(x + 100)},
                             {20, number(y + 100)},
                             {10, number(x)},
                             {20, number(y + 100)},
                             {97, "0"},
                             {75, "0"},
                             {76, "1"},
                             {52, "0"},
                             {41, "1"},
                             {77, "0"},
                             {78, "1"},
                             {98, "0"}});
    EXPECT_EQ(import_capped(drawing.str(),
                            [](const dxf::ImportReport& report) {
                                return report.ok &&
                                       report.not_drawn.count(
                                           "HATCH: pattern finer than a drawing shows") == 1;
                            }),
              Outcome::passed);
}

TEST(DxfHostile, BlocksNestedPastAnyDepthStopAtTheDepthLimit) {
    struct Row {
        const char* name;
        DxfGroups scale;
    };
    const Row rows[] = {
        {"mirrored", {{41, "-1"}}},
        {"unevenly scaled", {{42, "2"}}},
        {"turned", {{50, "10"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        constexpr int kBlocks = 50000;
        DxfText drawing = millimetres();
        drawing.block("B0", 0, 0,
                      {{"LINE", {{8, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}}}});
        for (int level = 1; level <= kBlocks; ++level) {
            DxfGroups insert = {
                {8, "0"}, {2, "B" + std::to_string(level - 1)}, {10, "0"}, {20, "0"}};
            insert.insert(insert.end(), row.scale.begin(), row.scale.end());
            drawing.block("B" + std::to_string(level), 0, 0, {{"INSERT", insert}});
        }
        DxfGroups top = {{8, "0"}, {2, "B" + std::to_string(kBlocks)}, {10, "0"}, {20, "0"}};
        top.insert(top.end(), row.scale.begin(), row.scale.end());
        drawing.entity("INSERT", top);
        EXPECT_EQ(import_capped(drawing.str(),
                                [](const dxf::ImportReport& report) {
                                    return report.ok && report.not_drawn.count(
                                                            "INSERT: blocks nested too deep") == 1;
                                }),
                  Outcome::passed);
    }
}

TEST(DxfHostile, ValuesAtTheEndOfTheDoubleRangeDrawNothingNotANumber) {
    DxfText drawing = millimetres();
    drawing.entity("ELLIPSE", {{8, "0"},
                               {10, "0"},
                               {20, "0"},
                               {11, "10"},
                               {21, "0"},
                               {40, "0.5"},
                               {41, "-1e308"},
                               {42, "1e308"}});
    drawing.entity("ARC",
                   {{8, "0"}, {10, "1e308"}, {20, "-1e308"}, {40, "1e308"}, {50, "0"}, {51, "90"}});
    drawing.entity("LWPOLYLINE", {{8, "0"},
                                  {90, "3"},
                                  {10, "0"},
                                  {20, "0"},
                                  {42, "1e308"},
                                  {10, "10"},
                                  {20, "0"},
                                  {42, "-1e308"},
                                  {10, "10"},
                                  {20, "10"}});
    drawing.entity("LINE", {{8, "0"}, {10, "0"}, {20, "0"}, {11, "20"}, {21, "20"}});
    dxf::Importer importer;
    DisplayList list;
    const dxf::ImportReport report = importer.import_text(drawing.str(), list);
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(report.not_drawn.at("ELLIPSE: parameters not finite"), 1);
    // The arc's centre is finite, its sweep too: it is drawn, off where the plane ends.
    EXPECT_EQ(report.not_drawn.count("ARC: parameters not finite"), 0u);
    // Bulges too large for an arc are drawn as the straight segments they almost are.
    EXPECT_EQ(report.entities_drawn, 3);
    EXPECT_FALSE(report.extents.is_empty());
}

// Block bases at the end of the double range put an inner insert's instance at an offset that
// is no number: such inserts are drawn flat, and the list writes and reads back as it was.
TEST(DxfHostile, InsertsBeyondEveryNumberAreDrawnFlatAndTheListReadsBack) {
    DxfText drawing = millimetres();
    drawing.block(
        "INNER", 0, 0,
        {{"LINE", {{8, "0"}, {10, "-5.5"}, {20, "-1e308"}, {11, "-1e308"}, {21, "-1e308"}}}});
    drawing.block("MIDDLE", -1e308, -1e308,
                  {{"INSERT", {{8, "0"}, {2, "INNER"}, {10, "0"}, {20, "0"}}}});
    drawing.block("OUTER", -1e308, -1e308,
                  {{"INSERT", {{8, "0"}, {2, "MIDDLE"}, {10, "0"}, {20, "0"}}}});
    drawing.entity("LINE", {{8, "0"}, {10, "1e6"}, {20, "1e6"}, {11, "1e6"}, {21, "1e6"}});
    drawing.entity("INSERT", {{8, "0"}, {2, "OUTER"}, {10, "0"}, {20, "0"}});
    dxf::Importer importer;
    DisplayList list;
    const dxf::ImportReport report = importer.import_text(drawing.str(), list);
    ASSERT_TRUE(report.ok) << report.error;
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(
        write_list_to_memory(list, bytes, dxf::StreamSession(importer.palette()).callbacks()));
    dxf::Importer other;
    DisplayList copy;
    testing::expect_reads_back(bytes, other, copy);
}

TEST(DxfHostile, LongLinesAreReadWholeAndLongerOnesRefused) {
    const std::string value(1500, 'x');
    DxfText drawing = millimetres();
    drawing.entity("TEXT", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "2"}, {1, value}});
    drawing.entity("LINE", {{8, "0"}, {10, "0"}, {20, "0"}, {11, "20"}, {21, "20"}});
    dxf::Importer importer;
    DisplayList list;
    const dxf::ImportReport report = importer.import_text(drawing.str(), list);
    ASSERT_TRUE(report.ok) << report.error;
    // What follows the long line is read too.
    EXPECT_EQ(report.entities_read, 2);
    EXPECT_EQ(report.entities_drawn, 2);

    DxfText longer = millimetres();
    longer.entity("TEXT", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "2"}, {1, std::string(2050, 'x')}});
    DisplayList untouched;
    const dxf::ImportReport refused = importer.import_text(longer.str(), untouched);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("longer than 2049"), std::string::npos) << refused.error;
    EXPECT_EQ(*DisplayListIterator(&untouched).begin(), nullptr);
    // A group code padded past any line, too.
    const dxf::ImportReport padded =
        importer.import_text(std::string(3000, ' ') + "0\nSECTION\n0\nEOF\n", untouched);
    EXPECT_FALSE(padded.ok);
    EXPECT_EQ(padded.error_line, 1);
    EXPECT_NE(padded.error.find("longer than 2049"), std::string::npos) << padded.error;
}

// Paths that are no DXF files are refused at once, in the words the list files' path uses.
TEST(DxfHostile, PathsThatAreNoFilesAreRefusedAtOnce) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("dl-dxf-hostile-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string pipe = (folder / "pipe.dxf").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Row {
        std::string path;
        const char* says;
    };
    const Row rows[] = {
        {pipe, "is not a regular file"},
        {folder.string(), "is a directory, not a DXF file"},
        {"/dev/zero", "is not a regular file"},
        {(folder / "missing.dxf").string(), "no such file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(run_capped(kSeconds, kMegabytes,
                             [&] {
                                 dxf::Importer importer;
                                 DisplayList list;
                                 const dxf::ImportReport report =
                                     importer.import_file(row.path, list);
                                 return !report.ok && report.error == row.path + ": " + row.says;
                             }),
                  Outcome::passed);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace DL
