// The host heap: size-class free lists over chunks mapped from the system. Each thread keeps
// free lists of its own for the few heaps it used last and carves fresh blocks out of spans of
// its own, one per size class, so that allocating and releasing small blocks take no lock; a
// heap's lock is taken only to hand a batch of blocks, or a new span, between a thread and the
// heap. A small block has no header: the span it lies in names its heap and size class at the
// span's aligned start, so blocks of 64 bytes fill cache lines exactly.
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
// A thread carves its fresh blocks of a size class out of a span of this size, taken from the
// heap's chunk under the lock: a few hundred drawables per lock, and little left idle when a
// thread keeps spans of a heap it no longer uses. Spans are aligned to their size, so a block's
// span is found by rounding its address down; chunks are aligned to it and tile into spans.
constexpr std::size_t kSpanBytes = 16 * 1024;
// The span's header, and the first block after it, lie on cache lines of their own.
constexpr std::size_t kSpanHeaderBytes = 64;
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

// Names the heap and the size class of the blocks behind it: at the start of every span, of
// every large block, and in the 16 bytes before each block that the system allocated. A large
// or system block's header keeps a magic of zero once it is released, so that releasing it
// again is caught.
struct BlockHeader {
    HeapCore* heap;
    std::uint32_t size_class;  // index of the free list, kLargeClass or kSystemClass
    std::uint32_t magic;
};
static_assert(sizeof(BlockHeader) == kAlignment);

// A free small block. The heap keeps the free blocks of a size class as a stack of runs,
// chains that a thread takes or gives back whole; the first block of a run names the next run
// and the run's length. Every free block carries a mark made from its address, which no live
// block keeps (taking a block clears it), so that releasing a block twice is caught.
struct FreeBlock {
    FreeBlock* next;      // in its run, or in a thread's list
    FreeBlock* next_run;  // in the first block of a run
    std::size_t run_length;
    std::uintptr_t mark;
};
// The smallest block holds a free block.
constexpr std::size_t kSmallestBlock = sizeof(FreeBlock);
static_assert(kSmallestBlock % kAlignment == 0);

// Large blocks are linked so that the heap can free them when it is destroyed.
struct LargeLink {
    LargeLink* previous;
    LargeLink* next;
};
static_assert(sizeof(LargeLink) == kAlignment);
// A large block starts this far into its memory: its header, then its link.
constexpr std::size_t kLargeHeaderBytes = kSpanHeaderBytes;
static_assert(sizeof(BlockHeader) + sizeof(LargeLink) <= kLargeHeaderBytes);

BlockHeader* header_of(void* block) {
    if (kSystemBlocks) {
        return static_cast<BlockHeader*>(block) - 1;
    }
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<std::uintptr_t>(block) &
                                          ~(std::uintptr_t{kSpanBytes} - 1));
}

LargeLink* link_of(BlockHeader* header) {
    return reinterpret_cast<LargeLink*>(header + 1);
}

std::uintptr_t free_mark_of(const FreeBlock* block) {
    return reinterpret_cast<std::uintptr_t>(block) ^ std::uintptr_t{0x9E3779B97F4A7C15u};
}

void mark_free(FreeBlock* block) {
    block->mark = free_mark_of(block);
}

bool is_marked_free(const FreeBlock* block) {
    return block->mark == free_mark_of(block);
}

// A block taken from a free list is live again.
void* taken(FreeBlock* block) {
    block->mark = 0;
    return block;
}

std::size_t class_of(std::size_t size) {
    return size <= kSmallestBlock ? kSmallestBlock / kAlignment - 1 : (size - 1) / kAlignment;
}

constexpr std::size_t block_bytes_of(std::size_t size_class) {
    return (size_class + 1) * kAlignment;
}

// Where a thread, or the heap itself, carves fresh blocks of one size class.
struct Span {
    unsigned char* cursor = nullptr;
    std::size_t left = 0;

    void* carve(std::size_t bytes) {
        void* memory = cursor;
        cursor += bytes;
        left -= bytes;
        return memory;
    }
    void start(unsigned char* span) {
        cursor = span + kSpanHeaderBytes;
        left = kSpanBytes - kSpanHeaderBytes;
    }
};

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

// The free blocks of one heap that one thread keeps, its spans of fresh memory and its counts.
// Only its thread touches the lists and the spans; the heap may let go of the cache from
// another thread (under the binding lock) when it is destroyed, and reads the counts.
struct HeapCache {
    std::atomic<HeapCore*> heap{nullptr};  // null: the cache is free or its heap is gone
    FreeList lists[kClassCount];
    Span spans[kClassCount];
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> releases{0};
    // The heap's other caches, under the binding lock.
    HeapCache* previous = nullptr;
    HeapCache* next = nullptr;

