/*
 * Drives the client's secured modes against a server that answers in plain text or falls silent,
 * and checks both the error reported and the bytes the client let out. A test writes the server's
 * script, configures the fixture's client, and catches the error of OpenMailbox. Where it then
 * looks at the server's side, it first pumps events or waits for the close, so that the client's
 * last bytes can arrive. The final test turns TLS off and expects an ordinary session.
 */
#include "TmsPOPClient.h"

#include "MsErrors.h"
#include "Pop3TestSupport.h"
#include "ScriptedPop3Server.h"
#include "TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using ::testing::StartsWith;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;
using Lines = std::vector<std::string>;

namespace {

// The scripted server speaks no TLS: these are the ways a secured check must fail against it.
class POPClientTlsTest : public ::testing::Test {
protected:
    // The client's TLS context trusts only the test CA, whichever test makes it first.
    void SetUp() override { testsupport::TestCertificates::get(); }

    // The server must exist first, since its port is read here. Settings special to one test, such
    // as the fingerprint, are made after this call.
    void Configure(const ScriptedPop3Server& server, TmsTlsMode mode, int timeOut = 5)
    {
        ConfigureAlice(client, server.port(), timeOut, mode);
    }

    // Whether the client's bytes after the first `lines` lines start a TLS record (a handshake message).
    static bool SentTlsAfter(const std::string& received, std::size_t lines)
    {
        // Moves just past the newline that ends the given number of lines. For "STLS\r\n" and one
        // line, the newline is at 5, so bytes 6 and 7 are tested: 0x16 is the handshake record
        // type and 0x03 the major version. If a newline is missing, npos + 1 wraps to 0 and the
        // search is back at the start.
        std::size_t at = 0;
        for (std::size_t n = 0; n < lines; ++n)
            at = received.find('\n', at) + 1;
        return received.size() > at + 1 && received[at] == '\x16' && received[at + 1] == '\x03';
    }

    // Belongs to the fixture, so it is destroyed after the server, which is a local of the test
    // body.
    ProbePOPClient client;
};

// STLS is the first command in this mode, so a refusal comes before any USER or PASS could go out
// unencrypted.
TEST_F(POPClientTlsTest, RefusedStlsEndsTheCheckBeforeTheLogin)
{
    ScriptedPop3Server server(ServerScript().greet("+OK ready").reply("-ERR not available").stall());
    Configure(server, TmsTlsMode::StartTls);
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), "Server refused STLS: -ERR not available");
    PumpFor(200ms);
    // The session ends in plain text, where QUIT gives nothing away.
    EXPECT_EQ(server.transcript(0), (Lines{"STLS", "QUIT"}));
    EXPECT_TRUE(server.clientClosed(0));
}

// The greeting itself is the error text, without the prefix that a refused STLS gets.
TEST_F(POPClientTlsTest, NegativeGreetingStopsBeforeStls)
{
    ScriptedPop3Server server(ServerScript().greet("-ERR busy").stall());
    Configure(server, TmsTlsMode::StartTls);
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), "-ERR busy");
    PumpFor(200ms);
    EXPECT_EQ(server.transcript(0), Lines{"QUIT"});
    EXPECT_TRUE(server.clientClosed(0));
}

