/*
 * Drives whole mailbox checks against scripted servers, from the greeting to QUIT, and looks at
 * the results, the error texts, the commands sent and the state of the socket afterwards. The
 * tests share a fixture with one client; a case points it at its server and then calls OpenMailbox
 * and, when that succeeds, usually CloseMailbox. The client waits by running the event loop, which
 * is why timers in these tests can change settings or start a second check in the middle of an
 * exchange. Further tests cover time limits, idle waiting and leaked descriptors.
 */
#include "TmsPOPClient.h"

#include "FdCount.h"
#include "FreePort.h"
#include "MsErrors.h"
#include "Pop3TestSupport.h"
#include "ScriptedPop3Server.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;
using Replies = ServerScript::MailboxReplies;
using Lines = std::vector<std::string>;

namespace {

// What a server receives in a plain check that goes through to its end; a failed check sends a
// shorter list.
const Lines FullTranscript{"CAPA", "USER alice", "PASS secret", "STAT", "QUIT"};

class POPClientTest : public ::testing::Test {
protected:
    // The replaced host lookup is not part of the fixture object, so it would stay in force for
    // later tests. TearDown also runs after a failed assertion.
    void TearDown() override { SetHostLookupForTests(nullptr); }

    ProbePOPClient client;
};

TEST_F(POPClientTest, ChecksAMailboxWithTheFourCommands)
{
    ScriptedPop3Server server(ServerScript::mailbox({.stat = "+OK 3 4520"}));
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    EXPECT_EQ(client.MessageCount(), 3);
    EXPECT_EQ(client.TotalSize(), 4520);
    int disconnected = 0;
    // Attached after OpenMailbox, so the one call counted comes from CloseMailbox.
    client.SetOnDisconnected([&](QObject*) { ++disconnected; });
    client.CloseMailbox();
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
    // Once the server has seen the close, no more bytes can follow, and the exact comparison with
    // line ends is final.
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.received(0), "CAPA\r\nUSER alice\r\nPASS secret\r\nSTAT\r\nQUIT\r\n");
}

// An absent error means the check succeeds. An empty string is something else: the case EmptyLine
// expects an exception whose text is empty.
struct StatCase {
    const char* name;
    std::string reply;
    std::optional<std::string> error;
    std::int64_t count;
    std::int64_t size;
};

void PrintTo(const StatCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusReplyTest : public POPClientTest, public ::testing::WithParamInterface<StatCase> {};

// The first connection plays the first script and the second the one under test. Count and size
// must change together or not at all: "+OK 3 many" has a good count, yet 7 and 700 both stay.
TEST_P(StatusReplyTest, ParsesCountAndSize)
{
    const StatCase& c = GetParam();
    // A first check leaves 7 and 700 behind, so that what a reply leaves alone shows.
    ScriptedPop3Server server({ServerScript::mailbox({.stat = "+OK 7 700"}), ServerScript::mailbox({.stat = c.reply})},
                              {});
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    client.CloseMailbox();
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), c.error.value_or("no error"));
    EXPECT_EQ(client.MessageCount(), c.count);
    EXPECT_EQ(client.TotalSize(), c.size);
}

