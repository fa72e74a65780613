// The part of the address space that holds the groups of every list's arena.
#pragma once

#include <cstddef>

namespace DL {

// Reserved once for the whole process, so that a group in it is named by 32 bits: its count of
// 16-byte steps from the start (GroupLink). Arenas take their runs from it and give them back;
// the range itself is never given up.
class GroupSpace {
public:
    // Names below 2^31 are steps into the space; those above name groups elsewhere. A process
    // whose address space is limited reserves an eighth of it at most.
    static constexpr std::size_t kLargestBytes = std::size_t{16} << 31;
    static constexpr std::size_t kSmallestBytes = std::size_t{64} << 20;

    // Reserves the space unless it is reserved already; false when the system had no room for
    // it, when groups go on heaps. Every group's memory is taken after this.
    static bool reserve() noexcept;
    // A run of `bytes` (a power of two, at least 64 KiB) aligned to its size up to a large page,
    // with fresh memory behind it, or null when the space or the system has none left.
    static unsigned char* map_run(std::size_t bytes) noexcept;
    // Gives the memory of a run back to the system and its addresses to the next runs.
    static void unmap_run(unsigned char* run, std::size_t bytes) noexcept;
};

}  // namespace DL
