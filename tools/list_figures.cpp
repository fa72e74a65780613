// Counting a list's groups, drawables and nested lists.
#include "list_figures.h"

#include <vector>

#include "dl/drawable_display_list.h"
#include "dl/group.h"

namespace dltool {

namespace {

// Tallies a list with an explicit stack of groups, and calls itself for a nested list met for the
// first time. `top` selects the counters: groups and instances are counted for the outer list
// alone, drawables go to separate totals.
void count(const DL::DisplayList& list, ListFigures& figures, bool top) {
    std::vector<const DL::Group*> groups;
    if (list.root_group()) {
        groups.push_back(list.root_group());
    }
    while (!groups.empty()) {
        const DL::Group* group = groups.back();
        groups.pop_back();
        figures.groups += top ? 1 : 0;
        for (const DL::Group* child = group->first_child(); child; child = child->sibling) {
            groups.push_back(child);
        }
        for (DL::Drawable* drawable = group->first_drawable(); drawable;
             drawable = drawable->next) {
            (top ? figures.drawables : figures.nested_drawables) += 1;
            if (drawable->type() != &DL::DrawableDisplayList::_drawable_type_dummy) {
                continue;
            }
            figures.instances += top ? 1 : 0;
            const DL::DisplayList* nested =
                static_cast<const DL::DrawableDisplayList&>(*drawable).display_list();
            // insert reports true just for a new entry: three instances of a list holding 10
            // drawables add 10, not 30.
            if (nested && figures.nested.insert(nested).second) {
                count(*nested, figures, false);
            }
        }
    }
}

}  // namespace

ListFigures figures_of(const DL::DisplayList& list) {
    ListFigures figures;
    count(list, figures, true);
    return figures;
}

}  // namespace dltool
