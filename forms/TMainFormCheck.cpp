// The check cycle of the main form: one POP3 or IMAP status check per account, run by its timer, by "Check now" and at
// start-up. The status table (the Mailbox Info window's list) is the only store of the results.
#include "TMainForm.h"

#include "Dialogs.h"
#include "EmsLoginDeferredError.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "LoopbackHost.h"
#include "MsErrors.h"
#include "NewMailReading.h"
#include "SettingKeys.h"
#include "Sound.h"
#include "SysUtils.h"
#include "TAccountAdvice.h"
#include "TAccountPasswords.h"
#include "TApplication.h"
#include "TCheckQueue.h"
#include "TImapAccounts.h"
#include "TMailBoxInfoForm.h"
#include "TMailNotifier.h"
#include "TProtocolLog.h"
#include "TQtApplication.h"
#include "TRxTrayIcon.h"
#include "TStatusTable.h"
#include "TTimer.h"
#include "TTrayState.h"
#include "TmsIMAPClient.h"
#include "TmsPOPClient.h"

#include <QScopeGuard>

#include <cstdlib>
#include <vector>

namespace {

// The message of an error as the user sees it; Exception keeps bytes that what() would cut at a NUL.
std::string ErrorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return error.what();
}

TStatusTable& StatusTable()
{
    if (MailBoxInfoForm == nullptr)
        throw Exception("The Mailbox Info window does not exist");
    return *MailBoxInfoForm->StatusTable();
}

// The account's name as Mailbox Info shows it; from the file while that window has not been shown yet.
QString AccountName(const TMainForm& form, int account)
{
    const std::string cell = StatusTable().Cell(account - 1, TStatusTable::Accounts);
    if (!cell.empty())
        return QString::fromStdString(cell);
    try {
        return QString::fromStdString(ReadSetting(TIniFile(form.IniFileName()), TSettingKey::Alias, account));
    } catch (const std::exception&) {
        return QString::fromStdString(SettingDefault(TSettingKey::Alias, account));
    }
}

} // namespace

void TMainForm::DesignAccounts()
{
    static constexpr void (TMainForm::*Handlers[AccountCount])(QObject*) = {
        &TMainForm::t01Timer, &TMainForm::t02Timer, &TMainForm::t03Timer, &TMainForm::t04Timer, &TMainForm::t05Timer};
    for (int n = 1; n <= AccountCount; ++n) {
        const auto handler = Handlers[n - 1];
        Timer(n)->SetOnTimer([this, handler](QObject* sender) { (this->*handler)(sender); });
    }
    // What a notification announced goes onto the icon's badge. Its default action counts as the user looking and
    // opens the mail program, or without one shows Mailbox Info; while a dialog is open that dialog comes to the
    // front instead, so that nothing typed in it is lost.
    TMailNotifier& notifier = TMailNotifier::Of(*this);
    connect(&notifier, &TMailNotifier::Announced, tsMain, &TTrayState::AddAnnounced);
    connect(&notifier, &TMailNotifier::ReadFailureChanged, tsMain, &TTrayState::Refresh);
    connect(&notifier, &TMailNotifier::Activated, this, [this](int) {
        TApplication::Guard([this] {
            if (FClosed)
                return;
            tsMain->Looked();
            if (FMailProgram.Open())
                return;
            if (FModalDialog == 0)
                MailboxInfo1Click(this);
            TQtApplication::BringToFront();
        });
    });
    // An IDLE connection only asks for a check; the queue runs it as any other, and the connection goes on idling.
    TImapAccounts& imap = TImapAccounts::Of(*this);
    connect(&imap, &TImapAccounts::NewMail, this, [this](int account) {
        TApplication::Guard([this, account] {
            if (!FClosed && Timer(account)->Enabled())
                CheckAccount(account);
        });
    });
    connect(&imap, &TImapAccounts::IdleChanged, tsMain, &TTrayState::Refresh);
    tsMain->Accounts().DeliveryText = [this](int account) { return TImapAccounts::Of(*this).DeliveryText(account); };
    FCheckQueue = std::make_unique<TCheckQueue>([this](int account) { RunCheck(account); },
                                                [this](int account) { return !FClosed && Timer(account)->Enabled(); });
}

