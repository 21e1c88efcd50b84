#include "TLoginBackOff.h"

#include <QCoreApplication>

#include <algorithm>

void TLoginBackOff::Refused()
{
    // Bounded: past the longest factor further refusals change nothing, and the count never overflows.
    FRefusals = std::min(FRefusals + 1, 1000);
    FTicksSkipped = 0;
}

void TLoginBackOff::LoggedIn(const QDateTime& at)
{
    Reset();
    FLastLogin = at;
}

void TLoginBackOff::Reset()
{
    FRefusals = 0;
    FTicksSkipped = 0;
}

int TLoginBackOff::Factor() const
{
    if (FRefusals < 2)
        return 1;
    return std::min(1 << std::min(FRefusals - 1, 3), LongestFactor);
}

std::optional<std::int64_t> TLoginBackOff::SinceLogin(const QDateTime& now) const
{
    if (!FLastLogin.isValid() || !now.isValid())
        return std::nullopt;
    const std::int64_t seconds = FLastLogin.secsTo(now);
    if (seconds < 0)
        return std::nullopt;
    return seconds;
}

bool TLoginBackOff::TakeTick(const QDateTime& now)
{
    // A tick within the server's delay is no tick of the back-off either: the next one is asked again.
    const std::optional<std::int64_t> since = SinceLogin(now);
    if (FLoginDelay && since && *since < *FLoginDelay)
        return false;
    if (++FTicksSkipped < Factor())
        return false;
    FTicksSkipped = 0;
    return true;
}

bool TLoginBackOff::WithinLoginDelay(const QDateTime& now) const
{
    const std::optional<std::int64_t> since = SinceLogin(now);
    return FLoginDelay && since && *since < *FLoginDelay + LoginDelaySlack;
}

std::string TLoginBackOff::Text(unsigned intervalMinutes) const
{
    if (Factor() == 1)
        return std::string();
    return QCoreApplication::translate("TLoginBackOff", "Login refused %1 times, checking every %2 min")
        .arg(FRefusals)
        .arg(static_cast<unsigned long long>(intervalMinutes) * static_cast<unsigned>(Factor()))
        .toStdString();
}
