#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// A message-driven timer component. Setting Enabled or Interval to the value it already has changes nothing; a new
// interval restarts a running timer; the first tick comes one full interval after the timer (re)starts. The tick
// handler runs under the application's guard: an error is reported and the timer goes on.
class TTimer : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TTimer(QObject* owner = nullptr);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned milliseconds);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent handler);

    // Whether the underlying timer runs (enabled, with a handler and an interval above 0).
    bool IsRunning() const { return FTimer.isActive(); }

private:
    void UpdateTimer();

    QTimer FTimer;
    bool FEnabled = true;
    unsigned FInterval = 1000;
    TNotifyEvent FOnTimer;
};
