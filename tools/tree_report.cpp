// Printing a tree's shape and a drawing's calls.
#include "tree_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dl/drawable.h"
#include "dl/group.h"
#include "dl/tree_check.h"
#include "list_figures.h"
#include "tree_figures.h"

namespace dltool {

// Prints tables for people from a list's tree and from a recorded drawing. The tree's figures are
// gathered in one walk and printed as totals, then by class, followed by nested lists, if there
// are any, and the result of the rule check. Broken rules are only printed: the caller gets no
// answer to act on.
void print_stats(const DL::DisplayList& list) {
    const TreeFigures stats = gather_tree_figures(list);
    const long groups = stats.group_count();
    const long drawables = stats.drawable_count();
    std::printf("Tree: %ld groups, %ld drawables, %d levels deep, at most %ld in a group\n", groups,
                drawables, stats.levels, stats.fullest);
    for (const auto& [name, count] : stats.groups) {
        std::printf("  %-26s %10ld groups\n", name.c_str(), count);
    }
    for (const auto& [name, count] : stats.drawables) {
        std::printf("  %-26s %10ld\n", name.c_str(), count);
    }
    const ListFigures figures = figures_of(list);
    // These drawables come on top of the tree's own count printed above.
    if (figures.instances > 0) {
        std::printf("Nested lists: %ld instances show %zu lists, which hold %ld drawables more\n",
                    figures.instances, figures.nested.size(), figures.nested_drawables);
    }
    const std::vector<std::string> problems = DL::check_tree(list);
    std::printf("Tree rules: %s\n", problems.empty() ? "all hold" : "BROKEN");
    for (const std::string& problem : problems) {
        std::printf("  %s\n", problem.c_str());
    }
}

// A clipped call is counted under its action too, so the clipped number is a part of the total and
// not an addition to it. The map starts each action at zero and prints them in order of name, not
// in the order they were made.
void print_calls_by_action(const DL::record::RecordingDevice& device) {
    std::map<std::string, long> by_action;
    long clipped = 0;
    for (const DL::record::RecordedCall& call : device.calls()) {
        by_action[DL::record::action_name(call.action)] += 1;
        clipped += call.clipped ? 1 : 0;
    }
    for (const auto& [name, count] : by_action) {
        std::printf("    %-32s %10ld\n", name.c_str(), count);
    }
    std::printf("    %zu calls, %ld through clipped entries\n", device.call_count(), clipped);
}

}  // namespace dltool
