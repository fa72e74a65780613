// Writes the seed inputs of every fuzz target into OUT/<target>/: streams written by real lists,
// call programs, drawables and clip sets that reach the interesting paths, random programs, and
// the inputs that reproduce each fault the targets once found (named "repro-..."). The suite
// replays them all; the fuzzers start from them.
//
//     seed_corpus OUT
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client_mark.h"
#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/font.h"
#include "dl/group.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/points.h"
#include "dl/text.h"
#include "fuzz_input.h"
#include "list_calls.h"

namespace {

namespace fs = std::filesystem;

using DL::Bounds;
using DL::Coord;
using DL::Point;
using DL::fuzz::FuzzOutput;
using DL::fuzz::ListCall;
using DL::fuzz::RootKind;
using Bytes = std::vector<unsigned char>;

// Gathers the seeds under one root, a folder per target. A seed that cannot be opened ends the
// program, so the caller needs no check after put().
class Corpus {
public:
    explicit Corpus(fs::path root) : m_root(std::move(root)) {}

    void put(const std::string& target, const std::string& name, const Bytes& bytes) {
        const fs::path folder = m_root / target;
        // A folder that already exists is no error here, so every put() can ask for it. Failure
        // throws, and nothing in this program catches it.
        fs::create_directories(folder);
        // Opening truncates, so a second seed under the same target and name replaces the first,
        // although both are counted. Binary mode keeps bytes that look like line ends unchanged.
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // A file that could not be opened leaves the stream failed and turns the write into a
        // no-op, so this one test covers that case too.
        if (!out) {
            std::fprintf(stderr, "seed_corpus: cannot write %s/%s\n", target.c_str(), name.c_str());
            std::exit(1);
        }
        ++m_written;
    }

    int written() const { return m_written; }

private:
    fs::path m_root;
    int m_written = 0;
};

// Lays each word out with its least significant byte first, whatever the host's byte order:
// 0x80000001 becomes 01 00 00 80.
Bytes words(const std::vector<std::uint32_t>& values) {
    Bytes bytes;
    for (std::uint32_t value : values) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<unsigned char>(value >> shift));
        }
    }
    return bytes;
}

// Takes one generator step per byte and keeps its low eight bits. The caller's generator moves on
// by `size` steps, so the contents depend on what was drawn before.
Bytes random_bytes(std::mt19937& random, std::size_t size) {
    Bytes bytes(size);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    return bytes;
}

// --- The reader -------------------------------------------------------------------------------

constexpr std::uint32_t kGroup = 0x80000001u;
constexpr std::uint32_t kOpen = 0x80000004u;
constexpr std::uint32_t kEnd = 0x10000002u;
// The bit patterns of INT32_MIN and INT32_MAX: as box words, two of each make a box over the whole
// plane.
constexpr std::uint32_t kWholeMin = 0x80000000u;
constexpr std::uint32_t kWholeMax = 0x7FFFFFFFu;

// Serializes without callbacks. A refusal ends the program, because a seed that silently went
// missing would leave the corpus short.
Bytes written(DL::DisplayList& list) {
    Bytes bytes;
    if (!DL::write_list_to_memory(list, bytes)) {
        std::fprintf(stderr, "seed_corpus: a list could not be written\n");
        std::exit(1);
    }
    return bytes;
}

