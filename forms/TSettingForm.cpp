/*
 * Shows, tests and stores the settings of the mail accounts and of the program in one dialog with
 * two pages. The live values sit in the main form's POP3 clients, timers and TImapAccounts:
 * FormShow and rgAccountClick copy them into the fields, and btnApplyClick checks the fields
 * before it writes them to those objects, the keyring and the settings file. Only Apply stores the
 * fields of the selected account; OK stores the time-out and the mail program, and account names
 * reach the file when the dialog closes. Account numbers run from 1, while the list's buttons and
 * the status table's rows run from 0. The handlers that may fail run inside TApplication::Guard,
 * and button handlers that wait with events running disable their button meanwhile.
 */
#include "TSettingForm.h"

#include "Dialogs.h"
#include "Exceptions.h"
#include "Forms.h"
#include "KeyringEntry.h"
#include "Password.h"
#include "SettingKeys.h"
#include "SysUtils.h"
#include "TAccountAdvice.h"
#include "TAccountPasswords.h"
#include "TAccountTestForm.h"
#include "TApplication.h"
#include "TAutostartEntry.h"
#include "TEscapeOnRelease.h"
#include "TImapAccounts.h"
#include "TIniFileScope.h"
#include "TMailBoxInfoForm.h"
#include "TMailProgram.h"
#include "TMainForm.h"
#include "TSpinEdit.h"
#include "TStatusTable.h"
#include "TTimer.h"
#include "TTrayState.h"
#include "TlsFingerprint.h"
#include "TmsPOPClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

// Set by the main form for as long as the dialog runs and null otherwise, so code that uses it
// from outside tests it first.
TSettingForm* SettingForm = nullptr;

namespace {

constexpr int MinutesToMilliseconds = 60 * 1000;
// Counted in Unicode code points: nine are accepted, ten are refused.
constexpr int LongestName = 9;

std::string Cut(const std::string& text)
{
    return Trim(text);
}

// The file's values are bytes, the widgets' text Unicode. A value shown in a field comes back as the very bytes it
// was loaded from as long as the text shown is not changed, so that opening the dialog and applying it never
// alters a value that is no UTF-8 (a password or name written by another program). Edited text is taken as UTF-8.
const char* const LoadedBytes = "loadedBytes";

// Stores the text and its source bytes together. A plain setText leaves the property alone, which
// does no harm: FieldBytes then sees that the two differ and takes the text.
template <class TWidget> void ShowBytes(TWidget* field, const std::string& bytes)
{
    field->setText(QString::fromStdString(bytes));
    field->setProperty(LoadedBytes, QByteArray::fromStdString(bytes));
}

// Both sides are compared after decoding. A lone byte E9 is no UTF-8 and shows as U+FFFD;
// converting that text back would give EF BF BD, but as the stored byte decodes to the same text,
// E9 itself is returned.
template <class TWidget> std::string FieldBytes(const TWidget* field)
{
    const QString text = field->text();
    const QVariant loaded = field->property(LoadedBytes);
    if (loaded.isValid() && QString::fromStdString(loaded.toByteArray().toStdString()) == text)
        return loaded.toByteArray().toStdString();
    return text.toStdString();
}

// The explicit length 3 makes the NUL one of the characters searched for; without it the set would
// end before the NUL and hold only CR and LF.
bool HasLineBreak(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The Mailbox Info window must exist by the time this is called, since its table is the only place
// where the account names and states are shown.
TStatusTable& StatusTable()
{
    return *MailBoxInfoForm->StatusTable();
}

// A TCP port: a whole number from 1 to 65535. The client keeps its 16-bit pattern.
bool ParsePort(const QString& text, int& port)
{
    // Empty text, a lone minus sign and text that is no number leave ok false. The range test
    // rejects what the field's validator lets through, such as 0, -1 or 70000. The caller's port
    // is written only on success.
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

// The number a spin edit shows, as typed: it may lie outside the range until the field is left.
int TypedValue(const QSpinBox* edit)
{
    // Text that is no number counts as 0, which btnApplyClick refuses together with a typed 0 or
    // less.
    bool ok = false;
    const int value = edit->cleanText().trimmed().toInt(&ok);
    return ok ? value : 0;
}

QSpinBox* NewSpinEdit(QWidget* parent, const char* name, int minimum, int maximum, int value)
{
    auto* edit = new TSpinEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // The range has to be set before the value: QSpinBox clamps a value to the range in force, and
    // its default range ends at 99.
    edit->setRange(minimum, maximum);
    edit->setValue(value);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The buddy makes the shortcut letter in the caption move the focus to the field, as a label
    // cannot take the focus itself.
    label->setBuddy(buddy);
    return label;
}

// Keeps exceptions from leaving a slot or an event handler, because Qt does not support throwing
// them through its event loop.
template <class F> void Guarded(F handler)
{
    TApplication::Guard(handler);
}

} // namespace

// Builds the widgets with neutral starting values only; nothing is read from the accounts until
// FormShow runs on the first show. The object names are set one by one so that widgets can be
// found by name.
TSettingForm::TSettingForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SettingForm"));
    setWindowTitle(tr("Settings"));
    // Escape closes the window on its release.
    new TEscapeOnRelease(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(379, 280);
    UseFormFont(this);

    pcSettings = new QTabWidget(this);
    pcSettings->setObjectName(QStringLiteral("pcSettings"));
    tsAccount = new QWidget;
    tsAccount->setObjectName(QStringLiteral("tsAccount"));
    tsGeneral = new QWidget;
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    pcSettings->addTab(tsAccount, tr("Account List"));
    pcSettings->addTab(tsGeneral, tr("General"));

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setFixedSize(75, 25);
    btnOK->setAutoDefault(false);

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(6, 6, 6, 6);
    form->setSpacing(6);
    form->addWidget(pcSettings);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    form->addLayout(buttons);

    // Page "Account List": the account list on the left, the selected account's fields on the right.
    rgAccount = new QGroupBox(tr(" Account List "), tsAccount);
    rgAccount->setObjectName(QStringLiteral("rgAccount"));
    auto* items = new QVBoxLayout(rgAccount);
    items->setContentsMargins(6, 2, 6, 2);
    for (int index = 0; index < AccountCount; ++index) {
        auto* item = new QRadioButton(QString::fromStdString(SettingDefault(TSettingKey::Alias, index + 1)), rgAccount);
        item->setObjectName(QStringLiteral("rgAccountItem%1").arg(index));
        items->addWidget(item);
        rgAccountItems[static_cast<std::size_t>(index)] = item;
        // Must come before the connect below. Checking the first button emits toggled, and
        // rgAccountClick would then use fields that are not created yet.
        item->setChecked(index == 0);
        // A change of selection emits toggled twice, from the button switched off and from the one
        // switched on; acting only on the second loads the account once.
        connect(item, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                Guarded([this] { rgAccountClick(); });
        });
    }
    ppmAccount = new QMenu(this);
    ppmAccount->setObjectName(QStringLiteral("ppmAccount"));
    Rename1 = ppmAccount->addAction(tr("&Rename..."));
    Rename1->setObjectName(QStringLiteral("Rename1"));
    rgAccount->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(rgAccount, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& where) { ppmAccount->popup(rgAccount->mapToGlobal(where)); });
    connect(Rename1, &QAction::triggered, this, [this] { Guarded([this] { Rename1Click(); }); });

