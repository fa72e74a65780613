// Fuzz target for sequences of calls on a display list: adding drawables (also in front of
// others), removing them by pattern, by box and all at once, closing and reopening the tree,
// drawing, iterating, and writing the list and going on with the copy read back. After every
// call the tree's rules must hold and the list must hold exactly the drawables a plain multiset
// says it holds; each call's result is checked against what the multiset expects. Nothing may
// crash, leak or trip a sanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dl/areas.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/ellipses.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/iterators.h"
#include "dl/lines.h"
#include "dl/list_io.h"
#include "dl/points.h"
#include "dl/record/recording_device.h"
#include "dl/tree_check.h"
#include "fuzz_input.h"
#include "list_calls.h"

namespace DL::fuzz {
namespace {

// Put in front of every failure message. CheckedHeap keeps only the pointer and reads it in its
// destructor, so the text needs static storage.
constexpr char kTarget[] = "list_calls_fuzz";

// add_bounds extends the box it is given, so the box has to start out empty; starting from a zero
// box would pull the origin into every result.
Bounds bounds_of(const Drawable& drawable) {
    Bounds box = Bounds::empty();
    drawable.add_bounds(box);
    return box;
}

void write_float(std::ostream& out, float value) {
    // The leading space keeps neighbouring numbers apart. The stream's default six significant
    // digits are enough for the angles ellipse_drawable makes, which are multiples of 1/1024 below
    // 32 in size: 32767/1024 prints as 31.999 and 32766/1024 as 31.998.
    out << ' ' << (value == 0.0f ? 0.0f : value);  // 0 and -0 match each other
}

// What removal by pattern compares, as text: two drawables with one signature match each
// other's patterns.
std::string signature(const Drawable& drawable) {
    std::ostringstream out;
    const void* type = drawable.type();
    // The address of the type marker comes first, so a Dot and a one-point Polydot at the same
    // place get different signatures. The address means something only within this process, so
    // signatures are compared but never stored. Colour is left out: the Dot of colour 0 that
    // remove_missing builds can match one added with colour 1.
    out << type;
    if (type == &Dot::_drawable_type_dummy) {
        const Point& at = static_cast<const Dot&>(drawable).point;
        out << ' ' << at.x << ' ' << at.y;
    } else if (type == &Ellipse::_drawable_type_dummy ||
               type == &EllipticalArc::_drawable_type_dummy ||
               type == &EllipticalPie::_drawable_type_dummy) {
        const auto& ellipse = static_cast<const Ellipse&>(drawable);
        out << ' ' << ellipse.m_center.x << ' ' << ellipse.m_center.y << ' ' << ellipse.m_xRadius
            << ' ' << ellipse.m_yRadius;
        write_float(out, ellipse.m_tilt);
        // A plain ellipse has no start or end angle in its signature; the arc and the pie add
        // both.
        if (type != &Ellipse::_drawable_type_dummy) {
            write_float(out, ellipse.start_angle());
            write_float(out, ellipse.end_angle());
        }
    } else {
        // Every type not named above is cast to Polything. That holds for the four kinds
        // points_drawable makes; a new kind of drawable without a count and points needs its own
        // branch before this one.
        const auto& points = static_cast<const Polything&>(drawable);
        for (int i = 0; i < points.count; ++i) {
            out << ' ' << points.points[i].x << ' ' << points.points[i].y;
        }
    }
    return out.str();
}

// Walks the tree depth first, each group before its children, and appends to both vectors without
// clearing them. The group passed in must not be null and becomes the first entry of groups, which
// is why callers can take a remainder by groups.size() without testing for zero.
void collect(const Group* group, std::vector<Drawable*>& drawables, std::vector<Group*>& groups) {
    groups.push_back(const_cast<Group*>(group));
    for (Drawable* drawable = group->first_drawable(); drawable; drawable = drawable->next) {
        drawables.push_back(drawable);
    }
    for (const Group* child = group->first_child(); child; child = child->sibling) {
        collect(child, drawables, groups);
    }
}

// The bottom group at or below `group` that holds `drawable`, or null.
Group* holder_of(Group* group, const Drawable* drawable) {
    for (const Drawable* item = group->first_drawable(); item; item = item->next) {
        // Compared by address and not by signature, since the list may hold several drawables that
        // match each other.
        if (item == drawable) {
            return group;
        }
    }
    for (Group* child = group->first_child(); child; child = child->sibling) {
        if (Group* holder = holder_of(child, drawable)) {
            return holder;
        }
    }
    return nullptr;
}

// Climbs the parent links from group to the root. A group counts as below itself, and a null group
// gives false.
bool is_at_or_below(const Group* group, const Group* top) {
    for (; group; group = group->parent) {
        if (group == top) {
            return true;
        }
    }
    return false;
}

// A list, what it holds according to the multiset, and the calls of the program on both.
class Run {
public:
    // Reads the setup in the order list_calls.h gives: threshold, level, root kind, then the box
    // if there is one. Changing the order or the number of bytes read changes the meaning of every
    // existing seed input.
    explicit Run(FuzzInput& input) : m_in(input) {
        m_setup.heap = &m_heap;
        m_setup.draw_context = m_device.context();
        m_setup.world_bounds = {-5000, -5000, 5000, 5000};
        m_setup.screen_bounds = {0, 0, 999, 999};
        // Gives 1 to 6, never 0; a byte of 255 gives 1 + 3 = 4.
        m_setup.split_threshold = 1 + m_in.byte() % 6;
        const std::uint8_t level = m_in.byte();
        // An odd byte gives 31. An even one gives an even level from 0 to 10, because the
        // remainder of an even number by 12 is even: 7 gives 31, 14 gives 2 and 24 gives 0.
        m_setup.max_level = level % 2 ? 31 : level % 12;
        switch (static_cast<RootKind>(m_in.byte() % static_cast<unsigned>(RootKind::count))) {
            // Leaves root_bounds as DisplayListSetup initialises it.
            case RootKind::whole_plane:
                break;
            case RootKind::small:
                m_setup.root_bounds = {-1000, -1000, 1000, 1000};
                break;
            case RootKind::given:
                m_setup.root_bounds = m_in.box();
                break;
            // Not reached, because the remainder is below count; the case is there so that the
            // switch names every enumerator.
            case RootKind::count:
                break;
        }
        // Built last, once the setup is complete. The setup is kept in a member because round_trip
        // makes its copy from the same one.
        m_list = std::make_unique<DisplayList>(m_setup);
    }

