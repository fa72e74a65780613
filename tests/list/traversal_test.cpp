// The sixteen drawing traversals of each group class, the display list's drawing entry points,
// culling by group boxes and interruption, all observed through the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dl/contour_set.h"
#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/host_object.h"
#include "dl/record/recording_device.h"
#include "dl/rendition.h"
#include "record_fixture.h"
#include "tree_helpers.h"

namespace DL::testing {
namespace {

using Contour = std::vector<OL_Point>;
using Contours = std::vector<Contour>;

// --- The sixteen traversals ----------------------------------------------------------------

enum class Walk {
    // The enumerators double as indices into kWalks, so both lists must keep the same order. A new
    // traversal needs an entry at the same position in each of them and a case in run.
    unclipped,
    circled,
    complex,
    bounded,
    circled_bounded,
    complex_bounded,
    unclipped_interrupt,
    circled_interrupt,
    complex_interrupt,
    bounded_interrupt,
    circled_bounded_interrupt,
    complex_bounded_interrupt,
    unclipped_selection,
    bounded_selection,
    unclipped_selection_interrupt,
    bounded_selection_interrupt,
};

// Gives a failure message its name for a walk, and lets a loop over kWalks pick out the walks
// whose answer means something. For a walk with interruptible false, run answers true whatever
// happened.
struct WalkTraits {
    Walk walk;
    const char* name;
    bool interruptible;
};

// Entries stand in the order of Walk, because traits looks them up by position and nothing checks
// that the walk field agrees. Tests that must cover all sixteen traversals loop over this table.
constexpr WalkTraits kWalks[] = {
    {Walk::unclipped, "draw_unclipped", false},
    {Walk::circled, "draw_circled", false},
    {Walk::complex, "draw_complex", false},
    {Walk::bounded, "draw_bounded", false},
    {Walk::circled_bounded, "draw_circled_bounded", false},
    {Walk::complex_bounded, "draw_complex_bounded", false},
    {Walk::unclipped_interrupt, "draw_unclipped_interrupt", true},
    {Walk::circled_interrupt, "draw_circled_interrupt", true},
    {Walk::complex_interrupt, "draw_complex_interrupt", true},
    {Walk::bounded_interrupt, "draw_bounded_interrupt", true},
    {Walk::circled_bounded_interrupt, "draw_circled_bounded_interrupt", true},
    {Walk::complex_bounded_interrupt, "draw_complex_bounded_interrupt", true},
    {Walk::unclipped_selection, "draw_unclipped_selection", false},
    {Walk::bounded_selection, "draw_bounded_selection", false},
    {Walk::unclipped_selection_interrupt, "draw_unclipped_selection_interrupt", true},
    {Walk::bounded_selection_interrupt, "draw_bounded_selection_interrupt", true},
};

// The enumerator's value is the index: Walk::bounded is 3 and kWalks[3] is the draw_bounded entry.
// An entry out of place would not fail here but would label failures with the wrong walk.
const WalkTraits& traits(Walk walk) {
    return kWalks[static_cast<int>(walk)];
}

// Runs one traversal of `group`: the answer of an interruptible one, true for the others.
bool run(Walk walk, const Group& group, DisplayList& list, const Bounds& a, const Bounds& b) {
    // The unbounded walks ignore a and b, so callers can pass the same pair for all sixteen. The
    // switch has no default label, which lets a compiler warn about an enumerator without a case.
    switch (walk) {
        case Walk::unclipped:
            group.draw_unclipped(list);
            return true;
        case Walk::circled:
            group.draw_circled(list);
            return true;
        case Walk::complex:
            group.draw_complex(list);
            return true;
        case Walk::bounded:
            group.draw_bounded(list, a, b);
            return true;
        case Walk::circled_bounded:
            group.draw_circled_bounded(list, a, b);
            return true;
        case Walk::complex_bounded:
            group.draw_complex_bounded(list, a, b);
            return true;
        case Walk::unclipped_interrupt:
            return group.draw_unclipped_interrupt(list);
        case Walk::circled_interrupt:
            return group.draw_circled_interrupt(list);
        case Walk::complex_interrupt:
            return group.draw_complex_interrupt(list);
        case Walk::bounded_interrupt:
            return group.draw_bounded_interrupt(list, a, b);
        case Walk::circled_bounded_interrupt:
            return group.draw_circled_bounded_interrupt(list, a, b);
        case Walk::complex_bounded_interrupt:
            return group.draw_complex_bounded_interrupt(list, a, b);
        case Walk::unclipped_selection:
            group.draw_unclipped_selection(list);
            return true;
        case Walk::bounded_selection:
            group.draw_bounded_selection(list, a, b);
            return true;
        case Walk::unclipped_selection_interrupt:
            return group.draw_unclipped_selection_interrupt(list);
        case Walk::bounded_selection_interrupt:
            return group.draw_bounded_selection_interrupt(list, a, b);
    }
    // Reached only for a value that is no enumerator; each case above returns by itself.
    return true;
}

// --- Clips, in device coordinates ------------------------------------------------------------

OL_Point pt(float x, float y) {
    return OL_Point{x, y, 0.0f};
}

// Lists the four corners in order around the square, without repeating the first one at the end.
Contour square(float min_x, float min_y, float max_x, float max_y) {
    return {pt(min_x, min_y), pt(max_x, min_y), pt(max_x, max_y), pt(min_x, max_y)};
}

Contour circle(double cx, double cy, double radius) {
    Contour points;
    for (int k = 0; k < 64; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / 64;
        points.push_back(pt(static_cast<float>(cx + radius * std::cos(angle)),
                            static_cast<float>(cy + radius * std::sin(angle))));
    }
    return points;
}

// Client info objects that decide whether a drawable is drawn.
class Declines : public Extra_Drawable_Info {
public:
    bool should_draw() override { return false; }
};

// An accepting info must change nothing: a dot that carries it is expected to draw just as a dot
// without an info does.
class Accepts : public Extra_Drawable_Info {
public:
    bool should_draw() override { return true; }
};

// --- The tree under test -------------------------------------------------------------------
//
// Pairs of dots added with a split threshold of 2 build a staircase: each new pair splits the
// open group one level down, so the tree is
//
//     root -> [B1, G1 -> [B2, G2 -> [B3, last]]]
//
// with the pairs P1 in B1, P2 in B2, P3 in B3 and P4 in the last group. Closed, every box is
// the union of what it holds (B1 (100,100)-(150,150), B2 (400,400)-(450,450),
// B3 (700,700)-(750,750), B4 (800,800)-(850,850), G2 = B3 + B4, G1 = B2 + G2); left open, the
// root keeps the whole plane, G1 and G2 their cells and the last group is the open group with
// its cell (0,0)-(2^29-1, 2^29-1). The device is world x 0.1.
struct NamedPoint {
    // The name used in the expected strings and as the key of the scene's maps, so it must be
    // unique and must not contain a space or a comma, which separate the parts of a drawn list.
    const char* name;
    Coord x, y;
};

// The order is part of the test: dots are added in this sequence, and each pair must arrive whole
// before the next one forces a split. Since x equals y throughout, all the groups lie along the
// diagonal, and one range describes a box on both axes.
constexpr NamedPoint kStaircase[] = {
    {"P1a", 100, 100}, {"P1b", 150, 150}, {"P2a", 400, 400}, {"P2b", 450, 450},
    {"P3a", 700, 700}, {"P3b", 750, 750}, {"P4a", 800, 800}, {"P4b", 850, 850},
};

// A inside which nothing needs clipping and B outside which nothing is visible: G2, B3 and B4
// lie inside A, B2 overlaps only B, B1 lies outside both.
constexpr Bounds kA{600, 600, 900, 900};
// Traced on the closed tree: B1 ends at 150, short of B's 300, so it is skipped. B2 (400 to 450)
// reaches into B but starts before A's 600, so it draws clipped. G2 (700 to 850) fits within 600
// to 900, so everything in it draws unclipped.
constexpr Bounds kB{300, 300, 950, 950};

struct SceneOptions {
    bool closed = true;         // close the whole tree after adding
    bool device_clips = false;  // the device clips to complex clips itself
};

// A display list over its own recording device holding the staircase, with every dot named.
class Scene {
public:
    // The steps depend on each other: fill the list, close it if asked, then look up the groups.
    // Closing turns the last group from an open into a bottom group and shrinks the boxes to what
    // they hold, so the groups are looked up and checked only after it.
    explicit Scene(SceneOptions options = {})
        : m_device({.selector = true, .supports_complex_clip = options.device_clips}) {
        DisplayListSetup setup;
        setup.world_bounds = {0, 0, 1000, 1000};
        setup.screen_bounds = {0, 0, 100, 100};
        setup.draw_context = m_device.context();
        setup.heap = &m_heap;
        setup.split_threshold = 2;
        setup.max_level = 31;
        m_list = std::make_unique<DisplayList>(setup);
        for (const NamedPoint& p : kStaircase) {
            Dot* dot = make_dot(p.x, p.y);
            // The scene keeps only raw pointers to the dots and never deletes them itself.
            m_list->add(dot, point_box(p.x, p.y));
            m_dots[p.name] = dot;
            m_by_drawable[dot] = p.name;
            OL_DCI_Point device;
            // The list's own transform gives the device point, so the map key is the point that a
            // recorded call carries. P2b at (450, 450) becomes (45, 45). The lookup by position
            // works because the eight dots land on eight different device points.
            m_list->display_to_screen(dot->point, device);
            m_by_device[{device.x, device.y}] = p.name;
        }
        if (options.closed) {
            m_list->root_group()->close();
        }
        find_groups(options.closed);
    }

    DisplayList& list() { return *m_list; }
    record::RecordingDevice& device() { return m_device; }
    // Throws for a name that is not in the staircase, so a misspelt name in a test cannot pass
    // unnoticed.
    Dot& dot(const std::string& name) { return *m_dots.at(name); }

