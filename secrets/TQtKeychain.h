#pragma once

#include "TKeyring.h"

#include <QObject>

// The desktop's keyring through QtKeychain (the Secret Service of GNOME Keyring, KWallet or KeePassXC, by
// libsecret). Never QtKeychain's plain-text fallback: where no keyring answers, the request is Unavailable and the
// caller keeps the password in its own settings file.
class TQtKeychain : public TKeyring {
public:
    TQtKeychain();
    ~TQtKeychain() override;

    void Read(const std::string& key, TDone done) override;
    void Write(const std::string& key, const std::string& secret, TDone done) override;
    void Remove(const std::string& key, TDone done) override;

private:
    // QtKeychain answers "not found" for a locked keyring too; the Secret Service's search tells the two apart.
    void TellLockedFromMissing(const std::string& key, TDone done);

    // The receiver of every answer: with it gone, answers still on their way reach nobody.
    QObject FContext;
};