TEST_F(POPClientTlsTest, TextInjectedAfterTheStlsReplyIsNeverReadAsAReply)
{
    // A man in the middle appends a whole plain-text conversation to the "+OK" (CVE-2021-39272). Had the client
    // kept those bytes, the handshake would have read them as the server's first TLS record.
    ServerScript script;
    // One send carries the real STLS reply and made-up replies for USER, PASS and STAT; believed,
    // they would give a count of 3. The delay keeps the connection open while the client starts
    // its handshake, so the error expected below comes from the close and not from the extra text.
    script.greet("+OK ready").expect().sendRaw("+OK Begin TLS\r\n+OK\r\n+OK\r\n+OK 3 4520\r\n").delay(300ms).close();
    ScriptedPop3Server server(script);
    Configure(server, TmsTlsMode::StartTls);
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), "TLS: the server closed the connection during the handshake");
    EXPECT_EQ(client.MessageCount(), 0);
    PumpFor(200ms);
    const Lines transcript = server.transcript(0);
    // Stops the test here if nothing arrived, because front() on an empty vector is undefined.
    ASSERT_FALSE(transcript.empty());
    EXPECT_EQ(transcript.front(), "STLS");
    // The handshake bytes after STLS are binary and may appear as odd lines, so the transcript is
    // searched for the login commands instead of being compared whole.
    for (const std::string& line : transcript) {
        EXPECT_THAT(line, ::testing::Not(StartsWith("USER")));
        EXPECT_THAT(line, ::testing::Not(StartsWith("PASS")));
    }
    EXPECT_TRUE(SentTlsAfter(server.received(0), 1)) << "the client's handshake follows STLS";
}

struct StallCase {
    const char* name;
    TmsTlsMode mode;
    ServerScript script;
};

void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class HandshakeStallTest : public POPClientTlsTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(HandshakeStallTest, TimesOutAfterTimeOut)
{
    const StallCase& c = GetParam();
    ScriptedPop3Server server(c.script);
    Configure(server, c.mode, 2);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), "Operation timed out");
    const double seconds = SecondsSince(clock);
    // One second of room on each side of the 2-second time-out: an earlier error did not come from
    // waiting, and a later one means the handshake outlasted the limit.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 3.0);
}

// With implicit TLS the handshake starts before any greeting, so silence from the first byte
// stalls it. The other case answers the greeting and STLS in plain text and stalls only the
// handshake that follows.
INSTANTIATE_TEST_SUITE_P(Modes, HandshakeStallTest,
                         ::testing::Values(StallCase{"FromTheFirstByte", TmsTlsMode::Implicit, ServerScript().stall()},
                                           StallCase{"AfterStls", TmsTlsMode::StartTls,
                                                     ServerScript().greet("+OK").reply("+OK").stall()}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

TEST_F(POPClientTlsTest, PlainServerOnATlsPortIsATlsErrorNotAHang)
{
    ScriptedPop3Server server(ServerScript::mailbox());
    // The time-out of 30 seconds is far above the 5 allowed below, so a pass shows that the
    // plain-text answer was recognised and not merely waited out.
    Configure(server, TmsTlsMode::Implicit, 30);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }),
              "TLS: the server answered in plain text, not in TLS; check the port and the security setting");
    EXPECT_LT(SecondsSince(clock), 5.0);
    PumpFor(200ms);
    EXPECT_TRUE(SentTlsAfter(server.received(0), 0));
    for (const std::string& line : server.transcript(0))
        EXPECT_THAT(line, ::testing::Not(StartsWith("USER")));
}

// "AB:CD" holds 4 hex digits where 64 are needed. The pause before counting gives a connection
// made by mistake time to show up at the server.
TEST_F(POPClientTlsTest, MalformedTrustedFingerprintFailsBeforeConnecting)
{
    ScriptedPop3Server server(ServerScript::mailbox());
    Configure(server, TmsTlsMode::Implicit);
    client.SetCertFingerprint("AB:CD");
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }),
              "TLS: the trusted certificate fingerprint is not a SHA-256 fingerprint (64 hex digits)");
    PumpFor(100ms);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(POPClientTlsTest, FingerprintIsIgnoredWithoutTls)
{
    ScriptedPop3Server server(ServerScript::mailbox({.stat = "+OK 2 20"}));
    Configure(server, TmsTlsMode::None);
    client.SetCertFingerprint("not a fingerprint");
    client.OpenMailbox();
    client.CloseMailbox();
    EXPECT_EQ(client.MessageCount(), 2);
    // Waiting for the close ensures that QUIT is among the bytes compared next; the exact match
    // also rules out STLS or a TLS record.
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.received(0), "CAPA\r\nUSER alice\r\nPASS secret\r\nSTAT\r\nQUIT\r\n");
}

} // namespace
