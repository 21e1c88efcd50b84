#include "TmsSocket.h"

#include "MsErrors.h"
#include "TmsWinsock.h"

#include <cstring>

namespace {

constexpr int LineBufferSize = 2048;

} // namespace

TmsSocket::TmsSocket(QObject* owner) : TmsSocketBase(owner)
{
    FSocketType = SOCK_STREAM;
    FProtocol = 0;
}

void TmsSocket::SetTimeOut(std::int32_t value)
{
    FTimeOut = value;
    if (TimeCounter)
        TimeCounter->SetTimeOut(value);
}

void TmsSocket::WndProc(TMessage& message)
{
    if (message.Msg != WM_SOCKETNOTIFY) {
        message.Result = DefWindowProcA(NotifyWindow, message.Msg, message.WParam, message.LParam);
        return;
    }
    message.Result = 0;
    AsyncError = TmsWinsock::GetSelectError(message.LParam);
    if (AsyncError != 0)
        return;
    switch (TmsWinsock::GetSelectEvent(message.LParam)) {
    case FD_CONNECT:
        ConnectedFlag = true;
        DoConnected();
        break;
    case FD_CLOSE:
        ClosedFlag = true;
        DoDisconnected();
        break;
    default:
        break;
    }
}

void TmsSocket::ResetState()
{
    ConnectedFlag = false;
    ClosedFlag = false;
    AsyncError = 0;
    ResetTimeOut();
}

void TmsSocket::SelectNotifications()
{
    TmsWinsock& winsock = Winsock();
    if (winsock.WSAAsyncSelect(SocketHandle, NotifyWindow, WM_SOCKETNOTIFY, SocketNotifications) == SOCKET_ERROR)
        RaiseSocketError(static_cast<std::uint16_t>(winsock.WSAGetLastError()));
}

int TmsSocket::ReceiveBuffer(char* buffer, int count)
{
    return Winsock().recv(SocketHandle, buffer, count, 0);
}

void TmsSocket::CheckTransferError()
{
    const int error = Winsock().WSAGetLastError();
    if (!FBlocking && (error & 0xFFFF) == WSAEWOULDBLOCK)
        return;
    if (TimedOut())
        return;
    // A failed transfer ends the wait: its tick must not go on running in the main loop.
    StopTimeOut();
    RaiseSocketError(static_cast<std::uint16_t>(error));
}

void TmsSocket::SendBuffer(const char* buffer, int count)
{
    TmsWinsock& winsock = Winsock();
    int sent = 0;
    bool done = false;
    StartTimeOut();
    do {
        bool progressed = false;
        LastResult = winsock.send(SocketHandle, buffer + sent, count - sent, 0);
        if (LastResult == SOCKET_ERROR) {
            CheckTransferError();
        } else {
            sent += LastResult;
            done = sent >= count;
            ResetTimeOut();
            progressed = true;
        }
        if (!FBlocking)
            DispatchMessages(!progressed);
    } while (!done && !TimedOut());
    StopTimeOut();
    if (TimedOut())
        throw EmsTimedOutError();
}

void TmsSocket::SendLine(const std::string& text)
{
    if (text.find_first_of("\r\n") != std::string::npos)
        throw EmsInvalidTextError("Command contains a line break");
    if (text.find('\0') != std::string::npos)
        throw EmsInvalidTextError("Command contains a NUL character");
    const std::string line = text + "\r\n";
    SendBuffer(line.data(), static_cast<int>(line.size()));
}

void TmsSocket::ReadLine(std::string& text)
{
    char buffer[LineBufferSize] = {};
    int count = 0;
    bool done = false;
    StartTimeOut();
    do {
        bool progressed = false;
        // One byte per call, so that nothing after the line's end is taken from the socket.
        char byte = 0;
        LastResult = ReceiveBuffer(&byte, 1);
        if (LastResult == SOCKET_ERROR) {
            CheckTransferError();
        } else {
            if (LastResult == 0)
                ClosedFlag = true;
            ResetTimeOut();
            done = LastResult == 0 || byte == '\n';
            // Past the buffer the rest of an overlong line is dropped, so the next read starts at the next line.
            if (!done && count < LineBufferSize - 1)
                buffer[count++] = byte;
            progressed = true;
        }
        if (!FBlocking)
            DispatchMessages(!progressed);
    } while (!done && !TimedOut());
    StopTimeOut();
    if (TimedOut())
        throw EmsTimedOutError();
    std::string line(buffer, strnlen(buffer, static_cast<std::size_t>(count)));
    const std::size_t cr = line.find('\r');
    if (cr != std::string::npos)
        line.erase(cr, 1);
    text = std::move(line);
}

void TmsSocket::CloseSocketHandle()
{
    if (SocketHandle == INVALID_SOCKET)
        return;
    // Forget the handle first: a descriptor number that was closed may soon belong to someone else.
    const SOCKET handle = SocketHandle;
    SocketHandle = INVALID_SOCKET;
    RenewNotifyWindow();
    LastResult = Winsock().closesocket(handle);
}

void TmsSocket::Disconnect()
{
    if (SocketHandle == INVALID_SOCKET)
        return;
    CloseSocketHandle();
    DoDisconnected();
}

void TmsSocket::DoConnected()
{
    if (FOnConnected)
        FOnConnected(this);
}

void TmsSocket::DoDisconnected()
{
    if (FOnDisconnected)
        FOnDisconnected(this);
}
