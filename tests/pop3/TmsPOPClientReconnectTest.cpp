#include "TmsPOPClient.h"

#include "MsErrors.h"
#include "Pop3TestSupport.h"
#include "ScriptedPop3Server.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

struct ResetCase {
    const char* name;
    ServerScript script;
};

void PrintTo(const ResetCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReconnectAfterResetTest : public ::testing::TestWithParam<ResetCase> {};

// The new connection often gets the old descriptor's number, so a notification about the old socket that is still
// queued (the reset, as an FD_CLOSE with an error) would read as one about the new connection.
TEST_P(ReconnectAfterResetTest, NextConnectSeesNothingOfTheOldSocket)
{
    ScriptedPop3Server failing(GetParam().script);
    ScriptedPop3Server good(ServerScript::mailbox({.stat = "+OK 4 40"}));
    TmsPOPClient client;
    client.SetHost("127.0.0.1");
    client.SetUserName("alice");
    client.SetPassword("secret");
    client.SetTimeOut(5);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        client.SetPort(static_cast<std::int16_t>(failing.port()));
        EXPECT_NE(ErrorOf([&] { client.OpenMailbox(); }), "no error");
        // At once, with whatever the failed exchange left queued.
        client.SetPort(static_cast<std::int16_t>(good.port()));
        ASSERT_EQ(ErrorOf([&] {
                      client.OpenMailbox();
                      client.CloseMailbox();
                  }),
                  "no error");
        EXPECT_EQ(client.MessageCount(), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Resets, ReconnectAfterResetTest,
                         ::testing::Values(ResetCase{"InsteadOfAReply", ServerScript().greet("+OK").expect().reset()},
                                           ResetCase{"RightAfterANegativeGreeting",
                                                     ServerScript().sendRaw("-ERR go away\r\n").reset()},
                                           ResetCase{"ShortlyAfterANegativeGreeting",
                                                     ServerScript().sendRaw("-ERR go away\r\n").delay(5ms).reset()}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

} // namespace
