#pragma once

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>

// How often an account's timed checks run while its server keeps refusing the login, or asks for time between
// logins. A wrong password retried every interval gets every login from this address delayed, and guards of the
// fail2ban kind ban the address for all of the user's accounts. From the second refusal in a row on, each next
// interval is twice the last, up to eight times the account's own. A server's LOGIN-DELAY (RFC 2449) makes timed
// checks skip ticks until that many seconds have passed since the account's last login. The timer keeps its
// interval (the Settings dialog shows it); ticks are let through or skipped instead.
class TLoginBackOff {
public:
    static constexpr int LongestFactor = 8;
    // How much later than the delay asks a server's clock may still find a login too soon: servers count whole
    // seconds, and the check's start is not the moment of its login.
    static constexpr std::int64_t LoginDelaySlack = 10;

    // The server refused the user name or the password.
    void Refused();
    // The server accepted the login of the check that started at `at`: the row of refusals ends.
    void LoggedIn(const QDateTime& at);
    // What the server's CAPA said of the time it wants between two logins (seconds; none: nothing).
    void SetLoginDelay(std::optional<std::int64_t> seconds) { FLoginDelay = seconds; }
    std::optional<std::int64_t> LoginDelay() const { return FLoginDelay; }
    // The user asked for a check or applied new settings: timed checks run at the account's own interval again.
    void Reset();
    // A tick of the account's timer at `now`: whether a check is due.
    bool TakeTick(const QDateTime& now);
    // Whether a login at `now` comes before the server's login delay has passed since the last accepted one (with
    // LoginDelaySlack): a refusal that says so only says "not yet". False when the server named no delay or the
    // clock went back.
    bool WithinLoginDelay(const QDateTime& now) const;

    // Refusals in a row so far.
    int Refusals() const { return FRefusals; }
    // The interval between two timed checks, in multiples of the account's own: 1, 2, 4 or 8.
    int Factor() const;
    // One line for the tooltip while checks are spaced out ("Login refused 3 times, checking every 4 min"), empty
    // otherwise. intervalMinutes: the account's own interval.
    std::string Text(unsigned intervalMinutes) const;

private:
    // Seconds since the last accepted login; none without one, or when the clock went back since.
    std::optional<std::int64_t> SinceLogin(const QDateTime& now) const;

    int FRefusals = 0;
    int FTicksSkipped = 0;
    std::optional<std::int64_t> FLoginDelay;
    QDateTime FLastLogin;
};
