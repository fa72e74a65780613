// The pool's operating-system layer on the standard library and POSIX.
#include "core/events_p.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define DL_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DL_LEAK_CHECKED 1
#endif
#ifdef DL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace DL {

namespace {

// Negative: no override.
std::atomic<int> g_processorCountOverride{-1};

}  // namespace

AutoResetEvent* AutoResetEvent::create() noexcept {
    return new (std::nothrow) AutoResetEvent();
}

void AutoResetEvent::set() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_set = true;
    }
    m_changed.notify_one();
}

void AutoResetEvent::wait() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_set; });
    m_set = false;
}

// On Linux a thread has a nice value of its own, addressed by its thread id; a lower value runs
// it more often. Lowering it needs a privilege ordinary users lack, so a refusal is expected
// and ignored. Nice values are used rather than a real-time policy, which could starve the rest
// of the system where it is granted.
void raise_this_thread_priority(ThreadPriority priority) noexcept {
    const id_t thread = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) {
        return;
    }
    setpriority(PRIO_PROCESS, thread, nice - static_cast<int>(priority));
}

// The leak checker looks for pointers to heap blocks in the heap, the stacks and the globals,
// not in pages straight from the system: it is told of these, or everything the pool holds
// (its events, its workers' renditions) would look lost while the pool lives.
void* allocate_pages(std::size_t size) noexcept {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
#ifdef DL_LEAK_CHECKED
    __lsan_register_root_region(block, size);
#endif
    return block;
}

void release_pages(void* block, std::size_t size) noexcept {
    if (block) {
#ifdef DL_LEAK_CHECKED
        __lsan_unregister_root_region(block, size);
#endif
        munmap(block, size);
    }
}

int processor_count() noexcept {
    const int forced = g_processorCountOverride.load(std::memory_order_relaxed);
    return forced >= 0 ? forced : static_cast<int>(std::thread::hardware_concurrency());
}

void set_processor_count_override(int count) noexcept {
    g_processorCountOverride.store(count, std::memory_order_relaxed);
}

}  // namespace DL
