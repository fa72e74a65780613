// The groups of a list, side by side in memory of their own.
#pragma once

#include <cstddef>
#include <vector>

#include "dl/export.h"
#include "dl/group.h"

namespace DL {

// Fixed-size slots for the groups of one list, carved in order out of runs of pages taken from
// the system in bulk, without a header per slot. A released slot is reused by the next group.
// Groups made one after another lie side by side, apart from the drawables, so that a walk of
// siblings reads memory in order. Destroying the arena gives every run back, to be reused by
// the next arenas up to a bound and to the system beyond it: the list deletes its tree first.
// Used by one thread at a time, as the list's tree changes are.
class DL_EXPORT GroupArena {
public:
    // Every class of group fits in a slot: each is made as an OpenBottomGroup.
    static constexpr std::size_t kSlotBytes = (sizeof(OpenBottomGroup) + 15) / 16 * 16;

    GroupArena() = default;
    ~GroupArena();
    GroupArena(const GroupArena&) = delete;
    GroupArena& operator=(const GroupArena&) = delete;

    // A slot for one group, or null when memory runs out.
    void* allocate() noexcept;
    // Gives back a slot that allocate() handed out (null is ignored).
    void release(void* slot) noexcept;
    // True when `memory` lies in one of this arena's runs.
    bool owns(const void* memory) const noexcept;
    // The bytes of every run taken from the system.
    std::size_t bytes() const noexcept;

private:
    struct Run {
        unsigned char* memory;
        std::size_t bytes;
    };
    struct FreeSlot {
        FreeSlot* next;
    };

    bool take_run() noexcept;

    std::vector<Run> m_runs;  // in address order
    std::size_t m_last_run_bytes = 0;
    unsigned char* m_cursor = nullptr;  // the unused part of the newest run
    std::size_t m_left = 0;
    FreeSlot* m_free = nullptr;
};

}  // namespace DL
