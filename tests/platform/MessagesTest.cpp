/*
 * Exercises a Win32-style layer of hidden windows, posted messages and timers. The fixture owns
 * one window whose procedure appends each message to a shared list and then runs an optional
 * handler set by the test. Tests post messages or set timers, pump events for a bounded time and
 * then inspect that list. Messages arrive while events are pumped, so an expected arrival needs a
 * pump before its check, and an expected absence needs one long enough for a stray message to show
 * up.
 */
#include "Messages.h"

#include "TApplication.h"

#include "EventPump.h"
#include "ReporterRecorder.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using eventpump::PumpFor;
using eventpump::PumpUntil;

// A hidden window that records every message it receives.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Window = AllocateHWnd([this](TMessage& message) {
            // Recorded before the handler runs, so a message whose handler throws still counts as
            // received; the error test waits for two entries although the first one throws.
            Received.push_back(message);
            if (OnMessage)
                OnMessage(message);
        });
        ASSERT_NE(Window, 0u);
    }
    void TearDown() override
    {
        // Runs even when the test has already freed the window, as NoTickAfterDeallocation does,
        // and so relies on a second deallocation being harmless.
        DeallocateHWnd(Window);
        // An empty function removes the failure hook. The hook in TimersCanBeRefused refers to a
        // local of that test, so it must not outlive it.
        SetTimerFailureForTests({});
    }

    int Ticks(UINT_PTR identifier) const
    {
        // Each comparison adds 0 or 1. The message type is checked as well, because a posted
        // message may carry the same number in WParam as a timer identifier.
        int count = 0;
        for (const TMessage& message : Received)
            count += message.Msg == WM_TIMER && message.WParam == identifier;
        return count;
    }

    HWND Window = 0;
    std::vector<TMessage> Received;
    // Empty unless a test sets it. The window procedure looks it up again for each message, so it
    // can be assigned after SetUp has created the window.
    std::function<void(TMessage&)> OnMessage;
};

TEST_F(MessagesTest, PostedMessagesArriveInOrderOnlyWhenDispatched)
{
    // The LParam values are chosen to expose damage: the first has 10060 in its upper 16 bits and
    // 0x10 in the lower, and -1 loses its sign if it is narrowed wrongly. The Msg of the first
    // entry comes back in the third with another WParam, so a swap of the two would show.
    const struct {
        UINT Msg;
        WPARAM WParam;
        LPARAM LParam;
    } posted[] = {{WM_USER + 1, 5, (10060 << 16) | 0x10}, {WM_USER + 2, 0, -1}, {WM_USER + 1, 7, 0}};
    for (const auto& p : posted)
        EXPECT_TRUE(PostMessage(Window, p.Msg, p.WParam, p.LParam));
    EXPECT_TRUE(Received.empty()) << "posting must not call the window procedure";
    ASSERT_TRUE(PumpUntil([&] { return Received.size() >= 3; }, 2000));
    // Gives a duplicate time to arrive before the exact count is checked.
    PumpFor(20);
    ASSERT_EQ(Received.size(), 3u);
    for (std::size_t i = 0; i < Received.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Received[i].Msg, posted[i].Msg);
        EXPECT_EQ(Received[i].WParam, posted[i].WParam);
        EXPECT_EQ(Received[i].LParam, posted[i].LParam);
    }
}

TEST_F(MessagesTest, AHandlerThatPostsAgainDoesNotKeepAWaitFromReturning)
{
    // Each message posts the next, as a socket's handler may: a wait that handed out everything, the new ones
    // included, would never return.
    OnMessage = [this](TMessage& message) {
        // Ends the chain: 1 posts 2, 2 posts 3, and 3 posts nothing.
        if (message.WParam < 3)
            PostMessage(Window, WM_USER + 1, message.WParam + 1, 0);
    };
    // The first post is made from inside event dispatch, so the chain starts while a wait is
    // already running.
    QTimer::singleShot(0, [this] { PostMessage(Window, WM_USER + 1, 1, 0); });
    // One pass may return before the message has been handed out, so the loop goes on until
    // something is received, with 50 passes as the limit.
    for (int pass = 0; pass < 50 && Received.empty(); ++pass)
        TApplication::WaitMessages();
    ASSERT_EQ(Received.size(), 1u) << "what a handler posts waits for the next pass";
    EXPECT_EQ(Received[0].WParam, 1u);
    ASSERT_TRUE(PumpUntil([&] { return Received.size() >= 3; }, 2000));
    EXPECT_EQ(Received[2].WParam, 3u);
}

