// The real program on a real Wayland desktop: sway on its headless back-end, with waybar's tray as the
// StatusNotifierItem host, clicked with a real (virtual) pointer. No menu or window of the program may appear as a
// stray window; its windows open as ordinary ones. Screenshots are kept for people to look at.
#include "DesktopArtifacts.h"
#include "DovecotFixture.h"
#include "RequireInstalled.h"
#include "SwayCorvantaRun.h"
#include "SwayDesktop.h"
#include "WaylandWindow.h"
#include "XvfbDesktop.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

// "&Check Active Mailbox Now !", "&Mailbox Info...", "&Settings...", "&Disable", "&About", "E&xit".
constexpr size_t MenuRows = 6;
constexpr int MailboxInfoRow = 1;
constexpr int SettingsRow = 2;
constexpr int AboutRow = 4;
constexpr int ExitRow = 5;

const QStringList ProgramWindows{QStringLiteral("Mailbox Info"), QStringLiteral("Settings"),
                                 QStringLiteral("About Corvanta")};

class TWaylandTrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!TSwayDesktop::Available())
            return;
        try {
            Desktop = std::make_unique<TSwayDesktop>();
        } catch (const std::exception& error) {
            SetUpError = error.what();
        }
    }

    static void TearDownTestSuite() { Desktop.reset(); }

    // A menu left open by a failed test would take the next test's first click.
    void TearDown() override
    {
        if (!Desktop)
            return;
        const std::optional<QImage> screen = Desktop->Grab();
        if (screen && TSwayDesktop::FindMenu(*screen))
            DismissMenu();
    }

    void SetUp() override
    {
        REQUIRE_INSTALLED(TSwayDesktop::Missing());
        ASSERT_TRUE(SetUpError.empty()) << SetUpError;
        ASSERT_TRUE(Desktop);
    }

    // Every account idle: nothing is checked, and nothing but the tray shows.
    static std::string Config()
    {
        std::string text = "[settings]\r\nTimeOut=10\r\nChkStart=0\r\n";
        for (const char* nn : {"01", "02", "03", "04", "05"})
            text += std::string("Svr") + nn + "Active=0\r\n";
        return text;
    }

    // The program's icon in the tray once the watcher registered its item and the bar shows it; empty after
    // `limit`.
    static QRect WaitForIcon(const TSwayCorvantaRun& run, std::chrono::milliseconds limit)
    {
        QRect icon;
        WaitUntil(
            [&] {
                if (run.Item().isEmpty())
                    return false;
                const std::optional<QImage> screen = Desktop->Grab();
                icon = screen ? TSwayDesktop::TrayIcons(*screen) : QRect();
                return !icon.isEmpty();
            },
            limit);
        return icon;
    }

    // Every window of the program is one of its named windows, not full-screen, and wholly on the output below
    // the bar: a menu or a pop-up that became a window of its own has none of these names.
    static void ExpectOnlyOrdinaryWindows(const TSwayCorvantaRun& run)
    {
        const QRect output(0, TSwayDesktop::BarHeight, TSwayDesktop::Width,
                           TSwayDesktop::Height - TSwayDesktop::BarHeight);
        for (const TSwayDesktop::TView& view : run.Views()) {
            if (!view.Visible)
                continue;
            EXPECT_TRUE(ProgramWindows.contains(view.Name)) << "a stray window: \"" << view.Name.toStdString() << '"';
            EXPECT_FALSE(view.Fullscreen) << view.Name.toStdString();
            EXPECT_TRUE(output.contains(view.Rect))
                << view.Name.toStdString() << " at " << view.Rect.x() << "," << view.Rect.y() << " "
                << view.Rect.width() << "x" << view.Rect.height();
        }
    }

    // The menu that waybar draws once the icon is right-clicked, with all its rows; nullopt when it did not show
    // within `limit`. A menu needs the pointer's press and release both, so the click is made again (three times at
    // most) when GTK missed the first.
    static std::optional<TSwayDesktop::TDrawnMenu> OpenMenu(const QRect& icon, std::chrono::milliseconds limit = 4s)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Desktop->Pointer().Click(icon.center().x(), icon.center().y(), TVirtualPointer::TButton::Right);
            std::optional<TSwayDesktop::TDrawnMenu> menu;
            const bool shown = WaitUntil(
                [&] {
                    const std::optional<QImage> screen = Desktop->Grab();
                    menu = screen ? TSwayDesktop::FindMenu(*screen) : std::nullopt;
                    return menu && menu->Rows.size() == MenuRows;
                },
                limit);
            if (shown) {
                // GTK takes a button released within half a second of the menu's opening as the end of the click
                // that opened it, and chooses nothing; a person is never that quick.
                QThread::msleep(700);
                return menu;
            }
        }
        return std::nullopt;
    }

    // Closes an open menu as a click beside it does.
    static void DismissMenu()
    {
        Desktop->Pointer().Click(100, TSwayDesktop::Height - 100, TVirtualPointer::TButton::Left);
        WaitUntil(
            [] {
                const std::optional<QImage> screen = Desktop->Grab();
                return screen && !TSwayDesktop::FindMenu(*screen);
            },
            3s);
    }

    static int EnabledRows(const TSwayDesktop::TDrawnMenu& menu)
    {
        return static_cast<int>(std::count_if(menu.Rows.begin(), menu.Rows.end(),
                                              [](const TSwayDesktop::TDrawnMenu::TRow& row) { return row.Enabled; }));
    }

    // Clicks a row of the menu.
    static void Choose(const TSwayDesktop::TDrawnMenu& menu, int row)
    {
        const QRect rect = menu.Rows.at(static_cast<size_t>(row)).Rect;
        Desktop->Pointer().Click(rect.center().x(), rect.center().y(), TVirtualPointer::TButton::Left);
    }

    // The program's one window of that title once it shows, or nullopt after `limit`.
    static std::optional<TSwayDesktop::TView> WaitForView(const TSwayCorvantaRun& run, const QString& title,
                                                          std::chrono::milliseconds limit = 5s)
    {
        std::optional<TSwayDesktop::TView> found;
        WaitUntil(
            [&] {
                const std::vector<TSwayDesktop::TView> views = run.ViewsNamed(title);
                if (views.size() == 1 && views.front().Visible)
                    found = views.front();
                return found.has_value();
            },
            limit);
        return found;
    }

    // A screenshot of the whole output as Artifact(step); a failed one fails the test.
    static void ShotOf(const std::string& step)
    {
        const QString path = Artifact(step);
        EXPECT_TRUE(Desktop->Screenshot(path)) << path.toStdString();
        std::cout << "screenshot: " << path.toStdString() << std::endl;
    }

    static inline std::unique_ptr<TSwayDesktop> Desktop;
    static inline std::string SetUpError;
};

} // namespace