void TMainForm::CheckAccount(int account)
{
    if (!FClosed)
        FCheckQueue->Request(account);
}

void TMainForm::RunCheck(int account)
{
    if (FChecking[account] || FClosed)
        return;
    TStatusTable& table = StatusTable();
    TmsPOPClient* client = Pop(account);
    const int row = account - 1;
    FChecking[account] = true;
    // However the check ends, the account is free again and the icon still; an error after the login goes on to
    // the caller from here.
    const auto done = qScopeGuard([this, account] {
        FChecking[account] = false;
        tiMain->SetAnimated(false);
    });

    // The start of the check, written before any traffic: a check that ends in a time-out still shows when it began.
    const std::string lastLogin = table.Cell(row, TStatusTable::LastLogin);
    const QDateTime started = Now();
    table.SetCell(row, TStatusTable::LastLogin, FormatDateTime("mm/dd/yyyy hh:nn:ss", started));
    TMailNotifier::Of(*this).SetReadFailure(account, QString());
    // The protocol log's transcript of this check; its last line says how it ended.
    TCheckTranscript& transcript = TProtocolLog::Instance().Account(account);
    transcript.Begin(tr("%1: check of %2")
                         .arg(AccountName(*this, account),
                              TCheckProblem::Place(client->Host(), static_cast<std::uint16_t>(client->Port()))));
    QString outcome = tr("ended");
    const auto logged = qScopeGuard([&transcript, &outcome] { transcript.End(outcome); });

    TImapAccounts& imap = TImapAccounts::Of(*this);
    if (imap.IsImap(account)) {
        imap.Client(account)->SetTranscript(&transcript);
        CheckMailbox(account, *imap.Client(account), started, lastLogin, outcome);
    } else {
        CheckMailbox(account, *client, started, lastLogin, outcome);
    }
}

namespace {

// Right before the login: the POP3 client holds the account's settings itself; the IMAP client takes them from it,
// the password that the keyring delivered included.
void TakeSettings(TMainForm&, int, TmsPOPClient&) {}

void TakeSettings(TMainForm& form, int account, TmsIMAPClient&)
{
    const TmsPOPClient& settings = *form.Pop(account);
    TImapAccounts::Of(form).Prepare(account, settings, settings.UserName(), settings.Password());
}

// The time a POP3 server wants between two logins, from its CAPA (RFC 2449); IMAP knows none.
std::optional<std::int64_t> LoginDelayOf(const TmsPOPClient& client)
{
    return client.Capabilities().LoginDelay;
}

std::optional<std::int64_t> LoginDelayOf(const TmsIMAPClient&)
{
    return std::nullopt;
}

// What the "Total Size" cell shows: the octets, or "-" when the server cannot say (IMAP without STATUS=SIZE).
std::string SizeText(std::int64_t size)
{
    return size < 0 ? std::string("-") : IntToStr(size);
}

} // namespace

