// Image: the counted host image it shares with its copies, its rectangle's bounds and edges,
// matching, the host call at the rectangle's corner, its dump line and its lack of a record.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/heap.h"
#include "dl/host_image.h"
#include "dl/host_object.h"
#include "dl/image.h"
#include "dl/stream.h"
#include "dl/vector_iterator.h"
#include "record_fixture.h"
#include "text_helpers.h"

namespace DL {
namespace {

using namespace DL::testing;

using record::Action;
using record::RecordedCall;

// Restores a heap's allocation limit when the scope ends, even after a failed assertion.
class AllocationLimit {
public:
    // The limit takes effect as soon as the guard exists. The first given number of allocations
    // succeed and the next one fails, so 0 fails the very first and 1 lets one block through.
    AllocationLimit(OlvaneHeap& limited, std::int64_t successes) : m_heap(limited) {
        m_heap.fail_after(successes);
    }
    AllocationLimit(const AllocationLimit&) = delete;
    // Copying is ruled out because a second guard on the same heap would lift the limit when it
    // died, while the first scope was still relying on it.
    AllocationLimit& operator=(const AllocationLimit&) = delete;
    ~AllocationLimit() { m_heap.fail_after(-1); }

private:
    // Held by reference, so the heap has to outlive the guard.
    OlvaneHeap& m_heap;
};

// adopt takes over the reference that create hands out instead of adding one, which is why a new
// picture starts with a count of 1.
OL_Ref<OL_Image> new_image(int width, int height, std::uint32_t fill) {
    return OL_Ref<OL_Image>::adopt(OL_Image::create(width, height, OL_RGB32{fill}));
}

class ImageTest : public testing::RecordFixture {
protected:
};

// --- The shared host image -------------------------------------------------------------------

TEST_F(ImageTest, ImageHoldsAReferenceOfItsOwn) {
    OL_Ref<OL_Image> picture = new_image(2, 3, 0x00FF0000u);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->reference_count(), 1);
    {
        // The inner scope ends the image's life before the last check, so the count can be seen
        // going from 1 to 2 and back to 1.
        Image image(OL_RGB32{0}, Bounds(0, 0, 10, 10), picture.get());
        EXPECT_EQ(picture->reference_count(), 2);
        EXPECT_EQ(image.image(), picture.get());
        ASSERT_NE(image.image_holder, nullptr);
        EXPECT_EQ(image.image_holder->image, picture.get());
    }
    EXPECT_EQ(picture->reference_count(), 1);
}

TEST_F(ImageTest, ImageAndItsCloneShareTheHostImageAndEitherMayGoFirst) {
    // Both orders of destruction are tried, since a copy that merely borrowed the original's
    // holder would pass in one order and fail in the other.
    for (bool original_first : {true, false}) {
        SCOPED_TRACE(original_first ? "the original goes first" : "the clone goes first");
        OL_Ref<OL_Image> picture = new_image(4, 4, 0x00123456u);
        ASSERT_TRUE(picture);
        picture->set_pixel(1, 2, OL_RGB32{0x00ABCDEFu});
        std::unique_ptr<Image> original(
            new Image(OL_RGB32{0x00010203u}, Bounds(-5, -6, 70, 80), picture.get()));
        ASSERT_NE(original, nullptr);
        std::unique_ptr<Drawable> copy_owner(original->clone());
        ASSERT_NE(copy_owner, nullptr);
        auto* copy = dynamic_cast<Image*>(copy_owner.get());
        ASSERT_NE(copy, nullptr);
        // Three references: the client's, the one in the original's holder and the one in the
        // copy's holder.
        EXPECT_EQ(picture->reference_count(), 3);
        EXPECT_EQ(copy->image(), picture.get());
        // Each holds its own reference through a holder of its own.
        EXPECT_NE(copy->image_holder, original->image_holder);
        EXPECT_EQ(copy->bounds, original->bounds);
        EXPECT_EQ(copy->color, original->color);
        EXPECT_EQ(copy->type(), &Image::_drawable_type_dummy);

        // The pointer is chosen before either owner is reset. It does not own anything; the
        // remaining unique_ptr keeps the survivor alive.
        Image* survivor = original_first ? copy : original.get();
        if (original_first) {
            original.reset();
        } else {
            copy_owner.reset();
        }
        EXPECT_EQ(picture->reference_count(), 2);
        ASSERT_EQ(survivor->image(), picture.get());
        EXPECT_EQ(survivor->image()->width(), 4);
        EXPECT_EQ(survivor->image()->pixel(1, 2), OL_RGB32{0x00ABCDEFu});

        // Once the client lets go too, the survivor holds the last reference.
        OL_Image* raw = picture.get();
        // The raw pointer is taken first because picture is empty after this assignment. It stays
        // valid only because the survivor's holder still has the last reference.
        picture = OL_Ref<OL_Image>();
        EXPECT_EQ(raw->reference_count(), 1);
        EXPECT_EQ(survivor->image()->pixel(1, 2), OL_RGB32{0x00ABCDEFu});
    }
}

TEST_F(ImageTest, CloneOfAHiddenImageIsHidden) {
    OL_Ref<OL_Image> picture = new_image(1, 1, 0);
    Image image(OL_RGB32{0}, Bounds(0, 0, 1, 1), picture.get());
    image.hide();
    std::unique_ptr<Drawable> copy(image.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->is_hidden());
    EXPECT_TRUE(draw(*copy, false).empty());
}

TEST_F(ImageTest, CloneGivesNullWhenMemoryRunsOutAndKeepsTheCount) {
    OL_Ref<OL_Image> picture = new_image(2, 2, 0);
    ASSERT_TRUE(picture);
    Image image(OL_RGB32{0}, Bounds(0, 0, 5, 5), picture.get());
    OlvaneHeap* default_heap = OX_DefaultHeap();
    // The object, then its holder.
    for (std::int64_t successes : {0, 1}) {
        SCOPED_TRACE(successes);
        // Taken before the clone, so a block left behind by a half-built copy shows up as a
        // difference afterwards.
        const std::uint64_t live = default_heap->live_blocks();
        Drawable* copy = nullptr;
        {
            // The limit covers the clone alone. With 0 the object itself cannot be allocated; with
            // 1 the object exists but its holder fails, and clone has to free the object again
            // before it answers null.
            AllocationLimit limit(*default_heap, successes);
            copy = image.clone();
        }
        EXPECT_EQ(copy, nullptr);
        // Does nothing for the expected null. It only frees a copy that was returned against
        // expectation.
        delete copy;
        EXPECT_EQ(picture->reference_count(), 2);
        EXPECT_EQ(default_heap->live_blocks(), live);
    }
}

TEST_F(ImageTest, ImageWithoutAHolderTakesNoReference) {
    OL_Ref<OL_Image> picture = new_image(2, 2, 0);
    ASSERT_TRUE(picture);
    {
        std::unique_ptr<Image> image;
        {
            // The single permitted block goes to the Image object, so the allocation of its holder
            // fails inside the constructor. The object still comes into being, with a null holder
            // and no picture.
            AllocationLimit limit(*OX_DefaultHeap(), 1);
            image.reset(new Image(OL_RGB32{0}, Bounds(0, 0, 5, 5), picture.get()));
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->image_holder, nullptr);
        EXPECT_EQ(image->image(), nullptr);
        EXPECT_EQ(picture->reference_count(), 1);
    }
    // Destroying an image without a holder must not release a reference it did not take; otherwise
    // the count would fall to 0 while the client still holds the picture.
    EXPECT_EQ(picture->reference_count(), 1);
}

// --- Bounds, edges, matching ---------------------------------------------------------------

TEST_F(ImageTest, AddBoundsWidensTheBoxByTheRectangle) {
    Image image(OL_RGB32{0}, Bounds(-5, 10, 20, 30), nullptr);
    Bounds box = Bounds::empty();
    image.add_bounds(box);
    EXPECT_EQ(text(box), text(Bounds(-5, 10, 20, 30)));
    // Each side is widened separately: least x goes from 0 to -5 and greatest y from 15 to 30,
    // while least y 0 and greatest x 40 already reach past the rectangle and stay.
    box = Bounds(0, 0, 40, 15);
    image.add_bounds(box);
    EXPECT_EQ(text(box), text(Bounds(-5, 0, 40, 30)));
}

TEST_F(ImageTest, EdgesRunCounterClockwiseFromTheLeastCorner) {
    Image image(OL_RGB32{0}, Bounds(1, 2, 30, 40), nullptr);
    EXPECT_EQ(image.get_vector_count(), 4);
    EXPECT_TRUE(image.supports_fast_vector_iterator());
    // Each edge starts where the one before ended, and the fourth returns to the least corner
    // (1,2). The iterator below has to give the same four in the same order as the indexed calls.
    const std::vector<std::string> edges = {"(1,2)-(30,2)", "(30,2)-(30,40)", "(30,40)-(1,40)",
                                            "(1,40)-(1,2)"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Vector segment{};
        ASSERT_TRUE(image.get_vector(i, segment));
        EXPECT_EQ(text(segment), edges[static_cast<std::size_t>(i)]);
    }
    std::unique_ptr<DrawableVectorIterator> iterator(image.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    std::vector<std::string> walked;
    for (Vector* v = iterator->current_vector(); v; v = iterator->next()) {
        walked.push_back(text(*v));
    }
    EXPECT_EQ(walked, edges);
}

TEST_F(ImageTest, OtherIndicesAnswerFalseAndLeaveTheSegment) {
    Image image(OL_RGB32{0}, Bounds(1, 2, 30, 40), nullptr);
    // 4 is the first index past the last edge. The 32-bit extremes catch a range test that does
    // arithmetic on the index before comparing it.
    for (int index : {4, 5, -1, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(index);
        Vector segment{{7, 8}, {9, 10}};
        EXPECT_FALSE(image.get_vector(index, segment));
        EXPECT_EQ(text(segment), "(7,8)-(9,10)");
    }
}

TEST_F(ImageTest, RemoveMatchesImagesWithTheSameRectangle) {
    OL_Ref<OL_Image> first = new_image(1, 1, 1);
    OL_Ref<OL_Image> second = new_image(9, 9, 2);
    struct Row {
        const char* name;
        Bounds bounds;
        OL_Image* picture;
        bool matches;
    };
    // The drawable: (10, 20)-(30, 40) showing the first image.
    const Row rows[] = {
        {"same rectangle, same image", Bounds(10, 20, 30, 40), first.get(), true},
        {"same rectangle, another image", Bounds(10, 20, 30, 40), second.get(), true},
        {"same rectangle, no image", Bounds(10, 20, 30, 40), nullptr, true},
        {"other least x", Bounds(11, 20, 30, 40), first.get(), false},
        {"other least y", Bounds(10, 21, 30, 40), first.get(), false},
        {"other greatest x", Bounds(10, 20, 31, 40), first.get(), false},
        {"other greatest y", Bounds(10, 20, 30, 41), first.get(), false},
    };
    // The drawable has color 1 and the patterns have color 2, so the rows that match also show
    // that color plays no part. The same image answers every row.
    Image image(OL_RGB32{1}, Bounds(10, 20, 30, 40), first.get());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image pattern(OL_RGB32{2}, row.bounds, row.picture);
        Search key = key_for(pattern);
        EXPECT_EQ(image.remove(key), row.matches);
    }
    SCOPED_TRACE("a polygon key over the rectangle");
    // These are the image's own corners in the order of its edges, so only the difference in class
    // can make the answer false.
    const std::vector<Point> corners = {Point(10, 20), Point(30, 20), Point(30, 40), Point(10, 40)};
    Polygon polygon(OL_RGB32{1}, 4, corners.data());
    Search key = key_for(polygon);
    EXPECT_FALSE(image.remove(key));
}

// --- Drawing -------------------------------------------------------------------------------

TEST_F(ImageTest, DrawsTheHolderAtTheCornerOfLeastXAndGreatestY) {
    OL_Ref<OL_Image> picture = new_image(3, 3, 0x00FFFFFFu);
    ASSERT_TRUE(picture);
    const OL_RGB32 color{0x00445566};
    // World units are ten to a device pixel here: least x 100 and greatest y 700 give the device
    // point (10, 70) expected below.
    Image image(color, Bounds(100, 200, 500, 700), picture.get());
    // The rendition starts with another color, so the color recorded during the call must have
    // been set by the image's own draw.
    list().rendition()->set_color(OL_RGB32{0x00999999}, true);
    for (bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "clipped" : "unclipped");
        const std::vector<RecordedCall> calls = draw(image, clipped);
        ASSERT_EQ(calls.size(), 1u);
        const RecordedCall& call = calls[0];
        EXPECT_EQ(call.action, Action::image);
        EXPECT_EQ(call.clipped, clipped);
        ASSERT_EQ(call.points.size(), 1u);
        EXPECT_EQ(text(call.points[0]), text(OL_DCI_Point{10, 70, 0}));
        EXPECT_EQ(call.image, image.image_holder);
        ASSERT_NE(call.image, nullptr);
        EXPECT_EQ(call.image->image, picture.get());
        EXPECT_EQ(call.rendition, list().rendition());
        EXPECT_EQ(call.state.color, color);
    }
    // Still only the client and the image's holder: the recorded calls point at the holder and add
    // no reference.
    EXPECT_EQ(picture->reference_count(), 2);
}

TEST_F(ImageTest, HiddenImageDrawsNothing) {
    Image image(OL_RGB32{0}, Bounds(0, 0, 10, 10), nullptr);
    image.hide();
    EXPECT_TRUE(draw(image, false).empty());
    EXPECT_TRUE(draw(image, true).empty());
    image.unhide();
    // One call is made although the image has no picture, so the empty results above come from
    // hiding and not from the null picture.
    EXPECT_EQ(draw(image, true).size(), 1u);
}

// --- Dump and stream -----------------------------------------------------------------------

TEST_F(ImageTest, DumpLineNamesTheClassAndCountsTheObject) {
    Image image(OL_RGB32{0}, Bounds(0, 0, 10, 10), nullptr);
    std::ostringstream out;
    DisplayListDebug debug{};
    // Level 2 indents the line by eight spaces, four for each level. The address is printed as a
    // signed decimal number taken from the Drawable base pointer.
    image.dump(out, 2, debug);
    EXPECT_EQ(
        out.str(),
        "        Image: level  2, this = " +
            std::to_string(reinterpret_cast<std::intptr_t>(static_cast<const Drawable*>(&image))) +
            "\n");
    // Only the object's own size is counted; neither the holder nor the picture's pixels are
    // added.
    EXPECT_EQ(debug.drawable_bytes, static_cast<std::int32_t>(sizeof(Image)));
    EXPECT_EQ(debug.overhead_bytes, 16);
}

TEST_F(ImageTest, ImageWritesNothing) {
    OL_Ref<OL_Image> picture = new_image(1, 1, 0);
    Image image(OL_RGB32{0}, Bounds(0, 0, 10, 10), picture.get());
    KvFsMemoryStream stream;
    image.serialize_out(&stream, list());
    EXPECT_TRUE(stream.bytes().empty());
    // An image has no part to copy, so even a request that starts at its first edge gives null.
    EXPECT_EQ(image.partial_clone(0, 1), nullptr);
}

}  // namespace
}  // namespace DL
