#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QObject;

// Name lookups away from the thread that runs the program. getaddrinfo waits for a dead DNS server for up to half a
// minute, and no window may freeze meanwhile. The lookup runs on a thread of its own, which runs the resolver and
// nothing else of the program. A caller either waits for it through `pass`, so that its events go on running
// (LookUpHostAside), or is told the answer by an event (LookUpHostLater). Either way a lookup of a name that is
// still running is joined instead of started again, so a dead server never piles up threads.

// Fills the IPv4 addresses (network byte order, resolver order); returns 0 or a Winsock error number.
using THostResolver = std::function<int(const std::string& name, std::vector<std::uint32_t>& addresses)>;

// Runs resolver(name) on a worker thread and returns its answer once it is in. Until then it calls `pass` over and
// over; `pass` must sleep until an event arrives (the answer brings one). `pass` returning false abandons the lookup:
// WSAEINTR is returned at once, and an exception thrown by `pass` goes on to the caller the same way. An abandoned
// lookup goes on to its end on its own thread, which then ends; its answer is dropped, unless a later call for the
// same name has joined it meanwhile: that call waits for the running lookup instead of starting another, so a dead
// server never piles up threads. getaddrinfo itself cannot be interrupted.
// When no thread can be started, the lookup runs on the calling thread.
int LookUpHostAside(const std::string& name, const THostResolver& resolver, const std::function<bool()>& pass,
                    std::vector<std::uint32_t>& addresses);

// A lookup's answer: 0 or a Winsock error number (a resolver that threw gives WSANO_RECOVERY), and the addresses.
using THostAnswer = std::function<void(int error, std::vector<std::uint32_t> addresses)>;

// Starts resolver(name) on a worker thread, or joins the running lookup of the same name (one of LookUpHostAside's
// too), and returns at once. The answer comes as an event to the receiver's thread: done runs there, from its event
// loop, never inside this call. When the receiver is destroyed first, done is never called and goes with it; the
// lookup then ends on its own thread like an abandoned one. done may destroy the receiver; it must not throw, since
// it runs inside Qt's event dispatch. The receiver may live on another thread, and must outlive this call.
// When no thread can be started, the lookup runs on the calling thread, and the answer still comes as an event.
void LookUpHostLater(const std::string& name, const THostResolver& resolver, QObject* receiver, THostAnswer done);

// Lookups started and not yet ended, abandoned ones included (tests).
int HostLookupsRunning();
