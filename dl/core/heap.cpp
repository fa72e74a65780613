// The host heap: size-class free lists over chunks mapped from the system. Each thread keeps
// free lists of its own for the few heaps it used last and carves fresh blocks out of a span
// of its own, so that allocating and releasing small blocks take no lock; a heap's lock is
// taken only to hand a batch of blocks, or a new span, between a thread and the heap.
#include "dl/heap.h"

#include "core/large_pages_p.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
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
// A thread carves its fresh blocks out of spans of this size, taken from the heap's chunk
// under the lock: a few hundred drawables per lock, and little left idle when a thread keeps
// a span of a heap it no longer uses. Chunk sizes are multiples of it, so spans tile them.
constexpr std::size_t kSpanBytes = 16 * 1024;
// A thread moves free blocks to and from its heap in batches of about this many bytes, and
// keeps at most two batches of a size class before it gives one back.
constexpr std::size_t kBatchBytes = 8 * 1024;
// The heaps a thread keeps free lists for at once: a program's default heap and the heaps of
// the lists it is building or drawing.
constexpr std::size_t kCachedHeaps = 4;
// No object is larger than PTRDIFF_MAX; the margin below it leaves room for the headers of a
// large block and its rounding to 16, so that no block size overflows std::size_t.
constexpr std::size_t kLargestBlock = PTRDIFF_MAX - 64;
constexpr std::uint32_t kLargeClass = 0xFFFFFFFFu;
constexpr std::uint32_t kSystemClass = 0xFFFFFFFEu;

// Sanitizer builds that watch memory give every block its own system allocation, so that the
// sanitizers see overruns between blocks and blocks that are never released.
#if defined(DL_HEAP_SYSTEM_BLOCKS)
constexpr bool kSystemBlocks = true;
#else
constexpr bool kSystemBlocks = false;
#endif
constexpr std::uint32_t kBlockMagic = 0xD15C0B1Fu;

struct HeapCore;

// Sits in the 16 bytes before every block. Its size is why the dump counts 16 bytes of
// overhead per drawable. A free block keeps a magic of zero, so that releasing it again is
// caught.
struct BlockHeader {
    HeapCore* heap;
    std::uint32_t size_class;  // index of the free list, kLargeClass or kSystemClass
    std::uint32_t magic;
};
static_assert(sizeof(BlockHeader) == kAlignment);

