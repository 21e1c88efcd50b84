// The Winsock binding: loading and starting the library, the guarded entry-point lookup, the error texts and host
// resolution. Name lookups go through the library's test hook, so nothing here needs a network.

#include "TmsWinsock.h"
#include "Modules.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The error of a call, or "" when it raised none.
std::string ErrorOf(const std::function<void()>& call)
{
    // Only EWinsockError is turned into text. Another exception type leaves this function and
    // fails the running test, so a wrong type cannot pass for a wrong message.
    try {
        call();
    } catch (const EWinsockError& error) {
        return error.Message();
    }
    return "";
}

// Gives the full entry table less one name, for use with TScopedModuleOverride. Erasing a name the
// table does not hold does nothing, so a misspelled name would leave the library complete and the
// test would exercise the ordinary case.
TModuleEntries EntriesWithout(const std::string& name)
{
    TModuleEntries entries = WinsockModuleEntries();
    entries.erase(name);
    return entries;
}

// --- error texts ---

struct TextCase {
    // Sixteen bits wide, so 65535 is the largest number a case can hold.
    std::uint16_t ErrorNo;
    const char* Text;
};

class WinsockErrorTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(WinsockErrorTextTest, RaisesEWinsockErrorWithTheText)
{
    const TmsWinsock winsock(0x0101);
    EXPECT_EQ(ErrorOf([&] { winsock.RaiseWinsockError(GetParam().ErrorNo); }), GetParam().Text);
}

// Numbers with a text of their own stand beside numbers that fall back to "Winsock error no N".
// The fallback is tried below the table (0, 1), in gaps inside it (10001, 10072, 10101), just past
// its end (11005) and at the top of the range. 10000 is the odd one: its text carries [0], not
// [10000].
INSTANTIATE_TEST_SUITE_P(
    Table, WinsockErrorTextTest,
    ::testing::Values(
        TextCase{10000, "[0] No Error"}, TextCase{10013, "[10013] Permission denied."},
        TextCase{10035, "[10035] Resource temporarily not available"},
        TextCase{10054, "[10054] Connection reset by peer"},
        TextCase{10058, "[10058] Can't send after socket shutdown"}, TextCase{10060, "[10060] Connection timed out"},
        TextCase{10061, "[10061] Connection refused"}, TextCase{10065, "[10065] No Route to Host"},
        TextCase{10093, "[10093] Successful WSAStartup() not yet performed"}, TextCase{11001, "[11001] Host not found"},
        TextCase{11003, "[11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
        TextCase{11004, "[11004] Valid name, no data record of requested type"},
        TextCase{10101, "Winsock error no 10101"}, TextCase{0, "Winsock error no 0"}, TextCase{1, "Winsock error no 1"},
        TextCase{10001, "Winsock error no 10001"}, TextCase{10072, "Winsock error no 10072"},
        TextCase{11005, "Winsock error no 11005"}, TextCase{65535, "Winsock error no 65535"}));

TEST(WinsockErrorTexts, TableHoldsExactlyTheFiftyTwoNumbers)
{
    std::vector<unsigned> numbers;
    // The counter is wider than the 16-bit range it walks. A std::uint16_t would wrap from 65535
    // to 0 and the loop would not end.
    for (unsigned errorNo = 0; errorNo <= 0xFFFF; ++errorNo) {
        const std::string text = WinsockErrorText(errorNo);
        if (text.empty())
            continue;
        // Numbers are added in rising order, so front and back below are the smallest and the
        // largest with a text.
        numbers.push_back(errorNo);
        // Every text names its own number, except the one for 10000.
        if (errorNo != 10000) {
            // With a start position of 0, rfind can match only at the very beginning, so this is a
            // prefix test: the text for 10054 has to start with "[10054] ".
            EXPECT_EQ(text.rfind("[" + std::to_string(errorNo) + "] ", 0), 0U) << text;
        }
    }
    EXPECT_EQ(numbers.size(), 52U);
    EXPECT_EQ(numbers.front(), 10000U);
    EXPECT_EQ(numbers.back(), 11004U);
}

// --- loading and starting ---

TEST(TmsWinsockLifetime, LoadsAndStartsTheLibraryAndCleansUpOnce)
{
    // Counts are compared with the value before the test, so the result does not depend on whether
    // something else already holds the library.
    const int loaded = LoadedModuleCount("wsock32.dll");
    {
        const TmsWinsock winsock(0x0101);
        EXPECT_TRUE(winsock.IsLoaded());
        EXPECT_EQ(LoadedModuleCount("wsock32.dll"), loaded + 1);
        // Loading alone would not get this far: Winsock hands out sockets only after a successful
        // WSAStartup, so a valid handle shows that the constructor did both.
        const SOCKET s = winsock.socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET) << "started";
        winsock.closesocket(s);
    }
    EXPECT_EQ(LoadedModuleCount("wsock32.dll"), loaded);
}

