#pragma once

#include <QDialog>
#include <QString>

class QAction;
class QMenu;
class QPushButton;
class QTreeView;
class TStatusFile;
class TStatusTable;

// The Mailbox Info window: one row per account with its name, last check, new and total messages, mailbox size
// and whether it is active. Its list shows the status table, the only store of the last check's results, with each
// cell's full text in its tooltip. Created hidden at start-up, shown without being modal, only ever hidden, never
// destroyed before the program ends. It opens wide enough for every column (never below its designed size) and can be
// made larger.
class TMailBoxInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TMailBoxInfoForm(QWidget* parent = nullptr);
    ~TMailBoxInfoForm() override;

    // Where every window created from now on keeps a copy of its status table (empty: nowhere). Set before
    // creation, so that the start-up check already reaches the file.
    static void SetStatusFileName(const QString& fileName);

    // The status table, lvMailbox's model: row N - 1 is account N; the cells are TStatusTable's columns.
    TStatusTable* StatusTable() const { return FTable; }

    QTreeView* lvMailbox = nullptr;
    QPushButton* btnCheck = nullptr;
    QPushButton* btnOK = nullptr;
    // A row's menu: copy the cell's text, copy the account's last protocol transcript.
    QMenu* ppmMailbox = nullptr;
    QAction* mnCopyCell = nullptr;
    QAction* mnCopyTranscript = nullptr;

    // Writes every account's "Status" cell from its timer and the names (as FormShow does), then runs the start-up
    // check when ChkStart is 1. Throws what a check passes on (the QUIT of an account that failed).
    void FormCreate();
    // Names from the configuration file: AliasNN, "ACCOUNT NN" when missing. Throws what reading the file throws.
    void FormShow();
    // The tray menu may open again.
    void FormHide();
    // Checks every active account now. Throws what a check passes on.
    void btnCheckClick(QObject* sender);
    void btnOKClick(QObject* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TStatusTable* FTable = nullptr;
    TStatusFile* FStatusFile = nullptr;

    // A column's width: its designed one, or what its caption or widest cell needs.
    int ColumnWidth(int column) const;
    // Makes the window wide enough for every column's width, up to the screen's.
    void FitColumns();
    // The "Accounts" cells from the configuration file. Throws what reading the file throws.
    void ReadNames();
};

extern TMailBoxInfoForm* MailBoxInfoForm;
