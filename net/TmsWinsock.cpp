/*
 * Binds the program to wsock32.dll at run time, so a machine without the library fails at the
 * first socket call rather than at program start. The constructor loads the library and starts it;
 * the destructor undoes both in reverse order. Between them each socket method goes through Bound
 * and GetProc, which turn a missing library or entry point into EWinsockError. Failures reported
 * by the socket functions themselves come back as plain return values, which ResolveHost and
 * DottedToAddr turn into exceptions through RaiseWinsockError.
 */
#include "TmsWinsock.h"

#include "WinsockErrorTexts.h"

#include <cstring>

std::unique_ptr<TmsWinsock> WinsockObj;

namespace {

constexpr std::uint32_t NoAddress = 0xFFFFFFFFU;
// What the library is handed is a zero-terminated text of at most this many characters.
constexpr std::size_t MaxHostText = 127;

// P must match the export's exact signature and calling convention, since the cast checks nothing.
// GetProc throws rather than return null, so the result can be called at once.
template <class P> P Bound(const TmsWinsock& winsock, const char* name)
{
    return reinterpret_cast<P>(winsock.GetProc(name));
}

void CheckHostText(const std::string& host)
{
    // Cutting the text would reach some other host; refuse it instead.
    if (host.size() > MaxHostText)
        throw EWinsockError("Host name too long (more than 127 characters)");
}

} // namespace

std::string WinsockErrorText(unsigned errorNo)
{
    // Error 10060, for example, is looked up as string 50060.
    return LoadStr(static_cast<int>(errorNo) + 40000);
}

TmsWinsock::TmsWinsock(std::uint16_t requestedVersion)
{
    WSADATA data{};
    LoadWinsock();
    if (!IsLoaded())
        return;
    int result;
    try {
        // This throws when the entry point is missing. The destructor does not run for a
        // constructor that throws, so both failure paths free the library themselves.
        result = WSAStartup(requestedVersion, &data);
    } catch (...) {
        UnloadWinsock();
        throw;
    }
    if (result != 0) {
        UnloadWinsock();
        throw EWinsockError("Invalid winsock version");
    }
}

TmsWinsock::~TmsWinsock()
{
    if (IsLoaded()) {
        // An exception leaving a destructor would end the program.
        try {
            WSACleanup();
        } catch (const EWinsockError&) {
            // A library without WSACleanup: there is nothing to clean up with.
        }
    }
    UnloadWinsock();
}

void TmsWinsock::LoadWinsock()
{
    if (IsLoaded())
        return;
    // The error mode belongs to the whole process, so the earlier one is put back right after the
    // load.
    const unsigned previousMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    FLibHandle = LoadLibraryA("wsock32.dll");
    SetErrorMode(previousMode);
}

void TmsWinsock::UnloadWinsock()
{
    if (IsLoaded()) {
        FreeLibrary(FLibHandle);
        FLibHandle = nullptr;
    }
}

FARPROC TmsWinsock::GetProc(const char* name) const
{
    if (!IsLoaded())
        throw EWinsockError("Winsock not loaded");
    FARPROC proc = GetProcAddress(FLibHandle, name);
    if (proc == nullptr)
        throw EWinsockError(std::string("Function ") + name + " not found");
    return proc;
}

void TmsWinsock::RaiseWinsockError(std::uint16_t errorNo) const
{
    std::string text = WinsockErrorText(errorNo);
    if (text.empty())
        text = "Winsock error no " + std::to_string(errorNo);
    throw EWinsockError(text);
}

std::string TmsWinsock::ResolveHost(const std::string& host) const
{
    CheckHostText(host);
    if (inet_addr(host.c_str()) != NoAddress)
        return host;
    const hostent* entry = gethostbyname(host.c_str());
    if (entry == nullptr)
        RaiseWinsockError(static_cast<std::uint16_t>(WSAGetLastError()));
    // The lookup itself succeeded here, so there is no last error to read and the code is given
    // directly.
    if (entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr)
        RaiseWinsockError(WSANO_DATA);
    in_addr first;
    std::memcpy(&first, entry->h_addr_list[0], sizeof first);
    // inet_ntoa returns a buffer the library reuses; building the string copies it before a later
    // call overwrites it.
    return inet_ntoa(first);
}

std::uint32_t TmsWinsock::DottedToAddr(const std::string& address) const
{
    CheckHostText(address);
    const std::uint32_t result = inet_addr(address.c_str());
    if (result == NoAddress)
        RaiseWinsockError(static_cast<std::uint16_t>(WSAGetLastError()));
    return result;
}

int TmsWinsock::WSAStartup(std::uint16_t versionRequested, WSADATA* data) const
{
    return Bound<TWSAStartupProc>(*this, "WSAStartup")(versionRequested, data);
}

int TmsWinsock::WSACleanup() const
{
    return Bound<TWSACleanupProc>(*this, "WSACleanup")();
}

int TmsWinsock::WSAGetLastError() const
{
    return Bound<TWSAGetLastErrorProc>(*this, "WSAGetLastError")();
}

SOCKET TmsWinsock::socket(int af, int type, int protocol) const
{
    return Bound<TsocketProc>(*this, "socket")(af, type, protocol);
}

int TmsWinsock::connect(SOCKET s, const sockaddr* name, int nameLength) const
{
    return Bound<TconnectProc>(*this, "connect")(s, name, nameLength);
}

int TmsWinsock::closesocket(SOCKET s) const
{
    return Bound<TclosesocketProc>(*this, "closesocket")(s);
}

int TmsWinsock::ioctlsocket(SOCKET s, long command, std::uint32_t* argument) const
{
    return Bound<TioctlsocketProc>(*this, "ioctlsocket")(s, command, argument);
}

// The window message packs its result in lParam: 0x274C0001 splits into error 10060
// (GetSelectError) and event 1 (GetSelectEvent).
int TmsWinsock::WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) const
{
    return Bound<TWSAAsyncSelectProc>(*this, "WSAAsyncSelect")(s, window, message, events);
}

// May accept fewer bytes than length, so the caller must send the rest.
int TmsWinsock::send(SOCKET s, const char* buffer, int length, int flags) const
{
    return Bound<TsendProc>(*this, "send")(s, buffer, length, flags);
}

// Returns 0 once the peer has closed its side in an orderly way.
int TmsWinsock::recv(SOCKET s, char* buffer, int length, int flags) const
{
    return Bound<TrecvProc>(*this, "recv")(s, buffer, length, flags);
}

std::uint16_t TmsWinsock::htons(std::uint16_t hostShort) const
{
    return Bound<ThtonsProc>(*this, "htons")(hostShort);
}

std::uint32_t TmsWinsock::inet_addr(const char* dotted) const
{
    return Bound<Tinet_addrProc>(*this, "inet_addr")(dotted);
}

char* TmsWinsock::inet_ntoa(in_addr address) const
{
    return Bound<Tinet_ntoaProc>(*this, "inet_ntoa")(address);
}

// The entry belongs to the library: don't free it, and copy what is needed before the next lookup.
// The call blocks its thread until the resolver answers.
hostent* TmsWinsock::gethostbyname(const char* name) const
{
    return Bound<TgethostbynameProc>(*this, "gethostbyname")(name);
}
