#include "TMailHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace {

struct DecodeCase {
    const char* name;
    std::string header;
    const char* from;    // UTF-8
    const char* subject; // UTF-8
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderDecodingTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HeaderDecodingTest, GivesSenderAndSubjectAsText)
{
    const DecodeCase& c = GetParam();
    const TMailHeader header = DecodeMailHeader(c.header);
    EXPECT_EQ(header.From.toStdString(), c.from);
    EXPECT_EQ(header.Subject.toStdString(), c.subject);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderDecodingTest,
    ::testing::Values(
        DecodeCase{"PlainAscii", "From: Ann <ann@example.org>\r\nSubject: Lunch\r\n", "Ann", "Lunch"},
        DecodeCase{"AddressWithoutName", "From: ann@example.org\r\nSubject: x\r\n", "ann@example.org", "x"},
        DecodeCase{"QuotedDisplayName", "From: \"Doe, John\" <john@example.org>\r\n", "Doe, John", ""},
        DecodeCase{"Utf8Base64", "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=\r\n", "", "Grüße aus Köln"},
        DecodeCase{"Utf8QuotedPrintable", "Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=\r\n", "",
                   "Grüße aus Köln"},
        DecodeCase{"Latin1Q", "Subject: =?ISO-8859-1?Q?Caf=E9_cr=E8me?=\r\n", "", "Café crème"},
        DecodeCase{"Latin1B", "From: =?iso-8859-1?B?Suly9G1l?= <j@example.org>\r\n", "Jérôme", ""},
        DecodeCase{"Windows1252QuotesAndEuro", "Subject: =?windows-1252?Q?=93Price=94_=80_5?=\r\n", "",
                   "\u201cPrice\u201d \u20ac 5"},
        DecodeCase{"EncodedDisplayName", "From: =?UTF-8?Q?Zo=C3=AB?= <zoe@example.org>\r\n", "Zoë", ""},
        DecodeCase{"FoldedSubject", "Subject: a long\r\n subject that\r\n\tgoes on\r\n", "",
                   "a long subject that goes on"},
        DecodeCase{"AdjacentEncodedWordsJoinWithoutBlank", "Subject: =?UTF-8?Q?Gr=C3=BC?= =?UTF-8?Q?=C3=9Fe?=\r\n", "",
                   "Grüße"},
        DecodeCase{"AdjacentEncodedWordsAcrossAFold", "Subject: =?UTF-8?B?R3LDvA==?=\r\n =?UTF-8?B?w59l?=\r\n", "",
                   "Grüße"},
        DecodeCase{"AdjacentPaddedBase64Words", "Subject: =?UTF-8?B?SGk=?= =?UTF-8?B?IHRoZXJl?=\r\n", "", "Hi there"},
        DecodeCase{"AdjacentWordsSplittingACharacter", "Subject: =?UTF-8?B?R3LD?= =?UTF-8?B?vMOfZQ==?=\r\n", "",
                   "Grüße"},
        DecodeCase{"EncodedWordBesideText", "Subject: Re: =?UTF-8?Q?K=C3=B6ln?= trip\r\n", "", "Re: Köln trip"},
        DecodeCase{"UnknownEncodingLeftAsText", "Subject: =?UTF-8?X?abc?=\r\n", "", "=?UTF-8?X?abc?="},
        DecodeCase{"UnterminatedWordLeftAsText", "Subject: =?UTF-8?B?R3LDvA\r\n", "", "=?UTF-8?B?R3LDvA"},
        DecodeCase{"InvalidUtf8Replaced", "Subject: =?UTF-8?B?/3g=?=\r\n", "", "?x"},
        DecodeCase{"RawLatin1BytesRead", "Subject: Caf\xe9\r\n", "", "Café"},
        DecodeCase{"ControlCharactersStripped", "Subject: =?UTF-8?Q?a=07b=1Bc=7Fd?=\r\n", "", "abcd"},
        DecodeCase{"BidiOverridesStripped", "Subject: =?UTF-8?B?YeKArmLigKxk4oGnZeKBqWYK?=\r\n", "", "abdef"},
        DecodeCase{"EncodedLineBreakIsABlank", "Subject: =?UTF-8?Q?one=0D=0Atwo?=\r\n", "", "one two"},
        DecodeCase{"NoHeaderAtAll", "", "", ""},
        DecodeCase{"GarbageLines", "\x01\x02 no header here\r\n::::\r\n", "", ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(HeaderDecoding, ReadsTheDate)
{
    const TMailHeader header = DecodeMailHeader("Date: Tue, 22 Dec 2026 09:15:00 +0100\r\n");
    EXPECT_EQ(header.Date, QDateTime(QDate(2026, 12, 22), QTime(8, 15), Qt::UTC));
    EXPECT_FALSE(DecodeMailHeader("Date: someday\r\n").Date.isValid());
}

TEST(HeaderDecoding, CleaningKeepsLettersAndJoinsBlanks)
{
    const struct {
        QString text;
        QString clean;
    } cases[] = {{QStringLiteral("  a \t\r\n b  "), QStringLiteral("a b")},
                 {QString::fromUtf8("\u202eevil\u202c.exe"), QStringLiteral("evil.exe")},
                 {QString::fromUtf8("\u2066x\u2069\u200e\u200f\u061c"), QStringLiteral("x")},
                 {QString::fromUtf8("emoji \U0001F600 and \u05e9\u05dc\u05d5\u05dd"),
                  QString::fromUtf8("emoji \U0001F600 and \u05e9\u05dc\u05d5\u05dd")},
                 {QString(QChar(0x7f)) + QChar(0x85) + QStringLiteral("z"), QStringLiteral("z")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(CleanHeaderText(c.text), c.clean);
    }
}

// Whatever bytes a server sends, the decoded texts hold no control character and no direction control. Random
// headers built from pieces that stress the decoder, with a fixed seed so that a failure can be replayed.
TEST(HeaderDecoding, AnyBytesGiveCleanText)
{
    const std::string pieces[] = {"From: ",
                                  "Subject: ",
                                  "\r\n",
                                  "\r\n ",
                                  "=?",
                                  "?=",
                                  "?B?",
                                  "?Q?",
                                  "UTF-8",
                                  "ISO-8859-1",
                                  "windows-1252",
                                  "x-unknown",
                                  "=C3",
                                  "=00",
                                  "=1B",
                                  "4oCu",
                                  "<",
                                  ">",
                                  "\"",
                                  "\\",
                                  ",",
                                  "@",
                                  ":",
                                  ";",
                                  "(",
                                  ")",
                                  "\xe2\x80\xae",
                                  "\xff",
                                  std::string(1, '\0'),
                                  "\x1b",
                                  "a"};
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string header;
        const std::uint32_t length = next() % 40;
        for (std::uint32_t n = 0; n < length; ++n)
            header += pieces[next() % std::size(pieces)];
        const TMailHeader decoded = DecodeMailHeader(header);
        for (const QString& text : {decoded.From, decoded.Subject}) {
            SCOPED_TRACE(round);
            EXPECT_EQ(CleanHeaderText(text), text);
            for (const char32_t c : text.toUcs4())
                EXPECT_FALSE(QChar::category(c) == QChar::Other_Control || (c >= 0x202A && c <= 0x202E))
                    << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

} // namespace
