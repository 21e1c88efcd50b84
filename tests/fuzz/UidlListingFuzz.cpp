// A UIDL listing on any bytes: the first two bytes give the session's message count, the rest are the listing's
// lines. Every line taken names one of the session's messages with an id that may be stored and shown.
#include "Pop3Replies.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::int64_t count = data[0] | (data[1] << 8);
    const std::string listing(reinterpret_cast<const char*>(data) + 2, size - 2);
    for (std::size_t start = 0; start <= listing.size();) {
        const std::size_t end = listing.find('\n', start);
        const std::string line = listing.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (const std::optional<TmsUniqueId> id = ParseUniqueIdLine(line, count)) {
            if (id->Number < 1 || id->Number > count || id->Id.empty() || id->Id.size() > 255)
                std::abort();
            for (const char c : id->Id)
                if (c < '!' || c > '~')
                    std::abort();
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 0;
}
