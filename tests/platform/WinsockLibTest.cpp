// The built-in socket library, reached through its module entries as the binding reaches it. Real sockets talk to
// 127.0.0.1 only; name lookups go through the test hook.

#include "GatedResolver.h"
#include "HostLookup.h"
#include "Messages.h"
#include "Modules.h"
#include "TApplication.h"
#include "Winsock.h"
#include "WinsockErrno.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The entry points, looked up once from the module's table.
struct Wsock {
    // The table holds untyped entries, and each is cast to the signature its name stands for. The
    // cast checks nothing, so name and type must be kept in step by hand.
    Wsock()
    {
        const TModuleEntries entries = WinsockModuleEntries();
        // A name that is not in the table gives nullptr instead of a failure at this point.
        auto get = [&](const char* name) {
            const auto it = entries.find(name);
            return it == entries.end() ? nullptr : it->second;
        };
        Startup = reinterpret_cast<TWSAStartupProc>(get("WSAStartup"));
        Cleanup = reinterpret_cast<TWSACleanupProc>(get("WSACleanup"));
        LastError = reinterpret_cast<TWSAGetLastErrorProc>(get("WSAGetLastError"));
        Socket = reinterpret_cast<TsocketProc>(get("socket"));
        Connect = reinterpret_cast<TconnectProc>(get("connect"));
        Close = reinterpret_cast<TclosesocketProc>(get("closesocket"));
        Ioctl = reinterpret_cast<TioctlsocketProc>(get("ioctlsocket"));
        AsyncSelect = reinterpret_cast<TWSAAsyncSelectProc>(get("WSAAsyncSelect"));
        Send = reinterpret_cast<TsendProc>(get("send"));
        Recv = reinterpret_cast<TrecvProc>(get("recv"));
        Htons = reinterpret_cast<ThtonsProc>(get("htons"));
        InetAddr = reinterpret_cast<Tinet_addrProc>(get("inet_addr"));
        InetNtoa = reinterpret_cast<Tinet_ntoaProc>(get("inet_ntoa"));
        GetHostByName = reinterpret_cast<TgethostbynameProc>(get("gethostbyname"));
    }

    TWSAStartupProc Startup;
    TWSACleanupProc Cleanup;
    TWSAGetLastErrorProc LastError;
    TsocketProc Socket;
    TconnectProc Connect;
    TclosesocketProc Close;
    TioctlsocketProc Ioctl;
    TWSAAsyncSelectProc AsyncSelect;
    TsendProc Send;
    TrecvProc Recv;
    ThtonsProc Htons;
    Tinet_addrProc InetAddr;
    Tinet_ntoaProc InetNtoa;
    TgethostbynameProc GetHostByName;
};

// Built on the first call and shared by the tests after that. The language makes this
// initialisation happen once even if two threads arrive together.
const Wsock& Ws()
{
    static const Wsock ws;
    return ws;
}

// A number in the range above WM_USER, which the window's handler uses to tell socket
// notifications from other messages.
constexpr UINT WM_SOCKET = WM_USER + 1122;
constexpr long AllEvents = FD_READ | FD_WRITE | FD_OOB | FD_CONNECT | FD_CLOSE;

