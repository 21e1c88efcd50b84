/*
 * Runs series of mailbox checks with one client against Dovecot and looks after each whether the
 * TLS session was resumed or a full handshake was made. A row is a small script: before a check a
 * step may change a setting, and it states the outcome expected. The session carries over from
 * check to check with the client, so the order of the steps matters. The rows share one Dovecot
 * per certificate, started on first use; the last test runs its own, which turns down the sessions
 * it is offered.
 */
#include "TmsPOPClient.h"

#include "DovecotFixture.h"
#include "Pop3TestSupport.h"
#include "RequireDovecot.h"
#include "TestCertificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using ::testing::HasSubstr;
using testsupport::DovecotFixture;
using testsupport::MakeMessages;
using testsupport::TestCertificates;

namespace {

// One check of the row; change: what the user changed before it.
struct TResumeStep {
    // Empty when nothing is changed. It has to be tested before the call, because calling an empty
    // std::function throws std::bad_function_call.
    std::function<void(TmsPOPClient&)> Change;
    // Whether the handshake of this check resumes a session, even if the check fails later at the
    // login.
    bool Resumed;
    std::string Error; // part of the error text; empty: the check succeeds
};

struct TResumeCase {
    const char* What;
    bool SelfSigned; // the server's certificate is the self-signed one, trusted by its fingerprint
    TmsTlsMode Mode;
    std::vector<TResumeStep> Steps;
};

void PrintTo(const TResumeCase& c, std::ostream* os)
{
    *os << c.What;
}

const TestCertificates& Certs()
{
    return TestCertificates::get();
}

// A Dovecot whose login process serves every connection: a session ticket is only understood by the process that
// issued it.
class TlsResumptionTest : public ::testing::TestWithParam<TResumeCase> {
protected:
    // The fixtures are static, so they are given up here, once the last row has run, and not at
    // program exit.
    static void TearDownTestSuite()
    {
        issued.reset();
        selfSigned.reset();
    }

    void SetUp() override { REQUIRE_DOVECOT(); }

    static DovecotFixture& Server(bool useSelfSigned)
    {
        // A reference to the chosen static pointer, so that the fixture made below is kept for the
        // rows that follow.
        std::unique_ptr<DovecotFixture>& server = useSelfSigned ? selfSigned : issued;
        if (!server) {
            const TestCertificates::Pair& pair = useSelfSigned ? Certs().selfSigned : Certs().server;
            server = std::make_unique<DovecotFixture>(
                DovecotFixture::Options{.users = {{"alice", "secret", MakeMessages(2, 800)}},
                                        .sslCertFile = pair.cert,
                                        .sslKeyFile = pair.key,
                                        .oneLoginProcess = true});
        }
        return *server;
    }

