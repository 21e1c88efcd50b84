// The tray icon, its menu, Disable/Enable, and the rules by which the program's windows open and close from the
// tray. FMenuAllowed is True while none of the windows is open: it is worked out from the windows themselves
// whenever it is needed and whenever one of them shows or hides, never kept as a flag that each way of closing a
// window must reset. FModalDialog says which modal dialog runs.
#include "TMainForm.h"

#include "Component.h"
#include "Exceptions.h"
#include "PngIcon.h"
#include "TAboutForm.h"
#include "TApplication.h"
#include "TImageList.h"
#include "TMailBoxInfoForm.h"
#include "TQtApplication.h"
#include "TRxTrayIcon.h"
#include "TSettingForm.h"
#include "TTimer.h"
#include "TTrayState.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>

namespace {

// In the session's language: the caption is compared with what it was set to, both translated alike.
QString DisableCaption()
{
    return TMainForm::tr("&Disable");
}
QString EnableCaption()
{
    return TMainForm::tr("&Enable");
}

constexpr std::int32_t AboutDialog = 1;
constexpr std::int32_t SettingsDialog = 2;

TMailBoxInfoForm& InfoWindow()
{
    if (MailBoxInfoForm == nullptr)
        throw Exception("The Mailbox Info window does not exist");
    return *MailBoxInfoForm;
}

// Ends a dialog's modal run from outside it, as its close box does.
void CloseDialog(QDialog* dialog)
{
    if (dialog != nullptr)
        dialog->close();
}

bool Showing(const QWidget* window, const QWidget* hiding)
{
    return window != nullptr && window != hiding && window->isVisible();
}

// The modal-dialog protocol of "&Settings..." and "&About": the menu stays shut and FModalDialog names the dialog
// while it runs; the double-click and the close query close it through its global instance.
template <class TDialog> void RunModalDialog(TMainForm& form, TDialog*& instance, std::int32_t which)
{
    form.FModalDialog = which;
    form.UpdateMenuAllowed();
    QPointer<TDialog> dialog;
    // Also when creating the dialog fails: otherwise the menu would never open again.
    const auto done = qScopeGuard([&] {
        if (instance == dialog)
            instance = nullptr;
        delete dialog;
        form.FModalDialog = 0;
        form.UpdateMenuAllowed();
    });
    dialog = new TDialog(&form);
    instance = dialog;
    // Modal to the hidden main form only. An application-modal run would cut the tray icon off from the mouse
    // (Qt drops input to every other window), and the double-click must be able to close the dialog.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->exec();
}

} // namespace

void TMainForm::DesignTray()
{
    // Six pictures out and back: frame k and frame 10 - k are the same (one icon, read once, when the animation
    // first shows it).
    QList<QIcon> pictures;
    for (int picture = 1; picture <= 6; ++picture)
        pictures.append(PngIcon(QStringLiteral(":/icons/frame%1.png").arg(picture)));
    QList<QIcon> frames;
    for (int picture : {1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1})
        frames.append(pictures[picture - 1]);
    tiMain->SetIcons(frames);
    tiMain->SetInterval(150);
    tiMain->OnMouseDown = [this](QObject* sender, TRxTrayIcon::TMouseButton) { tiMainMouseDown(sender); };
    tiMain->OnClick = [this](QObject* sender, TRxTrayIcon::TMouseButton) { tiMainClick(sender); };
    tiMain->OnDblClick = [this](QObject* sender) { tiMainDblClick(sender); };

    // The items are components of the form, like the clients and timers, found by name.
    const auto addItem = [this](const char* name, const QString& caption, void (TMainForm::*handler)(QObject*)) {
        auto* item = new QAction(caption, this);
        item->setObjectName(QString::fromLatin1(name));
        connect(item, &QAction::triggered, this,
                [this, item, handler] { TApplication::Guard([&] { (this->*handler)(item); }); });
        ppmMain->addAction(item);
    };
    const auto addSeparator = [this](const char* name) {
        auto* item = new QAction(this);
        item->setObjectName(QString::fromLatin1(name));
        item->setSeparator(true);
        ppmMain->addAction(item);
    };
    addItem("CheckMyMailboxNow1", tr("&Check Active Mailbox Now !"), &TMainForm::CheckMyMailboxNow1Click);
    addSeparator("N2");
    addItem("MailboxInfo1", tr("&Mailbox Info..."), &TMainForm::MailboxInfo1Click);
    addItem("Settings1", tr("&Settings..."), &TMainForm::Settings1Click);
    addItem("mnDisable", DisableCaption(), &TMainForm::mnDisableClick);
    addSeparator("N3");
    addItem("About1", tr("&About"), &TMainForm::About1Click);
    addItem("Exit2", tr("E&xit"), &TMainForm::Exit2Click);

    // A StatusNotifierItem host draws a copy of the menu; its request to show it counts as a press on the icon.
    tiMain->SetHostMenu(ppmMain);
}