    eUser = new QLineEdit(tsAccount);
    eUser->setObjectName(QStringLiteral("eUser"));
    ePsw = new QLineEdit(tsAccount);
    ePsw->setObjectName(QStringLiteral("ePsw"));
    ePsw->setEchoMode(QLineEdit::Password);
    eSvr = new QLineEdit(tsAccount);
    eSvr->setObjectName(QStringLiteral("eSvr"));
    ePort = new QLineEdit(QStringLiteral("110"), tsAccount);
    ePort->setObjectName(QStringLiteral("ePort"));
    ePort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Only the shape of the input is limited here, an optional minus and up to nine digits;
    // whether the number is a port is decided by ParsePort.
    ePort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,9}")), ePort));
    ePort->setFixedWidth(64);
    // A whole-number edit shows its number in plain decimal once it is left; an empty one holds 0.
    connect(ePort, &QLineEdit::editingFinished, this, [this] {
        // For example "0110" becomes "110", while a lone "-" does not convert and becomes "0",
        // which Apply and Test then refuse.
        bool ok = false;
        const qlonglong value = ePort->text().toLongLong(&ok);
        ePort->setText(QString::number(ok ? value : 0));
    });
    cbSecurity = new QComboBox(tsAccount);
    cbSecurity->setObjectName(QStringLiteral("cbSecurity"));
    // The order is part of the data: the index is cast from and compared with TmsTlsMode, handed
    // to TlsModeFromKey and written to the file as SvrTLS. A new entry in between would change the
    // meaning of stored values.
    cbSecurity->addItems({tr("None"), QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS")});
    cbSecurity->setToolTip(tr("SSL/TLS: secured from the first byte (usually port 995)\n"
                              "STARTTLS: secured after the greeting (usually port 110)"));
    // Only a choice of the user moves the port; filling the fields from an account does not.
    connect(cbSecurity, &QComboBox::activated, this, [this] { Guarded([this] { cbSecurityChange(); }); });
    cbProtocol = new QComboBox(tsAccount);
    cbProtocol->setObjectName(QStringLiteral("cbProtocol"));
    cbProtocol->setAccessibleName(tr("Protocol"));
    // The index is cast to and from TMailProtocol, so the order of the entries must stay that of
    // the enumeration.
    cbProtocol->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
    cbProtocol->setToolTip(tr("POP3: the mailbox (usually port 110, 995 with SSL/TLS)\n"
                              "IMAP: one folder, pushed with IDLE where the server offers it (usually port "
                              "143, 993 with SSL/TLS)"));
    connect(cbProtocol, &QComboBox::activated, this, [this] { Guarded([this] { cbProtocolChange(); }); });
    eFolder = new QLineEdit(QStringLiteral("INBOX"), tsAccount);
    eFolder->setObjectName(QStringLiteral("eFolder"));
    eFolder->setPlaceholderText(tr("Folder"));
    eFolder->setAccessibleName(tr("Folder"));
    eFolder->setToolTip(tr("IMAP folder to watch (INBOX when empty)"));
    // Matches the protocol box, which starts at POP3; rgAccountClick and cbProtocolChange enable
    // the folder for IMAP.
    eFolder->setEnabled(false);
    eEvery = NewSpinEdit(tsAccount, "eEvery", 1, 60, 5);
    eEvery->setFixedWidth(64);
    eSound = new QLineEdit(tsAccount);
    eSound->setObjectName(QStringLiteral("eSound"));
    eSoundBrowse = new QToolButton(tsAccount);
    eSoundBrowse->setObjectName(QStringLiteral("eSoundBrowse"));
    eSoundBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    eSoundBrowse->setText(QStringLiteral("..."));
    eSoundBrowse->setToolTip(tr("Select file"));
    eSoundBrowse->setFocusPolicy(Qt::StrongFocus);
    connect(eSoundBrowse, &QToolButton::clicked, this, [this] {
        Guarded([this] {
            TOpenDialogOptions options;
            options.Title = tr("Open file");
            options.Filter = tr("WAV files (*.wav);;All files (*.*)");
            options.DefaultExt = QStringLiteral("wav");
            options.InitialFile = eSound->text();
            QString fileName;
            if (OpenFileDialog(this, options, fileName))
                eSound->setText(fileName);
        });
    });
    eCert = new QLineEdit(tsAccount);
    eCert->setObjectName(QStringLiteral("eCert"));
    eCert->setPlaceholderText(tr("SHA-256 of a trusted certificate"));
    eCert->setToolTip(tr("Trust exactly this certificate for the account (for a self-signed one):\n"
                         "paste the SHA-256 fingerprint that the failed check showed"));
    cbxActive = new QCheckBox(tr("Acti&ve"), tsAccount);
    cbxActive->setObjectName(QStringLiteral("cbxActive"));
    btnApply = new QPushButton(tr("&Apply"), tsAccount);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnApply->setFixedSize(75, 25);
    btnApply->setAutoDefault(false);
    connect(btnApply, &QPushButton::clicked, this, [this] { Guarded([this] { btnApplyClick(); }); });

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(2);
    const auto addRow = [&](int row, const char* name, const QString& caption, QWidget* buddy, QLayout* field) {
        fields->addWidget(NewLabel(tsAccount, name, caption, buddy), row, 0);
        fields->addLayout(field, row, 1);
    };
    // With stretchFirst the widgets share the whole width of the row, for text fields. Without it
    // a stretch behind them takes the spare width, so that fixed-width fields stay at the left.
    const auto line = [](std::initializer_list<QWidget*> widgets, bool stretchFirst) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        for (QWidget* widget : widgets)
            row->addWidget(widget);
        if (!stretchFirst)
            row->addStretch();
        return row;
    };
    auto* minutes = new QLabel(tr("minutes"), tsAccount);
    minutes->setObjectName(QStringLiteral("lblMinutes"));
    addRow(0, "lblUser", tr("&Username"), eUser, line({eUser}, true));
    addRow(1, "lblPsw", tr("&Password"), ePsw, line({ePsw}, true));
    addRow(2, "lblSvr", tr("POP3 s&erver"), eSvr, line({eSvr}, true));
    // The protocol beside the port, just above the security it goes with, and the folder beside "Active": rows of
    // their own would push the controls below them down or out of the window.
    addRow(3, "lblPort", tr("P&ort"), ePort, line({ePort, cbProtocol}, false));
    addRow(4, "lblSecurity", tr("Securi&ty"), cbSecurity, line({cbSecurity}, false));
    addRow(5, "lblEvery", tr("&Check every"), eEvery, line({eEvery, minutes}, false));
    addRow(6, "lblSound", tr("&Notification sound"), eSound, line({eSound, eSoundBrowse}, true));
    addRow(7, "lblCert", tr("Certi&ficate"), eCert, line({eCert}, true));
    // The row has no room for a caption beside "Active": the field says what it is while empty, and in its tooltip.
    auto* lastRow = new QHBoxLayout;
    lastRow->setSpacing(6);
    lastRow->addWidget(cbxActive);
    lastRow->addWidget(eFolder, 1);
    fields->addLayout(lastRow, 8, 1);
    fields->setColumnStretch(1, 1);
    // Row 9 is empty and lies below the nine rows 0 to 8; it takes the surplus height, so the rows
    // above stay close together.
    fields->setRowStretch(9, 1);

    // "&Apply" acts on the account selected in the list, so it sits below the list; that leaves the fields' column
    // room for the nine rows within the window's fixed size.
    auto* list = new QVBoxLayout;
    list->setSpacing(6);
    list->addWidget(rgAccount, 1);
    list->addWidget(btnApply, 0, Qt::AlignRight);
    DesignTrustAndTest(*list);
    auto* account = new QHBoxLayout(tsAccount);
    account->setContentsMargins(6, 6, 6, 6);
    account->setSpacing(6);
    account->addLayout(list);
    account->addLayout(fields, 1);

    // Page "General".
    eTimeout = NewSpinEdit(tsGeneral, "eTimeout", 60, 3600, 60);
    eTimeout->setFixedWidth(64);
    cbxChkStart = new QCheckBox(tr("Check active mailbox on startup"), tsGeneral);
    cbxChkStart->setObjectName(QStringLiteral("cbxChkStart"));
    // Also fires when FormShow fills the box; the handler then only writes back the value that was
    // just read.
    connect(cbxChkStart, &QCheckBox::toggled, this, [this] { Guarded([this] { cbxChkStartClick(); }); });
    cbxAutostart = new QCheckBox(tr("Start Corvanta when I &log in"), tsGeneral);
    cbxAutostart->setObjectName(QStringLiteral("cbxAutostart"));
    // Only the user's click acts; whatever happened, the box then shows whether the entry is there.
    connect(cbxAutostart, &QCheckBox::clicked, this, [this] {
        Guarded([this] { cbxAutostartClick(); });
        // Kept outside the guarded call so that it also runs after Enable or Disable has failed,
        // and the box does not go on showing a state that was not reached.
        cbxAutostart->setChecked(TAutostartEntry::Program().Exists());
    });
    auto* general = new QGridLayout(tsGeneral);
    general->setContentsMargins(12, 12, 12, 12);
    general->setHorizontalSpacing(6);
    general->setVerticalSpacing(10);
    general->addWidget(NewLabel(tsGeneral, "lblTimeout", tr("&Timeout"), eTimeout), 0, 0);
    general->addWidget(eTimeout, 0, 1);
    auto* seconds = new QLabel(tr("seconds"), tsGeneral);
    seconds->setObjectName(QStringLiteral("lblSeconds"));
    general->addWidget(seconds, 0, 2);
    general->addWidget(cbxChkStart, 1, 0, 1, 3);
    general->addWidget(cbxAutostart, 2, 0, 1, 3);
    // Below the other controls, the caption above the field, so that nothing above moves.
    eMailClient = new QLineEdit(tsGeneral);
    eMailClient->setObjectName(QStringLiteral("eMailClient"));
    QLabel* mailClientCaption = NewLabel(tsGeneral, "lblMailClient", tr("&Mail program (command line)"), eMailClient);
    mailClientCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    general->addWidget(mailClientCaption, 3, 0, 1, 3);
    general->addWidget(eMailClient, 4, 0, 1, 3);
    general->setColumnStretch(2, 1);
    general->setRowStretch(5, 1);

    // The chain starts at the last account button, index 4, because the buttons already follow
    // each other in the order of their creation. With another number of accounts this index has to
    // change too.
    QWidget* const order[] = {rgAccountItems[4], eUser,   ePsw,   eSvr,         ePort, cbProtocol,
                              cbSecurity,        eEvery,  eSound, eSoundBrowse, eCert, cbxActive,
                              eFolder,           btnApply};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    QWidget::setTabOrder(eTimeout, cbxChkStart);
    QWidget::setTabOrder(cbxChkStart, cbxAutostart);
    QWidget::setTabOrder(cbxAutostart, eMailClient);

    connect(btnOK, &QPushButton::clicked, this, [this] { Guarded([this] { btnOKClick(); }); });
}

