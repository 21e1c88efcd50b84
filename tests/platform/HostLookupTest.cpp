// Lookups whose answer comes as an event (LookUpHostLater): on the receiver's thread, never to a receiver that is
// gone, and shared with a lookup of the same name that is still running.

#include "HostLookup.h"
#include "EventPump.h"
#include "GatedResolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using eventpump::PumpFor;
using eventpump::PumpUntil;

// What one done call was told, and on which thread.
struct TAnswer {
    // Atomic because a test may poll it while the receiver's thread runs the taker.
    std::atomic<int> Calls{0};
    // Stays -1 until a call comes, so that a missing answer cannot pass for the 0 of success.
    int Error = -1;
    std::vector<std::uint32_t> Addresses;
    std::thread::id Thread;

    // The callable holds a bare pointer to this object, so the TAnswer must stay in place for as
    // long as an answer may still come.
    THostAnswer Taker()
    {
        return [this](int error, std::vector<std::uint32_t> addresses) {
            Error = error;
            Addresses = std::move(addresses);
            Thread = std::this_thread::get_id();
            // Raised last: a thread that sees the new count also sees the fields written before
            // it.
            ++Calls;
        };
    }
};

const std::vector<std::uint32_t> GatedAddresses{::inet_addr("10.1.2.3")};

// Sleeps instead of pumping events, so that an answer posted to the calling thread stays queued.
// The tests rely on this when they check that nothing has been delivered yet.
bool WaitForNoLookup(int limitMilliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (HostLookupsRunning() > 0 && clock.elapsed() < limitMilliseconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked once more, so that a lookup that ended during the last sleep still counts as ended.
    return HostLookupsRunning() == 0;
}

class HostLookupLaterTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test that failed early may leave its resolver waiting at the gate for up to ten
        // seconds, longer than the five allowed below.
        FGate->Open();
        EXPECT_TRUE(WaitForNoLookup(5000));
        // Answers still queued for receivers of the test go before the next test.
        PumpFor(20);
    }

    // Shared with the resolver's closure, so the gate outlives the fixture if a lookup thread
    // still waits on it.
    std::shared_ptr<TGate> FGate = std::make_shared<TGate>();
};

TEST_F(HostLookupLaterTest, TheAnswerComesAsAnEventOnTheReceiversThread)
{
    QObject receiver;
    TAnswer answer;
    LookUpHostLater("slow.example.test", GatedLookup(FGate), &receiver, answer.Taker());
    // The closed gate holds the lookup, so the count cannot have dropped to 0 yet.
    ASSERT_EQ(HostLookupsRunning(), 1);
    FGate->Open();
    ASSERT_TRUE(WaitForNoLookup(5000));
    // No event loop has run on this thread since the lookup began.
    EXPECT_EQ(answer.Calls, 0) << "the answer waits for the event loop";
    ASSERT_TRUE(PumpUntil([&] { return answer.Calls > 0; }, 5000));
    EXPECT_EQ(answer.Error, 0);
    EXPECT_EQ(answer.Addresses, GatedAddresses);
    EXPECT_EQ(answer.Thread, std::this_thread::get_id());
    EXPECT_NE(FGate->Thread, std::this_thread::get_id()) << "the resolver ran on a thread of its own";
    // Gives a second delivery time to show itself.
    PumpFor(20);
    EXPECT_EQ(answer.Calls, 1);
}

TEST_F(HostLookupLaterTest, AnAnswerAtHandIsStillAnEvent)
{
    // A failure that needs no wait, and a resolver that throws, come the same way.
    struct TCase {
        const char* What;
        THostResolver Resolver;
        int Error;
    };
    // An exception that escaped a std::thread would end the program; the second case expects it
    // turned into an error code.
    const TCase cases[] = {
        {"not found", [](const std::string&, std::vector<std::uint32_t>&) { return WSAHOST_NOT_FOUND; },
         WSAHOST_NOT_FOUND},
        {"throws", [](const std::string&, std::vector<std::uint32_t>&) -> int { throw std::bad_alloc(); },
         WSANO_RECOVERY},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QObject receiver;
        TAnswer answer;
        // The name differs per case, so neither case can join the other's lookup.
        LookUpHostLater(std::string("at-hand-") + c.What + ".example.test", c.Resolver, &receiver, answer.Taker());
        ASSERT_TRUE(WaitForNoLookup(5000));
        EXPECT_EQ(answer.Calls, 0);
        ASSERT_TRUE(PumpUntil([&] { return answer.Calls > 0; }, 5000));
        EXPECT_EQ(answer.Error, c.Error);
        EXPECT_TRUE(answer.Addresses.empty());
    }
}

