/*
 * Runs TmsClientSocket against a scripted server on the local machine and checks connecting,
 * reading lines and replies, sending, time-outs and name lookup. Each test writes the server's
 * side as a script, connects through the fixture and compares what the socket returns, raises or
 * reports through its events. Waits of the socket normally run the event loop, so timers and
 * handlers can run in the middle of a call, and several tests depend on that. Host names go
 * through a replaceable lookup, which lets a test answer, refuse or delay without a real name
 * server.
 */
#include "TmsClientSocket.h"

#include "../common/TestMeasures.h"
#include "EventPump.h"
#include "FreePort.h"
#include "MsErrors.h"
#include "ScriptedPop3Server.h"
#include "TApplication.h"
#include "WinsockEnvironment.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

// Opens up what the tests look at.
class ProbeSocket : public TmsClientSocket {
public:
    using TmsClientSocket::ClosedFlag;
    using TmsClientSocket::LastReply;
    using TmsClientSocket::SocketHandle;
};

// Holds the socket under test and the steps shared by the tests. A test creates its server first,
// because ConnectTo needs the port.
class ClientSocketTest : public ::testing::Test {
protected:
    // The lookup is set for the whole process, and some tests give it a lambda that refers to
    // their own local variables. It must not stay in place for the next test.
    void TearDown() override { SetHostLookupForTests(nullptr); }

    // The time-out is in whole seconds and is set before Connect, so it covers the connecting too.
    void ConnectTo(const ScriptedPop3Server& server, int timeOut = 5)
    {
        socket.SetHost(ScriptedPop3Server::host());
        // The setter gets a signed 16-bit value. A port above 32767 turns negative but keeps its
        // bits: 40000 becomes -25536.
        socket.SetPort(static_cast<std::int16_t>(server.port()));
        socket.SetTimeOut(timeOut);
        socket.Connect();
    }

    std::string ReadLine()
    {
        std::string line;
        socket.ReadLine(line);
        return line;
    }

    // Declared before the socket, so it is set up first and released last, after the socket's
    // destructor has run.
    WinsockScope winsock;
    ProbeSocket socket;
};

TEST_F(ClientSocketTest, RefusedConnectionRaisesItsWinsockText)
{
    socket.SetHost("127.0.0.1");
    // A port with no server behind it, so the local system refuses the connection at once.
    socket.SetPort(static_cast<std::int16_t>(testsupport::FreePort()));
    EXPECT_EQ(ErrorOf([&] { socket.Connect(); }), "[10061] Connection refused");
}

TEST_F(ClientSocketTest, UnresolvableHostRaisesHostNotFound)
{
    // The lookup reports failure by its return value, here 11001, and that number appears in the
    // message. Zero, as in the next test, means that addresses were filled in.
    SetHostLookupForTests([](const std::string&, std::vector<std::uint32_t>&) { return WSAHOST_NOT_FOUND; });
    socket.SetHost("no-such-host.invalid:110");
    EXPECT_EQ(ErrorOf([&] { socket.Connect(); }), "[11001] Host not found");
}

TEST_F(ClientSocketTest, HostNameIsResolvedBeforeConnecting)
{
    ScriptedPop3Server server(ServerScript().greet("+OK named"));
    std::string looked;
    SetHostLookupForTests([&](const std::string& name, std::vector<std::uint32_t>& addresses) {
        looked = name;
        // Addresses are in network byte order, hence htonl.
        addresses = {htonl(INADDR_LOOPBACK)};
        return 0;
    });
    // The port may be part of the host text. The lookup must get the name without it, and the
    // connection must go to the port after the colon.
    socket.SetHost("mail.corvanta.test:" + std::to_string(server.port()));
    socket.Connect();
    EXPECT_EQ(looked, "mail.corvanta.test");
    EXPECT_EQ(ReadLine(), "+OK named");
}

