/*
 * Drives the tray icon with mouse steps, activation reasons and host signals, and compares the
 * handlers' log and the menu's visibility with what is expected. The fixture's handlers append
 * short texts such as "down L" to one log, and the mouse-down handler may also swap the popup menu
 * before the release is handled. Tables cover the input rules; single tests cover the menu copy
 * kept for a host, the hint text and the animation. The timed tests pump the event loop, since
 * frames and gesture intervals pass only while events run.
 */
#include "TRxTrayIcon.h"

#include "EventPump.h"
#include "TExportedMenu.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using TButton = TRxTrayIcon::TMouseButton;

// One step of mouse input over the icon.
enum class TInput { PressLeft, ReleaseLeft, DoubleLeft, PressRight, ReleaseRight, PressMiddle, ReleaseMiddle };

// One flat colour per picture makes two icons differ in their pixels whenever their colours
// differ.
QIcon Picture(QColor colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// QIcon has no comparison of its own, so icons are compared as images. The size is the one Picture
// draws, which avoids scaling.
QImage ImageOf(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage();
}

// Turns a button into the letter used in the log; a value outside the three cases gives "?", which
// matches no expected text.
const char* NameOf(TButton button)
{
    switch (button) {
    case TButton::Left:
        return "L";
    case TButton::Right:
        return "R";
    case TButton::Middle:
        return "M";
    }
    return "?";
}

// Members are destroyed in reverse order, so the menu goes before the icon and the icon is the
// last to go.
class TRxTrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The entry is logged before the menu is replaced, and both happen inside the press. An
        // empty MenuOnMouseDown leaves the menu as the test set it; a function that returns
        // nullptr takes the menu away.
        Icon.OnMouseDown = [this](QObject* sender, TButton button) {
            EXPECT_EQ(sender, &Icon);
            Log.push_back(std::string("down ") + NameOf(button));
            if (MenuOnMouseDown)
                Icon.SetPopupMenu(MenuOnMouseDown(button));
        };
        Icon.OnClick = [this](QObject*, TButton button) { Log.push_back(std::string("click ") + NameOf(button)); };
        Icon.OnDblClick = [this](QObject*) { Log.push_back("dblclick"); };
        Icon.SetIcon(Picture(Qt::white));
        Icon.SetActive(true);
    }

    // A test may leave the menu open on purpose, so it is hidden before the members are destroyed.
    void TearDown() override { Menu.hide(); }

    // Calls the icon's mouse methods directly at one fixed point, with no event loop between the
    // steps. A test therefore sees just the effects that happen within the calls.
    void Play(const std::vector<TInput>& inputs)
    {
        const QPoint at(500, 10);
        for (TInput input : inputs) {
            switch (input) {
            case TInput::PressLeft:
                Icon.MousePress(TButton::Left, at);
                break;
            case TInput::ReleaseLeft:
                Icon.MouseRelease(TButton::Left, at);
                break;
            case TInput::DoubleLeft:
                Icon.MouseDoubleClick(TButton::Left, at);
                break;
            case TInput::PressRight:
                Icon.MousePress(TButton::Right, at);
                break;
            case TInput::ReleaseRight:
                Icon.MouseRelease(TButton::Right, at);
                break;
            case TInput::PressMiddle:
                Icon.MousePress(TButton::Middle, at);
                break;
            case TInput::ReleaseMiddle:
                Icon.MouseRelease(TButton::Middle, at);
                break;
            }
        }
    }

    TRxTrayIcon Icon;
    QMenu Menu;
    std::function<QMenu*(TButton)> MenuOnMouseDown;
    std::vector<std::string> Log;
};

// One row holds the input, whether a menu is set beforehand, the whole expected log in order and
// whether the menu ends up visible.
struct TMouseCase {
    const char* Name;
    std::vector<TInput> Inputs;
    bool MenuSet;
    std::vector<std::string> Events;
    bool MenuOpens;
};

class TRxTrayIconMouseTest : public TRxTrayIconTest, public ::testing::WithParamInterface<TMouseCase> {};

TEST_P(TRxTrayIconMouseTest, RaisesTheEventsOfTheRules)
{
    const TMouseCase& c = GetParam();
    Icon.SetPopupMenu(c.MenuSet ? &Menu : nullptr);

    Play(c.Inputs);

    EXPECT_EQ(Log, c.Events);
    EXPECT_EQ(Menu.isVisible(), c.MenuOpens);
}

