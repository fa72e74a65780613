// Whatever speeds the views up must leave what a client sees untouched. Random lists (several
// insertion orders, split thresholds and maximum levels, with removals) are drawn, iterated,
// written and cut by box, and every answer is compared with a plain walk of the tree's public
// fields kept here as the reference: the device calls and selection keys of bounded, whole and
// interruptible drawing, the bounded and backward iterator orders, the stream bytes, and the
// tree left by removal by box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dl/dot.h"
#include "dl/group.h"
#include "dl/iterators.h"
#include "dl/lines.h"
#include "dl/stream.h"
#include "record_fixture.h"
#include "stream_helpers.h"
#include "tree_helpers.h"

namespace DL::testing {
namespace {

// ----- The reference: the tree's rules written out over its public fields ------------------

Bounds computed_bounds(const Drawable& drawable) {
    Bounds box = Bounds::empty();
    drawable.add_bounds(box);
    return box;
}

void reference_draw_each(const Group& g, DisplayList& list, bool clipped) {
    for (Drawable* d = g.first_drawable(); d; d = d->next) {
        clipped ? d->draw_clipped(list) : d->draw_unclipped(list);
    }
}

void reference_draw_unclipped(const Group& g, DisplayList& list) {
    if (g.contains_drawables()) {
        reference_draw_each(g, list, false);
        return;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        reference_draw_unclipped(*c, list);
    }
}

void reference_draw_bounded(const Group& g, DisplayList& list, const Bounds& a, const Bounds& b) {
    if (g.contains_drawables()) {
        if (g.bounds.inside(a)) {
            reference_draw_each(g, list, false);
        } else if (g.bounds.overlaps(b)) {
            reference_draw_each(g, list, true);
        }
        return;
    }
    if (g.bounds.inside(a)) {
        reference_draw_unclipped(g, list);
    } else if (g.bounds.overlaps(b)) {
        for (const Group* c = g.first_child(); c; c = c->sibling) {
            reference_draw_bounded(*c, list, a, b);
        }
    }
}

// The device part of the list's draw context is the selector while selection drawing runs.
void reference_select_each(const Group& g, DisplayList& list, bool clipped) {
    for (Drawable* d = g.first_drawable(); d; d = d->next) {
        list.draw_context()->device_part()->set_selection_key(d, 0);
        clipped ? d->draw_clipped_selection(list) : d->draw_unclipped_selection(list);
    }
}

void reference_select_unclipped(const Group& g, DisplayList& list) {
    if (g.contains_drawables()) {
        reference_select_each(g, list, false);
        return;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        reference_select_unclipped(*c, list);
    }
}

void reference_select_bounded(const Group& g, DisplayList& list, const Bounds& a, const Bounds& b) {
    if (g.contains_drawables()) {
        if (g.bounds.inside(a)) {
            reference_select_each(g, list, false);
        } else if (g.bounds.overlaps(b)) {
            reference_select_each(g, list, true);
        }
        return;
    }
    if (g.bounds.inside(a)) {
        reference_select_unclipped(g, list);
    } else if (g.bounds.overlaps(b)) {
        for (const Group* c = g.first_child(); c; c = c->sibling) {
            reference_select_bounded(*c, list, a, b);
        }
    }
}

bool reference_unclipped_interrupt(const Group& g, DisplayList& list) {
    if (g.contains_drawables()) {
        reference_draw_each(g, list, false);
        return true;
    }
    if (!list.check_interrupt()) {
        return false;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        if (!reference_unclipped_interrupt(*c, list)) {
            return false;
        }
    }
    return true;
}

bool reference_bounded_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                 const Bounds& b) {
    if (g.contains_drawables()) {
        const bool inside = g.bounds.inside(a);
        if (!inside && !g.bounds.overlaps(b)) {
            return true;
        }
        for (Drawable* d = g.first_drawable(); d; d = d->next) {
            if (!list.check_interrupt()) {
                return false;
            }
            inside ? d->draw_unclipped(list) : d->draw_clipped(list);
        }
        return true;
    }
    if (!list.check_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        for (const Group* c = g.first_child(); c; c = c->sibling) {
            if (!reference_unclipped_interrupt(*c, list)) {
                return false;
            }
        }
    } else if (g.bounds.overlaps(b)) {
        for (const Group* c = g.first_child(); c; c = c->sibling) {
            if (!reference_bounded_interrupt(*c, list, a, b)) {
                return false;
            }
        }
    }
    return true;
}

// The drawables of the bottom groups whose boxes overlap `box`, in tree order. The root is
// never tested by the forward walk; the backward walk tests an interior root.
void reference_overlapping(const Group& g, const Bounds& box, std::vector<Drawable*>& out) {
    if (g.contains_drawables()) {
        for (Drawable* d = g.first_drawable(); d; d = d->next) {
            out.push_back(d);
        }
        return;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        if (c->bounds.overlaps(box)) {
            reference_overlapping(*c, box, out);
        }
    }
}

void put_word(KvFsStream& stream, std::uint32_t word) {
    const std::vector<unsigned char> bytes = le_bytes({word});
    stream.write(bytes.data(), 4);
}

// The record of one drawable alone: its chain record with the chain cut after it, without the
// end tag that closes the chain.
std::vector<unsigned char> drawable_record(Drawable& d, DisplayList& list) {
    Drawable* following = d.next;
    d.next = nullptr;
    KvFsMemoryStream stream;
    d.serialize_out(&stream, list);
    d.next = following;
    std::vector<unsigned char> bytes = stream.bytes();
    bytes.resize(bytes.size() - 4);
    return bytes;
}

// Which drawables a reference record keeps; a group left with none is left out (the root
// stays). Keeping everything gives the stream of the tree as it is.
using Keep = bool (*)(const Drawable& d, const Bounds& cut);

bool keep_all(const Drawable&, const Bounds&) {
    return true;
}

bool keep_outside_cut(const Drawable& d, const Bounds& cut) {
    return !computed_bounds(d).inside(cut);
}

bool keeps_any(const Group& g, Keep keep, const Bounds& cut) {
    if (g.contains_drawables()) {
        for (const Drawable* d = g.first_drawable(); d; d = d->next) {
            if (keep(*d, cut)) {
                return true;
            }
        }
        return false;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        if (keeps_any(*c, keep, cut)) {
            return true;
        }
    }
    return false;
}

const Group* next_kept(const Group* g, Keep keep, const Bounds& cut) {
    while (g && !keeps_any(*g, keep, cut)) {
        g = g->sibling;
    }
    return g;
}

// A group's record, then its later siblings' records, then what it holds.
void reference_write(const Group& g, DisplayList& list, Keep keep, const Bounds& cut,
                     KvFsStream& out) {
    const std::uint32_t tag = g.is_open()              ? 0x80000004u
                              : g.contains_drawables() ? 0x80000002u
                                                       : 0x80000001u;
    put_word(out, tag);
    for (Coord c : {g.bounds.min.x, g.bounds.min.y, g.bounds.max.x, g.bounds.max.y}) {
        put_word(out, static_cast<std::uint32_t>(c));
    }
    if (!g.is_open()) {
        put_word(out, static_cast<std::uint32_t>(g.level));
    }
    put_word(out, g.flags);
    if (const Group* s = next_kept(g.sibling, keep, cut)) {
        reference_write(*s, list, keep, cut, out);
    } else {
        put_word(out, kEnd);
    }
    if (!g.contains_drawables()) {
        if (const Group* c = next_kept(g.first_child(), keep, cut)) {
            reference_write(*c, list, keep, cut, out);
        } else {
            put_word(out, kEnd);  // an emptied root
        }
        return;
    }
    for (Drawable* d = g.first_drawable(); d; d = d->next) {
        if (keep(*d, cut)) {
            const std::vector<unsigned char> record = drawable_record(*d, list);
            out.write(record.data(), static_cast<unsigned>(record.size()));
        }
    }
    put_word(out, kEnd);
}

std::vector<unsigned char> reference_stream(DisplayList& list, Keep keep, const Bounds& cut) {
    KvFsMemoryStream out;
    reference_write(*list.root_group(), list, keep, cut, out);
    return out.bytes();
}

std::vector<unsigned char> written(DisplayList& list) {
    KvFsMemoryStream out;
    EXPECT_TRUE(list.serialize_out(&out, nullptr, nullptr));
    return out.bytes();
}

// ----- Random lists ---------------------------------------------------------------------

enum class Order { clustered, uniform, rows };

struct ListRun {
    const char* name;
    Order order;
    int count;
    int split_threshold;
    int max_level;
    int removals;  // removals by pattern and by box while adding
    unsigned seed;
};

constexpr Coord kSpread = 1 << 20;

class ListMaker {
public:
    ListMaker(DisplayList& list, const ListRun& run)
        : m_list(list), m_run(run), m_random(run.seed) {}