// The heap keeps the free blocks of a size class as a stack of runs, chains that a thread takes
// or gives back whole. The first block of a run names the next run, and keeps the run's length
// in the class field of its header, which a free block does not use.
struct FreeBlock {
    FreeBlock* next;      // in its run, or in a thread's list
    FreeBlock* next_run;  // in the first block of a run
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

std::uint32_t& run_length(FreeBlock* first) {
    return header_of(first)->size_class;
}

std::size_t class_of(std::size_t size) {
    return size == 0 ? 0 : (size - 1) / kAlignment;
}

constexpr std::size_t block_bytes_of(std::size_t size_class) {
    return sizeof(BlockHeader) + (size_class + 1) * kAlignment;
}

// Blocks per batch of each size class, at least 8.
constexpr auto kBatches = [] {
    std::array<std::uint32_t, kClassCount> batches{};
    for (std::size_t size_class = 0; size_class < kClassCount; ++size_class) {
        batches[size_class] = static_cast<std::uint32_t>(
            std::max<std::size_t>(8, kBatchBytes / block_bytes_of(size_class)));
    }
    return batches;
}();

// A counter that only its owning thread writes and any thread may read.
void count_one(std::atomic<std::uint64_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Guards which thread caches belong to which heap: a cache joins and leaves a heap, and a
// heap being destroyed lets go of its caches, under this lock alone, so that a thread never
// gives blocks back to a heap that is going away. Never destroyed: threads may leave during
// static destruction.
std::mutex& binding_lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// A thread's free blocks of one size class.
struct FreeList {
    FreeBlock* head = nullptr;
    std::size_t count = 0;

    void push(FreeBlock* block) {
        block->next = head;
        head = block;
        ++count;
    }

    FreeBlock* pop() {
        FreeBlock* block = head;
        head = block->next;
        --count;
        return block;
    }

    // Detaches the first `wanted` blocks (fewer when there are not as many) and answers the
    // first of them; `taken` gets how many.
    FreeBlock* take_front(std::size_t wanted, std::size_t& taken) {
        FreeBlock* first = head;
        FreeBlock* last = first;
        for (taken = 1; taken < wanted && last->next; ++taken) {
            last = last->next;
        }
        head = last->next;
        last->next = nullptr;
        count -= taken;
        return first;
    }
};

// The free blocks of one heap that one thread keeps, its span of fresh memory and its counts.
// Only its thread touches the lists and the span; the heap may let go of the cache from
// another thread (under the binding lock) when it is destroyed, and reads the counts.
struct HeapCache {
    std::atomic<HeapCore*> heap{nullptr};  // null: the cache is free or its heap is gone
    FreeList lists[kClassCount];
    unsigned char* span = nullptr;
    std::size_t span_left = 0;
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> releases{0};
    // The heap's other caches, under the binding lock.
    HeapCache* previous = nullptr;
    HeapCache* next = nullptr;

    void* take(std::size_t size_class, HeapCore& core);
    void* carve(std::size_t bytes) {
        void* memory = span;
        span += bytes;
        span_left -= bytes;
        return memory;
    }
    void* take_at_hand(std::size_t size_class, const HeapCore& core);
    bool give_at_hand(FreeBlock* block, std::size_t size_class);
    void give(FreeBlock* block, std::size_t size_class, HeapCore& core);
    void join(HeapCore& core);
    void leave();
    // Forgets the lists and the span without reading them: their heap may be gone.
    void forget() {
        for (FreeList& list : lists) {
            list = FreeList{};
        }
        span = nullptr;
        span_left = 0;
        allocations.store(0, std::memory_order_relaxed);
        releases.store(0, std::memory_order_relaxed);
    }
};

// Every heap cache of one thread. Made when the thread first allocates or releases a small
// block, and destroyed when the thread ends, giving its blocks back to their heaps.
struct ThreadCaches {
    HeapCache caches[kCachedHeaps];
    std::size_t next_to_reuse = 0;

    ~ThreadCaches() {
        std::lock_guard<std::mutex> guard(binding_lock());
        for (HeapCache& cache : caches) {
            cache.leave();
        }
    }
};

// The cache the thread used last, read on every allocation and release, hence initial-exec:
// one load, no call. Null until the thread first needs a cache and again once it has ended.
thread_local HeapCache* t_recent __attribute__((tls_model("initial-exec"))) = nullptr;

// Owns the thread's caches; its destructor runs when the thread ends. Blocks released after
// that (by later thread-exit code) go straight to their heaps.
// Set when the owner below is gone; trivial, so that it can still be read then.
thread_local bool t_caches_ended = false;

struct ThreadCachesOwner {
    ThreadCaches* caches = nullptr;
    ~ThreadCachesOwner() {
        t_recent = nullptr;
        t_caches_ended = true;
        delete caches;
        caches = nullptr;
    }
};
thread_local ThreadCachesOwner t_caches_owner;

struct Chunk {
    void* memory;
    std::size_t bytes;
};

// A heap's state. The lock guards the shared free lists, the chunks and the large blocks; the
// counts and the bits read without it are atomic.
struct HeapCore {
    // Read on every allocation, written seldom: a cache line apart from what the lock guards.
    // Bit c of stocked_classes set: runs[c] holds blocks. Read without the lock, so that a thread
    // takes released blocks before fresh memory without locking on every fresh block.
    alignas(64) std::atomic<std::uint32_t> stocked_classes{0};
    // An allowance is counted under the lock, so allocations bypass the thread caches then.
    std::atomic<bool> limited{false};
    std::atomic<std::size_t> largest_request{0};

    alignas(64) std::mutex lock;
    FreeBlock* runs[kClassCount] = {};  // the top run of each size class
    std::vector<Chunk> chunks;
    unsigned char* chunk_cursor = nullptr;
    std::size_t chunk_left = 0;
    LargeLink large_blocks{&large_blocks, &large_blocks};
    std::int64_t allowance = -1;  // allocations left before failures; negative: no limit
    // Blocks counted outside the caches bound to the heap: large ones, those of threads
    // without a cache, and the counts of caches that left.
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> releases{0};
    HeapCache* caches = nullptr;  // bound to this heap, under the binding lock

    HeapCore() = default;
    HeapCore(const HeapCore&) = delete;
    HeapCore& operator=(const HeapCore&) = delete;

    ~HeapCore() {
        {
            // Threads still holding blocks of this heap forget them instead of giving them back.
            std::lock_guard<std::mutex> guard(binding_lock());
            for (HeapCache* cache = caches; cache;) {
                HeapCache* following = cache->next;
                cache->heap.store(nullptr, std::memory_order_relaxed);
                cache->previous = cache->next = nullptr;
                cache = following;
            }
        }
        for (LargeLink* link = large_blocks.next; link != &large_blocks;) {
            LargeLink* following = link->next;
            std::free(link);
            link = following;
        }
        for (const Chunk& chunk : chunks) {
            munmap(chunk.memory, chunk.bytes);
        }
    }

    void note_request(std::size_t size) {
        std::size_t largest = largest_request.load(std::memory_order_relaxed);
        while (size > largest &&
               !largest_request.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
        }
    }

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

    // Memory mapped for a chunk. A chunk of a large page is aligned to its size so that it can
    // be one (map_large_pages). Smaller chunks have their pages mapped at once, by one call,
    // where touching them would cost a fault per page; they are at most half of what the heap
    // holds.
    static void* map_chunk(std::size_t bytes) {
        if (bytes < kLargePageBytes) {
            void* chunk = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            return chunk == MAP_FAILED ? nullptr : chunk;
        }
        return map_large_pages(bytes, false);
    }

    // `bytes` from the current chunk, or from a new one when it has less; under the lock.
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
            // The unused tail of the previous chunk is abandoned; it is at most one span.
            chunk_cursor = static_cast<unsigned char*>(chunk);
            chunk_left = chunk_bytes;
        }
        void* memory = chunk_cursor;
        chunk_cursor += bytes;
        chunk_left -= bytes;
        return memory;
    }

