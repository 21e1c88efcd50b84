// The real program against a real Dovecot whose certificate no trust store knows, worked with real keys on a test
// desktop: the failed check's certificate is offered in the Settings dialog and trusted from there, a pasted error
// text is taken as the fingerprint, and "Test" tells a good account, a wrong password and a wrong port apart
// without writing the settings file.
#include "CorvantaRun.h"
#include "DesktopArtifacts.h"
#include "DesktopSuite.h"
#include "DovecotFixture.h"
#include "FreePort.h"
#include "Password.h"
#include "RequireInstalled.h"
#include "TestCertificates.h"
#include "XvfbDesktop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using testsupport::DovecotFixture;
using testsupport::TestCertificates;

namespace {

class TTrustAndTestDesktopTest : public TDesktopSuite<> {
protected:
    static void SetUpTestSuite()
    {
        StartSuite(MissingOf({TXvfbDesktop::Missing(), DovecotFixture::unavailableReason()}), [] {
            const TestCertificates::Pair& pair = TestCertificates::get().selfSigned;
            return DovecotFixture::Options{.users = {{"dora", "secret", testsupport::MakeMessages(2, 1000)}},
                                           .sslCertFile = pair.cert,
                                           .sslKeyFile = pair.key};
        });
    }

    // Account 1 on the secured port, checked at start-up and then once an hour.
    static std::string Config(const std::string& cert)
    {
        std::string text = "[settings]\r\nTimeOut=10\r\nChkStart=1\r\nAlias01=Dora\r\nSvr01=127.0.0.1\r\n";
        text += "Svr01Port=" + std::to_string(Dovecot->pop3sPort()) +
                "\r\nSvr01User=dora\r\nSvr01Pass=" + EncodePassword("secret") +
                "\r\nSvr01CE=60\r\nSvr01Active=1\r\nSvr01TLS=1\r\nSvr01Cert=" + cert + "\r\n";
        for (const char* nn : {"02", "03", "04", "05"})
            text += std::string("Svr") + nn + "Active=0\r\n";
        return text;
    }

    static bool Visible(const QString& title) { return !Desktop->WindowsNamed(title).empty(); }

    // Without a window manager nobody gives the keyboard back to the Settings dialog once a window above it has
    // closed; xdotool does what the window manager would.
    static void Focus(qulonglong window)
    {
        Desktop->Run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    }
    static void FocusSettings()
    {
        const auto windows = Desktop->WindowsNamed(QStringLiteral("Settings"));
        if (!windows.empty())
            Focus(windows.front().Id);
    }

    // Apply says once per run that no keyring took the password (there is none on this desktop): OK closes it.
    static void DismissKeyringNotice()
    {
        // The box is captioned like the tray icon's window; it is the one that is not of tray size.
        qulonglong box = 0;
        WaitUntil(
            [&] {
                for (const auto& window : Desktop->Windows(QStringLiteral("corvanta"), true))
                    if (window.Name == QStringLiteral("Corvanta") && window.Width > 100)
                        box = window.Id;
                return box != 0;
            },
            3s);
        if (box == 0)
            return;
        Focus(box);
        Desktop->Key(QStringLiteral("Return"));
        WaitUntil(
            [&] {
                for (const auto& window : Desktop->Windows(QStringLiteral("corvanta"), true))
                    if (window.Id == box)
                        return false;
                return true;
            },
            3s);
    }

    static QString LastLogin(const TCorvantaRun& run)
    {
        const auto rows = run.Status();
        return rows.size() == 5 && rows[0].size() == 6 ? rows[0][1] : QString();
    }

    static bool Counted(const TCorvantaRun& run, const char* count)
    {
        return WaitUntil(
            [&] {
                const auto rows = run.Status();
                return rows.size() == 5 && rows[0].size() == 6 && rows[0][3] == QLatin1String(count);
            },
            20s);
    }

    // The Settings dialog from the tray menu, by its accelerator.
    static bool OpenSettings(const TCorvantaRun& run, qulonglong icon)
    {
        if (!run.OpenMenu(icon))
            return false;
        Desktop->Key(QStringLiteral("s"));
        return WaitUntil([] { return Visible(QStringLiteral("Settings")); }, 5s);
    }

    static std::string ReadText(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
};

const std::string& Fingerprint()
{
    return TestCertificates::get().selfSigned.sha256;
}

TEST_F(TTrustAndTestDesktopTest, TheRefusedCertificateIsTrustedFromTheCertificateFieldAndTheNextCheckSucceeds)
{
    TCorvantaRun run(*Desktop, Config(""));
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return LastLogin(run).contains(QStringLiteral("not accepted")); }, 20s))
        << LastLogin(run).toStdString();

    ASSERT_TRUE(OpenSettings(run, icon));
    // The Certificate field's own menu offers the certificate; the box that shows it asks before anything changes.
    Desktop->Key(QStringLiteral("alt+f"));
    Desktop->Key(QStringLiteral("Menu"));
    ASSERT_TRUE(WaitUntil([&] { return run.MenuOpen(icon); }, 5s));
    Shot(*Desktop, "certificate-field-menu");
    Desktop->Key(QStringLiteral("f"));
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Trust this certificate")); }, 5s));
    Shot(*Desktop, "trust-this-certificate");
    Desktop->Key(QStringLiteral("Return"));
    ASSERT_TRUE(WaitUntil(
        [&] { return run.ConfigText().find("\r\nSvr01Cert=" + Fingerprint() + "\r\n") != std::string::npos; }, 10s))
        << run.ConfigText();
    DismissKeyringNotice();
    Shot(*Desktop, "trusted");
    // A double-click on the icon closes the dialog and shows Mailbox Info, whose button checks now.
    run.ClickIcon(icon, 1, 2);
    ASSERT_TRUE(WaitUntil([] { return !Visible(QStringLiteral("Settings")); }, 5s));
    ASSERT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
    Focus(Desktop->WindowsNamed(QStringLiteral("Mailbox Info")).front().Id);
    Desktop->Key(QStringLiteral("alt+c"));
    EXPECT_TRUE(Counted(run, "2")) << LastLogin(run).toStdString();
}