    void go() {
        // Checked before any call, so that a fault in building the list is not blamed on the first
        // call.
        check("the fresh list");
        // Stops at the end of the bytes or after kMostCalls. Bytes that run out in the middle of a
        // call do not stop it: its remaining arguments read as zero and the call is still made and
        // checked.
        for (int call = 0; call < kMostCalls && !m_in.empty(); ++call) {
            // Any byte names a call: with 18 calls, 0 and 18 both mean add_dot.
            const auto which =
                static_cast<ListCall>(m_in.byte() % static_cast<unsigned>(ListCall::count));
            make(which);
            const std::string made = "call " + std::to_string(call) + " (" + call_name(which) + ")";
            if (m_trace) {
                // Printed before the check, because a failing check aborts and the tree that
                // explains it would never be shown.
                trace(made);
            }
            check(made);
        }
    }

private:
    void make(ListCall which) {
        switch (which) {
            case ListCall::add_dot:
                add(new (&m_heap) Dot(OL_RGB32{1}, m_in.point()));
                break;
            case ListCall::add_points:
                add(points_drawable());
                break;
            case ListCall::add_ellipse:
                add(ellipse_drawable());
                break;
            case ListCall::add_before:
                add_before();
                break;
            case ListCall::remove_matching:
                remove_matching(false);
                break;
            case ListCall::detach_matching:
                remove_matching(true);
                break;
            case ListCall::remove_missing:
                // The pattern is a temporary outside m_heap. A dot may by chance be in the list at
                // that point, so remove_pattern still asks the multiset whether to expect a find.
                remove_pattern(Dot(OL_RGB32{0}, m_in.point()), false, false);
                break;
            case ListCall::remove_bounded:
                remove_bounded(m_in.box());
                break;
            case ListCall::remove_all:
                if (Group* root = m_list->root_group()) {
                    root->remove_all();
                }
                // The expected contents are emptied along with the tree; otherwise the check after
                // this call would report every drawable as lost.
                m_held.clear();
                break;
            case ListCall::close_root:
                m_list->root_group()->close();
                break;
            case ListCall::close_open_group:
                // There may be no open group, for instance once the tree has been closed.
                if (OpenBottomGroup* open = m_list->open_group()) {
                    open->close();
                }
                break;
            case ListCall::reopen:
                if (!m_list->root_group()->create_open_bottom_group(m_list.get())) {
                    fail(kTarget, "reopening failed with memory to spare");
                }
                break;
            case ListCall::draw:
                draw(m_in.box());
                break;
            case ListCall::draw_selection:
                draw_selection(m_in.box());
                break;
            case ListCall::iterate:
                iterate(m_in.box());
                break;
            case ListCall::round_trip:
                round_trip();
                break;
            case ListCall::follow:
                follow();
                break;
            case ListCall::burst:
                burst();
                break;
            case ListCall::count:
                break;
        }
    }

