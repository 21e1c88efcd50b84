// The real program in a real lxqt-panel (1.2) under Xvfb: its Status Notifier plugin is the StatusNotifierItem
// watcher and host, draws the menu that the program exports, and reports a click as Activate. Driven with real
// pointer clicks through xdotool; screenshots are kept for people to look at.
#include "LxqtPanel.h"
#include "CorvantaRun.h"
#include "DesktopArtifacts.h"
#include "DovecotFixture.h"
#include "XvfbDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Every account idle: nothing is checked, every window can open.
const std::string Config = "[settings]\r\nTimeOut=10\r\nChkStart=0\r\nSvr01Active=0\r\nSvr02Active=0\r\n"
                           "Svr03Active=0\r\nSvr04Active=0\r\nSvr05Active=0\r\n";

// The rows of the menu as the panel draws it (Qt's menu, the test desktop's fonts): the middle of each item, in
// pixels from the top of a menu MenuHeight pixels high. A menu drawn taller or shorter is scaled.
enum class TRow { Check, MailboxInfo, Settings, Disable, About, Exit };
constexpr int MenuHeight = 154;
int RowY(TRow row, int height)
{
    static const int middles[] = {12, 39, 64, 89, 116, 141};
    return middles[static_cast<int>(row)] * height / MenuHeight;
}

class TLxqtPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!Missing().empty())
            return;
        try {
            Desktop = std::make_unique<TXvfbDesktop>(TXvfbDesktop::TTray::None);
            Panel = std::make_unique<TLxqtPanel>(*Desktop);
        } catch (const std::exception& error) {
            SetUpError = error.what();
        }
    }

    static void TearDownTestSuite()
    {
        Panel.reset();
        Desktop.reset();
    }

    static std::string Missing()
    {
        std::string missing = TXvfbDesktop::Missing().toStdString();
        const std::string panel = TLxqtPanel::Missing().toStdString();
        if (!panel.empty())
            missing += (missing.empty() ? "" : "; ") + panel;
        return missing;
    }

    void SetUp() override
    {
        const std::string missing = Missing();
        if (!missing.empty()) {
            if (testsupport::DovecotFixture::requiredByCi())
                FAIL() << missing << " (required because CI is set)";
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(SetUpError.empty()) << SetUpError;
    }

    // The program's item among those the panel's watcher keeps.
    static bool Registered(const TCorvantaRun& run)
    {
        const QString name = QStringLiteral("corvanta-lxqt-test");
        bool found = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(Panel->BusAddress(), name);
            QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                   QStringLiteral("/StatusNotifierWatcher"),
                                   QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
            // Each as "<bus name>/<object path>"; ours is the one whose bus name belongs to the program's process.
            for (const QString& item : watcher.property("RegisteredStatusNotifierItems").toStringList()) {
                const QString service = item.section(QLatin1Char('/'), 0, 0);
                found = found || bus.interface()->servicePid(service).value() == static_cast<uint>(run.Pid());
            }
        }
        QDBusConnection::disconnectFromBus(name);
        return found;
    }

    static void ClickIcon(const QPoint& icon, int button, int repeat = 1)
    {
        // The panel's window is at the top left corner of the screen.
        Desktop->Click(Panel->PanelWindow(), icon.x(), icon.y(), button, repeat);
    }

    // A right click on the icon and the panel's menu open; several tries, as a loaded X server may drop the
    // menu's pointer grab while the click is still being delivered.
    static std::optional<TXvfbDesktop::TWindow> OpenMenu(const QPoint& icon)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ClickIcon(icon, 3);
            std::optional<TXvfbDesktop::TWindow> menu;
            if (WaitUntil([&] { return (menu = Panel->Menu()).has_value(); }, 5s))
                return menu;
        }
        return std::nullopt;
    }

    static void ChooseRow(const TXvfbDesktop::TWindow& menu, TRow row)
    {
        Desktop->Click(menu.Id, 60, RowY(row, menu.Height), 1);
    }

    static bool Visible(const QString& title) { return !Desktop->WindowsNamed(title).empty(); }
    static void EscapeToWindow(const QString& title)
    {
        const auto windows = Desktop->WindowsNamed(title);
        ASSERT_FALSE(windows.empty()) << title.toStdString();
        Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"),
                                                 QString::number(windows.front().Id), QStringLiteral("Escape")});
    }

    static inline std::unique_ptr<TXvfbDesktop> Desktop;
    static inline std::unique_ptr<TLxqtPanel> Panel;
    static inline std::string SetUpError;
};

