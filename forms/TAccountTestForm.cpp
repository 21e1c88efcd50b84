/*
 * Runs one test check of an account and shows its steps as they arrive. Run creates a probe whose
 * callback feeds Add, which writes each step both to the window and to the test log. The probe
 * waits with events running, so the window stays usable, and closing it reaches the probe through
 * done and Cancel.
 */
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
    // The cross or tick appears only in the window; the log receives the bare text.
    mmSteps->appendPlainText((failed ? QStringLiteral("\u2717 ") : QStringLiteral("\u2713 ")) + text);
    TProtocolLog::Instance().Test().Note(text);
}

std::optional<TCheckProblem> TAccountTestForm::Run(const QString& accountName, const TProbeAccount& account)
{
    // Must not be entered again while a test runs, because FProbe can hold just one probe;
    // Running() tells callers.
    FRunning = true;
    FCancelled = false;
    mmSteps->clear();
    setWindowTitle(tr("Account test"));
    TCheckTranscript& log = TProtocolLog::Instance().Test();
    log.Begin(tr("Test of %1 (not applied)").arg(accountName));
    TAccountProbe probe([this](const QString& text, bool failed) { Add(text, failed); }, &log);
    FProbe = &probe;
    // Declared after the probe, so it is destroyed first: FProbe is cleared before the local
    // object it points to goes away, on a throw too.
    const auto done = qScopeGuard([this] {
        FProbe = nullptr;
        FRunning = false;
    });
    std::optional<TCheckProblem> problem;
    try {
        problem = probe.Run(account);
    } catch (...) {
        // Closes the log entry before the exception leaves; the title keeps its neutral text.
        log.End(tr("cancelled"));
        throw;
    }
    // Copied because the probe ends with this call. Cancellation is tested before the problem, so
    // a cancelled test is not titled as failed.
    FCancelled = probe.Cancelled();
    log.End(FCancelled ? tr("cancelled") : problem ? tr("failed") : tr("passed"));
    setWindowTitle(FCancelled ? tr("Account test: cancelled")
                   : problem  ? tr("Account test: failed")
                              : tr("Account test: passed"));
    return problem;
}

void TAccountTestForm::Cancel()
{
    // Without a running test there is no probe, and the call does nothing.
    if (FProbe != nullptr)
        FProbe->Cancel();
}

void TAccountTestForm::done(int result)
{
    // Closed by its button, its title bar or Escape: nobody is left to read the rest of the test.
    Cancel();
    QDialog::done(result);
}
