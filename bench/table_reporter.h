// Prints the usual console report, then one table that sets each of our figures beside the
// peers' figures of the same operation on the same data, with the ratio ours / peer.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

// Benchmarks are named "operation/data/size/.../variant"; every run whose name differs only in
// the last part is one row, and the first variant registered for a row is ours. A run with the
// counter "bytes_per_drawable" shows that figure; one with "drawables" shows nanoseconds per
// drawable; the others show microseconds per iteration. "drawn" and "exact" counters are shown
// beside the figure.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // `markdown_path`: where the table is also written, as Markdown; empty for nowhere.
    explicit TableReporter(std::string markdown_path) : m_path(std::move(markdown_path)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figure {
        std::string row;
        std::string variant;
        double value;
        const char* unit;
        std::string note;  // drawn and exact counts, when there are any
    };

    std::string table() const;

    std::string m_path;
    std::vector<Figure> m_figures;
};

}  // namespace bench
