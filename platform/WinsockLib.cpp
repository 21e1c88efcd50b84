// The built-in "wsock32.dll": the Windows Sockets 1.1 entry points the program uses, over POSIX sockets. A SOCKET is
// the file descriptor. Only descriptors made by socket() here count as sockets. The sockets and their notifiers
// belong to the thread that runs the event loop; only the last error and the lookup results are kept per thread.

#include "HostLookup.h"
#include "Modules.h"
#include "TWinsockSocket.h"
#include "Winsock.h"
#include "WinsockErrno.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::uint16_t SupportedVersion = 0x0101;
constexpr std::uint32_t NoAddress = 0xFFFFFFFFU;

struct Library {
    int StartupCount = 0;
    std::map<SOCKET, std::unique_ptr<TWinsockSocket>> Sockets;
    THostLookup HostLookup;
};

Library& Lib()
{
    // Never destroyed: sockets still open at exit must not outlive the Qt objects their notifiers belong to.
    static Library* library = new Library;
    return *library;
}

int Fail(int error)
{
    WinsockErrno::SetLast(error);
    return SOCKET_ERROR;
}

int FailErrno()
{
    return Fail(WinsockErrno::FromErrno(errno));
}

// The socket for a handle, or nullptr with the last error set.
TWinsockSocket* Find(SOCKET s)
{
    if (Lib().StartupCount == 0) {
        WinsockErrno::SetLast(WSANOTINITIALISED);
        return nullptr;
    }
    const auto it = Lib().Sockets.find(s);
    if (it == Lib().Sockets.end()) {
        WinsockErrno::SetLast(WSAENOTSOCK);
        return nullptr;
    }
    return it->second.get();
}

void CloseSocket(SOCKET s)
{
    Lib().Sockets.erase(s); // notifiers first, then the descriptor
    ::close(s);
}

int SystemHostLookup(const std::string& name, std::vector<std::uint32_t>& addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM; // one entry per address, not one per socket type
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (result != 0)
        return WinsockErrno::FromLookup(result);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr)
            continue;
        const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return 0;
}

