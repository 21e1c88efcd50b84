/*
 * Checks the object that keeps an IMAP connection in IDLE and signals new mail, first against
 * scripted servers and then against real Dovecot. The idler works from the Qt event loop, so the
 * tests must pump events while they wait for a state, a signal or a command. Scripts fix the
 * server's words and timing, which lets the tests check the exact commands, the renewal of IDLE
 * and the waits between connections. The Dovecot tests check what a script cannot, such as real
 * deliveries and TLS.
 */
#include "TImapIdler.h"

#include "DovecotFixture.h"
#include "ImapTestSupport.h"
#include "ScriptedPop3Server.h"
#include "TestCertificates.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::DovecotFixture;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;
using Lines = std::vector<std::string>;

namespace {

// The TLS mode and the fingerprint keep their defaults; tests that need others change the returned
// settings before Start.
TImapIdleSettings Settings(std::uint16_t port, const std::string& user = "alice")
{
    TImapIdleSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = static_cast<std::int16_t>(port);
    settings.User = user;
    settings.Password = "secret";
    settings.Folder = "INBOX";
    settings.TimeOut = 5;
    return settings;
}

// Greeting, login, EXAMINE of a folder with three messages, and the IDLE's continuation.
ServerScript IdlingScript()
{
    // The tags are fixed, so the script fits only a client that logs in with A1 and examines the
    // folder with A2. The IDLE, A3, gets no final answer here, and tests append what happens while
    // it runs.
    ServerScript script;
    script.greet("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN IDLE] ready")
        .reply("A1 OK [CAPABILITY IMAP4rev1 IDLE] Logged in")
        .expect()
        .send("* 3 EXISTS")
        .send("* 0 RECENT")
        .send("A2 OK [READ-ONLY] Examine completed.")
        .reply("+ idling");
    return script;
}

// Follows one session from login to Stop and counts the NewMail signals.
TEST(ImapIdlerTest, IdlesOnTheFolderAndTellsOfNewMail)
{
    ServerScript script = IdlingScript();
    // The count known from EXAMINE is 3. A repeated 3 changes nothing, the EXPUNGE lowers it to 2,
    // the next EXISTS of 3 is above that and gives the first signal, and RECENT 1 gives the
    // second.
    script.delay(300ms).send("* 3 EXISTS").send("* 1 EXPUNGE").send("* 3 EXISTS").send("* 1 RECENT");
    ScriptedPop3Server server(script);
    TImapIdler idler;
    int told = 0;
    QObject::connect(&idler, &TImapIdler::NewMail, [&] { ++told; });
    idler.Start(Settings(server.port()));
    ASSERT_TRUE(PumpUntil([&] { return idler.Idling(); }, 5s)) << idler.LastError();
    EXPECT_EQ(server.transcript(0),
              (Lines{"A1 AUTHENTICATE PLAIN AGFsaWNlAHNlY3JldA==", "A2 EXAMINE \"INBOX\"", "A3 IDLE"}));
    // The same count tells nothing; one expunged and one arrived is new mail, and so is RECENT.
    ASSERT_TRUE(PumpUntil([&] { return told >= 2; }, 5s));
    // Waiting on after the second signal would show a third one, which the wait above cannot rule
    // out.
    PumpFor(200ms);
    EXPECT_EQ(told, 2);
    // The state is Off as soon as Stop returns, while the farewell is still on its way to the
    // server. The transcript is therefore read only after the connection has closed.
    idler.Stop();
    EXPECT_EQ(idler.State(), TImapIdler::TState::Off);
    ASSERT_TRUE(server.waitForClientClose(0, 2s));
    const Lines sent = server.transcript(0);
    ASSERT_EQ(sent.size(), 5U);
    // DONE ends the IDLE and has no tag, so the LOGOUT after it takes A4.
    EXPECT_EQ(sent[3], "DONE");
    EXPECT_EQ(sent[4], "A4 LOGOUT");
}

// Servers drop clients that stay silent for too long, so the idler ends its IDLE and starts
// another one on the same connection.
TEST(ImapIdlerTest, RenewsTheIdleBeforeTheServerWouldDropIt)
{
    ServerScript script = IdlingScript();
    script.expect().send("A3 OK Idle completed.").reply("+ idling again");
    ScriptedPop3Server server(script);
    TImapIdler idler;
    // The first value is the first wait before connecting again, the second is how long one IDLE
    // runs before it is renewed. With 300 ms the renewal comes within the test's patience, and the
    // 1 s wait plays no part as long as the connection holds.
    idler.SetTimings(1s, 300ms);
    idler.Start(Settings(server.port()));
    // Five lines are the login, EXAMINE and IDLE, then DONE and the new IDLE.
    ASSERT_TRUE(PumpUntil([&] { return server.transcript(0).size() >= 5; }, 5s));
    EXPECT_EQ(server.transcript(0).at(3), "DONE");
    EXPECT_EQ(server.transcript(0).at(4), "A4 IDLE");
    EXPECT_TRUE(PumpUntil([&] { return idler.Idling(); }, 2s));
    EXPECT_EQ(idler.Connections(), 1);
}

// The wait doubles with each connection that fails, and falls back to its first value once the
// folder is idling again.
TEST(ImapIdlerTest, AClosedConnectionIsOpenedAgainWithGrowingWaits)
{
    ServerScript closing = IdlingScript();
    closing.delay(100ms).close();
    ServerScript refusing;
    refusing.greet("* BYE Too many connections");
    // The scripts are used in order, one per connection: the first idles for 100 ms and closes,
    // the next two refuse with BYE and the fourth idles for good.
    ScriptedPop3Server server({closing, refusing, refusing, IdlingScript()}, {});
    TImapIdler idler;
    idler.SetTimings(100ms, 28min);
    idler.Start(Settings(server.port()));
    ASSERT_TRUE(PumpUntil([&] { return idler.Idling(); }, 5s));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(PumpUntil([&] { return idler.State() == TImapIdler::TState::Waiting; }, 5s));
    EXPECT_EQ(idler.LastError(), "The server closed the connection");
    // 100 ms, then 200 ms and 400 ms after the two refusals, then idling again.
    ASSERT_TRUE(PumpUntil([&] { return idler.Connections() == 4 && idler.Idling(); }, 10s)) << idler.LastError();
    // The clock starts before the first connection closes, so the three waits of 700 ms in all lie
    // inside the measured time. The 50 ms taken off allow for timers that fire a little early.
    EXPECT_GE(clock.elapsed(), 100 + 200 + 400 - 50);
    EXPECT_EQ(idler.RetryDelay(), 100ms) << "idling again starts the waits afresh";
}

// IDLE is missing from the capabilities, and another connection would not change that, so the
// idler ends in Unsupported instead of Waiting.
TEST(ImapIdlerTest, AServerWithoutIdleIsNotAskedAgain)
{
    ServerScript script;
    script.greet("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] ready").reply("A1 OK [CAPABILITY IMAP4rev1] in");
    ScriptedPop3Server server(script);
    TImapIdler idler;
    idler.SetTimings(50ms, 28min);
    idler.Start(Settings(server.port()));
    ASSERT_TRUE(PumpUntil([&] { return idler.State() == TImapIdler::TState::Unsupported; }, 5s));
    // Six times the retry wait of 50 ms, long enough for another connection to show.
    PumpFor(300ms);
    EXPECT_EQ(idler.Connections(), 1);
    EXPECT_EQ(idler.LastError(), "The server offers no IDLE");
}

// The server greets and then says nothing, so Stop comes while the login is unanswered. It must
// not wait for that answer, must close the connection and must leave no retry behind.
TEST(ImapIdlerTest, StoppingEndsAtOnceAndOpensNothingMore)
{
    ServerScript script;
    script.greet("* OK [CAPABILITY IMAP4rev1 IDLE] ready").stall();
    ScriptedPop3Server server(script);
    TImapIdler idler;
    idler.SetTimings(50ms, 28min);
    idler.Start(Settings(server.port()));
    ASSERT_TRUE(server.waitForConnections(1, 5s));
    PumpFor(100ms);
    QElapsedTimer clock;
    clock.start();
    idler.Stop();
    EXPECT_LT(clock.elapsed(), 100);
    ASSERT_TRUE(server.waitForClientClose(0, 2s));
    // With a retry wait of 50 ms, a timer still running after Stop would have opened a second
    // connection by now.
    PumpFor(300ms);
    EXPECT_EQ(server.connectionCount(), 1U);
}

// Waiting would not make this login possible, so the state is Unsupported here as well. Nothing at
// all is sent, not even a LOGOUT.
TEST(ImapIdlerTest, LoginDisabledWithoutTlsSendsNoPassword)
{
    ServerScript script;
    script.greet("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED IDLE] ready");
    ScriptedPop3Server server(script);
    TImapIdler idler;
    idler.Start(Settings(server.port()));
    ASSERT_TRUE(PumpUntil([&] { return idler.State() == TImapIdler::TState::Unsupported; }, 5s));
    EXPECT_EQ(server.received(0), "");
}

// Unlike ImapDovecotTest it replaces no host lookup, and each test starts a server of its own, so
// deliveries do not carry over.
class ImapIdlerDovecotTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DOVECOT_IMAP(); }
};