    // The stacks of runs, under the lock.
    void push_run(FreeBlock* first, std::size_t length, std::size_t size_class) {
        first->next_run = runs[size_class];
        run_length(first) = static_cast<std::uint32_t>(length);
        runs[size_class] = first;
        stocked_classes.fetch_or(1u << size_class, std::memory_order_relaxed);
    }

    // A single block joins the top run while that is shorter than a batch.
    void push_block(FreeBlock* block, std::size_t size_class) {
        FreeBlock* top = runs[size_class];
        if (!top || run_length(top) >= kBatches[size_class]) {
            block->next = nullptr;
            push_run(block, 1, size_class);
            return;
        }
        block->next = top;
        block->next_run = top->next_run;
        run_length(block) = run_length(top) + 1;
        runs[size_class] = block;
    }

    FreeBlock* pop_run(std::size_t size_class, std::size_t& length) {
        FreeBlock* first = runs[size_class];
        if (first) {
            length = run_length(first);
            drop_top(first->next_run, size_class);
        }
        return first;
    }

    FreeBlock* pop_block(std::size_t size_class) {
        FreeBlock* first = runs[size_class];
        if (!first) {
            return nullptr;
        }
        if (FreeBlock* rest = first->next) {
            rest->next_run = first->next_run;
            run_length(rest) = run_length(first) - 1;
            runs[size_class] = rest;
        } else {
            drop_top(first->next_run, size_class);
        }
        return first;
    }

    void drop_top(FreeBlock* next_run, std::size_t size_class) {
        runs[size_class] = next_run;
        if (!next_run) {
            stocked_classes.fetch_and(~(1u << size_class), std::memory_order_relaxed);
        }
    }