// The name as DNS knows it: ASCII names as they are, others in their ACE form ("xn--..."); none when there is no
// such form (a name that is not UTF-8 among them).
std::optional<std::string> AsciiHostName(const std::string& name)
{
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return name;
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (text.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    const QByteArray ace = QUrl::toAce(text);
    if (ace.isEmpty())
        return std::nullopt;
    return ace.toStdString();
}

TBlockingHook& BlockingHook()
{
    thread_local TBlockingHook hook;
    return hook;
}

// The record gethostbyname hands out; like Winsock's it belongs to the thread and lives until its next call.
struct HostEntry {
    std::string Name;
    std::vector<std::uint32_t> Addresses;
    std::vector<char*> AddressList;
    char* Aliases[1] = {nullptr};
    hostent Entry{};
};

// One part of a dotted address: decimal, octal with a leading 0, or hexadecimal with 0x. Advances text.
bool ParsePart(const char*& text, std::uint64_t& value)
{
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    const char* start = text;
    value = 0;
    for (;; ++text) {
        int digit;
        const char c = *text;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        if (digit >= base)
            return false;
        value = value * base + digit;
        if (value > NoAddress)
            return false;
    }
    return text != start;
}

std::uint32_t NotDotted()
{
    WinsockErrno::SetLast(WSAEINVAL);
    return NoAddress;
}

// --- entry points ---

int WsWSAStartup(std::uint16_t versionRequested, WSADATA* data)
{
    const unsigned major = versionRequested & 0xFF;
    const unsigned minor = versionRequested >> 8;
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    if (data == nullptr)
        return WSAEFAULT;
    *data = WSADATA{};
    data->wVersion = SupportedVersion; // a higher request gets the highest we have, as Winsock answers it
    data->wHighVersion = SupportedVersion;
    std::snprintf(data->szDescription, sizeof data->szDescription, "Corvanta sockets 1.1 over POSIX");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    data->iMaxSockets = 0xFFFF;
    data->iMaxUdpDg = 0;
    ++Lib().StartupCount;
    return 0;
}

int WsWSACleanup()
{
    if (Lib().StartupCount == 0)
        return Fail(WSANOTINITIALISED);
    if (--Lib().StartupCount == 0) {
        // The last user is gone: nothing may stay open behind it.
        while (!Lib().Sockets.empty())
            CloseSocket(Lib().Sockets.begin()->first);
    }
    return 0;
}

int WsWSAGetLastError()
{
    return WinsockErrno::Last();
}

SOCKET Wssocket(int af, int type, int protocol)
{
    if (Lib().StartupCount == 0)
        return Fail(WSANOTINITIALISED);
    const SOCKET s = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (s == -1)
        return FailErrno();
    Lib().Sockets.emplace(s, std::make_unique<TWinsockSocket>(s));
    return s;
}

int Wsconnect(SOCKET s, const sockaddr* name, int nameLength)
{
    TWinsockSocket* socket = Find(s);
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (name == nullptr || nameLength <= 0)
        return Fail(WSAEFAULT);
    const bool nonBlocking = socket->NonBlocking();
    if (::connect(s, name, static_cast<socklen_t>(nameLength)) == 0) {
        if (!nonBlocking) {
            socket->ConnectDone();
            return 0;
        }
        // Winsock never finishes a non-blocking connect in the call: FD_CONNECT tells.
        socket->ConnectStarted();
        return Fail(WSAEWOULDBLOCK);
    }
    if (errno == EINPROGRESS && nonBlocking) {
        socket->ConnectStarted();
        return Fail(WSAEWOULDBLOCK);
    }
    return FailErrno();
}

int Wsclosesocket(SOCKET s)
{
    if (Find(s) == nullptr)
        return SOCKET_ERROR;
    CloseSocket(s);
    return 0;
}

int Wsioctlsocket(SOCKET s, long command, std::uint32_t* argument)
{
    TWinsockSocket* socket = Find(s);
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (argument == nullptr)
        return Fail(WSAEFAULT);
    if (command != FIONBIO)
        return Fail(WSAEINVAL);
    // While notifications are selected the socket must stay non-blocking.
    if (*argument == 0 && socket->Selecting())
        return Fail(WSAEINVAL);
    if (!socket->SetNonBlocking(*argument != 0))
        return FailErrno();
    return 0;
}

int WsWSAAsyncSelect(SOCKET s, HWND window, UINT message, long events)
{
    TWinsockSocket* socket = Find(s);
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (events != 0 && QCoreApplication::instance() == nullptr)
        return Fail(WSASYSNOTREADY);
    if (events != 0 && !socket->SetNonBlocking(true))
        return FailErrno();
    const int error = socket->Select(window, message, events);
    return error == 0 ? 0 : Fail(error);
}

// Winsock's checks of the arguments of a send or recv: 0, or the error number to fail with.
int TransferArgumentsError(const char* buffer, int length, int flags, int allowedFlags)
{
    if (length < 0)
        return WSAEINVAL;
    if (buffer == nullptr && length > 0)
        return WSAEFAULT;
    if ((flags & ~allowedFlags) != 0)
        return 10045; // WSAEOPNOTSUPP
    return 0;
}

int Wssend(SOCKET s, const char* buffer, int length, int flags)
{
    TWinsockSocket* socket = Find(s);
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (const int error = TransferArgumentsError(buffer, length, flags, MSG_OOB | MSG_DONTROUTE); error != 0)
        return Fail(error);
    // MSG_NOSIGNAL: a peer that went away must give an error, not SIGPIPE.
    const ssize_t sent = ::send(s, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    if (sent >= 0)
        return static_cast<int>(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        socket->SendWouldBlock();
    return FailErrno();
}

int Wsrecv(SOCKET s, char* buffer, int length, int flags)
{
    TWinsockSocket* socket = Find(s);
    if (socket == nullptr)
        return SOCKET_ERROR;
    if (const int error = TransferArgumentsError(buffer, length, flags, MSG_OOB | MSG_PEEK); error != 0)
        return Fail(error);
    if (const int pending = socket->RecvCalled(); pending != 0)
        return Fail(pending);
    const ssize_t received = ::recv(s, buffer, static_cast<size_t>(length), flags);
    return received >= 0 ? static_cast<int>(received) : FailErrno();
}

std::uint16_t Wshtons(std::uint16_t hostShort)
{
    return ::htons(hostShort);
}

// Winsock 1.1 forms: a.b.c.d, a.b.c (c 16 bits), a.b (b 24 bits) and a (32 bits), each part decimal, octal or hex.
// Anything else, the empty text included, gives all ones, which is also the value of "255.255.255.255"; the last
// error is then WSAEINVAL, so a caller that refuses all ones has a number to report.
std::uint32_t Wsinet_addr(const char* dotted)
{
    if (dotted == nullptr) {
        WinsockErrno::SetLast(WSAEFAULT);
        return NoAddress;
    }
    std::uint64_t parts[4];
    int count = 0;
    const char* text = dotted;
    for (;;) {
        if (count == 4 || !ParsePart(text, parts[count]))
            return NotDotted();
        ++count;
        if (*text == '\0')
            break;
        if (*text != '.')
            return NotDotted();
        ++text;
    }
    std::uint64_t address = 0;
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF)
            return NotDotted();
        address |= parts[i] << (24 - 8 * i);
    }
    const std::uint64_t last = parts[count - 1];
    if (last > (0xFFFFFFFFULL >> (8 * (count - 1))))
        return NotDotted();
    address |= last;
    if (address == NoAddress)
        WinsockErrno::SetLast(WSAEINVAL);
    return ::htonl(static_cast<std::uint32_t>(address));
}

char* Wsinet_ntoa(in_addr address)
{
    // Like Winsock's, the text belongs to the thread and lives until its next call.
    thread_local char text[16];
    const std::uint32_t host = ::ntohl(address.s_addr);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF);
    return text;
}

