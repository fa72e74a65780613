// Polything: bounds and segments of a point array, both segment iterators, the list's point
// conversions, the device point buffer of every point drawable (stack up to 256 points, host
// heap above), allocation failures, and the point payload of the stream records.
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
#include "dl/lines.h"
#include "dl/points.h"
#include "dl/polything.h"
#include "dl/rendition.h"
#include "dl/stream.h"
#include "dl/vector_iterator.h"
#include "record_fixture.h"
#include "stream_helpers.h"
#include "text_helpers.h"

namespace DL {
namespace {

using record::Action;
using record::RecordedCall;

using namespace DL::testing;
using DL::testing::text;

// These words open the stream records. They are spelled out as literals, so a changed tag in the
// library shows up as a byte mismatch in the record tests instead of passing unseen.
constexpr std::uint32_t kPolydotTag = 0x80000100u;
constexpr std::uint32_t kPolylineTag = 0x80000200u;
constexpr std::uint32_t kPolysegmentTag = 0x80000400u;
constexpr std::uint32_t kPolytriangleTag = 0x80000800u;
// This tag also appears as the second word of a Polytriangle record, after that class's own tag.
constexpr std::uint32_t kStripTag = 0x80001000u;

// The using-declaration above puts the library helpers' text functions in this same scope, so this
// function overloads them. Without it, this declaration would hide the names that the
// using-directive brings in. Comparing lists as text makes a failing test print both lists whole.
std::string text(const std::vector<Vector>& segments) {
    std::string result;
    for (const Vector& segment : segments) {
        result += text(segment) + " ";
    }
    return result;
}

// A space follows each point, so the text shows number and order as well as values. An empty list
// gives an empty string.
std::string text_points(const std::vector<Point>& points) {
    std::string result;
    for (const Point& point : points) {
        result += text(point) + " ";
    }
    return result;
}

// Restores a heap's allocation limit when the scope ends, even after a failed assertion.
class AllocationLimit {
public:
    // Exactly `successes` further allocations get through and the one after them fails, so 0 makes
    // the very next allocation fail. The limit takes hold at once, so anything that must not fail
    // has to be allocated before this object is made.
    AllocationLimit(OlvaneHeap& limited, std::int64_t successes) : m_heap(limited) {
        m_heap.fail_after(successes);
    }
    // A copy would lift the limit when it went out of scope, while the first object was still
    // meant to hold it.
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
    // -1 removes the limit altogether and does not bring back an earlier one. Two of these nested
    // on the same heap would therefore leave the outer scope unlimited once the inner one ends.
    ~AllocationLimit() { m_heap.fail_after(-1); }

private:
    // Held by reference, so the heap must outlive the guard.
    OlvaneHeap& m_heap;
};

// Polything's own operations, with nothing overridden but what a concrete class must define.
class BarePolything : public Polything {
public:
    // The colour is fixed at 0 because the tests of this class look only at points. A null `from`
    // means the default heap, as PointArrayComesFromTheGivenHeap checks.
    BarePolything(int point_count, const Point* source, OlvaneHeap* from = nullptr)
        : Polything(OL_RGB32{0}, point_count, source, from) {}

    // Only the address of this variable matters: it identifies the class, and type() hands it out.
    // The value is never read.
    static int _drawable_type_dummy;

    bool remove(Search&) override { return false; }
    void* type() const override { return &_drawable_type_dummy; }
    // Copying is outside what this class is used for, so a test that needs a clone has to take one
    // of the concrete classes from make().
    Drawable* clone() override { return nullptr; }

protected:
    // Draws nothing, so drawing tests also need a concrete class.
    void render(DisplayList&, bool) override {}
};

int BarePolything::_drawable_type_dummy;

// Counts the calls of its virtual get_vector.
class CountingPolything : public BarePolything {
public:
    using BarePolything::BarePolything;

    // Counts first, then forwards to the base, so the answers stay those of Polything. A call
    // reaches this counter only through virtual dispatch. Code that reads the point array directly
    // leaves it unchanged.
    bool get_vector(int index, Vector& segment) const override {
        ++get_vector_calls;
        return Polything::get_vector(index, segment);
    }

    // Mutable because get_vector is const and still has to count.
    mutable int get_vector_calls = 0;
};

// Every concrete class made of a point array.
enum class Kind {
    polyline,
    gouraud_polyline,
    polysegment,
    polydot,
    polymarker,
    polygon,
    strip,
    polytriangle,
    gouraud_polytriangle,
    textured_polytriangle,
};

// One row describes what the tests need to know of a class, so that a single loop can cover all of
// them. The expected allocation counts and host calls are worked out from these fields.
struct KindRow {
    const char* name;
    Kind kind;
    Action action;     // the host action that draws the whole drawable
    // Where this is false, make() ignores the heap it is given and the arrays come from the
    // default heap. The tests that count blocks on the fixture's heap skip such classes or switch
    // to the default heap.
    bool takes_heap;   // the constructor takes the heap of its point array
    // This holds for drawables with more points than fit in their own block. With fewer, the
    // points need no array and the constructor makes one allocation less. The memory tests that
    // use this number therefore take four points.
    int owned_arrays;  // arrays the constructor allocates besides the object
    // Also false for Polysegment, but the test that reads this field leaves that class out before
    // it looks.
    bool one_call;     // one host call for the whole drawable (Polydot: one per point)
};

// There is one row for each Kind. A new class needs an enumerator, a row here and a case in
// make(); without the row, the loops below pass over it silently.
constexpr KindRow kKinds[] = {
    {"Polyline", Kind::polyline, Action::polyline, true, 1, true},
    {"GouraudPolyline", Kind::gouraud_polyline, Action::gouraud_polyline, false, 2, true},
    {"Polysegment", Kind::polysegment, Action::polyline, true, 1, false},
    {"Polydot", Kind::polydot, Action::dot, true, 1, false},
    {"Polymarker", Kind::polymarker, Action::polymarker, true, 1, true},
    {"Polygon", Kind::polygon, Action::polygon, true, 1, true},
    {"PolytriangleWithNoBorder", Kind::strip, Action::polytriangle, true, 1, true},
    {"Polytriangle", Kind::polytriangle, Action::polytriangle, true, 1, true},
    {"GouraudPolytriangle", Kind::gouraud_polytriangle, Action::gouraud_polytriangle, false, 2,
     true},
    // Colours, triples, scalars and extra triples besides the points.
    {"TexturedPolytriangle", Kind::textured_polytriangle, Action::textured_polytriangle, false, 5,
     true},
};

std::vector<OL_RGB32> colors_for(std::size_t n) {
    std::vector<OL_RGB32> colors;
    for (std::size_t i = 0; i < n; ++i) {
        // The colours are multiples of 0x00010203, so neighbours differ: 0x00010203, 0x00020406,
        // 0x00030609. The product is cut to 32 bits, and from the 255th colour on the top byte is
        // no longer 0.
        colors.push_back(OL_RGB32{static_cast<std::uint32_t>(0x00010203u * (i + 1))});
    }
    return colors;
}

std::vector<OL_Texture_Triple> triples_for(std::size_t n, std::uint32_t salt) {
    std::vector<OL_Texture_Triple> triples;
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::uint32_t>(i);
        // The three numbers rise at different rates, so swapped members or shifted entries show.
        // With salt 100, entry 2 is 102, 104, 106. Entry 0 holds the salt three times.
        triples.push_back(OL_Texture_Triple{{salt + k, salt + 2 * k, salt + 3 * k}});
    }
    return triples;
}

// A drawable of the kind on `from` (the default heap when null), for the kinds that take a
// heap; the others use the default heap throughout.
Polything* make(Kind kind, OL_RGB32 color, const std::vector<Point>& points,
                OlvaneHeap* from = nullptr) {
    const int n = static_cast<int>(points.size());
    // data() of an empty vector need not be null, so null is passed explicitly. Drawables without
    // points are thus always built from a null source here.
    const Point* source = points.empty() ? nullptr : points.data();
    // The colours, and the triples and scalars further down, are local to this call. The drawable
    // outlives them, so this function relies on the constructors copying their arrays.
    const std::vector<OL_RGB32> colors = colors_for(points.size());
    const OL_RGB32* color_source = colors.empty() ? nullptr : colors.data();
    // There is no default case, so a compiler that checks switches over enums can point out a
    // missing Kind.
    switch (kind) {
        case Kind::polyline:
            return new Polyline(color, n, source, from);
        case Kind::gouraud_polyline:
            // `from` is not passed on: this constructor takes no heap. The same holds for the
            // other Gouraud class and the textured one.
            return new GouraudPolyline(color, n, source, color_source);
        case Kind::polysegment:
            return new Polysegment(color, n, source, from);
        case Kind::polydot:
            return new Polydot(color, n, source, from);
        case Kind::polymarker:
            return new Polymarker(color, n, source, from);
        case Kind::polygon:
            return new Polygon(color, n, source, from);
        case Kind::strip:
            return new PolytriangleWithNoBorder(color, n, source, from);
        case Kind::polytriangle:
            return new Polytriangle(color, n, source, from);
        case Kind::gouraud_polytriangle:
            return new GouraudPolytriangle(color, n, source, color_source);
        // The braces give the vectors a scope of their own, since a case label may not jump past
        // their initialisation.
        case Kind::textured_polytriangle: {
            const auto triples = triples_for(points.size(), 100);
            const auto extra = triples_for(points.size(), 900);
            std::vector<float> scalars;
            for (int i = 0; i < n; ++i) {
                // The scalars are 0, 0.5, 1, 1.5 and so on, all exact in binary floating point.
                scalars.push_back(0.5f * static_cast<float>(i));
            }
            // As with the other cases, the caller owns the result. The two sets of triples use
            // salts 100 and 900, so mixing them up changes the values.
            return new TexturedPolytriangle(
                color, n, source, color_source, triples.empty() ? nullptr : triples.data(),
                scalars.empty() ? nullptr : scalars.data(), extra.empty() ? nullptr : extra.data());
        }
    }
    // Reached only with a value outside the enumerators. The callers assert that the result is not
    // null before they use it.
    return nullptr;
}

// World points whose device points, a tenth of them, differ from one to the next.
std::vector<Point> distinct_points(int n) {
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        // The points run (0,0), (10,10), (20,20), (30,0), and on the device (0,0), (1,1), (2,2),
        // (3,0). Since x rises at each step, no conversion that drops repeated pixels can shorten
        // the list, and the expected count stays n.
        points.emplace_back(10 * i, 10 * (i % 3));
    }
    return points;
}

