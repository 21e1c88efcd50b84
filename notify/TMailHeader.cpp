#include "TMailHeader.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "LazyLibrary.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <memory>
#include <mutex>
#include <optional>

namespace {

// GMime, with GObject and GIO behind it, is opened by the first header to decode, not at start-up. The names are
// GMime's and GObject's own; only the calls go through the opened library.
#define CORVANTA_GMIME_ENTRIES(X)                                                                                      \
    X(g_mime_init)                                                                                                     \
    X(g_mime_stream_mem_new_with_buffer)                                                                               \
    X(g_mime_parser_new_with_stream)                                                                                   \
    X(g_mime_parser_options_new)                                                                                       \
    X(g_mime_parser_options_free)                                                                                      \
    X(g_mime_parser_options_set_rfc2047_compliance_mode)                                                               \
    X(g_mime_parser_options_set_address_compliance_mode)                                                               \
    X(g_mime_parser_options_set_fallback_charsets)                                                                     \
    X(g_mime_parser_construct_message)                                                                                 \
    X(g_mime_message_get_from)                                                                                         \
    X(g_mime_message_get_subject)                                                                                      \
    X(g_mime_message_get_date)                                                                                         \
    X(g_mime_object_get_header_list)                                                                                   \
    X(g_mime_header_list_get_header)                                                                                   \
    X(g_mime_header_get_value)                                                                                         \
    X(internet_address_list_length)                                                                                    \
    X(internet_address_list_get_address)                                                                               \
    X(internet_address_get_name)                                                                                       \
    X(internet_address_group_get_members)                                                                              \
    X(internet_address_group_get_type)                                                                                 \
    X(internet_address_mailbox_get_addr)                                                                               \
    X(internet_address_mailbox_get_type)                                                                               \
    X(g_type_check_instance_is_a)                                                                                      \
    X(g_object_unref)

struct TGMime {
    TLazyLibrary Library{CORVANTA_GMIME_SONAME};
    CORVANTA_LAZY_ENTRIES(CORVANTA_GMIME_ENTRIES)

