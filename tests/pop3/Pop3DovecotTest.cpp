/*
 * Runs the POP3 client against a live Dovecot server that is started once for the suite and shared
 * by its tests. Each test makes its own client, points it at that server through Configure, then
 * opens and closes the mailbox. Together they check the reported counts and sizes, repeated
 * sessions on one client, and recovery after a refused login.
 */
#include "TmsPOPClient.h"

#include "DovecotFixture.h"
#include "DovecotSuite.h"
#include "MsErrors.h"
#include "Pop3TestSupport.h"
#include "RequireDovecot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::DovecotFixture;
using testsupport::MakeMessages;

namespace {

class Pop3DovecotTest : public testsupport::TDovecotSuite<> {
protected:
    static void SetUpTestSuite()
    {
        // The three mailboxes cover a few messages, none and a thousand. Alice's texts mix bare LF
        // and CRLF line endings, so her total size also depends on how line ends are counted.
        StartServer([] {
            return DovecotFixture::Options{
                .users = {{"alice",
                           "secret",
                           {"Subject: one\n\nfirst\n", "Subject: two\r\n\r\nsecond message\r\n",
                            "Subject: three\n\nthird line\nand the end\n"}},
                          {"bob", "empty", {}},
                          {"carol", "many", MakeMessages(1000, 300)}}};
        });
    }

    // Must run before OpenMailbox. The user and password come from the caller, so a test can pass
    // a wrong password on purpose.
    void Configure(TmsPOPClient& client, const std::string& user, const std::string& password)
    {
        client.SetHost(DovecotFixture::host());
        client.SetPort(static_cast<std::int16_t>(FServer->port()));
        client.SetUserName(user);
        client.SetPassword(password);
        client.SetTimeOut(10);
    }
};

TEST_F(Pop3DovecotTest, StatusEqualsWhatTheServerHolds)
{
    const struct {
        const char* user;
        const char* password;
        std::int32_t count;
    } accounts[] = {{"alice", "secret", 3}, {"bob", "empty", 0}, {"carol", "many", 1000}};
    for (const auto& account : accounts) {
        SCOPED_TRACE(account.user);
        ProbePOPClient client;
        Configure(client, account.user, account.password);
        client.OpenMailbox();
        const DovecotFixture::Stat expected = FServer->expectedStat(account.user);
        // The count is compared with the literal from the table as well as with the fixture's
        // figure, so a mistake in the fixture's count cannot hide one in the client.
        EXPECT_EQ(client.MessageCount(), account.count);
        EXPECT_EQ(client.MessageCount(), static_cast<std::int32_t>(expected.count));
        EXPECT_EQ(client.TotalSize(), static_cast<std::int32_t>(expected.octets));
        client.CloseMailbox();
        EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
    }
}

TEST_F(Pop3DovecotTest, TheSameClientChecksAgain)
{
    TmsPOPClient client;
    Configure(client, "alice", "secret");
    // The second round must report 3 again; a count carried over from the first would give 6.
    for (int check = 0; check < 2; ++check) {
        SCOPED_TRACE(check);
        client.OpenMailbox();
        EXPECT_EQ(client.MessageCount(), 3);
        client.CloseMailbox();
    }
}

TEST_F(Pop3DovecotTest, WrongPasswordGivesTheServersReplyAndEndsTheSession)
{
    ProbePOPClient client;
    Configure(client, "alice", "wrong");
    int disconnected = 0;
    client.SetOnDisconnected([&](QObject*) { ++disconnected; });
    EXPECT_EQ(ErrorOf([&] { client.OpenMailbox(); }), "-ERR [AUTH] Authentication failed.");
    // QUIT was answered, so the session ended cleanly: no connection is left for the server to keep.
    EXPECT_EQ(client.SocketHandle, INVALID_SOCKET);
    // Counted before the retry below, which opens and closes a further session on the same client.
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(client.MessageCount(), 0);

    // The next check on the same client replaces that connection and logs in.
    client.SetPassword("secret");
    // Only the password was replaced; host, port and user name still come from Configure.
    client.OpenMailbox();
    EXPECT_EQ(client.MessageCount(), 3);
    client.CloseMailbox();
}

} // namespace
