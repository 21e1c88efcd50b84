// IMAP accounts in the check cycle and the Settings dialog: a real Dovecot IMAP server, counts in the status table,
// new mail announced once with sender and subject, nothing changed on the server, and the protocol's keys.
#include "SettingFormFixture.h"

#include "../net/EventPump.h"
#include "../net/WinsockEnvironment.h"

#include "DovecotFixture.h"
#include "DovecotSuite.h"
#include "RequireDovecot.h"
#include "ScriptedPop3Server.h"
#include "TImapAccounts.h"
#include "TImapIdler.h"
#include "TMailNotifier.h"
#include "TTrayState.h"
#include "TempDir.h"
#include "TmsIMAPClient.h"
#include "TmsPOPClient.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using testsupport::DovecotFixture;
using testsupport::MakeMessages;
namespace fs = std::filesystem;

namespace {

// Three encoded words in the forms a mail header may use: quoted-printable UTF-8, quoted-printable
// ISO-8859-1 and base64 UTF-8. The plain "aus" between two of them must keep its spaces, so the
// decoded subject reads "Grüße aus Köln".
const std::string EncodedMessage = "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.org>\n"
                                   "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus =?UTF-8?B?S8O2bG4=?=\n"
                                   "Date: Tue, 24 Dec 2024 18:00:00 +0100\n"
                                   "\n"
                                   "Frohe Weihnachten.\n";

// The seen store of this test alone.
class TStateFolder {
public:
    // The old value is saved before XDG_STATE_HOME is pointed into the temporary folder. The
    // variable belongs to the whole process, so an object of this class has to exist before the
    // forms are created.
    TStateFolder()
    {
        FBefore = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(FState.file("state")));
    }
    // The destructor body runs before the members are destroyed, so the variable has stopped
    // naming the folder by the time FState goes.
    ~TStateFolder() { qputenv("XDG_STATE_HOME", FBefore); }

private:
    testsupport::TempDir FState{"corvanta-imap-state-"};
    QByteArray FBefore;
};

// One Dovecot serves all tests of this class, and nothing here empties its mailboxes between them:
// mail delivered by one test is still there for the next. Only the seen store is new for each
// test. Two tests deliver to dave, and the one that expects an empty mailbox at first has to run
// before the other.
class TImapAccountTest : public testsupport::TDovecotSuite<TMainFormFixture> {
protected:
    static void SetUpTestSuite()
    {
        StartServer(
            [] {
                // bob and dave start without mail. bob gives the count test its zero case, and
                // dave is the mailbox that deliveries go to.
                return DovecotFixture::Options{.users = {{"bob", "secret", {}},
                                                         {"alice", "secret", MakeMessages(3, 1500)},
                                                         {"carol", "secret", MakeMessages(1000, 300)},
                                                         {"dave", "secret", {}},
                                                         {"erin", "secret", MakeMessages(2, 400)}},
                                               .imap = true};
            },
            true,
            [] {
                // Dovecot numbers a folder at its first opening, and two sessions that open a new folder at the same
                // moment (a check and the account's IDLE) may each be told another UIDVALIDITY. Each folder is
                // opened once here first, as an earlier client would have.
                WinsockScope winsock;
                // This list has to name the same users as the options above; a user left out would
                // meet its first opening during a test.
                for (const char* user : {"bob", "alice", "carol", "dave", "erin"}) {
                    TmsIMAPClient client;
                    client.SetHost("127.0.0.1");
                    client.SetPort(static_cast<std::int16_t>(FServer->imapPort()));
                    client.SetUserName(user);
                    client.SetPassword("secret");
                    client.SetTimeOut(10);
                    // The opening itself is the purpose, since it makes Dovecot fix the folder's
                    // UIDVALIDITY. Nothing is read from the mailbox.
                    client.OpenMailbox();
                    client.CloseMailbox();
                }
            });
    }

    void SetUp() override
    {
        TDovecotSuite::SetUp();
        // The base set-up may skip or fail the test, and a return from it does not end this
        // method, so both are asked for before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        FState = std::make_unique<TStateFolder>();
    }
    void TearDown() override
    {
        // The forms' tear-down comes first, so that anything still written then goes to this
        // test's folder and not to the user's own. After a skipped set-up FState is null and the
        // reset does nothing.
        TMainFormFixture::TearDown();
        FState.reset();
    }

