/*
 * Drives TAccountPasswords against a scripted keyring, so that a found, missing, locked,
 * unavailable or silent entry can be produced on demand. Use installs a TTableKeyring that looks
 * replies up by verb and posts them to the event loop, so an answer arrives only while events are
 * processed. Requests go to a log and delivered passwords to a map by account, which lets a test
 * compare what was asked with what was passed on. A wait on a silent keyring has to end by its
 * time limit or through TApplication::CancelWaits.
 */
#include "TAccountPasswords.h"
#include "Exceptions.h"
#include "KeyringEntry.h"
#include "TApplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using TOutcome = TKeyringReply::TOutcome;

// A keyring that answers from a table, later from the event loop, or never: the one thing a real keyring does not
// do on demand is keep a request unanswered.
class TTableKeyring : public TKeyring {
public:
    // Kept outside the keyring because TAccountPasswords owns the keyring; the test can still read
    // the calls through its own copy of the log.
    struct TLog {
        std::vector<std::string> Calls;
    };
    TTableKeyring(TLog& log, std::map<std::string, std::optional<TKeyringReply>> replies)
        : FLog(log), FReplies(std::move(replies))
    {
    }

    void Read(const std::string& key, TDone done) override { Answer("read " + key, std::move(done)); }
    void Write(const std::string& key, const std::string& secret, TDone done) override
    {
        Answer("write " + key + " " + secret, std::move(done));
    }
    void Remove(const std::string& key, TDone done) override { Answer("remove " + key, std::move(done)); }

private:
    // Logs the call at once, even when no reply will follow, then picks the reply by verb alone:
    // "read alice@h:110" looks up "read", so all keys share one reply.
    void Answer(const std::string& call, TDone done)
    {
        FLog.Calls.push_back(call);
        const std::string verb = call.substr(0, call.find(' '));
        const auto found = FReplies.find(verb);
        // A verb missing from the table is answered Done, while a verb mapped to nullopt is never
        // answered. The two must stay apart: Use({}) means a willing keyring, not a silent one.
        const std::optional<TKeyringReply> reply =
            found == FReplies.end() ? std::optional<TKeyringReply>(TKeyringReply{TOutcome::Done, "", ""})
                                    : found->second;
        if (reply)
            QTimer::singleShot(0, &FContext, [reply, done] { done(*reply); });
    }

    TLog& FLog;
    std::map<std::string, std::optional<TKeyringReply>> FReplies;
    // Context of the posted replies: when the keyring is destroyed, Qt drops those still pending,
    // so no callback runs for a replaced keyring.
    QObject FContext;
};

class TAccountPasswordsTest : public ::testing::Test {
protected:
    // May be called again for each case; it replaces the keyring but clears neither Log nor
    // Delivered, so a loop that checks them resets them itself.
    void Use(std::map<std::string, std::optional<TKeyringReply>> replies)
    {
        Passwords.SetKeyring(std::make_unique<TTableKeyring>(Log, std::move(replies)));
        Passwords.SetOnPassword([this](int account, const std::string& password) { Delivered[account] = password; });
    }

    // The message Await ended with, or "" when it returned.
    std::string AwaitMessage(int account, std::int32_t timeOut)
    {
        try {
            Passwords.Await(account, timeOut);
        } catch (const Exception& error) {
            return error.Message();
        }
        return std::string();
    }

    // Declared before Passwords so that it outlives the keyring in there, which holds a reference
    // to it.
    TTableKeyring::TLog Log;
    TAccountPasswords Passwords{nullptr};
    std::map<int, std::string> Delivered;
};

