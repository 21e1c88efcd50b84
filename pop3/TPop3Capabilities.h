#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a server says of itself in its reply to CAPA (RFC 2449), as far as a status check needs it.
struct TPop3Capabilities {
    // The longest wait between two logins that a server's LOGIN-DELAY can ask for here: the longest interval an
    // account can be checked at. A larger value would let a server stop the checks for as long as it likes.
    static constexpr std::int64_t LongestLoginDelay = 3600;

    // The server answered CAPA with a list (an RFC 1939 server answers -ERR, and then nothing below is known).
    bool Listed = false;
    // RESP-CODES: a bracketed word right after "-ERR " is a response code (RFC 2449 section 8).
    bool ResponseCodes = false;
    // AUTH-RESP-CODE: refused logins carry [AUTH] or [SYS/...] (RFC 3206).
    bool AuthResponseCode = false;
    // LOGIN-DELAY n: seconds the server wants between two logins of the same user, at most LongestLoginDelay.
    std::optional<std::int64_t> LoginDelay;

    // Whether the response codes of negative replies mean what RFC 2449 and RFC 3206 say.
    bool HonoursResponseCodes() const { return ResponseCodes || AuthResponseCode; }
    // Takes one line of the CAPA listing; lines it does not know, or cannot read, change nothing.
    void AddLine(const std::string& line);
};

// The response code of a negative reply (RFC 2449 section 8, RFC 3206): the bracketed text right after "-ERR ".
enum class TPop3ResponseCode { None, Auth, InUse, LoginDelay, SysTemp, SysPerm, Other };

// The code of a reply line; None when it carries none. Codes are hierarchical: "[SYS/TEMP/DISK]" is SysTemp.
TPop3ResponseCode ResponseCodeOf(const std::string& reply);
