// The tray icon's menu, clicks and double-click, Disable/Enable and the close query, on the real forms.
#include "Dialogs.h"
#include "MainFormFixture.h"

#include "Component.h"
#include "ScriptedPop3Server.h"
#include "TAboutForm.h"
#include "TImageList.h"
#include "TRxTrayIcon.h"
#include "TSettingForm.h"
#include "TTimer.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QWindow>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;
using namespace std::chrono_literals;

namespace {

using TButton = TRxTrayIcon::TMouseButton;

// One size and one format for both sides of a comparison, as QImage equality covers these as well
// as the pixels.
QImage ImageOf(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage AppIconImage()
{
    return ImageOf(QIcon(QStringLiteral(":/icons/corvanta.png")));
}

QImage DisabledImage()
{
    return ImageOf(QIcon(QStringLiteral(":/icons/disabled.png")));
}

TRxTrayIcon* Tray()
{
    return MainForm->tiMain;
}

QAction* Item(const char* name)
{
    return FindComponent<QAction>(MainForm, name);
}

// A right click on the icon; true when it opened the menu, which is shut again.
bool RightClick()
{
    Tray()->MousePress(TButton::Right, QPoint(1000, 10));
    Tray()->MouseRelease(TButton::Right, QPoint(1000, 10));
    // Read before the menu is hidden again; without the hide the open menu would disturb the steps
    // that follow.
    const bool opened = MainForm->ppmMain->isVisible();
    MainForm->ppmMain->hide();
    return opened;
}

void LeftClick()
{
    Tray()->MousePress(TButton::Left, QPoint(1000, 10));
    Tray()->MouseRelease(TButton::Left, QPoint(1000, 10));
}

// The sequence Qt delivers: a full click first, then the second press as a double-click event,
// then its release. The single-click handling therefore runs too and must not get in the way.
void DoubleClick()
{
    LeftClick();
    Tray()->MouseDoubleClick(TButton::Left, QPoint(1000, 10));
    Tray()->MouseRelease(TButton::Left, QPoint(1000, 10));
}

void PressEscape(QWidget* window)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    // The press may already have closed the window, so the object has to outlive its closing for
    // this release to reach it.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
}

bool InfoIsActive()
{
    return QApplication::activeWindow() == MailBoxInfoForm;
}

// Adds a second top-level window and a guarded run of the event loop, so that tests can move the
// focus away and see whether the program ends. TearDown also demands that no error was reported,
// so a test that expects errors must clear FErrors itself.
class TTrayRulesTest : public TMainFormFixture {
protected:
    void SetUp() override
    {
        TMainFormFixture::SetUp();
        // As the program's entry sets it.
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvanta.png")));
    }

    void TearDown() override
    {
        // No handler may have failed on the way.
        EXPECT_TRUE(FErrors.empty()) << FErrors.front();
        // MainForm is null when a test stopped before CreateForms.
        if (MainForm != nullptr)
            MainForm->ppmMain->hide();
        FOther.reset();
        TMainFormFixture::TearDown();
    }

    // Another program's window takes the focus and goes away again: none of ours is the active window.
    void FocusElsewhere()
    {
        ShowOtherWindow();
        // Hiding the active window leaves the application without one, which makes a later
        // activation by the tray visible to the tests.
        FOther->hide();
        ASSERT_TRUE(PumpUntil([] { return QApplication::activeWindow() == nullptr; }, 2s));
    }

    void ShowOtherWindow()
    {
        // Built on first use and kept, so repeated calls show the same window again.
        if (!FOther) {
            FOther = std::make_unique<QWidget>();
            FOther->setWindowTitle(QStringLiteral("Another program"));
            FOther->resize(200, 100);
        }
        FOther->show();
        FOther->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == FOther.get(); }, 2s));
    }

    // Runs the message loop, as the program's entry does, with `request` as its first event; true when the
    // program ended within `limit`.
    static bool EndsProgram(const std::function<void()>& request, std::chrono::milliseconds limit)
    {
        // Stays true unless the safety timer fires, so leaving the loop in another way counts as
        // the end of the program. A test that expects false spends the whole limit waiting.
        bool ended = true;
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            ended = false;
            QCoreApplication::exit(1);
        });
        safety.start(limit);
        // Queued instead of called, because an exit requested before exec() has started would have
        // no effect.
        QTimer::singleShot(0, MainForm, request);
        QCoreApplication::exec();
        return ended;
    }

    std::string ChkStartInFile() const
    {
        QFile file(FDir.filePath(QStringLiteral("kestrune.ini")));
        if (!file.open(QIODevice::ReadOnly))
            return "(no file)";
        // The multiline option lets ^ match at each line start, and the class excludes \r so that
        // the value comes without the carriage return of a CRLF ending. A missing file and a
        // missing key give different texts, which tells the two apart in a failure.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^ChkStart=([^\\r\\n]*)"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(file.readAll()));
        return match.hasMatch() ? match.captured(1).toStdString() : "(no key)";
    }

    std::unique_ptr<QWidget> FOther;
};

