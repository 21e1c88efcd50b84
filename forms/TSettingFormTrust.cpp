// The Settings dialog's help with an account that fails: its "Test" button, and the Certificate field's offer to
// trust the certificate that a check or a test refused.
#include "TSettingForm.h"

#include "Dialogs.h"
#include "TAccountAdvice.h"
#include "TApplication.h"
#include "TMainForm.h"
#include "TlsFingerprint.h"

#include <QAction>
#include <QBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>

namespace {

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Details(const TmsCertificateInfo& certificate)
{
    return TSettingForm::tr("Subject: %1\nIssuer: %2\nValid from %3 to %4\nSHA-256 fingerprint: %5")
        .arg(Utf8(certificate.Subject), Utf8(certificate.Issuer), Utf8(certificate.NotBefore),
             Utf8(certificate.NotAfter), QString::fromStdString(FormatSha256Fingerprint(certificate.Fingerprint)));
}

} // namespace

void TSettingForm::DesignTrustAndTest(QBoxLayout& buttons)
{
    // Beside "&Apply", below the list: it acts on the selected account's fields too. Alt+T is "Securi&ty".
    btnTest = new QPushButton(tr("Te&st"), tsAccount);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnTest->setFixedSize(75, 25);
    btnTest->setAutoDefault(false);
    btnTest->setToolTip(tr("Check the account as the fields stand, without applying them"));
    buttons.insertWidget(buttons.indexOf(btnApply), btnTest, 0, Qt::AlignRight);
    QWidget::setTabOrder(btnApply, btnTest);
    connect(btnTest, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { btnTestClick(); }); });

    acTrust = new QAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), tr("Trust this certi&ficate..."), this);
    acTrust->setObjectName(QStringLiteral("acTrust"));
    // Hidden once added: the field's button follows the action's changes, not the state it was added in.
    eCert->addAction(acTrust, QLineEdit::TrailingPosition);
    acTrust->setVisible(true);
    acTrust->setVisible(false);
    connect(acTrust, &QAction::triggered, this, [this] { TApplication::Guard([this] { acTrustClick(); }); });
    // The field's own menu offers it as well, so that the keyboard reaches it (the menu key). Its accelerator is
    // one the field's standard items leave free.
    eCert->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(eCert, &QWidget::customContextMenuRequested, this, [this](const QPoint& where) {
        QMenu* menu = eCert->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (acTrust->isVisible()) {
            // An item of the menu's own: the field's action stays out of a menu that deletes itself. What it opens
            // runs once the menu has closed, not inside the menu's key or mouse handling, which Qt would go on with
            // after the box (and perhaps the dialog) is gone.
            QAction* trust = new QAction(acTrust->icon(), acTrust->text(), menu);
            connect(trust, &QAction::triggered, acTrust, &QAction::trigger, Qt::QueuedConnection);
            menu->insertAction(menu->actions().value(0), trust);
            menu->insertSeparator(menu->actions().value(1));
        }
        menu->popup(eCert->mapToGlobal(where));
    });
    // A check that fails (or works) while the dialog is open changes what is offered.
    connect(&TAccountAdvice::Of(*MainForm), &TAccountAdvice::Changed, this, [this] { RefreshTrustOffer(); });
}

std::optional<TCheckProblem> TSettingForm::OfferedProblem() const
{
    const int n = ItemIndex() + 1;
    if (n < 1)
        return std::nullopt;
    if (FTestedProblem && FTestedAccount == n && FTestedProblem->Certificate())
        return FTestedProblem;
    const std::optional<TCheckProblem>& checked = TAccountAdvice::Of(*MainForm).Problem(n);
    if (checked && checked->Certificate())
        return checked;
    return std::nullopt;
}

void TSettingForm::RefreshTrustOffer()
{
    if (acTrust == nullptr)
        return;
    const std::optional<TCheckProblem> problem = OfferedProblem();
    acTrust->setVisible(problem.has_value());
    if (!problem)
        return;
    const QString heading = problem->Kind() == TCheckProblem::TKind::CertificateChanged
                                ? tr("The server's certificate has changed")
                                : tr("The server's certificate is not trusted");
    acTrust->setToolTip(heading + QStringLiteral("\n") + Details(*problem->Certificate()) + QStringLiteral("\n") +
                        tr("Click to trust this certificate"));
}

void TSettingForm::acTrustClick()
{
    const std::optional<TCheckProblem> problem = OfferedProblem();
    if (!problem)
        return;
    const TmsCertificateInfo& certificate = *problem->Certificate();
    const QString place = TCheckProblem::Place(problem->Host(), problem->Port());
    QString text;
    const bool changed = problem->Kind() == TCheckProblem::TKind::CertificateChanged;
    if (changed) {
        text = tr("The server's certificate has changed.\n\n%1 now shows another certificate than the one this "
                  "account trusts.\n\nTrusted until now: %2\nShown now: %3\n\n%4\n\nIf the server's certificate was "
                  "renewed, trust the new one. If you did not expect a change, someone may be between you and the "
                  "server: do not trust it.")
                   .arg(place, QString::fromStdString(FormatSha256Fingerprint(*problem->Pinned())),
                        QString::fromStdString(FormatSha256Fingerprint(certificate.Fingerprint)), Details(certificate));
    } else {
        text = tr("The certificate of %1 is not trusted.\n\n%2\n\nTrust exactly this certificate for this account? "
                  "Do so only when you know it is your server's, for instance because its fingerprint is the one "
                  "your provider or administrator gives.")
                   .arg(place, Details(certificate));
    }
    if (!ConfirmQuery(tr("Trust this certificate"), text, tr("&Trust this certificate"), changed))
        return;
    eCert->setText(QString::fromStdString(FormatSha256Fingerprint(certificate.Fingerprint)));
    eCert->setCursorPosition(0);
    btnApplyClick();
}
