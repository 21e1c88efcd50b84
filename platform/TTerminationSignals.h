#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the event loop (through a self-pipe), so that the program closes the
// way it closes from its menu instead of dying with the tray icon left behind.
class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(std::function<void()> onRequest, QObject* parent = nullptr);
    ~TTerminationSignals() override;

private:
    std::function<void()> FOnRequest;
    QSocketNotifier* FNotifier = nullptr;
};
