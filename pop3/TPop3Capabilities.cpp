/*
 * Reads CAPA lines into the capability fields, one call per line, and maps the bracketed code of a
 * reply to an enum value. Both work on views into the caller's string and compare words without
 * regard to case; text that does not fit is passed over, not raised as an error.
 */
#include "TPop3Capabilities.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

bool SameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The words of a line, split at blanks.
std::string_view NextWord(std::string_view& rest)
{
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    // The word is cut off the front of rest, so the next call yields the one after it; an empty
    // result means that only blanks were left.
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

// A decimal of digits only; values beyond limit read as limit.
std::optional<std::int64_t> Seconds(std::string_view text, std::int64_t limit)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        // Stopping here also keeps value from overflowing, however many digits come: with a limit
        // of 3600, "99999" returns 3600 at its fourth digit.
        if (value >= limit)
            return limit;
    }
    return value;
}

} // namespace

void TPop3Capabilities::AddLine(const std::string& line)
{
    std::string_view rest(line);
    const std::string_view tag = NextWord(rest);
    if (SameWord(tag, "RESP-CODES")) {
        ResponseCodes = true;
    } else if (SameWord(tag, "AUTH-RESP-CODE")) {
        AuthResponseCode = true;
    } else if (SameWord(tag, "LOGIN-DELAY")) {
        // "LOGIN-DELAY 900" or, before the login, "LOGIN-DELAY 900 USER" (the value may differ per user).
        if (const auto seconds = Seconds(NextWord(rest), LongestLoginDelay))
            LoginDelay = seconds;
    } else if (const auto seconds = Seconds(tag, LongestLoginDelay); seconds && NextWord(rest).empty()) {
        // GNU Mailutils' pop3d (3.x) lists its login-delay as the number alone, without the tag. No other
        // capability is a bare number.
        LoginDelay = seconds;
    }
}

TPop3ResponseCode ResponseCodeOf(const std::string& reply)
{
    std::string_view text(reply);
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || blank + 1 >= text.size() || text[blank + 1] != '[')
        return TPop3ResponseCode::None;
    // Drops the blank and the bracket too: "-ERR [SYS/TEMP] busy" leaves "SYS/TEMP] busy".
    text.remove_prefix(blank + 2);
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos)
        return TPop3ResponseCode::None;
    const std::string_view code = text.substr(0, close);
    const std::string_view first = code.substr(0, code.find('/'));
    if (SameWord(first, "AUTH"))
        return TPop3ResponseCode::Auth;
    if (SameWord(first, "IN-USE"))
        return TPop3ResponseCode::InUse;
    if (SameWord(first, "LOGIN-DELAY"))
        return TPop3ResponseCode::LoginDelay;
    if (SameWord(first, "SYS")) {
        // A bare "SYS" has size 3 while first.size() + 1 is 4, a start at which substr would
        // throw; min makes it an empty second word.
        std::string_view second = code.substr(std::min(code.size(), first.size() + 1));
        second = second.substr(0, second.find('/'));
        if (SameWord(second, "TEMP"))
            return TPop3ResponseCode::SysTemp;
        if (SameWord(second, "PERM"))
            return TPop3ResponseCode::SysPerm;
    }
    // Also reached by SYS with any other second word; ExpectLoginAccepted treats Other as a
    // refused login, like None.
    return TPop3ResponseCode::Other;
}