// The clock starts only when the idler is idling and just before the delivery, so connecting and
// logging in do not count. The -1 stands for no signal yet, since 0 ms would be a valid time. The
// limit checked is 1500 ms.
TEST_F(ImapIdlerDovecotTest, ADeliveryIsToldWithinASecond)
{
    DovecotFixture server(DovecotFixture::Options{.users = {{"alice", "secret", {}}}, .imap = true});
    TImapIdler idler;
    QElapsedTimer clock;
    qint64 toldAt = -1;
    QObject::connect(&idler, &TImapIdler::NewMail, [&] { toldAt = clock.elapsed(); });
    idler.Start(Settings(server.imapPort()));
    ASSERT_TRUE(PumpUntil([&] { return idler.Idling(); }, 5s)) << idler.LastError();
    clock.start();
    server.deliver("alice", "From: a@example.org\nSubject: pushed\n\nbody\n");
    ASSERT_TRUE(PumpUntil([&] { return toldAt >= 0; }, 5s));
    EXPECT_LT(toldAt, 1500);
    std::printf("delivery told after %lld ms\n", static_cast<long long>(toldAt));
    idler.Stop();
}

TEST_F(ImapIdlerDovecotTest, IdlesOverTlsInBothModes)
{
    const testsupport::TestCertificates& certs = testsupport::TestCertificates::get();
    DovecotFixture server(DovecotFixture::Options{.users = {{"alice", "secret", {}}},
                                                  .sslCertFile = certs.server.cert,
                                                  .sslKeyFile = certs.server.key,
                                                  .imap = true});
    for (const TmsTlsMode mode : {TmsTlsMode::Implicit, TmsTlsMode::StartTls}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TImapIdler idler;
        int told = 0;
        QObject::connect(&idler, &TImapIdler::NewMail, [&] { ++told; });
        // Implicit TLS has its own port; STARTTLS uses the plain one. The host is changed to a
        // name afterwards, as Settings gives an address.
        TImapIdleSettings settings = Settings(mode == TmsTlsMode::Implicit ? server.imapsPort() : server.imapPort());
        settings.Host = "localhost";
        settings.Mode = mode;
        idler.Start(settings);
        ASSERT_TRUE(PumpUntil([&] { return idler.Idling(); }, 5s)) << idler.LastError();
        server.deliver("alice", "From: a@example.org\nSubject: over TLS\n\nbody\n");
        EXPECT_TRUE(PumpUntil([&] { return told > 0; }, 5s));
        idler.Stop();
    }
}

