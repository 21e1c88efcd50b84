/*
 * Follows an account's TLS settings from the configuration file into its POP client and on into a
 * real check. The first test only starts the program and reads the clients back. The others run
 * account 1 against a local Dovecot server with a self-signed certificate, once without a pinned
 * fingerprint and once with it. The configuration has to be written before the forms are created,
 * since they take the settings over at start-up.
 */
#include "DovecotFormFixture.h"
#include "TestCertificates.h"
#include "TmsPOPClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::DovecotFixture;
using testsupport::MakeMessages;
using testsupport::TestCertificates;

namespace {

class TSecuredAccountTest : public TMainFormFixture {};

TEST_F(TSecuredAccountTest, StartUpReadsTheSecurityOfEachAccount)
{
    const std::string fingerprint = "AB:CD:EF";
    TKeys keys;
    keys["Svr01TLS"] = "1";
    keys["Svr02TLS"] = "2";
    keys["Svr02Cert"] = fingerprint;
    keys["Svr03TLS"] = "0";
    // A value outside the known modes leaves the account without TLS, just as a missing key does
    // for account 4.
    keys["Svr05TLS"] = "7";
    WriteConfig(keys);
    CreateForms();
    const struct {
        int account;
        TmsTlsMode mode;
        std::string cert;
    } expected[] = {{1, TmsTlsMode::Implicit, ""},
                    {2, TmsTlsMode::StartTls, fingerprint},
                    {3, TmsTlsMode::None, ""},
                    {4, TmsTlsMode::None, ""}, // missing: as before
                    {5, TmsTlsMode::None, ""}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.account);
        EXPECT_EQ(MainForm->Pop(e.account)->TlsMode(), e.mode);
        EXPECT_EQ(MainForm->Pop(e.account)->CertFingerprint(), e.cert);
    }
}

// A whole check of a secured account, against Dovecot with a certificate no trust store knows.
class TSecuredCheckDovecotTest : public TDovecotFormFixture<TSecuredCheckDovecotTest> {
public:
    static DovecotFixture::Options ServerOptions()
    {
        const TestCertificates::Pair& pair = TestCertificates::get().selfSigned;
        return {
            .users = {{"alice", "secret", MakeMessages(2, 1000)}}, .sslCertFile = pair.cert, .sslKeyFile = pair.key};
    }

protected:
    void CreateFormsWith(const std::string& cert)
    {
        // Mode 1 is implicit TLS, where the handshake comes before the greeting, so the account
        // needs the server's pop3s port.
        TKeys keys = Account(1, FServer->pop3sPort(), "alice", true);
        keys["Svr01TLS"] = "1";
        keys["Svr01Cert"] = cert;
        WriteConfig(keys);
        CreateForms();
    }
};

TEST_F(TSecuredCheckDovecotTest, AnUntrustedCertificateShowsWhyAndItsFingerprint)
{
    CreateFormsWith("");
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin),
              "TLS: the server's certificate was not accepted: self-signed certificate. SHA-256 fingerprint: " +
                  TestCertificates::get().selfSigned.sha256);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "0");
    // A failed handshake has to end the check as well, leaving the account's flag cleared.
    EXPECT_FALSE(MainForm->FChecking[1]);
}

TEST_F(TSecuredCheckDovecotTest, ThePinnedCertificateIsTrusted)
{
    CreateFormsWith(TestCertificates::get().selfSigned.sha256);
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow));
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2");
    // The expected size comes from the server fixture's own figures instead of being worked out
    // from the arguments of MakeMessages.
    EXPECT_EQ(Cell(1, TStatusTable::TotalSize), std::to_string(FServer->expectedStat("alice").octets));
    EXPECT_TRUE(FErrors.empty());
}

} // namespace