// A single blank separates the fields, so in "+OK  3 4520" the count is the empty text between the
// two blanks. The big numbers sit at the edges of the types: 2147483648 is one more than a signed
// 32-bit value holds, 9223372036854775808 one more than a signed 64-bit value, and
// 18446744073709551617 is 2^64 + 1, which would pass as 1 if the parser let it wrap.
INSTANTIATE_TEST_SUITE_P(
    Replies, StatusReplyTest,
    ::testing::Values(StatCase{"CountAndSize", "+OK 3 4520", {}, 3, 4520}, StatCase{"Empty", "+OK 0 0", {}, 0, 0},
                      StatCase{"TextAfterTheSizeIgnored", "+OK 3 4520 and more", {}, 3, 4520},
                      StatCase{"SignAllowed", "+OK +3 4520", {}, 3, 4520},
                      StatCase{"NoSizeChangesNothing", "+OK 3", {}, 7, 700},
                      StatCase{"OnlyTheIndicator", "+OK", {}, 7, 700},
                      StatCase{"BlankWithoutSize", "+OK 3 ", "'' is not a valid integer value", 7, 700},
                      StatCase{"TwoBlanksBeforeTheCount", "+OK  3 4520", "'' is not a valid integer value", 7, 700},
                      StatCase{"SizeOf2GiB", "+OK 3 2147483648", {}, 3, 2147483648LL},
                      StatCase{"LargestCountAndSize",
                               "+OK 9223372036854775807 9223372036854775807",
                               {},
                               9223372036854775807LL,
                               9223372036854775807LL},
                      StatCase{"SizeBeyond64Bits", "+OK 3 9223372036854775808",
                               "'9223372036854775808' is not a valid integer value", 7, 700},
                      StatCase{"CountBeyond64Bits", "+OK 18446744073709551617 1",
                               "'18446744073709551617' is not a valid integer value", 7, 700},
                      StatCase{"NegativeCount", "+OK -5 100", "'-5' is not a valid message count", 7, 700},
                      StatCase{"CountOfMinusOne", "+OK -1 100", "'-1' is not a valid message count", 7, 700},
                      StatCase{"SizeOfMinusOne", "+OK 5 -1", "'-1' is not a valid mailbox size", 7, 700},
                      StatCase{"NegativeSize", "+OK 5 -100", "'-100' is not a valid mailbox size", 7, 700},
                      StatCase{"SmallestValue", "+OK -9223372036854775808 1",
                               "'-9223372036854775808' is not a valid message count", 7, 700},
                      StatCase{"MinusZeroIsZero", "+OK -0 0", {}, 0, 0},
                      StatCase{"SizeNoNumber", "+OK 3 many", "'many' is not a valid integer value", 7, 700},
                      StatCase{"CountNoNumber", "+OK x 4520", "'x' is not a valid integer value", 7, 700},
                      StatCase{"Negative", "-ERR mailbox locked", "-ERR mailbox locked", 7, 700},
                      StatCase{"NeitherPlusNorMinus", "OK 3 4520", "OK 3 4520", 7, 700},
                      StatCase{"EmptyLine", "", "", 7, 700}),
    [](const ::testing::TestParamInfo<StatCase>& info) { return std::string(info.param.name); });

// The defaults describe the common case. As the cases fill the fields by position, one that
// changes the last field has to spell out those before it.
struct FailureCase {
    const char* name;
    ServerScript script;
    std::string message;
    Lines transcript;          // everything the client sent
    bool loginRefused = false; // the server refused the user name or the password, rather than failing
    int timeOut = 5;
    bool serverSeesTheClose = true; // false when the server itself has gone first
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedExchangeTest : public POPClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedExchangeTest, RaisesTheErrorAndEndsTheSession)
{
    const FailureCase& c = GetParam();
    ScriptedPop3Server server(c.script);
    ConfigureAlice(client, server.port(), c.timeOut);
    bool refused = false;
    EXPECT_EQ(ErrorOf([&] {
                  // Notes the exception's type and throws it on unchanged, so that ErrorOf still
                  // gets the text to compare.
                  try {
                      client.OpenMailbox();
                  } catch (const EmsLoginRefusedError&) {
                      refused = true;
                      throw;
                  }
              }),
              c.message);
    EXPECT_EQ(refused, c.loginRefused);
    // The session is over before the error is raised.
    EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
    // After a reset by the server there is no close by the client left to wait for, and waiting
    // would fail the test.
    if (c.serverSeesTheClose) {
        ASSERT_TRUE(server.waitForClientClose(0, 5s));
    }
    // Give a wrongly sent command time to arrive before looking.
    PumpFor(200ms);
    EXPECT_EQ(server.transcript(0), c.transcript);
}

