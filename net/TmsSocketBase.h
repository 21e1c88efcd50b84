#pragma once

#include "Messages.h"
#include "TmsTimeCounter.h"
#include "Winsock.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

class TmsWinsock;

// The socket component's foundation: the hidden notification window, the inactivity time counter, the socket
// handle and the blocking mode. The component's owner is its QObject parent.
class TmsSocketBase : public QObject {
    Q_OBJECT
public:
    explicit TmsSocketBase(QObject* owner = nullptr);
    // Does not close an open socket: the binding's shutdown at program end releases it.
    ~TmsSocketBase() override;

    // Always "2.02"; a write is accepted and ignored.
    std::string Version() const { return "2.02"; }
    void SetVersion(const std::string&) {}

protected:
    // The notification window's procedure.
    virtual void WndProc(TMessage& message) = 0;

    // Puts the socket into non-blocking mode with a time counter, or into blocking mode without one.
    // Throws EWinsockError.
    void ApplyBlockingMode(bool value);

    // Each does nothing without a time counter. Start and Reset throw EOutOfResources "Not enough timers".
    void StartTimeOut();
    void StopTimeOut();
    void ResetTimeOut();
    bool TimedOut() const;

    // Throws EWinsockError with the text of the Winsock error number.
    [[noreturn]] void RaiseSocketError(std::uint16_t code) const;

    // The binding every socket call goes through. Throws EWinsockError "Winsock not loaded" when there is none.
    static TmsWinsock& Winsock();

    // One pass of a wait lets the program's events run: at once after progress, otherwise asleep until the next
    // socket notification, tick or other event, so that a stalled wait uses no processor. Throws EWaitCancelled
    // (with the tick stopped) once the program has begun to close.
    void DispatchMessages(bool idle);

    // Drops the notification window with every notification still queued for it and makes a new one, so that
    // nothing said about a closed socket reaches the next one (which may get the same descriptor number).
    void RenewNotifyWindow();

    HWND NotifyWindow = 0;
    std::int32_t FTimeOut = 60;
    std::unique_ptr<TmsTimeCounter> TimeCounter;
    bool FBlocking = false;
    SOCKET SocketHandle = INVALID_SOCKET;
    std::int32_t LastResult = 0;
    std::uint16_t AsyncError = 0;

private:
    HWND NewNotifyWindow();
};