    // Unused memory of a thread's span becomes free blocks, as large as they come; under the
    // lock. A last 16 bytes, too small for any block, stay unused.
    void take_back(unsigned char* memory, std::size_t bytes) {
        constexpr std::size_t kSmallest = sizeof(BlockHeader) + kAlignment;
        const std::size_t largest = block_bytes_of(kClassCount - 1);
        while (bytes >= kSmallest) {
            std::size_t block = std::min(bytes, largest);
            if (bytes - block == kAlignment) {
                block -= kAlignment;  // leaves a smallest block rather than a useless rest
            }
            auto* header = reinterpret_cast<BlockHeader*>(memory);
            header->magic = 0;
            push_block(reinterpret_cast<FreeBlock*>(header + 1), (block - kSmallest) / kAlignment);
            memory += block;
            bytes -= block;
        }
    }

    // A new span for `cache` with room for a block of `bytes`; its old one goes back as free
    // blocks. A span is the rest of the chunk up to a whole span, or a whole span of a new
    // chunk.
    bool renew_span(HeapCache& cache, std::size_t bytes) {
        std::lock_guard<std::mutex> guard(lock);
        take_back(cache.span, cache.span_left);
        cache.span = nullptr;
        cache.span_left = 0;
        const std::size_t span_bytes =
            chunk_left >= bytes ? std::min(chunk_left, kSpanBytes) : kSpanBytes;
        void* memory = carve(span_bytes);
        if (!memory) {
            return false;
        }
        cache.span = static_cast<unsigned char*>(memory);
        cache.span_left = span_bytes;
        return true;
    }

    // The top run of the size class becomes the cache's empty list.
    bool refill(FreeList& list, std::size_t size_class) {
        std::lock_guard<std::mutex> guard(lock);
        list.head = pop_run(size_class, list.count);
        return list.head != nullptr;
    }

