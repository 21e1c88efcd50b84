// TLS 1.2 session-id resumption against a Dovecot that speaks TLS 1.2 at most (its OpenSSL limited by a
// configuration file of the test's): a resumed handshake brings no new session, and the resumed one must go on.
// A chain of resumptions ends after a day with a full handshake, which checks the certificate again.
#include "TmsPOPClient.h"

#include "DovecotFixture.h"
#include "Pop3TestSupport.h"
#include "RequireDovecot.h"
#include "SysUtils.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TmsTranscript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using testsupport::DovecotFixture;
using testsupport::MakeMessages;
using testsupport::TestCertificates;

namespace {

// The TLS versions of the handshakes a client made.
class TVersions : public TmsTranscript {
public:
    void Connected(const std::string&, int, const std::string&) override {}
    void Secured(const TmsTlsFacts& facts) override { Seen.push_back(facts.Version); }
    void Sent(const std::string&) override {}
    void Received(const std::string&) override {}
    std::vector<std::string> Seen;
};

class Tls12ResumptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DOVECOT();
        // Only Dovecot's processes read it: Dovecot hands them the variable (import_environment).
        const std::string conf = FDir.file("openssl.cnf");
        std::ofstream(conf) << "openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                               "system_default = system_default_sect\n[system_default_sect]\nMaxProtocol = TLSv1.2\n";
        FServer = std::make_unique<DovecotFixture>(DovecotFixture::Options{
            .users = {{"alice", "secret", MakeMessages(2, 800)}},
            .sslCertFile = TestCertificates::get().server.cert,
            .sslKeyFile = TestCertificates::get().server.key,
            .oneLoginProcess = true,
            .extraConfig = "import_environment = $import_environment OPENSSL_CONF=" + conf + "\n"});
        SetClock([this] { return FNow; });
        ConfigureAlice(FClient, FServer->pop3sPort(), 10, TmsTlsMode::Implicit);
        FClient.SetTranscript(&FVersions);
    }
    void TearDown() override { SetClock({}); }

    // Checks one after another; per check 'R' when it resumed, 'F' for a full handshake, 'E' when it failed.
    std::string Checks(int count, int minutesApart = 1)
    {
        std::string made;
        for (int n = 0; n < count; ++n) {
            FNow = FNow.addSecs(60LL * minutesApart);
            const std::string error = ErrorOf([&] {
                FClient.OpenMailbox();
                FClient.CloseMailbox();
            });
            made += error != "no error" ? 'E' : FClient.TlsSessionResumed() ? 'R' : 'F';
        }
        return made;
    }

    testsupport::TempDir FDir{"corvanta-tls12-"};
    std::unique_ptr<DovecotFixture> FServer;
    QDateTime FNow{QDate(2026, 3, 1), QTime(9, 0)};
    TVersions FVersions;
    TmsPOPClient FClient;
};

TEST_F(Tls12ResumptionTest, EveryCheckAfterTheFirstResumes)
{
    EXPECT_EQ(Checks(4), "FRRR");
    EXPECT_EQ(FVersions.Seen, std::vector<std::string>(4, "TLSv1.2"));
}

TEST_F(Tls12ResumptionTest, AFullHandshakeAtLeastOnceADay)
{
    ASSERT_EQ(Checks(2), "FR");
    // Resumed sessions all day long (23 hours after the full handshake); then the day is over.
    EXPECT_EQ(Checks(1, 23 * 60 - 1), "R");
    EXPECT_EQ(Checks(2, 60), "FR") << "the day counts from the last full handshake";
    // A clock that went back says nothing about how old the check is.
    EXPECT_EQ(Checks(1, -3 * 60), "F");
}

} // namespace
