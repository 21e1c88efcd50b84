#pragma once

#include "Messages.h"

#include <cstdint>
#include <functional>

class TmsTimer;
using TmsTimerEvent = std::function<void(TmsTimer* sender)>;

// A one-second tick driven by the message queue: the ticks are timer messages to a hidden window of its own, so they
// arrive only while the event loop dispatches, and never more than one is pending.
class TmsTimer {
public:
    // Enabled, with no handler yet, so no system timer runs.
    TmsTimer();
    // Stops the ticks and destroys the hidden window.
    virtual ~TmsTimer();
    TmsTimer(const TmsTimer&) = delete;
    TmsTimer& operator=(const TmsTimer&) = delete;

    bool Enabled() const { return FEnabled; }
    // Does nothing for the value it already has (unless the last arming was refused: then it tries again).
    // Throws EOutOfResources "Not enough timers" when no system timer can be had; Enabled then reads the new value.
    void SetEnabled(bool value);

    const TmsTimerEvent& OnTimer() const { return FOnTimer; }
    // Always re-arms (or stops, for an empty handler). Throws EOutOfResources like SetEnabled.
    void SetOnTimer(TmsTimerEvent value);

    std::uint32_t Interval() const { return FInterval; }
    HWND WindowHandle() const { return FWindowHandle; }

protected:
    // Calls the handler with the timer as sender.
    virtual void Timer();

private:
    void WndProc(TMessage& message);
    void UpdateTimer();

    static constexpr UINT_PTR TimerId = 1;

    std::uint32_t FInterval = 1000;
    HWND FWindowHandle = 0;
    TmsTimerEvent FOnTimer;
    bool FEnabled = true;
    // Set when the system refused the timer, so that the next enable tries again instead of leaving a counter that
    // never expires.
    bool FArmRefused = false;
};
