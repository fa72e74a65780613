// The rendition a drawing-pool worker draws through in place of its list's.
#pragma once

#include <atomic>

#include "dl/display_list.h"
#include "dl/rendition.h"

namespace DL {

// While one lives, every drawable of its list drawn on its thread draws through the given
// rendition instead of the list's. A pool worker holds one while it draws its queue.
//
// Why a per-thread rendition: ordinary drawables set their colour in place on the rendition they
// draw through, and the list has one, so workers drawing the same list at once would overwrite
// each other's colours (and line ends) between setting them and the device reading them. The
// list cannot be copied per worker, and the drawables' interface takes the list; consulting a
// per-thread rendition in Drawable::rendition keeps that interface and every drawable as they
// are. Drawables that draw through a rendition of their own (palettized ones) are unaffected,
// and so are those of any other list drawn on the same thread.
class WorkerRendition {
public:
    WorkerRendition(const DisplayList& list, OL_Rendition& rendition) {
        t_list = &list;
        t_rendition = &rendition;
    }
    ~WorkerRendition() {
        t_list = nullptr;
        t_rendition = nullptr;
    }
    WorkerRendition(const WorkerRendition&) = delete;
    WorkerRendition& operator=(const WorkerRendition&) = delete;

    // What drawables of `list` drawn on this thread draw through: the worker's rendition while
    // this thread draws that list for a pool, else the list's. While no pool draws anywhere,
    // which is all the time in a program without one, the thread's own variables need not be
    // looked up (in a shared library each look-up is a call).
    static OL_Rendition* for_list(DisplayList& list) {
        if (s_pools_drawing.load(std::memory_order_relaxed) == 0) {
            return list.rendition();
        }
        return t_list == &list ? t_rendition : list.rendition();
    }

    // Mark a pool's workers as drawing, from before they are woken until after they are all
    // done, so that every worker sees the mark for the whole of its drawing. Called on the
    // drawing thread, in pairs.
    static void pool_starts_drawing() { s_pools_drawing.fetch_add(1, std::memory_order_relaxed); }
    static void pool_stops_drawing() { s_pools_drawing.fetch_sub(1, std::memory_order_relaxed); }

private:
    static inline std::atomic<int> s_pools_drawing{0};
    static inline thread_local const DisplayList* t_list = nullptr;
    static inline thread_local OL_Rendition* t_rendition = nullptr;
};

}  // namespace DL
