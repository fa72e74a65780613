// Points, inclusive boxes, segments and the colour word of a drawable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dl/drawable.h"
#include "dl/types.h"

namespace DL::testing {
namespace {

// These limits serve as ordinary coordinates and also as the corners of the empty box, so several
// rows below probe one step away from them, such as kMax - 1 and kMin + 1.
constexpr Coord kMax = INT32_MAX;
constexpr Coord kMin = INT32_MIN;

const Bounds kWholePlane{kMin, kMin, kMax, kMax};

// Point arrays are created without initialising them, and boxes travel through streams as four
// words in the order min x, min y, max x, max y.
static_assert(std::is_trivially_default_constructible_v<Point>);
// Copying a box as raw words, as the memory order test does with memcpy, is defined only for
// trivially copyable types.
static_assert(std::is_trivially_copyable_v<Point>);
static_assert(std::is_trivially_default_constructible_v<Bounds>);
static_assert(std::is_trivially_copyable_v<Bounds>);
static_assert(std::is_standard_layout_v<Bounds>);
// Equal sizes leave no room for padding, so four 32-bit words hold the whole box.
static_assert(sizeof(Bounds) == 4 * sizeof(std::int32_t));
static_assert(sizeof(Vector) == 4 * sizeof(std::int32_t));

TEST(PointTest, ExportedLimitsAreThe32BitRange) {
    EXPECT_EQ(Point::scalarMaximum, 2147483647);
    // The minimum is written as a subtraction because 2147483648 does not fit a 32-bit int, so the
    // negated literal would have a wider type.
    EXPECT_EQ(Point::scalarMinimum, -2147483647 - 1);
    // Screen coordinates use the same statics.
    EXPECT_EQ(&PointTemplate<int>::scalarMaximum, &Point::scalarMaximum);
    // Addresses are compared, not values: two separate statics holding the same number would fail
    // here.
    EXPECT_EQ(&PointTemplate<int>::scalarMinimum, &Point::scalarMinimum);
}

TEST(PointTest, EqualityComparesBothCoordinates) {
    EXPECT_EQ(Point(3, -4), Point(3, -4));
    // Each unequal pair differs in one coordinate and only by its sign, so a comparison that
    // skipped x or y, or looked at magnitudes, would fail.
    EXPECT_FALSE(Point(3, -4) == Point(3, 4));
    EXPECT_FALSE(Point(3, -4) == Point(-3, -4));
    // 0.5 and 1.25 are exact in binary, so exact equality of doubles is meaningful here.
    EXPECT_EQ(PointTemplate<double>(0.5, -1.25), PointTemplate<double>(0.5, -1.25));
    EXPECT_FALSE(PointTemplate<double>(0.5, -1.25) == PointTemplate<double>(0.5, 1.25));
}

TEST(PointTest, SegmentOfOnePointHasEqualEnds) {
    const Vector segment{Point(7, 8), Point(7, 8)};
    EXPECT_EQ(segment.start, segment.end);
}

TEST(BoundsTest, MemoryOrderIsMinXMinYMaxXMaxY) {
    // Four different values make any swap of fields visible in the copied words.
    const Bounds box{1, 2, 3, 4};
    std::int32_t words[4];
    std::memcpy(words, &box, sizeof words);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 2);
    EXPECT_EQ(words[2], 3);
    EXPECT_EQ(words[3], 4);
}

TEST(BoundsTest, EmptyBoxIsBuiltFromTheLimits) {
    const Bounds empty = Bounds::empty();
    // The corners are inverted on purpose. Taking the smaller minimum and the larger maximum with
    // any box then yields that box: for {1, 2, 3, 4}, min(kMax, 1) is 1 and max(kMin, 3) is 3, so
    // merging needs no special case for empty.
    EXPECT_EQ(empty.min, Point(kMax, kMax));
    EXPECT_EQ(empty.max, Point(kMin, kMin));

    Bounds box{1, 2, 3, 4};
    box.set_empty();
    EXPECT_EQ(box, empty);
    EXPECT_TRUE(box.is_empty());
    EXPECT_TRUE(Bounds::empty() == Bounds::empty());
    // The whole plane uses the same two limits in the opposite corners, so a test for emptiness
    // must look at which corner holds which limit.
    EXPECT_FALSE(kWholePlane.is_empty());
}

TEST(BoundsTest, EqualityNeedsAllFourValues) {
    // No value is 0, so each unequal box below, with a single value set to 0, differs from this
    // one on exactly one side.
    const Bounds box{1, 2, 3, 4};
    EXPECT_EQ(box, Bounds(1, 2, 3, 4));
    EXPECT_FALSE(box == Bounds(0, 2, 3, 4));
    EXPECT_FALSE(box == Bounds(1, 0, 3, 4));
    EXPECT_FALSE(box == Bounds(1, 2, 0, 4));
    EXPECT_FALSE(box == Bounds(1, 2, 3, 0));
}

// The call is made on box with other as its argument. The order matters for inside, which is not
// symmetric.
struct PairCase {
    const char* name;
    Bounds box;
    Bounds other;
    bool expected;
};

// The results match four inclusive comparisons: both minimums of box at least those of other, both
// maximums at most those of other. The empty box passes against every box, since kMax is at least
// any minimum and kMin at most any maximum. The reverse fails: 0 is not at least kMax.
TEST(BoundsTest, Inside) {
    const PairCase cases[] = {
        {"box inside itself", {0, 0, 10, 10}, {0, 0, 10, 10}, true},
        {"strictly inside", {2, 2, 8, 8}, {0, 0, 10, 10}, true},
        {"sharing the left edge", {0, 2, 5, 8}, {0, 0, 10, 10}, true},
        {"container is not inside the contained", {0, 0, 10, 10}, {2, 2, 8, 8}, false},
        {"one past the right edge", {2, 2, 11, 8}, {0, 0, 10, 10}, false},
        {"one past the bottom edge", {2, -1, 8, 8}, {0, 0, 10, 10}, false},
        {"disjoint", {20, 20, 30, 30}, {0, 0, 10, 10}, false},
        {"zero-width box on an edge", {10, 0, 10, 10}, {0, 0, 10, 10}, true},
        {"empty inside a box", Bounds::empty(), {0, 0, 10, 10}, true},
        {"empty inside a single point", Bounds::empty(), {5, 5, 5, 5}, true},
        {"empty inside empty", Bounds::empty(), Bounds::empty(), true},
        {"empty inside the whole plane", Bounds::empty(), kWholePlane, true},
        {"box not inside empty", {0, 0, 10, 10}, Bounds::empty(), false},
        {"whole plane inside itself", kWholePlane, kWholePlane, true},
        {"corner of the plane inside the plane", {kMax, kMax, kMax, kMax}, kWholePlane, true},
    };
    for (const PairCase& row : cases) {
        // The trace adds the row's name to a failure, which would otherwise show only the shared
        // line in the loop.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.box.inside(row.other), row.expected);
    }
}

// Boxes include their edges, so overlap means that each minimum is at most the other box's
// maximum: {10, 0, 20, 10} shares column 10 with {0, 0, 10, 10}, while a box starting at 11 does
// not. Empty against the whole plane gives true because kMax <= kMax and kMin <= kMin hold;
// lowering one maximum to kMax - 1 makes it false. A true result therefore does not prove that
// both boxes are non-empty.
TEST(BoundsTest, Overlaps) {
    const PairCase cases[] = {
        {"box overlaps itself", {0, 0, 10, 10}, {0, 0, 10, 10}, true},
        {"partial overlap", {5, 5, 15, 15}, {0, 0, 10, 10}, true},
        {"nested", {2, 2, 8, 8}, {0, 0, 10, 10}, true},
        {"shared vertical edge", {10, 0, 20, 10}, {0, 0, 10, 10}, true},
        {"shared horizontal edge", {0, -10, 10, 0}, {0, 0, 10, 10}, true},
        {"shared corner", {10, 10, 20, 20}, {0, 0, 10, 10}, true},
        {"one apart in x", {11, 0, 20, 10}, {0, 0, 10, 10}, false},
        {"one apart in y", {0, -10, 10, -1}, {0, 0, 10, 10}, false},
        {"crossing without corners inside", {4, -5, 6, 15}, {0, 0, 10, 10}, true},
        {"empty and whole plane", Bounds::empty(), kWholePlane, true},
        {"whole plane and empty", kWholePlane, Bounds::empty(), true},
        {"empty and a box", Bounds::empty(), {0, 0, 10, 10}, false},
        {"box and empty", {0, 0, 10, 10}, Bounds::empty(), false},
        {"empty and empty", Bounds::empty(), Bounds::empty(), false},
        {"empty and a box missing the top edge",
         Bounds::empty(),
         {kMin, kMin, kMax, kMax - 1},
         false},
        {"empty and a box missing the left edge",
         Bounds::empty(),
         {kMin + 1, kMin, kMax, kMax},
         false},
        {"lowest corner and whole plane", {kMin, kMin, kMin, kMin}, kWholePlane, true},
        {"opposite corners of the plane",
         {kMin, kMin, kMin, kMin},
         {kMax, kMax, kMax, kMax},
         false},
    };
    for (const PairCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.box.overlaps(row.other), row.expected);
    }
}

