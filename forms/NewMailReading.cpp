#include "NewMailReading.h"

#include "TMailHeader.h"
#include "TMailNotifier.h"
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
