/*
 * Gives a socket class the common parts of its waits: a hidden window that passes notifications to
 * WndProc, an inactivity counter, a bound on the whole exchange and a way to cancel.
 * DispatchMessages makes one pass of the event loop and then checks for cancellation. TimedOut
 * combines the two limits, and RaiseTimedOut picks the exception for the one that ran out. In
 * blocking mode there is no counter, so the time-out methods test for it first.
 */
#include "TmsSocketBase.h"

#include "Exceptions.h"
#include "MsErrors.h"
#include "TApplication.h"
#include "TmsWinsock.h"

#include <algorithm>

TmsSocketBase::TmsSocketBase(QObject* owner) : QObject(owner), TimeCounter(std::make_unique<TmsTimeCounter>())
{
    NotifyWindow = NewNotifyWindow();
}

TmsSocketBase::~TmsSocketBase()
{
    TimeCounter.reset();
    DeallocateHWnd(NotifyWindow);
}

HWND TmsSocketBase::NewNotifyWindow()
{
    return AllocateHWnd([this](TMessage& message) { WndProc(message); });
}

void TmsSocketBase::RenewNotifyWindow()
{
    DeallocateHWnd(NotifyWindow);
    NotifyWindow = NewNotifyWindow();
}

void TmsSocketBase::ApplyBlockingMode(bool value)
{
    TmsWinsock& winsock = Winsock();
    std::uint32_t nonBlocking = value ? 0 : 1;
    if (value) {
        // Blocking mode has no notifications and no time-out.
        if (winsock.WSAAsyncSelect(SocketHandle, NotifyWindow, 0, 0) == SOCKET_ERROR)
            RaiseSocketError(static_cast<std::uint16_t>(winsock.WSAGetLastError()));
        // Winsock refuses to return a socket to blocking mode while an event selection is active,
        // so the selection is cancelled first.
        if (winsock.ioctlsocket(SocketHandle, FIONBIO, &nonBlocking) == SOCKET_ERROR)
            RaiseSocketError(static_cast<std::uint16_t>(winsock.WSAGetLastError()));
        TimeCounter.reset();
        return;
    }
    if (winsock.ioctlsocket(SocketHandle, FIONBIO, &nonBlocking) == SOCKET_ERROR)
        RaiseSocketError(static_cast<std::uint16_t>(winsock.WSAGetLastError()));
    // A counter that already exists keeps its count; a new one starts from its own default and has
    // to be given this socket's time-out.
    if (!TimeCounter) {
        TimeCounter = std::make_unique<TmsTimeCounter>();
        TimeCounter->SetTimeOut(FTimeOut);
    }
}

void TmsSocketBase::StartTimeOut()
{
    if (TimeCounter)
        TimeCounter->Start();
}

void TmsSocketBase::StopTimeOut()
{
    if (TimeCounter)
        TimeCounter->Stop();
}

void TmsSocketBase::ResetTimeOut()
{
    if (TimeCounter)
        TimeCounter->Reset();
}

bool TmsSocketBase::TimedOut() const
{
    return (TimeCounter && TimeCounter->TimedOut()) || BoundPassed();
}

void TmsSocketBase::RaiseTimedOut()
{
    // Stopping keeps the counter's expiry, so the test below still sees it. When both limits have
    // run out, the inactivity error is the one raised.
    StopTimeOut();
    if (!(TimeCounter && TimeCounter->TimedOut()) && BoundPassed())
        throw EmsExchangeTimedOutError(FExchangeSeconds);
    throw EmsTimedOutError();
}

void TmsSocketBase::StartExchangeBound()
{
    // A time-out of 60 gives 600 seconds, and 0 or less gives 10. The long long product cannot
    // overflow for a 32-bit time-out.
    FExchangeSeconds = ExchangeBoundFactor * std::max<long long>(FTimeOut, 1);
    FExchangeEnd = std::chrono::steady_clock::now() + std::chrono::seconds(FExchangeSeconds);
}

void TmsSocketBase::EndExchangeBound()
{
    FExchangeEnd.reset();
}

bool TmsSocketBase::BoundPassed() const
{
    return FExchangeEnd && std::chrono::steady_clock::now() >= *FExchangeEnd;
}

void TmsSocketBase::RaiseSocketError(std::uint16_t code) const
{
    Winsock().RaiseWinsockError(code);
}

TmsWinsock& TmsSocketBase::Winsock()
{
    if (!WinsockObj)
        throw EWinsockError("Winsock not loaded");
    return *WinsockObj;
}

void TmsSocketBase::DispatchMessages(bool idle)
{
    try {
        TApplication::WaitPass(idle);
        // The pass may have run the handler that gave up on this socket.
        CheckWaitsCancelled();
    } catch (...) {
        // Covers exceptions from the pass itself as well, so no tick keeps running for a wait that
        // has ended.
        StopTimeOut();
        throw;
    }
}

bool TmsSocketBase::WaitsCancelled() const
{
    return FWaitsCancelled || TApplication::WaitsCancelled();
}

void TmsSocketBase::CheckWaitsCancelled() const
{
    if (FWaitsCancelled)
        throw EWaitCancelled();
    TApplication::CheckWaitsCancelled();
}
