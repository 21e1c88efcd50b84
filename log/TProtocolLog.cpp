/*
 * Owns the transcripts and gives them one shared output, Write, which sends each line to the log
 * file, to standard error, to both or to neither. Whenever either destination changes,
 * UpdateWriting must run, so that the transcripts know whether lines past their limit are still
 * wanted.
 */
#include "TProtocolLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TProtocolLog& TProtocolLog::Instance()
{
    static TProtocolLog log;
    return log;
}

TProtocolLog::TProtocolLog()
{
    const auto output = [this](const QString& line) { Write(line); };
    for (int n = 1; n <= AccountCount; ++n)
        FAccounts[n] = std::make_unique<TCheckTranscript>(output);
    FTest = std::make_unique<TCheckTranscript>(output);
    // A transcript built with an output starts as writing; with no destination yet, this turns
    // that off.
    UpdateWriting();
}

void TProtocolLog::SetVerbose(bool value)
{
    FVerbose = value;
    UpdateWriting();
}

void TProtocolLog::UpdateWriting()
{
    const bool writing = FVerbose || FFile.isOpen();
    for (int n = 1; n <= AccountCount; ++n)
        FAccounts[n]->SetWriting(writing);
    FTest->SetWriting(writing);
}

bool TProtocolLog::OpenFile(const QString& fileName, QString* error)
{
    // The former file is closed even if the new one cannot be opened, hence the UpdateWriting on
    // the failure path too.
    FFile.close();
    // Created for its owner only: the transcript names servers and users.
    const int descriptor =
        ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0 || !FFile.open(descriptor, QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        // QFile takes over the descriptor only when its open succeeds.
        if (descriptor >= 0)
            ::close(descriptor);
        if (error != nullptr)
            *error = QStringLiteral("%1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
        UpdateWriting();
        return false;
    }
    UpdateWriting();
    return true;
}

void TProtocolLog::Write(const QString& line)
{
    if (FFile.isOpen()) {
        FFile.write(line.toUtf8() + '\n');
        // Flushed per line, so the file can be followed during a check.
        FFile.flush();
    }
    if (FVerbose) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}
