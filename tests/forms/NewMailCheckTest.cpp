// What a check finds new, against a real Dovecot and against a scripted server whose transcript shows every command.
#include "NewMailReading.h"

#include "../net/EventPump.h"
#include "DovecotFixture.h"
#include "DovecotSuite.h"
#include "MsErrors.h"
#include "RequireDovecot.h"
#include "ScriptedPop3Server.h"
#include "TMailNotifier.h"
#include "TempDir.h"
#include "TmsPOPClient.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace std::chrono_literals;
using testsupport::DovecotFixture;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;
using Lines = std::vector<std::string>;

namespace {

// One check as the check cycle runs it, with the store in a folder of the test. Without a session bus in the test's
// environment the notification goes nowhere; what was announced shows in the signal.
class Checker {
public:
    // The folder is what carries over between checkers: a second Checker on the same folder
    // behaves like the program after a restart.
    explicit Checker(const std::string& folder) : FNotifier(nullptr, QString::fromStdString(folder)) {}

    // The count announced, 0 for none.
    int Check(TmsPOPClient& client)
    {
        // Filled by the lambda below, which holds it by reference. A (1, 2) entry would mean two
        // new messages for account 1.
        std::vector<std::pair<int, int>> announced;
        const QMetaObject::Connection connection =
            QObject::connect(&FNotifier, &TMailNotifier::Announced,
                             [&](int account, int count) { announced.emplace_back(account, count); });
        // Declared after the vector, so it runs first on every way out. Otherwise the notifier,
        // which outlives this call, would keep a connection to a vector that is gone.
        const auto disconnect = qScopeGuard([&] { QObject::disconnect(connection); });
        client.OpenMailbox();
        // The result tells whether the session can still be used. After a failed listing it is
        // false, and CloseMailbox is skipped because there is no session left to end with QUIT.
        const bool stands = ReadNewMail(FNotifier, 1, client);
        FNotifier.Announce(1, QStringLiteral("Home"));
        if (stands)
            client.CloseMailbox();
        // One check gives at most one signal with the total, not one signal for each message.
        EXPECT_LE(announced.size(), 1u);
        if (announced.empty())
            return 0;
        EXPECT_EQ(announced[0].first, 1);
        return announced[0].second;
    }
    std::vector<TMailHeader> Headers() const { return FNotifier.Headers(1); }
    QString ReadFailure() const { return FNotifier.ReadFailure(1); }

private:
    TMailNotifier FNotifier;
};

// Builds a stored message with plain LF line ends. The empty line after Date ends the headers; the
// fixed date lets a test compare the parsed time exactly.
std::string Message(const std::string& from, const std::string& subject)
{
    return "From: " + from + "\nTo: dora@example.org\nSubject: " + subject +
           "\nDate: Tue, 22 Dec 2026 09:15:00 +0100\n\nThe body, which no check reads.\n";
}

class NewMailDovecotTest : public testsupport::TDovecotSuite<> {
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite, as starting a server is slow. The mailbox begins with two
        // messages, which the first check of a fresh store takes as already seen.
        StartServer([] {
            return DovecotFixture::Options{
                .users = {{"dora", "secret", {Message("a@example.org", "one"), Message("b@example.org", "two")}}}};
        });
    }

    void SetUp() override
    {
        TDovecotSuite::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before FServer is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        client.SetHost(DovecotFixture::host());
        client.SetPort(static_cast<std::int16_t>(FServer->port()));
        client.SetUserName("dora");
        client.SetPassword("secret");
        client.SetTimeOut(10);
    }

    // GoogleTest makes a new fixture object for each test, so each test starts with a store that
    // has recorded nothing.
    testsupport::TempDir state{"corvanta-state-"};
    TmsPOPClient client;
};