    // --- Adding ----------------------------------------------------------------------------

    Drawable* points_drawable() {
        const std::uint8_t kind = m_in.byte();
        // From 1 to 12 points, so a drawable is never made without any: a count byte of 12 gives
        // 1.
        const int count = 1 + m_in.byte() % 12;
        std::vector<Point> points;
        for (int i = 0; i < count; ++i) {
            points.push_back(m_in.point());
        }
        switch (kind % 4) {
            case 0:
                return new (&m_heap) Polyline(OL_RGB32{2}, count, points.data(), &m_heap);
            case 1:
                return new (&m_heap) Polysegment(OL_RGB32{3}, count, points.data(), &m_heap);
            case 2:
                return new (&m_heap) Polydot(OL_RGB32{4}, count, points.data(), &m_heap);
            default:
                return new (&m_heap) Polytriangle(OL_RGB32{5}, count, points.data(), &m_heap);
        }
    }

    Drawable* ellipse_drawable() {
        const std::uint8_t kind = m_in.byte();
        // Each argument is read in a statement of its own. C++ leaves the order in which function
        // arguments are evaluated open, so reading them inside the constructor calls could take
        // the bytes in a different order from one compiler to the next.
        const Point center = m_in.point();
        const Coord x_radius = m_in.coordinate();
        const Coord y_radius = m_in.coordinate();
        // Angles that are numbers: a pattern with a NaN matches nothing, not even itself.
        const float tilt = static_cast<float>(m_in.take<std::int16_t>()) / 1024.0f;
        // Both angles are read for a plain ellipse too, though it does not use them, so that the
        // call takes the same layout of bytes for all three kinds.
        const float start = static_cast<float>(m_in.take<std::int16_t>()) / 1024.0f;
        const float end = static_cast<float>(m_in.take<std::int16_t>()) / 1024.0f;
        DisplayList* list = m_list.get();
        switch (kind % 3) {
            case 0:
                return new (&m_heap) Ellipse(list, OL_RGB32{6}, center, x_radius, y_radius, tilt);
            case 1:
                return new (&m_heap)
                    EllipticalArc(list, OL_RGB32{7}, center, x_radius, y_radius, tilt, start, end);
            default:
                return new (&m_heap)
                    EllipticalPie(list, OL_RGB32{8}, center, x_radius, y_radius, tilt, start, end);
        }
    }

    // Whether the list must take a drawable with these bounds.
    bool takes(const Bounds& bounds) const {
        // Three conditions must hold: an open group that is still open, a box that is not
        // inverted, as an empty one is, and a box within the root's. With a root from -1000 to
        // 1000, a dot at x = 1500 must be refused.
        const OpenBottomGroup* open = m_list->open_group();
        return open && open->is_open() && bounds.min.x <= bounds.max.x &&
               bounds.min.y <= bounds.max.y && bounds.inside(m_list->root_group()->bounds);
    }