// Counts from 0, so callers add 1 for the account number. Radio buttons with the same parent
// exclude each other and the constructor checks the first, so callers use the result without
// testing for -1.
int TSettingForm::ItemIndex() const
{
    for (int index = 0; index < AccountCount; ++index) {
        if (rgAccountItems[static_cast<std::size_t>(index)]->isChecked())
            return index;
    }
    return -1;
}

// Loads the account's fields only if the selection really changes, since toggled is not emitted
// for a button that is already checked.
void TSettingForm::SetItemIndex(int index)
{
    rgAccountItems[static_cast<std::size_t>(index)]->setChecked(true);
}

// Moves the window by the distance between the two centres. With the screen's centre at (960,
// 540), the frame's at (200, 150) and the window at (10, 10), the new position is (770, 400).
void TSettingForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Running FormShow then would select the first account again and overwrite what the
    // user has typed.
    if (event->spontaneous())
        return;
    // Centred on the screen: the owner is the hidden main form, which has no place to centre on.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    Guarded([this] { FormShow(); });
}

// The common way out: accept, reject and the close box all end here, and so does a close() called
// by the main form, as QDialog turns it into a reject.
void TSettingForm::done(int result)
{
    // A test of fields that are going away is of no more use, nor is its window.
    if (FTestForm != nullptr && FTestForm->isVisible())
        FTestForm->close();
    // Closing must not be held up by a file that cannot be written: the error is reported and the dialog closes.
    if (isVisible() && !FClosing) {
        // Reporting an error can run events, and a second request to close may arrive meanwhile.
        // The flag lets that one pass straight to QDialog::done instead of writing the names
        // again.
        FClosing = true;
        Guarded([this] { FormClose(); });
        FClosing = false;
    }
    QDialog::done(result);
}

