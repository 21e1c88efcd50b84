/*
 * Drives the main form's mail check against scripted POP3 servers and compares what the status
 * table, the sounds, the tray icon and the error list show afterwards. The tests write a
 * configuration, create the forms and start checks by a timer handler, the Check Now command or
 * the start-up round. A check handles events while it waits, so callbacks set with Later run
 * inside the still open handler call; there they ask for further checks, move the clock FNow or
 * look at the state. Checks asked for meanwhile are queued and run before the outer call returns,
 * so results can be compared right after it.
 */
#include "MainFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TRxTrayIcon.h"
#include "TTimer.h"
#include "TmsPOPClient.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

const std::string SoundFile = "/sounds/new-mail.wav";

// One check of account 1 in a row of checks against the same mailbox.
struct TCheckStep {
    const char* What;
    ServerScript::MailboxReplies Replies;
    std::string LastLogin; // empty: the start time
    std::string NewMessages;
    std::string TotalMessages;
    std::string TotalSize;
    bool Sound;
};

// The rows form one history and depend on their order: each expects the state that the rows before
// it left. New Messages is the distance between this total and that of the last successful check,
// in either direction, and a distance other than zero calls for the sound. A failed check leaves
// the three numbers alone and plays nothing.
std::vector<TCheckStep> CheckSteps()
{
    // From 3 to 1 message gives 2, and from 1 to 0 gives 1. After the refused login the total is
    // still 4, so 5 gives 1. 2147483648 is one more than a signed 32-bit number holds and
    // 4294967296 one more than an unsigned one; the distances are 2147483648 - 5 = 2147483643 and
    // 2147483648 - 3 = 2147483645.
    return {
        {"first check, 3 messages", {.stat = "+OK 3 5000"}, "", "3", "3", "5000", true},
        {"still 3", {.stat = "+OK 3 5000"}, "", "0", "3", "5000", false},
        {"two removed elsewhere", {.stat = "+OK 1 1200"}, "", "2", "1", "1200", true},
        {"empty", {.stat = "+OK 0 0"}, "", "1", "0", "0", true},
        {"4 after empty counts all 4", {.stat = "+OK 4 8000"}, "", "4", "4", "8000", true},
        {"login refused keeps the counts",
         {.pass = "-ERR Login failure"},
         "-ERR Login failure",
         "4",
         "4",
         "8000",
         false},
        {"next success compares with the last success", {.stat = "+OK 5 9000"}, "", "1", "5", "9000", true},
        {"a negative count is refused",
         {.stat = "+OK -5 100"},
         "'-5' is not a valid message count",
         "1",
         "5",
         "9000",
         false},
        {"counts and sizes past 32 bits",
         {.stat = "+OK 2147483648 4294967296"},
         "",
         "2147483643",
         "2147483648",
         "4294967296",
         true},
        {"a large previous count is read back", {.stat = "+OK 3 9000"}, "", "2147483645", "3", "9000", true},
    };
}

class TCheckSequenceTest : public TMainFormFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(TCheckSequenceTest, CountsChangesSinceTheLastSuccessfulCheck)
{
    const bool withSoundFile = GetParam();
    std::vector<ServerScript> scripts;
    for (const TCheckStep& step : CheckSteps())
        scripts.push_back(ServerScript::mailbox(step.Replies));
    ScriptedPop3Server server(scripts, ScriptedPop3Server::Options{});
    // The account is not active, so its own timer adds no checks between the steps; calling the
    // handler directly checks it all the same.
    WriteConfig(Account(1, server.port(), "alice", false, withSoundFile ? SoundFile : ""));
    CreateForms();

