// The reader against damaged input: thousands of seeded mutations of valid streams (bits
// flipped, words overwritten with tags and extreme values, bytes inserted and removed, words
// swapped, truncations), each read into a list that holds something. A read either succeeds
// with a sound tree, which then writes and reads back to the same words, or fails and leaves
// the list exactly as it was. Nothing may crash or leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client_mark.h"
#include "dl/areas.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/points.h"
#include "dl/record/recording_text.h"
#include "dl/rendition.h"
#include "dl/stream.h"
#include "dl/text.h"
#include "stream_helpers.h"
#include "tree_helpers.h"
#include "tree_records.h"

namespace DL::testing {
namespace {

// Used only as one of the words a mutation writes; the text records in the valid streams get their
// tags from the writer.
constexpr std::uint32_t kTextTag = 0x80002000u;

// Words a mutation writes: every tag of the format, and the values at the edges of counts,
// levels, coordinates and floats.
constexpr std::uint32_t kInterestingWords[] = {
    0x80000001u, 0x80000002u, 0x80000004u, 0x80000008u, 0x10000002u, 0x20000001u, 0x20000002u,
    0x80000010u, 0x80000020u, 0x80000040u, 0x80000080u, 0x80000100u, 0x80000200u, 0x80000400u,
    0x80000800u, 0x80001000u, kClientTag,  0x40000000u, 0u,          1u,          2u,
    3u,          31u,         32u,         0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x00100000u,
    0x7F800000u, 0x7FC00000u, 0xFF800000u, 99u,         0x3FFFFFFFu, 0x20000000u, kTextTag,
    0x00000100u, 0x01000000u};

// Renditions by index for palette headers (indices 0 to 3; any other has none), and their
// indices for writing.
class Palette {
public:
    // The index must be 0 to 3, as nothing checks it here. The pointer is good for as long as the
    // palette lives.
    OL_Rendition* renditions(int index) { return &m_renditions[index]; }

