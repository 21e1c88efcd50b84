// The real program on a real X desktop (Xvfb with the trayer notification area) against a real Dovecot: the start-up
// check, the tray icon's double-click and menu, Exit, and SIGTERM. Screenshots are kept for people to look at.
#include "CorvantaRun.h"
#include "DesktopArtifacts.h"
#include "DesktopSuite.h"
#include "DovecotFixture.h"
#include "FreePort.h"
#include "Password.h"
#include "RequireInstalled.h"
#include "ScriptedPop3Server.h"
#include "XvfbDesktop.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

class TDesktopTest : public TDesktopSuite<> {
protected:
    static void SetUpTestSuite()
    {
        StartSuite(MissingOf({TXvfbDesktop::Missing(), testsupport::DovecotFixture::unavailableReason()}), [] {
            testsupport::MailUser alice{"alice", "secret", testsupport::MakeMessages(3, 1200)};
            return testsupport::DovecotFixture::Options{{alice}};
        });
    }

    // Account 1 active on Dovecot's mailbox, checked at start-up and otherwise only once an hour; the others idle.
    static std::string Config()
    {
        std::string text = "[settings]\r\nTimeOut=10\r\nChkStart=1\r\nAlias01=Dovecot alice\r\n";
        text += "Svr01=127.0.0.1\r\nSvr01Port=" + std::to_string(Dovecot->port()) + "\r\n";
        text += "Svr01User=alice\r\nSvr01Pass=" + EncodePassword("secret") + "\r\n";
        text += "Svr01CE=60\r\nSvr01Active=1\r\nSvr01Sound=\r\n";
        for (const char* nn : {"02", "03", "04", "05"})
            text += std::string("Svr") + nn + "Active=0\r\n";
        return text;
    }

    static bool Visible(const QString& title) { return !Desktop->WindowsNamed(title).empty(); }
};

TEST_F(TDesktopTest, ChecksAtStartUpOpensMailboxInfoAndTheMenuAndExits)
{
    TCorvantaRun run(*Desktop, Config());
    const ino_t configBefore = run.ConfigInode();
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();

    // The start-up check reaches Dovecot: 3 messages of the size the server reports.
    const std::string octets = std::to_string(Dovecot->expectedStat("alice").octets);
    const auto checked = [&] {
        const auto rows = run.Status();
        return rows.size() == 5 && rows[0].size() == 6 && rows[0][3] == QStringLiteral("3");
    };
    ASSERT_TRUE(WaitUntil(checked, 20s)) << run.Output().toStdString();
    QStringList row = run.Status()[0];
    EXPECT_EQ(row[2].toStdString(), "3");
    EXPECT_EQ(row[4].toStdString(), octets);
    EXPECT_EQ(row[5].toStdString(), "Active");
    Shot(*Desktop, "started");

    // A double-click opens Mailbox Info, which shows the account's name from the file.
    run.ClickIcon(icon, 1, 2);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
    EXPECT_TRUE(WaitUntil([&] { return run.Status()[0][0] == QStringLiteral("Dovecot alice"); }, 5s));
    Shot(*Desktop, "mailbox-info");

    // While it is open a right click opens no menu.
    run.ClickIcon(icon, 3);
    EXPECT_FALSE(WaitUntil([&] { return run.MenuOpen(icon); }, 700ms));

    // "&OK" (left 400, top 122, 75 x 25, from the right edge) hides it; then the right click opens the menu.
    const qulonglong info = Desktop->WindowsNamed(QStringLiteral("Mailbox Info")).at(0).Id;
    Desktop->Click(info, Desktop->MailboxInfoOkX(info), 134, 1);
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Mailbox Info")); }, 5s));
    ASSERT_TRUE(run.OpenMenu(icon));
    Shot(*Desktop, "menu");

    // "E&xit" by its accelerator: the program ends and writes ChkStart back.
    Desktop->Key(QStringLiteral("x"));
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    EXPECT_NE(run.ConfigInode(), configBefore);
    EXPECT_NE(run.ConfigText().find("\r\nChkStart=1\r\n"), std::string::npos) << run.ConfigText();
    EXPECT_EQ(run.WaitForIcon(0ms), 0U);
}

