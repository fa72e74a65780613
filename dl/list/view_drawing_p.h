// Which threads draw a view of a list (see ListView), so that what views share stays untouched.
#pragma once

#include <atomic>
#include <mutex>

namespace DL {

// While one lives, the thread draws a view: it neither builds nor consults the indexes of
// groups' children, which views of one list would otherwise build and query at once, and it
// draws nested lists through lists of its own, but for a client's kind of nested-list drawable,
// which it draws under one lock shared by every view.
class ViewDrawing {
public:
    ViewDrawing() {
        s_views_drawing.fetch_add(1, std::memory_order_relaxed);
        t_drawing_view = true;
    }
    ~ViewDrawing() {
        t_drawing_view = false;
        s_views_drawing.fetch_sub(1, std::memory_order_relaxed);
    }
    ViewDrawing(const ViewDrawing&) = delete;
    ViewDrawing& operator=(const ViewDrawing&) = delete;

    // Whether this thread draws a view. While no view draws anywhere, which is all the time in
    // a program without views, the thread's own variable need not be looked up (in a shared
    // library each look-up is a call).
    static bool on_this_thread() {
        return s_views_drawing.load(std::memory_order_relaxed) != 0 && t_drawing_view;
    }

    // Held by a view while it draws a client's kind of nested-list drawable, which points the
    // shared nested list at the view's device.
    static std::recursive_mutex& nested_lists() { return s_nested_lists; }

private:
    static inline std::atomic<int> s_views_drawing{0};
    static inline thread_local bool t_drawing_view = false;
    static inline std::recursive_mutex s_nested_lists;
};

}  // namespace DL
