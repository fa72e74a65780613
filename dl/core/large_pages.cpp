// Runs of memory aligned to large pages: a mapping one run longer is trimmed to the aligned part.
#include "core/large_pages_p.h"

#include <sys/mman.h>

#include <cstdint>

namespace DL {

void* map_large_pages(std::size_t bytes, bool populate) {
    const std::size_t mapped = bytes + kLargePageBytes;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned =
        (start + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
    if (aligned > start) {
        munmap(area, aligned - start);
    }
    const std::uintptr_t end = start + mapped;
    if (end > aligned + bytes) {
        munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    }
    void* run = reinterpret_cast<void*>(aligned);
    madvise(run, bytes, MADV_HUGEPAGE);  // a hint; refused where large pages are off
    if (populate) {
        madvise(run, bytes, MADV_POPULATE_WRITE);  // as a hint too: the pages fault in otherwise
    }
    return run;
}

}  // namespace DL
