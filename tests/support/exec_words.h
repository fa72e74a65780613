// Starting a program from a test's child process.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace DL::testing {

// Replaces the calling (child) process with `program` run on `words`; ends it with status 127
// when the program cannot be run.
[[noreturn]] inline void exec_words(const char* program, const std::vector<std::string>& words) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
}

}  // namespace DL::testing