TEST_F(ImapIdlerDovecotTest, TheHostIsADottedAddressInAnyFormOrAName)
{
    DovecotFixture server(DovecotFixture::Options{.users = {{"alice", "secret", {}}}, .imap = true});
    for (const char* host : {"127.0.0.1", "127.1", " 127.0.0.1 ", "localhost"}) {
        SCOPED_TRACE(host);
        TImapIdler idler;
        TImapIdleSettings settings = Settings(server.imapPort());
        settings.Host = host;
        idler.Start(settings);
        EXPECT_TRUE(PumpUntil([&] { return idler.Idling(); }, 5s)) << idler.LastError();
        idler.Stop();
    }
    // Gone while its name is looked up: the answer has nowhere to go, and is dropped.
    {
        TImapIdler idler;
        TImapIdleSettings settings = Settings(server.imapPort());
        settings.Host = "localhost";
        idler.Start(settings);
    }
    // The condition never holds, so this pumps events for the full 200 ms. That gives the late
    // answer of the lookup time to arrive after its idler is gone.
    PumpUntil([] { return false; }, 200ms);
}

// A rejected certificate leads to Waiting, not to Unsupported, so the idler would try again.
TEST_F(ImapIdlerDovecotTest, AnUntrustedCertificateEndsTheConnection)
{
    const testsupport::TestCertificates& certs = testsupport::TestCertificates::get();
    DovecotFixture server(DovecotFixture::Options{.users = {{"alice", "secret", {}}},
                                                  .sslCertFile = certs.selfSigned.cert,
                                                  .sslKeyFile = certs.selfSigned.key,
                                                  .imap = true});
    TImapIdler idler;
    TImapIdleSettings settings = Settings(server.imapsPort());
    settings.Host = "localhost";
    settings.Mode = TmsTlsMode::Implicit;
    idler.Start(settings);
    ASSERT_TRUE(PumpUntil([&] { return idler.State() == TImapIdler::TState::Waiting; }, 5s));
    EXPECT_EQ(idler.LastError().rfind("TLS: ", 0), 0U) << idler.LastError();
    // The fingerprint the user pinned lets it in.
    std::string pin = certs.selfSigned.sha256;
    settings.CertFingerprint = pin;
    // Start is called without a Stop while a retry is pending, and the new settings with the
    // fingerprint have to take over.
    idler.Start(settings);
    EXPECT_TRUE(PumpUntil([&] { return idler.Idling(); }, 5s)) << idler.LastError();
    idler.Stop();
}

} // namespace
