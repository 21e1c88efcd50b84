/*
 * Pins down string helpers: integer parsing in 32 and 64 bits, number formatting, trimming,
 * printf-style and date formatting, and a replaceable clock. Most tests walk a table of inputs and
 * expected results, with a trace naming the failing row. The parsing tables send each text through
 * the throwing and non-throwing variants, so these have to agree on what is valid. The clock is
 * shared state and is reset by the test that replaces it.
 */
#include "SysUtils.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct IntCase {
    std::string Text;
    std::optional<int> Value; // nullopt: no valid integer
};

// Covers both ends of the int range and the first value beyond each. The minimum is written as
// -2147483647 - 1 because 2147483648 does not fit an int, and the minus sign is applied to the
// literal afterwards.
const IntCase IntCases[] = {
    {"0", 0},
    {"12", 12},
    {" 12", 12},
    {"   7", 7},
    {"\t7", std::nullopt}, // only blanks lead; a tab is no blank
    {" \r\n7", std::nullopt},
    {"+5", 5},
    {"-5", -5},
    {"00012", 12},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"+-1", std::nullopt},
    {"- 5", std::nullopt},
    {"1 ", std::nullopt},
    {"12a", std::nullopt},
    {"0x10", std::nullopt},
    {"$10", std::nullopt},
    {"1.0", std::nullopt},
    {"\xb9", std::nullopt},
};

TEST(StrToIntTest, ConversionTable)
{
    for (const IntCase& c : IntCases) {
        SCOPED_TRACE("'" + c.Text + "'");
        int tried = 0;
        EXPECT_EQ(TryStrToInt(c.Text, tried), c.Value.has_value());
        // No row has -77 as its value, so getting it back can only mean that the default was used.
        EXPECT_EQ(StrToIntDef(c.Text, -77), c.Value.value_or(-77));
        if (c.Value) {
            EXPECT_EQ(tried, *c.Value);
            EXPECT_EQ(StrToInt(c.Text), *c.Value);
        } else {
            try {
                StrToInt(c.Text);
                // Reached when StrToInt accepts invalid text; without it such a row would pass
                // unnoticed.
                ADD_FAILURE() << "no error";
            } catch (const EConvertError& error) {
                // The message quotes the text as given, blanks included: "1 " is reported as '1 '.
                EXPECT_EQ(error.Message(), "'" + c.Text + "' is not a valid integer value");
            }
        }
    }
}

struct Int64Case {
    std::string Text;
    std::optional<long long> Value; // nullopt: no valid integer
};

// 2147483648 and -2147483649, refused by the int table, are valid here. 18446744073709551616 is 2
// to the 64th, which wraps to 0 in 64-bit arithmetic, so an overflow check that merely looks for a
// changed sign would let it through.
const Int64Case Int64Cases[] = {
    {"0", 0},
    {" +12", 12},
    {"-5", -5},
    {"2147483648", 2147483648LL},
    {"-2147483649", -2147483649LL},
    {"9223372036854775807", 9223372036854775807LL},
    {"-9223372036854775808", -9223372036854775807LL - 1},
    {"9223372036854775808", std::nullopt},
    {"-9223372036854775809", std::nullopt},
    {"18446744073709551616", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"", std::nullopt},
    {"-", std::nullopt},
    {"1 ", std::nullopt},
    {"12a", std::nullopt},
    {"0x10", std::nullopt},
};

TEST(StrToInt64Test, ConversionTable)
{
    for (const Int64Case& c : Int64Cases) {
        SCOPED_TRACE("'" + c.Text + "'");
        long long tried = 0;
        EXPECT_EQ(TryStrToInt64(c.Text, tried), c.Value.has_value());
        if (c.Value) {
            EXPECT_EQ(tried, *c.Value);
            EXPECT_EQ(StrToInt64(c.Text), *c.Value);
        } else {
            try {
                StrToInt64(c.Text);
                ADD_FAILURE() << "no error";
            } catch (const EConvertError& error) {
                EXPECT_EQ(error.Message(), "'" + c.Text + "' is not a valid integer value");
            }
        }
    }
}

TEST(StrToIntTest, ConversionErrorIsAnException)
{
    // Handlers catch the base class; the message is what the user sees.
    try {
        StrToInt("0a1");
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "'0a1' is not a valid integer value");
    }
}