    // Empty when the tree has the shape described above, else what differs.
    const std::string& shape_problems() const { return m_problems; }

    // The recorded calls as "name C|U[*]": clipped or unclipped entry, * when the rendition had
    // a complex clip at the call.
    std::string drawn() const {
        // Calls appear in the order they were made, so comparing this text with an expected string
        // checks the order of groups and dots as well as which of them drew.
        std::string out;
        for (const record::RecordedCall& call : m_device.calls()) {
            out += out.empty() ? "" : ", ";
            out += name_at(call);
            out += call.clipped ? " C" : " U";
            out += call.state.complex_clip ? "*" : "";
        }
        return out;
    }

    // The same list without the marks, in the format of keys(), so that a test can compare the two
    // strings directly.
    std::string drawn_names() const {
        std::string out;
        for (const record::RecordedCall& call : m_device.calls()) {
            out += (out.empty() ? "" : ", ") + name_at(call);
        }
        return out;
    }

    // Names each selection key by the drawable address it holds. A key that is not the address of
    // one of the scene's dots shows as a question mark, which no expected string contains, so the
    // comparison fails visibly.
    std::string keys() const {
        std::string out;
        for (const void* key : m_device.selection_keys()) {
            const auto found = m_by_drawable.find(key);
            out += (out.empty() ? "" : ", ") +
                   (found == m_by_drawable.end() ? std::string("?") : found->second);
        }
        return out;
    }

    // Gives the rendition a complex clip (device coordinates); returns the set, which the
    // rendition also holds.
    const OL_Contour_Set* set_clip(const Contours& contours) {
        // The adopting reference takes over the one that create hands out, and m_clip then keeps
        // the set alive as long as the scene. The pointer is returned so that tests can check by
        // identity that a walk left this very set on the rendition.
        m_clip = OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(contours));
        m_list->rendition()->set_complex_clip(m_clip.get(), true);
        return m_clip.get();
    }

    // The dot stores a pointer to the scene's own info object. That object is declared before
    // m_list and so is destroyed after it, which means the list never outlives the infos its dots
    // refer to.
    void decline(const std::string& name) { dot(name).set_drawable_info(&m_declines); }
    void accept(const std::string& name) { dot(name).set_drawable_info(&m_accepts); }

    // The pointers below the root stay null when a parent does not have exactly two children. A
    // test must therefore see shape_problems() empty before it dereferences one of them.
    Group* root = nullptr;
    Group* b1 = nullptr;
    Group* g1 = nullptr;
    Group* b2 = nullptr;
    Group* g2 = nullptr;
    Group* b3 = nullptr;
    Group* last = nullptr;  // B4 closed, the open group otherwise

private:
    // Identifies a call by its first point alone. A call without points, or one at a position
    // where no dot was added, becomes a question mark instead of being dropped, so a stray call
    // still shows up in the drawn list.
    std::string name_at(const record::RecordedCall& call) const {
        if (call.points.empty()) {
            return "?";
        }
        const auto found = m_by_device.find({call.points[0].x, call.points[0].y});
        return found == m_by_device.end() ? "?" : found->second;
    }

    // Adds to the problem text rather than failing on the spot. The constructor can thus report
    // all the differences together, and each test decides whether to stop on them.
    void expect_class(const char* label, const Group* group, GroupClass expected) {
        if (!group) {
            m_problems += std::string(label) + " missing; ";
        } else if (group->group_class() != expected) {
            m_problems += std::string(label) + " has another class; ";
        }
    }

    // Returns quietly for a null group because expect_class has already reported it as missing.
    // The order of the two names counts: the group must list its drawables in the order they were
    // added.
    void expect_dots(const char* label, const Group* group, const char* first, const char* second) {
        if (!group) {
            return;
        }
        const std::vector<Drawable*> drawables = drawables_of(group);
        if (drawables.size() != 2 || drawables[0] != m_dots[first] ||
            drawables[1] != m_dots[second]) {
            m_problems += std::string(label) + " holds other drawables; ";
        }
    }

    // Finds the groups from the root down, then checks their classes, dots and boxes. It must run
    // on the finished tree, since both the expected class of the last group and the box checks
    // depend on whether the tree was closed.
    void find_groups(bool closed) {
        root = m_list->root_group();
        // Sets both children or neither. A null parent is accepted, so one wrong level leaves
        // everything below it null and each of those groups is then reported as missing.
        auto two_children = [&](Group* parent, Group*& first, Group*& second) {
            if (!parent) {
                return;
            }
            const std::vector<Group*> children = children_of(parent);
            if (children.size() == 2) {
                first = children[0];
                second = children[1];
            }
        };
        two_children(root, b1, g1);
        two_children(g1, b2, g2);
        two_children(g2, b3, last);
        expect_class("root", root, GroupClass::interior);
        expect_class("G1", g1, GroupClass::interior);
        expect_class("G2", g2, GroupClass::interior);
        expect_class("B1", b1, GroupClass::bottom);
        expect_class("B2", b2, GroupClass::bottom);
        expect_class("B3", b3, GroupClass::bottom);
        expect_class("last", last, closed ? GroupClass::bottom : GroupClass::open);
        expect_dots("B1", b1, "P1a", "P1b");
        expect_dots("B2", b2, "P2a", "P2b");
        expect_dots("B3", b3, "P3a", "P3b");
        expect_dots("last", last, "P4a", "P4b");
        // Checked for both kinds of tree, because B3 is a bottom group in either and its box is
        // already the union of its dots before the tree is closed.
        if (b3 && b3->bounds != Bounds(700, 700, 750, 750)) {
            m_problems += "B3's box is not the union of its dots; ";
        }
        if (closed && g2 && g2->bounds != Bounds(700, 700, 850, 850)) {
            m_problems += "G2's box is not the union of B3 and B4; ";
        }
        // The root's plane is 2^32 units wide and each level halves the side, so three levels down
        // a cell is 2^29 wide and runs from 0 to 2^29 - 1. This wide box explains why the open
        // group is never inside A or inside the small clips.
        if (!closed && last && last->bounds != Bounds(0, 0, (1 << 29) - 1, (1 << 29) - 1)) {
            m_problems += "the open group's box is not its level-3 cell; ";
        }
    }

    // Declared before the list, which must go first.
    OlvaneHeap m_heap;
    record::RecordingDevice m_device;
    Declines m_declines;
    Accepts m_accepts;
    // Null until set_clip is called. A second call replaces the set held here, so only the latest
    // returned pointer is kept alive by the scene.
    OL_Ref<OL_Contour_Set> m_clip;
    std::map<std::string, Dot*> m_dots;
    std::map<const void*, std::string> m_by_drawable;
    std::map<std::pair<Coord, Coord>, std::string> m_by_device;
    std::string m_problems;
    std::unique_ptr<DisplayList> m_list;
};

// Named clips over the staircase's device boxes: B1 (10,10)-(15,15), B2 (40,40)-(45,45),
// B3 (70,70)-(75,75), B4 (80,80)-(85,85), G2 (70,70)-(85,85), G1 (40,40)-(85,85). Squares of
// side below about 24 pass as circles too (their corners lie less than 5 units beyond their edge
// midpoints); the walks called directly do not care, and the entry points are given only the
// larger squares.
enum class Clip {
    none,
    circle_around_g2,     // G2, B3 and B4 inside the circle
    circle_around_b4,     // only B4 inside
    circle_around_g1,     // G1 and everything in it inside
    circle_across_b3_b4,  // crosses B3, B4, G2 and the open group's cell; nothing inside it
    circle_away,          // at negative device coordinates, away from every group
    square_around_g1,     // G1 inside; B1 outside
    square_around_g2,     // G2 inside; B1, B2 outside
    square_cutting_b4,    // B3 inside, B4 crossing, B1 and B2 outside
    square_around_b2,     // B2 inside, G2 outside
    square_cutting_b2,    // B2 crossing, G2 outside
    huge_square,          // contains the open group's cell
    no_points,            // one contour without points: crosses every box
};

// Turns a name into contours in device coordinates, where the staircase is a tenth of its world
// size. The shapes are chosen against the closed boxes, so a change to kStaircase or to the screen
// size means checking each of them again.
Contours contours_of(Clip clip) {
    switch (clip) {
        case Clip::none:
            return {};
        case Clip::circle_around_g2:
            // G2 is 15 units wide around the same centre, so its corners lie 7.5 times the square
            // root of 2, about 10.6, from the centre and inside the radius of 12. The nearest
            // corner of B2, (45, 45), is about 46 away.
            return {circle(77.5, 77.5, 12)};
        case Clip::circle_around_b4:
            // B4's corners are about 3.5 from the centre, inside the radius of 5. B3's nearest
            // corner (75, 75) is about 10.6 away, so neither B3 nor G2 is inside.
            return {circle(82.5, 82.5, 5)};
        case Clip::circle_around_g1:
            // G1 spans 40 to 85, so its corners are 22.5 times the square root of 2, about 31.8,
            // from the centre. That fits in radius 33 with little to spare; a slightly smaller
            // circle would cut G1's corners.
            return {circle(62.5, 62.5, 33)};
        case Clip::circle_across_b3_b4:
            // The inner corner of B3, (75, 75), is about 3.5 from the centre and inside the radius
            // of 6, while its outer corner (70, 70) is about 10.6 away. B4 mirrors this, so both
            // boxes cross the circle and keep the clip.
            return {circle(77.5, 77.5, 6)};
        case Clip::circle_away:
            return {circle(-50, -50, 10)};
        case Clip::square_around_g1:
            return {square(30, 30, 90, 90)};
        case Clip::square_around_g2:
            return {square(60, 60, 90, 90)};
        case Clip::square_cutting_b4:
            // Holds B3 (70 to 75) whole and ends within B4 (80 to 85). G2, from 70 to 85,
            // therefore crosses the edge too, and the decision has to be made separately for each
            // of its children.
            return {square(65, 65, 82, 82)};
        case Clip::square_around_b2:
            return {square(35, 35, 50, 50)};
        case Clip::square_cutting_b2:
            // Starts at 42, inside B2's range of 40 to 45, and ends at 60, before B3 and G2 begin
            // at 70.
            return {square(42, 42, 60, 60)};
        case Clip::huge_square:
            // The open group's cell is 2^29 world units wide, about 5.4e7 on the device, and fits
            // in 1e8. G2's cell is twice as wide, about 1.07e8, and does not, so this clip is
            // inside-or-not only at the lowest level.
            return {square(-1e8f, -1e8f, 1e8f, 1e8f)};
        case Clip::no_points:
            // The inner braces stand for one contour that has no points. This differs from the
            // empty list returned for none, which has no contours at all.
            return {{}};
    }
    return {};
}

// Decides for which clips apply asks the list to recognise a circle, so a new circular clip must
// be added here as well. Otherwise the circled walks would run without their circle having been
// stored.
bool is_circle(Clip clip) {
    switch (clip) {
        case Clip::circle_around_g2:
        case Clip::circle_around_b4:
        case Clip::circle_around_g1:
        case Clip::circle_across_b3_b4:
        case Clip::circle_away:
            return true;
        default:
            return false;
    }
}

// Sets the named clip on the scene's rendition (none: leaves it without one) and, for a circle,
// lets the list store it as the traversals' circle.
const OL_Contour_Set* apply(Scene& scene, Clip clip) {
    // Returns null for no clip, which is also what the rendition then holds, so callers can
    // compare the result with complex_clip() in both cases.
    if (clip == Clip::none) {
        return nullptr;
    }
    const OL_Contour_Set* set = scene.set_clip(contours_of(clip));
    if (is_circle(clip)) {
        // Tests that call the traversals directly skip the entry points, so the circle has to be
        // stored here, after the clip is set and before a circled walk runs. The expectation also
        // proves that the 64-point polygon passes as a circle.
        EXPECT_TRUE(scene.list().circular_complex_clip());
    }
    return set;
}

// Each entry of a drawn list with the clip mark added.
std::string with_clip(const std::string& drawn) {
    // Splitting at commas leaves a space at the front of each entry but the first, and it is
    // removed before the entry is joined again. An empty list stays empty, so rows that expect no
    // drawing can pass through here too. For example, "P2a C, P3a U" becomes "P2a C*, P3a U*".
    std::string out;
    std::stringstream in(drawn);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        if (entry.starts_with(" ")) {
            entry.erase(0, 1);
        }
        out += (out.empty() ? "" : ", ") + entry + "*";
    }
    return out;
}

