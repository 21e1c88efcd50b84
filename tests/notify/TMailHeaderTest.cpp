/*
 * Checks how raw mail header bytes become the sender, subject and date that are shown to the user.
 * A table of headers runs through DecodeMailHeader and is compared with the expected UTF-8 text,
 * while the cleaning step, CleanHeaderText, is also called by itself. The last test feeds random
 * mixtures of awkward pieces to the decoder and uses CleanHeaderText as the yardstick: cleaning a
 * decoded text again must change nothing. The tests share no state, so their order does not
 * matter.
 */
#include "TMailHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace {

// One header and both texts expected from it. Sender and subject are compared in each case, so an
// empty string is a claim too: a header with only a Subject line must give an empty sender.
struct DecodeCase {
    // Becomes part of the test's name, so it must be unique in the table and made of characters
    // that GoogleTest accepts there, which rules out blanks and hyphens.
    const char* name;
    // Raw bytes as a server sends them, not necessarily valid UTF-8: some cases hold single bytes
    // such as \xe9 that are to be read as Latin-1 or Windows-1252.
    std::string header;
    const char* from;    // UTF-8
    const char* subject; // UTF-8
};

// GoogleTest finds this function by the argument's type and uses it when it prints a parameter, so
// reports show the case's name instead of a dump of its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeaderDecodingTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HeaderDecodingTest, GivesSenderAndSubjectAsText)
{
    const DecodeCase& c = GetParam();
    const TMailHeader header = DecodeMailHeader(c.header);
    // toStdString converts to UTF-8, the encoding of the expected literals, so accented letters
    // and emoji are compared byte for byte.
    EXPECT_EQ(header.From.toStdString(), c.from);
    EXPECT_EQ(header.Subject.toStdString(), c.subject);
}