TEST(IntToStrTest, PlainDecimal)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(IntToStr(60000LL * 60), "3600000");
}

TEST(TrimTest, BlanksAndControlCharactersAtBothEnds)
{
    // The NUL row passes an explicit length of 3, because a plain C string would end at its first
    // byte. The literals around \x7f and \xa0 are split because a hex escape would otherwise take
    // the following "a" as another digit.
    const struct {
        std::string Text;
        std::string Expected;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {"\t\r\nx\r\n", "x"},
        {std::string("\0x\0", 3), "x"},
        {"\x7f"
         "a\x7f",
         "\x7f"
         "a\x7f"}, // DEL is no blank
        {"\xa0"
         "a\xe9",
         "\xa0"
         "a\xe9"}, // nor are 8-bit characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Trim(c.Text), c.Expected);
    }
}

TEST(FormatTest, PrintfStyle)
{
    // A precision and a zero-padded width both set a minimum number of digits: 1 becomes 01 and 7
    // becomes 007, while 255 already fills three places and is left alone.
    EXPECT_EQ(Format("%.2d", 1), "01");
    EXPECT_EQ(Format("%02d", 5), "05");
    EXPECT_EQ(Format("%.3d", 7), "007");
    EXPECT_EQ(Format("%03d", 255), "255");
    EXPECT_EQ(Format("Svr%sPort", "03"), "Svr03Port");
    EXPECT_EQ(Format("%s", ""), "");
    // Long enough to show a result cut off at a small fixed buffer.
    const std::string longText(5000, 'x');
    EXPECT_EQ(Format("[%s]", longText.c_str()), "[" + longText + "]");
}

struct DateCase {
    const char* Format;
    QDateTime When;
    QLocale Locale;
    std::string Expected;
};

TEST(FormatDateTimeTest, FormatsWithTheLocalesMonthNames)
{
    const QDateTime startedAt(QDate(2000, 1, 5), QTime(9, 7, 3));
    const QDateTime yearEnd(QDate(1999, 12, 31), QTime(23, 59, 59));
    const QDateTime midnight(QDate(2024, 2, 29), QTime(0, 0, 0));
    const QLocale english(QLocale::English);
    // Months are mm and minutes are nn, so 5 January at 09:07 gives 01 and 07 in the same string.
    // The numeric German row equals the English one, as the locale affects just the month name.
    // The French name is expected as UTF-8 bytes, and the letters of "started at" have to pass
    // through unchanged.
    const DateCase cases[] = {
        {"mmmm dd, yyyy -- hh:nn:ss", startedAt, english, "January 05, 2000 -- 09:07:03"},
        {"mmmm dd, yyyy -- hh:nn:ss", yearEnd, english, "December 31, 1999 -- 23:59:59"},
        {"mmmm dd, yyyy -- hh:nn:ss", midnight, english, "February 29, 2024 -- 00:00:00"},
        {"mm/dd/yyyy hh:nn:ss", startedAt, english, "01/05/2000 09:07:03"},
        {"mm/dd/yyyy hh:nn:ss", yearEnd, english, "12/31/1999 23:59:59"},
        {"mm/dd/yyyy hh:nn:ss", startedAt, QLocale(QLocale::German), "01/05/2000 09:07:03"},
        {"mmmm dd, yyyy -- hh:nn:ss", startedAt, QLocale(QLocale::German), "Januar 05, 2000 -- 09:07:03"},
        {"mmmm", QDateTime(QDate(2000, 2, 1), QTime(0, 0)), QLocale(QLocale::French), "f\xc3\xa9vrier"},
        {"started at hh:nn", startedAt, english, "started at 09:07"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(FormatDateTime(c.Format, c.When, c.Locale), c.Expected);
    }
}

TEST(ClockTest, ReplaceableClock)
{
    const QDateTime fixed(QDate(2000, 1, 5), QTime(9, 7, 3));
    SetClock([fixed] { return fixed; });
    EXPECT_EQ(Now(), fixed);
    // An empty function brings the system clock back; without this call later users of Now would
    // keep getting the fixed time.
    SetClock({});
    // The two readings are taken at slightly different moments, so a difference below a minute is
    // accepted; the fixed date from 2000 would be far outside it.
    const qint64 drift = std::llabs(Now().msecsTo(QDateTime::currentDateTime()));
    EXPECT_LT(drift, 60 * 1000) << "the system clock is back";
}

} // namespace
