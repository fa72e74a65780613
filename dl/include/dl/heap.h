// The host heap: where groups, drawables and their arrays live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dl/export.h"

namespace DL {

// A heap for many small objects. Blocks of up to 512 bytes come from per-size free lists carved
// out of large chunks, in spans that each hold blocks of one size and name their heap; bigger
// blocks go to the system allocator behind a header of their own. So any block can be released
// without knowing where it came from, and releasing one twice is caught.
// A heap is safe to use from several threads at once: each thread keeps free blocks of the few
// heaps it used last, so that small blocks are allocated and released without a lock, and a
// block may be released on any thread. Destroying a heap returns every chunk to the system, so
// everything allocated from it must be released (or abandoned) first; the free blocks other
// threads still keep of it are forgotten then.
class DL_EXPORT OlvaneHeap {
public:
    OlvaneHeap();
    ~OlvaneHeap();
    OlvaneHeap(const OlvaneHeap&) = delete;
    OlvaneHeap& operator=(const OlvaneHeap&) = delete;

    // A block of at least `size` bytes aligned to 16, or null when memory runs out.
    void* allocate(std::size_t size) noexcept;
    // Releases a block of any heap; null is ignored.
    static void release(void* block) noexcept;

    // Statistics, for tests and tools.
    std::uint64_t allocation_count() const;  // successful allocations since creation
    std::uint64_t live_blocks() const;       // allocated and not yet released
    std::size_t largest_request() const;     // bytes of the largest block asked for

    // Lets `count` more allocations succeed and fails every one after them, to exercise what
    // happens when memory runs out. A negative count removes the limit.
    void fail_after(std::int64_t count);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The heap used when none is named.
DL_EXPORT OlvaneHeap* OX_DefaultHeap() noexcept;

// A block from `heap` (the default heap when null), or null when memory runs out.
DL_EXPORT void* OX_AllocateMemory(std::size_t size, OlvaneHeap* heap = nullptr) noexcept;
// Releases a block from any heap; null is ignored.
DL_EXPORT void OX_ReleaseMemory(void* block) noexcept;

}  // namespace DL