// The drawn list without the entries of the named drawables.
std::string without(const std::string& drawn, const std::set<std::string>& names) {
    std::string out;
    std::stringstream in(drawn);
    std::string entry;
    while (std::getline(in, entry, ',')) {
        if (entry.starts_with(" ")) {
            entry.erase(0, 1);
        }
        // The name is the text before the first space, so the match works whatever marks follow
        // it: "P4a U*" is compared as "P4a".
        if (!names.contains(entry.substr(0, entry.find(' ')))) {
            out += (out.empty() ? "" : ", ") + entry;
        }
    }
    return out;
}

// Runs one traversal of `group` and checks that it finished, drew `expected`, set no selection
// key (the list has no selector outside its selection entry points) and left the rendition's
// complex clip as it found it.
void expect_walk(Scene& scene, Walk walk, const Group& group, const Bounds& a, const Bounds& b,
                 const std::string& expected) {
    SCOPED_TRACE(traits(walk).name);
    // Tests run several walks on one scene, so the calls of the previous walk must go before this
    // one is measured.
    scene.device().clear();
    const OL_Contour_Set* before = scene.list().rendition()->complex_clip();
    // An interruptible walk must answer true here because the callers of this helper attach no
    // interrupt callback.
    EXPECT_TRUE(run(walk, group, scene.list(), a, b));
    EXPECT_EQ(scene.drawn(), expected);
    EXPECT_EQ(scene.keys(), "");
    EXPECT_EQ(scene.list().rendition()->complex_clip(), before);
}

// The whole staircase in the order it was added, which is also the order in which the tree lists
// its groups.
const std::string kAllUnclipped = "P1a U, P1b U, P2a U, P2b U, P3a U, P3b U, P4a U, P4b U";
// What the closed tree draws against kA and kB. The client box kBox leads to the same list,
// because it too cuts B2 and holds G2, so the entry point tests share this string.
const std::string kBounded = "P2a C, P2b C, P3a U, P3b U, P4a U, P4b U";

// These four walks take no boxes and do not look at the complex clip. Called outside a selector
// scope, the selection forms draw the same as the others and set no keys, which is why the four
// can share one expected string.
constexpr Walk kUnboundedPlain[] = {Walk::unclipped, Walk::unclipped_interrupt,
                                    Walk::unclipped_selection, Walk::unclipped_selection_interrupt};
// The bounded counterparts, which skip, clip or draw unclipped by A and B alone and leave a
// complex clip set on every call.
constexpr Walk kBoundedPlain[] = {Walk::bounded, Walk::bounded_interrupt, Walk::bounded_selection,
                                  Walk::bounded_selection_interrupt};

// One tree, one clip and a set of walks that must all give the same drawn list against kA and kB.
struct WalkRow {
    const char* name;
    bool closed;
    Clip clip;
    std::vector<Walk> walks;
    std::string expected;
};

// Builds the table that two tests share: one checks the lists as they stand, the other removes
// declined dots from them. The table is built by a function because its rows hold vectors of
// walks.
std::vector<WalkRow> walk_rows() {
    const std::vector<Walk> unbounded(std::begin(kUnboundedPlain), std::end(kUnboundedPlain));
    const std::vector<Walk> bounded(std::begin(kBoundedPlain), std::end(kBoundedPlain));
    // The rows show that circled walks test only whether a box lies inside the circle. A group
    // outside it still draws, with the clip on. The exception is the open group in the bounded
    // form, which classifies the clip and can be skipped, as the row with the circle away from an
    // open tree expects.
    const std::vector<Walk> circled = {Walk::circled, Walk::circled_interrupt};
    const std::vector<Walk> circled_bounded = {Walk::circled_bounded,
                                               Walk::circled_bounded_interrupt};
    // Complex walks distinguish three cases: a group inside the clip draws with the clip taken off
    // for everything below it, a group outside is skipped, and a crossing group passes the
    // decision on to its children or, at the bottom, draws with the clip.
    const std::vector<Walk> complex = {Walk::complex, Walk::complex_interrupt};
    const std::vector<Walk> complex_bounded = {Walk::complex_bounded,
                                               Walk::complex_bounded_interrupt};
    // A row traced, with square_cutting_b4 covering 65 to 82: G1 (40 to 85) crosses, so its
    // children are tested. B2 (40 to 45) is outside and skipped, G2 (70 to 85) crosses, B3 (70 to
    // 75) is inside and loses the clip, and B4 (80 to 85) crosses and keeps it. In an open tree
    // the wide cells replace the tight boxes of G1, G2 and the last group, so more groups cross.
    return {
        // The closed tree.
        {"unbounded walks draw everything unclipped", true, Clip::none, unbounded, kAllUnclipped},
        {"bounded walks skip B1, clip B2 and draw G2 unclipped", true, Clip::none, bounded,
         kBounded},
        {"without a clip the complex walks draw as the plain ones", true, Clip::none, complex,
         kAllUnclipped},
        {"without a clip the bounded complex walks draw as the plain ones", true, Clip::none,
         complex_bounded, kBounded},
        {"unbounded plain walks leave a clip set", true, Clip::square_around_g2, unbounded,
         with_clip(kAllUnclipped)},
        {"bounded plain walks leave a clip set", true, Clip::square_around_g2, bounded,
         with_clip(kBounded)},
        {"circled: G2 inside the circle draws without the clip", true, Clip::circle_around_g2,
         circled, "P1a U*, P1b U*, P2a U*, P2b U*, P3a U, P3b U, P4a U, P4b U"},
        {"circled bounded: G2 inside A and the circle draws without the clip", true,
         Clip::circle_around_g2, circled_bounded, "P2a C*, P2b C*, P3a U, P3b U, P4a U, P4b U"},
        {"circled: only the bottom group B4 inside the circle draws without the clip", true,
         Clip::circle_around_b4, circled,
         "P1a U*, P1b U*, P2a U*, P2b U*, P3a U*, P3b U*, P4a U, P4b U"},
        {"circled bounded: only B4 draws without the clip", true, Clip::circle_around_b4,
         circled_bounded, "P2a C*, P2b C*, P3a U*, P3b U*, P4a U, P4b U"},
        {"circled: a circle away from everything still skips nothing", true, Clip::circle_away,
         circled, with_clip(kAllUnclipped)},
        {"circled bounded: a circle away from everything still skips nothing", true,
         Clip::circle_away, circled_bounded, with_clip(kBounded)},
        {"complex: G2 inside draws without the clip, B1 and B2 outside are skipped", true,
         Clip::square_around_g2, complex, "P3a U, P3b U, P4a U, P4b U"},
        {"complex bounded: G2 inside A and the clip", true, Clip::square_around_g2, complex_bounded,
         "P3a U, P3b U, P4a U, P4b U"},
        {"complex: G1 inside the clip draws everything in it without the clip", true,
         Clip::square_around_g1, complex, "P2a U, P2b U, P3a U, P3b U, P4a U, P4b U"},
        {"complex bounded: G1 inside the clip but only overlapping B draws bounded without it",
         true, Clip::square_around_g1, complex_bounded, kBounded},
        {"complex: B3 inside draws without the clip, B4 crossing with it", true,
         Clip::square_cutting_b4, complex, "P3a U, P3b U, P4a U*, P4b U*"},
        {"complex bounded: B3 inside, B4 crossing", true, Clip::square_cutting_b4, complex_bounded,
         "P3a U, P3b U, P4a U*, P4b U*"},
        {"complex: only B2 inside the clip", true, Clip::square_around_b2, complex, "P2a U, P2b U"},
        {"complex bounded: B2 overlapping B and inside the clip draws clipped without it", true,
         Clip::square_around_b2, complex_bounded, "P2a C, P2b C"},
        {"complex: only B2, crossing the clip", true, Clip::square_cutting_b2, complex,
         "P2a U*, P2b U*"},
        {"complex bounded: B2 overlapping B and crossing the clip draws clipped with it", true,
         Clip::square_cutting_b2, complex_bounded, "P2a C*, P2b C*"},

        // The open tree: the root, G1 and G2 keep their cells, the last group is open.
        {"open tree: unbounded walks draw everything unclipped", false, Clip::none, unbounded,
         kAllUnclipped},
        {"open tree: the open group's cell is not inside A, so it draws clipped", false, Clip::none,
         bounded, "P2a C, P2b C, P3a U, P3b U, P4a C, P4b C"},
        {"open tree: circled, only B3 inside the circle", false, Clip::circle_around_g2, circled,
         "P1a U*, P1b U*, P2a U*, P2b U*, P3a U, P3b U, P4a U*, P4b U*"},
        {"open tree: circled bounded, the open group crosses the clip", false,
         Clip::circle_around_g2, circled_bounded, "P2a C*, P2b C*, P3a U, P3b U, P4a C*, P4b C*"},
        {"open tree: circled bounded, the open group classifies a clip away from it as outside",
         false, Clip::circle_away, circled_bounded, "P2a C*, P2b C*, P3a U*, P3b U*"},
        {"open tree: circled, a circle away from everything skips nothing", false,
         Clip::circle_away, circled, with_clip(kAllUnclipped)},
        {"open tree: complex, the open group's cell crosses the clip", false,
         Clip::square_around_g2, complex, "P3a U, P3b U, P4a U*, P4b U*"},
        {"open tree: complex bounded, the open group inside a huge clip draws clipped without it",
         false, Clip::huge_square, complex_bounded, "P2a C, P2b C, P3a U, P3b U, P4a C, P4b C"},
        {"open tree: complex bounded, B3 outside the clip, the open group's cell around it", false,
         Clip::square_around_b2, complex_bounded, "P2a C, P2b C, P4a C*, P4b C*"},
    };
}