// The expected values come from the list's own single-point conversion. Tests that use them
// therefore check which points are drawn and in what order, while the rounding itself is checked
// with literal numbers in the conversion tests.
std::vector<OL_DCI_Point> device_points(const DisplayList& list, const std::vector<Point>& points) {
    std::vector<OL_DCI_Point> device(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        list.display_to_screen(points[i], device[i]);
    }
    return device;
}

// Starts from current_vector() and not next(), so the segment a new iterator already stands on is
// included. Each segment is copied before the iterator moves, and the iterator is left done.
std::vector<Vector> walk_forward(DrawableVectorIterator& iterator) {
    std::vector<Vector> segments;
    for (Vector* segment = iterator.current_vector(); segment; segment = iterator.next()) {
        segments.push_back(*segment);
    }
    return segments;
}

// Has no members of its own. It gives these tests their suite name, and the record tests derive
// from it.
class PolythingTest : public RecordFixture {};

// --- Bounds and segments ---------------------------------------------------------------------

TEST_F(PolythingTest, AddBoundsWidensTheBoxToEveryPoint) {
    struct Row {
        const char* name;
        std::vector<Point> points;
        Bounds before;
        Bounds after;
    };
    // A box is written as least x, least y, greatest x, greatest y. In the second row x runs from
    // -10 to 30 and y from -20 to 40, with each extreme held by one of the two middle points. A
    // loop that looked only at the ends would give (0,0,1,1).
    const Row rows[] = {
        {"one point into the empty box", {Point(5, -6)}, Bounds::empty(), Bounds(5, -6, 5, -6)},
        {"extremes in the middle of the array",
         {Point(0, 0), Point(-10, 40), Point(30, -20), Point(1, 1)},
         Bounds::empty(),
         Bounds(-10, -20, 30, 40)},
        {"points inside the box",
         {Point(1, 1), Point(2, 2)},
         Bounds(0, 0, 9, 9),
         Bounds(0, 0, 9, 9)},
        {"last point outside the box",
         {Point(1, 1), Point(20, -5)},
         Bounds(0, 0, 9, 9),
         Bounds(0, -5, 20, 9)},
        {"32-bit limits",
         {Point(INT32_MIN, INT32_MAX), Point(INT32_MAX, INT32_MIN)},
         Bounds::empty(),
         Bounds(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)},
        {"no points leave the empty box", {}, Bounds::empty(), Bounds::empty()},
        {"no points leave a box", {}, Bounds(3, 4, 5, 6), Bounds(3, 4, 5, 6)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarePolything polything(static_cast<int>(row.points.size()),
                                row.points.empty() ? nullptr : row.points.data());
        // add_bounds changes the box in place, so it works on a copy of the constant row.
        Bounds box = row.before;
        polything.add_bounds(box);
        EXPECT_EQ(box, row.after);
    }
}

TEST_F(PolythingTest, SegmentIRunsFromPointIToPointIPlusOne) {
    const std::vector<Point> points = {Point(1, 2), Point(3, 4), Point(-5, 6), Point(7, -8)};
    BarePolything polything(4, points.data());
    // Four points make three segments, so the valid indices are 0 to 2.
    EXPECT_EQ(polything.get_vector_count(), 3);
    // The answer depends on the points: with one point or none it is false, as
    // OnePointHasNoSegmentsAndItsIteratorStartsDone shows.
    EXPECT_TRUE(polything.supports_fast_vector_iterator());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Vector segment{};
        ASSERT_TRUE(polything.get_vector(i, segment));
        EXPECT_EQ(segment.start, points[static_cast<std::size_t>(i)]);
        EXPECT_EQ(segment.end, points[static_cast<std::size_t>(i) + 1]);
    }
}

TEST_F(PolythingTest, GetVectorOutsideTheSegmentsAnswersFalseAndLeavesTheSegment) {
    struct Row {
        const char* name;
        int points;
        int index;
    };
    const Row rows[] = {
        {"index of the last point", 4, 3},
        {"past the end", 4, 10},
        {"negative", 4, -1},
        {"least int", 4, INT32_MIN},
        {"one point, index 0", 1, 0},
        {"no points, index 0", 0, 0},
    };
    const std::vector<Point> points = distinct_points(4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The source always holds four points, whatever the row's count. A missing check for "one
        // point, index 0" would thus read real memory and answer (0,0)-(10,10), which the
        // expectations catch, instead of failing at random.
        BarePolything polything(row.points, points.data());
        // These coordinates are not multiples of ten, so none of them can come from
        // distinct_points. Any write to the segment is noticed.
        Vector segment{{11, 12}, {13, 14}};
        EXPECT_FALSE(polything.get_vector(row.index, segment));
        EXPECT_EQ(segment.start, Point(11, 12));
        EXPECT_EQ(segment.end, Point(13, 14));
    }
}

// Regression: get_vector(INT32_MAX) overflowed index + 1 and read far past the point array.
TEST_F(PolythingTest, GreatestIndexAnswersFalse) {
    const std::vector<Point> points = distinct_points(4);
    // Signed overflow is undefined, and where it wraps, INT32_MAX + 1 becomes INT32_MIN. That is
    // below even a count of 0, so a check of index + 1 against the count would pass for each of
    // these counts.
    for (int n : {4, 1, 0}) {
        SCOPED_TRACE(n);
        BarePolything polything(n, points.data());
        Vector segment{{11, 12}, {13, 14}};
        EXPECT_FALSE(polything.get_vector(INT32_MAX, segment));
        EXPECT_EQ(segment.start, Point(11, 12));
        EXPECT_EQ(segment.end, Point(13, 14));
    }
}

TEST_F(PolythingTest, ConstructorCopiesThePoints) {
    std::vector<Point> points = {Point(1, 2), Point(3, 4)};
    BarePolything polything(2, points.data());
    // Changing the source after construction separates a copy from a kept pointer: a drawable that
    // only pointed at it would now report (100,100).
    points[0] = Point(100, 100);
    ASSERT_EQ(polything.count, 2);
    ASSERT_NE(polything.points, nullptr);
    EXPECT_NE(polything.points, points.data());
    EXPECT_EQ(polything.points[0], Point(1, 2));
    EXPECT_EQ(polything.points[1], Point(3, 4));
}

TEST_F(PolythingTest, PointArrayComesFromTheGivenHeap) {
    // Three points are one more than fit in the drawable's own block, so an array is needed. With
    // two, neither heap would change and the test would prove nothing.
    const std::vector<Point> points = distinct_points(3);
    // Called for its effect alone: whatever the first call sets up on either heap is in place
    // before the counts are taken.
    list();
    OlvaneHeap* default_heap = OX_DefaultHeap();
    const std::uint64_t own_before = heap.live_blocks();
    const std::uint64_t default_before = default_heap->live_blocks();
    {
        // The object is on the stack, so the one new block can only be its point array.
        BarePolything polything(3, points.data(), &heap);
        EXPECT_EQ(heap.live_blocks(), own_before + 1);
        EXPECT_EQ(default_heap->live_blocks(), default_before);
    }
    // The end of the scope must give the array back to the heap it came from.
    EXPECT_EQ(heap.live_blocks(), own_before);
    {
        BarePolything polything(3, points.data(), nullptr);
        EXPECT_EQ(heap.live_blocks(), own_before);
        EXPECT_EQ(default_heap->live_blocks(), default_before + 1);
    }
    EXPECT_EQ(default_heap->live_blocks(), default_before);
}

TEST_F(PolythingTest, CountsBelowOneHoldNoArray) {
    // INT32_MIN is the case where negating the count or multiplying it by a point's size would
    // overflow.
    for (int n : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(n);
        // allocation_count only grows, while live_blocks falls again on release. An array that was
        // taken and given straight back would show here and not in live_blocks.
        const std::uint64_t before = OX_DefaultHeap()->allocation_count();
        BarePolything polything(n, nullptr);
        // A negative count is stored as 0, so code that loops up to `count` needs no check of its
        // own.
        EXPECT_EQ(polything.count, 0);
        EXPECT_EQ(polything.points, nullptr);
        EXPECT_EQ(OX_DefaultHeap()->allocation_count(), before);
    }
}

TEST_F(PolythingTest, DumpLineCountsTheObjectAndItsPoints) {
    const std::vector<Point> points = distinct_points(3);
    BarePolything polything(3, points.data());
    std::ostringstream out;
    DisplayListDebug debug{};
    polything.dump(out, 1, debug);
    // The address is printed as a decimal number and is that of the Drawable base. The cast
    // matters because a base need not start at the same address as the whole object.
    EXPECT_EQ(out.str(), "    Polything: level  1, points = 3, this = " +
                             std::to_string(reinterpret_cast<std::intptr_t>(
                                 static_cast<const Drawable*>(&polything))) +
                             "\n");
    // The line counts the size of Polything itself, not of the derived class, plus three points.
    EXPECT_EQ(debug.drawable_bytes,
              static_cast<std::int32_t>(sizeof(Polything) + 3 * sizeof(Point)));
    EXPECT_EQ(debug.overhead_bytes, 16);
}