// A list holding a drawable of every class with a record, over several groups.
void fill_with_every_class(DL::DisplayList& list) {
    // Shared by the three drawables that take a point list. Their box is worked out by hand: the
    // third point gives the least x, -300, the first the least y, 0, and the second the greatest
    // corner, (500, 700).
    const Point line[] = {{0, 0}, {500, 700}, {-300, 20}};
    const Point strip[] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    list.add(new DL::Dot(DL::OL_RGB32{1}, Point(5, 5)), Bounds(5, 5, 5, 5));
    list.add(new DL::Polyline(DL::OL_RGB32{2}, 3, line), Bounds(-300, 0, 500, 700));
    list.add(new DL::Polysegment(DL::OL_RGB32{3}, 3, line), Bounds(-300, 0, 500, 700));
    list.add(new DL::Polydot(DL::OL_RGB32{4}, 3, line), Bounds(-300, 0, 500, 700));
    list.add(new DL::Polytriangle(DL::OL_RGB32{5}, 4, strip), Bounds(0, 0, 10, 10));
    // The ellipse is tilted, so its box reaches the larger radius, 50, to every side of the
    // centre; that holds it at any tilt.
    list.add(new DL::Ellipse(&list, DL::OL_RGB32{6}, Point(-100, -100), 50, 20, 0.5f),
             Bounds(-150, -150, -50, -50));
    // The box is that of the full circle, 30 to each side of (100, -100), and so holds whichever
    // part the angles select.
    list.add(
        new DL::EllipticalArc(&list, DL::OL_RGB32{7}, Point(100, -100), 30, 30, 0.0f, 1.0f, 4.0f),
        Bounds(70, -130, 130, -70));
    // As for the ellipse, the larger radius, 40, is used on both axes: -100 - 40 = -140 and 100 +
    // 40 = 140.
    list.add(
        new DL::EllipticalPie(&list, DL::OL_RGB32{8}, Point(-100, 100), 30, 40, 0.2f, 6.0f, 1.0f),
        Bounds(-140, 60, -60, 140));
    DL::OL_Font_Description face;
    face.set_face_name("Serif");
    DL::OL_Font font = DL::OL_Font::described_by(face);
    const Bounds elm(200, 200, 260, 230);
    list.add(new DL::Text(DL::OL_RGB32{9}, font, DL::PointTemplate<double>(200.0, 200.0), "Elm", 3,
                          30.0, 0.25, elm, &list, false),
             elm);
}

// The first seeds are written by real lists, the last three spelled out word by word. The lists
// use a split threshold of 3 and a maximum level of 6, as the reader target's own lists do, so the
// nine drawables of fill_with_every_class() are enough to split a group.
void reader_seeds(Corpus& corpus) {
    const std::string target = "stream_reader_fuzz";
    DL::DisplayListSetup small_groups;
    small_groups.split_threshold = 3;
    small_groups.max_level = 6;
    {
        DL::DisplayList fresh(small_groups);
        corpus.put(target, "fresh-list", written(fresh));
    }
    {
        DL::DisplayList list(small_groups);
        fill_with_every_class(list);
        corpus.put(target, "every-class", written(list));
        // Closing comes after the first write; done earlier, both seeds would hold the closed
        // tree.
        list.root_group()->close();
        corpus.put(target, "every-class-closed", written(list));
    }
    {
        DL::DisplayList list(small_groups);
        for (Coord i = 0; i < 200; ++i) {
            // Scatters the dots over -10000 to 9999 on each axis in a repeatable way: i = 0 gives
            // (-10000, -10000) and i = 1 gives (-2081, -5271). 7919 shares no factor with 20000,
            // so no two of the 200 dots have the same x.
            const Coord x = (i * 7919) % 20000 - 10000;
            const Coord y = (i * 104729) % 20000 - 10000;
            list.add(new DL::Dot(DL::OL_RGB32{1}, Point(x, y)), Bounds(x, y, x, y));
        }
        corpus.put(target, "two-hundred-dots", written(list));
    }
    // kClientTag is the tag for which the reader target's factory makes a ClientMark, so this
    // stream can reach a branch that the lists written above do not.
    corpus.put(target, "palettized-and-client",
               words({kOpen, kWholeMin, kWholeMin, kWholeMax, kWholeMax, 0, kEnd, 0x80000010u, 1, 1,
                      0x20000001u, 2, DL::testing::kClientTag, 3, 4, 0x20000002u, 9, kEnd}));
    // An open group over the whole plane below a level-1 group boxed (0, 0)-(10, 10): taken,
    // the next dot added at (100, 100) broke the tree.
    corpus.put(target, "repro-child-beyond-its-parent",
               words({kGroup, kWholeMin, kWholeMin, kWholeMax, kWholeMax, 0, 0,    kEnd,
                      kGroup, 0,         0,         10,        10,        1, 0,    kEnd,
                      kOpen,  kWholeMin, kWholeMin, kWholeMax, kWholeMax, 0, kEnd, kEnd}));
    // A polyline claiming 2^29 - 8 points after a 36-byte header.
    corpus.put(target, "repro-huge-point-count",
               words({kOpen, kWholeMin, kWholeMin, kWholeMax, kWholeMax, 0, kEnd, 0x80000200u,
                      (1u << 29) - 8, 1, 2, 3, 4}));
}