void TSettingForm::FormShow()
{
    {
        // The names are the one thing read from the file here; the other values come from the
        // running objects. The block ends the file scope before those are read.
        TIniFileScope file(*MainForm);
        for (int n = 1; n <= AccountCount; ++n)
            ShowBytes(rgAccountItems[static_cast<std::size_t>(n - 1)], ReadSetting(*file, TSettingKey::Alias, n));
    }
    pcSettings->setCurrentWidget(tsAccount);
    SetItemIndex(0);
    rgAccountItems[0]->setFocus();
    // Account 1 stands for all of them, because btnOKClick gives each client the same time-out.
    eTimeout->setValue(MainForm->Pop(1)->TimeOut());
    cbxChkStart->setChecked(MainForm->FChkStart == 1);
    cbxAutostart->setChecked(TAutostartEntry::Program().Exists());
    ShowBytes(eMailClient, MainForm->FMailProgram.CommandLine());
    const QString desktopDefault = TMailProgram::DefaultProgramName();
    eMailClient->setPlaceholderText(desktopDefault.isEmpty() ? tr("No default mail program found")
                                                             : tr("Default: %1").arg(desktopDefault));
    // Called directly because SetItemIndex(0) emits nothing when the first account is already
    // selected, as it is in a newly made dialog.
    rgAccountClick();
}

