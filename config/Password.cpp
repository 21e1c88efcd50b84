/*
 * Turns a password into digits and back: encoding walks it from the end, decoding rebuilds the
 * characters in stored order and then flips them.
 */
#include "Password.h"

#include "SysUtils.h"

std::string EncodePassword(const std::string& password)
{
    std::string digits;
    digits.reserve(password.size() * 3);
    for (auto it = password.rbegin(); it != password.rend(); ++it)
        digits += Format("%03d", static_cast<unsigned char>(*it));
    return digits;
}

std::string DecodePassword(const std::string& digits)
{
    std::string reversed;
    const std::size_t groups = digits.size() / 3;
    reversed.reserve(groups);
    // Only the low eight bits of a group count: "300" gives 300 - 256 = 44.
    for (std::size_t i = 0; i < groups; ++i)
        reversed += static_cast<char>(StrToInt(digits.substr(i * 3, 3)) & 0xFF);
    return std::string(reversed.rbegin(), reversed.rend());
}