    // Both contexts are this palette's address, so it must stay in place for as long as the
    // callbacks are used.
    StreamCallbacks callbacks() {
        StreamCallbacks callbacks;
        callbacks.index_to_rendition = &to_rendition;
        callbacks.index_to_rendition_context = this;
        callbacks.rendition_to_index = &to_index;
        callbacks.rendition_to_index_context = this;
        return callbacks;
    }

private:
    static OL_Rendition* to_rendition(void* context, int index) {
        auto* self = static_cast<Palette*>(context);
        // A mutated stream can ask for any int, so the range is checked before the array is
        // touched: 3 gives the last rendition, while 99 and -1 give null.
        return index >= 0 && index < 4 ? &self->m_renditions[index] : nullptr;
    }
    static int to_index(void* context, OL_Rendition* rendition) {
        auto* self = static_cast<Palette*>(context);
        // The index is the distance from the start of the array, so &m_renditions[2] gives 2. This
        // is defined only for renditions of this same palette, hence a list must be written with
        // the palette it was read with.
        return static_cast<int>(rendition - self->m_renditions);
    }
    OL_Rendition m_renditions[4];
};

// Makes the client's drawables, texts, and the strip the library's table leaves out, on the
// heap given as context.
Drawable* make_client_drawable(void* context, int tag) {
    // Drawables made here go on the heap given as context, which is the list's own in Target, so
    // that its count of live blocks covers them.
    auto* heap = static_cast<OlvaneHeap*>(context);
    // The tags are compared as unsigned words, since those with the top bit set are negative as an
    // int.
    const auto tag_word = static_cast<std::uint32_t>(tag);
    if (tag_word == kClientTag) {
        // The zero point is a placeholder: the mark's position comes from its record, as the round
        // trip of 5, 6 shows.
        return new (heap) ClientMark(Point(0, 0));
    }
    if (tag_word == kStripTag) {
        return new (heap) PolytriangleWithNoBorder(OL_RGB32{0}, 0, nullptr, heap);
    }
    // Any other tag is left to the text factory, and its answer is passed on as it is.
    return Text::make_for_stream(heap, tag);
}

Bytes bytes_of(DisplayList& list, Palette& palette) {
    Bytes bytes;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failed write the bytes are still returned.
    EXPECT_TRUE(write_list_to_memory(list, bytes, palette.callbacks()));
    return bytes;
}

// Valid streams to start from, covering every record the reader knows.
std::vector<Bytes> valid_streams() {
    // The order matters only to the mutation test, which picks by i modulo the seven streams:
    // mutation 10 starts from index 3, the deep one.
    std::vector<Bytes> streams;
    Palette palette;

    DisplayListSetup setup;
    setup.split_threshold = 3;
    setup.max_level = 6;
    DisplayList random_tree(setup);
    // A fixed seed gives the same coordinates, and so the same stream, on every run.
    std::mt19937 rng(21);
    for (int i = 0; i < 40; ++i) {
        const Coord x = static_cast<Coord>(rng() % 5000);
        const Coord y = static_cast<Coord>(rng() % 5000);
        const Point points[] = {{x, y}, {x + 7, y + 3}, {x + 2, y + 9}};
        Drawable* drawable = nullptr;
        // Forty turns over eight cases put five drawables of each class in the list.
        switch (i % 8) {
            case 0:
                drawable = new Dot(OL_RGB32{1}, Point(x, y));
                break;
            case 1:
                drawable = new Polydot(OL_RGB32{2}, 3, points);
                break;
            case 2:
                drawable = new Polyline(OL_RGB32{3}, 3, points);
                break;
            case 3:
                drawable = new Polysegment(OL_RGB32{4}, 2, points);
                break;
            case 4:
                drawable = new Polytriangle(OL_RGB32{5}, 3, points);
                break;
            case 5:
                drawable = new Ellipse(&random_tree, OL_RGB32{6}, Point(x, y), 9, 4, 0.5f);
                break;
            case 6:
                drawable = new EllipticalArc(&random_tree, OL_RGB32{7}, Point(x, y), 3, 8, 0.0f,
                                             0.5f, 2.0f);
                break;
            default:
                drawable = new EllipticalPie(&random_tree, OL_RGB32{8}, Point(x, y), 6, 6, 1.0f,
                                             1.0f, 4.0f);
                break;
        }
        Bounds box = Bounds::empty();
        drawable->add_bounds(box);
        random_tree.add(drawable, box);
    }
    streams.push_back(bytes_of(random_tree, palette));

    DisplayListSetup wide_setup;
    // The opposite kind of setup: a threshold of 1 with a single level, for twelve dots on a line
    // from (0, 0) to (11, 33).
    wide_setup.split_threshold = 1;
    wide_setup.max_level = 1;
    DisplayList wide(wide_setup);
    for (Coord i = 0; i < 12; ++i) {
        add_dot(wide, i, 3 * i);
    }
    streams.push_back(bytes_of(wide, palette));

    // A count of 3, then the pairs (10, 10), (20, 10) and (15, 30). The polyline and the strip
    // below share them.
    const std::uint32_t point_words[] = {3, 10, 10, 20, 10, 15, 30};
    const Words points(std::begin(point_words), std::end(point_words));
    // Put together by hand to bring in the client's mark, the strip and palettized shapes, which
    // the two lists above do not hold. The palette indices 2 and 3 are within what Palette knows.
    streams.push_back(le_bytes(join({header(kGroupTag, kWholePlane, 0, 0),
                                     {kEnd},
                                     header(kBottomTag, kWholePlane, 1, 0),
                                     header(kOpenTag, kWholePlane, 0, 0),
                                     {kEnd},
                                     {kClientTag, 5, 6, kColorHeader, 1},
                                     {kDotTag, 1, 2, kPaletteHeader, 2},
                                     {kPolylineTag},
                                     points,
                                     {kPaletteHeader, 3, kEnd},
                                     {kStripTag},
                                     points,
                                     {kColorHeader, 9, kEnd}})));

    Words deep;
    // Builds 31 groups, levels 0 to 30, each holding nothing of its own but an end tag, before the
    // open group with its single dot.
    for (std::int32_t level = 0; level < 31; ++level) {
        deep = join({deep, header(kGroupTag, kWholePlane, level, 0), {kEnd}});
    }
    streams.push_back(le_bytes(join({deep,
                                     header(kOpenTag, kWholePlane, 0, 0),
                                     {kEnd, kDotTag, 4, 4, kColorHeader, 1, kEnd}})));

    // Texts of both forms, one kept with a rendition, over a text context.
    record::RecordingText text_service;
    DisplayListSetup text_setup;
    // The service is declared before the list that uses its context, and so outlives it.
    text_setup.text_context = text_service.context();
    DisplayList texts(text_setup);
    OL_Font_Description description;
    description.set_face_name("Test Sans");
    description.bold = 1;
    OL_Font font = OL_Font::described_by(description);
    // The last unit, 0x20AC, does not fit in a byte, so this text needs 16-bit units; the other
    // text is given as plain chars.
    const unsigned short oak_units[] = {'E', 'l', 'm', 0x20AC};
    Text* unicode = new Text(OL_RGB32{9}, font, PointTemplate<double>(10.5, 20.25), oak_units, 4,
                             30.0, 0.5, Bounds(10, 0, 60, 30), &texts, true);
    // The rendition must come from this function's palette, because to_index turns it into 1 by
    // its place in that array.
    Text* rendition_text = new Text(palette.renditions(1), font, PointTemplate<double>(-5, 7),
                                    "Oak", 3, 12.0, -1.0, Bounds(-5, -5, 20, 7), &texts, false);
    for (Text* text : {unicode, rendition_text}) {
        texts.add(text, text->m_bounds);
    }
    add_dot(texts, 4, 4);
    streams.push_back(bytes_of(texts, palette));

    // The two shortest inputs: a lone end tag of four bytes, and an open group without drawables.
    streams.push_back(le_bytes({kEnd}));
    streams.push_back(le_bytes(join({header(kOpenTag, kWholePlane, 0, 0), {kEnd, kEnd}})));
    return streams;
}

// Reads the lowest byte first whatever the machine's order: 01 02 00 80 gives 0x80000201. Each
// byte is widened before its shift, as a byte shifted by 24 as an int could reach the sign bit.
// Needs four bytes from the given place.
std::uint32_t word_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The inverse of word_at, with the same need for four bytes from the given place.
void set_word_at(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// One to four random changes of the stream.
Bytes mutated(Bytes bytes, std::mt19937& rng) {
    // Gives 0 to bound - 1, and 0 for a bound of 0, which avoids a remainder by zero. That 0 is no
    // valid place in an empty stream, so the cases that touch existing bytes check for emptiness
    // first.
    const auto below = [&rng](std::size_t bound) {
        return bound == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % bound);
    };
    const auto interesting = [&] { return kInterestingWords[below(std::size(kInterestingWords))]; };
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int step = 0; step < steps; ++step) {
        // Counted afresh at each step, since the step before may have changed the length. Loose
        // bytes at the end are not counted: 11 bytes make 2 words.
        const std::size_t words = bytes.size() / 4;
        // Nine equal chances, of which two go to overwriting a word with an interesting value and
        // one, the value 8, to the default case.
        switch (rng() % 9) {
            case 0:
                if (!bytes.empty()) {
                    bytes[below(bytes.size())] ^= static_cast<unsigned char>(1u << (rng() % 8));
                }
                break;
            case 1:
                if (!bytes.empty()) {
                    bytes[below(bytes.size())] = static_cast<unsigned char>(rng());
                }
                break;
            case 2:
            case 3:
                if (words > 0) {
                    set_word_at(bytes, 4 * below(words), interesting());
                }
                break;
            case 4:
                // The new length is 0 to the present one, so this can empty the stream or leave it
                // whole, but never lengthen it.
                bytes.resize(below(bytes.size() + 1));
                break;
            case 5: {
                // The place may be the very end, which appends. One to eight bytes go in, and
                // unless that is four or eight, every word after them is shifted out of step.
                const std::size_t at = below(bytes.size() + 1);
                const std::size_t count = 1 + below(8);
                Bytes inserted(count);
                for (unsigned char& byte : inserted) {
                    byte = static_cast<unsigned char>(rng());
                }
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(),
                             inserted.end());
                break;
            }
            case 6: {
                // A whole word at a word boundary keeps the words after it aligned, so that the
                // reader meets a misplaced value rather than garbled ones.
                const Bytes inserted = le_bytes({interesting()});
                const std::size_t at = 4 * below(words + 1);
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(),
                             inserted.end());
                break;
            }
            case 7:
                if (words > 1) {
                    const std::size_t a = 4 * below(words);
                    const std::size_t b = 4 * below(words);
                    // The first word is kept aside before it is overwritten. Both places can be
                    // the same, and then nothing changes.
                    const std::uint32_t first = word_at(bytes, a);
                    set_word_at(bytes, a, word_at(bytes, b));
                    set_word_at(bytes, b, first);
                }
                break;
            default:
                if (words > 0) {
                    const std::size_t at = 4 * below(words);
                    // Takes out one to six words, fewer if the stream is shorter, and stops at its
                    // end: with 40 bytes, a start of 36 and a count of 24, the end is 40 and a
                    // single word goes.
                    const std::size_t count = 4 * (1 + below(std::min<std::size_t>(6, words)));
                    const std::size_t end = std::min(bytes.size(), at + count);
                    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(end));
                }
                break;
        }
    }
    // The result can equal the original, for instance after a word was swapped with itself, so not
    // every input is really damaged.
    return bytes;
}

