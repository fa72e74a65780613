// The shape of a list's tree, gathered for people: groups and drawables by class, and depth.
#pragma once

#include <map>
#include <string>

#include "dl/display_list.h"
#include "dl/drawable.h"

namespace dltool {

struct TreeFigures {
    std::map<std::string, long> groups;     // by the group's class: interior, closed bottom, open
    std::map<std::string, long> drawables;  // by the drawable's class name
    int levels = 0;                         // of the deepest group, the root counting as one
    long fullest = 0;                       // the most drawables one bottom group holds

    long group_count() const;
    long drawable_count() const;
};

// Walks the whole tree of `list` (the lists nested in it: list_figures.h).
TreeFigures gather_tree_figures(const DL::DisplayList& list);

}  // namespace dltool