using enum TInput;
// The second press of a double-click arrives as DoubleLeft in place of PressLeft. So press,
// release, double, release logs "down L", "click L", then "down L", "dblclick" for the double
// step, and "click L" for the last release. A right release opens the menu if there is one and
// counts as a click otherwise.
const TMouseCase MouseCases[] = {
    {"LeftClickClicksOnRelease", {PressLeft, ReleaseLeft}, true, {"down L", "click L"}, false},
    {"LeftPressAloneIsNoClick", {PressLeft}, false, {"down L"}, false},
    {"RightClickWithAMenuOpensIt", {PressRight, ReleaseRight}, true, {"down R"}, true},
    {"RightPressAloneOpensNothing", {PressRight}, true, {"down R"}, false},
    {"RightClickWithoutAMenuIsAClick", {PressRight, ReleaseRight}, false, {"down R", "click R"}, false},
    {"DoubleClick",
     {PressLeft, ReleaseLeft, DoubleLeft, ReleaseLeft},
     false,
     {"down L", "click L", "down L", "dblclick", "click L"},
     false},
    {"MiddleClickIsOnlyAPress", {PressMiddle, ReleaseMiddle}, true, {"down M"}, false},
    {"ReleaseWithoutAPressOnTheIconIsNothing", {ReleaseLeft, ReleaseRight}, true, {}, false},
};

