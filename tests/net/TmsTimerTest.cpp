/*
 * Checks the one-second timer that calls a handler from the message loop. A new timer is enabled
 * but does not tick until it has a handler, so most tests start it with SetOnTimer and then pump
 * events. The fixture's clock starts before each test, and Recorder notes the time of each tick,
 * which shows whether a call has started the period again. The other tests cover clearing the
 * handler, destruction, a handler that throws and a system that refuses the timer.
 */
#include "TmsTimer.h"

#include "EventPump.h"
#include "Exceptions.h"
#include "TApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class TmsTimerTest : public ::testing::Test {
protected:
    void SetUp() override { clock.start(); }
    // The failure switch holds for the whole process, and one test below ends with it still on.
    void TearDown() override { SetTimerFailureForTests(nullptr); }

    TmsTimerEvent Recorder()
    {
        // The handler writes into the fixture. That works because the timers are local to the test
        // bodies and are gone before the fixture is.
        return [this](TmsTimer*) { ticks.push_back(SecondsSince(clock)); };
    }

    QElapsedTimer clock;
    std::vector<double> ticks;
};

TEST_F(TmsTimerTest, TicksOncePerSecondWhileMessagesAreDispatched)
{
    TmsTimer timer;
    timer.SetOnTimer(Recorder());
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() == 2; }, 3s));
    EXPECT_NEAR(ticks[0], 1.0, 0.2);
    // Measured from the first tick, so that a delay at the start does not count twice.
    EXPECT_NEAR(ticks[1] - ticks[0], 1.0, 0.2);
}

TEST_F(TmsTimerTest, SenderIsTheTimer)
{
    TmsTimer timer;
    TmsTimer* sender = nullptr;
    timer.SetOnTimer([&](TmsTimer* s) { sender = s; });
    ASSERT_TRUE(PumpUntil([&] { return sender != nullptr; }, 2s));
    EXPECT_EQ(sender, &timer);
}

TEST_F(TmsTimerTest, EnablingARunningTimerAgainDoesNotRearmIt)
{
    TmsTimer timer;
    timer.SetOnTimer(Recorder());
    PumpFor(600ms);
    // Had this started the period again, the first tick would come at 1.6 s instead of 1.0 s.
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return !ticks.empty(); }, 2s));
    EXPECT_NEAR(ticks[0], 1.0, 0.2);
}

TEST_F(TmsTimerTest, DisablingAndEnablingRearmsForAFullPeriod)
{
    TmsTimer timer;
    timer.SetOnTimer(Recorder());
    PumpFor(600ms);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return !ticks.empty(); }, 2s));
    // The 0.6 s before the switch are lost: 0.6 + 1.0 = 1.6 s.
    EXPECT_NEAR(ticks[0], 1.6, 0.2);
}

TEST_F(TmsTimerTest, ClearingTheHandlerStopsTheTicks)
{
    TmsTimer timer;
    timer.SetOnTimer(Recorder());
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() == 1; }, 2s));
    timer.SetOnTimer(nullptr);
    // Longer than one period, so a tick that still came would be seen.
    PumpFor(1300ms);
    EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(TmsTimerTest, DestroyingStopsTicksAndRemovesTheWindow)
{
    auto timer = std::make_unique<TmsTimer>();
    // The window belongs to the timer from its creation, before there is a handler. The handle is
    // kept because the timer is gone when it is checked.
    const HWND window = timer->WindowHandle();
    timer->SetOnTimer(Recorder());
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() == 1; }, 2s));
    timer.reset();
    EXPECT_FALSE(IsWindow(window));
    PumpFor(1300ms);
    EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(TmsTimerTest, AnErrorInTheHandlerIsReportedAndTickingGoesOn)
{
    std::vector<std::string> reports;
    const auto previous =
        TApplication::SetReporter([&](const std::string&, const std::string& message) { reports.push_back(message); });
    TmsTimer timer;
    timer.SetOnTimer([](TmsTimer*) { throw Exception("tick failed"); });
    // Two reports are needed: the second shows that the first exception did not end the ticking.
    const bool twice = PumpUntil([&] { return reports.size() == 2; }, 3s);
    // Put back before the fatal check below. A failure there leaves the test at once, and the
    // reporter would go on referring to the local list.
    TApplication::SetReporter(previous);
    ASSERT_TRUE(twice);
    EXPECT_EQ(reports[0], "tick failed");
}

TEST_F(TmsTimerTest, RefusedTimerRaisesNotEnoughTimers)
{
    TmsTimer timer;
    SetTimerFailureForTests([] { return true; });
    try {
        timer.SetOnTimer(Recorder());
        FAIL() << "no error";
    } catch (const EOutOfResources& error) {
        EXPECT_STREQ(error.what(), "Not enough timers");
    }
    // The refusal leaves the timer enabled although nothing ticks, so Enabled does not tell
    // whether a system timer is running.
    EXPECT_TRUE(timer.Enabled());
}

TEST_F(TmsTimerTest, EnablingAgainAfterARefusalTriesAgain)
{
    TmsTimer timer;
    SetTimerFailureForTests([] { return true; });
    EXPECT_THROW(timer.SetOnTimer(Recorder()), EOutOfResources);
    SetTimerFailureForTests(nullptr);
    // Already enabled, yet this sets the timer again because none is running. The handler from the
    // failed call was kept, so its ticks arrive without another SetOnTimer.
    timer.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return !ticks.empty(); }, 2s));
}

} // namespace
