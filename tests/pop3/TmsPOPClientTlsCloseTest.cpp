/*
 * Runs mailbox checks over implicit TLS against a scripted TLS server and looks at how the
 * connection ends. A test gives the server a list of steps, points a client at its port and calls
 * OpenMailbox, which logs in and asks for the message count, then CloseMailbox, which sends QUIT.
 * What the server saw is read only after Finish. The same abrupt end is accepted once QUIT has
 * been answered, but is an error while the STAT reply is outstanding.
 */
#include "TmsPOPClient.h"

#include "Pop3TestSupport.h"
#include "TlsPop3Server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

using Action = TlsPop3Server::Action;
using Lines = std::vector<std::string>;

namespace {

TEST(POPClientTlsCloseTest, ASuccessfulCheckEndsTlsWithCloseNotify)
{
    TlsPop3Server server(TlsPop3Server::Mailbox());
    ProbePOPClient client;
    ConfigureAlice(client, server.Port(), 5, TmsTlsMode::Implicit);
    client.OpenMailbox();
    client.CloseMailbox();
    // The count from STAT outlives the closed session.
    EXPECT_EQ(client.MessageCount(), 3);
    EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
    server.Finish();
    EXPECT_EQ(server.Lines(), (Lines{"CAPA", "USER alice", "PASS secret", "STAT", "QUIT"}));
    EXPECT_TRUE(server.ClosedByClientWithCloseNotify());
}

// The explicit length of 8 keeps the zero byte at index 3; built from the literal alone, the
// string would stop after three bytes and the record header would be incomplete.
TEST(POPClientTlsCloseTest, HalfARecordLeavesTheProcessorIdleUntilTheTimeOut)
{
    // The header and three bytes of a 32-byte application-data record, then nothing: OpenSSL holds them, waiting for
    // the rest, which would only come with a socket notification.
    TlsPop3Server server({{Action::SendRaw, std::string("\x17\x03\x03\x00\x20\x01\x02\x03", 8)}, {Action::Stall, ""}});
    ProbePOPClient client;
    ConfigureAlice(client, server.Port(), 5, TmsTlsMode::Implicit);
    client.SetTimeOut(2);
    ExpectTimeOutWithoutSpinning([&] { client.OpenMailbox(); });
    client.Disconnect();
}

TEST(POPClientTlsCloseTest, AnEndWithoutCloseNotifyAfterTheQuitReplyIsAccepted)
{
    std::vector<TlsPop3Server::Step> steps = TlsPop3Server::Mailbox();
    steps.push_back({Action::Abort, ""});
    TlsPop3Server server(steps);
    TmsPOPClient client;
    ConfigureAlice(client, server.Port(), 5, TmsTlsMode::Implicit);
    client.OpenMailbox();
    EXPECT_EQ(ErrorOf([&] { client.CloseMailbox(); }), "no error");
    server.Finish();
    EXPECT_EQ(server.Lines().back(), "QUIT");
}

TEST(POPClientTlsCloseTest, NamesGoInSniAddressesNever)
{
    // Resolves any name to the loopback address, in network byte order, so the name with a
    // trailing dot does not depend on the machine's resolver.
    SetHostLookupForTests([](const std::string&, std::vector<std::uint32_t>& addresses) {
        addresses.push_back(htonl(INADDR_LOOPBACK));
        return 0;
    });
    // SNI carries a DNS name without its trailing dot and has no form for a literal address, hence
    // the empty name expected for 127.0.0.1.
    const struct {
        const char* host;
        const char* sent;
    } cases[] = {{"localhost", "localhost"}, {"localhost.", "localhost"}, {"127.0.0.1", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        TlsPop3Server server(TlsPop3Server::Mailbox());
        TmsPOPClient client;
        ConfigureAlice(client, server.Port(), 5, TmsTlsMode::Implicit);
        // A host without a port puts the port back to 110.
        client.SetHost(c.host);
        // A port above 32767 turns negative in the cast, 50000 into -15536, but keeps the same 16
        // bits.
        client.SetPort(static_cast<std::int16_t>(server.Port()));
        client.OpenMailbox();
        client.CloseMailbox();
        server.Finish();
        EXPECT_EQ(server.ServerName(), c.sent);
    }
    // The stub was set through a free function, not on a client, so it would otherwise outlast
    // this test.
    SetHostLookupForTests(nullptr);
}

struct EndCase {
    const char* name;
    Action end;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndCase.
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConnectionEndTest : public ::testing::TestWithParam<EndCase> {};

// The server ends the connection instead of answering STAT.
TEST_P(ConnectionEndTest, BeforeTheLastReply)
{
    std::vector<TlsPop3Server::Step> steps = TlsPop3Server::Mailbox();
    // Keeps the script up to the point where STAT has been read and drops its reply. The number
    // depends on the layout of Mailbox(), so a step added there before STAT must be counted here
    // too.
    steps.resize(8);
    steps.push_back({GetParam().end, ""});
    TlsPop3Server server(steps);
    TmsPOPClient client;
    ConfigureAlice(client, server.Port(), 5, TmsTlsMode::Implicit);
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), GetParam().message);
    EXPECT_EQ(client.MessageCount(), 0);
}

// The case names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ends, ConnectionEndTest,
                         ::testing::Values(
                             // A truncation: an attacker can end a TCP connection, but not TLS.
                             EndCase{"WithoutCloseNotifyIsATlsError", Action::Abort,
                                     "TLS: the server ended the connection without closing TLS (no close_notify)"},
                             // As a plain connection closed by the server: said in words, not an empty reply.
                             EndCase{"WithCloseNotifySaysTheServerClosed", Action::CloseNotify,
                                     "The server closed the connection"}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

} // namespace