    int connection = 0;
    for (const TCheckStep& step : CheckSteps()) {
        SCOPED_TRACE(step.What);
        FSounds.clear();
        // A new start time for each step, so that a Last Login left from the step before does not
        // pass.
        FNow = FNow.addSecs(60);
        MainForm->t01Timer(nullptr);

        EXPECT_EQ(Cell(1, TStatusTable::LastLogin), step.LastLogin.empty() ? Shown(FNow) : step.LastLogin);
        EXPECT_EQ(Cell(1, TStatusTable::NewMessages), step.NewMessages);
        EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), step.TotalMessages);
        EXPECT_EQ(Cell(1, TStatusTable::TotalSize), step.TotalSize);
        EXPECT_EQ(FSounds,
                  withSoundFile && step.Sound ? std::vector<std::string>{SoundFile} : std::vector<std::string>{});
        EXPECT_FALSE(MainForm->FChecking[1]);
        EXPECT_FALSE(MainForm->tiMain->Animated());
        const std::vector<std::string> sent = server.transcript(static_cast<std::size_t>(connection++));
        EXPECT_EQ(testsupport::UserLine(sent), "USER alice");
    }
    EXPECT_TRUE(FErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(SoundFile, TCheckSequenceTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Set" : "None"; });

// A greeting that comes late keeps the check waiting, with events running.
ServerScript LateMailbox(std::chrono::milliseconds delay, const std::string& stat = "+OK 3 5000")
{
    ServerScript script;
    // The replies after the greeting go to USER, PASS and STAT. UIDL is refused, which the counts
    // from STAT survive, and the last reply is for QUIT.
    script.delay(delay).greet("+OK ready").reply("+OK").reply("+OK").reply(stat);
    script.answer("UIDL", "-ERR no UIDL here").reply("+OK bye");
    return script;
}

using TCheckCycleTest = TMainFormFixture;

TEST_F(TCheckCycleTest, ATimerEventDuringItsOwnAccountsCheckChangesNothing)
{
    ScriptedPop3Server server(LateMailbox(600ms));
    WriteConfig(Account(1, server.port(), "alice", true, SoundFile));
    CreateForms();
    const QDateTime start = FNow;

    bool inner = false;
    Later(100ms, [&] {
        EXPECT_TRUE(MainForm->FChecking[1]);
        // A second check, if one began, would write this later time into Last Login; the table
        // must still show `start`.
        FNow = start.addSecs(30);
        MainForm->Timer(1)->OnTimer()(MainForm->Timer(1));
        inner = true;
    });
    MainForm->t01Timer(nullptr);

    EXPECT_TRUE(inner);
    EXPECT_EQ(server.connectionCount(), 1U);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(start));
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "3");
    EXPECT_EQ(FSounds.size(), 1U);
}

TEST_F(TCheckCycleTest, AnotherAccountsCheckAskedForDuringAWaitRunsWhenItEnds)
{
    ScriptedPop3Server slow(LateMailbox(600ms));
    ScriptedPop3Server fast(ServerScript::mailbox({.stat = "+OK 2 300"}));
    TKeys keys = Account(1, slow.port(), "alice", true);
    keys.merge(Account(2, fast.port(), "bob", true));
    WriteConfig(keys);
    CreateForms();

    bool returnedAtOnce = false;
    bool secondRanAfterTheFirst = false;
    Later(100ms, [&] {
        MainForm->t02Timer(nullptr);
        // Account 2's handler has to return while account 1 still waits, leaving account 2 neither
        // marked as checking nor with a result; "-" is what the table shows before a first check.
        returnedAtOnce = MainForm->FChecking[1] && !MainForm->FChecking[2] && Cell(2, TStatusTable::LastLogin) == "-";
    });
    // Runs as account 2 starts to connect. By then account 1 must have been released and its
    // counts written, which a nested check would not show.
    MainForm->Pop(2)->SetOnConnecting([&](QObject*) {
        secondRanAfterTheFirst = !MainForm->FChecking[1] && Cell(1, TStatusTable::TotalMessages) == "3";
    });
    MainForm->t01Timer(nullptr);

    EXPECT_TRUE(returnedAtOnce);
    EXPECT_TRUE(secondRanAfterTheFirst);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "3");
    EXPECT_EQ(Cell(2, TStatusTable::TotalMessages), "2");
    EXPECT_FALSE(MainForm->tiMain->Animated());
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TCheckCycleTest, AServerThatNeverSpeaksLeavesTheHealthyAccountsCheckAlone)
{
    // The healthy server answers within the time-out, but only after the silent one's check would have used it up.
    ScriptedPop3Server healthy(LateMailbox(1500ms));
    ScriptedPop3Server silent(ServerScript().stall());
    TKeys keys = Account(1, healthy.port(), "alice", true);
    keys.merge(Account(2, silent.port(), "bob", true));
    keys["TimeOut"] = "2";
    WriteConfig(keys);
    CreateForms();

    // With a time-out of 2 seconds, a check of account 2 run inside this callback would last from
    // 0.1 to 2.1 seconds, past account 1's own limit, although its greeting is there after 1.5.
    // Queued, account 2 uses up its 2 seconds after account 1 is done.
    Later(100ms, [&] { MainForm->t02Timer(nullptr); });
    MainForm->t01Timer(nullptr);

    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow));
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "3");
    EXPECT_EQ(Cell(2, TStatusTable::LastLogin), "Operation timed out");
    EXPECT_EQ(silent.connectionCount(), 1U);
}

