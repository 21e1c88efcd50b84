#include "TLoginBackOff.h"

#include <algorithm>

void TLoginBackOff::Refused()
{
    // Bounded: past the longest factor further refusals change nothing, and the count never overflows.
    FRefusals = std::min(FRefusals + 1, 1000);
    FTicksSkipped = 0;
}

void TLoginBackOff::LoggedIn()
{
    Reset();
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

bool TLoginBackOff::TakeTick()
{
    if (++FTicksSkipped < Factor())
        return false;
    FTicksSkipped = 0;
    return true;
}

std::string TLoginBackOff::Text(unsigned intervalMinutes) const
{
    if (Factor() == 1)
        return std::string();
    return "Login refused " + std::to_string(FRefusals) + " times, checking every " +
           std::to_string(static_cast<unsigned long long>(intervalMinutes) * static_cast<unsigned>(Factor())) + " min";
}
