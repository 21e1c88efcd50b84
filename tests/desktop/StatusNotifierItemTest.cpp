// The tray icon as a StatusNotifierItem, worked over D-Bus the way panels work it: the real program on a real X
// desktop and a session bus of the test's own, on which the test owns org.kde.StatusNotifierWatcher. The item's
// menu (dbusmenu), its Event "clicked", Activate and SecondaryActivate, and the menu's state while a window is open
// and after each way it goes away.
#include "CorvantaRun.h"
#include "DesktopArtifacts.h"
#include "DesktopProcesses.h"
#include "DesktopSuite.h"
#include "DovecotFixture.h"
#include "NotificationDaemon.h"
#include "RequireInstalled.h"
#include "StatusNotifierHost.h"
#include "XvfbDesktop.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The program's double-click interval is Qt's 400 ms on a bare X server: gestures further apart count apart.
constexpr auto NextGesture = 700ms;

// Account 1 idle on a port nobody serves: nothing is checked, every window can open.
const std::string Config = "[settings]\r\nTimeOut=10\r\nChkStart=0\r\nAlias01=Nowhere\r\nSvr01=127.0.0.1\r\n"
                           "Svr01Port=9\r\nSvr01Active=0\r\nSvr02Active=0\r\nSvr03Active=0\r\nSvr04Active=0\r\n"
                           "Svr05Active=0\r\n";

// What a host draws of a menu: one line per item, "-" for a separator, "(off)" after a disabled item.
std::vector<std::string> Drawn(const TDBusMenuItem& menu)
{
    std::vector<std::string> lines;
    for (const TDBusMenuItem& item : menu.Children) {
        if (!item.Visible)
            continue;
        if (item.Type == QStringLiteral("separator"))
            lines.emplace_back("-");
        else
            lines.push_back(item.Label.toStdString() + (item.Enabled ? "" : " (off)"));
    }
    return lines;
}

const std::vector<std::string> MenuAllowed{
    "_Check Active Mailbox Now !", "-", "_Mailbox Info...", "_Settings...", "_Disable", "-", "_About", "E_xit"};
const std::vector<std::string> MenuShut{"_Check Active Mailbox Now ! (off)",
                                        "-",
                                        "_Mailbox Info... (off)",
                                        "_Settings... (off)",
                                        "_Disable (off)",
                                        "-",
                                        "_About (off)",
                                        "E_xit (off)"};

class TStatusNotifierItemTest : public TDesktopSuite<> {
protected:
    static void SetUpTestSuite()
    {
        StartSuite(MissingOf(
            {TXvfbDesktop::Missing(), MissingTools({"dbus-daemon"}).isEmpty() ? "" : "dbus-daemon not installed"}));
    }

    void SetUp() override
    {
        TDesktopSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FBus = std::make_unique<TSessionBus>();
        FHost = std::make_unique<TStatusNotifierHost>(FBus->Address());
        FRun = std::make_unique<TCorvantaRun>(*Desktop, Config);
        FRun->SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBus->Address());
        ASSERT_TRUE(FRun->Start());
        const std::optional<QString> item = FHost->WaitForItem(15s);
        ASSERT_TRUE(item) << FRun->Output().toStdString();
        FItem = *item;
    }

    void TearDown() override
    {
        // A key left down would reach every later test on this desktop.
        if (Desktop)
            Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Escape")});
        FRun.reset();
        FHost.reset();
        FBus.reset();
    }

    static bool Visible(const QString& title) { return !Desktop->WindowsNamed(title).empty(); }
    static qulonglong WindowNamed(const QString& title)
    {
        const auto windows = Desktop->WindowsNamed(title);
        return windows.empty() ? 0 : windows.front().Id;
    }
    // Waits for a window to show (or to go), serving the host's bus meanwhile.
    static bool Shows(const QString& title, std::chrono::milliseconds limit = 5s)
    {
        return PumpUntil([&] { return Visible(title); }, limit);
    }
    static bool Goes(const QString& title, std::chrono::milliseconds limit = 5s)
    {
        return PumpUntil([&] { return !Visible(title); }, limit);
    }

    std::vector<std::string> Menu() const
    {
        const std::optional<TDBusMenuItem> menu = FHost->OpenMenu(FItem);
        return menu ? Drawn(*menu) : std::vector<std::string>{"(no menu)"};
    }

    // The id of the menu item labelled `label`, or 0.
    int ItemId(const QString& label) const
    {
        const std::optional<TDBusMenuItem> menu = FHost->OpenMenu(FItem);
        if (!menu)
            return 0;
        for (const TDBusMenuItem& item : menu->Children) {
            if (item.Label == label)
                return item.Id;
        }
        return 0;
    }

    std::unique_ptr<TSessionBus> FBus;
    std::unique_ptr<TStatusNotifierHost> FHost;
    std::unique_ptr<TCorvantaRun> FRun;
    QString FItem;
};

