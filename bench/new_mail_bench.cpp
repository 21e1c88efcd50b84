// What a check that finds what is new costs (STAT, then UIDL and TOP n 0 for the five new messages, which the
// program's check then compares with what it has seen and decodes) against a real Dovecot on loopback, for a mailbox
// of 1000 messages and one of 100,000, each with 5 new: processor time and wall time of the program's check against
// a minimal blocking-socket client doing the same exchange and comparing the listing with a hash set of the ids it
// has seen, in the same run, alternating; and each as a ratio to a bare STAT check of the same mailbox. To show where
// a missed target stands, also the same exchange through the program's client with nothing hashed, compared or
// decoded, and what the check's new-mail work adds to that.
// Usage: new_mail_bench [rounds for 1000 messages] [rounds for 100,000]
#include "BenchDovecot.h"
#include "BenchMailbox.h"
#include "CheckCost.h"
#include "DovecotFixture.h"
#include "NewMailReading.h"
#include "RawPop3Client.h"
#include "TMailHeader.h"
#include "TMailNotifier.h"
#include "TNewMail.h"
#include "TSeenStore.h"
#include "TempDir.h"
#include "TmsPOPClient.h"
#include "TmsWinsock.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

using testsupport::DovecotFixture;

namespace {

constexpr std::size_t NewMessages = 5;

void OursNewMailCheck(TmsPOPClient& client, TMailNotifier& notifier)
{
    client.OpenMailbox();
    ReadNewMail(notifier, 1, client);
    client.CloseMailbox();
    if (notifier.Headers(1).size() != NewMessages)
        throw std::runtime_error("new mail check: " + std::to_string(notifier.Headers(1).size()) + " headers");
}

// The same exchange by the program's client with nothing done with what it reads: the listing parsed, the headers
// read, nothing hashed, compared or decoded. What the whole check costs beyond this is the new-mail work.
void OursExchangeAlone(TmsPOPClient& client, std::size_t messages)
{
    client.OpenMailbox();
    std::size_t listed = 0;
    client.ReadUniqueIds([&listed](std::int64_t, std::string_view) { ++listed; });
    std::string header;
    for (std::size_t n = 0; n < NewMessages; ++n)
        if (!client.ReadMessageHeader(static_cast<std::int64_t>(messages - n), header) || header.empty())
            throw std::runtime_error("client: no header of message " + std::to_string(messages - n));
    client.CloseMailbox();
    if (listed != messages)
        throw std::runtime_error("client: listed " + std::to_string(listed) + " ids");
}

// The parts of the new-mail work, each on the processor, the way the check does them between the replies it reads.
struct WorkTimes {
    std::vector<double> Hash;
    std::vector<double> Compare;
    std::vector<double> Decode;
};

// One exchange that times the new-mail work in its parts: hashing each listed id, comparing the listing with the
// seen set, decoding each header after its TOP.
void TimeNewMailWork(TmsPOPClient& client, const std::optional<TSeenState>& seen, WorkTimes& work)
{
    client.OpenMailbox();
    std::vector<std::pair<std::int64_t, std::string>> listing;
    listing.reserve(static_cast<std::size_t>(client.MessageCount()));
    client.ReadUniqueIds([&listing](std::int64_t number, std::string_view id) { listing.emplace_back(number, id); });
    std::optional<std::vector<TListedId>> ids(std::in_place);
    ids->reserve(listing.size());
    double start = ThreadCpuSeconds();
    for (const auto& [number, id] : listing)
        ids->push_back({number, TSeenDigest(id)});
    work.Hash.push_back(ThreadCpuSeconds() - start);
    start = ThreadCpuSeconds();
    const TNewMail found = FindNewMail(seen, client.MessageCount(), ids);
    work.Compare.push_back(ThreadCpuSeconds() - start);
    if (found.Newest.size() != NewMessages)
        throw std::runtime_error("new-mail work: " + std::to_string(found.Newest.size()) + " new");
    double decoding = 0;
    std::string header;
    for (const std::int64_t number : found.Newest) {
        client.ReadMessageHeader(number, header);
        start = ThreadCpuSeconds();
        const TMailHeader decoded = DecodeMailHeader(header);
        decoding += ThreadCpuSeconds() - start;
        if (decoded.Subject.isEmpty())
            throw std::runtime_error("new-mail work: a header without its subject");
    }
    work.Decode.push_back(decoding);
    client.CloseMailbox();
}

void RawNewMailCheck(std::uint16_t port, const std::unordered_set<std::string>& seen)
{
    if (RawPop3Client::CheckNew(port, BenchUser, BenchPassword, seen, NewMessages) != NewMessages)
        throw std::runtime_error("raw client: wrong number of new messages");
}

void RawStatCheck(std::uint16_t port, std::size_t messages)
{
    if (RawPop3Client::Check(port, BenchUser, BenchPassword).count != static_cast<long>(messages))
        throw std::runtime_error("raw client: wrong count");
}

// One mailbox of `messages`, the last 5 of them new to both clients.
void RunSeries(std::size_t messages, int rounds, double cpuTarget, double wallTarget)
{
    const std::size_t old = messages - NewMessages;
    DovecotFixture server(
        {.users = {{BenchUser, BenchPassword, testsupport::MakeMessages(old, 300)}}, .preStarted = true});
    testsupport::TempDir state("corvanta-bench-state-");
    TmsPOPClient client;
    ConfigureBenchClient(client, server.port());
    client.SetTimeOut(60); // Dovecot indexes a large new maildir on its first listing

    // Both learn the mailbox as it is; then 5 messages arrive. Nothing below records what it finds (only an
    // announcement would), so every check finds the same five.
    TMailNotifier notifier(nullptr, QString::fromStdString(state.path().string()));
    client.OpenMailbox();
    ReadNewMail(notifier, 1, client);
    client.CloseMailbox();
    notifier.Announce(1, QStringLiteral("bench"));
    const std::vector<std::string> known = RawPop3Client::UniqueIds(server.port(), BenchUser, BenchPassword);
    const std::unordered_set<std::string> seen(known.begin(), known.end());
    if (seen.size() != old)
        throw std::runtime_error("raw client: listed " + std::to_string(seen.size()) + " ids");
    for (const std::string& message : testsupport::MakeMessages(NewMessages, 300))
        server.deliver(BenchUser, message);

    const int warmUp = std::min(rounds, 3);
    for (int i = 0; i < warmUp; ++i) {
        OursNewMailCheck(client, notifier);
        RawNewMailCheck(server.port(), seen);
    }
    CheckTimes ours;
    CheckTimes raw;
    CheckTimes oursStat;
    CheckTimes rawStat;
    CheckTimes oursExchange;
    WorkTimes work;
    const std::optional<TSeenState> seenState =
        TSeenStore(QString::fromStdString(state.path().string()))
            .Load({client.Host(), static_cast<std::uint16_t>(client.Port()), client.UserName()});
    CheckTimes oursListing;
    CheckTimes rawListing;
    for (int i = 0; i < rounds; ++i) {
        const auto oursCheck = [&] { ours.Add([&] { OursNewMailCheck(client, notifier); }); };
        const auto rawCheck = [&] { raw.Add([&] { RawNewMailCheck(server.port(), seen); }); };
        if (i % 2 == 0) {
            oursCheck();
            rawCheck();
        } else {
            rawCheck();
            oursCheck();
        }
        oursExchange.Add([&] { OursExchangeAlone(client, messages); });
        TimeNewMailWork(client, seenState, work);
        oursStat.Add([&] { TimeClientCheck(client, static_cast<std::int64_t>(messages)); });
        rawStat.Add([&] { RawStatCheck(server.port(), messages); });
        // The listing alone, read and parsed, without what the check then does with it.
        oursListing.Add([&] {
            std::vector<TmsUniqueId> ids;
            client.OpenMailbox();
            client.ReadUniqueIds(ids);
            client.CloseMailbox();
            if (ids.size() != messages)
                throw std::runtime_error("client: listed " + std::to_string(ids.size()) + " ids");
        });
        rawListing.Add([&] {
            if (RawPop3Client::UniqueIds(server.port(), BenchUser, BenchPassword).size() != messages)
                throw std::runtime_error("raw client: wrong listing");
        });
    }
    std::printf("%zu messages, %zu new, against Dovecot on 127.0.0.1 (%d rounds): the program's check, raw client\n",
                messages, NewMessages, rounds);
    const std::string what = std::to_string(messages) + " messages, UIDL + TOP";
    PrintFigure((what + ", processor time").c_str(), Summarise(ours.Cpu).median * 1e3, Summarise(raw.Cpu).median * 1e3,
                "ms", cpuTarget);
    PrintFigure((what + ", wall").c_str(), Summarise(ours.Wall).median * 1e3, Summarise(raw.Wall).median * 1e3, "ms",
                wallTarget);
    // Where a missed target stands: the exchange through the program's client against the raw client's whole
    // check, and what the new-mail work (hashing each listed id, comparing with the seen set, decoding the
    // headers) adds to it.
    const double exchange = Summarise(oursExchange.Cpu).median;
    std::printf("  %-44s %10.3f ms  %10.3f ms   ratio %6.3f\n",
                (std::to_string(messages) + " messages, exchange only, processor time").c_str(), exchange * 1e3,
                Summarise(raw.Cpu).median * 1e3, exchange / Summarise(raw.Cpu).median);
    std::printf("  %-44s %10.3f ms\n", (std::to_string(messages) + " messages, new-mail work, processor time").c_str(),
                (Summarise(ours.Cpu).median - exchange) * 1e3);
    std::printf(
        "    of which hashing %zu ids %.3f ms, comparing with the seen set %.3f ms, decoding %zu headers %.3f ms\n",
        messages, Summarise(work.Hash).median * 1e3, Summarise(work.Compare).median * 1e3, NewMessages,
        Summarise(work.Decode).median * 1e3);
    std::printf("  %-44s %10.3f ms  %10.3f ms   ratio %6.3f\n",
                (std::to_string(messages) + " messages, UIDL alone, processor time").c_str(),
                Summarise(oursListing.Cpu).median * 1e3, Summarise(rawListing.Cpu).median * 1e3,
                Summarise(oursListing.Cpu).median / Summarise(rawListing.Cpu).median);
    const double oursToStat = Summarise(ours.Wall).median / Summarise(oursStat.Wall).median;
    const double rawToStat = Summarise(raw.Wall).median / Summarise(rawStat.Wall).median;
    std::printf("  %-44s %10.3f     %10.3f      ratio %6.3f\n", (what + ", wall / bare STAT check").c_str(), oursToStat,
                rawToStat, oursToStat / rawToStat);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int largeRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (const std::optional<int> skipped = SkippedWithoutDovecot())
        return *skipped;
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
        RunSeries(1000, rounds, 1.2, 1.2);
        RunSeries(100000, largeRounds, 2.0, 2.0);
        WinsockObj.reset();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "new_mail_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
