#pragma once
// What every benchmark program prints for bench/run.sh, one fact per line:
//   result BEST_SECONDS MEDIAN_SECONDS REPEATS
//   threads N
//   check VALUE          (a number both sides of a row compute from their results, to show they agree)
//   says TEXT            (one line: the work done and the type of its result)
// The work is run once untimed first (so page faults of fresh buffers and lazily made tables are not
// timed), then `repeats` timed runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct BenchTimes {
    double best = 0.0;
    double median = 0.0;
};

template <class Work>
BenchTimes TimeRepeats(int repeats, Work&& work) {
    work();
    std::vector<double> seconds;
    for (int r = 0; r < std::max(1, repeats); ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds.front(), seconds[seconds.size() / 2]};
}

inline void ReportTimes(const BenchTimes& times, int repeats) {
    std::printf("result %.6f %.6f %d\n", times.best, times.median, std::max(1, repeats));
}
inline void ReportThreads(int threads) { std::printf("threads %d\n", threads); }
inline void ReportCheck(double value) { std::printf("check %.10g\n", value); }
inline void ReportSays(const std::string& text) { std::printf("says %s\n", text.c_str()); }

// The repeats bench/run.sh asks for (argument `index`), 5 when absent.
inline int RepeatsArgument(int argc, char** argv, int index) {
    return argc > index ? std::max(1, std::atoi(argv[index])) : 5;
}