TEST_F(TStatusNotifierItemTest, ExportsTheMenuAndAClickedItemRunsItsCommand)
{
    // Published to the host, not embedded in the XEmbed tray that also runs on this desktop.
    EXPECT_EQ(FRun->WaitForIcon(1s), 0U);
    const QString path = FHost->MenuPath(FItem);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_NE(path, QStringLiteral("/NO_DBUSMENU"));
    EXPECT_EQ(FHost->ItemProperty(FItem, QStringLiteral("ToolTip")).isValid(), true);

    const std::optional<TDBusMenuItem> menu = FHost->OpenMenu(FItem);
    ASSERT_TRUE(menu) << FRun->Output().toStdString();
    EXPECT_EQ(Drawn(*menu), MenuAllowed);

    // "About" runs its command: the About dialog opens, and meanwhile the menu offers nothing that acts.
    ASSERT_TRUE(FHost->ClickMenuItem(FItem, ItemId(QStringLiteral("_About"))));
    ASSERT_TRUE(Shows(QStringLiteral("About Corvanta"))) << FRun->Output().toStdString();
    Shot(*Desktop, "about");
    EXPECT_EQ(Menu(), MenuShut);
    // A click on a disabled item does nothing.
    ASSERT_TRUE(FHost->ClickMenuItem(FItem, ItemId(QStringLiteral("_Settings..."))));
    EXPECT_FALSE(PumpUntil([] { return Visible(QStringLiteral("Settings")); }, 700ms));

    // Escape aimed at the dialog's window closes it; the menu acts again.
    ASSERT_TRUE(Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"),
                                                         QString::number(WindowNamed(QStringLiteral("About Corvanta"))),
                                                         QStringLiteral("Escape")}));
    ASSERT_TRUE(Goes(QStringLiteral("About Corvanta")));
    EXPECT_EQ(Menu(), MenuAllowed);

    // "Disable" changes its caption in the exported menu too.
    ASSERT_TRUE(FHost->ClickMenuItem(FItem, ItemId(QStringLiteral("_Disable"))));
    EXPECT_TRUE(PumpUntil([&] { return ItemId(QStringLiteral("_Enable")) != 0; }, 5s));

    // "Exit" ends the program.
    ASSERT_TRUE(FHost->ClickMenuItem(FItem, ItemId(QStringLiteral("E_xit"))));
    EXPECT_TRUE(FRun->WaitForExit(10s)) << FRun->Output().toStdString();
    EXPECT_EQ(FRun->ExitCode(), 0);
}

struct THidePath {
    const char* Name;
    void (*Hide)(const TXvfbDesktop& desktop, qulonglong window);
};

const THidePath HidePaths[] = {
    {"OK", [](const TXvfbDesktop& desktop,
              qulonglong window) { desktop.Click(window, desktop.MailboxInfoOkX(window), 134, 1); }},
    {"Escape",
     [](const TXvfbDesktop& desktop, qulonglong window) {
         // A click between the buttons gives the window the focus.
         desktop.Click(window, 280, 134, 1);
         desktop.Key(QStringLiteral("Escape"));
     }},
    {"EscapeSentToTheWindow",
     [](const TXvfbDesktop& desktop, qulonglong window) {
         desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"),
                                                 QString::number(window), QStringLiteral("Escape")});
     }},
};

