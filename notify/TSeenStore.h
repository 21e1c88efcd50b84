#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The mailbox a store entry belongs to: a change of any of the three is another account, which starts afresh.
struct TSeenAccount {
    std::string Host;
    std::uint16_t Port = 0;
    std::string User;
    // The IMAP folder; empty for a POP3 mailbox (whose entries keep the key they always had).
    std::string Folder{};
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
    // The unique ids of every message in the mailbox at that check (printable, without blanks or line breaks, as
    // TmsPOPClient::ReadUniqueIds gives them).
    std::vector<std::string> Ids;
    // An IMAP folder's mark (then HasIds is false).
    std::optional<TImapMark> Imap{};
    bool operator==(const TSeenState&) const = default;
};

// One file per account in the folder: "seen-" and 32 hex digits of the SHA-256 of host, port and user, so that no
// server or user name becomes part of a path. The folder must be the user's own (TOwnFolder::Private: made 0700 when
// missing, made private when it is not, refused when it belongs to another user); a file is never read or written
// through a link, is replaced atomically (a temporary file in the same folder renamed over it) and readable by its
// owner only (0600).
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