// Only a reply starting with "-" to USER or PASS counts as a refused login; "* busy" and "hello"
// in the same places are ordinary failures. A negative greeting ends the session before CAPA. QUIT
// follows whenever a reply was received but not accepted, including a STAT line that does not
// parse, and is left out after a time-out, a close or a reset, when no answer could be expected.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedExchangeTest,
    ::testing::Values(
        // A reply the client refused: the link still works, so QUIT ends the session before the close.
        FailureCase{"NegativeGreeting", ServerScript::mailbox({.greeting = "-ERR go away"}), "-ERR go away", {"QUIT"}},
        FailureCase{"UserRefused",
                    ServerScript::mailbox({.user = "-ERR no such user"}),
                    "-ERR no such user",
                    {"CAPA", "USER alice", "QUIT"},
                    true},
        FailureCase{"WrongPassword",
                    ServerScript::mailbox({.pass = "-ERR [AUTH] Authentication failed."}),
                    "-ERR [AUTH] Authentication failed.",
                    {"CAPA", "USER alice", "PASS secret", "QUIT"},
                    true},
        FailureCase{"PasswordReplyNeitherPlusNorMinus",
                    ServerScript::mailbox({.pass = "* busy"}),
                    "* busy",
                    {"CAPA", "USER alice", "PASS secret", "QUIT"}},
        FailureCase{"ReplyNeitherPlusNorMinus",
                    ServerScript::mailbox({.user = "hello"}),
                    "hello",
                    {"CAPA", "USER alice", "QUIT"}},
        FailureCase{"StatRefused",
                    ServerScript::mailbox({.stat = "-ERR [IN-USE] Mailbox in use"}),
                    "-ERR [IN-USE] Mailbox in use",
                    {"CAPA", "USER alice", "PASS secret", "STAT", "QUIT"}},
        FailureCase{"MalformedStatus",
                    ServerScript::mailbox({.stat = "+OK x 4520"}),
                    "'x' is not a valid integer value",
                    {"CAPA", "USER alice", "PASS secret", "STAT", "QUIT"}},
        // The link is gone or useless: closed at once, nothing more said.
        FailureCase{"ServerClosesAfterTheGreeting",
                    ServerScript().greet("+OK").close(),
                    "The server closed the connection",
                    {"CAPA"}},
        FailureCase{"ServerClosesInsteadOfAnswering",
                    ServerScript().greet("+OK").expect().close(),
                    "The server closed the connection",
                    {"CAPA", "USER alice"}},
        FailureCase{"TimedOutAfterTheLogin",
                    ServerScript().greet("+OK").reply("+OK").reply("+OK").expect().stall(),
                    "Operation timed out",
                    {"CAPA", "USER alice", "PASS secret", "STAT"},
                    false,
                    1},
        FailureCase{"ResetAfterTheLogin",
                    ServerScript().greet("+OK").reply("+OK").reply("+OK").expect().reset(),
                    "[10054] Connection reset by peer",
                    {"CAPA", "USER alice", "PASS secret", "STAT"},
                    false,
                    5,
                    false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(POPClientTest, MultiLineGreetingIsReadToItsLastLine)
{
    ServerScript script;
    // The first two lines carry a hyphen after "+OK" and announce that more follows. If one were
    // taken for the whole greeting, the rest would be read as answers to the commands, and the
    // STAT result would be wrong. The four replies belong to USER, PASS, STAT and QUIT.
    script.sendRaw("+OK-hello\r\n+OK-more\r\n+OK ready\r\n").reply("+OK").reply("+OK").reply("+OK 1 10").reply("+OK");
    ScriptedPop3Server server(script);
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    client.CloseMailbox();
    EXPECT_EQ(client.MessageCount(), 1);
    EXPECT_EQ(client.TotalSize(), 10);
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), FullTranscript);
}

