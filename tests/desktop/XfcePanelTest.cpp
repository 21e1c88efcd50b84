// The real program in a real xfce4-panel (4.18) under Xvfb: its notification area is a StatusNotifierItem host,
// so the panel draws the icon and the menu that the program exports, and reports clicks as Activate. Driven with
// real pointer clicks through xdotool; screenshots are kept for people to look at.
#include "XfcePanel.h"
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

// Account 1 idle on a port nobody serves: nothing is checked, every window can open.
const std::string Config = "[settings]\r\nTimeOut=10\r\nChkStart=0\r\nSvr01=127.0.0.1\r\nSvr01Port=9\r\n"
                           "Svr01Active=0\r\nSvr02Active=0\r\nSvr03Active=0\r\nSvr04Active=0\r\nSvr05Active=0\r\n";

// The rows of the menu as the panel draws it (GTK, the test desktop's fonts): the middle of each item, in pixels
// from the top of a menu MenuHeight pixels high. A menu drawn taller or shorter is scaled.
enum class TRow { Check, MailboxInfo, Settings, Disable, About, Exit };
constexpr int MenuHeight = 160;
int RowY(TRow row, int height)
{
    static const int middles[] = {16, 42, 67, 92, 118, 143};
    return middles[static_cast<int>(row)] * height / MenuHeight;
}

class TXfcePanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!Missing().empty())
            return;
        try {
            Desktop = std::make_unique<TXvfbDesktop>(TXvfbDesktop::TTray::None);
            Panel = std::make_unique<TXfcePanel>(*Desktop);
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
        const std::string panel = TXfcePanel::Missing().toStdString();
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

    void TearDown() override
    {
        if (Desktop)
            Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Escape")});
    }

    // The program's item among those the panel's watcher keeps.
    static bool Registered(const TCorvantaRun& run)
    {
        const QString name = QStringLiteral("corvanta-xfce-test");
        bool found = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(Panel->BusAddress(), name);
            QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                   QStringLiteral("/StatusNotifierWatcher"),
                                   QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
            // Each as "<bus name>/<object path>"; ours is the one whose bus name belongs to the program's process.
            const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
            for (const QString& item : items) {
                const QString service = item.section(QLatin1Char('/'), 0, 0);
                found = found || bus.interface()->servicePid(service).value() == static_cast<uint>(run.Pid());
            }
        }
        QDBusConnection::disconnectFromBus(name);
        return found;
    }

    static void ClickIcon(int button, int repeat = 1)
    {
        const qulonglong area = Panel->TrayArea();
        ASSERT_NE(area, 0U);
        const auto windows = Desktop->Windows(QStringLiteral("wrapper-2.0"), true);
        for (const TXvfbDesktop::TWindow& window : windows) {
            if (window.Id == area)
                Desktop->Click(area, window.Width / 2, window.Height / 2, button, repeat);
        }
    }

    // A right click on the icon and the panel's menu open; several tries, as a loaded X server may drop the
    // menu's pointer grab while the click is still being delivered.
    static std::optional<TXvfbDesktop::TWindow> OpenMenu()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ClickIcon(3);
            std::optional<TXvfbDesktop::TWindow> menu;
            if (WaitUntil([&] { return (menu = Panel->Menu()).has_value(); }, 5s))
                return menu;
        }
        return std::nullopt;
    }

    static void ChooseRow(const TXvfbDesktop::TWindow& menu, TRow row)
    {
        Desktop->Click(menu.Id, 40, RowY(row, menu.Height), 1);
    }

    static bool Visible(const QString& title) { return !Desktop->WindowsNamed(title).empty(); }
    static qulonglong WindowNamed(const QString& title)
    {
        const auto windows = Desktop->WindowsNamed(title);
        return windows.empty() ? 0 : windows.front().Id;
    }
    static void EscapeToWindow(const QString& title)
    {
        Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"),
                                                 QString::number(WindowNamed(title)), QStringLiteral("Escape")});
    }

    static inline std::unique_ptr<TXvfbDesktop> Desktop;
    static inline std::unique_ptr<TXfcePanel> Panel;
    static inline std::string SetUpError;
};

TEST_F(TXfcePanelTest, TheMenuAndActivationWorkWithRealClicks)
{
    TCorvantaRun run(*Desktop, Config);
    run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), Panel->BusAddress());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(WaitUntil([&] { return Registered(run); }, 15s))
        << run.Output().toStdString() << Panel->Output().toStdString();
    std::this_thread::sleep_for(500ms); // the panel draws the icon once it has read it
    Shot(*Desktop, "icon");

    // A right click shows Corvanta's menu, and "About" from it opens the About dialog.
    std::optional<TXvfbDesktop::TWindow> menu = OpenMenu();
    ASSERT_TRUE(menu) << Panel->Output().toStdString();
    Shot(*Desktop, "menu");
    ChooseRow(*menu, TRow::About);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("About Corvanta")); }, 5s)) << run.Output().toStdString();
    Shot(*Desktop, "about");

    // While it is open the menu still opens, but nothing in it acts.
    menu = OpenMenu();
    ASSERT_TRUE(menu);
    Shot(*Desktop, "menu-while-about-is-open");
    ChooseRow(*menu, TRow::Settings);
    EXPECT_FALSE(WaitUntil([] { return Visible(QStringLiteral("Settings")); }, 1s));
    if (Panel->Menu())
        Desktop->Key(QStringLiteral("Escape"));
    ASSERT_TRUE(WaitUntil([] { return !Panel->Menu(); }, 5s));
    EscapeToWindow(QStringLiteral("About Corvanta"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("About Corvanta")); }, 5s));

    // A click on the icon opens Mailbox Info; Escape sent to its window closes it, and the menu acts again.
    ClickIcon(1);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s)) << run.Output().toStdString();
    Shot(*Desktop, "mailbox-info");
    EscapeToWindow(QStringLiteral("Mailbox Info"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Mailbox Info")); }, 5s));
    menu = OpenMenu();
    ASSERT_TRUE(menu);
    Shot(*Desktop, "menu-after-escape");
    ChooseRow(*menu, TRow::MailboxInfo);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));

    // "&OK" closes it; a double-click (two Activate calls from the panel) opens it, once.
    {
        const qulonglong info = WindowNamed(QStringLiteral("Mailbox Info"));
        Desktop->Click(info, Desktop->MailboxInfoOkX(info), 134, 1);
    }
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Mailbox Info")); }, 5s));
    std::this_thread::sleep_for(700ms);
    ClickIcon(1, 2);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
    EXPECT_EQ(Desktop->WindowsNamed(QStringLiteral("Mailbox Info")).size(), 1U);
    {
        const qulonglong info = WindowNamed(QStringLiteral("Mailbox Info"));
        Desktop->Click(info, Desktop->MailboxInfoOkX(info), 134, 1);
    }
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Mailbox Info")); }, 5s));

    // "Exit" from the menu ends the program.
    menu = OpenMenu();
    ASSERT_TRUE(menu);
    ChooseRow(*menu, TRow::Exit);
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

} // namespace