// Puts the fields back to neutral values before an account is loaded. Setting a combo box from
// code does not emit activated, so the port is not moved by it.
void TSettingForm::ClearFields()
{
    eUser->clear();
    ePsw->clear();
    eSvr->clear();
    eSound->clear();
    eCert->clear();
    ePort->setText(QStringLiteral("110"));
    cbSecurity->setCurrentIndex(static_cast<int>(TmsTlsMode::None));
    cbProtocol->setCurrentIndex(static_cast<int>(TMailProtocol::Pop3));
    eFolder->setText(QStringLiteral("INBOX"));
    eFolder->setEnabled(false);
    eEvery->setValue(1);
    cbxActive->setChecked(false);
}

// Loads the selected account from the running objects, not from the file. Fields typed for the
// previously selected account and not applied are replaced here without a question.
void TSettingForm::rgAccountClick()
{
    ClearFields();
    const int n = ItemIndex() + 1;
    const TmsPOPClient* client = MainForm->Pop(n);
    const TTimer* timer = MainForm->Timer(n);
    ShowBytes(eUser, client->UserName());
    ShowBytes(ePsw, client->Password());
    ShowBytes(eSvr, client->Host());
    // The client holds the port as its 16-bit pattern; ports above 32767 read back negative.
    ePort->setText(QString::number(static_cast<std::uint16_t>(client->Port())));
    // The timer counts in milliseconds: 300000 / 60000 shows 5. An interval below one minute would
    // divide to 0, which the field raises to its minimum of 1.
    eEvery->setValue(static_cast<int>(timer->Interval() / MinutesToMilliseconds));
    ShowBytes(eSound, MainForm->FSoundFiles[n]);
    cbxActive->setChecked(timer->Enabled());
    cbSecurity->setCurrentIndex(static_cast<int>(client->TlsMode()));
    ShowBytes(eCert, client->CertFingerprint());
    // Setting the text leaves the cursor at the end, which would show only the tail of a long
    // fingerprint.
    eCert->setCursorPosition(0);
    const TImapAccounts& imap = TImapAccounts::Of(*MainForm);
    cbProtocol->setCurrentIndex(static_cast<int>(imap.Protocol(n)));
    ShowBytes(eFolder, imap.Folder(n));
    eFolder->setCursorPosition(0);
    eFolder->setEnabled(imap.IsImap(n));
    RefreshTrustOffer();
}

