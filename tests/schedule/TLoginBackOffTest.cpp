/*
 * Checks when a periodic mail check may run after refused logins or under a server's login delay,
 * and how the back-off is put into words. The tests play the caller: TakeTick says whether a timer
 * tick may check, and the outcome goes back through Refused or LoggedIn, while Reset stands for a
 * request by the user. From the second refusal in a row the interval doubles, up to eight times
 * its length. Times are passed in as arguments, so hours of ticks run without waiting.
 */
#include "TLoginBackOff.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <string>

namespace {

// A fixed moment keeps the results independent of the day and time zone of the run.
const QDateTime Start(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());

// A row of timer ticks, one a minute. Each tick whose check is due takes the next outcome: 'R' the login was
// refused, 'L' it was accepted, 'F' the check failed otherwise (no answer, a lost connection); '|' before an outcome
// is a reset by the user first (the check then runs whatever the back-off said); '*' and an outcome is a check the
// user asked for between two ticks (a reset, then that check, before the tick).
struct TTickCase {
    const char* What;
    std::string Outcomes;
    // May exceed the number of outcomes, because a skipped tick takes none: the first row has 24
    // ticks for 6 outcomes.
    int Ticks;
    std::string Checked; // per tick: '1' it checked, '0' it was skipped
    int FactorAfter;
};

class LoginBackOffTest : public ::testing::TestWithParam<TTickCase> {};

TEST_P(LoginBackOffTest, LetsTicksThroughAsTheRefusalsSay)
{
    const TTickCase& c = GetParam();
    TLoginBackOff backOff;
    std::string checked;
    std::size_t next = 0;
    // 'F' reaches neither call, so a failure of another kind leaves the row of refusals as it was.
    const auto take = [&](char outcome, const QDateTime& at) {
        if (outcome == 'R')
            backOff.Refused();
        else if (outcome == 'L')
            backOff.LoggedIn(at);
    };
    for (int tick = 0; tick < c.Ticks; ++tick) {
        const QDateTime now = Start.addSecs(60LL * tick);
        bool due = false;
        // The check between ticks is dated half a minute before the tick and does not ask
        // TakeTick. It adds nothing to the checked string, and the tick itself is still judged
        // below, by the state this check left behind.
        if (next + 1 < c.Outcomes.size() && c.Outcomes[next] == '*') {
            backOff.Reset();
            take(c.Outcomes[next + 1], now.addSecs(-30));
            next += 2;
        }
        if (next < c.Outcomes.size() && c.Outcomes[next] == '|') {
            backOff.Reset();
            ++next;
            due = true;
        }
        // TakeTick stands first so that it is called even when a reset has already made the check
        // due; the other way round, || would skip it and the back-off would miss this tick.
        due = backOff.TakeTick(now) || due;
        checked += due ? '1' : '0';
        if (!due)
            continue;
        // A back-off that lets too many ticks through would run past the end of the outcomes; this
        // ends the test before the index is used.
        ASSERT_LT(next, c.Outcomes.size()) << "more checks than outcomes";
        take(c.Outcomes[next++], now);
    }
    EXPECT_EQ(checked, c.Checked);
    EXPECT_EQ(backOff.Factor(), c.FactorAfter);
}

// In the first row the checks fall on ticks 0, 1, 3, 7, 15 and 23: gaps of 1, 2, 4, 8 and again 8.
// In "RFRR" the failure on tick 1 is skipped over, the refusal on tick 2 is the second and the one
// on tick 4 the third, which leaves the factor at 4. The descriptions hold spaces and commas,
// which test names cannot, so the tests are named by index.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoginBackOffTest,
    ::testing::Values(TTickCase{"every login refused: 2, 4, then 8 intervals, no further", std::string(6, 'R'), 24,
                                "110100010000000100000001", 8},
                      TTickCase{"one refusal at a time changes nothing", "RLRLRL", 6, "111111", 1},
                      TTickCase{"an accepted login after the back-off ends it", "RRRLL", 9, "110100011", 1},
                      TTickCase{"other failures neither count nor end the row", "RFRR", 6, "111010", 4},
                      TTickCase{"other failures alone never back off", "FFFFFF", 6, "111111", 1},
                      TTickCase{"a reset by the user runs the check at once and starts the row anew", "RRR|RR", 7,
                                "1101110", 2},
                      TTickCase{"a reset whose check logs in", "RRRR|L", 9, "110100011", 1},
                      // The user's check between two ticks is refused: a new row of one, so the next tick checks
                      // and its refusal is the second.
                      TTickCase{"a refused check now between ticks starts the row anew", "RRR*RRR", 7, "1101101", 4},
                      TTickCase{"an accepted check now between ticks ends the row", "RRR*LLL", 6, "110111", 1}),
    [](const ::testing::TestParamInfo<TTickCase>& info) { return "Case" + std::to_string(info.index); });

struct TTextCase {
    int Refusals;
    unsigned Minutes;
    std::string Text;
};

class LoginBackOffTextTest : public ::testing::TestWithParam<TTextCase> {};

TEST_P(LoginBackOffTextTest, SaysHowOftenTheAccountIsChecked)
{
    const TTextCase& c = GetParam();
    TLoginBackOff backOff;
    for (int n = 0; n < c.Refusals; ++n)
        backOff.Refused();
    EXPECT_EQ(backOff.Text(c.Minutes), c.Text);
}

