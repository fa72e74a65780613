// The benchmark devices.
#include "devices.h"

#include <algorithm>
#include <chrono>

namespace bench {

namespace {

// A loop the compiler cannot drop; its rounds are timed once to find how many make the time.
std::uint64_t spin(std::uint64_t rounds) {
    std::uint64_t value = rounds;
    for (std::uint64_t i = 0; i < rounds; ++i) {
        value = value * 6364136223846793005ull + 1442695040888963407ull;
        asm volatile("" : "+r"(value));
    }
    return value;
}

// The fastest of several trials: a trial the system interrupted would make every call shorter
// than asked, and the device then no fair stand-in for one that takes the time.
std::uint64_t rounds_for(int nanoseconds) {
    if (nanoseconds <= 0) {
        return 0;
    }
    constexpr std::uint64_t kTrial = 2'000'000;
    constexpr int kTrials = 9;
    double fastest = 0;
    for (int i = 0; i < kTrials; ++i) {
        const auto start = std::chrono::steady_clock::now();
        spin(kTrial);
        const double elapsed =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        fastest = i == 0 ? elapsed : std::min(fastest, elapsed);
    }
    return static_cast<std::uint64_t>(kTrial * nanoseconds / fastest) + 1;
}

// Threads take counters in turn as they first call, so that a pool's workers, started one after
// another, count apart.
int counter_slot_of_this_thread() {
    static std::atomic<int> next_slot{0};
    thread_local const int slot = next_slot.fetch_add(1, std::memory_order_relaxed);
    return slot;
}

}  // namespace

BenchDevice::Counter& BenchDevice::counter_of_this_thread() {
    return m_counters[counter_slot_of_this_thread() % kCounters];
}

std::uint64_t BenchDevice::calls() const {
    std::uint64_t sum = 0;
    for (const Counter& counter : m_counters) {
        sum += counter.calls.load(std::memory_order_relaxed);
    }
    return sum;
}

void BenchDevice::clear() {
    for (Counter& counter : m_counters) {
        counter.calls.store(0, std::memory_order_relaxed);
    }
}

template <typename... Args>
void BenchDevice::on_call(void* context, DL::OL_Rendition*, Args...) {
    auto* device = static_cast<BenchDevice*>(context);
    device->counter_of_this_thread().calls.fetch_add(1, std::memory_order_relaxed);
    if (device->m_spin_rounds) {
        spin(device->m_spin_rounds);
    }
}

BenchDevice::BenchDevice(int spin_ns) : m_spin_rounds(rounds_for(spin_ns)) {
    DL::OL_Device_Actions actions = DL::null_device_actions();
    actions.draw_dc_dot = {this, &on_call<const DL::OL_DCI_Point&, const DL::OL_RGB32*>,
                           &on_call<const DL::OL_DCI_Point&, const DL::OL_RGB32*>};
    actions.draw_dc_polyline = {this, &on_call<int, const DL::OL_DCI_Point*>,
                                &on_call<int, const DL::OL_DCI_Point*>};
    actions.draw_dc_polymarker = {this, &on_call<int, const DL::OL_DCI_Point*>,
                                  &on_call<int, const DL::OL_DCI_Point*>};
    actions.draw_dc_polytriangle = {this, &on_call<int, const DL::OL_DCI_Point*>,
                                    &on_call<int, const DL::OL_DCI_Point*>};
    actions.draw_dc_polygon = {this, &on_call<int, const DL::OL_DCI_Point*, int>,
                               &on_call<int, const DL::OL_DCI_Point*, int>};
    using Ellipse = void(void*, DL::OL_Rendition*, const DL::OL_DCI_Point&, const DL::OL_DCI_Point&,
                         double, double, double, const DL::OL_RGB32*);
    Ellipse* ellipse = &on_call<const DL::OL_DCI_Point&, const DL::OL_DCI_Point&, double, double,
                                double, const DL::OL_RGB32*>;
    actions.draw_dc_ellipse = {this, ellipse, ellipse};
    actions.draw_dc_elliptical_arc = {this, ellipse, ellipse};
    m_context = DL::OL_Draw_Context::create(actions, DL::OL_Renderer_Options{}, nullptr);
}

BenchDevice::~BenchDevice() {
    if (m_context) {
        m_context->release();
    }
}

}  // namespace bench
