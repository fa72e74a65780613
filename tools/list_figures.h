// The figures of a list that the tool prints: groups, drawables and the nested lists shown.
#pragma once

#include <set>

#include "dl/display_list.h"

namespace dltool {

struct ListFigures {
    long groups = 0;
    long drawables = 0;                       // in the list itself, nested instances included
    long instances = 0;                       // nested instances in the list itself
    std::set<const DL::DisplayList*> nested;  // every list shown, at any depth
    long nested_drawables = 0;                // held by the nested lists, each list counted once
};

// Walks the tree without recursion over its groups, and each nested list once.
ListFigures figures_of(const DL::DisplayList& list);

}  // namespace dltool
