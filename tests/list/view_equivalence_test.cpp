// Whatever speeds the views up must leave what a client sees untouched. Random lists (several
// insertion orders, split thresholds and maximum levels, with removals) are drawn, iterated,
// written and cut by box, and every answer is compared with a plain walk of the tree's public
// fields kept here as the reference: the device calls and selection keys of bounded, whole and
// interruptible drawing (plain, around a circular or any other complex clip, and for
// selection), what the interrupt callbacks see and where they stop the walk, the bounded and
// backward iterator orders, the stream bytes, and the tree left by removal by box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dl/complex_clip.h"
#include "dl/contour_set.h"
#include "dl/dot.h"
#include "dl/group.h"
#include "dl/host_object.h"
#include "dl/iterators.h"
#include "dl/lines.h"
#include "dl/rendition.h"
#include "dl/stream.h"
#include "record_fixture.h"
#include "stream_helpers.h"
#include "tree_helpers.h"

namespace DL::testing {
namespace {

// ----- The reference: the tree's rules written out over its public fields ------------------

Bounds computed_bounds(const Drawable& drawable) {
    // Starting from the empty box, the result covers this drawable alone, whatever box it was
    // added with.
    Bounds box = Bounds::empty();
    drawable.add_bounds(box);
    return box;
}

// Follows the chain in order without testing a box. The caller has already decided whether the
// view's edge can cut the group, and `clipped` passes that decision on.
void reference_draw_each(const Group& g, DisplayList& list, bool clipped) {
    for (Drawable* d = g.first_drawable(); d; d = d->next) {
        clipped ? d->draw_clipped(list) : d->draw_unclipped(list);
    }
}

// Used once a group is known to lie wholly inside the view: everything below is drawn in tree
// order with no further box test.
void reference_draw_unclipped(const Group& g, DisplayList& list) {
    if (g.contains_drawables()) {
        reference_draw_each(g, list, false);
        return;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        reference_draw_unclipped(*c, list);
    }
}

// Callers pass the view cut to the world as `a` and the uncut view as `b`. A group inside `a`
// draws unclipped, one that only overlaps `b` draws clipped, and any other is skipped. For a view
// of 0 to 100, a group at 10 to 20 is unclipped, one at 90 to 110 clipped, and one at 200 to 210
// left out.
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
        // An overlapping interior group settles nothing for its children, so each is tested on its
        // own, in sibling order. That order matters because the device calls are compared as a
        // sequence.
        for (const Group* c = g.first_child(); c; c = c->sibling) {
            reference_draw_bounded(*c, list, a, b);
        }
    }
}

