#include "TlsFingerprint.h"

#include <cctype>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

} // namespace

std::optional<TSha256Fingerprint> ParseSha256Fingerprint(const std::string& text)
{
    std::string digits = text;
    if (const std::size_t equals = digits.find('='); equals != std::string::npos) {
        std::string label;
        for (char c : digits.substr(0, equals))
            if (!std::isspace(static_cast<unsigned char>(c)))
                label += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (label != "sha256fingerprint" && label != "sha256")
            return std::nullopt;
        digits.erase(0, equals + 1);
    }
    TSha256Fingerprint result{};
    std::size_t count = 0;
    for (char c : digits) {
        if (c == ':' || std::isspace(static_cast<unsigned char>(c)))
            continue;
        const int value = HexValue(c);
        if (value < 0 || count == 2 * result.size())
            return std::nullopt;
        result[count / 2] = static_cast<unsigned char>(result[count / 2] << 4 | value);
        ++count;
    }
    if (count != 2 * result.size())
        return std::nullopt;
    return result;
}

std::string FormatSha256Fingerprint(const TSha256Fingerprint& fingerprint)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : fingerprint) {
        if (!text.empty())
            text += ':';
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}
