#pragma once

#include "Exceptions.h"

#include <exception>
#include <functional>
#include <string>

// The application object as the rest of the program sees it: the title, message dispatch for the waits, and the
// central exception handler. The widget side (platform/widgets/TQtApplication) puts the error box behind it.
class TApplication {
public:
    // Dispatches every pending event and returns at once when there is none.
    static void ProcessMessages();
    // Sleeps until at least one event arrives (a socket notification, a timer tick, user input, a posted message),
    // then dispatches what is pending. This is what keeps a waiting check off the processor.
    static void WaitMessages();

    // One pass of a wait: what is pending is dispatched (after sleeping until the next event when idle), then
    // EWaitCancelled is thrown if the program has begun to close. Every wait of the program runs its passes through
    // here, so that the close reaches each of them at once.
    static void WaitPass(bool idle);
    // Throws EWaitCancelled once the program has begun to close: for a wait's first step, before it sends anything.
    static void CheckWaitsCancelled();
    // The close: every running wait ends at its next pass, and every wait begun later at its first.
    static void CancelWaits();
    static bool WaitsCancelled();
    // Waits run again, for a program object made anew after a close (tests).
    static void ResumeWaits();

    static void SetTitle(std::string title);
    static const std::string& Title();

    // Reports an error that escaped an event handler: by default in an error box captioned with the title.
    // EWaitCancelled is no error: a wait the close ended is reported nowhere.
    static void HandleException(const std::exception& error) noexcept;
    static void HandleUnknownException() noexcept;

    using Reporter = std::function<void(const std::string& title, const std::string& message)>;
    // Replaces how errors are reported (tests record them instead of showing a box); returns the previous one.
    static Reporter SetReporter(Reporter reporter);

    // Runs an event handler so that no exception unwinds into Qt: an error is reported and the program goes on.
    template <class F> static void Guard(F&& handler) noexcept
    {
        try {
            handler();
        } catch (const std::exception& error) {
            HandleException(error);
        } catch (...) {
            HandleUnknownException();
        }
    }
};