bool TMainForm::WindowOpen(const QWidget* hiding) const
{
    // A modal run counts from its start to its end, also while its dialog is being made or has just been closed.
    return FModalDialog != 0 || Showing(MailBoxInfoForm, hiding) || Showing(SettingForm, hiding) ||
           Showing(AboutForm, hiding);
}

void TMainForm::UpdateMenuAllowed(const QWidget* hiding)
{
    FMenuAllowed = !WindowOpen(hiding);
    // While a window is open a host's copy of the menu shows its items disabled: a host opens it whenever asked.
    tiMain->SetHostMenuEnabled(FMenuAllowed);
}

void TMainForm::tiMainMouseDown(QObject*)
{
    UpdateMenuAllowed();
    tiMain->SetPopupMenu(FMenuAllowed ? ppmMain : nullptr);
}

void TMainForm::tiMainClick(QObject*)
{
    UpdateMenuAllowed();
    if (!FMenuAllowed)
        TQtApplication::BringToFront();
}

void TMainForm::tiMainDblClick(QObject*)
{
    if (FModalDialog == AboutDialog)
        CloseDialog(AboutForm);
    else if (FModalDialog == SettingsDialog)
        CloseDialog(SettingForm);
    FModalDialog = 0;
    InfoWindow().show();
    UpdateMenuAllowed();
    TQtApplication::BringToFront();
}

void TMainForm::MailboxInfo1Click(QObject*)
{
    InfoWindow().show();
    UpdateMenuAllowed();
}

void TMainForm::Settings1Click(QObject*)
{
    RunModalDialog(*this, SettingForm, SettingsDialog);
}

void TMainForm::About1Click(QObject*)
{
    RunModalDialog(*this, AboutForm, AboutDialog);
}

void TMainForm::mnDisableClick(QObject*)
{
    // The caption is the only record of the state.
    QAction* item = FindComponent<QAction>(this, "mnDisable");
    if (item->text() == DisableCaption()) {
        for (int n = 1; n <= AccountCount; ++n)
            FSavedEnabled[n] = Timer(n)->Enabled();
        for (int n = 1; n <= AccountCount; ++n)
            Timer(n)->SetEnabled(false);
        tsMain->SetDisabled(true);
        tiMain->SetIcon(imgIcons->GetIcon(0));
        item->setText(EnableCaption());
    } else {
        for (int n = 1; n <= AccountCount; ++n)
            Timer(n)->SetEnabled(FSavedEnabled[n]);
        // The application's icon, with the badge and the error mark as they stand.
        tsMain->SetDisabled(false);
        item->setText(DisableCaption());
    }
    SyncIdle();
}

void TMainForm::Exit2Click(QObject*)
{
    Close();
}

void TMainForm::FormCloseQuery(bool& canClose)
{
    // Three separate checks, not alternatives: Mailbox Info in front is hidden and an open dialog is closed in the
    // same call, and any of them keeps the program running.
    if (MailBoxInfoForm != nullptr && QApplication::activeWindow() == MailBoxInfoForm) {
        canClose = false;
        MailBoxInfoForm->hide();
    }
    if (FModalDialog == AboutDialog) {
        canClose = false;
        CloseDialog(AboutForm);
        FModalDialog = 0;
    }
    if (FModalDialog == SettingsDialog) {
        canClose = false;
        CloseDialog(SettingForm);
        FModalDialog = 0;
    }
    UpdateMenuAllowed();
}
