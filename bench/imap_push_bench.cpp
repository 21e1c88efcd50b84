// Delivery to notification with IDLE, against a real Dovecot on loopback: for each of 50 deliveries, the time from
// the delivery to the end of the program's part (the IDLE connection hears of it, the account's check reads what is
// new, the notification is handed out), beside a raw IDLE client on the same folder in the same run, measured from
// the delivery to the EXISTS it sees. Dovecot itself waits about half a second before it tells an idling client.
// Usage: imap_push_bench [deliveries]
#include "BenchClock.h"
#include "BenchDovecot.h"
#include "BenchImapMailbox.h"
#include "DovecotFixture.h"
#include "NewMailReading.h"
#include "RawImapClient.h"
#include "TImapIdler.h"
#include "TMailNotifier.h"
#include "TempDir.h"
#include "TmsIMAPClient.h"
#include "TmsWinsock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using testsupport::DovecotFixture;

namespace {

// Runs the event loop until the condition holds; false after `seconds`.
template <class Condition> bool RunUntil(Condition condition, double seconds)
{
    // Nothing is connected to this timer. Its timeouts exist to wake processEvents below, which
    // otherwise sleeps until some event comes; with them the condition and the deadline are looked
    // at about every 10 ms.
    QTimer guard;
    guard.start(10);
    const double end = WallSeconds() + seconds;
    while (!condition()) {
        if (WallSeconds() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int deliveries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    if (const std::optional<int> skipped = SkippedWithoutDovecot(true))
        return *skipped;
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        DovecotFixture server({.users = {{"alice", "secret", {}}}, .imap = true});
        testsupport::TempDir state("corvanta-bench-state-");
        // The notifier keeps its state in a fresh directory, so no earlier run influences what
        // counts as new. It is declared after the directory and so is destroyed before it.
        TMailNotifier notifier(nullptr, QString::fromStdString(state.path().string()));
        TmsIMAPClient client;
        ConfigureBenchImapClient(client, server.imapPort());
        const auto check = [&] {
            client.OpenMailbox();
            ReadNewMail(notifier, 1, client);
            notifier.Announce(1, QStringLiteral("bench"));
            client.CloseMailbox();
        };
        check(); // records the empty folder

        std::vector<double> ourTimes;
        int announced = 0;
        // Connected only after the first check, so that ourTimes starts with the first delivery.
        // The time is taken as the notification is handed out, inside the check and before its
        // CloseMailbox.
        QObject::connect(&notifier, &TMailNotifier::Announced, [&](int, int) {
            ourTimes.push_back(WallSeconds());
            ++announced;
        });
        TImapIdler idler;
        QObject::connect(&idler, &TImapIdler::NewMail, [&] { check(); });
        idler.Start({"127.0.0.1", static_cast<std::int16_t>(server.imapPort()), TmsTlsMode::None, "", "alice", "secret",
                     "INBOX", 10});
        // Deliveries must not begin before the connection idles, or the first time would include
        // connecting and logging in.
        if (!RunUntil([&] { return idler.Idling(); }, 10))
            throw std::runtime_error("no IDLE: " + idler.LastError());

        // The raw client runs on its own thread, so its blocking reads do not hold up the event
        // loop. The mutex guards rawTimes, which both threads use; the two flags are atomic.
        std::mutex mutex;
        std::vector<double> rawTimes;
        std::atomic<bool> rawIdling{false};
        std::atomic<bool> stop{false};
        std::thread raw([&] {
            try {
                RawImapClient idle(server.imapPort());
                idle.Command("LOGIN alice secret");
                idle.Command("EXAMINE INBOX");
                // Sent without waiting for completion, because IDLE gets its tagged reply only
                // once it is ended. The line read next is the server's go-ahead, after which the
                // client counts as idling.
                idle.Send("r9 IDLE\r\n");
                idle.Line();
                rawIdling = true;
                while (!stop) {
                    std::string line;
                    try {
                        // The limit of 200 ms brings the loop back to look at stop when the server
                        // is silent; the exception just starts the next pass.
                        line = idle.Line(std::chrono::milliseconds(200));
                    } catch (const std::exception&) {
                        continue;
                    }
                    // For "* 3 EXISTS", 10 characters long, the comparison starts at position 3
                    // and matches. The length test comes first because size() - 7 would wrap
                    // around on a shorter line.
                    if (line.size() > 7 && line.compare(line.size() - 7, 7, " EXISTS") == 0) {
                        std::lock_guard lock(mutex);
                        rawTimes.push_back(WallSeconds());
                    }
                }
            } catch (const std::exception& error) {
                std::fprintf(stderr, "raw IDLE client: %s\n", error.what());
            }
        });
        RunUntil([&] { return rawIdling.load(); }, 10);

        std::vector<double> delivered;
        const auto rawCount = [&] {
            std::lock_guard lock(mutex);
            return rawTimes.size();
        };
        for (int i = 0; i < deliveries; ++i) {
            // Taken before deliver is called, so the time of the delivery itself is part of both
            // clients' figures.
            delivered.push_back(WallSeconds());
            server.deliver("alice", "From: bench@example.org\nSubject: delivery " + std::to_string(i) + "\n\nx\n");
            // Both clients must have reported delivery i before the next one is made. For i = 0
            // that means at least one entry in each vector, which lets the same index be used in
            // all three later.
            if (!RunUntil([&] { return announced > i && rawCount() > static_cast<std::size_t>(i); }, 10))
                throw std::runtime_error("delivery " + std::to_string(i) + " was not told");
            // The condition never holds, so this is a pause of 50 ms during which events are still
            // handled.
            RunUntil([] { return false; }, 0.05);
        }
        stop = true;
        // After the join no other thread touches rawTimes, so it is read below without the lock.
        raw.join();
        idler.Stop();

        std::vector<double> ours;
        std::vector<double> theirs;
        for (int i = 0; i < deliveries; ++i) {
            ours.push_back(ourTimes[static_cast<std::size_t>(i)] - delivered[static_cast<std::size_t>(i)]);
            theirs.push_back(rawTimes[static_cast<std::size_t>(i)] - delivered[static_cast<std::size_t>(i)]);
        }
        std::printf("Delivery to notification with IDLE, Dovecot on 127.0.0.1 (%d deliveries)\n", deliveries);
        PrintRow("Corvanta: IDLE, check, notice", ours);
        PrintRow("raw IDLE client: EXISTS", theirs);
        const double maximum = *std::max_element(ours.begin(), ours.end());
        // Subtracting the medians takes out the wait in Dovecot that both clients share: 0.56 s
        // against 0.52 s prints 0.040.
        std::printf("  median above the raw client: %.3f s (target <= 0.1)   maximum: %.3f s (target <= 1)\n",
                    Summarise(ours).median - Summarise(theirs).median, maximum);
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "imap_push_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
