#pragma once

#include "TApplication.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <thread>

// Runs the event loop the way the socket's waits do (sleeping in WaitMessages) until the condition holds or the
// limit has passed. A fast guard tick keeps each sleep short, so the limit is kept. Returns the condition.
template <class Condition> bool PumpUntil(Condition condition, std::chrono::milliseconds limit)
{
    QTimer guard;
    guard.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() >= limit.count())
            return false;
        TApplication::WaitMessages();
    }
    return true;
}

inline void PumpFor(std::chrono::milliseconds span)
{
    PumpUntil([] { return false; }, span);
}

// Seconds since the clock was started.
inline double SecondsSince(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}
