/*
 * Plays scripted POP3 servers to the client and checks what it makes of the CAPA reply and of a
 * refused login. The two belong together: whether a bracketed code in an -ERR reply counts depends
 * on the capabilities listed before it. One table feeds raw CAPA replies and looks at the parsed
 * fields; the other pairs a capability list with a PASS reply and looks at which exception comes
 * out. Apart from the test with two sessions, each test ends by waiting for the client to close
 * and comparing the transcript, which shows where the client stopped.
 */
#include "TmsPOPClient.h"

#include "EmsLoginDeferredError.h"
#include "MsErrors.h"
#include "Pop3TestSupport.h"
#include "ScriptedPop3Server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;
using Lines = std::vector<std::string>;

namespace {

struct CapaCase {
    const char* name;
    std::string reply; // the raw reply to CAPA
    bool listed;
    // Either RESP-CODES or AUTH-RESP-CODE is enough; the rows below have each on its own.
    bool codes;
    // Empty when no usable delay was given, which is not the same as a delay of 0.
    std::optional<std::int64_t> delay;
};

void PrintTo(const CapaCase& c, std::ostream* os)
{
    *os << c.name;
}

class CapabilityTest : public ::testing::TestWithParam<CapaCase> {};

// The exact transcript proves that CAPA is sent once and before USER. A refused or garbled reply
// must not stop the login, so every row expects the three messages.
TEST_P(CapabilityTest, IsAskedOnceBeforeTheLogin)
{
    const CapaCase& c = GetParam();
    ServerScript script = ServerScript::mailbox();
    script.capaReply(c.reply);
    ScriptedPop3Server server(script);
    TmsPOPClient client;
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    EXPECT_EQ(client.Capabilities().Listed, c.listed);
    EXPECT_EQ(client.Capabilities().HonoursResponseCodes(), c.codes);
    EXPECT_EQ(client.Capabilities().LoginDelay, c.delay);
    EXPECT_EQ(client.MessageCount(), 3);
    client.CloseMailbox();
    // Before the client has closed the connection, QUIT might not be in the transcript yet.
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), (Lines{"CAPA", "USER alice", "PASS secret", "STAT", "QUIT"}));
}

// The delay rows mark the limits of the parser. LOGIN-DELAY 900 USER gives 900, but a bare number
// counts just when it stands alone, so 120 USER gives none. The delay of twenty nines is larger
// than a 64-bit integer can hold and must end at LongestLoginDelay instead of overflowing. A minus
// sign, a missing number and 1e3 each leave the delay empty. Tags in lower case and lines ending
// in a bare LF are understood as well.
INSTANTIATE_TEST_SUITE_P(
    Listings, CapabilityTest,
    ::testing::Values(CapaCase{"RefusedAsByAnRfc1939Server", "-ERR unknown command\r\n", false, false, std::nullopt},
                      CapaCase{"NeitherPlusNorMinus", "what?\r\n", false, false, std::nullopt},
                      CapaCase{"CyrusLike",
                               "+OK List of capabilities follows\r\nSASL PLAIN\r\nTOP\r\nUIDL\r\nUSER\r\n"
                               "RESP-CODES\r\nAUTH-RESP-CODE\r\nLOGIN-DELAY 120\r\nIMPLEMENTATION Cyrus\r\n.\r\n",
                               true, true, 120},
                      // As GNU Mailutils 3.15 sends it: the delay without its tag.
                      CapaCase{"GnuMailutils",
                               "+OK Capability list follows\r\nTOP\r\nUIDL\r\nRESP-CODES\r\nPIPELINING\r\n"
                               "AUTH-RESP-CODE\r\n120\r\nEXPIRENEVER\r\nUSER\r\n.\r\n",
                               true, true, 120},
                      CapaCase{"NumberWithMoreWordsIsNoDelay", "+OK\r\n120 USER\r\n.\r\n", true, false, std::nullopt},
                      CapaCase{"AuthCodesOnly", "+OK\r\nauth-resp-code\r\n.\r\n", true, true, std::nullopt},
                      CapaCase{"DelayPerUserBeforeTheLogin", "+OK\r\nLOGIN-DELAY 900 USER\r\n.\r\n", true, false, 900},
                      CapaCase{"DelayBeyondAnHourIsAnHour", "+OK\r\nLOGIN-DELAY 99999999999999999999\r\n.\r\n", true,
                               false, TPop3Capabilities::LongestLoginDelay},
                      CapaCase{"DelayThatIsNoNumber",
                               "+OK\r\nLOGIN-DELAY -5\r\nLOGIN-DELAY\r\nLOGIN-DELAY 1e3\r\n.\r\n", true, false,
                               std::nullopt},
                      CapaCase{"LfLineEnds", "+OK\nRESP-CODES\nLOGIN-DELAY 0\n.\n", true, true, 0}),
    [](const ::testing::TestParamInfo<CapaCase>& info) { return std::string(info.param.name); });

