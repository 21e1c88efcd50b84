/*
 * Opens mailboxes with the POP3 client over TLS against real Dovecot servers and checks that a
 * secured session gives what a plain one gives, and that a certificate is refused or accepted for
 * the right reason. A test sets up its client through Configure, which asks Server for the Dovecot
 * with the wanted certificate; Server starts it on first use and keeps it in a static map. SetUp
 * has to put in the host lookup before a client connects, since some tests use a name that no real
 * resolver need know.
 */
#include "TmsPOPClient.h"

#include "DovecotFixture.h"
#include "MsErrors.h"
#include "Pop3TestSupport.h"
#include "RequireDovecot.h"
#include "TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::DovecotFixture;
using testsupport::MakeMessages;
using testsupport::TestCertificates;

namespace {

// Which certificate the server shows. It is also the key of the server map, so one value has at
// most one Dovecot at a time.
enum class Cert { Issued, Expired, CommonNameOnly, SelfSigned };

// Secured connections to real Dovecot servers, one per certificate, each started when a test first needs it.
class Pop3TlsDovecotTest : public ::testing::Test {
protected:
    // GoogleTest calls this once after each suite, the derived ones included, so every suite
    // starts its own servers and the fixtures are gone before the statics are destroyed at exit.
    static void TearDownTestSuite() { servers.clear(); }

    void SetUp() override
    {
        REQUIRE_DOVECOT();
        // Names resolve without the machine's resolver: both point at the fixture.
        SetHostLookupForTests([](const std::string& name, std::vector<std::uint32_t>& addresses) {
            // An unexpected name fails as not found, so a test cannot wander off to real DNS.
            if (name != "localhost" && name != "mail.example.test")
                return WSAHOST_NOT_FOUND;
            // The address goes in in network byte order, as the bytes 127, 0, 0, 1.
            addresses.push_back(htonl(INADDR_LOOPBACK));
            return 0;
        });
    }
    void TearDown() override { SetHostLookupForTests(nullptr); }

    static const TestCertificates::Pair& Pair(Cert cert)
    {
        const TestCertificates& certs = TestCertificates::get();
        switch (cert) {
        case Cert::Issued:
            return certs.server;
        case Cert::Expired:
            return certs.expired;
        case Cert::CommonNameOnly:
            return certs.commonNameOnly;
        // The last value leaves the switch so that the return below ends the function on every
        // path. Without a default label, a compiler can warn when a new value has no case.
        case Cert::SelfSigned:
            break;
        }
        return certs.selfSigned;
    }

    // Throws when Dovecot does not start.
    static DovecotFixture& Server(Cert cert)
    {
        // operator[] makes an empty pointer for a certificate not asked for before, and the
        // reference lets the assignment below fill that same slot. When the fixture throws, the
        // slot stays empty and the next call tries again.
        std::unique_ptr<DovecotFixture>& server = servers[cert];
        if (!server) {
            const TestCertificates::Pair& pair = Pair(cert);
            // The tests count on these numbers: three messages for alice, none for bob and a
            // thousand for carol.
            server = std::make_unique<DovecotFixture>(
                DovecotFixture::Options{.users = {{"alice", "secret", MakeMessages(3, 1500)},
                                                  {"bob", "empty", {}},
                                                  {"carol", "many", MakeMessages(1000, 300)}},
                                        .sslCertFile = pair.cert,
                                        .sslKeyFile = pair.key});
        }
        return *server;
    }

    static void Configure(TmsPOPClient& client, Cert cert, TmsTlsMode mode, const std::string& host,
                          const std::string& user = "alice", const std::string& password = "secret")
    {
        DovecotFixture& server = Server(cert);
        client.SetHost(host);
        // STLS begins on the plain port, so just the implicit mode needs the pop3s one. The cast
        // keeps the 16 bits: port 40000 goes in as -25536 and is 40000 again when read as
        // unsigned.
        client.SetPort(static_cast<std::int16_t>(mode == TmsTlsMode::Implicit ? server.pop3sPort() : server.port()));
        client.SetTlsMode(mode);
        client.SetUserName(user);
        client.SetPassword(password);
        client.SetTimeOut(10);
    }

