// A close while a check waits (E&xit, SIGTERM, the end of the session) ends that check at once and quietly, and
// the program with it: no check waits for its time-out, nothing more is sent, ChkStart is saved.
#include "MainFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TRxTrayIcon.h"
#include "TTerminationSignals.h"
#include "TTimer.h"

#include <QElapsedTimer>
#include <QEvent>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

struct TCloseCase {
    const char* Name;
    std::function<void()> Close;
};

class TCloseDuringACheckTest : public TMainFormFixture, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(TCloseDuringACheckTest, EndsTheWaitingCheckAtOnceAndQuietly)
{
    ScriptedPop3Server server(ServerScript().stall());
    TKeys keys = Account(1, server.port(), "alice", true);
    keys.merge(Account(2, server.port(), "bob", true));
    keys["TimeOut"] = "30";
    WriteConfig(keys);
    CreateForms();
    TTerminationSignals termination([] { MainForm->Terminate(); });
    const QDateTime start = FNow;

    QElapsedTimer sinceTheClose;
    Later(200ms, [&] {
        ASSERT_TRUE(MainForm->FChecking[1]);
        // Queued behind the waiting check; the close drops it.
        MainForm->t02Timer(nullptr);
        MainForm->FChkStart = 1;
        sinceTheClose.start();
        GetParam().Close();
    });
    MainForm->t01Timer(nullptr);

    ASSERT_TRUE(sinceTheClose.isValid());
    EXPECT_LT(sinceTheClose.elapsed(), 1000);
    EXPECT_TRUE(MainForm->Closed());
    EXPECT_FALSE(MainForm->tiMain->Active());
    EXPECT_FALSE(MainForm->FChecking[1]);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(start)) << "the check ended without an error";
    EXPECT_EQ(Cell(2, TStatusTable::LastLogin), "-");
    EXPECT_TRUE(FErrors.empty());
    EXPECT_NE(ReadFile().value_or("").find("ChkStart=1"), std::string::npos);
    ASSERT_TRUE(server.waitForClientClose(0, 2s));
    EXPECT_TRUE(server.transcript(0).empty()) << "nothing is sent after the close";
    EXPECT_EQ(server.connectionCount(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Closes, TCloseDuringACheckTest,
                         ::testing::Values(TCloseCase{"Exit", [] { MainForm->Exit2Click(nullptr); }},
                                           TCloseCase{"Sigterm", [] { std::raise(SIGTERM); }},
                                           TCloseCase{"SessionEnd",
                                                      [] {
                                                          QEvent quit(QEvent::Quit);
                                                          QCoreApplication::sendEvent(QCoreApplication::instance(),
                                                                                      &quit);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The close asked for while the start-up check still waits must not be lost just because the application's message
// loop has not started yet.
TEST_F(TMainFormFixture, ATerminationDuringTheStartUpCheckEndsTheRoundAndKeepsTheLoopFromStarting)
{
    ScriptedPop3Server server(ServerScript().stall());
    TKeys keys = Account(1, server.port(), "alice", true);
    keys.merge(Account(2, server.port(), "bob", true));
    keys["ChkStart"] = "1";
    keys["TimeOut"] = "30";
    WriteConfig(keys);

    bool terminatedInsideTheCheck = false;
    QElapsedTimer sinceTheClose;
    QTimer::singleShot(200ms, [&] {
        terminatedInsideTheCheck = MainForm != nullptr && MainForm->FChecking[1];
        sinceTheClose.start();
        MainForm->Terminate();
    });
    CreateForms();

    EXPECT_TRUE(terminatedInsideTheCheck);
    EXPECT_LT(sinceTheClose.elapsed(), 1000);
    EXPECT_TRUE(MainForm->Closed());
    EXPECT_FALSE(MainForm->tiMain->Active());
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow));
    // Once closed, nothing starts a check any more: not the rest of the round, not a timer.
    EXPECT_EQ(Cell(2, TStatusTable::LastLogin), "-");
    EXPECT_EQ(server.connectionCount(), 1U);
    for (int n = 1; n <= AccountCount; ++n)
        EXPECT_FALSE(MainForm->Timer(n)->Enabled()) << n;
    EXPECT_TRUE(FErrors.empty());
}

} // namespace