template <class TClient>
void TMainForm::CheckMailbox(int account, TClient& client, const QDateTime& started, const std::string& lastLogin,
                             QString& outcome)
{
    TLoginBackOff& backOff = FLoginBackOff[account];
    TStatusTable& table = StatusTable();
    const int row = account - 1;
    try {
        tiMain->SetAnimated(true);
        // Never a login without the password: a keyring account waits for it, or the check ends here.
        Passwords()->Await(account, Pop(account)->TimeOut());
        TakeSettings(*this, account, client);
        client.OpenMailbox();
        backOff.SetLoginDelay(LoginDelayOf(client));
        backOff.LoggedIn(started);
    } catch (const EWaitCancelled&) {
        // The program closes: the check ends without a word.
        outcome = TMainForm::tr("cancelled: the program closes");
        throw;
    } catch (const EmsLoginRefusedError& error) {
        // Only a refusal counts: a failure before the login says nothing about the user name or the password.
        backOff.SetLoginDelay(LoginDelayOf(client));
        backOff.Refused();
        table.SetCell(row, TStatusTable::LastLogin, ErrorText(error));
        CheckFailed(account, error);
        outcome = TMainForm::tr("failed: %1").arg(QString::fromStdString(ErrorText(error)));
        return;
    } catch (const EmsLoginDeferredError& error) {
        // The mailbox is busy or the server has trouble of its own: no back-off, the next tick tries again.
        backOff.SetLoginDelay(LoginDelayOf(client));
        if (error.Code() == TPop3ResponseCode::LoginDelay && backOff.WithinLoginDelay(started)) {
            // Only "not yet" (a check asked for soon after the last one): nothing failed, the row stays as it was.
            table.SetCell(row, TStatusTable::LastLogin, lastLogin);
            outcome = TMainForm::tr("not yet: %1").arg(QString::fromStdString(ErrorText(error)));
            return;
        }
        table.SetCell(row, TStatusTable::LastLogin, ErrorText(error));
        CheckFailed(account, error);
        outcome = TMainForm::tr("failed: %1").arg(QString::fromStdString(ErrorText(error)));
        return;
    } catch (const std::exception& error) {
        outcome = TMainForm::tr("failed: %1").arg(QString::fromStdString(ErrorText(error)));
        // The network was known to be down and the server could not be reached: that is all the row says, and
        // the account is not taken to be failing. The check went out all the same, since "down" only means that
        // there is no way to the internet: a server on the local network or behind a VPN may still answer.
        if (OfflineFailure(account, error)) {
            table.SetCell(row, TStatusTable::LastLogin, "Offline");
            return;
        }
        table.SetCell(row, TStatusTable::LastLogin, ErrorText(error));
        CheckFailed(account, error);
        return;
    } catch (...) {
        table.SetCell(row, TStatusTable::LastLogin, "Unknown error");
        CheckFailed(account, Exception("Unknown error"));
        return;
    }
    TAccountAdvice::Of(*this).Succeeded(account, AccountName(*this, account));

    // The previous count lives only in the "Total Messages" cell. Both counts are never negative, so their
    // difference fits in 64 bits.
    const std::string previous = table.Cell(row, TStatusTable::TotalMessages);
    const long long count = client.MessageCount();
    const long long change = previous == "0" ? count : std::llabs(StrToInt64(previous) - count);
    table.SetCell(row, TStatusTable::NewMessages, IntToStr(change));

    if (StrToInt64(table.Cell(row, TStatusTable::NewMessages)) != 0 && !FSoundFiles[account].empty())
        sndPlaySoundA(FSoundFiles[account].c_str(), SND_ASYNC);

    table.SetCell(row, TStatusTable::TotalMessages, IntToStr(client.MessageCount()));
    table.SetCell(row, TStatusTable::TotalSize, SizeText(client.TotalSize()));
    // What is new comes after what the status said and never takes it back: a listing or a header that fails is
    // told apart (the tooltip, the notification) and has ended the session already.
    TMailNotifier& notifier = TMailNotifier::Of(*this);
    const bool sessionStands = ReadNewMail(notifier, account, client);
    notifier.Announce(account, AccountName(*this, account));
    if (!sessionStands) {
        outcome = TMainForm::tr("done: %1 message(s), %2 octets; new mail not read: %3")
                      .arg(client.MessageCount())
                      .arg(QString::fromStdString(SizeText(client.TotalSize())), notifier.ReadFailure(account));
        return;
    }

    outcome = TMainForm::tr("failed at QUIT");
    client.CloseMailbox();
    outcome = TMainForm::tr("done: %1 message(s), %2 octets")
                  .arg(client.MessageCount())
                  .arg(QString::fromStdString(SizeText(client.TotalSize())));
}

