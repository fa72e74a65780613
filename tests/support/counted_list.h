// A display list that counts its deletions, to see a nested list freed exactly once.
#pragma once

#include "dl/display_list.h"

namespace DL::testing {

class CountedList : public DisplayList {
public:
    explicit CountedList(int& deletions) : m_deletions(deletions) {}
    ~CountedList() override { ++m_deletions; }

private:
    int& m_deletions;
};

}  // namespace DL::testing
