// A server that swaps its certificate but keeps its session keys: resumed sessions never show the certificate, so
// the swap is noticed only by a full handshake, which comes at the latest a day after the last one.
#include "TmsPOPClient.h"

#include "Pop3TestSupport.h"
#include "SysUtils.h"
#include "TestCertificates.h"
#include "TlsPop3Server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::HasSubstr;
using testsupport::TestCertificates;

namespace {

TEST(TlsCertificateSwap, IsNoticedByTheFullHandshakeADayAfterTheLast)
{
    const TestCertificates& certs = TestCertificates::get();
    // Connections 1 and 2 show the certificate the trust store accepts; from the 3rd on the server shows one
    // nobody trusts, as a server taken over would.
    TlsPop3Server server(TlsPop3Server::Mailbox(),
                         {&certs.server, &certs.server, &certs.selfSigned, &certs.selfSigned});
    QDateTime now(QDate(2026, 3, 1), QTime(9, 0));
    SetClock([&now] { return now; });
    TmsPOPClient client;
    ConfigureAlice(client, server.Port(), 5, TmsTlsMode::Implicit);
    const auto check = [&] {
        return ErrorOf([&] {
            client.OpenMailbox();
            client.CloseMailbox();
        });
    };

    EXPECT_EQ(check(), "no error");
    EXPECT_FALSE(client.TlsSessionResumed());
    now = now.addSecs(3600);
    EXPECT_EQ(check(), "no error");
    EXPECT_TRUE(client.TlsSessionResumed());
    // Swapped: a resumption within the day does not see it.
    now = now.addSecs(3600);
    EXPECT_EQ(check(), "no error");
    EXPECT_TRUE(client.TlsSessionResumed());
    // A day after the full handshake the session is not offered: the new certificate is checked and refused.
    now = now.addSecs(22 * 3600);
    EXPECT_THAT(check(), HasSubstr("TLS: "));
    EXPECT_FALSE(client.TlsSessionResumed());
    SetClock({});
}

} // namespace
