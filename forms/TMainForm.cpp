#include "TMainForm.h"

#include "Component.h"
#include "DefaultConfig.h"
#include "KeyringEntry.h"
#include "Password.h"
#include "PngIcon.h"
#include "SettingKeys.h"
#include "SysUtils.h"
#include "TAccountAdvice.h"
#include "TAccountPasswords.h"
#include "TApplication.h"
#include "TCheckQueue.h"
#include "TImageList.h"
#include "TImapAccounts.h"
#include "TIniFileScope.h"
#include "TMailBoxInfoForm.h"
#include "TMailNotifier.h"
#include "TProtocolLog.h"
#include "TQtKeychain.h"
#include "TRxTrayIcon.h"
#include "TStatusTable.h"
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
    // The second line of an account: what could not be read after its status, or how its checks are spaced out.
    tsMain->Accounts().ExtraText = [this](int account) {
        const QString failure = TMailNotifier::Of(*this).ReadFailure(account);
        if (!failure.isEmpty())
            return tr("new mail not read: %1").arg(failure);
        return QString::fromStdString(BackOffText(account));
    };
    // What to do when nothing is set up or checks are paused, and a failed check in words a person can act on.
    TAccountAdvice& advice = TAccountAdvice::Of(*this);
    tsMain->Accounts().EmptyText = TAccountAdvice::SetupHint();
    tsMain->PausedText = TAccountAdvice::PausedHint();
    tsMain->Accounts().ProblemText = [this](int account) {
        // Only while the cell shows that failure: "Offline" and the like say something else.
        const auto& problem = TAccountAdvice::Of(*this).Problem(account);
        if (!problem || MailBoxInfoForm == nullptr ||
            MailBoxInfoForm->StatusTable()->Cell(account - 1, TStatusTable::LastLogin) != problem->Message())
            return QString();
        return problem->Text();
    };
    connect(&advice, &TAccountAdvice::Changed, tsMain, &TTrayState::Refresh);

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
        // What the account's checks send and receive, for the protocol log and Mailbox Info's "copy".
        client->SetTranscript(&TProtocolLog::Instance().Account(n));
        auto* timer = new TTimer(this);
        timer->setObjectName(QString::fromStdString("t" + nn));
        timer->SetEnabled(false);
    }

    auto* passwords = new TAccountPasswords(std::make_unique<TQtKeychain>(), this);
    passwords->setObjectName(QStringLiteral("kcMain"));
    passwords->SetOnPassword([this](int account, const std::string& password) {
        Pop(account)->SetPassword(password);
        SyncIdle();
    });

    acMain = new TWynAppConfig(this);
    acMain->setObjectName(QStringLiteral("acMain"));
    acMain->SetDefaultConfig(CorvantaDefaultConfig());

    imgIcons = new TImageList(this);
    imgIcons->setObjectName(QStringLiteral("imgIcons"));
    imgIcons->Add(PngIcon(QStringLiteral(":/icons/disabled.png")));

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
    // Whatever shows or hides one of the program's windows, the tray's menu state follows at once.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && watched != this)
        UpdateMenuAllowed(type == QEvent::Hide ? static_cast<QWidget*>(watched) : nullptr);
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
        tr("Corvanta started at %1").arg(QString::fromStdString(FormatDateTime("mmmm dd, yyyy -- hh:nn:ss", Now()))));
    UpdateMenuAllowed();
    for (int n = 1; n <= AccountCount; ++n)
        FChecking[n] = false;
    FExeDir = TSettingsLocation::FolderOf(IniFileName());

    acMain->SetFileName(IniFileName());
    // What a write cut short by a crash left beside the file (copies of it, encoded passwords included).
    TIniFile::RemoveStaleTemporaryFiles(IniFileName());
    if (!acMain->ConfigFileExists())
        acMain->WriteDefaultConfig();

    TIniFileScope file(*this);
    LoadAccounts();
    SyncIdle();
    FChkStart = ReadIntSetting(*file, TSettingKey::ChkStart);
    FMailProgram.SetCommandLine(ReadSetting(*file, TSettingKey::MailClient));
    bool anyActive = false;
    for (int n = 1; n <= AccountCount; ++n)
        anyActive = anyActive || Timer(n)->Enabled();
    TAccountAdvice::Of(*this).StartUp(IniFileName(), anyActive);
}

void TMainForm::LoadAccounts()
{
    using enum TSettingKey;
    const TIniFile& file = *FIniFile;
    for (int n = 1; n <= AccountCount; ++n) {
        TmsPOPClient* client = Pop(n);
        TTimer* timer = Timer(n);
        client->SetTimeOut(ReadIntSetting(file, TimeOut));
        client->SetHost(ReadSetting(file, Svr, n));
        client->SetPort(static_cast<std::int16_t>(ReadIntSetting(file, SvrPort, n)));
        client->SetUserName(ReadSetting(file, SvrUser, n));
        // A keyring account's password arrives later; its checks wait for it.
        if (ReadIntSetting(file, SvrKeyring, n) == 1) {
            Passwords()->Fetch(
                n, KeyringKey(client->UserName(), client->Host(), static_cast<std::uint16_t>(client->Port())));
        } else {
            Passwords()->UseFile(n);
            client->SetPassword(DecodePassword(ReadSetting(file, SvrPass, n)));
        }
        timer->SetInterval(IntervalFromMinutes(ReadIntSetting(file, SvrCE, n)));
        timer->SetEnabled(ReadIntSetting(file, SvrActive, n) != 0);
        FSoundFiles[n] = ReadSetting(file, SvrSound, n);
        tsMain->SetName(n, QString::fromStdString(ReadSetting(file, Alias, n)));
        client->SetTlsMode(TlsModeFromKey(ReadIntSetting(file, SvrTLS, n)));
        client->SetCertFingerprint(ReadSetting(file, SvrCert, n));
        TImapAccounts& imap = TImapAccounts::Of(*this);
        imap.SetProtocol(n, ProtocolFromKey(ReadSetting(file, SvrProto, n)));
        imap.SetFolder(n, ReadSetting(file, SvrFolder, n));
    }
}

void TMainForm::FormClose()
{
    tiMain->SetActive(false);
    TIniFileScope file(*this);
    WriteIntSetting(*file, TSettingKey::ChkStart, 0, FChkStart);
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
    TImapAccounts::Of(*this).StopIdle();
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
