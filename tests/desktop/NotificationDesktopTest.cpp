// The real program with a real notification daemon (dunst) on a test desktop and a session bus of the test's own,
// against a real Dovecot: what a check that finds new mail shows, that the next one replaces it, and that without a
// notification service a check still ends as always.
#include "CorvantaRun.h"
#include "DesktopSuite.h"
#include "DovecotFixture.h"
#include "NotificationDaemon.h"
#include "Password.h"
#include "RequireInstalled.h"
#include "XvfbDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string Message(const std::string& from, const std::string& subject)
{
    return "From: " + from + "\nSubject: " + subject + "\nDate: Tue, 22 Dec 2026 09:15:00 +0100\n\nbody\n";
}

class TNotificationDesktopTest : public TDesktopSuite<> {
protected:
    static void SetUpTestSuite()
    {
        StartSuite(MissingOf({TXvfbDesktop::Missing(), testsupport::DovecotFixture::unavailableReason(),
                              TSessionBus::Missing()}),
                   [] {
                       return testsupport::DovecotFixture::Options{
                           {{"nora", "secret", {Message("a@example.org", "old")}}, {"otto", "secret", {}}}};
                   });
    }

    // Account 1 on the user's mailbox, checked at start-up and otherwise once an hour.
    static std::string Config(const std::string& user)
    {
        std::string text = "[settings]\r\nTimeOut=10\r\nChkStart=1\r\nAlias01=Nora at home\r\n";
        text += "Svr01=127.0.0.1\r\nSvr01Port=" + std::to_string(Dovecot->port()) + "\r\n";
        text += "Svr01User=" + user + "\r\nSvr01Pass=" + EncodePassword("secret") + "\r\n";
        text += "Svr01CE=60\r\nSvr01Active=1\r\nSvr01Sound=\r\n";
        for (const char* nn : {"02", "03", "04", "05"})
            text += std::string("Svr") + nn + "Active=0\r\n";
        return text;
    }

    // The status file's "Total Messages" of account 1 reads `count`.
    static bool Counted(const TCorvantaRun& run, int count)
    {
        return WaitUntil(
            [&] {
                const auto rows = run.Status();
                return rows.size() == 5 && rows[0].size() == 6 && rows[0][3] == QString::number(count);
            },
            20s);
    }

    // "&Check Active Mailbox Now !" from the tray menu, by its accelerator. A loaded X server may drop the menu's
    // grab, so a few tries are allowed.
    static bool CheckNow(TCorvantaRun& run, qulonglong icon)
    {
        if (!run.OpenMenu(icon))
            return false;
        Desktop->Key(QStringLiteral("c"));
        return true;
    }
};

TEST_F(TNotificationDesktopTest, NewMailShowsANotificationThatTheNextCheckReplaces)
{
    const TSessionBus bus;
    const TNotificationDaemon dunst(*Desktop, bus, QStringLiteral("org.example.corvanta"));
    TCorvantaRun run(*Desktop, Config("nora"));
    run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();
    ASSERT_TRUE(Counted(run, 1)) << run.Output().toStdString();
    EXPECT_EQ(dunst.Count(QStringLiteral("displayed")), 0) << "the first check only records what is there";

    Dovecot->deliver("nora", Message("\"Beispiel, Anna\" <anna@example.org>", "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?="));
    ASSERT_TRUE(CheckNow(run, icon));
    ASSERT_TRUE(Counted(run, 2)) << run.Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return dunst.Count(QStringLiteral("displayed")) == 1; }, 10s));

    Dovecot->deliver("nora", Message("bob@example.org", "first of two"));
    Dovecot->deliver("nora", Message("=?ISO-8859-1?Q?J=E9r=F4me?= <j@example.org>", "second & <last>"));
    ASSERT_TRUE(CheckNow(run, icon));
    ASSERT_TRUE(Counted(run, 4)) << run.Output().toStdString();
    // The notification goes out right after the cells are written; nothing on screen tells when it arrived, so
    // the test gives it a moment. It takes the place of the first: still one shown, none closed.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(dunst.Count(QStringLiteral("displayed")), 1);
    EXPECT_EQ(dunst.Count(QStringLiteral("history")), 0);
    // Its default action (a click on it) shows Mailbox Info, which closes it.
    EXPECT_TRUE(Desktop->WindowsNamed(QStringLiteral("Mailbox Info")).empty());
    ASSERT_TRUE(dunst.InvokeDefaultAction());
    EXPECT_TRUE(WaitUntil([] { return !Desktop->WindowsNamed(QStringLiteral("Mailbox Info")).empty(); }, 10s));
    ASSERT_TRUE(dunst.CloseAll());
    std::optional<std::vector<TShownNotification>> history;
    ASSERT_TRUE(WaitUntil(
        [&] {
            history = dunst.History();
            return history && !history->empty();
        },
        5s));
    ASSERT_EQ(history->size(), 1u) << "replaced, not shown beside the first";
    const TShownNotification& shown = history->front();
    EXPECT_EQ(shown.AppName.toStdString(), "Corvanta");
    EXPECT_EQ(shown.IconPath, dunst.MarkIcon()) << "the application id as desktop-entry hint";
    EXPECT_EQ(shown.Summary.toStdString(), "Nora at home: 2 new message(s)");
    // dunst reads bodies as markup, so the mail's own text arrives escaped (its history keeps the body as sent).
    EXPECT_EQ(shown.Body.toStdString(), "Jérôme — second &amp; &lt;last&gt;\nbob@example.org — first of two");
    EXPECT_TRUE(run.Running());
}

TEST_F(TNotificationDesktopTest, WithoutANotificationServiceTheCheckEndsAsAlways)
{
    const TSessionBus bus;
    TCorvantaRun run(*Desktop, Config("otto"));
    run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();
    ASSERT_TRUE(Counted(run, 0)) << run.Output().toStdString();

    Dovecot->deliver("otto", Message("a@example.org", "hello"));
    ASSERT_TRUE(CheckNow(run, icon));
    ASSERT_TRUE(Counted(run, 1)) << run.Output().toStdString();
    EXPECT_NE(run.Status()[0][1].toStdString().find('/'), std::string::npos)
        << "Last Login shows the time, not an error: " << run.Status()[0][1].toStdString();
    // Nothing waits for an answer that never comes: the next check runs, and the program still ends at once.
    Dovecot->deliver("otto", Message("b@example.org", "again"));
    ASSERT_TRUE(CheckNow(run, icon));
    ASSERT_TRUE(Counted(run, 2)) << run.Output().toStdString();
    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

} // namespace