    void build() {
        std::uniform_int_distribution<Coord> anywhere(-kSpread, kSpread);
        Point centre(0, 0);
        int left_in_cluster = 0;
        const int removal_every = m_run.removals ? m_run.count / (m_run.removals + 1) : 0;
        for (int i = 0; i < m_run.count; ++i) {
            Point at;
            switch (m_run.order) {
                case Order::clustered:
                    if (left_in_cluster-- <= 0) {
                        centre = Point(anywhere(m_random), anywhere(m_random));
                        left_in_cluster = std::uniform_int_distribution<int>(5, 60)(m_random);
                    }
                    at = Point(centre.x + near(), centre.y + near());
                    break;
                case Order::uniform:
                    at = Point(anywhere(m_random), anywhere(m_random));
                    break;
                case Order::rows: {
                    const int side = 64;
                    at = Point(-kSpread + (i % side) * (2 * kSpread / side),
                               -kSpread + (i / side) * (2 * kSpread / side));
                    break;
                }
            }
            add_at(at, i);
            if (removal_every && i % removal_every == removal_every - 1) {
                remove_some();
            }
        }
    }

    std::mt19937& random() { return m_random; }

private:
    Coord near() { return std::uniform_int_distribution<Coord>(-3000, 3000)(m_random); }

    void add_at(Point at, int i) {
        const OL_RGB32 color{static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF};
        if (i % 3 == 0) {
            ASSERT_NE(m_list.add(new Dot(color, at), point_box(at.x, at.y)), nullptr);
            m_added.push_back(at);
            return;
        }
        const Point points[2] = {at, Point(at.x + near() / 4, at.y + near() / 4)};
        auto* line = new Polyline(color, 2, points);
        ASSERT_NE(m_list.add(line, computed_bounds(*line)), nullptr);
        m_added.push_back(at);
    }