    static TKeys ImapAccount(int n, const std::string& user)
    {
        // The keys are those of a POP3 account, but with the server's IMAP port; the Proto key
        // alone turns it into an IMAP account. For n = 1 that key is "Svr01Proto".
        TKeys keys = Account(n, FServer->imapPort(), user, true);
        keys["Svr" + AccountNN(n) + "Proto"] = "imap";
        return keys;
    }

    // The account's timer tick, as its timer would fire.
    static void Check(int account)
    {
        // Each account has its own timer handler, and only the first three are reachable here.
        // FAIL() leaves just this function, so a test that passes another number is marked as
        // failed but runs on.
        switch (account) {
        case 1:
            return MainForm->t01Timer(nullptr);
        case 2:
            return MainForm->t02Timer(nullptr);
        case 3:
            return MainForm->t03Timer(nullptr);
        default:
            FAIL() << "no account " << account;
        }
    }

    // Held by pointer because a plain member would live from before SetUp until after TearDown,
    // while the variable has to change and be restored at set points between the two.
    std::unique_ptr<TStateFolder> FState;
};

TEST_F(TImapAccountTest, TimedChecksFillTheCellsAsForPop3)
{
    TKeys keys;
    const char* const users[] = {"bob", "alice", "carol"};
    // Accounts count from 1 and the array from 0, so account 1 is bob, 2 is alice and 3 is carol.
    for (int n = 1; n <= 3; ++n)
        keys.merge(ImapAccount(n, users[n - 1]));
    WriteConfig(keys);
    CreateForms();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(users[n - 1]);
        ASSERT_TRUE(TImapAccounts::Of(*MainForm).IsImap(n));
        Check(n);
        // The expected numbers come from the server fixture and not from constants. The new count
        // has to equal the total, which for bob's empty mailbox means 0 in both cells.
        const DovecotFixture::Stat stat = FServer->expectedStat(users[n - 1]);
        EXPECT_EQ(Cell(n, TStatusTable::TotalMessages), std::to_string(stat.count));
        EXPECT_EQ(Cell(n, TStatusTable::TotalSize), std::to_string(stat.octets));
        EXPECT_EQ(Cell(n, TStatusTable::NewMessages), std::to_string(stat.count));
        // After a successful check the cell holds a date whose first slash is at index 2, behind a
        // two-digit field. A "-" or an error text has no slash there and fails.
        EXPECT_EQ(Cell(n, TStatusTable::LastLogin).find('/'), 2U) << Cell(n, TStatusTable::LastLogin);
    }
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TImapAccountTest, ADeliveredMessageIsAnnouncedOnceAndStaysUnseen)
{
    WriteConfig(ImapAccount(1, "dave"));
    CreateForms();
    std::vector<std::pair<int, int>> announced;
    // The connection is made before the first check, so an announcement wrongly made by that check
    // would be recorded too and break the comparison further down.
    QObject::connect(&TMailNotifier::Of(*MainForm), &TMailNotifier::Announced,
                     [&](int account, int count) { announced.emplace_back(account, count); });
    // The first check finds the empty mailbox and sets the point from which later mail counts as
    // new.
    Check(1);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "0");

    FServer->deliver("dave", EncodedMessage);
    Check(1);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "1");
    ASSERT_EQ(announced, (std::vector<std::pair<int, int>>{{1, 1}}));
    const std::vector<TMailHeader> headers = TMailNotifier::Of(*MainForm).Headers(1);
    ASSERT_EQ(headers.size(), 1U);
    EXPECT_EQ(headers[0].From, QStringLiteral(u"Jörg Müller"));
    EXPECT_EQ(headers[0].Subject, QStringLiteral(u"Grüße aus Köln"));

    Check(1);
    EXPECT_EQ(announced.size(), 1U) << "announced once";

    // A second session still finds the message unseen.
    TmsIMAPClient second;
    second.SetHost("127.0.0.1");
    second.SetPort(static_cast<std::int16_t>(FServer->imapPort()));
    second.SetUserName("dave");
    second.SetPassword("secret");
    second.SetTimeOut(5);
    // Fetching sender and subject must not set the \Seen flag. The mailbox was empty at the start,
    // so the one unseen message is the delivered one.
    second.OpenMailbox();
    EXPECT_EQ(second.Unseen(), 1);
    second.CloseMailbox();
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TImapAccountTest, ANewUidValidityAnnouncesNothingOld)
{
    WriteConfig(ImapAccount(1, "erin"));
    CreateForms();
    int announcements = 0;
    QObject::connect(&TMailNotifier::Of(*MainForm), &TMailNotifier::Announced, [&](int, int) { ++announcements; });
    // This check takes erin's two messages as already known; without it the next one would have no
    // old numbering to compare with.
    Check(1);
    // The server numbers the folder anew: every message gets a new UID, none of them is new to the user.
    for (const auto& entry : fs::directory_iterator(FServer->maildir("erin"))) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 tests for a prefix, so the index's companion files, such as its
        // log and cache, go as well. Dovecot keeps the UIDs and the UIDVALIDITY in these files and
        // builds them again at the next opening, while the messages stay.
        if (name.rfind("dovecot-uidlist", 0) == 0 || name.rfind("dovecot.index", 0) == 0)
            fs::remove(entry.path());
    }
    // The old messages now have unknown UIDs under a new UIDVALIDITY. The check has to take that
    // as a new starting point and not as two new messages.
    Check(1);
    EXPECT_EQ(announcements, 0);
    // A delivery after the renumbering shows that the new starting point was really stored: one
    // announcement, and one header instead of three.
    FServer->deliver("erin", "From: x@example.org\nSubject: after\n\nbody\n");
    Check(1);
    EXPECT_EQ(announcements, 1);
    ASSERT_EQ(TMailNotifier::Of(*MainForm).Headers(1).size(), 1U);
    EXPECT_EQ(TMailNotifier::Of(*MainForm).Headers(1)[0].Subject, "after");
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TImapAccountTest, ARefusedLoginShowsTheServersWordsAndKeepsTheCounts)
{
    TKeys keys = ImapAccount(1, "alice");
    // The configuration holds passwords in encoded form, so the wrong one is encoded too; the
    // server then refuses the login itself.
    keys["Svr01Pass"] = EncodePassword("wrong");
    WriteConfig(keys);
    CreateForms();
    Check(1);
    EXPECT_NE(Cell(1, TStatusTable::LastLogin).find("AUTHENTICATIONFAILED"), std::string::npos)
        << Cell(1, TStatusTable::LastLogin);
    // No check of this account has succeeded yet, so the count it keeps is the initial 0.
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "0");
}