bool TMainForm::OfflineFailure(int account, const std::exception& error) const
{
    if (!FNetworkDown || IsLoopbackHost(Pop(account)->Host()))
        return false;
    // Failures on the way only: what the server said (a reply, its certificate) shows that it was reached, and a
    // missing password has nothing to do with the network.
    if (dynamic_cast<const EmsCertificateError*>(&error) != nullptr)
        return false;
    return dynamic_cast<const EWinsockError*>(&error) != nullptr ||
           dynamic_cast<const EmsTimedOutError*>(&error) != nullptr ||
           dynamic_cast<const EmsTlsError*>(&error) != nullptr;
}

void TMainForm::CheckFailed(int account, const std::exception& error)
{
    const TmsPOPClient* client = Pop(account);
    TAccountAdvice::Of(*this).Failed(
        account, AccountName(*this, account),
        TCheckProblem::FromError(error, client->Host(), static_cast<std::uint16_t>(client->Port()), client->TlsMode()));
}

void TMainForm::t01Timer(QObject*)
{
    TimedCheck(1);
}

void TMainForm::t02Timer(QObject*)
{
    TimedCheck(2);
}

void TMainForm::t03Timer(QObject*)
{
    TimedCheck(3);
}

void TMainForm::t04Timer(QObject*)
{
    TimedCheck(4);
}

void TMainForm::t05Timer(QObject*)
{
    TimedCheck(5);
}

void TMainForm::TimedCheck(int account)
{
    if (FLoginBackOff[account].TakeTick(Now()))
        CheckAccount(account);
}

std::string TMainForm::BackOffText(int account) const
{
    return FLoginBackOff[account].Text(Timer(account)->Interval() / 60000U);
}

void TMainForm::CheckEveryActiveAccount()
{
    if (FClosed)
        return;
    std::vector<int> accounts;
    for (int n = 1; n <= AccountCount; ++n) {
        TTimer* timer = Timer(n);
        if (!timer->Enabled())
            continue;
        accounts.push_back(n);
        timer->SetEnabled(false);
        timer->SetEnabled(true);
    }
    // A connection that the sleep or the network change cut is opened again now, not after its wait.
    TImapAccounts::Of(*this).ReconnectIdle();
    FCheckQueue->RequestRound(accounts);
}

void TMainForm::SyncIdle()
{
    TImapAccounts& imap = TImapAccounts::Of(*this);
    for (int n = 1; n <= AccountCount; ++n) {
        const TmsPOPClient& settings = *Pop(n);
        // A network known to be down still lets a server on the local network answer, as the checks assume; a
        // connection that cannot get through waits and tries again on its own.
        const bool wanted = !FClosed && imap.IsImap(n) && Timer(n)->Enabled() && !settings.Password().empty();
        imap.SyncIdle(n, wanted, settings, settings.UserName(), settings.Password());
    }
}

void TMainForm::SetNetworkDown(bool down)
{
    FNetworkDown = down;
    // Back on the network: a connection waiting for its next try is opened now.
    if (!down)
        TImapAccounts::Of(*this).ReconnectIdle();
}

void TMainForm::CheckMyMailboxNow1Click(QObject*)
{
    if (FClosed)
        return;
    // Disabled, no timer runs and nothing would be checked: say so rather than do nothing without a word.
    if (tsMain->Disabled()) {
        ShowMessage(tr("Checks are paused, so nothing was checked. Choose \"Enable\" in the tray menu to check "
                       "again."));
        return;
    }
    // Asked for by the user: every account is checked now, and timed checks run at their own intervals again.
    for (int n = 1; n <= AccountCount; ++n)
        FLoginBackOff[n].Reset();
    // One round of the active accounts, in account order, behind a check that may be waiting; an error of one of
    // them (its QUIT) is reported and drops the rest of the round.
    std::vector<int> accounts;
    for (int n = 1; n <= AccountCount; ++n) {
        if (Timer(n)->Enabled())
            accounts.push_back(n);
    }
    FCheckQueue->RequestRound(accounts);
}
