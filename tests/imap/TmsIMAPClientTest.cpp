/*
 * Checks the mailbox client against scripted servers, where each byte from the server and its
 * timing are set by the test. OpenMailbox logs in and asks for the folder's STATUS, ReadNewHeaders
 * examines the folder and fetches from it, and CloseMailbox logs out. The tests compare the values
 * read and the server's transcript of the commands, whose tags count up from A1. Two tables of
 * cases cover the forms of login and the ways a server can fail. The remaining tests deal with
 * time and size limits, injected commands and the fetching of new headers.
 */
#include "TmsIMAPClient.h"

#include "ImapTestSupport.h"
#include "MsErrors.h"
#include "ScriptedPop3Server.h"

#include <QElapsedTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;
using Lines = std::vector<std::string>;

namespace {

const std::string PlainAlice = "A1 AUTHENTICATE PLAIN AGFsaWNlAHNlY3JldA=="; // "\0alice\0secret"

// GoogleTest builds a new fixture for each test, so each test starts with an unused client.
class IMAPClientTest : public ::testing::Test {
protected:
    ProbeIMAPClient client;
};

// The error an OpenMailbox raised, or none.
std::optional<std::string> OpenError(TmsIMAPClient& client)
{
    try {
        client.OpenMailbox();
    } catch (const Exception& error) {
        return error.Message();
    }
    return std::nullopt;
}

// The login answer names STATUS=SIZE, which the greeting did not, and so the STATUS command asks
// for SIZE. The values expected are those of the default ImapReplies.
TEST_F(IMAPClientTest, ChecksAFolderWithLoginStatusAndLogout)
{
    ScriptedPop3Server server(ImapMailbox());
    Configure(client, server.port());
    client.OpenMailbox();
    EXPECT_EQ(client.MessageCount(), 3);
    EXPECT_EQ(client.TotalSize(), 4520);
    EXPECT_EQ(client.UidNext(), 4U);
    EXPECT_EQ(client.UidValidity(), 17U);
    EXPECT_EQ(client.Unseen(), 2);
    EXPECT_TRUE(client.OffersIdle());
    client.CloseMailbox();
    EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
    // The transcript is complete only after the client has closed; read earlier, it might lack the
    // LOGOUT.
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0),
              (Lines{PlainAlice, "A2 STATUS \"INBOX\" (MESSAGES UIDNEXT UIDVALIDITY UNSEEN SIZE)", "A3 LOGOUT"}));
}

