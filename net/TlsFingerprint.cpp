/*
 * Converts certificate digests between text and 32 raw bytes. The strict parser takes a text that
 * is nothing but a fingerprint; the search tries that parser on the whole text first, then on each
 * candidate run of hex digits it cuts out. Nothing is kept between calls, and bad input gives
 * nullopt, not an exception.
 */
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
        // Blanks and case are dropped before comparing, so "SHA256 Fingerprint" becomes
        // "sha256fingerprint"; another label, such as one for SHA-1, rejects the text.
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
        // The count is tested before the write: a 65th digit would index result[32], past the end.
        if (value < 0 || count == 2 * result.size())
            return std::nullopt;
        // The high digit comes first: for "AB" the zeroed byte becomes 0x0A, then 0xAB.
        result[count / 2] = static_cast<unsigned char>(result[count / 2] << 4 | value);
        ++count;
    }
    if (count != 2 * result.size())
        return std::nullopt;
    return result;
}

std::optional<TSha256Fingerprint> FindSha256Fingerprint(const std::string& text)
{
    if (const auto whole = ParseSha256Fingerprint(text))
        return whole;
    // Runs of hex digits and colons between other characters; a run is a fingerprint when it is 64 digits, bare or
    // in pairs with a colon between each.
    std::optional<TSha256Fingerprint> found;
    std::size_t start = 0;
    while (start < text.size()) {
        if (HexValue(text[start]) < 0) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < text.size() && (HexValue(text[end]) >= 0 || text[end] == ':'))
            ++end;
        // A run inside a word ("0xAB...", "abcdef...xyz") is no fingerprint.
        const bool alone = (start == 0 || !std::isalnum(static_cast<unsigned char>(text[start - 1]))) &&
                           (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end])));
        std::string run = text.substr(start, end - start);
        // Punctuation after a fingerprint, as in "...:EF: mismatch", joins the run; without this
        // its length would be 96, not 95.
        while (!run.empty() && run.back() == ':')
            run.pop_back();
        const bool bare = run.size() == 64 && run.find(':') == std::string::npos;
        bool paired = run.size() == 95;
        // 32 pairs and 31 colons make 95 characters, with colons at 2, 5, ... 92.
        for (std::size_t i = 2; paired && i < run.size(); i += 3)
            paired = run[i] == ':';
        if (alone && (bare || paired)) {
            const auto fingerprint = ParseSha256Fingerprint(run);
            // A repeat of the same fingerprint is fine; two different ones leave no way to choose.
            if (found && fingerprint != found)
                return std::nullopt;
            found = fingerprint;
        }
        start = end;
    }
    return found;
}

std::string FormatSha256Fingerprint(const TSha256Fingerprint& fingerprint)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : fingerprint) {
        // No colon before the first pair.
        if (!text.empty())
            text += ':';
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}
