// What a check reads after STAT never takes back what STAT said: a listing or a header that fails is told apart, in
// the tooltip and the notification, and the counts, "New Messages" and the sound stand. One message whose header
// is beyond every limit is announced and counts as seen, so the next check goes on as usual.
#include "MainFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TMailNotifier.h"
#include "TRxTrayIcon.h"
#include "TTrayState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;
using Lines = std::vector<std::string>;

namespace {

// Greeting, USER, PASS and STAT +OK 5 500 answered; UIDL gets `listing` (raw bytes), then what `rest` adds.
ServerScript AfterStatus(const std::string& listing)
{
    ServerScript script;
    script.greet("+OK ready").reply("+OK").reply("+OK").reply("+OK 5 500").expect().sendRaw(listing);
    return script;
}

std::string Listing(int count)
{
    std::string text = "+OK\r\n";
    for (int n = 1; n <= count; ++n)
        text += std::to_string(n) + " id" + std::to_string(n) + "\r\n";
    return text;
}

struct TListingFailure {
    const char* What;
    ServerScript Script;
    std::string Failure; // the tooltip's second line after "Home: new mail not read: "
    Lines Transcript;
};

void PrintTo(const TListingFailure& c, std::ostream* os)
{
    *os << c.What;
}

class ListingFailureTest : public TMainFormFixture, public ::testing::WithParamInterface<TListingFailure> {};

TEST_P(ListingFailureTest, KeepsTheCountsTheNewMessagesAndTheSound)
{
    const TListingFailure& c = GetParam();
    ScriptedPop3Server server(c.Script);
    TKeys keys = Account(1, server.port(), "alice", true, "/sounds/mail.wav");
    keys["Alias01"] = "Home";
    keys["TimeOut"] = "1";
    WriteConfig(keys);
    CreateForms();

    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow)) << "the check succeeded";
    EXPECT_EQ(Cell(1, TStatusTable::NewMessages), "5");
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "5");
    EXPECT_EQ(Cell(1, TStatusTable::TotalSize), "500");
    EXPECT_EQ(FSounds, Lines{"/sounds/mail.wav"});
    EXPECT_FALSE(MainForm->tsMain->Accounts().AnyFailed()) << "no error mark";
    EXPECT_EQ(MainForm->tiMain->HintLines().join(QLatin1Char('|')).toStdString(),
              "Home: 0 new, 5 in all|Home: new mail not read: " + c.Failure);
    EXPECT_FALSE(MainForm->FChecking[1]);
    EXPECT_TRUE(FErrors.empty());
    // The session ended at the failure: QUIT while the connection stood, the socket closed either way.
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), c.Transcript);
}

const Lines Listed{"CAPA", "USER alice", "PASS secret", "STAT", "UIDL"};
const Lines ListedAndQuit{"CAPA", "USER alice", "PASS secret", "STAT", "UIDL", "QUIT"};

INSTANTIATE_TEST_SUITE_P(
    Failures, ListingFailureTest,
    ::testing::Values(TListingFailure{"stalls", AfterStatus("+OK\r\n1 id1\r\n").stall(), "Operation timed out", Listed},
                      TListingFailure{"closes", AfterStatus("+OK\r\n1 id1\r\n").close(),
                                      "The server closed the connection", Listed},
                      TListingFailure{"overruns", AfterStatus(Listing(5 + 1001) + ".\r\n"),
                                      "The server's UIDL listing does not end", ListedAndQuit}),
    [](const ::testing::TestParamInfo<TListingFailure>& info) { return std::string(info.param.What); });

class HeaderLimitTest : public TMainFormFixture {
protected:
    void Check()
    {
        MainForm->t01Timer(nullptr);
        ASSERT_FALSE(MainForm->FChecking[1]);
    }
};

std::string Header(const std::string& from)
{
    return "+OK\r\nFrom: " + from + "\r\nSubject: hi\r\n\r\n.";
}