// Blanks between neighbouring encoded words vanish: "=?UTF-8?Q?Gr=C3=BC?= =?UTF-8?Q?=C3=9Fe?="
// gives "Grüße", while a blank beside plain text stays. A character whose bytes are split over two
// words still comes out whole, so the bytes must be joined before they are read as text. A sender
// falls back from display name to address, and to the written text when neither can be parsed.
// Line breaks and wide spaces become one blank, invisible characters go, and a zero-width joiner
// survives only between two emoji; doubled, trailing or before a combining accent it is dropped.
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
        DecodeCase{"NoBreakSpacesAreOneBlank", "Subject: =?UTF-8?Q?a=C2=A0=C2=A0b=C2=A0?=\r\n", "", "a b"},
        DecodeCase{"RawNoBreakSpaceIsABlank",
                   "From: Ann\xc2\xa0\xc2\xa0"
                   "Lee <a@x.org>\r\nSubject: a\xc2\xa0"
                   "b\r\n",
                   "Ann Lee", "a b"},
        // The malformed word is read as leniently as the decoder can; the words after it still join whole.
        DecodeCase{"MalformedBWordThenAdjacentBWords",
                   "Subject: =?UTF-8?B?R3L=w?= =?UTF-8?B?SGk=?= =?UTF-8?B?IHRoZXJl?=\r\n", "", "GrHi there"},
        DecodeCase{"RawWindows1252Bytes", "Subject: \x93Price\x94 \x80 5 \x85 \x8a\x8c\x9a\x9c\x9f\r\n", "",
                   "\u201cPrice\u201d \u20ac 5 \u2026 \u0160\u0152\u0161\u0153\u0178"},
        DecodeCase{"RawWindows1252InTheSender",
                   "From: Fran\xe7"
                   "ois \x84"
                   "Fr\x93 <f@x.org>\r\n",
                   "Fran\u00e7ois \u201eFr\u201c", ""},
        // The sender as real mail writes it.
        DecodeCase{"UnquotedBracketsInTheName", "From: Support [ACME] <support@acme.example>\r\n", "Support [ACME]",
                   ""},
        DecodeCase{"UnquotedBracketsWithoutAddress", "From: Support [ACME]\r\n", "Support [ACME]", ""},
        DecodeCase{"UnquotedBracketsEncoded", "From: =?UTF-8?Q?Caf=C3=A9?= [X] <a@x.org>\r\n", "Caf\u00e9 [X]", ""},
        DecodeCase{"UnquotedBracketsRaw8Bit", "From: Caf\xe9 [X] <a@x.org>\r\n", "Caf\u00e9 [X]", ""},
        DecodeCase{"OnlyBracketsBeforeTheAddress", "From: [ACME] <s@acme.example>\r\n", "[ACME]", ""},
        DecodeCase{"QuotedNameWithAnEmptyAddress", "From: \"Ann\" <>\r\n", "Ann", ""},
        DecodeCase{"EmptyQuotedName", "From: \"\" <ann@example.org>\r\n", "ann@example.org", ""},
        DecodeCase{"UnparsableWithAnAddressOnly", "From: <@acme.example>\r\n", "@acme.example", ""},
        DecodeCase{"WrittenSenderIsCleaned", "From: =?UTF-8?Q?Support_[A=E2=80=A8B]?= <s@a.org>\r\n", "Support [A B]",
                   ""},
        DecodeCase{"EmptyGroupThenAMailbox", "From: grp:;, Real Name <r@x.org>\r\n", "Real Name", ""},
        DecodeCase{"GroupWithANamedMember", "From: Team: Ann <ann@example.org>, bob@example.org;\r\n", "Ann", ""},
        DecodeCase{"GroupWithAnUnnamedMember", "From: Team: bob@example.org;\r\n", "bob@example.org", ""},
        DecodeCase{"OnlyAnEmptyGroup", "From: undisclosed-recipients:;\r\n", "undisclosed-recipients:;", ""},
        DecodeCase{"FirstOfTwoSenders", "From: a@example.org, Real Name <r@x.org>\r\n", "a@example.org", ""},
        // Nothing the sender writes comes out as layout or as invisible text.
        DecodeCase{"LineSeparatorInTheSender", "From: =?UTF-8?Q?Fake=E2=80=A8and_99_more?= <f@x.org>\r\n",
                   "Fake and 99 more", ""},
        DecodeCase{"RawParagraphSeparator", "Subject: one\xe2\x80\xa9two\xe2\x80\xa8\r\n", "", "one two"},
        DecodeCase{"OtherLineBreaks", "Subject: =?UTF-8?Q?a=0Bb=0Cc=C2=85d=1Ce=1Ef?=\r\n", "", "a b c d e f"},
        DecodeCase{"WideSpacesAreOneBlank", "Subject: =?UTF-8?Q?a=E3=80=80=E3=80=80b=E2=80=83c=E2=80=AFd?=\r\n", "",
                   "a b c d"},
        DecodeCase{"ZeroWidthCharactersGo", "Subject: =?UTF-8?Q?p=E2=80=8Ba=E2=80=8Cy=E2=80=8Dp=E2=81=A0al?=\r\n", "",
                   "paypal"},
        DecodeCase{"SoftHyphenAndByteOrderMarkGo", "Subject: =?UTF-8?Q?in=C2=ADvis=EF=BB=BFible?=\r\n", "",
                   "invisible"},
        DecodeCase{"TagsGo", "Subject: =?UTF-8?Q?hi=F3=A0=80=80=F3=A0=80=81=F3=A0=81=A8=F3=A0=81=A9=F3=A0=81=BF!?=\r\n",
                   "", "hi!"},
        DecodeCase{"NumberSignKept", "Subject: =?UTF-8?Q?=D8=80=D9=A1=D9=A2?=\r\n", "", "\u0600\u0661\u0662"},
        DecodeCase{"AnnotationMarksGo", "Subject: =?UTF-8?Q?a=EF=BF=B9b=EF=BF=BAc=EF=BF=BB?=\r\n", "", "abc"},
        DecodeCase{"PrivateUseGoes", "Subject: =?UTF-8?Q?a=EE=80=80b=F3=B0=80=80c=F4=8F=BF=BDd?=\r\n", "", "abcd"},
        DecodeCase{"NoncharactersGo", "Subject: =?UTF-8?Q?a=EF=B7=90b=EF=BF=BEc=F0=9F=BF=BFd?=\r\n", "", "abcd"},
        DecodeCase{"InvisibleFillersGo", "From: =?UTF-8?Q?=E3=85=A4=E1=85=9F?= <f@x.org>\r\n", "f@x.org", ""},
        DecodeCase{"EmojiJoinersKept",
                   "Subject: =?UTF-8?Q?=F0=9F=91=A8=E2=80=8D=F0=9F=91=A9=E2=80=8D=F0=9F=91=A7_=F0=9F=91=8D=F0=9F=8F="
                   "BD=E2=80=8D=E2=99=82=EF=B8=8F?=\r\n",
                   "", "\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD\u200D\u2642\uFE0F"},
        DecodeCase{"JoinersOutsideEmojiGo",
                   "Subject: =?UTF-8?Q?=F0=9F=91=A8=E2=80=8D_=E2=80=8D=F0=9F=91=A9_=F0=9F=91=A8=E2=80=8D=E2=80=8D=F0="
                   "9F=91=A9_=F0=9F=91=A8=E2=80=8D=CC=81_x=E2=80=8D?=\r\n",
                   "", "\U0001F468 \U0001F469 \U0001F468\U0001F469 \U0001F468\u0301 x"},
        DecodeCase{"NoHeaderAtAll", "", "", ""},
        DecodeCase{"GarbageLines", "\x01\x02 no header here\r\n::::\r\n", "", ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(HeaderDecoding, ReadsTheDate)
{
    const TMailHeader header = DecodeMailHeader("Date: Tue, 22 Dec 2026 09:15:00 +0100\r\n");
    // 09:15 at an offset of +0100 is 08:15 UTC. QDateTime compares moments in time, so the check
    // holds whichever time zone the decoder stores.
    EXPECT_EQ(header.Date, QDateTime(QDate(2026, 12, 22), QTime(8, 15), Qt::UTC));
    // A date that cannot be read must give an invalid QDateTime, which callers can test for, and
    // not some substitute such as the current time.
    EXPECT_FALSE(DecodeMailHeader("Date: someday\r\n").Date.isValid());
}

TEST(HeaderDecoding, CleaningKeepsLettersAndJoinsBlanks)
{
    // Runs of blanks, tabs and line breaks shrink to one blank and vanish at either end. Direction
    // controls are dropped, yet the Hebrew letters stay, so right-to-left text itself is kept. In
    // the last case 0x7F is removed, while 0x85 counts as a line break and turns into a blank;
    // being at the start, that blank is trimmed and only "z" is left.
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
        // Puts the uncleaned text into a failure report, since the cases have no names.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(CleanHeaderText(c.text), c.clean);
    }
}

