/*
 * Builds a notification's summary and body from a message count and the decoded headers, cutting
 * sender and subject separately so that a long sender leaves the subject its own room.
 */
#include "TNotificationText.h"

#include "TNewMail.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

constexpr qsizetype MostFromLength = 60;
constexpr qsizetype MostSubjectLength = 100;

// Lengths are UTF-16 units, and the result, ellipsis included, never exceeds `most`: 61 units with
// a limit of 60 keep at most 59.
QString Shortened(const QString& text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    // The cut falls between two characters as the reader sees them: never inside a surrogate pair, an emoji
    // sequence or a letter with its marks.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(most - 1);
    // toPreviousBoundary() gives -1 when there is none; the clamp matters because left() with a
    // negative length would return the whole text.
    const qsizetype end = graphemes.isAtBoundary() ? most - 1 : std::max<qsizetype>(graphemes.toPreviousBoundary(), 0);
    return text.left(end) + QChar(0x2026);
}

} // namespace

TNotificationText MakeNotificationText(const QString& account, std::int64_t count,
                                       const std::vector<TMailHeader>& newestFirst)
{
    TNotificationText text;
    // Both values go into one arg() call, so a "%2" inside the account name is not taken for the
    // count's place.
    text.Summary =
        QCoreApplication::translate("TNotificationText", "%1: %2 new message(s)").arg(account, QString::number(count));
    // A message whose header could not be read still has its line.
    const std::size_t shown = std::max(
        newestFirst.size(),
        static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(TNewMail::MostShown))));
    for (std::size_t i = 0; i < shown; ++i) {
        const TMailHeader header = i < newestFirst.size() ? newestFirst[i] : TMailHeader{};
        const QString from =
            header.From.isEmpty() ? QCoreApplication::translate("TNotificationText", "Unknown sender") : header.From;
        const QString subject = header.Subject.isEmpty()
                                    ? QCoreApplication::translate("TNotificationText", "(no subject)")
                                    : header.Subject;
        text.Lines << Shortened(from, MostFromLength) + QStringLiteral(" \u2014 ") +
                          Shortened(subject, MostSubjectLength);
    }
    // With count 7 and two headers, shown is 5, three lines hold placeholders, and 2 remain; more
    // headers than count make this negative, which adds no line.
    const std::int64_t more = count - static_cast<std::int64_t>(shown);
    if (shown > 0 && more > 0)
        text.Lines << QCoreApplication::translate("TNotificationText", "and %1 more").arg(more);
    return text;
}
