#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

/** Runs work the given number of times and prints one line with the median
    and the fastest wall time in milliseconds: the timing the look and window
    benchmarks share. */
inline void reportMedianTime (const char* what, int runs, const std::function<void()>& work)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        work();
        ms.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    }
    std::sort (ms.begin(), ms.end());
    std::printf ("%-48s median %8.3f ms   fastest %8.3f ms\n", what, ms[ms.size() / 2], ms.front());
}