// ---- design ----

TEST_F(TTrayRulesTest, TheMenuHoldsItsEightItemsInOrderWithNoDefault)
{
    WriteConfig({});
    CreateForms();

    struct {
        const char* Name;
        const char* Caption; // nullptr: a separator
    } const expected[] = {
        {"CheckMyMailboxNow1", "&Check Active Mailbox Now !"},
        {"N2", nullptr},
        {"MailboxInfo1", "&Mailbox Info..."},
        {"Settings1", "&Settings..."},
        {"mnDisable", "&Disable"},
        {"N3", nullptr},
        {"About1", "&About"},
        {"Exit2", "E&xit"},
    };
    const QList<QAction*> items = MainForm->ppmMain->actions();
    // Fatal on purpose: the loop below indexes `expected` with positions taken from `items`.
    ASSERT_EQ(items.size(), static_cast<qsizetype>(std::size(expected)));
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(items[i]->objectName().toStdString(), expected[i].Name);
        // The lookup by name must find the very action at this position, since other tests reach
        // the items by name.
        EXPECT_EQ(items[i], Item(expected[i].Name));
        EXPECT_EQ(items[i]->isSeparator(), expected[i].Caption == nullptr);
        if (expected[i].Caption != nullptr) {
            EXPECT_EQ(items[i]->text().toStdString(), expected[i].Caption);
        }
    }
    EXPECT_EQ(MainForm->ppmMain->defaultAction(), nullptr);
}

TEST_F(TTrayRulesTest, TheAnimationRunsSixPicturesOutAndBackEvery150Milliseconds)
{
    WriteConfig({});
    CreateForms();

    // Eleven frames from six pictures: 0 to 5 and back from 4 to 0. Frame k therefore equals frame
    // 10 - k, for example 4 and 6.
    const QList<QIcon>& frames = Tray()->Icons();
    ASSERT_EQ(frames.size(), 11);
    EXPECT_EQ(Tray()->Interval(), 150);
    for (int k = 0; k <= 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(ImageOf(frames[k]).isNull());
        EXPECT_EQ(ImageOf(frames[k]), ImageOf(frames[10 - k]));
        EXPECT_NE(ImageOf(frames[k]), AppIconImage());
        // Just the way out is compared for differences, e.g. frame 3 with 0, 1 and 2. From frame 6
        // on the pictures repeat, so the condition on k ends the comparison at 5.
        for (int other = 0; other < k && k <= 5; ++other)
            EXPECT_NE(ImageOf(frames[k]), ImageOf(frames[other])) << "frame " << other;
    }
    // At rest the icon is the program's own picture, which is not one of the frames.
    EXPECT_EQ(ImageOf(Tray()->ShownIcon()), AppIconImage());
}

// ---- the menu opens only while no window is open ----

struct TWindowStateCase {
    const char* Name;
    // A plain function pointer: the lambdas capture nothing and reach the forms through the
    // globals.
    void (*Enter)();
    bool MenuOpens;
};

class TTrayMenuRuleTest : public TTrayRulesTest, public ::testing::WithParamInterface<TWindowStateCase> {};