// --- Iterators ---------------------------------------------------------------------------

TEST_F(PolythingTest, OnePointHasNoSegmentsAndItsIteratorStartsDone) {
    // Both counts are given a valid pointer to one point, so with n = 0 the count alone must keep
    // the iterator off it.
    for (int n : {1, 0}) {
        SCOPED_TRACE(n);
        const Point point(3, 4);
        BarePolything polything(n, &point);
        // The segment count is always one less than the point count, so a drawable without points
        // answers -1. Callers must not take the result as a size without checking it.
        EXPECT_EQ(polything.get_vector_count(), n - 1);
        EXPECT_FALSE(polything.supports_fast_vector_iterator());
        std::unique_ptr<DrawableVectorIterator> iterator(polything.create_vector_iterator(false));
        ASSERT_NE(iterator, nullptr);
        EXPECT_TRUE(iterator->is_done());
        EXPECT_EQ(iterator->current_vector(), nullptr);
        // Moving either way from a done iterator that has no segments gives null and leaves it
        // done. This differs from an iterator with segments, which can step back from the end.
        EXPECT_EQ(iterator->next(), nullptr);
        EXPECT_TRUE(iterator->is_done());
        EXPECT_EQ(iterator->prev(), nullptr);
        EXPECT_TRUE(iterator->is_done());
    }
}

TEST_F(PolythingTest, TwoPointsGiveOneSegmentThenTheEnd) {
    const std::vector<Point> points = {Point(1, 2), Point(3, 4)};
    BarePolything polything(2, points.data());
    // The flag is true here and false in the other tests of this class. The walk is expected to be
    // the same.
    std::unique_ptr<DrawableVectorIterator> iterator(polything.create_vector_iterator(true));
    ASSERT_NE(iterator, nullptr);
    ASSERT_FALSE(iterator->is_done());
    ASSERT_NE(iterator->current_vector(), nullptr);
    EXPECT_EQ(text(*iterator->current_vector()), "(1,2)-(3,4)");
    // The only segment is the one the iterator starts on, so the first next() already runs off the
    // end.
    EXPECT_EQ(iterator->next(), nullptr);
    EXPECT_TRUE(iterator->is_done());
    EXPECT_EQ(iterator->current_vector(), nullptr);
}

TEST_F(PolythingTest, PolythingIteratorWalksEverySegmentForward) {
    const std::vector<Point> points = distinct_points(6);
    BarePolything polything(6, points.data());
    std::unique_ptr<DrawableVectorIterator> iterator(polything.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    std::vector<Vector> expected;
    // The expected list comes from get_vector, so the two ways of reading segments are checked
    // against each other. Six points give five segments.
    for (int i = 0; i < 5; ++i) {
        Vector segment{};
        ASSERT_TRUE(polything.get_vector(i, segment));
        expected.push_back(segment);
    }
    EXPECT_EQ(text(walk_forward(*iterator)), text(expected));
    EXPECT_TRUE(iterator->is_done());
}

// After running off the end, the polything iterator stands on the last segment, so prev gives
// the one before it; the generic iterator stands past the end, so prev gives the last one.
TEST_F(PolythingTest, PrevAfterTheEndDiffersBetweenTheTwoIterators) {
    const std::vector<Point> points = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};

    Polyline polyline(OL_RGB32{0}, 4, points.data());
    std::unique_ptr<DrawableVectorIterator> own(polyline.create_vector_iterator(false));
    ASSERT_NE(own, nullptr);
    // Starting on segment 0, next() succeeds twice and fails the third time. The iterator stays on
    // segment 2, so prev() gives segment 1, which is (10,0)-(10,10).
    while (own->next()) {
    }
    ASSERT_TRUE(own->is_done());
    Vector* back = own->prev();
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(own->is_done());
    EXPECT_EQ(text(*back), "(10,0)-(10,10)");

    // A polygon walks its closed outline through the generic iterator: three edges and the
    // closing one.
    Polygon polygon(OL_RGB32{0}, 4, points.data());
    std::unique_ptr<DrawableVectorIterator> generic(polygon.create_vector_iterator(false));
    ASSERT_NE(generic, nullptr);
    // Here next() succeeds three times, because the closing edge makes a fourth segment. The
    // failing fourth call moves past it, and prev() then comes back to segment 3, the closing
    // edge.
    while (generic->next()) {
    }
    ASSERT_TRUE(generic->is_done());
    back = generic->prev();
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(generic->is_done());
    EXPECT_EQ(text(*back), "(0,10)-(0,0)");
}

// The mirror case: prev past the start leaves the polything iterator on segment 0, so next
// gives segment 1; the generic iterator stands before the start and next gives segment 0.
TEST_F(PolythingTest, NextAfterTheStartDiffersBetweenTheTwoIterators) {
    const std::vector<Point> points = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};

    Polyline polyline(OL_RGB32{0}, 4, points.data());
    std::unique_ptr<DrawableVectorIterator> own(polyline.create_vector_iterator(false));
    ASSERT_NE(own, nullptr);
    // A new iterator stands on segment 0, so the first prev() already fails. The position does not
    // move with it, and that is why the next step forward skips segment 0.
    EXPECT_EQ(own->prev(), nullptr);
    EXPECT_TRUE(own->is_done());
    Vector* forward = own->next();
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(text(*forward), "(10,0)-(10,10)");

    Polygon polygon(OL_RGB32{0}, 4, points.data());
    std::unique_ptr<DrawableVectorIterator> generic(polygon.create_vector_iterator(false));
    ASSERT_NE(generic, nullptr);
    // The position does move here, to one before segment 0. A caller that switches direction at an
    // end therefore has to know which iterator it holds.
    EXPECT_EQ(generic->prev(), nullptr);
    EXPECT_TRUE(generic->is_done());
    forward = generic->next();
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(text(*forward), "(0,0)-(10,0)");
}

TEST_F(PolythingTest, PolythingIteratorWalksBackAndForth) {
    const std::vector<Point> points = distinct_points(4);
    BarePolything polything(4, points.data());
    std::unique_ptr<DrawableVectorIterator> iterator(polything.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    // Uses EXPECT and not ASSERT because the lambda returns a value: a fatal assertion expands to
    // a plain return, which compiles only where nothing is returned.
    auto segment_text = [&](int i) {
        Vector segment{};
        EXPECT_TRUE(polything.get_vector(i, segment));
        return text(segment);
    };
    // Two steps from segment 0 reach segment 2, the last of three. The iterator has not run off
    // the end, so prev() gives the segments in plain order here.
    ASSERT_NE(iterator->next(), nullptr);
    ASSERT_NE(iterator->next(), nullptr);
    EXPECT_EQ(text(*iterator->current_vector()), segment_text(2));
    Vector* back = iterator->prev();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(text(*back), segment_text(1));
    back = iterator->prev();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(text(*back), segment_text(0));
    // Segment 0 was the current one, so this step has nowhere to go.
    EXPECT_EQ(iterator->prev(), nullptr);
}

// The polything iterator copies its segments from the point array; only the base's start
// may consult the drawable.
TEST_F(PolythingTest, PolythingIteratorReadsThePointsWithoutTheVirtualSegments) {
    const std::vector<Point> points = distinct_points(50);
    // Built on 50 points, so even one virtual call per segment would give 49 calls, far above the
    // one that is allowed.
    CountingPolything polything(50, points.data());
    std::unique_ptr<DrawableVectorIterator> iterator(polything.create_vector_iterator(false));
    ASSERT_NE(iterator, nullptr);
    const std::vector<Vector> segments = walk_forward(*iterator);
    ASSERT_EQ(segments.size(), 49u);
    EXPECT_EQ(text(segments.back()), text(points[48]) + "-" + text(points[49]));
    // Walks back over the segments as well, so the limit on virtual calls covers both directions.
    while (iterator->prev()) {
    }
    EXPECT_LE(polything.get_vector_calls, 1);
}

TEST_F(PolythingTest, IteratorIsOwnedByTheCallerOnTheDefaultHeap) {
    const std::vector<Point> points = distinct_points(3);
    BarePolything polything(3, points.data());
    OlvaneHeap* default_heap = OX_DefaultHeap();
    const std::uint64_t before = default_heap->live_blocks();
    // A raw pointer is used so that the moment of release is explicit. The iterator is a single
    // block, and deleting it through the base pointer must free all of it.
    DrawableVectorIterator* iterator = polything.create_vector_iterator(false);
    ASSERT_NE(iterator, nullptr);
    EXPECT_EQ(default_heap->live_blocks(), before + 1);
    delete iterator;
    EXPECT_EQ(default_heap->live_blocks(), before);
}

TEST_F(PolythingTest, IteratorCreationGivesNullWhenMemoryRunsOut) {
    const std::vector<Point> points = distinct_points(3);
    BarePolything polything(3, points.data());
    DrawableVectorIterator* iterator = nullptr;
    {
        // With a limit of 0 the iterator's own allocation fails, and the answer must be null
        // instead of a half-built object. The limit ends before the checks, so they run with the
        // heap working again.
        AllocationLimit limit(*OX_DefaultHeap(), 0);
        iterator = polything.create_vector_iterator(false);
    }
    EXPECT_EQ(iterator, nullptr);
    // Deleting null does nothing. The line matters only when the expectation above has failed and
    // there is an iterator to release.
    delete iterator;
}

// --- Point conversion ----------------------------------------------------------------------

TEST_F(PolythingTest, ConvertPointsUniqueKeepsPointsThatLeaveThePixel) {
    struct Row {
        const char* name;
        std::vector<Point> world;
        std::vector<OL_DCI_Point> kept;
    };
    std::vector<Point> one_pixel;
    for (int i = 0; i < 300; ++i) {
        // x runs from 500 to 504 and y from 500 to 502. A tenth of that is at most 50.4, so all
        // 300 points round to pixel (50,50).
        one_pixel.emplace_back(500 + i % 5, 500 + i % 3);
    }
    // A point is dropped only when it falls on the same pixel as the point kept just before it.
    // (123,456) becomes 12.3 and 45.6, hence (12,46). Comparing with all earlier points would
    // break the rows that return to a pixel, and comparing only one coordinate would break the
    // last two.
    const Row rows[] = {
        {"all on one pixel", one_pixel, {{50, 50, 0}}},
        {"one point", {Point(123, 456)}, {{12, 46, 0}}},
        {"no points", {}, {}},
        {"repeats in a row are dropped",
         {Point(100, 100), Point(101, 100), Point(200, 100), Point(200, 104), Point(300, 300)},
         {{10, 10, 0}, {20, 10, 0}, {30, 30, 0}}},
        {"a return to an earlier point is kept",
         {Point(100, 100), Point(200, 100), Point(100, 100)},
         {{10, 10, 0}, {20, 10, 0}, {10, 10, 0}}},
        {"back and forth twice",
         {Point(100, 100), Point(200, 100), Point(100, 100), Point(200, 100)},
         {{10, 10, 0}, {20, 10, 0}, {10, 10, 0}, {20, 10, 0}}},
        {"y alone differs", {Point(100, 100), Point(100, 110)}, {{10, 10, 0}, {10, 11, 0}}},
        {"x alone differs", {Point(100, 100), Point(110, 100)}, {{10, 10, 0}, {11, 10, 0}}},
    };
    list();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The extra element gives data() something to point at even when there are no points. The
        // -7 filling is no expected result, so an entry that was counted but not written is seen.
        std::vector<OL_DCI_Point> out(row.world.size() + 1, OL_DCI_Point{-7, -7, -7});
        const int kept = list().convert_points_unique(static_cast<int>(row.world.size()),
                                                      row.world.data(), out.data());
        ASSERT_EQ(kept, static_cast<int>(row.kept.size()));
        // Only the first `kept` entries are part of the result; what lies behind them is not
        // checked.
        out.resize(static_cast<std::size_t>(kept));
        EXPECT_EQ(text(out), text(row.kept));
    }
}

