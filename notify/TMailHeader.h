#pragma once

#include <QDateTime>
#include <QString>

#include <string>

// What a notification tells of one message, decoded from its header.
struct TMailHeader {
    // The first sender's display name, else the address; when the address parser finds no mailbox in From, the
    // sender as written there. Empty when there is no From.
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

// Text fit to show on one line, holding only what its writer cannot use to fake the layout: every line or paragraph
// break (U+2028 and U+2029 too) and every kind of space becomes a blank; controls, invisible format characters
// (zero-width spaces and joiners, the soft hyphen, bidirectional controls, tags, interlinear annotations),
// private-use characters and noncharacters go, except a zero-width joiner inside an emoji; runs of blanks become
// one, and the ends are trimmed.
QString CleanHeaderText(const QString& text);