// The expected strings in this file depend on this exact tree. When this test fails along with
// others, the tree is the place to start, because the tables then describe groups that do not
// exist.
TEST(TraversalScene, TheStaircaseHasTheShapeTheTablesAssume) {
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        Scene scene({.closed = closed});
        EXPECT_EQ(scene.shape_problems(), "");
        EXPECT_TRUE(tree_is_sound(scene.list()));
    }
}

TEST(Traversals, EachWalkOfTheRootDrawsWhatItsGroupsDecide) {
    for (const WalkRow& row : walk_rows()) {
        SCOPED_TRACE(row.name);
        Scene scene({.closed = row.closed});
        ASSERT_EQ(scene.shape_problems(), "");
        apply(scene, row.clip);
        // All the walks of a row share one scene, so each starts with the clip the previous one
        // left. expect_walk checks that it was put back, which keeps the later walks meaningful.
        for (Walk walk : row.walks) {
            expect_walk(scene, walk, *scene.root, kA, kB, row.expected);
        }
    }
}

TEST(Traversals, NoWalkDrawsADrawableWhoseInfoDeclines) {
    // One dot from each of the three lower bottom groups, and in each case its partner still
    // draws, so declining one drawable must not end the rest of its group. kBounded, for instance,
    // becomes "P2b C, P3a U, P4b U".
    const std::set<std::string> declined = {"P2a", "P3b", "P4a"};
    for (const WalkRow& row : walk_rows()) {
        SCOPED_TRACE(row.name);
        Scene scene({.closed = row.closed});
        ASSERT_EQ(scene.shape_problems(), "");
        for (const std::string& name : declined) {
            scene.decline(name);
        }
        // These two have an info that agrees to draw, so they must stay in the list just like P1b,
        // which has no info at all.
        scene.accept("P1a");
        scene.accept("P3a");
        apply(scene, row.clip);
        for (Walk walk : row.walks) {
            expect_walk(scene, walk, *scene.root, kA, kB, without(row.expected, declined));
        }
    }
}

TEST(Traversals, AHiddenGroupDrawsLikeAVisibleOne) {
    Scene scene;
    ASSERT_EQ(scene.shape_problems(), "");
    // Covers an interior group that is drawn through A and a bottom group that is drawn clipped,
    // so both paths of a bounded walk meet a hidden group.
    scene.g2->hide();
    scene.b2->hide();
    for (Walk walk : kBoundedPlain) {
        expect_walk(scene, walk, *scene.root, kA, kB, kBounded);
    }
}

// Where a group lies against A and B, for a group with box g.
struct Placement {
    const char* name;
    Bounds a;
    Bounds b;
};

// Worked for B3, (700,700)-(750,750): with A equal to the box it draws unclipped. With A starting
// at 701 it is no longer inside and draws clipped. With B starting at 750 they share only an edge
// or a corner, which still counts as overlap, and with B starting at 751 nothing is drawn. The
// order must match the expected lists of ClassRow.
std::vector<Placement> placements_around(const Bounds& g) {
    // Begins 50 units to the right of the group, so the group is never inside it and only B
    // decides. Up to 100 units are added to the box's edges here, so a group whose box reaches the
    // 32-bit limit, such as the root of an open tree, cannot be used.
    const Bounds beside_a{g.max.x + 50, g.min.y, g.max.x + 100, g.max.y};
    return {
        {"its box equals A", g, {g.min.x - 100, g.min.y - 100, g.max.x + 100, g.max.y + 100}},
        {"its box is one unit wider than A",
         {g.min.x + 1, g.min.y, g.max.x, g.max.y},
         {g.min.x - 100, g.min.y - 100, g.max.x + 100, g.max.y + 100}},
        {"it touches B along its right edge", beside_a, {g.max.x, g.min.y, g.max.x + 100, g.max.y}},
        {"it touches B at its top right corner",
         {g.max.x + 50, g.max.y + 50, g.max.x + 100, g.max.y + 100},
         {g.max.x, g.max.y, g.max.x + 100, g.max.y + 100}},
        {"B begins one unit beyond it", beside_a, {g.max.x + 1, g.min.y, g.max.x + 100, g.max.y}},
    };
}

struct ClassRow {
    const char* name;
    bool closed;
    // A pointer to member rather than a group, because the table is written before the scene that
    // owns the groups has been built.
    Group* Scene::*group;
    // What the plain bounded walks draw in each placement, in the order of placements_around.
    std::vector<std::string> expected;
    // What the unclipped walks draw.
    std::string everything;
};

TEST(Traversals, EachGroupClassDecidesByItsBoxAgainstAAndB) {
    // G2 shows decisions made below the group itself. With A starting at 701, G2 is not inside, so
    // its children are asked: B3 begins at 700 and draws clipped, while B4 lies inside and draws
    // unclipped. With B starting at 850, B3 ends at 750 and is skipped, and only B4 touches B.
    const ClassRow rows[] = {
        {"closed bottom group B3",
         true,
         &Scene::b3,
         {"P3a U, P3b U", "P3a C, P3b C", "P3a C, P3b C", "P3a C, P3b C", ""},
         "P3a U, P3b U"},
        {"interior group G2",
         true,
         &Scene::g2,
         {"P3a U, P3b U, P4a U, P4b U", "P3a C, P3b C, P4a U, P4b U", "P4a C, P4b C",
          "P4a C, P4b C", ""},
         "P3a U, P3b U, P4a U, P4b U"},
        {"open group",
         false,
         &Scene::last,
         {"P4a U, P4b U", "P4a C, P4b C", "P4a C, P4b C", "P4a C, P4b C", ""},
         "P4a U, P4b U"},
    };
    for (const ClassRow& row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene({.closed = row.closed});
        ASSERT_EQ(scene.shape_problems(), "");
        const Group& group = *(scene.*row.group);
        const std::vector<Placement> placements = placements_around(group.bounds);
        // The two lists are matched by index below, so a placement without an expected list must
        // stop the test before that loop.
        ASSERT_EQ(placements.size(), row.expected.size());

        for (std::size_t i = 0; i < placements.size(); ++i) {
            SCOPED_TRACE(placements[i].name);
            for (Walk walk : kBoundedPlain) {
                expect_walk(scene, walk, group, placements[i].a, placements[i].b, row.expected[i]);
            }
        }
        for (Walk walk : kUnboundedPlain) {
            expect_walk(scene, walk, group, kA, kB, row.everything);
        }

        // A clip that crosses every group involved: the circled and complex walks decide as
        // the plain ones and draw with the clip set.
        const OL_Contour_Set* clip = apply(scene, Clip::circle_across_b3_b4);
        // From here on the scene keeps its clip, which is why the plain walks had to run first.
        // Were the clip missing, the walks below would draw without the mark.
        ASSERT_EQ(scene.list().rendition()->complex_clip(), clip);
        for (std::size_t i = 0; i < placements.size(); ++i) {
            SCOPED_TRACE(placements[i].name);
            for (Walk walk : {Walk::circled_bounded, Walk::circled_bounded_interrupt,
                              Walk::complex_bounded, Walk::complex_bounded_interrupt}) {
                expect_walk(scene, walk, group, placements[i].a, placements[i].b,
                            with_clip(row.expected[i]));
            }
        }
        for (Walk walk :
             {Walk::circled, Walk::circled_interrupt, Walk::complex, Walk::complex_interrupt}) {
            expect_walk(scene, walk, group, kA, kB, with_clip(row.everything));
        }
    }
}

