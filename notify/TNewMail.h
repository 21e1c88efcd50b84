#pragma once

#include "TSeenStore.h"

#include <cstdint>
#include <optional>
#include <vector>

// Which messages of a check are new to the user, from what the last check saw.
struct TNewMail {
    // How many messages are new.
    std::int64_t Count = 0;
    // Their message numbers in this session, newest (highest) first, at most MostShown.
    std::vector<std::int64_t> Newest;
    // What the store keeps after this check.
    TSeenState Seen;

    static constexpr std::size_t MostShown = 5;
};

// seen: the last check's entry, none before the first check of the account (which finds nothing new but records
// what is there). count: STAT's count. ids: the UIDL listing, none when the server has no UIDL.
// With ids, a message is new when its id was not seen; without, the messages above the last count are (so a deletion
// and an arrival between two checks go unnoticed there). A last entry without ids while ids come now starts afresh,
// as nothing tells which of the listed messages the user has seen.
// The listing is compared with the last one by the ids' digests (TSeenDigest), so it never needs the ids' text.
TNewMail FindNewMail(const std::optional<TSeenState>& seen, std::int64_t count,
                     const std::optional<std::vector<TListedId>>& ids);

// An IMAP folder's check: where the messages new to the user begin (the last check's UIDNEXT), or none when nothing
// can be told: the first check of the folder, a changed UIDVALIDITY, a UIDNEXT that went back, or no UIDNEXT now or
// last time. Then the check records where the folder stands and announces nothing. A UIDVALIDITY that is missing or
// 0 (which no folder has) on either side is no change of numbering.
std::optional<std::uint32_t> FirstNewImapUid(const std::optional<TSeenState>& seen, const TImapMark& now);

// What the store keeps of an IMAP folder after a check: where it stands now, with the last check's UIDVALIDITY or
// UIDNEXT where the server gave none, so that one reply without them forgets nothing that was seen.
TImapMark KeptImapMark(const std::optional<TSeenState>& seen, const TImapMark& now);