// Moves the port only if it is the usual one of the opposite kind. For POP3, 110 becomes 995 when
// SSL/TLS is chosen and 995 becomes 110 when it is left; going from None to STARTTLS keeps 110,
// and a port such as 2110 is never touched.
void TSettingForm::cbSecurityChange()
{
    int port = 0;
    if (!ParsePort(ePort->text(), port))
        return;
    // A combo box without a selection reports -1; max turns that into the first entry before the
    // cast.
    const auto protocol = static_cast<TMailProtocol>(std::max(cbProtocol->currentIndex(), 0));
    const bool fromTheFirstByte = cbSecurity->currentIndex() == static_cast<int>(TmsTlsMode::Implicit);
    if (port == DefaultPort(protocol, !fromTheFirstByte))
        ePort->setText(QString::number(DefaultPort(protocol, fromTheFirstByte)));
}

void TSettingForm::cbProtocolChange()
{
    const auto protocol = static_cast<TMailProtocol>(std::max(cbProtocol->currentIndex(), 0));
    const TMailProtocol other = protocol == TMailProtocol::Imap ? TMailProtocol::Pop3 : TMailProtocol::Imap;
    // Done before the port is parsed, so that an invalid port does not keep the folder field in
    // the wrong state.
    eFolder->setEnabled(protocol == TMailProtocol::Imap);
    int port = 0;
    if (!ParsePort(ePort->text(), port))
        return;
    // Looks for the port among the other protocol's two defaults and keeps the kind that matched.
    // Going from POP3 to IMAP, 995 matches with tls true and becomes 993; a port that matches
    // neither stays.
    for (const bool tls : {false, true}) {
        if (port == DefaultPort(other, tls)) {
            ePort->setText(QString::number(DefaultPort(protocol, tls)));
            return;
        }
    }
}

