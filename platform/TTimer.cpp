#include "TTimer.h"

#include "TApplication.h"

TTimer::TTimer(QObject* owner) : QObject(owner)
{
    FTimer.setTimerType(Qt::CoarseTimer);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        // A copy, so that a handler that replaces or clears OnTimer does not destroy itself while it runs.
        const TNotifyEvent handler = FOnTimer;
        if (handler)
            TApplication::Guard([&] { handler(this); });
    });
}

void TTimer::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned milliseconds)
{
    if (milliseconds == FInterval)
        return;
    FInterval = milliseconds;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    FOnTimer = std::move(handler);
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    FTimer.stop();
    if (FEnabled && FInterval != 0 && FOnTimer)
        FTimer.start(static_cast<int>(FInterval));
}
