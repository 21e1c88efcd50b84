#pragma once

// Error numbers of the built-in socket library (private to it): POSIX and resolver failures in Winsock numbers,
// and the per-thread last error behind WSAGetLastError.

namespace WinsockErrno {

// The Winsock number of the same meaning as the errno value; 10107 (system call failure) when Winsock has none.
int FromErrno(int error) noexcept;
// The Winsock number of a getaddrinfo failure (EAI_*).
int FromLookup(int eaiError) noexcept;

void SetLast(int error) noexcept;
int Last() noexcept;

} // namespace WinsockErrno
