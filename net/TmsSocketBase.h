#pragma once

#include "Messages.h"
#include "TmsTimeCounter.h"
#include "Winsock.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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

    // Ends the wait running now and every later one of this socket with EWaitCancelled, as the program's close ends
    // them all: for a caller that gives up on the exchange (a test that the user closed). Nothing more is sent.
    void CancelWaits() { FWaitsCancelled = true; }
    // Whether the program closes or CancelWaits was called.
    bool WaitsCancelled() const;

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
    // Whether the wait is over: no progress for TimeOut seconds, or the exchange's bound has passed.
    bool TimedOut() const;
    // Stops the tick and throws EmsTimedOutError "Operation timed out", or for the exchange's bound
    // EmsExchangeTimedOutError "The check took longer than N seconds".
    [[noreturn]] void RaiseTimedOut();

    // A whole exchange, from its connect to the close, ends within ExchangeBoundFactor x TimeOut seconds (TimeOut
    // below 1 counts as 1), taken at the connect: the inactivity time-out alone lets a server that trickles keep a
    // check busy for as long as it likes. The bound is checked on every pass of a wait, and a running wait passes
    // at least once a second (the time counter's tick).
    static constexpr long long ExchangeBoundFactor = 10;
    void StartExchangeBound();
    void EndExchangeBound();

    // Throws EWinsockError with the text of the Winsock error number.
    [[noreturn]] void RaiseSocketError(std::uint16_t code) const;

    // The binding every socket call goes through. Throws EWinsockError "Winsock not loaded" when there is none.
    static TmsWinsock& Winsock();

    // One pass of a wait lets the program's events run: at once after progress, otherwise asleep until the next
    // socket notification, tick or other event, so that a stalled wait uses no processor. Throws EWaitCancelled
    // (with the tick stopped) once the program has begun to close or the socket's waits were cancelled.
    void DispatchMessages(bool idle);
    // Throws EWaitCancelled when WaitsCancelled(): for a step that would send or connect.
    void CheckWaitsCancelled() const;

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
    bool BoundPassed() const;

    std::optional<std::chrono::steady_clock::time_point> FExchangeEnd;
    long long FExchangeSeconds = 0;
    bool FWaitsCancelled = false;

    HWND NewNotifyWindow();
};
