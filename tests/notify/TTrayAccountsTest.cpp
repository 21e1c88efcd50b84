/*
 * Checks the lines, badge number and failure mark that a tray icon shows for the mail accounts.
 * TTrayAccounts reads status, last login and total from a TStatusTable and keeps the names and
 * announced counts itself. Lines are built for active accounts, and an account whose last-login
 * cell holds an error shows that error in place of its counts. The badge adds up announced
 * messages over all accounts, idle ones included, until Looked resets them. Optional callbacks and
 * a text for the empty case change what Lines returns.
 */
#include "TTrayAccounts.h"
#include "TStatusTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(TTrayAccountsTest, LastLoginHoldsAnErrorUnlessItIsTheStartTimeOrNeverChecked)
{
    // What is not a lone dash or exactly a zero-padded date and time counts as an error. That
    // includes an empty cell, a time with text after it and a date without its leading zeros.
    const struct {
        const char* Cell;
        bool Error;
    } cases[] = {
        {"-", false},
        {"01/05/2000 09:07:03", false},
        {"12/31/2099 23:59:59", false},
        {"Connection refused", true},
        {"-ERR [AUTH] Authentication failed.", true},
        {"Timed out", true},
        {"", true},
        {"01/05/2000 09:07:03 Timed out", true},
        {"1/5/2000 9:07:03", true},
        {"--", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cell);
        EXPECT_EQ(TTrayAccounts::IsError(c.Cell), c.Error);
    }
}