// Works in a fixed order: check all the input, change the running client and timer, store the
// password, write the file. A refused field returns before any setting of the account has changed.
void TSettingForm::btnApplyClick()
{
    int port = 0;
    // Takes the untranslated text: QT_TR_NOOP only marks it for the translators, and tr looks it
    // up here. It returns nothing, which lets a check report and leave in one statement.
    const auto refuse = [](const char* message, QWidget* field) {
        ShowErrorMessage(tr(message));
        field->setFocus();
    };
    const std::string user = FieldBytes(eUser);
    const std::string password = FieldBytes(ePsw);
    const std::string server = FieldBytes(eSvr);
    const std::string sound = FieldBytes(eSound);
    if (Cut(user).empty())
        return refuse(QT_TR_NOOP("Username cannot empty !!"), eUser);
    if (password.empty())
        return refuse(QT_TR_NOOP("Password cannot empty !!"), ePsw);
    if (Cut(server).empty())
        return refuse(QT_TR_NOOP("Incoming server cannot empty !!"), eSvr);
    if (!ParsePort(ePort->text(), port))
        return refuse(QT_TR_NOOP("Invalid value on port !!"), ePort);
    // Tested before interpretText, which may correct the typed number to the allowed range and so
    // hide a typed 0.
    if (TypedValue(eEvery) < 1)
        return refuse(QT_TR_NOOP("Invalid value on 'check every' !!"), eEvery);
    // Any form of a fingerprint, or a pasted text that holds one; the field and the file keep the usual form.
    std::string cert = Cut(FieldBytes(eCert));
    // An empty field is valid and means that no particular certificate is set for the account.
    if (!cert.empty()) {
        const std::optional<TSha256Fingerprint> fingerprint = FindSha256Fingerprint(cert);
        if (!fingerprint)
            return refuse(QT_TR_NOOP("Invalid certificate fingerprint !!"), eCert);
        cert = FormatSha256Fingerprint(*fingerprint);
        eCert->setText(QString::fromStdString(cert));
        eCert->setCursorPosition(0);
    }
    // The default is filled in for a POP3 account as well, so the stored folder is never empty.
    const std::string folder = Cut(FieldBytes(eFolder)).empty() ? std::string("INBOX") : Cut(FieldBytes(eFolder));
    // A pasted line break would end up in the file as a line of its own.
    for (const auto& [text, field] : {std::pair<const std::string&, QWidget*>{user, eUser},
                                      {password, ePsw},
                                      {server, eSvr},
                                      {sound, eSound},
                                      {folder, eFolder}}) {
        // The fingerprint is not in the list because it has already been rewritten in its fixed
        // form.
        if (HasLineBreak(text))
            return refuse(QT_TR_NOOP("Line breaks are not allowed here !!"), field);
    }
    const int security = std::max(cbSecurity->currentIndex(), 0);
    // A value typed but not yet taken (the field still has the focus) counts as shown.
    eEvery->interpretText();
    const int every = eEvery->value();

    const int n = ItemIndex() + 1;
    TmsPOPClient* client = MainForm->Pop(n);
    TTimer* timer = MainForm->Timer(n);
    // What the last check found says nothing about another server or another trusted certificate.
    const bool serverChanged = client->Host() != Cut(server) ||
                               static_cast<std::uint16_t>(client->Port()) != static_cast<std::uint16_t>(port) ||
                               client->TlsMode() != TlsModeFromKey(security) || client->CertFingerprint() != cert;
    // The setters come after serverChanged has been worked out, as they overwrite the very values
    // it compares with.
    client->SetUserName(Cut(user));
    client->SetPassword(Cut(password));
    client->SetHost(Cut(server));
    // Port 40000 is held as -25536, and the cast in rgAccountClick turns it back into 40000. Ports
    // up to 32767 look the same in both types.
    client->SetPort(static_cast<std::int16_t>(static_cast<std::uint16_t>(port)));
    timer->SetInterval(static_cast<unsigned>(every) * MinutesToMilliseconds);
    MainForm->FSoundFiles[n] = Cut(sound);
    timer->SetEnabled(cbxActive->isChecked());
    // Refusals of the old user name or password must not delay the next timed check with the new
    // ones.
    MainForm->FLoginBackOff[n].Reset();
    MainForm->tsMain->Refresh();
    StatusTable().SetCell(n - 1, TStatusTable::Status, cbxActive->isChecked() ? "Active" : "Idle");
    client->SetTlsMode(TlsModeFromKey(security));
    client->SetCertFingerprint(cert);
    const auto protocol = static_cast<TMailProtocol>(std::max(cbProtocol->currentIndex(), 0));
    TImapAccounts& imap = TImapAccounts::Of(*MainForm);
    imap.SetProtocol(n, protocol);
    imap.SetFolder(n, folder);
    if (serverChanged) {
        TAccountAdvice::Of(*MainForm).Forget(n);
        // The test result is kept for one account only, so it is dropped just when it belongs to
        // the account that changed.
        if (FTestedAccount == n)
            FTestedProblem.reset();
        RefreshTrustOffer();
    }

    // The keyring keeps the password as typed, as the file would. Apply waits for it with events running; a second
    // press meanwhile would store twice.
    btnApply->setEnabled(false);
    // Enables the button again on each way out, also when storing the password or writing the file
    // throws.
    const auto enable = qScopeGuard([this] { btnApply->setEnabled(true); });
    // The key is built from the client, so user name, host and port must have been set by now. The
    // client's own time-out is passed along for the wait.
    const TAccountPasswords::TStored stored = MainForm->Passwords()->Store(
        n, KeyringKey(client->UserName(), client->Host(), static_cast<std::uint16_t>(client->Port())), password,
        client->TimeOut());

    using enum TSettingKey;
    // Opened only after the wait for the keyring, so the file scope is not held while events run.
    TIniFileScope file(*MainForm);
    WriteSetting(*file, SvrUser, n, Cut(user));
    // The password has one home: with the entry in the keyring the file's value is emptied,
    // otherwise the encoded password goes there. SvrKeyring below records which of the two holds.
    WriteSetting(*file, SvrPass, n, stored.InKeyring ? std::string() : EncodePassword(password));
    WriteSetting(*file, Svr, n, Cut(server));
    WriteIntSetting(*file, SvrPort, n, port);
    WriteIntSetting(*file, SvrCE, n, every);
    WriteSetting(*file, SvrSound, n, Trim(MainForm->FSoundFiles[n]));
    WriteSetting(*file, SvrActive, n, cbxActive->isChecked() ? "1" : "0");
    WriteIntSetting(*file, SvrTLS, n, security);
    WriteSetting(*file, SvrCert, n, cert);
    WriteSetting(*file, SvrKeyring, n, stored.InKeyring ? "1" : "0");
    WriteSetting(*file, SvrProto, n, ProtocolKey(protocol));
    WriteSetting(*file, SvrFolder, n, folder);
    // Comes after protocol, folder, password and timer are set, because SyncIdle decides from them
    // whether the account should have an IDLE connection.
    MainForm->SyncIdle();
    // Only now does the file point at the new entry, so the one it pointed at before can go.
    MainForm->Passwords()->DropReplaced(n);
    if (!stored.Notice.empty())
        ShowMessage(QString::fromStdString(stored.Notice));
}