TEST_F(PolythingTest, ConvertPointsConvertsEveryPointInOrder) {
    const std::vector<Point> world = {Point(100, 100), Point(101, 100), Point(-2000, 15),
                                      Point(25, 35)};
    std::vector<OL_DCI_Point> out(world.size(), OL_DCI_Point{-7, -7, -7});
    // The first two points both land on (10,10) and both stay, unlike in the unique conversion. 15
    // gives 1.5 and so 2, 25 gives 2.5 and so 2, 35 gives 3.5 and so 4. Rounding halves upwards
    // would turn the 25 into 3.
    list().convert_points(4, world.data(), out.data());
    // A tenth, rounded to nearest with ties to even.
    EXPECT_EQ(text(out),
              text(std::vector<OL_DCI_Point>{{10, 10, 0}, {10, 10, 0}, {-200, 2, 0}, {2, 4, 0}}));
}

// --- The device point buffer ---------------------------------------------------------------

TEST_F(PolythingTest, EveryClassDrawsAllItsPointsAroundTheStackBufferSize) {
    for (const KindRow& kind : kKinds) {
        if (kind.kind == Kind::polysegment) {
            continue;  // converts two points at a time; see its own test
        }
        // 256 points are the most that the stack buffer takes, so 255, 256 and 257 cover both
        // sides of the limit. 1 and 2 cover the shortest shapes, and 1000 goes well into the heap
        // buffer.
        for (int n : {1, 2, 255, 256, 257, 1000}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(n) + " points");
            const std::vector<Point> world = distinct_points(n);
            std::unique_ptr<Polything> drawable(make(kind.kind, OL_RGB32{0x00203040}, world));
            ASSERT_NE(drawable, nullptr);
            ASSERT_EQ(drawable->count, n);
            // Computed once per count, since clipping must not change the points that reach the
            // host, only the flag on the call.
            const std::vector<OL_DCI_Point> expected = device_points(list(), world);
            for (bool clipped : {false, true}) {
                SCOPED_TRACE(clipped ? "clipped" : "unclipped");
                const std::vector<RecordedCall> calls = draw(*drawable, clipped);
                if (kind.one_call) {
                    // Only Polyline collapses here. The other one-call classes must still make
                    // their own call with a count of 1.
                    if (kind.kind == Kind::polyline && n == 1) {
                        // A one-point line is drawn as its collapsed dot.
                        ASSERT_EQ(calls.size(), 1u);
                        EXPECT_EQ(calls[0].action, Action::dot);
                        continue;
                    }
                    ASSERT_EQ(calls.size(), 1u);
                    EXPECT_EQ(calls[0].action, kind.action);
                    EXPECT_EQ(calls[0].clipped, clipped);
                    EXPECT_EQ(calls[0].count, n);
                    EXPECT_EQ(text(calls[0].points), text(expected));
                } else {
                    // A dot per point, from the last point to the first.
                    ASSERT_EQ(calls.size(), static_cast<std::size_t>(n));
                    // Call i is compared with point n - 1 - i: with three points, call 0 must
                    // carry the third and call 2 the first. Each dot comes as a call of its own
                    // with exactly one point.
                    for (std::size_t i = 0; i < calls.size(); ++i) {
                        ASSERT_EQ(calls[i].points.size(), 1u);
                        EXPECT_EQ(text(calls[i].points[0]),
                                  text(expected[expected.size() - 1 - i]));
                    }
                }
            }
        }
    }
}

// A 257-point line whose last point repeats the 256th pixel keeps 256 points: the heap buffer
// must give exactly the call of the stack buffer.
TEST_F(PolythingTest, TwoHundredFiftySixAndTwoHundredFiftySevenPointsGiveTheSameCall) {
    const std::vector<Point> stack_sized = distinct_points(256);
    std::vector<Point> heap_sized = stack_sized;
    // The 256th point is (2550,0). The added one is (2551,0), which gives 255.1 and so the same
    // pixel 255, and the conversion drops it as a repeat.
    heap_sized.push_back(Point(stack_sized.back().x + 1, stack_sized.back().y));
    for (Kind kind : {Kind::polyline, Kind::polydot}) {
        SCOPED_TRACE(kind == Kind::polyline ? "Polyline" : "Polydot");
        std::unique_ptr<Polything> small(make(kind, OL_RGB32{7}, stack_sized));
        std::unique_ptr<Polything> large(make(kind, OL_RGB32{7}, heap_sized));
        ASSERT_NE(small, nullptr);
        ASSERT_NE(large, nullptr);
        // The drawable still stores 257 points, so it needs the larger buffer although only 256
        // points reach the host.
        ASSERT_EQ(large->count, 257);
        for (bool clipped : {false, true}) {
            SCOPED_TRACE(clipped ? "clipped" : "unclipped");
            const std::vector<RecordedCall> from_stack = draw(*small, clipped);
            const std::vector<RecordedCall> from_heap = draw(*large, clipped);
            ASSERT_EQ(from_heap.size(), from_stack.size());
            for (std::size_t i = 0; i < from_stack.size(); ++i) {
                EXPECT_EQ(from_heap[i].action, from_stack[i].action);
                EXPECT_EQ(from_heap[i].clipped, from_stack[i].clipped);
                EXPECT_EQ(from_heap[i].count, from_stack[i].count);
                EXPECT_EQ(text(from_heap[i].points), text(from_stack[i].points));
            }
        }
    }
}