TEST(TTrayAccountsTest, ALineIsOneLineOfPlainTextAtMostAsLongAsTheHint)
{
    const QString longError = QStringLiteral("-ERR ") + QString(100, QLatin1Char('x'));
    const QString face = QString::fromUcs4(U"\U0001F600");
    // A line has at most 63 UTF-16 units, the ellipsis included. The long error makes 6 + 105 =
    // 111 units, so 62 are kept and the ellipsis is the 63rd. In the last case the emoji takes
    // units 61 and 62; a cut after 62 would split it, so 61 are kept and the line has 62. Line
    // breaks, tabs and control characters turn into a space, a run of them into one, and direction
    // marks vanish. An empty text leaves no space after the colon.
    const struct {
        QString Name;
        QString Text;
        QString Line;
    } cases[] = {
        {"Home", "2 new, 7 in all", "Home: 2 new, 7 in all"},
        {"", "1 new, 1 in all", ": 1 new, 1 in all"},
        {"Home", "", "Home:"},
        {"Ho\tme", "line one\r\nline two", "Ho me: line one line two"},
        // A right-to-left override from a server must not turn the rest of the tooltip around.
        {"Work", QStringLiteral("bad \u202Egnirts\u202C end"), "Work: bad gnirts end"},
        {"Work", QStringLiteral("a\u2028b\u0007c"), "Work: a b c"},
        {"Work", longError, (QStringLiteral("Work: ") + longError).left(62) + QStringLiteral("\u2026")},
        // Cut before a character that takes two code units rather than through it.
        {"W", QString(58, QLatin1Char('y')) + face + "tail", "W: " + QString(58, QLatin1Char('y')) + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        const QString line = TTrayAccounts::Line(c.Name, c.Text);
        EXPECT_EQ(line, c.Line);
        EXPECT_LE(line.size(), 63);
    }
}

// The first three are cell texts as the table holds them; Announced is the number of messages
// added for the account, which the line shows as new.
struct TAccountRow {
    const char* Status;
    const char* LastLogin;
    const char* Total;
    int Announced;
};

struct TLinesCase {
    const char* Name;
    std::vector<TAccountRow> Rows; // accounts 1, 2, ...; the others are never checked and idle
    std::vector<QString> Lines;
    int Badge;
    bool AnyFailed;
};

class TTrayAccountsLinesTest : public ::testing::TestWithParam<TLinesCase> {};

TEST_P(TTrayAccountsLinesTest, OneLinePerActiveAccountWithItsCountsOrItsError)
{
    const TLinesCase& c = GetParam();
    TStatusTable table;
    TTrayAccounts accounts(&table);
    // One name per account; the loop below indexes it up to AccountCount - 1, so a larger
    // AccountCount needs more names here.
    const char* const names[] = {"Home", "Work", "Lists", "Old", "Spare"};
    for (int n = 1; n <= AccountCount; ++n)
        accounts.SetName(n, QString::fromLatin1(names[n - 1]));
    for (std::size_t i = 0; i < c.Rows.size(); ++i) {
        const int row = static_cast<int>(i);
        table.SetCell(row, TStatusTable::Status, c.Rows[i].Status);
        table.SetCell(row, TStatusTable::LastLogin, c.Rows[i].LastLogin);
        table.SetCell(row, TStatusTable::TotalMessages, c.Rows[i].Total);
        // Table rows count from 0 and accounts from 1, hence row + 1.
        accounts.AddAnnounced(row + 1, c.Rows[i].Announced);
    }
    EXPECT_EQ(accounts.Lines(), QStringList(c.Lines.begin(), c.Lines.end()));
    EXPECT_EQ(accounts.Badge(), c.Badge);
    EXPECT_EQ(accounts.AnyFailed(), c.AnyFailed);

    accounts.Looked();
    EXPECT_EQ(accounts.Badge(), 0);
    for (int n = 1; n <= AccountCount; ++n)
        EXPECT_EQ(accounts.Announced(n), 0);
    // The failure mark comes from the table's cells, which Looked leaves alone, so it lasts until
    // a later check overwrites the cell.
    EXPECT_EQ(accounts.AnyFailed(), c.AnyFailed) << "looking clears the badge only";
}

// A failed account shows no counts, yet its announced messages are on the badge: 1 + 3 = 4 in the
// failure case. A status cell that is still empty is treated like an idle one, so its error gives
// neither a line nor a failure mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, TTrayAccountsLinesTest,
    ::testing::Values(
        TLinesCase{"NothingActive", {}, {}, 0, false},
        TLinesCase{"NeverChecked", {{"Active", "-", "0", 0}}, {"Home: 0 new, 0 in all"}, 0, false},
        TLinesCase{"Counts",
                   {{"Active", "01/05/2000 09:07:03", "12", 2}, {"Active", "01/05/2000 09:08:00", "40", 0}},
                   {"Home: 2 new, 12 in all", "Work: 0 new, 40 in all"},
                   2,
                   false},
        TLinesCase{"AFailedAccountSaysItsError",
                   {{"Active", "01/05/2000 09:07:03", "12", 1}, {"Active", "Connection refused", "40", 3}},
                   {"Home: 1 new, 12 in all", "Work: Connection refused"},
                   4,
                   true},
        // An idle account has no line and no mark, whatever its last check left; its announced messages still
        // count on the badge until the user looks.
        TLinesCase{"IdleAccountsAreLeftOut",
                   {{"Idle", "Connection refused", "3", 2}, {"Active", "01/05/2000 09:07:03", "5", 0}},
                   {"Work: 0 new, 5 in all"},
                   2,
                   false},
        TLinesCase{"StatusNotWrittenYet", {{"", "Connection refused", "0", 0}}, {}, 0, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TTrayAccountsTest, TheExtraTextComesAsASecondLineOfItsAccount)
{
    // Cells the test leaves unset read as not failed and a total of 0, which gives Home its line
    // with zeros.
    TStatusTable table;
    TTrayAccounts accounts(&table);
    accounts.SetName(1, "Home");
    accounts.SetName(2, "Work");
    for (int row : {0, 1})
        table.SetCell(row, TStatusTable::Status, "Active");
    table.SetCell(1, TStatusTable::LastLogin, "-ERR [AUTH] Authentication failed.");
    std::vector<int> asked;
    // Records each call, so that the check below sees both which accounts were asked and that each
    // was asked once. An empty answer adds no line, as for account 1.
    accounts.ExtraText = [&](int account) {
        asked.push_back(account);
        return account == 2 ? QStringLiteral("next try at 09:30") : QString();
    };
    EXPECT_EQ(accounts.Lines(), (QStringList{"Home: 0 new, 0 in all", "Work: -ERR [AUTH] Authentication failed.",
                                             "Work: next try at 09:30"}));
    EXPECT_EQ(asked, (std::vector<int>{1, 2})) << "asked for active accounts only";
}

TEST(TTrayAccountsTest, AFailedAccountSaysTheProblemTextWhenThereIsOneAndTheSetupHintStandsAloneWhenNothingIsActive)
{
    TStatusTable table;
    TTrayAccounts accounts(&table);
    accounts.SetName(1, "Home");
    accounts.SetName(2, "Work");
    accounts.EmptyText = QStringLiteral("nothing set up");
    EXPECT_EQ(accounts.Lines(), QStringList{"nothing set up"}) << "no account active";
    table.SetCell(0, TStatusTable::Status, "Idle");
    table.SetCell(1, TStatusTable::Status, "Active");
    table.SetCell(1, TStatusTable::LastLogin, "[10061] Connection refused");
    // The callback's text takes the place of the cell's error. The steps below go on with the same
    // objects: an empty answer falls back to the cell, and a cell that holds a time makes the
    // callback's text irrelevant.
    accounts.ProblemText = [](int account) { return account == 2 ? QStringLiteral("host:110: refused") : QString(); };
    EXPECT_EQ(accounts.Lines(), QStringList{"Work: host:110: refused"});
    accounts.ProblemText = [](int) { return QString(); };
    EXPECT_EQ(accounts.Lines(), QStringList{"Work: [10061] Connection refused"}) << "no problem known: the cell";
    table.SetCell(1, TStatusTable::LastLogin, "01/05/2000 09:07:03");
    accounts.ProblemText = [](int) { return QStringLiteral("stale"); };
    EXPECT_EQ(accounts.Lines(), QStringList{"Work: 0 new, 0 in all"}) << "a problem counts only while the cell fails";
}

TEST(TTrayAccountsTest, AnnouncedCountsAddUpAndNeverGoBelowZeroOrOverflow)
{
    TTrayAccounts accounts;
    // The steps build on each other, as one object takes them all in order. Account 2 stays at 0
    // after -7, so the later 4 counts in full and the badge is 5 + 4 = 9. Once account 3 holds
    // INT_MAX, both its own count and the sum over the accounts stop there; plain int addition
    // would overflow, which is undefined behaviour.
    const struct {
        int Account;
        int Count;
        int Announced; // of that account afterwards
        int Badge;
    } steps[] = {
        {1, 3, 3, 3},
        {1, 2, 5, 5},
        {2, 0, 0, 5},
        {2, -7, 0, 5},
        {2, 4, 4, 9},
        {3, INT_MAX, INT_MAX, INT_MAX},
        {3, 1, INT_MAX, INT_MAX},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.Account) + " += " + std::to_string(s.Count));
        accounts.AddAnnounced(s.Account, s.Count);
        EXPECT_EQ(accounts.Announced(s.Account), s.Announced);
        EXPECT_EQ(accounts.Badge(), s.Badge);
    }
}

TEST(TTrayAccountsTest, WithoutATableNothingIsActiveOrFailed)
{
    TTrayAccounts accounts;
    EXPECT_TRUE(accounts.Lines().isEmpty());
    EXPECT_FALSE(accounts.AnyFailed());
    {
        // The block ends the table's life before accounts', and no SetTable call clears it first.
        // The object has to notice this by itself, since reading a destroyed table would be
        // undefined behaviour.
        TStatusTable table;
        table.SetCell(0, TStatusTable::Status, "Active");
        table.SetCell(0, TStatusTable::LastLogin, "Timed out");
        accounts.SetTable(&table);
        EXPECT_TRUE(accounts.AnyFailed());
    }
    // The table went (the window is freed before the main form at the end).
    EXPECT_FALSE(accounts.AnyFailed());
    // With the table gone the state is the same as before one was set: no lines and no failure,
    // though the last cell read held an error.
    EXPECT_TRUE(accounts.Lines().isEmpty());
}

} // namespace
