// The test-support library checked from the outside with a plain POSIX socket client, the way the program's
// client will meet it: replies read one byte at a time, commands sent with CR LF.
#include "DovecotFixture.h"
#include "DovecotSuite.h"
#include "FdCount.h"
#include "FreePort.h"
#include "RequireDovecot.h"
#include "ScriptedPop3Server.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace testsupport;
using Lines = std::vector<std::string>;

namespace {

using Clock = std::chrono::steady_clock;

// Connects to 127.0.0.1:port; -1 with errno set when that fails.
int connectTo(std::uint16_t port)
{
    // Close-on-exec keeps the socket out of programs started meanwhile; an inherited copy would
    // hold the connection open after this client closes its own.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close() may change errno, so the reason for the failed connect is saved across it for
        // the caller.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Owns one blocking socket. A failed connect does not throw: the object exists with fd_ at -1 and
// the reason in connectError(), which is how tests check for a refused connection.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) : fd_(connectTo(port)), connectError_(fd_ < 0 ? errno : 0) {}
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int connectError() const { return connectError_; }

    // A short write counts as a failure too. ASSERT_EQ returns from this function only, so the
    // calling test goes on after a failed send. MSG_NOSIGNAL turns a write to a closed connection
    // into an error instead of a SIGPIPE that would end the test process.
    void send(const std::string& bytes)
    {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Makes a second call harmless: the destructor closes again after an explicit close(), and
        // by then the number could belong to another open descriptor.
        fd_ = -1;
    }

    // One byte per recv until LF, end of stream or `timeout`; the line end is stripped as the client does.
    std::string readLine(std::chrono::milliseconds timeout = 5s)
    {
        std::string line;
        // One deadline covers the whole line, so a slow trickle of bytes cannot extend it. On
        // timeout or end of stream the part received so far is returned, which means that "" can
        // be an empty line as well as no line.
        const auto deadline = Clock::now() + timeout;
        char c = 0;
        while (c != '\n' && readByte(c, deadline) == 1)
            line += c;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        // Takes off a single CR: "+OK\r\n" gives "+OK", while "a\r\r\n" keeps one and gives "a\r".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    // Keeps the bytes apart from the way the stream ended, so a test can tell an orderly close
    // from a reset even when nothing was received.
    struct Stream {
        std::string bytes;
        int error = 0; // 0: orderly end; ETIMEDOUT: still open at the deadline; else the recv error
    };
    Stream readToEnd(std::chrono::milliseconds timeout = 5s)
    {
        Stream stream;
        const auto deadline = Clock::now() + timeout;
        char c = 0;
        int n;
        while ((n = readByte(c, deadline)) == 1)
            stream.bytes += c;
        // errno is meaningful only after -1, and must be read before another call can change it.
        // Bytes received before the error stay in the stream.
        stream.error = n == 0 ? 0 : errno;
        return stream;
    }

    // True when nothing arrives for `time`.
    bool silentFor(std::chrono::milliseconds time)
    {
        pollfd fd{fd_, POLLIN, 0};
        // Only a timeout makes poll return 0. Data, an end of stream and a socket error all wake
        // it, so true also means that the server has not closed the connection.
        return ::poll(&fd, 1, static_cast<int>(time.count())) == 0;
    }

private:
    // 1: got a byte; 0: end of stream; -1: error or deadline (errno ETIMEDOUT).
    int readByte(char& c, Clock::time_point deadline)
    {
        for (;;) {
            // Worked out anew on each pass, so a retry after EINTR gets only the time that
            // remains. The value is cut to whole milliseconds: with less than one left, the
            // deadline counts as reached.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd fd{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) == 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            // poll also wakes for a hang-up or an error; recv then tells them apart, with 0 for an
            // orderly end and -1 with errno for a reset.
            ssize_t n = ::recv(fd_, &c, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return static_cast<int>(n);
        }
    }

    // Must stay ahead of connectError_: members are initialised in the order of declaration, and
    // connectError_ is computed from fd_ and the errno that connectTo() has just left.
    int fd_;
    int connectError_;
};

// ---- scripted server ----

TEST(ScriptedPop3Server, PlaysMailboxExchangeAndRecordsTranscript)
{
    ScriptedPop3Server server(ServerScript::mailbox({.stat = "+OK 3 4520"}));
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.readLine(), "+OK POP3 server ready");
    const struct {
        const char* command;
        const char* reply;
    } exchange[] = {{"USER alice", "+OK"}, {"PASS secret", "+OK"}, {"STAT", "+OK 3 4520"}, {"QUIT", "+OK bye"}};
    for (const auto& step : exchange) {
        SCOPED_TRACE(step.command);
        client.send(std::string(step.command) + "\r\n");
        EXPECT_EQ(client.readLine(), step.reply);
    }
    client.close();

    // The close ends the recording, so the comparisons below see the finished exchange:
    // transcript() gives lines without their ends, received() the raw bytes with CR LF.
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), (Lines{"USER alice", "PASS secret", "STAT", "QUIT"}));
    EXPECT_EQ(server.received(0), "USER alice\r\nPASS secret\r\nSTAT\r\nQUIT\r\n");
    EXPECT_EQ(server.connectionCount(), 1u);
}