// The device part of the list's draw context is the selector while selection drawing runs.
void reference_select_each(const Group& g, DisplayList& list, bool clipped) {
    for (Drawable* d = g.first_drawable(); d; d = d->next) {
        // The key is set just before the drawable draws, so the device calls that follow belong to
        // that drawable. Setting it once for the group would lose the drawable's identity.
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

// Makes the same choices as reference_draw_bounded, but through the selection draw functions and
// with a key for each drawable.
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

// A bottom group draws in full without asking, while an interior group asks once before its
// children. For an interior group over three bottom groups that is one question in all.
bool reference_unclipped_interrupt(const Group& g, DisplayList& list) {
    if (g.contains_drawables()) {
        reference_draw_each(g, list, false);
        return true;
    }
    if (!list.check_interrupt()) {
        return false;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        // False means the walk was stopped. It is passed up through each level, so no later
        // sibling anywhere is drawn.
        if (!reference_unclipped_interrupt(*c, list)) {
            return false;
        }
    }
    return true;
}

// Differs from the unclipped form in where it asks: a bottom group reached here asks before each
// drawable, so three drawables cost three questions. An interior group asks once, before its box
// is looked at, so even one outside the view costs a question.
bool reference_bounded_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                 const Bounds& b) {
    if (g.contains_drawables()) {
        const bool inside = g.bounds.inside(a);
        if (!inside && !g.bounds.overlaps(b)) {
            // Having nothing to draw is not an interruption, so the walk goes on, and no question
            // is asked for this group.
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
        // Below a group inside `a` the unclipped form takes over, and its bottom groups no longer
        // ask for each drawable.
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

// ----- Around a complex clip the device cannot apply ----------------------------------------

// Takes the list's complex clip off while a subtree wholly inside it draws.
class ClipOff {
public:
    // The clip is kept in m_clip before it is taken off the rendition, so that there is something
    // to put back.
    explicit ClipOff(DisplayList& list)
        : m_rendition(*list.rendition()), m_clip(m_rendition.complex_clip()) {
        m_rendition.set_complex_clip(nullptr, true);
    }
    // Restoring in the destructor also covers the interruptible walks, which may return early from
    // the middle of a subtree.
    ~ClipOff() { m_rendition.set_complex_clip(m_clip.get(), true); }
    // A copy would put the clip back a second time, possibly while another scope still needs it
    // off.
    ClipOff(const ClipOff&) = delete;
    ClipOff& operator=(const ClipOff&) = delete;

private:
    // Must be declared before m_clip, whose initializer reads the clip through this reference.
    OL_Rendition& m_rendition;
    OL_Ref<const OL_Contour_Set> m_clip;
};

// An open group that has taken nothing yet. Its box says nothing about drawables, so the walks
// around a clip set it aside before testing that box.
bool is_empty_open(const Group& g) {
    return g.is_open() && !g.first_drawable();
}

// A bottom group wholly inside the clip draws without it; one that crosses draws with it.
void reference_complex_each(const Group& g, DisplayList& list, bool clipped) {
    // Neither inside nor crossing means that the clip hides the group, so nothing is drawn.
    switch (classify(g, list)) {
        case clip_inside: {
            ClipOff off(list);
            // `clipped` still counts with the complex clip off: it speaks of the view's box, which
            // may cut a group that lies wholly inside the clip.
            reference_draw_each(g, list, clipped);
            break;
        }
        case clip_crossing:
            reference_draw_each(g, list, clipped);
            break;
        default:
            break;
    }
}

// Only asks whether a group lies inside the circle, never whether it lies outside. A group beyond
// the circle is therefore still walked and drawn with the clip in place.
void reference_draw_circled(const Group& g, DisplayList& list) {
    if (g.contains_drawables()) {
        // Both branches draw the same chain; the difference is whether the clip is on meanwhile.
        // An empty open group takes the second branch, so the clip is not switched off and on for
        // nothing.
        if (!is_empty_open(g) && inside_circle(g, list)) {
            ClipOff off(list);
            reference_draw_each(g, list, false);
        } else {
            reference_draw_each(g, list, false);
        }
        return;
    }
    if (inside_circle(g, list)) {
        ClipOff off(list);
        reference_draw_unclipped(g, list);
        return;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        reference_draw_circled(*c, list);
    }
}

// Unlike the circled walk, this one drops a subtree that the clip hides. A crossing interior group
// passes the question to its children, and a bottom group is settled by reference_complex_each.
void reference_draw_complex(const Group& g, DisplayList& list) {
    if (g.contains_drawables()) {
        if (!is_empty_open(g)) {
            reference_complex_each(g, list, false);
        }
        return;
    }
    switch (classify(g, list)) {
        case clip_inside: {
            ClipOff off(list);
            reference_draw_unclipped(g, list);
            break;
        }
        case clip_crossing:
            for (const Group* c = g.first_child(); c; c = c->sibling) {
                reference_draw_complex(*c, list);
            }
            break;
        default:
            break;
    }
}

void reference_draw_complex_bounded(const Group& g, DisplayList& list, const Bounds& a,
                                    const Bounds& b) {
    // Comes before the box tests, so an empty open group is dropped even when its cell lies inside
    // the view.
    if (g.contains_drawables() && is_empty_open(g)) {
        return;
    }
    // The view cannot cut anything in here, so only the clip is left to test and the walk without
    // a box takes over.
    if (g.bounds.inside(a)) {
        reference_draw_complex(g, list);
        return;
    }
    if (!g.bounds.overlaps(b)) {
        return;
    }
    if (g.contains_drawables()) {
        // The view's edge may cut this bottom group, so its drawables draw clipped, with or
        // without the complex clip as the classification says.
        reference_complex_each(g, list, true);
        return;
    }
    switch (classify(g, list)) {
        case clip_inside: {
            ClipOff off(list);
            // Here the clip is out of the way and only the view's box still matters, so the
            // children go through the plain bounded walk.
            for (const Group* c = g.first_child(); c; c = c->sibling) {
                reference_draw_bounded(*c, list, a, b);
            }
            break;
        }
        case clip_crossing:
            for (const Group* c = g.first_child(); c; c = c->sibling) {
                reference_draw_complex_bounded(*c, list, a, b);
            }
            break;
        default:
            break;
    }
}

// The open group's box is its cell: it is classified exactly rather than tested on the circle.
void reference_draw_circled_bounded(const Group& g, DisplayList& list, const Bounds& a,
                                    const Bounds& b) {
    // Must precede the test against `a`, or an open group inside the view would go to the circled
    // walk. This covers only an open group that this walk reaches itself: below an interior group
    // inside `a`, reference_draw_circled deals with it.
    if (g.is_open()) {
        reference_draw_complex_bounded(g, list, a, b);
        return;
    }
    if (g.bounds.inside(a)) {
        reference_draw_circled(g, list);
        return;
    }
    if (!g.bounds.overlaps(b)) {
        return;
    }
    if (g.contains_drawables()) {
        // A bottom group on the view's edge draws with the clip on and is not tested on the
        // circle, even if it would lie inside it.
        reference_draw_each(g, list, true);
        return;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        reference_draw_circled_bounded(*c, list, a, b);
    }
}

// The interruptible forms: each interior group asks first, bottom groups draw as above.
template <typename Visit>
bool reference_every_child(const Group& g, Visit visit) {
    // Stops at the first child whose visit answers false and hands that answer up. A group with no
    // children answers true, as a finished walk does.
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        if (!visit(*c)) {
            return false;
        }
    }
    return true;
}

bool reference_circled_interrupt(const Group& g, DisplayList& list) {
    if (g.contains_drawables()) {
        // For a bottom group the plain circled walk handles just that group, so it can be called
        // here without missing a question.
        reference_draw_circled(g, list);
        return true;
    }
    if (!list.check_interrupt()) {
        return false;
    }
    if (inside_circle(g, list)) {
        // The scope lives until the return value has been computed, so the clip stays off for the
        // whole subtree and comes back whether the walk finished or was stopped.
        ClipOff off(list);
        return reference_every_child(
            g, [&](const Group& c) { return reference_unclipped_interrupt(c, list); });
    }
    return reference_every_child(
        g, [&](const Group& c) { return reference_circled_interrupt(c, list); });
}

bool reference_complex_interrupt(const Group& g, DisplayList& list) {
    if (g.contains_drawables()) {
        reference_draw_complex(g, list);
        return true;
    }
    // The question comes before the classification, so a subtree that the clip hides still costs
    // one question.
    if (!list.check_interrupt()) {
        return false;
    }
    switch (classify(g, list)) {
        case clip_inside: {
            ClipOff off(list);
            return reference_every_child(
                g, [&](const Group& c) { return reference_unclipped_interrupt(c, list); });
        }
        case clip_crossing:
            return reference_every_child(
                g, [&](const Group& c) { return reference_complex_interrupt(c, list); });
        default:
            return true;
    }
}

// An interior group asks first, then tests the view's box, then the circle. The circle is tested
// only for a group inside `a`; one that merely overlaps `b` goes straight on to its children.
bool reference_circled_bounded_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                         const Bounds& b) {
    if (g.contains_drawables()) {
        reference_draw_circled_bounded(g, list, a, b);
        return true;
    }
    if (!list.check_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        if (inside_circle(g, list)) {
            ClipOff off(list);
            return reference_every_child(
                g, [&](const Group& c) { return reference_unclipped_interrupt(c, list); });
        }
        return reference_every_child(
            g, [&](const Group& c) { return reference_circled_interrupt(c, list); });
    }
    // The question has already been asked, so a group outside the view counts as finished and the
    // walk goes on with its siblings.
    if (!g.bounds.overlaps(b)) {
        return true;
    }
    return reference_every_child(
        g, [&](const Group& c) { return reference_circled_bounded_interrupt(c, list, a, b); });
}

// Combines two tests, box first and clip second, and picks the walk that still has to test what
// remains: the box, the clip, both or neither.
bool reference_complex_bounded_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                         const Bounds& b) {
    if (g.contains_drawables()) {
        reference_draw_complex_bounded(g, list, a, b);
        return true;
    }
    if (!list.check_interrupt()) {
        return false;
    }
    if (g.bounds.inside(a)) {
        switch (classify(g, list)) {
            case clip_inside: {
                ClipOff off(list);
                return reference_every_child(
                    g, [&](const Group& c) { return reference_unclipped_interrupt(c, list); });
            }
            case clip_crossing:
                return reference_every_child(
                    g, [&](const Group& c) { return reference_complex_interrupt(c, list); });
            default:
                return true;
        }
    }
    if (!g.bounds.overlaps(b)) {
        return true;
    }
    switch (classify(g, list)) {
        case clip_inside: {
            ClipOff off(list);
            // With the clip out of the way this becomes the plain bounded walk, where bottom
            // groups ask before each drawable. The same bottom group reached through the crossing
            // case below draws without asking.
            return reference_every_child(
                g, [&](const Group& c) { return reference_bounded_interrupt(c, list, a, b); });
        }
        case clip_crossing:
            return reference_every_child(g, [&](const Group& c) {
                return reference_complex_bounded_interrupt(c, list, a, b);
            });
        default:
            return true;
    }
}

// Interruptible selection: every group asks the selection check first, bottom groups too.
bool reference_select_unclipped_interrupt(const Group& g, DisplayList& list) {
    // In this form a bottom group draws without asking. Bottom groups ask only when the bounded
    // form below reaches them directly.
    if (g.contains_drawables()) {
        reference_select_each(g, list, false);
        return true;
    }
    if (!list.check_selection_interrupt()) {
        return false;
    }
    return reference_every_child(
        g, [&](const Group& c) { return reference_select_unclipped_interrupt(c, list); });
}

bool reference_select_bounded_interrupt(const Group& g, DisplayList& list, const Bounds& a,
                                        const Bounds& b) {
    // Asked before any box test and for both kinds of group, so a bottom group outside the view
    // still costs a question, which it does not in plain drawing.
    if (!list.check_selection_interrupt()) {
        return false;
    }
    if (g.contains_drawables()) {
        // On a bottom group this only makes the choice between unclipped, clipped and nothing, and
        // never descends.
        reference_select_bounded(g, list, a, b);
        return true;
    }
    if (g.bounds.inside(a)) {
        return reference_every_child(
            g, [&](const Group& c) { return reference_select_unclipped_interrupt(c, list); });
    }
    if (g.bounds.overlaps(b)) {
        return reference_every_child(
            g, [&](const Group& c) { return reference_select_bounded_interrupt(c, list, a, b); });
    }
    return true;
}

// The drawables of the bottom groups whose boxes overlap `box`, in tree order. The root is
// never tested by the forward walk; the backward walk tests an interior root.
void reference_overlapping(const Group& g, const Bounds& box, std::vector<Drawable*>& out) {
    // Takes the whole chain without looking at the drawables' own boxes, so a drawable outside
    // `box` is listed when its group's box overlaps it. A root that is itself a bottom group lists
    // everything, whatever the box.
    if (g.contains_drawables()) {
        for (Drawable* d = g.first_drawable(); d; d = d->next) {
            out.push_back(d);
        }
        return;
    }
    for (const Group* c = g.first_child(); c; c = c->sibling) {
        // The test is made on the child before descending, which is what leaves the group that the
        // walk starts from untested.
        if (c->bounds.overlaps(box)) {
            reference_overlapping(*c, box, out);
        }
    }
}

// Stream words are four bytes, lowest byte first: 0x80000004 is written as 04 00 00 80.
void put_word(KvFsStream& stream, std::uint32_t word) {
    const std::vector<unsigned char> bytes = le_bytes({word});
    stream.write(bytes.data(), 4);
}

// The record of one drawable alone: its chain record with the chain cut after it, without the
// end tag that closes the chain.
std::vector<unsigned char> drawable_record(Drawable& d, DisplayList& list) {
    Drawable* following = d.next;
    // The list is changed for a moment, because serializing a drawable follows its chain. The link
    // is put back before anything else walks the group, or the rest of the chain would be lost.
    d.next = nullptr;
    KvFsMemoryStream stream;
    d.serialize_out(&stream, list);
    d.next = following;
    std::vector<unsigned char> bytes = stream.bytes();
    // Drops the four bytes of the end tag. reference_write puts one such tag after the last kept
    // drawable instead.
    bytes.resize(bytes.size() - 4);
    return bytes;
}

// Which drawables a reference record keeps; a group left with none is left out (the root
// stays). Keeping everything gives the stream of the tree as it is.
using Keep = bool (*)(const Drawable& d, const Bounds& cut);

bool keep_all(const Drawable&, const Bounds&) {
    return true;
}

// Goes by the drawable's computed box. One that only crosses the edge of the cut is kept; it must
// lie wholly inside to go.
bool keep_outside_cut(const Drawable& d, const Bounds& cut) {
    return !computed_bounds(d).inside(cut);
}

// Looks below the group for a single kept drawable and stops at the first, so a group counts as
// kept however little is left in it.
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

// The search starts at `g` itself, so the caller passes a first child or a next sibling directly.
// Null means that none is left to write.
const Group* next_kept(const Group* g, Keep keep, const Bounds& cut) {
    while (g && !keeps_any(*g, keep, cut)) {
        g = g->sibling;
    }
    return g;
}

// A group's record, then its later siblings' records, then what it holds.
void reference_write(const Group& g, DisplayList& list, Keep keep, const Bounds& cut,
                     KvFsStream& out) {
    // Openness is tested first, since an open group also counts as one that contains drawables and
    // would otherwise get the closed group's tag.
    const std::uint32_t tag = g.is_open()              ? 0x80000004u
                              : g.contains_drawables() ? 0x80000002u
                                                       : 0x80000001u;
    put_word(out, tag);
    for (Coord c : {g.bounds.min.x, g.bounds.min.y, g.bounds.max.x, g.bounds.max.y}) {
        // Negative coordinates go out in two's complement, so -1 becomes the word 0xFFFFFFFF.
        put_word(out, static_cast<std::uint32_t>(c));
    }
    // An open group's record has no level word, so its fixed part is 24 bytes where the other
    // groups have 28.
    if (!g.is_open()) {
        put_word(out, static_cast<std::uint32_t>(g.level));
    }
    put_word(out, g.flags);
    // The call for the sibling writes that sibling's own later siblings before it returns. For G
    // with siblings S and T the order is G, S, T and the end tag, then what T holds, then S, then
    // G.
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
    // The kept drawables follow one another with no tag between them, and the single end tag below
    // closes the chain even when it is empty.
    for (Drawable* d = g.first_drawable(); d; d = d->next) {
        if (keep(*d, cut)) {
            const std::vector<unsigned char> record = drawable_record(*d, list);
            out.write(record.data(), static_cast<unsigned>(record.size()));
        }
    }
    put_word(out, kEnd);
}

// The root is written whatever `keep` says. Boxes and flags are taken as they stand now, so a
// stream made before a cut also demands that groups surviving the cut keep their boxes.
std::vector<unsigned char> reference_stream(DisplayList& list, Keep keep, const Bounds& cut) {
    KvFsMemoryStream out;
    reference_write(*list.root_group(), list, keep, cut, out);
    return out.bytes();
}

std::vector<unsigned char> written(DisplayList& list) {
    KvFsMemoryStream out;
    // Not a fatal check, so the bytes written so far are still returned and the comparison that
    // follows can show where they differ.
    EXPECT_TRUE(list.serialize_out(&out, nullptr, nullptr));
    return out.bytes();
}

// ----- Random lists ---------------------------------------------------------------------

enum class Order { clustered, uniform, rows };

// One parameter set of the suite. `count` is the size of the first build; the test with a changing
// list adds an eighth of it in each round.
struct ListRun {
    const char* name;
    Order order;
    int count;
    int split_threshold;
    int max_level;
    int removals;  // removals by pattern and by box while adding
    unsigned seed;
    int min_root_children;  // wide runs: the root has at least this many children (else 0)
};

// 2^20, or 1048576. The world runs from minus to plus this, far enough from the 32-bit limits that
// the small offsets added to points cannot overflow.
constexpr Coord kSpread = 1 << 20;

class ListMaker {
public:
    ListMaker(DisplayList& list, const ListRun& run)
        : m_list(list), m_run(run), m_random(run.seed) {}

    void build() { add(m_run.count, m_run.removals); }

    // Adds `count` more drawables the same way, with `removals` rounds of removal among them.
    void add(int count, int removals) {
        std::uniform_int_distribution<Coord> anywhere(-kSpread, kSpread);
        // 4000 drawables with 4 removals give 4000 / 5 = 800, so a round follows each 800th
        // drawable. Zero switches removal off, which also happens when `count` is too small for
        // the division.
        const int removal_every = removals ? count / (removals + 1) : 0;
        for (int k = 0; k < count; ++k) {
            // The number runs on across calls of add, so later drawables continue the rows and the
            // cycle of colours and types instead of repeating them.
            const int i = m_next++;
            Point at;
            switch (m_run.order) {
                case Order::clustered:
                    // The counter is tested before it drops, so a draw of 5 puts the first
                    // drawable and five more in the cluster, 6 in all. A cluster left unfinished
                    // carries on in the next call of add.
                    if (m_left_in_cluster-- <= 0) {
                        m_centre = Point(anywhere(m_random), anywhere(m_random));
                        m_left_in_cluster = std::uniform_int_distribution<int>(5, 60)(m_random);
                    }
                    // Each coordinate strays up to 3000 from the centre, so a cluster near the
                    // edge can put drawables outside the world. For those, the view and the view
                    // cut to the world give different answers.
                    at = Point(m_centre.x + near(), m_centre.y + near());
                    break;
                case Order::uniform:
                    at = Point(anywhere(m_random), anywhere(m_random));
                    break;
                case Order::rows: {
                    const int side = 64;
                    // The step is 2 * 2^20 / 64 = 32768, so number 65 falls in column 1 of row 1,
                    // at -1015808 on both axes. The first 4096 numbers fill the world square;
                    // later ones go on in rows from its far edge outwards.
                    at = Point(-kSpread + (i % side) * (2 * kSpread / side),
                               -kSpread + (i / side) * (2 * kSpread / side));
                    break;
                }
            }
            add_at(at, i);
            // True on the last drawable of each period, so a removal always has drawables to work
            // on.
            if (removal_every && k % removal_every == removal_every - 1) {
                remove_some();
            }
        }
    }

    // Adds `count` dots at the centre of the open group's cell, so that it splits where it is.
    void crowd_open_group(int count) {
        const OpenBottomGroup* open = m_list.open_group();
        ASSERT_TRUE(open && open->is_open());
        // Halving before adding keeps the sum in range: INT32_MIN / 2 + INT32_MAX / 2 is -1,
        // whereas adding first could overflow for a cell as large as the plane.
        const Point at(open->bounds.min.x / 2 + open->bounds.max.x / 2,
                       open->bounds.min.y / 2 + open->bounds.max.y / 2);
        for (int k = 0; k < count; ++k) {
            ASSERT_NE(m_list.add(new Dot(OL_RGB32{0x123456}, at), point_box(at.x, at.y)), nullptr);
            // The dots are remembered like any other, so later rounds of removal may pick this
            // point too.
            m_added.push_back(at);
        }
    }

    // Lets the query boxes go on with the same generator, so that they too follow from the run's
    // seed.
    std::mt19937& random() { return m_random; }

private:
    Coord near() { return std::uniform_int_distribution<Coord>(-3000, 3000)(m_random); }

    void add_at(Point at, int i) {
        // The product wraps modulo 2^32 and the low 24 bits are kept. As the factor is odd, no two
        // numbers below 2^24 share a colour, so the numbered drawables differ from one another.
        const OL_RGB32 color{static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF};
        // Numbers divisible by three become dots and the others lines of two points, so both types
        // are mixed within the groups.
        if (i % 3 == 0) {
            ASSERT_NE(m_list.add(new Dot(color, at), point_box(at.x, at.y)), nullptr);
            m_added.push_back(at);
            return;
        }
        // The second point lies at most 3000 / 4 = 750 units from the first on each axis, which
        // keeps a line's box small.
        const Point points[2] = {at, Point(at.x + near() / 4, at.y + near() / 4)};
        auto* line = new Polyline(color, 2, points);
        ASSERT_NE(m_list.add(line, computed_bounds(*line)), nullptr);
        // Only the line's first point is remembered. A dot pattern made from it need not match
        // anything, which remove_some allows for.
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
            // The answer is not checked: the point may belong to a line, or its dot may already be
            // gone, since m_added keeps points after their drawables are removed.
            m_list.root_group()->remove_matching(search);
        }
        // Needs at least one remembered point. That holds because add calls this only after
        // add_at.
        const Point at =
            m_added[std::uniform_int_distribution<std::size_t>(0, m_added.size() - 1)(m_random)];
        const Coord side = std::uniform_int_distribution<Coord>(1000, 60000)(m_random);
        // The chosen point is the box's upper corner, so the box reaches from it towards smaller
        // coordinates only.
        m_list.root_group()->remove_bounded(Bounds(at.x - side, at.y - side, at.x, at.y));
        const OpenBottomGroup* open = m_list.open_group();
        // The next add needs an open group, and the cut may have removed the one there was.
        if (!open || !open->is_open()) {
            ASSERT_TRUE(m_list.root_group()->create_open_bottom_group(&m_list));
        }
    }

    DisplayList& m_list;
    ListRun m_run;
    std::mt19937 m_random;
    std::vector<Point> m_added;
    int m_next = 0;  // the number of the next drawable
    Point m_centre{0, 0};
    int m_left_in_cluster = 0;
};