TEST_F(TImapAccountTest, AnActiveAccountIdlesUntilTheProgramIsDisabledAndTheTooltipSaysPush)
{
    TKeys keys = ImapAccount(1, "alice");
    keys.merge(ImapAccount(2, "bob"));
    keys["Svr02Active"] = "0";
    WriteConfig(keys);
    CreateForms();
    TImapAccounts& imap = TImapAccounts::Of(*MainForm);
    // The idler makes progress only while events are processed, so the test pumps them for up to
    // five seconds. Account 2 is looked at afterwards, when it has had the same time to connect.
    ASSERT_TRUE(PumpUntil([&] { return imap.Idler(1)->Idling(); }, 5s)) << imap.Idler(1)->LastError();
    EXPECT_EQ(imap.Idler(2)->State(), TImapIdler::TState::Off) << "an inactive account does not idle";
    Check(1);
    const QStringList lines = MainForm->tsMain->Accounts().Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral(", push"))) << lines.front().toStdString();

    // Disabled from the tray menu: no connection; enabled again: idling again.
    MainForm->mnDisableClick(nullptr);
    // The same menu handler switches off and on again. The Off state is read without pumping
    // events, so disabling has to stop the idler before the click returns; only the reconnection
    // may take time.
    EXPECT_EQ(imap.Idler(1)->State(), TImapIdler::TState::Off);
    MainForm->mnDisableClick(nullptr);
    EXPECT_TRUE(PumpUntil([&] { return imap.Idler(1)->Idling(); }, 5s));
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TImapAccountTest, APushedDeliveryIsCheckedWithoutTheTimer)
{
    WriteConfig(ImapAccount(1, "dave"));
    CreateForms();
    TImapAccounts& imap = TImapAccounts::Of(*MainForm);
    Check(1);
    // The count is read and not assumed, because an earlier test may have left mail for dave: with
    // 1 before, the push has to lead to 2.
    const std::string before = Cell(1, TStatusTable::TotalMessages);
    // The delivery must wait until the connection idles; mail that came earlier would not be
    // reported as a change during IDLE.
    ASSERT_TRUE(PumpUntil([&] { return imap.Idler(1)->Idling(); }, 5s));
    FServer->deliver("dave", "From: p@example.org\nSubject: push\n\nbody\n");
    // No check is called here, so the cell can change only through what the event loop runs.
    EXPECT_TRUE(PumpUntil([&] { return Cell(1, TStatusTable::TotalMessages) != before; }, 5s));
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), std::to_string(std::stoi(before) + 1));
}

