#include "Pop3Replies.h"

#include <string_view>

#include "Exceptions.h"
#include "SysUtils.h"

namespace {

// A number of the status reply: a decimal in the 64-bit range, never below 0 (a negative count would make every
// later comparison wrong).
std::int64_t StatusField(const std::string& text, const char* what)
{
    const long long value = StrToInt64(text);
    if (value < 0)
        throw EConvertError("'" + text + "' is not a valid " + what);
    return value;
}

// RFC 1939 section 7: a unique id is 1 to 70 characters from 0x21 to 0x7E; longer ones are taken up to a bound.
bool ValidUniqueId(std::string_view id)
{
    constexpr std::size_t MostIdLength = 255;
    if (id.empty() || id.size() > MostIdLength)
        return false;
    for (const char c : id)
        if (c < '!' || c > '~')
            return false;
    return true;
}

// A message number of the listing: decimal digits only, 1 to count.
std::int64_t ListedNumber(std::string_view text, std::int64_t count)
{
    if (text.empty() || text.size() > 18)
        return 0;
    std::int64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= count ? number : 0;
}

} // namespace

int Pop3ReplyCode(const std::string& reply)
{
    if (reply.empty())
        return 0;
    if (reply[0] == '+')
        return 1;
    if (reply[0] == '-')
        return -1;
    return 0;
}

std::optional<TPop3Status> ParseMailboxStatus(const std::string& reply)
{
    const std::string fields = reply.size() > 4 ? reply.substr(4) : std::string();
    const std::size_t blank = fields.find(' ');
    if (blank == std::string::npos)
        return std::nullopt;
    TPop3Status status;
    status.Count = StatusField(fields.substr(0, blank), "message count");
    const std::string rest = fields.substr(blank + 1);
    const std::size_t end = rest.find(' ');
    status.Size = StatusField(end == std::string::npos ? rest : rest.substr(0, end), "mailbox size");
    return status;
}

bool ParseUniqueIdLine(std::string_view line, std::int64_t count, std::int64_t& number, std::string_view& id)
{
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return false;
    number = ListedNumber(line.substr(0, blank), count);
    const std::size_t start = line.find_first_not_of(' ', blank);
    if (number == 0 || start == std::string_view::npos)
        return false;
    const std::size_t end = line.find(' ', start);
    id = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return ValidUniqueId(id);
}

std::optional<TmsUniqueId> ParseUniqueIdLine(const std::string& line, std::int64_t count)
{
    std::int64_t number = 0;
    std::string_view id;
    if (!ParseUniqueIdLine(line, count, number, id))
        return std::nullopt;
    return TmsUniqueId{number, std::string(id)};
}
