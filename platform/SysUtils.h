#pragma once

#include <QDateTime>
#include <QLocale>

#include <functional>
#include <string>

// Text helpers with the behaviour the configuration file, the POP3 status reply and the windows rely on.

// Decimal integer: leading blanks and one sign allowed, then decimal digits only, within the
// 32-bit signed range. Throws EConvertError "'<text>' is not a valid integer value".
int StrToInt(const std::string& text);
bool TryStrToInt(const std::string& text, int& value) noexcept;
int StrToIntDef(const std::string& text, int defaultValue) noexcept;
// The same rules within the 64-bit signed range.
long long StrToInt64(const std::string& text);
bool TryStrToInt64(const std::string& text, long long& value) noexcept;
std::string IntToStr(long long value);

// Removes blanks and control characters (codes up to 32) from both ends.
std::string Trim(const std::string& text);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Date and time formatting with the tokens "yyyy", "mmmm" (the locale's full month name), "mm", "dd", "hh", "nn",
// "ss"; "/" and ":" stand for themselves, every other character is copied.
std::string FormatDateTime(const std::string& format, const QDateTime& when, const QLocale& locale = QLocale::system());

// The current local time. Tests replace the clock; an empty function restores the system clock.
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);
