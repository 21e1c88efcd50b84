/*
 * Runs the IMAP client against real Dovecot servers and checks counts, new headers, logins and
 * TLS. Two servers are started at first use and shared by the tests of the suite, so mail that one
 * test delivers stays for the tests after it; the tests that deliver mail read UIDNEXT first and
 * measure from there. A typical test sets up a client through Use, calls OpenMailbox, reads the
 * values and ends with CloseMailbox. Where it matters what went over the wire, a RecordingRelay
 * stands between client and server. The test with the self-signed certificate is outside the
 * fixture and sets and clears the host lookup itself.
 */
#include "TmsIMAPClient.h"

#include "DovecotFixture.h"
#include "ImapTestSupport.h"
#include "MsErrors.h"
#include "RecordingRelay.h"
#include "TMailHeader.h"
#include "TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::DovecotFixture;
using testsupport::MakeMessages;
using testsupport::RecordingRelay;
using testsupport::TestCertificates;
namespace fs = std::filesystem;

namespace {

// The headers mix both encodings and two character sets: in the Q form an underscore stands for a
// space and =FC=DF are the ISO-8859-1 bytes of üß, while the B form is base64 of UTF-8. The
// subject also has a plain word between two encoded ones, so its spaces must survive the decoding.
const std::string EncodedMessage = "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.org>\n"
                                   "To: dave@example.org\n"
                                   "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= aus =?UTF-8?B?S8O2bG4=?=\n"
                                   "Date: Tue, 24 Dec 2024 18:00:00 +0100\n"
                                   "Message-ID: <encoded@example.org>\n"
                                   "\n"
                                   "Frohe Weihnachten.\n";

// Real Dovecot IMAP servers, with the tests' own CA: one for the normal checks, one that allows no login
// without TLS.
class ImapDovecotTest : public ::testing::Test {
protected:
    // The servers are static and would otherwise live until the program ends. Resetting a pointer
    // that was never filled does nothing, so it does not matter which of the two a run has used.
    static void TearDownTestSuite()
    {
        server.reset();
        strict.reset();
    }

    void SetUp() override
    {
        REQUIRE_DOVECOT_IMAP();
        // Only localhost resolves, to the loopback address in network byte order. Another name
        // ends as host not found, so that a wrong host name shows up as a failure and not as a
        // query to a real resolver.
        SetHostLookupForTests([](const std::string& name, std::vector<std::uint32_t>& addresses) {
            if (name != "localhost")
                return WSAHOST_NOT_FOUND;
            addresses.push_back(htonl(INADDR_LOOPBACK));
            return 0;
        });
    }
    // The lookup is a global setting, not one of the client's, so it has to be taken back or it
    // would stay in force for tests outside this fixture.
    void TearDown() override { SetHostLookupForTests(nullptr); }

    // Starts the normal server at the first call and hands out the same one afterwards. The
    // mailboxes of alice, bob and carol are not changed by the tests here, which is why their
    // counts can be checked exactly; dave and erin are the users whose mailboxes the tests alter.
    static DovecotFixture& Server()
    {
        if (!server) {
            const TestCertificates& certs = TestCertificates::get();
            server = std::make_unique<DovecotFixture>(
                DovecotFixture::Options{.users = {{"alice", "secret", MakeMessages(3, 1500)},
                                                  {"bob", "empty", {}},
                                                  {"carol", "many", MakeMessages(1000, 300)},
                                                  {"dave", "news", {}},
                                                  {"erin", "valid", MakeMessages(2, 400)}},
                                        .sslCertFile = certs.server.cert,
                                        .sslKeyFile = certs.server.key,
                                        .imap = true});
        }
        return *server;
    }

    // Built on demand like Server(), but with plaintextAuth off. It is a second server because the
    // setting applies to the whole server and would break the tests that log in without TLS.
    static DovecotFixture& Strict()
    {
        if (!strict) {
            const TestCertificates& certs = TestCertificates::get();
            strict = std::make_unique<DovecotFixture>(
                DovecotFixture::Options{.users = {{"alice", "secret", MakeMessages(3, 1500)}},
                                        .sslCertFile = certs.server.cert,
                                        .sslKeyFile = certs.server.key,
                                        .imap = true,
                                        .plaintextAuth = false});
        }
        return *strict;
    }

