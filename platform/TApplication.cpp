/*
 * Runs the Qt event loop one pass at a time for code that waits, and passes errors to a
 * replaceable reporter. CancelWaits sets a process-wide flag; the next check in WaitPass turns it
 * into EWaitCancelled, which unwinds the wait and is dropped by HandleException. The flag stays
 * set until ResumeWaits clears it.
 */
#include "TApplication.h"

#include "Messages.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>

namespace {

std::string& TitleText()
{
    static std::string title = "Corvanta";
    return title;
}

TApplication::Reporter& CurrentReporter()
{
    static TApplication::Reporter reporter = [](const std::string& title, const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    };
    return reporter;
}

void Report(const std::string& message) noexcept
{
    // Callers are noexcept, so a reporter that throws must be stopped here; the message then goes
    // to stderr. An empty reporter drops the message.
    try {
        if (CurrentReporter())
            CurrentReporter()(TitleText(), message);
    } catch (...) {
        std::fprintf(stderr, "%s: %s\n", TitleText().c_str(), message.c_str());
    }
}

bool& Cancelled()
{
    static bool cancelled = false;
    return cancelled;
}

} // namespace

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    HandOutPostedMessages();
}

void TApplication::WaitMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    HandOutPostedMessages();
}

void TApplication::WaitPass(bool idle)
{
    // Checked before dispatching, so that an idle pass does not go to sleep after the close has
    // begun, and again afterwards, because a handler run in between may have called CancelWaits.
    CheckWaitsCancelled();
    if (idle)
        WaitMessages();
    else
        ProcessMessages();
    CheckWaitsCancelled();
}

void TApplication::CheckWaitsCancelled()
{
    if (Cancelled())
        throw EWaitCancelled();
}

void TApplication::CancelWaits()
{
    Cancelled() = true;
}

bool TApplication::WaitsCancelled()
{
    return Cancelled();
}

void TApplication::ResumeWaits()
{
    Cancelled() = false;
}

void TApplication::SetTitle(std::string title)
{
    TitleText() = std::move(title);
}

const std::string& TApplication::Title()
{
    return TitleText();
}

void TApplication::HandleException(const std::exception& error) noexcept
{
    // The pointer form of the cast gives null for other exceptions instead of throwing.
    if (dynamic_cast<const EWaitCancelled*>(&error) != nullptr)
        return;
    Report(error.what());
}

void TApplication::HandleUnknownException() noexcept
{
    Report("Unknown error");
}

TApplication::Reporter TApplication::SetReporter(Reporter reporter)
{
    Reporter previous = std::move(CurrentReporter());
    CurrentReporter() = std::move(reporter);
    return previous;
}