TEST_F(MessagesTest, WindowsAreDistinctAndGoneAfterDeallocation)
{
    std::vector<TMessage> other;
    const HWND second = AllocateHWnd([&](TMessage& message) { other.push_back(message); });
    EXPECT_NE(second, Window);
    EXPECT_TRUE(IsWindow(second));
    // Nothing is pumped before the window is freed, so this message is still queued at that
    // moment.
    EXPECT_TRUE(PostMessage(second, WM_USER, 1, 2));
    DeallocateHWnd(second);
    EXPECT_FALSE(IsWindow(second));
    EXPECT_FALSE(PostMessage(second, WM_USER, 3, 4));
    EXPECT_FALSE(PostMessage(0, WM_USER, 3, 4));
    PumpFor(50);
    EXPECT_TRUE(other.empty()) << "a message queued before deallocation must be dropped";
    DeallocateHWnd(second); // twice is harmless
}

TEST_F(MessagesTest, DefaultWindowProcedureAnswersZero)
{
    EXPECT_EQ(DefWindowProcA(Window, WM_USER + 9, 1, 2), 0);
}

TEST_F(MessagesTest, ErrorInWindowProcedureIsReportedAndTheNextMessageStillArrives)
{
    // Has to live through the pumping below: it takes over the reporter when constructed and puts
    // the previous one back when destroyed.
    ReporterRecorder reports;
    OnMessage = [](TMessage& message) {
        if (message.WParam == 1)
            throw std::runtime_error("handler failed");
    };
    PostMessage(Window, WM_USER, 1, 0);
    PostMessage(Window, WM_USER, 2, 0);
    ASSERT_TRUE(PumpUntil([&] { return Received.size() >= 2; }, 2000));
    ASSERT_EQ(reports.Reports.size(), 1u);
    EXPECT_EQ(reports.Reports[0].Message, "handler failed");
    EXPECT_EQ(reports.Reports[0].Title, TApplication::Title());
}

TEST_F(MessagesTest, DeallocatingFromInsideItsOwnProcedureIsSafe)
{
    // On its first tick the procedure queues a message to itself, frees its window and then goes on using what it
    // captured. Neither the queued message nor a later tick may arrive.
    auto calls = std::make_shared<std::vector<UINT>>();
    // Captured by reference because the handle is known only once AllocateHWnd has returned; the
    // procedure reads it later, during pumping.
    HWND self = 0;
    self = AllocateHWnd([calls, &self](TMessage& message) {
        calls->push_back(message.Msg);
        if (message.Msg == WM_TIMER) {
            PostMessage(self, WM_USER, 0, 0);
            DeallocateHWnd(self);
            // Uses the captures after the window is gone and records 0 for a dead handle. The full
            // list is therefore WM_TIMER, 0; the queued WM_USER or another tick would lengthen it.
            calls->push_back(IsWindow(self) ? 1 : 0);
        }
    });
    ASSERT_NE(SetTimer(self, 1, 10), 0u);
    ASSERT_TRUE(PumpUntil([&] { return !calls->empty(); }, 2000));
    PumpFor(100);
    EXPECT_FALSE(IsWindow(self));
    EXPECT_EQ(*calls, (std::vector<UINT>{WM_TIMER, 0}));
}

TEST_F(MessagesTest, TimerTicksCarryTheirIdentifier)
{
    EXPECT_EQ(SetTimer(Window, 1, 20), 1u);
    EXPECT_EQ(SetTimer(Window, 7, 20), 7u);
    ASSERT_TRUE(PumpUntil([&] { return Ticks(1) >= 2 && Ticks(7) >= 2; }, 3000));
    for (const TMessage& message : Received) {
        EXPECT_EQ(message.Msg, WM_TIMER);
        EXPECT_TRUE(message.WParam == 1 || message.WParam == 7) << message.WParam;
    }
}

