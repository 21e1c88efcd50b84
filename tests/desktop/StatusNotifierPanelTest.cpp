// The real program in real panels under Xvfb whose notification area is a StatusNotifierItem host: lxqt-panel
// (1.2), whose Status Notifier plugin is the watcher and host, and xfce4-panel (4.18), whose notification area is a
// host. Each draws the icon and the menu that the program exports, and reports clicks as Activate. Driven with real
// pointer clicks through xdotool; screenshots are kept for people to look at.
#include "StatusNotifierPanel.h"
#include "CorvantaRun.h"
#include "DesktopArtifacts.h"
#include "DovecotFixture.h"
#include "RequireInstalled.h"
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

// The items of the program's menu, top to bottom.
enum class TRow { Check, MailboxInfo, Settings, Disable, About, Exit };

const QString MailboxInfo = QStringLiteral("Mailbox Info");

// One panel on a desktop of its own for all tests of a suite; a suite names its panel in its SetUpTestSuite.
class TStatusNotifierPanelTest : public ::testing::Test {
protected:
    static void StartPanel(const TStatusNotifierPanel::TKind& kind)
    {
        Kind = &kind;
        if (!Missing().empty())
            return;
        try {
            Desktop = std::make_unique<TXvfbDesktop>(TXvfbDesktop::TTray::None);
            Panel = std::make_unique<TStatusNotifierPanel>(*Desktop, kind);
        } catch (const std::exception& error) {
            SetUpError = error.what();
        }
    }

    static void TearDownTestSuite()
    {
        Panel.reset();
        Desktop.reset();
        SetUpError.clear();
    }

    static std::string Missing() { return MissingOf({TXvfbDesktop::Missing(), TStatusNotifierPanel::Missing(*Kind)}); }

    void SetUp() override
    {
        REQUIRE_INSTALLED(Missing());
        ASSERT_TRUE(SetUpError.empty()) << SetUpError;
    }

    void TearDown() override
    {
        // A key left down would reach every later test on this desktop.
        if (Desktop)
            Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Escape")});
    }

    // The program's item among those the panel's watcher keeps.
    static bool Registered(const TCorvantaRun& run)
    {
        const QString name = QStringLiteral("corvanta-%1-test").arg(QString::fromStdString(Kind->Tag));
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

    static void ClickIcon(const QPoint& icon, int button, int repeat = 1)
    {
        const qulonglong window = Panel->IconWindow();
        ASSERT_NE(window, 0U);
        Desktop->Click(window, icon.x(), icon.y(), button, repeat);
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
        const QPoint item = Panel->MenuRow(menu, static_cast<int>(row));
        Desktop->Click(menu.Id, item.x(), item.y(), 1);
    }

    // Opens the menu (a screenshot of it as `shot`, when given) and chooses `row` in it.
    static void Choose(const QPoint& icon, TRow row, const char* shot = nullptr)
    {
        const std::optional<TXvfbDesktop::TWindow> menu = OpenMenu(icon);
        ASSERT_TRUE(menu) << Panel->Output().toStdString();
        if (shot != nullptr)
            Shot(*Desktop, shot);
        ChooseRow(*menu, row);
    }

    static bool Visible(const QString& title) { return !Desktop->WindowsNamed(title).empty(); }
    static qulonglong WindowNamed(const QString& title)
    {
        const auto windows = Desktop->WindowsNamed(title);
        return windows.empty() ? 0 : windows.front().Id;
    }
    static void EscapeToWindow(const QString& title)
    {
        const qulonglong window = WindowNamed(title);
        ASSERT_NE(window, 0U) << title.toStdString();
        Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"),
                                                 QString::number(window), QStringLiteral("Escape")});
    }
    static void CloseWithEscape(const QString& title)
    {
        EscapeToWindow(title);
        ASSERT_TRUE(WaitUntil([&] { return !Visible(title); }, 5s)) << title.toStdString();
    }
    static void CloseMailboxInfoWithOk()
    {
        const qulonglong info = WindowNamed(MailboxInfo);
        Desktop->Click(info, Desktop->MailboxInfoOkX(info), 134, 1);
        ASSERT_TRUE(WaitUntil([] { return !Visible(MailboxInfo); }, 5s));
    }

    // The program starts on the panel's bus and its item registers with the panel's watcher; `icon` is where the
    // panel drew it.
    static void StartProgram(TCorvantaRun& run, QPoint& icon)
    {
        run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), Panel->BusAddress());
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(WaitUntil([&] { return Registered(run); }, 15s))
            << run.Output().toStdString() << Panel->Output().toStdString();
        std::this_thread::sleep_for(Kind->IconDrawn);
        std::optional<QPoint> drawn;
        ASSERT_TRUE(WaitUntil([&] { return (drawn = Panel->IconCentre()).has_value(); }, 5s));
        icon = *drawn;
        Shot(*Desktop, "icon");
    }

    static void AboutFromTheMenuThenNothingActs(TCorvantaRun& run, const QPoint& icon)
    {
        // A right click shows Corvanta's menu, drawn by the panel, and "About" from it opens the About dialog.
        ASSERT_NO_FATAL_FAILURE(Choose(icon, TRow::About, "menu"));
        ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("About Corvanta")); }, 5s))
            << run.Output().toStdString();
        Shot(*Desktop, "about");

        // While it is open the menu still opens, but nothing in it acts.
        ASSERT_NO_FATAL_FAILURE(Choose(icon, TRow::Settings, "menu-while-about-is-open"));
        EXPECT_FALSE(WaitUntil([] { return Visible(QStringLiteral("Settings")); }, 1s));
        if (Panel->Menu())
            Desktop->Key(QStringLiteral("Escape"));
        ASSERT_TRUE(WaitUntil([] { return !Panel->Menu(); }, 5s));
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape(QStringLiteral("About Corvanta")));
    }

    // A click on the icon opens Mailbox Info; Escape sent to its window closes it.
    static void ClickOpensMailboxInfoThenEscapeClosesIt(TCorvantaRun& run, const QPoint& icon)
    {
        ASSERT_NO_FATAL_FAILURE(ClickIcon(icon, 1));
        ASSERT_TRUE(WaitUntil([] { return Visible(MailboxInfo); }, 5s)) << run.Output().toStdString();
        Shot(*Desktop, "mailbox-info");
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape(MailboxInfo));
    }

    // A double-click (two Activate calls from the panel) opens Mailbox Info, once.
    static void DoubleClickOpensMailboxInfoOnce(const QPoint& icon)
    {
        std::this_thread::sleep_for(700ms);
        ASSERT_NO_FATAL_FAILURE(ClickIcon(icon, 1, 2));
        ASSERT_TRUE(WaitUntil([] { return Visible(MailboxInfo); }, 5s));
        EXPECT_EQ(Desktop->WindowsNamed(MailboxInfo).size(), 1U);
    }

    // "Exit" from the menu ends the program.
    static void ExitFromTheMenu(TCorvantaRun& run, const QPoint& icon)
    {
        ASSERT_NO_FATAL_FAILURE(Choose(icon, TRow::Exit));
        ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
        EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    }

    static inline const TStatusNotifierPanel::TKind* Kind = nullptr;
    static inline std::unique_ptr<TXvfbDesktop> Desktop;
    static inline std::unique_ptr<TStatusNotifierPanel> Panel;
    static inline std::string SetUpError;
};

