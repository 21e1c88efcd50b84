#pragma once

#include "AccountArray.h"
#include "IniFile.h"
#include "TLoginBackOff.h"
#include "TMailProgram.h"
#include "TSettingsLocation.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QMenu;
class TAccountPasswords;
class TCheckQueue;
class TmsPOPClient;
class TRxTrayIcon;
class TTimer;
class TWynAppConfig;
class TImageList;
class TTrayState;

// The hidden main form: owner of the tray icon, the tray menu and the five accounts, whose fields are the program's
// shared state. Account N is the POP3 client "pop" + NN, the check timer "t" + NN (its Enabled is the account's
// active state), the sound file FSoundFiles[N], the busy flag FChecking[N] and row N - 1 of the status table.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Components, found by their design names.
    TRxTrayIcon* tiMain = nullptr;
    QMenu* ppmMain = nullptr;
    TWynAppConfig* acMain = nullptr;
    TImageList* imgIcons = nullptr;
    // The still picture's badge and error mark and the tooltip's account lines.
    TTrayState* tsMain = nullptr;

    // The client and the timer of account N, looked up by name ("pop" + NN, "t" + NN).
    TmsPOPClient* Pop(int account) const;
    TTimer* Timer(int account) const;
    // Where each account's password lives (the file or the keyring), "kcMain".
    TAccountPasswords* Passwords() const;

    // Shared state, read and changed directly by the other windows.
    std::string FExeDir;
    std::unique_ptr<TIniFile> FIniFile;
    TAccountArray<std::string> FSoundFiles;
    TAccountArray<bool> FSavedEnabled;
    TAccountArray<bool> FChecking;
    // Spaces out the timed checks of an account whose login the server keeps refusing.
    TAccountArray<TLoginBackOff> FLoginBackOff;
    // True while none of the program's windows is open (UpdateMenuAllowed works it out).
    bool FMenuAllowed = false;
    std::int32_t FChkStart = 0;
    std::int32_t FModalDialog = 0;
    // MailClient: the mail program a notification opens.
    TMailProgram FMailProgram;

    // The configuration file's path: the one chosen at start-up (FExeDir is its folder).
    std::string IniFileName() const { return TSettingsLocation::Current(); }

    // Start-up: hint, configuration file, every account loaded. Throws what loading raises.
    void FormCreate();
    // Removes the tray icon and saves ChkStart. Throws EIniFileException.
    void FormClose();

    // Asks the main form to close, as "E&xit" and the end of the session do: the close query runs first, and when
    // it lets the close go ahead FormClose runs and the application's message loop ends. Returns false when the
    // query refused (it closed or hid a window instead). Throws what the close query raises.
    bool Close();
    // A close that cannot be refused and comes from outside the program (SIGTERM, SIGINT, the end of the session):
    // the close query still closes what is open, then the program ends all the same. Nobody is there to click an
    // error box, so a failure to save ChkStart goes to standard error and makes ExitStatus 1.
    void Terminate();
    // What the program's exit status is to be: 1 after a close from outside that could not save, otherwise 0.
    int ExitStatus() const { return FExitStatus; }
    // Whether the program has been closed (the message loop ends, or, before it runs, must not start).
    bool Closed() const { return FClosed; }

    // Check cycle (TMainFormCheck.cpp). Checks run one at a time: one asked for while another waits on the network
    // runs when that one has ended (TCheckQueue), and an error a check lets through (its QUIT) is reported in the
    // error box. Every error of OpenMailbox is shown in the account's "Last Login" cell; a close of the program ends
    // the check without a word.
    void CheckAccount(int account);
    void t01Timer(QObject* sender);
    void t02Timer(QObject* sender);
    void t03Timer(QObject* sender);
    void t04Timer(QObject* sender);
    void t05Timer(QObject* sender);
    void CheckMyMailboxNow1Click(QObject* sender);
    // The tooltip line of an account whose timed checks are spaced out after refused logins; empty otherwise.
    std::string BackOffText(int account) const;
    // After the machine woke up or the network came back: every active account once, one after another, and each
    // active timer restarted from now.
    void CheckEveryActiveAccount();
    // Whether the network is known to be down (no way to the internet). Checks go out all the same; one that fails
    // to reach a server that is not on this machine then says "Offline" instead of its error.
    void SetNetworkDown(bool down);
    // Opens or closes each account's IDLE connection as the account now stands: an active IMAP account with its
    // password, while the program runs. Called wherever one of these changes.
    void SyncIdle();

    // Tray icon, menu and window coordination (TMainFormTray.cpp).
    void tiMainMouseDown(QObject* sender);
    void tiMainClick(QObject* sender);
    void tiMainDblClick(QObject* sender);
    void MailboxInfo1Click(QObject* sender);
    void Settings1Click(QObject* sender);
    void mnDisableClick(QObject* sender);
    void About1Click(QObject* sender);
    void Exit2Click(QObject* sender);
    void FormCloseQuery(bool& canClose);
    // Whether one of the program's windows is open: Mailbox Info or a dialog on the screen, or a modal run going on
    // (FModalDialog). `hiding`: a window in the middle of hiding, counted as gone.
    bool WindowOpen(const QWidget* hiding = nullptr) const;
    // FMenuAllowed := no window open, and the tray host's copy of the menu acts or not accordingly. Run whenever
    // the answer is needed and whenever a window of the program shows or hides.
    void UpdateMenuAllowed(const QWidget* hiding = nullptr);

protected:
    // The end of the session reaches the program as the application's Quit event, possibly inside a waiting check:
    // it closes the program at once, through Terminate.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FClosed = false;
    bool FNetworkDown = false;
    int FExitStatus = 0;
    std::unique_ptr<TCheckQueue> FCheckQueue;

    void LoadAccounts();
    // One check of the account, run by the queue.
    void RunCheck(int account);
    // The part of RunCheck that talks to the server, with the account's POP3 or IMAP client; outcome says how it
    // ended, for the protocol log.
    // started: when the check began; lastLogin: the "Last Login" cell before it (kept by a refusal that is none).
    template <class TClient>
    void CheckMailbox(int account, TClient& client, const QDateTime& started, const std::string& lastLogin,
                      QString& outcome);
    // What a failed check tells beyond its cell: the tooltip's words, the notification, the error line.
    void CheckFailed(int account, const std::exception& error);
    // Whether the failure is one of reaching a server off this machine while the network is known to be down.
    bool OfflineFailure(int account, const std::exception& error) const;
    // A tick of account N's timer: its check, unless refused logins space the checks out.
    void TimedCheck(int account);
    // FormClose, then the end of the message loop. A failure to save is shown in the error box, or, on a close from
    // outside, written to standard error.
    void CloseNow(bool fromOutside);
    // Design data of the parts above: timer handlers, tray menu items and tray handlers.
    void DesignAccounts();
    void DesignTray();
};

extern TMainForm* MainForm;