// A refused QUIT is reported, but the connection must be closed all the same, or the error would
// leave the caller with an open socket.
TEST_F(POPClientTest, RefusedQuitRaisesAndClosesTheConnection)
{
    ScriptedPop3Server server(ServerScript::mailbox({.quit = "-ERR not now"}));
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    EXPECT_EQ(ErrorOf([&] { client.CloseMailbox(); }), "-ERR not now");
    EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), FullTranscript);
}

TEST_F(POPClientTest, TheQuitOfAFailedSessionWaitsAtMostThreeSeconds)
{
    ServerScript script;
    // The server refuses the password and then falls silent, so the QUIT that follows never gets
    // its answer.
    script.greet("+OK").reply("+OK").reply("-ERR Login failure").stall();
    ScriptedPop3Server server(script);
    // With 60 seconds configured, finishing in under five proves that the wait for QUIT has its
    // own, shorter limit.
    ConfigureAlice(client, server.port(), 60);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), "-ERR Login failure");
    // Three ticks of the time counter, each up to a second late.
    EXPECT_LT(clock.elapsed(), 5000);
    // Even if the first tick comes at once, the third is two seconds later; 1900 ms leaves a small
    // margin below that.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_EQ(client.TimeOut(), 60) << "the account's own time-out is back";
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
}

// The limit applies to the whole command line, not just to the name: "USER " takes 5 of the 255
// characters, so 250 of the 255 letters are sent.
TEST_F(POPClientTest, LongUserNameIsSentAsALineOf255Characters)
{
    ScriptedPop3Server server(ServerScript::mailbox());
    ConfigureAlice(client, server.port());
    client.SetUserName(std::string(255, 'u'));
    client.OpenMailbox();
    // Waits for CAPA and USER; the latter is entry 1 of the transcript.
    ASSERT_TRUE(server.waitForCommands(2, 5s));
    EXPECT_EQ(server.transcript(0).at(1), "USER " + std::string(250, 'u'));
}

struct UnsafeSettingCase {
    const char* name;
    std::string userName;
    std::string password;
    std::string message;
};

void PrintTo(const UnsafeSettingCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnsafeSettingTest : public POPClientTest, public ::testing::WithParamInterface<UnsafeSettingCase> {};

// A line break in a name or password would end the command early and let the rest go out as a
// command of its own, such as "DELE 1". The server is listening here, so a connection count of
// zero means that the client never tried, not that it could not connect.
TEST_P(UnsafeSettingTest, IsRefusedBeforeConnecting)
{
    const UnsafeSettingCase& c = GetParam();
    ScriptedPop3Server server(ServerScript::mailbox());
    ConfigureAlice(client, server.port());
    client.SetUserName(c.userName);
    client.SetPassword(c.password);
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), c.message);
    PumpFor(100ms);
    EXPECT_EQ(server.connectionCount(), 0u);
}

// The length is given for the name with the NUL, because a string built from the bare literal
// would stop at the NUL and hold just "al".
INSTANTIATE_TEST_SUITE_P(
    Settings, UnsafeSettingTest,
    ::testing::Values(
        UnsafeSettingCase{"CrLfInUserName", "alice\r\nDELE 1", "secret", "User name contains a line break"},
        UnsafeSettingCase{"LfInPassword", "alice", "se\ncret", "Password contains a line break"},
        UnsafeSettingCase{"CrInPassword", "alice", "secret\r", "Password contains a line break"},
        UnsafeSettingCase{"NulInUserName", std::string("al\0ice", 6), "secret", "User name contains a NUL character"}),
    [](const ::testing::TestParamInfo<UnsafeSettingCase>& info) { return std::string(info.param.name); });

