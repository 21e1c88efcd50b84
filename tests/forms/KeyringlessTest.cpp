// Without a session bus (these tests run with an address nobody listens on) passwords stay in the settings file as
// they always were, the user is told once, and nothing waits for a keyring.
#include "SettingFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TSettingForm.h"
#include "TmsPOPClient.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

class TKeyringlessTest : public TSettingFormFixture {
protected:
    void WriteStartConfig() override
    {
        TKeys keys = KeyringAccount(1, Server.port(), "alice", false);
        // Account 2 gets the keyring flag as well, and no other key but the Active=0 that
        // WriteConfig adds. Both flags start at 1, so the 0 expected after Apply cannot be left
        // over from the start.
        keys["Svr02Keyring"] = "1";
        WriteConfig(keys);
    }

    std::string Key(const std::string& key) const
    {
        const std::vector<std::string> lines = FileLines();
        // The equals sign belongs to the match, so asking for Svr01 does not stop at the line of
        // Svr01Pass. An absent key gives "(missing)", which keeps it apart from a key with an
        // empty value.
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.rfind(key + "=", 0) == 0; });
        return found == lines.end() ? "(missing)" : found->substr(key.size() + 1);
    }

    ScriptedPop3Server Server{ServerScript::mailbox()};
};

TEST_F(TKeyringlessTest, ApplyKeepsThePasswordInTheFileAndSaysSoOnce)
{
    TSettingForm* form = Open();
    QElapsedTimer clock;
    clock.start();
    for (int account : {1, 2}) {
        SCOPED_TRACE(account);
        form->rgAccountItems[static_cast<std::size_t>(account - 1)]->click();
        form->eUser->setText("bob");
        form->ePsw->setText(" p w ");
        form->eSvr->setText("127.0.0.1");
        form->btnApply->click();
        const std::string nn = AccountNN(account);
        // The file must hold the password with its outer blanks, while the running client is
        // expected to hold it without them: " p w " in one, "p w" in the other.
        EXPECT_EQ(Key("Svr" + nn + "Pass"), EncodePassword(" p w "));
        EXPECT_EQ(Key("Svr" + nn + "Keyring"), "0");
        EXPECT_EQ(MainForm->Pop(account)->Password(), "p w");
        EXPECT_TRUE(form->btnApply->isEnabled());
    }
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(Messages.empty());
    // Two accounts were applied in the loop, so a count of one shows that the second Apply added
    // no notice.
    ASSERT_EQ(Notices.size(), 1U);
    EXPECT_EQ(Notices[0].rfind("No keyring could store the password (", 0), 0U) << Notices[0];
    EXPECT_NE(Notices[0].find("It is kept in the settings file."), std::string::npos) << Notices[0];
}

TEST_F(TKeyringlessTest, ACheckOfAKeyringAccountEndsWithoutConnecting)
{
    QElapsedTimer clock;
    clock.start();
    MainForm->CheckAccount(1);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin).rfind("The keyring is not available: ", 0), 0U)
        << Cell(1, TStatusTable::LastLogin);
    EXPECT_EQ(Server.connectionCount(), 0U);
    // A flag left set here would mean that the check of account 1 still counts as running after
    // CheckAccount returned.
    EXPECT_FALSE(MainForm->FChecking[1]);
}

} // namespace