struct TQueueCase {
    const char* Name;
    std::vector<int> Active;
    // Asked for while account 1's check waits, in this order: an account number runs its timer handler, 0 is
    // "&Check Active Mailbox Now !".
    std::vector<int> Asked;
    std::vector<std::string> Users; // the USER lines, one per connection, in order
};

class TCheckQueueTest : public TMainFormFixture, public ::testing::WithParamInterface<TQueueCase> {};

TEST_P(TCheckQueueTest, ChecksAskedForDuringAWaitRunOnceEachInTheOrderAsked)
{
    // The first connection is the slow one that gives time to ask; the second script also serves
    // the connections after it, as some cases make three or four.
    ScriptedPop3Server server({LateMailbox(400ms), ServerScript::mailbox()}, {});
    TKeys keys;
    // The accounts share one server and differ in user name, so the USER lines tell which account
    // was checked, and the transcripts' order when.
    for (int n : GetParam().Active)
        keys.merge(Account(n, server.port(), "user" + AccountNN(n), true));
    WriteConfig(keys);
    CreateForms();

    Later(100ms, [&] {
        for (int asked : GetParam().Asked) {
            if (asked == 0)
                MainForm->CheckMyMailboxNow1Click(nullptr);
            else
                MainForm->Timer(asked)->OnTimer()(MainForm->Timer(asked));
        }
        EXPECT_EQ(server.connectionCount(), 1U) << "a check ran inside the waiting one";
    });
    MainForm->t01Timer(nullptr);

    std::vector<std::string> users;
    for (const auto& sent : server.transcripts())
        users.push_back(testsupport::UserLine(sent));
    EXPECT_EQ(users, GetParam().Users);
    EXPECT_TRUE(FErrors.empty());
}