TEST_F(TDesktopTest, ADoubleClickClosesTheSettingsDialogAndSigtermStillEndsTheProgram)
{
    TCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();

    ASSERT_TRUE(run.OpenMenu(icon));
    Desktop->Key(QStringLiteral("s"));
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Settings")); }, 5s));
    Shot(*Desktop, "settings");

    // The tray icon still takes clicks while the dialog runs: the double-click closes it and shows Mailbox Info.
    run.ClickIcon(icon, 1, 2);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
    EXPECT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Settings")); }, 5s));
    Shot(*Desktop, "settings-closed-by-double-click");
    // Closing Settings has written the account names; what changes from here on is the exit's own write.
    const ino_t configBefore = run.ConfigInode();

    // A signal is not refused, also with a window open.
    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    EXPECT_NE(run.ConfigInode(), configBefore);
    EXPECT_NE(run.ConfigText().find("\r\nChkStart=1\r\n"), std::string::npos) << run.ConfigText();
}

TEST_F(TDesktopTest, SigtermEndsAStalledCheckAndTheProgramAtOnce)
{
    // A server that accepts and never speaks, and a time-out far longer than the test waits.
    testsupport::ScriptedPop3Server silent(testsupport::ServerScript().stall());
    std::string config = Config();
    config.replace(config.find("TimeOut=10"), 10, "TimeOut=60");
    config.replace(config.find(std::to_string(Dovecot->port())), std::to_string(Dovecot->port()).size(),
                   std::to_string(silent.port()));
    TCorvantaRun run(*Desktop, config);
    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForIcon(15s), 0U) << run.Output().toStdString();
    ASSERT_TRUE(silent.waitForConnections(1, 10s));
    const ino_t configBefore = run.ConfigInode();

    QElapsedTimer sinceTheSignal;
    sinceTheSignal.start();
    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    // About a second: the check ends at its wait's next pass, not at its time-out.
    EXPECT_LT(sinceTheSignal.elapsed(), 3000);
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    EXPECT_NE(run.ConfigInode(), configBefore);
    EXPECT_NE(run.ConfigText().find("\r\nChkStart=1\r\n"), std::string::npos) << run.ConfigText();
    EXPECT_TRUE(silent.transcript(0).empty()) << "nothing is sent once the program closes";
}

TEST_F(TDesktopTest, EscapeHidesMailboxInfoAndTheMenuOpensAgain)
{
    TCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();

    run.ClickIcon(icon, 1, 2);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
    const qulonglong info = Desktop->WindowsNamed(QStringLiteral("Mailbox Info")).at(0).Id;
    // A click between the buttons gives the window the focus; Escape then goes to it.
    Desktop->Click(info, 280, 134, 1);
    Desktop->Key(QStringLiteral("Escape"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Mailbox Info")); }, 5s));
    ASSERT_TRUE(run.OpenMenu(icon));
    Shot(*Desktop, "menu-after-escape");

    Desktop->Key(QStringLiteral("x"));
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

// Escape aimed at a window (xdotool key --window, as automation and accessibility tools send it) closes it, and the
// menu opens again: the key is not left held down.
TEST_F(TDesktopTest, EscapeSentToAWindowClosesItAndTheMenuOpensAgain)
{
    TCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();
    const auto escapeTo = [](const QString& title) {
        const auto windows = Desktop->WindowsNamed(title);
        ASSERT_FALSE(windows.empty()) << title.toStdString();
        ASSERT_TRUE(
            Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"),
                                                     QString::number(windows.front().Id), QStringLiteral("Escape")}));
    };
    // The menu is one window: Qt, which holds no menu in an XEmbed tray, opens none of its own.
    const auto menus = [&] {
        int count = 0;
        for (const TXvfbDesktop::TWindow& window : Desktop->Windows(QStringLiteral("corvanta"), true))
            count += window.Id != icon && window.Name != QStringLiteral("Mailbox Info") &&
                     window.Name != QStringLiteral("About Corvanta");
        return count;
    };

    run.ClickIcon(icon, 1, 2);
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
    escapeTo(QStringLiteral("Mailbox Info"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Mailbox Info")); }, 5s));
    ASSERT_TRUE(run.OpenMenu(icon));
    EXPECT_EQ(menus(), 1);
    Shot(*Desktop, "menu-after-escape-to-mailbox-info");

    Desktop->Key(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("About Corvanta")); }, 5s));
    escapeTo(QStringLiteral("About Corvanta"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("About Corvanta")); }, 5s));
    ASSERT_TRUE(run.OpenMenu(icon));
    EXPECT_EQ(menus(), 1);
    Shot(*Desktop, "menu-after-escape-to-about");

    Desktop->Key(QStringLiteral("x"));
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Escape")});
}

