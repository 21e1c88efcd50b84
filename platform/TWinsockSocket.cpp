#include "TWinsockSocket.h"

#include "WinsockErrno.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

TWinsockSocket::TWinsockSocket(SOCKET handle) : FHandle(handle) {}

bool TWinsockSocket::SetNonBlocking(bool on)
{
    if (on == FNonBlocking)
        return true;
    const int flags = ::fcntl(FHandle, F_GETFL);
    if (flags == -1 || ::fcntl(FHandle, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
        return false;
    FNonBlocking = on;
    return true;
}

TWinsockSocket::~TWinsockSocket()
{
    // Qt wants a notifier gone before its descriptor is closed.
    delete FReadNotifier;
    delete FWriteNotifier;
}

int TWinsockSocket::Select(HWND window, UINT message, long events)
{
    if (events != 0 && !IsWindow(window))
        return WSAEINVAL;
    FWindow = events != 0 ? window : 0;
    FMessage = message;
    FEvents = events;
    // A new selection re-enables everything, as Winsock does: whatever already holds is reported afresh.
    FReadReported = false;
    FReadQuiet = false;
    FEndReported = false;
    FWriteArmed = FConnected;
    Update();
    return 0;
}

void TWinsockSocket::ConnectStarted()
{
    FConnecting = true;
    FConnected = false;
    Update();
}

void TWinsockSocket::ConnectDone()
{
    FConnecting = false;
    FConnected = true;
    Update();
}

int TWinsockSocket::RecvCalled()
{
    FReadReported = false;
    FReadQuiet = false;
    Update();
    const int error = FPendingError;
    FPendingError = 0;
    return error;
}

void TWinsockSocket::SendWouldBlock()
{
    FWriteArmed = true;
    Update();
}

void TWinsockSocket::Readable()
{
    if (FReadReported) {
        // Told already and not read since: stop watching until the next recv, or the notifier would fire over and
        // over. Only then: a reader that reads at once (the usual case) keeps it on, with no re-arming per read.
        FReadQuiet = true;
        Update();
        return;
    }
    // Asks how much is waiting instead of peeking at it: nothing is read here, and the reader takes it all in one
    // call. Readable with nothing waiting is the end of the stream or an error.
    int waiting = 0;
    if (::ioctl(FHandle, FIONREAD, &waiting) == 0 && waiting > 0) {
        FReadReported = true;
        Post(FD_READ, 0);
    } else if (const int end = EndOfStream(); end == EndError) {
        // Taken from the descriptor here; the next recv reports it, as it would have without us.
        FEndReported = true;
        FPendingError = WinsockErrno::FromErrno(PendingSocketError());
        Post(FD_CLOSE, FPendingError);
    } else if (end == EndClosed) {
        FEndReported = true;
        Post(FD_CLOSE, 0);
    }
    Update();
}

int TWinsockSocket::PendingSocketError() const
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(FHandle, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0)
        return ECONNRESET;
    return error;
}

int TWinsockSocket::EndOfStream() const
{
    // Only asked with nothing waiting, so a readable descriptor means its end unless the data came and went
    // meanwhile (another wait read it): poll tells the two apart without taking anything.
    pollfd watched{FHandle, POLLIN | POLLRDHUP, 0};
    if (::poll(&watched, 1, 0) != 1)
        return EndNone;
    if ((watched.revents & POLLERR) != 0)
        return EndError;
    return (watched.revents & (POLLRDHUP | POLLHUP)) != 0 ? EndClosed : EndNone;
}

void TWinsockSocket::Writable()
{
    if (FConnecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(FHandle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        FConnecting = false;
        FConnected = error == 0;
        Post(FD_CONNECT, WinsockErrno::FromErrno(error));
        // A fresh connection can be written at once.
        FWriteArmed = FConnected;
    }
    if (FWriteArmed && FConnected) {
        FWriteArmed = false;
        Post(FD_WRITE, 0);
    }
    Update();
}

void TWinsockSocket::Post(long event, int error)
{
    if ((FEvents & event) == 0)
        return;
    const LPARAM lParam = (static_cast<LPARAM>(error & 0xFFFF) << 16) | static_cast<LPARAM>(event);
    if (!PostMessage(FWindow, FMessage, static_cast<WPARAM>(FHandle), lParam)) {
        // The window is gone: nobody is left to tell.
        FEvents = 0;
        FWindow = 0;
    }
}

void TWinsockSocket::Update()
{
    // Before the connection exists a socket polls as hung up or in error, which would read as a close.
    const bool wantRead =
        (FEvents & (FD_READ | FD_CLOSE)) != 0 && FConnected && !FConnecting && !FReadQuiet && !FEndReported;
    const bool wantWrite = FEvents != 0 && (FConnecting || (FConnected && FWriteArmed));

    if (wantRead && FReadNotifier == nullptr) {
        FReadNotifier = new QSocketNotifier(FHandle, QSocketNotifier::Read, this);
        connect(FReadNotifier, &QSocketNotifier::activated, this, &TWinsockSocket::Readable);
    }
    if (wantWrite && FWriteNotifier == nullptr) {
        FWriteNotifier = new QSocketNotifier(FHandle, QSocketNotifier::Write, this);
        connect(FWriteNotifier, &QSocketNotifier::activated, this, &TWinsockSocket::Writable);
    }
    if (FReadNotifier != nullptr)
        FReadNotifier->setEnabled(wantRead);
    if (FWriteNotifier != nullptr)
        FWriteNotifier->setEnabled(wantWrite);
}
