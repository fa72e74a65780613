// The host heap: size-class free lists over chunks mapped from the system, one lock per heap.
#include "dl/heap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace DL {

namespace {

constexpr std::size_t kAlignment = 16;
// Blocks up to this size come from free lists; the limit keeps the number of lists small
// while covering every group and drawable object.
constexpr std::size_t kLargestSmallBlock = 512;
constexpr std::size_t kClassCount = kLargestSmallBlock / kAlignment;
// Chunks come straight from the system and grow with the heap: a small list keeps to small
// chunks, and a large one takes its pages in blocks of the system's large page, which one fault
// maps at once (and one address-cache entry covers) where the system offers such pages.
constexpr std::size_t kFirstChunkBytes = 64 * 1024;
constexpr std::size_t kLargePageBytes = 2 * 1024 * 1024;
// No object is larger than PTRDIFF_MAX; the margin below it leaves room for the headers of a
// large block and its rounding to 16, so that no block size overflows std::size_t.
constexpr std::size_t kLargestBlock = PTRDIFF_MAX - 64;
constexpr std::uint32_t kLargeClass = 0xFFFFFFFFu;
constexpr std::uint32_t kSystemClass = 0xFFFFFFFEu;

// Sanitizer builds give every block its own system allocation, so that the sanitizers see
// overruns between blocks and blocks that are never released.
#if defined(DL_HEAP_SYSTEM_BLOCKS)
constexpr bool kSystemBlocks = true;
#else
constexpr bool kSystemBlocks = false;
#endif
constexpr std::uint32_t kBlockMagic = 0xD15C0B1Fu;

// Sits in the 16 bytes before every block. Its size is why the dump counts 16 bytes of
// overhead per drawable.
struct BlockHeader {
    OlvaneHeap* heap;
    std::uint32_t size_class;  // index of the free list, or kLargeClass
    std::uint32_t magic;
};
static_assert(sizeof(BlockHeader) == kAlignment);

struct FreeBlock {
    FreeBlock* next;
};

// Large blocks are linked so that the heap can free them when it is destroyed.
struct LargeLink {
    LargeLink* previous;
    LargeLink* next;
};
static_assert(sizeof(LargeLink) == kAlignment);

BlockHeader* header_of(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

std::size_t class_of(std::size_t size) {
    return size == 0 ? 0 : (size - 1) / kAlignment;
}

std::size_t block_bytes_of(std::size_t size_class) {
    return sizeof(BlockHeader) + (size_class + 1) * kAlignment;
}

}  // namespace

struct OlvaneHeap::Impl {
    std::mutex lock;
    FreeBlock* free_lists[kClassCount] = {};
    struct Chunk {
        void* memory;
        std::size_t bytes;
    };
    std::vector<Chunk> chunks;
    unsigned char* chunk_cursor = nullptr;
    std::size_t chunk_left = 0;
    LargeLink large_blocks{&large_blocks, &large_blocks};
    std::uint64_t allocations = 0;
    std::uint64_t live = 0;
    std::size_t largest_request = 0;
    std::int64_t allowance = -1;  // allocations left before failures; negative: no limit

    bool take_allowance() {
        if (allowance == 0) {
            return false;
        }
        if (allowance > 0) {
            --allowance;
        }
        return true;
    }

    // The next chunk doubles the last one, up to a large page.
    std::size_t next_chunk_bytes() const {
        return chunks.empty() ? kFirstChunkBytes
                              : std::min(chunks.back().bytes * 2, kLargePageBytes);
    }

    // Memory mapped for a chunk, aligned to its size so that a chunk of a large page can be
    // one: a mapping one chunk longer is trimmed to the aligned part.
    static void* map_chunk(std::size_t bytes) {
        const std::size_t mapped = bytes * 2;
        void* area =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) {
            return nullptr;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(area);
        const std::uintptr_t aligned = (start + bytes - 1) / bytes * bytes;
        if (aligned > start) {
            munmap(area, aligned - start);
        }
        const std::uintptr_t end = start + mapped;
        if (end > aligned + bytes) {
            munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
        }
        void* chunk = reinterpret_cast<void*>(aligned);
        if (bytes == kLargePageBytes) {
            madvise(chunk, bytes, MADV_HUGEPAGE);  // a hint; refused where large pages are off
        }
        return chunk;
    }

    void* carve(std::size_t bytes) {
        if (chunk_left < bytes) {
            const std::size_t chunk_bytes = next_chunk_bytes();
            void* chunk = map_chunk(chunk_bytes);
            if (!chunk) {
                return nullptr;
            }
            try {
                chunks.push_back(Chunk{chunk, chunk_bytes});
            } catch (const std::bad_alloc&) {
                munmap(chunk, chunk_bytes);
                return nullptr;
            }
            // The unused tail of the previous chunk is abandoned; it is at most one block.
            chunk_cursor = static_cast<unsigned char*>(chunk);
            chunk_left = chunk_bytes;
        }
        void* memory = chunk_cursor;
        chunk_cursor += bytes;
        chunk_left -= bytes;
        return memory;
    }