// --- Call sequences ---------------------------------------------------------------------------

// Writes programs as the call-sequence target reads them.
class Program {
public:
    // These three bytes precede every call. The threshold is stored less one, so it must be at
    // least 1: a threshold of 1 is written as 0, while 0 would wrap round.
    Program(unsigned threshold, unsigned max_level, RootKind root) {
        m_out.byte(threshold - 1).byte(max_level).byte(static_cast<unsigned>(root));
    }
    // Appends only the byte that names the call. Operands have to follow at once, before another
    // call is appended, which is what the methods below take care of.
    Program& call(ListCall which) {
        m_out.byte(static_cast<unsigned>(which));
        return *this;
    }
    Program& add_dot(Coord x, Coord y) {
        call(ListCall::add_dot).m_out.point(Point(x, y)).byte(0);
        return *this;
    }
    // Dots at (c, c) for c from `first` to `last`.
    Program& add_diagonal(Coord first, Coord last) {
        // Both ends are included, so 10 to 13 adds four dots, one more than a split threshold of
        // 3. `last` must stay below INT32_MAX, or the increment overflows.
        for (Coord c = first; c <= last; ++c) {
            add_dot(c, c);
        }
        return *this;
    }
    Program& add_before(unsigned drawable, unsigned group_choice, const Point& dot) {
        call(ListCall::add_before).m_out.number(drawable).byte(group_choice).byte(0).point(dot);
        m_out.byte(1);
        return *this;
    }
    // For calls whose only operand is a box; the seeds use it with iterate and remove_bounded.
    Program& with_box(ListCall which, const Bounds& box) {
        call(which).m_out.box(box);
        return *this;
    }
    // A reference into the program, valid only as long as the program is. The seeds build a
    // temporary inside the put() call, and it lives until that statement ends.
    const Bytes& bytes() const { return m_out.bytes(); }

private:
    FuzzOutput m_out;
};

// Maximum level bytes: an odd byte reads as 31.
constexpr unsigned kDeepest = 1;