// The settings pass the check made before connecting, and the password turns bad at 100 ms, while
// the greeting is due at 300 ms. A check made only at the start would miss it, so it has to be
// repeated when PASS is built.
TEST_F(POPClientTest, PasswordChangedDuringTheExchangeIsCheckedWhenSent)
{
    // The two replies answer USER and QUIT, since PASS is never sent.
    ScriptedPop3Server server(ServerScript().delay(300ms).send("+OK").reply("+OK").reply("+OK"));
    ConfigureAlice(client, server.port());
    // The settings dialog may run inside the greeting's wait.
    QTimer::singleShot(100, [&] { client.SetPassword("new\r\nDELE 1"); });
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), "Password contains a line break");
    PumpFor(200ms);
    // The password never went out; the session ends with QUIT.
    EXPECT_EQ(server.transcript(0), (Lines{"CAPA", "USER alice", "QUIT"}));
}

// The mode changes at 100 ms, before the greeting arrives at 300 ms. A client that read the
// setting afresh after the greeting would try to switch to TLS in the middle of a plain session,
// and the transcript would show the extra command.
TEST_F(POPClientTest, SecurityChangedDuringTheExchangeCountsFromTheNextConnection)
{
    ScriptedPop3Server server(
        ServerScript().delay(300ms).send("+OK ready").reply("+OK").reply("+OK").reply("+OK 1 10").reply("+OK"));
    ConfigureAlice(client, server.port());
    // The Settings dialog's Apply inside the greeting's wait: this plain exchange stays plain to its end.
    QTimer::singleShot(100, [&] { client.SetTlsMode(TmsTlsMode::StartTls); });
    client.OpenMailbox();
    client.CloseMailbox();
    EXPECT_EQ(client.MessageCount(), 1);
    EXPECT_EQ(server.transcript(0), (Lines{"CAPA", "USER alice", "PASS secret", "STAT", "QUIT"}));
}

// Three ways to fail before the first reply: no listener on the port, a name that does not
// resolve, and a server that accepts the connection but sends no greeting.
enum class Trouble { Refused, UnknownHost, Silent };

struct TransportCase {
    const char* name;
    Trouble trouble;
    std::string message;
};

void PrintTo(const TransportCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransportFailureTest : public POPClientTest, public ::testing::WithParamInterface<TransportCase> {};

TEST_P(TransportFailureTest, RaisesTheTransportText)
{
    const TransportCase& c = GetParam();
    std::optional<ScriptedPop3Server> server;
    // Only the silent case needs a server; the others use a port on which nobody listens.
    if (c.trouble == Trouble::Silent)
        server.emplace(ServerScript().stall());
    ConfigureAlice(client, server ? server->port() : testsupport::FreePort(), 1);
    if (c.trouble == Trouble::UnknownHost) {
        // A fake lookup makes the result independent of the machine's name service. The fixture's
        // TearDown removes it.
        SetHostLookupForTests([](const std::string&, std::vector<std::uint32_t>&) { return WSAHOST_NOT_FOUND; });
        client.SetHost("mail.nowhere.invalid");
    }
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), c.message);
}

// Socket and lookup errors carry their Winsock number in brackets, while the client's own time-out
// has plain text.
INSTANTIATE_TEST_SUITE_P(Troubles, TransportFailureTest,
                         ::testing::Values(TransportCase{"Refused", Trouble::Refused, "[10061] Connection refused"},
                                           TransportCase{"UnknownHost", Trouble::UnknownHost, "[11001] Host not found"},
                                           TransportCase{"SilentServer", Trouble::Silent, "Operation timed out"}),
                         [](const ::testing::TestParamInfo<TransportCase>& info) {
                             return std::string(info.param.name);
                         });

