#include "TMainForm.h"

#include "Component.h"
#include "DefaultConfig.h"
#include "KeyringEntry.h"
#include "Password.h"
#include "SysUtils.h"
#include "TAccountPasswords.h"
#include "TApplication.h"
#include "TCheckQueue.h"
#include "TImageList.h"
#include "TImapAccounts.h"
#include "TQtKeychain.h"
#include "TRxTrayIcon.h"
#include "TTimer.h"
#include "TTrayPicture.h"
#include "TTrayState.h"
#include "TWynAppConfig.h"
#include "TmsMessage.h"
#include "TmsPOPClient.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>

#include <algorithm>
#include <cstdio>

TMainForm* MainForm = nullptr;

namespace {

const char* const Section = "settings";

// Frees the configuration file object however the handler that opened it ends.
class TIniFileScope {
public:
    TIniFileScope(std::unique_ptr<TIniFile>& slot, const std::string& fileName) : FSlot(slot)
    {
        FSlot = std::make_unique<TIniFile>(fileName);
    }
    ~TIniFileScope() { FSlot.reset(); }
    TIniFileScope(const TIniFileScope&) = delete;
    TIniFileScope& operator=(const TIniFileScope&) = delete;

private:
    std::unique_ptr<TIniFile>& FSlot;
};

// Check intervals are whole minutes; values the Settings dialog never writes are kept within what a timer takes.
unsigned IntervalFromMinutes(int minutes)
{
    constexpr int Longest = 35791; // the most whole minutes a timer interval holds
    return static_cast<unsigned>(std::clamp(minutes, 1, Longest)) * 60U * 1000U;
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainForm"));

    tiMain = new TRxTrayIcon(this);
    tiMain->setObjectName(QStringLiteral("tiMain"));
    tiMain->SetIcon(TTrayPicture::StillArtwork());
    tiMain->SetHint(QStringLiteral("Corvanta"));
    tsMain = new TTrayState(*tiMain, TTrayPicture::StillArtwork(), this);
    tsMain->Accounts().ExtraText = [this](int account) { return QString::fromStdString(BackOffText(account)); };

    ppmMain = new QMenu(this);
    ppmMain->setObjectName(QStringLiteral("ppmMain"));
    tiMain->SetPopupMenu(ppmMain);

    for (int n = 1; n <= AccountCount; ++n) {
        const std::string nn = AccountNN(n);
        auto* message = new TmsMessage(this);
        message->setObjectName(QString::fromStdString("msg" + nn));
        auto* client = new TmsPOPClient(this);
        client->setObjectName(QString::fromStdString("pop" + nn));
        client->SetPort(110);
        client->SetMailMessage(message);
        auto* timer = new TTimer(this);
        timer->setObjectName(QString::fromStdString("t" + nn));
        timer->SetEnabled(false);
    }

    auto* passwords = new TAccountPasswords(std::make_unique<TQtKeychain>(), this);
    passwords->setObjectName(QStringLiteral("kcMain"));
    passwords->SetOnPassword([this](int account, const std::string& password) { Pop(account)->SetPassword(password); });

    acMain = new TWynAppConfig(this);
    acMain->setObjectName(QStringLiteral("acMain"));
    acMain->SetDefaultConfig(CorvantaDefaultConfig());

    imgIcons = new TImageList(this);
    imgIcons->setObjectName(QStringLiteral("imgIcons"));
    imgIcons->Add(QIcon(QStringLiteral(":/icons/disabled.png")));

    DesignAccounts();
    DesignTray();

    // The icon is in the notification area from the moment the form is loaded.
    tiMain->SetActive(true);

    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !FClosed)
        Terminate();
    return QWidget::eventFilter(watched, event);
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
}

TmsPOPClient* TMainForm::Pop(int account) const
{
    return FindComponent<TmsPOPClient>(this, "pop" + AccountNN(account));
}

TTimer* TMainForm::Timer(int account) const
{
    return FindComponent<TTimer>(this, "t" + AccountNN(account));
}

TAccountPasswords* TMainForm::Passwords() const
{
    return FindComponent<TAccountPasswords>(this, "kcMain");
}