    bool IsA(void* object, GType type) const
    {
        return object != nullptr && g_type_check_instance_is_a(static_cast<GTypeInstance*>(object), type) != FALSE;
    }
};

// Opened and initialised once, from whichever thread decodes first; nullptr when GMime cannot be opened.
const TGMime* GMime()
{
    static const TGMime* const gmime = [] {
        auto* opened = new TGMime; // kept for the program's life, as the library and its types
        if (!opened->Complete())
            return static_cast<TGMime*>(nullptr);
        opened->g_mime_init();
        return opened;
    }();
    return gmime;
}

template <class T> struct GObjectUnref {
    void operator()(T* object) const
    {
        if (object != nullptr)
            GMime()->g_object_unref(object);
    }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Characters that end a line or a paragraph somewhere (a notification daemon draws U+2028 and U+2029 as breaks),
// and every kind of space: each shows as one blank.
bool IsBlank(char32_t c)
{
    if (c == '\t' || c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || (c >= 0x1C && c <= 0x1E) || c == 0x85)
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Format characters that show something: the prepended concatenation marks (Arabic number signs and their kin),
// drawn under or over the digits that follow.
bool IsVisibleFormat(char32_t c)
{
    return (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x0890 || c == 0x0891 || c == 0x08E2 ||
           c == 0x110BD || c == 0x110CD;
}

// What no reader can see or that has no agreed look: controls; invisible format characters (zero-width spaces and
// joiners, the word joiner, the soft hyphen, the byte-order mark, the bidirectional controls of UAX #9, the
// interlinear annotation marks, the tags); private-use characters; noncharacters; surrogates that pair with nothing;
// and the invisible fillers that Unicode counts as letters or marks (Hangul fillers, the combining grapheme joiner,
// the Khmer inherent vowels).
bool IsHidden(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_PrivateUse:
    case QChar::Other_Surrogate:
        return true;
    case QChar::Other_Format:
        return !IsVisibleFormat(c);
    default:
        break;
    }
    return QChar::isNonCharacter(c) || (c >= 0xE0000 && c <= 0xE007F) || (c >= 0xFFF0 && c <= 0xFFF8) || c == 0x034F ||
           c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x3164 || c == 0xFFA0;
}

// The code point at `at`; a surrogate that pairs with nothing is returned as it is, one unit wide.
char32_t CodePointAt(const QString& text, qsizetype at, qsizetype* width = nullptr)
{
    const QChar unit = text[at];
    const bool pair = unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
    if (width != nullptr)
        *width = pair ? 2 : 1;
    return pair ? QChar::surrogateToUcs4(unit, text[at + 1]) : unit.unicode();
}

// A zero-width joiner stays only where it joins two pictographs into one emoji ("👨‍👩‍👧"): then it is
// inside a grapheme cluster (UAX #29, rule GB11), which can only go on after it with a pictograph, never with a mark, a
// format character or another joiner. Elsewhere it would be an invisible character between visible ones.
bool JoinsEmoji(const QString& text, QTextBoundaryFinder& graphemes, qsizetype at)
{
    const qsizetype next = at + 1;
    if (next >= text.size())
        return false;
    graphemes.setPosition(next);
    if (graphemes.isAtBoundary())
        return false;
    const char32_t following = CodePointAt(text, next);
    return following != 0x200D && !QChar::isMark(following) && QChar::category(following) != QChar::Other_Format;
}

// GMime 3.2 joins the payloads of adjacent B-encoded words of one charset before decoding them and stops at the
// first one's padding, so "=?UTF-8?B?SGk=?= =?UTF-8?B?IHRoZXJl?=" would read "Hi". Each B word is given to it as the
// Q word of the same bytes, which it joins correctly; a payload that is no base64 stays as it was.
std::string WithQEncodedWords(const std::string& header)
{
    // Most headers have no B-encoded word, and every match holds one of these.
    if (header.find("?B?") == std::string::npos && header.find("?b?") == std::string::npos)
        return header;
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

// The first mailbox of the list, group members included: its display name, else its address. A group's own name
// ("undisclosed-recipients:;") labels the members and is nobody's name. Empty when the list has no mailbox.
QString SenderOf(const TGMime& gmime, InternetAddressList* list)
{
    if (list == nullptr)
        return {};
    for (int i = 0; i < gmime.internet_address_list_length(list); ++i) {
        InternetAddress* address = gmime.internet_address_list_get_address(list, i);
        if (gmime.IsA(address, gmime.internet_address_group_get_type())) {
            const QString member = SenderOf(
                gmime, gmime.internet_address_group_get_members(reinterpret_cast<InternetAddressGroup*>(address)));
            if (!member.isEmpty())
                return member;
            continue;
        }
        const QString name = FromUtf8(gmime.internet_address_get_name(address));
        if (!name.isEmpty())
            return name;
        if (gmime.IsA(address, gmime.internet_address_mailbox_get_type())) {
            const QString mailbox =
                FromUtf8(gmime.internet_address_mailbox_get_addr(reinterpret_cast<InternetAddressMailbox*>(address)));
            if (!mailbox.isEmpty())
                return mailbox;
        }
    }
    return {};
}

// The sender as the header writes it, for a From that the address parser makes nothing of (unquoted specials as in
// "Support [ACME] <support@acme.example>", common in real mail): the text before the first "<" without its quotes,
// else what stands in the brackets, else the whole text. `written` has its encoded words decoded.
QString WrittenSender(const char* written)
{
    if (written == nullptr)
        return {};
    const QString text = QString::fromUtf8(written);
    const qsizetype open = text.indexOf(QLatin1Char('<'));
    if (open < 0)
        return CleanHeaderText(text);
    QString display = text.left(open).trimmed();
    if (display.size() >= 2 && display.startsWith(QLatin1Char('"')) && display.endsWith(QLatin1Char('"')))
        display = display.mid(1, display.size() - 2);
    display = CleanHeaderText(display);
    if (!display.isEmpty())
        return display;
    const qsizetype close = text.indexOf(QLatin1Char('>'), open);
    return CleanHeaderText(text.mid(open + 1, close < 0 ? -1 : close - open - 1));
}

} // namespace

QString CleanHeaderText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    // Worked out for the whole text, so only once a joiner asks.
    std::optional<QTextBoundaryFinder> graphemes;
    bool blank = false;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype width = 1;
        const char32_t c = CodePointAt(text, i, &width);
        const qsizetype at = i;
        i += width;
        if (IsBlank(c)) {
            blank = !clean.isEmpty();
            continue;
        }
        if (c == 0x200D) {
            if (!graphemes)
                graphemes.emplace(QTextBoundaryFinder::Grapheme, text);
            if (!JoinsEmoji(text, *graphemes, at))
                continue;
        } else if (IsHidden(c)) {
            continue;
        }
        if (blank)
            clean += QLatin1Char(' ');
        blank = false;
        // A lone surrogate is hidden, so c is a whole character here: one unit, or the pair it came from.
        if (QChar::requiresSurrogates(c)) {
            clean += QChar(QChar::highSurrogate(c));
            clean += QChar(QChar::lowSurrogate(c));
        } else {
            clean += QChar(static_cast<char16_t>(c));
        }
    }
    return clean;
}

TMailHeader DecodeMailHeader(const std::string& header)
{
    TMailHeader result;
    const TGMime* opened = GMime();
    if (opened == nullptr)
        return result;
    const TGMime& gmime = *opened;
    // A header without its body: the blank line that ends it makes the parser stop there.
    std::string text = WithQEncodedWords(header);
    text += "\r\n\r\n";
    GObjectPtr<GMimeStream> stream(gmime.g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    GObjectPtr<GMimeParser> parser(gmime.g_mime_parser_new_with_stream(stream.get()));
    std::unique_ptr<GMimeParserOptions, decltype(&g_mime_parser_options_free)> options(
        gmime.g_mime_parser_options_new(), gmime.g_mime_parser_options_free);
    gmime.g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    gmime.g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    // Raw 8-bit text: UTF-8 when it is, else the charset most mail without a declared one was written in.
    const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    gmime.g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    GObjectPtr<GMimeMessage> message(gmime.g_mime_parser_construct_message(parser.get(), options.get()));
    if (!message)
        return result;
    result.From = SenderOf(gmime, gmime.g_mime_message_get_from(message.get()));
    if (result.From.isEmpty()) {
        GMimeHeader* from = gmime.g_mime_header_list_get_header(
            gmime.g_mime_object_get_header_list(reinterpret_cast<GMimeObject*>(message.get())), "From");
        if (from != nullptr)
            result.From = WrittenSender(gmime.g_mime_header_get_value(from));
    }
    result.Subject = FromUtf8(gmime.g_mime_message_get_subject(message.get()));
    if (GDateTime* date = gmime.g_mime_message_get_date(message.get()))
        result.Date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::UTC);
    return result;
}
