/*
 * Runs the main form's check of account 1 against a real Dovecot server and compares the status
 * table with the server's own figures. One server is started for the whole suite and shared by its
 * tests, while the forms are created anew in each test. Each test calls the timer handler directly
 * and reads the cells as soon as it returns, so the check has to be complete by then.
 */
#include "MainFormFixture.h"

#include "DovecotFixture.h"
#include "RequireDovecot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::DovecotFixture;
using testsupport::MakeMessages;

namespace {

class TCheckCycleDovecotTest : public TMainFormFixture {
protected:
    static void SetUpTestSuite()
    {
        if (!DovecotFixture::available())
            return;
        try {
            FServer = std::make_unique<DovecotFixture>(
                DovecotFixture::Options{.users = {{"alice", "secret", MakeMessages(3, 1500)}}});
        } catch (const std::exception& error) {
            // Kept as text so that SetUp can show the reason in each test that finds no server.
            FStartError = error.what();
        }
    }
    static void TearDownTestSuite() { FServer.reset(); }

    void SetUp() override
    {
        REQUIRE_DOVECOT();
        ASSERT_NE(FServer, nullptr) << FStartError;
        TMainFormFixture::SetUp();
    }

    // Account 1 on the real server, logging in with this password.
    void CreateFormsFor(const std::string& password)
    {
        TKeys keys = Account(1, FServer->port(), "alice", true, "/sounds/new.wav");
        // Replaces the password entry that Account() supplied; this has to happen before the file
        // is written and the forms are created.
        keys["Svr01Pass"] = EncodePassword(password);
        WriteConfig(keys);
        CreateForms();
    }

    static inline std::unique_ptr<DovecotFixture> FServer;
    static inline std::string FStartError;
};

TEST_F(TCheckCycleDovecotTest, ShowsTheMailboxAsTheServerCountsIt)
{
    CreateFormsFor("secret");
    const DovecotFixture::Stat stat = FServer->expectedStat("alice");

    MainForm->t01Timer(nullptr);

    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), Shown(FNow));
    EXPECT_EQ(Cell(1, TStatusTable::NewMessages), std::to_string(stat.count));
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), std::to_string(stat.count));
    EXPECT_EQ(Cell(1, TStatusTable::TotalSize), std::to_string(stat.octets));
    // Comparing the whole list also proves that the sound played once, not once per message.
    EXPECT_EQ(FSounds, std::vector<std::string>{"/sounds/new.wav"});
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TCheckCycleDovecotTest, AWrongPasswordShowsTheServersReplyAndKeepsTheCounts)
{
    CreateFormsFor("wrong");

    MainForm->t01Timer(nullptr);

    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "-ERR [AUTH] Authentication failed.");
    EXPECT_EQ(Cell(1, TStatusTable::NewMessages), "0");
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "0");
    EXPECT_EQ(Cell(1, TStatusTable::TotalSize), "0");
    EXPECT_TRUE(FSounds.empty());
    // A refused login must end the check as well, leaving the account no longer marked as being
    // checked.
    EXPECT_FALSE(MainForm->FChecking[1]);
}

} // namespace