    static inline std::map<Cert, std::unique_ptr<DovecotFixture>> servers;
};

struct SecuredCase {
    const char* name;
    TmsTlsMode mode;
    const char* host;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the case instead of
// its raw bytes, so it has to stay in the namespace of the struct.
void PrintTo(const SecuredCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds GetParam to the shared fixture, which has no parameter itself because
// the TEST_F tests use it too.
class SecuredStatusTest : public Pop3TlsDovecotTest, public ::testing::WithParamInterface<SecuredCase> {};

// Bob's empty mailbox covers a status of zero messages and zero bytes.
TEST_P(SecuredStatusTest, GivesTheSameStatusAsPlainText)
{
    const SecuredCase& c = GetParam();
    for (const auto& [user, password] : {std::pair{"alice", "secret"}, std::pair{"bob", "empty"}}) {
        SCOPED_TRACE(user);
        ProbePOPClient plain;
        Configure(plain, Cert::Issued, TmsTlsMode::None, "127.0.0.1", user, password);
        plain.OpenMailbox();
        plain.CloseMailbox();

        ProbePOPClient client;
        Configure(client, Cert::Issued, c.mode, c.host, user, password);
        client.OpenMailbox();
        // A reference from outside the client: comparing the two sessions alone would miss an
        // error that both make.
        const DovecotFixture::Stat expected = Server(Cert::Issued).expectedStat(user);
        EXPECT_EQ(client.MessageCount(), static_cast<std::int32_t>(expected.count));
        EXPECT_EQ(client.TotalSize(), static_cast<std::int32_t>(expected.octets));
        // The plain mailbox is closed by now, so this also needs the counts to outlast
        // CloseMailbox.
        EXPECT_EQ(client.MessageCount(), plain.MessageCount());
        EXPECT_EQ(client.TotalSize(), plain.TotalSize());
        client.CloseMailbox();
        EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
    }
}

// Listings and headers are read ahead in chunks, which over TLS come from several records at a time.
TEST_P(SecuredStatusTest, ListsTheSameIdsAndHeadersAsPlainText)
{
    const SecuredCase& c = GetParam();
    ProbePOPClient plain;
    Configure(plain, Cert::Issued, TmsTlsMode::None, "127.0.0.1", "carol", "many");
    ProbePOPClient client;
    Configure(client, Cert::Issued, c.mode, c.host, "carol", "many");
    // Index 0 holds what the plain client read, index 1 what the secured one read; n follows the
    // loop below.
    std::vector<TmsUniqueId> ids[2];
    std::string headers[2][2];
    int n = 0;
    for (ProbePOPClient* each : {&plain, &client}) {
        each->OpenMailbox();
        ASSERT_TRUE(each->ReadUniqueIds(ids[n]));
        // The last message comes before the first, so the second request has to go back instead of
        // on to the next message.
        ASSERT_TRUE(each->ReadMessageHeader(1000, headers[n][0]));
        ASSERT_TRUE(each->ReadMessageHeader(1, headers[n][1]));
        each->CloseMailbox();
        ++n;
    }
    // Two empty lists would be equal as well, so the size is checked too.
    EXPECT_EQ(ids[0].size(), 1000u);
    EXPECT_EQ(ids[1], ids[0]);
    EXPECT_NE(headers[0][0].find("\r\n"), std::string::npos);
    EXPECT_EQ(headers[1][0], headers[0][0]);
    EXPECT_EQ(headers[1][1], headers[0][1]);
    // Were the same header returned for both numbers, the comparisons above would still hold; this
    // one would not.
    EXPECT_NE(headers[0][0], headers[0][1]);
}

INSTANTIATE_TEST_SUITE_P(Modes, SecuredStatusTest,
                         ::testing::Values(SecuredCase{"Pop3sByName", TmsTlsMode::Implicit, "localhost"},
                                           SecuredCase{"Pop3sByAddress", TmsTlsMode::Implicit, "127.0.0.1"},
                                           SecuredCase{"StlsByName", TmsTlsMode::StartTls, "localhost"},
                                           SecuredCase{"StlsByAddress", TmsTlsMode::StartTls, "127.0.0.1"}),
                         [](const ::testing::TestParamInfo<SecuredCase>& info) {
                             // GoogleTest takes letters, digits and underscores in a test name, so
                             // the case names must do without spaces.
                             return std::string(info.param.name);
                         });

// One object is configured once and opened three times, so a closed TLS session must leave nothing
// behind that hinders the next.
TEST_F(Pop3TlsDovecotTest, TheSameClientChecksAgainOverTls)
{
    TmsPOPClient client;
    Configure(client, Cert::Issued, TmsTlsMode::Implicit, "localhost");
    for (int check = 0; check < 3; ++check) {
        SCOPED_TRACE(check);
        client.OpenMailbox();
        EXPECT_EQ(client.MessageCount(), 3);
        client.CloseMailbox();
    }
}

struct RefusedCase {
    const char* name;
    Cert cert;
    TmsTlsMode mode;
    const char* host;
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedCertificateTest : public Pop3TlsDovecotTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCertificateTest, SaysWhyAndGivesTheFingerprint)
{
    const RefusedCase& c = GetParam();
    ProbePOPClient client;
    Configure(client, c.cert, c.mode, c.host);
    // ErrorOf gives the text of the exception. If the mailbox opened after all, the text would
    // lack the prefix and the test would fail.
    const std::string message = ErrorOf([&] { client.OpenMailbox(); });
    EXPECT_THAT(message, StartsWith("TLS: "));
    EXPECT_THAT(message, HasSubstr(c.reason));
    EXPECT_THAT(message, EndsWith("SHA-256 fingerprint: " + Pair(c.cert).sha256));
    // The connection was refused before any STAT reply, so the count of this new object is still
    // zero.
    EXPECT_EQ(client.MessageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, RefusedCertificateTest,
    ::testing::Values(
        RefusedCase{"OtherHostName", Cert::Issued, TmsTlsMode::Implicit, "mail.example.test", "hostname mismatch"},
        RefusedCase{"OtherHostNameAfterStls", Cert::Issued, TmsTlsMode::StartTls, "mail.example.test",
                    "hostname mismatch"},
        RefusedCase{"Expired", Cert::Expired, TmsTlsMode::Implicit, "localhost", "certificate has expired"},
        // Issued by the trusted CA, but the name is only in the subject's CN: no name the client may match.
        RefusedCase{"NameOnlyInTheCommonName", Cert::CommonNameOnly, TmsTlsMode::Implicit, "localhost",
                    "hostname mismatch"},
        RefusedCase{"SelfSigned", Cert::SelfSigned, TmsTlsMode::Implicit, "localhost", "self-signed certificate"},
        RefusedCase{"SelfSignedAfterStls", Cert::SelfSigned, TmsTlsMode::StartTls, "127.0.0.1",
                    "self-signed certificate"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(Pop3TlsDovecotTest, SelfSignedCertificatePassesOnceItsFingerprintIsTrusted)
{
    ProbePOPClient client;
    Configure(client, Cert::SelfSigned, TmsTlsMode::Implicit, "localhost");
    const std::string message = ErrorOf([&] { client.OpenMailbox(); });
    const std::string marker = "SHA-256 fingerprint: ";
    // Has to stop the test when the marker is missing: rfind would then give npos, and adding the
    // marker's 21 characters wraps round to 20, so substr would cut at a meaningless place.
    ASSERT_THAT(message, HasSubstr(marker));
    // What the user copies out of the message is what goes into the setting.
    client.SetCertFingerprint(message.substr(message.rfind(marker) + marker.size()));
    client.OpenMailbox();
    EXPECT_EQ(client.MessageCount(), 3);
    client.CloseMailbox();
}

TEST_F(Pop3TlsDovecotTest, TrustedFingerprintOverridesTheNameToo)
{
    // The user pinned this very certificate for this account: neither issuer nor name is asked.
    ProbePOPClient client;
    Configure(client, Cert::Issued, TmsTlsMode::StartTls, "mail.example.test");
    // The label is one the openssl command prints before a fingerprint. The setting has to accept
    // it here and the bare value in the test before.
    client.SetCertFingerprint("SHA256 Fingerprint=" + Pair(Cert::Issued).sha256);
    client.OpenMailbox();
    EXPECT_EQ(client.MessageCount(), 3);
    client.CloseMailbox();
}

// A fingerprint that is set is binding and not just a second way to pass: this certificate is
// accepted for localhost without one, yet fails here.
TEST_F(Pop3TlsDovecotTest, FingerprintOfAnotherCertificateFailsEvenForATrustedOne)
{
    ProbePOPClient client;
    Configure(client, Cert::Issued, TmsTlsMode::Implicit, "localhost");
    client.SetCertFingerprint(Pair(Cert::SelfSigned).sha256);
    const std::string message = ErrorOf([&] { client.OpenMailbox(); });
    EXPECT_THAT(message, StartsWith("TLS: "));
    EXPECT_THAT(message, HasSubstr("does not match the trusted certificate fingerprint"));
    // The message ends with the fingerprint of the certificate the server showed, not with the one
    // that was set.
    EXPECT_THAT(message, EndsWith(Pair(Cert::Issued).sha256));
}

TEST_F(Pop3TlsDovecotTest, PlainPortConfiguredForTlsFromTheFirstByteFails)
{
    ProbePOPClient client;
    Configure(client, Cert::Issued, TmsTlsMode::Implicit, "localhost");
    // Replaces the pop3s port set by Configure. A POP3 server speaks first, so the client meets a
    // plain greeting where it expects the server's part of the handshake.
    client.SetPort(static_cast<std::int16_t>(Server(Cert::Issued).port()));
    EXPECT_THAT(ErrorOf([&] { client.OpenMailbox(); }), StartsWith("TLS: the server answered in plain text"));
}

} // namespace
