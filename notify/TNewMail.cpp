#include "TNewMail.h"

#include <algorithm>
#include <unordered_set>

TNewMail FindNewMail(const std::optional<TSeenState>& seen, std::int64_t count,
                     const std::optional<std::vector<TmsUniqueId>>& ids)
{
    TNewMail result;
    result.Seen.Count = count;
    result.Seen.HasIds = ids.has_value();
    std::vector<std::int64_t> fresh;
    if (ids) {
        for (const TmsUniqueId& id : *ids)
            result.Seen.Ids.push_back(id.Id);
        if (seen && seen->HasIds) {
            const std::unordered_set<std::string> known(seen->Ids.begin(), seen->Ids.end());
            for (const TmsUniqueId& id : *ids)
                if (known.count(id.Id) == 0)
                    fresh.push_back(id.Number);
        }
    } else if (seen) {
        result.Count = std::max<std::int64_t>(count - std::max<std::int64_t>(seen->Count, 0), 0);
        for (std::int64_t number = count; number > count - result.Count && fresh.size() < TNewMail::MostShown; --number)
            fresh.push_back(number);
        result.Newest = std::move(fresh);
        return result;
    }
    std::sort(fresh.begin(), fresh.end(), std::greater<>());
    result.Count = static_cast<std::int64_t>(fresh.size());
    fresh.resize(std::min(fresh.size(), TNewMail::MostShown));
    result.Newest = std::move(fresh);
    return result;
}

std::optional<std::uint32_t> FirstNewImapUid(const std::optional<TSeenState>& seen, const TImapMark& now)
{
    if (!seen || !seen->Imap || now.UidValidity == 0 || now.UidNext == 0)
        return std::nullopt;
    if (seen->Imap->UidValidity != now.UidValidity || seen->Imap->UidNext > now.UidNext)
        return std::nullopt;
    return seen->Imap->UidNext;
}