TEST_F(MessagesTest, SetTimerAgainReplacesTheTimer)
{
    // One timer per identifier: re-setting it with a long period leaves no trace of the short one.
    ASSERT_EQ(SetTimer(Window, 1, 20), 1u);
    // Nothing is pumped between the two calls, so the first timer has no chance to tick. The 300
    // ms below would cover fifteen of its 20 ms periods, but end long before the new 5000 ms one.
    ASSERT_EQ(SetTimer(Window, 1, 5000), 1u);
    PumpFor(300);
    EXPECT_EQ(Ticks(1), 0);
}

TEST_F(MessagesTest, KillTimerStopsTicks)
{
    ASSERT_EQ(SetTimer(Window, 1, 20), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Ticks(1) >= 1; }, 2000));
    EXPECT_TRUE(KillTimer(Window, 1));
    EXPECT_FALSE(KillTimer(Window, 1)) << "no such timer any more";
    EXPECT_FALSE(KillTimer(Window, 2));
    // Counted after the timer is killed, so any later increase is a tick that should not have
    // come.
    const int ticks = Ticks(1);
    PumpFor(200);
    EXPECT_EQ(Ticks(1), ticks);
}

TEST_F(MessagesTest, NoTickAfterDeallocation)
{
    ASSERT_EQ(SetTimer(Window, 1, 20), 1u);
    DeallocateHWnd(Window);
    EXPECT_EQ(SetTimer(Window, 1, 20), 0u) << "no timer for a window that is gone";
    EXPECT_FALSE(KillTimer(Window, 1));
    PumpFor(200);
    EXPECT_EQ(Ticks(1), 0);
}

TEST_F(MessagesTest, BlockedThreadGetsOneTickNotOnePerPeriod)
{
    // A one-second timer while the thread blocks for 3.3 s, then dispatches for 0.3 s: one tick, not three. The
    // block happens either between two dispatches or, as in a check that looks up a host name, inside another
    // window's procedure that then waits for messages itself.
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "inside another window's procedure" : "between dispatches");
        // Both passes share the fixture's list; the tick of the first would otherwise be counted
        // in the second.
        Received.clear();
        ASSERT_EQ(SetTimer(Window, 1, 1000), 1u);
        // Stays -1 if the block never ran, which then fails the comparison with 0.
        int ticksBeforeDispatch = -1;
        const auto blockThenDispatch = [&] {
            // The sleep spans three 1000 ms periods. The 300 ms of pumping that follow are too
            // short for another full period, so a second tick would mean that missed periods had
            // been saved up.
            std::this_thread::sleep_for(std::chrono::milliseconds(3300));
            ticksBeforeDispatch = Ticks(1);
            PumpFor(300);
        };
        if (nested) {
            bool done = false;
            // The pump inside this procedure must deliver the fixture window's tick while the
            // outer message is still being handled. The 6000 ms limit below leaves room for the
            // 3300 ms sleep and the 300 ms pump.
            const HWND outer = AllocateHWnd([&](TMessage&) {
                blockThenDispatch();
                done = true;
            });
            PostMessage(outer, WM_USER, 0, 0);
            EXPECT_TRUE(PumpUntil([&] { return done; }, 6000));
            DeallocateHWnd(outer);
        } else {
            blockThenDispatch();
        }
        KillTimer(Window, 1);
        EXPECT_EQ(ticksBeforeDispatch, 0) << "ticks arrive only while events are dispatched";
        EXPECT_EQ(Ticks(1), 1);
    }
}

TEST_F(MessagesTest, TimersCanBeRefused)
{
    int asked = 0;
    // Returning true refuses the timer. The first request makes the counter 1 and is refused with
    // 0; the second makes it 2 and goes through.
    SetTimerFailureForTests([&] { return ++asked == 1; });
    EXPECT_EQ(SetTimer(Window, 1, 20), 0u);
    PumpFor(100);
    EXPECT_EQ(Ticks(1), 0);
    EXPECT_EQ(SetTimer(Window, 1, 20), 1u) << "the next request succeeds";
    EXPECT_TRUE(PumpUntil([&] { return Ticks(1) >= 1; }, 2000));
}

} // namespace
