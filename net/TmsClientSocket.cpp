#include "TmsClientSocket.h"

#include "MsErrors.h"
#include "SysUtils.h"
#include "TApplication.h"
#include "TmsWinsock.h"

#include <QScopeGuard>

#include <algorithm>

TmsClientSocket::TmsClientSocket(QObject* owner) : TmsSocket(owner)
{
    DefaultPort = 0;
}

void TmsClientSocket::SetHost(const std::string& value)
{
    const std::string text = value.substr(0, MaxTextLength);
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        FHost = text.substr(0, colon);
        FPort = static_cast<std::int16_t>(StrToIntDef(text.substr(colon + 1), DefaultPort));
        return;
    }
    FHost = text;
    if (DefaultPort > 0)
        FPort = DefaultPort;
}

void TmsClientSocket::DoConnecting()
{
    if (FOnConnecting)
        FOnConnecting(this);
}

void TmsClientSocket::Connect()
{
    // A failed exchange leaves its socket open; replacing the handle without closing it would lose a descriptor
    // with every failed check.
    CloseSocketHandle();
    // A closing program opens no new connection.
    CheckWaitsCancelled();
    StartExchangeBound();
    ResetState();
    FConnectionTlsMode = FTlsMode;
    FConnectionPeer = {FHost, FPort, FTlsMode, FCertFingerprint};
    FTlsResumed = false;
    try {
        ConnectSequence();
        if (FConnectionTlsMode == TmsTlsMode::Implicit)
            StartTls();
    } catch (...) {
        // ResetState switched the tick on; a failed connect must not leave it running in the main loop.
        StopTimeOut();
        throw;
    }
}

