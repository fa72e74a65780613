// Progress lines on the terminal.
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace dltool {

// Draws one status line that is rewritten in place, and runs the thread that keeps it current.
// ProgressLine decides whether a redraw is due and remembers what is on the terminal; Progress
// polls a callback from its watcher thread and passes the value on. Once the watcher runs, the
// line is its own until the destructor has joined it, so ProgressLine needs no lock.
ProgressLine::ProgressLine(std::string label, std::FILE* out, bool terminal, Clock::duration delay,
                           Clock::time_point start)
    : m_label(std::move(label)), m_out(out), m_terminal(terminal), m_delay(delay), m_start(start) {}

void ProgressLine::show(double fraction, Clock::time_point now) {
    if (!m_terminal || now - m_start < m_delay) {
        return;
    }
    // NaN is replaced first, since clamp would let it through and its conversion to int is
    // undefined. Rounding down keeps 100% for finished work: 0.999 shows as 99%.
    const int percent = static_cast<int>(
        std::floor(std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0) * 100.0));
    if (percent == m_shown) {
        return;
    }
    m_shown = percent;
    std::fprintf(m_out, "\r%s: %3d%%", m_label.c_str(), percent);
    std::fflush(m_out);
}

void ProgressLine::show_count(std::size_t done, const char* unit, Clock::time_point now) {
    // m_counted is tested too because m_shown_done starts at 0: a first count of 0 would otherwise
    // look already shown.
    if (!m_terminal || now - m_start < m_delay || (m_counted && done == m_shown_done)) {
        return;
    }
    m_counted = true;
    m_shown_done = done;
    std::fprintf(m_out, "\r%s: %zu %s", m_label.c_str(), done, unit);
    std::fflush(m_out);
}

void ProgressLine::clear() {
    if (m_shown < 0 && !m_counted) {
        return;
    }
    m_counted = false;
    // Back to the start of the line, the line erased.
    std::fprintf(m_out, "\r\033[K");
    std::fflush(m_out);
    m_shown = -1;
}

Progress::Progress(std::string label, std::function<double()> fraction)
    : m_line(std::move(label), stderr, ::isatty(STDERR_FILENO) == 1),
      m_fraction(std::move(fraction)) {
    if (::isatty(STDERR_FILENO) == 1) {
        // Started in the body, when every member the thread uses has been constructed.
        m_watcher = std::thread(&Progress::watch, this);
    }
}

Progress::Progress(std::string label, const char* unit, std::function<std::size_t()> done)
    : m_line(std::move(label), stderr, ::isatty(STDERR_FILENO) == 1),
      m_unit(unit),
      m_count(std::move(done)) {
    if (::isatty(STDERR_FILENO) == 1) {
        m_watcher = std::thread(&Progress::watch, this);
    }
}

Progress::~Progress() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock, so the change cannot fall between the watcher's test of m_done and
        // its going to sleep, where the notification would be lost.
        m_done = true;
    }
    m_wake.notify_one();
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
    // After the join, or the watcher could draw the line again once it was erased.
    m_line.clear();
}

void Progress::watch() {
    std::unique_lock<std::mutex> guard(m_lock);
    // The wait answers m_done: false means 100 ms passed and a redraw is tried, true ends the loop
    // at once. The lock is held while drawing, so the destructor waits for a callback in progress.
    while (!m_wake.wait_for(guard, std::chrono::milliseconds(100), [this] { return m_done; })) {
        const auto now = ProgressLine::Clock::now();
        if (m_fraction) {
            m_line.show(m_fraction(), now);
        } else {
            m_line.show_count(m_count(), m_unit, now);
        }
    }
}

}  // namespace dltool
