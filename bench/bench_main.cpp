// The main of the benchmark programs.
#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>

#include "table_reporter.h"

namespace bench {

namespace {

// Compacts argv in place: options known here are taken out, the rest slide down in order behind
// argv[0]. With `prog --dl_smoke --benchmark_filter=x`, argc drops from 3 to 2 and the filter
// moves to argv[1].
void parse_options(int& argc, char** argv, Options& options) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--dl_smoke") == 0) {
            options.smoke = true;
        } else if (std::strcmp(arg, "--dl_big") == 0) {
            options.big = true;
        } else if (std::strncmp(arg, "--dl_table=", 11) == 0) {
            // 11 is the length of the prefix, so the path starts right after the `=`. The pointer
            // is copied into a string.
            options.table_path = arg + 11;
        } else if (std::strncmp(arg, "--dl_list=", 10) == 0) {
            options.list_path = arg + 10;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

}  // namespace

int run_benchmarks(int argc, char** argv, Options& options, void (*register_all)()) {
    parse_options(argc, argv, options);
    // Must follow the parsing, since a callback may choose its benchmarks by the options, as
    // painting_bench does with `smoke` and `list_path`.
    register_all();
    benchmark::Initialize(&argc, argv);
    // Whatever neither parser took, such as a misspelt option, ends the program with status 1
    // before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TableReporter reporter(options.table_path);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

void add_wall_clock_run(const std::string& name, std::function<void(benchmark::State&)> run,
                        const Options& options) {
    benchmark::internal::Benchmark* benchmark =
        benchmark::RegisterBenchmark(name.c_str(), std::move(run));
    if (options.smoke) {
        benchmark->Iterations(1);
    }
    // A single smoke repetition has no aggregates to report, so its plain run is shown instead.
    benchmark->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(options.smoke ? 1 : 5)
        ->ReportAggregatesOnly(!options.smoke);
}

}  // namespace bench
