// Gathering the shape of a list's tree.
#include "tree_figures.h"

#include <algorithm>

#include "dl/group.h"
#include "tool_support.h"

namespace dltool {

namespace {

// Sums up a list's tree in one walk from the root, counting groups and drawables by name in maps.
// The totals are added up from those maps when asked for, so they cannot disagree with the counts
// by class.
long total(const std::map<std::string, long>& counts) {
    long sum = 0;
    for (const auto& [name, count] : counts) {
        sum += count;
    }
    return sum;
}

// Depth-first: a tree is at most 32 levels deep.
void gather(const DL::Group& group, int depth, TreeFigures& figures) {
    // Indexed by the value of group_class(), so the order here must match that enumeration.
    static const char* const class_names[] = {"interior", "closed bottom", "open"};
    figures.groups[class_names[static_cast<int>(group.group_class())]] += 1;
    // Depth starts at 0 for the root, so a lone root gives one level.
    figures.levels = std::max(figures.levels, depth + 1);
    long held = 0;
    for (DL::Drawable* drawable = group.first_drawable(); drawable; drawable = drawable->next) {
        figures.drawables[class_name(drawable->type())] += 1;
        ++held;
    }
    figures.fullest = std::max(figures.fullest, held);
    for (const DL::Group* child = group.first_child(); child; child = child->sibling) {
        gather(*child, depth + 1, figures);
    }
}

}  // namespace

long TreeFigures::group_count() const {
    return total(groups);
}

long TreeFigures::drawable_count() const {
    return total(drawables);
}

TreeFigures gather_tree_figures(const DL::DisplayList& list) {
    TreeFigures figures;
    // A list without a root group leaves the figures at zero.
    if (list.root_group()) {
        gather(*list.root_group(), 0, figures);
    }
    return figures;
}

}  // namespace dltool
