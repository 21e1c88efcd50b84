/*
 * Checks where an account's password is kept: in a keyring entry named user@host:port, or in the
 * settings file under Svr01Pass, with Svr01Keyring telling which. The tests apply account settings
 * through the form, read the keyring and the file back, and then check the account to see that the
 * stored password really logs in. Those logins go to a Dovecot server shared by the tests of a
 * suite. The missing entry is tested against a scripted server, because there the number of
 * connections matters.
 */
#include "KeyringFormFixture.h"

#include "DovecotFixture.h"
#include "RequireDovecot.h"
#include "ScriptedPop3Server.h"
#include "TmsPOPClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using testsupport::DovecotFixture;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest owns the environment and deletes it.
const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TKeyringEnvironment);

// Account 1 on a real Dovecot; the file starts with the password as given there.
class TKeyringDovecotTest : public TKeyringFormFixture {
protected:
    // Runs once per suite, so the suite of the derived TKeyringOldFileTest gets a server of its
    // own. FServer stays null without Dovecot.
    static void SetUpTestSuite()
    {
        if (DovecotFixture::available())
            FServer = std::make_unique<DovecotFixture>(
                DovecotFixture::Options{.users = {{"alice", "secret", testsupport::MakeMessages(2, 900)}}});
    }
    static void TearDownTestSuite() { FServer.reset(); }

    void SetUp() override
    {
        REQUIRE_DOVECOT();
        // The start configuration and Entry() both read the server's port through this pointer, so
        // it is checked before the base class sets up.
        ASSERT_NE(FServer, nullptr);
        TKeyringFormFixture::SetUp();
    }

    void WriteStartConfig() override
    {
        TKeys keys = Account(1, FServer->port(), "alice", false);
        keys["Svr01Pass"] = StartPass;
        WriteConfig(keys);
    }

    std::string Entry(const std::string& host = "127.0.0.1") const
    {
        return "alice@" + host + ":" + std::to_string(FServer->port());
    }

    // The 2 is the number of messages the server was given for alice, so it shows that the mailbox
    // was really read.
    void ExpectLoggedIn()
    {
        MainForm->CheckAccount(1);
        EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow));
        EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2");
    }

    // Filled by a derived constructor, which runs before SetUp; otherwise empty.
    std::string StartPass;
    static inline std::unique_ptr<DovecotFixture> FServer;
};

TEST_F(TKeyringDovecotTest, ApplyPutsThePasswordIntoTheKeyringAndARestartLogsInWithIt)
{
    Apply(1, "alice", "secret", "127.0.0.1", FServer->port());

    EXPECT_EQ(Keyring().Lookup(Entry()), "secret");
    EXPECT_EQ(Key("Svr01Pass"), "");
    EXPECT_EQ(Key("Svr01Keyring"), "1");
    // Searches the whole file, so the encoded password is also found under another key.
    EXPECT_EQ(ReadFile()->find(EncodePassword("secret")), std::string::npos);
    EXPECT_TRUE(Notices.empty());
    EXPECT_TRUE(Messages.empty());

    Restart();
    // The check does not wait for the start-up read to be over: it waits for it itself.
    ExpectLoggedIn();
    EXPECT_EQ(MainForm->Pop(1)->Password(), "secret");
}

class TKeyringOldFileTest : public TKeyringDovecotTest {
protected:
    TKeyringOldFileTest() { StartPass = EncodePassword("secret"); }
};

TEST_F(TKeyringOldFileTest, AnOldFileWithDigitsWorksAndApplyMovesItsPasswordIntoTheKeyring)
{
    // The old file lacks the key altogether, which differs from a stored "0".
    EXPECT_EQ(Key("Svr01Keyring"), "(missing)");
    ExpectLoggedIn();

    Open();
    // Applying the account as it is shown is all a user does to move the password.
    SettingForm->btnApply->click();

    EXPECT_EQ(Key("Svr01Pass"), "");
    EXPECT_EQ(Key("Svr01Keyring"), "1");
    EXPECT_EQ(Keyring().Lookup(Entry()), "secret");
    Restart();
    ExpectLoggedIn();
}

TEST_F(TKeyringDovecotTest, ChangingTheUserHostOrPortMovesTheEntry)
{
    // Each case changes one part of the entry's name and leaves the other two alone.
    struct {
        const char* Name;
        std::string User, Host;
        int PortOffset;
    } cases[] = {
        {"host", "alice", "localhost", 0},
        {"user", "bob", "127.0.0.1", 0},
        {"port", "alice", "127.0.0.1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto port = static_cast<std::uint16_t>(FServer->port() + c.PortOffset);
        const std::string before = Entry();
        const std::string after = c.User + "@" + c.Host + ":" + std::to_string(port);
        // Puts the account back to the same start, so no case depends on the one before. The
        // different password used next shows that the new entry holds what was just applied.
        Apply(1, "alice", "secret", "127.0.0.1", FServer->port());
        ASSERT_EQ(Keyring().Lookup(before), "secret");

        Apply(1, c.User, "moved", c.Host, port);

        EXPECT_EQ(Keyring().Lookup(after), "moved");
        // The old entry is removed after the new one is stored, without holding up the dialog.
        EXPECT_TRUE(PumpUntil([&] { return !Keyring().Lookup(before); }, 10s));
        EXPECT_EQ(Key("Svr01Keyring"), "1");
        EXPECT_EQ(Key("Svr01Pass"), "");
    }
}

// A file that says the password is in the keyring when it is not there.
class TKeyringMissingEntryTest : public TKeyringFormFixture {
protected:
    void WriteStartConfig() override
    {
        TKeys keys = KeyringAccount(1, Server.port(), "nobody", false);
        WriteConfig(keys);
    }

    // Created anew for each test and before SetUp, so its port is known when the configuration is
    // written and its connection count starts at zero.
    ScriptedPop3Server Server{ServerScript::mailbox()};
};

TEST_F(TKeyringMissingEntryTest, TheCheckEndsWithTheMissingEntryAndNeverConnects)
{
    MainForm->CheckAccount(1);

    EXPECT_EQ(Cell(1, TStatusTable::LastLogin),
              "No password in the keyring for nobody@127.0.0.1:" + std::to_string(Server.port()));
    EXPECT_EQ(Server.connectionCount(), 0U);
    // The account is released again, so the failed lookup does not leave it marked as being
    // checked.
    EXPECT_FALSE(MainForm->FChecking[1]);
}

} // namespace
