#pragma once

#include "TmsClientSocket.h"
#include "TmsTranscript.h"

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <optional>
#include <string>

// Why a check failed, in words a person can act on. The message the check shows in "Last Login" stays as the error
// gave it; this is what the tooltip, the notifications and the account test say about it.
class TCheckProblem {
    Q_DECLARE_TR_FUNCTIONS(TCheckProblem)
public:
    enum class TKind {
        Connection,         // the socket library: refused, unreachable, no such host
        TimedOut,           // no answer in time
        Tls,                // the handshake or the TLS stream
        Certificate,        // the certificate is not trusted
        CertificateChanged, // the account trusts another certificate than the server now shows
        LoginRefused,       // -ERR to USER or PASS
        MailboxInUse,       // -ERR [IN-USE] to USER or PASS: another session holds the mailbox
        ServerTrouble,      // -ERR [SYS/TEMP] to USER or PASS: a passing problem of the server
        LoginTooSoon,       // -ERR [LOGIN-DELAY] to USER or PASS: the server wants more time between logins
        Server,             // another negative or broken reply
        Other,              // a setting that cannot be sent, a keyring without the password, ...
    };

    // The error that ended the check, with the server as the check used it.
    static TCheckProblem FromError(const std::exception& error, const std::string& host, int port, TmsTlsMode mode);

    TKind Kind() const { return FKind; }
    // The error's message as the status table shows it.
    const std::string& Message() const { return FMessage; }
    const std::string& Host() const { return FHost; }
    int Port() const { return FPort; }
    TmsTlsMode Mode() const { return FMode; }
    // The certificate the server showed, when it was not accepted; the fingerprint the account trusted instead.
    const std::optional<TmsCertificateInfo>& Certificate() const { return FCertificate; }
    const std::optional<TSha256Fingerprint>& Pinned() const { return FPinned; }

    // One line: server and port for what happened on the way to the server ("mail.example.org:110: Connection
    // refused"), the server's own words without "-ERR" for what it answered ("Login refused: Authentication failed.").
    QString Text() const;
    // What to change, when something can be said: "Check the port and the security setting ...". May be empty.
    QString Hint() const;

    // The server's words of a reply: without the status indicator ("-ERR", "+OK") and an RFC 2449 response code in
    // brackets after it. Other text before the reply (a "Server refused STLS: " prefix) stays.
    static QString ServerWords(const std::string& reply);
    // "host:port"; an IPv6 address in brackets.
    static QString Place(const std::string& host, int port);

private:
    TKind FKind = TKind::Other;
    std::string FMessage;
    std::string FHost;
    int FPort = 0;
    TmsTlsMode FMode = TmsTlsMode::None;
    int FWinsockError = 0;
    std::optional<TmsCertificateInfo> FCertificate;
    std::optional<TSha256Fingerprint> FPinned;
};
