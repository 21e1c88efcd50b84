#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Name lookups away from the thread that runs the program. getaddrinfo waits for a dead DNS server for up to half a
// minute, and no window may freeze meanwhile. The lookup runs on a thread of its own, which runs the resolver and
// nothing else of the program; the caller's thread waits for it through `pass`, so that its events go on running.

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

// Lookups started and not yet ended, abandoned ones included (tests).
int HostLookupsRunning();