    // Takes over the drawable: it ends up either in the list or deleted. Adds an entry to m_held
    // only when the list accepts it, which keeps the two in step for check.
    void add(Drawable* drawable) {
        if (!drawable) {
            fail(kTarget, "no memory for a drawable");
        }
        // Returns before the byte for the list's add is read, so beyond the cap each add uses one
        // byte less of the input.
        if (m_held.size() >= static_cast<std::size_t>(kMostDrawables)) {
            delete drawable;
            return;
        }
        const Bounds bounds = bounds_of(*drawable);
        // Decided before the call, since adding can change the tree that takes looks at.
        const bool expected = takes(bounds);
        // One more byte is read here, after the drawable's own arguments, for every drawable that
        // comes through this method, including each dot of a burst.
        Group* taken = m_list->add(drawable, bounds, m_in.byte() % 4);
        if ((taken != nullptr) != expected) {
            fail(kTarget, expected ? "add refused a drawable it must take"
                                   : "add took a drawable it must refuse");
        }
        if (!taken) {
            // A refused drawable still belongs to the caller; without this delete the CheckedHeap
            // would report it as leaked.
            delete drawable;
            return;
        }
        // The group answered must be the one the drawable is directly in, at the end of its chain,
        // and its box must cover the drawable.
        if (!bounds.inside(taken->bounds) || taken->last_drawable() != drawable) {
            fail(kTarget, "add answered a group that does not hold the drawable");
        }
        m_held.emplace(signature(*drawable), bounds);
    }

    // Adds 1 to 64 dots running right and down from a centre, a short way for an input to fill
    // groups past their split threshold. A spread of 0 from the origin gives (0,0), (1,-1), (2,-2)
    // and so on; larger spreads scatter them.
    void burst() {
        const int count = 1 + m_in.byte() % 64;
        const Point center = m_in.point();
        const int spread = m_in.byte() % 31;
        for (int i = 0; i < count; ++i) {
            // Shifted in 64 bits: the largest offset, 63 << 30, is about 67.6 billion and would
            // not fit in 32.
            const auto offset = static_cast<std::int64_t>(i) << spread;
            // The two remainders differ, so large offsets leave the exact diagonal: i = 5 with
            // spread 20 gives 5242880, which moves x by 242865 and y by -242965. The sum is made
            // in 64 bits and then clamped, so dots near the limits of the plane may pile up on the
            // same coordinate, which gives duplicates.
            const auto x = static_cast<Coord>(
                std::clamp<std::int64_t>(center.x + offset % 1000003, INT32_MIN, INT32_MAX));
            const auto y = static_cast<Coord>(
                std::clamp<std::int64_t>(center.y - offset % 999983, INT32_MIN, INT32_MAX));
            add(new (&m_heap) Dot(OL_RGB32{9}, Point(x, y)));
        }
    }

