// The host heap: small and large blocks, statistics, forced failures and use from several
// threads. Sanitizer builds give every block its own system allocation (DL_HEAP_SYSTEM_BLOCKS);
// every test here holds in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "dl/heap.h"

namespace DL::testing {
namespace {

bool aligned16(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % 16 == 0;
}

// A block together with the size asked for and the byte it was filled with.
struct Filled {
    unsigned char* block;
    std::size_t size;
    unsigned char fill;
};

TEST(HeapTest, BlocksAreAlignedAndWritable) {
    const std::size_t sizes[] = {0,   1,   8,   15,  16,  17,   31,   32,    33,
                                 100, 496, 511, 512, 513, 1000, 4096, 65536, 200000};
    OlvaneHeap heap;
    std::vector<Filled> blocks;
    for (std::size_t size : sizes) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        auto* block = static_cast<unsigned char*>(heap.allocate(size));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(aligned16(block));
        const auto fill = static_cast<unsigned char>(blocks.size() + 1);
        std::memset(block, fill, size);
        blocks.push_back({block, size, fill});
    }
    EXPECT_EQ(heap.live_blocks(), std::size(sizes));
    EXPECT_EQ(heap.allocation_count(), std::size(sizes));
    // Filling one block never reached into another.
    for (const Filled& filled : blocks) {
        SCOPED_TRACE(::testing::Message() << "size " << filled.size);
        EXPECT_TRUE(std::all_of(filled.block, filled.block + filled.size,
                                [&](unsigned char byte) { return byte == filled.fill; }));
    }
    for (const Filled& filled : blocks) {
        OlvaneHeap::release(filled.block);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
    EXPECT_EQ(heap.allocation_count(), std::size(sizes));
}

TEST(HeapTest, ManySmallBlocksDoNotOverlap) {
    OlvaneHeap heap;
    std::vector<Filled> blocks;
    // Enough blocks of every small size to fill several chunks.
    for (int i = 0; i < 6000; ++i) {
        const std::size_t size = static_cast<std::size_t>(1 + (i * 37) % 512);
        auto* block = static_cast<unsigned char*>(heap.allocate(size));
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(aligned16(block));
        const auto fill = static_cast<unsigned char>(i % 251 + 1);
        std::memset(block, fill, size);
        blocks.push_back({block, size, fill});
    }
    for (const Filled& filled : blocks) {
        ASSERT_TRUE(std::all_of(filled.block, filled.block + filled.size,
                                [&](unsigned char byte) { return byte == filled.fill; }));
    }
    EXPECT_EQ(heap.live_blocks(), blocks.size());
    for (const Filled& filled : blocks) {
        OlvaneHeap::release(filled.block);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(HeapTest, SmallBlocksAreReusedAfterRelease) {
    OlvaneHeap heap;
    constexpr int kBlocks = 1000;
    std::vector<void*> first;
    for (int i = 0; i < kBlocks; ++i) {
        first.push_back(heap.allocate(48));
        ASSERT_NE(first.back(), nullptr);
    }
    for (void* block : first) {
        OlvaneHeap::release(block);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);

    std::vector<void*> second;
    for (int i = 0; i < kBlocks; ++i) {
        second.push_back(heap.allocate(48));
        ASSERT_NE(second.back(), nullptr);
    }
    EXPECT_EQ(heap.live_blocks(), static_cast<std::uint64_t>(kBlocks));
    EXPECT_EQ(heap.allocation_count(), static_cast<std::uint64_t>(2 * kBlocks));
#if !defined(DL_HEAP_SYSTEM_BLOCKS)
    // The released blocks of that size are handed out again before any new memory.
    EXPECT_EQ(std::set<void*>(first.begin(), first.end()),
              std::set<void*>(second.begin(), second.end()));
#endif
    for (void* block : second) {
        OlvaneHeap::release(block);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(HeapTest, LargeBlocksReleasedInAnyOrder) {
    OlvaneHeap heap;
    std::vector<Filled> blocks;
    for (int i = 0; i < 12; ++i) {
        const std::size_t size = 513 + static_cast<std::size_t>(i) * 3001;
        auto* block = static_cast<unsigned char*>(heap.allocate(size));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(aligned16(block));
        const auto fill = static_cast<unsigned char>(0x40 + i);
        std::memset(block, fill, size);
        blocks.push_back({block, size, fill});
    }
    // Release from the middle, then the ends, then the rest, checking the others stay intact.
    const std::size_t order[] = {5, 6, 0, 11, 3, 1, 10, 2, 9, 4, 8, 7};
    std::vector<bool> released(blocks.size(), false);
    for (std::size_t index : order) {
        OlvaneHeap::release(blocks[index].block);
        released[index] = true;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (!released[i]) {
                const Filled& filled = blocks[i];
                ASSERT_TRUE(std::all_of(filled.block, filled.block + filled.size,
                                        [&](unsigned char byte) { return byte == filled.fill; }));
            }
        }
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
    EXPECT_EQ(heap.allocation_count(), blocks.size());
}

// Regression: a size near SIZE_MAX wrapped the rounded block size and got a tiny block.
TEST(HeapTest, SizesTooLargeToRepresentFail) {
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    const std::size_t sizes[] = {most,
                                 most - 1,
                                 most - 15,
                                 most - 20,
                                 most - 40,
                                 most - 47,
                                 static_cast<std::size_t>(PTRDIFF_MAX) + 1};
    OlvaneHeap heap;
    for (std::size_t size : sizes) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        EXPECT_EQ(heap.allocate(size), nullptr);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
    EXPECT_EQ(heap.allocation_count(), 0u);
    // The heap still serves ordinary requests.
    void* block = heap.allocate(64);
    ASSERT_NE(block, nullptr);
    OlvaneHeap::release(block);
}

TEST(HeapTest, FailAfter) {
    struct Case {
        const char* name;
        std::int64_t allowance;
        std::size_t size;
        int successes;  // of 10 attempts
    };
    const Case cases[] = {
        {"zero fails at once", 0, 32, 0},
        {"one", 1, 32, 1},
        {"three small", 3, 32, 3},
        {"three large", 3, 4096, 3},
        {"more than asked for", 20, 32, 10},
        {"negative removes the limit", -1, 32, 10},
        {"any negative removes the limit", -7, 32, 10},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OlvaneHeap heap;
        heap.fail_after(row.allowance);
        std::vector<void*> blocks;
        for (int i = 0; i < 10; ++i) {
            void* block = heap.allocate(row.size);
            if (i < row.successes) {
                EXPECT_NE(block, nullptr) << "attempt " << i;
            } else {
                EXPECT_EQ(block, nullptr) << "attempt " << i;
            }
            if (block) {
                blocks.push_back(block);
            }
        }
        EXPECT_EQ(heap.allocation_count(), static_cast<std::uint64_t>(row.successes));
        EXPECT_EQ(heap.live_blocks(), static_cast<std::uint64_t>(row.successes));
        // Releasing does not give the allowance back.
        for (void* block : blocks) {
            OlvaneHeap::release(block);
        }
        if (row.successes < 10) {
            EXPECT_EQ(heap.allocate(row.size), nullptr);
        }
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

TEST(HeapTest, FailAfterCanBeLiftedAndOnlyAffectsItsHeap) {
    OlvaneHeap failing;
    OlvaneHeap other;
    failing.fail_after(0);
    EXPECT_EQ(failing.allocate(16), nullptr);
    EXPECT_EQ(OX_AllocateMemory(16, &failing), nullptr);

    void* from_other = other.allocate(16);
    EXPECT_NE(from_other, nullptr);
    OlvaneHeap::release(from_other);

    failing.fail_after(-1);
    void* block = failing.allocate(16);
    ASSERT_NE(block, nullptr);
    OlvaneHeap::release(block);

    // A new limit replaces the old one.
    failing.fail_after(2);
    failing.fail_after(1);
    void* only = failing.allocate(16);
    EXPECT_NE(only, nullptr);
    EXPECT_EQ(failing.allocate(16), nullptr);
    OlvaneHeap::release(only);
    EXPECT_EQ(failing.live_blocks(), 0u);
}

// What tests of bounded memory read: the largest block asked for, also when it was refused.
TEST(HeapTest, TheLargestRequestIsKeptWhetherOrNotItWasGranted) {
    OlvaneHeap heap;
    EXPECT_EQ(heap.largest_request(), 0u);
    void* small = heap.allocate(100);
    void* large = heap.allocate(5000);
    OlvaneHeap::release(large);
    EXPECT_EQ(heap.largest_request(), 5000u) << "released blocks still count";
    heap.fail_after(0);
    EXPECT_EQ(heap.allocate(70000), nullptr);
    EXPECT_EQ(heap.largest_request(), 70000u);
    heap.fail_after(-1);
    OlvaneHeap::release(small);
}

TEST(HeapTest, AllocateMemoryGoesToTheNamedHeap) {
    OlvaneHeap heap;
    void* block = OX_AllocateMemory(100, &heap);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(aligned16(block));
    EXPECT_EQ(heap.live_blocks(), 1u);
    OX_ReleaseMemory(block);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(HeapTest, NullHeapMeansTheDefaultHeap) {
    OlvaneHeap* default_heap = OX_DefaultHeap();
    ASSERT_NE(default_heap, nullptr);
    EXPECT_EQ(OX_DefaultHeap(), default_heap);

    const std::uint64_t live = default_heap->live_blocks();
    const std::uint64_t count = default_heap->allocation_count();
    void* small = OX_AllocateMemory(24, nullptr);
    void* large = OX_AllocateMemory(10000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(default_heap->live_blocks(), live + 2);
    EXPECT_EQ(default_heap->allocation_count(), count + 2);
    OX_ReleaseMemory(small);
    OX_ReleaseMemory(large);
    EXPECT_EQ(default_heap->live_blocks(), live);
}

TEST(HeapTest, ReleasingNullDoesNothing) {
    OlvaneHeap heap;
    void* block = heap.allocate(8);
    OX_ReleaseMemory(nullptr);
    OlvaneHeap::release(nullptr);
    EXPECT_EQ(heap.live_blocks(), 1u);
    OlvaneHeap::release(block);
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(HeapTest, BlocksGoBackToTheirOwnHeap) {
    OlvaneHeap first;
    OlvaneHeap second;
    void* a = first.allocate(32);
    void* b = second.allocate(32);
    void* c = second.allocate(2000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    OX_ReleaseMemory(b);
    EXPECT_EQ(first.live_blocks(), 1u);
    EXPECT_EQ(second.live_blocks(), 1u);
    OlvaneHeap::release(c);
    OlvaneHeap::release(a);
    EXPECT_EQ(first.live_blocks(), 0u);
    EXPECT_EQ(second.live_blocks(), 0u);
}

TEST(HeapDeathTest, ReleasingABlockTwiceAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            OlvaneHeap heap;
            void* block = heap.allocate(32);
            OlvaneHeap::release(block);
            OlvaneHeap::release(block);
        },
        "");
}

// Every kind of block: the smallest, one that fills a cache line, the largest small one, large
// ones, and a block released again after it was handed out anew.
TEST(HeapDeathTest, ReleasingABlockTwiceAbortsWhateverItsSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{512},
                             std::size_t{513}, std::size_t{100000}}) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        EXPECT_DEATH(
            {
                OlvaneHeap heap;
                void* block = heap.allocate(size);
                OlvaneHeap::release(block);
                void* again = heap.allocate(size);
                OlvaneHeap::release(again);
                OlvaneHeap::release(again);
            },
            "");
    }
}

// A block handed out again is live: releasing it once more is no second release, even when
// the client never wrote to it.
TEST(HeapTest, ABlockHandedOutAgainCanBeReleased) {
    OlvaneHeap heap;
    for (std::size_t size : {std::size_t{1}, std::size_t{32}, std::size_t{64}, std::size_t{512}}) {
        SCOPED_TRACE(::testing::Message() << "size " << size);
        std::vector<void*> blocks;
        for (int i = 0; i < 1000; ++i) {
            blocks.push_back(heap.allocate(size));
        }
        for (int round = 0; round < 3; ++round) {
            for (void*& block : blocks) {
                OlvaneHeap::release(block);
            }
            for (void*& block : blocks) {
                block = heap.allocate(size);
                ASSERT_NE(block, nullptr);
            }
        }
        for (void* block : blocks) {
            OlvaneHeap::release(block);
        }
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(HeapDeathTest, ReleasingMemoryOfNoHeapAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A zeroed header in front of the block: no heap ever wrote it.
    alignas(16) static unsigned char storage[64] = {};
    EXPECT_DEATH(OX_ReleaseMemory(storage + 16), "");
}

TEST(HeapTest, FourThreadsAllocateAndReleaseConcurrently) {
    OlvaneHeap heap;
    constexpr int kThreads = 4;
    constexpr int kSteps = 20000;
    // Each thread hands some of its blocks to the next thread to release, so that blocks are
    // also released on a thread other than the one that allocated them.
    std::vector<std::vector<void*>> handed(kThreads);
    std::latch start(kThreads);
    std::latch handed_over(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            std::vector<Filled> mine;
            start.arrive_and_wait();
            for (int step = 0; step < kSteps; ++step) {
                if (!mine.empty() && random() % 3 == 0) {
                    const std::size_t index = random() % mine.size();
                    const Filled filled = mine[index];
                    mine[index] = mine.back();
                    mine.pop_back();
                    if (!std::all_of(filled.block, filled.block + filled.size,
                                     [&](unsigned char byte) { return byte == filled.fill; })) {
                        ++failures[static_cast<std::size_t>(t)];
                    }
                    OlvaneHeap::release(filled.block);
                    continue;
                }
                // Mostly small blocks, now and then a large one.
                const std::size_t size =
                    random() % 16 == 0 ? 513 + random() % 3000 : 1 + random() % 512;
                auto* block = static_cast<unsigned char*>(heap.allocate(size));
                if (!block || !aligned16(block)) {
                    ++failures[static_cast<std::size_t>(t)];
                    continue;
                }
                const auto fill = static_cast<unsigned char>(step % 251 + 1);
                std::memset(block, fill, size);
                mine.push_back({block, size, fill});
            }
            for (std::size_t i = 0; i < mine.size(); ++i) {
                if (i % 2 == 0) {
                    handed[static_cast<std::size_t>((t + 1) % kThreads)].push_back(mine[i].block);
                } else {
                    OlvaneHeap::release(mine[i].block);
                }
            }
            handed_over.arrive_and_wait();
            for (void* block : handed[static_cast<std::size_t>(t)]) {
                OlvaneHeap::release(block);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
    EXPECT_GT(heap.allocation_count(), static_cast<std::uint64_t>(kThreads));
}

// Blocks of `size` from `heap`, each filled with its own byte.
std::vector<Filled> filled_blocks(OlvaneHeap& heap, std::size_t count, std::size_t size) {
    std::vector<Filled> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        auto* block = static_cast<unsigned char*>(heap.allocate(size));
        if (!block) {
            break;
        }
        const auto fill = static_cast<unsigned char>(i % 251 + 1);
        std::memset(block, fill, size);
        blocks.push_back({block, size, fill});
    }
    return blocks;
}

bool intact(const std::vector<Filled>& blocks) {
    return std::all_of(blocks.begin(), blocks.end(), [](const Filled& filled) {
        return std::all_of(filled.block, filled.block + filled.size,
                           [&](unsigned char byte) { return byte == filled.fill; });
    });
}

std::set<void*> addresses(const std::vector<Filled>& blocks) {
    std::set<void*> set;
    for (const Filled& filled : blocks) {
        set.insert(filled.block);
    }
    return set;
}

void release_all(const std::vector<Filled>& blocks) {
    for (const Filled& filled : blocks) {
        OlvaneHeap::release(filled.block);
    }
}

// Blocks released on a thread stay with that thread for a while; when the thread ends they go
// back to their heap, counted, and are handed out again before any new memory.
TEST(HeapTest, BlocksKeptByAThreadThatEndsGoBackToTheirHeap) {
    struct Case {
        const char* name;
        bool allocated_on_the_thread;  // else the thread only releases blocks made here
    };
    const Case cases[] = {{"allocated and released there", true}, {"released there only", false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OlvaneHeap heap;
        constexpr std::size_t kBlocks = 300;
        std::vector<Filled> first;
        if (!row.allocated_on_the_thread) {
            first = filled_blocks(heap, kBlocks, 40);
        }
        std::thread([&] {
            if (row.allocated_on_the_thread) {
                first = filled_blocks(heap, kBlocks, 40);
            }
            release_all(first);
        }).join();
        ASSERT_EQ(first.size(), kBlocks);
        EXPECT_EQ(heap.live_blocks(), 0u);
        EXPECT_EQ(heap.allocation_count(), kBlocks);

        const std::vector<Filled> second = filled_blocks(heap, kBlocks, 40);
        ASSERT_EQ(second.size(), kBlocks);
        EXPECT_TRUE(intact(second));
        EXPECT_EQ(addresses(second).size(), kBlocks) << "a block handed out twice";
#if !defined(DL_HEAP_SYSTEM_BLOCKS)
        EXPECT_EQ(addresses(first), addresses(second));
#endif
        release_all(second);
        EXPECT_EQ(heap.live_blocks(), 0u);
    }
}

// The counts include what threads that are still running hold and have released.
TEST(HeapTest, CountsIncludeThreadsStillRunning) {
    OlvaneHeap heap;
    std::barrier step(2);
    std::thread worker([&] {
        std::vector<Filled> blocks = filled_blocks(heap, 100, 24);
        release_all({blocks.begin(), blocks.begin() + 30});
        step.arrive_and_wait();  // counted: 100 allocated, 70 live
        step.arrive_and_wait();
        release_all({blocks.begin() + 30, blocks.end()});
    });
    step.arrive_and_wait();
    EXPECT_EQ(heap.allocation_count(), 100u);
    EXPECT_EQ(heap.live_blocks(), 70u);
    step.arrive_and_wait();
    worker.join();
    EXPECT_EQ(heap.live_blocks(), 0u);
}

// A thread may use more heaps than it keeps blocks of at once: each heap still counts exactly,
// and blocks survive however the thread moves between heaps.
TEST(HeapTest, OneThreadMovingBetweenManyHeaps) {
    constexpr int kHeaps = 11;
    std::vector<std::unique_ptr<OlvaneHeap>> heaps;
    for (int i = 0; i < kHeaps; ++i) {
        heaps.push_back(std::make_unique<OlvaneHeap>());
    }
    std::vector<std::vector<Filled>> held(kHeaps);
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < kHeaps; ++i) {
            std::vector<Filled> more =
                filled_blocks(*heaps[static_cast<std::size_t>(i)], 40,
                              static_cast<std::size_t>(16 + 16 * ((i + round) % 8)));
            ASSERT_EQ(more.size(), 40u);
            std::vector<Filled>& mine = held[static_cast<std::size_t>(i)];
            mine.insert(mine.end(), more.begin(), more.end());
            // Release every third block held so far.
            std::vector<Filled> kept;
            for (std::size_t b = 0; b < mine.size(); ++b) {
                if (b % 3 == 0) {
                    ASSERT_TRUE(intact({mine[b]}));
                    OlvaneHeap::release(mine[b].block);
                } else {
                    kept.push_back(mine[b]);
                }
            }
            mine = kept;
        }
    }
    for (int i = 0; i < kHeaps; ++i) {
        SCOPED_TRACE(::testing::Message() << "heap " << i);
        const std::vector<Filled>& mine = held[static_cast<std::size_t>(i)];
        EXPECT_TRUE(intact(mine));
        EXPECT_EQ(heaps[static_cast<std::size_t>(i)]->live_blocks(), mine.size());
        EXPECT_EQ(heaps[static_cast<std::size_t>(i)]->allocation_count(), 240u);
        release_all(mine);
        EXPECT_EQ(heaps[static_cast<std::size_t>(i)]->live_blocks(), 0u);
    }
}

// Regression guard: a heap destroyed while another thread still keeps free blocks of it. The
// thread must forget them (the heap's memory is gone), go on with other heaps, and end cleanly.
TEST(HeapTest, AHeapDestroyedWhileAnotherThreadKeepsItsBlocks) {
    auto doomed = std::make_unique<OlvaneHeap>();
    std::barrier step(2);
    int failures = 0;
    std::thread worker([&] {
        release_all(filled_blocks(*doomed, 500, 48));  // kept by this thread
        step.arrive_and_wait();
        step.arrive_and_wait();  // the heap is gone now
        for (int round = 0; round < 20; ++round) {
            OlvaneHeap other;  // may take the destroyed heap's place in memory
            const std::vector<Filled> blocks = filled_blocks(other, 200, 48);
            if (blocks.size() != 200 || !intact(blocks)) {
                ++failures;
            }
            release_all(blocks);
            if (other.live_blocks() != 0) {
                ++failures;
            }
        }
    });
    step.arrive_and_wait();
    EXPECT_EQ(doomed->live_blocks(), 0u);
    doomed.reset();
    step.arrive_and_wait();
    worker.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace DL::testing
