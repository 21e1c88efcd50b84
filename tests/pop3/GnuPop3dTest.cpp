// Against GNU Mailutils' pop3d: a mailbox another session holds, and a login within the server's login delay,
// are deferrals with their response codes, never a refused login; CAPA tells the delay.
#include "TmsPOPClient.h"

#include "EmsLoginDeferredError.h"
#include "GnuPop3dFixture.h"
#include "Pop3TestSupport.h"
#include "RequireGnuPop3d.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using testsupport::GnuPop3dFixture;
using testsupport::HeldPop3Session;

namespace {

class GnuPop3dTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_GNU_POP3D();
        FServer = std::make_unique<GnuPop3dFixture>(3, 120);
        FClient.SetHost("127.0.0.1");
        FClient.SetPort(static_cast<std::int16_t>(FServer->port()));
        FClient.SetUserName(GnuPop3dFixture::User);
        FClient.SetPassword(GnuPop3dFixture::Password);
        FClient.SetTimeOut(10);
    }

    // The response code of the deferral that OpenMailbox raised; none when it succeeded.
    std::optional<TPop3ResponseCode> Open(std::string& message)
    {
        try {
            FClient.OpenMailbox();
            FClient.CloseMailbox();
            message = "no error";
            return std::nullopt;
        } catch (const EmsLoginDeferredError& error) {
            message = error.Message();
            return error.Code();
        }
    }

    std::unique_ptr<GnuPop3dFixture> FServer;
    TmsPOPClient FClient;
};

TEST_F(GnuPop3dTest, AMailboxHeldByAnotherSessionIsInUse)
{
    std::string message;
    {
        HeldPop3Session other(FServer->port(), GnuPop3dFixture::User, GnuPop3dFixture::Password);
        EXPECT_EQ(Open(message), TPop3ResponseCode::InUse);
        EXPECT_EQ(message, "-ERR [IN-USE] Mailbox in use");
    }
    EXPECT_TRUE(FClient.Capabilities().ResponseCodes);
    EXPECT_EQ(FClient.Capabilities().LoginDelay, 120) << "as pop3d lists it: the number alone";
}

TEST_F(GnuPop3dTest, ALoginWithinTheDelayIsTooSoon)
{
    std::string message;
    ASSERT_EQ(Open(message), std::nullopt) << message;
    EXPECT_EQ(FClient.MessageCount(), 3);
    EXPECT_EQ(Open(message), TPop3ResponseCode::LoginDelay);
    EXPECT_EQ(message.rfind("-ERR [LOGIN-DELAY]", 0), 0U) << message;
}

} // namespace