// Tests what the fields show now, applied or not, and changes no setting of the account. The
// values are trimmed as Apply trims them for the client.
void TSettingForm::btnTestClick()
{
    if (FTestForm != nullptr && FTestForm->Running())
        return;
    int port = 0;
    if (!ParsePort(ePort->text(), port)) {
        ShowErrorMessage(tr("Invalid value on port !!"));
        ePort->setFocus();
        return;
    }
    TProbeAccount account;
    account.Host = Cut(FieldBytes(eSvr));
    account.Port = static_cast<std::uint16_t>(port);
    account.UserName = Cut(FieldBytes(eUser));
    account.Password = Cut(FieldBytes(ePsw));
    account.Mode = TlsModeFromKey(std::max(cbSecurity->currentIndex(), 0));
    account.CertFingerprint = Cut(FieldBytes(eCert));
    account.TimeOut = MainForm->Pop(1)->TimeOut();
    account.Imap = static_cast<TMailProtocol>(std::max(cbProtocol->currentIndex(), 0)) == TMailProtocol::Imap;
    // An empty folder field leaves the folder that TProbeAccount starts with.
    if (const std::string folder = Cut(FieldBytes(eFolder)); !folder.empty())
        account.Folder = folder;
    // Taken before the test starts: the list can be used while it runs, and the result must be
    // filed under the account that was tested.
    const int n = ItemIndex() + 1;
    const QString name = rgAccountItems[static_cast<std::size_t>(n - 1)]->text();

    // Made at the first test and used again for later ones; as its parent, this dialog deletes it.
    if (FTestForm == nullptr)
        FTestForm = new TAccountTestForm(this);
    FTestForm->show();
    FTestForm->raise();
    FTestForm->activateWindow();
    // The test waits for the network with events running; a second press meanwhile would start another.
    btnTest->setEnabled(false);
    const auto enable = qScopeGuard([this] { btnTest->setEnabled(true); });
    try {
        const std::optional<TCheckProblem> problem = FTestForm->Run(name, account);
        // A cancelled test found nothing out.
        if (FTestForm->Cancelled())
            return;
        // Problem and account number change together, since btnApplyClick relies on the number to
        // tell whose result is stored. A cancelled test leaves the earlier pair as it was.
        FTestedProblem = problem;
        FTestedAccount = n;
    } catch (const EWaitCancelled&) {
        // The program closes.
        return;
    }
    RefreshTrustOffer();
}

// Stores the page "General" only. Account fields that were not applied are not stored by OK.
void TSettingForm::btnOKClick()
{
    const std::string mailClient = FieldBytes(eMailClient);
    if (HasLineBreak(mailClient)) {
        ShowErrorMessage(tr("Mail program cannot contain a line break"));
        eMailClient->setFocus();
        return;
    }
    // Takes over a number still being typed, so that value() does not return the one before it.
    eTimeout->interpretText();
    const int timeOut = eTimeout->value();
    for (int n = 1; n <= AccountCount; ++n)
        MainForm->Pop(n)->SetTimeOut(timeOut);
    // Needs the loop above to be finished, as it hands each client's settings, with the new
    // time-out, to the IMAP side.
    MainForm->SyncIdle();
    {
        TIniFileScope file(*MainForm);
        // Index 0 is used for settings that belong to the program and not to an account.
        WriteIntSetting(*file, TSettingKey::TimeOut, 0, timeOut);
        // Written only when changed, so that a file without the key keeps meaning "the desktop's default".
        if (mailClient != MainForm->FMailProgram.CommandLine()) {
            WriteSetting(*file, TSettingKey::MailClient, 0, mailClient);
            // Follows the write, so if that throws, the running command line is still the old one
            // and a second OK sees the change again.
            MainForm->FMailProgram.SetCommandLine(mailClient);
        }
    }
    // Leads through done to FormClose, which opens the file itself; the block above has ended its
    // own file scope by then.
    accept();
}

void TSettingForm::Rename1Click()
{
    const int index = ItemIndex();
    QRadioButton* item = rgAccountItems[static_cast<std::size_t>(index)];
    QString name = item->text();
    if (!InputQuery(tr("Rename account name"), tr("New account name:"), name))
        return;
    // A name of blanks only is dropped without a message, like a cancelled question.
    if (Trim(name.toStdString()).empty())
        return;
    if (HasLineBreak(name.toStdString())) {
        ShowErrorMessage(tr("Account name cannot contain a line break"));
        return;
    }
    // Counting in UCS-4 takes a character outside the 16-bit range, such as an emoji, as one;
    // QString's own size would count it as two.
    if (name.toUcs4().size() > LongestName) {
        ShowErrorMessage(tr("Account name must be less than 10"));
        return;
    }
    ShowBytes(item, name.toStdString());
    // Mailbox Info shows the new name at once, while the file gets it in FormClose.
    StatusTable().SetCell(index, TStatusTable::Accounts, name.toStdString());
}

// Writes the names of all accounts, renamed or not; FieldBytes returns the loaded bytes for an
// unchanged one. An error thrown here is caught in done.
void TSettingForm::FormClose()
{
    TIniFileScope file(*MainForm);
    for (int n = 1; n <= AccountCount; ++n)
        WriteSetting(*file, TSettingKey::Alias, n, FieldBytes(rgAccountItems[static_cast<std::size_t>(n - 1)]));
}

void TSettingForm::cbxAutostartClick()
{
    // The box has already changed when clicked arrives, so its state is what the user wants.
    if (cbxAutostart->isChecked())
        TAutostartEntry::Program().Enable();
    else
        TAutostartEntry::Program().Disable();
}

// Takes effect at once and does not wait for OK, so closing the dialog in another way does not
// undo it.
void TSettingForm::cbxChkStartClick()
{
    MainForm->FChkStart = cbxChkStart->isChecked() ? 1 : 0;
}
