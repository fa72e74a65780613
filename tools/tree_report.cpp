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
#include "tool_support.h"

namespace dltool {

namespace {

struct TreeStats {
    std::map<std::string, long> groups;
    std::map<std::string, long> drawables;
    int deepest = 0;
    long fullest = 0;
};

void gather(const DL::Group& group, int depth, TreeStats& stats) {
    static const char* const class_names[] = {"interior", "closed bottom", "open"};
    stats.groups[class_names[static_cast<int>(group.group_class())]] += 1;
    stats.deepest = std::max(stats.deepest, depth);
    long held = 0;
    for (DL::Drawable* drawable = group.first_drawable(); drawable; drawable = drawable->next) {
        stats.drawables[class_name(drawable->type())] += 1;
        ++held;
    }
    stats.fullest = std::max(stats.fullest, held);
    for (const DL::Group* child = group.first_child(); child; child = child->sibling) {
        gather(*child, depth + 1, stats);
    }
}

}  // namespace

void print_stats(const DL::DisplayList& list) {
    TreeStats stats;
    if (list.root_group()) {
        gather(*list.root_group(), 0, stats);
    }
    long groups = 0;
    long drawables = 0;
    for (const auto& [name, count] : stats.groups) {
        groups += count;
    }
    for (const auto& [name, count] : stats.drawables) {
        drawables += count;
    }
    std::printf("Tree: %ld groups, %ld drawables, %d levels deep, at most %ld in a group\n", groups,
                drawables, stats.deepest + 1, stats.fullest);
    for (const auto& [name, count] : stats.groups) {
        std::printf("  %-26s %10ld groups\n", name.c_str(), count);
    }
    for (const auto& [name, count] : stats.drawables) {
        std::printf("  %-26s %10ld\n", name.c_str(), count);
    }
    const ListFigures figures = figures_of(list);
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