// The mailbox answers UIDL and TOP between STAT and QUIT when they come, and lets QUIT through when they do not.
TEST(ScriptedPop3Server, MailboxAnswersListingCommandsOnlyWhenSent)
{
    // Covers each way past the two optional steps. In "top", the UIDL step sees TOP and leaves it
    // to the next step, which answers it; in "none", QUIT passes both and reaches the final reply.
    // The lower-case "uidl" checks that command words are matched without case.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> exchange;
    } cases[] = {
        {"none", {{"STAT", "+OK 3 4520"}, {"QUIT", "+OK bye"}}},
        {"uidl", {{"STAT", "+OK 3 4520"}, {"uidl", "-ERR no UIDL here"}, {"QUIT", "+OK bye"}}},
        {"both",
         {{"STAT", "+OK 3 4520"}, {"UIDL", "-ERR no UIDL here"}, {"TOP 3 0", "-ERR no TOP here"}, {"QUIT", "+OK bye"}}},
        {"top", {{"STAT", "+OK 3 4520"}, {"TOP 1 0", "-ERR no TOP here"}, {"QUIT", "+OK bye"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPop3Server server(ServerScript::mailbox());
        RawClient client(server.port());
        client.readLine();
        // Both commands go out in one write, so the server has to split them and give each its own
        // reply; the two reads below take those replies off the stream.
        client.send("USER a\r\nPASS b\r\n");
        client.readLine();
        client.readLine();
        for (const auto& [command, reply] : c.exchange) {
            client.send(std::string(command) + "\r\n");
            EXPECT_EQ(client.readLine(), reply) << command;
        }
    }
}

TEST(ScriptedPop3Server, OverriddenReplyIsSentInItsPlace)
{
    // Replies not named here keep their defaults, which is why USER still gets "+OK" below.
    ScriptedPop3Server server(ServerScript::mailbox({.pass = "-ERR Login failure"}));
    RawClient client(server.port());
    client.readLine();
    client.send("USER a\r\n");
    EXPECT_EQ(client.readLine(), "+OK");
    client.send("PASS b\r\n");
    EXPECT_EQ(client.readLine(), "-ERR Login failure");
}

struct WireCase {
    const char* name;
    ServerScript script;
    std::string clientSends; // sent right after connecting
    std::string expectedBytes;
    int expectedError; // of the client's read after the last byte: 0 = orderly close
};

class ScriptedWire : public ::testing::TestWithParam<WireCase> {};

// Reads until the connection ends, so each script has to finish with close() or reset(). One that
// left the connection open would hold the client for the full 5 s and report ETIMEDOUT.
TEST_P(ScriptedWire, ClientReceivesExactly)
{
    const WireCase& c = GetParam();
    ScriptedPop3Server server(c.script);
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    if (!c.clientSends.empty())
        client.send(c.clientSends);
    RawClient::Stream stream = client.readToEnd();
    EXPECT_EQ(stream.bytes, c.expectedBytes);
    EXPECT_EQ(stream.error, c.expectedError) << std::strerror(stream.error);
}

// The NUL case passes its length, 4 + 1 + 1 + 2 = 8 bytes, because a string built from the bare
// literal would stop after "+OK ". ResetAfterCommand waits for the client's line first, so the
// reset cannot overtake the send. The case names become part of the test names and must be unique,
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, ScriptedWire,
    ::testing::Values(WireCase{"SendAppendsCrLf", ServerScript().send("+OK").close(), "", "+OK\r\n", 0},
                      WireCase{"CrInsideLine", ServerScript().sendRaw("+OK a\rb\n").close(), "", "+OK a\rb\n", 0},
                      WireCase{"NulByte", ServerScript().sendRaw(std::string("+OK \0x\r\n", 8)).close(), "",
                               std::string("+OK \0x\r\n", 8), 0},
                      WireCase{"BareLf", ServerScript().sendRaw("+OK\n").close(), "", "+OK\n", 0},
                      WireCase{"TwoLinesInOnePacket", ServerScript().sendRaw("+OK one\r\n+OK two\r\n").close(), "",
                               "+OK one\r\n+OK two\r\n", 0},
                      WireCase{"Trickle", ServerScript().trickle("+OK slow", 2ms).close(), "", "+OK slow\r\n", 0},
                      WireCase{"ReplyAfterCommand", ServerScript().reply("+OK seen").close(), "STAT\r\n",
                               "+OK seen\r\n", 0},
                      // Unread input must not turn the clean close into a reset.
                      WireCase{"CloseWithUnreadInput", ServerScript().delay(50ms).close(), "QUIT\r\n", "", 0},
                      WireCase{"CloseWithoutSending", ServerScript().close(), "", "", 0},
                      WireCase{"Reset", ServerScript().reset(), "", "", ECONNRESET},
                      WireCase{"ResetAfterCommand", ServerScript().expect().reset(), "USER a\r\n", "", ECONNRESET}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds a lower bound only: a busy machine may deliver later, but never sooner than the script's
// pauses add up to.
struct PacingCase {
    const char* name;
    ServerScript script;
    std::string expectedBytes;
    std::chrono::milliseconds atLeast;
};

class ScriptedPacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(ScriptedPacing, BytesDoNotArriveEarly)
{
    const PacingCase& c = GetParam();
    ScriptedPop3Server server(c.script);
    // Taken before connecting, because the script may start as soon as the connection is made; a
    // later start could miss part of the first pause and measure too little.
    const auto start = Clock::now();
    RawClient client(server.port());
    RawClient::Stream stream = client.readToEnd();
    EXPECT_GE(Clock::now() - start, c.atLeast);
    EXPECT_EQ(stream.bytes, c.expectedBytes);
    EXPECT_EQ(stream.error, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ScriptedPacing,
    ::testing::Values(PacingCase{"Delay", ServerScript().delay(150ms).send("+OK").close(), "+OK\r\n", 150ms},
                      // five bytes, four gaps
                      PacingCase{"Trickle", ServerScript().trickleRaw("+OK\r\n", 40ms).close(), "+OK\r\n", 160ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptedPop3Server, StallRecordsCommandsButNeverAnswers)
{
    ScriptedPop3Server server(ServerScript().greet("+OK hello").stall());
    RawClient client(server.port());
    EXPECT_EQ(client.readLine(), "+OK hello");
    client.send("USER a\r\n");
    // The silence is measured only once the server has the command; otherwise the 200 ms could
    // pass before there was anything to answer.
    ASSERT_TRUE(server.waitForCommands(1, 5s));
    EXPECT_TRUE(client.silentFor(200ms));
    EXPECT_FALSE(server.clientClosed(0));
    client.close();
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), Lines{"USER a"});
}

TEST(ScriptedPop3Server, TranscriptSplitsAtLfAndKeepsACutOffLine)
{
    ScriptedPop3Server server(ServerScript().stall());
    RawClient client(server.port());
    // Traces the splitting rules: LF ends a line with or without CR, only one CR before it is
    // dropped ("NOOP\r\r\n" gives "NOOP\r"), and "QU", which never got its LF, is recorded once
    // the client has closed.
    const std::string sent = "USER a\r\nPASS b\nNOOP\r\r\nQU";
    client.send(sent);
    client.close();
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), (Lines{"USER a", "PASS b", "NOOP\r", "QU"}));
    EXPECT_EQ(server.received(0), sent);
}

TEST(ScriptedPop3Server, ScriptsPerConnectionLastOneRepeated)
{
    ScriptedPop3Server server({ServerScript().greet("+OK first"), ServerScript().greet("+OK second")}, {});
    // All kept open: a connection the client never closes must not hold up the next one.
    RawClient one(server.port()), two(server.port()), three(server.port());
    // The three clients connect one after the other in the order declared, which fixes the script
    // each one gets; the third finds no script of its own and gets the last again.
    EXPECT_EQ(one.readLine(), "+OK first");
    EXPECT_EQ(two.readLine(), "+OK second");
    EXPECT_EQ(three.readLine(), "+OK second");

    server.setScripts({ServerScript().greet("+OK third")});
    RawClient four(server.port());
    EXPECT_EQ(four.readLine(), "+OK third");
    // The count runs on across setScripts(): three connections before it and one after.
    EXPECT_TRUE(server.waitForConnections(4, 5s));
}

TEST(ScriptedPop3Server, TranscriptsAreKeptPerConnection)
{
    ScriptedPop3Server server(ServerScript::mailbox());
    for (const char* user : {"USER one", "USER two"}) {
        // Lives for one pass, so the first connection is closed before the second is opened, and
        // the indexes 0 and 1 follow the order of the loop.
        RawClient client(server.port());
        client.readLine();
        client.send(std::string(user) + "\r\n");
        client.readLine();
    }
    // Waiting for the second close is enough: each client read the reply to its USER line before
    // closing, so both lines had already reached the server.
    ASSERT_TRUE(server.waitForClientClose(1, 5s));
    EXPECT_EQ(server.transcripts(), (std::vector<Lines>{{"USER one"}, {"USER two"}}));
}

TEST(ScriptedPop3Server, LifetimeEndClosesConnectionsAndRefusesNewOnes)
{
    ScriptedPop3Server server(ServerScript().stall(), {.lifetime = 300ms});
    RawClient client(server.port());
    // stall() does not end by itself, so an orderly end must come from the 300 ms lifetime; the 10
    // s only limit how long a failing test hangs.
    RawClient::Stream stream = client.readToEnd(10s);
    EXPECT_EQ(stream.error, 0);
    RawClient late(server.port());
    EXPECT_EQ(late.connectError(), ECONNREFUSED);
}

TEST(ScriptedPop3Server, DestructorClosesStalledConnection)
{
    // Optional, because the client can connect only after the server exists but must outlive it to
    // see the connection end. RawClient cannot be copied or moved, hence emplace().
    std::optional<RawClient> client;
    {
        ScriptedPop3Server server(ServerScript().stall());
        client.emplace(server.port());
        // Makes sure the connection has been accepted before the server goes; one still queued on
        // a closing listener would be reset by the kernel, and the read would end with an error
        // instead of 0.
        ASSERT_TRUE(server.waitForConnections(1, 5s));
    }
    EXPECT_EQ(client->readToEnd().error, 0);
}

TEST(ScriptedPop3Server, EmptyScriptListIsRejected)
{
    // With an empty list there is no last script to repeat for a connection, so construction fails
    // at once.
    EXPECT_THROW(ScriptedPop3Server(std::vector<ServerScript>{}, {}), std::invalid_argument);
}

// ---- small helpers ----

TEST(FreePort, NothingListensThere)
{
    RawClient client(FreePort());
    EXPECT_FALSE(client.connected());
    // A refusal, unlike a timeout, shows that the address answered and that nobody listens on the
    // port.
    EXPECT_EQ(client.connectError(), ECONNREFUSED);
}

TEST(FdCount, FollowsOpenAndClose)
{
    // Compared with a starting value, since the process already holds descriptors such as its
    // standard streams. Nothing else may open or close one between the calls.
    const int before = FdCount();
    ASSERT_GT(before, 0);
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(FdCount(), before + 1);
    ::close(fd);
    EXPECT_EQ(FdCount(), before);
}

TEST(TempDir, RemovesItsFolderWithContents)
{
    // Holds a copy of the path, because the reference that path() returns ends with the TempDir.
    std::filesystem::path path;
    {
        TempDir dir;
        path = dir.path();
        std::filesystem::create_directory(path / "sub");
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the folder is removed.
        std::ofstream(dir.file("sub/file")) << "x";
        ASSERT_TRUE(std::filesystem::exists(path / "sub" / "file"));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(MakeMessages, EachHasTheRequestedSizeAndItsOwnText)
{
    const struct {
        std::size_t count;
        std::size_t octets;
    } cases[] = {{1, 200}, {3, 279}, {2, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.octets));
        auto messages = MakeMessages(c.count, c.octets);
        ASSERT_EQ(messages.size(), c.count);
        for (const auto& message : messages) {
            EXPECT_EQ(message.size(), c.octets);
            EXPECT_EQ(message.substr(message.size() - 2), "\r\n");
        }
        // A set drops equal strings, so its size matches the count only when all the messages
        // differ.
        EXPECT_EQ(std::set<std::string>(messages.begin(), messages.end()).size(), c.count);
    }
    // A size too small for a message is refused, not quietly exceeded.
    EXPECT_THROW(MakeMessages(1, 20), std::invalid_argument);
}

// ---- Dovecot fixture ----

// Logs in like the program does; returns the reply to the last command sent.
struct Pop3Login {
    // Takes the greeting off the stream first, so that command() stays in step: it sends one line
    // and reads one line. The rest of a multi-line reply would be read as the answer to the next
    // command.
    explicit Pop3Login(std::uint16_t port) : client(port) { greeting = client.readLine(); }
    std::string command(const std::string& line)
    {
        client.send(line + "\r\n");
        return client.readLine();
    }
    RawClient client;
    std::string greeting;
};

// Does not descend into subfolders; the folder is expected to hold plain files only.
std::uint64_t sizeOfFilesIn(const std::filesystem::path& folder)
{
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        total += entry.file_size();
    return total;
}

// One server and its three mailboxes serve all tests of the suite, so a test must leave the
// messages as they are: the STAT test relies on exact counts and sizes.
class DovecotFixtureTest : public testsupport::TDovecotSuite<> {
protected:
    static void SetUpTestSuite()
    {
        StartServer([] {
            return DovecotFixture::Options{.users = {{"alice",
                                                      "secret",
                                                      {"Subject: one\n\nfirst\n", "Subject: two\r\n\r\nsecond\r\n",
                                                       "Subject: three\n\nthird line\nend\n"}},
                                                     {"bob", "hunter2", MakeMessages(1000, 300)},
                                                     {"carol", "empty", {}}}};
        });
    }
};

TEST_F(DovecotFixtureTest, StatAnswersTheStoredMailboxes)
{
    // Octets count each line end as CR LF, even where the message was given with a bare LF.
    // Alice's first message is 12 + 2 for the subject, 2 for the blank line and 5 + 2 for "first",
    // 23 in all; with 24 and 35 for the others, STAT gives 82.
    const struct {
        const char* user;
        const char* password;
        std::size_t count;
        std::uint64_t octets;
    } cases[] = {{"alice", "secret", 3, 23 + 24 + 35}, {"bob", "hunter2", 1000, 300000}, {"carol", "empty", 0, 0}};
    // Fails when a user is added to the suite without a row in this table.
    ASSERT_EQ(FServer->userCount(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const DovecotFixture::Stat expected{c.count, c.octets};
        EXPECT_EQ(FServer->expectedStat(c.user), expected);
        // The files on disk must already hold CR LF for this sum to match: with bare LF, alice's
        // first message would take 20 bytes instead of 23.
        EXPECT_EQ(sizeOfFilesIn(std::filesystem::path(FServer->directory()) / "home" / c.user / "Maildir" / "cur"),
                  c.octets);

        Pop3Login pop(FServer->port());
        EXPECT_EQ(pop.greeting.substr(0, 4), "+OK ");
        EXPECT_EQ(pop.command(std::string("USER ") + c.user), "+OK");
        EXPECT_EQ(pop.command(std::string("PASS ") + c.password), "+OK Logged in.");
        EXPECT_EQ(pop.command("STAT"), "+OK " + std::to_string(c.count) + " " + std::to_string(c.octets));
        EXPECT_EQ(pop.command("QUIT"), "+OK Logging out.");
    }
}

TEST_F(DovecotFixtureTest, WrongPasswordIsRefusedAndTheNextLoginWorks)
{
    {
        Pop3Login pop(FServer->port());
        EXPECT_EQ(pop.command("USER alice"), "+OK");
        EXPECT_EQ(pop.command("PASS wrong"), "-ERR [AUTH] Authentication failed.");
    }
    // A new connection, opened after the refused one was closed by the end of the block, shows
    // that the failure does not carry over to the next login.
    Pop3Login pop(FServer->port());
    EXPECT_EQ(pop.command("USER alice"), "+OK");
    EXPECT_EQ(pop.command("PASS secret"), "+OK Logged in.");
}

TEST_F(DovecotFixtureTest, UnusableUserIsRejectedBeforeStarting)
{
    EXPECT_THROW(DovecotFixture({.users = {{"two words", "x", {}}}}), std::invalid_argument);
    EXPECT_THROW(DovecotFixture({.users = {{"dave", "a:b", {}}}}), std::invalid_argument);
    // An unknown name throws, so a misspelt user cannot pass for an empty mailbox with 0 messages
    // and 0 octets.
    EXPECT_THROW(FServer->expectedStat("nobody"), std::out_of_range);
}

// Stands outside the suite because it has to destroy its server within the test, which the shared
// one does not allow.
TEST(DovecotFixtureLifecycle, StopsServerAndRemovesFolder)
{
    REQUIRE_DOVECOT();
    std::string directory;
    std::uint16_t port = 0;
    {
        DovecotFixture server({.users = {{"erin", "pw", MakeMessages(2, 250)}}});
        // Folder and port are copied out, since they are checked after the server object has gone.
        directory = server.directory();
        port = server.port();
        Pop3Login pop(port);
        pop.command("USER erin");
        pop.command("PASS pw");
        // The replies to USER and PASS are not compared; a failed login would show here, as STAT
        // would not return two messages of 250 octets, 500 in all.
        EXPECT_EQ(pop.command("STAT"), "+OK 2 500");
    }
    EXPECT_FALSE(std::filesystem::exists(directory));
    RawClient client(port);
    EXPECT_EQ(client.connectError(), ECONNREFUSED);
}

} // namespace
