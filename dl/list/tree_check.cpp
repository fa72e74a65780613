// The tree's rules as one checker.
#include "dl/tree_check.h"

#include <sstream>
#include <unordered_set>

#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/group.h"

namespace DL {

namespace {

// Deeper than any tree of levels 0 to 31 can be, so a deeper walk means a cycle or a bad level.
constexpr int kDeepestWalk = 64;
// Level 31 cells are blocks of two units on a side; no group lies deeper.
constexpr int kDeepestLevel = 31;

// Walks the whole tree once from the root and gathers every broken rule it meets as a line of
// text, instead of stopping at the first. Each group is checked through its drawables or its
// children, and the union of the drawables' boxes is handed back up, so each ancestor's box is
// tested against what really lies below it. The walk also counts open groups, which the final
// check of the chain of last children needs. Nothing is reset, so a checker serves one run.
class TreeChecker {
public:
    explicit TreeChecker(const DisplayList& list) : m_list(list) {}

    std::vector<std::string> run() {
        const Group* root = m_list.root_group();
        if (!root) {
            return m_problems;
        }
        if (root->parent) {
            report(root, "the root has a parent");
        }
        if (root->sibling) {
            report(root, "the root has a sibling");
        }
        check_group(root, 0);
        // Comes after the walk because it reads the number of open groups the walk has counted.
        check_open_chain(root);
        return m_problems;
    }

private:
    template <typename... Parts>
    void report(const Group* group, const Parts&... parts) {
        std::ostringstream line;
        line << "group " << static_cast<const void*>(group) << ": ";
        (line << ... << parts);
        m_problems.push_back(line.str());
    }

    // Checks the subtree and returns the union of its drawables' bounds.
    Bounds check_group(const Group* group, int depth) {
        Bounds held = Bounds::empty();
        // Ends the recursion when links form a loop. The set spans the whole walk, so a group hung
        // under two parents is reported too. Depth 64 is still checked and 65 is refused; the
        // empty box returned adds nothing to the parent's union.
        if (depth > kDeepestWalk || !m_visited.insert(group).second) {
            report(group, "reached twice or too deep: the tree has a cycle");
            return held;
        }
        if (!group->bounds.is_valid()) {
            report(group, "its box is inverted");
        }
        if (group->get_level() > kDeepestLevel) {
            report(group, "level ", group->get_level(), " is deeper than any cell");
        }
        if (group->contains_drawables()) {
            held = check_drawables(group);
        } else {
            held = check_children(group, depth);
        }
        // Tests the drawables' union, not the children's boxes: a drawable that sticks out of its
        // own group but lies within the parent's box is reported for its own group alone.
        if (!held.inside(group->bounds)) {
            report(group, "its box does not contain what it holds");
        }
        return held;
    }

    Bounds check_children(const Group* group, int depth) {
        Bounds held = Bounds::empty();
        if (!group->child_index_agrees()) {
            report(group, "the index of its children disagrees with the chain of children");
        }
        const Group* final_child = nullptr;
        for (const Group* child = group->first; child; child = child->sibling) {
            if (child->parent != group) {
                report(child, "its parent link does not point at the group holding it");
            }
            // Levels rise by exactly one per step: below a group of level 3, a child of level 5 is
            // reported.
            if (child->get_level() != group->get_level() + 1) {
                report(child, "level ", child->get_level(), " below a group of level ",
                       group->get_level());
            }
            // Adding trusts the open group's box to lie inside its ancestors' boxes; the root's
            // box is the list's and its children's cells may reach beyond it.
            if (group->parent && !child->bounds.inside(group->bounds)) {
                report(child, "its box reaches beyond its parent's box");
            }
            held.merge(check_group(child, depth + 1));
            final_child = child;
            // Also ends a ring of siblings: each child met again adds at least one problem, so the
            // loop stops by the 1001st.
            if (m_problems.size() > 1000) {
                break;
            }
        }
        // With no children both sides are null, so an empty group must have a null last link.
        if (group->last != final_child) {
            report(group, "its last link is not its final child");
        }
        if (!group->first && group->parent) {
            report(group, "an interior group other than the root is empty");
        }
        return held;
    }

    Bounds check_drawables(const Group* group) {
        Bounds held = Bounds::empty();
        const Drawable* final_drawable = nullptr;
        int count = 0;
        std::unordered_set<const Drawable*> seen;
        for (const Drawable* drawable = group->first_item; drawable; drawable = drawable->next) {
            // Without this break a looped list would never end. The count and the final drawable
            // then cover each drawable once, up to the repeat.
            if (!seen.insert(drawable).second) {
                report(group, "its drawable list has a cycle");
                break;
            }
            // add refuses such a drawable: a group closed or shrunk around it alone would be
            // left with an inverted box.
            Bounds own = Bounds::empty();
            // Starts from an empty box, so that this drawable is judged alone and not hidden by
            // the larger union.
            drawable->add_bounds(own);
            if (!own.is_regular()) {
                report(group, "holds a drawable whose bounds are empty or inverted");
            }
            held.merge(own);
            final_drawable = drawable;
            ++count;
        }
        if (group->last_item != final_drawable) {
            report(group, "its last link is not its final drawable");
        }
        // An open group may be empty, as long as the list's own count is zero too; a closed one
        // may be empty only as the root.
        if (group->is_open()) {
            check_open_group(group, count);
        } else if (count == 0 && group->parent) {
            report(group, "a closed bottom group other than the root is empty");
        }
        return held;
    }

    void check_open_group(const Group* group, int count) {
        ++m_openGroups;
        if (&group->as_open() != m_list.open_group()) {
            report(group, "an open group that is not the list's open group");
        }
        if (count != m_list.open_drawable_count()) {
            report(group, "holds ", count, " drawables but the list counts ",
                   m_list.open_drawable_count());
        }
        if (!group->parent && m_list.open_level() != 0) {
            report(group, "an open root at level ", m_list.open_level());
        }
    }

    void check_open_chain(const Group* root) {
        const Group* end = root;
        int steps = 0;
        // The step limit keeps a loop of last children from running forever, since the walk before
        // only reports loops and does not mend them.
        while (end->last_child() && steps++ < kDeepestWalk) {
            end = end->last_child();
        }
        const OpenBottomGroup* open = m_list.open_group();
        // A list whose open group is no longer open passes this test. If the list's open group is
        // X but the chain ends in another open group Y, both this check and the next report, one
        // against each group.
        if (open && open->is_open() && open != &end->as_open()) {
            report(open, "the open group does not end the chain of last children");
        }
        if (end->is_open() && open != &end->as_open()) {
            report(end, "the chain of last children ends in an open group the list does not know");
        }
        if (m_openGroups > 1) {
            report(root, m_openGroups, " open groups in the tree");
        }
    }

    const DisplayList& m_list;
    std::vector<std::string> m_problems;
    std::unordered_set<const Group*> m_visited;
    int m_openGroups = 0;
};

}  // namespace

// An empty result means that no rule was found broken, or that the list has no root group.
std::vector<std::string> check_tree(const DisplayList& list) {
    return TreeChecker(list).run();
}

}  // namespace DL
