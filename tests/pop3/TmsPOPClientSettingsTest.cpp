/*
 * Checks the settings of the POP client and of its base socket class, and how a reply's first
 * character is classed, all without opening a connection. Each test builds its own object, sets
 * values and reads them back. The order of the setters matters, since setting the host can also
 * change the port.
 */
#include "TmsPOPClient.h"

#include "Component.h"
#include "TmsMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// An empty portBefore leaves the port as the constructor set it, so such a case starts from the
// class's own default.
struct HostCase {
    const char* name;
    bool popClient; // false: a plain client socket, whose default port is 0
    std::optional<std::int16_t> portBefore;
    std::string hostText;
    std::string expectedHost;
    std::int16_t expectedPort;
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class SetHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(SetHostTest, SplitsHostAndPort)
{
    const HostCase& c = GetParam();
    // Both kinds are used through the base type, so the POP default port has to come into play
    // even for a caller that knows only TmsClientSocket.
    std::unique_ptr<TmsClientSocket> client =
        c.popClient ? std::make_unique<TmsPOPClient>() : std::make_unique<TmsClientSocket>();
    // Has to come before SetHost: the cases ask whether the host text overrides a port that is
    // already there.
    if (c.portBefore)
        client->SetPort(*c.portBefore);
    client->SetHost(c.hostText);
    EXPECT_EQ(client->Host(), c.expectedHost);
    EXPECT_EQ(client->Port(), c.expectedPort);
}

const std::string Long300(300, 'h');

// The text after the first colon is the port, and if it is not a number the class default applies:
// "99:5" gives 110. 65535 does not fit a signed 16-bit value and comes back as -1, with the same
// bits. Without a colon the POP client returns to 110, while the plain socket keeps 995.
INSTANTIATE_TEST_SUITE_P(Cases, SetHostTest,
                         ::testing::Values(HostCase{"NameAndPort", true, {}, "name:995", "name", 995},
                                           HostCase{"PortNoNumber", true, {}, "name:abc", "name", 110},
                                           HostCase{"EmptyPort", true, 995, "name:", "name", 110},
                                           HostCase{"OnlyPort", true, {}, ":995", "", 995},
                                           HostCase{"NoColonPopPutsBackDefault", true, 995, "name", "name", 110},
                                           HostCase{"NoColonPlainKeepsPort", false, 995, "name", "name", 995},
                                           HostCase{"PlainPortNoNumber", false, 995, "name:abc", "name", 0},
                                           HostCase{"SecondColonIsPartOfPort", true, {}, "name:99:5", "name", 110},
                                           HostCase{"PortAbove32767KeepsItsBits", true, {}, "name:65535", "name", -1},
                                           HostCase{"LongHostCutAt255", true, {}, Long300, std::string(255, 'h'), 110}),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

TEST(TmsPOPClientSettings, ValuesAfterConstruction)
{
    TmsPOPClient client;
    EXPECT_EQ(client.Version(), "2.02");
    EXPECT_EQ(client.TimeOut(), 60);
    EXPECT_EQ(client.Host(), "");
    EXPECT_EQ(client.Port(), 110);
    EXPECT_FALSE(client.Blocking());
    EXPECT_EQ(client.UserName(), "");
    EXPECT_EQ(client.Password(), "");
    EXPECT_EQ(client.MailMessage(), nullptr);
    EXPECT_EQ(client.MessageCount(), 0);
    EXPECT_EQ(client.TotalSize(), 0);
}

TEST(TmsPOPClientSettings, PlainClientSocketStartsWithoutPort)
{
    TmsClientSocket socket;
    EXPECT_EQ(socket.Port(), 0);
    EXPECT_EQ(socket.TimeOut(), 60);
}

// The setter can be called but changes nothing, so stored settings that include a version do no
// harm.
TEST(TmsPOPClientSettings, VersionIgnoresWrites)
{
    TmsPOPClient client;
    client.SetVersion("9.99");
    EXPECT_EQ(client.Version(), "2.02");
}

// A host without a colon resets the port to 110, so a caller who wants another port must set it
// after the host.
TEST(TmsPOPClientSettings, PortAssignedAfterHostIsKept)
{
    TmsPOPClient client;
    client.SetHost("mail.example.org");
    client.SetPort(995);
    EXPECT_EQ(client.Port(), 995);
}

// 254 letters and the "v" make 255; "wxyz" is cut off without an error.
TEST(TmsPOPClientSettings, TextsKeepTheirFirst255Characters)
{
    TmsPOPClient client;
    client.SetUserName(std::string(254, 'u') + "vwxyz");
    client.SetPassword(std::string(300, 'p'));
    EXPECT_EQ(client.UserName(), std::string(254, 'u') + "v");
    EXPECT_EQ(client.Password(), std::string(255, 'p'));
}

TEST(TmsPOPClientSettings, TextsAreKeptByteForByte)
{
    TmsPOPClient client;
    // Not valid UTF-8, so a detour through a Unicode string on the way in or out would change
    // these bytes.
    const std::string bytes = "\xe9t\xe9 \x01\xff";
    client.SetPassword(bytes);
    EXPECT_EQ(client.Password(), bytes);
}

// The client refers to the message without owning it, and the reference turns null when the
// message goes, so it cannot dangle.
TEST(TmsPOPClientSettings, MailMessageIsClearedWhenTheMessageIsDestroyed)
{
    TmsPOPClient client;
    auto message = std::make_unique<TmsMessage>();
    client.SetMailMessage(message.get());
    EXPECT_EQ(client.MailMessage(), message.get());
    message.reset();
    EXPECT_EQ(client.MailMessage(), nullptr);
}

TEST(TmsPOPClientSettings, OwnerFindsAndFreesItsClients)
{
    auto owner = std::make_unique<QObject>();
    // The owner deletes it as its parent; a delete here as well would free it twice.
    auto* client = new TmsPOPClient(owner.get());
    client->setObjectName("pop01");
    bool destroyed = false;
    // After the owner is gone the pointer may not be touched, so a flag set by the signal records
    // the destruction.
    QObject::connect(client, &QObject::destroyed, [&] { destroyed = true; });
    EXPECT_EQ(FindComponent<TmsPOPClient>(owner.get(), "pop01"), client);
    EXPECT_EQ(FindComponent<TmsPOPClient>(owner.get(), "pop02"), nullptr);
    owner.reset();
    EXPECT_TRUE(destroyed);
}

struct ReplyCodeCase {
    std::string reply;
    int code;
};

// The quotes make an empty reply and a leading blank visible in the output.
void PrintTo(const ReplyCodeCase& c, std::ostream* os)
{
    *os << '"' << c.reply << '"';
}

class ReplyCodeTest : public ::testing::TestWithParam<ReplyCodeCase> {};

TEST_P(ReplyCodeTest, FirstCharacterDecides)
{
    TmsPOPClient client;
    EXPECT_EQ(client.GetReplyCode(GetParam().reply), GetParam().code);
}

// No name generator is given, because GoogleTest does not allow characters such as "+" or blanks
// in test names; the cases are numbered instead.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyCodeTest,
                         ::testing::Values(ReplyCodeCase{"", 0}, ReplyCodeCase{"+OK", 1}, ReplyCodeCase{"+", 1},
                                           ReplyCodeCase{"-ERR no", -1}, ReplyCodeCase{"OK", 0},
                                           ReplyCodeCase{" +OK", 0}));

// The base class has no notion of a refusal: it returns 1 even where the POP client returns -1 or
// 0.
TEST(TmsClientSocketReplyCode, EveryTextIsPositive)
{
    TmsClientSocket socket;
    EXPECT_EQ(socket.GetReplyCode("-ERR"), 1);
    EXPECT_EQ(socket.GetReplyCode(""), 1);
}

} // namespace
