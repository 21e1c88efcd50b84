#pragma once

#include <string>

// How often an account's timed checks run while its server keeps refusing the login. A wrong password retried
// every interval gets every login from this address delayed, and guards of the fail2ban kind ban the address for
// all of the user's accounts. From the second refusal in a row on, each next interval is twice the last, up to
// eight times the account's own. The timer keeps its interval (the Settings dialog shows it); ticks are let
// through or skipped instead.
class TLoginBackOff {
public:
    static constexpr int LongestFactor = 8;

    // The server refused the user name or the password.
    void Refused();
    // The server accepted the login: the row of refusals ends.
    void LoggedIn();
    // The user asked for a check or applied new settings: timed checks run at the account's own interval again.
    void Reset();
    // A tick of the account's timer: whether a check is due now.
    bool TakeTick();

    // Refusals in a row so far.
    int Refusals() const { return FRefusals; }
    // The interval between two timed checks, in multiples of the account's own: 1, 2, 4 or 8.
    int Factor() const;
    // One line for the tooltip while checks are spaced out ("Login refused 3 times, checking every 4 min"), empty
    // otherwise. intervalMinutes: the account's own interval.
    std::string Text(unsigned intervalMinutes) const;

private:
    int FRefusals = 0;
    int FTicksSkipped = 0;
};
