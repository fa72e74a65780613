// The importer on real CAD parts: Debian's librecad-data, when it is installed. Every part is
// read and accounts for every entity; a few are painted and have ink where the part is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dl/dxf/import.h"
#include "dl/list_io.h"
#if defined(DL_TEST_HAVE_CAIRO)
#include "dl/cairo/cairo_device.h"
#endif

namespace DL {
namespace {

namespace fs = std::filesystem;

const fs::path kParts = "/usr/share/librecad/library";

// Walks the library tree recursively and returns its .dxf files. The error_code overloads keep the
// walk from throwing: an error ends the loop and whatever was found so far is returned, so a
// caller has to check the size.
std::vector<fs::path> every_part() {
    std::vector<fs::path> parts;
    std::error_code error;
    for (fs::recursive_directory_iterator it(kParts, error), end; !error && it != end;
         it.increment(error)) {
        std::string extension = it->path().extension().string();
        // Lowercased so that PART.DXF is matched as well as part.dxf.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (it->is_regular_file() && extension == ".dxf") {
            parts.push_back(it->path());
        }
    }
    // Directory iteration order is unspecified; sorting makes each run visit the parts in the same
    // order.
    std::sort(parts.begin(), parts.end());
    return parts;
}

// A skip in SetUp keeps the test body from running, so the tests can take the directory for
// granted.
class RealPartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(kParts)) {
            GTEST_SKIP() << kParts << " is missing (Debian's librecad-data is not installed)";
        }
    }
};

TEST_F(RealPartsTest, EveryPartImportsAndAccountsForEveryEntity) {
    const std::vector<fs::path> parts = every_part();
    // Guards against a cut-short walk or a nearly empty library, where the loop below would pass
    // having checked little.
    ASSERT_GT(parts.size(), 1000u);
    // One importer serves all the parts, so state left over from one file would show up in the
    // next.
    dxf::Importer importer;
    long drawables = 0;
    for (const fs::path& part : parts) {
        SCOPED_TRACE(part.string());
        DisplayList list;
        const dxf::ImportReport report = importer.import_file(part.string(), list);
        ASSERT_TRUE(report.ok) << report.error;
        // Each entity read must be either drawn or counted under a kind in not_drawn: with 10 read
        // and 7 drawn, the counts must add up to 3.
        long reported = 0;
        for (const auto& [kind, count] : report.not_drawn) {
            reported += count;
        }
        EXPECT_EQ(report.entities_drawn + reported, report.entities_read);
        drawables += report.drawables;
    }
    EXPECT_GT(drawables, 50000);
}

#if defined(DL_TEST_HAVE_CAIRO)
// Painted at 200 pixels across, the part's box has ink, and so has a zoom on its middle.
TEST_F(RealPartsTest, APaintedPartHasInkWhereThePartIs) {
    const char* const parts[] = {"misc/tux.dxf", "misc/screw.dxf",
                                 "plan/architect/Complete-Lib-V.dxf", "kinetics/kin39.dxf",
                                 "elektro/transistor/vt31.dxf"};
    for (const char* name : parts) {
        SCOPED_TRACE(name);
        // A part absent from the installed library is passed over, not failed.
        if (!fs::exists(kParts / name)) {
            continue;
        }
        dxf::Importer importer;
        DisplayList list;
        const dxf::ImportReport report = importer.import_file((kParts / name).string(), list);
        ASSERT_TRUE(report.ok) << report.error;
        const Bounds& whole = report.extents;
        // Trimming a quarter from each side leaves the middle half: an extent of 0 to 80 gives a
        // view of 20 to 60.
        const Coord quarter_x = (whole.max.x - whole.min.x) / 4;
        const Coord quarter_y = (whole.max.y - whole.min.y) / 4;
        const Bounds views[] = {whole, Bounds(whole.min.x + quarter_x, whole.min.y + quarter_y,
                                              whole.max.x - quarter_x, whole.max.y - quarter_y)};
        for (const Bounds& view : views) {
            cairo::CairoDevice device(200, 200, OL_RGB32::from_rgb(255, 255, 255));
            // Screen bounds are inclusive, so 0 to 199 covers the 200 pixels of the device.
            DisplayList shown({.world_bounds = view,
                               .screen_bounds = {0, 0, 199, 199},
                               .draw_context = device.context()});
            std::vector<unsigned char> bytes;
            // The imported list reaches the view's own list by a round trip through memory;
            // writing and reading both use sessions on the same importer's palette.
            ASSERT_TRUE(write_list_to_memory(list, bytes,
                                             dxf::StreamSession(importer.palette()).callbacks()));
            ASSERT_TRUE(read_list_from_memory(shown, bytes.data(), bytes.size(),
                                              dxf::StreamSession(importer.palette()).callbacks()));
            // The palette outlives each pass of this loop, so it is given the current view's list
            // before that list is drawn.
            importer.palette().set_view(shown);
            shown.draw();
            int ink = 0;
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 200; ++x) {
                    // Adds 1 for each pixel that differs from the white background.
                    ink += device.pixel(x, y).value != OL_RGB32::from_rgb(255, 255, 255).value;
                }
            }
            // Over 100 of 40000 pixels, or 0.25 percent, is enough for thin line work.
            EXPECT_GT(ink, 100);
        }
    }
}
#endif

}  // namespace
}  // namespace DL
