#pragma once

#include "TmsTimer.h"

#include <cstdint>
#include <memory>

// A socket's inactivity countdown in whole seconds, one tick per second of message dispatching. It expires on the
// TimeOut-th tick after Start or Reset (on the first tick when TimeOut <= 0) and stays expired until Reset.
class TmsTimeCounter {
public:
    // Idle: no system timer is set until Start or Reset.
    TmsTimeCounter();
    ~TmsTimeCounter();
    TmsTimeCounter(const TmsTimeCounter&) = delete;
    TmsTimeCounter& operator=(const TmsTimeCounter&) = delete;

    // Reloads the count and switches the tick on; an expiry is kept. Throws EOutOfResources "Not enough timers".
    void Start();
    // Switches the tick off; count and expiry keep their values.
    void Stop();
    // Reloads the count, clears the expiry and switches the tick on if it is off (a running tick is not re-armed).
    // Throws EOutOfResources "Not enough timers".
    void Reset();

    // Seconds; a new value takes effect at the next Start or Reset.
    std::int32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(std::int32_t value) { FTimeOut = value; }
    bool TimedOut() const { return FTimedOut; }
    // The hidden window the ticks go to; it lives as long as the counter.
    HWND TickWindow() const { return FTimer->WindowHandle(); }

private:
    void TimerTick(TmsTimer* sender);

    std::unique_ptr<TmsTimer> FTimer;
    std::int32_t FCount = 0;
    std::int32_t FTimeOut = 60;
    bool FTimedOut = false;
};
