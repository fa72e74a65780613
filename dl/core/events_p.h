// The operating-system services of the drawing pool: events, thread priorities, page memory and
// the processor count, on the standard library and POSIX.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "dl/export.h"

namespace DL {

// An auto-reset event: set() lets one wait() through and the event clears itself as that wait
// returns. A set with no waiter stays set until a wait consumes it, so a signal sent before its
// receiver waits is never lost. Used by the pool and its workers to hand work back and forth.
class DL_EXPORT AutoResetEvent {
public:
    // A new event, clear; null when memory runs out.
    static AutoResetEvent* create() noexcept;

    void set();
    // Returns once the event is set, and clears it.
    void wait();

private:
    AutoResetEvent() = default;

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;  // guarded by m_lock
};

// How far above normal a thread should run. The values are steps above the normal level.
enum class ThreadPriority : int {
    above_normal = 1,
    highest = 2,
};

// Asks the system to run the calling thread at `priority`. Only a hint: where the system refuses
// (an ordinary user may not raise priorities), the thread keeps the one it has.
DL_EXPORT void raise_this_thread_priority(ThreadPriority priority) noexcept;

// Zero-filled, page-aligned memory of at least `size` bytes straight from the system, or null.
DL_EXPORT void* allocate_pages(std::size_t size) noexcept;
// Returns memory from allocate_pages; `size` is the size it was asked for. Null is ignored.
DL_EXPORT void release_pages(void* block, std::size_t size) noexcept;

// The number of processors that can run threads, 0 when the system does not tell.
DL_EXPORT int processor_count() noexcept;
// Makes processor_count() answer `count` from now on, so that tests can play machines of any
// size; a negative count gives the system's answer again.
DL_EXPORT void set_processor_count_override(int count) noexcept;

}  // namespace DL
