/*
 * Checks how a mailbox is compared with what was recorded at the last check, to tell which
 * messages are new and what to record next. FindNewMail judges a POP3 mailbox by the listed ids,
 * or by the message count alone when there is no listing. For IMAP, FirstNewImapUid says from
 * which UID on messages are new, and KeptImapMark says which mark to store for the next check. A
 * final test compares FindNewMail on thousands of ids with a plain lookup of each one.
 */
#include "TNewMail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using Numbers = std::vector<std::int64_t>;
using Ids = std::vector<TListedId>;

struct NewMailCase {
    const char* name;
    // Empty on the first check of a mailbox, when there is nothing to compare with and so nothing
    // is announced.
    std::optional<TSeenState> seen;
    std::int64_t count;
    // No value means the server gave no id listing, which is different from an empty list: that
    // one says the mailbox was listed and holds nothing.
    std::optional<Ids> ids;
    // The full number of new messages, which can exceed the length of the list below: seven new
    // ones give 7 here but only five numbers there.
    std::int64_t newCount;
    // Message numbers, highest first.
    Numbers newest;
};

void PrintTo(const NewMailCase& c, std::ostream* os)
{
    *os << c.name;
}

// Message numbers start at 1 whatever the first id is, as in a mailbox whose older messages were
// deleted. Listing(2, 4) gives message 1 with "id2", 2 with "id3" and 3 with "id4".
Ids Listing(std::int64_t first, std::int64_t last)
{
    Ids ids;
    for (std::int64_t n = first; n <= last; ++n)
        ids.push_back({n - first + 1, "id" + std::to_string(n)});
    return ids;
}

std::vector<TSeenDigest> IdTexts(std::int64_t first, std::int64_t last)
{
    std::vector<TSeenDigest> texts;
    for (const TListedId& id : Listing(first, last))
        texts.push_back(id.Digest);
    return texts;
}

class NewMailTest : public ::testing::TestWithParam<NewMailCase> {};

TEST_P(NewMailTest, FindsTheNewMessagesAndRecordsTheMailbox)
{
    const NewMailCase& c = GetParam();
    const TNewMail found = FindNewMail(c.seen, c.count, c.ids);
    EXPECT_EQ(found.Count, c.newCount);
    EXPECT_EQ(found.Newest, c.newest);
    // What is recorded describes the mailbox as it is now, whether or not something was new.
    EXPECT_EQ(found.Seen.Count, c.count);
    EXPECT_EQ(found.Seen.HasIds, c.ids.has_value());
    // Builds the expected ids from the listing alone. Without a listing none are expected, so ids
    // from an earlier check must not be carried over when the server stops giving them.
    TSeenState recorded;
    for (const TListedId& id : c.ids.value_or(Ids{}))
        recorded.Ids.push_back(id.Digest);
    EXPECT_EQ(found.Seen.Ids, recorded.Sort().Ids) << "every listed id, in the store's order";
}

