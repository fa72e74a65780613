// The drawing pool: its workers, the rotation that deals groups to them, and the flush.
#include "dl/multithread.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/events_p.h"
#include "core/prefetch_p.h"
#include "dl/drawable.h"
#include "dl/group.h"
#include "drawables/worker_rendition_p.h"
#include "list/traversals_p.h"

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

// The drawables of a queue lie wherever they were made, often one or two to a group, and come
// from memory: loading each as it is drawn leaves a worker waiting about as long as the device
// takes. The first drawable of an entry some way ahead starts to load, and once it has come in,
// the one after it.
constexpr int kFirstDrawablesAhead = 8;
constexpr int kNextDrawablesAhead = 4;

// Entries a worker takes at once from a shared set: enough that taking them costs little beside
// drawing them, few enough that the workers finish a set close together.
constexpr int kEntriesPerRun = 8;

// Inlined by force: out of line, a function that only reads memory and asks for prefetches has
// no effect the compiler must keep, and the call was dropped.
[[gnu::always_inline]] inline void prefetch_ahead_of(Drawable* const* queue, int entry, int count) {
    if (entry + kFirstDrawablesAhead < count) {
        prefetch_drawable(queue[entry + kFirstDrawablesAhead]);
    }
    if (entry + kNextDrawablesAhead < count) {
        if (const Drawable* first = queue[entry + kNextDrawablesAhead]) {
            prefetch_drawable(first->next);
        }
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
      m_cFlushes(0),
      m_filling(0),
      m_cHanded(0),
      m_cCompleted(0),
      m_cTraversals(0),
      m_pDrawnLists{},
      m_bShared{} {
    start_workers(worker_count(count));
}

DisplayListMultithread::~DisplayListMultithread() {
    // The list that uses the pool draws on its own thread from now on.
    if (m_pDisplayList && m_pDisplayList->m_pMultithread == this) {
        m_pDisplayList->m_pMultithread = nullptr;
    }
    wait_for_workers();
    m_bStop.store(true, std::memory_order_relaxed);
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

// Worker 0 receives every group the rotation restarts with, so it runs highest. A worker draws
// every set handed over that it has not drawn yet, in order, telling after each; the go event
// only wakes it to look.
void DisplayListMultithread::run_worker() {
    const int worker = m_startIndex;
    raise_this_thread_priority(worker == 0 ? ThreadPriority::highest
                                           : ThreadPriority::above_normal);
    m_readyEvents[worker]->set();
    long done = 0;
    for (;;) {
        m_goEvents[worker]->wait();
        if (m_bStop.load(std::memory_order_relaxed)) {
            return;
        }
        while (done < m_cHanded.load(std::memory_order_acquire)) {
            draw_set(worker, static_cast<int>(done % kQueueSets));
            ++done;
            m_cDone[worker].count.store(done, std::memory_order_release);
            m_readyEvents[worker]->set();
        }
    }
}

void DisplayListMultithread::draw_set(int worker, int set) {
    DisplayList* list = m_pDrawnLists[set];
    if (!list) {
        return;
    }
    WorkerRendition drawing_through(*list, m_renditions[set][worker]);
    if (!m_bShared[set]) {
        draw_entries(worker, set, worker, 0, m_cQueued[set].of[worker]);
        return;
    }
    for (int i = 0; i < m_cThreads; ++i) {
        draw_claimed_entries(worker, set, (worker + i) % m_cThreads);
    }
}

void DisplayListMultithread::draw_claimed_entries(int worker, int set, int owner) {
    const int count = m_cQueued[set].of[owner];
    std::atomic<int>& next = m_nextEntries[set][owner].entry;
    for (;;) {
        const int first = next.fetch_add(kEntriesPerRun, std::memory_order_relaxed);
        if (first >= count) {
            return;
        }
        draw_entries(worker, set, owner, first, std::min(first + kEntriesPerRun, count));
    }
}

// Draws entries [first, end) of the owner's queue in a set, through the worker's rendition.
void DisplayListMultithread::draw_entries(int worker, int set, int owner, int first, int end) {
    const int count = m_cQueued[set].of[owner];
    Drawable* const* queue = m_queues[set][owner];
    const bool* clipped = m_clipped[set][owner];
    const bool* clip_removed = m_clipRemoved[set][owner];
    OL_Rendition& rendition = m_renditions[set][worker];
    DisplayList& list = *m_pDrawnLists[set];
    for (int k = first; k < end; ++k) {
        prefetch_ahead_of(queue, k, count);
        std::optional<ComplexClipRemoved> removed;
        if (clip_removed[k] && rendition.complex_clip()) {
            removed.emplace(rendition);
        }
        BottomTraversals::draw_chain(queue[k], list, clipped[k]);
    }
}

bool DisplayListMultithread::set_display_list(DisplayList* list) {
    if (m_pDisplayList && m_pDisplayList != list && m_pDisplayList->multithread() == this) {
        return false;
    }
    m_pDisplayList = list;
    return true;
}

void DisplayListMultithread::release_display_list(const DisplayList& list) {
    if (m_pDisplayList == &list) {
        m_pDisplayList = nullptr;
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
    const int worker = m_current;
    const int entry = m_cQueued[m_filling].of[worker]++;
    m_queues[m_filling][worker][entry] = group->first_drawable();
    m_clipped[m_filling][worker][entry] = clipped;
    // A traversal takes the complex clip off for a subtree wholly inside it and puts it back when
    // the subtree is done, and the flush that copies the rendition for the workers may come
    // before or after; so the entry keeps what the group would have been drawn with here.
    m_clipRemoved[m_filling][worker][entry] =
        m_pDisplayList && !m_pDisplayList->rendition()->complex_clip();
    if (entry + 1 < kFlushAt) {
        m_current = worker + 1 == m_cThreads ? 0 : worker + 1;
        return true;
    }
    hand_over_filled_set();
    if (m_cTraversals == 0) {
        wait_for_workers();
    }
    return true;
}

// Each flush starts the rotation at worker 0, so whenever anything is queued worker 0's queue
// holds some of it.
void DisplayListMultithread::WaitForAllThreads() {
    if (m_cThreads == 0) {
        return;
    }
    if (m_cQueued[m_filling].of[0] != 0) {
        hand_over_filled_set();
    }
    wait_for_workers();
}

// Wakes the workers on the set just filled and goes on with the next, once they have drawn what
// was handed over in it before.
void DisplayListMultithread::hand_over_filled_set() {
    const int set = m_filling;
    const long handed = m_cHanded.load(std::memory_order_relaxed);
    copy_renditions_for_workers(set);
    m_pDrawnLists[set] = m_pDisplayList;
    m_bShared[set] = m_cTraversals > 0;
    for (NextEntry& next : m_nextEntries[set]) {
        next.entry.store(0, std::memory_order_relaxed);
    }
    WorkerRendition::pool_starts_drawing();
    m_cHanded.store(handed + 1, std::memory_order_release);
    for (int i = 0; i < m_cThreads; ++i) {
        m_goEvents[i]->set();
    }
    m_current = 0;
    ++m_cFlushes;
    m_filling = (set + 1) % kQueueSets;
    wait_until_completed(handed + 2 - kQueueSets);
}

// Returns once the first `sets` sets handed over are drawn, emptying each: only when every
// worker is done with it, as any of them may be drawing from any of its queues.
void DisplayListMultithread::wait_until_completed(long sets) {
    while (m_cCompleted < sets) {
        for (int i = 0; i < m_cThreads; ++i) {
            while (m_cDone[i].count.load(std::memory_order_acquire) <= m_cCompleted) {
                m_readyEvents[i]->wait();
            }
        }
        const int set = static_cast<int>(m_cCompleted % kQueueSets);
        for (int i = 0; i < m_cThreads; ++i) {
            m_cQueued[set].of[i] = 0;
        }
        ++m_cCompleted;
        WorkerRendition::pool_stops_drawing();
    }
}

void DisplayListMultithread::wait_for_workers() {
    wait_until_completed(m_cHanded.load(std::memory_order_relaxed));
}

DisplayListMultithread::Traversal::Traversal(DisplayListMultithread* pool) : m_pool(pool) {
    if (m_pool) {
        ++m_pool->m_cTraversals;
    }
}

DisplayListMultithread::Traversal::~Traversal() {
    if (m_pool && --m_pool->m_cTraversals == 0) {
        m_pool->wait_for_workers();
    }
}

// Copies made on the drawing thread before the set is handed over, into renditions no worker
// draws through until then: the workers then only read and write state of their own.
void DisplayListMultithread::copy_renditions_for_workers(int set) {
    if (!m_pDisplayList) {
        return;
    }
    for (int i = 0; i < m_cThreads; ++i) {
        m_renditions[set][i] = *m_pDisplayList->rendition();
        m_renditions[set][i].unshare();
    }
}

}  // namespace DL
