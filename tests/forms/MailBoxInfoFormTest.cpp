/*
 * Checks the mailbox window, the table behind its list and the status file written from that
 * table. A test writes the configuration first, since CreateForms reads it while building the two
 * forms, and then shows, resizes, closes or feeds the window through the global form pointers.
 * Mail checks run against a scripted POP3 server on a local port; their results go into the status
 * table, from where they reach the list through the model's dataChanged signal and the status file
 * through the event loop. Accounts count from 1, but table rows from 0, so account 1 is row 0.
 */
#include "MainFormFixture.h"

#include "ScriptedPop3Server.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

using TMailBoxInfoFormTest = TMainFormFixture;

TEST_F(TMailBoxInfoFormTest, OpensAtItsDesignedSizeWithTheListAndTwoButtons)
{
    WriteConfig({});
    CreateForms();
    TMailBoxInfoForm* form = MailBoxInfoForm;

    EXPECT_EQ(form->windowTitle(), QStringLiteral("Mailbox Info"));
    EXPECT_EQ(form->size(), QSize(481, 153));
    // The designed size is also the minimum, while the maximum stays larger in both directions:
    // the window can grow but never shrink below its design. The resize test further down builds
    // on this.
    EXPECT_EQ(form->minimumSize(), QSize(481, 153));
    EXPECT_GT(form->maximumWidth(), 481);
    EXPECT_GT(form->maximumHeight(), 153);
    // CreateForms only builds the window; it stays hidden until something calls show().
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->lvMailbox->geometry(), QRect(0, 0, 481, 113));
    EXPECT_EQ(form->btnCheck->text(), QStringLiteral("&Check Active Mailbox Now !"));
    EXPECT_EQ(form->btnCheck->geometry(), QRect(8, 120, 161, 25));
    EXPECT_EQ(form->btnOK->text(), QStringLiteral("&OK"));
    EXPECT_EQ(form->btnOK->geometry(), QRect(400, 122, 75, 25));

    const QTreeView* list = form->lvMailbox;
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(list->header()->sectionsClickable());
    // One row per account. These two are assertions that end the test, unlike the expectations
    // above.
    ASSERT_EQ(list->model()->rowCount(), 5);
    ASSERT_EQ(list->model()->columnCount(), 6);
}

struct TColumnCase {
    int Column;
    const char* Caption;
    int Width;
    Qt::Alignment Alignment;
};

// An instance checks one column, so a wrong caption, width or alignment is reported for that
// column without hiding the others.
class TMailBoxInfoColumnTest : public TMainFormFixture, public ::testing::WithParamInterface<TColumnCase> {};

TEST_P(TMailBoxInfoColumnTest, HasItsCaptionWidthAndAlignment)
{
    WriteConfig({});
    CreateForms();
    const QTreeView* list = MailBoxInfoForm->lvMailbox;
    const TColumnCase& column = GetParam();

    EXPECT_EQ(list->model()->headerData(column.Column, Qt::Horizontal).toString(), QString::fromLatin1(column.Caption));
    EXPECT_EQ(list->header()->sectionSize(column.Column), column.Width);
    const auto alignment = list->model()->index(0, column.Column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    // The cell's alignment may carry a vertical flag too, so only the horizontal part is compared:
    // AlignRight with AlignVCenter is reduced to AlignRight.
    EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask, column.Alignment);
}

INSTANTIATE_TEST_SUITE_P(Columns, TMailBoxInfoColumnTest,
                         ::testing::Values(TColumnCase{0, "Accounts", 80, Qt::AlignLeft},
                                           TColumnCase{1, "Last Login", 140, Qt::AlignLeft},
                                           TColumnCase{2, "New Messages", 90, Qt::AlignRight},
                                           TColumnCase{3, "Total Messages", 90, Qt::AlignRight},
                                           TColumnCase{4, "Total Size", 70, Qt::AlignRight},
                                           TColumnCase{5, "Status", 60, Qt::AlignLeft}));

struct TResizeCase {
    QSize Asked;
    QSize Size; // what the window becomes: never smaller than designed
};

class TMailBoxInfoResizeTest : public TMainFormFixture, public ::testing::WithParamInterface<TResizeCase> {};