TEST_F(TDesktopTest, SigtermWithAReadOnlyFileReportsOnStandardErrorAndEndsWithAFailure)
{
    TCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();
    const std::string before = run.ConfigText();
    ASSERT_EQ(::chmod(run.ConfigPath().c_str(), 0444), 0);

    // No error box waits for a click: the program ends at once.
    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 1) << run.Output().toStdString();
    EXPECT_TRUE(run.Output().contains(QString::fromStdString("corvanta: Unable to write to " + run.ConfigPath())))
        << run.Output().toStdString();
    EXPECT_EQ(run.ConfigText(), before);
    EXPECT_EQ(run.WaitForIcon(0ms), 0U);
}

TEST_F(TDesktopTest, TheAboutWindowOpensFromTheMenuAndTheMenuComesBackWhenItCloses)
{
    TCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();

    ASSERT_TRUE(run.OpenMenu(icon));
    Desktop->Key(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("About Corvanta")); }, 5s));
    Shot(*Desktop, "about");

    // No menu while the dialog is open; Escape closes it as its close box does, and the menu opens again.
    run.ClickIcon(icon, 3);
    EXPECT_FALSE(WaitUntil([&] { return run.MenuOpen(icon); }, 700ms));
    Desktop->Key(QStringLiteral("Escape"));
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("About Corvanta")); }, 5s));
    ASSERT_TRUE(run.OpenMenu(icon));

    Desktop->Key(QStringLiteral("x"));
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
}

// The amber of the error mark, near enough.
int AmberPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 130 && c.green() < 210 && c.blue() < 90)
                ++count;
        }
    return count;
}

TEST_F(TDesktopTest, AnAccountWhoseCheckFailsMarksTheIconInTheTray)
{
    const struct {
        const char* Name;
        bool Failing;
    } runs[] = {{"all-well", false}, {"failing", true}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.Name);
        // Account 2 on a port where nothing listens: its start-up check is refused.
        std::string config = Config();
        if (r.Failing) {
            const std::string idle = "Svr02Active=0\r\n";
            config.replace(config.find(idle), idle.size(),
                           "Svr02=127.0.0.1\r\nSvr02Port=" + std::to_string(testsupport::FreePort()) +
                               "\r\nSvr02User=bob\r\nSvr02CE=60\r\nSvr02Active=1\r\nAlias02=Nowhere\r\n");
        }
        TCorvantaRun run(*Desktop, config);
        ASSERT_TRUE(run.Start());
        const qulonglong icon = run.WaitForIcon(15s);
        ASSERT_NE(icon, 0U) << run.Output().toStdString();
        const auto checked = [&] {
            const auto rows = run.Status();
            return rows.size() == 5 && rows[0].size() == 6 && rows[0][3] == QStringLiteral("3") &&
                   (!r.Failing || (rows[1][1] != QStringLiteral("-") && !rows[1][1].contains(QLatin1Char('/'))));
        };
        ASSERT_TRUE(WaitUntil(checked, 20s)) << run.Output().toStdString();

        // The icon's own window, once the still picture is back after the checks.
        const QString picture = Artifact(std::string("icon-") + r.Name);
        QImage image;
        const auto marked = [&] {
            image = QImage();
            if (Desktop->Run(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(icon), picture}))
                image.load(picture);
            return !image.isNull() && (AmberPixels(image, image.rect()) > 0) == r.Failing;
        };
        EXPECT_TRUE(WaitUntil(marked, 5s)) << picture.toStdString();
        Shot(*Desktop, r.Name);
        ASSERT_FALSE(image.isNull());
        // The mark takes the bottom left corner of the picture, a fair part of it at 22 px.
        const QRect bottomLeft(0, image.height() / 2, image.width() / 2 + 1, image.height() / 2);
        if (r.Failing) {
            EXPECT_GE(AmberPixels(image, bottomLeft), 12);
            EXPECT_EQ(AmberPixels(image, image.rect()), AmberPixels(image, bottomLeft));
        } else {
            EXPECT_EQ(AmberPixels(image, image.rect()), 0);
        }
        run.Terminate();
        EXPECT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
    }
}

} // namespace
