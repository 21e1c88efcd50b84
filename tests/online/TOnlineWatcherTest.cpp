/*
 * Tests when a TOnlineWatcher asks for a check: a set delay after the machine wakes up or the
 * network returns, and not while the network is down. Sleep and waking arrive as PrepareForSleep
 * signals on a private bus, the network's state through a source the test controls. The watcher's
 * callbacks append words to FEvents, and the tests compare that list, so the order counts as well
 * as the number. Events must be pumped for signals and delays to take effect.
 */
#include "TOnlineWatcher.h"

#include "../common/PrivateSystemBus.h"
#include "PumpEvents.h"
#include "TNetworkReachability.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using testsupport::PumpUntil;

// The waits below are built from this: 3 * Delay + 500ms is 1100 ms, room for a due check and for
// a second one that would be wrong.
constexpr auto Delay = 200ms;

// Dispatches events for `span`, or until `done` holds.
// The network's state as the test sets it.
class TTestReachability : public TNetworkReachability {
public:
    using TNetworkReachability::SetDown;
};

// What the watcher asked for, in order: "check" and "down" / "up".
class TOnlineWatcherFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Being told of waking up is not set here, so "awake" turns up only in the test that asks
        // for it.
        FWatcher.SetDelay(Delay);
        FWatcher.SetOnCheckAll([this] { FEvents.push_back("check"); });
        FWatcher.SetOnNetworkDown([this](bool down) { FEvents.push_back(down ? "down" : "up"); });
    }

    TOnlineWatcher FWatcher;
    std::vector<std::string> FEvents;
};

// --- waking from sleep, on a private system bus ---

