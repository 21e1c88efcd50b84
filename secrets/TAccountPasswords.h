#pragma once

#include "TKeyring.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// Where each account's password lives: in the settings file's encoding (as it always was) or in the keyring under
// the account's entry. Keyring passwords are read asynchronously; a check waits for its account's password within
// the network time-out while events are dispatched, and is refused with a clear error instead of logging in with
// no password. Accounts are known by number; an account never mentioned keeps its password in the file.
class TAccountPasswords : public QObject {
    Q_OBJECT
public:
    using TDeliver = std::function<void(int account, const std::string& password)>;

    TAccountPasswords(std::unique_ptr<TKeyring> keyring, QObject* owner = nullptr);
    ~TAccountPasswords() override;

    // Replaces the keyring underneath (tests); requests still running on the old one are dropped with it.
    void SetKeyring(std::unique_ptr<TKeyring> keyring);
    // Receives every password read from the keyring, as it arrives.
    void SetOnPassword(TDeliver deliver) { FDeliver = std::move(deliver); }

    // Start-up: the file says the account's password is in the keyring under key. Asks for it and returns at once.
    void Fetch(int account, const std::string& key);
    // Start-up: the account's password comes from the file.
    void UseFile(int account);
    bool InKeyring(int account) const;

    // Before a check: returns once the account has its password (a file account at once), else waits for the
    // keyring's answer, asking again when no request is running, dispatching events like every other wait, for at
    // most timeOut seconds.
    // Throws Exception "The keyring is locked" (also when the keyring has not answered in time, as while an unlock
    // prompt waits for the user), "No password in the keyring for <entry>", "The keyring is not available: <why>",
    // and EWaitCancelled when the program closes meanwhile.
    void Await(int account, std::int32_t timeOut);

    struct TStored {
        bool InKeyring = false;
        // Said once per run, the first time a password had to stay in the file; empty otherwise.
        std::string Notice;
    };
    // "&Apply": stores the password under key and waits for the keyring (bounded as Await). When the keyring took
    // it, the account is a keyring account from now on; otherwise (no keyring, refused, no answer in time, the
    // program closing) the password stays in the file as before. The entry the account used before is kept until
    // DropReplaced, so that it can be removed only once the settings file points at the new one.
    TStored Store(int account, const std::string& key, const std::string& password, std::int32_t timeOut);
    // Removes the keyring entry the account used before the last Store, unless another account uses it too.
    // Asks and returns at once.
    void DropReplaced(int account);

private:
    struct TEntry {
        bool InKeyring = false;
        std::string Key;
        bool HasPassword = false;
        bool Reading = false;
        // A new Fetch, Store or UseFile makes every answer to an older request void.
        unsigned Generation = 0;
        TKeyringReply LastReply;
        std::string Replaced; // the entry left behind by the last Store, removed by DropReplaced
    };

    // Dispatches events until done holds (true) or timeOut seconds pass (false). Throws EWaitCancelled.
    static bool WaitFor(const std::function<bool()>& done, std::int32_t timeOut);
    void StartRead(int account);

    std::unique_ptr<TKeyring> FKeyring;
    std::map<int, TEntry> FEntries;
    TDeliver FDeliver;
    bool FToldFile = false;
};
