// POP3 reply lines on any bytes: the first line as a status line (reply code, STAT fields, response code), every
// line as a line of a CAPA listing. Nothing but EConvertError may come out, and what is read stays in its bounds.
#include "Exceptions.h"
#include "Pop3Replies.h"
#include "TPop3Capabilities.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string first = input.substr(0, input.find('\n'));

    const int code = Pop3ReplyCode(first);
    if (code < -1 || code > 1)
        std::abort();
    ResponseCodeOf(first);
    try {
        if (const std::optional<TPop3Status> status = ParseMailboxStatus(first)) {
            if (status->Count < 0 || status->Size < 0)
                std::abort();
        }
    } catch (const EConvertError&) {
        // A malformed status: the check reports it.
    }

    TPop3Capabilities capabilities;
    capabilities.Listed = true;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = input.find('\n', start);
        capabilities.AddLine(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (capabilities.LoginDelay &&
        (*capabilities.LoginDelay < 0 || *capabilities.LoginDelay > TPop3Capabilities::LongestLoginDelay))
        std::abort();
    return 0;
}
