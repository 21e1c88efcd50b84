/*
 * Checks the text of a new-mail notification: a summary with the account name and the message
 * count, then one line per message with sender and subject. Each table row gives a count, the
 * headers at hand, which may be fewer than the count, and the expected strings. One parameterised
 * test passes the row to MakeNotificationText and compares both parts. The rows fix the limit of
 * five message lines, the words used for missing data and the places where long texts are cut.
 */
#include "TNotificationText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bytes are read as UTF-8 so that umlauts and emoji in the cases arrive whole; the third
// member stays value-initialised.
TMailHeader Header(const char* from, const char* subject)
{
    return {QString::fromUtf8(from), QString::fromUtf8(subject), {}};
}

struct TextCase {
    const char* name;
    // The number announced, given on its own and not derived from headers: with count 7 and one
    // header the text still says 7 and fills four more lines without a header.
    std::int64_t count;
    std::vector<TMailHeader> headers;
    const char* summary;
    std::vector<const char*> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Failure messages then show the case's name.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotificationTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NotificationTextTest, SaysHowManyAndFromWhom)
{
    const TextCase& c = GetParam();
    const TNotificationText text = MakeNotificationText(QStringLiteral("Work"), c.count, c.headers);
    EXPECT_EQ(text.Summary.toStdString(), c.summary);
    std::vector<std::string> lines;
    for (const QString& line : text.Lines)
        lines.push_back(line.toStdString());
    // Both sides are lists of std::string, since comparing const char* elements would compare
    // addresses and not text.
    EXPECT_EQ(lines, std::vector<std::string>(c.lines.begin(), c.lines.end()));
}

// As many headers as there are message lines: with count 5 no closing line follows, with count 7
// it says 7 - 5 = 2 more.
const std::vector<TMailHeader> Five{Header("E", "5"), Header("D", "4"), Header("C", "3"), Header("B", "2"),
                                    Header("A", "1")};

// Lengths count UTF-16 units, at most 60 for the sender and 100 for the subject, ellipsis
// included: 61 digits become 59 and an ellipsis, 101 become 99 and an ellipsis, while 60 and 100
// stay whole. A cut that would split a character moves back to its start. In the joined case 55
// digits and an emoji of 8 units make 63, so the cut falls at 55 and the result has 56 units.
INSTANTIATE_TEST_SUITE_P(
    Texts, NotificationTextTest,
    ::testing::Values(
        TextCase{"One", 1, {Header("Anna Müller", "Grüße")}, "Work: 1 new message(s)", {"Anna Müller — Grüße"}},
        TextCase{"Two",
                 2,
                 {Header("B", "second"), Header("A", "first")},
                 "Work: 2 new message(s)",
                 {"B — second", "A — first"}},
        TextCase{"FiveNoMore", 5, Five, "Work: 5 new message(s)", {"E — 5", "D — 4", "C — 3", "B — 2", "A — 1"}},
        TextCase{"SevenAndTwoMore",
                 7,
                 Five,
                 "Work: 7 new message(s)",
                 {"E — 5", "D — 4", "C — 3", "B — 2", "A — 1", "and 2 more"}},
        TextCase{"TopRefusedALineEach",
                 3,
                 {},
                 "Work: 3 new message(s)",
                 {"Unknown sender — (no subject)", "Unknown sender — (no subject)", "Unknown sender — (no subject)"}},
        TextCase{"TopRefusedAfterTheFirst",
                 7,
                 {Header("A", "1")},
                 "Work: 7 new message(s)",
                 {"A — 1", "Unknown sender — (no subject)", "Unknown sender — (no subject)",
                  "Unknown sender — (no subject)", "Unknown sender — (no subject)", "and 2 more"}},
        TextCase{"MissingSenderAndSubject",
                 1,
                 {Header("", "")},
                 "Work: 1 new message(s)",
                 {"Unknown sender — (no subject)"}},
        TextCase{
            "MarkupLikeTextKept", 1, {Header("<b>x</b>", "a & b")}, "Work: 1 new message(s)", {"<b>x</b> — a & b"}},
        TextCase{
            "LongTextsCut",
            1,
            {Header("1234567890123456789012345678901234567890123456789012345678901",
                    "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234"
                    "5678901")},
            "Work: 1 new message(s)",
            {"12345678901234567890123456789012345678901234567890123456789… — "
             "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456"
             "789…"}},
        TextCase{
            "LongestTextsKeptWhole",
            1,
            {Header("123456789012345678901234567890123456789012345678901234567890",
                    "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234"
                    "567890")},
            "Work: 1 new message(s)",
            {"123456789012345678901234567890123456789012345678901234567890 — "
             "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456"
             "7890"}},
        // 58 letters and an emoji of two UTF-16 units (58, 59) then more: the cut after 59 units would split it.
        TextCase{"CutBeforeAnEmojiAcrossThePoint",
                 1,
                 {Header("1234567890123456789012345678901234567890123456789012345678\U0001F600xyz", "s")},
                 "Work: 1 new message(s)",
                 {"1234567890123456789012345678901234567890123456789012345678… — s"}},
        // An emoji of several characters joined into one (man, joiner, woman, joiner, girl) from unit 55 on.
        TextCase{"CutBeforeAJoinedEmojiAcrossThePoint",
                 1,
                 {Header("1234567890123456789012345678901234567890123456789012345"
                         "\U0001F468\u200D\U0001F469\u200D\U0001F467xyz",
                         "s")},
                 "Work: 1 new message(s)",
                 {"1234567890123456789012345678901234567890123456789012345… — s"}},
        TextCase{"EmojiEndingAtTheLimitKeptWhole",
                 1,
                 {Header("1234567890123456789012345678901234567890123456789012345678\U0001F600", "s")},
                 "Work: 1 new message(s)",
                 {"1234567890123456789012345678901234567890123456789012345678\U0001F600 — s"}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

} // namespace
