#pragma once

#include "TmsUniqueId.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the POP3 client reads out of a server's reply lines (untrusted data: any bytes, any length).

// Empty: 0; "+...": 1; "-...": -1; anything else: 0. Only 1 is success.
int Pop3ReplyCode(const std::string& reply);

struct TPop3Status {
    std::int64_t Count = 0;
    std::int64_t Size = 0;
};

// A positive STAT reply, "+OK count size": the indicator and its blank go, whatever they are; text after the size
// is ignored. None when there is no blank after the count (the status then stays as it was). Throws EConvertError
// when the count or the size is no decimal in the 64-bit range or is below 0.
std::optional<TPop3Status> ParseMailboxStatus(const std::string& reply);

// One line of a UIDL listing (dot-stuffing undone), "number id" (RFC 1939 section 7; some servers put more than one
// blank between): none unless the number is one of the session's `count` messages and the id is 1 to 255
// characters from "!" to "~".
std::optional<TmsUniqueId> ParseUniqueIdLine(const std::string& line, std::int64_t count);
// The same in place: number and id (a view into line) of a line that is one; false otherwise.
bool ParseUniqueIdLine(std::string_view line, std::int64_t count, std::int64_t& number, std::string_view& id);