    // Sets everything a session needs, so tests that go through a relay must call SetPort after
    // it. Without TLS the host is a dotted address; with TLS it is the name localhost, which the
    // lookup from SetUp answers.
    static void Use(TmsIMAPClient& client, DovecotFixture& fixture, TmsTlsMode mode, const std::string& user,
                    const std::string& password)
    {
        client.SetHost(mode == TmsTlsMode::None ? "127.0.0.1" : "localhost");
        // STARTTLS begins on the plain port, so only implicit TLS takes the other one. The port is
        // passed as a signed 16-bit number: 40000 becomes -25536, with the same bits.
        client.SetPort(
            static_cast<std::int16_t>(mode == TmsTlsMode::Implicit ? fixture.imapsPort() : fixture.imapPort()));
        client.SetTlsMode(mode);
        client.SetUserName(user);
        client.SetPassword(password);
        client.SetTimeOut(10);
    }

    static inline std::unique_ptr<DovecotFixture> server;
    static inline std::unique_ptr<DovecotFixture> strict;
};

// Opens three mailboxes of 0, 3 and 1000 messages in each of the three modes, with a new client
// every time, and compares with what the fixture knows of its stored mail.
TEST_F(ImapDovecotTest, CountsMessagesInEverySecurityMode)
{
    const struct {
        const char* user;
        const char* password;
    } users[] = {{"bob", "empty"}, {"alice", "secret"}, {"carol", "many"}};
    for (const TmsTlsMode mode : {TmsTlsMode::None, TmsTlsMode::Implicit, TmsTlsMode::StartTls}) {
        for (const auto& user : users) {
            SCOPED_TRACE(std::string(user.user) + " mode " + std::to_string(static_cast<int>(mode)));
            ProbeIMAPClient client;
            Use(client, Server(), mode, user.user, user.password);
            client.OpenMailbox();
            const DovecotFixture::Stat expected = Server().expectedStat(user.user);
            EXPECT_EQ(client.MessageCount(), static_cast<std::int64_t>(expected.count));
            // Dovecot offers STATUS=SIZE; its size is that of the stored messages.
            EXPECT_EQ(client.TotalSize(), static_cast<std::int64_t>(expected.octets));
            // Holds only while nothing has been removed from the mailbox: UIDs then run from 1
            // without gaps, so alice with 3 messages has 4 as the next UID. Delivering to or
            // deleting from these users in another test would put this at risk.
            EXPECT_EQ(client.UidNext(), expected.count + 1);
            EXPECT_NE(client.UidValidity(), 0U);
            EXPECT_TRUE(client.OffersIdle());
            client.CloseMailbox();
            EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
        }
    }
}

// The UIDNEXT of the first session marks where new mail begins. After the delivery the same client
// opens the mailbox again and asks for the headers from that UID on.
TEST_F(ImapDovecotTest, ReadsANewMessagesHeadersAndLeavesItUnseen)
{
    ProbeIMAPClient client;
    Use(client, Server(), TmsTlsMode::StartTls, "dave", "news");
    client.OpenMailbox();
    const std::uint32_t before = client.UidNext();
    // True because dave starts with no mail and no other test delivers to him.
    EXPECT_EQ(client.Unseen(), 0);
    client.CloseMailbox();

    Server().deliver("dave", EncodedMessage);
    client.OpenMailbox();
    std::int64_t count = 0;
    std::vector<TImapHeader> headers;
    client.ReadNewHeaders(before, 5, count, headers);
    client.CloseMailbox();
    EXPECT_EQ(count, 1);
    ASSERT_EQ(headers.size(), 1U);
    // UIDNEXT foretells the UID of the next message, so the one delivered must carry exactly the
    // number read before.
    EXPECT_EQ(headers[0].Uid, before);
    const TMailHeader decoded = DecodeMailHeader(headers[0].Header);
    EXPECT_EQ(decoded.From, QStringLiteral(u"Jörg Müller"));
    EXPECT_EQ(decoded.Subject, QStringLiteral(u"Grüße aus Köln"));
    EXPECT_TRUE(decoded.Date.isValid());
    EXPECT_THAT(headers[0].Header, Not(HasSubstr("Message-ID"))) << "only the three fields are asked for";

    // A second session sees the message as unseen still, and the file has no S among its flags.
    ProbeIMAPClient second;
    Use(second, Server(), TmsTlsMode::None, "dave", "news");
    second.OpenMailbox();
    EXPECT_EQ(second.Unseen(), 1);
    EXPECT_EQ(second.MessageCount(), 1);
    second.CloseMailbox();
    for (const char* folder : {"cur", "new"})
        for (const auto& entry : fs::directory_iterator(fs::path(Server().maildir("dave")) / folder)) {
            const std::string name = entry.path().filename().string();
            // In a maildir file name the flags follow ":2,", so "x:2,S" is a seen message and a
            // name without that mark has no flags. The search for S starts at the mark, because
            // the part before it may hold a capital S of its own.
            const std::size_t flags = name.find(":2,");
            EXPECT_TRUE(flags == std::string::npos || name.find('S', flags) == std::string::npos) << name;
        }
}

// Two messages arrive after UIDNEXT was read, one unseen and one already marked as seen. Both get
// new UIDs, but only the unseen one may be counted and have its header returned.
TEST_F(ImapDovecotTest, AMessageTheUserHasSeenIsNotNew)
{
    ProbeIMAPClient client;
    Use(client, Server(), TmsTlsMode::None, "erin", "valid");
    client.OpenMailbox();
    const std::uint32_t before = client.UidNext();
    client.CloseMailbox();
    Server().deliver("erin", "From: a@example.org\nSubject: unseen\n\nx\n");
    // Read elsewhere before the check: delivered straight into cur/ with the S flag.
    const fs::path cur = fs::path(Server().maildir("erin")) / "cur";
    const std::string seenText = "From: b@example.org\r\nSubject: seen\r\n\r\ny\r\n";
    {
        // The file is written in tmp and then renamed into cur, so the server cannot come across
        // it half written. The S flag is part of the new name and is there from the moment the
        // file appears.
        const fs::path tmp = fs::path(Server().maildir("erin")) / "tmp" / "1900000000.M9P1.seen";
        std::FILE* file = std::fopen(tmp.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(seenText.data(), 1, seenText.size(), file);
        std::fclose(file);
        fs::rename(tmp, cur / "1900000000.M9P1.seen:2,S");
    }
    client.OpenMailbox();
    std::int64_t count = 0;
    std::vector<TImapHeader> headers;
    client.ReadNewHeaders(before, 5, count, headers);
    client.CloseMailbox();
    // Two new UIDs prove that the server did take in both files; without this a count of 1 could
    // also mean that the seen message was never found. The value is read after CloseMailbox, so it
    // has to outlive the session.
    EXPECT_EQ(client.UidNext(), before + 2);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(headers.size(), 1U);
    EXPECT_THAT(headers[0].Header, HasSubstr("Subject: unseen"));
}

// A refused login has an error type of its own, and an error of another type would escape the
// catch and fail the test. The socket must be closed although CloseMailbox is never called.
TEST_F(ImapDovecotTest, AWrongPasswordIsARefusedLogin)
{
    ProbeIMAPClient client;
    Use(client, Server(), TmsTlsMode::Implicit, "alice", "wrong");
    try {
        client.OpenMailbox();
        FAIL() << "logged in";
    } catch (const EmsLoginRefusedError& error) {
        EXPECT_THAT(error.Message(), HasSubstr("AUTHENTICATIONFAILED"));
    }
    EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
}

// The first half shows the client giving up before it sends a user name or password, the second
// that STARTTLS makes the same account usable on the same server.
TEST_F(ImapDovecotTest, LoginDisabledWithoutTlsSendsNoPassword)
{
    // Through the relay Dovecot sees a client on another address, which gets no plain-text login.
    RecordingRelay relay(Strict().imapPort());
    ProbeIMAPClient client;
    Use(client, Strict(), TmsTlsMode::None, "alice", "secret");
    // Replaces the server's port set by Use, so that the session runs through the relay and its
    // bytes can be checked.
    client.SetPort(static_cast<std::int16_t>(relay.port()));
    try {
        client.OpenMailbox();
        FAIL() << "logged in without TLS";
    } catch (const EmsServerError& error) {
        EXPECT_EQ(error.Message(),
                  "The server allows no login without TLS (LOGINDISABLED): choose SSL/TLS or STARTTLS");
    }
    // LOGOUT carries the first tag, A1, so no other command went before it. The client learned of
    // LOGINDISABLED from the greeting alone.
    EXPECT_EQ(relay.sent(), "A1 LOGOUT\r\n");

    // Over STARTTLS the same server lets the user in, and nothing of the password goes out before TLS.
    ProbeIMAPClient secured;
    Use(secured, Strict(), TmsTlsMode::StartTls, "alice", "secret");
    secured.SetHost("localhost");
    secured.SetPort(static_cast<std::int16_t>(relay.port()));
    secured.OpenMailbox();
    EXPECT_EQ(secured.MessageCount(), 3);
    secured.CloseMailbox();
    const std::string sent = relay.sent();
    EXPECT_THAT(sent, HasSubstr("A1 STARTTLS\r\n"));
    EXPECT_THAT(sent, Not(HasSubstr("secret")));
    // The password would also be readable in the base64 of NUL alice NUL secret, which
    // AUTHENTICATE PLAIN sends. The padding is left off the searched text.
    EXPECT_THAT(sent, Not(HasSubstr("AGFsaWNlAHNlY3JldA")));
    EXPECT_THAT(sent, Not(HasSubstr("LOGIN")));
}

// The client must not fall back to an unsecured login when TLS was asked for. Only the start of
// the error is compared, since the rest is Dovecot's own wording, and only the start of the
// traffic, since more may follow the refusal.
TEST_F(ImapDovecotTest, StartTlsRefusedSendsNoPassword)
{
    // A server without TLS at all answers STARTTLS with BAD.
    DovecotFixture plain(DovecotFixture::Options{.users = {{"alice", "secret", {}}}, .imap = true});
    RecordingRelay relay(plain.imapPort());
    ProbeIMAPClient client;
    Use(client, plain, TmsTlsMode::StartTls, "alice", "secret");
    client.SetPort(static_cast<std::int16_t>(relay.port()));
    try {
        client.OpenMailbox();
        FAIL() << "logged in without TLS";
    } catch (const EmsServerError& error) {
        EXPECT_THAT(error.Message(), ::testing::StartsWith("Server refused STARTTLS: "));
    }
    EXPECT_THAT(relay.sent(), ::testing::StartsWith("A1 STARTTLS\r\n"));
    EXPECT_THAT(relay.sent(), Not(HasSubstr("secret")));
    EXPECT_THAT(relay.sent(), Not(HasSubstr("AUTHENTICATE")));
}

// UIDs mean something only together with their UIDVALIDITY, so a client object that is used again
// must not keep the old value. The files are removed between two sessions, while this client has
// none open.
TEST_F(ImapDovecotTest, UidValidityIsReadAgainAfterTheServerRenumbers)
{
    ProbeIMAPClient client;
    Use(client, Server(), TmsTlsMode::None, "erin", "valid");
    client.OpenMailbox();
    const std::uint32_t validity = client.UidValidity();
    client.CloseMailbox();
    // Dovecot forgets its numbering when its uidlist and indexes are gone, and gives the folder a new UIDVALIDITY.
    for (const auto& entry : fs::directory_iterator(Server().maildir("erin"))) {
        const std::string name = entry.path().filename().string();
        // A search with rfind from position 0 matches only at the start of the name. The second
        // prefix also takes in the index files with longer names, such as the log and the cache.
        if (name.rfind("dovecot-uidlist", 0) == 0 || name.rfind("dovecot.index", 0) == 0)
            fs::remove(entry.path());
    }
    client.OpenMailbox();
    EXPECT_NE(client.UidValidity(), validity);
    client.CloseMailbox();
}

} // namespace

namespace {

// In both TLS modes a client first meets the self-signed certificate without a fingerprint and
// must fail, then succeeds with the fingerprint set. It is the same object both times, so a failed
// attempt must leave it fit for another OpenMailbox.
TEST(ImapPinnedCertificate, ASelfSignedServerIsTrustedOnlyWithItsFingerprint)
{
    REQUIRE_DOVECOT_IMAP();
    const TestCertificates& certs = TestCertificates::get();
    DovecotFixture selfSigned(DovecotFixture::Options{.users = {{"alice", "secret", MakeMessages(3, 1500)}},
                                                      .sslCertFile = certs.selfSigned.cert,
                                                      .sslKeyFile = certs.selfSigned.key,
                                                      .imap = true});
    // This lookup gives the loopback address for whatever name is asked. It is set here because
    // the test does not run ImapDovecotTest's SetUp.
    SetHostLookupForTests([](const std::string&, std::vector<std::uint32_t>& addresses) {
        addresses.push_back(htonl(INADDR_LOOPBACK));
        return 0;
    });
    for (const TmsTlsMode mode : {TmsTlsMode::Implicit, TmsTlsMode::StartTls}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ProbeIMAPClient client;
        client.SetHost("localhost");
        client.SetPort(
            static_cast<std::int16_t>(mode == TmsTlsMode::Implicit ? selfSigned.imapsPort() : selfSigned.imapPort()));
        client.SetTlsMode(mode);
        client.SetUserName("alice");
        client.SetPassword("secret");
        client.SetTimeOut(10);
        try {
            client.OpenMailbox();
            FAIL() << "an unknown certificate was accepted";
        } catch (const EmsTlsError& error) {
            EXPECT_THAT(error.Message(), HasSubstr("SHA-256"));
        }
        client.SetCertFingerprint(certs.selfSigned.sha256);
        client.OpenMailbox();
        EXPECT_EQ(client.MessageCount(), 3);
        client.CloseMailbox();
    }
    SetHostLookupForTests(nullptr);
}

} // namespace
