#pragma once

#include "../net/EventPump.h"
#include "../net/WinsockEnvironment.h"
#include "Exceptions.h"
#include "TmsPOPClient.h"

#include <sys/resource.h>

#include <string>

// Opens up what the tests look at.
class ProbePOPClient : public TmsPOPClient {
public:
    using TmsPOPClient::SocketHandle;
};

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
