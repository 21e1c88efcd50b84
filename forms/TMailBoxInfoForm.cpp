#include "TMailBoxInfoForm.h"

#include "AccountArray.h"
#include "Forms.h"
#include "SettingKeys.h"
#include "TApplication.h"
#include "TEscapeOnRelease.h"
#include "TIniFileScope.h"
#include "TMainForm.h"
#include "TProtocolLog.h"
#include "TStatusFile.h"
#include "TStatusTable.h"
#include "TTimer.h"
#include "TTrayState.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTreeView>

#include <algorithm>

TMailBoxInfoForm* MailBoxInfoForm = nullptr;

namespace {

QString& StatusFileName()
{
    static QString fileName;
    return fileName;
}

constexpr int ClientWidth = 481;
constexpr int ClientHeight = 153;
constexpr int ListHeight = 113;
constexpr int LastLoginWidth = 140;
constexpr int Widths[TStatusTable::Columns] = {80, LastLoginWidth, 90, 90, 70, 60};

// The list, with what its cells need as widths (Qt keeps that to the view itself).
class TMailboxList : public QTreeView {
public:
    using QTreeView::QTreeView;
    int ContentWidth(int column) const { return sizeHintForColumn(column); }
};

} // namespace

void TMailBoxInfoForm::SetStatusFileName(const QString& fileName)
{
    StatusFileName() = fileName;
}

TMailBoxInfoForm::TMailBoxInfoForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MailBoxInfoForm"));
    setWindowTitle(tr("Mailbox Info"));
    // Escape closes the window on its release.
    new TEscapeOnRelease(this);
    // Opens at its designed size, which is also the smallest; larger, every column and long errors fit.
    setMinimumSize(ClientWidth, ClientHeight);
    resize(ClientWidth, ClientHeight);
    UseFormFont(this);
    // A grip in the corner would cover part of "&OK"; the window's frame resizes it.
    setSizeGripEnabled(false);

    FTable = new TStatusTable(this);
    FTable->setObjectName(QStringLiteral("Table"));

    lvMailbox = new TMailboxList(this);
    lvMailbox->setObjectName(QStringLiteral("lvMailbox"));
    lvMailbox->setGeometry(0, 0, ClientWidth, ListHeight);
    lvMailbox->setModel(FTable);
    lvMailbox->setRootIsDecorated(false);
    lvMailbox->setItemsExpandable(false);
    lvMailbox->setUniformRowHeights(true);
    lvMailbox->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMailbox->setSelectionMode(QAbstractItemView::SingleSelection);
    lvMailbox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvMailbox->setAllColumnsShowFocus(true);
    lvMailbox->setSortingEnabled(false);
    QHeaderView* header = lvMailbox->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    // Qt works the header's default minimum out from the font's widest glyph, anew whenever it is asked (each
    // resizeSection below): costly, and only dragging a border needs it. The window is hidden until its first
    // show, which puts the default back (FormShow).
    header->setMinimumSectionSize(1);
    header->setStretchLastSection(false);
    for (int column = 0; column < TStatusTable::Columns; ++column)
        header->resizeSection(column, Widths[column]);

    // The row's menu acts on the row (and cell) the pointer is over, or the current one from the keyboard.
    ppmMailbox = new QMenu(this);
    ppmMailbox->setObjectName(QStringLiteral("ppmMailbox"));
    mnCopyCell = ppmMailbox->addAction(tr("&Copy"));
    mnCopyCell->setObjectName(QStringLiteral("mnCopyCell"));
    mnCopyCell->setShortcut(QKeySequence::Copy);
    mnCopyTranscript = ppmMailbox->addAction(tr("Copy the last check's &protocol"));
    mnCopyTranscript->setObjectName(QStringLiteral("mnCopyTranscript"));
    connect(mnCopyCell, &QAction::triggered, this, [this] {
        const QModelIndex index = lvMailbox->currentIndex();
        if (index.isValid())
            QGuiApplication::clipboard()->setText(index.data(Qt::DisplayRole).toString());
    });
    connect(mnCopyTranscript, &QAction::triggered, this, [this] {
        const QModelIndex index = lvMailbox->currentIndex();
        if (index.isValid())
            QGuiApplication::clipboard()->setText(TProtocolLog::Instance().Account(index.row() + 1).Text());
    });
    lvMailbox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvMailbox, &QWidget::customContextMenuRequested, this, [this](const QPoint& where) {
        const QModelIndex index = lvMailbox->indexAt(where);
        if (index.isValid())
            lvMailbox->setCurrentIndex(index);
        if (!lvMailbox->currentIndex().isValid())
            return;
        mnCopyTranscript->setEnabled(
            !TProtocolLog::Instance().Account(lvMailbox->currentIndex().row() + 1).Lines().isEmpty());
        ppmMailbox->popup(lvMailbox->viewport()->mapToGlobal(where));
    });

    btnCheck = new QPushButton(tr("&Check Active Mailbox Now !"), this);
    btnCheck->setObjectName(QStringLiteral("btnCheck"));
    btnCheck->setGeometry(8, 120, 161, 25);
    btnCheck->setAutoDefault(false);
    connect(btnCheck, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { btnCheckClick(this); }); });

    btnOK = new QPushButton(tr("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(400, 122, 75, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { btnOKClick(this); }); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    if (!StatusFileName().isEmpty())
        FStatusFile = new TStatusFile(*FTable, StatusFileName(), this);
    // The tray shows the table's accounts; opening this window is the user looking at them.
    if (MainForm != nullptr)
        MainForm->tsMain->Attach(*FTable, *this);
}

TMailBoxInfoForm::~TMailBoxInfoForm()
{
    // The status file writes its last change while the table it copies still exists.
    delete FStatusFile;
    if (MailBoxInfoForm == this)
        MailBoxInfoForm = nullptr;
}

void TMailBoxInfoForm::FormCreate()
{
    for (int n = 1; n <= AccountCount; ++n)
        FTable->SetCell(n - 1, TStatusTable::Status, MainForm->Timer(n)->Enabled() ? "Active" : "Idle");
    // The status file has the names from its first line on, not only once the window has been shown.
    ReadNames();
    if (MainForm->FChkStart != 1)
        return;
    // The start-up check: the round of Check now.
    MainForm->CheckMyMailboxNow1Click(this);
}

void TMailBoxInfoForm::FormShow()
{
    lvMailbox->header()->setMinimumSectionSize(-1);
    ReadNames();
}

void TMailBoxInfoForm::ReadNames()
{
    TIniFileScope file(*MainForm);
    for (int n = 1; n <= AccountCount; ++n)
        FTable->SetCell(n - 1, TStatusTable::Accounts, ReadSetting(*file, TSettingKey::Alias, n));
}

void TMailBoxInfoForm::FormHide()
{
    // The menu may open again unless another window is still open (a modal run, for one).
    if (MainForm != nullptr)
        MainForm->UpdateMenuAllowed(this);
}

void TMailBoxInfoForm::btnCheckClick(QObject*)
{
    MainForm->CheckMyMailboxNow1Click(this);
}

void TMailBoxInfoForm::btnOKClick(QObject*)
{
    hide();
}

void TMailBoxInfoForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (lvMailbox == nullptr || btnCheck == nullptr || btnOK == nullptr)
        return;
    // The designed places, kept from the bottom and right edges; the list takes the extra height.
    const int extraWidth = width() - ClientWidth;
    const int extraHeight = height() - ClientHeight;
    lvMailbox->setGeometry(0, 0, width(), ListHeight + extraHeight);
    btnCheck->move(8, 120 + extraHeight);
    btnOK->move(400 + extraWidth, 122 + extraHeight);
    // Once every other column fits at its width, "Last Login" takes the room that is left (a long error then
    // scrolls; the window opened wide enough for it).
    const QScrollBar* vertical = lvMailbox->verticalScrollBar();
    const int room = lvMailbox->maximumViewportSize().width() - (vertical->isVisible() ? vertical->width() : 0);
    int others = 0;
    for (int column = 0; column < TStatusTable::Columns; ++column) {
        if (column == TStatusTable::LastLogin)
            continue;
        others += ColumnWidth(column);
        lvMailbox->header()->resizeSection(column, ColumnWidth(column));
    }
    lvMailbox->header()->resizeSection(TStatusTable::LastLogin, std::max(LastLoginWidth, room - others));
}

