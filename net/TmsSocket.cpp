#include "TmsSocket.h"

#include "MsErrors.h"
#include "TApplication.h"
#include "TmsWinsock.h"

#include <algorithm>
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
    const long event = TmsWinsock::GetSelectEvent(message.LParam);
    // A close with an error is read too: the read reports the error.
    if (event == FD_READ || event == FD_CLOSE)
        FReadSignalled = true;
    else if (event == FD_WRITE)
        FWriteSignalled = true;
    AsyncError = TmsWinsock::GetSelectError(message.LParam);
    if (AsyncError != 0)
        return;
    switch (event) {
    case FD_CONNECT:
        ConnectedFlag = true;
        DoConnected();
        break;
    case FD_CLOSE:
        // Bytes from before the close still wait to be read: the close counts once they have been.
        if (HoldsReceived()) {
            FCloseDeferred = true;
            break;
        }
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
    FCloseDeferred = false;
    FReadSignalled = false;
    FWriteSignalled = false;
    FTlsReadOn = false;
    DropReceived(false);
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
    if (FTls) {
        SendSecured(buffer, count);
        return;
    }
    TmsWinsock& winsock = Winsock();
    CheckWaitsCancelled();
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
        // A send that is done needs no pass: the wait for the reply makes one.
        if (!FBlocking && !done)
            DispatchMessages(!progressed);
    } while (!done && !TimedOut());
    StopTimeOut();
    if (TimedOut())
        RaiseTimedOut();
}

void TmsSocket::SendLine(const std::string& text)
{
    if (text.find_first_of("\r\n") != std::string::npos)
        throw EmsInvalidTextError("Command contains a line break");
    if (text.find('\0') != std::string::npos)
        throw EmsInvalidTextError("Command contains a NUL character");
    const std::string line = text + "\r\n";
    SendBuffer(line.data(), static_cast<int>(line.size()));
    if (FTranscript)
        FTranscript->Sent(text);
}

void TmsSocket::ReadLine(std::string& text)
{
    text.clear();
    std::size_t lineLength = 0;
    FLastLineLength = 0;
    // A line that an earlier read brought along is here already: no wait, no tick, no system call.
    bool done = FReceivedBegin < FReceivedEnd && TakeLineBytes(text, lineLength);
    if (!done) {
        StartTimeOut();
        do {
            const int received = ReceiveStep();
            done = received == 0 || (received > 0 && TakeLineBytes(text, lineLength));
        } while (!done && !TimedOut());
        StopTimeOut();
        if (TimedOut()) {
            text.clear();
            RaiseTimedOut();
        }
    }
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    const std::size_t cr = text.find('\r');
    if (cr != std::string::npos)
        text.erase(cr, 1);
    if (FTranscript)
        FTranscript->Received(text);
}

void TmsSocket::ReadBytes(std::string& text, std::size_t count)
{
    std::size_t left = count;
    // Bytes an earlier read brought along come first, without a wait.
    const auto take = [&] {
        const std::size_t taken = std::min(left, FReceivedEnd - FReceivedBegin);
        text.append(FReceived.get() + FReceivedBegin, taken);
        FReceivedBegin += taken;
        if (FReceivedBegin == FReceivedEnd)
            FReceivedBegin = FReceivedEnd = 0;
        left -= taken;
    };
    if (FReceivedBegin < FReceivedEnd)
        take();
    if (left == 0)
        return;
    StartTimeOut();
    while (left > 0 && !TimedOut()) {
        const int received = ReceiveStep();
        if (received == 0)
            break;
        if (received > 0)
            take();
    }
    StopTimeOut();
    if (left > 0 && TimedOut())
        RaiseTimedOut();
}