// The text stays empty while the factor is 1, that is, up to one refusal. After that the minutes
// are the interval times the factor: 2 refusals at 5 minutes give 2 * 5 = 10, 3 at 1 minute give
// 4, and 9 at 35791 give 8 * 35791 = 286328.
INSTANTIATE_TEST_SUITE_P(Lines, LoginBackOffTextTest,
                         ::testing::Values(TTextCase{0, 5, ""}, TTextCase{1, 5, ""},
                                           TTextCase{2, 5, "Login refused 2 times, checking every 10 min"},
                                           TTextCase{3, 1, "Login refused 3 times, checking every 4 min"},
                                           TTextCase{9, 35791, "Login refused 9 times, checking every 286328 min"}));

// Ticks a minute apart against a server that asks for `Delay` seconds between logins; every check logs in.
struct TDelayCase {
    const char* What;
    // In seconds; an empty value means the server named no delay, which is kept apart from a delay
    // of 0.
    std::optional<std::int64_t> Delay;
    int Ticks;
    std::string Checked;
};

class LoginDelayTest : public ::testing::TestWithParam<TDelayCase> {};

TEST_P(LoginDelayTest, SkipsTicksUntilTheDelayHasPassed)
{
    const TDelayCase& c = GetParam();
    TLoginBackOff backOff;
    std::string checked;
    for (int tick = 0; tick < c.Ticks; ++tick) {
        const QDateTime now = Start.addSecs(60LL * tick);
        const bool due = backOff.TakeTick(now);
        checked += due ? '1' : '0';
        // Only a tick that was let through logs in, so the delay is measured from the last login
        // and not from the last tick.
        if (due) {
            backOff.SetLoginDelay(c.Delay);
            backOff.LoggedIn(now);
        }
    }
    EXPECT_EQ(checked, c.Checked);
}

// A tick exactly at the end of the delay checks: with 120 seconds, tick 2 is let through. With 121
// that tick is one second early, so the check moves to tick 3, at 180 seconds. For an hour the
// second check is tick 60.
INSTANTIATE_TEST_SUITE_P(Delays, LoginDelayTest,
                         ::testing::Values(TDelayCase{"no delay", std::nullopt, 6, "111111"},
                                           TDelayCase{"a delay of 0", 0, 4, "1111"},
                                           TDelayCase{"shorter than the interval", 45, 4, "1111"},
                                           TDelayCase{"as long as the interval", 60, 4, "1111"},
                                           TDelayCase{"two intervals (GNU pop3d's login-delay 120)", 120, 7, "1010101"},
                                           TDelayCase{"a little more than two", 121, 7, "1001001"},
                                           TDelayCase{"an hour", 3600, 62, "1" + std::string(59, '0') + "10"}),
                         [](const ::testing::TestParamInfo<TDelayCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// WithinLoginDelay holds on for LoginDelaySlack seconds beyond the delay, whereas TakeTick already
// lets a tick through when the bare delay has passed. Without a login, without a delay, or with a
// time before the login, the answer is no.
TEST(LoginDelay, ARefusalWithinTheDelayOnlySaysNotYet)
{
    TLoginBackOff backOff;
    EXPECT_FALSE(backOff.WithinLoginDelay(Start)) << "never logged in";
    backOff.SetLoginDelay(120);
    backOff.LoggedIn(Start);
    EXPECT_TRUE(backOff.WithinLoginDelay(Start.addSecs(5)));
    EXPECT_TRUE(backOff.WithinLoginDelay(Start.addSecs(120 + TLoginBackOff::LoginDelaySlack - 1)));
    EXPECT_FALSE(backOff.WithinLoginDelay(Start.addSecs(120 + TLoginBackOff::LoginDelaySlack)));
    EXPECT_FALSE(backOff.WithinLoginDelay(Start.addSecs(-60))) << "the clock went back";
    backOff.SetLoginDelay(std::nullopt);
    EXPECT_FALSE(backOff.WithinLoginDelay(Start.addSecs(5))) << "the server named no delay";
}

TEST(LoginDelay, AClockThatWentBackNeverHoldsTheChecks)
{
    TLoginBackOff backOff;
    backOff.SetLoginDelay(3600);
    backOff.LoggedIn(Start);
    EXPECT_FALSE(backOff.TakeTick(Start.addSecs(60)));
    // This moment is an hour before the recorded login. A bare test for less than 3600 seconds
    // elapsed would hold the checks until an hour after that login, two hours from here.
    EXPECT_TRUE(backOff.TakeTick(Start.addSecs(-3600)));
}

// Reset ends the row of refusals but not the server's delay: 60 seconds after the login, a delay
// of 120 still holds back the tick.
TEST(LoginDelay, AUserResetKeepsTheTimeOfTheLastLogin)
{
    TLoginBackOff backOff;
    backOff.SetLoginDelay(120);
    backOff.LoggedIn(Start);
    backOff.Reset();
    EXPECT_FALSE(backOff.TakeTick(Start.addSecs(60)));
    EXPECT_TRUE(backOff.WithinLoginDelay(Start.addSecs(60)));
}

} // namespace