// With ids, the count does not matter: id1 to id3 were seen, id2 to id4 are listed, so message 3
// is new although there are still three. Without ids only growth counts: from 3 to 5 makes
// messages 4 and 5 new, and a deletion plus an arrival goes unnoticed. When ids appear after a
// check without them, there is nothing to match them against and nothing is announced. The jump to
// 2000000000 must give its five numbers without a walk through all the others.
INSTANTIATE_TEST_SUITE_P(
    Checks, NewMailTest,
    ::testing::Values(
        NewMailCase{"FirstCheckAnnouncesNothing", std::nullopt, 3, Listing(1, 3), 0, {}},
        NewMailCase{"FirstCheckWithoutUidl", std::nullopt, 3, std::nullopt, 0, {}},
        NewMailCase{"NothingNew", TSeenState{3, true, IdTexts(1, 3)}, 3, Listing(1, 3), 0, {}},
        NewMailCase{"TwoArrived", TSeenState{3, true, IdTexts(1, 3)}, 5, Listing(1, 5), 2, {5, 4}},
        NewMailCase{"DeletedAndArrivedSameCount", TSeenState{3, true, IdTexts(1, 3)}, 3, Listing(2, 4), 1, {3}},
        NewMailCase{"AllDeleted", TSeenState{3, true, IdTexts(1, 3)}, 0, Ids{}, 0, {}},
        NewMailCase{
            "SevenNewShowsTheFiveNewest", TSeenState{1, true, IdTexts(1, 1)}, 8, Listing(1, 8), 7, {8, 7, 6, 5, 4}},
        NewMailCase{"NewOneInTheMiddle", TSeenState{2, true, {"id1", "id3"}}, 3, Listing(1, 3), 1, {2}},
        // A server that lists one id for two messages: each listed message is judged by its id.
        NewMailCase{"ASeenIdListedTwiceIsNotNew",
                    TSeenState{2, true, {"id1", "id2"}},
                    3,
                    Ids{{1, "id1"}, {2, "id1"}, {3, "id3"}},
                    1,
                    {3}},
        NewMailCase{"ANewIdListedTwiceIsNewTwice",
                    TSeenState{1, true, {"id1"}},
                    3,
                    Ids{{1, "id1"}, {2, "id9"}, {3, "id9"}},
                    2,
                    {3, 2}},
        NewMailCase{"AllNewToTheStore", TSeenState{2, true, {"old1", "old2"}}, 3, Listing(1, 3), 3, {3, 2, 1}},
        NewMailCase{"WithoutUidlAboveTheLastCount", TSeenState{3, false, {}}, 5, std::nullopt, 2, {5, 4}},
        NewMailCase{"WithoutUidlFewerIsNothingNew", TSeenState{5, false, {}}, 3, std::nullopt, 0, {}},
        NewMailCase{"WithoutUidlDeletedAndArrivedUnseen", TSeenState{3, false, {}}, 3, std::nullopt, 0, {}},
        NewMailCase{"WithoutUidlAHugeJump",
                    TSeenState{0, false, {}},
                    2000000000,
                    std::nullopt,
                    2000000000,
                    {2000000000, 1999999999, 1999999998, 1999999997, 1999999996}},
        NewMailCase{"UidlNowAfterNoneStartsAfresh", TSeenState{3, false, {}}, 5, Listing(1, 5), 0, {}},
        NewMailCase{"UidlGoneFallsBackToTheCount", TSeenState{3, true, IdTexts(1, 3)}, 4, std::nullopt, 1, {4}}),
    [](const ::testing::TestParamInfo<NewMailCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The last next UID is the starting point if the numbering is the same and the value has not gone
// back. From {7, 10} to {7, 14} it is 10, so UIDs 10 to 13 are new. When nothing has arrived it is
// 10 as well, with no message there yet. A next UID of 0 on either side means it is unknown.
TEST(ImapNewMail, NewMessagesBeginAtTheLastUidNextOfTheSameNumbering)
{
    const auto marked = [](std::uint32_t validity, std::uint32_t next) {
        return std::optional<TSeenState>(TSeenState{3, false, {}, TImapMark{validity, next}});
    };
    const struct {
        const char* name;
        std::optional<TSeenState> seen;
        TImapMark now;
        // No value means there is no usable starting point.
        std::optional<std::uint32_t> first;
    } cases[] = {
        {"first check", std::nullopt, {7, 10}, std::nullopt},
        {"unchanged", marked(7, 10), {7, 10}, 10},
        {"arrivals", marked(7, 10), {7, 14}, 10},
        {"renumbered", marked(7, 10), {8, 14}, std::nullopt},
        {"uidnext went back", marked(7, 10), {7, 9}, std::nullopt},
        {"a POP3 entry", std::optional<TSeenState>(TSeenState{3, true, {"a"}}), {7, 10}, std::nullopt},
        // RFC 3501 knows no UIDVALIDITY 0: a reply without one (or with 0) keeps the numbering, either way round.
        {"server gave no uidvalidity", marked(7, 10), {0, 10}, 10},
        {"arrivals without uidvalidity", marked(7, 10), {0, 12}, 10},
        {"last check had no uidvalidity", marked(0, 10), {7, 12}, 10},
        {"arrivals without uidvalidity, uidnext went back", marked(7, 10), {0, 9}, std::nullopt},
        {"server gave no uidnext", marked(7, 10), {7, 0}, std::nullopt},
        {"last check had no uidnext", marked(7, 0), {7, 12}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstNewImapUid(c.seen, c.now), c.first);
    }
}

// Each half of the mark is kept from the last check when the server leaves it out as 0. The
// exception is a changed numbering: {7, 10} followed by {8, 0} must give {8, 0} and not {8, 10},
// because 10 belongs to the old numbering. The stored 0 then leaves the next check without a
// starting point.
TEST(ImapNewMail, AReplyWithoutUidValidityOrUidNextForgetsNothingSeen)
{
    const auto marked = [](std::uint32_t validity, std::uint32_t next) {
        return std::optional<TSeenState>(TSeenState{3, false, {}, TImapMark{validity, next}});
    };
    const struct {
        const char* name;
        std::optional<TSeenState> seen;
        TImapMark now;
        TImapMark kept;
    } cases[] = {
        {"first check", std::nullopt, {7, 10}, {7, 10}},
        {"first check without uidvalidity", std::nullopt, {0, 10}, {0, 10}},
        {"arrivals", marked(7, 10), {7, 14}, {7, 14}},
        {"renumbered", marked(7, 10), {8, 3}, {8, 3}},
        {"no uidvalidity keeps the last", marked(7, 10), {0, 12}, {7, 12}},
        {"uidvalidity given at last", marked(0, 10), {7, 12}, {7, 12}},
        {"no uidnext keeps the last", marked(7, 10), {7, 0}, {7, 10}},
        {"neither keeps the whole mark", marked(7, 10), {0, 0}, {7, 10}},
        {"renumbered without uidnext", marked(7, 10), {8, 0}, {8, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeptImapMark(c.seen, c.now), c.kept);
    }
}

} // namespace

namespace {

// Large listings against a large seen set, in the order a server lists them: some seen messages gone, new ones
// among the old, and (a broken server) an id listed twice, each compared with what a plain lookup of every listed
// id in the seen set says.
TEST(NewMailListing, ALargeListingIsJudgedIdByIdAndRecordedInTheStoresOrder)
{
    const auto id = [](int n) { return TSeenDigest("message-" + std::to_string(n) + "@example.org"); };
    TSeenState seen{5000, true, {}};
    for (int n = 0; n < 5000; ++n)
        seen.Ids.push_back(id(n));
    // Recorded states have their ids in the order Sort gives, so the hand-built one is put in that
    // order too.
    seen.Sort();
    const struct {
        const char* name;
        // Messages 0 to 4999 are listed as id(n + renamed), but for every gone-th one (none when 0).
        int gone;
        // 10000 lists id(10000) to id(14999), none of which is in the seen set.
        int renamed;
        // Listed after every 997th message.
        std::vector<int> extra;
        // Message 1 listed once more at the end.
        bool seenTwice;
    } cases[] = {
        {"unchanged", 0, 0, {}, false},
        {"every third gone, some new among the old", 3, 0, {5000, 5001, 5002}, false},
        {"a new id listed twice", 3, 0, {7000, 7000}, false},
        {"a seen id listed twice", 3, 0, {}, true},
        {"all new", 0, 10000, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TListedId> ids;
        std::int64_t number = 0;
        for (int n = 0; n < 5000; ++n) {
            // A skipped message also skips the extras after it. With every third one gone,
            // messages 0 and 2991 fall out, so the extras follow 997, 1994, 3988 and 4985 only,
            // and {7000, 7000} comes to eight new entries.
            if (c.gone != 0 && n % c.gone == 0)
                continue;
            // Raised only for messages that are listed, so the numbers have no gaps and the last
            // one is the mailbox's message count.
            ids.push_back({++number, id(n + c.renamed)});
            if (n % 997 == 0)
                for (const int extra : c.extra)
                    ids.push_back({++number, id(extra)});
        }
        // Message 1 is not a multiple of 3 and was listed in the loop, so this is its second
        // appearance.
        if (c.seenTwice)
            ids.push_back({++number, id(1)});
        const TNewMail found = FindNewMail(seen, number, ids);

        std::vector<std::int64_t> fresh;
        TSeenState recorded;
        for (const TListedId& listed : ids) {
            recorded.Ids.push_back(listed.Digest);
            if (!seen.Seen(listed.Digest))
                fresh.push_back(listed.Number);
        }
        // Sorting through reverse iterators puts the highest number first.
        std::sort(fresh.rbegin(), fresh.rend());
        EXPECT_EQ(found.Count, static_cast<std::int64_t>(fresh.size()));
        // Cut only after the count was compared, since Count covers all new messages and Newest
        // just the first few.
        fresh.resize(std::min(fresh.size(), TNewMail::MostShown));
        EXPECT_EQ(found.Newest, fresh);
        EXPECT_EQ(found.Seen.Ids, recorded.Sort().Ids);
    }
}

} // namespace
