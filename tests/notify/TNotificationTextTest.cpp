#include "TNotificationText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TMailHeader Header(const char* from, const char* subject)
{
    return {QString::fromUtf8(from), QString::fromUtf8(subject), {}};
}

struct TextCase {
    const char* name;
    std::int64_t count;
    std::vector<TMailHeader> headers;
    const char* summary;
    std::vector<const char*> lines;
};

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
    QStringList lines;
    for (const char* line : c.lines)
        lines << QString::fromUtf8(line);
    EXPECT_EQ(text.Lines, lines);
}

const std::vector<TMailHeader> Five{Header("E", "5"), Header("D", "4"), Header("C", "3"), Header("B", "2"),
                                    Header("A", "1")};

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
        TextCase{"TopRefusedCountOnly", 3, {}, "Work: 3 new message(s)", {}},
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
            {Header("12345678901234567890123456789012345678901234567890123456789012345",
                    "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234"
                    "5678901234567890")},
            "Work: 1 new message(s)",
            {"12345678901234567890123456789012345678901234567890123456789… — "
             "123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456"
             "789…"}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

} // namespace