// Here an empty message stands for success, unlike in StatCase, and the test turns it into "no
// error" before comparing.
struct BoundCase {
    const char* name;
    int timeOut;
    ServerScript script;
    std::string message; // empty: the check succeeds
    Lines transcript;
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExchangeBoundTest : public POPClientTest, public ::testing::WithParamInterface<BoundCase> {};

// Inactivity alone never ends an exchange with a server that keeps trickling; ten times the time-out does.
TEST_P(ExchangeBoundTest, EndsAWholeExchangeWithinTenTimesTheTimeOut)
{
    const BoundCase& c = GetParam();
    // The server has to outlast the longest case, whose bound is 40 seconds; if it ended earlier,
    // the client would report a closed connection instead.
    ScriptedPop3Server server(c.script, {.lifetime = 90s});
    ConfigureAlice(client, server.port(), c.timeOut);
    QElapsedTimer clock;
    clock.start();
    // Opening and closing are timed together, because the bound covers a check as a whole and not
    // each call or reply.
    const std::string error = ErrorOf([&] {
        client.OpenMailbox();
        client.CloseMailbox();
    });
    EXPECT_EQ(error, c.message.empty() ? "no error" : c.message);
    // The bound, plus a tick that may come up to a second late.
    EXPECT_LE(clock.elapsed(), 10'000LL * c.timeOut + 1500);
    EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
    EXPECT_EQ(server.transcript(0), c.transcript);
}

// Sends the greeting and its line end byte by byte with the gap in between, then answers USER,
// PASS, STAT and QUIT without delay.
ServerScript TrickledGreeting(const std::string& greeting, std::chrono::milliseconds gap)
{
    ServerScript script;
    script.trickle(greeting, gap).reply("+OK").reply("+OK").reply("+OK 2 300").reply("+OK bye");
    return script;
}

// The first greeting has 4 + 120 characters and a CRLF, 126 bytes at 300 ms, so it would need
// about 38 seconds and is cut off at 10 times 2 seconds. No command is sent in that case, since
// the client waits for the complete greeting first. The slow greeting's 15 bytes take about 30
// seconds, which is within 10 times 4.
INSTANTIATE_TEST_SUITE_P(
    Trickles, ExchangeBoundTest,
    ::testing::Values(
        // Within the time-out of 2 s (a tick may come almost at once after progress) and past 20 s in all.
        BoundCase{"GreetingTrickledPastTheBound",
                  2,
                  TrickledGreeting("+OK " + std::string(120, 'x'), 300ms),
                  "The check took longer than 20 seconds",
                  {}},
        BoundCase{"StatusTrickledPastTheBound",
                  2,
                  ServerScript().greet("+OK").reply("+OK").reply("+OK").expect().trickle(
                      "+OK 2 3" + std::string(120, '0'), 300ms),
                  "The check took longer than 20 seconds",
                  {"CAPA", "USER alice", "PASS secret", "STAT"}},
        // 15 bytes, one every 2 s, with TimeOut 4: slow, but never 4 s without progress and done within 40 s.
        BoundCase{"SlowButFiniteGreeting", 4, TrickledGreeting("+OK 123456789", 2000ms), "", FullTranscript}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// With no greeting at all, the full two seconds are spent waiting, which is when a loop that polls
// without sleeping would show up as processor time.
TEST_F(POPClientTest, StalledCheckLeavesTheProcessorIdle)
{
    ScriptedPop3Server server(ServerScript().stall());
    ConfigureAlice(client, server.port(), 2);
    ExpectTimeOutWithoutSpinning([&] { client.OpenMailbox(); });
}

TEST_F(POPClientTest, ASecondCheckRunsCompletelyInsideTheWaitOfTheFirst)
{
    // The one-second delay leaves room for the inner check, which starts at 200 ms and has to
    // finish while the outer client is still waiting for its greeting.
    ScriptedPop3Server slow(
        ServerScript().delay(1s).send("+OK slow").reply("+OK").reply("+OK").reply("+OK 1 100").reply("+OK"));
    ScriptedPop3Server fast(ServerScript::mailbox({.stat = "+OK 2 200"}));
    ConfigureAlice(client, slow.port());
    // The nested check uses a client of its own, so socket, count and size are kept apart; the
    // different STAT values (1 and 100, 2 and 200) would reveal any mixing.
    ProbePOPClient inner;
    ConfigureAlice(inner, fast.port());

    Lines order;
    // Fires from the event loop that the outer OpenMailbox runs while it waits, so both inner
    // calls return before the outer one goes on.
    QTimer::singleShot(200, [&] {
        inner.OpenMailbox();
        inner.CloseMailbox();
        order.push_back("inner");
    });
    client.OpenMailbox();
    client.CloseMailbox();
    order.push_back("outer");

    EXPECT_EQ(order, (Lines{"inner", "outer"}));
    EXPECT_EQ(inner.MessageCount(), 2);
    EXPECT_EQ(inner.TotalSize(), 200);
    EXPECT_EQ(client.MessageCount(), 1);
    EXPECT_EQ(client.TotalSize(), 100);
    ASSERT_TRUE(slow.waitForClientClose(0, 5s));
    ASSERT_TRUE(fast.waitForClientClose(0, 5s));
    EXPECT_EQ(slow.transcript(0), FullTranscript);
    EXPECT_EQ(fast.transcript(0), FullTranscript);
}

// Two points at which a check can fail: Refused before there is a connection, LoginRefused with an
// open one that has to be shut down.
enum class FailureKind { Refused, LoginRefused };

void PrintTo(FailureKind kind, std::ostream* os)
{
    *os << (kind == FailureKind::Refused ? "Refused" : "LoginRefused");
}

class DescriptorLeakTest : public POPClientTest, public ::testing::WithParamInterface<FailureKind> {};

// Compares the number of open descriptors before and after 200 failed checks. The client is the
// same object throughout, so a socket it forgot to close would not be hidden by its destructor.
TEST_P(DescriptorLeakTest, RepeatedFailedChecksKeepTheDescriptorCount)
{
    constexpr int Checks = 200;
    std::optional<ScriptedPop3Server> server;
    // One script serves the first check and the 200 that follow, 201 connections in all; the limit
    // of 210 leaves a few spare.
    if (GetParam() == FailureKind::LoginRefused)
        server.emplace(std::vector<ServerScript>{ServerScript::mailbox({.pass = "-ERR [AUTH] Authentication failed."})},
                       ScriptedPop3Server::Options{.lifetime = 60s, .maxConnections = Checks + 10});
    ConfigureAlice(client, server ? server->port() : testsupport::FreePort());

    // The first failure may open what the event loop needs once. The server may still hold its side of that
    // first connection while the count is taken, so the count afterwards may be lower, never higher: a descriptor
    // kept per check would show as 200 more.
    EXPECT_THROW(client.OpenMailbox(), Exception);
    // CAPA, USER and PASS have arrived by then, so the server's own descriptor for this connection
    // is open before the count is taken.
    if (server) {
        ASSERT_TRUE(server->waitForCommands(3, 5s, 0));
    }
    const int before = testsupport::FdCount();
    for (int i = 0; i < Checks; ++i)
        ASSERT_THROW(client.OpenMailbox(), Exception) << "check " << i;
    // Server and client share this process, so the server's ends are counted too and must be gone
    // before the final comparison. Connection 0 belongs to the first failure; the loop covers 0 to
    // 199, and the wait after it gives the last one time to close.
    if (server) {
        // The server closes its side of each connection once the client has; wait for it to catch up.
        for (std::size_t i = 0; i < Checks; ++i)
            ASSERT_TRUE(server->waitForClientClose(i, 5s)) << "connection " << i;
        PumpUntil([&] { return testsupport::FdCount() <= before; }, 2s);
    }
    EXPECT_LE(testsupport::FdCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Failures, DescriptorLeakTest,
                         ::testing::Values(FailureKind::Refused, FailureKind::LoginRefused),
                         [](const ::testing::TestParamInfo<FailureKind>& info) {
                             return std::string(info.param == FailureKind::Refused ? "Refused" : "LoginRefused");
                         });

} // namespace
