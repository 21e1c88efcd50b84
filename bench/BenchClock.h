/*
 * Takes wall and processor time in seconds and condenses a series of such samples into one printed
 * row, converted to milliseconds only on output.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include <sys/resource.h>

// Small helpers shared by the benchmark programs.

inline double WallSeconds()
{
    // A steady clock is not moved by changes to the system time; only the difference between two
    // calls means anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time (user + system) of the calling thread, or of the whole process.
inline double CpuSeconds(int who = RUSAGE_THREAD)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Summary {
    double median = 0;
    double mean = 0;
    double p90 = 0;
};

// Takes its own copy because sorting reorders the samples; an empty series gives all zeros.
inline Summary Summarise(std::vector<double> samples)
{
    Summary summary;
    if (samples.empty())
        return summary;
    std::sort(samples.begin(), samples.end());
    // An even count takes the upper middle sample: of 4, index 2.
    summary.median = samples[samples.size() / 2];
    summary.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    // Of 50 samples this is index 45; with 10 or fewer it is the largest.
    summary.p90 = samples[std::min(samples.size() - 1, samples.size() * 9 / 10)];
    return summary;
}

inline void PrintRow(const std::string& name, const std::vector<double>& seconds)
{
    const Summary s = Summarise(seconds);
    std::printf("  %-28s n=%-4zu median %8.3f ms   mean %8.3f ms   p90 %8.3f ms\n", name.c_str(), seconds.size(),
                s.median * 1e3, s.mean * 1e3, s.p90 * 1e3);
}
