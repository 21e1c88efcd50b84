/*
 * Runs account 1's check against a real Dovecot server and compares the status table with what
 * that server holds. The fixture starts the server with the mailbox from ServerOptions(); a test
 * then writes the configuration through CreateFormsFor and calls the timer handler directly, which
 * returns when the check is over.
 */
#include "DovecotFormFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::DovecotFixture;
using testsupport::MakeMessages;

namespace {

class TCheckCycleDovecotTest : public TDovecotFormFixture<TCheckCycleDovecotTest> {
public:
    static DovecotFixture::Options ServerOptions() { return {.users = {{"alice", "secret", MakeMessages(3, 1500)}}}; }

protected:
    // Account 1 on the real server, logging in with this password.
    void CreateFormsFor(const std::string& password)
    {
        TKeys keys = Account(1, FServer->port(), "alice", true, "/sounds/new.wav");
        // Set before WriteConfig, and in the encoded form the configuration holds, so that the
        // login uses this password.
        keys["Svr01Pass"] = EncodePassword(password);
        WriteConfig(keys);
        CreateForms();
    }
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
    EXPECT_EQ(FSounds, std::vector<std::string>{"/sounds/new.wav"});
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TCheckCycleDovecotTest, AWrongPasswordShowsTheServersReplyAndKeepsTheCounts)
{
    CreateFormsFor("wrong");

    MainForm->t01Timer(nullptr);

    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "-ERR [AUTH] Authentication failed.");
    // No check has succeeded in these forms before, so the counts kept are the zeros they started
    // with.
    EXPECT_EQ(Cell(1, TStatusTable::NewMessages), "0");
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "0");
    EXPECT_EQ(Cell(1, TStatusTable::TotalSize), "0");
    EXPECT_TRUE(FSounds.empty());
    EXPECT_FALSE(MainForm->FChecking[1]);
}

} // namespace