// The row's name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, TRxTrayIconMouseTest, ::testing::ValuesIn(MouseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TRxTrayIconTest, TheMenuSetOnMouseDownDecidesWhatTheRightReleaseDoes)
{
    struct {
        bool Allowed;
        std::vector<std::string> Events;
        bool MenuOpens;
    } const cases[] = {{true, {"down R"}, true}, {false, {"down R", "click R"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Allowed ? "menu allowed" : "menu not allowed");
        // Both rows share one fixture, so the log and the open menu of the first row must not
        // reach the second.
        Log.clear();
        Menu.hide();
        Icon.SetPopupMenu(c.Allowed ? nullptr : &Menu); // the opposite of what mouse-down sets
        // Runs within the right press. If the icon had settled on a menu before calling the
        // handler, the release would act on the opposite choice set above and both rows would
        // fail.
        MenuOnMouseDown = [&](TButton) { return c.Allowed ? &Menu : nullptr; };

        Play({PressRight, ReleaseRight});

        EXPECT_EQ(Log, c.Events);
        EXPECT_EQ(Menu.isVisible(), c.MenuOpens);
    }
}

struct TActivationCase {
    const char* Name;
    QSystemTrayIcon::ActivationReason Reason;
    bool MenuSet;
    std::vector<std::string> Events;
    bool MenuOpens;
};

// A separate class from the mouse tests because the parameter type differs; the log and the
// handlers come from the same fixture.
class TRxTrayIconActivationTest : public TRxTrayIconTest, public ::testing::WithParamInterface<TActivationCase> {};

// One Activate call has to produce what a press and a release produce together. Context without a
// menu, for example, logs both "down R" and "click R".
TEST_P(TRxTrayIconActivationTest, StandsForAPressAndItsRelease)
{
    const TActivationCase& c = GetParam();
    Icon.SetPopupMenu(c.MenuSet ? &Menu : nullptr);

    Icon.Activate(c.Reason);

    EXPECT_EQ(Log, c.Events);
    EXPECT_EQ(Menu.isVisible(), c.MenuOpens);
}

const TActivationCase ActivationCases[] = {
    // A host's Activate is the double-click of an XEmbed tray.
    {"Trigger", QSystemTrayIcon::Trigger, true, {"down L", "dblclick"}, false},
    {"ContextWithAMenu", QSystemTrayIcon::Context, true, {"down R"}, true},
    {"ContextWithoutAMenu", QSystemTrayIcon::Context, false, {"down R", "click R"}, false},
    {"DoubleClick", QSystemTrayIcon::DoubleClick, false, {"down L", "dblclick"}, false},
    {"MiddleClick", QSystemTrayIcon::MiddleClick, true, {"down M"}, false},
};

INSTANTIATE_TEST_SUITE_P(Reasons, TRxTrayIconActivationTest, ::testing::ValuesIn(ActivationCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- what a StatusNotifierItem host sends ----

struct TActivateBurstCase {
    const char* Name;
    // Each step: a reason and the pause before it, in milliseconds.
    std::vector<std::pair<QSystemTrayIcon::ActivationReason, int>> Steps;
    std::vector<std::string> Events;
};

// Shortens the double-click interval of the whole application while a test runs, so that pauses in
// the table lie clearly on one side of it or the other.
class TRxTrayIconBurstTest : public TRxTrayIconTest, public ::testing::WithParamInterface<TActivateBurstCase> {
protected:
    void SetUp() override
    {
        // The base comes first, since it installs the handlers and the log. The old interval is
        // kept before it is overwritten.
        TRxTrayIconTest::SetUp();
        FInterval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(Interval);
    }
    void TearDown() override
    {
        // The style hints belong to the application and not to the fixture, so without this later
        // tests in the same process would run with 300 ms.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(FInterval);
        TRxTrayIconTest::TearDown();
    }
    // Lies between the pauses used below: 40 ms stays within one gesture, 450 ms starts another.
    static constexpr int Interval = 300;
    int FInterval = 0;
};

TEST_P(TRxTrayIconBurstTest, TheActivateCallsOfOneGestureCountOnce)
{
    for (const auto& [reason, pause] : GetParam().Steps) {
        // Pumping, unlike a plain sleep, lets timers and queued events run during the pause. A
        // pause of 0 makes the call follow the previous one directly.
        if (pause > 0)
            eventpump::PumpFor(pause);
        Icon.Activate(reason);
    }

    EXPECT_EQ(Log, GetParam().Events);
    EXPECT_FALSE(Menu.isVisible());
}

constexpr auto Trigger = QSystemTrayIcon::Trigger;
// With an interval of 300 ms, a second Trigger after 40 ms adds nothing, while one after 450 ms
// logs "down L" and "dblclick" again. In the last row the middle click logs its own "down M", yet
// the Trigger about 40 ms after the first still belongs to the first gesture.
const TActivateBurstCase BurstCases[] = {
    {"OneCall", {{Trigger, 0}}, {"down L", "dblclick"}},
    {"TwoCalls", {{Trigger, 0}, {Trigger, 40}}, {"down L", "dblclick"}},
    {"ThreeCalls", {{Trigger, 0}, {Trigger, 40}, {QSystemTrayIcon::DoubleClick, 0}}, {"down L", "dblclick"}},
    {"TwoGesturesFurtherApartThanTheInterval",
     {{Trigger, 0}, {Trigger, 450}},
     {"down L", "dblclick", "down L", "dblclick"}},
    {"AMiddleClickInBetweenIsAClickOfItsOwn",
     {{Trigger, 0}, {QSystemTrayIcon::MiddleClick, 20}, {Trigger, 20}},
     {"down L", "dblclick", "down M"}},
};

INSTANTIATE_TEST_SUITE_P(Gestures, TRxTrayIconBurstTest, ::testing::ValuesIn(BurstCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The copy of the menu exists and has its one item even though the native icon holds no menu, so
// the two must be checked separately.
TEST_F(TRxTrayIconTest, WithoutAStatusNotifierHostQtIsGivenNoMenu)
{
    // As in an XEmbed tray: Qt, holding no menu, can never open one on a press of its own.
    Menu.addAction(QStringLiteral("&Open"));
    Icon.SetHostMenu(&Menu);

    EXPECT_EQ(Icon.NativeIcon()->contextMenu(), nullptr);
    EXPECT_FALSE(Icon.ShownByHost());
    ASSERT_NE(Icon.HostMenu(), nullptr);
    EXPECT_EQ(Icon.HostMenu()->actions().size(), 1);
}

TEST_F(TRxTrayIconTest, TheHostsCopyOfTheMenuFollowsTheMenu)
{
    QAction* check = Menu.addAction(QStringLiteral("&Check"));
    check->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    Menu.addSeparator();
    QAction* toggle = Menu.addAction(QStringLiteral("&Disable"));
    Icon.SetHostMenu(&Menu);
    // Writes each item of the copy as one text: "-" for a separator, otherwise the caption, then "
    // (off)" if disabled, then the shortcut. A disabled Check item reads "&Check (off) Ctrl+K".
    const auto captions = [this] {
        std::vector<std::string> seen;
        for (const QAction* item : Icon.HostMenu()->actions())
            seen.push_back(
                item->isSeparator()
                    ? std::string("-")
                    : item->text().toStdString() + (item->isEnabled() ? "" : " (off)") +
                          (item->shortcut().isEmpty() ? "" : " " + item->shortcut().toString().toStdString()));
        return seen;
    };
    EXPECT_EQ(captions(), (std::vector<std::string>{"&Check Ctrl+K", "-", "&Disable"}));

    // These changes are made to the menu after the copy was taken, including a new item at the
    // end, and must show up without another SetHostMenu.
    toggle->setText(QStringLiteral("&Enable"));
    check->setEnabled(false);
    Menu.addAction(QStringLiteral("E&xit"));
    EXPECT_EQ(captions(), (std::vector<std::string>{"&Check (off) Ctrl+K", "-", "&Enable", "E&xit"}));

    // The item is enabled again just before the copy is switched off, so "(off)" on it below comes
    // from the copy's state and not from its own.
    check->setEnabled(true);
    Icon.SetHostMenuEnabled(false);
    EXPECT_FALSE(Icon.HostMenuEnabled());
    EXPECT_EQ(captions(), (std::vector<std::string>{"&Check (off) Ctrl+K", "-", "&Enable (off)", "E&xit (off)"}));
    // A caption that changes while the copy is off keeps the copy off.
    toggle->setText(QStringLiteral("&Disable"));
    EXPECT_EQ(captions(), (std::vector<std::string>{"&Check (off) Ctrl+K", "-", "&Disable (off)", "E&xit (off)"}));
    // Switching the copy on gives each item the state its original has now, which is why Check
    // returns enabled.
    Icon.SetHostMenuEnabled(true);
    EXPECT_EQ(captions(), (std::vector<std::string>{"&Check Ctrl+K", "-", "&Disable", "E&xit"}));
}

TEST_F(TRxTrayIconTest, AnItemOfTheCopyRunsTheMenusItemOnlyWhileTheCopyActs)
{
    QAction* item = Menu.addAction(QStringLiteral("&About"));
    int runs = 0;
    QObject::connect(item, &QAction::triggered, [&] { ++runs; });
    Icon.SetHostMenu(&Menu);
    // Fetched once and kept: the same action must go on answering as the copy is switched off and
    // on.
    QAction* copy = Icon.HostMenu()->actions().at(0);

    copy->trigger();
    EXPECT_EQ(runs, 1);

    Icon.SetHostMenuEnabled(false);
    // The original is still enabled here, so the unchanged count shows that the copy's own state
    // blocks the run.
    copy->trigger();
    EXPECT_EQ(runs, 1);

    Icon.SetHostMenuEnabled(true);
    // Now the reverse: the copy is switched on but the original is disabled, and the count still
    // stays at 1.
    item->setEnabled(false);
    copy->trigger();
    EXPECT_EQ(runs, 1);
}

TEST_F(TRxTrayIconTest, AHostAboutToShowTheMenuIsARightPressThatDecidesWhetherTheCopyActs)
{
    Menu.addAction(QStringLiteral("&About"));
    Icon.SetHostMenu(&Menu);
    struct {
        bool Allowed;
        std::vector<std::string> Events;
    } const cases[] = {{false, {"down R", "click R"}}, {true, {"down R"}}};
    // The refusing row comes first, so the second row also shows that a copy once switched off
    // comes back when the next press allows the menu.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Allowed ? "menu allowed" : "menu not allowed");
        Log.clear();
        MenuOnMouseDown = [&](TButton) { return c.Allowed ? &Menu : nullptr; };

        // What Qt's dbusmenu export does on the host's AboutToShow.
        emit Icon.HostMenu()->aboutToShow();

        EXPECT_EQ(Log, c.Events);
        EXPECT_EQ(Icon.HostMenuEnabled(), c.Allowed);
        EXPECT_EQ(Icon.HostMenu()->actions().at(0)->isEnabled(), c.Allowed);
        // The host draws the menu itself, so the program's own popup must stay closed even when
        // the menu is allowed.
        EXPECT_FALSE(Menu.isVisible());
    }
}

TEST_F(TRxTrayIconTest, ADoubleClickRunsTheMenusDefaultItemInsteadOfOnDblClick)
{
    QAction* item = Menu.addAction(QStringLiteral("Open"));
    int runs = 0;
    QObject::connect(item, &QAction::triggered, [&] { ++runs; });
    // The default item decides the outcome: its triggered signal takes the place of OnDblClick, so
    // "dblclick" is missing from the log while the press is still reported.
    Menu.setDefaultAction(item);
    Icon.SetPopupMenu(&Menu);

    Play({DoubleLeft});

    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Log, (std::vector<std::string>{"down L"}));
}

TEST_F(TRxTrayIconTest, ShowsAtMost63CharactersOfTheHintAndKeepsItWhole)
{
    const QString longHint = QStringLiteral("Corvanta started at September 30, 2000 -- 23:59:59 and a tail of text");
    // The text has 69 characters, so a cut at 63 drops six. Were it shorter than the limit, the
    // rows would pass without any cut.
    ASSERT_GT(longHint.size(), 63);
    const QString line1 = QStringLiteral("Home: 2 new, 7 in all");
    const QString line2 = QStringLiteral("Work: Connection refused");
    struct {
        QString Hint;
        QStringList Lines;
        QString Shown;
    } const cases[] = {
        {QStringLiteral("Corvanta"), {}, QStringLiteral("Corvanta")},
        {longHint, {}, longHint.left(63)},
        // The lines come under the hint, whose cut stays where it was.
        {longHint, {line1, line2}, longHint.left(63) + "\n" + line1 + "\n" + line2},
        {QStringLiteral("Corvanta"), {line2}, "Corvanta\n" + line2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown.toStdString());
        // Either order of setting gives the same text.
        Icon.SetHintLines(c.Lines);
        Icon.SetHint(c.Hint);
        // The getter returns the full hint; the shortening applies to the shown text alone.
        EXPECT_EQ(Icon.Hint(), c.Hint);
        EXPECT_EQ(Icon.NativeIcon()->toolTip(), c.Shown);
        // Clearing and setting the lines again, now that the hint is in place, exercises the
        // second order of calls.
        Icon.SetHintLines({});
        Icon.SetHintLines(c.Lines);
        EXPECT_EQ(Icon.HintLines(), c.Lines);
        EXPECT_EQ(Icon.ToolTip(), c.Shown);
        EXPECT_EQ(Icon.NativeIcon()->toolTip(), c.Shown);
    }
}

TEST_F(TRxTrayIconTest, AnimatesThroughEveryFrameAndStartsAgainFromTheFirst)
{
    QList<QIcon> frames;
    // Red values of 0, 10 and 20 keep the three frames distinguishable by their pixels.
    for (int k = 0; k < 3; ++k)
        frames.append(Picture(QColor(10 * k, 100, 200)));
    Icon.SetIcon(Picture(Qt::white));
    Icon.SetIcons(frames);
    Icon.SetInterval(20);

    Icon.SetAnimated(true);
    EXPECT_EQ(Icon.CurrentFrame(), 0);
    EXPECT_EQ(ImageOf(Icon.ShownIcon()), ImageOf(frames[0]));

    // Frame 0 is recorded up front because it shows as soon as the animation starts. After that a
    // frame is added on change, so repeated looks at the same frame add nothing. Five entries are
    // enough to see the wrap from 2 back to 0.
    std::vector<int> seen{0};
    ASSERT_TRUE(eventpump::PumpUntil(
        [&] {
            if (Icon.CurrentFrame() != seen.back())
                seen.push_back(Icon.CurrentFrame());
            return seen.size() >= 5;
        },
        3000));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1}));

    Icon.SetAnimated(false);
    // The value -1 stands for no animation, which keeps it apart from frame 0.
    EXPECT_EQ(Icon.CurrentFrame(), -1);
    EXPECT_EQ(ImageOf(Icon.ShownIcon()), ImageOf(Icon.Icon()));
}

TEST_F(TRxTrayIconTest, ANewStillPictureWaitsForTheAnimationToEnd)
{
    Icon.SetIcon(Picture(Qt::white));
    Icon.SetIcons({Picture(Qt::red), Picture(Qt::green)});
    Icon.SetAnimated(true);

    Icon.SetIcon(Picture(Qt::black));
    // No events run between the start and this check, so the first frame, red, is still the one
    // shown.
    EXPECT_EQ(ImageOf(Icon.ShownIcon()), ImageOf(Picture(Qt::red)));

    Icon.SetAnimated(false);
    // The black picture was kept while the animation ran; white here would mean that the later
    // SetIcon had been lost.
    EXPECT_EQ(ImageOf(Icon.ShownIcon()), ImageOf(Picture(Qt::black)));
}

TEST_F(TRxTrayIconTest, WithoutFramesTheAnimationStaysOff)
{
    Icon.SetIcon(Picture(Qt::white));
    // The request is dropped and not remembered as a state: Animated() reads false straight after
    // the call.
    Icon.SetAnimated(true);
    EXPECT_FALSE(Icon.Animated());
    EXPECT_EQ(Icon.CurrentFrame(), -1);
}

} // namespace
