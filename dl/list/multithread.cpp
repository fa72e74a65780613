// The drawing pool: its workers, the rotation that deals groups to them, and the flush.
#include "dl/multithread.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/events_p.h"
#include "core/prefetch_p.h"
#include "dl/group.h"
#include "list/traversals_p.h"
#include "list/worker_rendition_p.h"

namespace DL {

namespace {

// Below two processors a worker would only take turns with the drawing thread.
constexpr int kFewestProcessorsForWorkers = 2;

int worker_count(int count) {
    if (count < 0) {
        return 0;
    }
    if (count == 0) {
        const int processors = processor_count();
        count = processors < kFewestProcessorsForWorkers ? 0 : processors;
    }
    return std::min(count, DisplayListMultithread::kThreadSlots);
}

// The groups of a queue were last touched by the drawing thread, on another processor, and
// their drawables lie wherever they were made: the group two entries ahead starts to load, and
// so does the first drawable of the next, whose group loaded the entry before.
void prefetch_ahead_of(const BottomGroup* const* queue, int entry, int count) {
    if (entry + 2 < count) {
        prefetch_object(queue[entry + 2]);
    }
    if (entry + 1 < count) {
        prefetch(queue[entry + 1]->first_drawable());
    }
}

}  // namespace

void* DisplayListMultithread::operator new(std::size_t size) noexcept {
    return allocate_pages(size);
}

void DisplayListMultithread::operator delete(void* block, std::size_t size) noexcept {
    release_pages(block, size);
}

DisplayListMultithread::DisplayListMultithread(int count)
    : m_bStop(false),
      m_cThreads(0),
      m_startIndex(0),
      m_pDisplayList(nullptr),
      m_readyEvents{},
      m_goEvents{},
      m_threadIds{},
      m_queues{},
      m_cQueued{},
      m_current(0),
      m_clipped{},
      m_clipRemoved{},
      m_cFlushes(0) {
    start_workers(worker_count(count));
}

DisplayListMultithread::~DisplayListMultithread() {
    m_bStop = true;
    for (int i = 0; i < kThreadSlots; ++i) {
        if (m_threads[i].joinable()) {
            m_goEvents[i]->set();
            m_threads[i].join();
        }
        delete m_goEvents[i];
        delete m_readyEvents[i];
    }
}

// Workers start one at a time, so that each reads its own index. Those started before a failure
// wait for their go event until the destructor stops them.
void DisplayListMultithread::start_workers(int count) {
    for (int i = 0; i < count; ++i) {
        if (!start_worker(i)) {
            return;
        }
    }
    m_cThreads = count;
}

bool DisplayListMultithread::start_worker(int index) {
    m_readyEvents[index] = AutoResetEvent::create();
    m_goEvents[index] = AutoResetEvent::create();
    if (!m_readyEvents[index] || !m_goEvents[index]) {
        return false;
    }
    m_startIndex = index;
    try {
        m_threads[index] = std::thread(&DisplayListMultithread::run_worker, this);
    } catch (const std::system_error&) {
        return false;
    }
    m_threadIds[index] = m_threads[index].get_id();
    // The worker sets its ready event once it has read its index and is about to wait.
    m_readyEvents[index]->wait();
    return true;
}

// Worker 0 receives every group the rotation restarts with, so it runs highest.
void DisplayListMultithread::run_worker() {
    const int worker = m_startIndex;
    raise_this_thread_priority(worker == 0 ? ThreadPriority::highest
                                           : ThreadPriority::above_normal);
    for (;;) {
        m_cQueued[worker] = 0;
        m_readyEvents[worker]->set();
        m_goEvents[worker]->wait();
        if (m_bStop) {
            return;
        }
        draw_queue(worker);
    }
}

void DisplayListMultithread::draw_queue(int worker) {
    if (!m_pDisplayList) {
        return;
    }
    OL_Rendition& rendition = m_renditions[worker];
    WorkerRendition drawing_through(*m_pDisplayList, rendition);
    const int count = m_cQueued[worker];
    const BottomGroup* const* queue = m_queues[worker];
    for (int k = 0; k < count; ++k) {
        prefetch_ahead_of(queue, k, count);
        std::optional<ComplexClipRemoved> removed;
        if (m_clipRemoved[worker][k] && rendition.complex_clip()) {
            removed.emplace(rendition);
        }
        BottomTraversals::draw_each(*queue[k], *m_pDisplayList, m_clipped[worker][k]);
    }
}

bool DisplayListMultithread::queue_group(const BottomGroup* group, bool clipped,
                                         std::uint32_t flags) {
    if (m_cThreads == 0) {
        return false;
    }
    if (flags & kGroupRestartsRotation) {
        m_current = 0;
    }
    const int entry = m_cQueued[m_current]++;
    m_queues[m_current][entry] = group;
    m_clipped[m_current][entry] = clipped;
    // A traversal takes the complex clip off for a subtree wholly inside it and puts it back when
    // the subtree is done, which is before the flush copies the rendition for the workers; so
    // the entry keeps what the group would have been drawn with here.
    m_clipRemoved[m_current][entry] =
        m_pDisplayList && !m_pDisplayList->rendition()->complex_clip();
    if (m_cQueued[m_current] < kFlushAt) {
        m_current = (m_current + 1) % m_cThreads;
    } else {
        WaitForAllThreads();
    }
    return true;
}

// Each flush starts the rotation at worker 0, so whenever anything is queued worker 0's queue
// holds some of it.
void DisplayListMultithread::WaitForAllThreads() {
    if (m_cThreads == 0 || m_cQueued[0] == 0) {
        return;
    }
    copy_renditions_for_workers();
    const WorkerRendition::PoolDrawing drawing;
    for (int i = 0; i < m_cThreads; ++i) {
        m_goEvents[i]->set();
    }
    for (int i = 0; i < m_cThreads; ++i) {
        m_readyEvents[i]->wait();
    }
    m_current = 0;
    ++m_cFlushes;
}

// Copies made on the drawing thread while every worker waits: the workers then only read and
// write state of their own.
void DisplayListMultithread::copy_renditions_for_workers() {
    if (!m_pDisplayList) {
        return;
    }
    for (int i = 0; i < m_cThreads; ++i) {
        m_renditions[i] = *m_pDisplayList->rendition();
        m_renditions[i].unshare();
    }
}

}  // namespace DL
