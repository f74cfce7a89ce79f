#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

/** The number of timed runs: `runs`, or one when VEXADAW_BENCH_ONCE is set
    (the test command's run, which checks that the benchmark still works and
    whose figures mean nothing). */
inline int benchRuns (int runs)
{
    static const bool once = std::getenv ("VEXADAW_BENCH_ONCE") != nullptr;
    return once ? 1 : runs;
}

/** Runs work the given number of times and prints one line with the median
    and the fastest wall time in milliseconds: the timing the look and window
    benchmarks share. */
inline void reportMedianTime (const char* what, int runs, const std::function<void()>& work)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    runs = benchRuns (runs);
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        work();
        ms.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    std::sort (ms.begin(), ms.end());
    std::printf ("%-48s median %8.3f ms   fastest %8.3f ms\n", what, ms[ms.size() / 2], ms.front());
}

/** Like reportMedianTime, with the 95th percentile instead of the fastest
    run: for frames, where the slow ones are what a user sees. `prepare`
    runs untimed before each run. */
inline void reportFrameTimes (const char* what, int runs, const std::function<void()>& prepare,
                              const std::function<void()>& work)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    runs = benchRuns (runs);
    for (int i = 0; i < runs; ++i)
    {
        if (prepare)
            prepare();
        const auto start = Clock::now();
        work();
        ms.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    std::sort (ms.begin(), ms.end());
    const auto p95 = ms[std::min (ms.size() - 1, (size_t)((double)ms.size() * 0.95))];
    std::printf ("%-48s median %8.3f ms   p95 %8.3f ms\n", what, ms[ms.size() / 2], p95);
}