void TmsClientSocket::ConnectSequence()
{
    FPinned.reset();
    if (FConnectionTlsMode != TmsTlsMode::None && !FCertFingerprint.empty()) {
        FPinned = ParseSha256Fingerprint(FCertFingerprint);
        if (!FPinned)
            throw EmsTlsError("the trusted certificate fingerprint is not a SHA-256 fingerprint (64 hex digits)");
    }
    DoConnecting();

    TmsWinsock& winsock = Winsock();
    SocketHandle = winsock.socket(AF_INET, FSocketType, FProtocol);
    if (SocketHandle == INVALID_SOCKET)
        RaiseSocketError(static_cast<std::uint16_t>(winsock.WSAGetLastError()));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = winsock.htons(static_cast<std::uint16_t>(FPort));
    const std::string host = FHost;
    address.sin_addr.s_addr = winsock.DottedToAddr(LookUpHost(host));
    if (FConnectionTlsMode != TmsTlsMode::None) {
        // The certificate must name what the user typed: the name, or for an address that address.
        FPeerIsAddress = winsock.inet_addr(host.c_str()) != 0xFFFFFFFFU;
        FPeerName = FPeerIsAddress ? std::string(winsock.inet_ntoa(address.sin_addr)) : host;
    }

    ApplyBlockingMode(FBlocking);
    if (!FBlocking)
        SelectNotifications();

    LastResult = winsock.connect(SocketHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (LastResult == SOCKET_ERROR) {
        const int error = winsock.WSAGetLastError();
        if (FBlocking || (error & 0xFFFF) != WSAEWOULDBLOCK)
            RaiseSocketError(static_cast<std::uint16_t>(error));
    }

    if (!FBlocking) {
        StartTimeOut();
        bool idle = false;
        do {
            DispatchMessages(idle);
            idle = true;
        } while (!ConnectedFlag && AsyncError == 0 && !TimedOut());
        StopTimeOut();
        if (AsyncError != 0)
            RaiseSocketError(AsyncError);
        if (TimedOut())
            RaiseTimedOut();
    }
    if (FTranscript)
        FTranscript->Connected(host, static_cast<std::uint16_t>(FPort), winsock.inet_ntoa(address.sin_addr));
    DoConnected();
}

std::string TmsClientSocket::LookUpHost(const std::string& host)
{
    TmsWinsock& winsock = Winsock();
    if (FBlocking)
        return winsock.ResolveHost(host);
    // A wait like the others: events run while the resolver works on its own thread, the time-out counts, and a
    // close ends it at once. gethostbyname still returns only with an answer, or cancelled.
    StartTimeOut();
    const TBlockingHook before = SetBlockingHook([this] {
        DispatchMessages(true);
        return !TimedOut();
    });
    const auto restore = qScopeGuard([&before] { SetBlockingHook(before); });
    try {
        std::string address = winsock.ResolveHost(host);
        StopTimeOut();
        return address;
    } catch (const EWinsockError&) {
        StopTimeOut();
        if (TimedOut())
            throw EmsTimedOutError();
        throw;
    }
}

void TmsClientSocket::StartTls()
{
    // A session made under other settings is dropped here: a new host, port, security or trusted fingerprint
    // counts from the next connection on.
    // A session whose certificate was checked a day ago or more (or at a time the clock no longer knows) is not
    // offered: the full handshake checks the certificate again.
    // In UTC: only the age counts, and local time would ask the time zone (a file lookup) on every use.
    const QDateTime now = Now().toUTC();
    const std::int64_t age = FSavedTlsCheckedAt.isValid() ? FSavedTlsCheckedAt.secsTo(now) : -1;
    TmsTlsSavedSession offered;
    if (FSavedTlsPeer == FConnectionPeer && age >= 0 && age < FullHandshakeInterval)
        offered = std::move(FSavedTls);
    FSavedTls.Reset();
    FOfferedTls.Reset();
    TmsSocket::StartTls(FPeerName, FPeerIsAddress, FPinned, offered);
    // Resumed only when the server took the session offered: made under the same settings, and checked then.
    FTlsResumed = FTls && FTls->Resumed();
    FConnectionCheckedAt = FTlsResumed ? FSavedTlsCheckedAt : now;
    FOfferedTls = std::move(offered);
    if (FTranscript && FTls)
        FTranscript->Secured(FTls->Facts());
}

void TmsClientSocket::KeepTlsSession()
{
    if (!FTls)
        return;
    FSavedTls = FTls->TakeSession();
    // A resumed TLS 1.2 handshake gives no new session: the one it resumed goes on (TLS 1.3 sends new tickets).
    if (!FSavedTls && FTlsResumed)
        FSavedTls = std::move(FOfferedTls);
    FOfferedTls.Reset();
    FSavedTlsPeer = FConnectionPeer;
    FSavedTlsCheckedAt = FConnectionCheckedAt;
}

int TmsClientSocket::GetReplyCode(const std::string&)
{
    return 1;
}

int TmsClientSocket::ReadReply(std::string& text)
{
    std::string line;
    ReadLine(line);
    text = line;
    return GetReplyCode(text);
}

int TmsClientSocket::ReadMultilineReply()
{
    // A reply that never ends would keep the check running as long as the server keeps sending; far more
    // continuation lines than any greeting has end it too.
    constexpr int MostContinuationLines = 1000;
    const int code = ReadReply(LastReply);
    if (code > 0 && LastReply.find('-') == 3) {
        for (int lines = 0; lines < MostContinuationLines; ++lines) {
            const int next = ReadReply(LastReply);
            if (ClosedFlag || (next == code && LastReply.find(' ') == 3))
                break;
        }
    }
    return code;
}

void TmsClientSocket::EndAfterFailure(bool sayGoodbye, std::int32_t mostSeconds,
                                      const std::function<std::string()>& goodbye) noexcept
{
    if (SocketHandle == INVALID_SOCKET)
        return;
    bool said = false;
    if (sayGoodbye && !ClosedFlag && !WaitsCancelled()) {
        const std::int32_t timeOut = FTimeOut;
        const std::int32_t limit = timeOut > 0 ? std::min(timeOut, mostSeconds) : timeOut;
        try {
            SetTimeOut(limit);
            SendLine(goodbye());
            std::string reply;
            ReadLine(reply);
            said = true;
        } catch (...) {
            // The session ends here all the same.
        }
        // The Settings dialog may have set a new time-out while the goodbye waited; that one stays.
        if (FTimeOut == limit)
            SetTimeOut(timeOut);
    }
    try {
        if (said)
            Disconnect();
        else {
            CloseSocketHandle();
            DoDisconnected();
        }
    } catch (...) {
        // Only a missing socket library raises here, and then there is no socket left to close.
    }
}