// An IMAP account on a scripted server, with a seen store of its own.
class TImapPolledTest : public TMainFormFixture {
protected:
    // This class needs no Dovecot, so its set-up has no skip to look out for; the folder is again
    // in place before a test creates the forms.
    void SetUp() override
    {
        TMainFormFixture::SetUp();
        FState = std::make_unique<TStateFolder>();
    }
    void TearDown() override
    {
        TMainFormFixture::TearDown();
        FState.reset();
    }
    std::unique_ptr<TStateFolder> FState;
};

TEST_F(TImapPolledTest, AServerWithoutIdleIsPolledAndTheTooltipSaysSo)
{
    // Every connection, the IDLE connection's and the check's, meets a server that does not offer IDLE.
    testsupport::ServerScript script;
    // The tags follow the client's numbering: A1 is the login, A2 the STATUS and A3 the logout. A
    // further command in between would shift them and the replies would no longer match. The
    // capabilities name neither IDLE nor STATUS=SIZE, which is why the account is polled and its
    // size cell stays "-".
    script.greet("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] ready")
        .reply("A1 OK [CAPABILITY IMAP4rev1] Logged in")
        .expect()
        .send("* STATUS INBOX (MESSAGES 2 UIDNEXT 3 UIDVALIDITY 9)")
        .send("A2 OK done")
        .expect()
        .send("* BYE bye")
        .send("A3 OK done");
    testsupport::ScriptedPop3Server server(script);
    TKeys keys = Account(1, server.port(), "alice", true);
    keys["Svr01Proto"] = "imap";
    WriteConfig(keys);
    CreateForms();
    TImapAccounts& imap = TImapAccounts::Of(*MainForm);
    // The IDLE connection has to give up first, so that the check below meets a settled state and
    // the tooltip can say "polled".
    ASSERT_TRUE(PumpUntil([&] { return imap.Idler(1)->State() == TImapIdler::TState::Unsupported; }, 5s));
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2");
    EXPECT_EQ(Cell(1, TStatusTable::TotalSize), "-") << "no STATUS=SIZE";
    const QStringList lines = MainForm->tsMain->Accounts().Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral(", polled"))) << lines.front().toStdString();
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TImapPolledTest, AStatusWithoutUidValidityIsNoNewNumberingAndTheDeliveryIsAnnounced)
{
    // A server without IDLE: the IDLE connection gives up, and each later connection is a check.
    const auto session = [](const std::string& status) {
        // Only the part common to both checks, up to the answer to STATUS. Each caller adds what
        // follows from tag A3 on, which is a logout the first time and the opening of the folder
        // the second time.
        testsupport::ServerScript script;
        script.greet("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] ready")
            .reply("A1 OK [CAPABILITY IMAP4rev1] Logged in")
            .expect()
            .send(status)
            .send("A2 OK done");
        return script;
    };
    testsupport::ServerScript first = session("* STATUS INBOX (MESSAGES 2 UIDNEXT 3 UIDVALIDITY 9)");
    first.expect().send("* BYE bye").send("A3 OK done");
    testsupport::ScriptedPop3Server server(first);
    TKeys keys = Account(1, server.port(), "alice", true);
    keys["Svr01Proto"] = "imap";
    WriteConfig(keys);
    CreateForms();
    std::vector<std::pair<int, int>> announced;
    QObject::connect(&TMailNotifier::Of(*MainForm), &TMailNotifier::Announced,
                     [&](int account, int count) { announced.emplace_back(account, count); });
    TImapAccounts& imap = TImapAccounts::Of(*MainForm);
    ASSERT_TRUE(PumpUntil([&] { return imap.Idler(1)->State() == TImapIdler::TState::Unsupported; }, 5s));
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2");
    EXPECT_TRUE(announced.empty()) << "the first check only records where the folder stands";

    // One message more, and a STATUS that names no UIDVALIDITY: the numbering is the last one's.
    testsupport::ServerScript second = session("* STATUS INBOX (MESSAGES 3 UIDNEXT 4)");
    // UIDNEXT went from 3 to 4, so the message with UID 3 is new and the client goes on: A3 opens
    // the folder read-only, A4 fetches the flags, A5 the header fields and A6 logs out. The
    // literal length {18} counts "Subject: three" with 14 bytes and two line ends of 2 bytes each,
    // and must be changed together with the subject.
    second.reply("A3 OK [READ-ONLY] Examine completed.")
        .expect()
        .send("* 3 FETCH (UID 3 FLAGS ())")
        .send("A4 OK Fetch completed.")
        .expect()
        .sendRaw("* 3 FETCH (UID 3 BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {18}\r\nSubject: three\r\n\r\n)\r\n")
        .send("A5 OK Fetch completed.")
        .expect()
        .send("* BYE bye")
        .send("A6 OK done");
    // The same server keeps its port, so the account needs no new configuration; the next
    // connection gets the new script.
    server.setScripts({second});
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "3");
    // Had the missing UIDVALIDITY been taken as a renumbering, the check would only have set a new
    // starting point and this list would be empty.
    ASSERT_EQ(announced, (std::vector<std::pair<int, int>>{{1, 1}}));
    ASSERT_EQ(TMailNotifier::Of(*MainForm).Headers(1).size(), 1U);
    EXPECT_EQ(TMailNotifier::Of(*MainForm).Headers(1)[0].Subject, "three");
    EXPECT_TRUE(FErrors.empty());
}