TEST_F(PolythingTest, DrawingUpTo256PointsAllocatesNothingAbove256ItReleasesWhatItTakes) {
    struct Row {
        const char* name;
        int points;
        bool outlined;  // Polytriangle rows: the rendition asks for the outline
        // Counted on the default heap for a single draw call, not for building the drawable.
        int default_allocations;
    };
    // The last row takes two buffers: one for the 257 points of the fill and one for the 258
    // points of the outline. The row before it shows that the outline's stack buffer has room for
    // one point more than 256.
    const Row rows[] = {
        {"1 point", 1, false, 0},
        {"255 points", 255, false, 0},
        {"256 points", 256, false, 0},
        {"257 points", 257, false, 1},
        {"2000 points", 2000, false, 1},
        // The outline repeats its first point: 257 points, still on the stack.
        {"256 points with the outline", 256, true, 0},
        {"257 points with the outline", 257, true, 2},
    };
    list();
    OlvaneHeap* default_heap = OX_DefaultHeap();
    for (const KindRow& kind : kKinds) {
        for (const Row& row : rows) {
            // Only Polytriangle draws an outline as a second call, so the outlined rows apply to
            // it alone.
            if (row.outlined && kind.kind != Kind::polytriangle) {
                continue;
            }
            SCOPED_TRACE(std::string(kind.name) + ", " + row.name);
            // The outlined rows differ from the others in both the colour and the fill style. The
            // two are set together and belong together.
            const OL_RGB32 color =
                row.outlined ? OL_RGB32::from_rgb(1, 2, 3, 0xFF) : OL_RGB32{0x00010203};
            // The rendition belongs to the list and keeps its style from one row to the next, so
            // it is set for the plain rows as well.
            list().rendition()->set_fill_style(row.outlined ? 0x40 : 0, true);
            std::unique_ptr<Polything> drawable(
                make(kind.kind, color, distinct_points(row.points)));
            ASSERT_NE(drawable, nullptr);
            ASSERT_EQ(drawable->count, row.points);
            // Segments are converted two points at a time, whatever their number.
            const int expected = kind.kind == Kind::polysegment ? 0 : row.default_allocations;
            for (bool clipped : {false, true}) {
                SCOPED_TRACE(clipped ? "clipped" : "unclipped");
                // The counts are taken after the drawable is built and for each draw anew, so
                // neither its arrays nor an earlier draw is included.
                const std::uint64_t default_count = default_heap->allocation_count();
                const std::uint64_t default_live = default_heap->live_blocks();
                const std::uint64_t own_count = heap.allocation_count();
                const std::vector<RecordedCall> calls = draw(*drawable, clipped);
                // One point is no segment.
                EXPECT_EQ(calls.empty(), kind.kind == Kind::polysegment && row.points < 2);
                EXPECT_EQ(default_heap->allocation_count() - default_count,
                          static_cast<std::uint64_t>(expected));
                // The list's own heap must not be touched at all: temporary buffers come from the
                // default heap.
                EXPECT_EQ(heap.allocation_count(), own_count);
                // Whatever was taken must be back when the draw returns. allocation_count alone
                // cannot show this, because it does not fall on release.
                EXPECT_EQ(default_heap->live_blocks(), default_live);
                if (row.outlined) {
                    // The fill comes first and the outline second. The outline has one point more
                    // because it ends on its first point again.
                    ASSERT_EQ(calls.size(), 2u);
                    EXPECT_EQ(calls[1].count, row.points + 1);
                }
            }
        }
    }
    // Puts the style back to 0 so that nothing drawn later with this list gets an outline.
    list().rendition()->set_fill_style(0, true);
}

TEST_F(PolythingTest, AHeapBufferThatCannotBeHadDrawsNothing) {
    for (const KindRow& kind : kKinds) {
        // This class converts two points at a time and takes no buffer from the heap, so the
        // failing allocation would not stop it.
        if (kind.kind == Kind::polysegment) {
            continue;
        }
        SCOPED_TRACE(kind.name);
        // 300 points are above the stack limit of 256, so the draw depends on the allocation that
        // is about to fail. The drawable is built before the limit is set.
        std::unique_ptr<Polything> drawable(make(kind.kind, OL_RGB32{1}, distinct_points(300)));
        ASSERT_NE(drawable, nullptr);
        list();
        const std::uint64_t live = OX_DefaultHeap()->live_blocks();
        std::vector<RecordedCall> calls;
        {
            AllocationLimit limit(*OX_DefaultHeap(), 0);
            calls = draw(*drawable, true);
        }
        // All or nothing: the host must not see a call with fewer points or with an unfilled
        // buffer.
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(OX_DefaultHeap()->live_blocks(), live);
    }
}

TEST_F(PolythingTest, NoPointsDrawNothingAndAddNothingToBounds) {
    for (const KindRow& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::unique_ptr<Polything> drawable(make(kind.kind, OL_RGB32{0xFF000000u}, {}));
        ASSERT_NE(drawable, nullptr);
        EXPECT_EQ(drawable->count, 0);
        EXPECT_EQ(drawable->points, nullptr);
        // The outline style is set on purpose. An outline repeats its first point, and here there
        // is none to repeat.
        list().rendition()->set_fill_style(0x40, true);
        EXPECT_TRUE(draw(*drawable, false).empty());
        EXPECT_TRUE(draw(*drawable, true).empty());
        list().rendition()->set_fill_style(0, true);
        Bounds box = Bounds::empty();
        drawable->add_bounds(box);
        // The box must stay empty. Widening it by a made-up point such as (0,0) would enlarge the
        // area of everything it is merged with.
        EXPECT_TRUE(box.is_empty());
        box = Bounds(1, 2, 3, 4);
        drawable->add_bounds(box);
        EXPECT_EQ(box, Bounds(1, 2, 3, 4));
        Vector segment{{5, 6}, {7, 8}};
        EXPECT_FALSE(drawable->get_vector(0, segment));
        EXPECT_FALSE(drawable->supports_fast_vector_iterator());
    }
}

// --- Running out of memory -------------------------------------------------------------------

TEST_F(PolythingTest, ConstructorsWhoseArraysCannotBeHadHoldNoPoints) {
    const std::vector<Point> points = distinct_points(4);
    list();
    OlvaneHeap* default_heap = OX_DefaultHeap();
    for (const KindRow& kind : kKinds) {
        // The arrays of the classes without a heap argument come from the default heap, which
        // also gives the object: let the object through, then each array in turn fail.
        OlvaneHeap& limited = kind.takes_heap ? heap : *default_heap;
        // At most one array comes from the given heap. For the others, each owned array has its
        // turn.
        const int arrays = kind.takes_heap ? 1 : kind.owned_arrays;
        // On the default heap the object is the first allocation, so counting starts at 1.
        // GouraudPolyline with its two arrays is tried with 1 and 2 successes, failing the first
        // array and then the second. TexturedPolytriangle is tried with 1 to 5.
        const std::int64_t first = kind.takes_heap ? 0 : 1;
        for (std::int64_t successes = first; successes < first + arrays; ++successes) {
            SCOPED_TRACE(std::string(kind.name) + ", failing after " + std::to_string(successes));
            const std::uint64_t own_live = heap.live_blocks();
            const std::uint64_t default_live = default_heap->live_blocks();
            std::unique_ptr<Polything> drawable;
            {
                AllocationLimit limit(limited, successes);
                drawable.reset(make(kind.kind, OL_RGB32{1}, points, &heap));
            }
            ASSERT_NE(drawable, nullptr);
            // A failure of any array leaves the drawable without points, even when the points
            // themselves had been allocated. No state remains in which the count promises data
            // that one of the arrays lacks.
            EXPECT_EQ(drawable->count, 0);
            EXPECT_EQ(drawable->points, nullptr);
            EXPECT_TRUE(draw(*drawable, true).empty());
            // Released before the counts are compared, so this also checks that a partly built
            // drawable frees what it did get.
            drawable.reset();
            EXPECT_EQ(heap.live_blocks(), own_live);
            EXPECT_EQ(default_heap->live_blocks(), default_live);
        }
    }
}

// A clone takes one allocation for the object and one for each owned array, so failing after 0 up
// to owned_arrays covers every step. For TexturedPolytriangle that makes six attempts. Unlike a
// constructor, a clone that cannot get an array returns null and not an empty drawable.
TEST_F(PolythingTest, CloneGivesNullWhenMemoryRunsOutAndLeaksNothing) {
    const std::vector<Point> points = distinct_points(4);
    OlvaneHeap* default_heap = OX_DefaultHeap();
    for (const KindRow& kind : kKinds) {
        std::unique_ptr<Polything> original(make(kind.kind, OL_RGB32{0x00445566}, points));
        ASSERT_NE(original, nullptr);
        ASSERT_EQ(original->count, 4);
        // The object, then each array it owns.
        for (std::int64_t successes = 0; successes <= kind.owned_arrays; ++successes) {
            SCOPED_TRACE(std::string(kind.name) + ", failing after " + std::to_string(successes));
            const std::uint64_t live = default_heap->live_blocks();
            Drawable* copy = nullptr;
            {
                AllocationLimit limit(*default_heap, successes);
                copy = original->clone();
            }
            EXPECT_EQ(copy, nullptr);
            // Does nothing for the expected null, and keeps a failing run from adding a leak to
            // the next count.
            delete copy;
            EXPECT_EQ(default_heap->live_blocks(), live);
        }
        SCOPED_TRACE(kind.name);
        // With the limit gone the same original must still clone, which shows that the failed
        // attempts left it usable.
        std::unique_ptr<Drawable> copy(original->clone());
        ASSERT_NE(copy, nullptr);
        // The types are compared by address, so this checks that the copy has exactly the same
        // class.
        EXPECT_EQ(copy->type(), original->type());
    }
}

TEST_F(PolythingTest, PartialCloneGivesNullWhenMemoryRunsOut) {
    const std::vector<Point> points = distinct_points(8);
    OlvaneHeap* default_heap = OX_DefaultHeap();
    for (const KindRow& kind : kKinds) {
        if (kind.kind != Kind::polyline && kind.kind != Kind::gouraud_polyline &&
            kind.kind != Kind::polysegment && kind.kind != Kind::polydot) {
            continue;  // the classes that copy part of themselves
        }
        std::unique_ptr<Polything> original(make(kind.kind, OL_RGB32{1}, points));
        ASSERT_NE(original, nullptr);
        // The object, then its points.
        for (std::int64_t successes : {0, 1}) {
            SCOPED_TRACE(std::string(kind.name) + ", failing after " + std::to_string(successes));
            const std::uint64_t live = default_heap->live_blocks();
            Drawable* part = nullptr;
            {
                AllocationLimit limit(*default_heap, successes);
                // Parts of more points than a drawable's block holds, so that they need an array.
                part = original->partial_clone(1, 3);
            }
            EXPECT_EQ(part, nullptr);
            delete part;
            EXPECT_EQ(default_heap->live_blocks(), live);
        }
    }
}