TEST(Traversals, BottomGroupsInsideOrOutsideTheClipDrawWithoutItOrNotAtAll) {
    Scene scene;
    ASSERT_EQ(scene.shape_problems(), "");
    const OL_Contour_Set* clip = apply(scene, Clip::square_cutting_b4);
    // B3 lies inside the clip, B2 outside it, B4 across it.
    expect_walk(scene, Walk::complex, *scene.b3, kA, kB, "P3a U, P3b U");
    // Called without boxes, so the empty result can come only from the clip.
    expect_walk(scene, Walk::complex, *scene.b2, kA, kB, "");
    expect_walk(scene, Walk::complex, *scene.last, kA, kB, "P4a U*, P4b U*");
    expect_walk(scene, Walk::complex_interrupt, *scene.b3, kA, kB, "P3a U, P3b U");
    expect_walk(scene, Walk::complex_interrupt, *scene.b2, kA, kB, "");
    // Overlapping B only: inside the clip draws clipped without it, outside nothing.
    const Bounds b3_beside_a{800, 700, 900, 800};
    // B3 ends at x = 750. It lies outside A, which starts at 800, and meets B only in its right
    // edge, which is enough to draw it clipped.
    const Bounds b3_touching_b{750, 700, 900, 800};
    expect_walk(scene, Walk::complex_bounded, *scene.b3, b3_beside_a, b3_touching_b,
                "P3a C, P3b C");
    // B2 overlaps kB and would draw clipped without a complex clip, so its absence here is the
    // clip's doing.
    expect_walk(scene, Walk::complex_bounded, *scene.b2, kA, kB, "");
    EXPECT_EQ(scene.list().rendition()->complex_clip(), clip);
}

TEST(Traversals, DrawComplexOfAGroupWhollyOutsideDrawsNothingAndWhollyInsideDrawsWithoutTheClip) {
    Scene scene;
    ASSERT_EQ(scene.shape_problems(), "");
    const OL_Contour_Set* clip = apply(scene, Clip::square_around_g2);
    // B1 is at 10 to 15 on the device, well short of the square that begins at 60. G2, at 70 to
    // 85, lies wholly within it.
    expect_walk(scene, Walk::complex, *scene.b1, kA, kB, "");
    expect_walk(scene, Walk::complex, *scene.g2, kA, kB, "P3a U, P3b U, P4a U, P4b U");
    EXPECT_EQ(scene.list().rendition()->complex_clip(), clip);
    // The comparison above would also hold for two null pointers, so this makes sure that a clip
    // really was set.
    EXPECT_TRUE(scene.list().rendition()->complex_clip() != nullptr);
}

TEST(Traversals, AnEmptyOpenGroupDrawsNothingAndItsInterruptibleFormsFinish) {
    for (Clip clip : {Clip::none, Clip::circle_around_g2, Clip::square_around_g2}) {
        // Declared before the list, as in Scene, so that the heap and the device are still there
        // when the list is destroyed.
        OlvaneHeap heap;
        record::RecordingDevice device({.selector = true});
        DisplayListSetup setup;
        setup.world_bounds = {0, 0, 1000, 1000};
        setup.screen_bounds = {0, 0, 100, 100};
        setup.draw_context = device.context();
        setup.heap = &heap;
        DisplayList list(setup);
        // With no dots added, the root itself is the open group, so each walk below runs directly
        // on that class instead of reaching it through interior groups.
        ASSERT_TRUE(list.root_group()->is_open());
        OL_Ref<OL_Contour_Set> set =
            OL_Ref<OL_Contour_Set>::adopt(OL_Contour_Set::create(contours_of(clip)));
        if (clip != Clip::none) {
            list.rendition()->set_complex_clip(set.get(), true);
            // The answer is not checked because the loop also passes a square, which need not be a
            // circle. Whatever the list stores, no walk may draw anything.
            list.circular_complex_clip();
        }
        // Runs all sixteen walks whatever the clip is, including circled ones with a square or
        // with no clip, since an empty group has to draw nothing in each combination.
        for (const WalkTraits& walk : kWalks) {
            SCOPED_TRACE(walk.name);
            EXPECT_TRUE(run(walk.walk, *list.root_group(), list, kA, kB));
            EXPECT_EQ(device.call_count(), 0u);
        }
        list.draw();
        list.draw(kA);
        list.draw_selection();
        EXPECT_EQ(device.call_count(), 0u);
        EXPECT_TRUE(device.selection_keys().empty());
    }
}

// --- Entry points --------------------------------------------------------------------------

struct EntryRow {
    const char* name;
    bool device_clips;
    Clip clip;
    bool whole_view;  // draw() rather than draw(kBox)
    std::string expected;
};

// A client box: A = B = the box itself, which lies inside the world. G1 only overlaps it, so B2
// draws clipped and G2 unclipped.
constexpr Bounds kBox{420, 420, 900, 900};

// Each row tells from the drawn list which traversal was chosen: a missing mark on G2 points to a
// walk that removes the clip inside it, missing B1 and B2 to one that skips groups outside, and
// marks on all entries to a bounded walk that leaves clipping to the device.
TEST(DrawEntry, PicksTheTraversalFromTheClipAndTheDevice) {
    const EntryRow rows[] = {
        {"no clip: bounded, the whole view inside the world", false, Clip::none, true,
         kAllUnclipped},
        {"a circle: circled, G2 inside it without the clip", false, Clip::circle_around_g2, true,
         "P1a U*, P1b U*, P2a U*, P2b U*, P3a U, P3b U, P4a U, P4b U"},
        {"a square: complex, groups outside skipped", false, Clip::square_around_g2, true,
         "P3a U, P3b U, P4a U, P4b U"},
        {"a clip without points: complex, everything with the clip", false, Clip::no_points, true,
         with_clip(kAllUnclipped)},
        {"a device that clips: bounded with a square", true, Clip::square_around_g2, true,
         with_clip(kAllUnclipped)},
        {"a device that clips: bounded with a circle", true, Clip::circle_around_g2, true,
         with_clip(kAllUnclipped)},
        {"box, no clip: bounded", false, Clip::none, false, kBounded},
        {"box, a circle: circled bounded", false, Clip::circle_around_g2, false,
         "P2a C*, P2b C*, P3a U, P3b U, P4a U, P4b U"},
        {"box, a square: complex bounded", false, Clip::square_around_g2, false,
         "P3a U, P3b U, P4a U, P4b U"},
        {"box, a device that clips", true, Clip::square_around_g2, false, with_clip(kBounded)},
    };
    for (const EntryRow& row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene({.closed = true, .device_clips = row.device_clips});
        ASSERT_EQ(scene.shape_problems(), "");
        // Makes sure that the option reached the list through the device. Otherwise the rows with
        // a clipping device would be testing the other path.
        ASSERT_EQ(scene.list().supports_complex_clip(), row.device_clips);
        // Uses set_clip and not apply, so the circle has not been stored beforehand and the entry
        // point has to recognise it by itself.
        const OL_Contour_Set* clip =
            row.clip == Clip::none ? nullptr : scene.set_clip(contours_of(row.clip));
        if (row.whole_view) {
            scene.list().draw();
        } else {
            scene.list().draw(kBox);
        }
        EXPECT_EQ(scene.drawn(), row.expected);
        EXPECT_EQ(scene.list().rendition()->complex_clip(), clip);
    }
}

TEST(DrawEntry, TheUnclippedBoxIsTheClientBoxWithinTheWorld) {
    // B2 lies outside the world but inside the client box: it overlaps only B and draws clipped.
    OlvaneHeap heap;
    record::RecordingDevice device({.selector = true});
    DisplayListSetup setup;
    setup.world_bounds = {0, 0, 1000, 1000};
    // The screen is as large as the world, so the x of a recorded point is the dot's own world
    // coordinate and can be listed directly.
    setup.screen_bounds = {0, 0, 1000, 1000};
    setup.draw_context = device.context();
    setup.heap = &heap;
    setup.split_threshold = 2;
    DisplayList list(setup);
    // Three pairs at a threshold of 2 give three bottom groups. The pair outside the world is
    // added between the others, so the drawn list has to change to clipped and back again.
    for (Coord c : {500, 550, 1100, 1150, 600, 650}) {
        add_dot(list, c, c);
    }
    list.root_group()->close();
    ASSERT_TRUE(tree_is_sound(list));

    // B is the box itself, up to 2000, while A ends at the world's edge, 1000. The groups at 500
    // to 550 and 600 to 650 lie inside A and draw unclipped; the one at 1100 to 1150 overlaps only
    // B and draws clipped.
    list.draw({0, 0, 2000, 2000});
    std::vector<std::pair<Coord, bool>> drawn;
    for (const record::RecordedCall& call : device.calls()) {
        drawn.emplace_back(call.points[0].x, call.clipped);
    }
    const std::vector<std::pair<Coord, bool>> expected = {{500, false}, {550, false}, {1100, true},
                                                          {1150, true}, {600, false}, {650, false}};
    EXPECT_EQ(drawn, expected);
}

// The four selection entry points: whole view or box, plain or interruptible.
enum class SelectionEntry { view, box, view_interrupt, box_interrupt };

struct SelectionEntryRow {
    const char* name;
    SelectionEntry entry;
    std::string drawn;
};

// The drawn lists are those of plain drawing, because selection should visit the same dots in the
// same order. The box rows are drawn with kBox.
const SelectionEntryRow kSelectionEntries[] = {
    {"whole view", SelectionEntry::view, kAllUnclipped},
    {"box", SelectionEntry::box, kBounded},
    {"whole view, interruptible", SelectionEntry::view_interrupt, kAllUnclipped},
    {"box, interruptible", SelectionEntry::box_interrupt, kBounded},
};

// True when the drawing finished.
bool draw_selection(DisplayList& list, SelectionEntry entry) {
    switch (entry) {
        case SelectionEntry::view:
            list.draw_selection();
            return true;
        case SelectionEntry::box:
            list.draw_selection(kBox);
            return true;
        case SelectionEntry::view_interrupt:
            return list.draw_selection_interrupt();
        case SelectionEntry::box_interrupt:
            // Leaves the switch for the return below it, so that the function ends in a return
            // statement for whatever value it is given.
            break;
    }
    return list.draw_selection_interrupt(kBox);
}

