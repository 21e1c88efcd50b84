/*
 * Turns per-account counters and the cells of a status table into a tray icon's total, error mark
 * and tooltip lines. Accounts are numbered from 1 and table rows from 0, so account n reads row n
 * - 1. The counters grow with AddAnnounced and return to zero with Looked; the rest is read from
 * the table at each call, so there is no copy to refresh after a check.
 */
#include "TTrayAccounts.h"

#include "TrayHint.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <climits>

namespace {

const QString Ellipsis = QStringLiteral("\u2026");

QString Text(const std::string& cell)
{
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

} // namespace

void TTrayAccounts::AddAnnounced(int account, int count)
{
    if (count <= 0)
        return;
    int& announced = FAnnounced[account];
    // Stops at INT_MAX instead of overflowing: with INT_MAX - 2 announced, 5 more give INT_MAX.
    // The subtraction is in range because the counter is never negative.
    announced = count > INT_MAX - announced ? INT_MAX : announced + count;
}

void TTrayAccounts::Looked()
{
    for (int n = 1; n <= AccountCount; ++n)
        FAnnounced[n] = 0;
}

int TTrayAccounts::Badge() const
{
    int total = 0;
    for (int n = 1; n <= AccountCount; ++n)
        total = FAnnounced[n] > INT_MAX - total ? INT_MAX : total + FAnnounced[n];
    return total;
}

bool TTrayAccounts::Active(int account) const
{
    return FTable != nullptr && FTable->Cell(account - 1, TStatusTable::Status) == "Active";
}

bool TTrayAccounts::Failed(int account) const
{
    return FTable != nullptr && IsError(FTable->Cell(account - 1, TStatusTable::LastLogin));
}

bool TTrayAccounts::AnyFailed() const
{
    for (int n = 1; n <= AccountCount; ++n)
        if (Active(n) && Failed(n))
            return true;
    return false;
}

QStringList TTrayAccounts::Lines() const
{
    QStringList lines;
    for (int n = 1; n <= AccountCount; ++n) {
        if (!Active(n))
            continue;
        const int row = n - 1;
        // Calling an empty std::function throws, so each text function is tested before its call.
        const QString problem = Failed(n) && ProblemText ? ProblemText(n) : QString();
        if (!problem.isEmpty())
            lines << Line(FNames[n], problem);
        else if (Failed(n))
            lines << Line(FNames[n], Text(FTable->Cell(row, TStatusTable::LastLogin)));
        else {
            // The number goes in before the cell's text, so a percent marker inside that text is
            // not taken for a place to fill.
            QString counts = QCoreApplication::translate("TTrayAccounts", "%1 new, %2 in all")
                                 .arg(FAnnounced[n])
                                 .arg(Text(FTable->Cell(row, TStatusTable::TotalMessages)));
            if (const QString delivery = DeliveryText ? DeliveryText(n) : QString(); !delivery.isEmpty())
                counts += QStringLiteral(", ") + delivery;
            lines << Line(FNames[n], counts);
        }
        if (ExtraText) {
            const QString extra = ExtraText(n);
            if (!extra.isEmpty())
                lines << Line(FNames[n], extra);
        }
    }
    if (lines.isEmpty() && FTable != nullptr && !EmptyText.isEmpty())
        lines << EmptyText;
    return lines;
}

// Only the digits' layout is matched, not the date itself; an empty cell counts as an error.
bool TTrayAccounts::IsError(const std::string& lastLogin)
{
    static const QRegularExpression startTime(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    return lastLogin != "-" && !startTime.match(Text(lastLogin)).hasMatch();
}

QString TTrayAccounts::Line(const QString& name, const QString& text)
{
    QString line = name + QStringLiteral(": ") + text;
    // Blanks go in before simplified() runs, so that it also joins the runs they form.
    for (QChar& c : line) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    line = line.simplified();
    if (line.size() > TrayHintLength) {
        // Leaves one place for the ellipsis; the length counts UTF-16 units.
        line.truncate(TrayHintLength - 1);
        // A character outside the basic plane is not split in two.
        if (!line.isEmpty() && line.back().isHighSurrogate())
            line.chop(1);
        line += Ellipsis;
    }
    return line;
}
