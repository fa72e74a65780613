// What every benchmark program of bench/ does in main: its own options, then Google
// Benchmark's, then the runs reported through the comparison table.
#pragma once

#include <string>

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

}  // namespace bench
