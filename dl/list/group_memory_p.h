// Memory for one group, taken before a tree change starts, so that an insertion either
// completes or changes nothing.
#pragma once

#include <utility>

#include "dl/group.h"

namespace DL {

class ReservedGroup {
public:
    explicit ReservedGroup(DisplayList& list)
        : m_list(list), m_memory(Group::allocate_node(list)) {}
    ~ReservedGroup() {
        if (m_memory) {
            Group::release_node(&m_list, m_memory);
        }
    }
    ReservedGroup(const ReservedGroup&) = delete;
    ReservedGroup& operator=(const ReservedGroup&) = delete;

    explicit operator bool() const { return m_memory != nullptr; }
    // Hands the memory to the group constructed in it.
    void* take() { return std::exchange(m_memory, nullptr); }

private:
    DisplayList& m_list;
    void* m_memory;
};

}  // namespace DL
