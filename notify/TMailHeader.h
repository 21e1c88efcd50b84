#pragma once

#include <QDateTime>
#include <QString>

#include <string>

// What a notification tells of one message, decoded from its header.
struct TMailHeader {
    // The sender's display name, else the address; empty when the header names none.
    QString From;
    // Empty when there is no subject.
    QString Subject;
    // Invalid when missing or unreadable.
    QDateTime Date;
};

// Decodes a message's header lines as a server sent them (untrusted; any bytes): folded lines unfolded (RFC 5322),
// encoded words in any charset decoded (RFC 2047; a malformed one stays as text), bytes that are no text in their
// charset replaced, and the result cleaned as CleanHeaderText does. Never throws for bad input.
TMailHeader DecodeMailHeader(const std::string& header);

// Text fit to show on one line: line breaks and tabs become blanks, other control characters and the invisible
// direction marks, embeddings, overrides and isolates (which could make a line read other than it is) go, runs of
// blanks become one, and the ends are trimmed.
QString CleanHeaderText(const QString& text);