TEST_F(HeaderLimitTest, AMessageWithAHeaderBeyondTheLimitsIsAnnouncedAndSeen)
{
    std::string huge = "+OK\r\nFrom: big@example.org\r\n";
    for (int n = 0; n < 40000; ++n)
        huge += "X-Filler: " + std::to_string(n) + "\r\n";
    huge += "Subject: " + std::string(100 * 1024, 's') + "\r\n\r\nbody\r\n.";
    ScriptedPop3Server server(
        {ServerScript::mailbox({.stat = "+OK 1 10", .uidl = "+OK\r\n1 a\r\n."}),
         ServerScript::mailbox({.stat = "+OK 2 20", .uidl = "+OK\r\n1 a\r\n2 b\r\n.", .top = huge}),
         ServerScript::mailbox(
             {.stat = "+OK 3 30", .uidl = "+OK\r\n1 a\r\n2 b\r\n3 c\r\n.", .top = Header("next@example.org")})},
        {});
    WriteConfig(Account(1, server.port(), "alice", true));
    CreateForms();
    TTrayAccounts& accounts = MainForm->tsMain->Accounts();

    Check();
    Check();
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow));
    EXPECT_EQ(accounts.Announced(1), 1);
    const std::vector<TMailHeader> headers = TMailNotifier::Of(*MainForm).Headers(1);
    ASSERT_EQ(headers.size(), 1U);
    EXPECT_EQ(headers[0].From, "big@example.org") << "what fits of the header is read";
    EXPECT_EQ(TMailNotifier::Of(*MainForm).ReadFailure(1), "");

    // The next check lists the big message as seen: only the new one is announced, and only its header is read.
    Check();
    EXPECT_EQ(accounts.Announced(1), 2);
    ASSERT_TRUE(server.waitForClientClose(2, 5s));
    EXPECT_EQ(server.transcript(2), (Lines{"CAPA", "USER alice", "PASS secret", "STAT", "UIDL", "TOP 3 0", "QUIT"}));
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(HeaderLimitTest, AHeaderThatFailsStillLeavesItsMessageAnnouncedAndSeen)
{
    ServerScript failing;
    failing.greet("+OK").reply("+OK").reply("+OK").reply("+OK 2 20").answer("UIDL", "+OK\r\n1 a\r\n2 b\r\n.");
    failing.expect().sendRaw("+OK\r\nFrom: half@example.org\r\n").close();
    ScriptedPop3Server server({ServerScript::mailbox({.stat = "+OK 1 10", .uidl = "+OK\r\n1 a\r\n."}), failing,
                               ServerScript::mailbox({.stat = "+OK 2 20", .uidl = "+OK\r\n1 a\r\n2 b\r\n."})},
                              {});
    TKeys keys = Account(1, server.port(), "alice", true);
    keys["Alias01"] = "Home";
    WriteConfig(keys);
    CreateForms();
    TTrayAccounts& accounts = MainForm->tsMain->Accounts();

    Check();
    Check();
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow));
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2");
    EXPECT_EQ(accounts.Announced(1), 1) << "announced with no sender and no subject";
    EXPECT_TRUE(TMailNotifier::Of(*MainForm).Headers(1).empty());
    EXPECT_EQ(MainForm->tiMain->HintLines(),
              (QStringList{"Home: 1 new, 2 in all", "Home: new mail not read: The server closed the connection"}));

    // Seen: the next check announces nothing, reads no header, and the note is gone.
    Check();
    EXPECT_EQ(accounts.Announced(1), 1);
    EXPECT_EQ(MainForm->tiMain->HintLines(), QStringList{"Home: 1 new, 2 in all"});
    ASSERT_TRUE(server.waitForClientClose(2, 5s));
    EXPECT_EQ(server.transcript(2), (Lines{"CAPA", "USER alice", "PASS secret", "STAT", "UIDL", "QUIT"}));
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(HeaderLimitTest, AFailedListingLeavesTheSeenSetAsItWas)
{
    ScriptedPop3Server server(
        {ServerScript::mailbox({.stat = "+OK 1 10", .uidl = "+OK\r\n1 a\r\n."}), AfterStatus("+OK\r\n1 a\r\n").close(),
         ServerScript::mailbox(
             {.stat = "+OK 2 20", .uidl = "+OK\r\n1 a\r\n2 b\r\n.", .top = Header("new@example.org")})},
        {});
    WriteConfig(Account(1, server.port(), "alice", true));
    CreateForms();

    Check();
    Check();
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "5");
    EXPECT_EQ(MainForm->tsMain->Accounts().Announced(1), 0);
    // What the first check saw still counts: the message that came meanwhile is new.
    Check();
    EXPECT_EQ(MainForm->tsMain->Accounts().Announced(1), 1);
    EXPECT_EQ(TMailNotifier::Of(*MainForm).ReadFailure(1), "");
    EXPECT_TRUE(FErrors.empty());
}

} // namespace