    // Links one to three dots into a chain and asks for it to be put in front of a drawable
    // already held. All arguments are read before the first early return, so the bytes used do not
    // depend on what the list holds.
    void add_before() {
        std::vector<Drawable*> drawables;
        std::vector<Group*> groups;
        collect(m_list->root_group(), drawables, groups);
        const unsigned pick = m_in.below(65535);
        const std::uint8_t group_choice = m_in.byte();
        const int chain_length = 1 + m_in.byte() % 3;
        std::vector<Dot*> chain;
        Bounds claimed = Bounds::empty();
        Bounds computed = Bounds::empty();
        for (int i = 0; i < chain_length; ++i) {
            chain.push_back(new (&m_heap) Dot(OL_RGB32{10}, m_in.point()));
            if (i > 0) {
                chain[i - 1]->next = chain[i];
            }
            // Kept apart from the claimed box: the expected result below is judged by what the
            // chain really covers.
            computed.merge(chain[i]->point);
        }
        // The caller may claim less than the chain covers; the list must not trust it.
        claimed = m_in.flag() ? computed : Bounds(chain[0]->point, chain[0]->point);
        // The chain is taken whole or not at all, so the cap is tested against its full length.
        if (drawables.empty() || m_held.size() + chain.size() > kMostDrawables) {
            delete_chain(chain[0]);
            return;
        }
        Drawable* before = drawables[pick % drawables.size()];
        // Not null, because the drawable was collected from this same tree.
        Group* holder = holder_of(m_list->root_group(), before);
        Group* group = m_list->root_group();
        // Choice 0 names the root, 1 the holder itself, 2 its parent, or the holder when it is the
        // root, and 3 any group, which may lie on another branch: choice 7 with three groups picks
        // groups[1].
        switch (group_choice % 4) {
            case 1:
                group = holder;
                break;
            case 2:
                group = holder->parent ? static_cast<Group*>(holder->parent) : holder;
                break;
            case 3:
                group = groups[group_choice % groups.size()];
                break;
        }
        // The named group must be the holder or above it. No open group is asked for, unlike in
        // takes, so the call must also succeed on a closed tree.
        const bool expected =
            is_at_or_below(holder, group) && computed.inside(m_list->root_group()->bounds);
        Group* taken = m_list->add_before(group, before, chain[0], claimed);
        if ((taken != nullptr) != expected) {
            fail(kTarget, expected ? "add_before refused a chain it must take"
                                   : "add_before took a chain it must refuse");
        }
        if (!taken) {
            delete_chain(chain[0]);
            return;
        }
        // Whichever group was named, the chain must land in the group that holds the drawable,
        // with its last dot linked to that drawable.
        if (taken != holder || chain.back()->next != before) {
            fail(kTarget, "add_before put the chain elsewhere");
        }
        for (Dot* dot : chain) {
            m_held.emplace(signature(*dot), bounds_of(*dot));
        }
    }

    static void delete_chain(Drawable* drawable) {
        while (drawable) {
            // Read before the delete, which frees the link along with the drawable.
            Drawable* following = drawable->next;
            delete drawable;
            drawable = following;
        }
    }

    // --- Removing --------------------------------------------------------------------------

    void remove_matching(bool detach) {
        std::vector<Drawable*> drawables;
        std::vector<Group*> groups;
        collect(m_list->root_group(), drawables, groups);
        const unsigned pick = m_in.below(65535);
        // For a detach the flag byte is not read at all, as list_calls.h lays the two calls out
        // differently.
        const bool leave_in_list = !detach && m_in.flag();
        if (drawables.empty()) {
            return;
        }
        // A copy serves as the pattern, because the search may delete the very drawable that was
        // picked. With duplicates it may equally find another one with the same signature.
        std::unique_ptr<Drawable> pattern(drawables[pick % drawables.size()]->clone());
        if (!pattern) {
            fail(kTarget, "no memory for a pattern");
        }
        remove_pattern(*pattern, detach, leave_in_list);
    }

    // Removes (or detaches, or only finds) a drawable matching `pattern`: found exactly when
    // the multiset holds its signature.
    void remove_pattern(Drawable&& pattern, bool detach, bool leave_in_list) {
        // Inside this function the named parameter is an lvalue, so this calls the overload below
        // and not itself.
        remove_pattern(pattern, detach, leave_in_list);
    }

    void remove_pattern(Drawable& pattern, bool detach, bool leave_in_list) {
        Search search{&pattern, pattern.type(), bounds_of(pattern), leave_in_list};
        const std::string key = signature(pattern);
        // Worked out before the search. The same answer is expected in all three modes, since
        // leaving the drawable in the list changes only what happens after it is found.
        const bool expected = m_held.count(key) > 0;
        Group* root = m_list->root_group();
        Group* ended = detach ? root->detach_matching(search) : root->remove_matching(search);
        if ((ended != nullptr) != expected) {
            fail(kTarget, expected ? "a search missed a drawable the list holds"
                                   : "a search found a drawable the list does not hold");
        }
        // A drawable that was only found is still in the list, so its entry stays.
        if (!ended || leave_in_list) {
            return;
        }
        // A detached drawable is handed over through search.drawable. It must be a single one,
        // unlinked from its old neighbours, must not be the pattern itself, and is now this
        // method's to delete.
        if (detach) {
            if (!search.drawable || search.drawable == &pattern || search.drawable->next ||
                signature(*search.drawable) != key) {
                fail(kTarget, "detach handed back something else");
            }
            delete search.drawable;
        }
        // Erases one entry through an iterator. Erasing by key would drop every duplicate while
        // the list lost just one drawable.
        m_held.erase(m_held.find(key));
    }

