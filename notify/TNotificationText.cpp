#include "TNotificationText.h"

namespace {

constexpr qsizetype MostFromLength = 60;
constexpr qsizetype MostSubjectLength = 100;

QString Shortened(const QString& text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    // Never cut a surrogate pair in two.
    qsizetype end = most - 1;
    if (end > 0 && text[end].isLowSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

} // namespace

TNotificationText MakeNotificationText(const QString& account, std::int64_t count,
                                       const std::vector<TMailHeader>& newestFirst)
{
    TNotificationText text;
    text.Summary = account + QStringLiteral(": %1 new message(s)").arg(count);
    for (const TMailHeader& header : newestFirst) {
        const QString from = header.From.isEmpty() ? QStringLiteral("Unknown sender") : header.From;
        const QString subject = header.Subject.isEmpty() ? QStringLiteral("(no subject)") : header.Subject;
        text.Lines << Shortened(from, MostFromLength) + QStringLiteral(" \u2014 ") +
                          Shortened(subject, MostSubjectLength);
    }
    const std::int64_t more = count - static_cast<std::int64_t>(newestFirst.size());
    if (!newestFirst.empty() && more > 0)
        text.Lines << QStringLiteral("and %1 more").arg(more);
    return text;
}
