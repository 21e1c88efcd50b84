#pragma once

#include "Modules.h"
#include "MsErrors.h"
#include "Winsock.h"

#include <cstdint>
#include <memory>
#include <string>

// The run-time binding to the socket library "wsock32.dll". Every bound method looks its entry point up afresh
// through GetProc and then calls it, returning its result unchanged.
class TmsWinsock {
public:
    // Loads the library and starts it with the requested version (0x0101 = 1.1). A library that cannot be loaded is
    // not an error now: every later call raises "Winsock not loaded".
    // Throws EWinsockError "Invalid winsock version" when WSAStartup refuses (the library is freed again).
    explicit TmsWinsock(std::uint16_t requestedVersion);
    // WSACleanup when loaded, then frees the library.
    ~TmsWinsock();
    TmsWinsock(const TmsWinsock&) = delete;
    TmsWinsock& operator=(const TmsWinsock&) = delete;

    void LoadWinsock();
    void UnloadWinsock();
    bool IsLoaded() const { return FLibHandle != nullptr; }

    // Throws EWinsockError "Winsock not loaded", or "Function <name> not found".
    FARPROC GetProc(const char* name) const;

    // Throws EWinsockError with the text of the error number (string table, identifier number + 40000), or
    // "Winsock error no <number>" when there is none. Never returns.
    [[noreturn]] void RaiseWinsockError(std::uint16_t errorNo) const;

    // Host name or dotted address -> dotted address text. A dotted address comes back unchanged without a lookup;
    // a name gives the first address the resolver returned. Throws EWinsockError (lookup failure; a host text over
    // 127 characters is refused).
    std::string ResolveHost(const std::string& host) const;
    // Dotted text -> 32-bit address in network byte order. Throws EWinsockError.
    std::uint32_t DottedToAddr(const std::string& address) const;

    static std::uint16_t GetSelectError(LPARAM lParam) { return static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF); }
    static std::uint16_t GetSelectEvent(LPARAM lParam) { return static_cast<std::uint16_t>(lParam & 0xFFFF); }

    // The bound entry points. Each throws EWinsockError when the library or the entry point is missing.
    int WSAStartup(std::uint16_t versionRequested, WSADATA* data) const;
    int WSACleanup() const;
    int WSAGetLastError() const;
    SOCKET socket(int af, int type, int protocol) const;
    int connect(SOCKET s, const sockaddr* name, int nameLength) const;
    int closesocket(SOCKET s) const;
    int ioctlsocket(SOCKET s, long command, std::uint32_t* argument) const;
    int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) const;
    int send(SOCKET s, const char* buffer, int length, int flags) const;
    int recv(SOCKET s, char* buffer, int length, int flags) const;
    std::uint16_t htons(std::uint16_t hostShort) const;
    std::uint32_t inet_addr(const char* dotted) const;
    char* inet_ntoa(in_addr address) const;
    hostent* gethostbyname(const char* name) const;

private:
    HMODULE FLibHandle = nullptr;
};

// The program's single binding: created at start, before any window, destroyed after the message loop.
extern std::unique_ptr<TmsWinsock> WinsockObj;

// The socket error text for an error number ("" when the table has none).
std::string WinsockErrorText(unsigned errorNo);
