// Instruction counts of a benchmark's in-process loop: the program runs itself under
// valgrind --tool=callgrind with collection switched on only around the loop (CountedLoop), and the
// collected total is divided by the loop's iterations.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KDX_HAVE_CALLGRIND 1
#else
#define KDX_HAVE_CALLGRIND 0
#endif

namespace bench {

// Runs body(iterations) with collection on; collects only when the program runs under callgrind.
template <typename Body>
void CountedLoop(int iterations, Body&& body) {
#if KDX_HAVE_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
#endif
    body(iterations);
#if KDX_HAVE_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
#endif
}

// Runs `self --count-loop mode iterations` under callgrind and returns the instructions per iteration,
// or a negative number when valgrind cannot be run.
inline double InstructionsPerIteration(const char* self, const std::string& mode, int iterations) {
    if (!KDX_HAVE_CALLGRIND) return -1;
    const std::string out = "/tmp/kdx-callgrind." + std::to_string(getpid()) + "." + mode;
    const std::string command = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" + out +
                                " " + self + " --count-loop " + mode + " " + std::to_string(iterations) +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    std::ifstream file(out);
    std::string line;
    double total = -1;
    while (std::getline(file, line))
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            total = std::atof(line.c_str() + 8);
    std::remove(out.c_str());
    return total < 0 ? -1 : total / iterations;
}

// For loops that run on several threads (callgrind switches collection per thread): runs
// `self --count-loop mode N` under callgrind collecting everything, for a small and a large N, and
// returns the difference of the totals per extra iteration; negative when valgrind cannot be run.
inline double InstructionsPerIterationOfAllThreads(const char* self, const std::string& mode, int small,
                                                   int large) {
    if (!KDX_HAVE_CALLGRIND) return -1;
    const auto total = [&](int iterations) {
        const std::string out = "/tmp/kdx-callgrind." + std::to_string(getpid()) + "." + mode;
        const std::string command = "valgrind --tool=callgrind --callgrind-out-file=" + out + " " + self +
                                    " --count-loop " + mode + " " + std::to_string(iterations) +
                                    " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return -1.0;
        std::ifstream file(out);
        std::string line;
        double sum = -1;
        while (std::getline(file, line))
            if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
                sum = std::atof(line.c_str() + 8);
        std::remove(out.c_str());
        return sum;
    };
    const double a = total(small);
    const double b = total(large);
    return a < 0 || b < 0 ? -1 : (b - a) / (large - small);
}

}  // namespace bench