TEST_P(TTrayMenuRuleTest, ARightClickOpensTheMenuOrBringsTheOpenWindowToTheFront)
{
    WriteConfig({});
    CreateForms();
    GetParam().Enter();
    // Takes the focus away after the state is reached; otherwise Mailbox Info could be active
    // already and bringing it to the front would show nothing.
    FocusElsewhere();
    // A StatusNotifierItem host's copy of the menu already says so, before anything asks.
    EXPECT_EQ(Tray()->HostMenuEnabled(), GetParam().MenuOpens);

    EXPECT_EQ(RightClick(), GetParam().MenuOpens);
    // The popup menu is attached to the icon just while it may open, and is null otherwise.
    EXPECT_EQ(Tray()->PopupMenu(), GetParam().MenuOpens ? MainForm->ppmMain : nullptr);
    if (GetParam().MenuOpens) {
        EXPECT_EQ(QApplication::activeWindow(), nullptr);
    } else {
        // Activation goes through the window system and arrives later, so it is waited for and not
        // read at once.
        EXPECT_TRUE(PumpUntil(InfoIsActive, 2s));
    }
}

TEST_P(TTrayMenuRuleTest, ALeftClickBringsTheOpenWindowToTheFrontAndElseDoesNothing)
{
    WriteConfig({});
    CreateForms();
    GetParam().Enter();
    // Derived from the window itself, so the same cases serve here without using MenuOpens.
    const bool infoOpen = MailBoxInfoForm->isVisible();
    FocusElsewhere();

    LeftClick();

    EXPECT_FALSE(MainForm->ppmMain->isVisible());
    if (infoOpen) {
        EXPECT_TRUE(PumpUntil(InfoIsActive, 2s));
    } else {
        // Proving that nothing gets activated takes the full 200 ms.
        EXPECT_FALSE(PumpUntil([] { return QApplication::activeWindow() != nullptr; }, 200ms));
    }
}

