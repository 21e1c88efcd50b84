#include "NewMailReading.h"

#include "TMailHeader.h"
#include "TMailNotifier.h"
#include "TmsIMAPClient.h"
#include "TmsPOPClient.h"

#include <optional>
#include <string>
#include <vector>

void ReadNewMail(TMailNotifier& notifier, int account, TmsPOPClient& client)
{
    const TSeenAccount key{client.Host(), static_cast<std::uint16_t>(client.Port()), client.UserName()};
    std::optional<std::vector<TmsUniqueId>> ids(std::in_place);
    if (!client.ReadUniqueIds(*ids))
        ids.reset();
    TMailNotifier::TFinding found = notifier.Find(account, key, client.MessageCount(), ids);
    for (const std::int64_t number : found.NewMail.Newest) {
        std::string header;
        if (!client.ReadMessageHeader(number, header))
            break;
        found.Headers.push_back(DecodeMailHeader(header));
    }
    notifier.Keep(account, std::move(found));
}

void ReadNewMail(TMailNotifier& notifier, int account, TmsIMAPClient& client)
{
    const TSeenAccount key{client.Host(), static_cast<std::uint16_t>(client.Port()), client.UserName(),
                           client.Folder().empty() ? std::string("INBOX") : client.Folder()};
    std::optional<std::uint32_t> first;
    TMailNotifier::TFinding found =
        notifier.FindImap(account, key, client.MessageCount(), {client.UidValidity(), client.UidNext()}, first);
    if (first) {
        std::vector<TImapHeader> headers;
        client.ReadNewHeaders(*first, TNewMail::MostShown, found.NewMail.Count, headers);
        for (const TImapHeader& header : headers)
            found.Headers.push_back(DecodeMailHeader(header.Header));
    }
    notifier.Keep(account, std::move(found));
}