// Query boxes of every kind: tiny, small, large, whole plane, zero width, touching the limits.
std::vector<Bounds> query_boxes(std::mt19937& random) {
    // Tests rely on the positions. The five fixed boxes are 0 to 4, then come five boxes for each
    // side length: 5 to 9 have side 1, 10 to 14 side 100, and so on up to 34.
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
            // Drawn into named values so that x always comes before y; the order in which function
            // arguments are evaluated is not fixed.
            const Coord x = anywhere(random);
            const Coord y = anywhere(random);
            boxes.emplace_back(x, y, x + side, y + side);
        }
    }
    return boxes;
}

// Compares calls as text, so that a failure prints readable lines in the order in which the calls
// were made.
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
    // Must be set before any walk, because consult reads the device's call count; the fixture's
    // constructor does it.
    const record::RecordingDevice* device = nullptr;
    // One entry for each question, so its length is the number of questions so far.
    std::vector<std::size_t> asked_after;
    std::size_t stop_at = 0;
    bool counting = true;  // false: the next question only restarts the count

    static bool consult(void* context) {
        auto* log = static_cast<InterruptLog*>(context);
        // The question that ends a restart is neither logged nor allowed to stop anything.
        if (!log->counting) {
            log->counting = true;
            return true;
        }
        log->asked_after.push_back(log->device->call_count());
        // False stops the walk. With stop_at 1 the first question stops it; with 0 the comparison
        // never matches, because the entry has just been added and the size is at least 1.
        return log->asked_after.size() != log->stop_at;
    }
};

