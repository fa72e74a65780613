// Gathering the shape of a list's tree.
#include "tree_figures.h"

#include <algorithm>
#include <set>
#include <vector>

#include "dl/drawable_display_list.h"
#include "dl/group.h"
#include "tool_support.h"

namespace dltool {

namespace {

long total(const std::map<std::string, long>& counts) {
    long sum = 0;
    for (const auto& [name, count] : counts) {
        sum += count;
    }
    return sum;
}

// The lists shown by nested instances, each walked once.
struct NestedLists {
    std::set<const DL::DisplayList*> seen;
    std::vector<const DL::DisplayList*> to_walk;

    void note(const DL::Drawable& drawable, TreeFigures& figures) {
        if (drawable.type() != &DL::DrawableDisplayList::_drawable_type_dummy) {
            return;
        }
        ++figures.nested_instances;
        const DL::DisplayList* nested =
            static_cast<const DL::DrawableDisplayList&>(drawable).display_list();
        if (nested && seen.insert(nested).second) {
            to_walk.push_back(nested);
        }
    }
};

// Depth-first: a tree is at most 32 levels deep.
void gather(const DL::Group& group, int depth, TreeFigures& figures, NestedLists& nested) {
    static const char* const class_names[] = {"interior", "closed bottom", "open"};
    figures.groups[class_names[static_cast<int>(group.group_class())]] += 1;
    figures.levels = std::max(figures.levels, depth + 1);
    long held = 0;
    for (DL::Drawable* drawable = group.first_drawable(); drawable; drawable = drawable->next) {
        figures.drawables[class_name(drawable->type())] += 1;
        nested.note(*drawable, figures);
        ++held;
    }
    figures.fullest = std::max(figures.fullest, held);
    for (const DL::Group* child = group.first_child(); child; child = child->sibling) {
        gather(*child, depth + 1, figures, nested);
    }
}

void gather_nested_instances(const DL::Group& group, TreeFigures& figures, NestedLists& nested) {
    for (DL::Drawable* drawable = group.first_drawable(); drawable; drawable = drawable->next) {
        nested.note(*drawable, figures);
    }
    for (const DL::Group* child = group.first_child(); child; child = child->sibling) {
        gather_nested_instances(*child, figures, nested);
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
    NestedLists nested;
    if (list.root_group()) {
        gather(*list.root_group(), 0, figures, nested);
    }
    while (!nested.to_walk.empty()) {
        const DL::DisplayList* inner = nested.to_walk.back();
        nested.to_walk.pop_back();
        if (inner->root_group()) {
            gather_nested_instances(*inner->root_group(), figures, nested);
        }
    }
    figures.nested_lists = static_cast<long>(nested.seen.size());
    return figures;
}

}  // namespace dltool