TEST(DrawEntry, SelectionKeysEachDrawableBeforeItDraws) {
    for (const SelectionEntryRow& row : kSelectionEntries) {
        SCOPED_TRACE(row.name);
        Scene scene;
        ASSERT_EQ(scene.shape_problems(), "");
        scene.decline("P3b");
        EXPECT_TRUE(draw_selection(scene.list(), row.entry));
        EXPECT_EQ(scene.drawn(), without(row.drawn, {"P3b"}));
        // Equal strings mean one key for each drawn dot, in the same order. The declined P3b must
        // therefore leave no key behind either.
        EXPECT_EQ(scene.keys(), scene.drawn_names());
        EXPECT_EQ(scene.list().selector(), nullptr);
    }
}

// A client runs the root's selection traversals itself within a selector scope: every drawable
// is keyed, and the selector goes when the scope does.
TEST(DrawEntry, ASelectorScopeKeysTheRootsOwnSelectionTraversals) {
    for (Walk walk : {Walk::unclipped_selection, Walk::bounded_selection,
                      Walk::unclipped_selection_interrupt, Walk::bounded_selection_interrupt}) {
        Scene scene;
        ASSERT_EQ(scene.shape_problems(), "");
        {
            // The inner braces end the scope before the checks, so the last expectation sees the
            // list after the selector has been taken away again. The walk has to run inside them,
            // since without a selector it would set no keys.
            DisplayList::SelectorScope scope(scene.list());
            ASSERT_TRUE(scope.active());
            EXPECT_NE(scene.list().selector(), nullptr);
            EXPECT_TRUE(run(walk, *scene.root, scene.list(), kA, kB));
        }
        // Rules out that the comparison of keys and names succeeds merely because both are empty.
        EXPECT_NE(scene.drawn(), "");
        EXPECT_EQ(scene.keys(), scene.drawn_names());
        EXPECT_EQ(scene.list().selector(), nullptr);
    }
}

TEST(DrawEntry, ASelectorScopeOnADeviceThatIsNoSelectorSetsNothing) {
    Scene scene;
    scene.device().set_selector(false);
    DisplayList::SelectorScope scope(scene.list());
    EXPECT_FALSE(scope.active());
    EXPECT_EQ(scene.list().selector(), nullptr);
    // Without a selector there is nothing to draw, and the call reports that as finished, not as
    // interrupted. A caller cannot tell from the answer alone that no key was set.
    EXPECT_TRUE(scene.list().draw_selection_interrupt());
    EXPECT_EQ(scene.device().call_count(), 0u);
}

TEST(DrawEntry, SelectionKeepsTheComplexClip) {
    Scene scene;
    ASSERT_EQ(scene.shape_problems(), "");
    // The circle holds G2, so a circled walk would draw G2 without the clip. The expected list has
    // the mark on every entry, which shows that selection used a plain bounded walk.
    const OL_Contour_Set* clip = scene.set_clip(contours_of(Clip::circle_around_g2));
    scene.list().draw_selection(kBox);
    EXPECT_EQ(scene.drawn(), with_clip(kBounded));
    EXPECT_EQ(scene.keys(), scene.drawn_names());
    EXPECT_EQ(scene.list().rendition()->complex_clip(), clip);
}

TEST(DrawEntry, SelectionDrawsNothingWithoutTheSelectorOption) {
    Scene scene;
    ASSERT_EQ(scene.shape_problems(), "");
    // Switched off after the list was built, so the list must ask the device when a selection
    // starts and not only when it is constructed.
    scene.device().set_selector(false);
    scene.list().draw_selection();
    scene.list().draw_selection(kBox);
    EXPECT_EQ(scene.device().call_count(), 0u);
    EXPECT_EQ(scene.keys(), "");
    EXPECT_EQ(scene.list().selector(), nullptr);
    // Plain drawing does not need the option.
    scene.list().draw();
    EXPECT_EQ(scene.drawn(), kAllUnclipped);
}

// --- Interruption --------------------------------------------------------------------------

// Sets how many interrupt checks pass between two consultations of each callback, for one test.
class InterruptEvery {
public:
    // The two counts are static members shared by all lists in the process. The constructor saves
    // both before changing them, and the destructor puts them back, so an object of this class has
    // to live as long as the walks it is meant to affect.
    explicit InterruptEvery(int count)
        : m_plain(DisplayList::m_cInterruptCount), m_selection(DisplayList::m_cSelInterruptCount) {
        DisplayList::m_cInterruptCount = count;
        DisplayList::m_cSelInterruptCount = count;
    }
    ~InterruptEvery() {
        DisplayList::m_cInterruptCount = m_plain;
        DisplayList::m_cSelInterruptCount = m_selection;
    }
    // A copy would restore the counts in its own destructor as well, possibly while the first
    // object is still meant to hold them.
    InterruptEvery(const InterruptEvery&) = delete;
    InterruptEvery& operator=(const InterruptEvery&) = delete;

private:
    int m_plain;
    int m_selection;
};

// An interrupt callback that lets the drawing go on a given number of times, then stops it.
struct Stopper {
    // The default is far more than a walk in these tests consults, so a Stopper without a limit
    // only counts.
    int go_on = 1 << 30;
    // Counts every consultation, including the one that is refused, and goes on counting across
    // walks when one Stopper serves several of them.
    int consulted = 0;

    // A static function that gets its object back through the pointer handed over in attach. The
    // old count is compared before it is raised: with go_on = 2 the first two calls answer true,
    // and the third sees 2 < 2 and answers false.
    static bool answer(void* self) {
        Stopper& stopper = *static_cast<Stopper*>(self);
        return stopper.consulted++ < stopper.go_on;
    }
    // The list keeps a pointer to this object, so the Stopper must stay where it is while the list
    // draws. Both callbacks share one counter, so a test need not know which of them a walk
    // consults.
    void attach(DisplayList& list) {
        list.set_interrupt_callback(&Stopper::answer, this);
        list.set_selection_interrupt_callback(&Stopper::answer, this);
    }
};

struct InterruptRow {
    const char* name;
    bool closed;
    Walk walk;
    Clip clip;
    // Holds only for a count of 1, where no check passes without a consultation, and for a
    // callback that never refuses.
    int checks;  // with a check count of 1: the callback's consultations in a full walk
};

// Worked counts: the closed bounded walk checks root, G1 and G2 once each and the two drawables of
// B2, making 5; in the open tree the drawables of B2, B3 and the last group are checked, 3 + 6 =
// 9. Bounded selection checks whole groups, all 7 in the open tree, but only 5 in the closed one,
// where G2 inside A spares B3 and B4. With the clip taken off at G1, a complex bounded walk goes
// on with the plain bounded checks, hence 5 and not 3.
const InterruptRow kInterruptRows[] = {
    {"unclipped: one check per interior group", true, Walk::unclipped_interrupt, Clip::none, 3},
    {"bounded: the interior groups and each drawable of B2", true, Walk::bounded_interrupt,
     Clip::none, 5},
    {"circled: one check per interior group", true, Walk::circled_interrupt, Clip::circle_around_g2,
     3},
    {"circled, G1 inside the circle: G2 checked with the clip off", true, Walk::circled_interrupt,
     Clip::circle_around_g1, 3},
    {"complex: one check per interior group", true, Walk::complex_interrupt, Clip::square_around_g2,
     3},
    {"complex, G1 inside the clip: G2 checked with the clip off", true, Walk::complex_interrupt,
     Clip::square_around_g1, 3},
    {"circled bounded: G2 inside A checked once", true, Walk::circled_bounded_interrupt,
     Clip::circle_around_g2, 3},
    {"complex bounded: G2 inside A checked once", true, Walk::complex_bounded_interrupt,
     Clip::square_around_g2, 3},
    {"complex bounded, G1 inside the clip: B2's drawables checked with the clip off", true,
     Walk::complex_bounded_interrupt, Clip::square_around_g1, 5},
    {"unclipped selection: one check per interior group", true, Walk::unclipped_selection_interrupt,
     Clip::none, 3},
    {"bounded selection: every group the walk enters, bottom groups once", true,
     Walk::bounded_selection_interrupt, Clip::none, 5},
    {"open tree, unclipped: the open group does not check", false, Walk::unclipped_interrupt,
     Clip::none, 3},
    {"open tree, bounded: every drawable of B2, B3 and the open group", false,
     Walk::bounded_interrupt, Clip::none, 9},
    {"open tree, circled bounded", false, Walk::circled_bounded_interrupt, Clip::circle_around_g2,
     3},
    {"open tree, complex bounded", false, Walk::complex_bounded_interrupt, Clip::square_around_g1,
     3},
    {"open tree, bounded selection: the open group checks once", false,
     Walk::bounded_selection_interrupt, Clip::none, 7},
};

TEST(Interrupts, EachInterruptibleWalkChecksWhereItsGroupsSay) {
    InterruptEvery every(1);
    for (const InterruptRow& row : kInterruptRows) {
        SCOPED_TRACE(row.name);
        Scene scene({.closed = row.closed});
        ASSERT_EQ(scene.shape_problems(), "");
        apply(scene, row.clip);
        // Keeps its default limit and so never refuses, which lets the walk reach its end and the
        // count cover all of it.
        Stopper stopper;
        stopper.attach(scene.list());
        EXPECT_TRUE(run(row.walk, *scene.root, scene.list(), kA, kB));
        EXPECT_EQ(stopper.consulted, row.checks);
    }
}

