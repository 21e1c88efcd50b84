#pragma once

#include "AccountArray.h"
#include "TCheckProblem.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class TDesktopNotifier;

// What the program tells a person beyond the status table: what to do on a first start, and whether an account
// works. An account that goes from working (or not yet checked) to failing gets one notification, however often it
// fails after that, and one when it works again; the same goes, one line each, to standard error, which the session
// keeps in its journal. The problem of each account's last failed check stays here for the tooltip and the Settings
// dialog (the certificate it may offer to trust).
class TAccountAdvice : public QObject {
    Q_OBJECT
public:
    // stateFolder: where the record of the settings files that were told what to do is kept.
    explicit TAccountAdvice(QObject* owner = nullptr, const QString& stateFolder = DefaultStateFolder());
    // $XDG_STATE_HOME/corvanta.
    static QString DefaultStateFolder();

    // The advice of the owner (its child of that name), made on first use.
    static TAccountAdvice& Of(QObject& owner);

    // What the tooltip says while no account is active.
    static QString SetupHint();
    // What the tooltip says while the program is disabled.
    static QString PausedHint();

    // Start-up: with no active account, and never told so for this settings file, one notification says what to
    // do. The state folder's "setup-hint-shown" then lists the file, so that it never comes again for it; the
    // settings file itself is not touched. When the record cannot be written, the next start says it again.
    void StartUp(const std::string& settingsFile, bool anyActive);

    // The outcome of a check of the account; accountName as Mailbox Info shows it.
    void Failed(int account, const QString& accountName, const TCheckProblem& problem);
    void Succeeded(int account, const QString& accountName);
    // The account's server, port or security changed: what its last check found says nothing about the new ones.
    void Forget(int account);

    // The problem of the account's last check; none when it succeeded or was never made.
    const std::optional<TCheckProblem>& Problem(int account) const { return FProblems[account]; }

    // Where the error lines go; standard error by default.
    std::function<void(const QString& line)> OnErrorLine;

signals:
    // A problem came, changed or went.
    void Changed(int account);

private:
    enum class TState { Unknown, Working, Failing };

    QString FStateFolder;
    TDesktopNotifier* FDesktop;
    TAccountArray<TState> FStates{};
    TAccountArray<std::optional<TCheckProblem>> FProblems;
};