// Puts what can be observed of the list into one string, to be compared before and after a refused
// read. The groups' addresses reveal a tree replaced by an equal one, and the count of live blocks
// reveals anything left on the heap.
std::string state_of(const DisplayList& list, const OlvaneHeap& heap) {
    std::ostringstream out;
    DisplayListDebug debug{};
    // Must come before the line that prints the totals, because the dump is what fills them in.
    list.dump(out, debug);
    out << debug.groups << ' ' << debug.drawables << ' ' << debug.drawable_bytes << " root "
        << list.root_group() << " open " << list.open_group() << " follow " << list.follow_group()
        << " level " << list.open_level() << " count " << list.open_drawable_count() << " box "
        << list.open_bounds().min.x << ',' << list.open_bounds().min.y << ','
        << list.open_bounds().max.x << ',' << list.open_bounds().max.y << " blocks "
        << heap.live_blocks();
    return out.str();
}

// A list with something in it, on a heap of its own, with a text context.
struct Target {
    Target() {
        DisplayListSetup setup;
        setup.heap = &heap;
        setup.text_context = text_service.context();
        setup.split_threshold = 2;
        setup.max_level = 3;
        list = std::make_unique<DisplayList>(setup);
        // Four dots, at (0, 0), (100, 70), (200, 140) and (300, 210), give a refused read
        // something to preserve and a successful one something to replace.
        for (Coord i = 0; i < 4; ++i) {
            list->add(new (&heap) Dot(OL_RGB32{1}, Point(100 * i, 70 * i)),
                      point_box(100 * i, 70 * i));
        }
    }
    // Adds the factory to the palette's callbacks. They hold the address of this target's heap, so
    // they must not be used after the target is gone.
    StreamCallbacks callbacks(Palette& palette) {
        StreamCallbacks callbacks = palette.callbacks();
        callbacks.factory = &make_client_drawable;
        callbacks.factory_context = &heap;
        callbacks.drawable_read = &Text::read_with_rendition;
        return callbacks;
    }