    void* take(std::size_t size_class, HeapCore& core);
    void* take_at_hand(std::size_t size_class, const HeapCore& core);
    bool give_at_hand(FreeBlock* block, std::size_t size_class);
    void give(FreeBlock* block, std::size_t size_class, HeapCore& core);
    void join(HeapCore& core);
    void leave();
    // Forgets the lists and the spans without reading them: their heap may be gone.
    void forget() {
        for (FreeList& list : lists) {
            list = FreeList{};
        }
        for (Span& span : spans) {
            span = Span{};
        }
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
    // Where allocations under the lock carve fresh blocks.
    Span spans[kClassCount];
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
            std::free(reinterpret_cast<BlockHeader*>(link) - 1);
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

    // Memory mapped for a chunk, aligned to a span, and a chunk of a large page to its size so
    // that it can be one (map_aligned). Smaller chunks have their pages mapped at once, by one
    // call, where touching them would cost a fault per page; they are at most half of what the
    // heap holds.
    static void* map_chunk(std::size_t bytes) {
        const bool large_page = bytes >= kLargePageBytes;
        return map_aligned(bytes, large_page ? bytes : kSpanBytes, !large_page);
    }

    // A span from the current chunk, or from a new one when it is used up; under the lock.
    unsigned char* carve_span() {
        if (chunk_left < kSpanBytes) {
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
            chunk_cursor = static_cast<unsigned char*>(chunk);
            chunk_left = chunk_bytes;
        }
        unsigned char* span = chunk_cursor;
        chunk_cursor += kSpanBytes;
        chunk_left -= kSpanBytes;
        return span;
    }

    // A new span of the size class in `span`; under the lock. What the old one has left is too
    // small for a block.
    bool start_span(Span& span, std::size_t size_class) {
        unsigned char* memory = carve_span();
        if (!memory) {
            return false;
        }
        auto* header = reinterpret_cast<BlockHeader*>(memory);
        header->heap = this;
        header->size_class = static_cast<std::uint32_t>(size_class);
        header->magic = kBlockMagic;
        span.start(memory);
        return true;
    }

    bool renew_span(Span& span, std::size_t size_class) {
        std::lock_guard<std::mutex> guard(lock);
        return start_span(span, size_class);
    }

    // The stacks of runs, under the lock.
    void push_run(FreeBlock* first, std::size_t length, std::size_t size_class) {
        first->next_run = runs[size_class];
        first->run_length = length;
        runs[size_class] = first;
        stocked_classes.fetch_or(1u << size_class, std::memory_order_relaxed);
    }

    // A single block joins the top run while that is shorter than a batch.
    void push_block(FreeBlock* block, std::size_t size_class) {
        FreeBlock* top = runs[size_class];
        if (!top || top->run_length >= kBatches[size_class]) {
            block->next = nullptr;
            push_run(block, 1, size_class);
            return;
        }
        block->next = top;
        block->next_run = top->next_run;
        block->run_length = top->run_length + 1;
        runs[size_class] = block;
    }

    FreeBlock* pop_run(std::size_t size_class, std::size_t& length) {
        FreeBlock* first = runs[size_class];
        if (first) {
            length = first->run_length;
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
            rest->run_length = first->run_length - 1;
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

    // The blocks a span has left become free blocks; under the lock.
    void take_back(Span& span, std::size_t size_class) {
        const std::size_t bytes = block_bytes_of(size_class);
        while (span.left >= bytes) {
            auto* block = static_cast<FreeBlock*>(span.carve(bytes));
            mark_free(block);
            push_block(block, size_class);
        }
        span = Span{};
    }

    // The top run of the size class becomes the cache's empty list.
    bool refill(FreeList& list, std::size_t size_class) {
        std::lock_guard<std::mutex> guard(lock);
        list.head = pop_run(size_class, list.count);
        return list.head != nullptr;
    }

    void* allocate_small(std::size_t size_class) {
        if (FreeBlock* block = pop_block(size_class)) {
            return taken(block);
        }
        Span& span = spans[size_class];
        const std::size_t bytes = block_bytes_of(size_class);
        if (span.left < bytes && !start_span(span, size_class)) {
            return nullptr;
        }
        return span.carve(bytes);
    }

    // A large block lies behind its header and link in memory aligned to a span, so that its
    // header is found as a span's is.
    void* allocate_large(std::size_t size) {
        const std::size_t bytes = kLargeHeaderBytes + size;
        if (bytes < size) {
            return nullptr;
        }
        void* memory = nullptr;
        if (posix_memalign(&memory, kSpanBytes, bytes) != 0) {
            return nullptr;
        }
        auto* header = static_cast<BlockHeader*>(memory);
        header->heap = this;
        header->size_class = kLargeClass;
        header->magic = kBlockMagic;
        LargeLink* link = link_of(header);
        link->previous = &large_blocks;
        link->next = large_blocks.next;
        large_blocks.next->previous = link;
        large_blocks.next = link;
        return static_cast<unsigned char*>(memory) + kLargeHeaderBytes;
    }

    void* allocate_system(std::size_t size) {
        const std::size_t bytes = sizeof(BlockHeader) + size;
        if (bytes < size) {
            return nullptr;
        }
        auto* header = static_cast<BlockHeader*>(
            std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) / kAlignment * kAlignment));
        if (!header) {
            return nullptr;
        }
        header->heap = this;
        header->size_class = kSystemClass;
        header->magic = kBlockMagic;
        return header + 1;
    }

    void* allocate_block(std::size_t size) {
        if (size > kLargestBlock) {
            return nullptr;
        }
        if (kSystemBlocks) {
            return allocate_system(size);
        }
        if (size > kLargestSmallBlock) {
            return allocate_large(size);
        }
        return allocate_small(class_of(size));
    }

    // Allocation under the lock: large blocks, an allowance, and threads without a cache.
    void* allocate_locked(std::size_t size) {
        std::lock_guard<std::mutex> guard(lock);
        if (!take_allowance()) {
            return nullptr;
        }
        void* memory = allocate_block(size);
        if (memory) {
            allocations.fetch_add(1, std::memory_order_relaxed);
        }
        return memory;
    }

    void release_locked(void* block, BlockHeader* header) {
        releases.fetch_add(1, std::memory_order_relaxed);
        if (header->size_class == kSystemClass) {
            std::free(header);
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        if (header->size_class == kLargeClass) {
            LargeLink* link = link_of(header);
            link->previous->next = link->next;
            link->next->previous = link->previous;
            std::free(header);
            return;
        }
        push_block(static_cast<FreeBlock*>(block), header->size_class);
    }
};

// A block from the list or the span alone; null when the heap must help: the list is empty and
// the heap holds released blocks of the class (which go before fresh memory), or the span is
// used up.
void* HeapCache::take_at_hand(std::size_t size_class, const HeapCore& core) {
    FreeList& list = lists[size_class];
    if (list.head) {
        return taken(list.pop());
    }
    Span& span = spans[size_class];
    const std::size_t bytes = block_bytes_of(size_class);
    if ((core.stocked_classes.load(std::memory_order_relaxed) >> size_class & 1u) != 0 ||
        span.left < bytes) {
        return nullptr;
    }
    return span.carve(bytes);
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
        return taken(list.pop());
    }
    Span& span = spans[size_class];
    const std::size_t bytes = block_bytes_of(size_class);
    if (span.left < bytes && !core.renew_span(span, size_class)) {
        return nullptr;
    }
    return span.carve(bytes);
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
// spans go back to the heap, and the counts to its own.
void HeapCache::leave() {
    HeapCore* core = heap.load(std::memory_order_relaxed);
    if (core) {
        {
            std::lock_guard<std::mutex> guard(core->lock);
            // The released blocks go on top of the span's fresh ones, to be reused first.
            for (std::size_t size_class = 0; size_class < kClassCount; ++size_class) {
                core->take_back(spans[size_class], size_class);
                FreeList& list = lists[size_class];
                if (list.head) {
                    core->push_run(list.head, list.count, size_class);
                }
            }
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

// The block taken from a thread's cache, counted there; null when there is none.
void* cached_block(void* block, HeapCache& cache) {
    if (block) {
        count_one(cache.allocations);
    }
    return block;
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
            return cached_block(cache->take(class_of(size), core), *cache);
        }
    }
    return core.allocate_locked(size);
}

// The fast paths are inlined into every entry point: no call before the block is at hand.
__attribute__((always_inline)) inline void* allocate_from(HeapCore& core, std::size_t size) {
    core.note_request(size);
    HeapCache* cache = cache_at_hand(core);
    if (!kSystemBlocks && size <= kLargestSmallBlock && cache &&
        !core.limited.load(std::memory_order_relaxed)) {
        if (void* block = cache->take_at_hand(class_of(size), core)) {
            return cached_block(block, *cache);
        }
    }
    return allocate_with_help(core, size);
}

__attribute__((noinline)) void release_with_help(void* block, BlockHeader* header) {
    HeapCore& core = *header->heap;
    const std::uint32_t size_class = header->size_class;
    if (size_class < kClassCount) {
        if (HeapCache* cache = cache_for(core)) {
            cache->give(static_cast<FreeBlock*>(block), size_class, core);
            count_one(cache->releases);
            return;
        }
    } else {
        header->magic = 0;  // the header is the block's own
    }
    core.release_locked(block, header);
}

__attribute__((always_inline)) inline void release_block(void* block) {
    BlockHeader* header = header_of(block);
    if (header->magic != kBlockMagic) {
        std::abort();  // not a block of any heap, or released twice: memory is already corrupt
    }
    const std::uint32_t size_class = header->size_class;
    if (size_class < kClassCount) {
        auto* free_block = static_cast<FreeBlock*>(block);
        if (is_marked_free(free_block)) {
            std::abort();  // released twice
        }
        mark_free(free_block);
        HeapCache* cache = cache_at_hand(*header->heap);
        if (cache && cache->give_at_hand(free_block, size_class)) {
            count_one(cache->releases);
            return;
        }
    }
    release_with_help(block, header);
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