// Gives the box `a` of the bounded walks, while the uncut view serves as `b`. A group partly
// outside the world can then still overlap the view but does not count as inside it.
Bounds clipped_to_world(const DisplayList& list, const Bounds& box) {
    Bounds a = box;
    a.intersect(list.world_bounds());
    return a;
}

class ViewEquivalence : public RecordFixture, public ::testing::WithParamInterface<ListRun> {
protected:
    // The setup is filled in before a test body first calls list(), so the list is made with the
    // run's threshold, level and callbacks.
    ViewEquivalence() {
        setup.world_bounds = {-kSpread, -kSpread, kSpread, kSpread};
        setup.screen_bounds = {0, 0, 1000, 1000};
        setup.split_threshold = GetParam().split_threshold;
        setup.max_level = GetParam().max_level;
        // Drawing and selection share one log. That works because each measured walk uses one kind
        // of check and the log is cleared before it.
        setup.interrupt_callback = &InterruptLog::consult;
        setup.interrupt_context = &m_interrupts;
        setup.selection_interrupt_callback = &InterruptLog::consult;
        setup.selection_interrupt_context = &m_interrupts;
        m_interrupts.device = &device;
    }

    void build() {
        m_maker = std::make_unique<ListMaker>(list(), GetParam());
        m_maker->build();
        ASSERT_TRUE(tree_is_sound(list()));
        // Done last, since the boxes continue the maker's random sequence. If the tree is not
        // sound, the boxes stay empty and the loops over them do nothing.
        m_boxes = query_boxes(m_maker->random());
    }

