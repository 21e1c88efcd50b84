/*
 * Turns the lines of a mail exchange into a time-stamped transcript in which credentials and
 * header text are masked. Sent and Received classify a line, mask it and pass it to Add, which
 * keeps up to MostLines in memory and hands lines on to the output. The two share state: what was
 * sent decides how the following replies are read, so lines must come in the order in which they
 * were exchanged. Begin clears that state for a new check.
 */
#include "TCheckTranscript.h"

#include <QDateTime>

#include <cctype>

namespace {

const QString Redacted = QStringLiteral("[redacted]");

std::string Upper(std::string text)
{
    // toupper is undefined for negative values, so bytes above 0x7F go through unsigned char
    // first.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The first word of a line and the rest after one blank.
std::pair<std::string, std::string> Split(const std::string& line)
{
    const std::size_t blank = line.find(' ');
    // A line without a blank gives an empty rest, which Sent reads as a missing argument. "A1
    // LOGIN joe pw" gives "A1" and "LOGIN joe pw".
    if (blank == std::string::npos)
        return {line, std::string()};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

} // namespace

QString TCheckTranscript::Printable(const std::string& bytes)
{
    QString text;
    const QString decoded = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Bytes that are no UTF-8 come back as U+FFFD: then every byte outside printable ASCII is escaped.
    const bool utf8 = !decoded.contains(QChar::ReplacementCharacter);
    if (utf8) {
        for (const QChar c : decoded) {
            // Format characters such as the right-to-left override are invisible and could reorder
            // the shown line, so they are escaped too. U+202E becomes \x202e, since 2 is just the
            // least width.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Format)
                text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                text += c;
        }
        return text;
    }
    for (const unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F)
            text += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(static_cast<char>(c));
    }
    return text;
}

void TCheckTranscript::Add(const QString& text)
{
    if (Full()) {
        ++FDropped;
        return;
    }
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + text;
    // While the output is writing, a line past MostLines still goes there; FDropped counts what
    // memory lacks, not what the file lacks.
    if (FLines.size() < MostLines)
        FLines << line;
    else
        ++FDropped;
    if (FOutput)
        FOutput(line);
}

void TCheckTranscript::Begin(const QString& heading)
{
    FLines.clear();
    FDropped = 0;
    FSecret.clear();
    FInAuthentication = false;
    FTopSent = false;
    // After a check that broke off inside a TOP reply, the next greeting would otherwise be
    // counted as a header line.
    FInHeader = false;
    FHeaderLines = 0;
    Add(QStringLiteral("=== ") + heading);
}

void TCheckTranscript::Note(const QString& text)
{
    Add(QStringLiteral("# ") + text);
}

void TCheckTranscript::End(const QString& outcome)
{
    if (FDropped > 0) {
        const int dropped = FDropped;
        FDropped = 0;
        Note(tr("%n more line(s) not kept", nullptr, dropped));
    }
    Add(QStringLiteral("=== ") + outcome);
}

void TCheckTranscript::Connected(const std::string& host, int port, const std::string& address)
{
    Note(tr("connected to %1:%2 (%3)").arg(Printable(host)).arg(port).arg(Printable(address)));
}

QString TCheckTranscript::Trust(const TmsTlsFacts& facts)
{
    switch (facts.Trust) {
    case TmsTrust::TrustStore:
        return tr("issued for the server by an authority the system trusts");
    case TmsTrust::Pinned:
        return tr("the certificate this account trusts");
    case TmsTrust::Resumed:
        return tr("session resumed: the certificate was checked at an earlier connection");
    }
    return {};
}

void TCheckTranscript::Secured(const TmsTlsFacts& facts)
{
    QString text =
        tr("TLS established: %1 %2; %3").arg(Printable(facts.Version), Printable(facts.Cipher), Trust(facts));
    if (facts.Certificate)
        text += tr("; certificate %1, issued by %2, valid until %3")
                    .arg(Printable(facts.Certificate->Subject), Printable(facts.Certificate->Issuer),
                         Printable(facts.Certificate->NotAfter));
    Note(text);
}

std::string TCheckTranscript::Scrubbed(std::string line) const
{
    // An empty secret would match at every position, and the loop below would insert marks without
    // end.
    if (FSecret.empty())
        return line;
    for (std::size_t at = line.find(FSecret); at != std::string::npos; at = line.find(FSecret, at)) {
        line.replace(at, FSecret.size(), "[redacted]");
        // Steps over the 10 characters of the mark. A secret such as "red" would otherwise be
        // found again inside "[redacted]" and the loop would not finish.
        at += 10;
    }
    return line;
}

void TCheckTranscript::Sent(const std::string& line)
{
    const auto [word, rest] = Split(line);
    const std::string command = Upper(word);
    QString shown;
    // Tested before the command names, because an answer is free text and might begin like a
    // command.
    if (FInAuthentication) {
        // The client's answers to the server's challenges (RFC 5034): credentials, base64 or not.
        shown = Redacted;
    } else if (command == "PASS") {
        // A PASS without an argument leaves an earlier secret in force.
        if (!rest.empty())
            FSecret = rest;
        shown = QStringLiteral("PASS ") + Redacted;
    } else if (command == "APOP") {
        shown = QStringLiteral("APOP ") + Printable(Split(rest).first) + QStringLiteral(" ") + Redacted;
    } else if (command == "AUTH") {
        // "AUTH mechanism [initial response]": the mechanism stays readable.
        FInAuthentication = true;
        shown = QStringLiteral("AUTH ") + Printable(Split(rest).first) +
                (Split(rest).second.empty() ? QString() : QStringLiteral(" ") + Redacted);
    } else if (const auto [second, arguments] = Split(rest); Upper(second) == "LOGIN" && !arguments.empty()) {
        // IMAP: "tag LOGIN user password".
        shown = Printable(word) + QStringLiteral(" LOGIN ") + Redacted;
        std::string password = Split(arguments).second;
        // Without its quotes the password is also found where a later line has it bare. The size
        // test keeps a lone quote from counting as both ends.
        if (password.size() >= 2 && password.front() == '"' && password.back() == '"')
            password = password.substr(1, password.size() - 2);
        FSecret = password;
    } else if (Upper(second) == "AUTHENTICATE") {
        // "tag AUTHENTICATE mechanism [initial response]".
        FInAuthentication = true;
        shown = Printable(word + " " + second + " " + Split(arguments).first) +
                (Split(arguments).second.empty() ? QString() : QStringLiteral(" ") + Redacted);
    } else {
        shown = Printable(Scrubbed(line));
        // Assigned for each ordinary command, so one that follows TOP withdraws the expectation of
        // a header.
        FTopSent = command == "TOP";
    }
    Add(QStringLiteral("C: ") + shown);
}

void TCheckTranscript::Received(const std::string& line)
{
    if (FInAuthentication) {
        // The server's challenges ("+ ..."), until the verdict.
        if (line.rfind("+ ", 0) == 0 || line == "+") {
            Add(QStringLiteral("S: + ") + Redacted);
            return;
        }
        // "+OK" has no blank after the plus, so it is no challenge: it ends the masking and is
        // logged below like other lines.
        FInAuthentication = false;
    }
    if (FInHeader) {
        // Only a lone "." ends the header. The count is logged then, and the "." itself goes on to
        // the last Add.
        if (line != ".") {
            ++FHeaderLines;
            return;
        }
        FInHeader = false;
        Add(QStringLiteral("S: ") + tr("[%n header line(s) redacted]", nullptr, FHeaderLines));
        FHeaderLines = 0;
    } else if (FTopSent) {
        FTopSent = false;
        // A refusal has no lines after it; waiting for a "." then would swallow the replies to
        // later commands.
        FInHeader = line.rfind("+OK", 0) == 0;
    }
    // Add makes the same test, but here it also saves scrubbing and decoding a line that would be
    // dropped.
    if (Full()) {
        ++FDropped;
        return;
    }
    Add(QStringLiteral("S: ") + Printable(Scrubbed(line)));
}
