#pragma once

#include <string>

// How texts go into IMAP commands (RFC 3501 section 4 and 5.1.3; RFC 4616 for PLAIN).

// Whether the text can go as a quoted string: 7-bit characters other than CR, LF and NUL (quote and backslash are
// escaped). Anything else goes as a literal.
bool QuotableText(const std::string& text);
// The text as a quoted string, "..." with quote and backslash escaped. Only for QuotableText.
std::string QuotedText(const std::string& text);
// A folder name as the server knows it: the UTF-8 name in modified UTF-7 (RFC 3501 section 5.1.3), so "Entwürfe"
// becomes "Entw&APw-rfe" and "&" becomes "&-"; ASCII names other than "&" stay as they are. INBOX in any case is
// INBOX.
std::string FolderNameToImap(const std::string& utf8);
// The initial response of AUTHENTICATE PLAIN: base64 of NUL, user, NUL, password.
std::string PlainAuthResponse(const std::string& user, const std::string& password);