// Regression: a part of a hidden drawable came out hidden. Only a clone takes the hidden form; a
// part is a new drawable and draws.
TEST_F(PolythingTest, APartOfAHiddenDrawableIsVisibleAndAWholeCloneStaysHidden) {
    const std::vector<Point> points = distinct_points(6);
    for (const KindRow& kind : kKinds) {
        if (kind.kind != Kind::polyline && kind.kind != Kind::gouraud_polyline &&
            kind.kind != Kind::polysegment && kind.kind != Kind::polydot) {
            continue;  // the classes that copy part of themselves
        }
        SCOPED_TRACE(kind.name);
        std::unique_ptr<Polything> original(make(kind.kind, OL_RGB32{1}, points));
        ASSERT_NE(original, nullptr);
        // Hidden before either copy is made, so both start from the same state and only the way of
        // copying differs.
        original->hide();
        const std::unique_ptr<Drawable> part(original->partial_clone(1, 2));
        ASSERT_NE(part, nullptr);
        EXPECT_FALSE(part->is_hidden());
        // Checks the drawing as well as the flag, since a part could report itself visible and
        // still draw nothing.
        EXPECT_FALSE(draw(*part, false).empty());
        const std::unique_ptr<Drawable> clone(original->clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_TRUE(clone->is_hidden());
        EXPECT_TRUE(draw(*clone, false).empty());
        EXPECT_TRUE(original->is_hidden()) << "copying changes nothing of the original";
    }
}

// --- Points in the drawable's own block ---------------------------------------------------

// The heap blocks that `n` points take besides their drawable: an array of their own when they do
// not fit in the drawable's block.
std::uint64_t point_arrays(int n) {
    // With room for two points this gives 0 for counts 0 to 2 and 1 from 3 on.
    return n > Polything::kPointsInBlock ? 1 : 0;
}

TEST_F(PolythingTest, PointsThatFitLieInTheDrawablesOwnBlock) {
    for (const KindRow& kind : kKinds) {
        if (!kind.takes_heap) {
            continue;  // their other arrays come from the default heap as well
        }
        // Runs from no points to one more than fits, so both ends of the range and the first count
        // that needs an array are covered.
        for (int n = 0; n <= Polything::kPointsInBlock + 1; ++n) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(n) + " points");
            const std::vector<Point> points = distinct_points(n);
            const std::uint64_t live = heap.live_blocks();
            std::unique_ptr<Polything> drawable(make(kind.kind, OL_RGB32{1}, points, &heap));
            ASSERT_NE(drawable, nullptr);
            // The object itself comes from the default heap, so this heap shows only the point
            // array.
            EXPECT_EQ(heap.live_blocks(), live + point_arrays(n));
            // Without points the answer is false as well: there is no place in the block that
            // `points` refers to.
            EXPECT_EQ(drawable->points_in_block(), n >= 1 && n <= Polything::kPointsInBlock);
            EXPECT_EQ(text_points(points_of(*drawable)), text_points(points));
            drawable.reset();
            EXPECT_EQ(heap.live_blocks(), live);
        }
    }
}

// Each step replaces the points of one line, from outside or from its own points, between the
// block and arrays of every size; the line holds exactly the points asked for and the heap
// exactly its array, if any.
TEST_F(PolythingTest, SetPointsMovesThePointsBetweenTheBlockAndAnArray) {
    const std::vector<Point> outside = distinct_points(7);
    struct Step {
        const char* name;
        int count;
        // A negative value -1 - k stands for index k, so -1 means index 0 and -4 means index 3.
        // The shift by one is needed because index 0 could not be told from the outside case by
        // its sign.
        int from;  // index into `outside`, or -1 - index into the line's present points
    };
    // The order matters, because each step starts from the points the one before it left. The
    // third step takes points 3 and 4 of five, so the array cannot be released before they are
    // copied. The fourth moves point 1 of the block to place 0 of the same block. The sixth takes
    // points 1 to 6 of seven into an array of another size.
    const Step steps[] = {
        {"two from outside, in the block", 2, 0},
        {"growing to five", 5, 1},
        {"shrinking to two of its own array", 2, -1 - 3},
        {"one of its own block, overlapping", 1, -1 - 1},
        {"growing again to seven", 7, 0},
        {"six of its own array into a new one", 6, -1 - 1},
        {"three of its own array, shrinking the array", 3, -1 - 2},
        {"none", 0, 0},
        {"one from outside", 1, 6},
    };
    const std::uint64_t live = heap.live_blocks();
    Polyline line(OL_RGB32{1}, 0, nullptr, &heap);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Copied before the call, because set_points may overwrite or release the memory that the
        // source points into. The expected list below is made early for the same reason.
        const std::vector<Point> present = points_of(line);
        // For the steps from the line's own points the source aliases its storage. That is the
        // case set_points has to handle, so no copy is passed instead.
        const Point* source =
            step.from >= 0 ? outside.data() + step.from : line.points + (-1 - step.from);
        const std::vector<Point> expected =
            step.from >= 0 ? std::vector<Point>(source, source + step.count)
                           : std::vector<Point>(present.begin() + (-1 - step.from),
                                                present.begin() + (-1 - step.from) + step.count);
        // With a count of 0 the source is null, so the call must not look at it.
        ASSERT_TRUE(line.set_points(step.count, step.count > 0 ? source : nullptr, &heap));
        EXPECT_EQ(line.count, step.count);
        EXPECT_EQ(text_points(points_of(line)), text_points(expected));
        EXPECT_EQ(line.points_in_block(), step.count >= 1 && step.count <= 2);
        // Checked after each step, so an old array that stayed behind after a change of size would
        // show at once.
        EXPECT_EQ(heap.live_blocks(), live + point_arrays(step.count));
        if (step.count == 0) {
            EXPECT_EQ(line.points, nullptr);
        }
    }
    ASSERT_TRUE(line.set_points(4, outside.data(), &heap));
    // A null source with a positive count reserves the places without filling them. Their contents
    // are not compared here, and a caller has to write them before reading.
    ASSERT_TRUE(line.set_points(4, nullptr, &heap)) << "room for four, left unset";
    EXPECT_FALSE(line.points_in_block());
    EXPECT_EQ(heap.live_blocks(), live + 1);
}

TEST_F(PolythingTest, SetPointsWhoseArrayCannotBeHadChangesNothing) {
    const std::vector<Point> points = distinct_points(5);
    // Two points lie in the block and three in an array, so both kinds of present storage must
    // survive the failure.
    for (const int held : {2, 3}) {
        SCOPED_TRACE(std::to_string(held) + " points held");
        Polyline line(OL_RGB32{1}, held, points.data(), &heap);
        // The pointer is kept to show that the points were not even moved, beyond having the same
        // values.
        const Point* place = line.points;
        const std::uint64_t live = heap.live_blocks();
        {
            AllocationLimit limit(heap, 0);
            // The new array has to be had before the old one is given up. Released first, the old
            // points would be lost when the allocation fails.
            EXPECT_FALSE(line.set_points(5, points.data(), &heap));
        }
        EXPECT_EQ(line.points, place);
        EXPECT_EQ(line.count, held);
        EXPECT_EQ(text_points(points_of(line)),
                  text_points(std::vector<Point>(points.begin(), points.begin() + held)));
        EXPECT_EQ(heap.live_blocks(), live);
        {
            AllocationLimit limit(heap, 0);
            // Two points fit in the block, so this succeeds under the same limit. It takes points
            // 3 and 4, which differ from those held.
            EXPECT_TRUE(line.set_points(2, points.data() + 3, &heap))
                << "points that fit need nothing from the heap";
        }
        EXPECT_TRUE(line.points_in_block());
        // A line that held three points gives its array back now, one block less. One that held
        // two had no array, and the count stays the same.
        EXPECT_EQ(heap.live_blocks(), live - point_arrays(held));
    }
}

TEST_F(PolythingTest, CopiesOfEveryFormHoldPointsOfTheirOwn) {
    // Declared outside the loops so that the address given to palettize stays valid for as long as
    // any drawable or copy exists.
    OL_Rendition palette_entry;
    enum class Form { plain, hidden, palettized };
    for (const KindRow& kind : kKinds) {
        for (const Form form : {Form::plain, Form::hidden, Form::palettized}) {
            for (int n = 1; n <= Polything::kPointsInBlock + 1; ++n) {
                SCOPED_TRACE(std::string(kind.name) + ", form " +
                             std::to_string(static_cast<int>(form)) + ", " + std::to_string(n) +
                             " points");
                const std::vector<Point> points = distinct_points(n);
                std::unique_ptr<Polything> original(make(kind.kind, OL_RGB32{7}, points));
                ASSERT_NE(original, nullptr);
                if (form == Form::hidden) {
                    original->hide();
                } else if (form == Form::palettized) {
                    original->palettize(&palette_entry);
                }
                std::unique_ptr<Drawable> clone(original->clone());
                // Null for the classes that do not copy parts of themselves, so the checks on it
                // below are conditional.
                std::unique_ptr<Drawable> part(original->partial_clone(0, 1));
                // The flags are read now because the original is gone by the time the clone is
                // compared.
                const bool hidden = original->is_hidden();
                const bool palettized = original->is_palettized();
                // The copies must outlive the original's block.
                original.reset();
                ASSERT_NE(clone, nullptr);
                auto& copy = static_cast<Polything&>(*clone);
                EXPECT_EQ(text_points(points_of(copy)), text_points(points));
                EXPECT_EQ(copy.points_in_block(), n <= Polything::kPointsInBlock);
                EXPECT_EQ(copy.is_hidden(), hidden);
                EXPECT_EQ(copy.is_palettized(), palettized);
                if (part) {
                    const auto& piece = static_cast<const Polything&>(*part);
                    ASSERT_GE(piece.count, 1);
                    // The part is judged by its own count: a short part of a longer drawable can
                    // fit in its block although the original needed an array.
                    EXPECT_EQ(piece.points_in_block(), piece.count <= Polything::kPointsInBlock);
                    EXPECT_EQ(text(piece.points[0]), text(points[0]));
                }
            }
        }
    }
}