struct LoginCase {
    const char* name;
    std::string greeting;
    std::string user;
    std::string password;
    Lines continuations; // sent by the server after each command line but the last
    Lines expected;
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages instead
// of the bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoginTest : public IMAPClientTest, public ::testing::WithParamInterface<LoginCase> {};

// The login takes one line or several, depending on the case, and the whole exchange keeps the tag
// A1.
TEST_P(LoginTest, SendsTheLoginTheServerOffers)
{
    const LoginCase& c = GetParam();
    ServerScript script;
    script.greet(c.greeting);
    // Each turn waits for a line from the client before it answers with "+", so a client that did
    // not wait for the continuation would be out of step with the script.
    for (const std::string& continuation : c.continuations)
        script.expect().send(continuation);
    script.expect().send("A1 OK [CAPABILITY IMAP4rev1] Logged in");
    script.expect().send("* STATUS INBOX (MESSAGES 0 UIDNEXT 1 UIDVALIDITY 5)").send("A2 OK done");
    ScriptedPop3Server server(script);
    Configure(client, server.port());
    client.SetUserName(c.user);
    client.SetPassword(c.password);
    client.OpenMailbox();
    EXPECT_EQ(client.MessageCount(), 0);
    EXPECT_EQ(client.TotalSize(), -1) << "no STATUS=SIZE: the size is unknown";
    // The one extra command is the STATUS after the login. Waiting for it makes sure that the last
    // entry is STATUS and that removing it leaves just the login lines. The mailbox is still open,
    // so no LOGOUT follows.
    ASSERT_TRUE(server.waitForCommands(c.expected.size() + 1, 5s));
    Lines sent = server.transcript(0);
    sent.pop_back(); // STATUS
    EXPECT_EQ(sent, c.expected);
}

// With AUTH=PLAIN the client uses AUTHENTICATE, in one line if SASL-IR is offered and otherwise
// after a "+". Without it the client uses LOGIN, with quotes and backslashes escaped. Text beyond
// ASCII goes as a literal, whose size counts octets: "grüß" is 2 + 2 + 2 = 6, and "jörg" is 5.
// With two literals, the announcement of the password follows the user name on the same line.
INSTANTIATE_TEST_SUITE_P(Logins, LoginTest,
                         ::testing::Values(LoginCase{"PlainWithInitialResponse",
                                                     "* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] hi",
                                                     "alice",
                                                     "secret",
                                                     {},
                                                     {PlainAlice}},
                                           LoginCase{"PlainAfterContinuation",
                                                     "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi",
                                                     "alice",
                                                     "secret",
                                                     {"+ "},
                                                     {"A1 AUTHENTICATE PLAIN", "AGFsaWNlAHNlY3JldA=="}},
                                           LoginCase{"LoginQuoted",
                                                     "* OK [CAPABILITY IMAP4rev1] hi",
                                                     "al\"ice",
                                                     "se\\cret",
                                                     {},
                                                     {"A1 LOGIN \"al\\\"ice\" \"se\\\\cret\""}},
                                           LoginCase{"LoginWithLiteralFor8Bit",
                                                     "* OK [CAPABILITY IMAP4rev1] hi",
                                                     "alice",
                                                     "gr\xc3\xbc\xc3\x9f",
                                                     {"+ Ready for literal"},
                                                     {"A1 LOGIN \"alice\" {6}", "gr\xc3\xbc\xc3\x9f"}},
                                           LoginCase{"LoginWithTwoLiterals",
                                                     "* OK [CAPABILITY IMAP4rev1] hi",
                                                     "j\xc3\xb6rg",
                                                     "\xc3\xa9t\xc3\xa9",
                                                     {"+ go", "+ go"},
                                                     {"A1 LOGIN {5}", "j\xc3\xb6rg {5}", "\xc3\xa9t\xc3\xa9"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither the greeting nor the login answer lists capabilities, so the client asks twice. The
// second question is needed because the list may change with the login: here IDLE appears only
// afterwards. STATUS=SIZE is in neither list, and so the STATUS command leaves SIZE out.
TEST_F(IMAPClientTest, AsksForCapabilitiesWhenNoResponseNamesThem)
{
    ServerScript script;
    script.greet("* OK ready")
        .expect()
        .send("* CAPABILITY IMAP4rev2 AUTH=PLAIN SASL-IR")
        .send("A1 OK done")
        .reply("A2 OK Logged in")
        .expect()
        .send("* CAPABILITY IMAP4rev2 IDLE")
        .send("A3 OK done")
        .expect()
        .send("* STATUS \"INBOX\" (MESSAGES 2 UIDNEXT 9 UIDVALIDITY 5 UNSEEN 1)")
        .send("A4 OK done");
    ScriptedPop3Server server(script);
    Configure(client, server.port());
    client.OpenMailbox();
    EXPECT_EQ(client.MessageCount(), 2);
    EXPECT_TRUE(client.OffersIdle());
    EXPECT_EQ(server.transcript(0),
              (Lines{"A1 CAPABILITY", "A2 AUTHENTICATE PLAIN AGFsaWNlAHNlY3JldA==", "A3 CAPABILITY",
                     "A4 STATUS \"INBOX\" (MESSAGES UIDNEXT UIDVALIDITY UNSEEN)"}));
}

// The name goes out encoded, and the server's answer gives it back as a literal of 12 octets, the
// length of "Entw&APw-rfe". The client must read on past the line break to find the counts.
// sendRaw is given its line ends in the text itself.
TEST_F(IMAPClientTest, FolderNamesGoInModifiedUtf7)
{
    ImapReplies replies;
    replies.status = "* STATUS {12}";
    ServerScript script;
    script.greet(replies.greeting)
        .reply(replies.login)
        .expect()
        .sendRaw("* STATUS {12}\r\nEntw&APw-rfe (MESSAGES 1 UIDNEXT 2 UIDVALIDITY 3)\r\n")
        .send("A2 OK done");
    ScriptedPop3Server server(script);
    Configure(client, server.port());
    client.SetFolder("Entw\xc3\xbcrfe");
    client.OpenMailbox();
    EXPECT_EQ(client.MessageCount(), 1);
    EXPECT_EQ(server.transcript(0).at(1), "A2 STATUS \"Entw&APw-rfe\" (MESSAGES UIDNEXT UIDVALIDITY UNSEEN SIZE)");
}

// What a server can do wrong at each step, and what the user reads.
struct FailureCase {
    const char* name;
    ServerScript script;
    std::string error;
    // Set only where the server rejects the user's login, so that EmsLoginRefusedError is expected
    // and not a general error.
    bool loginRefused = false;
    TmsTlsMode mode = TmsTlsMode::None;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailureTest : public IMAPClientTest, public ::testing::WithParamInterface<FailureCase> {};

// Besides the message and its type, each case checks that the client gives up in time and closes
// its socket although OpenMailbox threw.
TEST_P(FailureTest, EndsWithAClearError)
{
    const FailureCase& c = GetParam();
    ScriptedPop3Server server(c.script);
    Configure(client, server.port(), 2);
    client.SetTlsMode(c.mode);
    QElapsedTimer clock;
    clock.start();
    bool refused = false;
    std::optional<std::string> error;
    // The refused login is an Exception too, so its handler has to come first or the flag would
    // never be set.
    try {
        client.OpenMailbox();
    } catch (const EmsLoginRefusedError& e) {
        refused = true;
        error = e.Message();
    } catch (const Exception& e) {
        error = e.Message();
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, c.error);
    EXPECT_EQ(refused, c.loginRefused);
    // The time-out is 2 seconds and the bound for a whole check is ten times that. Ending within 8
    // seconds shows that the time-out itself ended the silent cases.
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_EQ(client.SocketHandle, INVALID_SOCKET) << "a failed check ends its session";
    // This looks for the password in clear. The base64 of an AUTHENTICATE PLAIN does not contain
    // that text, so the cases that get as far as a login pass as well.
    EXPECT_THAT(server.received(0), Not(HasSubstr("secret")));
}

// With the default greeting the client logs in with a single line, so a script needs just one
// expect or reply to get to the login answer.
ServerScript Greeted(const std::string& greeting = "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] hi")
{
    ServerScript script;
    script.greet(greeting);
    return script;
}

// A NO to the login counts as refused, but a BAD is a protocol error and says nothing about the
// password. The next UID 4294967296 is one more than 32 bits can hold. A literal of 100 octets
// with only 11 sent gives two errors, depending on whether the server closes or just falls silent.
// A server that greets with PREAUTH has already logged the client in, and IMAP allows STARTTLS
// only before that.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTest,
    ::testing::Values(
        FailureCase{"ByeAsGreeting", Greeted("* BYE Too many connections"), "BYE Too many connections"},
        FailureCase{"ByeAfterLogin", Greeted().expect().send("* BYE Shutting down"), "BYE Shutting down"},
        FailureCase{"ByeAfterStatus",
                    Greeted().reply("A1 OK [CAPABILITY IMAP4rev1] Logged in").expect().send("* BYE going away").close(),
                    "BYE going away"},
        FailureCase{"ByeAfterCapability", Greeted("* OK hi").expect().send("* BYE no capabilities for you"),
                    "BYE no capabilities for you"},
        FailureCase{"LoginNo", Greeted().reply("A1 NO [AUTHENTICATIONFAILED] Authentication failed."),
                    "NO [AUTHENTICATIONFAILED] Authentication failed.", true},
        FailureCase{"LoginBad", Greeted().reply("A1 BAD Error in IMAP command"), "BAD Error in IMAP command"},
        FailureCase{
            "StatusNo",
            Greeted().reply("A1 OK [CAPABILITY IMAP4rev1] Logged in").reply("A2 NO Mailbox doesn't exist: INBOX"),
            "NO Mailbox doesn't exist: INBOX"},
        FailureCase{"StatusWithoutCount",
                    Greeted()
                        .reply("A1 OK [CAPABILITY IMAP4rev1] Logged in")
                        .expect()
                        .send("* STATUS INBOX (UIDNEXT 3)")
                        .send("A2 OK done"),
                    "The server's STATUS response gives no message count"},
        FailureCase{"StatusMalformed",
                    Greeted()
                        .reply("A1 OK [CAPABILITY IMAP4rev1] Logged in")
                        .expect()
                        .send("* STATUS INBOX (MESSAGES x)")
                        .send("A2 OK"),
                    "The server sent a malformed response: * STATUS INBOX (MESSAGES x)"},
        FailureCase{"UidNextOutOfRange",
                    Greeted()
                        .reply("A1 OK [CAPABILITY IMAP4rev1] Logged in")
                        .expect()
                        .send("* STATUS INBOX (MESSAGES 1 UIDNEXT 4294967296)"),
                    "The server sent a malformed response: * STATUS INBOX (MESSAGES 1 UIDNEXT 4294967296)"},
        FailureCase{"WrongTag", Greeted().reply("B7 OK Logged in"),
                    "The server sent a malformed response: B7 OK Logged in"},
        FailureCase{"UnexpectedContinuation", Greeted().reply("+ more please"),
                    "The server asked for data that was not due: + more please"},
        FailureCase{"LiteralOf2To31", Greeted().expect().send("* 1 FETCH (BODY[] {2147483648}"),
                    "The server announced a literal of 2147483648 octets, more than 1048576 octets"},
        FailureCase{"LiteralCutShort", Greeted().expect().sendRaw("* STATUS {100}\r\nINBOX (MESS").close(),
                    "The server closed the connection inside a literal"},
        FailureCase{"LiteralThatNeverEnds", Greeted().expect().sendRaw("* STATUS {100}\r\nINBOX (MESS").stall(),
                    "Operation timed out"},
        FailureCase{"ResponseThatNeverEnds", Greeted().expect().sendRaw("* OK " + std::string(70000, 'x')),
                    "The server sent a line of more than 64 KiB"},
        FailureCase{"ClosedInsteadOfAnswer", Greeted().expect().close(), "The server closed the connection"},
        FailureCase{"StartTlsRefused", Greeted().reply("A1 BAD STARTTLS not available"),
                    "Server refused STARTTLS: BAD STARTTLS not available", false, TmsTlsMode::StartTls},
        FailureCase{"StartTlsAfterPreauth", Greeted("* PREAUTH [CAPABILITY IMAP4rev1] logged in as alice"),
                    "The server logged in before STARTTLS (PREAUTH): the connection would not be secured", false,
                    TmsTlsMode::StartTls},
        FailureCase{"LoginDisabledWithoutTls", Greeted("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] hi"),
                    "The server allows no login without TLS (LOGINDISABLED): choose SSL/TLS or STARTTLS"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IMAPClientTest, AResponseTrickledForeverEndsWithinTheCheckBound)
{
    // Each byte arrives well within the time-out, so only the bound of 10 x TimeOut ends the check.
    ServerScript script = Greeted();
    // Sixty thousand bytes at 2 ms each take at least 120 seconds, so the line cannot end before
    // the bound of 20 seconds. The line also stays below 64 KiB, or the size limit would end the
    // check first.
    script.expect().trickleRaw("* OK " + std::string(60000, 'x'), 2ms);
    ScriptedPop3Server server(script);
    Configure(client, server.port(), 2);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(OpenError(client), "The check took longer than 20 seconds");
    // Two seconds are allowed on top of the bound.
    EXPECT_LT(clock.elapsed(), 22000);
}

TEST_F(IMAPClientTest, ManyLiteralsInOneResponseAreRefused)
{
    std::string response = "* 1 FETCH (";
    // Each literal has a single octet, so neither the limit on literal size nor the one on line
    // length is reached. The response never ends either: the client has to refuse at the
    // seventeenth literal and not wait for the rest.
    for (int n = 0; n < 20; ++n)
        response += "X" + std::to_string(n) + " {1}\r\na ";
    ServerScript script = Greeted();
    script.expect().sendRaw(response);
    ScriptedPop3Server server(script);
    Configure(client, server.port());
    EXPECT_EQ(OpenError(client), "The server sent more than 16 literals in one response");
}

// Even after a NO the client says goodbye, with the next tag. The server's answer holds just the
// BYE and no tagged OK, and the client must still close.
TEST_F(IMAPClientTest, AFailedLoginEndsTheSessionWithLogout)
{
    ServerScript script = Greeted();
    script.reply("A1 NO [AUTHENTICATIONFAILED] Authentication failed.").reply("* BYE Logging out");
    ScriptedPop3Server server(script);
    Configure(client, server.port());
    EXPECT_TRUE(OpenError(client).has_value());
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), (Lines{PlainAlice, "A2 LOGOUT"}));
}

// IMAP commands end at a line break, so a folder name with one in it would send the text after it,
// here a DELETE, as a command of its own. The check comes before the connection, and so the server
// counts none.
TEST_F(IMAPClientTest, TextsThatWouldInjectCommandsAreRefusedBeforeConnecting)
{
    const struct {
        std::string user, password, folder, error;
    } cases[] = {
        {"al\r\nice", "secret", "INBOX", "User name contains a line break"},
        {"alice", std::string("se\0cret", 7), "INBOX", "Password contains a NUL character"},
        {"alice", "secret", "INBOX\r\nA9 DELETE INBOX", "Folder contains a line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ScriptedPop3Server server(ImapMailbox());
        Configure(client, server.port());
        client.SetUserName(c.user);
        client.SetPassword(c.password);
        client.SetFolder(c.folder);
        EXPECT_EQ(OpenError(client), c.error);
        EXPECT_EQ(server.connectionCount(), 0U);
    }
}

// ReadNewHeaders works in three steps: EXAMINE opens the folder read-only, a first fetch finds the
// unseen UIDs and a second one gets their headers. BODY.PEEK matters as well, because a plain BODY
// fetch would mark messages as seen in a folder opened for writing.
TEST_F(IMAPClientTest, NewHeadersComeFromExamineAndPeekOnly)
{
    // The client's third command is EXAMINE here, not LOGOUT, so the two fields of the farewell
    // are used for the answer to it.
    ServerScript script = ImapMailbox({.status = "* STATUS INBOX (MESSAGES 5 UIDNEXT 13 UIDVALIDITY 17 UNSEEN 3)",
                                       .bye = "* 5 EXISTS",
                                       .logoutDone = "A3 OK [READ-ONLY] Examine completed."});
    // UID 10 is seen and drops out, which leaves 11 and 12. The answer for 12 gives FLAGS before
    // UID, as a server may name the items in any order.
    script.expect()
        .send("* 3 FETCH (UID 10 FLAGS (\\Seen))")
        .send("* 4 FETCH (UID 11 FLAGS ())")
        .send("* 5 FETCH (FLAGS (\\Recent) UID 12)")
        .send("A4 OK Fetch completed.")
        .expect()
        .sendRaw("* 5 FETCH (UID 12 BODY[HEADER.FIELDS (FROM SUBJECT DATE)] {19}\r\nSubject: twelve\r\n\r\n)\r\n"
                 "* 4 FETCH (UID 11 BODY[HEADER.FIELDS (FROM SUBJECT DATE)] NIL)\r\n")
        .send("A5 OK Fetch completed.");
    ScriptedPop3Server server(script);
    Configure(client, server.port());
    client.OpenMailbox();
    std::int64_t count = 0;
    std::vector<TImapHeader> headers;
    client.ReadNewHeaders(10, 5, count, headers);
    // Two messages are unseen out of the three in the range.
    EXPECT_EQ(count, 2);
    ASSERT_EQ(headers.size(), 2U);
    // The headers come newest first. A NIL in place of the text gives an empty header, but the
    // message keeps its entry.
    EXPECT_EQ(headers[0].Uid, 12U);
    EXPECT_EQ(headers[0].Header, "Subject: twelve\r\n\r\n");
    EXPECT_EQ(headers[1].Uid, 11U);
    EXPECT_EQ(headers[1].Header, "");
    const Lines sent = server.transcript(0);
    ASSERT_EQ(sent.size(), 5U);
    EXPECT_EQ(sent[2], "A3 EXAMINE \"INBOX\"");
    // The upper end is the UIDNEXT of 13 from STATUS, less one.
    EXPECT_EQ(sent[3], "A4 UID FETCH 10:12 (UID FLAGS)");
    EXPECT_EQ(sent[4], "A5 UID FETCH 12,11 (BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])");
}

// The next UID is still 4, so there is nothing from 4 on. A fetch of 4:3 would not be empty, since
// IMAP takes a range in either order and would return the old message 3.
TEST_F(IMAPClientTest, NothingIsFetchedWhenUidNextDidNotMove)
{
    ScriptedPop3Server server(ImapMailbox());
    Configure(client, server.port());
    client.OpenMailbox();
    // Starts at 7 to show that ReadNewHeaders sets the count to 0 itself and does not just leave
    // it alone.
    std::int64_t count = 7;
    std::vector<TImapHeader> headers;
    client.ReadNewHeaders(4, 5, count, headers);
    EXPECT_EQ(count, 0);
    client.CloseMailbox();
    // The command right after STATUS is LOGOUT, so the folder was not even examined.
    EXPECT_EQ(server.transcript(0).at(2), "A3 LOGOUT");
}

} // namespace
