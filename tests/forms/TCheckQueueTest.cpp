/*
 * Drives a TCheckQueue with scripted checks and compares which accounts ran, in what order, and
 * which errors were reported. Each table row gives the first request, what a check asks for during
 * its wait and how it ends. The queue calls back into the test twice: once to run an account,
 * which follows its script and may call the same queue again, and once to ask whether an account
 * is still active. A request made during a check must wait its turn instead of nesting, and the
 * queue must be empty when the first call returns.
 */
#include "TCheckQueue.h"

#include "Exceptions.h"
#include "TApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// What the check of an account does while it "waits": asks for other checks, then fails or not.
struct TScriptedCheck {
    // May be empty; the runner tests it before the call.
    std::function<void(TCheckQueue&)> During;
    // Fails throws an ordinary Exception, which gets reported. Cancelled throws EWaitCancelled,
    // which stands for the program's close: nothing is reported and the waiting checks are
    // dropped.
    enum { Succeeds, Fails, Cancelled } End = Succeeds;
};

struct TQueueRuleCase {
    const char* Name;
    std::map<int, TScriptedCheck> Checks; // by account; an account not named just succeeds
    std::function<void(TCheckQueue&)> Start;
    std::set<int> Inactive; // accounts made inactive before their queued turn
    std::vector<int> Ran;
    std::vector<std::string> Reported;
};

class TCheckQueueRuleTest : public ::testing::TestWithParam<TQueueRuleCase> {
protected:
    void SetUp() override
    {
        // Catches what the queue reports about failed checks. The function holds this fixture's
        // pointer, so TearDown must put the former one back.
        FBefore = TApplication::SetReporter(
            [this](const std::string&, const std::string& message) { FReported.push_back(message); });
    }
    void TearDown() override { TApplication::SetReporter(FBefore); }

    std::vector<std::string> FReported;

private:
    TApplication::Reporter FBefore;
};

TEST_P(TCheckQueueRuleTest, RunsChecksOneAfterAnother)
{
    const TQueueRuleCase& c = GetParam();
    std::vector<int> ran;
    int depth = 0;
    // The runner needs the queue, but is built before the queue exists. The pointer is filled in
    // below, before the first request.
    TCheckQueue* self = nullptr;
    TCheckQueue queue(
        [&](int account) {
            EXPECT_EQ(depth, 0) << "a check ran inside another";
            ++depth;
            ran.push_back(account);
            EXPECT_EQ(self->Running(), account);
            const auto found = c.Checks.find(account);
            // An account without a script gets an empty one, which does nothing and succeeds.
            const TScriptedCheck check = found == c.Checks.end() ? TScriptedCheck{} : found->second;
            if (check.During)
                check.During(*self);
            // Lowered before the throws below; otherwise a failed check would leave the depth at 1
            // and the next one would look nested.
            --depth;
            if (check.End == TScriptedCheck::Fails)
                throw Exception("check " + std::to_string(account) + " failed");
            if (check.End == TScriptedCheck::Cancelled)
                throw EWaitCancelled();
        },
        [&](int account) { return c.Inactive.count(account) == 0; });
    self = &queue;

    // Returns only when the queued checks have run too, so the results can be compared at once
    // without handling events.
    c.Start(queue);

    EXPECT_EQ(ran, c.Ran);
    EXPECT_EQ(FReported, c.Reported);
    EXPECT_EQ(queue.Running(), 0);
    EXPECT_TRUE(queue.Queued().empty());
}

TScriptedCheck Asks(std::function<void(TCheckQueue&)> during,
                    decltype(TScriptedCheck::End) end = TScriptedCheck::Succeeds)
{
    return TScriptedCheck{std::move(during), end};
}

// After the Start function each row lists the inactive accounts, then the expected order, then the
// expected reports.
const TQueueRuleCase QueueRuleCases[] = {
    {"AloneRunsAtOnce", {}, [](TCheckQueue& q) { q.Request(3); }, {}, {3}, {}},
    {"AskedDuringAWaitRunAfterInOrderOnceEach",
     {{1, Asks([](TCheckQueue& q) {
           // Account 1 is running and 4 is already queued when they are asked for again, so both
           // repeats are dropped: 1, then 4, then 2.
           q.Request(4);
           q.Request(2);
           q.Request(4);
           q.Request(1);
       })}},
     [](TCheckQueue& q) { q.Request(1); },
     {},
     {1, 4, 2},
     {}},
    {"AFailedCheckIsReportedAndTheNextRuns",
     {{1, Asks([](TCheckQueue& q) { q.Request(2); }, TScriptedCheck::Fails)}},
     [](TCheckQueue& q) { q.Request(1); },
     {},
     {1, 2},
     {"check 1 failed"}},
    {"AFailureInARoundDropsTheRestOfThatRoundOnly",
     {{1, Asks([](TCheckQueue& q) {
           // Account 2 fails, so 3 is dropped with it. Account 5 was asked for on its own, not in
           // the round, and still runs.
           q.RequestRound({2, 3});
           q.Request(5);
       })},
      {2, Asks({}, TScriptedCheck::Fails)}},
     [](TCheckQueue& q) { q.Request(1); },
     {},
     {1, 2, 5},
     {"check 2 failed"}},
    {"ARoundRunsItsAccountsInTurn",
     {},
     [](TCheckQueue& q) {
         q.RequestRound({1, 3, 5});
     },
     {},
     {1, 3, 5},
     {}},
    {"TheCloseDropsEverythingQuietly",
     {{1, Asks(
              [](TCheckQueue& q) {
                  // Accounts 2 and 3 are waiting when 1 is cancelled; neither runs.
                  q.RequestRound({2, 3});
              },
              TScriptedCheck::Cancelled)}},
     [](TCheckQueue& q) { q.Request(1); },
     {},
     {1},
     {}},
    {"AQueuedAccountNoLongerActiveIsSkipped",
     {{1, Asks([](TCheckQueue& q) {
           // Account 2 is accepted into the queue and passed over when its turn comes; 3 runs
           // after it.
           q.Request(2);
           q.Request(3);
       })}},
     [](TCheckQueue& q) { q.Request(1); },
     {2},
     {1, 3},
     {}},
    {"ARoundSkipsAnAccountNoLongerActive",
     {},
     [](TCheckQueue& q) {
         q.RequestRound({1, 2});
     },
     {2},
     {1},
     {}},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, TCheckQueueRuleTest, ::testing::ValuesIn(QueueRuleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
