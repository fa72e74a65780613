// Comparing two drawings by the device calls they made, whatever their order and threads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dl/display_list.h"
#include "dl/multithread.h"
#include "dl/record/recording_device.h"

namespace DL::testing {

using record::sorted_lines;

// The calls of one drawing that the other lacks, repeats counted; the first few only, so that a
// failure stays readable.
inline std::vector<std::string> missing_from(const std::vector<record::RecordedCall>& drawing,
                                             const std::vector<record::RecordedCall>& other) {
    constexpr std::size_t kShown = 5;
    const std::vector<std::string> mine = sorted_lines(drawing);
    const std::vector<std::string> theirs = sorted_lines(other);
    std::vector<std::string> missing;
    std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                        std::back_inserter(missing));
    if (missing.size() > kShown) {
        missing.resize(kShown);
    }
    return missing;
}

// Both drawings made the same calls, whatever their order and threads.
inline void expect_same_calls(const std::vector<record::RecordedCall>& actual,
                              const std::vector<record::RecordedCall>& expected) {
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_EQ(missing_from(expected, actual), std::vector<std::string>()) << "calls not made";
    EXPECT_EQ(missing_from(actual, expected), std::vector<std::string>()) << "calls made too";
}

using Drawing = std::function<void(DisplayList& list)>;

// The calls one drawing of the list makes on the calling thread alone.
inline std::vector<record::RecordedCall> calls_alone(record::RecordingDevice& device,
                                                     DisplayList& list, const Drawing& draw) {
    list.set_multithread(nullptr);
    device.clear();
    draw(list);
    return device.calls();
}

// The calls the same drawing makes through the pool, once the pool has drawn all it was given;
// the list is handed to the pool for the drawing only.
inline std::vector<record::RecordedCall> calls_through(record::RecordingDevice& device,
                                                       DisplayListMultithread& pool,
                                                       DisplayList& list, const Drawing& draw) {
    device.clear();
    pool.set_display_list(&list);
    list.set_multithread(&pool);
    draw(list);
    pool.WaitForAllThreads();
    list.set_multithread(nullptr);
    return device.calls();
}

}  // namespace DL::testing
