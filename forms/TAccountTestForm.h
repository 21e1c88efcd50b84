#pragma once

#include "TAccountProbe.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The window of the Settings dialog's "Test": the steps of one test check of the account fields as they stand, shown
// as they happen. Its title tells the outcome once the test has ended. The text can be selected and copied.
class TAccountTestForm : public QDialog {
    Q_OBJECT
public:
    explicit TAccountTestForm(QWidget* owner);

    QPlainTextEdit* mmSteps = nullptr;
    QPushButton* btnClose = nullptr;

    // Runs the test, waiting for the network with events running; the problem that ended it, none when it passed
    // or was cancelled. Throws EWaitCancelled when the program closes meanwhile.
    std::optional<TCheckProblem> Run(const QString& accountName, const TProbeAccount& account);
    bool Running() const { return FRunning; }
    // Ends a running test at once; closing the window does too.
    void Cancel();
    // Whether the last test ended because it was cancelled.
    bool Cancelled() const { return FCancelled; }

    void done(int result) override;

private:
    void Add(const QString& text, bool failed);
    bool FRunning = false;
    bool FCancelled = false;
    TAccountProbe* FProbe = nullptr; // while a test runs
};