TEST_F(TTrustAndTestDesktopTest, APastedErrorTextIsTakenAsTheFingerprint)
{
    TCorvantaRun run(*Desktop, Config(""));
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return LastLogin(run).contains(QStringLiteral("SHA-256")); }, 20s));
    const QString error = LastLogin(run);

    ASSERT_TRUE(OpenSettings(run, icon));
    Desktop->Key(QStringLiteral("alt+f"));
    ASSERT_TRUE(Desktop->Run(QStringLiteral("xdotool"),
                             {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("2"), error}));
    Desktop->Key(QStringLiteral("alt+a"));
    EXPECT_TRUE(WaitUntil(
        [&] { return run.ConfigText().find("\r\nSvr01Cert=" + Fingerprint() + "\r\n") != std::string::npos; }, 10s))
        << run.ConfigText();
    EXPECT_FALSE(Visible(QStringLiteral("Error"))) << "no refusal";
    Shot(*Desktop, "pasted-error-text");
}

TEST_F(TTrustAndTestDesktopTest, TestTellsAGoodAccountAWrongPasswordAndAWrongPortApartWithoutWritingTheFile)
{
    TCorvantaRun run(*Desktop, Config(Fingerprint()));
    const std::string log = run.File("protocol.log");
    ASSERT_TRUE(run.Start({QStringLiteral("--log"), QString::fromStdString(log)}));
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();
    ASSERT_TRUE(Counted(run, "2")) << LastLogin(run).toStdString();
    ASSERT_TRUE(OpenSettings(run, icon));
    const std::string file = run.ConfigText();
    const ino_t inode = run.ConfigInode();
    const std::uint16_t wrongPort = testsupport::FreePort();

    struct TStep {
        const char* Name;
        // The keys that reach the field to change, "" for none. The port is reached from the server field: Alt+O is
        // "P&ort" and "&OK" both.
        QStringList Field;
        QString Typed;
        QString Title;
        std::string Logged;
    } const steps[] = {
        {"Good", {}, "", "Account test: passed", "# Login accepted"},
        {"WrongPassword", {"alt+p"}, "wrong", "Account test: failed", "# Failed: Login refused"},
        {"WrongPort",
         {"alt+e", "Tab"},
         QString::number(wrongPort),
         "Account test: failed",
         "# Failed: 127.0.0.1:" + std::to_string(wrongPort) + ": Connection refused"},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        if (!step.Field.isEmpty()) {
            for (const QString& key : step.Field)
                Desktop->Key(key);
            Desktop->Key(QStringLiteral("ctrl+a"));
            ASSERT_TRUE(Desktop->Run(QStringLiteral("xdotool"), {QStringLiteral("type"), step.Typed}));
        }
        const std::size_t logged = ReadText(log).size();
        Desktop->Key(QStringLiteral("alt+s"));
        // The test's steps go to the log as well, and its last line says how it ended.
        const std::string outcome = step.Title.endsWith(QStringLiteral("passed")) ? "=== passed" : "=== failed";
        const bool done = WaitUntil([&] { return ReadText(log).find(outcome, logged) != std::string::npos; }, 15s);
        Shot(*Desktop, std::string("test-") + step.Name);
        ASSERT_TRUE(done) << ReadText(log);
        EXPECT_NE(ReadText(log).find(step.Logged, logged), std::string::npos) << ReadText(log);
        // The window's title tells it too.
        qulonglong window = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const auto& shown : Desktop->Windows(QStringLiteral("corvanta"), true))
                    if (shown.Name == step.Title)
                        window = shown.Id;
                return window != 0;
            },
            5s))
            << step.Title.toStdString();
        // The test window closes with Escape.
        if (window != 0)
            Focus(window);
        Desktop->Key(QStringLiteral("Escape"));
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const auto& shown : Desktop->Windows(QStringLiteral("corvanta"), true))
                    if (shown.Name.startsWith(QStringLiteral("Account test")))
                        return false;
                return true;
            },
            5s));
        FocusSettings();
        if (!step.Field.isEmpty()) {
            // Back to the good value for the next step.
            for (const QString& key : step.Field)
                Desktop->Key(key);
            Desktop->Key(QStringLiteral("ctrl+a"));
            ASSERT_TRUE(Desktop->Run(QStringLiteral("xdotool"),
                                     {QStringLiteral("type"), step.Field.front() == "alt+p"
                                                                  ? QStringLiteral("secret")
                                                                  : QString::number(Dovecot->pop3sPort())}));
        }
        EXPECT_EQ(run.ConfigText(), file) << "the test writes nothing";
        EXPECT_EQ(run.ConfigInode(), inode);
    }
    const std::string text = ReadText(log);
    EXPECT_EQ(text.find("secret"), std::string::npos) << "the password never reaches the log";
    EXPECT_NE(text.find("C: PASS [redacted]"), std::string::npos) << text;
}

} // namespace