bool TmsSocket::TakeLineBytes(std::string& text, std::size_t& lineLength)
{
    constexpr std::size_t KeptLength = LineBufferSize - 1;
    const char* begin = FReceived.get() + FReceivedBegin;
    const std::size_t available = FReceivedEnd - FReceivedBegin;
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
    const std::size_t length = lf != nullptr ? static_cast<std::size_t>(lf - begin) : available;
    // Past the kept length the rest of an overlong line is dropped, so the next read starts at the next line.
    if (text.size() < KeptLength)
        text.append(begin, std::min(length, KeptLength - text.size()));
    lineLength += length;
    FReceivedBegin += lf != nullptr ? length + 1 : length;
    if (FReceivedBegin == FReceivedEnd)
        FReceivedBegin = FReceivedEnd = 0;
    FLastLineLength = lineLength;
    if (lineLength > FLongestLine) {
        StopTimeOut();
        text.clear();
        throw EmsServerError("The server sent a line of more than " + std::to_string(FLongestLine / 1024) + " KiB");
    }
    return lf != nullptr;
}

int TmsSocket::ReceiveBlock(bool& moved)
{
    TakeDeferredClose();
    if (!FReceived)
        FReceived = std::make_unique_for_overwrite<char[]>(ReceiveBufferSize);
    FReceivedBegin = FReceivedEnd = 0;
    // The read re-enables the library's FD_READ: what comes after it is told afresh.
    FReadSignalled = false;
    const int result = FTls ? ReceiveSecured(FReceived.get(), static_cast<int>(ReceiveBufferSize), moved)
                            : ReceiveBuffer(FReceived.get(), static_cast<int>(ReceiveBufferSize));
    if (result > 0)
        FReceivedEnd = static_cast<std::size_t>(result);
    // A whole record may be waiting in the session after the one just read; half of one waits for the socket.
    FTlsReadOn = FTls && result > 0 && FTls->Buffered();
    return result;
}

int TmsSocket::ReceiveStep()
{
    // Each pass of a read's wait is here, so events run between the blocks of a long reply as well.
    if (!ReadMayProgress()) {
        DispatchMessages(true);
        return SOCKET_ERROR;
    }
    bool moved = false;
    LastResult = ReceiveBlock(moved);
    if (LastResult == SOCKET_ERROR) {
        if (!FTls)
            CheckTransferError();
        else if (moved)
            ResetTimeOut(); // TLS records arriving count as progress before they yield a byte
    } else if (LastResult == 0) {
        ClosedFlag = true;
    } else {
        ResetTimeOut();
    }
    return LastResult;
}

bool TmsSocket::ReadMayProgress() const
{
    if (FBlocking || FReadSignalled || ClosedFlag || FCloseDeferred || FTlsReadOn)
        return true;
    // Data that OpenSSL already holds brings no socket notification: never sleep on it.
    return FTls && FTls->Pending();
}

bool TmsSocket::HoldsReceived() const
{
    return FReceivedBegin < FReceivedEnd || (FTls && FTls->Buffered());
}

void TmsSocket::DropReceived(bool release)
{
    FReceivedBegin = FReceivedEnd = 0;
    if (release)
        FReceived.reset();
}

void TmsSocket::TakeDeferredClose()
{
    if (!FCloseDeferred || HoldsReceived())
        return;
    FCloseDeferred = false;
    ClosedFlag = true;
    // As from the notification it stands for: a handler's exception is reported, not thrown at the reader.
    TApplication::Guard([this] { DoDisconnected(); });
}

void TmsSocket::CloseSocketHandle()
{
    // The next check makes its buffer anew: an idle program keeps none.
    FCloseDeferred = false;
    FReadSignalled = false;
    FWriteSignalled = false;
    FTlsReadOn = false;
    DropReceived(true);
    if (SocketHandle == INVALID_SOCKET)
        return;
    FTls.reset();
    // Forget the handle first: a descriptor number that was closed may soon belong to someone else.
    const SOCKET handle = SocketHandle;
    SocketHandle = INVALID_SOCKET;
    EndExchangeBound();
    RenewNotifyWindow();
    LastResult = Winsock().closesocket(handle);
}

