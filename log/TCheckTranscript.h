#pragma once

#include "TmsTranscript.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

// What one check said and heard, line by line with the time of each, for a person to read or paste into a bug report.
// Secrets never get into it: the argument of PASS (and every later appearance of those bytes), what follows AUTH,
// APOP's digest, an IMAP LOGIN's arguments, and the lines of message headers that TOP returns.
// One transcript object serves one account from check to check; the lines of the last check stay readable.
class TCheckTranscript : public TmsTranscript {
    Q_DECLARE_TR_FUNCTIONS(TCheckTranscript)
public:
    // Each line as it is written, time-stamped; for the log's file and standard error.
    using TOutput = std::function<void(const QString& line)>;

    explicit TCheckTranscript(TOutput output = {}) : FOutput(std::move(output)), FWriting(static_cast<bool>(FOutput)) {}

    // Whether the output takes the lines (a log file, standard error); without it a line past the kept ones costs
    // nothing but a count, so that a listing of a million lines is no slower for the transcript.
    void SetWriting(bool value) { FWriting = value; }

    // A new check begins: the last one's lines go, and a heading line opens the new one.
    void Begin(const QString& heading);
    // A line of our own about the check ("Result: ...").
    void Note(const QString& text);
    // The check ended; outcome in words.
    void End(const QString& outcome);

    // The lines of the current or last check.
    QStringList Lines() const { return FLines; }
    QString Text() const { return FLines.join(QLatin1Char('\n')) + (FLines.isEmpty() ? "" : "\n"); }

    void Connected(const std::string& host, int port, const std::string& address) override;
    void Secured(const TmsTlsFacts& facts) override;
    void Sent(const std::string& line) override;
    void Received(const std::string& line) override;

    // A line as a person reads it: bytes that are no UTF-8 and control characters shown as \xNN.
    static QString Printable(const std::string& bytes);
    // How the certificate of a secured connection was trusted, in words.
    static QString Trust(const TmsTlsFacts& facts);

    // Lines a transcript keeps; the rest of a longer check is counted, not kept.
    static constexpr int MostLines = 2000;

private:
    void Add(const QString& text);
    // No line more is kept or written: it is only counted.
    bool Full() const { return !FWriting && FLines.size() >= MostLines; }
    std::string Scrubbed(std::string line) const;

    TOutput FOutput;
    bool FWriting;
    QStringList FLines;
    int FDropped = 0;
    // The password once PASS or LOGIN carried it: its bytes are cut from every later line.
    std::string FSecret;
    bool FInAuthentication = false;
    // TOP was sent: its reply's lines up to the terminating "." are a message header.
    bool FTopSent = false;
    bool FInHeader = false;
    int FHeaderLines = 0;
};