TEST(Interrupts, InterruptedSelectionEntryPointsAnswerFalseAndLetTheSelectorGo) {
    InterruptEvery every(1);
    for (const SelectionEntryRow& row : kSelectionEntries) {
        // The plain entry points have no interruptible form of answer, so only the other two are
        // tested.
        if (row.entry == SelectionEntry::view || row.entry == SelectionEntry::box) {
            continue;
        }
        // With 0 the very first check stops the walk before anything has drawn; with 2 it stops at
        // the third check, part of the way through.
        for (int go_on : {0, 2}) {
            SCOPED_TRACE(std::string(row.name) + ", stopped after " + std::to_string(go_on));
            Scene scene;
            ASSERT_EQ(scene.shape_problems(), "");
            Stopper stopper{.go_on = go_on};
            stopper.attach(scene.list());
            EXPECT_FALSE(draw_selection(scene.list(), row.entry));
            EXPECT_NE(scene.drawn(), row.drawn);
            if (go_on == 0) {
                EXPECT_EQ(scene.drawn(), "");
            }
            // A key is set only for a drawable that then draws, even when the walk is cut short,
            // so the two lists still match.
            EXPECT_EQ(scene.keys(), scene.drawn_names());
            EXPECT_EQ(scene.list().selector(), nullptr);
        }
    }
}

TEST(Interrupts, ADrawableWhoseInfoDeclinesStillCostsACheck) {
    InterruptEvery every(1);
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        Scene scene({.closed = closed});
        ASSERT_EQ(scene.shape_problems(), "");
        scene.decline("P2b");
        scene.decline("P4a");
        Stopper stopper;
        stopper.attach(scene.list());
        EXPECT_TRUE(run(Walk::bounded_interrupt, *scene.root, scene.list(), kA, kB));
        // The same counts as the bounded rows of kInterruptRows, where nothing declines. In the
        // closed tree P4a is not checked by itself, because G2 lies inside A.
        EXPECT_EQ(stopper.consulted, closed ? 5 : 9);
        EXPECT_EQ(scene.drawn(), without(closed ? kBounded
                                                : "P2a C, P2b C, P3a U, P3b U, "
                                                  "P4a C, P4b C",
                                         {"P2b", "P4a"}));
    }
}

TEST(Interrupts, StoppedAtOnceEveryInterruptibleWalkOfARootGroupDrawsNothing) {
    InterruptEvery every(1);
    for (bool closed : {true, false}) {
        for (Clip clip : {Clip::none, Clip::circle_around_g2, Clip::square_around_g1}) {
            Scene scene({.closed = closed});
            ASSERT_EQ(scene.shape_problems(), "");
            // The root has to be an interior group, since those check before they draw anything
            // below them. A root that is still an open group would not check in most of these
            // walks.
            ASSERT_EQ(scene.root->group_class(), GroupClass::interior);
            const OL_Contour_Set* set = apply(scene, clip);
            // One Stopper serves all the walks of the scene. Its count keeps rising, but with a
            // limit of 0 it refuses every time, so the walks do not affect each other.
            Stopper stopper{.go_on = 0};
            stopper.attach(scene.list());
            for (const WalkTraits& walk : kWalks) {
                if (!walk.interruptible) {
                    continue;
                }
                SCOPED_TRACE(walk.name);
                EXPECT_FALSE(run(walk.walk, *scene.root, scene.list(), kA, kB));
                EXPECT_EQ(scene.device().call_count(), 0u);
                // The walk answers false on its way out, and even then the clip must be the one
                // that was set before it.
                EXPECT_EQ(scene.list().rendition()->complex_clip(), set);
            }
        }
    }
}

TEST(Interrupts, StoppedMidwayAWalkHasDrawnAPrefixAndPutTheClipBack) {
    InterruptEvery every(1);
    for (const InterruptRow& row : kInterruptRows) {
        SCOPED_TRACE(row.name);
        // The complete list comes from a scene of its own that has no callback, so nothing can
        // stop that walk.
        std::string full;
        {
            Scene scene({.closed = row.closed});
            apply(scene, row.clip);
            run(row.walk, *scene.root, scene.list(), kA, kB);
            full = scene.drawn();
        }
        // Runs up to and including row.checks, so the last round answers yes to every check and
        // must finish. For a row with 5 checks, a limit of 4 stops at the fifth check and a limit
        // of 5 lets the walk end.
        for (int go_on = 0; go_on <= row.checks; ++go_on) {
            SCOPED_TRACE("the callback lets it go on " + std::to_string(go_on) + " times");
            Scene scene({.closed = row.closed});
            ASSERT_EQ(scene.shape_problems(), "");
            const OL_Contour_Set* clip = apply(scene, row.clip);
            Stopper stopper{.go_on = go_on};
            stopper.attach(scene.list());
            const bool finished = run(row.walk, *scene.root, scene.list(), kA, kB);
            EXPECT_EQ(finished, go_on == row.checks);
            const std::string drawn = scene.drawn();
            // Since the lists are in drawing order, a prefix means that the stopped walk drew the
            // same dots with the same marks as the full one and then simply ended. An empty list
            // counts as a prefix too.
            EXPECT_TRUE(full.starts_with(drawn)) << drawn << " is not a prefix of " << full;
            if (finished) {
                EXPECT_EQ(drawn, full);
            }
            // Some rows are stopped while a group inside the clip is being drawn with the clip
            // off. This is where a walk that returned early without restoring it would be noticed.
            EXPECT_EQ(scene.list().rendition()->complex_clip(), clip);
        }
    }
}

TEST(Interrupts, AnEmptyOpenGroupChecksOnlyInItsBoundedSelectionWalk) {
    InterruptEvery every(1);
    record::RecordingDevice device({.selector = true});
    DisplayListSetup setup;
    setup.draw_context = device.context();
    DisplayList list(setup);
    // With a limit of 0, a walk finishes only if it never checks, so the answer of each walk tells
    // whether it consulted the callback.
    Stopper stopper{.go_on = 0};
    stopper.attach(list);
    for (const WalkTraits& walk : kWalks) {
        SCOPED_TRACE(walk.name);
        const bool finished = run(walk.walk, *list.root_group(), list, kA, kB);
        EXPECT_EQ(finished, walk.walk != Walk::bounded_selection_interrupt);
    }
    // One consultation in all sixteen walks: the bounded selection walk makes it even though the
    // group holds nothing, and the others make none.
    EXPECT_EQ(stopper.consulted, 1);
    EXPECT_EQ(device.call_count(), 0u);
}

// --- Culling against a brute-force answer --------------------------------------------------

// A list drawn at device = world, so that every recorded point names its dot.
class Culling : public RecordFixture {
protected:
    // World and screen have the same bounds, so device coordinates equal world coordinates. The
    // fields of setup are changed before the first call of list(), here and in the tests, so the
    // list is made with them.
    Culling() {
        setup.world_bounds = {0, 0, 1000, 1000};
        setup.screen_bounds = {0, 0, 1000, 1000};
    }

    // Dots are remembered by position, so no two may be added at the same point; the second would
    // replace the first in the map and confuse the comparison.
    void add(Coord x, Coord y) {
        Dot* dot = make_dot(x, y);
        ASSERT_NE(list().add(dot, point_box(x, y)), nullptr);
        m_dots[{x, y}] = dot;
    }

    // Every bottom group with whether it or an ancestor lies inside `a`.
    void bottom_groups(const Group* group, const Bounds& a, bool inside,
                       std::vector<std::pair<const Group*, bool>>& out) const {
        // Once a group lies inside a, everything below it counts as inside, which is how a bounded
        // walk hands a whole subtree over to unclipped drawing. The recursion ends at groups that
        // hold drawables.
        inside = inside || group->bounds.inside(a);
        if (group->contains_drawables()) {
            out.emplace_back(group, inside);
            return;
        }
        for (const Group* child : children_of(group)) {
            bottom_groups(child, a, inside, out);
        }
    }

    // Draws the client box and compares with a scan of every bottom group and every dot:
    // exactly the dots of the bottom groups whose box overlaps the box are drawn, once each,
    // unclipped when the group or an ancestor lies inside the box within the world; this takes
    // in every dot that lies inside the box. Returns the number of calls.
    std::size_t expect_draw_matches_brute_force(const Bounds& box) {
        // The same pair the entry point is expected to use: B is the client box and A is that box
        // cut to the world. For (1200,1200)-(3000,3000) nothing is left of A, so all that is drawn
        // must be clipped.
        Bounds a = box;
        a.intersect(list().world_bounds());
        std::vector<std::pair<const Group*, bool>> groups;
        bottom_groups(list().root_group(), a, false, groups);
        std::map<const Drawable*, bool> expected;  // drawable, clipped
        for (const auto& [group, inside] : groups) {
            if (!group->bounds.overlaps(box)) {
                continue;
            }
            for (Drawable* drawable : drawables_of(group)) {
                expected[drawable] = !inside;
            }
        }
        // The expectation above takes its boxes from the tree, so a box too small for its dots
        // would drop them from the expected and the drawn set alike. This loop goes by the dots'
        // own positions and would catch that.
        for (const auto& [point, dot] : m_dots) {
            if (Bounds(point.first, point.second, point.first, point.second).inside(box)) {
                EXPECT_TRUE(expected.contains(dot))
                    << "dot (" << point.first << ", " << point.second << ") inside the box";
            }
        }

        device.clear();
        list().draw(box);
        std::map<const Drawable*, bool> drawn;
        const std::vector<record::RecordedCall> calls = device.calls();
        for (const record::RecordedCall& call : calls) {
            const auto found = m_dots.find({call.points[0].x, call.points[0].y});
            if (found == m_dots.end()) {
                ADD_FAILURE() << "a call at (" << call.points[0].x << ", " << call.points[0].y
                              << ") is no dot's";
                continue;
            }
            // The map keeps one entry per dot, so a second call for the same dot would otherwise
            // be hidden by the assignment below.
            EXPECT_FALSE(drawn.contains(found->second)) << "drawn twice";
            drawn[found->second] = call.clipped;
        }
        EXPECT_EQ(drawn.size(), expected.size());
        // Compares both which dots drew and whether each was clipped. Wrapping the comparison in
        // EXPECT_TRUE keeps a failure from printing the whole maps.
        EXPECT_TRUE(drawn == expected) << "drawn and expected differ (drawable or clipping)";

        device.clear();
        // The same box once more through selection. As many different keys as expected dots, each
        // of them an expected dot, means that the two sets are equal.
        list().draw_selection(box);
        const std::vector<const void*> keys = device.selection_keys();
        EXPECT_EQ(std::set<const void*>(keys.begin(), keys.end()).size(), expected.size());
        for (const void* key : keys) {
            EXPECT_TRUE(expected.contains(static_cast<const Drawable*>(key)));
        }
        return calls.size();
    }

