/*
 * Checks the conversion between the text form of a SHA-256 certificate fingerprint and its 32
 * bytes. ParseSha256Fingerprint takes a text that is a fingerprint as a whole, while
 * FindSha256Fingerprint looks for one inside a longer pasted text. Both give an empty optional
 * when they refuse. Accepted results are formatted again and compared with one canonical string,
 * so those cases test the formatter too, and a last test checks it on bytes set by hand.
 */
#include "TlsFingerprint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// 32 bytes as upper-case pairs with colons between them, 95 characters. The accepted cases in both
// tables stand for this value, so one comparison serves them all.
const std::string Canonical =
    "41:07:71:13:D9:7D:56:A5:3D:45:B8:08:32:E8:BC:E9:BB:35:52:04:A7:F0:2A:0A:A7:D9:7E:8E:28:A6:B6:03";

// Used by both tables: valid tells whether a fingerprint must come out of the text.
struct ParseCase {
    const char* name;
    std::string text;
    bool valid;
};

TEST(TlsFingerprintTest, ParsesTheUsualFormsAndNothingElse)
{
    // The refused cases sit right at the limits. Cutting the last three characters takes ":03"
    // away and leaves 31 bytes, ":00" makes 33, and one more "0" gives 65 digits. A SHA1 label is
    // refused even though the digits after it have the right length.
    const ParseCase cases[] = {
        {"Canonical", Canonical, true},
        {"LowerCase", "41:07:71:13:d9:7d:56:a5:3d:45:b8:08:32:e8:bc:e9:bb:35:52:04:a7:f0:2a:0a:a7:d9:7e:8e:28:a6:b6:03",
         true},
        {"NoColons", "41077113D97D56A53D45B80832E8BCE9BB355204A7F02A0AA7D97E8E28A6B603", true},
        {"BlanksAround",
         "  41 07 71 13 D9 7D 56 A5 3D 45 B8 08 32 E8 BC E9 BB 35 52 04 A7 F0 2A 0A A7 D9 7E 8E 28 A6 B6 03 ", true},
        {"OpensslOutput", "SHA256 Fingerprint=" + Canonical, true},
        {"OpensslOutputLowerCase", "sha256 Fingerprint=" + Canonical, true},
        {"Empty", "", false},
        {"TooShort", Canonical.substr(0, Canonical.size() - 3), false},
        {"TooLong", Canonical + ":00", false},
        {"OddDigit", Canonical + "0", false},
        {"NotHex", "G1" + Canonical.substr(2), false},
        {"Sha1Label", "SHA1 Fingerprint=" + Canonical, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TSha256Fingerprint> parsed = ParseSha256Fingerprint(c.text);
        // Fatal on a mismatch, so the value is read below just when the case expects one.
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (parsed) {
            EXPECT_EQ(FormatSha256Fingerprint(*parsed), Canonical);
        }
    }
}

TEST(TlsFingerprintTest, FindsTheOneFingerprintThatAPastedTextHolds)
{
    // Differs from Canonical in the first byte alone, 00 in place of 41.
    const std::string other =
        "00:07:71:13:D9:7D:56:A5:3D:45:B8:08:32:E8:BC:E9:BB:35:52:04:A7:F0:2A:0A:A7:D9:7E:8E:28:A6:B6:03";
    // The same bytes as Canonical without colons, 64 digits in a row.
    const std::string bare = "41077113D97D56A53D45B80832E8BCE9BB355204A7F02A0AA7D97E8E28A6B603";
    // Repeats are judged by value, not by spelling: the same bytes with and without colons count
    // as one fingerprint, while two that differ give no result instead of the first one. A run of
    // digits must also stand by itself, so a letter on either side or a 65th digit rules it out.
    // The first 47 characters of Canonical are 16 bytes, too few.
    const ParseCase cases[] = {
        {"AsTheFieldTakesIt", Canonical, true},
        {"ErrorText",
         "TLS: the server's certificate was not accepted: self-signed certificate. SHA-256 fingerprint: " + Canonical,
         true},
        {"ErrorTextWithLineBreaks", "Last Login:\n  TLS: ... fingerprint:\n" + Canonical + "\n", true},
        {"OpensslLineAmongOthers", "subject=CN = localhost\nsha256 Fingerprint=" + Canonical + "\nnotAfter=...", true},
        {"BareDigitsInASentence", "the fingerprint is " + bare + ".", true},
        {"TheSameTwice", Canonical + " (that is " + bare + ")", true},
        {"TwoThatDiffer", "trusted " + other + ", now " + Canonical, false},
        {"NoneAtAll", "TLS: the server closed the connection during the handshake", false},
        {"InsideAWord", "x" + bare + "y", false},
        {"SixtyFiveDigits", "key " + bare + "0 end", false},
        {"HalfAFingerprint", "fingerprint: " + Canonical.substr(0, 47), false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TSha256Fingerprint> found = FindSha256Fingerprint(c.text);
        ASSERT_EQ(found.has_value(), c.valid);
        if (found) {
            EXPECT_EQ(FormatSha256Fingerprint(*found), Canonical);
        }
    }
}

TEST(TlsFingerprintTest, FormatsAsColonSeparatedUpperCaseHex)
{
    // The braces set all bytes to zero, so the pairs between the two set below are known as well.
    TSha256Fingerprint bytes{};
    bytes[0] = 0x0A;
    bytes[31] = 0xFF;
    const std::string text = FormatSha256Fingerprint(bytes);
    // 32 pairs and 31 colons: 64 + 31 = 95, with no colon at the end.
    EXPECT_EQ(text.size(), 95u);
    // 0x0A must keep its leading zero. Without padding the text would begin "A:0:".
    EXPECT_EQ(text.substr(0, 6), "0A:00:");
    EXPECT_EQ(text.substr(text.size() - 3), ":FF");
}

} // namespace