// The expected geometry is the designed one plus the growth of the window. At 760 by 320 the
// window is 279 wider and 167 higher, so the list is 760 by 280, the check button moves down to y
// 287, and OK moves to x 679, y 289.
TEST_P(TMailBoxInfoResizeTest, TheListTakesTheExtraRoomLastLoginItsWidthAndTheButtonsKeepToTheirEdges)
{
    WriteConfig({});
    CreateForms();
    TMailBoxInfoForm* form = MailBoxInfoForm;
    form->show();
    const TResizeCase& c = GetParam();

    // Qt holds the size to the minimum in each direction separately: 300 by 100 becomes 481 by
    // 153, but 400 by 260 becomes 481 by 260, where only the width is raised.
    form->resize(c.Asked);

    const int w = c.Size.width();
    const int h = c.Size.height();
    EXPECT_EQ(form->size(), c.Size);
    EXPECT_EQ(form->lvMailbox->geometry(), QRect(0, 0, w, 113 + h - 153));
    EXPECT_EQ(form->btnCheck->geometry(), QRect(8, 120 + h - 153, 161, 25));
    EXPECT_EQ(form->btnOK->geometry(), QRect(400 + w - 481, 122 + h - 153, 75, 25));
    // Last Login fills what the other columns leave of the list, and is never narrower than designed; the others
    // are as wide as designed, or as their captions need when that is more (here the cells are all short).
    const QHeaderView* header = form->lvMailbox->header();
    // The viewport is the area that shows cells, without the list's frame and a vertical scroll
    // bar, so it can be narrower than the window.
    const int room = form->lvMailbox->viewport()->width();
    int widths[] = {80, 140, 90, 90, 70, 60};
    int others = 0;
    for (int column = 0; column < TStatusTable::Columns; ++column) {
        // The hint is what the caption needs in the current font, so the expected widths follow
        // the font instead of being fixed numbers. The entry for Last Login is replaced after the
        // loop.
        widths[column] = std::max(widths[column], header->sectionSizeHint(column));
        if (column != TStatusTable::LastLogin)
            others += widths[column];
    }
    // If no caption needs more than its designed width, the others add up to 390. A viewport of
    // 700 then leaves 310 for Last Login; one of 481 would leave 91, so the column stays at 140
    // and the list has to scroll.
    widths[TStatusTable::LastLogin] = std::max(140, room - others);
    for (int column = 0; column < TStatusTable::Columns; ++column)
        EXPECT_EQ(header->sectionSize(column), widths[column]) << "column " << column;
    if (room > others + 140) {
        EXPECT_EQ(header->length(), room) << "every column shows and nothing is left over";
    }

    // Back to the designed size, the designed widths again.
    form->resize(481, 153);
    // Shrinking must take back the extra width, so a column that only ever grew would fail here.
    EXPECT_EQ(header->sectionSize(TStatusTable::LastLogin), 140);
    EXPECT_EQ(form->btnOK->geometry(), QRect(400, 122, 75, 25));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TMailBoxInfoResizeTest,
                         ::testing::Values(TResizeCase{{481, 153}, {481, 153}}, TResizeCase{{700, 153}, {700, 153}},
                                           TResizeCase{{760, 320}, {760, 320}}, TResizeCase{{300, 100}, {481, 153}},
                                           TResizeCase{{400, 260}, {481, 260}}));

TEST_F(TMailBoxInfoFormTest, WideEnoughEveryColumnShowsAndACellsTooltipHoldsItsWholeText)
{
    WriteConfig({});
    CreateForms();
    TMailBoxInfoForm* form = MailBoxInfoForm;
    form->show();
    const std::string error = "[10060] Connection timed out at mail.example.org";
    // The text is set after show() on purpose: the column was sized before it arrived, which is
    // why the first comparison expects it to be cut.
    form->StatusTable()->SetCell(0, TStatusTable::LastLogin, error);
    form->StatusTable()->SetCell(0, TStatusTable::Status, "Active");

    QTreeView* list = form->lvMailbox;
    // It opened wide enough for every column; an error that came later is cut, and shows whole when the window is
    // opened again (as long as the screen is wide enough: the test's is 800 pixels).
    EXPECT_LT(list->header()->sectionSize(TStatusTable::LastLogin),
              list->fontMetrics().horizontalAdvance(QString::fromStdString(error)));
    // Hiding and showing again is what makes the window fit the longer text; setting the cell
    // alone does not widen it.
    form->hide();
    form->show();
    EXPECT_GE(list->header()->sectionSize(TStatusTable::LastLogin),
              list->fontMetrics().horizontalAdvance(QString::fromStdString(error)));
    EXPECT_LE(list->header()->length(), list->viewport()->width()) << "every column shows";
    // A resize recalculates the columns, and the result must still fit the list, with 781 pixels
    // staying inside the 800 of the screen.
    form->resize(481 + 300, 153);
    EXPECT_LE(list->header()->length(), list->viewport()->width())
        << "the Status column is still behind the scroll bar";

    for (int column : {int(TStatusTable::LastLogin), int(TStatusTable::Status)}) {
        SCOPED_TRACE(column);
        const QModelIndex cell = list->model()->index(0, column);
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString().toStdString(), form->StatusTable()->Cell(0, column));
        // The tooltip is compared with both the table and the displayed text, so neither the model
        // nor the list may shorten it.
        EXPECT_EQ(cell.data(Qt::ToolTipRole), cell.data(Qt::DisplayRole));
    }
}

