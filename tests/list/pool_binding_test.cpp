// A pool of drawing threads serves the list that takes it, and one list at a time.
#include <gtest/gtest.h>

#include <memory>

#include "dl/display_list.h"
#include "dl/dot.h"
#include "dl/multithread.h"
#include "dl/record/recording_device.h"

namespace DL {
namespace {

constexpr int kDots = 2000;

// A list over a device of its own, holding kDots dots spread over many bottom groups.
struct Drawing {
    explicit Drawing(DisplayListMultithread* pool = nullptr)
        : list({.world_bounds = {0, 0, 1999, 1999},
                .screen_bounds = {0, 0, 1999, 1999},
                .draw_context = device.context(),
                .split_threshold = 8,
                .multithread = pool}) {
        for (Coord i = 0; i < kDots; ++i) {
            EXPECT_NE(list.add(new Dot(OL_RGB32{1}, Point(i, (i * 7) % 2000)),
                               Bounds(i, (i * 7) % 2000, i, (i * 7) % 2000)),
                      nullptr);
        }
    }
    // Draws the whole view, waits for the pool the list uses, and answers the calls made.
    std::size_t drawn() {
        device.clear();
        list.draw();
        if (list.multithread()) {
            list.multithread()->WaitForAllThreads();
        }
        return device.calls().size();
    }

    record::RecordingDevice device;
    DisplayList list;
};

std::unique_ptr<DisplayListMultithread> two_workers() {
    std::unique_ptr<DisplayListMultithread> pool(new DisplayListMultithread(2));
    EXPECT_EQ(pool->thread_count(), 2);
    return pool;
}

TEST(PoolBinding, APoolGivenToAListDrawsThatList) {
    // Regression: a pool given without pool->set_display_list(&list) drew nothing at all.
    const auto pool = two_workers();
    {
        SCOPED_TRACE("in the setup");
        Drawing drawing(pool.get());
        EXPECT_EQ(drawing.list.multithread(), pool.get());
        EXPECT_EQ(pool->display_list(), &drawing.list);
        EXPECT_EQ(drawing.drawn(), static_cast<std::size_t>(kDots));
    }
    EXPECT_EQ(pool->display_list(), nullptr) << "a list that goes lets go of its pool";
    {
        SCOPED_TRACE("through set_multithread");
        Drawing drawing;
        EXPECT_TRUE(drawing.list.set_multithread(pool.get()));
        EXPECT_EQ(pool->display_list(), &drawing.list);
        EXPECT_EQ(drawing.drawn(), static_cast<std::size_t>(kDots));
        EXPECT_TRUE(drawing.list.set_multithread(nullptr));
        EXPECT_EQ(pool->display_list(), nullptr);
    }
}

TEST(PoolBinding, APoolServesOneListAtATime) {
    // Regression: one pool set on two lists drew the second list's groups through the first
    // list's device.
    const auto pool = two_workers();
    Drawing a;
    Drawing b;
    ASSERT_TRUE(a.list.set_multithread(pool.get()));
    EXPECT_FALSE(b.list.set_multithread(pool.get())) << "a still uses it";
    EXPECT_EQ(b.list.multithread(), nullptr);
    EXPECT_FALSE(pool->set_display_list(&b.list));
    EXPECT_EQ(pool->display_list(), &a.list);
    EXPECT_EQ(b.drawn(), static_cast<std::size_t>(kDots));
    EXPECT_TRUE(a.device.calls().empty()) << "nothing of b lands on a's device";
    EXPECT_EQ(a.drawn(), static_cast<std::size_t>(kDots));

    // A list made with a pool another list uses draws on its own thread.
    Drawing c(pool.get());
    EXPECT_EQ(c.list.multithread(), nullptr);
    EXPECT_EQ(c.drawn(), static_cast<std::size_t>(kDots));

    // Once a lets go of it, the pool can serve b.
    ASSERT_TRUE(a.list.set_multithread(nullptr));
    EXPECT_TRUE(b.list.set_multithread(pool.get()));
    EXPECT_EQ(b.drawn(), static_cast<std::size_t>(kDots));
    a.device.clear();
    EXPECT_TRUE(a.device.calls().empty());
}

TEST(PoolBinding, SettingTheSamePoolAgainKeepsIt) {
    const auto pool = two_workers();
    Drawing a;
    ASSERT_TRUE(pool->set_display_list(&a.list));
    ASSERT_TRUE(a.list.set_multithread(pool.get()));
    EXPECT_TRUE(a.list.set_multithread(pool.get()));
    EXPECT_TRUE(pool->set_display_list(&a.list));
    EXPECT_EQ(a.drawn(), static_cast<std::size_t>(kDots));
}

}  // namespace
}  // namespace DL
