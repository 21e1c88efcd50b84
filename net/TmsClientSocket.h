#pragma once

#include "TmsSocket.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <string>

// How a connection is secured: not at all, TLS from the first byte (POP3S, RFC 8314), or TLS started by the
// protocol after the greeting (STLS, RFC 2595).
enum class TmsTlsMode : std::int32_t { None = 0, Implicit = 1, StartTls = 2 };

// The number a configuration file keeps: 1 and 2 as above; 0, or anything else, plain text as before TLS existed.
inline TmsTlsMode TlsModeFromKey(int value)
{
    return value == 1 ? TmsTlsMode::Implicit : value == 2 ? TmsTlsMode::StartTls : TmsTlsMode::None;
}

// A client socket with the server address, the connect sequence and reply reading. Protocol subclasses override
// GetReplyCode to classify their replies.
class TmsClientSocket : public TmsSocket {
    Q_OBJECT
public:
    // Longest Host, UserName or Password text; a longer one keeps its first characters.
    static constexpr std::size_t MaxTextLength = 255;
    // Seconds a chain of resumed TLS sessions may go on before a full handshake checks the server's certificate (and
    // its trusted fingerprint) again: a server that swaps its certificate but keeps its session keys is noticed
    // within a day.
    static constexpr std::int64_t FullHandshakeInterval = 24 * 60 * 60;

    explicit TmsClientSocket(QObject* owner = nullptr);

    const std::string& Host() const { return FHost; }
    // "name:port" sets both (a port part that is empty or no number gives DefaultPort); a host without a colon puts
    // Port back to DefaultPort when that is above 0. Keeps the first 255 characters of the text.
    void SetHost(const std::string& value);
    // Its 16-bit pattern is what reaches the network: ports above 32767 read back negative.
    std::int16_t Port() const { return FPort; }
    void SetPort(std::int16_t value) { FPort = value; }
    bool Blocking() const { return FBlocking; }
    void SetBlocking(bool value) { FBlocking = value; }
    // Takes effect at the next Connect.
    TmsTlsMode TlsMode() const { return FTlsMode; }
    void SetTlsMode(TmsTlsMode value) { FTlsMode = value; }
    // The SHA-256 fingerprint of a certificate the user trusts for this server (any form ParseSha256Fingerprint
    // takes); empty: the certificate is checked against the trust store and the host name.
    const std::string& CertFingerprint() const { return FCertFingerprint; }
    void SetCertFingerprint(const std::string& value) { FCertFingerprint = value; }
    // Whether the TLS handshake of the current or the last connection resumed the session of an earlier check
    // rather than checking the server's certificate again.
    bool TlsSessionResumed() const { return FTlsResumed; }

    const TmsProgressEvent& OnTransferProgress() const { return FOnTransferProgress; }
    void SetOnTransferProgress(TmsProgressEvent value) { FOnTransferProgress = std::move(value); }
    const TNotifyEvent& OnConnecting() const { return FOnConnecting; }
    void SetOnConnecting(TNotifyEvent value) { FOnConnecting = std::move(value); }

    // Connects to Host:Port, waiting (and dispatching events) for the connection to be made, and with
    // TmsTlsMode::Implicit for the TLS handshake too. A socket left open by an earlier exchange is closed first.
    // Throws EWinsockError (for instance "[10061] Connection refused", "[11001] Host not found"), EmsTimedOutError
    // "Operation timed out", EOutOfResources, EmsTlsError (also for a CertFingerprint that is none, before anything
    // is sent).
    virtual void Connect();
    // Classifies a reply line: 1 for every text here.
    virtual int GetReplyCode(const std::string& reply);
    // Reads a line into text and returns its code. Throws as ReadLine.
    int ReadReply(std::string& text);
    // Reads a reply whose continuation lines carry "-" after a three-character code, up to the line with the same
    // code and a blank there (or until the server closes, or 1,000 further lines were read). Returns the first
    // line's code; LastReply holds the last line. Throws as ReadLine.
    int ReadMultilineReply();

protected:
    void DoConnecting();
    // The TLS handshake with the server of the current connection, checked as TlsMode and CertFingerprint say.
    // Offers the session kept from the last successful exchange when it was made with the same host, port,
    // security and trusted fingerprint, and the certificate was last checked in a full handshake less than
    // FullHandshakeInterval ago (the clock is Now(), which tests replace); it is offered once, whatever the outcome.
    // Throws as TmsSocket::StartTls.
    void StartTls();
    // The exchange over the current connection succeeded: its TLS session is kept for the next connection (the
    // newest the server gave, or, when a TLS 1.2 handshake resumed and brought none, the one it resumed).
    void KeepTlsSession();
    // Ends the connection of a failed exchange at once. With sayGoodbye, while the connection still stands (the
    // server has not closed it and the program is not closing), sends the line goodbye() makes and waits at most
    // mostSeconds (or TimeOut, when that is shorter) for any reply line; then closes the socket: after a reply as
    // Disconnect does (over TLS with close_notify), else quietly, firing OnDisconnected. A time-out that the
    // Settings dialog set meanwhile stays. Raises nothing; nothing happens without a socket.
    void EndAfterFailure(bool sayGoodbye, std::int32_t mostSeconds,
                         const std::function<std::string()>& goodbye) noexcept;

    std::string FHost;
    std::int16_t FPort = 0;
    TNotifyEvent FOnConnecting;
    std::string LastReply;
    std::int16_t DefaultPort = 0;
    TmsTlsMode FTlsMode = TmsTlsMode::None;
    std::string FCertFingerprint;
    // The security of the current connection, taken at Connect: a change made while an exchange waits counts from
    // the next connection on, like a new host or port.
    TmsTlsMode FConnectionTlsMode = TmsTlsMode::None;

private:
    // What a kept TLS session was checked under; a session is offered again only under the same.
    struct TTlsPeer {
        std::string Host;
        std::int16_t Port = 0;
        TmsTlsMode Mode = TmsTlsMode::None;
        std::string CertFingerprint;
        bool operator==(const TTlsPeer&) const = default;
    };

    // Connect after the reset: from OnConnecting to the connection made.
    void ConnectSequence();
    // The dotted address of the host (a name is looked up, inside a wait of its own with the time-out).
    // Throws as TmsWinsock::ResolveHost, EmsTimedOutError, EWaitCancelled.
    std::string LookUpHost(const std::string& host);

    // Of the current connection, taken at Connect: what its certificate must name, and the trusted fingerprint.
    std::string FPeerName;
    bool FPeerIsAddress = false;
    std::optional<TSha256Fingerprint> FPinned;
    TTlsPeer FConnectionPeer;
    TmsTlsSavedSession FSavedTls;
    TTlsPeer FSavedTlsPeer;
    // When the kept session's certificate was checked in a full handshake.
    QDateTime FSavedTlsCheckedAt;
    // The session offered to the current connection, and when its certificate was checked in a full handshake (the
    // current connection's start, when it made one).
    TmsTlsSavedSession FOfferedTls;
    QDateTime FConnectionCheckedAt;
    bool FTlsResumed = false;
};