void TmsSocket::Disconnect()
{
    if (SocketHandle == INVALID_SOCKET)
        return;
    if (FTls)
        FTls->Shutdown();
    CloseSocketHandle();
    DoDisconnected();
}

void TmsSocket::StartTls(const std::string& peerName, bool peerIsAddress, std::optional<TSha256Fingerprint> pinned,
                         const TmsTlsSavedSession& offered)
{
    FTls = std::make_unique<TmsTlsSession>(SocketHandle, peerName, peerIsAddress, pinned, offered);
    bool done = false;
    StartTimeOut();
    do {
        RequireTls();
        FReadSignalled = false;
        FWriteSignalled = false;
        try {
            done = FTls->Handshake();
        } catch (...) {
            // As with a failed send or recv: the time-out wins, otherwise the wait ends with the error.
            if (!TimedOut()) {
                StopTimeOut();
                throw;
            }
        }
        if (FTls->TakeProgress())
            ResetTimeOut();
        // A step that is not the last stopped for the peer's answer or for room to send: the socket tells of both.
        while (!done && !FBlocking && !FReadSignalled && !FWriteSignalled && !ClosedFlag && !TimedOut())
            DispatchMessages(true);
    } while (!done && !TimedOut());
    StopTimeOut();
    if (TimedOut())
        RaiseTimedOut();
    // The server's first records may have come with its last handshake message.
    FTlsReadOn = FTls->Buffered();
}

void TmsSocket::RequireTls()
{
    // A handler run inside the wait may have closed the connection (Disconnect from OnDisconnected).
    if (!FTls) {
        StopTimeOut();
        RaiseSocketError(WSAENOTSOCK);
    }
}

void TmsSocket::SendSecured(const char* buffer, int count)
{
    CheckWaitsCancelled();
    int sent = 0;
    bool done = count <= 0;
    StartTimeOut();
    while (!done) {
        bool progressed = false;
        int result = TmsTlsSession::Blocked;
        RequireTls();
        try {
            result = FTls->Write(buffer + sent, count - sent);
        } catch (...) {
            if (!TimedOut()) {
                StopTimeOut();
                throw;
            }
        }
        LastResult = result > 0 ? result : SOCKET_ERROR;
        if (result > 0) {
            sent += result;
            done = sent >= count;
        }
        if (FTls->TakeProgress() || result > 0) {
            ResetTimeOut();
            progressed = true;
        }
        if (!FBlocking && !done)
            DispatchMessages(!progressed);
        if (TimedOut())
            break;
    }
    StopTimeOut();
    if (TimedOut())
        RaiseTimedOut();
}

int TmsSocket::ReceiveSecured(char* buffer, int count, bool& moved)
{
    int result = TmsTlsSession::Blocked;
    try {
        result = FTls->Read(buffer, count);
    } catch (...) {
        moved = FTls->TakeProgress();
        if (!TimedOut()) {
            StopTimeOut();
            throw;
        }
        return SOCKET_ERROR;
    }
    moved = FTls->TakeProgress();
    return result == TmsTlsSession::Blocked ? SOCKET_ERROR : result;
}

void TmsSocket::DiscardReceived()
{
    // A blocking recv would wait for more; that mode has no STLS to protect.
    DropReceived(false);
    TakeDeferredClose();
    if (FBlocking)
        return;
    TmsWinsock& winsock = Winsock();
    constexpr int Chunk = 4096;
    constexpr int Limit = 64 * 1024; // a server that keeps sending only makes the handshake fail
    char buffer[Chunk];
    for (int total = 0; total < Limit; total += LastResult) {
        LastResult = ReceiveBuffer(buffer, Chunk);
        if (LastResult == SOCKET_ERROR) {
            const int error = winsock.WSAGetLastError();
            if ((error & 0xFFFF) == WSAEWOULDBLOCK)
                return;
            RaiseSocketError(static_cast<std::uint16_t>(error));
        }
        if (LastResult == 0) {
            ClosedFlag = true;
            return;
        }
    }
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