    template <typename Draw>
    std::vector<std::string> drawn_by(Draw draw) {
        // The record is cleared first and turned into text before returning, so results of several
        // walks can be kept side by side.
        device.clear();
        draw();
        return call_lines(device);
    }

    // One interruptible walk: what it drew, what the callback saw, and whether it finished.
    struct Interrupted {
        bool finished;
        std::vector<std::string> calls;
        std::vector<const void*> keys;
        // For each question, the number of device calls made before it. Equal lists mean that both
        // walks asked at the same places in the drawing.
        std::vector<std::size_t> asked;
    };

    template <typename Walk>
    Interrupted interrupted(bool selection, Walk walk) {
        // The count is restarted before the device is cleared, so both walks begin right after a
        // question and with an empty record, and their numbers can be compared.
        restart_interrupt_count(selection);
        device.clear();
        const bool finished = walk();
        return {finished, call_lines(device), device.selection_keys(), m_interrupts.asked_after};
    }

    // Runs `ours` and `reference` with the callback stopping both at each of a few questions,
    // the checks consulting it every time and every 20th time.
    template <typename Ours, typename Reference>
    void expect_same_interruptions(bool selection, Ours ours, Reference reference) {
        for (int period : {1, 20}) {
            const InterruptPeriod every(period);
            // 0 lets the walk finish, 1 stops it at the first question and 7 somewhere inside.
            // With a period of 20, the seventh question comes at about the 140th check.
            for (std::size_t stop_at : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
                SCOPED_TRACE(::testing::Message() << "period " << period << ", stop " << stop_at);
                // Set once for both walks. The log is emptied between them, so each is stopped at
                // its own question of that number.
                m_interrupts.stop_at = stop_at;
                const Interrupted got = interrupted(selection, ours);
                const Interrupted expected = interrupted(selection, reference);
                EXPECT_EQ(got.finished, expected.finished);
                EXPECT_EQ(got.calls, expected.calls);
                EXPECT_EQ(got.keys, expected.keys);
                EXPECT_EQ(got.asked, expected.asked);
            }
        }
        // Later walks in the same test would otherwise still be stopped at the last value tried.
        m_interrupts.stop_at = 0;
    }

