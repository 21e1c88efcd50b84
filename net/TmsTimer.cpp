/*
 * Turns a system timer into handler calls: UpdateTimer arms it only with an interval, the enabled
 * flag and a handler all present, and its messages arrive through a hidden window.
 */
#include "TmsTimer.h"

#include "Exceptions.h"
#include "TApplication.h"

TmsTimer::TmsTimer()
{
    FWindowHandle = AllocateHWnd([this](TMessage& message) { WndProc(message); });
}

TmsTimer::~TmsTimer()
{
    // With the flag off, UpdateTimer kills the timer and cannot reach its throw.
    FEnabled = false;
    UpdateTimer();
    DeallocateHWnd(FWindowHandle);
}

void TmsTimer::SetEnabled(bool value)
{
    if (value == FEnabled && !FArmRefused)
        return;
    FEnabled = value;
    UpdateTimer();
}

void TmsTimer::SetOnTimer(TmsTimerEvent value)
{
    FOnTimer = std::move(value);
    UpdateTimer();
}

void TmsTimer::Timer()
{
    if (FOnTimer)
        FOnTimer(this);
}

void TmsTimer::WndProc(TMessage& message)
{
    if (message.Msg == WM_TIMER) {
        TApplication::Guard([this] { Timer(); });
        return;
    }
    message.Result = DefWindowProcA(FWindowHandle, message.Msg, message.WParam, message.LParam);
}

void TmsTimer::UpdateTimer()
{
    // Killing first means that re-arming begins a full interval anew.
    KillTimer(FWindowHandle, TimerId);
    FArmRefused = false;
    if (FInterval != 0 && FEnabled && FOnTimer) {
        if (SetTimer(FWindowHandle, TimerId, FInterval) == 0) {
            FArmRefused = true;
            throw EOutOfResources("Not enough timers");
        }
    }
}
