// Comparing two drawings by the device calls they made, whatever their order and threads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "dl/record/recording_device.h"

namespace DL::testing {

// Each call as one line, without the rendition's address or the thread: what the picture
// depends on. Sorted, so that two drawings compare whatever order their calls came in.
inline std::vector<std::string> sorted_lines(const std::vector<record::RecordedCall>& calls) {
    std::vector<std::string> lines;
    for (const record::RecordedCall& call : calls) {
        lines.push_back(record::to_string(call));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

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

}  // namespace DL::testing