    void expect_interruptible_drawing_matches(const Bounds& box) {
        Group& root = *list().root_group();
        const Bounds a = clipped_to_world(list(), box);
        expect_same_interruptions(
            false, [&] { return root.draw_bounded_interrupt(list(), a, box); },
            [&] { return reference_bounded_interrupt(root, list(), a, box); });
    }

    // With the list's complex clip in place: the circled walk when it is circular.
    void expect_interruptible_clipped_drawing_matches(const Bounds& box, bool circular) {
        Group& root = *list().root_group();
        const Bounds a = clipped_to_world(list(), box);
        if (circular) {
            expect_same_interruptions(
                false, [&] { return root.draw_circled_bounded_interrupt(list(), a, box); },
                [&] { return reference_circled_bounded_interrupt(root, list(), a, box); });
        } else {
            expect_same_interruptions(
                false, [&] { return root.draw_complex_bounded_interrupt(list(), a, box); },
                [&] { return reference_complex_bounded_interrupt(root, list(), a, box); });
        }
    }

    void expect_interruptible_selection_matches(const Bounds& box) {
        Group& root = *list().root_group();
        const Bounds a = clipped_to_world(list(), box);
        // The reference sets its keys on the draw context's device part, which is the selector
        // only while this scope is active, so the scope has to cover both walks.
        const DisplayList::SelectorScope scope(list());
        ASSERT_TRUE(scope.active());
        expect_same_interruptions(
            true, [&] { return root.draw_bounded_selection_interrupt(list(), a, box); },
            [&] { return reference_select_bounded_interrupt(root, list(), a, box); });
    }

    void expect_clipped_drawing_matches(const Bounds& box, bool circular) {
        Group& root = *list().root_group();
        const Bounds a = clipped_to_world(list(), box);
        // Drawn once and compared twice: with the root's own walk, and with the list's draw, which
        // has to choose the circled or the complex walk by itself.
        const auto reference = drawn_by([&] {
            circular ? reference_draw_circled_bounded(root, list(), a, box)
                     : reference_draw_complex_bounded(root, list(), a, box);
        });
        EXPECT_EQ(drawn_by([&] {
                      circular ? root.draw_circled_bounded(list(), a, box)
                               : root.draw_complex_bounded(list(), a, box);
                  }),
                  reference);
        EXPECT_EQ(drawn_by([&] { list().draw(box); }), reference);
    }

