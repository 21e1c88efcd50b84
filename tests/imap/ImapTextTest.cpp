/*
 * Checks how folder names, quoted strings and login data are turned into the text that IMAP
 * commands carry.
 */
#include "ImapText.h"

#include <gtest/gtest.h>

TEST(ImapText, FolderNamesInModifiedUtf7)
{
    // "inbox" becomes "INBOX" because IMAP ignores case in that one name. A plain ampersand starts
    // an encoded run, so it is written as "&-".
    const struct {
        std::string utf8, imap;
    } cases[] = {
        {"INBOX", "INBOX"},
        {"inbox", "INBOX"},
        {"Archive/2024", "Archive/2024"},
        {"Entw\xc3\xbcrfe", "Entw&APw-rfe"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"\xe5\x8f\xb0\xe5\x8c\x97", "&U,BTFw-"}, // RFC 3501's own example
        {"~peter/mail/\xe5\x8f\xb0\xe5\x8c\x97/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
         "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(FolderNameToImap(c.utf8), c.imap);
    }
}

TEST(ImapText, QuotingAndPlain)
{
    EXPECT_TRUE(QuotableText("a \"b\" \\c"));
    // Text beyond ASCII cannot go into a quoted string.
    EXPECT_FALSE(QuotableText("gr\xc3\xbc\xc3\x9f"));
    EXPECT_EQ(QuotedText("a \"b\" \\c"), "\"a \\\"b\\\" \\\\c\"");
    EXPECT_EQ(PlainAuthResponse("alice", "secret"), "AGCosOOtRXHhM2JgsP==");
}
