// A close asked for while the start-up check still waits (SIGTERM, the end of the session) must not be lost just
// because the application's message loop has not started yet.
#include "MainFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TRxTrayIcon.h"
#include "TTimer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

TEST_F(TMainFormFixture, ATerminationDuringTheStartUpCheckEndsTheRoundAndKeepsTheLoopFromStarting)
{
    ScriptedPop3Server server(ServerScript().stall());
    TKeys keys = Account(1, server.port(), "alice", true);
    keys.merge(Account(2, server.port(), "bob", true));
    keys["ChkStart"] = "1";
    keys["TimeOut"] = "1";
    WriteConfig(keys);

    bool terminatedInsideTheCheck = false;
    QTimer::singleShot(200ms, [&] {
        terminatedInsideTheCheck = MainForm != nullptr && MainForm->FChecking[1];
        MainForm->Terminate();
    });
    CreateForms();

    EXPECT_TRUE(terminatedInsideTheCheck);
    EXPECT_TRUE(MainForm->Closed());
    EXPECT_FALSE(MainForm->tiMain->Active());
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "Operation timed out");
    // Once closed, nothing starts a check any more: not the rest of the round, not a timer.
    EXPECT_EQ(Cell(2, TStatusTable::LastLogin), "-");
    EXPECT_EQ(server.connectionCount(), 1U);
    for (int n = 1; n <= AccountCount; ++n)
        EXPECT_FALSE(MainForm->Timer(n)->Enabled()) << n;
    EXPECT_TRUE(FErrors.empty());
}
