// The comparison table.
#include "table_reporter.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace bench {

namespace {

// `otherwise` lets a caller tell a missing counter from one that is zero, by passing a value the
// counter cannot have, such as -1.
double counter(const benchmark::BenchmarkReporter::Run& run, const char* name, double otherwise) {
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? otherwise : found->second.value;
}

std::string formatted(double value) {
    char text[32];
    // Keeps about three significant digits: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23.
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
    return text;
}

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions only the median speaks for the benchmark.
        if (run.error_occurred ||
            (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
            continue;
        }
        // Single runs of a repeated benchmark are dropped, since their median follows as an
        // aggregate; a benchmark run once has no median and is taken here.
        if (run.run_type == Run::RT_Iteration && run.repetitions > 1) {
            continue;
        }
        const std::string name = run.run_name.function_name;
        const std::size_t cut = name.rfind('/');
        // "draw_box/C/1e5/1%/ours" gives the row "draw_box/C/1e5/1%" and the variant "ours".
        // Without a slash, `cut` is npos and cut + 1 wraps to 0, so both are the whole name.
        Figure figure{name.substr(0, cut), name.substr(cut + 1), 0.0, "", ""};
        // The adjusted time is per iteration in the run's own unit; dividing by the unit's
        // multiplier gives seconds.
        const double seconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (const double bytes = counter(run, "bytes_per_drawable", -1); bytes >= 0) {
            figure.value = bytes;
            figure.unit = "B/drawable";
        } else if (const double drawables = counter(run, "drawables", 0); drawables > 0) {
            // 0.002 s per iteration over 100000 drawables shows as 20 ns per drawable.
            figure.value = seconds * 1e9 / drawables;
            figure.unit = "ns/drawable";
        } else {
            figure.value = seconds * 1e6;
            figure.unit = "us";
        }
        if (const double drawn = counter(run, "drawn", -1); drawn >= 0) {
            figure.note =
                "drawn " + formatted(drawn) + ", exact " + formatted(counter(run, "exact", 0));
        }
        m_figures.push_back(figure);
    }
}

std::string TableReporter::table() const {
    // The map sorts its keys, so `rows` keeps the order in which the rows were first reported.
    std::vector<std::string> rows;
    std::map<std::string, std::vector<const Figure*>> by_row;
    for (const Figure& figure : m_figures) {
        if (!by_row.count(figure.row)) {
            rows.push_back(figure.row);
        }
        // The pointers stay valid because m_figures does not grow while the table is made.
        by_row[figure.row].push_back(&figure);
    }
    std::ostringstream out;
    out << "| operation | ours | peers (figure, ours / peer) |\n|---|---|---|\n";
    for (const std::string& row : rows) {
        const std::vector<const Figure*>& figures = by_row[row];
        // The first figure reported for a row is the one every other is compared with, so the
        // order of registration decides it.
        const Figure& ours = *figures.front();
        out << "| " << row << " | " << ours.variant << ": " << formatted(ours.value) << ' '
            << ours.unit << (ours.note.empty() ? "" : " (" + ours.note + ")") << " |";
        for (std::size_t i = 1; i < figures.size(); ++i) {
            const Figure& peer = *figures[i];
            // Ours at 50 and a peer at 100 give 0.50: for times and bytes, below 1 means ours is
            // better. A peer's figure of zero shows "-" in place of a division.
            out << ' ' << peer.variant << ": " << formatted(peer.value)
                << (peer.note.empty() ? "" : " (" + peer.note + ")") << ", ratio "
                << (peer.value > 0 ? formatted(ours.value / peer.value) : std::string("-")) << ';';
        }
        out << '\n';
    }
    return out.str();
}

void TableReporter::Finalize() {
    // The console report ends first; by then every run has been through ReportRuns, so the table
    // is complete.
    ConsoleReporter::Finalize();
    const std::string text = table();
    GetOutputStream() << "\nOurs beside the peers (ratio = ours / peer):\n\n" << text;
    if (!m_path.empty()) {
        std::ofstream(m_path) << text;
    }
}

}  // namespace bench