TEST_F(TLxqtPanelTest, LxqtPanelShowsTheMenuAndOpensMailboxInfoWithRealClicks)
{
    TCorvantaRun run(*Desktop, Config);
    run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), Panel->BusAddress());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(WaitUntil([&] { return Registered(run); }, 15s))
        << run.Output().toStdString() << Panel->Output().toStdString();
    std::optional<QPoint> icon;
    ASSERT_TRUE(WaitUntil([&] { return (icon = Panel->IconCentre()).has_value(); }, 5s));
    Shot(*Desktop, "icon");

    // A right click shows Corvanta's menu, drawn by the panel, and "About" from it opens the About dialog.
    std::optional<TXvfbDesktop::TWindow> menu = OpenMenu(*icon);
    ASSERT_TRUE(menu) << Panel->Output().toStdString();
    Shot(*Desktop, "menu");
    ChooseRow(*menu, TRow::About);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("About Corvanta")); }, 5s)) << run.Output().toStdString();
    Shot(*Desktop, "about");

    // While it is open the menu still opens, but nothing in it acts.
    menu = OpenMenu(*icon);
    ASSERT_TRUE(menu);
    Shot(*Desktop, "menu-while-about-is-open");
    ChooseRow(*menu, TRow::Settings);
    EXPECT_FALSE(WaitUntil([] { return Visible(QStringLiteral("Settings")); }, 1s));
    if (Panel->Menu())
        Desktop->Key(QStringLiteral("Escape"));
    ASSERT_TRUE(WaitUntil([] { return !Panel->Menu(); }, 5s));
    EscapeToWindow(QStringLiteral("About Corvanta"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("About Corvanta")); }, 5s));

    // A click on the icon opens Mailbox Info; once it is closed, "Settings..." from the menu opens Settings.
    ClickIcon(*icon, 1);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s)) << run.Output().toStdString();
    Shot(*Desktop, "mailbox-info");
    EscapeToWindow(QStringLiteral("Mailbox Info"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Mailbox Info")); }, 5s));
    menu = OpenMenu(*icon);
    ASSERT_TRUE(menu);
    ChooseRow(*menu, TRow::Settings);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Settings")); }, 5s)) << run.Output().toStdString();
    Shot(*Desktop, "settings");
    EscapeToWindow(QStringLiteral("Settings"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Settings")); }, 5s));

    // A double-click (two Activate calls from the panel) opens Mailbox Info once; "Mailbox Info..." after it
    // closed opens it again.
    std::this_thread::sleep_for(700ms);
    ClickIcon(*icon, 1, 2);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
    EXPECT_EQ(Desktop->WindowsNamed(QStringLiteral("Mailbox Info")).size(), 1U);
    EscapeToWindow(QStringLiteral("Mailbox Info"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Mailbox Info")); }, 5s));
    menu = OpenMenu(*icon);
    ASSERT_TRUE(menu);
    ChooseRow(*menu, TRow::MailboxInfo);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
    EscapeToWindow(QStringLiteral("Mailbox Info"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Mailbox Info")); }, 5s));

    // "Exit" from the menu ends the program.
    menu = OpenMenu(*icon);
    ASSERT_TRUE(menu);
    ChooseRow(*menu, TRow::Exit);
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

} // namespace