    void* allocate_small(std::size_t size_class) {
        if (FreeBlock* block = pop_block(size_class)) {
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

    void* allocate_block(std::size_t size, std::uint32_t& size_class) {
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

    // Allocation under the lock: large blocks, an allowance, and threads without a cache.
    void* allocate_locked(std::size_t size, std::uint32_t& size_class) {
        std::lock_guard<std::mutex> guard(lock);
        if (!take_allowance()) {
            return nullptr;
        }
        void* memory = allocate_block(size, size_class);
        if (memory) {
            allocations.fetch_add(1, std::memory_order_relaxed);
        }
        return memory;
    }

    void release_locked(BlockHeader* header) {
        releases.fetch_add(1, std::memory_order_relaxed);
        if (header->size_class == kSystemClass) {
            std::free(header);
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        if (header->size_class == kLargeClass) {
            LargeLink* link = reinterpret_cast<LargeLink*>(header) - 1;
            link->previous->next = link->next;
            link->next->previous = link->previous;
            std::free(link);
            return;
        }
        push_block(reinterpret_cast<FreeBlock*>(header + 1), header->size_class);
    }
};

// A block from the list or the span alone; null when the heap must help: the list is empty and
// the heap holds released blocks of the class (which go before fresh memory), or the span is
// used up.
void* HeapCache::take_at_hand(std::size_t size_class, const HeapCore& core) {
    FreeList& list = lists[size_class];
    if (list.head) {
        return header_of(list.pop());
    }
    const std::size_t bytes = block_bytes_of(size_class);
    if ((core.stocked_classes.load(std::memory_order_relaxed) >> size_class & 1u) != 0 ||
        span_left < bytes) {
        return nullptr;
    }
    return carve(bytes);
}

// Keeps the block unless the list is full, which needs the heap.
bool HeapCache::give_at_hand(FreeBlock* block, std::size_t size_class) {
    FreeList& list = lists[size_class];
    if (list.count + 1 >= 2 * std::size_t{kBatches[size_class]}) {
        return false;
    }
    list.push(block);
    return true;
}

// A block with the heap's help where needed: released blocks of the class first, then fresh
// memory from the span, renewed when it is used up.
void* HeapCache::take(std::size_t size_class, HeapCore& core) {
    if (void* memory = take_at_hand(size_class, core)) {
        return memory;
    }
    FreeList& list = lists[size_class];
    if (core.refill(list, size_class)) {
        return header_of(list.pop());
    }
    const std::size_t bytes = block_bytes_of(size_class);
    if (span_left < bytes && !core.renew_span(*this, bytes)) {
        return nullptr;
    }
    return carve(bytes);
}

void HeapCache::give(FreeBlock* block, std::size_t size_class, HeapCore& core) {
    FreeList& list = lists[size_class];
    list.push(block);
    const std::size_t batch = kBatches[size_class];
    if (list.count >= 2 * batch) {
        std::size_t taken = 0;
        FreeBlock* first = list.take_front(batch, taken);
        std::lock_guard<std::mutex> guard(core.lock);
        core.push_run(first, taken, size_class);
    }
}

// Under the binding lock.
void HeapCache::join(HeapCore& core) {
    forget();
    previous = nullptr;
    next = core.caches;
    if (next) {
        next->previous = this;
    }
    core.caches = this;
    heap.store(&core, std::memory_order_relaxed);
}

// Under the binding lock, which keeps the heap from going away meanwhile: the blocks and the
// span go back to the heap, and the counts to its own.
void HeapCache::leave() {
    HeapCore* core = heap.load(std::memory_order_relaxed);
    if (core) {
        {
            std::lock_guard<std::mutex> guard(core->lock);
            for (std::size_t size_class = 0; size_class < kClassCount; ++size_class) {
                FreeList& list = lists[size_class];
                if (list.head) {
                    core->push_run(list.head, list.count, size_class);
                }
            }
            core->take_back(span, span_left);
        }
        core->allocations.fetch_add(allocations.load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
        core->releases.fetch_add(releases.load(std::memory_order_relaxed),
                                 std::memory_order_relaxed);
        (previous ? previous->next : core->caches) = next;
        if (next) {
            next->previous = previous;
        }
        previous = next = nullptr;
        heap.store(nullptr, std::memory_order_relaxed);
    }
    forget();
}

ThreadCaches* thread_caches() {
    if (t_caches_ended) {
        return nullptr;
    }
    ThreadCachesOwner& owner = t_caches_owner;
    if (!owner.caches) {
        owner.caches = new (std::nothrow) ThreadCaches;
    }
    return owner.caches;
}

// The calling thread's cache of `core`: one it has, else a free one or the one it used least
// lately, which gives its blocks back first. Null once the thread is ending or out of memory.
__attribute__((noinline)) HeapCache* bind_cache(HeapCore& core) {
    ThreadCaches* caches = thread_caches();
    if (!caches) {
        return nullptr;
    }
    HeapCache* chosen = nullptr;
    for (HeapCache& cache : caches->caches) {
        HeapCore* bound = cache.heap.load(std::memory_order_relaxed);
        if (bound == &core) {
            t_recent = &cache;
            return &cache;
        }
        if (!bound && !chosen) {
            chosen = &cache;
        }
    }
    if (!chosen) {
        chosen = &caches->caches[caches->next_to_reuse];
        caches->next_to_reuse = (caches->next_to_reuse + 1) % kCachedHeaps;
    }
    std::lock_guard<std::mutex> guard(binding_lock());
    chosen->leave();
    chosen->join(core);
    t_recent = chosen;
    return chosen;
}

HeapCache* cache_for(HeapCore& core) {
    HeapCache* recent = t_recent;
    if (recent && recent->heap.load(std::memory_order_relaxed) == &core) {
        return recent;
    }
    return bind_cache(core);
}

void* block_of(void* memory, HeapCore& core, std::uint32_t size_class) {
    auto* header = static_cast<BlockHeader*>(memory);
    header->heap = &core;
    header->size_class = size_class;
    header->magic = kBlockMagic;
    return header + 1;
}

// The block in `memory` taken from a thread's cache, counted there; null when there is none.
void* cached_block(void* memory, HeapCache& cache, HeapCore& core, std::size_t size_class) {
    if (!memory) {
        return nullptr;
    }
    count_one(cache.allocations);
    return block_of(memory, core, static_cast<std::uint32_t>(size_class));
}

// The thread's cache of `core` when it is the one the thread used last: what the paths without
// a call or a lock work with.
HeapCache* cache_at_hand(const HeapCore& core) {
    HeapCache* cache = t_recent;
    return cache && cache->heap.load(std::memory_order_relaxed) == &core ? cache : nullptr;
}

// Everything the thread's cache at hand cannot do alone: binding a cache, refilling its list,
// a new span, large blocks, an allowance and threads without a cache.
__attribute__((noinline)) void* allocate_with_help(HeapCore& core, std::size_t size) {
    if (!kSystemBlocks && size <= kLargestSmallBlock &&
        !core.limited.load(std::memory_order_relaxed)) {
        if (HeapCache* cache = cache_for(core)) {
            const std::size_t size_class = class_of(size);
            return cached_block(cache->take(size_class, core), *cache, core, size_class);
        }
    }
    std::uint32_t size_class = 0;
    void* memory = core.allocate_locked(size, size_class);
    return memory ? block_of(memory, core, size_class) : nullptr;
}

// The fast paths are inlined into every entry point: no call before the block is at hand.
__attribute__((always_inline)) inline void* allocate_from(HeapCore& core, std::size_t size) {
    core.note_request(size);
    HeapCache* cache = cache_at_hand(core);
    if (!kSystemBlocks && size <= kLargestSmallBlock && cache &&
        !core.limited.load(std::memory_order_relaxed)) {
        const std::size_t size_class = class_of(size);
        if (void* memory = cache->take_at_hand(size_class, core)) {
            return cached_block(memory, *cache, core, size_class);
        }
    }
    return allocate_with_help(core, size);
}

__attribute__((noinline)) void release_with_help(BlockHeader* header) {
    HeapCore& core = *header->heap;
    const std::uint32_t size_class = header->size_class;
    if (size_class < kClassCount) {
        if (HeapCache* cache = cache_for(core)) {
            cache->give(reinterpret_cast<FreeBlock*>(header + 1), size_class, core);
            count_one(cache->releases);
            return;
        }
    }
    core.release_locked(header);
}

__attribute__((always_inline)) inline void release_block(void* block) {
    BlockHeader* header = header_of(block);
    if (header->magic != kBlockMagic) {
        std::abort();  // not a block of any heap, or released twice: memory is already corrupt
    }
    header->magic = 0;
    const std::uint32_t size_class = header->size_class;
    HeapCache* cache = cache_at_hand(*header->heap);
    if (size_class < kClassCount && cache &&
        cache->give_at_hand(static_cast<FreeBlock*>(block), size_class)) {
        count_one(cache->releases);
        return;
    }
    release_with_help(header);
}

// Allocations or releases of `core` so far, its caches' included; under the binding lock.
std::uint64_t counted(const HeapCore& core, std::atomic<std::uint64_t> HeapCore::*own,
                      std::atomic<std::uint64_t> HeapCache::*cached) {
    std::uint64_t total = (core.*own).load(std::memory_order_relaxed);
    for (const HeapCache* cache = core.caches; cache; cache = cache->next) {
        total += (cache->*cached).load(std::memory_order_relaxed);
    }
    return total;
}

}  // namespace

struct OlvaneHeap::Impl : HeapCore {};

OlvaneHeap::OlvaneHeap() : m_impl(new Impl) {}

OlvaneHeap::~OlvaneHeap() = default;

void* OlvaneHeap::allocate(std::size_t size) noexcept {
    return allocate_from(*m_impl, size);
}

void OlvaneHeap::release(void* block) noexcept {
    if (block) {
        release_block(block);
    }
}

std::uint64_t OlvaneHeap::allocation_count() const {
    std::lock_guard<std::mutex> guard(binding_lock());
    return counted(*m_impl, &HeapCore::allocations, &HeapCache::allocations);
}

std::uint64_t OlvaneHeap::live_blocks() const {
    std::lock_guard<std::mutex> guard(binding_lock());
    return counted(*m_impl, &HeapCore::allocations, &HeapCache::allocations) -
           counted(*m_impl, &HeapCore::releases, &HeapCache::releases);
}

std::size_t OlvaneHeap::largest_request() const {
    return m_impl->largest_request.load(std::memory_order_relaxed);
}

void OlvaneHeap::fail_after(std::int64_t count) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->allowance = count < 0 ? -1 : count;
    m_impl->limited.store(count >= 0, std::memory_order_relaxed);
}

// Out of line, so that making the heap weighs on no allocation that names its heap.
__attribute__((noinline)) OlvaneHeap* OX_DefaultHeap() noexcept {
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