    void remove_bounded(const Bounds& box) {
        m_list->root_group()->remove_bounded(box);
        // Only drawables wholly inside the box are expected to go: with a box from 0 to 10, one
        // from 2 to 8 goes and one from 5 to 15 stays. The step is taken in the body because erase
        // returns the next entry.
        for (auto held = m_held.begin(); held != m_held.end();) {
            held = held->second.inside(box) ? m_held.erase(held) : std::next(held);
        }
    }

    // --- Looking at the list ---------------------------------------------------------------

    void draw(const Bounds& box) {
        // The recording is emptied first. The output is not compared here; the call is there to
        // run the drawing code, with and without a box, and the check after it shows whether the
        // list was left as it was.
        m_device.clear();
        m_list->draw();
        m_list->draw(box);
    }

    // Selection drawing keys every drawable it draws: at least each one overlapping the box.
    void draw_selection(const Bounds& box) {
        // Without this, keys from an earlier drawing could hide a drawable missed by this one.
        m_device.clear();
        m_list->draw_selection(box);
        const std::vector<const void*> keys = m_device.selection_keys();
        const std::set<const void*> keyed(keys.begin(), keys.end());
        std::vector<Drawable*> drawables;
        std::vector<Group*> groups;
        collect(m_list->root_group(), drawables, groups);
        for (const Drawable* drawable : drawables) {
            if (bounds_of(*drawable).overlaps(box) && !keyed.count(drawable)) {
                fail(kTarget, "selection drawing missed a drawable in its box");
            }
        }
        // Every key must be the address of a drawable in the tree. One outside the box is accepted
        // here; only a key unknown to the list fails.
        const std::set<const void*> all(drawables.begin(), drawables.end());
        for (const void* key : keyed) {
            if (!all.count(key)) {
                fail(kTarget, "selection drawing keyed a drawable the list does not hold");
            }
        }
    }

    // The bounded walk yields each drawable overlapping the box, the backward walk the same
    // drawables in reverse, and the tree walk every drawable.
    void iterate(const Bounds& box) {
        std::vector<Drawable*> forward;
        for (Drawable* drawable : DisplayListBoundedIterator(m_list.get(), box)) {
            forward.push_back(drawable);
        }
        std::vector<Drawable*> backward;
        DisplayListReverseIterator reverse(m_list.get(), box);
        // The reverse iterator already stands on its first drawable, so current comes before the
        // first step; null ends the walk.
        for (Drawable* drawable = reverse.current(); drawable; drawable = reverse.step()) {
            backward.push_back(drawable);
        }
        std::reverse(backward.begin(), backward.end());
        // Compares addresses in order, so a drawable yielded twice or out of place in one
        // direction fails as well as a missing one.
        if (backward != forward) {
            fail(kTarget, "the backward walk is not the bounded walk reversed");
        }
        const std::set<Drawable*> walked(forward.begin(), forward.end());
        std::size_t every = 0;
        for (Drawable* drawable : DisplayListIterator(m_list.get())) {
            ++every;
            if (bounds_of(*drawable).overlaps(box) && !walked.count(drawable)) {
                fail(kTarget, "the bounded walk missed a drawable in its box");
            }
        }
        // Counts the steps and not distinct drawables, so it is compared with m_held's size, where
        // duplicates count separately too.
        if (every != m_held.size()) {
            fail(kTarget, "the tree walk did not yield every drawable");
        }
    }