TEST_F(TWaylandTrayTest, TheIconShowsInWaybarsTrayAndAContextMenuCallOpensNoWindow)
{
    TSwayCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const QRect icon = WaitForIcon(run, 20s);
    ASSERT_FALSE(icon.isEmpty()) << run.Output().toStdString() << Desktop->Log().toStdString();
    // At the right end of the bar, about the size waybar draws icons at.
    EXPECT_GT(icon.left(), TSwayDesktop::Width / 2);
    EXPECT_LE(icon.width(), 32);
    ShotOf("icon");

    // A host that cannot draw the exported menu asks the item for one. A menu popped up without a parent would
    // become a window of its own, which sway tiles over the whole output.
    ASSERT_TRUE(Desktop->CallItem(run.Item(), QStringLiteral("ContextMenu"), {icon.center().x(), icon.bottom()}));
    EXPECT_FALSE(WaitUntil([&] { return !run.Views().empty(); }, 1500ms));
    ExpectOnlyOrdinaryWindows(run);
    ShotOf("after-context-menu");
    EXPECT_TRUE(run.Running()) << run.Output().toStdString();

    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
}

TEST_F(TWaylandTrayTest, ARightClickShowsTheMenuWaybarDrawsAndItsItemsOpenAboutAndSettingsAsOrdinaryWindows)
{
    TSwayCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const QRect icon = WaitForIcon(run, 20s);
    ASSERT_FALSE(icon.isEmpty()) << run.Output().toStdString() << Desktop->Log().toStdString();

    // Waybar draws the program's menu, all of it working; the program shows no window of its own for it.
    std::optional<TSwayDesktop::TDrawnMenu> menu = OpenMenu(icon);
    ShotOf("menu");
    ASSERT_TRUE(menu) << "no menu of six rows; see the screenshot";
    EXPECT_EQ(EnabledRows(*menu), 6);
    EXPECT_TRUE(run.Views().empty());

    // "&About" opens "About Corvanta": a dialog of fixed size, which sway floats in the middle, in front.
    Choose(*menu, AboutRow);
    std::optional<TSwayDesktop::TView> about = WaitForView(run, QStringLiteral("About Corvanta"));
    ShotOf("about");
    ASSERT_TRUE(about) << run.Output().toStdString();
    EXPECT_TRUE(about->Floating);
    EXPECT_TRUE(about->Focused);
    ExpectOnlyOrdinaryWindows(run);

    // Its close button ends it, and the menu works again.
    ASSERT_TRUE(Desktop->CloseView(about->Id));
    ASSERT_TRUE(WaitUntil([&] { return run.ViewsNamed(QStringLiteral("About Corvanta")).empty(); }, 5s));
    menu = OpenMenu(icon);
    ASSERT_TRUE(menu);
    EXPECT_EQ(EnabledRows(*menu), 6);

    // "&Settings..." opens "Settings" the same way.
    Choose(*menu, SettingsRow);
    std::optional<TSwayDesktop::TView> settings = WaitForView(run, QStringLiteral("Settings"));
    ShotOf("settings");
    ASSERT_TRUE(settings) << run.Output().toStdString();
    EXPECT_TRUE(settings->Floating);
    EXPECT_TRUE(settings->Focused);
    ExpectOnlyOrdinaryWindows(run);
    ASSERT_TRUE(Desktop->CloseView(settings->Id));
    ASSERT_TRUE(WaitUntil([&] { return run.ViewsNamed(QStringLiteral("Settings")).empty(); }, 5s));
    EXPECT_TRUE(run.Running()) << run.Output().toStdString();

    // "E&xit" ends the program.
    menu = OpenMenu(icon);
    ASSERT_TRUE(menu);
    Choose(*menu, ExitRow);
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

TEST_F(TWaylandTrayTest, ActivatingTheIconOpensMailboxInfoOnceAndTheMenuWorksAgainWhenItCloses)
{
    TSwayCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const QRect icon = WaitForIcon(run, 20s);
    ASSERT_FALSE(icon.isEmpty()) << run.Output().toStdString() << Desktop->Log().toStdString();

    // A click: waybar sends Activate, and Mailbox Info opens in front.
    Desktop->Pointer().Click(icon.center().x(), icon.center().y(), TVirtualPointer::TButton::Left);
    std::optional<TSwayDesktop::TView> info = WaitForView(run, QStringLiteral("Mailbox Info"));
    ShotOf("mailbox-info");
    ASSERT_TRUE(info) << run.Output().toStdString();
    EXPECT_TRUE(info->Focused);
    ExpectOnlyOrdinaryWindows(run);

    // While it is open the menu shows, but nothing in it acts.
    std::optional<TSwayDesktop::TDrawnMenu> menu = OpenMenu(icon);
    ShotOf("menu-while-open");
    ASSERT_TRUE(menu);
    EXPECT_EQ(EnabledRows(*menu), 0);
    DismissMenu();

    // Closed with its close button; then a double-click, for which waybar sends Activate three times, opens it
    // once.
    ASSERT_TRUE(Desktop->CloseView(info->Id));
    ASSERT_TRUE(WaitUntil([&] { return run.ViewsNamed(QStringLiteral("Mailbox Info")).empty(); }, 5s));
    Desktop->Pointer().Click(icon.center().x(), icon.center().y(), TVirtualPointer::TButton::Left, 2);
    info = WaitForView(run, QStringLiteral("Mailbox Info"));
    ASSERT_TRUE(info) << run.Output().toStdString();
    EXPECT_FALSE(WaitUntil([&] { return run.ViewsNamed(QStringLiteral("Mailbox Info")).size() > 1; }, 1s));
    ExpectOnlyOrdinaryWindows(run);

    // After it closes the menu works again, "&Mailbox Info..." among its items.
    ASSERT_TRUE(Desktop->CloseView(info->Id));
    ASSERT_TRUE(WaitUntil([&] { return run.ViewsNamed(QStringLiteral("Mailbox Info")).empty(); }, 5s));
    menu = OpenMenu(icon);
    ShotOf("menu-after-close");
    ASSERT_TRUE(menu);
    EXPECT_EQ(EnabledRows(*menu), 6);
    Choose(*menu, MailboxInfoRow);
    ASSERT_TRUE(WaitForView(run, QStringLiteral("Mailbox Info"))) << run.Output().toStdString();
    ExpectOnlyOrdinaryWindows(run);

    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
}

TEST_F(TWaylandTrayTest, TheTokenThePanelHandsOverBringsAnOpenMailboxInfoToTheFront)
{
    TSwayCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const QRect icon = WaitForIcon(run, 20s);
    ASSERT_FALSE(icon.isEmpty()) << run.Output().toStdString() << Desktop->Log().toStdString();
    Desktop->Pointer().Click(icon.center().x(), icon.center().y(), TVirtualPointer::TButton::Left);
    ASSERT_TRUE(WaitForView(run, QStringLiteral("Mailbox Info")));

    // Another program's window opens and takes the focus.
    TWaylandWindow other(Desktop->WaylandSocket(), QStringLiteral("Another program"));
    const auto focused = [&](const QString& title) {
        for (const TSwayDesktop::TView& view : Desktop->Views()) {
            if (view.Name == title)
                return view.Focused;
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return focused(QStringLiteral("Another program")); }, 5s));
    ShotOf("another-program-in-front");

    // Without a token the program has nothing to ask the compositor with, and Mailbox Info stays behind.
    ASSERT_TRUE(Desktop->CallItem(run.Item(), QStringLiteral("Activate"), {icon.center().x(), icon.bottom()}));
    EXPECT_FALSE(WaitUntil([&] { return focused(QStringLiteral("Mailbox Info")); }, 1500ms));

    // With the token a panel hands over before Activate, it comes to the front.
    const QString token = other.ActivationToken();
    ASSERT_FALSE(token.isEmpty());
    ASSERT_TRUE(Desktop->CallItem(run.Item(), QStringLiteral("ProvideXdgActivationToken"), {token}));
    ASSERT_TRUE(Desktop->CallItem(run.Item(), QStringLiteral("Activate"), {icon.center().x(), icon.bottom()}));
    EXPECT_TRUE(WaitUntil([&] { return focused(QStringLiteral("Mailbox Info")); }, 5s));
    ShotOf("mailbox-info-in-front");
    EXPECT_EQ(run.ViewsNamed(QStringLiteral("Mailbox Info")).size(), 1U);

    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
}
