// A text read with a rendition becomes a rendition text through the client's drawable-read
// callback, by either of the two ways a client can write it.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "dl/encoded_text.h"
#include "dl/group.h"
#include "dl/list_io.h"
#include "dl/rendition.h"
#include "dl/text.h"
#include "text_fixture.h"

namespace DL::testing {
namespace {

using Point2 = PointTemplate<double>;

OL_Rendition g_palette[2];

int to_index(void*, OL_Rendition* rendition) {
    return static_cast<int>(rendition - g_palette);
}

OL_Rendition* to_rendition(void*, int index) {
    return index >= 0 && index < 2 ? &g_palette[index] : nullptr;
}

// Remakes the text in place with the rendition constructor, as a client that follows the text's
// own construction rules does.
void remade_in_place(Drawable* drawable) {
    if (drawable->type() == &Text::_drawable_type_dummy) {
        ::new (static_cast<void*>(drawable)) Text(drawable->color.rendition());
    }
}

void switched(Drawable* drawable) {
    Text::read_with_rendition(drawable);
}

using RenditionTextReadTest = TextFixture;

TEST_F(RenditionTextReadTest, TheRenditionConstructorKeepsEveryFieldOfATextBeingRead) {
    // Regression: the constructor reset the text being read, so the read failed on its empty
    // bounds and the font handle and the string leaked.
    struct Row {
        const char* name;
        DisplayList::DrawableRead drawable_read;
    };
    const Row rows[] = {
        {"remade in place", &remade_in_place},
        {"switched by the library's callback", &switched},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayList source(setup);
        ASSERT_NE(source.add(new Text(&g_palette[1], font, Point2(5.5, 6.5), "Birch", 5, 7.0, 0.25,
                                      Bounds(5, 6, 40, 13), &source, false),
                             Bounds(5, 6, 40, 13)),
                  nullptr);
        StreamCallbacks callbacks;
        callbacks.rendition_to_index = &to_index;
        callbacks.index_to_rendition = &to_rendition;
        callbacks.factory = &Text::make_for_stream;
        callbacks.factory_context = &heap;
        callbacks.drawable_read = row.drawable_read;
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(write_list_to_memory(source, bytes, callbacks));

        DisplayList copy(setup);
        ASSERT_TRUE(read_list_from_memory(copy, bytes.data(), bytes.size(), callbacks));
        auto* back = static_cast<Text*>(copy.root_group()->first_drawable());
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->is_palettized());
        EXPECT_EQ(back->rendition(copy), &g_palette[1]);
        EXPECT_EQ(back->m_pDisplayList, &copy);
        ASSERT_NE(back->m_pFont, nullptr);
        EXPECT_EQ(back->m_pFont->description()->face_name, "Test Sans");
        ASSERT_NE(back->m_pText, nullptr);
        EXPECT_EQ(back->m_pText->length(), 5);
        EXPECT_EQ(back->m_position, Point2(5.5, 6.5));
        EXPECT_EQ(back->m_height, 7.0);
        EXPECT_EQ(back->m_rotation, 0.25);
        EXPECT_EQ(back->m_bounds, Bounds(5, 6, 40, 13));
        EXPECT_EQ(back->next, nullptr);

        std::vector<unsigned char> again;
        ASSERT_TRUE(write_list_to_memory(copy, again, callbacks));
        EXPECT_EQ(again, bytes);
    }
}

TEST_F(RenditionTextReadTest, MadeOnItsOwnTheRenditionConstructorGivesAnEmptyRenditionText) {
    auto* text = new (&heap) Text(&g_palette[0]);
    EXPECT_TRUE(text->is_palettized());
    EXPECT_EQ(text->rendition(list()), &g_palette[0]);
    EXPECT_EQ(text->m_pFont, nullptr);
    EXPECT_EQ(text->m_pText, nullptr);
    EXPECT_EQ(text->m_pDisplayList, nullptr);
    EXPECT_TRUE(text->m_bounds.is_empty());
    delete text;  // nothing to release, nothing read from an unset field
}

}  // namespace
}  // namespace DL::testing