    // Members are destroyed in reverse order, so the list goes first, while the heap and the text
    // service it uses still exist.
    record::RecordingText text_service;
    OlvaneHeap heap;
    // Held by pointer so that a test can destroy the list early and then count what is left on the
    // heap.
    std::unique_ptr<DisplayList> list;
};

TEST(StreamFuzzTest, MutatedStreamsAreReadSoundlyOrRefusedLeavingTheListAsItWas) {
    // The palette these were written with is gone by now; the streams hold only indices, so
    // another palette serves as well.
    const std::vector<Bytes> streams = valid_streams();
    Palette palette;
    // One generator runs through all the mutations, so a failure at a given number comes back only
    // when the loop is run from its start.
    std::mt19937 rng(20240611u);
    int taken = 0;
    int refused = 0;
    constexpr int kMutations = 10000;
    for (int i = 0; i < kMutations; ++i) {
        const Bytes& original = streams[static_cast<std::size_t>(i) % streams.size()];
        const Bytes input = mutated(original, rng);
        SCOPED_TRACE("mutation " + std::to_string(i));
        // A new list for each mutation, so that no result depends on an earlier one.
        Target target;
        const std::string before = state_of(*target.list, target.heap);
        const bool read = read_list_from_memory(*target.list, input.data(), input.size(),
                                                target.callbacks(palette));
        // Checked whether the read succeeded or not.
        ASSERT_TRUE(tree_is_sound(*target.list));
        if (!read) {
            ++refused;
            ASSERT_EQ(state_of(*target.list, target.heap), before);
            continue;
        }
        ++taken;
        // What was taken writes, and that reads back to the same bytes.
        std::ostringstream ignored;
        DisplayListDebug debug{};
        target.list->dump(ignored, debug);
        // Neither the dump nor the drawing is checked for its output; they are there to walk the
        // tree with whatever values the mutation left in it.
        target.list->draw();
        // Not compared with the input, because a stream can be accepted without being in the
        // writer's own form, as the lone end tag shows.
        const Bytes first = bytes_of(*target.list, palette);
        Target again;
        ASSERT_TRUE(read_list_from_memory(*again.list, first.data(), first.size(),
                                          again.callbacks(palette)));
        ASSERT_TRUE(tree_is_sound(*again.list));
        // The second list held four dots before it read, so equal bytes also show that reading
        // replaces the old content.
        ASSERT_EQ(bytes_of(*again.list, palette), first);
        // The list has to go before the count is taken; a block still live after that was leaked.
        again.list.reset();
        ASSERT_EQ(again.heap.live_blocks(), 0u);
        target.list.reset();
        ASSERT_EQ(target.heap.live_blocks(), 0u);
    }
    // Both outcomes must be common for the test to mean anything: more than 200 inputs taken and
    // more than 5000 refused. A reader that refused everything would otherwise pass.
    EXPECT_GT(taken, kMutations / 50);
    EXPECT_GT(refused, kMutations / 2);
}

// Shows that the starting streams are themselves accepted, so a refusal in the mutation test is
// due to the mutation.
TEST(StreamFuzzTest, TheValidStreamsAreTakenAndRoundTrip) {
    Palette palette;
    for (const Bytes& stream : valid_streams()) {
        Target target;
        ASSERT_TRUE(read_list_from_memory(*target.list, stream.data(), stream.size(),
                                          target.callbacks(palette)));
        EXPECT_TRUE(tree_is_sound(*target.list));
        // The lone end tag of a list without a root reads back as a fresh list's empty root.
        const Words expected = stream.size() == 4
                                   ? join({header(kOpenTag, kWholePlane, 0, 0), {kEnd, kEnd}})
                                   : words_of(stream);
        EXPECT_EQ(words_of(bytes_of(*target.list, palette)), expected);
        // Only the lone end tag is four bytes long, and it is written back longer, so its bytes
        // cannot match.
        if (stream.size() > 4) {
            EXPECT_EQ(bytes_of(*target.list, palette), stream);
        }
    }
}

}  // namespace
}  // namespace DL::testing
