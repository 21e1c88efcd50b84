#include "TNewMail.h"

#include <algorithm>

namespace {

// The digests of `listed` that are not in `seen`, both sorted; a digest listed twice comes once.
std::vector<TSeenDigest> Unseen(const std::vector<TSeenDigest>& listed, const std::vector<TSeenDigest>& seen)
{
    std::vector<TSeenDigest> unseen;
    auto known = seen.begin();
    for (const TSeenDigest& id : listed) {
        while (known != seen.end() && *known < id)
            ++known;
        if ((known == seen.end() || *known != id) && (unseen.empty() || unseen.back() != id))
            unseen.push_back(id);
    }
    return unseen;
}

} // namespace

TNewMail FindNewMail(const std::optional<TSeenState>& seen, std::int64_t count,
                     const std::optional<std::vector<TListedId>>& ids)
{
    TNewMail result;
    result.Seen.Count = count;
    result.Seen.HasIds = ids.has_value();
    std::vector<std::int64_t> fresh;
    if (ids) {
        result.Seen.Ids.reserve(ids->size());
        for (const TListedId& id : *ids)
            result.Seen.Ids.push_back(id.Digest);
        result.Seen.Sort();
        if (seen && seen->HasIds) {
            // A state made elsewhere than the store may come unsorted; the store's never does.
            std::optional<TSeenState> sorted;
            const TSeenState* known = &*seen;
            if (!std::is_sorted(seen->Ids.begin(), seen->Ids.end()))
                known = &(sorted.emplace(*seen).Sort());
            // Both sorted: one walk through the two finds the digests listed now and never seen, usually none or a
            // few; only then are the listed messages that carry them looked for.
            const std::vector<TSeenDigest> unseen = Unseen(result.Seen.Ids, known->Ids);
            if (!unseen.empty())
                for (const TListedId& id : *ids)
                    if (std::binary_search(unseen.begin(), unseen.end(), id.Digest))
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

namespace {

// RFC 3501 section 2.3.1.1: a UIDVALIDITY is never 0, so 0 is a server that did not say.
bool Renumbered(const TImapMark& seen, const TImapMark& now)
{
    return seen.UidValidity != 0 && now.UidValidity != 0 && seen.UidValidity != now.UidValidity;
}

} // namespace

std::optional<std::uint32_t> FirstNewImapUid(const std::optional<TSeenState>& seen, const TImapMark& now)
{
    if (!seen || !seen->Imap || seen->Imap->UidNext == 0 || now.UidNext == 0)
        return std::nullopt;
    if (Renumbered(*seen->Imap, now) || seen->Imap->UidNext > now.UidNext)
        return std::nullopt;
    return seen->Imap->UidNext;
}

TImapMark KeptImapMark(const std::optional<TSeenState>& seen, const TImapMark& now)
{
    if (!seen || !seen->Imap || Renumbered(*seen->Imap, now))
        return now;
    return TImapMark{now.UidValidity != 0 ? now.UidValidity : seen->Imap->UidValidity,
                     now.UidNext != 0 ? now.UidNext : seen->Imap->UidNext};
}