hostent* Wsgethostbyname(const char* name)
{
    if (Lib().StartupCount == 0) {
        WinsockErrno::SetLast(WSANOTINITIALISED);
        return nullptr;
    }
    if (name == nullptr) {
        WinsockErrno::SetLast(WSAEFAULT);
        return nullptr;
    }
    thread_local HostEntry entry;
    std::vector<std::uint32_t> addresses;
    const THostLookup resolver = SocketHostLookup();
    // A copy: a lookup inside the hook's events sets a hook of its own meanwhile.
    const TBlockingHook hook = BlockingHook();
    const int error = hook ? LookUpHostAside(name, resolver, hook, addresses) : resolver(name, addresses);
    if (error != 0 || addresses.empty()) {
        WinsockErrno::SetLast(error != 0 ? error : WSANO_DATA);
        return nullptr;
    }
    entry.Name = name;
    entry.Addresses = std::move(addresses);
    entry.AddressList.clear();
    for (std::uint32_t& address : entry.Addresses)
        entry.AddressList.push_back(reinterpret_cast<char*>(&address));
    entry.AddressList.push_back(nullptr);
    entry.Entry.h_name = entry.Name.data();
    entry.Entry.h_aliases = entry.Aliases;
    entry.Entry.h_addrtype = AF_INET;
    entry.Entry.h_length = 4;
    entry.Entry.h_addr_list = entry.AddressList.data();
    return &entry.Entry;
}

template <class F> FARPROC Entry(F function)
{
    return reinterpret_cast<FARPROC>(function);
}

} // namespace

TModuleEntries WinsockModuleEntries()
{
    return {
        {"WSAStartup", Entry<TWSAStartupProc>(WsWSAStartup)},
        {"WSACleanup", Entry<TWSACleanupProc>(WsWSACleanup)},
        {"WSAGetLastError", Entry<TWSAGetLastErrorProc>(WsWSAGetLastError)},
        {"socket", Entry<TsocketProc>(Wssocket)},
        {"connect", Entry<TconnectProc>(Wsconnect)},
        {"closesocket", Entry<TclosesocketProc>(Wsclosesocket)},
        {"ioctlsocket", Entry<TioctlsocketProc>(Wsioctlsocket)},
        {"WSAAsyncSelect", Entry<TWSAAsyncSelectProc>(WsWSAAsyncSelect)},
        {"send", Entry<TsendProc>(Wssend)},
        {"recv", Entry<TrecvProc>(Wsrecv)},
        {"htons", Entry<ThtonsProc>(Wshtons)},
        {"inet_addr", Entry<Tinet_addrProc>(Wsinet_addr)},
        {"inet_ntoa", Entry<Tinet_ntoaProc>(Wsinet_ntoa)},
        {"gethostbyname", Entry<TgethostbynameProc>(Wsgethostbyname)},
    };
}

void SetHostLookupForTests(THostLookup lookup)
{
    Lib().HostLookup = std::move(lookup);
}

THostLookup SocketHostLookup()
{
    // The worker thread gets its own copy of the resolver: the tests may set another one meanwhile.
    THostLookup resolver = Lib().HostLookup ? Lib().HostLookup : THostLookup(SystemHostLookup);
    return [resolver = std::move(resolver)](const std::string& name, std::vector<std::uint32_t>& addresses) {
        const std::optional<std::string> ascii = AsciiHostName(name);
        return ascii ? resolver(*ascii, addresses) : WSAHOST_NOT_FOUND;
    };
}

TBlockingHook SetBlockingHook(TBlockingHook hook)
{
    return std::exchange(BlockingHook(), std::move(hook));
}