// Here expected is the value of box after the operation, which changes it in place.
struct CombineCase {
    const char* name;
    Bounds box;
    Bounds other;
    Bounds expected;
};

// The result is the smallest box around both, including any gap between them. For {0, 0, 1, 1} and
// {5, -5, 6, -4}, the minimums are 0 and -5 and the maximums 6 and 1, giving {0, -5, 6, 1}.
TEST(BoundsTest, Merge) {
    const CombineCase cases[] = {
        {"empty into a box", {1, 2, 3, 4}, Bounds::empty(), {1, 2, 3, 4}},
        {"box into empty", Bounds::empty(), {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"empty into empty", Bounds::empty(), Bounds::empty(), Bounds::empty()},
        {"nested", {0, 0, 10, 10}, {2, 2, 8, 8}, {0, 0, 10, 10}},
        {"disjoint", {0, 0, 1, 1}, {5, -5, 6, -4}, {0, -5, 6, 1}},
        {"each side from a different box", {0, 5, 10, 6}, {5, 0, 6, 10}, {0, 0, 10, 10}},
        {"limits", {kMin, 0, 0, kMax}, {0, kMin, kMax, 0}, kWholePlane},
    };
    for (const CombineCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows are const and merge writes to its receiver, so each row works on a copy.
        Bounds box = row.box;
        box.merge(row.other);
        EXPECT_EQ(box, row.expected);
    }
}

TEST(BoundsTest, MergePointsIntoEmptyGivesTheirBox) {
    // Starting from the empty box matters: a start of {0, 0, 0, 0} would pull the origin into the
    // result. The first point becomes both corners.
    Bounds box = Bounds::empty();
    box.merge(Point(3, -2));
    EXPECT_EQ(box, Bounds(3, -2, 3, -2));
    // This point lowers min x to -1 and raises max y to 7, while min y -2 and max x 3 remain from
    // the first point.
    box.merge(Point(-1, 7));
    EXPECT_EQ(box, Bounds(-1, -2, 3, 7));
}

// The larger minimums and smaller maximums form the common box. Disjoint input must give exactly
// the empty box: for {0, 0, 10, 10} and {11, 0, 20, 10} the plain result would be {11, 0, 10, 10},
// reversed in x only, which neither equals Bounds::empty() nor counts as valid.
TEST(BoundsTest, Intersect) {
    const CombineCase cases[] = {
        {"overlapping", {0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}},
        {"nested", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {"shared vertical edge gives a zero-width box",
         {0, 0, 10, 10},
         {10, 0, 20, 10},
         {10, 0, 10, 10}},
        {"shared horizontal edge gives a zero-height box",
         {0, 0, 10, 10},
         {0, 10, 10, 20},
         {0, 10, 10, 10}},
        {"shared corner gives a point", {0, 0, 10, 10}, {10, 10, 20, 20}, {10, 10, 10, 10}},
        {"disjoint in x", {0, 0, 10, 10}, {11, 0, 20, 10}, Bounds::empty()},
        {"disjoint in y only", {0, 0, 10, 10}, {0, 11, 10, 20}, Bounds::empty()},
        {"empty with a box", Bounds::empty(), {0, 0, 10, 10}, Bounds::empty()},
        {"box with empty", {0, 0, 10, 10}, Bounds::empty(), Bounds::empty()},
        {"whole plane with a box", kWholePlane, {-3, -4, 5, 6}, {-3, -4, 5, 6}},
        {"whole plane with empty", kWholePlane, Bounds::empty(), Bounds::empty()},
    };
    for (const CombineCase& row : cases) {
        SCOPED_TRACE(row.name);
        Bounds box = row.box;
        box.intersect(row.other);
        EXPECT_EQ(box, row.expected);
    }
}

// A box is valid when it is ordered on both axes or is exactly the empty box. Any other reversed
// box is rejected, even one that matches the empty box on three sides.
TEST(BoundsTest, IsValid) {
    struct Case {
        const char* name;
        Bounds box;
        bool expected;
    };
    const Case cases[] = {
        {"ordinary box", {0, 0, 10, 10}, true},
        {"single point", {5, 5, 5, 5}, true},
        {"zero width", {5, 0, 5, 10}, true},
        {"whole plane", kWholePlane, true},
        {"empty box", Bounds::empty(), true},
        {"min x greater than max x", {6, 0, 5, 10}, false},
        {"min y greater than max y", {0, 6, 10, 5}, false},
        {"both reversed but not the empty box", {10, 10, 0, 0}, false},
        {"empty box with one side moved", {kMax, kMax, kMin + 1, kMin}, false},
        {"empty in x only", {kMax, 0, kMin, 10}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.box.is_valid(), row.expected);
    }
}

TEST(ColorDataTest, DefaultWordIsZero) {
    // Being constexpr, this also requires the default constructor to work at compile time.
    constexpr Drawable::ColorData data;
    EXPECT_EQ(data.word(), 0u);
    EXPECT_EQ(data.color(), OL_RGB32{0});
}

TEST(ColorDataTest, HoldsAColourWithUpperBitsZero) {
    const OL_RGB32 color = OL_RGB32::from_rgb(0x12, 0x34, 0x56, 0xFF);
    const Drawable::ColorData data(color);
    // Red sits in the lowest byte and the fourth argument in the highest: 0x12, 0x34, 0x56, 0xFF
    // become 0xFF563412. Comparing at pointer width also catches a set top bit being sign-extended
    // into the upper half.
    EXPECT_EQ(data.word(), std::uintptr_t{0xFF563412u});
    EXPECT_EQ(data.color(), color);
}

TEST(ColorDataTest, HoldsARenditionPointer) {
    static_assert(sizeof(Drawable::ColorData) == sizeof(OL_Rendition*));
    // The storage only supplies a real, aligned address; nothing reads a rendition through it.
    alignas(16) static unsigned char storage[16];
    OL_Rendition* rendition = reinterpret_cast<OL_Rendition*>(storage);
    const Drawable::ColorData data(rendition);
    EXPECT_EQ(data.rendition(), rendition);
    EXPECT_EQ(data, Drawable::ColorData(rendition));
}

// Equality looks at the stored word alone, not at which kind of value was put in. In the row with
// bits above 32, the words are 0x1000 and 0x100001000, which a comparison cut to 32 bits would
// call equal.
TEST(ColorDataTest, ColourAndRenditionCompareAsOneWord) {
    struct Case {
        const char* name;
        std::uint32_t color;
        std::uintptr_t rendition_word;
        bool equal;
    };
    const Case cases[] = {
        {"same word", 0x00ABCDEFu, 0x00ABCDEFu, true},
        {"top byte set in both", 0xFF000010u, 0xFF000010u, true},
        {"low bits differ", 0x00ABCDEFu, 0x00ABCDEEu, false},
        {"rendition has bits above 32", 0x00001000u, (std::uintptr_t{1} << 32) | 0x1000u, false},
        {"zero and null", 0u, 0u, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Drawable::ColorData by_color(OL_RGB32{row.color});
        // The pointer is made from a plain number and must not be dereferenced; only its word is
        // compared.
        const Drawable::ColorData by_rendition(reinterpret_cast<OL_Rendition*>(row.rendition_word));
        EXPECT_EQ(by_color == by_rendition, row.equal);
        EXPECT_EQ(by_rendition == by_color, row.equal);
    }
}

TEST(ColorDataTest, DistinctColoursDiffer) {
    const Drawable::ColorData red(OL_RGB32::from_rgb(255, 0, 0));
    const Drawable::ColorData green(OL_RGB32::from_rgb(0, 255, 0));
    // The fourth argument alone separates this from red: 0x010000FF against 0x000000FF.
    const Drawable::ColorData flagged_red(OL_RGB32::from_rgb(255, 0, 0, 1));
    EXPECT_FALSE(red == green);
    EXPECT_FALSE(red == flagged_red);
    EXPECT_EQ(red, Drawable::ColorData(OL_RGB32{0x0000FFu}));
}

}  // namespace
}  // namespace DL::testing
