#include "TmsSocketBase.h"

#include "TApplication.h"
#include "TmsWinsock.h"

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
        if (winsock.ioctlsocket(SocketHandle, FIONBIO, &nonBlocking) == SOCKET_ERROR)
            RaiseSocketError(static_cast<std::uint16_t>(winsock.WSAGetLastError()));
        TimeCounter.reset();
        return;
    }
    if (winsock.ioctlsocket(SocketHandle, FIONBIO, &nonBlocking) == SOCKET_ERROR)
        RaiseSocketError(static_cast<std::uint16_t>(winsock.WSAGetLastError()));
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
    return TimeCounter && TimeCounter->TimedOut();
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
    } catch (...) {
        StopTimeOut();
        throw;
    }
}
