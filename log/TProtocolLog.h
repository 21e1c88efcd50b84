#pragma once

#include "AccountArray.h"
#include "TCheckTranscript.h"

#include <QFile>
#include <QString>

#include <memory>

// The protocol log: a transcript per account (and one for the account test), kept in memory for the last check and,
// when asked for, written as it happens to a file (`--log FILE`) and to standard error (`--verbose`).
class TProtocolLog {
public:
    static TProtocolLog& Instance();

    // Appends to the file from now on (made readable by its owner only when new). False, with error set, when it
    // cannot be opened.
    bool OpenFile(const QString& fileName, QString* error);
    void SetVerbose(bool value);
    bool Verbose() const { return FVerbose; }

    // The transcript of account N's checks.
    TCheckTranscript& Account(int account) { return *FAccounts[account]; }
    // The transcript of the Settings dialog's account test.
    TCheckTranscript& Test() { return *FTest; }

    TProtocolLog(const TProtocolLog&) = delete;
    TProtocolLog& operator=(const TProtocolLog&) = delete;

private:
    TProtocolLog();
    void Write(const QString& line);
    void UpdateWriting();

    TAccountArray<std::unique_ptr<TCheckTranscript>> FAccounts;
    std::unique_ptr<TCheckTranscript> FTest;
    QFile FFile;
    bool FVerbose = false;
};