// --- Point payload -------------------------------------------------------------------------

struct RecordRow {
    const char* name;
    Kind kind;
    // Polytriangle has two words here, its own tag and then the strip's. The other rows have one.
    std::vector<std::uint32_t> tags;  // the words before the payload
    // Where this is false, reader_for builds the object directly, because the list has no entry
    // for that tag.
    bool listed;                      // the list's create_drawable knows the first tag
};

const RecordRow kRecords[] = {
    {"Polydot", Kind::polydot, {kPolydotTag}, true},
    {"Polyline", Kind::polyline, {kPolylineTag}, true},
    {"Polysegment", Kind::polysegment, {kPolysegmentTag}, true},
    {"PolytriangleWithNoBorder", Kind::strip, {kStripTag}, false},
    {"Polytriangle", Kind::polytriangle, {kPolytriangleTag, kStripTag}, true},
};

// The words of a record: its tags, the count, each point's x and y, the colour header.
std::vector<std::uint32_t> record_words(const std::vector<std::uint32_t>& tags,
                                        const std::vector<Point>& points, std::uint32_t color) {
    // A Polyline of three points comes to ten words: tag, count, six coordinates, header and
    // colour. The end word is left to the caller, because a chain has one end after its last
    // record and not one per record.
    std::vector<std::uint32_t> words = tags;
    words.push_back(word_of(static_cast<std::int32_t>(points.size())));
    for (const Point& point : points) {
        // Coordinates are signed and are stored by their bit pattern, so -1 becomes 0xFFFFFFFF.
        words.push_back(word_of(point.x));
        words.push_back(word_of(point.y));
    }
    words.push_back(kColorHeader);
    words.push_back(color);
    return words;
}

class PolythingRecordTest : public PolythingTest {
protected:
    // An empty drawable to read a record into, on the list's heap, as the reader makes it.
    Drawable* reader_for(const RecordRow& row) {
        // The cast is needed because the tags have their top bit set and the function takes an
        // int.
        if (row.listed) {
            return list().create_drawable(static_cast<int>(row.tags.front()));
        }
        // The object and its later points both use the list's heap, as with create_drawable. The
        // block counts in the tests depend on that. The caller takes ownership.
        return new (list().heap()) PolytriangleWithNoBorder(OL_RGB32{0}, 0, nullptr, list().heap());
    }
};

TEST_F(PolythingRecordTest, RecordIsTheTagsTheCountThePointsAndTheHeader) {
    // The shapes cover an array, points in the block and no points. 0x01020304 has four different
    // bytes, so a wrong byte order cannot go unnoticed, and its negative does the same for the
    // sign.
    const std::vector<std::vector<Point>> shapes = {
        {Point(1, -2), Point(3, 4), Point(0x01020304, -0x01020304)},
        {Point(INT32_MIN, INT32_MAX)},
        {},
    };
    for (const RecordRow& row : kRecords) {
        for (const auto& points : shapes) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(points.size()) + " points");
            std::unique_ptr<Polything> drawable(make(row.kind, OL_RGB32{0xFF8090A0u}, points));
            ASSERT_NE(drawable, nullptr);
            KvFsMemoryStream stream;
            drawable->serialize_out(&stream, list());
            std::vector<std::uint32_t> words = record_words(row.tags, points, 0xFF8090A0u);
            // These drawables have no successor, so the end word follows the single record
            // directly.
            words.push_back(kEnd);
            EXPECT_EQ(stream.bytes(), le_bytes(words));
        }
    }
}

TEST_F(PolythingRecordTest, RecordReadsBackIntoTheListHeap) {
    const std::vector<Point> points = {Point(1, -2), Point(INT32_MAX, INT32_MIN), Point(-300, 400)};
    for (const RecordRow& row : kRecords) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Polything> original(make(row.kind, OL_RGB32{0x00ABCDEFu}, points));
        ASSERT_NE(original, nullptr);
        KvFsMemoryStream stream;
        original->serialize_out(&stream, list());

        std::uint32_t tag = 0;
        // serialize_in starts behind the first tag: whoever chooses the class has to read that
        // word first. A second tag, as in Polytriangle, is left for serialize_in.
        ASSERT_TRUE(take_word(stream, tag));
        ASSERT_EQ(tag, row.tags.front());
        // Taken before the reader makes the object, so the object counts as one of the new blocks.
        const std::uint64_t live = heap.live_blocks();
        // The chain owns what has been read, including any further drawables linked to it, and
        // deletes them at the end of the scope.
        Chain read(reader_for(row));
        ASSERT_NE(read.first(), nullptr);
        read.first()->serialize_in(&stream, list());
        // The end word must be consumed too, otherwise the next reader of the stream would start
        // one word early.
        EXPECT_EQ(stream.read_position(), stream.bytes().size());
        EXPECT_FALSE(stream.read_failed());
        // The object and its point array.
        EXPECT_EQ(heap.live_blocks(), live + 2);

        auto* copy = dynamic_cast<Polything*>(read.first());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->type(), original->type());
        EXPECT_EQ(copy->color.word(), 0x00ABCDEFu);
        EXPECT_EQ(copy->next, nullptr);
        EXPECT_EQ(text_points(points_of(*copy)), text_points(points));
    }
}

TEST_F(PolythingRecordTest, ChainOfPointDrawablesReadsBackInOrder) {
    const std::vector<Point> a = {Point(1, 2), Point(3, 4)};
    const std::vector<Point> b = {Point(5, 6)};
    const std::vector<Point> c = {Point(7, 8), Point(9, 10), Point(11, 12)};
    const std::vector<Point> d = {Point(-1, -2), Point(-3, -4)};
    Chain chain;
    chain.append(make(Kind::polyline, OL_RGB32{1}, a));
    chain.append(make(Kind::polydot, OL_RGB32{2}, b));
    chain.append(make(Kind::polytriangle, OL_RGB32{3}, c));
    chain.append(make(Kind::polysegment, OL_RGB32{4}, d));
    ASSERT_EQ(chain.links().size(), 4u);
    KvFsMemoryStream stream;
    // Writing the first link writes the whole chain, and reading it back likewise follows the tags
    // from record to record.
    chain.first()->serialize_out(&stream, list());

    std::vector<std::uint32_t> words = record_words({kPolylineTag}, a, 1);
    for (const auto& record :
         {record_words({kPolydotTag}, b, 2), record_words({kPolytriangleTag, kStripTag}, c, 3),
          record_words({kPolysegmentTag}, d, 4)}) {
        words.insert(words.end(), record.begin(), record.end());
    }
    // A single end word closes all four records.
    words.push_back(kEnd);
    ASSERT_EQ(stream.bytes(), le_bytes(words));

    std::uint32_t tag = 0;
    ASSERT_TRUE(take_word(stream, tag));
    Chain read(list().create_drawable(static_cast<int>(tag)));
    ASSERT_NE(read.first(), nullptr);
    read.first()->serialize_in(&stream, list());
    EXPECT_EQ(stream.read_position(), stream.bytes().size());
    const std::vector<Drawable*> links = read.links();
    ASSERT_EQ(links.size(), 4u);
    const void* types[] = {&Polyline::_drawable_type_dummy, &Polydot::_drawable_type_dummy,
                           &Polytriangle::_drawable_type_dummy, &Polysegment::_drawable_type_dummy};
    // Kept in the same order as the types above and as the chain was built. The colours are 1 to
    // 4, so link i must carry colour i + 1.
    const std::vector<Point>* shapes[] = {&a, &b, &c, &d};
    for (std::size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(links[i]->type(), types[i]);
        EXPECT_EQ(links[i]->color.word(), i + 1);
        auto* polything = dynamic_cast<Polything*>(links[i]);
        ASSERT_NE(polything, nullptr);
        EXPECT_EQ(text_points(points_of(*polything)), text_points(*shapes[i]));
    }
}

// Records of few points read into the drawable's own block, also over a drawable that held an
// array; more points into an array from the list's heap.
TEST_F(PolythingRecordTest, RecordsReadIntoTheBlockWhenThePointsFit) {
    const std::vector<Point> held = distinct_points(5);
    for (const RecordRow& row : kRecords) {
        for (int n = 1; n <= Polything::kPointsInBlock + 1; ++n) {
            for (const bool over_an_array : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(n) + " points" +
                             (over_an_array ? ", over an array" : ""));
                // There are exactly as many points here as the largest n, which is one more than
                // fits in the block. Raising kPointsInBlock means adding points here, or the copy
                // below would run past the end.
                const std::vector<Point> points = {Point(1, -2), Point(INT32_MAX, INT32_MIN),
                                                   Point(-300, 400)};
                const std::vector<Point> written(points.begin(), points.begin() + n);
                std::unique_ptr<Polything> original(make(row.kind, OL_RGB32{3}, written));
                ASSERT_NE(original, nullptr);
                KvFsMemoryStream stream;
                original->serialize_out(&stream, list());
                std::uint32_t tag = 0;
                ASSERT_TRUE(take_word(stream, tag));

                const std::uint64_t live = heap.live_blocks();
                Chain read(reader_for(row));
                auto* copy = dynamic_cast<Polything*>(read.first());
                ASSERT_NE(copy, nullptr);
                if (over_an_array) {
                    // Uses the same heap as the reader, so an array that the read failed to
                    // release would show in the final count.
                    ASSERT_TRUE(copy->set_points(5, held.data(), &heap));
                }
                copy->serialize_in(&stream, list());
                EXPECT_FALSE(stream.read_failed());
                EXPECT_EQ(text_points(points_of(*copy)), text_points(written));
                EXPECT_EQ(copy->points_in_block(), n <= Polything::kPointsInBlock);
                // One block for the object, plus one only if the new points do not fit. The five
                // old ones must leave nothing behind.
                EXPECT_EQ(heap.live_blocks(), live + 1 + point_arrays(n));
            }
        }
    }
}