    void expect_iterators_match(const Bounds& box) {
        const Group& root = *list().root_group();
        std::vector<Drawable*> expected;
        reference_overlapping(root, box, expected);
        std::vector<Drawable*> forward;
        DisplayListBoundedIterator walk(&list(), box);
        for (Drawable* d : walk) {
            forward.push_back(d);
        }
        // Compares pointers, so the same drawables must come in the same order and none may come
        // twice.
        EXPECT_EQ(forward, expected);

        std::vector<Drawable*> backward_expected;
        // The backward walk tests an interior root, so it gives nothing when the root's box misses
        // the view. Otherwise it must give exactly the forward order reversed.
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

    // Takes a plain function pointer, so the lambdas passed in cannot capture; the list and the
    // box reach them as arguments.
    std::vector<std::string> drawn(void (*draw_view)(DisplayList&, const Bounds&),
                                   const Bounds& box) {
        device.clear();
        draw_view(list(), box);
        return call_lines(device);
    }

    // Asks the check until the callback has just been consulted, so that the next walk starts
    // counting from zero.
    void restart_interrupt_count(bool selection = false) {
        m_interrupts.counting = false;
        // With a period of 20 this can take up to twenty checks. It ends because both callbacks in
        // the setup are InterruptLog::consult, which sets `counting` again.
        while (!m_interrupts.counting) {
            selection ? list().check_selection_interrupt() : list().check_interrupt();
        }
        // Throws away the entries of the previous walk; the question that has just ended the loop
        // added none.
        m_interrupts.asked_after.clear();
    }

    // How many checks pass between two questions to the callbacks, for the scope's life.
    class InterruptPeriod {
    public:
        // The periods are static members shared by all lists, so the old values are saved first
        // and put back in the destructor, or later tests would run with this period.
        explicit InterruptPeriod(int period)
            : m_plain(DisplayList::m_cInterruptCount),
              m_selection(DisplayList::m_cSelInterruptCount) {
            DisplayList::m_cInterruptCount = period;
            DisplayList::m_cSelInterruptCount = period;
        }
        ~InterruptPeriod() {
            DisplayList::m_cInterruptCount = m_plain;
            DisplayList::m_cSelInterruptCount = m_selection;
        }
        InterruptPeriod(const InterruptPeriod&) = delete;
        InterruptPeriod& operator=(const InterruptPeriod&) = delete;

    private:
        int m_plain;
        int m_selection;
    };

    InterruptLog m_interrupts;
    std::vector<Bounds> m_boxes;
    // Kept after build, so that a test can go on adding with the same numbering and random
    // sequence.
    std::unique_ptr<ListMaker> m_maker;
};

// The complex clips the views are drawn around, in device units (the screen is 1000 square): a
// polygon close to a circle, and two squares, one of them across the screen's edge.
struct ClipCase {
    const char* name;
    // What the list's circular_complex_clip is expected to answer, and so which reference walk
    // applies.
    bool circular;
    std::vector<std::vector<OL_Point>> contours;
};

std::vector<ClipCase> clip_cases() {
    std::vector<OL_Point> circle;
    // A polygon of 64 corners around (480, 530) with radius 330: k = 0 gives (810, 530) and k = 16
    // gives (480, 860). It stays wholly on the screen.
    for (int k = 0; k < 64; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / 64;
        circle.push_back(OL_Point{static_cast<float>(480 + 330 * std::cos(angle)),
                                  static_cast<float>(530 + 330 * std::sin(angle)), 0.0f});
    }
    const auto square = [](float x0, float y0, float x1, float y1) {
        return std::vector<OL_Point>{
            {x0, y0, 0.0f}, {x1, y0, 0.0f}, {x1, y1, 0.0f}, {x0, y1, 0.0f}};
    };
    // The second square runs to x = 1200, past the screen's edge at 1000. The squares share a
    // range of x but none of y, so they do not overlap.
    return {{"circle", true, {circle}},
            {"two_squares", false, {square(90, 110, 520, 430), square(380, 560, 1200, 940)}}};
}

// Gives the list's rendition the clip for as long as the scope lives.
class ClipScope {
public:
    ClipScope(DisplayList& list, const ClipCase& clip)
        : m_list(list),
          m_clip(OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(clip.contours))) {
        m_list.rendition()->set_complex_clip(m_clip.get(), true);
    }
    // Leaves the rendition with no clip instead of an earlier one, so these scopes are not meant
    // to be nested.
    ~ClipScope() { m_list.rendition()->set_complex_clip(nullptr, true); }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    DisplayList& m_list;
    // Holds the contour set for as long as the rendition uses it.
    OL_Ref<OL_Contour_Set> m_clip;
};

