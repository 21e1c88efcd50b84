/*
 * Checks when a TTimer ticks and when it does not, using real time and a pumped event loop. Ticks
 * arrive only while PumpFor or PumpUntil runs, so a test sets the timer up, pumps, and then reads
 * what the handler left in local variables. Waits for something to happen have generous limits and
 * end early; waits that prove silence run their full time.
 */
#include "TTimer.h"

#include "EventPump.h"
#include "ReporterRecorder.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using eventpump::PumpFor;
using eventpump::PumpUntil;

TEST(TTimerTest, NewTimerIsEnabledWithOneSecondAndWaitsForAHandler)
{
    TTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.OnTimer());
    EXPECT_FALSE(timer.IsRunning());
}

// All three conditions are needed, and an interval of 0 counts as stopped, not as a tick on each
// pass. The rows drop one condition at a time, and the last drops all three.
TEST(TTimerTest, RunsOnlyWhenEnabledWithIntervalAndHandler)
{
    const struct {
        bool Enabled;
        unsigned Interval;
        bool Handler;
        bool Runs;
    } cases[] = {
        {true, 20, true, true},   {false, 20, true, false}, {true, 0, true, false},
        {true, 20, false, false}, {false, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "enabled " << c.Enabled << ", interval " << c.Interval << ", handler " << c.Handler);
        // Declared before the timer so that it outlives the timer whose handler refers to it.
        int ticks = 0;
        TTimer timer;
        timer.SetEnabled(c.Enabled);
        timer.SetInterval(c.Interval);
        if (c.Handler)
            timer.SetOnTimer([&](QObject*) { ++ticks; });
        EXPECT_EQ(timer.IsRunning(), c.Runs);
        // Long enough for several ticks of 20 ms, so a running timer can't be mistaken for a
        // stopped one.
        PumpFor(150);
        EXPECT_EQ(ticks > 0, c.Runs) << ticks << " ticks";
    }
}

TEST(TTimerTest, HandlerGetsTheTimerAsSender)
{
    TTimer timer;
    QObject* sender = nullptr;
    timer.SetInterval(10);
    timer.SetOnTimer([&](QObject* from) { sender = from; });
    ASSERT_TRUE(PumpUntil([&] { return sender != nullptr; }, 2000));
    EXPECT_EQ(sender, &timer);
}

TEST(TTimerTest, DisablingStopsTicks)
{
    int ticks = 0;
    TTimer timer;
    timer.SetInterval(10);
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }, 2000));
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.IsRunning());
    // The count is taken after the stop, since more than one tick may have passed before it.
    const int before = ticks;
    PumpFor(150);
    EXPECT_EQ(ticks, before);
}

// A timer of 600 ms is touched 400 ms after it started; when does its first tick come?
struct RestartCase {
    const char* Name;
    std::function<void(TTimer&)> Touch;
    // The window shows which countdown was in force. Left alone, the tick is due at 600 ms; with a
    // new interval of 500 it is due at 400 + 500 = 900; off and on again gives 400 + 600 = 1000.
    // The upper bounds leave room for a busy machine.
    qint64 Earliest; // milliseconds after the start
    qint64 Latest;
};

TEST(TTimerTest, SameValueKeepsTheCountdownNewValueRestartsIt)
{
    const RestartCase cases[] = {
        {"Enabled set to true again", [](TTimer& t) { t.SetEnabled(true); }, 540, 850},
        {"Interval set to the same value", [](TTimer& t) { t.SetInterval(600); }, 540, 850},
        {"a new Interval restarts", [](TTimer& t) { t.SetInterval(500); }, 850, 1400},
        {"off and on again restarts",
         [](TTimer& t) {
             t.SetEnabled(false);
             t.SetEnabled(true);
         },
         940, 1500},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTimer timer;
        timer.SetInterval(600);
        QElapsedTimer clock;
        // Stays -1 until the first tick, and later ticks don't overwrite it.
        qint64 firstTick = -1;
        timer.SetOnTimer([&](QObject*) {
            if (firstTick < 0)
                firstTick = clock.elapsed();
        });
        clock.start();
        PumpFor(400);
        // If the timer had ticked already, touching it would prove nothing about the countdown.
        ASSERT_LT(firstTick, 0) << "ticked early";
        c.Touch(timer);
        ASSERT_TRUE(PumpUntil([&] { return firstTick >= 0; }, 3000));
        EXPECT_GE(firstTick, c.Earliest);
        EXPECT_LE(firstTick, c.Latest);
    }
}

TEST(TTimerTest, HandlerErrorIsReportedAndTheTimerGoesOn)
{
    // Stands before the timer so that it is in place for the first error and still there when the
    // timer goes.
    ReporterRecorder reports;
    int ticks = 0;
    TTimer timer;
    timer.SetInterval(10);
    timer.SetOnTimer([&](QObject*) {
        ++ticks;
        throw std::runtime_error("tick " + std::to_string(ticks) + " failed");
    });
    // Reaching three ticks already shows that a throwing handler does not stop the timer.
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }, 3000));
    EXPECT_TRUE(timer.Enabled());
    EXPECT_TRUE(timer.IsRunning());
    timer.SetEnabled(false);
    // Compared with the tick count and not with 3, because the loop may deliver further ticks
    // before the wait ends.
    ASSERT_EQ(reports.Reports.size(), static_cast<std::size_t>(ticks));
    EXPECT_EQ(reports.Reports[0].Message, "tick 1 failed");
    EXPECT_EQ(reports.Reports[2].Message, "tick 3 failed");
    EXPECT_EQ(reports.Reports[0].Title, TApplication::Title());
}

TEST(TTimerTest, HandlerMayClearItsOwnOnTimer)
{
    // The handler goes on using what it captured after it has replaced itself.
    std::vector<std::string> seen;
    TTimer timer;
    timer.SetInterval(10);
    const std::string label(100, 'x'); // long enough to live on the heap
    // The label is captured by value and so lives inside the handler. Clearing OnTimer must not
    // destroy the handler that is running, or the push_back below would read freed memory.
    timer.SetOnTimer([&seen, &timer, label](QObject*) {
        timer.SetOnTimer(nullptr);
        seen.push_back(label);
    });
    ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); }, 2000));
    // Leaves time for ten more ticks, which would add further labels if the handler were still
    // set.
    PumpFor(100);
    EXPECT_EQ(seen, std::vector<std::string>{label});
    EXPECT_FALSE(timer.IsRunning());
}

TEST(TTimerTest, OwnerFreesTheTimer)
{
    int ticks = 0;
    auto owner = std::make_unique<QObject>();
    auto* timer = new TTimer(owner.get());
    timer->setObjectName("t01");
    timer->SetInterval(10);
    timer->SetOnTimer([&](QObject*) { ++ticks; });
    EXPECT_EQ(owner->findChild<TTimer*>("t01", Qt::FindDirectChildrenOnly), timer);
    // Deletes the timer as a child of its owner, so the pointer must not be used from here on. The
    // counter is a local of the test and can still be read.
    owner.reset();
    const int before = ticks;
    PumpFor(100);
    EXPECT_EQ(ticks, before);
}

} // namespace
