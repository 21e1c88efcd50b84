/*
 * Converts between text and integers, trims, formats with printf patterns and date tokens, and
 * supplies the current time. The text-to-integer functions share one 64-bit parser: the 32-bit
 * ones narrow its result, and the throwing and defaulting forms differ only in how they answer a
 * refusal. Date formatting scans its pattern from left to right and pads its numbers through
 * Format. Now asks a process-wide clock function on each call and falls back to the system time
 * when that is empty.
 */
#include "SysUtils.h"

#include "Exceptions.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

bool TryStrToInt64(const std::string& text, long long& value) noexcept
{
    std::size_t i = 0;
    // Only spaces are skipped, and only in front: a leading tab or a trailing space makes the
    // digit loop refuse the text.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses empty text, blanks alone and a sign without digits.
    if (i == text.size())
        return false;
    // The magnitude of the smallest value is one more than the largest one's.
    const unsigned long long limit =
        static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (negative ? 1U : 0U);
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<unsigned long long>(c - '0');
        // Tested before multiplying, so the magnitude cannot wrap. With the limit
        // 9223372036854775807 and 922337203685477580 read so far, a next digit 7 is accepted,
        // while 8 lowers the quotient to 922337203685477579 and is refused. For a negative number
        // the limit is one higher and 8 still fits.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // The subtraction is unsigned because the magnitude of the smallest value has no positive
    // signed counterpart to negate. The caller's value is written only here, so a refusal leaves
    // it unchanged.
    value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    return true;
}

bool TryStrToInt(const std::string& text, int& value) noexcept
{
    long long wide = 0;
    if (!TryStrToInt64(text, wide) || wide > std::numeric_limits<int>::max() || wide < std::numeric_limits<int>::min())
        return false;
    value = static_cast<int>(wide);
    return true;
}

long long StrToInt64(const std::string& text)
{
    long long value = 0;
    if (!TryStrToInt64(text, value))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

int StrToInt(const std::string& text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

int StrToIntDef(const std::string& text, int defaultValue) noexcept
{
    int value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

std::string IntToStr(long long value)
{
    return std::to_string(value);
}

std::string Trim(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    // The cast keeps bytes from 128 up, such as those of UTF-8 letters, from counting as negative
    // and being trimmed where char is signed.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This first pass only measures. It uses up the argument list it is given, hence the copy;
    // args stays fresh for the pass that writes.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error gives a negative length and so an empty result.
    std::string result(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    va_end(args);
    return result;
}

namespace {

std::string TwoDigits(int value)
{
    return Format("%02d", value);
}

// Setting bit 0x20 turns an ASCII capital into its small letter, so "YYYY" matches "yyyy". The
// token itself must be in small letters.
bool StartsWith(const std::string& text, std::size_t at, const char* token)
{
    for (std::size_t k = 0; token[k] != '\0'; ++k) {
        if (at + k >= text.size() || (text[at + k] | 0x20) != token[k])
            return false;
    }
    return true;
}

std::function<QDateTime()>& Clock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

std::string FormatDateTime(const std::string& format, const QDateTime& when, const QLocale& locale)
{
    const QDate date = when.date();
    const QTime time = when.time();
    std::string out;
    std::size_t i = 0;
    while (i < format.size()) {
        // "mmmm" has to be tried before "mm", or a month name would come out as the month number
        // twice. Minutes are "nn", since "mm" is the month wherever it stands: "dd/mm/yyyy hh:nn"
        // gives "05/03/2024 09:07" for seven past nine on 5 March 2024.
        if (StartsWith(format, i, "yyyy")) {
            out += Format("%04d", date.year());
            i += 4;
        } else if (StartsWith(format, i, "mmmm")) {
            out += locale.standaloneMonthName(date.month(), QLocale::LongFormat).toStdString();
            i += 4;
        } else if (StartsWith(format, i, "mm")) {
            out += TwoDigits(date.month());
            i += 2;
        } else if (StartsWith(format, i, "dd")) {
            out += TwoDigits(date.day());
            i += 2;
        } else if (StartsWith(format, i, "hh")) {
            out += TwoDigits(time.hour());
            i += 2;
        } else if (StartsWith(format, i, "nn")) {
            out += TwoDigits(time.minute());
            i += 2;
        } else if (StartsWith(format, i, "ss")) {
            out += TwoDigits(time.second());
            i += 2;
        } else {
            // Incomplete tokens end here too: "yy" is copied as two letters, and "mmm" gives the
            // month number followed by "m".
            out += format[i];
            ++i;
        }
    }
    return out;
}

QDateTime Now()
{
    return Clock() ? Clock()() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> clock)
{
    Clock() = std::move(clock);
}