    void* allocate_small(std::size_t size_class) {
        if (FreeBlock* block = free_lists[size_class]) {
            free_lists[size_class] = block->next;
            return header_of(block);
        }
        return carve(block_bytes_of(size_class));
    }

    void* allocate_large(std::size_t size) {
        const std::size_t bytes = sizeof(LargeLink) + sizeof(BlockHeader) + size;
        if (bytes < size) {
            return nullptr;
        }
        const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        auto* link = static_cast<LargeLink*>(std::aligned_alloc(kAlignment, rounded));
        if (!link) {
            return nullptr;
        }
        link->previous = &large_blocks;
        link->next = large_blocks.next;
        large_blocks.next->previous = link;
        large_blocks.next = link;
        return link + 1;
    }

    static void* allocate_system(std::size_t size) {
        const std::size_t bytes = sizeof(BlockHeader) + size;
        if (bytes < size) {
            return nullptr;
        }
        return std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) / kAlignment * kAlignment);
    }

    void* allocate(std::size_t size, std::uint32_t& size_class) {
        if (size > kLargestBlock) {
            return nullptr;
        }
        if (kSystemBlocks) {
            size_class = kSystemClass;
            return allocate_system(size);
        }
        if (size > kLargestSmallBlock) {
            size_class = kLargeClass;
            return allocate_large(size);
        }
        size_class = static_cast<std::uint32_t>(class_of(size));
        return allocate_small(size_class);
    }

    void release_block(BlockHeader* header) {
        --live;
        if (header->size_class == kSystemClass) {
            std::free(header);
            return;
        }
        if (header->size_class == kLargeClass) {
            LargeLink* link = reinterpret_cast<LargeLink*>(header) - 1;
            link->previous->next = link->next;
            link->next->previous = link->previous;
            std::free(link);
            return;
        }
        auto* block = reinterpret_cast<FreeBlock*>(header + 1);
        block->next = free_lists[header->size_class];
        free_lists[header->size_class] = block;
    }

    ~Impl() {
        for (LargeLink* link = large_blocks.next; link != &large_blocks;) {
            LargeLink* next = link->next;
            std::free(link);
            link = next;
        }
        for (const Chunk& chunk : chunks) {
            munmap(chunk.memory, chunk.bytes);
        }
    }
};

OlvaneHeap::OlvaneHeap() : m_impl(new Impl) {}

OlvaneHeap::~OlvaneHeap() = default;

void* OlvaneHeap::allocate(std::size_t size) noexcept {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->largest_request = std::max(m_impl->largest_request, size);
    if (!m_impl->take_allowance()) {
        return nullptr;
    }
    std::uint32_t size_class = 0;
    void* memory = m_impl->allocate(size, size_class);
    if (!memory) {
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(memory);
    header->heap = this;
    header->size_class = size_class;
    header->magic = kBlockMagic;
    ++m_impl->allocations;
    ++m_impl->live;
    return header + 1;
}

void OlvaneHeap::release(void* block) noexcept {
    if (!block) {
        return;
    }
    BlockHeader* header = header_of(block);
    if (header->magic != kBlockMagic) {
        std::abort();  // not a block of any heap, or released twice: memory is already corrupt
    }
    header->magic = 0;
    OlvaneHeap* heap = header->heap;
    std::lock_guard<std::mutex> guard(heap->m_impl->lock);
    heap->m_impl->release_block(header);
}

std::uint64_t OlvaneHeap::allocation_count() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->allocations;
}

std::uint64_t OlvaneHeap::live_blocks() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->live;
}

std::size_t OlvaneHeap::largest_request() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->largest_request;
}

void OlvaneHeap::fail_after(std::int64_t count) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->allowance = count < 0 ? -1 : count;
}

OlvaneHeap* OX_DefaultHeap() noexcept {
    // Never destroyed: blocks of the default heap may be released during static destruction.
    static OlvaneHeap* heap = new (std::nothrow) OlvaneHeap();
    return heap;
}

void* OX_AllocateMemory(std::size_t size, OlvaneHeap* heap) noexcept {
    if (!heap) {
        heap = OX_DefaultHeap();
        if (!heap) {
            return nullptr;
        }
    }
    return heap->allocate(size);
}

void OX_ReleaseMemory(void* block) noexcept {
    OlvaneHeap::release(block);
}

}  // namespace DL
