#pragma once

#include <QDialog>

#include "TCheckProblem.h"

#include <array>
#include <optional>

class QAction;
class QBoxLayout;
class QCheckBox;
class TAccountTestForm;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

// The Settings dialog. It edits the running program: the fields show the live clients, timers and sound paths of
// the main form, "&Apply" puts one account's fields into them and into the configuration file, "&OK" applies the
// time-out, and every close writes the account names. Created, shown modally and freed by the tray menu.
class TSettingForm : public QDialog {
    Q_OBJECT
public:
    explicit TSettingForm(QWidget* owner);

    QTabWidget* pcSettings = nullptr;
    QWidget* tsAccount = nullptr;
    QWidget* tsGeneral = nullptr;
    QPushButton* btnOK = nullptr;

    // Page "Account List".
    QGroupBox* rgAccount = nullptr;
    std::array<QRadioButton*, 5> rgAccountItems{};
    QMenu* ppmAccount = nullptr;
    QAction* Rename1 = nullptr;
    QLineEdit* eUser = nullptr;
    QLineEdit* ePsw = nullptr;
    QLineEdit* eSvr = nullptr;
    QLineEdit* ePort = nullptr;
    // "None", "SSL/TLS", "STARTTLS": the item index is the account's TLS setting.
    QComboBox* cbSecurity = nullptr;
    // "POP3", "IMAP": the item index is the account's protocol (TMailProtocol).
    QComboBox* cbProtocol = nullptr;
    QSpinBox* eEvery = nullptr;
    QLineEdit* eSound = nullptr;
    QToolButton* eSoundBrowse = nullptr;
    // The SHA-256 fingerprint of a certificate the user trusts for the account; may be empty.
    QLineEdit* eCert = nullptr;
    // The IMAP folder checked (INBOX when left empty); only for IMAP accounts.
    QLineEdit* eFolder = nullptr;
    QCheckBox* cbxActive = nullptr;
    QPushButton* btnApply = nullptr;
    // One test check of the fields as they stand, without applying them.
    QPushButton* btnTest = nullptr;
    // The certificate field's offer to trust the certificate that the account's last check (or test) refused.
    QAction* acTrust = nullptr;

    // Page "General".
    QSpinBox* eTimeout = nullptr;
    QCheckBox* cbxChkStart = nullptr;
    // Ticked while the login autostart entry exists; a click writes or removes it.
    QCheckBox* cbxAutostart = nullptr;
    // MailClient: the mail program's command line; empty for the desktop's default.
    QLineEdit* eMailClient = nullptr;

    // The selected account list item, 0 to 4 (account = index + 1).
    int ItemIndex() const;
    void SetItemIndex(int index);

    // Handlers. Those that touch the configuration file throw EIniFileException "Unable to write to <path>";
    // when called from Qt they run under the application's guard.
    void FormShow();
    void FormClose();
    void ClearFields();
    void rgAccountClick();
    void btnApplyClick();
    // Runs the test in its window; nothing is applied or written.
    void btnTestClick();
    // Shows the offered certificate and, once the user confirms, puts its fingerprint into the field and applies
    // the account as "&Apply" does.
    void acTrustClick();
    // The user chose a security setting: the port follows from the usual one of the other setting (110, 995).
    void cbSecurityChange();
    // The user chose a protocol: a port still at the other protocol's usual one becomes this one's (110/995 and
    // 143/993), and the folder field is for IMAP only.
    void cbProtocolChange();
    void btnOKClick();
    void Rename1Click();
    void cbxChkStartClick();
    // Throws Exception "Unable to write to <path>" / "Unable to delete <path>".
    void cbxAutostartClick();

protected:
    void showEvent(QShowEvent* event) override;
    // Every way the dialog closes (OK, the close box, Escape, close() from the tray) ends here.
    void done(int result) override;

private:
    // The Certificate field offers the certificate of the selected account's problem, if it is one of a certificate.
    void RefreshTrustOffer();
    // What the offer stands on: the last test's problem for its account, else the account's last check's.
    std::optional<TCheckProblem> OfferedProblem() const;
    void DesignTrustAndTest(QBoxLayout& buttons);

    TAccountTestForm* FTestForm = nullptr;
    std::optional<TCheckProblem> FTestedProblem;
    int FTestedAccount = 0;
    bool FClosing = false; // FormClose runs once per close, also when its error box lets another close in
};

extern TSettingForm* SettingForm;
