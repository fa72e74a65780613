// The groups of a list, side by side in memory of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dl/export.h"
#include "dl/group.h"

namespace DL {

// Fixed-size slots for the groups of one list, carved in order out of runs of pages taken from
// the system in bulk, without a header per slot: each aligned page of a run starts with a header
// that names the arena and its list, so that a group finds both from its own address. A released
// slot is reused by the next group. Groups made one after another lie side by side, apart from the
// drawables, so that a walk of siblings reads memory in order. Destroying the arena gives every run
// back, to be reused by the next arenas up to a bound and to the system beyond it: the list deletes
// its tree first. Used by one thread at a time, as the list's tree changes are.
class DL_EXPORT GroupArena {
public:
    // Every class of group fits in a slot: each is made as an OpenBottomGroup.
    static constexpr std::size_t kSlotBytes = (sizeof(OpenBottomGroup) + 15) / 16 * 16;

    static constexpr std::size_t kPageBytes = Group::kArenaPageBytes;

    GroupArena() = default;
    // An arena whose slots hold the groups of `owner`.
    explicit GroupArena(DisplayList* owner) : m_owner(owner) {}
    ~GroupArena();
    GroupArena(const GroupArena&) = delete;
    GroupArena& operator=(const GroupArena&) = delete;

    // A slot for one group, or null when memory runs out.
    void* allocate() noexcept;
    // Gives back a slot that allocate() handed out (null is ignored).
    void release(void* slot) noexcept;
    // The same, for a slot of whichever arena holds it.
    static void release_slot(void* slot) noexcept {
        static_cast<GroupArena*>(page_of(slot)->owner)->release(slot);
    }
    // True when `memory` lies in one of this arena's runs.
    bool owns(const void* memory) const noexcept;
    // The bytes of every run taken from the system.
    std::size_t bytes() const noexcept;
    // Gives the runs that destroyed arenas left for the next ones back to the system, so that
    // the next arenas take pages never used before (after a large list is gone for good, or
    // to measure a list built on fresh memory).
    static void give_back_spare_runs() noexcept;

private:
    // Names the arena (`owner`) and its list.
    using PageHeader = GroupMemoryHeader;
    // One slot's room: the slots after it lie at whole slots from the page's start, and on
    // the 16-byte steps in which groups are named.
    static constexpr std::size_t kPageHeaderBytes = kSlotBytes;
    static_assert(sizeof(PageHeader) <= kPageHeaderBytes);

    static PageHeader* page_of(const void* slot) noexcept {
        return reinterpret_cast<PageHeader*>(reinterpret_cast<std::uintptr_t>(slot) &
                                             ~(std::uintptr_t{kPageBytes} - 1));
    }

    struct Run {
        unsigned char* memory;
        std::size_t bytes;
    };
    struct FreeSlot {
        FreeSlot* next;
    };

    bool take_run() noexcept;
    bool next_page() noexcept;

    DisplayList* m_owner = nullptr;
    std::vector<Run> m_runs;  // in address order
    std::size_t m_last_run_bytes = 0;
    unsigned char* m_cursor = nullptr;  // the unused part of the current page
    std::size_t m_left = 0;
    unsigned char* m_next_page = nullptr;  // of the newest run, or its end
    unsigned char* m_run_end = nullptr;
    FreeSlot* m_free = nullptr;
};

}  // namespace DL