TEST_F(ClientSocketTest, ConnectFiresConnectingOnceAndConnectedTwice)
{
    ScriptedPop3Server server(ServerScript().greet("+OK"));
    std::vector<std::string> events;
    socket.SetOnConnecting([&](QObject* sender) {
        EXPECT_EQ(sender, &socket);
        events.push_back("connecting");
    });
    socket.SetOnConnected([&](QObject* sender) {
        EXPECT_EQ(sender, &socket);
        events.push_back("connected");
    });
    ConnectTo(server);
    // Comparing the whole list fixes the order as well as the counts. Code that reacts to the
    // connected event has to cope with getting it twice for one Connect.
    EXPECT_EQ(events, (std::vector<std::string>{"connecting", "connected", "connected"}));
}

TEST_F(ClientSocketTest, DisconnectClosesAndFiresOnce)
{
    ScriptedPop3Server server(ServerScript().greet("+OK"));
    int disconnected = 0;
    socket.SetOnDisconnected([&](QObject*) { ++disconnected; });
    socket.Disconnect(); // no socket yet: nothing happens
    EXPECT_EQ(disconnected, 0);
    ConnectTo(server);
    socket.Disconnect();
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(socket.SocketHandle, INVALID_SOCKET);
    // The server sees the close a little later than the client makes it, so this waits instead of
    // asking once.
    EXPECT_TRUE(server.waitForClientClose(0, 5s));
    // The handle is already INVALID_SOCKET, so a second call must not fire the event again.
    socket.Disconnect();
    EXPECT_EQ(disconnected, 1);
}

TEST_F(ClientSocketTest, ConnectClosesTheSocketOfAnEarlierExchange)
{
    ScriptedPop3Server server(ServerScript().greet("+OK"));
    int disconnected = 0;
    socket.SetOnDisconnected([&](QObject*) { ++disconnected; });
    ConnectTo(server);
    ConnectTo(server); // as after a failed exchange, which leaves its socket open
    // Connection 0 is the first one. Connecting again must close it, or its socket would be left
    // open, but without the disconnected event, which belongs to Disconnect and to a close by the
    // server.
    EXPECT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_FALSE(server.clientClosed(1));
    EXPECT_EQ(disconnected, 0);
    // The greeting comes from the second connection, so nothing of the first is mixed in.
    EXPECT_EQ(ReadLine(), "+OK");
}

// The read may end up to one second early, since time is counted in whole ticks. A time-out of 3
// therefore means 2 to 3 seconds, and the limits 1.9 and 3.3 add a little slack. Zero has the same
// limits as 1, so it means neither an immediate failure nor an endless wait.
struct TimeOutCase {
    int timeOut;
    double earliest; // seconds after the read began
    double latest;
};

// Lets the test framework print the time-out in its messages instead of the raw bytes of the
// struct.
void PrintTo(const TimeOutCase& c, std::ostream* os)
{
    *os << "TimeOut " << c.timeOut;
}

class SilentServerTest : public ClientSocketTest, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(SilentServerTest, ReadTimesOutWithinTheLastSecondOfTheTimeOut)
{
    const TimeOutCase c = GetParam();
    ScriptedPop3Server server(ServerScript().stall());
    ConnectTo(server, c.timeOut);
    // Started after connecting, so the time spent there is not counted as part of the read.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ErrorOf([&] { ReadLine(); }), "Operation timed out");
    const double elapsed = SecondsSince(clock);
    EXPECT_GE(elapsed, c.earliest);
    EXPECT_LE(elapsed, c.latest);
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, SilentServerTest,
                         ::testing::Values(TimeOutCase{1, 0.0, 1.3}, TimeOutCase{3, 1.9, 3.3},
                                           TimeOutCase{0, 0.0, 1.3}),
                         [](const ::testing::TestParamInfo<TimeOutCase>& info) {
                             return std::to_string(info.param.timeOut) + "Seconds";
                         });

