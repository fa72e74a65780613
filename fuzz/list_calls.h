// The program that the call-sequence fuzz target reads: how a list is made and which calls are
// made on it, so that the seed program can write inputs the target reads as intended.
//
// An input is: the setup (split threshold byte, maximum level byte, root box kind byte, and for
// RootKind::given the box), then calls, each a ListCall byte followed by its arguments, until
// the bytes run out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DL::fuzz {

enum class RootKind : std::uint8_t { whole_plane, small, given, count };

enum class ListCall : std::uint8_t {
    add_dot,           // point
    add_points,        // kind byte, count byte, points
    add_ellipse,       // kind byte, centre, x radius, y radius, tilt, start and end angles
    add_before,        // drawable number, group choice byte, chain length byte, points, claim byte
    remove_matching,   // drawable number, leave-in-list flag byte
    detach_matching,   // drawable number
    remove_missing,    // point: a dot pattern that may match nothing
    remove_bounded,    // box
    remove_all,        //
    close_root,        //
    close_open_group,  //
    reopen,            //
    draw,              // box
    draw_selection,    // box
    iterate,           // box
    round_trip,        //
    follow,            // group number
    burst,             // count byte, centre, spread byte
    count
};

inline const char* call_name(ListCall call) {
    static const char* const kNames[] = {
        "add_dot",          "add_points",     "add_ellipse",    "add_before",     "remove_matching",
        "detach_matching",  "remove_missing", "remove_bounded", "remove_all",     "close_root",
        "close_open_group", "reopen",         "draw",           "draw_selection", "iterate",
        "round_trip",       "follow",         "burst"};
    static_assert(sizeof kNames / sizeof kNames[0] == static_cast<std::size_t>(ListCall::count));
    return kNames[static_cast<std::size_t>(call)];
}

// How many calls and drawables one input may make, so that every input runs quickly.
inline constexpr int kMostCalls = 256;
inline constexpr int kMostDrawables = 512;

}  // namespace DL::fuzz