TEST(TmsWinsockLifetime, RefusedVersionIsInvalidAndFreesTheLibrary)
{
    const int loaded = LoadedModuleCount("wsock32.dll");
    // Winsock keeps the major version in the low byte and the minor in the high byte, so 0x0001
    // asks for 1.0 where the other tests ask for 1.1. The constructor throws, so the destructor of
    // TmsWinsock does not run, and the library has to be released on the way out.
    EXPECT_EQ(ErrorOf([] { TmsWinsock winsock(0x0001); }), "Invalid winsock version");
    EXPECT_EQ(LoadedModuleCount("wsock32.dll"), loaded);
}

// A library that counts its starts and clean-ups.
int Startups = 0;
int Cleanups = 0;

TEST(TmsWinsockLifetime, EachStartIsMatchedByOneCleanup)
{
    TModuleEntries entries = WinsockModuleEntries();
    // Only a lambda without captures converts to a plain function pointer, which is why the
    // counters live at namespace scope. The static_cast makes that conversion before the pointer
    // is stored as a FARPROC. Returning 0 reports success.
    entries["WSAStartup"] = reinterpret_cast<FARPROC>(static_cast<TWSAStartupProc>([](std::uint16_t, WSADATA*) {
        ++Startups;
        return 0;
    }));
    entries["WSACleanup"] = reinterpret_cast<FARPROC>(static_cast<TWSACleanupProc>([] {
        ++Cleanups;
        return 0;
    }));
    // Has to be in place before the binding is created, because the constructor is what loads the
    // library and calls WSAStartup.
    const TScopedModuleOverride counting("wsock32.dll", entries);
    // The counters outlive a single run of the test, so they are set back in case it is repeated
    // in the same process.
    Startups = Cleanups = 0;

    // Held by pointer so that the binding can be ended in mid-test and the counters read on both
    // sides of its destruction.
    auto winsock = std::make_unique<TmsWinsock>(0x0101);
    EXPECT_EQ(Startups, 1);
    EXPECT_EQ(Cleanups, 0);
    winsock.reset();
    EXPECT_EQ(Startups, 1);
    EXPECT_EQ(Cleanups, 1);
}

TEST(TmsWinsockLifetime, StartUpWithoutWSAStartupFailsAndFreesTheLibrary)
{
    const int loaded = LoadedModuleCount("wsock32.dll");
    const TScopedModuleOverride lacking("wsock32.dll", EntriesWithout("WSAStartup"));
    // The message names the entry point that was looked for. As with a refused version, the
    // exception comes out of the constructor after the library was loaded, so the count below must
    // be back where it began.
    EXPECT_EQ(ErrorOf([] { TmsWinsock winsock(0x0101); }), "Function WSAStartup not found");
    EXPECT_EQ(LoadedModuleCount("wsock32.dll"), loaded);
}

TEST(TmsWinsockLifetime, EndWithoutWSACleanupStillFreesTheLibrary)
{
    const int loaded = LoadedModuleCount("wsock32.dll");
    const TScopedModuleOverride lacking("wsock32.dll", EntriesWithout("WSACleanup"));
    std::unique_ptr<TmsWinsock> winsock;
    EXPECT_NO_THROW(winsock = std::make_unique<TmsWinsock>(0x0101));
    // The missing entry point must be dealt with inside the destructor. An exception leaving a
    // destructor ends the program by default and would not reach this check as an ordinary
    // failure.
    EXPECT_NO_THROW(winsock.reset());
    EXPECT_EQ(LoadedModuleCount("wsock32.dll"), loaded);
    // The built-in library's start is left standing by such a library; end it for the tests that follow.
    reinterpret_cast<TWSACleanupProc>(WinsockModuleEntries().at("WSACleanup"))();
}

// --- without a library ---

