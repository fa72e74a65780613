// Aligned runs of memory from the system.
#include "core/large_pages_p.h"

#include <sys/mman.h>

#include <cstdint>

namespace DL {

namespace {

// For a fixed address the caller passes the address itself as `alignment`, since being a multiple
// of 2 MiB is the same test either way.
bool wants_large_pages(std::size_t bytes, std::size_t alignment) {
    return bytes >= kLargePageBytes && alignment % kLargePageBytes == 0;
}

// Small pages are taken by the mapping itself; large ones only once they are asked for.
int populate_flag(bool populate, bool large_pages) {
    // MAP_POPULATE fills the run during mmap, before any madvise could ask for large pages, so it
    // is left out when those are wanted.
    return populate && !large_pages ? MAP_POPULATE : 0;
}

void ask_for_large_pages(void* run, std::size_t bytes, bool populate) {
    madvise(run, bytes, MADV_HUGEPAGE);  // a hint; refused where large pages are off
    if (populate) {
        // This must follow MADV_HUGEPAGE, so that the pages it takes can already be large ones.
        madvise(run, bytes, MADV_POPULATE_WRITE);  // a hint too: else the pages fault in
    }
}

}  // namespace

void* map_aligned(std::size_t bytes, std::size_t alignment, bool populate) {
    const bool large_pages = wants_large_pages(bytes, alignment);
    // The extra `alignment` bytes ensure an aligned run of `bytes` fits wherever the mapping
    // starts. With 4 MiB aligned to 2 MiB and a start at 5 MiB, 6 MiB are mapped up to 11 MiB; the
    // run is 6 to 10 MiB, and 1 MiB is unmapped at each end.
    const std::size_t mapped = bytes + alignment;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | populate_flag(populate, large_pages), -1, 0);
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
        ask_for_large_pages(run, bytes, populate);
    }
    return run;
}

void* reserve_address_space(std::size_t bytes) {
    void* area =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return area == MAP_FAILED ? nullptr : area;
}

bool map_reserved(void* at, std::size_t bytes, bool populate) {
    const bool large_pages = wants_large_pages(bytes, reinterpret_cast<std::uintptr_t>(at));
    // MAP_FIXED replaces the inaccessible pages at exactly `at`, so the range must belong to an
    // earlier reservation.
    void* run =
        mmap(at, bytes, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | populate_flag(populate, large_pages), -1, 0);
    if (run == MAP_FAILED) {
        return false;
    }
    if (large_pages) {
        ask_for_large_pages(run, bytes, populate);
    }
    return true;
}

void unmap_reserved(void* at, std::size_t bytes) {
    // Mapping inaccessible pages over the range drops its memory, while munmap would leave a hole
    // that another mapping could take.
    mmap(at, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
}

}  // namespace DL
