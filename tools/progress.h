// How far a long piece of work has got, on the terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace dltool {

// A line on stderr such as "Reading town.dl: 42%", for work that takes a while. It shows only on
// a terminal, and only once the work has gone on for `delay`, so quick work and output captured
// into files stay clean; clear() takes it away again.
class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(std::string label, std::FILE* out, bool terminal,
                 Clock::duration delay = std::chrono::seconds(1),
                 Clock::time_point start = Clock::now());

    // Shows `fraction` (0 to 1, clamped) as of `now`, when it is due.
    void show(double fraction, Clock::time_point now);
    // Shows how much is done when the whole is not known, such as "Painting a.png: 4200 shapes",
    // `unit` naming what is counted, as of `now`, when it is due.
    void show_count(std::size_t done, const char* unit, Clock::time_point now);
    // Erases the line, when it was shown.
    void clear();

private:
    std::string m_label;
    std::FILE* m_out;
    bool m_terminal;
    Clock::duration m_delay;
    Clock::time_point m_start;
    int m_shown = -1;              // the percentage on the line, or -1 before anything was shown
    bool m_counted = false;        // the line shows a count rather than a percentage
    std::size_t m_shown_done = 0;  // the count on the line
};

// Watches a piece of work for as long as it lives, showing a ProgressLine on stderr from a
// thread of its own ten times a second. `fraction` is called on that thread: it may only read
// what the work publishes for it, such as an atomic counter. Nothing runs when stderr is not a
// terminal.
class Progress {
public:
    Progress(std::string label, std::function<double()> fraction);
    // Shows a count of `unit` done, for work whose whole is not known ahead.
    Progress(std::string label, const char* unit, std::function<std::size_t()> done);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    void watch();

    ProgressLine m_line;
    std::function<double()> m_fraction;  // null while a count is shown
    const char* m_unit = nullptr;
    std::function<std::size_t()> m_count;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watcher;
};

}  // namespace dltool