    std::map<std::pair<Coord, Coord>, Dot*> m_dots;
};

TEST_F(Culling, ABoxOfOnePercentOfTheWorldVisitsOnlyTheGroupsThatOverlapIt) {
    // 320 x 320 dots, three units apart, over the world.
    for (Coord y = 0; y < 320; ++y) {
        for (Coord x = 0; x < 320; ++x) {
            add(x * 3, y * 3);
        }
    }
    ASSERT_GE(m_dots.size(), 100000u);
    ASSERT_TRUE(tree_is_sound(list()));
    // Multiples of 3 from 402 to 498 fall in the range, 33 on each axis, so 1089 dots lie inside
    // the box. More may draw, because groups that only overlap the box draw all they hold.
    const std::size_t calls = expect_draw_matches_brute_force({400, 400, 499, 499});
    EXPECT_GT(calls, 0u);
    // The limit is 102400 / 20 = 5120 calls, which leaves room for the groups along the edge but
    // fails a walk that does not cull.
    EXPECT_LT(calls, m_dots.size() / 20);
}

TEST_F(Culling, BoundedDrawingAgreesWithABruteForceScanOverATableOfBoxes) {
    // A small threshold gives many small groups, so the boxes in the table pass inside, across and
    // beside them. It is set before add makes the first use of the list.
    setup.split_threshold = 8;
    for (Coord y = 0; y < 40; ++y) {
        for (Coord x = 0; x < 40; ++x) {
            add(x * 25, y * 25);
        }
    }
    // Dots at the 32-bit limits and outside the world.
    for (const auto& [x, y] : std::vector<std::pair<Coord, Coord>>{{INT32_MIN, INT32_MIN},
                                                                   {INT32_MAX, INT32_MAX},
                                                                   {INT32_MIN, INT32_MAX},
                                                                   {INT32_MAX, INT32_MIN},
                                                                   {1500, 1500},
                                                                   {-7, 500}}) {
        add(x, y);
    }
    ASSERT_TRUE(tree_is_sound(list()));
    struct Row {
        const char* name;
        Bounds box;
    };
    // The boxes aim at the edges of the overlap rule. The grid has columns at 250 and 275, so a
    // box at x = 260 contains no dot, yet groups whose box spans that line must still draw,
    // clipped.
    const Row rows[] = {
        {"the whole plane", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
        {"the world", {0, 0, 1000, 1000}},
        {"a quarter of the world", {0, 0, 499, 499}},
        {"touching the first column with its right edge", {-100, 0, 0, 1000}},
        {"touching the last column with its left edge", {975, 0, 2000, 1000}},
        {"zero width on a column", {250, 0, 250, 1000}},
        {"zero width between columns", {260, 0, 260, 1000}},
        {"zero height on a row", {0, 500, 1000, 500}},
        {"one point on a dot", {500, 500, 500, 500}},
        {"one point at the top 32-bit limit", {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
        {"one point at the bottom 32-bit limit", {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
        {"a band along the bottom limit", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN}},
        {"a band along the right limit", {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX}},
        {"outside the world", {1200, 1200, 3000, 3000}},
        {"across the world's corner", {900, 900, 1600, 1600}},
        {"the empty box", Bounds::empty()},
    };
    // The open tree has to come first, because closing changes this same list in place. Both
    // passes use the same boxes, but the groups' boxes are cells in the first and tight unions
    // after the close.
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed tree" : "open tree");
        if (closed) {
            list().root_group()->close();
            ASSERT_TRUE(tree_is_sound(list()));
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            expect_draw_matches_brute_force(row.box);
        }
    }
}

// --- Drawables of the client's classes -------------------------------------------------------

// A dot of the client's whose drawable_info gives its own answer, whatever the info field
// holds: every walk must ask it, not read the field.
class DotWithItsOwnInfo : public Dot {
public:
    // The answer is kept as a plain pointer that this class never deletes, so the object it points
    // to must remain as long as the dot can be asked.
    DotWithItsOwnInfo(Coord x, Coord y, Extra_Drawable_Info* answer)
        : Dot(OL_RGB32{0x445566}, Point(x, y)), m_answer(answer) {}
    // Ignores what set_drawable_info stored. The tests give the field the opposite answer, so a
    // walk that reads the field draws the wrong dots.
    Extra_Drawable_Info* drawable_info() override { return m_answer; }

private:
    Extra_Drawable_Info* m_answer;
};

// Many one-dot groups, as lists whose insertion jumps about make them: the dots lie far apart
// in a large world.
class ClientInfo : public RecordFixture {
protected:
    ClientInfo() {
        // The scale is 2^20 / 2^30, so 1024 world units make one device unit. Dots placed on
        // multiples of 2^21 are then multiples of 2048 on the device and stay distinct after the
        // transform.
        setup.world_bounds = {0, 0, 1 << 30, 1 << 30};
        setup.screen_bounds = {0, 0, 1 << 20, 1 << 20};
    }

    // The dots, each kind in turn: a plain dot, a plain dot whose info declines, a client dot
    // that declines though its field accepts, and one that accepts though its field declines.
    // Returns the device points of those to draw.
    std::set<std::pair<Coord, Coord>> add_dots(int count) {
        std::set<std::pair<Coord, Coord>> drawn;
        for (int k = 0; k < count; ++k) {
            // Since 167 is odd, k * 167 modulo 512 does not repeat for k below 512, so positions
            // are unique up to 512 dots; expected points would merge beyond that. The largest
            // value, 511 shifted by 21, stays below the world's edge of 2^30. For k = 1, x is 167
            // * 2^21, which is 342016 on the device.
            const Coord x = static_cast<Coord>((k * 167) % 512) << 21;
            const Coord y = static_cast<Coord>((k * 379) % 512) << 21;
            Dot* dot = nullptr;
            switch (k % 4) {
                case 0:
                    dot = make_dot(x, y);
                    break;
                case 1:
                    dot = make_dot(x, y);
                    dot->set_drawable_info(&m_declines);
                    break;
                case 2:
                    // Its own answer declines and its field accepts, so it must not draw; the next
                    // kind is the reverse and must draw.
                    dot = new DotWithItsOwnInfo(x, y, &m_declines);
                    dot->set_drawable_info(&m_accepts);
                    break;
                default:
                    dot = new DotWithItsOwnInfo(x, y, &m_accepts);
                    dot->set_drawable_info(&m_declines);
                    break;
            }
            EXPECT_NE(list().add(dot, point_box(x, y)), nullptr);
            // Kinds 0 and 3 are the ones to draw, half of the dots: 200 out of 400.
            if (k % 4 == 0 || k % 4 == 3) {
                OL_DCI_Point device_point;
                list().display_to_screen(dot->point, device_point);
                drawn.insert({device_point.x, device_point.y});
            }
        }
        return drawn;
    }

    // Counts closed bottom groups only. Unlike the collecting function of the other fixture it
    // leaves an open group out, so it is meant for a tree that has been closed.
    static int bottom_groups(const Group* group) {
        int count = group->group_class() == GroupClass::bottom ? 1 : 0;
        for (const Group* child : children_of(group)) {
            count += bottom_groups(child);
        }
        return count;
    }

    std::set<std::pair<Coord, Coord>> drawn_points() const {
        std::set<std::pair<Coord, Coord>> points;
        for (const record::RecordedCall& call : device.calls()) {
            // The insertion reports false for a point already present, which reveals a dot that
            // was drawn twice and would otherwise vanish in the set.
            EXPECT_TRUE(points.insert({call.points[0].x, call.points[0].y}).second)
                << "drawn twice";
        }
        return points;
    }

    Declines m_declines;
    Accepts m_accepts;
};

TEST_F(ClientInfo, EveryViewAsksAClientClassForItsInfoRatherThanReadingTheField) {
    const std::set<std::pair<Coord, Coord>> expected = add_dots(400);
    list().root_group()->close();
    // Makes sure that the dots really are spread over many bottom groups; with only a few, the
    // walks would hardly be exercised between groups.
    ASSERT_GT(bottom_groups(list().root_group()), 50);
    // Extends beyond the world on every side, so B is larger than A here, while the box before it
    // equals the world and makes the two the same.
    const Bounds around_the_world{-(1 << 30), -(1 << 30), INT32_MAX, INT32_MAX};

    // Each view of the same tree must produce the same set of points. The device is cleared
    // between them, because drawn_points would otherwise report the dots of the earlier view as
    // drawn twice.
    list().draw();
    EXPECT_TRUE(drawn_points() == expected) << "whole view";
    device.clear();
    list().draw(list().world_bounds());
    EXPECT_TRUE(drawn_points() == expected) << "the world as a box";
    device.clear();
    list().draw(around_the_world);
    EXPECT_TRUE(drawn_points() == expected) << "a box around the world";
    device.clear();
    // No interrupt callback is attached, so the walk has to finish and answer true.
    EXPECT_TRUE(list().root_group()->draw_unclipped_interrupt(list()));
    EXPECT_TRUE(drawn_points() == expected) << "interruptible view";
    device.clear();
    list().draw_selection();
    // Checks only the number of keys, 200, which would differ if the dots whose field disagrees
    // with their class were not decided by the class alone for just one of the two kinds.
    EXPECT_EQ(device.selection_keys().size(), expected.size()) << "selection";
}

}  // namespace
}  // namespace DL::testing
