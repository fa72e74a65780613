// A pool of drawing threads that draws whole bottom groups beside the thread that walks the tree.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "dl/export.h"
#include "dl/rendition.h"

namespace DL {

class AutoResetEvent;
class BottomGroup;
class DisplayList;
class Drawable;

// Bits of a group's flags (the OR of the flags its drawables were added with) that drawing with
// a pool reads.
// The group's drawables must draw on the thread that draws the list: it is never queued.
inline constexpr std::uint32_t kGroupStaysOnDrawingThread = 1u;
// Queueing the group restarts the rotation of the workers at worker 0.
inline constexpr std::uint32_t kGroupRestartsRotation = 2u;

// A pool of at most four worker threads that draw whole bottom groups of a display list. While a
// list refers to the pool (DisplayList::set_multithread), its bounded traversals queue bottom
// groups instead of drawing them; groups are dealt to the workers in rotation and drawn when a
// worker's queue fills up or when the client calls WaitForAllThreads, which returns once all of
// them are drawn. The rule it keeps: only the drawing thread queues, and it touches a queue
// only while no worker reads it, so they need no lock.
//
// Queues come in sets. While the list's own drawing (DisplayList::draw) runs, a full set is
// handed to the workers without waiting for them, and the traversal goes on filling the next;
// it waits for the workers only when it needs a set they have not drawn yet, and before it
// returns, so that once draw returns no worker draws until the next flush, as when every flush
// waits. Within a set handed over that way, a worker that has drawn its own queue goes on with
// the groups the others have not reached yet, so that one worker the system keeps waiting holds
// up no one; each group is still drawn whole, by one worker, in list order.
//
// Each worker draws through a rendition of its own, copied from the list's at each flush, so
// that ordinary drawables drawn at once never share drawing state; a group queued while the
// traversal had taken the complex clip off is drawn with it off.
//
//     auto* pool = new DL::DisplayListMultithread(0);  // one worker per processor, up to four
//     list.set_multithread(pool);  // binds the pool to the list
//     list.draw();
//     pool->WaitForAllThreads();  // the picture is complete
class DL_EXPORT DisplayListMultithread final {
public:
    // Four workers keep the fixed queues, which live inside the pool, small; more would also
    // compete with the drawing thread and the device for the processors.
    static constexpr int kThreadSlots = 4;
    // Entries per worker queue: enough that a flush in the middle of a traversal is rare, few
    // enough that the whole pool takes some forty pages.
    static constexpr int kQueueSlots = 1000;
    // Sets of queues: the drawing thread fills one while the workers draw those handed over
    // before, so that neither waits for the other at every hand-over.
    static constexpr int kQueueSets = 4;
    // A queue is drawn as soon as it holds this many groups, one short of its slots.
    static constexpr int kFlushAt = kQueueSlots - 1;

    // The pool lives in pages of its own, apart from every heap the workers allocate from. Null
    // when the system has no memory for it.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    // Starts `count` workers, each waiting for work once the constructor returns. A negative
    // count gives none; 0 gives one per processor, or none on a machine with fewer than two;
    // more than four gives four. When an event or a thread cannot be made the pool has no
    // workers (thread_count() is 0) and must not be given to a list.
    explicit DisplayListMultithread(int count);
    // Stops the workers and waits for them to end. Groups queued since the last flush are not
    // drawn. The list that used the pool draws on its calling thread alone from then on.
    ~DisplayListMultithread();
    DisplayListMultithread(const DisplayListMultithread&) = delete;
    DisplayListMultithread& operator=(const DisplayListMultithread&) = delete;

    // Draws everything queued and returns once it is drawn: wakes every worker and waits until
    // each has emptied its queue. Does nothing when nothing is queued.
    void WaitForAllThreads();
    // Appends the group to the queue of the worker whose turn it is, to be drawn clipped or
    // unclipped; `flags` are the group's flags (kGroupRestartsRotation gives the turn to worker
    // 0 first). A queue that reaches kFlushAt entries is drawn at once. False, queueing nothing,
    // when the pool has no workers. Called by the traversals on the drawing thread.
    bool queue_group(const BottomGroup* group, bool clipped, std::uint32_t flags);

