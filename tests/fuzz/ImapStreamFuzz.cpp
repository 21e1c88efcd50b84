// Bytes as they arrive from an IMAP server, on any input: split into responses as the IDLE connection splits them
// (lines, announced literals), then read as the clients read them (tag, words, response codes, values). Nothing but
// EmsServerError may come out, and the splitter keeps its bounds.
#include "MsErrors.h"
#include "TImapResponse.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Read(const TImapResponse& response)
{
    TImapParser parser(response);
    try {
        parser.Atom();
        if (!parser.Space())
            return;
        if (parser.ResponseCode())
            return;
        // Every value takes at least one character or throws, so the loop ends.
        while (!parser.AtEnd()) {
            parser.Value();
            if (!parser.Space())
                break;
        }
    } catch (const EmsServerError&) {
        // A malformed response: the client ends the session with this error.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        TImapResponse response;
        while (TakeImapResponse(bytes, response, 4096, 4096, 4)) {
            if (response.Literals.size() > 4 || response.Pieces.size() != response.Literals.size() + 1)
                std::abort();
            for (const std::string& literal : response.Literals)
                if (literal.size() > 4096)
                    std::abort();
            Read(response);
        }
    } catch (const EmsServerError&) {
        // Too long a line or literal.
    }
    return 0;
}