// The protocol choice and the folder on the Settings dialog.
class TImapSettingsTest : public TSettingFormFixture {
protected:
    void WriteStartConfig() override
    {
        // Account 1 has no Proto key and so shows the default. Account 2 spells the value in
        // capitals, which must be accepted although the program itself writes "imap".
        TKeys keys = Account(1, 110, "alice", false);
        TKeys imap = Account(2, 993, "bob", false);
        imap["Svr02Proto"] = "IMAP";
        imap["Svr02Folder"] = "Lists/Qt";
        imap["Svr02TLS"] = "1";
        keys.merge(imap);
        WriteConfig(keys);
    }
};

TEST_F(TImapSettingsTest, TheFileSaysWhichProtocolAndFolder)
{
    const TImapAccounts& imap = TImapAccounts::Of(*MainForm);
    EXPECT_FALSE(imap.IsImap(1)) << "no key: POP3";
    EXPECT_EQ(imap.Folder(1), "INBOX");
    EXPECT_TRUE(imap.IsImap(2));
    EXPECT_EQ(imap.Folder(2), "Lists/Qt");
    TSettingForm* form = Open();
    EXPECT_EQ(form->cbProtocol->currentText(), "POP3");
    EXPECT_FALSE(form->eFolder->isEnabled());
    // The items count from 0, so item 1 selects account 2.
    form->rgAccountItems[1]->click();
    EXPECT_EQ(form->cbProtocol->currentText(), "IMAP");
    EXPECT_EQ(form->eFolder->text(), "Lists/Qt");
    EXPECT_TRUE(form->eFolder->isEnabled());
    EXPECT_EQ(form->ePort->text(), "993");
}

