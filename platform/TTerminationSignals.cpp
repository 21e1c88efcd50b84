/*
 * A signal handler writes one byte into a process-wide socket pair; a notifier on the other end
 * wakes the event loop, which drains the pair and runs the callback under the application's guard,
 * outside signal context.
 */
#include "TTerminationSignals.h"

#include "TApplication.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Stays open after an instance is destroyed, so a later one reuses it.
int SignalFds[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; a full pipe means a request is already pending.
    [[maybe_unused]] const ssize_t n = ::write(SignalFds[0], &byte, 1);
}

} // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> onRequest, QObject* parent)
    : QObject(parent), FOnRequest(std::move(onRequest))
{
    if (SignalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalFds) != 0)
        return;
    FNotifier = new QSocketNotifier(SignalFds[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // This end is non-blocking, so read fails once it is empty; several queued signals give
        // one call.
        while (::read(SignalFds[1], buffer, sizeof buffer) > 0) {
        }
        if (FOnRequest)
            TApplication::Guard(FOnRequest);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}
