#include "TLoginBackOff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A row of timer ticks. Each tick whose check is due takes the next outcome: 'R' the login was refused, 'L' it
// was accepted, 'F' the check failed otherwise (no answer, a lost connection); '|' before an outcome is a reset by
// the user first (the check then runs whatever the back-off said).
struct TTickCase {
    const char* What;
    std::string Outcomes;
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
    for (int tick = 0; tick < c.Ticks; ++tick) {
        bool due = false;
        if (next < c.Outcomes.size() && c.Outcomes[next] == '|') {
            backOff.Reset();
            ++next;
            due = true;
        }
        due = backOff.TakeTick() || due;
        checked += due ? '1' : '0';
        if (!due)
            continue;
        ASSERT_LT(next, c.Outcomes.size()) << "more checks than outcomes";
        switch (c.Outcomes[next++]) {
        case 'R':
            backOff.Refused();
            break;
        case 'L':
            backOff.LoggedIn();
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(checked, c.Checked);
    EXPECT_EQ(backOff.Factor(), c.FactorAfter);
}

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
                      TTickCase{"a reset whose check logs in", "RRRR|L", 9, "110100011", 1}),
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

INSTANTIATE_TEST_SUITE_P(Lines, LoginBackOffTextTest,
                         ::testing::Values(TTextCase{0, 5, ""}, TTextCase{1, 5, ""},
                                           TTextCase{2, 5, "Login refused 2 times, checking every 10 min"},
                                           TTextCase{3, 1, "Login refused 3 times, checking every 4 min"},
                                           TTextCase{9, 35791, "Login refused 9 times, checking every 286328 min"}));

} // namespace
