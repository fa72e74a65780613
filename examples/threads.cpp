// Drawing with a pool of worker threads: bottom groups are handed to the workers as the tree is
// walked, and the picture is complete once WaitForAllThreads returns.
#include <cstdio>
#include <memory>

#include <dl/areas.h>
#include <dl/display_list.h>
#include <dl/multithread.h>
#include <dl/record/recording_device.h>

int main() {
    DL::record::RecordingDevice device;
    DL::DisplayList list({.world_bounds = {0, 0, 9999, 9999},
                          .screen_bounds = {0, 0, 999, 999},
                          .draw_context = device.context()});
    int added = 0;
    for (DL::Coord y = 0; y < 10000; y += 100) {
        for (DL::Coord x = 0; x < 10000; x += 100) {
            const DL::Point square[4] = {{x, y}, {x + 50, y}, {x, y + 50}, {x + 50, y + 50}};
            list.add(new DL::Polytriangle(DL::OL_RGB32::from_rgb(200, 180, 150), 4, square),
                     {x, y, x + 50, y + 50});
            ++added;
        }
    }
    // The pool belongs to the client; 0 asks for one worker per processor, at most four.
    std::unique_ptr<DL::DisplayListMultithread> pool(new DL::DisplayListMultithread(0));
    if (pool && pool->thread_count() > 0) {
        list.set_multithread(pool.get());  // binds the pool to the list
    }
    list.draw();
    if (list.multithread()) {
        pool->WaitForAllThreads();  // before the picture is used
        list.set_multithread(nullptr);
    }
    std::printf("%zu of %d drawables drawn, with %d workers\n", device.call_count(), added,
                pool ? pool->thread_count() : 0);
    return device.call_count() == static_cast<std::size_t>(added) ? 0 : 1;
}
