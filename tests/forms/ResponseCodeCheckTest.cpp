// What a server's response codes and LOGIN-DELAY do to an account's checks: only a refused user name or password
// backs the timed checks off; a busy mailbox or a passing server problem says so in the tooltip and the next tick
// tries again; timed checks keep the time the server asks for between logins, "Check now" checks at once, and a
// refusal that only says "not yet" is no failure.
#include "MainFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TRxTrayIcon.h"
#include "TTimer.h"
#include "TTrayState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

const std::vector<std::string> RespCodes{"USER", "RESP-CODES", "AUTH-RESP-CODE", "UIDL"};

// Account 1, "Home", active every minute against the server.
class CodeCheckFixture : public TMainFormFixture {
protected:
    void Start(const ScriptedPop3Server& server)
    {
        TKeys keys = Account(1, server.port(), "alice", true);
        keys["Alias01"] = "Home";
        WriteConfig(keys);
        CreateForms();
    }

    // Timer ticks a minute apart; per tick '1' when it reached the server, '0' when not.
    std::string Ticks(const ScriptedPop3Server& server, int count)
    {
        std::string reached;
        for (int n = 0; n < count; ++n) {
            FNow = FNow.addSecs(60);
            const std::size_t before = server.connectionCount();
            MainForm->Timer(1)->OnTimer()(MainForm->Timer(1));
            reached += server.connectionCount() > before ? '1' : '0';
        }
        return reached;
    }
};

struct TCodeCase {
    const char* What;
    std::vector<std::string> Capabilities;
    std::string Pass;    // the reply to PASS
    std::string Reached; // six ticks
    QString Tooltip;     // the account's line after the first tick
};

void PrintTo(const TCodeCase& c, std::ostream* os)
{
    *os << c.What;
}

class ResponseCodeTest : public CodeCheckFixture, public ::testing::WithParamInterface<TCodeCase> {};

TEST_P(ResponseCodeTest, OnlyARefusedLoginBacksOff)
{
    const TCodeCase& c = GetParam();
    ScriptedPop3Server server(ServerScript::mailbox({.pass = c.Pass, .capabilities = c.Capabilities}),
                              ScriptedPop3Server::Options{});
    Start(server);
    ASSERT_EQ(Ticks(server, 1), "1");
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), c.Pass) << "the cell keeps the reply as it came";
    EXPECT_TRUE(MainForm->tsMain->Accounts().AnyFailed());
    EXPECT_EQ(MainForm->tiMain->HintLines().value(0), c.Tooltip);
    EXPECT_EQ("1" + Ticks(server, 5), c.Reached);
    EXPECT_TRUE(FErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, ResponseCodeTest,
                         ::testing::Values(TCodeCase{"InUse", RespCodes, "-ERR [IN-USE] Mailbox in use", "111111",
                                                     "Home: mailbox in use by another program"},
                                           TCodeCase{"SysTemp", RespCodes, "-ERR [SYS/TEMP] Try again later", "111111",
                                                     "Home: temporary server problem"},
                                           TCodeCase{"Auth", RespCodes, "-ERR [AUTH] Authentication failed.", "110100",
                                                     "Home: Login refused: Authentication failed."},
                                           TCodeCase{"NoCode", RespCodes, "-ERR Login failure", "110100",
                                                     "Home: Login refused: Login failure"},
                                           // Without RESP-CODES in CAPA a bracket is only text: as before, a refusal.
                                           TCodeCase{"InUseFromAServerWithoutCapa",
                                                     {},
                                                     "-ERR [IN-USE] Mailbox in use",
                                                     "110100",
                                                     "Home: Login refused: Mailbox in use"}),
                         [](const ::testing::TestParamInfo<TCodeCase>& info) { return std::string(info.param.What); });

class LoginDelayCheckTest : public CodeCheckFixture {};

TEST_F(LoginDelayCheckTest, TimedChecksKeepTheDelayAndCheckNowChecksAtOnce)
{
    std::vector<std::string> capabilities = RespCodes;
    capabilities.push_back("LOGIN-DELAY 120");
    const ServerScript accepted = ServerScript::mailbox({.capabilities = capabilities});
    ScriptedPop3Server server(accepted, ScriptedPop3Server::Options{});
    Start(server);

    // A one-minute timer against a server that wants two minutes between logins: every other tick.
    EXPECT_EQ(Ticks(server, 7), "1010101");
    const std::string lastLogin = Cell(1, TStatusTable::LastLogin);
    EXPECT_EQ(lastLogin, Shown(FNow));

    // Half a minute later the user asks: the check goes out at once. The server refuses it as too soon, which is
    // no failure: the row and the tooltip stay as they were, and nothing backs off.
    FNow = FNow.addSecs(30);
    server.setScripts(
        {ServerScript::mailbox({.pass = "-ERR [LOGIN-DELAY] Attempt to log in within the minimum login delay interval",
                                .capabilities = capabilities})});
    const std::size_t before = server.connectionCount();
    MainForm->CheckMyMailboxNow1Click(MainForm);
    EXPECT_EQ(server.connectionCount(), before + 1);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), lastLogin);
    EXPECT_FALSE(MainForm->tsMain->Accounts().AnyFailed());
    EXPECT_EQ(MainForm->tiMain->HintLines(), QStringList{"Home: 0 new, 3 in all"});
    EXPECT_EQ(MainForm->BackOffText(1), "");

    // The next tick comes 90 s after the last login, still within the delay; the one after it checks.
    server.setScripts({accepted});
    EXPECT_EQ(Ticks(server, 2), "01");
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow));
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(LoginDelayCheckTest, ATooSoonRefusalLongAfterTheLastLoginIsAFailure)
{
    std::vector<std::string> capabilities = RespCodes;
    capabilities.push_back("LOGIN-DELAY 120");
    ScriptedPop3Server server(
        ServerScript::mailbox({.pass = "-ERR [LOGIN-DELAY] too soon", .capabilities = capabilities}),
        ScriptedPop3Server::Options{});
    Start(server);
    // Never logged in here: something else keeps logging in to this mailbox, which the user should hear of.
    EXPECT_EQ(Ticks(server, 3), "111");
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "-ERR [LOGIN-DELAY] too soon");
    EXPECT_EQ(MainForm->tiMain->HintLines().value(0), "Home: the server wants more time between logins");
    EXPECT_EQ(MainForm->BackOffText(1), "");
}

} // namespace
