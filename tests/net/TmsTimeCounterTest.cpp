/*
 * Checks a time-out counter that is driven by a one-second timer and advances while messages are
 * dispatched. Start sets the timer, Stop ends it, Reset loads the full count again, and TimedOut
 * reports the expiry. The tests pump the event loop for a measured time and compare the moment of
 * expiry with the tick on which it is due. They also cover Start after an expiry, a thread that
 * blocks between ticks, destruction while running and a timer that the system refuses.
 */
#include "TmsTimeCounter.h"

#include "EventPump.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Pumps until the counter expires; returns the seconds from the clock's start, or a negative value when it did not
// expire within the limit.
double ExpiryTime(const TmsTimeCounter& counter, const QElapsedTimer& clock, std::chrono::milliseconds limit)
{
    // The -1.0 lies below each lower bound used in these tests, so a counter that does not expire
    // fails there.
    return PumpUntil([&] { return counter.TimedOut(); }, limit) ? SecondsSince(clock) : -1.0;
}

// Time-outs of 0 and -4 act like 1: they expire on the first tick, not at once and not never.
struct ExpiryCase {
    int timeOut;
    double expectedSeconds; // one tick per second
};

void PrintTo(const ExpiryCase& c, std::ostream* os)
{
    *os << "TimeOut " << c.timeOut;
}

class TimeCounterExpiry : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(TimeCounterExpiry, ExpiresOnTheExpectedTickAndNotBefore)
{
    const ExpiryCase c = GetParam();
    TmsTimeCounter counter;
    counter.SetTimeOut(c.timeOut);
    QElapsedTimer clock;
    clock.start();
    counter.Start();
    const double expiry =
        ExpiryTime(counter, clock, std::chrono::milliseconds(static_cast<int>(c.expectedSeconds * 1000) + 1500));
    EXPECT_GT(expiry, c.expectedSeconds - 0.2);
    EXPECT_LT(expiry, c.expectedSeconds + 0.5);
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, TimeCounterExpiry,
                         ::testing::Values(ExpiryCase{1, 1.0}, ExpiryCase{3, 3.0}, ExpiryCase{0, 1.0},
                                           ExpiryCase{-4, 1.0}),
                         [](const ::testing::TestParamInfo<ExpiryCase>& info) {
                             const int t = info.param.timeOut;
                             // Test names may hold letters, digits and underscores but no minus
                             // sign, so -4 becomes "Minus4Seconds".
                             return (t < 0 ? "Minus" + std::to_string(-t) : std::to_string(t)) + "Seconds";
                         });

TEST(TmsTimeCounter, DefaultTimeOutIsSixtySeconds)
{
    TmsTimeCounter counter;
    EXPECT_EQ(counter.TimeOut(), 60);
    EXPECT_FALSE(counter.TimedOut());
}

TEST(TmsTimeCounter, NewCounterSetsNoTimer)
{
    TmsTimeCounter counter;
    // With 0 the first tick would already expire the counter, so 1.5 s are enough to show that no
    // timer runs before Start.
    counter.SetTimeOut(0);
    PumpFor(1500ms);
    EXPECT_FALSE(counter.TimedOut());
}

TEST(TmsTimeCounter, StopKeepsTheCounterFromExpiring)
{
    TmsTimeCounter counter;
    counter.SetTimeOut(1);
    counter.Start();
    counter.Stop();
    PumpFor(1500ms);
    EXPECT_FALSE(counter.TimedOut());
}

TEST(TmsTimeCounter, StartAfterExpiryStaysExpiredUntilReset)
{
    TmsTimeCounter counter;
    counter.SetTimeOut(1);
    counter.Start();
    ASSERT_TRUE(PumpUntil([&] { return counter.TimedOut(); }, 2500ms));
    // Neither Stop nor a longer time-out with a new Start clears an expiry. Code that uses a
    // counter again has to call Reset, or its next wait fails at once.
    counter.Stop();
    EXPECT_TRUE(counter.TimedOut());
    counter.SetTimeOut(60);
    counter.Start();
    EXPECT_TRUE(counter.TimedOut());
    counter.Reset();
    EXPECT_FALSE(counter.TimedOut());
}

TEST(TmsTimeCounter, ResetWhileRunningReloadsWithoutRearmingTheTick)
{
    TmsTimeCounter counter;
    counter.SetTimeOut(2);
    counter.Start();
    // Ticks fall at 1, 2 and 3 s after Start. With the count back at 2 after 1.5 s, the tick at 3
    // s is the one that expires it.
    PumpFor(1500ms); // one tick so far, the next is due about 0.5 s from now
    QElapsedTimer clock;
    clock.start();
    counter.Reset();
    // Two more ticks: about 0.5 s and 1.5 s after the reset (a re-armed tick would give 2 s).
    const double expiry = ExpiryTime(counter, clock, 3s);
    EXPECT_GT(expiry, 1.2);
    EXPECT_LT(expiry, 1.8);
}

TEST(TmsTimeCounter, StartAfterStopWaitsAFullSecondForTheFirstTick)
{
    TmsTimeCounter counter;
    counter.SetTimeOut(1);
    counter.Start();
    // Had the old timer gone on, its tick would come 0.4 s after the second Start, below the lower
    // limit of 0.85.
    PumpFor(600ms);
    counter.Stop();
    QElapsedTimer clock;
    clock.start();
    counter.Start();
    const double expiry = ExpiryTime(counter, clock, 3s);
    EXPECT_GT(expiry, 0.85);
    EXPECT_LT(expiry, 1.5);
}

TEST(TmsTimeCounter, ABlockingCallInsideAWaitCountsAsOneTick)
{
    TmsTimeCounter counter;
    counter.SetTimeOut(2);
    counter.Start();
    // Nothing is dispatched for 3 s, and the missed ticks arrive as one. Of the two ticks needed
    // one is still to come, so the counter has not expired after 300 ms of pumping.
    std::this_thread::sleep_for(3s); // as a host-name lookup would block
    PumpFor(300ms);
    EXPECT_FALSE(counter.TimedOut());
    EXPECT_TRUE(PumpUntil([&] { return counter.TimedOut(); }, 1500ms));
}

TEST(TmsTimeCounter, DestroyingARunningCounterStopsItsTicks)
{
    auto counter = std::make_unique<TmsTimeCounter>();
    counter->SetTimeOut(1);
    counter->Start();
    PumpFor(300ms);
    // Taken while the counter lives, since it cannot be asked afterwards.
    const HWND window = counter->TickWindow();
    ASSERT_TRUE(IsWindow(window));
    counter.reset();
    // The window and its timer are gone: no tick can reach the freed counter (which the sanitizer build would
    // report too).
    EXPECT_FALSE(IsWindow(window));
    // Setting a timer on a window that no longer exists fails and returns 0.
    EXPECT_EQ(SetTimer(window, 1, 1000), 0U);
    PumpFor(1300ms);
}

TEST(TmsTimeCounter, RefusedTimerFailsStartAndALaterStartRecovers)
{
    TmsTimeCounter counter;
    counter.SetTimeOut(1);
    SetTimerFailureForTests([] { return true; });
    // The refusal reaches the caller of Start, because a counter without a timer would never
    // expire and the wait would have no end.
    EXPECT_THROW(counter.Start(), EOutOfResources);
    SetTimerFailureForTests(nullptr);
    // The failed Start must not leave the counter thinking that it runs, or this call would do
    // nothing.
    counter.Start();
    EXPECT_TRUE(PumpUntil([&] { return counter.TimedOut(); }, 2500ms));
}

} // namespace