TEST_F(TStatusNotifierItemTest, ActivateOpensMailboxInfoAndTheMenuActsAgainHoweverItGoes)
{
    for (const THidePath& path : HidePaths) {
        SCOPED_TRACE(path.Name);
        std::this_thread::sleep_for(NextGesture);
        ASSERT_TRUE(FHost->Activate(FItem));
        ASSERT_TRUE(Shows(QStringLiteral("Mailbox Info"))) << FRun->Output().toStdString();
        EXPECT_EQ(Menu(), MenuShut);

        path.Hide(*Desktop, WindowNamed(QStringLiteral("Mailbox Info")));
        ASSERT_TRUE(Goes(QStringLiteral("Mailbox Info")));
        EXPECT_EQ(Menu(), MenuAllowed);
    }
    Shot(*Desktop, "after-the-hide-paths");
}

TEST_F(TStatusNotifierItemTest, TheActivateCallsOfOneGestureOpenMailboxInfoOnce)
{
    // Three calls as waybar sends them for a double-click: one window, shown.
    for (int call = 0; call < 3; ++call)
        ASSERT_TRUE(FHost->Activate(FItem));
    ASSERT_TRUE(Shows(QStringLiteral("Mailbox Info")));
    EXPECT_EQ(Desktop->WindowsNamed(QStringLiteral("Mailbox Info")).size(), 1U);
    {
        const qulonglong info = WindowNamed(QStringLiteral("Mailbox Info"));
        Desktop->Click(info, Desktop->MailboxInfoOkX(info), 134, 1);
    }
    ASSERT_TRUE(Goes(QStringLiteral("Mailbox Info")));

    // A gesture's late call that comes after the window was closed again does not bring it back. (Only when
    // the close was quick enough to fall within the interval can the test tell.)
    std::this_thread::sleep_for(NextGesture);
    QElapsedTimer gesture;
    gesture.start();
    ASSERT_TRUE(FHost->Activate(FItem));
    ASSERT_TRUE(Shows(QStringLiteral("Mailbox Info")));
    Desktop->Key(QStringLiteral("Escape"));
    ASSERT_TRUE(Goes(QStringLiteral("Mailbox Info")));
    const qint64 closedAfter = gesture.elapsed();
    ASSERT_TRUE(FHost->Activate(FItem));
    if (closedAfter < 300) {
        EXPECT_FALSE(PumpUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 500ms))
            << "a second call " << closedAfter << " ms into the gesture opened the window again";
    } else {
        std::cout << "the window took " << closedAfter << " ms to close: the late call was not checked\n";
    }

    // The next gesture opens it again.
    std::this_thread::sleep_for(NextGesture);
    ASSERT_TRUE(FHost->Activate(FItem));
    EXPECT_TRUE(Shows(QStringLiteral("Mailbox Info")));
}

TEST_F(TStatusNotifierItemTest, ActivateClosesAnOpenDialogAndShowsMailboxInfo)
{
    ASSERT_TRUE(FHost->ClickMenuItem(FItem, ItemId(QStringLiteral("_Settings..."))));
    ASSERT_TRUE(Shows(QStringLiteral("Settings"))) << FRun->Output().toStdString();

    ASSERT_TRUE(FHost->Activate(FItem));
    ASSERT_TRUE(Shows(QStringLiteral("Mailbox Info")));
    EXPECT_TRUE(Goes(QStringLiteral("Settings")));
    Shot(*Desktop, "settings-closed-by-activate");
    // Mailbox Info is still open: the menu stays shut until it goes.
    EXPECT_EQ(Menu(), MenuShut);
    {
        const qulonglong info = WindowNamed(QStringLiteral("Mailbox Info"));
        Desktop->Click(info, Desktop->MailboxInfoOkX(info), 134, 1);
    }
    ASSERT_TRUE(Goes(QStringLiteral("Mailbox Info")));
    EXPECT_EQ(Menu(), MenuAllowed);

    // SecondaryActivate (a middle click) opens nothing, as a middle click on the icon does.
    ASSERT_TRUE(FHost->SecondaryActivate(FItem));
    EXPECT_FALSE(PumpUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 700ms));
}

} // namespace
