/*
 * Tests two sources of the network's down state: one follows NetworkManager's State over D-Bus,
 * the other the kernel's routes. The first half serves a small NetworkManager object on a private
 * bus and sends signals; the second changes routes with the ip tool inside a network namespace. In
 * both, a test opens the source, records DownChanged, makes a change and pumps events until it
 * shows or a time limit passes. Where the bus or the namespace cannot be had, tests are skipped,
 * or fail when CI is "true".
 */
#include "TNetworkManagerReachability.h"
#include "TRouteReachability.h"

#include "../common/PrivateSystemBus.h"
#include "NetworkNamespace.h"
#include "PumpEvents.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::NetworkNamespace;

namespace {

using testsupport::PumpUntil;

// Dispatches events for `span`, or until `done` holds.
bool RequiredByCi()
{
    // Only the exact text "true" counts. The null check must come first, because a std::string
    // cannot be built from a null pointer.
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// --- NetworkManager on a private system bus ---

const QString NmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString NmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString NmInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// NetworkManager's object as far as its State property goes.
class TNetworkManagerObject : public QDBusVirtualObject {
public:
    explicit TNetworkManagerObject(uint state) : FState(state) {}
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false tells QtDBus that the call was not handled, and it then answers the
        // caller with an error itself. Returning true means a reply was sent from here, be it a
        // value or an error.
        if (message.interface() != PropertiesInterface || message.member() != QLatin1String("Get"))
            return false;
        // value() gives an empty QVariant for a missing argument, so a call with too few arguments
        // ends in the error reply instead of reading past the list.
        if (message.arguments().value(0).toString() != NmInterface ||
            message.arguments().value(1).toString() != QLatin1String("State")) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
            return true;
        }
        // Get returns a D-Bus variant, hence the QDBusVariant around the number; the outer
        // QVariant is what createReply takes.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(FState)))));
        return true;
    }

private:
    // Fixed for the object's life: a Get after a signal still answers with the starting state. A
    // new state therefore reaches the watcher only through the signal's own arguments.
    uint FState;
};

// How a new state is told: the standard PropertiesChanged, or NetworkManager's own StateChanged.
enum class TTelling { Properties, StateSignal };

// The connection in `from` decides who the sender is, so the same signal can come from the owner
// of NetworkManager's name or from a stranger.
bool SendState(QDBusConnection& from, TTelling telling, uint state)
{
    if (telling == TTelling::StateSignal) {
        QDBusMessage signal = QDBusMessage::createSignal(NmPath, NmInterface, QStringLiteral("StateChanged"));
        signal << state;
        return from.send(signal);
    }
    // The arguments follow the standard: the interface whose properties changed, a map of new
    // values, and the names that became invalid without a value, here none. The state goes in as
    // uint, the type that Get answers with too.
    QDBusMessage signal = QDBusMessage::createSignal(NmPath, PropertiesInterface, QStringLiteral("PropertiesChanged"));
    signal << NmInterface << QVariantMap{{QStringLiteral("State"), QVariant::fromValue(state)}} << QStringList();
    return from.send(signal);
}

class TNetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FAIL and GTEST_SKIP both return from SetUp, and the test body is then not run. TearDown
        // still is, so it has to cope with connections that were never made and a thread that was
        // never started.
        if (FBus.Address().empty()) {
            if (RequiredByCi())
                FAIL() << FBus.Error() << " (required because CI is set)";
            GTEST_SKIP() << FBus.Error();
        }
        const QString address = QString::fromStdString(FBus.Address());
        // The test's NetworkManager, a connection without its name, and the one that watches.
        FManager = QDBusConnection::connectToBus(address, QStringLiteral("manager"));
        FRogue = QDBusConnection::connectToBus(address, QStringLiteral("rogue"));
        FWatched = QDBusConnection::connectToBus(address, QStringLiteral("watcher"));
        ASSERT_TRUE(FManager.isConnected() && FRogue.isConnected() && FWatched.isConnected());
    }
    void TearDown() override
    {
        // The order matters: first the object is taken off the bus, so that no new call is
        // directed to it, then its thread is ended and joined. Only after that is FObject
        // destroyed with the fixture. The names are released last, because connectToBus hands back
        // an existing connection for a name in use, and the next test would get one to the old
        // bus.
        FManager.unregisterObject(NmPath);
        FThread.quit();
        FThread.wait(5000);
        for (const char* name : {"manager", "rogue", "watcher"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }

    // NetworkManager on the bus in `state`.
    void Serve(uint state)
    {
        FObject = std::make_unique<TNetworkManagerObject>(state);
        // It answers on a thread of its own, as the real one is a process of its own: the reading waits for it.
        FObject->moveToThread(&FThread);
        FThread.start();
        // The object is registered before the service name, so whoever sees the name on the bus
        // finds the object there too.
        ASSERT_TRUE(FManager.registerVirtualObject(NmPath, FObject.get()));
        ASSERT_TRUE(FManager.registerService(NmService));
    }

    TPrivateSystemBus FBus;
    // QDBusConnection has no default constructor, so the three begin as unconnected placeholders
    // until SetUp assigns real ones.
    QDBusConnection FManager{QString()};
    QDBusConnection FRogue{QString()};
    QDBusConnection FWatched{QString()};
    QThread FThread;
    std::unique_ptr<TNetworkManagerObject> FObject;
};

TEST_F(TNetworkManagerTest, WithoutNetworkManagerOnTheBusThereIsNone)
{
    // The bus works but Serve was not called. The answer is no object at all, which is different
    // from an object that says the network is down.
    EXPECT_EQ(TNetworkManagerReachability::Open(FWatched), nullptr);
}

// One run: the state served when the source is opened and the Down expected from it, then one
// signal (its form, sender and state) and the Down expected after that.
struct TStateCase {
    const char* What;
    uint AtStart;
    bool DownAtStart;
    TTelling Telling;
    bool FromManager;
    uint Then;
    bool DownAtEnd;
};

// GoogleTest finds this by its name and prints the text for the parameter, instead of the struct's
// bytes.
void PrintTo(const TStateCase& c, std::ostream* os)
{
    *os << c.What;
}

class TNetworkManagerStateTest : public TNetworkManagerTest, public ::testing::WithParamInterface<TStateCase> {};

TEST_P(TNetworkManagerStateTest, DownWhileItSaysDisconnected)
{
    const TStateCase& c = GetParam();
    // Must come before Open, which gives null when nobody owns the service name.
    Serve(c.AtStart);
    const std::unique_ptr<TNetworkManagerReachability> reachability = TNetworkManagerReachability::Open(FWatched);
    ASSERT_NE(reachability, nullptr);
    EXPECT_EQ(reachability->Down(), c.DownAtStart);
    std::vector<bool> told;
    // Connected after Open, so `told` holds later changes only; the starting state is checked
    // through Down().
    QObject::connect(reachability.get(), &TNetworkReachability::DownChanged,
                     [&told](bool down) { told.push_back(down); });

    ASSERT_TRUE(SendState(c.FromManager ? FManager : FRogue, c.Telling, c.Then));
    // A change comes as soon as the signal is dispatched; one that must not come gets the same time.
    PumpUntil([&] { return !told.empty(); }, c.DownAtEnd != c.DownAtStart ? 2000ms : 300ms);
    EXPECT_EQ(reachability->Down(), c.DownAtEnd);
    // A change must be told exactly once. Going from 70 to 20 gives {true}; the stranger's 20
    // leaves the list empty.
    EXPECT_EQ(told, c.DownAtEnd != c.DownAtStart ? std::vector<bool>{c.DownAtEnd} : std::vector<bool>{});
}

// NMState: 10 asleep, 20 disconnected, 30 disconnecting, 40 connecting, 50 local, 60 site, 70 global.
INSTANTIATE_TEST_SUITE_P(
    States, TNetworkManagerStateTest,
    ::testing::Values(TStateCase{"connected, then disconnected", 70, false, TTelling::Properties, true, 20, true},
                      TStateCase{"disconnected, then connected", 20, true, TTelling::StateSignal, true, 70, false},
                      TStateCase{"disconnecting is down", 70, false, TTelling::StateSignal, true, 30, true},
                      TStateCase{"asleep is not known to be down", 20, true, TTelling::Properties, true, 10, false},
                      TStateCase{"connecting is not known to be down", 20, true, TTelling::Properties, true, 40, false},
                      TStateCase{"a local network alone is not down", 20, true, TTelling::StateSignal, true, 50, false},
                      TStateCase{"a state from a connection that is not NetworkManager", 70, false,
                                 TTelling::Properties, false, 20, false}),
    [](const ::testing::TestParamInfo<TStateCase>& info) { return "Case" + std::to_string(info.index); });

// --- the kernel's routes, in a network namespace of the test's own ---

class TRouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty text from Problem means that a namespace can be made. It has to be asked before
        // the constructor below runs.
        if (const std::string missing = NetworkNamespace::Problem(); !missing.empty()) {
            if (RequiredByCi())
                FAIL() << missing << " (required because CI is set)";
            GTEST_SKIP() << missing;
        }
        FNamespace = std::make_unique<NetworkNamespace>("10.77.0.1");
    }

    // `ip -n <namespace> <arguments>`; its exit status.
    int Ip(const QStringList& arguments) const
    {
        // execute blocks until the tool has ended, so the route is in place or gone when this
        // returns. It gives a negative number if ip cannot be started, so comparing with 0 catches
        // that as well.
        return QProcess::execute(QStringLiteral("ip"),
                                 QStringList{QStringLiteral("-n"), QString::fromStdString(FNamespace->Name())} +
                                     arguments);
    }

    // Watches the namespace's routes (the sockets are made inside it, the object on this thread).
    std::unique_ptr<TRouteReachability> Open() const
    {
        TRouteReachability::TSockets sockets;
        // A socket stays in the network namespace it was created in. Only the making has to happen
        // inside; afterwards this thread can read the sockets from outside.
        FNamespace->Inside([&sockets] { sockets = TRouteReachability::TSockets::Make(); });
        return TRouteReachability::Open(std::move(sockets));
    }

    // A pointer, because the namespace may be made only after SetUp has found that this is
    // possible.
    std::unique_ptr<NetworkNamespace> FNamespace;
};