TEST_F(ClientSocketTest, TricklingServerWithGapsBelowTheTimeOutNeverTimesOut)
{
    // 8 bytes, 0.7 s apart: the line takes longer than the time-out, no gap does.
    ScriptedPop3Server server(ServerScript().trickle("+OK abc", 700ms));
    // Eight bytes with 0.7 s between them take about 5 s, against a time-out of 2 s. This passes
    // just if arriving data starts the count anew.
    ConnectTo(server, 2);
    EXPECT_EQ(ReadLine(), "+OK abc");
}

TEST_F(ClientSocketTest, StalledReadUsesLittleProcessor)
{
    ScriptedPop3Server server(ServerScript().stall());
    ConnectTo(server, 2);
    ExpectTimeOutWithoutSpinning([&] { ReadLine(); });
}

// Some server bytes and the lines that successive reads must give for them.
struct LineCase {
    const char* name;
    std::string bytes; // sent in one write, then the server closes
    std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadLineTest : public ClientSocketTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLineTest, SplitsWhatArrivesIntoLines)
{
    const LineCase& c = GetParam();
    // The pause before the close lets the data arrive first; how a close mixes with unread lines
    // is tested separately.
    ScriptedPop3Server server(ServerScript().sendRaw(c.bytes).delay(100ms).close());
    ConnectTo(server);
    for (const std::string& expected : c.lines)
        EXPECT_EQ(ReadLine(), expected);
}

