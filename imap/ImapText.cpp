/*
 * Turns texts into the forms IMAP commands carry: quoted strings, folder names and the PLAIN login
 * response. The functions keep no state; QuotedText escapes but does not check, so QuotableText
 * has to be asked first.
 */
#include "ImapText.h"

#include <QByteArray>
#include <QString>

bool QuotableText(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte == '\r' || byte == '\n' || byte >= 0x80)
            return false;
    }
    return true;
}

std::string QuotedText(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

namespace {

// RFC 3501 section 5.1.3: base64 with "," for "/" and without padding, of the name's UTF-16.
std::string ModifiedBase64(const QString& run)
{
    QByteArray utf16;
    for (const QChar c : run) {
        // Each UTF-16 unit goes high byte first: "ü" is 00 FC, whose sixteen bits give "APw". A
        // character beyond U+FFFF goes as its two surrogates.
        utf16 += static_cast<char>(c.unicode() >> 8);
        utf16 += static_cast<char>(c.unicode() & 0xFF);
    }
    QByteArray encoded = utf16.toBase64(QByteArray::OmitTrailingEquals);
    encoded.replace('/', ',');
    return encoded.toStdString();
}

} // namespace

std::string FolderNameToImap(const std::string& utf8)
{
    if (QString::fromStdString(utf8).compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0)
        return "INBOX";
    const QString name = QString::fromStdString(utf8);
    std::string out;
    QString run;
    // Neighbouring characters outside printable ASCII share one "&...-" section. It is closed
    // before the next printable character, and once more at the end for a name that ends inside
    // one.
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        out += '&' + ModifiedBase64(run) + '-';
        run.clear();
    };
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (code >= 0x20 && code <= 0x7E) {
            flush();
            out += code == '&' ? std::string("&-") : std::string(1, static_cast<char>(code));
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

std::string PlainAuthResponse(const std::string& user, const std::string& password)
{
    QByteArray message;
    message += '\0';
    message += QByteArray::fromStdString(user);
    message += '\0';
    message += QByteArray::fromStdString(password);
    return message.toBase64().toStdString();
}