// Arguments for ip that add a route and take it away, and the Down expected in between. Delete
// must undo Add completely, since the test ends by expecting a namespace without a default route
// again.
struct TRouteCase {
    const char* What;
    QStringList Add;
    QStringList Delete;
    bool Down;
};

void PrintTo(const TRouteCase& c, std::ostream* os)
{
    *os << c.What;
}

class TRouteCaseTest : public TRouteTest, public ::testing::WithParamInterface<TRouteCase> {};

TEST_P(TRouteCaseTest, DownWithoutADefaultRoute)
{
    const TRouteCase& c = GetParam();
    const std::unique_ptr<TRouteReachability> reachability = Open();
    ASSERT_NE(reachability, nullptr);
    EXPECT_TRUE(reachability->Down()) << "the namespace starts without a default route";
    std::vector<bool> told;
    QObject::connect(reachability.get(), &TNetworkReachability::DownChanged,
                     [&told](bool down) { told.push_back(down); });

    ASSERT_EQ(Ip(c.Add), 0);
    // With c.Down set the condition can never hold, so the full 300 ms pass and a wrong change has
    // time to show. Otherwise the wait ends as soon as the state is up.
    PumpUntil([&] { return reachability->Down() == c.Down && !c.Down; }, c.Down ? 300ms : 2000ms);
    EXPECT_EQ(reachability->Down(), c.Down);
    EXPECT_EQ(told, c.Down ? std::vector<bool>{} : std::vector<bool>{false});
    // Opened now, it finds the table as it stands.
    EXPECT_EQ(Open()->Down(), c.Down);

    ASSERT_EQ(Ip(c.Delete), 0);
    // For routes that never led out the state is down already and this returns at once; `told`
    // must then still be empty.
    PumpUntil([&] { return reachability->Down(); }, 2000ms);
    EXPECT_TRUE(reachability->Down());
    EXPECT_EQ(told, c.Down ? std::vector<bool>{} : (std::vector<bool>{false, true}));
}

const QStringList DefaultV4{QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                            QStringLiteral("dev"), QStringLiteral("lo")};

INSTANTIATE_TEST_SUITE_P(
    Routes, TRouteCaseTest,
    ::testing::Values(TRouteCase{"an IPv4 default route", DefaultV4, {"route", "del", "default", "dev", "lo"}, false},
                      TRouteCase{"an IPv4 default route through a gateway",
                                 {"route", "add", "default", "via", "10.77.0.254", "dev", "lo"},
                                 {"route", "del", "default"},
                                 false},
                      TRouteCase{"an IPv6 default route",
                                 {"-6", "route", "add", "default", "dev", "lo"},
                                 {"-6", "route", "del", "default", "dev", "lo"},
                                 false},
                      TRouteCase{"a default route in a table of its own, as a VPN has it",
                                 {"route", "add", "default", "dev", "lo", "table", "100"},
                                 {"route", "del", "default", "dev", "lo", "table", "100"},
                                 false},
                      TRouteCase{"an unreachable default route",
                                 {"route", "add", "unreachable", "default"},
                                 {"route", "del", "unreachable", "default"},
                                 true},
                      TRouteCase{"a route to another network only",
                                 {"route", "add", "10.8.0.0/16", "dev", "lo"},
                                 {"route", "del", "10.8.0.0/16", "dev", "lo"},
                                 true}),
    [](const ::testing::TestParamInfo<TRouteCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(TRouteTest, TwoDefaultRoutesAndOneGoes)
{
    ASSERT_EQ(Ip(DefaultV4), 0);
    // The different metric lets the kernel keep both; a second default route with the same metric
    // would be refused as existing.
    ASSERT_EQ(Ip({"route", "add", "default", "dev", "lo", "metric", "200"}), 0);
    const std::unique_ptr<TRouteReachability> reachability = Open();
    ASSERT_NE(reachability, nullptr);
    EXPECT_FALSE(reachability->Down());

    ASSERT_EQ(Ip({"route", "del", "default", "dev", "lo", "metric", "200"}), 0);
    // The condition holds only if the state goes down wrongly, so a good run waits the whole 300
    // ms. Taking every deleted default route for the loss of the network would fail here.
    PumpUntil([&] { return reachability->Down(); }, 300ms);
    EXPECT_FALSE(reachability->Down()) << "the other default route still leads out";
}

} // namespace
