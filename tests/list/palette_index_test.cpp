// A palettized drawable whose rendition the writer's callback cannot name is left out and
// reported, so that what was written always reads back.
#include <gtest/gtest.h>

#include <vector>

#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/group.h"
#include "dl/list_io.h"
#include "dl/rendition.h"

namespace DL {
namespace {

OL_Rendition g_named;
OL_Rendition g_unnamed;

// Knows only g_named, at index 0.
int to_index(void*, OL_Rendition* rendition) {
    return rendition == &g_named ? 0 : -1;
}

OL_Rendition* to_rendition(void*, int index) {
    return index == 0 ? &g_named : nullptr;
}

Dot* dot(Coord x, OL_Rendition* palette_entry) {
    auto* made = new Dot(OL_RGB32{0x10}, Point(x, x));
    if (palette_entry) {
        EXPECT_TRUE(made->palettize(palette_entry));
    }
    return made;
}

void put(DisplayList& list, Dot* drawable) {
    Bounds box = Bounds::empty();
    drawable->add_bounds(box);
    ASSERT_NE(list.add(drawable, box), nullptr);
}

int drawables_of(const DisplayList& list) {
    int count = 0;
    for (Drawable* d = list.root_group()->first_drawable(); d; d = d->next) {
        ++count;
    }
    return count;
}

TEST(UnnamedPaletteEntry, ADrawableWhoseRenditionHasNoIndexIsLeftOutAndReported) {
    // Regression: such a drawable was written with index -1 and the write answered true with
    // nothing left out; the stream never read back.
    StreamCallbacks callbacks;
    callbacks.rendition_to_index = &to_index;
    callbacks.index_to_rendition = &to_rendition;

    struct Row {
        const char* name;
        std::vector<OL_Rendition*> palette;  // null: a colour dot
    };
    const Row rows[] = {
        {"between two others", {&g_named, &g_unnamed, nullptr}},
        {"first", {&g_unnamed, &g_named}},
        {"last", {nullptr, &g_unnamed}},
        {"alone", {&g_unnamed}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList source;
        DisplayList without;  // the same list without the unnamed drawables
        Coord x = 0;
        for (OL_Rendition* entry : row.palette) {
            put(source, dot(++x, entry));
            if (entry != &g_unnamed) {
                put(without, dot(x, entry));
            }
        }
        std::vector<unsigned char> bytes;
        WriteReport report;
        ASSERT_TRUE(write_list_to_memory(source, bytes, callbacks, &report));
        ASSERT_EQ(report.left_out.size(), 1u);
        EXPECT_EQ(report.left_out[0].type, &Dot::_drawable_type_dummy);
        EXPECT_EQ(report.left_out_count(), 1u);
        EXPECT_EQ(report.without_rendition_index, 1u);

        std::vector<unsigned char> expected;
        WriteReport clean;
        ASSERT_TRUE(write_list_to_memory(without, expected, callbacks, &clean));
        EXPECT_EQ(clean.left_out_count(), 0u);
        EXPECT_EQ(clean.without_rendition_index, 0u);
        EXPECT_EQ(bytes, expected) << "the others are written as if it were not there";

        DisplayList copy;
        ASSERT_TRUE(read_list_from_memory(copy, bytes.data(), bytes.size(), callbacks));
        EXPECT_EQ(drawables_of(copy), drawables_of(without));
    }
}

}  // namespace
}  // namespace DL