    // Draws a view (which may index the children of large groups, so that what follows keeps
    // those indexes current), takes a few drawables out by pattern and a box's worth by box,
    // then gives the list an open group again if the cut took it.
    void remove_some() {
        m_list.draw(Bounds(-kSpread / 4, -kSpread / 4, kSpread / 4, kSpread / 4));
        for (int k = 0; k < 5 && !m_added.empty(); ++k) {
            const Point at = m_added[std::uniform_int_distribution<std::size_t>(
                0, m_added.size() - 1)(m_random)];
            Dot pattern(OL_RGB32{0}, at);
            Search search{&pattern, pattern.type(), point_box(at.x, at.y), false};
            m_list.root_group()->remove_matching(search);
        }
        const Point at =
            m_added[std::uniform_int_distribution<std::size_t>(0, m_added.size() - 1)(m_random)];
        const Coord side = std::uniform_int_distribution<Coord>(1000, 60000)(m_random);
        m_list.root_group()->remove_bounded(Bounds(at.x - side, at.y - side, at.x, at.y));
        const OpenBottomGroup* open = m_list.open_group();
        if (!open || !open->is_open()) {
            ASSERT_TRUE(m_list.root_group()->create_open_bottom_group(&m_list));
        }
    }

    DisplayList& m_list;
    ListRun m_run;
    std::mt19937 m_random;
    std::vector<Point> m_added;
};

// Query boxes of every kind: tiny, small, large, whole plane, zero width, touching the limits.
std::vector<Bounds> query_boxes(std::mt19937& random) {
    std::vector<Bounds> boxes = {
        Bounds(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
        Bounds(-kSpread, -kSpread, kSpread, kSpread),
        Bounds(0, INT32_MIN, 0, INT32_MAX),
        Bounds(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX),
        Bounds(-kSpread / 2, -kSpread / 2, -kSpread / 2, -kSpread / 2),
    };
    std::uniform_int_distribution<Coord> anywhere(-kSpread, kSpread);
    for (Coord side : {1, 100, 3000, 20000, 200000, 800000}) {
        for (int k = 0; k < 5; ++k) {
            const Coord x = anywhere(random);
            const Coord y = anywhere(random);
            boxes.emplace_back(x, y, x + side, y + side);
        }
    }
    return boxes;
}

std::vector<std::string> call_lines(const record::RecordingDevice& device) {
    std::vector<std::string> lines;
    for (const record::RecordedCall& call : device.calls()) {
        lines.push_back(to_string(call));
    }
    return lines;
}

// The interrupt callback: notes how many device calls had been made each time it is asked, and
// stops the walk at the `stop_at`-th question (never when 0).
struct InterruptLog {
    const record::RecordingDevice* device = nullptr;
    std::vector<std::size_t> asked_after;
    std::size_t stop_at = 0;
    bool counting = true;  // false: the next question only restarts the count

    static bool consult(void* context) {
        auto* log = static_cast<InterruptLog*>(context);
        if (!log->counting) {
            log->counting = true;
            return true;
        }
        log->asked_after.push_back(log->device->call_count());
        return log->asked_after.size() != log->stop_at;
    }
};

class ViewEquivalence : public RecordFixture, public ::testing::WithParamInterface<ListRun> {
protected:
    ViewEquivalence() {
        setup.world_bounds = {-kSpread, -kSpread, kSpread, kSpread};
        setup.screen_bounds = {0, 0, 1000, 1000};
        setup.split_threshold = GetParam().split_threshold;
        setup.max_level = GetParam().max_level;
        setup.interrupt_callback = &InterruptLog::consult;
        setup.interrupt_context = &m_interrupts;
        m_interrupts.device = &device;
    }

    void build() {
        ListMaker maker(list(), GetParam());
        maker.build();
        ASSERT_TRUE(tree_is_sound(list()));
        m_boxes = query_boxes(maker.random());
    }

    std::vector<std::string> drawn(void (*draw_view)(DisplayList&, const Bounds&),
                                   const Bounds& box) {
        device.clear();
        draw_view(list(), box);
        return call_lines(device);
    }

    // Asks check_interrupt until the callback has just been consulted, so that the next walk
    // starts counting from zero.
    void restart_interrupt_count() {
        m_interrupts.counting = false;
        while (!m_interrupts.counting) {
            list().check_interrupt();
        }
        m_interrupts.asked_after.clear();
    }

    InterruptLog m_interrupts;
    std::vector<Bounds> m_boxes;
};

Bounds clipped_to_world(const DisplayList& list, const Bounds& box) {
    Bounds a = box;
    a.intersect(list.world_bounds());
    return a;
}

TEST_P(ViewEquivalence, BoundedAndWholeViewsDrawWhatTheReferenceDraws) {
    build();
    for (const Bounds& box : m_boxes) {
        SCOPED_TRACE(::testing::Message() << "box " << box.min.x << "," << box.min.y << " - "
                                          << box.max.x << "," << box.max.y);
        const auto drawn_by_list = drawn([](DisplayList& l, const Bounds& k) { l.draw(k); }, box);
        const auto drawn_by_reference = drawn(
            [](DisplayList& l, const Bounds& k) {
                reference_draw_bounded(*l.root_group(), l, clipped_to_world(l, k), k);
            },
            box);
        EXPECT_EQ(drawn_by_list, drawn_by_reference);
    }
    const auto whole = drawn([](DisplayList& l, const Bounds&) { l.draw(); }, Bounds());
    const auto whole_reference = drawn(
        [](DisplayList& l, const Bounds&) {
            reference_draw_bounded(*l.root_group(), l, l.world_bounds(), l.visible_bounds());
        },
        Bounds());
    EXPECT_EQ(whole, whole_reference);
}

TEST_P(ViewEquivalence, SelectionDrawsAndKeysWhatTheReferenceDoes) {
    build();
    for (const Bounds& box : m_boxes) {
        device.clear();
        list().draw_selection(box);
        const auto calls = call_lines(device);
        const auto keys = device.selection_keys();

        device.clear();
        reference_select_bounded(*list().root_group(), list(), clipped_to_world(list(), box), box);
        EXPECT_EQ(calls, call_lines(device));
        EXPECT_EQ(keys, device.selection_keys());
    }
}

TEST_P(ViewEquivalence, InterruptibleDrawingAsksAndStopsWhereTheReferenceDoes) {
    build();
    for (std::size_t stop_at : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        m_interrupts.stop_at = stop_at;
        for (const Bounds& box : m_boxes) {
            const Bounds a = clipped_to_world(list(), box);
            restart_interrupt_count();
            device.clear();
            const bool finished = list().root_group()->draw_bounded_interrupt(list(), a, box);
            const auto calls = call_lines(device);
            const auto asked = m_interrupts.asked_after;

            restart_interrupt_count();
            device.clear();
            const bool reference_finished =
                reference_bounded_interrupt(*list().root_group(), list(), a, box);
            EXPECT_EQ(finished, reference_finished);
            EXPECT_EQ(calls, call_lines(device));
            EXPECT_EQ(asked, m_interrupts.asked_after);
        }
    }
}

TEST_P(ViewEquivalence, BoundedAndBackwardIteratorsKeepTreeOrder) {
    build();
    const Group& root = *list().root_group();
    for (const Bounds& box : m_boxes) {
        std::vector<Drawable*> expected;
        reference_overlapping(root, box, expected);
        std::vector<Drawable*> forward;
        DisplayListBoundedIterator walk(&list(), box);
        for (Drawable* d : walk) {
            forward.push_back(d);
        }
        EXPECT_EQ(forward, expected);

        std::vector<Drawable*> backward_expected;
        if (root.contains_drawables() || root.bounds.overlaps(box)) {
            backward_expected.assign(expected.rbegin(), expected.rend());
        }
        std::vector<Drawable*> backward;
        DisplayListReverseIterator back(&list(), box);
        for (Drawable* d = back.current(); d; d = back.step()) {
            backward.push_back(d);
        }
        EXPECT_EQ(backward, backward_expected);
    }
}

TEST_P(ViewEquivalence, StreamBytesAreTheReferenceRecordAndReadBackTheSame) {
    build();
    const std::vector<unsigned char> bytes = written(list());
    EXPECT_EQ(bytes, reference_stream(list(), keep_all, Bounds()));

    DisplayList copy(setup);
    KvFsMemoryStream in(bytes.data(), bytes.size());
    ASSERT_TRUE(copy.serialize_in(&in, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(written(copy), bytes);
}

TEST_P(ViewEquivalence, RemovalByBoxLeavesTheReferenceTree) {
    build();
    for (std::size_t k = 5; k < m_boxes.size(); k += 3) {
        const Bounds& cut = m_boxes[k];
        SCOPED_TRACE(::testing::Message() << "cut " << k);
        const std::vector<unsigned char> expected = reference_stream(list(), keep_outside_cut, cut);
        list().draw(cut);  // the walk may index large groups, which the cut must keep current
        list().root_group()->remove_bounded(cut);
        ASSERT_TRUE(tree_is_sound(list()));
        EXPECT_EQ(written(list()), expected);
        const OpenBottomGroup* open = list().open_group();
        if (!open || !open->is_open()) {
            ASSERT_TRUE(list().root_group()->create_open_bottom_group(&list()));
        }
    }
}

const ListRun kRuns[] = {
    {"clusters", Order::clustered, 6000, 32, 31, 0, 11},
    {"clusters_small_groups", Order::clustered, 4000, 3, 31, 4, 12},
    {"uniform", Order::uniform, 5000, 32, 31, 0, 13},
    {"uniform_threshold_1", Order::uniform, 3000, 1, 31, 3, 14},
    {"uniform_shallow", Order::uniform, 4000, 8, 3, 2, 15},
    {"rows", Order::rows, 4096, 16, 31, 2, 16},
    {"root_only", Order::uniform, 500, 1000, 31, 1, 17},
};

INSTANTIATE_TEST_SUITE_P(RandomLists, ViewEquivalence, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<ListRun>& run) {
                             return std::string(run.param.name);
                         });

}  // namespace
}  // namespace DL::testing