    // The list is written and read back, and the program goes on with the copy.
    void round_trip() {
        std::vector<unsigned char> bytes;
        if (!write_list_to_memory(*m_list, bytes)) {
            fail(kTarget, "a sound list could not be written");
        }
        // Made from the same setup and therefore on the same heap; for a moment both lists have
        // their blocks there.
        auto copy = std::make_unique<DisplayList>(m_setup);
        if (!read_list_from_memory(*copy, bytes.data(), bytes.size())) {
            fail(kTarget, "what a sound list wrote was refused");
        }
        std::vector<unsigned char> again;
        // Writing the copy again and comparing bytes also catches differences in whatever else is
        // written, such as order, which the multiset of signatures cannot see.
        if (!write_list_to_memory(*copy, again) || again != bytes) {
            fail(kTarget, "the copy read back writes other bytes");
        }
        // Destroys the old list, so no pointer to its drawables or groups may be kept across
        // calls. m_held needs no change, because it holds text and boxes and no pointers.
        m_list = std::move(copy);
    }

    void follow() {
        std::vector<Drawable*> drawables;
        std::vector<Group*> groups;
        collect(m_list->root_group(), drawables, groups);
        const unsigned pick = m_in.below(65535);
        // One pick in four clears the follow group. Otherwise any group may be named: a pick of 6
        // with four groups gives groups[2].
        m_list->set_follow_group(pick % 4 == 0 ? nullptr : groups[pick % groups.size()]);
    }

    // --- Checks after every call -------------------------------------------------------------

    // With DL_FUZZ_TRACE set, each call and the tree it leaves go to the error stream, to show
    // how an input that fails came there.
    void trace(const std::string& made) const {
        std::ostringstream out;
        DisplayListDebug debug{};
        m_list->dump(out, debug);
        std::fprintf(stderr, "%s; open group %p, follow group %p\n%s", made.c_str(),
                     static_cast<const void*>(m_list->open_group()),
                     static_cast<const void*>(m_list->follow_group()), out.str().c_str());
    }

    void check(const std::string& when) {
        // The tree's own rules come first, because collect below follows the same links and relies
        // on them being sound.
        const std::vector<std::string> problems = check_tree(*m_list);
        if (!problems.empty()) {
            fail(kTarget, "after " + when + ": " + problems.front());
        }
        std::vector<Drawable*> drawables;
        std::vector<Group*> groups;
        collect(m_list->root_group(), drawables, groups);
        // A multiset, so that two equal drawables in the list need two entries in m_held.
        std::multiset<std::string> held;
        for (const Drawable* drawable : drawables) {
            held.insert(signature(*drawable));
        }
        std::multiset<std::string> expected;
        for (const auto& entry : m_held) {
            expected.insert(entry.first);
        }
        if (held != expected) {
            fail(kTarget, "after " + when + ": the list holds other drawables than the multiset");
        }
        // The designated groups are looked up by address and never dereferenced, so a pointer left
        // over from a group that is gone is reported instead of read. Null is allowed for both.
        const std::set<const Group*> present(groups.begin(), groups.end());
        const Group* follow = m_list->follow_group();
        const Group* open = m_list->open_group();
        if ((follow && !present.count(follow)) || (open && !present.count(open))) {
            fail(kTarget, "after " + when + ": the list designates a group it no longer holds");
        }
    }

    // Refers to the input that run_input owns, which outlives this object.
    FuzzInput& m_in;
    // Declared before m_list so that it is destroyed after it: the leak check in its destructor
    // must run once the list has given back its blocks.
    CheckedHeap m_heap{kTarget};
    record::RecordingDevice m_device{{.selector = true}};
    DisplayListSetup m_setup;
    std::unique_ptr<DisplayList> m_list;
    std::multimap<std::string, Bounds> m_held;  // signature and bounds of each drawable held
    bool m_trace = std::getenv("DL_FUZZ_TRACE") != nullptr;
};

}  // namespace
}  // namespace DL::fuzz

// The entry point libFuzzer looks up by its unmangled name, hence extern "C". Each input gets a
// Run of its own with a fresh heap, device and list, so a finding can be replayed from its bytes
// alone. A failed check aborts the process and does not show in the return value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return DL::fuzz::run_input<DL::fuzz::Run>(data, size);
}