// Ways to open and to leave Mailbox Info. The menu opens again in those cases that end with the
// window hidden, whether by button, close box, key, window manager or close query.
const TWindowStateCase WindowStateCases[] = {
    {"NoWindowOpen", [] {}, true},
    {"MailboxInfoFromTheMenu", [] { Item("MailboxInfo1")->trigger(); }, false},
    {"MailboxInfoFromADoubleClick", [] { DoubleClick(); }, false},
    {"MailboxInfoDismissedWithOK",
     [] {
         Item("MailboxInfo1")->trigger();
         MailBoxInfoForm->btnOKClick(nullptr);
     },
     true},
    {"MailboxInfoClosedWithItsCloseBox",
     [] {
         Item("MailboxInfo1")->trigger();
         MailBoxInfoForm->close();
     },
     true},
    {"MailboxInfoFromADoubleClickDismissedWithEscape",
     [] {
         DoubleClick();
         PressEscape(MailBoxInfoForm);
     },
     true},
    {"MailboxInfoClosedByTheWindowManager",
     [] {
         DoubleClick();
         // Closes the native window and not the widget, which is the path a request from the
         // window manager takes.
         MailBoxInfoForm->windowHandle()->close();
     },
     true},
    {"MailboxInfoHiddenByTheCloseQuery",
     [] {
         Item("MailboxInfo1")->trigger();
         QElapsedTimer clock;
         clock.start();
         // The close query hides Mailbox Info when it is the active window, so activation has to
         // be awaited first. The lambda has no fixture at hand, hence its own loop with a limit of
         // two seconds.
         while (!InfoIsActive() && clock.elapsed() < 2000)
             QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
         ASSERT_TRUE(InfoIsActive());
         ASSERT_FALSE(MainForm->Close());
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(States, TTrayMenuRuleTest, ::testing::ValuesIn(WindowStateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TTrayRulesTest, ADoubleClickShowsMailboxInfoAndShutsTheMenu)
{
    WriteConfig({});
    CreateForms();

    DoubleClick();

    EXPECT_TRUE(MailBoxInfoForm->isVisible());
    EXPECT_FALSE(MainForm->FMenuAllowed);
    // Mailbox Info is not modal, so the menu is blocked by its being open while FModalDialog stays
    // 0.
    EXPECT_EQ(MainForm->FModalDialog, 0);
    EXPECT_TRUE(PumpUntil(InfoIsActive, 2s));
    EXPECT_FALSE(RightClick());
}

// ---- the close query ----

TEST_F(TTrayRulesTest, ExitWhileMailboxInfoIsActiveHidesItAndTheNextExitEndsTheProgram)
{
    WriteConfig({{"ChkStart", "2"}});
    CreateForms();
    Item("MailboxInfo1")->trigger();
    ASSERT_TRUE(PumpUntil(InfoIsActive, 2s));

    // The first Exit is used up by hiding the window: the loop is still running when the 300 ms
    // are over, and the tray icon remains.
    EXPECT_FALSE(EndsProgram([] { Item("Exit2")->trigger(); }, 300ms));
    EXPECT_FALSE(MailBoxInfoForm->isVisible());
    EXPECT_TRUE(MainForm->FMenuAllowed);
    EXPECT_TRUE(Tray()->Active());

    // Changed in memory while the file still says 2, so the 1 read at the end proves that the
    // closing program writes its settings.
    MainForm->FChkStart = 1; // as the Settings dialog's check box leaves it
    EXPECT_TRUE(EndsProgram([] { Item("Exit2")->trigger(); }, 5s));
    EXPECT_FALSE(Tray()->Active());
    EXPECT_EQ(ChkStartInFile(), "1");
}

TEST_F(TTrayRulesTest, ExitWhileMailboxInfoIsOpenButNotActiveEndsTheProgramAtOnce)
{
    WriteConfig({{"ChkStart", "2"}});
    CreateForms();
    Item("MailboxInfo1")->trigger();
    // The other window takes the focus. Mailbox Info stays open but inactive, and then it does not
    // hold up the exit as it does when active.
    ShowOtherWindow();

    EXPECT_TRUE(EndsProgram([] { Item("Exit2")->trigger(); }, 5s));
    EXPECT_FALSE(Tray()->Active());
    EXPECT_EQ(ChkStartInFile(), "2");
}

TEST_F(TTrayRulesTest, ExitWithNoWindowOpenEndsTheProgram)
{
    WriteConfig({{"ChkStart", "1"}});
    CreateForms();

    EXPECT_TRUE(EndsProgram([] { Item("Exit2")->trigger(); }, 5s));
    EXPECT_FALSE(Tray()->Active());
    EXPECT_EQ(ChkStartInFile(), "1");
}

// ---- a close that cannot save ----

struct TUnsavableCase {
    const char* Name;
    // Makes the file refuse the write at the close; returns the error the write raises.
    std::string (*Spoil)(const std::string& path);
};

const TUnsavableCase UnsavableCases[] = {
    {"read-only file",
     [](const std::string& path) {
         // Mode 0444 keeps the file readable, so the error comes from the write and names it as
         // such.
         EXPECT_EQ(::chmod(path.c_str(), 0444), 0);
         return "Unable to write to " + path;
     }},
    {"the file turned into a FIFO",
     [](const std::string& path) {
         // Opening a FIFO for reading normally blocks until a writer appears, so the expected
         // error about the file type also means that the close does not hang on it.
         EXPECT_EQ(::unlink(path.c_str()), 0);
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return "Unable to read " + path + ": it is not a regular file";
     }},
};

// Runs the same two kinds of close with each way of spoiling the file: an Exit by the user, which
// tells him in a box, and an end from outside, which has nobody to ask and uses standard error.
class TUnsavableCloseTest : public TTrayRulesTest, public ::testing::WithParamInterface<TUnsavableCase> {
protected:
    // The loop's result when `request` ends the program within five seconds, else -1.
    static int LoopResult(const std::function<void()>& request)
    {
        QTimer safety;
        safety.setSingleShot(true);
        // The value -1 marks a run that did not end, since 0 and 1 are both results the tests
        // expect.
        QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        safety.start(5000);
        QTimer::singleShot(0, MainForm, request);
        return QCoreApplication::exec();
    }
};

TEST_P(TUnsavableCloseTest, ExitShowsTheErrorBox)
{
    WriteConfig({{"ChkStart", "1"}});
    CreateForms();
    const std::string error = GetParam().Spoil(IniPath());

    ::testing::internal::CaptureStderr();
    const int result = LoopResult([] { Item("Exit2")->trigger(); });
    const std::string stderrText = ::testing::internal::GetCapturedStderr();

    // The user has seen the error in the box, so the program still ends with 0 and does not repeat
    // the text on standard error.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(MainForm->ExitStatus(), 0);
    EXPECT_EQ(FErrors, std::vector<std::string>{error});
    EXPECT_EQ(stderrText.find(error), std::string::npos) << stderrText;
    EXPECT_FALSE(Tray()->Active());
    // The expected error is removed, because TearDown fails on whatever is left in FErrors.
    FErrors.clear();
}

TEST_P(TUnsavableCloseTest, ACloseFromOutsideReportsOnStandardErrorAndEndsWithAFailure)
{
    WriteConfig({{"ChkStart", "1"}});
    CreateForms();
    Item("MailboxInfo1")->trigger(); // a window open does not hold it up either
    const std::string error = GetParam().Spoil(IniPath());

    ::testing::internal::CaptureStderr();
    // Terminate() goes past the close query: Mailbox Info is open, yet the loop ends with this one
    // request.
    const int result = LoopResult([] { MainForm->Terminate(); });
    const std::string stderrText = ::testing::internal::GetCapturedStderr();

    // With no box shown, the failure has to be visible to the caller, as status 1 and as a line
    // beginning with the program's name.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(MainForm->ExitStatus(), 1);
    EXPECT_TRUE(FErrors.empty()) << FErrors.front();
    EXPECT_NE(stderrText.find("corvanta: " + error + "\n"), std::string::npos) << stderrText;
    EXPECT_FALSE(Tray()->Active());
    EXPECT_TRUE(MainForm->Closed());
}

INSTANTIATE_TEST_SUITE_P(Causes, TUnsavableCloseTest, ::testing::ValuesIn(UnsavableCases), [](const auto& info) {
    // Test names may hold just letters, digits and underscores, so "read-only file" becomes
    // "read_only_file".
    std::string name;
    for (const char c : std::string(info.param.Name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST_F(TTrayRulesTest, ACloseFromOutsideThatSavesEndsWithSuccess)
{
    WriteConfig({{"ChkStart", "2"}});
    CreateForms();
    // Differs from the file's 2, so the 1 found afterwards was written by this close.
    MainForm->FChkStart = 1;

    EXPECT_TRUE(EndsProgram([] { MainForm->Terminate(); }, 5s));
    EXPECT_EQ(MainForm->ExitStatus(), 0);
    EXPECT_EQ(ChkStartInFile(), "1");
}

// ---- the modal dialogs ----

struct TDialogCase {
    const char* Name;
    const char* MenuItem;
    // The value FModalDialog holds while this dialog runs; it is 0 when neither runs.
    std::int32_t Which;
    // A function and not a pointer, because the global is null until the dialog is created and
    // null again after its run.
    QDialog* (*Instance)();
};

const TDialogCase DialogCases[] = {
    {"Settings", "Settings1", 2, [] { return static_cast<QDialog*>(SettingForm); }},
    {"About", "About1", 1, [] { return static_cast<QDialog*>(AboutForm); }},
};

class TModalDialogTest : public TTrayRulesTest, public ::testing::WithParamInterface<TDialogCase> {
protected:
    // Opens the dialog from the menu and runs `inside` in its modal run; a dialog still open after five seconds
    // is closed, so the test cannot hang.
    void RunDialog(const std::function<void()>& inside)
    {
        const TDialogCase& c = GetParam();
        bool ran = false;
        // Queued before the menu item is triggered: the trigger does not return until the dialog
        // closes, so the checks must run from the dialog's own event loop.
        Later(50ms, [&] {
            ASSERT_NE(c.Instance(), nullptr);
            EXPECT_TRUE(c.Instance()->isVisible());
            EXPECT_EQ(MainForm->FModalDialog, c.Which);
            EXPECT_FALSE(MainForm->FMenuAllowed);
            inside();
            // Reached after `inside` returns. Had the dialog not appeared, the fatal check above
            // would leave the lambda early and `ran` would stay false.
            ran = true;
        });
        QTimer::singleShot(5000, MainForm, [&] {
            // When the dialog is long gone its pointer is null, and the late timer does nothing.
            if (c.Instance() != nullptr)
                c.Instance()->reject();
        });
        // Blocks for the whole modal run; what follows sees the state after the dialog has closed.
        Item(c.MenuItem)->trigger();
        EXPECT_TRUE(ran);
        EXPECT_EQ(c.Instance(), nullptr);
    }
};

TEST_P(TModalDialogTest, TheMenuStaysShutWhileItRunsAndOpensAgainHoweverItCloses)
{
    WriteConfig({});
    CreateForms();

    const struct {
        const char* Name;
        void (*Close)(QDialog*);
    } ways[] = {
        {"close box", [](QDialog* dialog) { dialog->close(); }},
        {"Escape", [](QDialog* dialog) { PressEscape(dialog); }},
        {"window manager", [](QDialog* dialog) { dialog->windowHandle()->close(); }},
        {"close query", [](QDialog*) { EXPECT_FALSE(MainForm->Close()); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Name);
        bool shutInside = false;
        RunDialog([&] {
            // Measured while the dialog is up and judged after the run. Both the program's own
            // menu and the host's copy have to be shut.
            shutInside = !RightClick() && !Tray()->HostMenuEnabled();
            way.Close(GetParam().Instance());
        });

        EXPECT_TRUE(shutInside);
        EXPECT_EQ(MainForm->FModalDialog, 0);
        EXPECT_TRUE(MainForm->FMenuAllowed);
        EXPECT_TRUE(Tray()->HostMenuEnabled());
        // Each way must restore the menu completely, or the next round could not start from the
        // same state.
        EXPECT_TRUE(RightClick());
        EXPECT_TRUE(Tray()->Active());
    }
}

TEST_P(TModalDialogTest, ADoubleClickClosesItAndShowsMailboxInfoAndTheMenuStaysShutWhileThatIsOpen)
{
    WriteConfig({});
    CreateForms();

    RunDialog([&] {
        // Sent from within the modal run, so it has to close the dialog and open Mailbox Info at
        // once.
        DoubleClick();
        EXPECT_FALSE(GetParam().Instance()->isVisible());
        EXPECT_TRUE(MailBoxInfoForm->isVisible());
        // Already 0 although the run has not returned yet; the menu is kept shut by Mailbox Info
        // from here on.
        EXPECT_EQ(MainForm->FModalDialog, 0);
        EXPECT_FALSE(MainForm->FMenuAllowed);
    });

    // The end of the run leaves Mailbox Info on the screen, and the menu follows the windows, not the run.
    EXPECT_TRUE(MailBoxInfoForm->isVisible());
    EXPECT_EQ(MainForm->FModalDialog, 0);
    EXPECT_FALSE(MainForm->FMenuAllowed);
    EXPECT_FALSE(RightClick());
    // Closing the last open window is what allows the menu again.
    MailBoxInfoForm->btnOKClick(nullptr);
    EXPECT_TRUE(MainForm->FMenuAllowed);
    EXPECT_TRUE(RightClick());
}

TEST_P(TModalDialogTest, TheCloseQueryClosesItAndTheProgramKeepsRunning)
{
    WriteConfig({{"ChkStart", "2"}});
    CreateForms();

    RunDialog([&] {
        // False means that the query was answered by closing the dialog, not the program; the
        // flags are reset before the run returns.
        EXPECT_FALSE(MainForm->Close());
        EXPECT_FALSE(GetParam().Instance()->isVisible());
        EXPECT_EQ(MainForm->FModalDialog, 0);
        EXPECT_TRUE(MainForm->FMenuAllowed);
        EXPECT_TRUE(Tray()->Active());
    });

    EXPECT_TRUE(Tray()->Active());
    // With no window left, the next Exit goes through and saves the unchanged value.
    EXPECT_TRUE(EndsProgram([] { Item("Exit2")->trigger(); }, 5s));
    EXPECT_EQ(ChkStartInFile(), "2");
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TModalDialogTest, ::testing::ValuesIn(DialogCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Disable / Enable ----

struct TDisableCase {
    const char* Name;
    // Index 0 belongs to account 1, hence the n - 1 wherever it is read.
    std::array<bool, AccountCount> Active;
    void (*Between)(); // what changes while the program is disabled
};

class TDisableTest : public TTrayRulesTest, public ::testing::WithParamInterface<TDisableCase> {};

TEST_P(TDisableTest, StopsEveryTimerAndEnableRestoresThemAsTheyWere)
{
    const TDisableCase& c = GetParam();
    TKeys keys;
    for (int n = 1; n <= AccountCount; ++n)
        keys.merge(Account(n, 110, "user", c.Active[n - 1]));
    WriteConfig(keys);
    CreateForms();
    QAction* item = Item("mnDisable");

    item->trigger();
    EXPECT_EQ(item->text().toStdString(), "&Enable");
    EXPECT_EQ(ImageOf(Tray()->ShownIcon()), DisabledImage());
    for (int n = 1; n <= AccountCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(MainForm->Timer(n)->Enabled());
        EXPECT_FALSE(MainForm->Timer(n)->IsRunning());
        // The status cell keeps showing the account's setting; being disabled stops the timers
        // without making an account idle.
        EXPECT_EQ(Cell(n, TStatusTable::Status), c.Active[n - 1] ? "Active" : "Idle");
    }

    c.Between();
    item->trigger();

    EXPECT_EQ(item->text().toStdString(), "&Disable");
    EXPECT_EQ(ImageOf(Tray()->ShownIcon()), AppIconImage());
    for (int n = 1; n <= AccountCount; ++n) {
        SCOPED_TRACE(n);
        // The expectation is the configured state, even in the case that switches timers while
        // disabled: there timer 2 was turned on and 3 off, and still 3 runs again and 2 does not.
        EXPECT_EQ(MainForm->Timer(n)->Enabled(), c.Active[n - 1]);
        EXPECT_EQ(MainForm->Timer(n)->IsRunning(), c.Active[n - 1]);
    }
}

const TDisableCase DisableCases[] = {
    {"SomeActive", {true, false, true, false, true}, [] {}},
    {"NoneActive", {false, false, false, false, false}, [] {}},
    {"AllActive", {true, true, true, true, true}, [] {}},
    {"AccountsChangedInBetween",
     {true, false, true, false, false},
     [] {
         // Inverts both timers against the settings, so an Enable that merely kept or resumed the
         // present timer states would fail.
         MainForm->Timer(2)->SetEnabled(true);
         MainForm->Timer(3)->SetEnabled(false);
     }},
};

INSTANTIATE_TEST_SUITE_P(Accounts, TDisableTest, ::testing::ValuesIn(DisableCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A greeting that comes late keeps the check waiting, with events running.
ServerScript LateMailbox(std::chrono::milliseconds delay)
{
    ServerScript script;
    // The delay comes before the greeting. The two bare "+OK" let the login through, and the third
    // reply announces 3 messages with 5000 bytes.
    script.delay(delay).greet("+OK ready").reply("+OK").reply("+OK").reply("+OK 3 5000");
    script.answer("UIDL", "-ERR no UIDL here").reply("+OK bye");
    return script;
}

TEST_F(TTrayRulesTest, ACheckRunningDuringDisableAnimatesAndEndsOnTheDisabledPicture)
{
    ScriptedPop3Server server(LateMailbox(500ms));
    WriteConfig(Account(1, server.port(), "alice", true));
    CreateForms();

    bool disabledDuringCheck = false;
    // At 100 ms the greeting is still 400 ms away, so the callback falls into the waiting check.
    Later(100ms, [&] {
        ASSERT_TRUE(MainForm->FChecking[1]);
        Item("mnDisable")->trigger();
        // Disabling does not break off a check under way: the animation goes on and the count
        // still arrives, and the disabled picture appears after the end.
        EXPECT_TRUE(Tray()->Animated());
        EXPECT_GE(Tray()->CurrentFrame(), 0);
        disabledDuringCheck = true;
    });
    // Returns when the check is over and lets events run meanwhile, which is how the callback
    // above gets its turn.
    Item("CheckMyMailboxNow1")->trigger();

    EXPECT_TRUE(disabledDuringCheck);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "3");
    EXPECT_FALSE(Tray()->Animated());
    EXPECT_EQ(ImageOf(Tray()->ShownIcon()), DisabledImage());
}

TEST_F(TTrayRulesTest, CheckNowWhileDisabledChecksNothing)
{
    ScriptedPop3Server server(ServerScript::mailbox({.stat = "+OK 3 5000"}));
    WriteConfig(Account(1, server.port(), "alice", true));
    CreateForms();

    Item("mnDisable")->trigger();
    // Nothing is checked, and a box says why.
    std::vector<QString> told;
    TDialogHooks hooks;
    hooks.Message = [&](TMsgDlgType, const QString&, const QString& text) { told.push_back(text); };
    TDialogHooks before = SetDialogHooks(std::move(hooks));
    Item("CheckMyMailboxNow1")->trigger();
    // Put back before the assertions, since the hook refers to the local `told` and a fatal
    // failure would leave the function with it still installed.
    SetDialogHooks(std::move(before));

    // False after 300 ms shows that no connection was attempted; the "-" below shows that the
    // login cell was not touched either.
    EXPECT_FALSE(server.waitForConnections(1, 300ms));
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "-");
    EXPECT_FALSE(Tray()->Animated());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains(QStringLiteral("paused"))) << told[0].toStdString();
}

} // namespace