void TMainForm::FormCreate()
{
    tiMain->SetHint(
        QString::fromStdString("Corvanta started at " + FormatDateTime("mmmm dd, yyyy -- hh:nn:ss", Now())));
    FMenuAllowed = true;
    for (int n = 1; n <= AccountCount; ++n)
        FChecking[n] = false;
    FExeDir = TSettingsLocation::FolderOf(IniFileName());

    acMain->SetFileName(IniFileName());
    // What a write cut short by a crash left beside the file (copies of it, encoded passwords included).
    TIniFile::RemoveStaleTemporaryFiles(IniFileName());
    if (!acMain->ConfigFileExists())
        acMain->WriteDefaultConfig();

    TIniFileScope file(FIniFile, IniFileName());
    LoadAccounts();
    FChkStart = FIniFile->ReadInteger(Section, "ChkStart", 0);
    FMailProgram.SetCommandLine(FIniFile->ReadString(Section, "MailClient", ""));
}

void TMainForm::LoadAccounts()
{
    for (int n = 1; n <= AccountCount; ++n) {
        const std::string nn = AccountNN(n);
        TmsPOPClient* client = Pop(n);
        TTimer* timer = Timer(n);
        client->SetTimeOut(FIniFile->ReadInteger(Section, "TimeOut", 60));
        client->SetHost(FIniFile->ReadString(Section, "Svr" + nn, "127.0.0.1"));
        client->SetPort(static_cast<std::int16_t>(FIniFile->ReadInteger(Section, "Svr" + nn + "Port", 110)));
        client->SetUserName(FIniFile->ReadString(Section, "Svr" + nn + "User", "mailuser"));
        // A keyring account's password arrives later; its checks wait for it.
        if (FIniFile->ReadInteger(Section, "Svr" + nn + "Keyring", 0) == 1) {
            Passwords()->Fetch(
                n, KeyringKey(client->UserName(), client->Host(), static_cast<std::uint16_t>(client->Port())));
        } else {
            Passwords()->UseFile(n);
            client->SetPassword(DecodePassword(FIniFile->ReadString(Section, "Svr" + nn + "Pass", "")));
        }
        timer->SetInterval(IntervalFromMinutes(FIniFile->ReadInteger(Section, "Svr" + nn + "CE", 1)));
        timer->SetEnabled(FIniFile->ReadInteger(Section, "Svr" + nn + "Active", 1) != 0);
        FSoundFiles[n] = FIniFile->ReadString(Section, "Svr" + nn + "Sound", "");
        tsMain->SetName(n, QString::fromStdString(FIniFile->ReadString(Section, "Alias" + nn, "ACCOUNT " + nn)));
        client->SetTlsMode(TlsModeFromKey(FIniFile->ReadInteger(Section, "Svr" + nn + "TLS", 0)));
        client->SetCertFingerprint(FIniFile->ReadString(Section, "Svr" + nn + "Cert", ""));
        TImapAccounts& imap = TImapAccounts::Of(*this);
        imap.SetProtocol(n, ProtocolFromKey(FIniFile->ReadString(Section, "Svr" + nn + "Proto", "pop3")));
        imap.SetFolder(n, FIniFile->ReadString(Section, "Svr" + nn + "Folder", "INBOX"));
    }
}

void TMainForm::FormClose()
{
    tiMain->SetActive(false);
    TIniFileScope file(FIniFile, IniFileName());
    FIniFile->WriteInteger(Section, "ChkStart", FChkStart);
}

bool TMainForm::Close()
{
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose)
        return false;
    CloseNow(false);
    return true;
}

void TMainForm::Terminate()
{
    bool canClose = true;
    TApplication::Guard([&] { FormCloseQuery(canClose); });
    CloseNow(true);
}

void TMainForm::CloseNow(bool fromOutside)
{
    // No check starts any more: not from a timer, nor from the queue. The check still waiting ends at its wait's
    // next pass, quietly and without sending anything more, and so does every other wait of the program.
    FClosed = true;
    FCheckQueue->Clear();
    TApplication::CancelWaits();
    for (int n = 1; n <= AccountCount; ++n)
        Timer(n)->SetEnabled(false);
    // The loop ends even when saving fails; the failure has been reported by then. An error box would hold up a
    // logout or a service manager's stop until someone clicked it.
    if (fromOutside) {
        try {
            FormClose();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "corvanta: %s\n", error.what());
            FExitStatus = 1;
        } catch (...) {
            std::fprintf(stderr, "corvanta: ChkStart could not be saved\n");
            FExitStatus = 1;
        }
    } else {
        TApplication::Guard([this] { FormClose(); });
    }
    // Not quit(): in Qt 6 it first closes every window and is ignored when one stays open. The close query has
    // decided already. exit() is ignored before the loop runs (a close during the start-up check): main() asks
    // Closed() then.
    QCoreApplication::exit(FExitStatus);
}
