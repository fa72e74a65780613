// A list's state written out as text, so that two lists, or a list before and after a call, can
// be compared: its dump, its tree's shape, and the host calls a drawing made.
#pragma once

#include <cctype>
#include <sstream>
#include <string>

#include "client_mark.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/group.h"
#include "dl/heap.h"
#include "dl/types.h"
#include "recorded_calls.h"
#include "tree_helpers.h"

namespace DL::testing {

inline Bounds bounds_of(const Drawable& drawable) {
    Bounds box = Bounds::empty();
    drawable.add_bounds(box);
    return box;
}

inline std::string bounds_text(const Bounds& box) {
    return "(" + std::to_string(box.min.x) + "," + std::to_string(box.min.y) + ")-(" +
           std::to_string(box.max.x) + "," + std::to_string(box.max.y) + ")";
}

inline std::string dump_text(const DisplayList& list) {
    std::ostringstream out;
    DisplayListDebug debug{};
    list.dump(out, debug);
    out << "groups " << debug.groups << " drawables " << debug.drawables << " group bytes "
        << debug.group_bytes << " drawable bytes " << debug.drawable_bytes << " overhead "
        << debug.overhead_bytes << '\n';
    return out.str();
}

// Everything about a list that a refused read must leave alone: its dump (which names every
// group and drawable by address), its open state, its blocks on its heap, its soundness and its
// stream callbacks (a factory left behind would answer for a client tag).
inline std::string state_of(DisplayList& list, const OlvaneHeap& heap) {
    std::ostringstream out;
    out << dump_text(list);
    out << "root " << list.root_group() << " open " << list.open_group() << " follow "
        << list.follow_group() << " open level " << list.open_level() << " open count "
        << list.open_drawable_count() << " open bounds " << bounds_text(list.open_bounds())
        << " live blocks " << heap.live_blocks() << " problems " << check_tree(list).size();
    Drawable* probe = list.create_drawable(static_cast<int>(kClientTag));
    out << " factory " << (probe != nullptr);
    delete probe;
    return out.str();
}

// Group addresses (hexadecimal), drawable addresses (decimal) and non-null sibling addresses
// replaced by '#', so that dumps of two lists can be compared.
inline std::string masked(std::string text) {
    for (const std::string key : {"this = ", "sibling = "}) {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            at += key.size();
            std::size_t end = at;
            while (end < text.size() &&
                   (std::isxdigit(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
                ++end;
            }
            if (text.compare(at, end - at, "0") != 0) {
                text.replace(at, end - at, "#");
            }
        }
    }
    return text;
}

// The library's name of the drawable's class, or the client's for a ClientMark.
inline const char* class_name(const Drawable& drawable) {
    if (const char* name = DL::class_name(drawable.type())) {
        return name;
    }
    return drawable.type() == &ClientMark::_drawable_type_dummy ? "ClientMark" : "another class";
}

inline void describe_group(const DisplayList& list, const Group& group, int depth,
                           std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    switch (group.group_class()) {
        case GroupClass::interior:
            out += "Group";
            break;
        case GroupClass::bottom:
            out += "BottomGroup";
            break;
        case GroupClass::open:
            out += "OpenBottomGroup";
            break;
    }
    out += " level " + std::to_string(group.get_level()) + " box " + bounds_text(group.bounds) +
           " flags " + std::to_string(group.flags);
    if (&group == list.open_group()) {
        out += " (the list's open group)";
    }
    out += '\n';
    for (const Group* child = group.first_child(); child; child = child->sibling) {
        describe_group(list, *child, depth + 1, out);
    }
    for (Drawable* drawable = group.first_drawable(); drawable; drawable = drawable->next) {
        out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
        out += std::string(class_name(*drawable)) + " " + bounds_text(bounds_of(*drawable));
        out += drawable->is_palettized() ? " palettized" : "";
        out += drawable->is_hidden() ? " hidden" : "";
        out += '\n';
    }
}

// The tree's shape: every group's class, level, box and flags, every drawable's class and
// bounds, and the list's open state.
inline std::string shape_of(const DisplayList& list) {
    std::string out;
    if (list.root_group()) {
        describe_group(list, *list.root_group(), 0, out);
    } else {
        out += "no root\n";
    }
    out += "open level " + std::to_string(list.open_level()) + " count " +
           std::to_string(list.open_drawable_count()) + " bounds " +
           bounds_text(list.open_bounds()) + "\n";
    return out;
}

// A host call without the rendition it was made with: what the drawable's geometry gave.
inline std::string geometry_of(const record::RecordedCall& call) {
    std::ostringstream out;
    out << record::action_name(call.action) << (call.clipped ? " clipped" : " unclipped")
        << " count " << call.count;
    for (const OL_DCI_Point& point : call.points) {
        out << " (" << point.x << "," << point.y << ")";
    }
    out << " radii (" << call.radii.x << "," << call.radii.y << ") angles " << call.start_angle
        << ".." << call.end_angle << " tilt " << call.tilt;
    return out.str();
}

}  // namespace DL::testing
