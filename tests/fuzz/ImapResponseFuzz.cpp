// An IMAP response on any bytes: NUL bytes split the input into the response's pieces and literals in turn (each
// piece followed by a literal announces it with its true length, as the client's reading guarantees). The parser
// reads the tag, response codes and values until the end; nothing but EmsServerError may come out. The folder
// name encoding takes the input as a name.
#include "ImapText.h"
#include "MsErrors.h"
#include "TImapResponse.h"

#include <cstdint>
#include <string>

namespace {

TImapResponse ResponseOf(const std::string& input)
{
    TImapResponse response;
    std::size_t start = 0;
    for (bool piece = true;; piece = !piece) {
        const std::size_t end = input.find('\0', start);
        const std::string part = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece)
            response.Pieces.push_back(part);
        else {
            response.Pieces.back() += "{" + std::to_string(part.size()) + "}";
            response.Literals.push_back(part);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A literal is always followed by a piece, if only an empty one.
    if (response.Pieces.size() == response.Literals.size())
        response.Pieces.emplace_back();
    return response;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const TImapResponse response = ResponseOf(input);
    TImapParser parser(response);
    try {
        parser.Atom();
        // Every pass reads a blank or throws, so the input bounds the passes.
        for (std::size_t passes = 0; !parser.AtEnd() && passes <= size; ++passes) {
            if (!parser.Space())
                parser.Malformed();
            if (!parser.ResponseCode())
                parser.Value();
        }
        parser.Rest();
    } catch (const EmsServerError&) {
        // A malformed response: the check reports it.
    }
    ShownText(input);
    FolderNameToImap(input);
    return 0;
}