// A descriptor of the test's own side (the server), closed with the object.
class Fd {
public:
    // The value -1 means that nothing is held, which is also what a failed socket or accept call
    // returns.
    explicit Fd(int fd = -1) : FFd(fd) {}
    ~Fd() { Reset(); }
    // Release leaves -1 behind in the source, so the descriptor has one owner and is closed once.
    Fd(Fd&& other) noexcept : FFd(other.Release()) {}
    // The source is emptied before the old descriptor is closed and the new one stored, so even
    // moving an object onto itself keeps its descriptor.
    Fd& operator=(Fd&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }
    // Closes what is held before taking the new descriptor. Without an argument it simply closes,
    // which is how the tests make the server hang up.
    void Reset(int fd = -1)
    {
        if (FFd != -1)
            ::close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

// Port and address are stored in network byte order. Port 0 asks the kernel to choose a free port
// at bind.
sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads back the port the kernel assigned. If the call fails, the zeroed address yields 0.
std::uint16_t PortOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A listening socket on 127.0.0.1 with a port the kernel chose.
class Listener {
public:
    // A constructor can't use the fatal ASSERT macros, as they return a value-less result from the
    // function, so a failure is recorded and the test goes on.
    Listener() : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_in address = Loopback(0);
        if (::bind(FFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FFd.Get(), 4) != 0)
            ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
    }
    std::uint16_t Port() const { return PortOf(FFd.Get()); }
    // The accepted connection, waiting at most two seconds.
    Fd Accept() const
    {
        // The kernel completes connections into the listen queue by itself, so a test can connect
        // first and accept afterwards on the same thread. On a timeout the caller gets an Fd
        // holding -1.
        pollfd ready{FFd.Get(), POLLIN, 0};
        if (::poll(&ready, 1, 2000) != 1)
            return Fd();
        return Fd(::accept4(FFd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    Fd FFd;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t ClosedPort()
{
    // The socket is bound but never listens, so the port was free a moment ago and a connect to it
    // is refused. The port is read before the probe closes on return.
    Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(0);
    ::bind(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return PortOf(probe.Get());
}

// One message to the window, already split into its parts. Event holds a single FD_ value and
// Error a Winsock error number, 0 for success.
struct Notification {
    SOCKET Socket;
    int Event;
    int Error;
};

// Runs the event loop the way the program's waits do: WaitMessages sleeps until something arrives. A 20 ms guard
// tick bounds each sleep; wake-ups are counted, so a notifier that fires over and over shows as a flood of them.
class Pump {
public:
    // Returns whether done() held before the limit.
    bool Until(const std::function<bool()>& done, int limitMilliseconds = 3000)
    {
        // Without this timer a loop in which nothing happens would sleep past the limit, since the
        // clock is looked at only between sleeps.
        QTimer guard;
        guard.start(20);
        QElapsedTimer clock;
        clock.start();
        // Handles what is already queued, so a condition that is about to hold needs no sleep and
        // adds no wake-up.
        TApplication::ProcessMessages();
        while (!done()) {
            if (clock.elapsed() >= limitMilliseconds)
                return false;
            TApplication::WaitMessages();
            ++Wakeups;
        }
        return true;
    }
    // Pumps for the full time because its condition never holds; it is used to give unwanted
    // notifications a chance to arrive.
    void For(int milliseconds)
    {
        Until([] { return false; }, milliseconds);
    }
    // Adds up over all calls on this object. A test that wants to measure one phase assigns a new
    // Pump first.
    int Wakeups = 0;
};

// A started library with one message window that records every notification.
class WinsockLibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(Ws().Startup(0x0101, &data), 0);
        // The low 16 bits of LParam carry the event and the next 16 the error. With Winsock's
        // numbers, a refused connect is 0x274D0010: event 0x10 is FD_CONNECT and 0x274D is 10061,
        // WSAECONNREFUSED.
        Window = AllocateHWnd([this](TMessage& message) {
            if (message.Msg == WM_SOCKET)
                Received.push_back({static_cast<SOCKET>(message.WParam), static_cast<int>(message.LParam & 0xFFFF),
                                    static_cast<int>((message.LParam >> 16) & 0xFFFF)});
        });
    }

    void TearDown() override
    {
        // Sockets are closed while their window still exists, so that none of them is left
        // watching with a dead window as its target.
        for (SOCKET s : Opened)
            Ws().Close(s); // fails harmlessly for those a test closed itself
        DeallocateHWnd(Window);
        // Balances the Startup in SetUp. A start left over would break the later tests that expect
        // a library that is not started.
        EXPECT_EQ(Ws().Cleanup(), 0);
        SetHostLookupForTests(nullptr);
    }

    // Remembers the handle for TearDown, so a test that stops early at a failed ASSERT leaks no
    // socket.
    SOCKET NewSocket()
    {
        const SOCKET s = Ws().Socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET) << Ws().LastError();
        Opened.push_back(s);
        return s;
    }

    // A non-blocking socket with every notification selected and its connect under way, as the client does it.
    SOCKET StartConnect(std::uint16_t port)
    {
        const SOCKET s = NewSocket();
        std::uint32_t on = 1;
        EXPECT_EQ(Ws().Ioctl(s, FIONBIO, &on), 0);
        // Selected before the connect starts, so that the result of the connect has somewhere to
        // be reported.
        EXPECT_EQ(Ws().AsyncSelect(s, Window, WM_SOCKET, AllEvents), 0);
        const sockaddr_in address = Loopback(port);
        // A non-blocking connect reports failure with WSAEWOULDBLOCK while it is still under way;
        // the real outcome comes later as FD_CONNECT.
        EXPECT_EQ(Ws().Connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), SOCKET_ERROR);
        EXPECT_EQ(Ws().LastError(), WSAEWOULDBLOCK);
        return s;
    }

    // A connected socket whose FD_CONNECT and FD_WRITE have arrived, and the server's side of it.
    SOCKET Connected(const Listener& listener, Fd& server)
    {
        const SOCKET s = StartConnect(listener.Port());
        server = listener.Accept();
        EXPECT_NE(server.Get(), -1);
        // FD_WRITE follows FD_CONNECT, so once it is here both have arrived. Tests that count
        // FD_WRITE later therefore start from 1.
        EXPECT_TRUE(pump.Until([&] { return Count(FD_WRITE) == 1; }));
        return s;
    }

    // Connected, with buffers so small on both sides that a few kilobytes fill them.
    SOCKET ConnectedWithSmallBuffers(const Listener& listener, Fd& server)
    {
        const SOCKET s = Connected(listener, server);
        // Linux doubles the requested size for its own bookkeeping, so the real capacity is larger
        // than 4096 but still far below what the tests send.
        const int small = 4096;
        ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(server.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        return s;
    }

    int Count(int event) const
    {
        int count = 0;
        for (const Notification& n : Received)
            count += n.Event == event ? 1 : 0;
        return count;
    }

    // Keeps the order of arrival, so comparing with a list checks order and number of the
    // notifications at once.
    std::vector<int> Events() const
    {
        std::vector<int> events;
        for (const Notification& n : Received)
            events.push_back(n.Event);
        return events;
    }

    HWND Window = 0;
    std::vector<Notification> Received;
    std::vector<SOCKET> Opened;
    Pump pump;
};

// Far fewer wake-ups than this in the pumped time means nothing fired over and over (the guard tick alone gives
// one every 20 ms).
constexpr int QuietWakeups = 60;

TEST_F(WinsockLibTest, ConnectReportsConnectThenWriteOnceEach)
{
    Listener listener;
    Fd server;
    const SOCKET s = Connected(listener, server);

    // Both events are already here; the extra time is for catching repeats. The guard accounts for
    // about 15 wake-ups in 300 ms, well under the limit of 60.
    pump.For(300);
    ASSERT_EQ(Events(), (std::vector<int>{FD_CONNECT, FD_WRITE}));
    EXPECT_EQ(Received[0].Socket, s);
    EXPECT_EQ(Received[0].Error, 0);
    EXPECT_LT(pump.Wakeups, QuietWakeups);
}

TEST_F(WinsockLibTest, ConnectToClosedPortReportsRefusedInConnect)
{
    StartConnect(ClosedPort());
    ASSERT_TRUE(pump.Until([&] { return Count(FD_CONNECT) == 1; }));
    pump.For(200);

    // A failed connect is one event that carries the error; no FD_WRITE may follow, as the socket
    // can't be written to.
    ASSERT_EQ(Events(), (std::vector<int>{FD_CONNECT}));
    EXPECT_EQ(Received[0].Error, WSAECONNREFUSED);
    EXPECT_LT(pump.Wakeups, QuietWakeups);
}

TEST_F(WinsockLibTest, ReadIsReportedOnceUntilTheNextRecv)
{
    Listener listener;
    Fd server;
    const SOCKET s = Connected(listener, server);
    // The server writes with the system's own send, so that only the client side goes through the
    // library.
    ASSERT_EQ(::send(server.Get(), "+OK", 3, 0), 3);

    ASSERT_TRUE(pump.Until([&] { return Count(FD_READ) == 1; }));
    pump.For(300);
    EXPECT_EQ(Count(FD_READ), 1) << "nobody read, so no second FD_READ";
    EXPECT_LT(pump.Wakeups, QuietWakeups);

    char byte = 0;
    // Taking one of the three bytes leaves two, and this recv is what allows the next FD_READ to
    // be sent.
    ASSERT_EQ(Ws().Recv(s, &byte, 1, 0), 1);
    EXPECT_EQ(byte, '+');
    ASSERT_TRUE(pump.Until([&] { return Count(FD_READ) == 2; })) << "data is left after the recv";

    char rest[8];
    // Takes the remaining two bytes although there is room for eight. With the buffer empty this
    // recv must not lead to a third FD_READ.
    ASSERT_EQ(Ws().Recv(s, rest, sizeof rest, 0), 2);
    pump.For(200);
    EXPECT_EQ(Count(FD_READ), 2) << "nothing is left after the second recv";
    EXPECT_EQ(Ws().Recv(s, rest, sizeof rest, 0), SOCKET_ERROR);
    EXPECT_EQ(Ws().LastError(), WSAEWOULDBLOCK);
}

TEST_F(WinsockLibTest, SilentConnectionStaysQuiet)
{
    Listener listener;
    Fd server;
    Connected(listener, server);
    const int before = static_cast<int>(Received.size());

    // Drops the wake-ups spent on connecting, so that just the silent phase is measured. Half a
    // second of guard ticks is about 25.
    pump = Pump();
    pump.For(500);
    EXPECT_EQ(static_cast<int>(Received.size()), before);
    EXPECT_LT(pump.Wakeups, QuietWakeups);
}

TEST_F(WinsockLibTest, PeerCloseAfterDataGivesReadThenCloseOnce)
{
    Listener listener;
    Fd server;
    const SOCKET s = Connected(listener, server);
    ASSERT_EQ(::send(server.Get(), "bye\r\n", 5, 0), 5);
    // An orderly close: the five bytes are still delivered, and the end of the stream comes behind
    // them.
    server.Reset();

    ASSERT_TRUE(pump.Until([&] { return Count(FD_READ) == 1; }));
    pump.For(100);
    // The peer has closed by now, but the end must be held back until the waiting data has been
    // read, or a client that stops at FD_CLOSE would lose it.
    EXPECT_EQ(Count(FD_CLOSE), 0) << "the data comes before the close";

    char text[16];
    ASSERT_EQ(Ws().Recv(s, text, sizeof text, 0), 5);
    ASSERT_TRUE(pump.Until([&] { return Count(FD_CLOSE) == 1; }));
    // An ended stream stays readable for the system for good, so a notifier left on would fire
    // without pause. The fresh count makes that visible.
    pump = Pump();
    pump.For(300);
    EXPECT_EQ(Count(FD_CLOSE), 1);
    EXPECT_EQ(Received.back().Error, 0);
    EXPECT_LT(pump.Wakeups, QuietWakeups) << "an ended stream that nobody reads stays quiet";
    // The end of the stream is still there for a caller who reads after FD_CLOSE: recv returns 0,
    // not an error.
    EXPECT_EQ(Ws().Recv(s, text, sizeof text, 0), 0);
}

TEST_F(WinsockLibTest, PeerResetGivesCloseWithErrorAndRecvReportsIt)
{
    Listener listener;
    Fd server;
    const SOCKET s = Connected(listener, server);
    const linger abort{1, 0}; // close with RST
    ::setsockopt(server.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    server.Reset();

    ASSERT_TRUE(pump.Until([&] { return Count(FD_CLOSE) == 1; }));
    // Unlike an orderly close, which reports 0, a reset puts its error into the notification.
    EXPECT_EQ(Received.back().Error, WSAECONNRESET);
    char byte;
    // The system hands out a pending socket error once. Finding the reset for the notification
    // must therefore not use it up for the caller's own recv.
    EXPECT_EQ(Ws().Recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(Ws().LastError(), WSAECONNRESET);
    pump = Pump();
    pump.For(200);
    EXPECT_EQ(Count(FD_CLOSE), 1);
    EXPECT_LT(pump.Wakeups, QuietWakeups);
}

TEST_F(WinsockLibTest, SendThatWouldBlockGivesWriteWhenThereIsRoomAgain)
{
    Listener listener;
    Fd server;
    const SOCKET s = ConnectedWithSmallBuffers(listener, server);

    const std::vector<char> chunk(16384, 'x');
    bool blocked = false;
    // Fills the buffers of both sides, as the server does not read. The bound of 2000 rounds,
    // about 32 MB, keeps the loop finite should the socket never report that it is full.
    for (int i = 0; i < 2000 && !blocked; ++i) {
        if (Ws().Send(s, chunk.data(), static_cast<int>(chunk.size()), 0) == SOCKET_ERROR) {
            ASSERT_EQ(Ws().LastError(), WSAEWOULDBLOCK);
            blocked = true;
        }
    }
    ASSERT_TRUE(blocked);
    pump.For(100);
    EXPECT_EQ(Count(FD_WRITE), 1) << "no room yet, so only the FD_WRITE after connect";

    ::fcntl(server.Get(), F_SETFL, O_NONBLOCK);
    std::vector<char> sink(65536);
    // The condition also does the work: on each pass it empties the server's side, which is what
    // makes room at the sender. The second FD_WRITE must come from that room alone, with no
    // further send.
    ASSERT_TRUE(pump.Until([&] {
        // The server is non-blocking here, so recv returns -1 once nothing is waiting and the loop
        // ends.
        while (::recv(server.Get(), sink.data(), sink.size(), 0) > 0) {
        }
        return Count(FD_WRITE) == 2;
    }));
}

TEST_F(WinsockLibTest, ASendLargerThanTheSocketTakesReturnsTheBytesItSent)
{
    Listener listener;
    Fd server;
    const SOCKET s = ConnectedWithSmallBuffers(listener, server);

    // One megabyte, 1,048,576 bytes, against buffers of a few kilobytes, so that a single send
    // can't take it all.
    const std::vector<char> data(1 << 20, 'x');
    // A partial send counts as success and returns the number of bytes taken. The caller has to
    // send the rest itself.
    const int sent = Ws().Send(s, data.data(), static_cast<int>(data.size()), 0);
    ASSERT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(data.size())) << "the socket took it all; the test proves nothing";

    // Exactly what the call said it sent arrives, and no more.
    ::fcntl(server.Get(), F_SETFL, O_NONBLOCK);
    std::vector<char> sink(65536);
    long long arrived = 0;
    pump.Until(
        [&] {
            // Adds up what each pass finds, since the data reaches the server in pieces as its
            // small buffer is emptied.
            for (ssize_t n; (n = ::recv(server.Get(), sink.data(), sink.size(), 0)) > 0;)
                arrived += n;
            return arrived >= sent;
        },
        3000);
    // Gives surplus bytes time to arrive before the check that there are none.
    pump.For(100);
    while (::recv(server.Get(), sink.data(), sink.size(), 0) > 0) {
        ADD_FAILURE() << "more arrived than the send reported";
    }
    EXPECT_EQ(arrived, sent);
}

// Tells what the socket was doing before the new selection: it had already reported the waiting
// data, or it had no selection when the data came.
enum class Reselect { AfterAReportedRead, AfterNoSelection };

class ReselectTest : public WinsockLibTest, public ::testing::WithParamInterface<Reselect> {};

// As with Winsock, a new selection reports afresh what already holds: the data still waiting is one FD_READ more.
TEST_P(ReselectTest, ANewSelectionReportsTheDataAlreadyWaiting)
{
    Listener listener;
    Fd server;
    const SOCKET s = Connected(listener, server);
    if (GetParam() == Reselect::AfterNoSelection) {
        // Must come before the send, so that the data arrives while nothing is selected.
        ASSERT_EQ(Ws().AsyncSelect(s, Window, WM_SOCKET, 0), 0);
    }
    ASSERT_EQ(::send(server.Get(), "+OK\r\n", 5, 0), 5);
    if (GetParam() == Reselect::AfterAReportedRead) {
        ASSERT_TRUE(pump.Until([&] { return Count(FD_READ) == 1; }));
    } else {
        pump.For(200);
        ASSERT_EQ(Count(FD_READ), 0);
    }
    // This is 1 if the data was reported already and 0 if nothing was selected, so the expected
    // total below is 2 or 1.
    const int before = Count(FD_READ);

    // No recv happens in between: the selection call alone has to re-arm the FD_READ.
    ASSERT_EQ(Ws().AsyncSelect(s, Window, WM_SOCKET, AllEvents), 0);

    EXPECT_TRUE(pump.Until([&] { return Count(FD_READ) == before + 1; }, 2000));
    pump.For(200);
    EXPECT_EQ(Count(FD_READ), before + 1) << "still once until the next recv";
}

INSTANTIATE_TEST_SUITE_P(Selections, ReselectTest,
                         ::testing::Values(Reselect::AfterAReportedRead, Reselect::AfterNoSelection),
                         [](const auto& info) {
                             return std::string(info.param == Reselect::AfterAReportedRead ? "AfterAReportedRead"
                                                                                           : "AfterNoSelection");
                         });

TEST_F(WinsockLibTest, SendToVanishedPeerFailsWithoutSignal)
{
    Listener listener;
    Fd server;
    const SOCKET s = Connected(listener, server);
    const linger abort{1, 0};
    ::setsockopt(server.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    server.Reset();
    // Waits until the reset has reached the client, so that the sends below meet a connection
    // known to be gone.
    ASSERT_TRUE(pump.Until([&] { return Count(FD_CLOSE) == 1; }));

    // Without MSG_NOSIGNAL the second send would end this process with SIGPIPE.
    int result = 0;
    for (int i = 0; i < 3 && result != SOCKET_ERROR; ++i)
        result = Ws().Send(s, "QUIT\r\n", 6, 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    // The system may answer with ECONNRESET or, on a later send, with EPIPE. Both map to this one
    // number, so the check holds whichever send fails.
    EXPECT_EQ(Ws().LastError(), WSAECONNRESET);
}

TEST_F(WinsockLibTest, EmptySelectionCancelsNotifications)
{
    Listener listener;
    Fd server;
    const SOCKET s = Connected(listener, server);
    // An empty event set withdraws the earlier selection. The data and the close that follow would
    // otherwise give FD_READ and FD_CLOSE.
    ASSERT_EQ(Ws().AsyncSelect(s, Window, WM_SOCKET, 0), 0);
    const int before = static_cast<int>(Received.size());
    ASSERT_EQ(::send(server.Get(), "+OK\r\n", 5, 0), 5);
    server.Reset();

    pump.For(300);
    EXPECT_EQ(static_cast<int>(Received.size()), before);
    EXPECT_LT(pump.Wakeups, QuietWakeups);
}

TEST_F(WinsockLibTest, ClosedSocketIsNoLongerWatchedOrKnown)
{
    Listener listener;
    Fd server;
    const SOCKET s = Connected(listener, server);
    ASSERT_EQ(Ws().Close(s), 0);
    const int before = static_cast<int>(Received.size());
    // Still succeeds, because the kernel takes the bytes before it learns that the other end is
    // gone.
    ASSERT_EQ(::send(server.Get(), "+OK\r\n", 5, 0), 5);

    pump.For(200);
    EXPECT_EQ(static_cast<int>(Received.size()), before);
    // The second close fails as the library has forgotten the handle. TearDown relies on that when
    // it closes the recorded sockets once more.
    EXPECT_EQ(Ws().Close(s), SOCKET_ERROR);
    EXPECT_EQ(Ws().LastError(), WSAENOTSOCK);
}

TEST_F(WinsockLibTest, BlockingModeIsRefusedWhileNotificationsAreSelected)
{
    const SOCKET s = NewSocket();
    ASSERT_EQ(Ws().AsyncSelect(s, Window, WM_SOCKET, AllEvents), 0);
    // The handle is the system's own descriptor, so its flags can be read directly. Notifications
    // depend on non-blocking mode, which is why the selection sets it.
    EXPECT_NE(::fcntl(s, F_GETFL) & O_NONBLOCK, 0) << "selecting makes the socket non-blocking";
    std::uint32_t off = 0;
    EXPECT_EQ(Ws().Ioctl(s, FIONBIO, &off), SOCKET_ERROR);
    EXPECT_EQ(Ws().LastError(), WSAEINVAL);

    // Withdrawing the selection lifts the ban, but the socket stays non-blocking until the Ioctl
    // below clears the flag.
    ASSERT_EQ(Ws().AsyncSelect(s, Window, WM_SOCKET, 0), 0);
    EXPECT_EQ(Ws().Ioctl(s, FIONBIO, &off), 0);
    EXPECT_EQ(::fcntl(s, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(WinsockLibTest, BlockingConnectSendAndRecv)
{
    Listener listener;
    const SOCKET s = NewSocket();
    const sockaddr_in address = Loopback(listener.Port());
    // With no selection and no FIONBIO the calls block. The connect still returns before Accept
    // runs, because the listen queue completes it, so no second thread is needed.
    ASSERT_EQ(Ws().Connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    Fd server = listener.Accept();
    ASSERT_EQ(::send(server.Get(), "+OK\r\n", 5, 0), 5);

    // Zeroed and larger than the five bytes read, so the text is terminated for the string
    // comparison.
    char text[8] = {};
    EXPECT_EQ(Ws().Recv(s, text, 5, 0), 5);
    EXPECT_STREQ(text, "+OK\r\n");
    EXPECT_EQ(Ws().Send(s, "QUIT\r\n", 6, 0), 6);
}

TEST_F(WinsockLibTest, SelectionNeedsAWindow)
{
    const SOCKET s = NewSocket();
    // The socket is valid and events are asked for, so the missing window alone is the reason for
    // WSAEINVAL.
    EXPECT_EQ(Ws().AsyncSelect(s, 0, WM_SOCKET, AllEvents), SOCKET_ERROR);
    EXPECT_EQ(Ws().LastError(), WSAEINVAL);
}

TEST_F(WinsockLibTest, HandlesThatAreNoSocketsOfTheLibraryAreRefused)
{
    // Descriptor 0 is open, but it is no socket of the library.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"closesocket", [] { return Ws().Close(0); }},
        {"send", [] { return Ws().Send(0, "x", 1, 0); }},
        {"recv",
         [] {
             char byte;
             return Ws().Recv(0, &byte, 1, 0);
         }},
        {"WSAAsyncSelect", [] { return Ws().AsyncSelect(0, 0, WM_SOCKET, 0); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // The WSAAsyncSelect row also passes no window, yet WSAENOTSOCK is expected because the
        // handle is not known.
        EXPECT_EQ(call(), SOCKET_ERROR);
        EXPECT_EQ(Ws().LastError(), WSAENOTSOCK);
    }
}

// --- start-up ---

struct StartupCase {
    // The major version is in the low byte and the minor one in the high byte: 0x0001 is 1.0,
    // 0x0100 is 0.1 and 0x0202 is 2.2.
    std::uint16_t Requested;
    int Result;
};

TEST(WinsockStartup, VersionsBelowOnePointOneAreRefused)
{
    const StartupCase cases[] = {
        {0x0101, 0},
        {0x0202, 0},
        {0x0001, WSAVERNOTSUPPORTED},
        {0x0000, WSAVERNOTSUPPORTED},
        {0x0100, WSAVERNOTSUPPORTED},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.Requested);
        WSADATA data;
        ASSERT_EQ(Ws().Startup(c.Requested, &data), c.Result);
        // Only a successful start counts and needs its Cleanup. A request for 2.2 succeeds too,
        // but the library answers that it works as 1.1.
        if (c.Result == 0) {
            EXPECT_EQ(data.wVersion, 0x0101);
            EXPECT_EQ(Ws().Cleanup(), 0);
        }
    }
}

// Uses no fixture, so nothing has started the library. This holds only while the other tests
// balance their starts with cleanups.
TEST(WinsockStartup, CallsNeedAStartedLibrary)
{
    EXPECT_EQ(Ws().Socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(Ws().LastError(), WSANOTINITIALISED);
    EXPECT_EQ(Ws().GetHostByName("localhost"), nullptr);
    EXPECT_EQ(Ws().LastError(), WSANOTINITIALISED);
    EXPECT_EQ(Ws().Cleanup(), SOCKET_ERROR);
    EXPECT_EQ(Ws().LastError(), WSANOTINITIALISED);
}

TEST(WinsockStartup, StartsAreCountedAndTheLastCleanupClosesWhatIsOpen)
{
    WSADATA data;
    ASSERT_EQ(Ws().Startup(0x0101, &data), 0);
    ASSERT_EQ(Ws().Startup(0x0101, &data), 0);
    const SOCKET s = Ws().Socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);

    // The count goes from 2 to 1 here, and to 0 at the next Cleanup, which is the one that closes
    // the open socket.
    ASSERT_EQ(Ws().Cleanup(), 0);
    // Asking for the descriptor's flags changes nothing and fails just when the descriptor is
    // closed.
    EXPECT_NE(::fcntl(s, F_GETFD), -1) << "one start is still in force";
    ASSERT_EQ(Ws().Cleanup(), 0);
    EXPECT_EQ(::fcntl(s, F_GETFD), -1) << "the socket was closed with the library";
    EXPECT_EQ(Ws().Socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(Ws().LastError(), WSANOTINITIALISED);
}

TEST(WinsockLastError, IsKeptPerThread)
{
    EXPECT_EQ(Ws().Cleanup(), SOCKET_ERROR); // sets WSANOTINITIALISED here
    int other = -1;
    // The new thread has made no failing call, so it must see 0 and not the error set above on
    // this thread. The join makes the result readable here.
    std::thread([&] { other = Ws().LastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(Ws().LastError(), WSANOTINITIALISED);
}

// --- addresses ---

struct AddressCase {
    const char* Text;
    const char* Dotted; // nullptr: no dotted address
};

TEST(WinsockAddresses, InetAddrTakesTheDottedFormsOfWinsock)
{
    const AddressCase cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"192.168.10.254", "192.168.10.254"},
        {"0.0.0.0", "0.0.0.0"},
        {"127.1", "127.0.0.1"},
        {"10.1.258", "10.1.1.2"},
        {"0x7f.0.0.01", "127.0.0.1"},
        {"010.0.0.1", "8.0.0.1"},
        {"2130706433", "127.0.0.1"},
        {"", nullptr},
        {"mail.example.com", nullptr},
        {"1.2.3.4.5", nullptr},
        {"256.1.1.1", nullptr},
        {"1.2.3.256", nullptr},
        {"1.2.65536", nullptr},
        {"1.2.3.4 ", nullptr},
        {" 1.2.3.4", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.", nullptr},
        {"08.1.1.1", nullptr},
        {"0x", nullptr},
        {"4294967296", nullptr},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::uint32_t address = Ws().InetAddr(c.Text);
        if (c.Dotted == nullptr) {
            EXPECT_EQ(address, 0xFFFFFFFFU);
            EXPECT_EQ(Ws().LastError(), WSAEINVAL);
        } else {
            in_addr in;
            in.s_addr = address;
            // Comparing the text form keeps the table free of byte order, and tests inet_ntoa on
            // the way.
            EXPECT_STREQ(Ws().InetNtoa(in), c.Dotted);
        }
    }
}

// The value for this correct address equals the one for a refused text, so the return value alone
// can't tell the two apart.
TEST(WinsockAddresses, AllOnesIsAlsoTheBroadcastAddress)
{
    EXPECT_EQ(Ws().InetAddr("255.255.255.255"), 0xFFFFFFFFU);
}

TEST(WinsockAddresses, HtonsGivesNetworkOrder)
{
    // The port 110 is 0x006E, and network order puts the high byte first: 0, then 110, whatever
    // the machine's own order.
    const std::uint16_t port = Ws().Htons(110);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&port);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 110);
}

// --- name lookup ---

class WinsockLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(Ws().Startup(0x0101, &data), 0);
    }
    void TearDown() override
    {
        // The hook of a test refers to its local variables, which are gone by now, so it is
        // removed before anything else can look up a name.
        SetHostLookupForTests(nullptr);
        Ws().Cleanup();
    }
};

// The list ends with a null pointer. Each entry points to four bytes in network order, which are
// copied because a char pointer need not be aligned for an in_addr.
std::vector<std::string> AddressTexts(const hostent* entry)
{
    std::vector<std::string> texts;
    for (char** address = entry->h_addr_list; *address != nullptr; ++address) {
        in_addr in;
        std::memcpy(&in, *address, sizeof in);
        texts.push_back(::inet_ntoa(in));
    }
    return texts;
}

TEST_F(WinsockLookupTest, HostEntryKeepsTheResolversOrder)
{
    std::string asked;
    // The hook takes the place of the resolver: it fills in addresses in network order and returns
    // 0, or returns a Winsock error number.
    SetHostLookupForTests([&](const std::string& name, std::vector<std::uint32_t>& addresses) {
        asked = name;
        // Deliberately unsorted, so that a library that sorted the addresses would fail the
        // comparison.
        addresses = {::inet_addr("10.0.0.7"), ::inet_addr("10.0.0.1"), ::inet_addr("192.168.1.1")};
        return 0;
    });
    const hostent* entry = Ws().GetHostByName("pop.example.test");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(asked, "pop.example.test");
    EXPECT_STREQ(entry->h_name, "pop.example.test");
    EXPECT_EQ(entry->h_addrtype, AF_INET);
    EXPECT_EQ(entry->h_length, 4);
    EXPECT_EQ(AddressTexts(entry), (std::vector<std::string>{"10.0.0.7", "10.0.0.1", "192.168.1.1"}));
}

TEST_F(WinsockLookupTest, ANameInAnotherScriptIsAskedInItsAsciiForm)
{
    struct TCase {
        const char* Name;
        const char* Asked; // nullptr: the resolver is not asked, and the name is not found
    };
    // A plain ASCII name goes through with its capitals kept, while a converted one comes out in
    // lower case. Bytes that are not valid UTF-8 end the call before the resolver is reached.
    const TCase cases[] = {
        {"Pop.Example.TEST", "Pop.Example.TEST"},
        {"bücher.example.test", "xn--bcher-kva.example.test"},
        {"BÜCHER.Example.test", "xn--bcher-kva.example.test"},
        {"ｐop.example.test", "pop.example.test"}, // a full-width p
        {"m\xe4il.example.test", nullptr},         // Latin-1, not UTF-8
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Collected in a list, so that a second question for the same name would show as well as a
        // wrong one.
        std::vector<std::string> asked;
        SetHostLookupForTests([&](const std::string& name, std::vector<std::uint32_t>& addresses) {
            asked.push_back(name);
            addresses = {::inet_addr("10.0.0.7")};
            return 0;
        });
        const hostent* entry = Ws().GetHostByName(c.Name);
        if (c.Asked == nullptr) {
            EXPECT_EQ(entry, nullptr);
            EXPECT_EQ(Ws().LastError(), WSAHOST_NOT_FOUND);
            EXPECT_TRUE(asked.empty());
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(asked, std::vector<std::string>{c.Asked});
        EXPECT_EQ(AddressTexts(entry), (std::vector<std::string>{"10.0.0.7"}));
    }
}

TEST_F(WinsockLookupTest, FailuresSetTheLastError)
{
    for (const int error : {WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY, WSANO_DATA}) {
        SCOPED_TRACE(error);
        // The hook's code is already a Winsock number and must reach the caller unchanged.
        SetHostLookupForTests([error](const std::string&, std::vector<std::uint32_t>&) { return error; });
        EXPECT_EQ(Ws().GetHostByName("nowhere.example.test"), nullptr);
        EXPECT_EQ(Ws().LastError(), error);
    }
}

// The lookup reports success with an empty list. The library must turn that into an error, as a
// host entry without addresses would give the caller nothing to connect to.
TEST_F(WinsockLookupTest, NameWithoutAnyAddressHasNoData)
{
    SetHostLookupForTests([](const std::string&, std::vector<std::uint32_t>&) { return 0; });
    EXPECT_EQ(Ws().GetHostByName("empty.example.test"), nullptr);
    EXPECT_EQ(Ws().LastError(), WSANO_DATA);
}

TEST_F(WinsockLookupTest, SystemResolverAnswersANumericName)
{
    // No network: getaddrinfo answers a numeric text by itself.
    const hostent* entry = Ws().GetHostByName("127.0.0.1");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(AddressTexts(entry), (std::vector<std::string>{"127.0.0.1"}));
}

struct ErrorCase {
    // An EAI_ code in the resolver table and an errno value in the system table; the two number
    // ranges have separate mapping functions.
    int From;
    int Winsock;
};

TEST(WinsockErrorNumbers, ResolverFailuresMapToHostErrors)
{
    // Several resolver codes may share one result: EAI_NODATA and EAI_ADDRFAMILY both become
    // WSANO_DATA.
    const ErrorCase cases[] = {
        {EAI_NONAME, WSAHOST_NOT_FOUND}, {EAI_AGAIN, WSATRY_AGAIN},    {EAI_FAIL, WSANO_RECOVERY},
        {EAI_NODATA, WSANO_DATA},        {EAI_ADDRFAMILY, WSANO_DATA}, {EAI_MEMORY, WSAENOBUFS},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.From);
        EXPECT_EQ(WinsockErrno::FromLookup(c.From), c.Winsock);
    }
}

TEST(WinsockErrorNumbers, SystemErrorsMapToWinsockNumbersOfTheSameMeaning)
{
    // A broken pipe and a reset both come out as WSAECONNRESET, so a caller has one number to
    // check for a lost peer.
    const ErrorCase cases[] = {
        {ECONNREFUSED, WSAECONNREFUSED}, {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNRESET, WSAECONNRESET},     {EPIPE, WSAECONNRESET},
        {ENETUNREACH, WSAENETUNREACH},   {EHOSTUNREACH, WSAEHOSTUNREACH},
        {EAGAIN, WSAEWOULDBLOCK},        {EMFILE, WSAEMFILE},
        {ENOTCONN, WSAENOTCONN},         {EIO, 10107},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.From);
        EXPECT_EQ(WinsockErrno::FromErrno(c.From), c.Winsock);
    }
}

} // namespace

// --- name lookup on a thread of its own, waited for through the blocking hook ---

class WinsockBlockingHookTest : public WinsockLookupTest {
protected:
    void SetUp() override
    {
        WinsockLookupTest::SetUp();
        // Something to wake the hook's sleep besides the answer.
        FTicks.start(10);
        // Replaces the resolver by one that answers only after the gate opens, so a test decides
        // how long a lookup lasts.
        SetHostLookupForTests(GatedLookup(FGate));
    }
    void TearDown() override
    {
        // The hook goes first, as it may refer to locals of the finished test. The gate is opened
        // before the wait below, since a lookup still held by it could not end.
        SetBlockingHook(nullptr);
        FGate->Open();
        WinsockLookupTest::TearDown();
        // The abandoned lookups end soon after the gate opens.
        QElapsedTimer clock;
        clock.start();
        // Waits for the threads so that none runs on into the next test, but gives up after five
        // seconds and lets the check below fail.
        while (HostLookupsRunning() > 0 && clock.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(HostLookupsRunning(), 0);
    }

    // A hook that sleeps until the next event, as a wait does, and then asks `go_on`.
    static TBlockingHook Sleeping(std::function<bool(int pass)> goOn)
    {
        // The pass counter lives in the returned function itself and grows from call to call, so
        // goOn sees 1 on the first pass. Each call to Sleeping starts a count of its own.
        return [goOn = std::move(goOn), pass = 0]() mutable {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            return goOn(++pass);
        };
    }

    // Each test runs on a new fixture object and so starts with a closed gate and fresh records of
    // calls and thread.
    std::shared_ptr<TGate> FGate = std::make_shared<TGate>();
    QTimer FTicks;
};

TEST_F(WinsockBlockingHookTest, TheLookupRunsOnItsOwnThreadWhileTheHookDispatchesEvents)
{
    int ticks = 0;
    QObject::connect(&FTicks, &QTimer::timeout, [&] { ++ticks; });
    // The gate opens from within the hook on its fifth pass. If the lookup ran on this thread, the
    // hook would never be called and the gate would stay shut.
    SetBlockingHook(Sleeping([&](int pass) {
        if (pass == 5)
            FGate->Open();
        return true;
    }));
    const hostent* entry = Ws().GetHostByName("slow.example.test");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(AddressTexts(entry), (std::vector<std::string>{"10.1.2.3"}));
    EXPECT_NE(FGate->Thread, std::this_thread::get_id());
    // Five sleeping passes are mostly ended by the 10 ms timer; asking for four leaves room for
    // one that another event ended.
    EXPECT_GE(ticks, 4) << "the timer ran while the lookup waited";
    EXPECT_EQ(HostLookupsRunning(), 0);
}

TEST_F(WinsockBlockingHookTest, WithoutAHookTheLookupRunsOnTheCallingThread)
{
    // Has to be open beforehand: the lookup runs on this thread, so nobody could open it during
    // the call.
    FGate->Open();
    ASSERT_NE(Ws().GetHostByName("slow.example.test"), nullptr);
    EXPECT_EQ(FGate->Thread, std::this_thread::get_id());
}

// How the hook ends the wait before the answer.
struct TAbandonCase {
    // Text for the failure trace; the generated test name depends on Throws instead.
    const char* What;
    bool Throws; // else it returns false
};

class WinsockAbandonedLookupTest : public WinsockBlockingHookTest,
                                   public ::testing::WithParamInterface<TAbandonCase> {};

TEST_P(WinsockAbandonedLookupTest, EndsTheCallAtOnceAndALaterCallJoinsTheRunningLookup)
{
    SCOPED_TRACE(GetParam().What);
    const bool throws = GetParam().Throws;
    // Lets two passes go by and ends the wait on the third, with the gate still shut, so the call
    // can't have returned because of an answer.
    SetBlockingHook(Sleeping([throws](int pass) {
        if (pass < 3)
            return true;
        if (throws)
            throw std::runtime_error("closing");
        return false;
    }));
    QElapsedTimer clock;
    clock.start();
    // An exception from the hook passes through GetHostByName to the caller. A plain false is
    // reported as WSAEINTR with no entry.
    if (throws) {
        EXPECT_THROW(Ws().GetHostByName("dead.example.test"), std::runtime_error);
    } else {
        EXPECT_EQ(Ws().GetHostByName("dead.example.test"), nullptr);
        EXPECT_EQ(Ws().LastError(), WSAEINTR);
    }
    EXPECT_LT(clock.elapsed(), 5000) << "the call did not wait for the resolver";
    EXPECT_EQ(HostLookupsRunning(), 1) << "the resolver goes on on its thread";

    // The same name again: no second thread, the running lookup's answer.
    SetBlockingHook(Sleeping([&](int pass) {
        if (pass == 2)
            FGate->Open();
        return true;
    }));
    // Calls stays at 1 although the name was asked for twice, which shows that this call took over
    // the abandoned lookup.
    const hostent* entry = Ws().GetHostByName("dead.example.test");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(AddressTexts(entry), (std::vector<std::string>{"10.1.2.3"}));
    EXPECT_EQ(FGate->Calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, WinsockAbandonedLookupTest,
                         ::testing::Values(TAbandonCase{"cancelled", false}, TAbandonCase{"hook throws", true}),
                         [](const ::testing::TestParamInfo<TAbandonCase>& info) {
                             return info.param.Throws ? "Throws" : "Cancels";
                         });

TEST_F(WinsockBlockingHookTest, AnAbandonedLookupEndsItsThreadWithNobodyWaiting)
{
    // Gives up on the first pass, so the lookup is left behind with its gate still closed.
    SetBlockingHook(Sleeping([](int) { return false; }));
    EXPECT_EQ(Ws().GetHostByName("gone.example.test"), nullptr);
    ASSERT_EQ(HostLookupsRunning(), 1);
    FGate->Open();
    QElapsedTimer clock;
    clock.start();
    while (HostLookupsRunning() > 0 && clock.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(HostLookupsRunning(), 0);
    // The answer nobody waited for is not kept: the next call asks the resolver again.
    SetBlockingHook(nullptr);
    // With no hook the lookup runs on this thread, and it returns at once because the gate was
    // opened above. The count of 2 shows that the resolver was asked afresh.
    EXPECT_NE(Ws().GetHostByName("gone.example.test"), nullptr);
    EXPECT_EQ(FGate->Calls, 2);
}
