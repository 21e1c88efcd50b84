#pragma once

// What tests of failing and waiting calls look at: the message of the error a call raises, and the processor time
// the event-loop thread used.

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <string>

// The message of the exception the call throws, or "no error".
template <class Call> std::string ErrorOf(Call call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.Message();
    }
    return "no error";
}

// Processor time of the calling thread (the one that runs the event loop), in seconds.
inline double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A wait that ends in a time-out (TimeOut of 2 s) must have slept, not spun: it takes about its time and the thread
// uses at most a quarter of it on the processor.
template <class Call> void ExpectTimeOutWithoutSpinning(Call call)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = ThreadCpuSeconds();
    EXPECT_EQ(ErrorOf(call), "Operation timed out");
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(wall, 0.9);
    EXPECT_LT(cpu, 0.25 * wall) << cpu << " s of processor in " << wall << " s";
}