// Whatever bytes a server sends, the decoded texts hold no control character and no direction control. Random
// headers built from pieces that stress the decoder, with a fixed seed so that a failure can be replayed.
TEST(HeaderDecoding, AnyBytesGiveCleanText)
{
    // The pieces are markers of header syntax, encoded words in parts, and bytes that must not get
    // through, either raw or in encoded form. \xe2\x80\xae, for instance, is the UTF-8 form of the
    // direction override U+202E, and =1B turns into an escape character inside a Q word. The NUL
    // byte is built with a count because a string made from the literal "\0" would be empty. A new
    // piece is picked up without further change, as the choice below uses the array's size, but it
    // alters all the headers that follow from the seed.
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
    // One sequence runs through all the rounds. To replay a failing round, the rounds before it
    // must run as well, because each one moves the seed on by a varying number of steps.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on each
        // platform.
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after a few steps; with this odd factor and
        // odd increment the last bit simply alternates. Dropping eight bits keeps that pattern out
        // of the remainders taken below.
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string header;
        // Between 0 and 39 pieces, so an empty header can occur too. Many headers will have no
        // From or Subject line at all and give empty texts, which pass the checks trivially.
        const std::uint32_t length = next() % 40;
        for (std::uint32_t n = 0; n < length; ++n)
            header += pieces[next() % std::size(pieces)];
        const TMailHeader decoded = DecodeMailHeader(header);
        for (const QString& text : {decoded.From, decoded.Subject}) {
            SCOPED_TRACE(round);
            // Text that has been cleaned must be a fixed point of the cleaning. This covers
            // whatever CleanHeaderText removes or joins, including the direction isolates U+2066
            // to U+2069, which the range tested below leaves out.
            EXPECT_EQ(CleanHeaderText(text), text);
            // Works on whole code points, since a character above U+FFFF would otherwise be seen
            // as two surrogates. The test here does not rely on CleanHeaderText, so a gap in the
            // cleaning itself would still show for control characters and for U+202A to U+202E.
            for (const char32_t c : text.toUcs4())
                EXPECT_FALSE(QChar::category(c) == QChar::Other_Control || (c >= 0x202A && c <= 0x202E))
                    << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

} // namespace
