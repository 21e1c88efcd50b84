#include "TMailHeader.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <QRegularExpression>

#include <memory>
#include <mutex>

namespace {

template <class T> struct GObjectUnref {
    void operator()(T* object) const
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

void InitGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

bool IsHiddenFormatting(char32_t c)
{
    // Unicode's bidirectional controls (UAX #9): marks, embeddings, overrides and isolates.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// GMime 3.2 joins the payloads of adjacent B-encoded words of one charset before decoding them and stops at the
// first one's padding, so "=?UTF-8?B?SGk=?= =?UTF-8?B?IHRoZXJl?=" would read "Hi". Each B word is given to it as the
// Q word of the same bytes, which it joins correctly; a payload that is no base64 stays as it was.
std::string WithQEncodedWords(const std::string& header)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?\\s]+)\\?[Bb]\\?([A-Za-z0-9+/=]*)\\?="));
    const QString text = QString::fromLatin1(header.data(), static_cast<qsizetype>(header.size()));
    QString result;
    qsizetype done = 0;
    for (QRegularExpressionMatchIterator it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto decoded =
            QByteArray::fromBase64Encoding(match.captured(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        result += QStringView(text).mid(done, match.capturedStart() - done);
        result += QStringLiteral("=?") + match.captured(1) + QStringLiteral("?Q?");
        for (const char byte : *decoded)
            result += QStringLiteral("=%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')).toUpper();
        result += QStringLiteral("?=");
        done = match.capturedEnd();
    }
    result += QStringView(text).mid(done);
    const QByteArray bytes = result.toLatin1();
    return bytes.toStdString();
}

QString FromUtf8(const char* text)
{
    return text == nullptr ? QString() : CleanHeaderText(QString::fromUtf8(text));
}

QString SenderOf(InternetAddressList* list)
{
    if (list == nullptr)
        return {};
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            const QString member = SenderOf(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
            if (!member.isEmpty())
                return member;
        }
        const QString name = FromUtf8(internet_address_get_name(address));
        if (!name.isEmpty())
            return name;
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const QString mailbox = FromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
            if (!mailbox.isEmpty())
                return mailbox;
        }
    }
    return {};
}

} // namespace

QString CleanHeaderText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    bool blank = false;
    for (const char32_t c : text.toUcs4()) {
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x00A0;
        if (!space && (QChar::category(c) == QChar::Other_Control || IsHiddenFormatting(c)))
            continue;
        if (space) {
            blank = !clean.isEmpty();
            continue;
        }
        if (blank)
            clean += QLatin1Char(' ');
        blank = false;
        clean += QString::fromUcs4(&c, 1);
    }
    return clean;
}

TMailHeader DecodeMailHeader(const std::string& header)
{
    InitGMime();
    // A header without its body: the blank line that ends it makes the parser stop there.
    std::string text = WithQEncodedWords(header);
    text += "\r\n\r\n";
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    std::unique_ptr<GMimeParserOptions, decltype(&g_mime_parser_options_free)> options(g_mime_parser_options_new(),
                                                                                       &g_mime_parser_options_free);
    g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    // Raw 8-bit text: UTF-8 when it is, else the charset most mail without a declared one was written in.
    const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
    TMailHeader result;
    if (!message)
        return result;
    result.From = SenderOf(g_mime_message_get_from(message.get()));
    result.Subject = FromUtf8(g_mime_message_get_subject(message.get()));
    if (GDateTime* date = g_mime_message_get_date(message.get()))
        result.Date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::UTC);
    return result;
}