TEST_F(TMailBoxInfoFormTest, BeforeAnyCheckTheRowsShowNamesDashZerosAndTheState)
{
    TKeys keys = Account(3, 110, "carol", true);
    keys["Alias01"] = "Work";
    // An empty alias is not a missing one: account 2 shows an empty name, while accounts 3 to 5,
    // which have no alias key, show ACCOUNT and their number.
    keys["Alias02"] = "";
    WriteConfig(keys);
    CreateForms();

    MailBoxInfoForm->show();

    const std::vector<std::vector<std::string>> expected = {
        {"Work", "-", "0", "0", "0", "Idle"},         {"", "-", "0", "0", "0", "Idle"},
        {"ACCOUNT 03", "-", "0", "0", "0", "Active"}, {"ACCOUNT 04", "-", "0", "0", "0", "Idle"},
        {"ACCOUNT 05", "-", "0", "0", "0", "Idle"},
    };
    for (int n = 1; n <= AccountCount; ++n) {
        std::vector<std::string> row;
        for (int column = 0; column < TStatusTable::Columns; ++column)
            row.push_back(Cell(n, column));
        EXPECT_EQ(row, expected[static_cast<std::size_t>(n - 1)]) << "account " << n;
    }
    // The show opens the file to read the names and must let go of it again.
    EXPECT_EQ(MainForm->FIniFile, nullptr) << "the configuration file is held open after the show";
}

TEST_F(TMailBoxInfoFormTest, EveryShowReadsTheNamesFromTheFileAgain)
{
    WriteConfig({{"Alias01", "Work"}});
    CreateForms();
    MailBoxInfoForm->show();
    MailBoxInfoForm->hide();
    // The file changes while the window is hidden and the forms live on, so Home can only come
    // from a fresh read at the second show.
    WriteConfig({{"Alias01", "Home"}});

    MailBoxInfoForm->show();

    EXPECT_EQ(Cell(1, TStatusTable::Accounts), "Home");
}

struct THideCase {
    const char* Name;
    std::function<void(TMailBoxInfoForm*)> Hide;
};

class TMailBoxInfoHideTest : public TMainFormFixture, public ::testing::WithParamInterface<THideCase> {};