    // The list whose groups the workers draw, through its transform and device: the list that
    // took the pool (DisplayListSetup::multithread, DisplayList::set_multithread), which binds
    // it; without one the workers empty their queues without drawing. A pool serves one list at
    // a time: binding it to another list while a list uses it is refused (false, nothing
    // changes); the list that uses it lets go of it with set_multithread(nullptr) or as it is
    // destroyed. Not while a drawing runs.
    DisplayList* display_list() const { return m_pDisplayList; }
    bool set_display_list(DisplayList* list);

    // --- State, for tests and tools ----------------------------------------------------------

    int thread_count() const { return m_cThreads; }
    // The id of a running worker's thread; the default id for a slot without one.
    std::thread::id thread_id(int worker) const { return m_threadIds[worker]; }
    // Groups waiting in a worker's queue.
    int queued_count(int worker) const { return m_cQueued[m_filling].of[worker]; }
    // The worker that receives the next group.
    int current_worker() const { return m_current; }
    // Flushes that woke the workers, since construction.
    int flush_count() const { return m_cFlushes; }

    // While one lives, a queue that fills up is handed to the workers without waiting for them;
    // it waits for them as it ends. The list's drawing entry points hold one around their
    // traversal; nothing happens without a pool.
    class Traversal {
    public:
        explicit Traversal(DisplayListMultithread* pool);
        ~Traversal();
        Traversal(const Traversal&) = delete;
        Traversal& operator=(const Traversal&) = delete;

    private:
        DisplayListMultithread* m_pool;
    };

private:
    friend class DisplayList;
    // Called by `list` as it lets go of the pool.
    void release_display_list(const DisplayList& list);

    void start_workers(int count);
    bool start_worker(int index);
    void run_worker();
    void draw_set(int worker, int set);
    void draw_claimed_entries(int worker, int set, int owner);
    void draw_entries(int worker, int set, int owner, int first, int end);
    void copy_renditions_for_workers(int set);
    void hand_over_filled_set();
    void wait_until_completed(long sets);
    void wait_for_workers();

    std::atomic<bool> m_bStop;  // set by the destructor; a worker that sees it when woken ends
    int m_cThreads;
    int m_startIndex;             // the index of the worker being started, read as it starts
    DisplayList* m_pDisplayList;  // the client's
    AutoResetEvent* m_readyEvents[kThreadSlots];  // owned; a worker sets its own after each set
    AutoResetEvent* m_goEvents[kThreadSlots];     // owned; set when a set is handed over
    std::thread m_threads[kThreadSlots];
    std::thread::id m_threadIds[kThreadSlots];
    // Per entry, the first drawable of the group queued: the drawing thread has the group at
    // hand when it queues it, and the worker then follows the drawables without loading the
    // group again on its own processor.
    Drawable* m_queues[kQueueSets][kThreadSlots][kQueueSlots];
    // Each set's counts on a line of their own: the drawing thread counts into the set it fills
    // with every group, while the workers read the others'.
    struct alignas(64) QueueCounts {
        int of[kThreadSlots];
    };
    QueueCounts m_cQueued[kQueueSets];
    int m_current;
    // Per entry: draw the group's drawables clipped.
    bool m_clipped[kQueueSets][kThreadSlots][kQueueSlots];
    // Per entry: the list's rendition had no complex clip when the group was queued.
    bool m_clipRemoved[kQueueSets][kThreadSlots][kQueueSlots];
    // What each worker draws each set through, copied when the set is handed over.
    OL_Rendition m_renditions[kQueueSets][kThreadSlots];
    int m_cFlushes;
    int m_filling;  // the set the drawing thread queues into
    // Sets handed over since construction; set n is m_queues[n % kQueueSets]. Written by the
    // drawing thread, read by the workers.
    std::atomic<long> m_cHanded;
    long m_cCompleted;  // sets every worker has drawn and the drawing thread has emptied
    int m_cTraversals;  // live Traversal scopes
    // Per set as handed over: the list it is drawn from (the client's at the flush), and
    // whether the workers share it out: each takes runs of entries of any queue, through the
    // queue's next untaken entry. Sets the list's drawing hands over as they fill up are shared.
    DisplayList* m_pDrawnLists[kQueueSets];
    bool m_bShared[kQueueSets];
    struct alignas(64) NextEntry {
        std::atomic<int> entry{0};
    };
    NextEntry m_nextEntries[kQueueSets][kThreadSlots];
    // Sets each worker has drawn, on lines of their own.
    struct alignas(64) SetsDone {
        std::atomic<long> count{0};
    };
    SetsDone m_cDone[kThreadSlots];
};

}  // namespace DL
