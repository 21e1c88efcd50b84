#pragma once

#include <functional>
#include <string>

// What a keyring answered to one request.
struct TKeyringReply {
    enum class TOutcome {
        Done,        // read: Secret holds the password; write and remove: it is done
        NotFound,    // read: the keyring has no such entry
        Locked,      // the entry is there but the keyring is locked, or the user refused to unlock it
        Unavailable, // no keyring answered (no session bus, no Secret Service) or it failed; Detail says why
    };
    TOutcome Outcome = TOutcome::Unavailable;
    std::string Secret;
    std::string Detail;
};

// An asynchronous store of secrets by key, all under this program's service name. Every request answers exactly
// once through its callback, from the event loop and never inside the call itself, or never when the keyring does
// not answer at all (a prompt nobody answers): callers bound their waits. A keyring that is destroyed answers
// nothing more.
class TKeyring {
public:
    using TDone = std::function<void(const TKeyringReply& reply)>;

    virtual ~TKeyring() = default;
    virtual void Read(const std::string& key, TDone done) = 0;
    virtual void Write(const std::string& key, const std::string& secret, TDone done) = 0;
    // Removing an entry that is not there is Done.
    virtual void Remove(const std::string& key, TDone done) = 0;
};