TEST_F(PolythingRecordTest, CountsBelowOneReadAsNoPoints) {
    list();
    for (std::int32_t stored : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(stored);
        // There is no class tag at the front because the test calls serialize_in itself, which
        // starts behind it.
        const std::vector<unsigned char> bytes =
            le_bytes({word_of(stored), kColorHeader, 0x00123456u, kEnd});
        KvFsMemoryStream stream(bytes.data(), bytes.size());
        const std::uint64_t allocations = heap.allocation_count();
        Polyline line(OL_RGB32{0}, 0, nullptr, list().heap());
        line.serialize_in(&stream, list());
        EXPECT_EQ(line.count, 0);
        EXPECT_EQ(line.points, nullptr);
        // The colour shows that the reader stayed in step: with a count below 1 the header follows
        // directly, and no coordinates are skipped.
        EXPECT_EQ(line.color.word(), 0x00123456u);
        EXPECT_EQ(line.next, nullptr);
        EXPECT_EQ(stream.read_position(), bytes.size());
        EXPECT_EQ(heap.allocation_count(), allocations);
    }
}

TEST_F(PolythingRecordTest, ReadingReplacesThePointsADrawableHeld) {
    const std::vector<Point> held = distinct_points(5);
    // The words are a count of 3, the points (-1,2), (3,-4) and (5,6), the header, colour 9 and
    // the end.
    const std::vector<unsigned char> bytes =
        le_bytes({3, word_of(-1), 2, 3, word_of(-4), 5, 6, kColorHeader, 9, kEnd});
    OlvaneHeap* default_heap = OX_DefaultHeap();
    list();
    const std::uint64_t default_live = default_heap->live_blocks();
    const std::uint64_t own_live = heap.live_blocks();
    {
        // Given no heap, so its first array comes from the default heap while the read takes the
        // list's. Each array has to go back to its own heap.
        Polyline line(OL_RGB32{0}, 5, held.data());
        KvFsMemoryStream stream(bytes.data(), bytes.size());
        line.serialize_in(&stream, list());
        ASSERT_EQ(line.count, 3);
        EXPECT_EQ(text_points(points_of(line)),
                  text_points({Point(-1, 2), Point(3, -4), Point(5, 6)}));
        // The old array went back to the default heap; the new one is the list's.
        EXPECT_EQ(default_heap->live_blocks(), default_live);
        EXPECT_EQ(heap.live_blocks(), own_live + 1);
    }
    // The line was built without a heap, yet its destructor must return the new array to the
    // list's heap.
    EXPECT_EQ(heap.live_blocks(), own_live);
}

// A count the stream cannot hold is refused before anything is allocated for it.
TEST_F(PolythingRecordTest, CountLargerThanTheStreamCanHoldIsRefused) {
    struct Row {
        const char* name;
        std::vector<std::uint32_t> words;  // after the class tag
    };
    // A point takes two words. The first row asks for three points, so six words, and has four.
    // INT32_MAX points would be 0x3FFFFFFF8 bytes, which cut to 32 bits reads as -8. A size check
    // in 32 bits could therefore let that count through.
    const Row rows[] = {
        {"one point more than the stream holds", {3, 1, 2, 3, 4}},
        {"a count and nothing after it", {1}},
        {"the greatest count", {word_of(INT32_MAX), 1, 2}},
        {"a count far past the stream", {1001, 0, 0}},
    };
    list();
    for (const RecordRow& record : kRecords) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(record.name) + ", " + row.name);
            std::vector<std::uint32_t> words = record.tags;
            // For Polytriangle this leaves the strip's tag in front of the count, which
            // serialize_in expects there.
            words.erase(words.begin());  // the class tag is the reader's
            words.insert(words.end(), row.words.begin(), row.words.end());
            const std::vector<unsigned char> bytes = le_bytes(words);
            KvFsMemoryStream stream(bytes.data(), bytes.size());
            const std::uint64_t live = heap.live_blocks();
            {
                Chain read(reader_for(record));
                ASSERT_NE(read.first(), nullptr);
                // Taken after the reader has made its object, so any further allocation is due to
                // the count in the stream.
                const std::uint64_t after_reader = heap.allocation_count();
                read.first()->serialize_in(&stream, list());
                EXPECT_EQ(heap.allocation_count(), after_reader);
                auto* polything = dynamic_cast<Polything*>(read.first());
                ASSERT_NE(polything, nullptr);
                EXPECT_EQ(polything->count, 0);
                EXPECT_EQ(polything->points, nullptr);
                // The refused record ends the read; the words behind the count are not taken as
                // another drawable.
                EXPECT_EQ(read.first()->next, nullptr);
            }
            EXPECT_EQ(heap.live_blocks(), live);
        }
    }
}

// A count that the rest of the stream holds exactly is read; the missing header then ends the
// read.
TEST_F(PolythingRecordTest, CountThatFillsTheStreamExactlyIsRead) {
    // Two points need four words and exactly four follow the count. This is the greatest count
    // that may be accepted, so a check that is off by one would refuse it.
    const std::vector<unsigned char> bytes = le_bytes({2, 5, 6, 7, 8});
    KvFsMemoryStream stream(bytes.data(), bytes.size());
    Chain read(list().create_drawable(static_cast<int>(kPolylineTag)));
    ASSERT_NE(read.first(), nullptr);
    read.first()->serialize_in(&stream, list());
    auto* line = dynamic_cast<Polyline*>(read.first());
    ASSERT_NE(line, nullptr);
    // The points stay even though the record breaks off after them: a read that ends early keeps
    // what was complete.
    EXPECT_EQ(text_points(points_of(*line)), text_points({Point(5, 6), Point(7, 8)}));
    EXPECT_EQ(line->next, nullptr);
}

TEST_F(PolythingRecordTest, PointsThatCannotBeAllocatedEndTheRead) {
    const std::vector<Point> points = distinct_points(3);
    Polyline original(OL_RGB32{5}, 3, points.data());
    Polydot follower(OL_RGB32{6}, 3, points.data());
    // The link exists only for the writing, to put a second record behind the first. It is cut
    // again right after, since both objects live on the stack.
    original.next = &follower;
    KvFsMemoryStream stream;
    original.serialize_out(&stream, list());
    original.next = nullptr;

    std::uint32_t tag = 0;
    ASSERT_TRUE(take_word(stream, tag));
    Polyline line(OL_RGB32{0}, 0, nullptr, list().heap());
    const std::uint64_t live = heap.live_blocks();
    {
        // Three points do not fit in the block, so the read needs an array, and this is the
        // allocation that fails.
        AllocationLimit limit(heap, 0);
        line.serialize_in(&stream, list());
    }
    EXPECT_EQ(line.count, 0);
    EXPECT_EQ(line.points, nullptr);
    // The follower's record is intact in the stream, but without room for its own points the line
    // cannot go on to it, so nothing is linked.
    EXPECT_EQ(line.next, nullptr);
    EXPECT_EQ(heap.live_blocks(), live);
}

// Every prefix of a valid chain: the reader never crashes and leaves nothing behind once the
// chain read so far is deleted.
TEST_F(PolythingRecordTest, TruncatedChainsAreReadSafely) {
    const std::vector<Point> points = distinct_points(3);
    Chain chain;
    chain.append(make(Kind::polyline, OL_RGB32{1}, points));
    chain.append(make(Kind::polytriangle, OL_RGB32{2}, points));
    chain.append(make(Kind::polydot, OL_RGB32{3}, points));
    chain.append(make(Kind::polysegment, OL_RGB32{4}, points));
    ASSERT_EQ(chain.links().size(), 4u);
    KvFsMemoryStream written;
    chain.first()->serialize_out(&written, list());
    const std::vector<unsigned char>& full = written.bytes();
    const std::uint64_t live = heap.live_blocks();
    // Starts at 4 because a shorter stream has no whole tag to read. It then grows byte by byte,
    // so cuts inside a word are tried as well. The four records and the end word make 42 words,
    // which is 168 bytes.
    for (std::size_t length = 4; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        KvFsMemoryStream stream(full.data(), length);
        std::uint32_t tag = 0;
        ASSERT_TRUE(take_word(stream, tag));
        {
            Chain read(list().create_drawable(static_cast<int>(tag)));
            ASSERT_NE(read.first(), nullptr);
            read.first()->serialize_in(&stream, list());
            EXPECT_LE(stream.read_position(), length);
            // Four is only the upper limit: the number of links depends on where the cut falls.
            // Exactly four are required only for the full length.
            EXPECT_LE(read.links().size(), 4u);
            if (length == full.size()) {
                EXPECT_EQ(read.links().size(), 4u);
                EXPECT_FALSE(stream.read_failed());
            }
        }
        // Checked after the chain's scope has ended, so it covers objects and arrays of records
        // that were only partly read.
        EXPECT_EQ(heap.live_blocks(), live);
    }
}

}  // namespace
}  // namespace DL