TEST_F(TImapSettingsTest, ChangingTheProtocolMovesOnlyAUsualPort)
{
    // The protocol is the one changed to, 0 for POP3 and 1 for IMAP. The port is mapped by its own
    // number: 110 becomes 143 and 995 becomes 993, the latter with security 1 as well as 2. An
    // unusual port such as 2110 stays, and so does 143 when IMAP is chosen, as it is already an
    // IMAP port.
    const struct {
        const char* port;
        int security;
        int protocol;
        const char* expected;
    } cases[] = {
        {"110", 0, 1, "143"},   {"995", 1, 1, "993"}, {"143", 0, 0, "110"}, {"993", 1, 0, "995"},
        {"2110", 0, 1, "2110"}, {"143", 0, 1, "143"}, {"995", 2, 1, "993"},
    };
    TSettingForm* form = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " to protocol " + std::to_string(c.protocol));
        // Starting from the opposite protocol makes the later choice a real change. The port is
        // filled in after both boxes are set, so nothing they trigger can alter the starting
        // value.
        form->cbProtocol->setCurrentIndex(1 - c.protocol);
        form->cbSecurity->setCurrentIndex(c.security);
        form->ePort->setText(QString::fromLatin1(c.port));
        form->cbProtocol->setCurrentIndex(c.protocol);
        form->cbProtocolChange();
        EXPECT_EQ(form->ePort->text().toStdString(), c.expected);
        EXPECT_EQ(form->eFolder->isEnabled(), c.protocol == 1);
    }
    // The security choice follows the protocol's ports too.
    form->cbProtocol->setCurrentIndex(1);
    form->ePort->setText(QStringLiteral("143"));
    // With IMAP chosen, security 1 moves 143 to 993, and security 2 below moves it back to 143.
    form->cbSecurity->setCurrentIndex(1);
    form->cbSecurityChange();
    EXPECT_EQ(form->ePort->text(), "993");
    form->cbSecurity->setCurrentIndex(2);
    form->cbSecurityChange();
    EXPECT_EQ(form->ePort->text(), "143");
}

TEST_F(TImapSettingsTest, ApplyWritesTheProtocolAndFolder)
{
    TSettingForm* form = Open();
    form->ePsw->setText(QStringLiteral("secret"));
    form->cbProtocol->setCurrentIndex(1);
    form->cbProtocolChange();
    // The blanks around the name are trimmed on Apply, so both the account and the file get
    // "Archive".
    form->eFolder->setText(QStringLiteral("  Archive  "));
    form->btnApply->click();
    // Messages.front() is evaluated only if the assertion fails, and then the list is not empty.
    ASSERT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_TRUE(TImapAccounts::Of(*MainForm).IsImap(1));
    EXPECT_EQ(TImapAccounts::Of(*MainForm).Folder(1), "Archive");
    EXPECT_EQ(MainForm->Pop(1)->Port(), 143);
    const std::vector<std::string> lines = FileLines();
    for (const char* line : {"Svr01Proto=imap", "Svr01Folder=Archive", "Svr01Port=143"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

    // An empty folder is INBOX; POP3 again writes pop3.
    form->eFolder->clear();
    // Going back to POP3 also moves the port from 143 to 110, which the file has to show.
    form->cbProtocol->setCurrentIndex(0);
    form->cbProtocolChange();
    form->btnApply->click();
    const std::vector<std::string> again = FileLines();
    for (const char* line : {"Svr01Proto=pop3", "Svr01Folder=INBOX", "Svr01Port=110"})
        EXPECT_NE(std::find(again.begin(), again.end(), line), again.end()) << line;
}

TEST_F(TImapSettingsTest, AFolderWithALineBreakIsRefused)
{
    TSettingForm* form = Open();
    form->ePsw->setText(QStringLiteral("secret"));
    form->cbProtocol->setCurrentIndex(1);
    // A line break ends an IMAP command, so the rest of this name would reach the server as a
    // command of its own. It would also split the key's line in the configuration file.
    form->eFolder->setText(QStringLiteral("INBOX\nA9 DELETE INBOX"));
    form->btnApply->click();
    EXPECT_EQ(Messages, (std::vector<std::string>{"Line breaks are not allowed here !!"}));
    // The refusal comes before anything is taken over: the protocol chosen in the same dialog is
    // not applied either, and account 1 is still POP3.
    EXPECT_FALSE(TImapAccounts::Of(*MainForm).IsImap(1));
}

} // namespace