class TSleepSignalTest : public TOnlineWatcherFixture {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so the base's has to be called by hand;
        // without it FEvents would stay empty.
        TOnlineWatcherFixture::SetUp();
        if (FBus.Address().empty()) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true")
                FAIL() << FBus.Error() << " (required because CI is set)";
            GTEST_SKIP() << FBus.Error();
        }
        const QString address = QString::fromStdString(FBus.Address());
        // Three connections of their own: the watcher, logind with its name, and one without it.
        FLogind = QDBusConnection::connectToBus(address, QStringLiteral("logind"));
        FRogue = QDBusConnection::connectToBus(address, QStringLiteral("rogue"));
        FWatched = QDBusConnection::connectToBus(address, QStringLiteral("watcher"));
        ASSERT_TRUE(FLogind.isConnected() && FRogue.isConnected() && FWatched.isConnected());
        // The name is taken before the watch begins, so these tests cover a logind that is already
        // on the bus.
        ASSERT_TRUE(FLogind.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(FWatcher.WatchSleep(FWatched));
    }
    void TearDown() override
    {
        // The names must be free again for the next test: connectToBus would otherwise return the
        // connection to this test's bus.
        for (const char* name : {"logind", "rogue", "watcher"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }

    TPrivateSystemBus FBus;
    QDBusConnection FLogind{QString()};
    QDBusConnection FRogue{QString()};
    QDBusConnection FWatched{QString()};
};

// One run: who sends, which signals, and the whole of FEvents expected once the wait is over.
struct TSleepCase {
    const char* What;
    bool FromLogind;
    std::vector<bool> Signals; // PrepareForSleep's argument, in order, close together
    std::vector<std::string> Events;
};

void PrintTo(const TSleepCase& c, std::ostream* os)
{
    *os << c.What;
}

class TSleepCaseTest : public TSleepSignalTest, public ::testing::WithParamInterface<TSleepCase> {};

TEST_P(TSleepCaseTest, ChecksOnceAfterWakingUp)
{
    const TSleepCase& c = GetParam();
    // Nothing is pumped between the signals, so they reach the watcher well within one delay.
    for (const bool start : c.Signals)
        ASSERT_TRUE(TPrivateSystemBus::SendPrepareForSleep(c.FromLogind ? FLogind : FRogue, start));
    // Long enough for the delay and a second check that must not come.
    PumpUntil([] { return false; }, 3 * Delay + 500ms);
    EXPECT_EQ(FEvents, c.Events);
    // Nothing may be left waiting either; otherwise a check that was merely late would pass for
    // one that was dropped.
    EXPECT_FALSE(FWatcher.CheckPending());
}

// An argument of true means going to sleep, false waking up. {false, false} gives one check
// although there were two wake-ups, and in {false, true} the sleep cancels the check the wake-up
// had begun to wait for.
INSTANTIATE_TEST_SUITE_P(
    Signals, TSleepCaseTest,
    ::testing::Values(TSleepCase{"waking up", true, {false}, {"check"}}, TSleepCase{"going to sleep", true, {true}, {}},
                      TSleepCase{"a sleep and a wake-up", true, {true, false}, {"check"}},
                      TSleepCase{"woken twice in a row: one check", true, {false, false}, {"check"}},
                      TSleepCase{"asleep again before the check was due", true, {false, true}, {}},
                      TSleepCase{"the same signal from a connection that is not logind", false, {false}, {}}),
    [](const ::testing::TestParamInfo<TSleepCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(TSleepSignalTest, WakingUpIsToldAtOnceAndTheCheckFollowsAfterTheDelay)
{
    FWatcher.SetOnAwake([this] { FEvents.push_back("awake"); });
    ASSERT_TRUE(TPrivateSystemBus::SendPrepareForSleep(FLogind, true));
    ASSERT_TRUE(TPrivateSystemBus::SendPrepareForSleep(FLogind, false));
    // Pumping stops at the first event, before the 200 ms are over, so the list holds "awake"
    // alone and the check is still pending. The 2 s are only an upper limit.
    ASSERT_TRUE(PumpUntil([&] { return !FEvents.empty(); }, 2s));
    EXPECT_EQ(FEvents, (std::vector<std::string>{"awake"}));
    EXPECT_TRUE(FWatcher.CheckPending());
    PumpUntil([] { return false; }, 3 * Delay);
    EXPECT_EQ(FEvents, (std::vector<std::string>{"awake", "check"}));
}

TEST_F(TSleepSignalTest, TheNetworkGoingDownDuringTheWakeUpDelayHoldsTheCheckUntilItReturns)
{
    auto source = std::make_unique<TTestReachability>();
    // The watcher takes ownership of the source, so the plain pointer is kept to steer it
    // afterwards.
    TTestReachability* network = source.get();
    FWatcher.WatchNetwork(std::move(source));
    ASSERT_TRUE(TPrivateSystemBus::SendPrepareForSleep(FLogind, false));
    ASSERT_TRUE(PumpUntil([&] { return FWatcher.CheckPending(); }, 2s));

    network->SetDown(true);
    // Checked without pumping, so SetDown must have stopped the delay before it returned.
    EXPECT_FALSE(FWatcher.CheckPending()) << "the delay stops with the network";
    // Three delays long, to show that the check is held back and not just late.
    PumpUntil([] { return false; }, 3 * Delay);
    EXPECT_EQ(FEvents, (std::vector<std::string>{"down"}));

    network->SetDown(false);
    PumpUntil([] { return false; }, 3 * Delay);
    EXPECT_EQ(FEvents, (std::vector<std::string>{"down", "up", "check"}));
}

TEST_F(TSleepSignalTest, WokenWhileTheNetworkIsDownTheCheckWaitsForItsReturn)
{
    auto source = std::make_unique<TTestReachability>();
    // Set before the source is handed over: the watcher has to read the state it finds, as no
    // change will tell it. That is where the first "down" comes from.
    source->SetDown(true);
    TTestReachability* network = source.get();
    FWatcher.WatchNetwork(std::move(source));
    ASSERT_TRUE(TPrivateSystemBus::SendPrepareForSleep(FLogind, false));
    PumpUntil([] { return false; }, 3 * Delay + 500ms);
    EXPECT_EQ(FEvents, (std::vector<std::string>{"down"}));

    network->SetDown(false);
    PumpUntil([] { return false; }, 3 * Delay);
    EXPECT_EQ(FEvents, (std::vector<std::string>{"down", "up", "check"}));
}

TEST_F(TOnlineWatcherFixture, WithoutABusNothingIsWatched)
{
    // Nothing listens at this path, so the connection is never made and WatchSleep has to answer
    // false.
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    EXPECT_FALSE(FWatcher.WatchSleep(none));
    // Without a source the network counts as up, so nothing is held back for its sake.
    FWatcher.WatchNetwork(nullptr);
    EXPECT_FALSE(FWatcher.NetworkDown());
    PumpUntil([] { return false; }, 2 * Delay);
    EXPECT_TRUE(FEvents.empty());
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

// --- the network's state, through its seam ---

struct TNetworkCase {
    const char* What;
    bool DownAtStart;
    std::vector<bool> Changes; // Down, in order, close together
    std::vector<std::string> Events;
    bool DownAtEnd;
};

void PrintTo(const TNetworkCase& c, std::ostream* os)
{
    *os << c.What;
}

class TNetworkCaseTest : public TOnlineWatcherFixture, public ::testing::WithParamInterface<TNetworkCase> {};

TEST_P(TNetworkCaseTest, SaysWhileTheNetworkIsDownAndChecksWhenItReturns)
{
    const TNetworkCase& c = GetParam();
    auto source = std::make_unique<TTestReachability>();
    // Set before the watcher sees the source. A start that is down is told as "down", a start that
    // is up is not told at all.
    source->SetDown(c.DownAtStart);
    TTestReachability* network = source.get();
    FWatcher.WatchNetwork(std::move(source));
    for (const bool down : c.Changes)
        network->SetDown(down);
    PumpUntil([] { return false; }, 3 * Delay + 500ms);
    EXPECT_EQ(FEvents, c.Events);
    EXPECT_EQ(FWatcher.NetworkDown(), c.DownAtEnd);
}

// In the flicker, each loss of the network stops the delay begun by the return before it, so only
// the last return leads to a check. With {false, true} after a start that is down, the list is
// "down", "up", "down" and the check is dropped.
INSTANTIATE_TEST_SUITE_P(
    States, TNetworkCaseTest,
    ::testing::Values(
        TNetworkCase{"up all along", false, {}, {}, false}, TNetworkCase{"down at the start", true, {}, {"down"}, true},
        TNetworkCase{"goes down", false, {true}, {"down"}, true},
        TNetworkCase{"comes back", true, {false}, {"down", "up", "check"}, false},
        TNetworkCase{
            "flickers: one check", false, {true, false, true, false}, {"down", "up", "down", "up", "check"}, false},
        TNetworkCase{"back and down again before the check", true, {false, true}, {"down", "up", "down"}, true}),
    [](const ::testing::TestParamInfo<TNetworkCase>& info) { return "Case" + std::to_string(info.index); });

} // namespace