TEST_F(NewMailDovecotTest, ADeliveredMessageIsAnnouncedOnceWithItsSenderAndSubject)
{
    Checker first(state.path().string());
    EXPECT_EQ(first.Check(client), 0) << "the first check only records";
    EXPECT_EQ(first.Check(client), 0);

    // The sender's name is quoted because it contains a comma, and the subject is an encoded word,
    // so the expectations below cover unquoting and decoding as well as the count.
    FServer->deliver("dora", Message("\"Beispiel, Anna\" <anna@example.org>", "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?="));
    EXPECT_EQ(first.Check(client), 1);
    ASSERT_EQ(first.Headers().size(), 1u);
    EXPECT_EQ(first.Headers()[0].From.toStdString(), "Beispiel, Anna");
    EXPECT_EQ(first.Headers()[0].Subject.toStdString(), "Grüße aus Köln");
    // The header says 09:15 at +0100, which is 08:15 UTC.
    EXPECT_EQ(first.Headers()[0].Date, QDateTime(QDate(2026, 12, 22), QTime(8, 15), Qt::UTC));
    // Gives the inode of this account's store file, or 0 when there is none. A file that is
    // written anew and moved into place gets another inode, so an equal number means it was not
    // replaced.
    const auto inode = [&] {
        struct stat info {};
        const TSeenStore store(QString::fromStdString(state.path().string()));
        const QString file =
            store.FileName({client.Host(), static_cast<std::uint16_t>(client.Port()), client.UserName()});
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : 0;
    };
    const ino_t written = inode();
    ASSERT_NE(written, 0u);
    // This check also has to leave the store file alone, so the inode is taken before it and
    // compared after it.
    EXPECT_EQ(first.Check(client), 0) << "announced once";
    EXPECT_EQ(inode(), written) << "a check that saw nothing new writes nothing";

    Checker restarted(state.path().string());
    EXPECT_EQ(restarted.Check(client), 0) << "a restart does not announce it again";

    // Another program deletes one message and one arrives: the count stays, the new one is still news.
    FServer->removeOldest("dora");
    // The mailbox held three messages; one goes and one comes, so it holds three again. A
    // comparison of counts alone would find nothing here, while the unique ids show the new one.
    FServer->deliver("dora", Message("carl@example.org", "three"));
    // Still the count of the last check, taken before the exchange. With the same expectation
    // after the next check it proves that the count did not move.
    ASSERT_EQ(client.MessageCount(), 3);
    EXPECT_EQ(restarted.Check(client), 1);
    EXPECT_EQ(client.MessageCount(), 3);
    ASSERT_EQ(restarted.Headers().size(), 1u);
    EXPECT_EQ(restarted.Headers()[0].From.toStdString(), "carl@example.org");
    EXPECT_EQ(restarted.Headers()[0].Subject.toStdString(), "three");
}

TEST_F(NewMailDovecotTest, AnotherUserOfTheSameServerStartsAfresh)
{
    Checker checker(state.path().string());
    EXPECT_EQ(checker.Check(client), 0);
    FServer->deliver("dora", Message("d@example.org", "four"));
    EXPECT_EQ(checker.Check(client), 1);
    // The same mailbox under another login (Dovecot lowers the case of user names) is another account: its first
    // check announces nothing.
    FServer->deliver("dora", Message("e@example.org", "five"));
    // The store entry is chosen by host, port and user name as typed, so the changed case leads to
    // a separate entry even though the server opens the same mailbox.
    client.SetUserName("Dora");
    EXPECT_EQ(checker.Check(client), 0);
    client.SetUserName("dora");
    // The entry for dora was last written after message four. Message five came later and was seen
    // only under the other login, so it counts as one new message here.
    EXPECT_EQ(checker.Check(client), 1) << "the first account's entry is still there";
}

// Scripted checks: the second finds new mail, with what the client sent on each connection.
struct ScriptedCase {
    const char* name;
    // The reply to STAT on the second connection; the first one reports two messages in each of
    // these cases.
    std::string stat2;
    std::string uidl1; // sent raw after UIDL on the first connection; empty: refused
    std::string uidl2;
    // In the order in which the client has to send them, newest message first.
    std::vector<std::pair<std::string, std::string>> tops; // expected TOP command and its raw reply
    // Can be larger than the number of TOP commands, because the count does not depend on the
    // headers that were read.
    int announced;
    std::vector<const char*> subjects;
};

