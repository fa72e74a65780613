// Memory for one group, taken from a list's heap before a tree change starts, so that an
// insertion either completes or changes nothing.
#pragma once

#include <utility>

#include "dl/group.h"
#include "dl/heap.h"

namespace DL {

class ReservedGroup {
public:
    explicit ReservedGroup(OlvaneHeap* heap)
        : m_memory(OX_AllocateMemory(sizeof(OpenBottomGroup), heap)) {}
    ~ReservedGroup() { OX_ReleaseMemory(m_memory); }
    ReservedGroup(const ReservedGroup&) = delete;
    ReservedGroup& operator=(const ReservedGroup&) = delete;

    explicit operator bool() const { return m_memory != nullptr; }
    // Hands the memory to the group constructed in it.
    void* take() { return std::exchange(m_memory, nullptr); }

private:
    void* m_memory;
};

}  // namespace DL