TEST(CapabilityListing, AListingThatNeverEndsFailsTheCheck)
{
    ServerScript script = ServerScript::mailbox();
    std::string endless = "+OK\r\n";
    // The loop includes its upper bound, so it makes one line more than the limit: with a limit of
    // 100 it would write X-0 to X-100, which is 101 lines.
    for (std::int64_t n = 0; n <= TmsPOPClient::MostCapabilityLines; ++n)
        endless += "X-" + std::to_string(n) + "\r\n";
    // The listing does have its closing dot, but beyond the limit, so the client has to give up by
    // counting.
    script.capaReply(endless + ".\r\n");
    ScriptedPop3Server server(script);
    TmsPOPClient client;
    ConfigureAlice(client, server.port());
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), "The server's CAPA reply does not end");
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    // The check ends before the login: neither the user name nor the password is sent, but QUIT
    // still is.
    EXPECT_EQ(server.transcript(0), (Lines{"CAPA", "QUIT"}));
}

TEST(CapabilityListing, EachSessionAsksAnewAndForgetsTheLastAnswer)
{
    ServerScript listed = ServerScript::mailbox();
    listed.capabilities({"RESP-CODES", "LOGIN-DELAY 60"});
    // One script for each connection, in turn; the second server script gives no capability
    // listing.
    ScriptedPop3Server server({listed, ServerScript::mailbox()}, {});
    TmsPOPClient client;
    ConfigureAlice(client, server.port());
    client.OpenMailbox();
    client.CloseMailbox();
    // Read after the close, so the answer has to outlast its session. Without a delay here, the
    // checks on the second session would prove nothing.
    ASSERT_EQ(client.Capabilities().LoginDelay, 60);
    client.OpenMailbox();
    client.CloseMailbox();
    // Had the first answer been kept, the client would go on with a delay of 60 that this session
    // did not announce.
    EXPECT_FALSE(client.Capabilities().Listed);
    EXPECT_EQ(client.Capabilities().LoginDelay, std::nullopt);
}

// What a refused login raises: a refusal of the user name or password (the back-off counts it), or a deferral
// whose response code says the login was not judged.
struct RefusalCase {
    const char* name;
    std::vector<std::string> capabilities; // none: CAPA refused
    std::string pass;                      // the reply to PASS
    bool refused;                          // EmsLoginRefusedError; else EmsLoginDeferredError
    // Rows that expect a refusal put {} here, and the test then ignores it.
    TPop3ResponseCode code;                // of the deferral
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoginRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LoginRefusalTest, TellsARefusalFromADeferral)
{
    const RefusalCase& c = GetParam();
    ScriptedPop3Server server(ServerScript::mailbox({.pass = c.pass, .capabilities = c.capabilities}));
    TmsPOPClient client;
    ConfigureAlice(client, server.port());
    std::string message;
    bool refused = false;
    // Empty unless a deferral is caught, so a refusal differs from a deferral with any code.
    std::optional<TPop3ResponseCode> code;
    // An exception of another type would leave the test body and fail it. With no exception at
    // all, message stays empty and the first comparison below fails.
    try {
        client.OpenMailbox();
    } catch (const EmsLoginRefusedError& error) {
        refused = true;
        message = error.Message();
    } catch (const EmsLoginDeferredError& error) {
        code = error.Code();
        message = error.Message();
    }
    EXPECT_EQ(message, c.pass) << "the server's reply is the message";
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(code, c.refused ? std::nullopt : std::optional<TPop3ResponseCode>(c.code));
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    // After the refused PASS no STAT follows, and the client still takes its leave with QUIT.
    EXPECT_EQ(server.transcript(0), (Lines{"CAPA", "USER alice", "PASS secret", "QUIT"}));
}

