// The commands that read a drawing take a DXF drawing as well as a list file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "dxf_text.h"
#include "tool_support.h"

namespace dltool {
namespace {

#if defined(DLTOOL_HAVE_DXF)

TEST(DxfInput, EveryCommandThatReadsADrawingTakesADxfFile) {
    // Regression: pick, stats, dump and trace read the DXF text as a list file and refused it.
    DL::testing::DxfText drawing;
    drawing.entity("LINE", {{8, "0"}, {10, "0"}, {20, "0"}, {11, "40"}, {21, "30"}});
    const std::string path = ::testing::TempDir() + "dxf-input.dxf";
    {
        std::ofstream out(path);
        out << drawing.str();
    }
    struct Row {
        const char* command;
        int (*run)(Arguments&);
        std::vector<std::string> words;
    };
    const Row rows[] = {
        {"stats", &run_stats, {path}},
        {"dump", &run_dump, {path}},
        {"trace", &run_trace, {path}},
        {"pick", &run_pick, {path, "100", "75", "--size", "200x150", "--tolerance", "4"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        Arguments arguments(row.command, "FILE", row.words);
        ::testing::internal::CaptureStdout();
        const int status = row.run(arguments);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, kSuccess) << out;
    }
}

#endif

}  // namespace
}  // namespace dltool
