// Memory of the groups of one list: slots carved out of runs of pages mapped from the system.
#include "list/group_arena_p.h"

#include "core/large_pages_p.h"
#include "list/group_space_p.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define DL_ARENA_POISON(memory, bytes) ASAN_POISON_MEMORY_REGION(memory, bytes)
#define DL_ARENA_UNPOISON(memory, bytes) ASAN_UNPOISON_MEMORY_REGION(memory, bytes)
#else
#define DL_ARENA_POISON(memory, bytes) ((void)(memory), (void)(bytes))
#define DL_ARENA_UNPOISON(memory, bytes) ((void)(memory), (void)(bytes))
#endif

namespace DL {

namespace {

// A small list keeps to a small run; a large one takes its pages a large page at a time.
constexpr std::size_t kFirstRunBytes = 64 * 1024;
constexpr std::size_t kLargestRunBytes = kLargePageBytes;

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer each slot is followed by a poisoned gap, so that a write past a
// group is caught rather than landing in its neighbour.
constexpr std::size_t kGapBytes = 32;
#else
constexpr std::size_t kGapBytes = 0;
#endif
constexpr std::size_t kStride = GroupArena::kSlotBytes + kGapBytes;

// A run with its pages mapped at once, in the range reserved for groups so that links to them
// take 32 bits, and aligned to a page of the arena so that a slot finds its page's header by its
// address: the groups carved out of it fill it in order, and one call costs less than a fault per
// page. A run of a large page is aligned to one and may be one, so that a walk jumping between
// the groups of a large list finds them without a page walk each.
unsigned char* map_run(std::size_t bytes) {
    return GroupSpace::map_run(bytes);
}

// Gives a run back to the system.
void unmap_run(unsigned char* memory, std::size_t bytes) {
    DL_ARENA_UNPOISON(memory, bytes);  // the next mapping at this address starts clean
    GroupSpace::unmap_run(memory, bytes);
}

// Runs that arenas gave back lately, up to a bound, for the next arenas: a list made after
// another was deleted (a stream read into a new list, say) takes warm pages instead of having
// new ones mapped and cleared.
class SpareRuns {
public:
    unsigned char* take(std::size_t bytes) noexcept {
        const std::lock_guard<std::mutex> hold(m_lock);
        for (std::size_t i = m_runs.size(); i-- > 0;) {
            if (m_runs[i].bytes == bytes) {
                unsigned char* memory = m_runs[i].memory;
                m_runs.erase(m_runs.begin() + static_cast<std::ptrdiff_t>(i));
                m_bytes -= bytes;
                return memory;
            }
        }
        return nullptr;
    }
    // Keeps the run, or gives it back to the system when the spare runs are full.
    void keep(unsigned char* memory, std::size_t bytes) noexcept {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            if (m_bytes + bytes <= kKeptBytes) {
                try {
                    m_runs.push_back({memory, bytes});
                    m_bytes += bytes;
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        unmap_run(memory, bytes);
    }
    // Gives every kept run back to the system.
    void give_back() noexcept {
        std::vector<Spare> runs;
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            runs.swap(m_runs);
            m_bytes = 0;
        }
        for (const Spare& run : runs) {
            unmap_run(run.memory, run.bytes);
        }
    }

private:
    static constexpr std::size_t kKeptBytes = 128 * 1024 * 1024;
    struct Spare {
        unsigned char* memory;
        std::size_t bytes;
    };
    std::mutex m_lock;
    std::vector<Spare> m_runs;
    std::size_t m_bytes = 0;
};

// Never destroyed: lists deleted while the program ends still give their runs back to it.
SpareRuns& spare_runs() {
    static SpareRuns* const runs = new SpareRuns;
    return *runs;
}

}  // namespace

void GroupArena::give_back_spare_runs() noexcept {
    spare_runs().give_back();
}

GroupArena::~GroupArena() {
    for (const Run& run : m_runs) {
        DL_ARENA_POISON(run.memory, run.bytes);
        spare_runs().keep(run.memory, run.bytes);
    }
}

void* GroupArena::allocate() noexcept {
    if (FreeSlot* slot = m_free) {
        DL_ARENA_UNPOISON(slot, kSlotBytes);
        m_free = slot->next;
        return slot;
    }
    if (m_left < kSlotBytes && !next_page()) {
        return nullptr;
    }
    void* slot = m_cursor;
    m_cursor += kStride;
    m_left = m_left > kStride ? m_left - kStride : 0;
    DL_ARENA_UNPOISON(slot, kSlotBytes);
    return slot;
}

// The unused end of a page, less than one slot, is left over.
bool GroupArena::next_page() noexcept {
    if (m_next_page == m_run_end) {
        return take_run();
    }
    m_cursor = m_next_page + kPageHeaderBytes;
    m_left = kPageBytes - kPageHeaderBytes;
    m_next_page += kPageBytes;
    return true;
}

void GroupArena::release(void* memory) noexcept {
    if (!memory) {
        return;
    }
    auto* slot = static_cast<FreeSlot*>(memory);
    slot->next = m_free;
    m_free = slot;
    DL_ARENA_POISON(static_cast<unsigned char*>(memory) + sizeof(FreeSlot),
                    kSlotBytes - sizeof(FreeSlot));
}

bool GroupArena::owns(const void* memory) const noexcept {
    const auto* address = static_cast<const unsigned char*>(memory);
    const auto after = std::upper_bound(
        m_runs.begin(), m_runs.end(), address,
        [](const unsigned char* wanted, const Run& run) { return wanted < run.memory; });
    if (after == m_runs.begin()) {
        return false;
    }
    const Run& run = *(after - 1);
    return address < run.memory + run.bytes;
}

std::size_t GroupArena::bytes() const noexcept {
    std::size_t total = 0;
    for (const Run& run : m_runs) {
        total += run.bytes;
    }
    return total;
}

bool GroupArena::take_run() noexcept {
    const std::size_t bytes =
        m_last_run_bytes == 0 ? kFirstRunBytes : std::min(m_last_run_bytes * 2, kLargestRunBytes);
    unsigned char* memory = spare_runs().take(bytes);
    if (!memory) {
        memory = map_run(bytes);
    }
    if (!memory) {
        return false;
    }
    const Run run{memory, bytes};
    try {
        m_runs.insert(
            std::upper_bound(m_runs.begin(), m_runs.end(), run,
                             [](const Run& a, const Run& b) { return a.memory < b.memory; }),
            run);
    } catch (const std::bad_alloc&) {
        spare_runs().keep(memory, bytes);
        return false;
    }
    DL_ARENA_POISON(memory, bytes);
    for (unsigned char* page = memory; page < memory + bytes; page += kPageBytes) {
        DL_ARENA_UNPOISON(page, kPageHeaderBytes);
        ::new (page) PageHeader{this, m_owner};
    }
    m_last_run_bytes = bytes;
    m_next_page = memory;
    m_run_end = memory + bytes;
    return next_page();
}

}  // namespace DL
