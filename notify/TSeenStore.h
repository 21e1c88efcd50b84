#pragma once

#include <QString>

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The mailbox a store entry belongs to: a change of any of the three is another account, which starts afresh.
struct TSeenAccount {
    std::string Host;
    std::uint16_t Port = 0;
    std::string User;
    // The IMAP folder; empty for a POP3 mailbox (whose entries keep the key they always had).
    std::string Folder{};
    bool operator==(const TSeenAccount&) const = default;
};

// A message's unique id as the store keeps it: the first 16 bytes of the id's SHA-256. Of a fixed size, so that a
// million listed ids cost 16 MB however long each is. 128 bits make a chance collision (a new message taken for a
// seen one) a matter of about 10^-27 for a mailbox of a million messages; and a server that chose colliding ids on
// purpose gains nothing, as it decides what it lists anyway.
struct TSeenDigest {
    std::array<std::uint8_t, 16> Bytes{};

    TSeenDigest() = default;
    // The digest of an id (any bytes; UIDL gives printable ones). Implicit, so that ids read as what they stand for.
    TSeenDigest(std::string_view id);
    TSeenDigest(const char* id) : TSeenDigest(std::string_view(id)) {}
    TSeenDigest(const std::string& id) : TSeenDigest(std::string_view(id)) {}

    // The bytes' order (as memcmp has it), compared as two big-endian 64-bit halves: sorting and searching a large
    // listing compare digests millions of times.
    friend bool operator==(const TSeenDigest& a, const TSeenDigest& b)
    {
        return a.Half(0) == b.Half(0) && a.Half(1) == b.Half(1);
    }
    friend std::strong_ordering operator<=>(const TSeenDigest& a, const TSeenDigest& b)
    {
        const std::uint64_t high = a.Half(0);
        const std::uint64_t otherHigh = b.Half(0);
        return high != otherHigh ? high <=> otherHigh : a.Half(1) <=> b.Half(1);
    }

    // The first eight bytes as a big-endian number: digests spread evenly over its range.
    std::uint64_t Leading() const { return Half(0); }

private:
    // Bytes 8 * n to 8 * n + 7 as a big-endian number.
    std::uint64_t Half(std::size_t n) const
    {
        std::uint64_t value = 0;
        std::memcpy(&value, Bytes.data() + 8 * n, sizeof value);
        if constexpr (std::endian::native == std::endian::little)
            value = __builtin_bswap64(value);
        return value;
    }
};

// A message of a check's UIDL listing: its number in that session and its id's digest.
struct TListedId {
    std::int64_t Number = 0;
    TSeenDigest Digest;
    bool operator==(const TListedId&) const = default;
};

// Where an IMAP folder stood at a check: its UIDVALIDITY and UIDNEXT. Messages from UIDNEXT on are new at the next
// check, unless the UIDVALIDITY has changed (the server numbered the folder anew, so nothing can be told).
struct TImapMark {
    std::uint32_t UidValidity = 0;
    std::uint32_t UidNext = 0;
    bool operator==(const TImapMark&) const = default;
};

// What an account's last check saw.
struct TSeenState {
    // STAT's message count.
    std::int64_t Count = 0;
    // Whether the server listed unique ids; Ids is empty without.
    bool HasIds = false;
    // The digests of the unique ids of every message in the mailbox at that check, in ascending order (Sort()).
    std::vector<TSeenDigest> Ids;
    // An IMAP folder's mark (then HasIds is false).
    std::optional<TImapMark> Imap{};
    bool operator==(const TSeenState&) const = default;
    // Puts Ids in the order lookups need; returns the state.
    TSeenState& Sort();
    // Whether the id is among Ids (which must be sorted).
    bool Seen(const TSeenDigest& id) const;
};

// One file per account in the folder: "seen-" and 32 hex digits of the SHA-256 of host, port and user, so that no
// server or user name becomes part of a path. A file is read and written a line at a time (a million ids never take
// a copy of the whole file): a header, then one id digest a line as 32 hex digits in ascending order; a file of the
// first format, which kept the ids themselves, is read too, its ids hashed as they are read. The folder must be the
// user's own (TOwnFolder::Private: made 0700 when missing, made private when it is not, refused when it belongs to
// another user); a file is never read or written through a link, is replaced atomically (a temporary file in the
// same folder renamed over it) and readable by its owner only (0600).
class TSeenStore {
public:
    explicit TSeenStore(QString folder) : FFolder(std::move(folder)) {}

    // $XDG_STATE_HOME/corvanta, or ~/.local/state/corvanta when that is unset or not an absolute path.
    static QString DefaultFolder();

    const QString& Folder() const { return FFolder; }
    QString FileName(const TSeenAccount& account) const;

    // None when the account has no entry, or one that cannot be read (which then counts as no entry).
    std::optional<TSeenState> Load(const TSeenAccount& account) const;
    // Throws std::runtime_error naming the file when it cannot be written.
    void Save(const TSeenAccount& account, const TSeenState& state) const;

private:
    QString FFolder;
};
