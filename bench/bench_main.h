// What every benchmark program of bench/ does in main: its own options, then Google
// Benchmark's, then the runs reported through the comparison table.
#pragma once

#include <functional>
#include <string>

namespace benchmark {
class State;
}

namespace bench {

struct Options {
    bool smoke = false;      // --dl_smoke: every benchmark once at a tiny size (run by CTest)
    bool big = false;        // --dl_big: the largest sizes too
    std::string table_path;  // --dl_table=F: the comparison table is also written to F
    std::string list_path;   // --dl_list=F: a list file measured beside the generated data
};

// Takes the options above out of argv into `options`, calls `register_all`, runs what Google
// Benchmark's own options select and answers main's exit status.
int run_benchmarks(int argc, char** argv, Options& options, void (*register_all)());

// Registers a run timed by the clock on the wall, in milliseconds, as a whole view waits for
// it: five repetitions reported by their aggregates, or once under --dl_smoke.
void add_wall_clock_run(const std::string& name, std::function<void(benchmark::State&)> run,
                        const Options& options);

}  // namespace bench