TEST_F(HostLookupLaterTest, AReceiverOnAnotherThreadIsAnsweredThere)
{
    QThread thread;
    thread.start();
    // It has no parent, since Qt does not move an object with a parent to another thread.
    auto* receiver = new QObject;
    receiver->moveToThread(&thread);
    TAnswer answer;
    LookUpHostLater("far.example.test", GatedLookup(FGate), receiver, answer.Taker());
    FGate->Open();
    QElapsedTimer clock;
    clock.start();
    // This thread runs no events here, so the answer can arrive only through the other thread's
    // loop.
    while (answer.Calls == 0 && clock.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(answer.Calls, 1);
    EXPECT_EQ(answer.Addresses, GatedAddresses);
    EXPECT_NE(answer.Thread, std::this_thread::get_id());
    EXPECT_NE(answer.Thread, FGate->Thread);
    // Deleted on its own thread as that thread ends.
    receiver->deleteLater();
    thread.quit();
    // The thread must have ended before its QThread goes out of scope, as Qt aborts when a running
    // one is destroyed.
    EXPECT_TRUE(thread.wait(5000));
}

// When the receiver goes: while the resolver still runs, or with the answer already queued for it.
struct TGoneCase {
    const char* What;
    bool AnswerQueued;
};

class HostLookupGoneReceiverTest : public HostLookupLaterTest, public ::testing::WithParamInterface<TGoneCase> {};

TEST_P(HostLookupGoneReceiverTest, GetsNothingAndLetsGoOfDone)
{
    auto receiver = std::make_unique<QObject>();
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> held = token;
    std::atomic<int> calls{0};
    // The token moves into done, which then holds the one strong reference; held expires exactly
    // when the last copy of done is destroyed.
    LookUpHostLater("gone.example.test", GatedLookup(FGate), receiver.get(),
                    [&calls, token = std::move(token)](int, std::vector<std::uint32_t>) { ++calls; });
    if (GetParam().AnswerQueued) {
        FGate->Open();
        ASSERT_TRUE(WaitForNoLookup(5000));
    }
    receiver.reset();
    EXPECT_TRUE(held.expired()) << "done went with its receiver";
    // Opens the gate for the case that was still resolving; in the other case it is open already
    // and this changes nothing.
    FGate->Open();
    ASSERT_TRUE(WaitForNoLookup(5000)) << "the lookup ended on its own thread";
    PumpFor(50);
    EXPECT_EQ(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Receiver, HostLookupGoneReceiverTest,
                         ::testing::Values(TGoneCase{"while resolving", false}, TGoneCase{"answer queued", true}),
                         [](const ::testing::TestParamInfo<TGoneCase>& info) {
                             // Google Test takes only letters, digits and underscores in these
                             // names, so What with its blanks will not do.
                             return info.param.AnswerQueued ? "WithTheAnswerQueued" : "WhileResolving";
                         });

TEST_F(HostLookupLaterTest, DoneMayDestroyItsReceiver)
{
    auto* receiver = new QObject;
    bool destroyed = false;
    QObject::connect(receiver, &QObject::destroyed, [&] { destroyed = true; });
    // The receiver goes in the middle of its own delivery, so the delivering code must not touch
    // it after done returns.
    LookUpHostLater("self.example.test", GatedLookup(FGate), receiver,
                    [receiver](int, std::vector<std::uint32_t>) { delete receiver; });
    FGate->Open();
    EXPECT_TRUE(PumpUntil([&] { return destroyed; }, 5000));
}

TEST_F(HostLookupLaterTest, ALookupOfTheSameNameJoinsTheRunningOne)
{
    // Something to wake the waiting lookup's sleep besides the answer.
    QTimer ticks;
    // Without the ticks, WaitForMoreEvents would block while the gate is closed, and the third
    // pass that opens it would not come.
    ticks.start(10);
    QObject first;
    QObject second;
    TAnswer firstAnswer;
    TAnswer secondAnswer;
    LookUpHostLater("busy.example.test", GatedLookup(FGate), &first, firstAnswer.Taker());
    LookUpHostLater("busy.example.test", GatedLookup(FGate), &second, secondAnswer.Taker());
    EXPECT_EQ(HostLookupsRunning(), 1);
    // A check's waiting lookup of the name joins it too.
    std::vector<std::uint32_t> addresses;
    int passes = 0;
    const int waited = LookUpHostAside(
        "busy.example.test", GatedLookup(FGate),
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            // Opening on the third pass proves that the waiting lookup joined while the first one
            // was still held.
            if (++passes == 3)
                FGate->Open();
            return passes < 1000;
        },
        addresses);
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(addresses, GatedAddresses);
    // The passes above may have delivered these answers already; PumpUntil checks before it pumps,
    // so either order works.
    ASSERT_TRUE(PumpUntil([&] { return firstAnswer.Calls > 0 && secondAnswer.Calls > 0; }, 5000));
    EXPECT_EQ(firstAnswer.Addresses, GatedAddresses);
    EXPECT_EQ(secondAnswer.Addresses, GatedAddresses);
    EXPECT_EQ(FGate->CallsSoFar(), 1);

    // Once it has ended, the next lookup asks the resolver again.
    TAnswer later;
    LookUpHostLater("busy.example.test", GatedLookup(FGate), &first, later.Taker());
    ASSERT_TRUE(PumpUntil([&] { return later.Calls > 0; }, 5000));
    // The gate is still open, so the second resolver call returns at once.
    EXPECT_EQ(FGate->CallsSoFar(), 2);
}

} // namespace