TEST(TmsWinsockMissing, StartsQuietlyAndEveryCallFailsNotLoaded)
{
    // An empty optional stands for no library at all, unlike a table that lacks one name. The
    // first gives "Winsock not loaded", the second "Function X not found".
    const TScopedModuleOverride none("wsock32.dll", std::nullopt);
    auto winsock = std::make_unique<TmsWinsock>(0x0101);
    EXPECT_FALSE(winsock->IsLoaded());

    const TmsWinsock& ws = *winsock;
    std::uint32_t on = 1;
    char byte = 0;
    const sockaddr_in address{};
    // The arguments only have to compile. Each call is expected to fail before it uses them, so
    // the handle 3 need not belong to a socket. ResolveHost and DottedToAddr must report the same
    // error even though their text is already a dotted address.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"WSAGetLastError", [&] { ws.WSAGetLastError(); }},
        {"socket", [&] { ws.socket(AF_INET, SOCK_STREAM, 0); }},
        {"connect", [&] { ws.connect(3, reinterpret_cast<const sockaddr*>(&address), sizeof address); }},
        {"closesocket", [&] { ws.closesocket(3); }},
        {"ioctlsocket", [&] { ws.ioctlsocket(3, FIONBIO, &on); }},
        {"WSAAsyncSelect", [&] { ws.WSAAsyncSelect(3, 1, WM_USER + 1122, 0x37); }},
        {"send", [&] { ws.send(3, &byte, 1, 0); }},
        {"recv", [&] { ws.recv(3, &byte, 1, 0); }},
        {"htons", [&] { ws.htons(110); }},
        {"inet_addr", [&] { ws.inet_addr("127.0.0.1"); }},
        {"inet_ntoa", [&] { ws.inet_ntoa(in_addr{}); }},
        {"gethostbyname", [&] { ws.gethostbyname("localhost"); }},
        {"ResolveHost", [&] { ws.ResolveHost("127.0.0.1"); }},
        {"DottedToAddr", [&] { ws.DottedToAddr("127.0.0.1"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorOf(call), "Winsock not loaded");
    }
    // With nothing loaded there is nothing to clean up or free, and the destructor must get
    // through that as quietly as the constructor did.
    EXPECT_NO_THROW(winsock.reset());
}

// --- a library lacking one entry point ---

class TmsWinsockLacking : public ::testing::TestWithParam<const char*> {};

TEST_P(TmsWinsockLacking, FailsOnlyTheCallThatNeedsIt)
{
    const std::string missing = GetParam();
    const TScopedModuleOverride lacking("wsock32.dll", EntriesWithout(missing));
    const TmsWinsock ws(0x0101);

    // When socket itself is missing no handle can be made, and the other calls run on
    // INVALID_SOCKET. They must still raise nothing, since a call that merely fails in Winsock
    // reports it by its return value, not by an exception.
    const SOCKET s = missing == "socket" ? INVALID_SOCKET : ws.socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address{};
    std::uint32_t on = 1;
    char byte = 0;
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"socket", [&] { ws.socket(AF_INET, SOCK_STREAM, 0); }},
        {"connect", [&] { ws.connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address); }},
        {"ioctlsocket", [&] { ws.ioctlsocket(s, FIONBIO, &on); }},
        {"recv", [&] { ws.recv(s, &byte, 1, 0); }},
        {"htons", [&] { ws.htons(110); }},
        {"gethostbyname", [&] { ws.gethostbyname("127.0.0.1"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // With recv missing, for example, recv must give "Function recv not found" and the other
        // five calls "". The binding was created without complaint above, so a gap shows only when
        // the call that needs it is made.
        EXPECT_EQ(ErrorOf(call), name == missing ? "Function " + missing + " not found" : "");
    }
    if (s != INVALID_SOCKET)
        ws.closesocket(s);
}

// A name added here needs an entry of the same name in the calls list, or the test would expect no
// error anywhere and prove nothing. closesocket would not fit, as the test calls it outside
// ErrorOf at the end.
INSTANTIATE_TEST_SUITE_P(EntryPoints, TmsWinsockLacking,
                         ::testing::Values("socket", "connect", "ioctlsocket", "recv", "htons", "gethostbyname"));

// --- resolving ---

class TmsWinsockResolve : public ::testing::Test {
protected:
    void SetUp() override
    {
        Winsock = std::make_unique<TmsWinsock>(0x0101);
        // Stands in for the name service: it notes the name, hands back the prepared addresses and
        // returns 0 or a Winsock error number. It captures the fixture, so it must not stay
        // installed after the test.
        SetHostLookupForTests([this](const std::string& name, std::vector<std::uint32_t>& addresses) {
            Asked.push_back(name);
            addresses = Answer;
            return AnswerError;
        });
    }
    void TearDown() override
    {
        // Removes the hook while the fixture it points to is still alive.
        SetHostLookupForTests(nullptr);
        Winsock.reset();
    }

    std::unique_ptr<TmsWinsock> Winsock;
    // Names in the order they were looked up; empty means that no lookup took place.
    std::vector<std::string> Asked;
    // Addresses in network byte order, as inet_addr returns them.
    std::vector<std::uint32_t> Answer;
    int AnswerError = 0;
};

TEST_F(TmsWinsockResolve, DottedTextComesBackUnchangedWithoutLookup)
{
    // "127.1" is a short form that inet_addr reads as 127.0.0.1. It must come back as written,
    // which shows that the text is passed through and not rebuilt from the address.
    for (const char* dotted : {"127.0.0.1", "10.20.30.40", "127.1"}) {
        SCOPED_TRACE(dotted);
        EXPECT_EQ(Winsock->ResolveHost(dotted), dotted);
    }
    EXPECT_TRUE(Asked.empty());
}

TEST_F(TmsWinsockResolve, DottedTextNeedsNoGethostbyname)
{
    const TScopedModuleOverride lacking("wsock32.dll", EntriesWithout("gethostbyname"));
    // The fixture's own binding was created with the complete library, so a second one is made
    // while the override is in force.
    const TmsWinsock winsock(0x0101);
    EXPECT_EQ(winsock.ResolveHost("192.168.0.10"), "192.168.0.10");
    EXPECT_EQ(ErrorOf([&] { winsock.ResolveHost("pop.example.test"); }), "Function gethostbyname not found");
}

TEST_F(TmsWinsockResolve, NameWithSeveralAddressesGivesTheFirst)
{
    Answer = {::inet_addr("10.0.0.9"), ::inet_addr("10.0.0.1"), ::inet_addr("10.0.0.5")};
    EXPECT_EQ(Winsock->ResolveHost("pop.example.test"), "10.0.0.9");
    EXPECT_EQ(Asked, (std::vector<std::string>{"pop.example.test"}));
}

TEST_F(TmsWinsockResolve, NameThatDoesNotResolveGivesTheTextOfTheLastError)
{
    const TextCase cases[] = {
        {WSAHOST_NOT_FOUND, "[11001] Host not found"},
        {WSATRY_AGAIN, "[11002] Non-Authoritative Host not found"},
        {WSANO_RECOVERY, "[11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
        {WSANO_DATA, "[11004] Valid name, no data record of requested type"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.ErrorNo);
        // The number returned by the hook has to survive as the last error until its text is
        // fetched: 11001 goes in and "[11001] Host not found" comes out.
        AnswerError = c.ErrorNo;
        EXPECT_EQ(ErrorOf([&] { Winsock->ResolveHost("nowhere.example.test"); }), c.Text);
    }
}

TEST_F(TmsWinsockResolve, HostTextOverTheLimitIsRefusedNotCut)
{
    // 127 characters is the longest text accepted, and one more must be refused by both methods.
    const std::string limit(127, 'a');
    Answer = {::inet_addr("10.0.0.1")};
    EXPECT_EQ(Winsock->ResolveHost(limit), "10.0.0.1");
    EXPECT_EQ(Asked, (std::vector<std::string>{limit}));

    const std::string over = limit + "b";
    EXPECT_EQ(ErrorOf([&] { Winsock->ResolveHost(over); }), "Host name too long (more than 127 characters)");
    EXPECT_EQ(ErrorOf([&] { Winsock->DottedToAddr(over); }), "Host name too long (more than 127 characters)");
    // Still the one lookup from before. Had the 128 characters been cut to 127, the shortened name
    // would have been looked up as a second entry.
    EXPECT_EQ(Asked.size(), 1U);
}

TEST_F(TmsWinsockResolve, DottedToAddrGivesNetworkOrderOrTheLastError)
{
    EXPECT_EQ(Winsock->DottedToAddr("127.0.0.1"), htonl(0x7F000001));
    EXPECT_EQ(Winsock->DottedToAddr("10.1.2.3"), htonl(0x0A010203));
    for (const char* text : {"pop.example.test", "", "255.255.255.255"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ErrorOf([&] { Winsock->DottedToAddr(text); }), "[10022] Invalid argument");
    }
}

TEST_F(TmsWinsockResolve, BroadcastAddressResolvesButIsNoServer)
{
    // inet_addr cannot tell it from "no address", so it goes through the lookup and then is refused.
    Answer = {::inet_addr("255.255.255.255")};
    const std::string dotted = Winsock->ResolveHost("255.255.255.255");
    EXPECT_EQ(ErrorOf([&] { Winsock->DottedToAddr(dotted); }), "[10022] Invalid argument");
}

// --- notification parameters ---

struct SelectCase {
    // The event sits in the low 16 bits and the error in the high 16. A refused connect is 10061
    // (0x274D) above FD_CONNECT (0x10), together 0x274D0010.
    LPARAM LParam;
    std::uint16_t Event;
    std::uint16_t Error;
};

TEST(TmsWinsockSelect, SplitsTheNotificationParameter)
{
    const SelectCase cases[] = {
        {FD_CONNECT, FD_CONNECT, 0},
        {(static_cast<LPARAM>(WSAECONNREFUSED) << 16) | FD_CONNECT, FD_CONNECT, WSAECONNREFUSED},
        {(static_cast<LPARAM>(WSAECONNRESET) << 16) | FD_CLOSE, FD_CLOSE, WSAECONNRESET},
        {FD_READ, FD_READ, 0},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.LParam);
        EXPECT_EQ(TmsWinsock::GetSelectEvent(c.LParam), c.Event);
        EXPECT_EQ(TmsWinsock::GetSelectError(c.LParam), c.Error);
    }
}

} // namespace