// The order of calls in each named program is the point of it: every call acts on the state that
// the earlier ones left, so moving or dropping one may no longer reach the case.
void call_seeds(Corpus& corpus, std::mt19937& random) {
    const std::string target = "list_calls_fuzz";
    const Bounds plane(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    // Freeing the closed group the list still named as open; the next add read it.
    corpus.put(target, "repro-freed-open-group-remove-all",
               Program(1, kDeepest, RootKind::whole_plane)
                   .add_dot(0, 0)
                   .add_dot(5, 5)
                   .call(ListCall::close_root)
                   .call(ListCall::remove_all)
                   .add_dot(1, 1)
                   .call(ListCall::reopen)
                   .add_dot(1, 1)
                   .bytes());
    // Empties the closed tree by a bounded removal instead: the box is the whole plane, so both
    // dots lie in it, and the next add follows without a reopen.
    corpus.put(target, "repro-freed-open-group-remove-bounded",
               Program(1, kDeepest, RootKind::whole_plane)
                   .add_dot(0, 0)
                   .add_dot(5, 5)
                   .call(ListCall::close_root)
                   .with_box(ListCall::remove_bounded, plane)
                   .add_dot(1, 1)
                   .bytes());
    // A split list emptied and closed reopened with an inverted open group, whose stream the
    // reader refused.
    corpus.put(target, "repro-inverted-reopened-group",
               Program(3, kDeepest, RootKind::small)
                   .add_diagonal(10, 13)
                   .call(ListCall::remove_all)
                   .call(ListCall::close_root)
                   .call(ListCall::reopen)
                   .call(ListCall::round_trip)
                   .add_dot(-999, 999)
                   .bytes());
    // add_before beyond the open cell, then a split whose groups reached beyond their parent.
    corpus.put(target, "repro-add-before-beyond-the-open-cell",
               Program(1, kDeepest, RootKind::whole_plane)
                   .add_dot(3, 3)
                   .add_dot(4, 4)
                   .add_before(1, 0, Point(-5, -5))
                   .add_dot(-4, -4)
                   .add_dot(-100, -100)
                   .with_box(ListCall::iterate, Bounds(-100, -100, -100, -100))
                   .with_box(ListCall::remove_bounded, Bounds(-100, -100, -100, -100))
                   .bytes());
    // The backward walk tested the root, the forward walk did not.
    corpus.put(target, "repro-backward-walk-tests-the-root",
               Program(1, kDeepest, RootKind::small)
                   .add_dot(524, -65)
                   .add_dot(-65, -153)
                   .with_box(ListCall::iterate, Bounds(-2000000, -2000000, -2000000, -2000000))
                   .bytes());
    // A closed tree with the follow group on a group that a removal then frees.
    corpus.put(target, "follow-group-freed",
               Program(3, kDeepest, RootKind::whole_plane)
                   .add_diagonal(10, 13)
                   .call(ListCall::follow)
                   .bytes());
    // Sizes run 64, 128, 256, 512, 1024, 2048 and then repeat, giving two programs of each.
    for (int i = 0; i < 12; ++i) {
        corpus.put(target, "random-" + std::to_string(i), random_bytes(random, 64u << (i % 6)));
    }
}

// --- Drawables --------------------------------------------------------------------------------

// The transform and the drawables as the drawable target reads them.
class DrawableInput {
public:
    // The transform is written once, ahead of all shapes; ellipse() and points() then append
    // records in the order they are called.
    DrawableInput(const Bounds& world, const Bounds& screen, bool flip) {
        m_out.box(world).box(screen).byte(flip).byte(0);
    }
    DrawableInput& ellipse(unsigned kind, const Point& center, Coord x_radius, Coord y_radius,
                           float tilt, float start, float end) {
        // The leading 1 marks an ellipse record, where points() writes 0; `kind` then picks the
        // variant within it.
        m_out.byte(1).byte(kind).point(center).coordinate(x_radius).coordinate(y_radius);
        m_out.angle(tilt).angle(start).angle(end).put(std::uint32_t{0x112233});
        // Nine angles from -4 to 4 in steps of 1, so negative, zero and positive values all occur.
        // They belong to every ellipse record, ahead of whatever is appended next.
        for (int i = 0; i < 9; ++i) {
            m_out.angle(static_cast<float>(i) - 4.0f);  // directions and an angle to normalize
        }
        return *this;
    }
    DrawableInput& points(unsigned kind, const std::vector<Point>& points,
                          const std::vector<std::pair<std::int32_t, std::int32_t>>& copies) {
        // The number of points goes first, so a list of any length can be followed by more data.
        // The copies below carry no count; the one call without copies is the last of its seed.
        m_out.byte(0).byte(kind).number(static_cast<unsigned>(points.size()));
        for (const Point& point : points) {
            m_out.point(point);
        }
        m_out.put(std::uint32_t{0x445566});
        for (const auto& [first, n] : copies) {
            m_out.put(first).put(n);
        }
        return *this;
    }
    const Bytes& bytes() const { return m_out.bytes(); }

private:
    FuzzOutput m_out;
};

void drawable_seeds(Corpus& corpus) {
    const std::string target = "drawables_fuzz";
    const Bounds unit(0, 0, 1000, 1000);
    // Every ordered comparison with a NaN is false, and an infinity stays infinite however many
    // turns are subtracted, so neither can be brought into range by ordinary angle arithmetic.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // An arc of radius 1e8 over 0..31000 and 0..310000: 2.3 GB and 23.7 GB of points.
    corpus.put(target, "repro-wide-arc",
               DrawableInput(unit, unit, false)
                   .ellipse(1, Point(0, 0), 100000000, 1, 0.0f, 0.0f, 31000.0f)
                   .ellipse(2, Point(0, 0), 100000000, 1, 0.0f, 0.0f, 310000.0f)
                   .bytes());
    // Radii of INT32_MIN under a flipped, much enlarged y scale: tens of millions of segments.
    corpus.put(target, "repro-most-negative-radius",
               DrawableInput(Bounds(0, 0, 99, 99), Bounds(0, 0, 999999, 999999), true)
                   .ellipse(0, Point(50, 50), INT32_MIN, INT32_MIN, 0.0f, 0.0f, 0.0f)
                   .bytes());
    // Centre plus radius in the first ellipse is INT32_MAX + INT32_MAX, beyond 32 bits. The others
    // bring angles that are not finite, a negative radius, and an arc that starts at 5.5 and ends
    // at 0.5, below its start.
    corpus.put(target, "ellipses-at-the-limits",
               DrawableInput(unit, Bounds(0, 0, 100, 100), false)
                   .ellipse(0, Point(INT32_MAX, INT32_MIN), INT32_MAX, 3, 1.0f, 0.0f, 0.0f)
                   .ellipse(1, Point(0, 0), 100, 100, nan, nan, infinity)
                   .ellipse(2, Point(-5, 5), -100, 100, infinity, -infinity, infinity)
                   .ellipse(3, Point(0, 0), 1000, 1000, 0.25f, 5.5f, 0.5f)
                   .bytes());
    std::vector<Point> many;
    for (Coord i = 0; i < 300; ++i) {
        // x climbs evenly from -5000 to 6063 while y jumps about between -300 and 476, so
        // neighbouring points differ widely in height.
        many.emplace_back(i * 37 - 5000, (i * i) % 777 - 300);
    }
    // Each pair is a first index and a count. 300 points have 299 steps between them, 150 pairs
    // and 300 single points, which the first copy of each list takes whole. The rest probe the
    // edges: {299, 0} and {150, 0} start right at the end, {-1, 3} before the beginning, {5, 300}
    // runs past the end and {7, -1} has a negative count.
    corpus.put(target, "point-lists-and-partial-copies",
               DrawableInput(unit, Bounds(0, 0, 100, 100), false)
                   .points(0, many, {{0, 299}, {299, 0}, {-1, 3}, {5, 300}})
                   .points(1, many, {{0, 150}, {149, 1}, {150, 0}, {7, -1}})
                   .points(2, many, {{0, 300}, {300, 0}, {301, 0}, {100, 100}})
                   .points(5, {Point(0, 0), Point(INT32_MAX, INT32_MIN), Point(1, 1)}, {})
                   .bytes());
}

// --- Clipping ---------------------------------------------------------------------------------

// The list and the clip as the clipping target reads them: plain inputs only.
class ClipInput {
public:
    // The number of drawables goes into one byte, so at most 255 fit; the largest grid used here
    // has 196.
    ClipInput(unsigned threshold, const std::vector<Point>& drawables, bool close) {
        m_out.byte(threshold - 1).byte(1).byte(static_cast<unsigned>(drawables.size()));
        for (const Point& at : drawables) {
            // Shifted by 50 to be unsigned: 0 is written as 50. A coordinate below -50 would wrap
            // to a huge number.
            m_out.number(static_cast<unsigned>(at.x + 50)).number(static_cast<unsigned>(at.y + 50));
        }
        m_out.byte(close);
    }
    // Contour points in device units from -50 to 150.
    ClipInput& contours(const std::vector<std::vector<std::pair<int, int>>>& sets) {
        // Stored less one, so at least one contour is required. A contour itself may be empty,
        // since its own size is stored as it is.
        m_out.byte(static_cast<unsigned>(sets.size() - 1));
        for (const auto& contour : sets) {
            m_out.byte(static_cast<unsigned>(contour.size()));
            for (const auto& [x, y] : contour) {
                // The shift maps -50 to 150 onto 0 to 200, which fits a byte.
                m_out.byte(static_cast<unsigned>(x + 50)).byte(static_cast<unsigned>(y + 50));
            }
        }
        return *this;
    }
    // Draws are appended after the contours, so contours() has to be called first.
    ClipInput& draw(unsigned way, const Bounds& box, unsigned questions) {
        m_out.byte(way).box(box).byte(questions);
        return *this;
    }
    const Bytes& bytes() const { return m_out.bytes(); }

private:
    FuzzOutput m_out;
};

// Gives side * side points, column by column from the origin: grid(14, 70) makes 196 points
// reaching (910, 910), all inside the 1000 by 1000 view.
std::vector<Point> grid(int side, Coord step) {
    std::vector<Point> points;
    for (int column = 0; column < side; ++column) {
        for (int row = 0; row < side; ++row) {
            points.emplace_back(column * step, row * step);
        }
    }
    return points;
}

// Between them the three seeds use every `way` from 0 to 6, so a changed or removed draw may leave
// one without a seed.
void clip_seeds(Corpus& corpus) {
    const std::string target = "clipping_fuzz";
    const Bounds view(0, 0, 1000, 1000);
    std::vector<std::pair<int, int>> twelve_gon;
    for (int i = 0; i < 12; ++i) {
        const double angle = 2.0 * 3.14159265358979323846 * i / 12;
        // Corners every 30 degrees, 30 units from (50, 50). The cast drops the fraction: 50 + 30 *
        // cos(30°) = 75.98 becomes 75, so the outline is only roughly round.
        twelve_gon.emplace_back(static_cast<int>(50 + 30 * std::cos(angle)),
                                static_cast<int>(50 + 30 * std::sin(angle)));
    }
    // Groups drawn with the clip taken off went to workers that drew them with it on.
    corpus.put(target, "repro-pool-drew-with-the-clip-on",
               ClipInput(4, grid(14, 70), true)
                   .contours({{{0, 0}, {90, 0}, {0, 90}}})
                   .draw(0, view, 255)
                   .draw(1, Bounds(0, 0, 500, 500), 255)
                   .bytes());
    corpus.put(target, "a-near-circle",
               ClipInput(3, grid(14, 70), false)
                   .contours({twelve_gon})
                   .draw(0, view, 255)
                   .draw(3, view, 255)
                   .draw(5, Bounds(200, 200, 800, 800), 3)
                   .bytes());
    // The two squares run the same way round, so the inner one is a hole under an even-odd rule
    // but not under a nonzero one. The contours of no points and of one point enclose nothing.
    corpus.put(target, "holes-and-empty-contours",
               ClipInput(2, grid(10, 100), true)
                   .contours({{{-10, -10}, {110, -10}, {110, 110}, {-10, 110}},
                              {{30, 30}, {70, 30}, {70, 70}, {30, 70}},
                              {},
                              {{50, 50}}})
                   .draw(2, view, 255)
                   .draw(4, Bounds(0, 0, 600, 600), 7)
                   .draw(6, view, 2)
                   .bytes());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_corpus OUT\n");
        return 2;
    }
    Corpus corpus(argv[1]);
    // A fixed seed makes every run write the same random programs. Only call_seeds() draws from
    // the generator; a draw added before it would change them all.
    std::mt19937 random(15);
    reader_seeds(corpus);
    call_seeds(corpus, random);
    drawable_seeds(corpus);
    clip_seeds(corpus);
    // Reached only if no put() gave up, since that ends the program with status 1; wrong usage
    // returns 2.
    std::printf("seed_corpus: %d inputs in %s\n", corpus.written(), argv[1]);
    return 0;
}
