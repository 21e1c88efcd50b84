// The check cycle of the main form: one POP3 status check per account, run by its timer, by "Check now" and at
// start-up. The status table (the Mailbox Info window's list) is the only store of the results.
#include "TMainForm.h"

#include "Exceptions.h"
#include "Sound.h"
#include "SysUtils.h"
#include "TAccountPasswords.h"
#include "TApplication.h"
#include "TMailBoxInfoForm.h"
#include "TRxTrayIcon.h"
#include "TStatusTable.h"
#include "TTimer.h"
#include "TmsPOPClient.h"

#include <QScopeGuard>

#include <cstdlib>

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
}

void TMainForm::CheckAccount(int account)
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
        Passwords()->Await(account, client->TimeOut(), [this] { return FClosed; });
        client->OpenMailbox();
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
    CheckAccount(1);
}

void TMainForm::t02Timer(QObject*)
{
    CheckAccount(2);
}

void TMainForm::t03Timer(QObject*)
{
    CheckAccount(3);
}

void TMainForm::t04Timer(QObject*)
{
    CheckAccount(4);
}

void TMainForm::t05Timer(QObject*)
{
    CheckAccount(5);
}

void TMainForm::CheckMyMailboxNow1Click(QObject*)
{
    // Each check ends before the next begins; an error of one (its QUIT) stops the round and goes to the caller.
    for (int n = 1; n <= AccountCount; ++n) {
        TTimer* timer = Timer(n);
        if (timer->Enabled() && timer->OnTimer())
            timer->OnTimer()(this);
    }
}