TEST(KeyringKeyTest, UserHostAndPortMakeTheEntry)
{
    // Nothing is escaped: a user name may hold an @ and a host may hold colons, so "carol", "::1"
    // and 65535 give "carol@::1:65535", with the port after the last colon.
    struct {
        std::string User, Host;
        std::uint16_t Port;
        std::string Key;
    } cases[] = {
        {"alice", "mail.example.org", 110, "alice@mail.example.org:110"},
        {"bob@example.org", "127.0.0.1", 995, "bob@example.org@127.0.0.1:995"},
        {"carol", "::1", 65535, "carol@::1:65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(KeyringKey(c.User, c.Host, c.Port), c.Key);
    }
}

TEST_F(TAccountPasswordsTest, ACheckWaitsForTheKeyringsAnswerAndEndsWithItsError)
{
    struct {
        const char* Name;
        std::optional<TKeyringReply> Reply; // nothing: the keyring never answers
        std::string Message;                // "" : the check goes on with the password
    } cases[] = {
        {"found", TKeyringReply{TOutcome::Done, "pa ss", ""}, ""},
        {"missing", TKeyringReply{TOutcome::NotFound, "", ""}, "No password in the keyring for alice@h:110"},
        {"locked", TKeyringReply{TOutcome::Locked, "", "denied"}, "The keyring is locked"},
        {"unavailable", TKeyringReply{TOutcome::Unavailable, "", "no bus"}, "The keyring is not available: no bus"},
        {"no answer", std::nullopt, "The keyring is locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Log = {};
        Delivered.clear();
        Use({{"read", c.Reply}});
        Passwords.Fetch(1, "alice@h:110");
        // The start-up request has answered by the time the first check runs.
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(AwaitMessage(1, 1), c.Message);
        // The limit given was 1, so even the silent keyring has to let the check go in under 3000
        // ms.
        EXPECT_LT(clock.elapsed(), 3000);
        if (c.Message.empty())
            EXPECT_EQ(Delivered[1], "pa ss");
        else
            EXPECT_FALSE(Delivered.count(1));
        // The start-up request, and the check's own once that one has failed.
        const std::size_t reads = !c.Reply || c.Message.empty() ? 1 : 2;
        EXPECT_EQ(Log.Calls, std::vector<std::string>(reads, "read alice@h:110"));
    }
}

TEST_F(TAccountPasswordsTest, AFileAccountNeverWaits)
{
    // A silent keyring and a limit of 60 make a mistaken wait show up as a long hang. Account 2
    // was declared a file account and account 3 was never mentioned; neither may cause a request.
    Use({{"read", std::nullopt}});
    Passwords.UseFile(2);
    EXPECT_EQ(AwaitMessage(2, 60), "");
    EXPECT_EQ(AwaitMessage(3, 60), "");
    EXPECT_TRUE(Log.Calls.empty());
}

TEST_F(TAccountPasswordsTest, ClosingEndsAWaitingCheckAtOnce)
{
    Use({{"read", std::nullopt}});
    Passwords.Fetch(1, "alice@h:110");
    // Fires from inside Await, so this also relies on Await running the event loop while it waits.
    QTimer::singleShot(50, [] { TApplication::CancelWaits(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(Passwords.Await(1, 60), EWaitCancelled);
    EXPECT_LT(clock.elapsed(), 2000);
    // A closing program keeps a password given to Apply in the file, and says nothing about it.
    const TAccountPasswords::TStored stored = Passwords.Store(1, "alice@h:110", "pw", 60);
    // The cancelled state belongs to TApplication and not to the fixture, so it is lifted here
    // before it can reach later tests. It is also what refused the store above: the table has no
    // "write" entry and would have answered Done.
    TApplication::ResumeWaits();
    EXPECT_FALSE(stored.InKeyring);
    EXPECT_EQ(stored.Notice, "");
}

TEST_F(TAccountPasswordsTest, ApplyStoresInTheKeyringOrKeepsThePasswordInTheFileAndSaysSoOnce)
{
    struct {
        const char* Name;
        std::optional<TKeyringReply> Reply;
        bool InKeyring;
        std::string FirstNotice;
    } cases[] = {
        {"stored", TKeyringReply{TOutcome::Done, "", ""}, true, ""},
        {"no bus", TKeyringReply{TOutcome::Unavailable, "", "no bus"}, false,
         "No keyring could store the password (no bus). It is kept in the settings file."},
        {"locked", TKeyringReply{TOutcome::Locked, "", "Cannot create an item in a locked collection"}, false,
         "No keyring could store the password (Cannot create an item in a locked collection). It is kept in the "
         "settings file."},
        {"no answer", std::nullopt, false,
         "No keyring could store the password (the keyring did not answer). It is kept in the settings file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new object for each case, because the notice is given once per object; a shared one
        // would stay silent from the second failing case on.
        TAccountPasswords passwords(
            std::make_unique<TTableKeyring>(Log, std::map{std::pair{std::string("write"), c.Reply}}));
        const TAccountPasswords::TStored first = passwords.Store(1, "alice@h:110", " pw ", 1);
        EXPECT_EQ(first.InKeyring, c.InKeyring);
        EXPECT_EQ(first.Notice, c.FirstNotice);
        EXPECT_EQ(passwords.InKeyring(1), c.InKeyring);
        // Another account on the same object: the password again stays out of the keyring in the
        // failing cases, but the notice is not repeated.
        const TAccountPasswords::TStored second = passwords.Store(2, "bob@h:110", "x", 1);
        EXPECT_EQ(second.InKeyring, c.InKeyring);
        EXPECT_EQ(second.Notice, "");
    }
}

TEST_F(TAccountPasswordsTest, TheReplacedEntryGoesOnlyWhenNoOtherAccountUsesIt)
{
    struct {
        const char* Name;
        std::string NewKey;
        std::string OtherAccountsKey;
        std::vector<std::string> Removed;
    } cases[] = {
        {"moved", "alice@other:110", "bob@h:110", {"remove alice@h:110"}},
        {"same entry", "alice@h:110", "bob@h:110", {}},
        {"still used by account 2", "alice@other:110", "alice@h:110", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Log = {};
        Use({});
        // The fetches tell the object which entry each account uses. In the last case account 1
        // leaves "alice@h:110" while account 2 still reads it, so it must stay.
        Passwords.Fetch(1, "alice@h:110");
        Passwords.Fetch(2, c.OtherAccountsKey);
        ASSERT_TRUE(Passwords.Store(1, c.NewKey, "pw", 1).InKeyring);
        // Called twice on purpose: the first call uses up the replaced entry, so "moved" logs one
        // removal and not two.
        Passwords.DropReplaced(1);
        Passwords.DropReplaced(1);
        std::vector<std::string> removed;
        // The log also holds the reads and the write, so only calls that begin with "remove " are
        // compared.
        for (const std::string& call : Log.Calls)
            if (call.rfind("remove ", 0) == 0)
                removed.push_back(call);
        EXPECT_EQ(removed, c.Removed);
    }
}

TEST_F(TAccountPasswordsTest, AnAnswerToAnOlderReadDoesNotReplaceAnAppliedPassword)
{
    Use({{"read", TKeyringReply{TOutcome::Done, "old", ""}}});
    Passwords.Fetch(1, "alice@h:110");
    // The reply "old" is still queued from Fetch when Store starts, and is handled while events
    // run. It has to be dropped, or it would overwrite the newer password.
    ASSERT_TRUE(Passwords.Store(1, "alice@h:110", "new", 1).InKeyring);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Delivered.count(1));
    // The check passes without a delivery, since the stored password already settled the account.
    EXPECT_EQ(AwaitMessage(1, 1), "");
}

} // namespace