// One CR is taken out of a line wherever it stands, so "a\rb" becomes "ab" and "a\r\r" keeps its
// second CR. Text after a NUL is lost; that case gives its length of 9 because a plain literal
// would end at the NUL. At most 2047 characters of a line are kept: of 3000, the other 953 are
// dropped up to the line feed, so that the next read starts at "+OK next" and not inside the old
// line.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ReadLineTest,
    ::testing::Values(LineCase{"CrLf", "+OK a\r\n", {"+OK a"}}, LineCase{"LfAlone", "+OK a\n", {"+OK a"}},
                      LineCase{"CrInsideIsRemoved", "+OK a\rb\n", {"+OK ab"}},
                      LineCase{"OnlyTheFirstCrGoes", "+OK a\r\r\n", {"+OK a\r"}},
                      LineCase{"NulEndsTheText", std::string("+OK a\0b\r\n", 9), {"+OK a"}},
                      LineCase{"EmptyLine", "\r\n+OK\r\n", {"", "+OK"}},
                      LineCase{"TwoLinesInOnePacket", "+OK one\r\n+OK two\r\n", {"+OK one", "+OK two"}},
                      LineCase{"OverlongLineIsCutAndItsRestDropped",
                               std::string(3000, 'x') + "\r\n+OK next\r\n",
                               {std::string(2047, 'x'), "+OK next"}},
                      LineCase{"LineOfExactlyTheBufferKeepsAll",
                               std::string(2047, 'y') + "\n+OK\n",
                               {std::string(2047, 'y'), "+OK"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(ClientSocketTest, CloseWithoutDataGivesAnEmptyLine)
{
    ScriptedPop3Server server(ServerScript().close());
    ConnectTo(server);
    EXPECT_EQ(ReadLine(), "");
    // An empty result alone does not tell a blank line from a closed connection. ClosedFlag does.
    EXPECT_TRUE(socket.ClosedFlag);
}

TEST_F(ClientSocketTest, CloseInsideALineGivesWhatArrived)
{
    ScriptedPop3Server server(ServerScript().sendRaw("+OK par").close());
    ConnectTo(server);
    // The partial line has no line feed, and the close ends it instead. A caller gets it as if it
    // were whole and has to look at ClosedFlag.
    EXPECT_EQ(ReadLine(), "+OK par");
    EXPECT_TRUE(socket.ClosedFlag);
}

TEST_F(ClientSocketTest, LinesThatCameWithTheCloseAreReadBeforeTheCloseCounts)
{
    ScriptedPop3Server server(ServerScript().sendRaw("+OK one\r\n+OK two\r\n+OK three\r\n").close());
    int disconnected = 0;
    socket.SetOnDisconnected([&](QObject*) { ++disconnected; });
    ConnectTo(server);
    EXPECT_EQ(ReadLine(), "+OK one");
    // Long enough for the close to be told; the lines that came before it are still to be read.
    PumpFor(300ms);
    // Lines already received count before the close. If the flag were set as soon as the close was
    // noticed, a caller would give up with two lines unread.
    EXPECT_FALSE(socket.ClosedFlag);
    EXPECT_EQ(ReadLine(), "+OK two");
    EXPECT_EQ(ReadLine(), "+OK three");
    // Here the data has run out, so the close takes effect: an empty line, the flag set and one
    // disconnected event.
    EXPECT_EQ(ReadLine(), "");
    EXPECT_TRUE(socket.ClosedFlag);
    EXPECT_EQ(disconnected, 1);
}

TEST_F(ClientSocketTest, AListingLongerThanOneReadArrivesLineByLine)
{
    // Several reads' worth, in lines whose lengths do not divide a read, so that lines straddle the reads.
    std::string bytes;
    std::vector<std::string> lines;
    for (int n = 1; n <= 9000; ++n) {
        // The number makes each line unique, so a lost, doubled or swapped line shows at once. The
        // filler runs from 0 to 36 characters, and the total comes to about 224 KB.
        lines.push_back(std::to_string(n) + " " + std::string(static_cast<std::size_t>(n % 37), 'u'));
        bytes += lines.back() + "\r\n";
    }
    ScriptedPop3Server server(ServerScript().sendRaw(bytes).stall());
    ConnectTo(server);
    for (const std::string& expected : lines) {
        const std::string line = ReadLine();
        // Fatal, so that one slip does not report thousands of lines that follow it.
        ASSERT_EQ(line, expected);
    }
}

TEST_F(ClientSocketTest, ConnectionResetRaisesItsWinsockText)
{
    // The delay lets Connect finish, so that the reset meets the waiting read and not the
    // connecting.
    ScriptedPop3Server server(ServerScript().delay(200ms).reset());
    ConnectTo(server);
    EXPECT_EQ(ErrorOf([&] { ReadLine(); }), "[10054] Connection reset by peer");
}

TEST_F(ClientSocketTest, ALineThatNeverEndsEndsTheReadAfter64KiB)
{
    // 71680 bytes without a line feed, above the limit of 65536. The server then stays connected
    // and silent, so neither a close nor the end of a line can finish the read.
    ScriptedPop3Server server(ServerScript().sendRaw(std::string(70 * 1024, 'x')).stall());
    ConnectTo(server);
    EXPECT_EQ(ErrorOf([&] { ReadLine(); }), "The server sent a line of more than 64 KiB");
}

TEST_F(ClientSocketTest, AReplyThatNeverEndsStopsAfterAThousandFurtherLines)
{
    std::string bytes;
    // The dash right after the three-character code marks a reply that goes on, and here no line
    // comes without it.
    for (int n = 0; n < 1200; ++n)
        bytes += "+OK-" + std::to_string(n) + "\r\n";
    ScriptedPop3Server server(ServerScript().sendRaw(bytes).stall());
    ConnectTo(server);
    EXPECT_EQ(socket.ReadMultilineReply(), 1);
    // The first line is "+OK-0", and a thousand further ones lead to "+OK-1000". The call still
    // returns 1, so its result does not show that the reply was cut.
    EXPECT_EQ(socket.LastReply, "+OK-1000");
    // The rest stays unread in the stream, so the next read continues with it.
    EXPECT_EQ(ReadLine(), "+OK-1001");
}

struct MultilineCase {
    const char* name;
    std::string bytes;
    std::string lastReply;
    std::string nextLine; // what a read after the reply gives
};

void PrintTo(const MultilineCase& c, std::ostream* os)
{
    *os << c.name;
}

// Replies are read until a line has no dash as its fourth character, and LastReply holds that last
// line.
class MultilineReplyTest : public ClientSocketTest, public ::testing::WithParamInterface<MultilineCase> {};

TEST_P(MultilineReplyTest, ReadsUpToTheLineWithABlankAfterTheCode)
{
    const MultilineCase& c = GetParam();
    ScriptedPop3Server server(ServerScript().sendRaw(c.bytes).delay(100ms).close());
    ConnectTo(server);
    EXPECT_EQ(socket.ReadMultilineReply(), 1);
    EXPECT_EQ(socket.LastReply, c.lastReply);
    EXPECT_EQ(ReadLine(), c.nextLine);
}

// In "22-a" the dash is the third character, so that line is a complete reply by itself and "22 b"
// is left for the next read. When the server closes in the middle of a reply, LastReply ends up
// empty instead of keeping "+OK-two", and the call still returns 1.
INSTANTIATE_TEST_SUITE_P(
    Replies, MultilineReplyTest,
    ::testing::Values(MultilineCase{"ThreeLines", "220-a\r\n220-b\r\n220 c\r\nnext\r\n", "220 c", "next"},
                      MultilineCase{"DashElsewhere", "22-a\r\n22 b\r\n", "22-a", "22 b"},
                      MultilineCase{"NoDash", "+OK ready\r\nnext\r\n", "+OK ready", "next"},
                      MultilineCase{"ClosedMidReply", "+OK-one\r\n+OK-two\r\n", "", ""}),
    [](const ::testing::TestParamInfo<MultilineCase>& info) { return std::string(info.param.name); });

TEST_F(ClientSocketTest, SendLineAddsCrLf)
{
    ScriptedPop3Server server(ServerScript().stall());
    ConnectTo(server);
    socket.SendLine("NOOP please");
    // The server reads on its own, so the test waits for the command before it looks at the bytes.
    ASSERT_TRUE(server.waitForCommands(1, 5s));
    EXPECT_EQ(server.received(0), "NOOP please\r\n");
}

TEST_F(ClientSocketTest, ABufferLargerThanTheSocketTakesArrivesWhole)
{
    ScriptedPop3Server server(ServerScript().stall());
    ConnectTo(server);
    // A small send buffer makes every send take only part of what is left.
    const int small = 4096;
    ::setsockopt(socket.SocketHandle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // Numbered lines, 228890 bytes in all, far more than the small send buffer can hold.
    // SendBuffer has to go on from where each partial send stopped, and a piece lost or sent twice
    // would break the numbering.
    std::string payload;
    constexpr int Lines = 20000;
    for (int n = 0; n < Lines; ++n)
        payload += "NOOP " + std::to_string(n) + "\r\n";
    socket.SendBuffer(payload.data(), static_cast<int>(payload.size()));
    ASSERT_TRUE(server.waitForCommands(Lines, 10s));
    EXPECT_EQ(server.received(0), payload);
}

// Commands that must be refused, each with its error text. A line break inside the text would
// reach the server as two commands, the second being DELE 1.
struct UnsafeTextCase {
    const char* name;
    std::string text;
    std::string message;
};

void PrintTo(const UnsafeTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnsafeLineTest : public ClientSocketTest, public ::testing::WithParamInterface<UnsafeTextCase> {};

TEST_P(UnsafeLineTest, IsRefusedBeforeAnythingIsSent)
{
    ScriptedPop3Server server(ServerScript().stall());
    ConnectTo(server);
    EXPECT_EQ(ErrorOf([&] { socket.SendLine(GetParam().text); }), GetParam().message);
    // A good command follows on the same connection. Had part of the refused text gone out, it
    // would stand before NOOP in the received bytes.
    socket.SendLine("NOOP");
    ASSERT_TRUE(server.waitForCommands(1, 5s));
    EXPECT_EQ(server.received(0), "NOOP\r\n");
}

// The NUL case gives its length of 8, since a plain literal would end after "USER a" and hold no
// NUL at all.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnsafeLineTest,
    ::testing::Values(UnsafeTextCase{"Lf", "USER a\nDELE 1", "Command contains a line break"},
                      UnsafeTextCase{"Cr", "USER a\rDELE 1", "Command contains a line break"},
                      UnsafeTextCase{"Nul", std::string("USER a\0b", 8), "Command contains a NUL character"}),
    [](const ::testing::TestParamInfo<UnsafeTextCase>& info) { return std::string(info.param.name); });

TEST_F(ClientSocketTest, BlockingModeReadsWithoutDispatching)
{
    ScriptedPop3Server server(ServerScript().delay(300ms).send("+OK slow"));
    bool dispatched = false;
    // Due at once, so the first wait that runs the event loop would set the flag.
    QTimer::singleShot(0, [&] { dispatched = true; });
    // Set before connecting, because the wait inside Connect must not run events either.
    socket.SetBlocking(true);
    ConnectTo(server);
    EXPECT_EQ(ReadLine(), "+OK slow");
    EXPECT_FALSE(dispatched);
}

TEST_F(ClientSocketTest, EventsRunInsideAWait)
{
    ScriptedPop3Server server(ServerScript().delay(500ms).send("+OK late"));
    ConnectTo(server);
    bool ran = false;
    // Due after 100 ms, well inside the 500 ms for which the read has to wait.
    QTimer::singleShot(100, [&] { ran = true; });
    EXPECT_EQ(ReadLine(), "+OK late");
    EXPECT_TRUE(ran);
}

} // namespace

// --- a name lookup is a wait like the others ---

// A resolver that answers `address` after `delay`, as a slow or dead DNS server does.
THostLookup SlowLookup(std::chrono::milliseconds delay, const char* address = "127.0.0.1")
{
    // The delay and the address are captured by value, because a lookup may still be sleeping
    // after Connect has given up and the test is over. The sleep blocks its own thread, so events
    // can run meanwhile just because the socket does not look names up on the calling thread.
    return [delay, address](const std::string&, std::vector<std::uint32_t>& addresses) {
        std::this_thread::sleep_for(delay);
        addresses = {::inet_addr(address)};
        return 0;
    };
}

TEST_F(ClientSocketTest, ADeadNameServerTimesOutWithoutSpinningWhileEventsRun)
{
    // Far longer than the time-out of 2 s, so Connect has to give up while the lookup is still
    // busy.
    SetHostLookupForTests(SlowLookup(8s));
    socket.SetHost("dead-dns.example.test");
    socket.SetPort(110);
    socket.SetTimeOut(2);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    ExpectTimeOutWithoutSpinning([&] { socket.Connect(); });
    // At 50 ms a tick, even a wait of one second would give 20 ticks. Asking for 15 leaves room
    // for a slow machine.
    EXPECT_GE(ticks, 15) << "events ran while the lookup waited";
}

TEST_F(ClientSocketTest, AnAnswerInTimeLeadsToTheConnectWithItsOwnTimeOut)
{
    ScriptedPop3Server server(ServerScript().greet("+OK ready"));
    // The answer takes 1.5 s of the 2 s allowed. The connecting that follows gets its own count
    // instead of the half second left.
    SetHostLookupForTests(SlowLookup(1500ms));
    socket.SetHost("slow-dns.example.test:" + std::to_string(server.port()));
    socket.SetTimeOut(2);
    socket.Connect();
    EXPECT_EQ(ReadLine(), "+OK ready");
}

TEST_F(ClientSocketTest, AClosingProgramEndsTheLookupAtOnce)
{
    SetHostLookupForTests(SlowLookup(8s));
    socket.SetHost("closing.example.test");
    socket.SetPort(110);
    socket.SetTimeOut(30);
    // Runs from the event loop inside Connect's wait, which is how a closing program gets its word
    // in.
    QTimer::singleShot(200, [] { TApplication::CancelWaits(); });
    const auto start = std::chrono::steady_clock::now();
    // Not a fatal check, so ResumeWaits below is reached even when it fails.
    EXPECT_THROW(socket.Connect(), EWaitCancelled);
    // The cancelling holds for the whole application. Left on, it would end the waits of later
    // tests too.
    TApplication::ResumeWaits();
    // Well under both the 8 s of the lookup and the 30 s time-out, so neither of them can have
    // ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}
