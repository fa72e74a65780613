// Devices the benchmarks draw through: one that only counts its calls, so that the list's own
// work is measured, and one that spends about 100 ns per call, as a real device might.
#pragma once

#include <atomic>
#include <cstdint>

#include "dl/draw_context.h"

namespace bench {

class BenchDevice {
public:
    // `spin_ns`: time each call spends; 0 only counts.
    explicit BenchDevice(int spin_ns = 0);
    ~BenchDevice();
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    DL::OL_Draw_Context* context() const { return m_context; }
    std::uint64_t calls() const;
    void clear();

private:
    // Each thread counts on a cache line of its own: one counter shared by the workers of a
    // drawing pool would make every call wait for the line to come over from another core,
    // which a real device drawing into per-thread state never does.
    struct alignas(64) Counter {
        std::atomic<std::uint64_t> calls{0};
    };
    static constexpr int kCounters = 16;

    template <typename... Args>
    static void on_call(void* context, DL::OL_Rendition*, Args...);
    Counter& counter_of_this_thread();

    Counter m_counters[kCounters];
    std::uint64_t m_spin_rounds = 0;           // rounds of the busy loop that take the asked time
    DL::OL_Draw_Context* m_context = nullptr;  // counted
};

}  // namespace bench
