// The check cycle of the main form: one POP3 status check per account, run by its timer, by "Check now" and at
// start-up. The status table (the Mailbox Info window's list) is the only store of the results.
#include "TMainForm.h"

#include "Exceptions.h"
#include "MsErrors.h"
#include "Sound.h"
#include "SysUtils.h"
#include "TAccountPasswords.h"
#include "TApplication.h"
#include "TCheckQueue.h"
#include "TMailBoxInfoForm.h"
#include "TRxTrayIcon.h"
#include "TStatusTable.h"
#include "TTimer.h"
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

} // namespace

void TMainForm::DesignAccounts()
{
    static constexpr void (TMainForm::*Handlers[AccountCount])(QObject*) = {
        &TMainForm::t01Timer, &TMainForm::t02Timer, &TMainForm::t03Timer, &TMainForm::t04Timer, &TMainForm::t05Timer};
    for (int n = 1; n <= AccountCount; ++n) {
        const auto handler = Handlers[n - 1];
        Timer(n)->SetOnTimer([this, handler](QObject* sender) { (this->*handler)(sender); });
    }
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
    table.SetCell(row, TStatusTable::LastLogin, FormatDateTime("mm/dd/yyyy hh:nn:ss", Now()));

    try {
        tiMain->SetAnimated(true);
        // Never a login without the password: a keyring account waits for it, or the check ends here.
        Passwords()->Await(account, client->TimeOut());
        client->OpenMailbox();
        FLoginBackOff[account].LoggedIn();
    } catch (const EWaitCancelled&) {
        // The program closes: the check ends without a word.
        throw;
    } catch (const EmsLoginRefusedError& error) {
        // Only a refusal counts: a failure before the login says nothing about the user name or the password.
        FLoginBackOff[account].Refused();
        table.SetCell(row, TStatusTable::LastLogin, ErrorText(error));
        return;
    } catch (const std::exception& error) {
        table.SetCell(row, TStatusTable::LastLogin, ErrorText(error));
        return;
    } catch (...) {
        table.SetCell(row, TStatusTable::LastLogin, "Unknown error");
        return;
    }

    // The previous count lives only in the "Total Messages" cell. 64 bits, so that no pair of 32-bit counts can
    // overflow the difference.
    const std::string previous = table.Cell(row, TStatusTable::TotalMessages);
    const long long count = client->MessageCount();
    const long long change = previous == "0" ? count : std::llabs(StrToInt(previous) - count);
    table.SetCell(row, TStatusTable::NewMessages, IntToStr(change));

    if (StrToInt(table.Cell(row, TStatusTable::NewMessages)) != 0 && !FSoundFiles[account].empty())
        sndPlaySoundA(FSoundFiles[account].c_str(), SND_ASYNC);

    table.SetCell(row, TStatusTable::TotalMessages, IntToStr(client->MessageCount()));
    table.SetCell(row, TStatusTable::TotalSize, IntToStr(client->TotalSize()));

    client->CloseMailbox();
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
    if (FLoginBackOff[account].TakeTick())
        CheckAccount(account);
}

std::string TMainForm::BackOffText(int account) const
{
    return FLoginBackOff[account].Text(Timer(account)->Interval() / 60000U);
}

void TMainForm::CheckMyMailboxNow1Click(QObject*)
{
    if (FClosed)
        return;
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