TEST_P(TMailBoxInfoHideTest, HidesTheWindowAndLetsTheMenuOpenAgain)
{
    WriteConfig({});
    CreateForms();
    // Set by hand to the blocked state, so the true expected at the end has to be the work of the
    // code under test.
    MainForm->FMenuAllowed = false;
    MailBoxInfoForm->show();

    GetParam().Hide(MailBoxInfoForm);

    // Closing must hide the window and not delete it, because other code and the fixture's
    // TearDown go on using the global pointer.
    ASSERT_NE(MailBoxInfoForm, nullptr) << "the window was destroyed";
    EXPECT_FALSE(MailBoxInfoForm->isVisible());
    EXPECT_TRUE(MainForm->FMenuAllowed);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TMailBoxInfoHideTest,
    ::testing::Values(THideCase{"CloseBox", [](TMailBoxInfoForm* form) { form->close(); }},
                      THideCase{"OK", [](TMailBoxInfoForm* form) { form->btnOK->click(); }},
                      THideCase{"Escape",
                                [](TMailBoxInfoForm* form) {
                                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                                    // sendEvent delivers the key before it returns, so the
                                    // visibility checked next is the state between press and
                                    // release.
                                    QApplication::sendEvent(form, &press);
                                    // Still open until the key is released.
                                    EXPECT_TRUE(form->isVisible());
                                    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
                                    QApplication::sendEvent(form, &release);
                                }},
                      THideCase{"WindowManager", [](TMailBoxInfoForm* form) { form->windowHandle()->close(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

// Counts the paint events of a widget.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        // False passes the event on to the widget, so counting does not stop it from painting.
        return false;
    }
};

TEST_F(TMailBoxInfoFormTest, AnOpenWindowRepaintsTheCellsACheckChanges)
{
    ScriptedPop3Server server(ServerScript::mailbox({.stat = "+OK 3 5000"}));
    WriteConfig(Account(1, server.port(), "alice", true));
    CreateForms();
    MailBoxInfoForm->show();
    QWidget* viewport = MailBoxInfoForm->lvMailbox->viewport();
    ASSERT_TRUE(PumpUntil([&] { return viewport->isVisible(); }, std::chrono::milliseconds(2000)));
    // Handles the events still queued from the show before the counter is installed, so that the
    // first painting of the window is not taken for a repaint.
    QCoreApplication::processEvents();
    std::vector<int> announced; // the columns of row 0 that the list was told have changed
    QObject::connect(MailBoxInfoForm->lvMailbox->model(), &QAbstractItemModel::dataChanged, MailBoxInfoForm,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         // One signal can cover a block of cells, so the range is unrolled:
                         // columns 1 to 4 of row 0 add 1, 2, 3 and 4. Other rows add nothing.
                         for (int row = from.row(); row <= to.row(); ++row) {
                             for (int column = from.column(); row == 0 && column <= to.column(); ++column)
                                 announced.push_back(column);
                         }
                     });
    TPaintCounter paints(viewport);

    // Calls the handler of account 1's timer directly instead of waiting for its interval. The
    // check is over when it returns, as the next line relies on.
    MainForm->t01Timer(nullptr);
    ASSERT_EQ(Cell(1, TStatusTable::TotalSize), "5000");
    // Painting happens later, from the event loop. The result is not tested here because the paint
    // count is checked below.
    PumpUntil([&] { return paints.Count > 0; }, std::chrono::milliseconds(2000));

    // Every cell the check changed was announced to the list, which painted them again.
    for (const int column :
         {TStatusTable::LastLogin, TStatusTable::NewMessages, TStatusTable::TotalMessages, TStatusTable::TotalSize}) {
        SCOPED_TRACE(column);
        EXPECT_NE(std::find(announced.begin(), announced.end(), column), announced.end());
    }
    EXPECT_GT(paints.Count, 0);
    const QModelIndex size = MailBoxInfoForm->lvMailbox->model()->index(0, TStatusTable::TotalSize);
    EXPECT_EQ(MailBoxInfoForm->lvMailbox->model()->data(size).toString(), QStringLiteral("5000"));
}

TEST_F(TMailBoxInfoFormTest, TheStatusFileHasTheNamesFromStartUpOn)
{
    const QString statusFile = FDir.filePath(QStringLiteral("status.tsv"));
    // The name has to be set before the forms exist for the first table to reach the file. It is
    // static and would outlast the test, so TearDown clears it.
    TMailBoxInfoForm::SetStatusFileName(statusFile);
    WriteConfig({{"Alias01", "Work"}, {"Alias03", ""}});
    CreateForms();
    const std::string expected = "Work\t-\t0\t0\t0\tIdle\n"
                                 "ACCOUNT 02\t-\t0\t0\t0\tIdle\n"
                                 "\t-\t0\t0\t0\tIdle\n"
                                 "ACCOUNT 04\t-\t0\t0\t0\tIdle\n"
                                 "ACCOUNT 05\t-\t0\t0\t0\tIdle\n";
    const auto content = [&] {
        QFile file(statusFile);
        // While the file cannot be opened the text differs from the expected one, so the wait goes
        // on, and a failure shows the reason.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(no file)");
    };
    // The wait only gives the writer time; the comparison after it decides, and prints both texts
    // when they differ.
    PumpUntil([&] { return content() == expected; }, std::chrono::milliseconds(2000));
    EXPECT_EQ(content(), expected);
    EXPECT_FALSE(MailBoxInfoForm->isVisible());
}

TEST_F(TMailBoxInfoFormTest, TheStatusFileShowsTheTableAfterACheck)
{
    ScriptedPop3Server server(ServerScript::mailbox({.stat = "+OK 3 5000"}));
    const QString statusFile = FDir.filePath(QStringLiteral("status.tsv"));
    TMailBoxInfoForm::SetStatusFileName(statusFile);
    WriteConfig(Account(1, server.port(), "alice", true));
    CreateForms();

    MainForm->t01Timer(nullptr);
    ASSERT_TRUE(PumpUntil(
        [&] {
            QFile file(statusFile);
            // Account 1 is the first line, so its new size appearing there shows that the table
            // after the check has been written.
            return file.open(QIODevice::ReadOnly) && file.readLine().contains("5000");
        },
        std::chrono::milliseconds(5000)));

    QFile file(statusFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    // The test's clock stands still, so the login time is exact. All 3 messages count as new
    // because the state folder of this test holds no record of earlier ones.
    std::string expected = "ACCOUNT 01\t" + Shown(FNow) + "\t3\t3\t5000\tActive\n";
    for (int n = 2; n <= AccountCount; ++n)
        expected += "ACCOUNT 0" + std::to_string(n) + "\t-\t0\t0\t0\tIdle\n";
    EXPECT_EQ(text, expected);
}

} // namespace