    static inline std::unique_ptr<DovecotFixture> issued;
    static inline std::unique_ptr<DovecotFixture> selfSigned;
};

TEST_P(TlsResumptionTest, ResumesOnlyUnderTheSettingsTheSessionWasCheckedWith)
{
    const TResumeCase& c = GetParam();
    DovecotFixture& server = Server(c.SelfSigned);
    TmsPOPClient client;
    ConfigureAlice(client, c.Mode == TmsTlsMode::Implicit ? server.pop3sPort() : server.port(), 10, c.Mode);
    // No trusted issuer stands behind this certificate, so without its fingerprint even the first
    // check would fail.
    if (c.SelfSigned)
        client.SetCertFingerprint(Certs().selfSigned.sha256);

    // The client is made once, outside the loop: a new one per step would have no session to
    // resume.
    for (std::size_t n = 0; n < c.Steps.size(); ++n) {
        const TResumeStep& step = c.Steps[n];
        SCOPED_TRACE("check " + std::to_string(n + 1));
        if (step.Change)
            step.Change(client);
        // When OpenMailbox throws, CloseMailbox is skipped, and the client goes into the next step
        // straight from the failure.
        const std::string error = ErrorOf([&] {
            client.OpenMailbox();
            client.CloseMailbox();
        });
        if (step.Error.empty()) {
            EXPECT_EQ(error, "no error");
            EXPECT_EQ(client.MessageCount(), 2);
        } else {
            EXPECT_THAT(error, HasSubstr(step.Error));
        }
        // Compared for failed checks too: with the wrong password the session is resumed and the
        // login fails after that, while a fingerprint mismatch comes from a full handshake.
        EXPECT_EQ(client.TlsSessionResumed(), step.Resumed);
    }
}

// Holds no target, which the test takes as no change.
const auto Keep = std::function<void(TmsPOPClient&)>();
const auto WrongPassword = [](TmsPOPClient& client) { client.SetPassword("wrong"); };
const auto RightPassword = [](TmsPOPClient& client) { client.SetPassword("secret"); };

// The row whose fingerprint no longer matches runs full, resumed, refused, full: another
// fingerprint rules out the kept session, so the certificate is looked at again, and going back to
// the right one does not bring the session back. In the last row the wrong password is refused
// inside a resumed session, and the next check needs a full handshake. What holds spaces and
// commas, which GoogleTest does not allow in names, so the rows are called Case0 to Case5 and
// PrintTo shows the text.
INSTANTIATE_TEST_SUITE_P(
    Rows, TlsResumptionTest,
    ::testing::Values(
        TResumeCase{"from the first byte, every later check resumes",
                    false,
                    TmsTlsMode::Implicit,
                    {{Keep, false, ""}, {Keep, true, ""}, {Keep, true, ""}}},
        TResumeCase{
            "after STLS, the second check resumes", false, TmsTlsMode::StartTls, {{Keep, false, ""}, {Keep, true, ""}}},
        TResumeCase{
            "another host name for the same server: a full handshake",
            false,
            TmsTlsMode::Implicit,
            {{Keep, false, ""},
             {[](TmsPOPClient& client) { client.SetHost("localhost:" + std::to_string(client.Port())); }, false, ""},
             {Keep, true, ""}}},
        TResumeCase{"a trusted fingerprint set: a full handshake checks it",
                    false,
                    TmsTlsMode::Implicit,
                    {{Keep, false, ""},
                     {[](TmsPOPClient& client) { client.SetCertFingerprint(Certs().server.sha256); }, false, ""},
                     {Keep, true, ""}}},
        TResumeCase{"a fingerprint that no longer matches fails on a fresh handshake",
                    true,
                    TmsTlsMode::Implicit,
                    {{Keep, false, ""},
                     {Keep, true, ""},
                     {[](TmsPOPClient& client) { client.SetCertFingerprint(Certs().server.sha256); }, false,
                      "does not match the trusted certificate fingerprint"},
                     {[](TmsPOPClient& client) { client.SetCertFingerprint(Certs().selfSigned.sha256); }, false, ""}}},
        TResumeCase{"a failed check keeps no session",
                    false,
                    TmsTlsMode::StartTls,
                    {{Keep, false, ""}, {WrongPassword, true, "Authentication failed"}, {RightPassword, false, ""}}}),
    [](const ::testing::TestParamInfo<TResumeCase>& info) { return "Case" + std::to_string(info.index); });

// Dovecot as it is set up by default, a login process per connection: no process understands another's ticket, so
// the session offered is turned down and every check makes a full handshake, without an error.
TEST(TlsWithoutResumption, AServerThatTurnsTheSessionDownGetsAFullHandshake)
{
    REQUIRE_DOVECOT();
    // Not one of the suite's fixtures, because oneLoginProcess has to stay at its default here; it
    // ends with the test.
    DovecotFixture server({.users = {{"alice", "secret", MakeMessages(2, 800)}},
                           .sslCertFile = Certs().server.cert,
                           .sslKeyFile = Certs().server.key});
    for (const TmsTlsMode mode : {TmsTlsMode::Implicit, TmsTlsMode::StartTls}) {
        SCOPED_TRACE(mode == TmsTlsMode::Implicit ? "from the first byte" : "after STLS");
        // A new client for each mode, so no session from the first mode can be offered in the
        // second.
        TmsPOPClient client;
        ConfigureAlice(client, mode == TmsTlsMode::Implicit ? server.pop3sPort() : server.port(), 10, mode);
        // The first check has no session to offer yet; the second and third are the ones where the
        // server can turn one down.
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE("check " + std::to_string(n));
            EXPECT_EQ(ErrorOf([&] {
                          client.OpenMailbox();
                          client.CloseMailbox();
                      }),
                      "no error");
            EXPECT_EQ(client.MessageCount(), 2);
            EXPECT_FALSE(client.TlsSessionResumed());
        }
    }
}

} // namespace
