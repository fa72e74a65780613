// Stream records of group trees written down as word lists: group headers, the trees the tests
// read and write, and the tags of the drawables' records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dl/display_list.h"
#include "dl/list_io.h"
#include "dl/types.h"
#include "stream_helpers.h"

namespace DL::testing {

// Group records.
inline constexpr std::uint32_t kGroupTag = 0x80000001u;
inline constexpr std::uint32_t kBottomTag = 0x80000002u;
inline constexpr std::uint32_t kOpenTag = 0x80000004u;
// Drawable records (the dot's is in stream_helpers.h).
inline constexpr std::uint32_t kEllipseTag = 0x80000020u;
inline constexpr std::uint32_t kArcTag = 0x80000040u;
inline constexpr std::uint32_t kPieTag = 0x80000080u;
inline constexpr std::uint32_t kPolydotTag = 0x80000100u;
inline constexpr std::uint32_t kPolylineTag = 0x80000200u;
inline constexpr std::uint32_t kPolysegmentTag = 0x80000400u;
inline constexpr std::uint32_t kPolytriangleTag = 0x80000800u;
inline constexpr std::uint32_t kStripTag = 0x80001000u;

inline const Bounds kWholePlane{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
inline const Bounds kPositiveQuadrant{0, 0, INT32_MAX, INT32_MAX};

// A group header as records hold it; the open group's has no level word.
inline Words header(std::uint32_t tag, const Bounds& box, int level, std::uint32_t flags) {
    Words words{tag, word(box.min.x), word(box.min.y), word(box.max.x), word(box.max.y)};
    if (tag != kOpenTag) {
        words.push_back(word(level));
    }
    words.push_back(flags);
    return words;
}

// A dot's record with its colour header, without what follows it.
inline Words dot_record(Coord x, Coord y, std::uint32_t color = 0x112233u) {
    return {kDotTag, word(x), word(y), kColorHeader, color};
}

// An open root over the whole plane holding `chain` (records without the end tag).
inline Words open_root_with(const Words& chain) {
    return join({header(kOpenTag, kWholePlane, 0, 0), {kEnd}, chain, {kEnd}});
}

// A root holding a closed group B1 and the open group B2, as the writer lays them out.
inline Words two_groups(const Words& b1_header, const Words& b2_header, const Words& b2_chain,
                        const Words& b1_chain) {
    return join({header(kGroupTag, kWholePlane, 0, 0),
                 {kEnd},
                 b1_header,
                 b2_header,
                 {kEnd},
                 b2_chain,
                 {kEnd},
                 b1_chain,
                 {kEnd}});
}

inline Words two_groups() {
    return two_groups(header(kBottomTag, Bounds(10, 10, 10, 10), 1, 0),
                      header(kOpenTag, kPositiveQuadrant, 0, 0), dot_record(20, 20),
                      dot_record(10, 10));
}

// Interior groups at levels 0 to depth - 1, each the only child of the one before, then
// `deepest`: the record of the group below the last of them and its contents.
inline Words nested(int depth, const Words& deepest) {
    Words words;
    for (int level = 0; level < depth; ++level) {
        const Words group = join({header(kGroupTag, kWholePlane, level, 0), {kEnd}});
        words.insert(words.end(), group.begin(), group.end());
    }
    words.insert(words.end(), deepest.begin(), deepest.end());
    return words;
}

inline Words open_group_with_a_dot() {
    return join({header(kOpenTag, kWholePlane, 0, 0), {kEnd}, dot_record(10, 10), {kEnd}});
}

inline Words written_words(DisplayList& list, const StreamCallbacks& callbacks = {}) {
    Bytes bytes;
    EXPECT_TRUE(write_list_to_memory(list, bytes, callbacks));
    EXPECT_EQ(bytes.size() % 4, 0u);
    return words_of(bytes);
}

inline bool read_words(DisplayList& list, const Words& words,
                       const StreamCallbacks& callbacks = {}) {
    const Bytes bytes = le_bytes(words);
    return read_list_from_memory(list, bytes.data(), bytes.size(), callbacks);
}

}  // namespace DL::testing
