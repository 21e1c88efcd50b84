#include "TNewMail.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

// A sorted set of digests with an index of their leading bits: digests are spread evenly, so each of the about
// size / 2 buckets holds a digest or two, and a lookup costs a bucket's scan instead of a binary search.
class TDigestIndex {
public:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    explicit TDigestIndex(const std::vector<TSeenDigest>& sorted)
        : FSorted(sorted), FBits(std::min<int>(std::max(static_cast<int>(std::bit_width(sorted.size())) - 1, 0), 20))
    {
        const std::size_t buckets = std::size_t{1} << FBits;
        FStarts.resize(buckets + 1);
        std::size_t at = 0;
        for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
            FStarts[bucket] = static_cast<std::uint32_t>(at);
            while (at < sorted.size() && Bucket(sorted[at]) == bucket)
                ++at;
        }
        FStarts[buckets] = static_cast<std::uint32_t>(at);
    }

    // The position of the first digest equal to id, or None.
    std::size_t Find(const TSeenDigest& id) const
    {
        const std::size_t bucket = Bucket(id);
        for (std::size_t at = FStarts[bucket]; at < FStarts[bucket + 1]; ++at) {
            if (FSorted[at] == id)
                return at;
            if (id < FSorted[at])
                break;
        }
        return None;
    }

private:
    std::size_t Bucket(const TSeenDigest& id) const
    {
        return FBits == 0 ? 0 : static_cast<std::size_t>(id.Leading() >> (64 - FBits));
    }

    const std::vector<TSeenDigest>& FSorted;
    int FBits;
    std::vector<std::uint32_t> FStarts;
};

// What a listing holds against the sorted digests of the last one: the numbers of the listed messages whose id is
// not among them, in listing order, and the digests of every listed id in ascending order (as the store keeps
// them), merged from the seen ones still listed and the new ones instead of sorting the whole listing anew.
// Without `merged` when a seen id is listed twice (a broken server), which a merge cannot tell; then only the
// numbers are right.
void CompareListing(const std::vector<TListedId>& ids, const std::vector<TSeenDigest>& known,
                    std::vector<std::int64_t>& fresh, std::optional<std::vector<TSeenDigest>>& merged)
{
    // Reserved before the index is made: a million digests take 16 MB, which then go where the loaded store's growth
    // left room instead of past the index.
    merged.emplace();
    merged->reserve(ids.size());
    const TDigestIndex index(known);
    std::vector<bool> listed(known.size());
    std::vector<TSeenDigest> unseen;
    bool twice = false;
    for (const TListedId& id : ids) {
        const std::size_t at = index.Find(id.Digest);
        if (at == TDigestIndex::None) {
            fresh.push_back(id.Number);
            unseen.push_back(id.Digest);
        } else if (listed[at]) {
            twice = true;
        } else {
            listed[at] = true;
        }
    }
    if (twice) {
        merged.reset();
        return;
    }
    std::sort(unseen.begin(), unseen.end());
    auto next = unseen.begin();
    for (std::size_t at = 0; at < known.size(); ++at) {
        if (!listed[at])
            continue;
        for (; next != unseen.end() && *next < known[at]; ++next)
            merged->push_back(*next);
        merged->push_back(known[at]);
    }
    merged->insert(merged->end(), next, unseen.end());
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
        std::optional<std::vector<TSeenDigest>> merged;
        if (seen && seen->HasIds) {
            // A state made elsewhere than the store may come unsorted; the store's never does.
            std::optional<TSeenState> sorted;
            const TSeenState* known = &*seen;
            if (!std::is_sorted(seen->Ids.begin(), seen->Ids.end()))
                known = &(sorted.emplace(*seen).Sort());
            CompareListing(*ids, known->Ids, fresh, merged);
        }
        if (merged) {
            result.Seen.Ids = std::move(*merged);
        } else {
            result.Seen.Ids.reserve(ids->size());
            for (const TListedId& id : *ids)
                result.Seen.Ids.push_back(id.Digest);
            result.Seen.Sort();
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
