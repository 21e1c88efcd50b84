#include "TAccountTestForm.h"

#include "Forms.h"
#include "TProtocolLog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

TAccountTestForm::TAccountTestForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AccountTestForm"));
    setWindowTitle(tr("Account test"));
    UseFormFont(this);
    resize(520, 300);
    mmSteps = new QPlainTextEdit(this);
    mmSteps->setObjectName(QStringLiteral("mmSteps"));
    mmSteps->setReadOnly(true);
    mmSteps->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    btnClose = new QPushButton(tr("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmSteps, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
}

void TAccountTestForm::Add(const QString& text, bool failed)
{
    mmSteps->appendPlainText((failed ? QStringLiteral("\u2717 ") : QStringLiteral("\u2713 ")) + text);
    TProtocolLog::Instance().Test().Note(text);
}

std::optional<TCheckProblem> TAccountTestForm::Run(const QString& accountName, const TProbeAccount& account)
{
    FRunning = true;
    const auto done = qScopeGuard([this] { FRunning = false; });
    mmSteps->clear();
    setWindowTitle(tr("Account test"));
    TCheckTranscript& log = TProtocolLog::Instance().Test();
    log.Begin(tr("Test of %1 (not applied)").arg(accountName));
    TAccountProbe probe([this](const QString& text, bool failed) { Add(text, failed); }, &log);
    std::optional<TCheckProblem> problem;
    try {
        problem = probe.Run(account);
    } catch (...) {
        log.End(tr("cancelled"));
        throw;
    }
    log.End(problem ? tr("failed") : tr("passed"));
    setWindowTitle(problem ? tr("Account test: failed") : tr("Account test: passed"));
    return problem;
}