TEST_P(ViewEquivalence, BoundedAndWholeViewsDrawWhatTheReferenceDraws) {
    build();
    for (const Bounds& box : m_boxes) {
        SCOPED_TRACE(::testing::Message() << "box " << box.min.x << "," << box.min.y << " - "
                                          << box.max.x << "," << box.max.y);
        const auto drawn_by_list = drawn([](DisplayList& l, const Bounds& k) { l.draw(k); }, box);
        const auto drawn_by_reference = drawn(
            [](DisplayList& l, const Bounds& k) {
                // The reference gets both boxes: the view cut to the world for the inside test and
                // the view itself for the overlap test.
                reference_draw_bounded(*l.root_group(), l, clipped_to_world(l, k), k);
            },
            box);
        EXPECT_EQ(drawn_by_list, drawn_by_reference);
    }
    const auto whole = drawn([](DisplayList& l, const Bounds&) { l.draw(); }, Bounds());
    const auto whole_reference = drawn(
        [](DisplayList& l, const Bounds&) {
            // With no box given, the world takes the place of the inside box and the visible
            // bounds that of the overlap box.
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
        // Calls and keys are copied out before the device is cleared for the reference walk.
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
    for (const Bounds& box : m_boxes) {
        expect_interruptible_drawing_matches(box);
    }
}

TEST_P(ViewEquivalence, InterruptibleSelectionAsksAndStopsWhereTheReferenceDoes) {
    build();
    for (const Bounds& box : m_boxes) {
        expect_interruptible_selection_matches(box);
    }
}

TEST_P(ViewEquivalence, ViewsAroundAComplexClipDrawWhatTheReferenceDraws) {
    build();
    for (const ClipCase& clip : clip_cases()) {
        SCOPED_TRACE(clip.name);
        // The clip comes off at the end of each turn, so the next case starts from a rendition
        // without one.
        const ClipScope scope(list(), clip);
        // If the list judged the clip's shape differently, the checks below would compare walks of
        // two different kinds, so the test stops here.
        ASSERT_EQ(list().circular_complex_clip(), clip.circular);
        for (const Bounds& box : m_boxes) {
            expect_clipped_drawing_matches(box, clip.circular);
            expect_interruptible_clipped_drawing_matches(box, clip.circular);
        }
    }
}

TEST_P(ViewEquivalence, BoundedAndBackwardIteratorsKeepTreeOrder) {
    build();
    for (const Bounds& box : m_boxes) {
        expect_iterators_match(box);
    }
}

// Drawables added after the walks learnt the children (new children of wide groups, an open
// group that splits in place) and taken out again (holes in their indexes) must not lead the
// walks astray.
TEST_P(ViewEquivalence, ViewsStayTheReferenceViewsWhileTheListChanges) {
    build();
    const ClipCase circle = clip_cases()[0];
    const auto expect_views_match = [&](std::size_t first) {
        // Every fourth box, starting at the round's number. Rounds 0 to 3 together cover each of
        // the 35 boxes, at a quarter of the cost per round.
        for (std::size_t k = first; k < m_boxes.size(); k += 4) {
            expect_iterators_match(m_boxes[k]);
            expect_interruptible_drawing_matches(m_boxes[k]);
            expect_interruptible_selection_matches(m_boxes[k]);
            // Made after the plain checks, which must run without a clip, and gone again before
            // the next box.
            const ClipScope scope(list(), circle);
            ASSERT_TRUE(list().circular_complex_clip());
            expect_interruptible_clipped_drawing_matches(m_boxes[k], true);
        }
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        // Odd rounds also remove while adding, and even rounds only add, so indexes are tested
        // both with and without holes.
        m_maker->add(GetParam().count / 8, round % 2);
        ASSERT_TRUE(tree_is_sound(list()));
        expect_views_match(round);
        // One dot more than the threshold, all on one point, is more than the open group may keep.
        // The views are then compared again, over whatever the walks before this had learnt.
        m_maker->crowd_open_group(GetParam().split_threshold + 1);
        ASSERT_TRUE(tree_is_sound(list()));
        expect_views_match(round);
    }
}

// The wide runs give the root many children, so that the walks above went through its index.
class WideViewEquivalence : public ViewEquivalence {};

TEST_P(WideViewEquivalence, TheRootHasManyChildrenAndAnIndex) {
    build();
    int children = 0;
    for (const Group* c = list().root_group()->first_child(); c; c = c->sibling) {
        ++children;
    }
    // Without this many children the root might be walked child by child, and the wide runs would
    // not test the index at all.
    EXPECT_GE(children, GetParam().min_root_children);
    // The index is made by a walk and not by adding, so a view is drawn first. Box 8 is one of
    // those with side 1.
    list().draw(m_boxes[8]);
    EXPECT_GT(list().root_group()->child_index_bytes(), 0u);
}

TEST_P(ViewEquivalence, StreamBytesAreTheReferenceRecordAndReadBackTheSame) {
    build();
    const std::vector<unsigned char> bytes = written(list());
    // keep_all ignores the cut, so the empty box passed here has no effect.
    EXPECT_EQ(bytes, reference_stream(list(), keep_all, Bounds()));

    DisplayList copy(setup);
    KvFsMemoryStream in(bytes.data(), bytes.size());
    ASSERT_TRUE(copy.serialize_in(&in, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Writing the copy again compares the whole tree at once: its groups, boxes, flags, drawables
    // and their order.
    EXPECT_EQ(written(copy), bytes);
}

TEST_P(ViewEquivalence, RemovalByBoxLeavesTheReferenceTree) {
    build();
    // Starts after the five fixed boxes, since the whole plane would empty the tree at once. Steps
    // of three give ten cuts, from side 1 up to side 800000, each made on the tree the last one
    // left.
    for (std::size_t k = 5; k < m_boxes.size(); k += 3) {
        const Bounds& cut = m_boxes[k];
        SCOPED_TRACE(::testing::Message() << "cut " << k);
        // Must be taken before the cut, while the drawables to be left out are still there to be
        // judged.
        const std::vector<unsigned char> expected = reference_stream(list(), keep_outside_cut, cut);
        list().draw(cut);  // the walk may index large groups, which the cut must keep current
        list().root_group()->remove_bounded(cut);
        ASSERT_TRUE(tree_is_sound(list()));
        EXPECT_EQ(written(list()), expected);
        const OpenBottomGroup* open = list().open_group();
        // Done after the comparison, because a new open group would change the stream. The next
        // turn writes its expected stream afresh, with that group in it.
        if (!open || !open->is_open()) {
            ASSERT_TRUE(list().root_group()->create_open_bottom_group(&list()));
        }
    }
}

// The numbers are the count, split threshold, maximum level, removals, seed and least number of
// root children. The run root_only has a threshold of 1000 for 500 drawables, so its first build
// never reaches it.
const ListRun kNarrowRuns[] = {
    {"clusters", Order::clustered, 6000, 32, 31, 0, 11, 0},
    {"clusters_small_groups", Order::clustered, 4000, 3, 31, 4, 12, 0},
    {"uniform", Order::uniform, 5000, 32, 31, 0, 13, 0},
    {"uniform_threshold_1", Order::uniform, 3000, 1, 31, 3, 14, 0},
    {"uniform_shallow", Order::uniform, 4000, 8, 3, 2, 15, 0},
    {"rows", Order::rows, 4096, 16, 31, 2, 16, 0},
    {"root_only", Order::uniform, 500, 1000, 31, 1, 17, 0},
};
// The last number requires 48 children under the root, which WideViewEquivalence checks.
const ListRun kWideRuns[] = {
    {"clusters_wide", Order::clustered, 12000, 32, 31, 3, 18, 48},
    {"uniform_wide", Order::uniform, 10000, 32, 31, 3, 19, 48},
};

// The wide runs are added here too, so the general tests also go through them.
std::vector<ListRun> every_run() {
    std::vector<ListRun> runs(std::begin(kNarrowRuns), std::end(kNarrowRuns));
    runs.insert(runs.end(), std::begin(kWideRuns), std::end(kWideRuns));
    return runs;
}

// GoogleTest builds the test's name from this, so the names in the tables must be unique and use
// only letters, digits and underscores.
std::string run_name(const ::testing::TestParamInfo<ListRun>& run) {
    return std::string(run.param.name);
}

INSTANTIATE_TEST_SUITE_P(RandomLists, ViewEquivalence, ::testing::ValuesIn(every_run()), run_name);
// The derived suite needs its own instantiation. It runs only the test declared for it, as tests
// of the base suite are not repeated for a derived one.
INSTANTIATE_TEST_SUITE_P(RandomLists, WideViewEquivalence, ::testing::ValuesIn(kWideRuns),
                         run_name);

}  // namespace
}  // namespace DL::testing
