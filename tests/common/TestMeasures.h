#pragma once

// What tests of failing and waiting calls look at: the message of the error a call raises, and the processor time
// the event-loop thread used.

#include "Exceptions.h"

#include <sys/resource.h>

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