void PrintTo(const ScriptedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Scripts one whole session from greeting to QUIT, with one step for each expected TOP. A client
// that sent more or fewer commands would fall out of step with it.
ServerScript Connection(const std::string& stat, const std::string& uidl,
                        const std::vector<std::pair<std::string, std::string>>& tops)
{
    ServerScript script;
    // The two plain +OK replies answer USER and PASS. The last expect() takes UIDL without
    // answering, so that the next line can send a reply of several lines, or a refusal, as raw
    // bytes.
    script.greet("+OK ready").reply("+OK").reply("+OK").reply(stat).expect();
    script.sendRaw(uidl.empty() ? "-ERR no UIDL\r\n" : uidl);
    for (const auto& top : tops)
        script.expect().sendRaw(top.second);
    script.reply("+OK bye");
    return script;
}

// A complete reply to TOP n 0: the status line, the headers, the empty line after them and the
// final dot. It goes out raw, so each line end has to be written here.
std::string Head(const std::string& subject)
{
    return "+OK\r\nFrom: x@example.org\r\nSubject: " + subject + "\r\n\r\n.\r\n";
}

// The scripts' login on the scripted server.
void ConfigureForScript(TmsPOPClient& client, const ScriptedPop3Server& server)
{
    client.SetHost(ScriptedPop3Server::host());
    client.SetPort(static_cast<std::int16_t>(server.port()));
    client.SetUserName("alice");
    client.SetPassword("secret");
    client.SetTimeOut(5);
}

class ScriptedNewMailTest : public ::testing::TestWithParam<ScriptedCase> {};

TEST_P(ScriptedNewMailTest, AsksTopForTheNewestNewMessagesAndNothingElse)
{
    const ScriptedCase& c = GetParam();
    // The first connection has no TOP steps, because a first check only records what is there.
    ScriptedPop3Server server({Connection("+OK 2 20", c.uidl1, {}), Connection(c.stat2, c.uidl2, c.tops)}, {});
    testsupport::TempDir state("corvanta-state-");
    TmsPOPClient client;
    ConfigureForScript(client, server);
    Checker checker(state.path().string());
    EXPECT_EQ(checker.Check(client), 0);
    EXPECT_EQ(checker.Check(client), c.announced);
    std::vector<std::string> subjects;
    for (const TMailHeader& header : checker.Headers())
        subjects.push_back(header.Subject.toStdString());
    // Compares the order too: headers are kept from the newest message to the oldest.
    EXPECT_EQ(subjects, std::vector<std::string>(c.subjects.begin(), c.subjects.end()));

    // The second session is the last one, so once it is closed both transcripts are complete.
    ASSERT_TRUE(server.waitForClientClose(1, 5s));
    EXPECT_EQ(server.transcript(0), (Lines{"CAPA", "USER alice", "PASS secret", "STAT", "UIDL", "QUIT"}));
    Lines second{"CAPA", "USER alice", "PASS secret", "STAT", "UIDL"};
    for (const auto& top : c.tops)
        second.push_back(top.first);
    second.push_back("QUIT");
    EXPECT_EQ(server.transcript(1), second) << "headers only: no RETR, no body";
}

const std::string TwoListed = "+OK\r\n1 a\r\n2 b\r\n.\r\n";

// In SevenArrivedFiveAsked nine are listed and a and b are known, so seven are announced, but TOP
// goes only to 9 down to 5. In DeletedAndArrived the count stays at 2, yet c is new. A refused TOP
// 4 is not followed by TOP 3, and the count of two still stands. Without UIDL the last count
// decides: 4 now against 2 before makes messages 4 and 3 new.
INSTANTIATE_TEST_SUITE_P(
    Checks, ScriptedNewMailTest,
    ::testing::Values(ScriptedCase{"OneArrived",
                                   "+OK 3 30",
                                   TwoListed,
                                   "+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n",
                                   {{"TOP 3 0", Head("three")}},
                                   1,
                                   {"three"}},
                      ScriptedCase{"NothingNewNoTop", "+OK 2 20", TwoListed, TwoListed, {}, 0, {}},
                      ScriptedCase{"DeletedAndArrived",
                                   "+OK 2 20",
                                   TwoListed,
                                   "+OK\r\n1 b\r\n2 c\r\n.\r\n",
                                   {{"TOP 2 0", Head("new")}},
                                   1,
                                   {"new"}},
                      ScriptedCase{"SevenArrivedFiveAsked",
                                   "+OK 9 90",
                                   TwoListed,
                                   "+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n6 f\r\n7 g\r\n8 h\r\n9 i\r\n.\r\n",
                                   {{"TOP 9 0", Head("9")},
                                    {"TOP 8 0", Head("8")},
                                    {"TOP 7 0", Head("7")},
                                    {"TOP 6 0", Head("6")},
                                    {"TOP 5 0", Head("5")}},
                                   7,
                                   {"9", "8", "7", "6", "5"}},
                      ScriptedCase{"TopRefusedStillAnnouncesTheCount",
                                   "+OK 4 40",
                                   TwoListed,
                                   "+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n.\r\n",
                                   {{"TOP 4 0", "-ERR no TOP\r\n"}},
                                   2,
                                   {}},
                      ScriptedCase{"WithoutUidlAboveTheLastCount",
                                   "+OK 4 40",
                                   "",
                                   "",
                                   {{"TOP 4 0", Head("4")}, {"TOP 3 0", Head("3")}},
                                   2,
                                   {"4", "3"}}),
    [](const ::testing::TestParamInfo<ScriptedCase>& info) { return std::string(info.param.name); });

TEST(ScriptedNewMail, AFailedListingEndsTheSessionRecordsNothingAndSaysWhy)
{
    ServerScript broken;
    // The listing breaks off after its first entry, without the final dot, and the connection
    // closes. The client must not take the part it received for the whole list.
    broken.greet("+OK ready").reply("+OK").reply("+OK").reply("+OK 2 20").expect().sendRaw("+OK\r\n1 a\r\n").close();
    // The three connections serve the three checks in turn: a is recorded, the second listing
    // fails, and the third lists a and b. Since the failure recorded nothing, b is compared with
    // the first check's list and found new.
    ScriptedPop3Server server({Connection("+OK 1 10", "+OK\r\n1 a\r\n.\r\n", {}), broken,
                               Connection("+OK 2 20", TwoListed, {{"TOP 2 0", Head("b")}})},
                              {});
    testsupport::TempDir state("corvanta-state-");
    TmsPOPClient client;
    ConfigureForScript(client, server);
    Checker checker(state.path().string());
    EXPECT_EQ(checker.Check(client), 0);
    EXPECT_EQ(checker.Check(client), 0);
    EXPECT_EQ(checker.ReadFailure(), "The server closed the connection");
    EXPECT_EQ(checker.Check(client), 1) << "the message the failed check saw is still news";
    // A listing that succeeds clears the reason left by the failed one.
    EXPECT_EQ(checker.ReadFailure(), "");
}

} // namespace