class TLxqtPanelTest : public TStatusNotifierPanelTest {
protected:
    static void SetUpTestSuite() { StartPanel(TStatusNotifierPanel::Lxqt()); }
};

class TXfcePanelTest : public TStatusNotifierPanelTest {
protected:
    static void SetUpTestSuite() { StartPanel(TStatusNotifierPanel::Xfce()); }
};

TEST_F(TLxqtPanelTest, LxqtPanelShowsTheMenuAndOpensMailboxInfoWithRealClicks)
{
    // Every account idle: nothing is checked, every window can open.
    TCorvantaRun run(*Desktop, "[settings]\r\nTimeOut=10\r\nChkStart=0\r\nSvr01Active=0\r\nSvr02Active=0\r\n"
                               "Svr03Active=0\r\nSvr04Active=0\r\nSvr05Active=0\r\n");
    QPoint icon;
    ASSERT_NO_FATAL_FAILURE(StartProgram(run, icon));
    ASSERT_NO_FATAL_FAILURE(AboutFromTheMenuThenNothingActs(run, icon));

    // Once Mailbox Info is closed, "Settings..." from the menu opens Settings.
    ASSERT_NO_FATAL_FAILURE(ClickOpensMailboxInfoThenEscapeClosesIt(run, icon));
    ASSERT_NO_FATAL_FAILURE(Choose(icon, TRow::Settings));
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Settings")); }, 5s)) << run.Output().toStdString();
    Shot(*Desktop, "settings");
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape(QStringLiteral("Settings")));

    // "Mailbox Info..." after it closed opens it again.
    ASSERT_NO_FATAL_FAILURE(DoubleClickOpensMailboxInfoOnce(icon));
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape(MailboxInfo));
    ASSERT_NO_FATAL_FAILURE(Choose(icon, TRow::MailboxInfo));
    ASSERT_TRUE(WaitUntil([] { return Visible(MailboxInfo); }, 5s));
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape(MailboxInfo));

    ASSERT_NO_FATAL_FAILURE(ExitFromTheMenu(run, icon));
}

TEST_F(TXfcePanelTest, TheMenuAndActivationWorkWithRealClicks)
{
    // Account 1 idle on a port nobody serves: nothing is checked, every window can open.
    TCorvantaRun run(*Desktop, "[settings]\r\nTimeOut=10\r\nChkStart=0\r\nSvr01=127.0.0.1\r\nSvr01Port=9\r\n"
                               "Svr01Active=0\r\nSvr02Active=0\r\nSvr03Active=0\r\nSvr04Active=0\r\nSvr05Active=0\r\n");
    QPoint icon;
    ASSERT_NO_FATAL_FAILURE(StartProgram(run, icon));
    ASSERT_NO_FATAL_FAILURE(AboutFromTheMenuThenNothingActs(run, icon));

    // After Escape closed Mailbox Info the menu acts again.
    ASSERT_NO_FATAL_FAILURE(ClickOpensMailboxInfoThenEscapeClosesIt(run, icon));
    ASSERT_NO_FATAL_FAILURE(Choose(icon, TRow::MailboxInfo, "menu-after-escape"));
    ASSERT_TRUE(WaitUntil([] { return Visible(MailboxInfo); }, 5s));

    // "&OK" closes it, also after a double-click opened it.
    ASSERT_NO_FATAL_FAILURE(CloseMailboxInfoWithOk());
    ASSERT_NO_FATAL_FAILURE(DoubleClickOpensMailboxInfoOnce(icon));
    ASSERT_NO_FATAL_FAILURE(CloseMailboxInfoWithOk());

    ASSERT_NO_FATAL_FAILURE(ExitFromTheMenu(run, icon));
}

} // namespace