int TMailBoxInfoForm::ColumnWidth(int column) const
{
    // The designed width, or what the caption or the widest cell needs (another font, a long error).
    return std::max({Widths[column], lvMailbox->header()->sectionSizeHint(column),
                     static_cast<const TMailboxList*>(lvMailbox)->ContentWidth(column)});
}

void TMailBoxInfoForm::FitColumns()
{
    int wanted = 2 * lvMailbox->frameWidth();
    for (int column = 0; column < TStatusTable::Columns; ++column)
        wanted += ColumnWidth(column);
    const QScrollBar* vertical = lvMailbox->verticalScrollBar();
    if (vertical->isVisible())
        wanted += vertical->width();
    // Never wider than the screen: then the list scrolls as before.
    if (const QScreen* screen = this->screen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    if (wanted > width()) {
        // Grows around its middle, so a window centred on the screen stays centred.
        const int grown = wanted - width();
        setGeometry(x() - grown / 2, y(), wanted, height());
    } else {
        QResizeEvent event(size(), size());
        resizeEvent(&event);
    }
}

void TMailBoxInfoForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window manager that restores the window sends a spontaneous show; only a real Show counts.
    if (!event->spontaneous()) {
        TApplication::Guard([this] { FormShow(); });
        // Opens wide enough for every column at its content's width, never below its designed size.
        FitColumns();
    }
}

void TMailBoxInfoForm::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        TApplication::Guard([this] { FormHide(); });
}