// Has both tags that make response codes count, so in rows with this list the PASS reply alone
// decides.
const std::vector<std::string> RespCodes{"USER", "RESP-CODES", "AUTH-RESP-CODE"};

// A deferral needs three things: a listing with one of the two tags, a closed bracket right after
// -ERR, and a known code inside it. [SYS/TEMP/DISK] still counts as SysTemp, since the further
// detail is passed over, and [in-use] matches in lower case. With Sorry before the bracket,
// without the closing bracket or with [SOMETHING] inside, the reply is a plain refusal, and [AUTH]
// is one by its meaning. The last two rows send a well-formed [IN-USE] that does not count because
// the tags are absent.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoginRefusalTest,
    ::testing::Values(
        RefusalCase{"InUse", RespCodes, "-ERR [IN-USE] Mailbox in use", false, TPop3ResponseCode::InUse},
        RefusalCase{"SysTemp", RespCodes, "-ERR [SYS/TEMP] Try again later", false, TPop3ResponseCode::SysTemp},
        RefusalCase{
            "SysTempWithDetail", {"AUTH-RESP-CODE"}, "-ERR [SYS/TEMP/DISK] full", false, TPop3ResponseCode::SysTemp},
        RefusalCase{"SysPerm", RespCodes, "-ERR [SYS/PERM] Mailbox damaged", false, TPop3ResponseCode::SysPerm},
        RefusalCase{"LoginDelay", RespCodes, "-ERR [LOGIN-DELAY] Too soon", false, TPop3ResponseCode::LoginDelay},
        RefusalCase{"LowerCaseCode", RespCodes, "-ERR [in-use] busy", false, TPop3ResponseCode::InUse},
        RefusalCase{"Auth", RespCodes, "-ERR [AUTH] Authentication failed.", true, {}},
        RefusalCase{"NoCode", RespCodes, "-ERR Login failure", true, {}},
        RefusalCase{"UnknownCode", RespCodes, "-ERR [SOMETHING] no", true, {}},
        RefusalCase{"BracketNotRightAfterErr", RespCodes, "-ERR Sorry [IN-USE]", true, {}},
        RefusalCase{"UnclosedBracket", RespCodes, "-ERR [IN-USE Mailbox in use", true, {}},
        // A server that does not say it sends response codes is taken as it always was.
        RefusalCase{"InUseWithoutCapa", {}, "-ERR [IN-USE] Mailbox in use", true, {}},
        RefusalCase{"InUseWithoutRespCodes", {"USER", "UIDL"}, "-ERR [IN-USE] Mailbox in use", true, {}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(LoginRefusal, ACodeOnTheUserNameCountsAsWell)
{
    // The refusal comes one step earlier than in the table, as the reply to USER.
    ScriptedPop3Server server(ServerScript::mailbox({.user = "-ERR [IN-USE] locked", .capabilities = RespCodes}));
    TmsPOPClient client;
    ConfigureAlice(client, server.port());
    EXPECT_THROW(client.OpenMailbox(), EmsLoginDeferredError);
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    // PASS is missing: once the user name is turned down, the password is not sent.
    EXPECT_EQ(server.transcript(0), (Lines{"CAPA", "USER alice", "QUIT"}));
}

} // namespace
