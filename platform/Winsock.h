#pragma once

#include "Messages.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

// glibc makes htons a macro in optimised builds and <sys/ioctl.h> defines its own FIONBIO; both would rewrite the
// Winsock names below and the bound methods of the same names. The functions stay available.
#undef htons
#undef FIONBIO

// Windows Sockets 1.1 as the program reaches it: the entry points of the built-in "wsock32.dll" (WinsockLib.cpp),
// with Winsock's meaning and error numbers, over POSIX sockets. Addresses are the POSIX sockaddr_in / in_addr /
// hostent records, which have the Winsock layout for IPv4.

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

struct WSADATA {
    std::uint16_t wVersion = 0;
    std::uint16_t wHighVersion = 0;
    char szDescription[257] = {};
    char szSystemStatus[129] = {};
    std::uint16_t iMaxSockets = 0;
    std::uint16_t iMaxUdpDg = 0;
    char* lpVendorInfo = nullptr;
};

constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

constexpr long FIONBIO = static_cast<long>(0x8004667EUL);

// Winsock error numbers used by name.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// Entry-point types of the library, by entry-point name.
using TWSAStartupProc = int (*)(std::uint16_t versionRequested, WSADATA* data);
using TWSACleanupProc = int (*)();
using TWSAGetLastErrorProc = int (*)();
using TsocketProc = SOCKET (*)(int af, int type, int protocol);
using TconnectProc = int (*)(SOCKET s, const sockaddr* name, int nameLength);
using TclosesocketProc = int (*)(SOCKET s);
using TioctlsocketProc = int (*)(SOCKET s, long command, std::uint32_t* argument);
using TWSAAsyncSelectProc = int (*)(SOCKET s, HWND window, UINT message, long events);
using TsendProc = int (*)(SOCKET s, const char* buffer, int length, int flags);
using TrecvProc = int (*)(SOCKET s, char* buffer, int length, int flags);
using ThtonsProc = std::uint16_t (*)(std::uint16_t hostShort);
using Tinet_addrProc = std::uint32_t (*)(const char* dotted);
using Tinet_ntoaProc = char* (*)(in_addr address);
using TgethostbynameProc = hostent* (*)(const char* name);

// Name lookup behind gethostbyname. Tests replace it so that lookups are deterministic without a network: the
// function fills the IPv4 addresses (network byte order, resolver order) and returns 0 or a Winsock error number.
// It runs on the lookup's own thread (see gethostbyname below).
using THostLookup = std::function<int(const std::string& name, std::vector<std::uint32_t>& addresses)>;
void SetHostLookupForTests(THostLookup lookup);
// The lookup gethostbyname makes, for code that resolves a host as the sockets do without waiting for it (through
// LookUpHostLater): the tests' one when set, else the system's resolver, for IPv4. A name in another script is
// looked up in its ASCII form (IDNA, RFC 5891), as DNS holds it; one that has none is not found.
THostLookup SocketHostLookup();

// Winsock's blocking hook (WSASetBlockingHook) of the calling thread. While gethostbyname waits for its answer, with
// the lookup running on a thread of its own, it calls the hook over and over; the hook sleeps until an event arrives
// (the answer brings one) and returns false to cancel the call (as WSACancelBlockingCall), which then fails with
// WSAEINTR. An exception from the hook ends the call and goes on to its caller. A cancelled lookup is left to end
// on its thread. Without a hook, gethostbyname looks up on the calling thread. Returns the hook before.
using TBlockingHook = std::function<bool()>;
TBlockingHook SetBlockingHook(TBlockingHook hook);
