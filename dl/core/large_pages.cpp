// Aligned runs of memory from the system.
#include "core/large_pages_p.h"

#include <sys/mman.h>

#include <cstdint>

namespace DL {

void* map_aligned(std::size_t bytes, std::size_t alignment, bool populate) {
    const bool large_pages = bytes >= kLargePageBytes && alignment % kLargePageBytes == 0;
    const std::size_t mapped = bytes + alignment;
    // Small pages are taken by the mapping itself; large ones only once they are asked for.
    const int populate_now = populate && !large_pages ? MAP_POPULATE : 0;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | populate_now, -1, 0);
    if (area == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
    if (aligned > start) {
        munmap(area, aligned - start);
    }
    const std::uintptr_t end = start + mapped;
    if (end > aligned + bytes) {
        munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    }
    void* run = reinterpret_cast<void*>(aligned);
    if (large_pages) {
        madvise(run, bytes, MADV_HUGEPAGE);  // a hint; refused where large pages are off
        if (populate) {
            madvise(run, bytes, MADV_POPULATE_WRITE);  // a hint too: else the pages fault in
        }
    }
    return run;
}

}  // namespace DL
