/*
 * Sorts the exception that ended a check into a kind of problem and words that kind for a person.
 * FromError fills the fields from the exception's type and message and the server settings in use;
 * Text and Hint read them later, each with a switch over the kind, so a new kind needs a place in
 * both. Place and ServerWords are static and keep no state, and the account test uses them for its
 * steps too.
 */
#include "TCheckProblem.h"

#include "EmsLoginDeferredError.h"
#include "MsErrors.h"

#include <QRegularExpression>

namespace {

constexpr int Pop3Port = 110;
constexpr int Pop3sPort = 995;
// Compared with the number read out of the message text, so they have to match what the socket
// library writes in the brackets.
constexpr int WsaConnectionRefused = 10061;
constexpr int WsaHostUnreachable = 10065;
constexpr int WsaNetworkUnreachable = 10051;
constexpr int WsaHostNotFound = 11001;
constexpr int WsaNoAddress = 11004;

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The Winsock number of a socket library message, "[10061] Connection refused"; 0 when there is none.
int WinsockNumber(const std::string& message)
{
    // Anchored at the start, so a bracketed number later in the text is not taken for an error
    // number. Digits too large for an int also give 0, which matches none of the constants above.
    static const QRegularExpression number(QStringLiteral("^\\[(\\d+)\\]"));
    const QRegularExpressionMatch match = number.match(Utf8(message));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Drops the number together with the spaces after it; a message without one comes back unchanged.
QString WithoutWinsockNumber(const std::string& message)
{
    static const QRegularExpression number(QStringLiteral("^\\[\\d+\\]\\s*"));
    return Utf8(message).remove(number);
}

} // namespace

// The casts also match derived classes, so the order of the tests decides where one error class
// derives from another: the more specific one has to be tested first. An error that matches none
// keeps the kind Other, and its message is shown as it is.
TCheckProblem TCheckProblem::FromError(const std::exception& error, const std::string& host, int port, TmsTlsMode mode)
{
    TCheckProblem problem;
    const auto* own = dynamic_cast<const Exception*>(&error);
    // Message() keeps bytes after a NUL, where what() would end.
    problem.FMessage = own != nullptr ? own->Message() : std::string(error.what());
    problem.FHost = host;
    problem.FPort = port;
    problem.FMode = mode;
    if (const auto* certificate = dynamic_cast<const EmsCertificateError*>(&error)) {
        problem.FCertificate = certificate->Certificate();
        problem.FPinned = certificate->Pinned();
        // A pinned fingerprint in the error means the account already trusted a certificate, and
        // the server showed another.
        problem.FKind = problem.FPinned ? TKind::CertificateChanged : TKind::Certificate;
    } else if (dynamic_cast<const EmsTlsError*>(&error) != nullptr) {
        problem.FKind = TKind::Tls;
    } else if (dynamic_cast<const EmsLoginRefusedError*>(&error) != nullptr) {
        problem.FKind = TKind::LoginRefused;
    } else if (const auto* deferred = dynamic_cast<const EmsLoginDeferredError*>(&error)) {
        switch (deferred->Code()) {
        case TPop3ResponseCode::InUse:
            problem.FKind = TKind::MailboxInUse;
            break;
        case TPop3ResponseCode::SysTemp:
            problem.FKind = TKind::ServerTrouble;
            break;
        case TPop3ResponseCode::LoginDelay:
            problem.FKind = TKind::LoginTooSoon;
            break;
        default:
            // Any other response code is shown through the server's own words.
            problem.FKind = TKind::Server;
            break;
        }
    } else if (dynamic_cast<const EmsServerError*>(&error) != nullptr ||
               dynamic_cast<const EConvertError*>(&error) != nullptr) {
        // A failed conversion counts as a broken reply of the server.
        problem.FKind = TKind::Server;
    } else if (dynamic_cast<const EmsTimedOutError*>(&error) != nullptr) {
        problem.FKind = TKind::TimedOut;
    } else if (dynamic_cast<const EWinsockError*>(&error) != nullptr) {
        problem.FKind = TKind::Connection;
        // Reads FMessage, which therefore has to be set before the kinds are sorted out.
        problem.FWinsockError = WinsockNumber(problem.FMessage);
    }
    return problem;
}

QString TCheckProblem::Place(const std::string& host, int port)
{
    const QString name = Utf8(host);
    // A colon in the name marks an IPv6 address, whose brackets keep the port apart: "::1" and 110
    // give "[::1]:110".
    if (name.contains(QLatin1Char(':')))
        return QStringLiteral("[%1]:%2").arg(name).arg(port);
    return QStringLiteral("%1:%2").arg(name).arg(port);
}

QString TCheckProblem::ServerWords(const std::string& reply)
{
    // "-ERR [AUTH] Authentication failed." -> "Authentication failed."; the indicator may follow a prefix of ours.
    static const QRegularExpression indicator(
        QStringLiteral("(^|:\\s)[-+](?:ERR|OK)(?=\\s|$)\\s*(?:\\[[^\\]]*\\]\\s*)?"),
        QRegularExpression::CaseInsensitiveOption);
    QString words = Utf8(reply);
    // Puts back what stood before the indicator: "Server refused STLS: -ERR [SYS/TEMP] busy"
    // becomes "Server refused STLS: busy". A bare "-ERR" leaves an empty string, which callers
    // have to expect.
    words.replace(indicator, QStringLiteral("\\1"));
    return words.trimmed();
}

// TAccountAdvice::Failed compares this text with that of the previous failure to decide whether to
// write a new error line, so a part that changed with each check would write one every time.
QString TCheckProblem::Text() const
{
    const QString place = Place(FHost, FPort);
    switch (FKind) {
    case TKind::Connection:
        return place + QStringLiteral(": ") + WithoutWinsockNumber(FMessage);
    case TKind::TimedOut:
        return place + QStringLiteral(": ") + tr("no answer in time");
    case TKind::Tls:
        return place + QStringLiteral(": ") + Utf8(FMessage);
    case TKind::Certificate:
        return place + QStringLiteral(": ") + tr("the server's certificate is not trusted");
    case TKind::CertificateChanged:
        return place + QStringLiteral(": ") + tr("The server's certificate has changed");
    case TKind::LoginRefused: {
        const QString words = ServerWords(FMessage);
        // A bare "-ERR" has no words to quote, so the colon is left out as well.
        return words.isEmpty() ? tr("Login refused") : tr("Login refused: %1").arg(words);
    }
    case TKind::MailboxInUse:
        return tr("mailbox in use by another program");
    case TKind::ServerTrouble:
        return tr("temporary server problem");
    case TKind::LoginTooSoon:
        return tr("the server wants more time between logins");
    case TKind::Server: {
        const QString words = ServerWords(FMessage);
        // Without words of its own the reply is shown raw: "-ERR" gives "The server said: -ERR".
        return tr("The server said: %1").arg(words.isEmpty() ? Utf8(FMessage) : words);
    }
    case TKind::Other:
        break;
    }
    return Utf8(FMessage);
}

// Callers leave the hint out when it is empty, so a case with nothing useful to say returns an
// empty string.
QString TCheckProblem::Hint() const
{
    switch (FKind) {
    case TKind::Connection:
        if (FWinsockError == WsaConnectionRefused)
            return tr("Nothing accepts connections on port %1 there: check the port and the security setting "
                      "(usually 110 for None or STARTTLS, 995 for SSL/TLS).")
                .arg(FPort);
        if (FWinsockError == WsaHostNotFound || FWinsockError == WsaNoAddress)
            return tr("Check the server name.");
        if (FWinsockError == WsaHostUnreachable || FWinsockError == WsaNetworkUnreachable)
            return tr("The server cannot be reached: check the server name and the network.");
        // Another socket error, or a message without a number, gets no hint.
        return {};
    case TKind::TimedOut:
        return tr("Check the server name, the port and the security setting; a server that expects TLS does not "
                  "answer a plain connection.");
    case TKind::Tls:
        // Mode and port are looked at together: SSL/TLS on 110 and STARTTLS on 995 each get their
        // own advice, while SSL/TLS on 995, for example, falls through to the general one.
        if (FMode == TmsTlsMode::Implicit && FPort == Pop3Port)
            return tr("Port 110 usually speaks plain POP3: the server may want STARTTLS on port 110, or SSL/TLS on "
                      "port 995.");
        if (FMode == TmsTlsMode::StartTls && FPort == Pop3sPort)
            return tr("Port 995 usually speaks TLS from the first byte: choose SSL/TLS for it.");
        return tr("Check the port and the security setting: SSL/TLS usually on port 995, STARTTLS on port 110.");
    case TKind::Certificate:
        return tr("If this is your server's own certificate, trust it: Settings, the account's Certificate field.");
    case TKind::CertificateChanged:
        return tr("If the server's certificate was renewed, trust the new one in Settings; if not, someone may be "
                  "between you and the server.");
    case TKind::LoginRefused:
        return tr("Check the user name and the password.");
    case TKind::MailboxInUse:
        return tr("Another mail program is reading this mailbox; the next check tries again.");
    case TKind::ServerTrouble:
    case TKind::LoginTooSoon:
        return tr("The next check tries again.");
    case TKind::Server:
        // Tests the raw message, so it depends on the exact wording of this prefix; if that
        // changes, the hint silently disappears.
        if (FMessage.rfind("Server refused STLS", 0) == 0)
            return tr("The server does not offer STARTTLS: try SSL/TLS on port 995.");
        return {};
    case TKind::Other:
        break;
    }
    return {};
}