// An account already running or queued is not added again. In CheckNowAfterATimer, 4 is queued
// first; Check Now then goes through 1 to 4, passes over the running 1 and the queued 4, and
// appends 2 and 3, which gives 1, 4, 2, 3. In CheckNowBehindTheRunningCheck account 3 is not
// active and is left out.
INSTANTIATE_TEST_SUITE_P(
    Requests, TCheckQueueTest,
    ::testing::Values(
        TQueueCase{"TimersInTheirOrder", {1, 2, 3}, {3, 2}, {"USER user01", "USER user03", "USER user02"}},
        TQueueCase{"OnceEach", {1, 2, 3}, {3, 2, 3, 2}, {"USER user01", "USER user03", "USER user02"}},
        TQueueCase{"TheRunningAccountIsNotAskedAgain", {1, 2}, {1, 2, 1}, {"USER user01", "USER user02"}},
        TQueueCase{"CheckNowBehindTheRunningCheck", {1, 2, 4}, {0}, {"USER user01", "USER user02", "USER user04"}},
        TQueueCase{
            "CheckNowAfterATimer", {1, 2, 3, 4}, {4, 0}, {"USER user01", "USER user04", "USER user02", "USER user03"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TCheckCycleTest, AQueuedCheckOfAnAccountMadeInactiveMeanwhileIsDropped)
{
    ScriptedPop3Server server({LateMailbox(400ms), ServerScript::mailbox()}, {});
    TKeys keys = Account(1, server.port(), "user01", true);
    keys.merge(Account(2, server.port(), "user02", true));
    keys.merge(Account(3, server.port(), "user03", true));
    WriteConfig(keys);
    CreateForms();

    Later(100ms, [&] {
        MainForm->t02Timer(nullptr);
        MainForm->t03Timer(nullptr);
        // Account 2 is already in the queue here, so being active has to be looked at again when
        // its turn comes. The two connections below are those of accounts 1 and 3.
        MainForm->Timer(2)->SetEnabled(false);
    });
    MainForm->t01Timer(nullptr);

    EXPECT_EQ(server.connectionCount(), 2U);
    EXPECT_EQ(Cell(2, TStatusTable::LastLogin), "-");
    EXPECT_EQ(Cell(3, TStatusTable::TotalMessages), "3");
}

TEST_F(TCheckCycleTest, TheIconAnimatesWhileACheckWaits)
{
    ScriptedPop3Server server(LateMailbox(300ms));
    WriteConfig(Account(1, server.port(), "alice", true));
    CreateForms();
    if (MainForm->tiMain->Icons().isEmpty())
        GTEST_SKIP() << "the tray icon has no animation frames yet";

    bool animated = false;
    Later(100ms, [&] { animated = MainForm->tiMain->Animated(); });
    MainForm->t01Timer(nullptr);

    EXPECT_TRUE(animated);
    EXPECT_FALSE(MainForm->tiMain->Animated());
}

struct TStartTimeCase {
    const char* Name;
    ServerScript Script;
    std::string LastLogin; // empty: the start time
};

class TStartTimeTest : public TMainFormFixture, public ::testing::WithParamInterface<TStartTimeCase> {};

TEST_P(TStartTimeTest, LastLoginIsTheTimeTheCheckBegan)
{
    ScriptedPop3Server server(GetParam().Script);
    TKeys keys = Account(1, server.port(), "alice", true);
    keys["TimeOut"] = "2";
    WriteConfig(keys);
    CreateForms();
    const QDateTime start = FNow;

    std::string whileWaiting;
    Later(300ms, [&] {
        // The start time is in the table before the outcome is known; a time-out later replaces it
        // with the error text.
        whileWaiting = Cell(1, TStatusTable::LastLogin);
        // Moves the clock while the check waits, so a time taken at its end would be 75 seconds
        // off.
        FNow = start.addSecs(75);
    });
    MainForm->t01Timer(nullptr);

    EXPECT_EQ(whileWaiting, Shown(start));
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), GetParam().LastLogin.empty() ? Shown(start) : GetParam().LastLogin);
}

INSTANTIATE_TEST_SUITE_P(Checks, TStartTimeTest,
                         ::testing::Values(TStartTimeCase{"SlowButInTime", LateMailbox(800ms), ""},
                                           TStartTimeCase{"TimedOut", ServerScript().greet("+OK ready").stall(),
                                                          "Operation timed out"}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRoundCase {
    const char* Name;
    int ChkStart;
    std::vector<int> Active;
    std::vector<std::string> Users; // the USER lines, one per connection, in order
};

class TStartUpCheckTest : public TMainFormFixture, public ::testing::WithParamInterface<TRoundCase> {};

TEST_P(TStartUpCheckTest, ChecksTheActiveAccountsInTurnWhenChkStartIs1)
{
    ScriptedPop3Server server(ServerScript::mailbox());
    TKeys keys;
    for (int n : GetParam().Active)
        keys.merge(Account(n, server.port(), "user" + AccountNN(n), true));
    keys["ChkStart"] = std::to_string(GetParam().ChkStart);
    WriteConfig(keys);
    // The start-up round runs inside this call, so the transcripts can be read straight after it.
    CreateForms();

    std::vector<std::string> users;
    for (const auto& sent : server.transcripts())
        users.push_back(testsupport::UserLine(sent));
    EXPECT_EQ(users, GetParam().Users);
    for (int n = 1; n <= AccountCount; ++n) {
        // Status follows the configuration and not the round: with ChkStart 0 or 2, accounts 2 and
        // 4 are Active although nothing was checked.
        const bool active = std::find(GetParam().Active.begin(), GetParam().Active.end(), n) != GetParam().Active.end();
        EXPECT_EQ(Cell(n, TStatusTable::Status), active ? "Active" : "Idle") << "account " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, TStartUpCheckTest,
                         ::testing::Values(TRoundCase{"ChkStart1", 1, {2, 4}, {"USER user02", "USER user04"}},
                                           TRoundCase{"ChkStart2", 2, {2, 4}, {}},
                                           TRoundCase{"ChkStart0", 0, {2, 4}, {}},
                                           TRoundCase{"ChkStart1AllIdle", 1, {}, {}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TCheckCycleTest, CheckNowWithEveryAccountIdleChecksNothing)
{
    ScriptedPop3Server server(ServerScript::mailbox());
    TKeys keys;
    // Each account has a working server and a user name, so being idle is the one thing that keeps
    // it from being checked.
    for (int n = 1; n <= AccountCount; ++n)
        keys.merge(Account(n, server.port(), "user" + AccountNN(n), false));
    WriteConfig(keys);
    CreateForms();

    MailBoxInfoForm->btnCheck->click();

    EXPECT_EQ(server.connectionCount(), 0U);
    for (int n = 1; n <= AccountCount; ++n)
        EXPECT_EQ(Cell(n, TStatusTable::LastLogin), "-") << "account " << n;
}

struct TFailedQuitCase {
    const char* Name;
    int ChkStart;
    bool ClickCheckNow; // the Mailbox Info window's button; otherwise the start-up check runs the round
};

class TFailedQuitTest : public TMainFormFixture, public ::testing::WithParamInterface<TFailedQuitCase> {};

TEST_P(TFailedQuitTest, ReachesTheErrorBoxAndEndsTheRound)
{
    ScriptedPop3Server server(ServerScript::mailbox({.quit = "-ERR not now"}));
    TKeys keys = Account(1, server.port(), "user01", true);
    keys.merge(Account(2, server.port(), "user02", true));
    // 0 in the CheckNow case, so that the click starts the first round and one error is expected,
    // not two.
    keys["ChkStart"] = std::to_string(GetParam().ChkStart);
    WriteConfig(keys);
    CreateForms();

    if (GetParam().ClickCheckNow)
        MailBoxInfoForm->btnCheck->click();

    // In the StartUp case the error comes up while CreateForms is still at work; the forms must be
    // complete nevertheless.
    ASSERT_NE(MailBoxInfoForm, nullptr);
    EXPECT_EQ(FErrors, std::vector<std::string>{"-ERR not now"});
    EXPECT_EQ(server.connectionCount(), 1U) << "account 2 was checked after account 1's error";
    // The counts were written before QUIT failed; the account is free again.
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "3");
    EXPECT_EQ(Cell(1, TStatusTable::TotalSize), "4520");
    EXPECT_EQ(Cell(2, TStatusTable::LastLogin), "-");
    EXPECT_FALSE(MainForm->FChecking[1]);
    EXPECT_FALSE(MainForm->tiMain->Animated());
}

INSTANTIATE_TEST_SUITE_P(Rounds, TFailedQuitTest,
                         ::testing::Values(TFailedQuitCase{"CheckNow", 0, true}, TFailedQuitCase{"StartUp", 1, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TCheckCycleTest, AFailedQuitOnATimerTickIsReportedAndTheTimerGoesOn)
{
    ScriptedPop3Server server(ServerScript::mailbox({.quit = "-ERR not now"}));
    WriteConfig(Account(1, server.port(), "alice", true));
    CreateForms();
    TTimer* timer = MainForm->Timer(1);

    // Short, so that a real tick starts the check soon; no handler is called by hand here.
    timer->SetInterval(20);
    const bool reported = PumpUntil([&] { return !FErrors.empty(); }, 10s);
    // Read before the timer is switched off, which would hide the answer. Switching off comes
    // before the ASSERT, so that no tick follows when it fails.
    const bool stillRunning = timer->IsRunning();
    timer->SetEnabled(false);

    ASSERT_TRUE(reported);
    EXPECT_EQ(FErrors.front(), "-ERR not now");
    EXPECT_TRUE(stillRunning);
}

} // namespace
