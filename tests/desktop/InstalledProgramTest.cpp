// The real program as an installed desktop program: where it keeps its settings, and one running program per
// settings file, on a real X desktop (Xvfb with the trayer notification area).
#include "CorvantaRun.h"
#include "DesktopSuite.h"
#include "DovecotFixture.h"
#include "RequireInstalled.h"
#include "XvfbDesktop.h"

#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Every account idle: nothing reaches the network.
const std::string IdleConfig = "[settings]\r\nSvr01Active=0\r\nSvr02Active=0\r\nSvr03Active=0\r\nSvr04Active=0\r\n"
                               "Svr05Active=0\r\n";

class TInstalledProgramTest : public TDesktopSuite<> {
protected:
    static void SetUpTestSuite() { StartSuite(MissingOf({TXvfbDesktop::Missing()})); }

    static bool Visible(const QString& title) { return !Desktop->WindowsNamed(title).empty(); }

    // The program's windows of tray icon size, of every run on the desktop.
    static std::size_t Icons()
    {
        std::size_t icons = 0;
        for (const TXvfbDesktop::TWindow& window : Desktop->Windows(QStringLiteral("corvanta"), true))
            icons += window.Width > 0 && window.Width <= 64 && window.Height > 0 && window.Height <= 64;
        return icons;
    }

    static mode_t Mode(const std::string& path)
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }

    static std::string Text(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Starts the program and waits for its icon; false (with the reason added to the failure) otherwise.
    static ::testing::AssertionResult Started(TCorvantaRun& run, const QStringList& extra = {})
    {
        if (!run.Start(extra))
            return ::testing::AssertionFailure() << "did not start";
        if (run.WaitForIcon(15s) == 0)
            return ::testing::AssertionFailure() << "no icon: " << run.Output().toStdString();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(TInstalledProgramTest, AFreshHomeGetsTheTemplateInItsConfigurationFolder)
{
    TCorvantaRun run(*Desktop, std::nullopt);
    ASSERT_TRUE(Started(run));
    const std::string folder = run.File("home/.config/corvanta");
    const std::string file = folder + "/kestrune.ini";
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(file); }, 5s));
    EXPECT_EQ(Mode(folder), 0700U);
    EXPECT_EQ(Mode(file), 0600U);
    EXPECT_EQ(Text(file).rfind("; Corvanta\r\n", 0), 0U) << Text(file);
    EXPECT_NE(Text(file).find("\r\nSvr05Active=0\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(run.File("kestrune.ini")));
}

TEST_F(TInstalledProgramTest, AFileBesideTheBinaryIsUsedAndNothingIsCreatedInTheHome)
{
    TCorvantaRun run(*Desktop, IdleConfig + "Alias01=Beside\r\n");
    ASSERT_TRUE(Started(run));
    // Mailbox Info reads the names from the file when it is shown.
    EXPECT_EQ(run.RunAgain({}, 10s), 0);
    EXPECT_TRUE(WaitUntil([&] { return !run.Status().empty() && run.Status()[0][0] == "Beside"; }, 5s));
    EXPECT_FALSE(std::filesystem::exists(run.File("home/.config")));
}

TEST_F(TInstalledProgramTest, ConfigWinsAndItsMissingFolderIsCreated)
{
    TCorvantaRun run(*Desktop, IdleConfig + "Alias01=Beside\r\n");
    const std::string file = run.File("elsewhere/deeper/mine.ini");
    ASSERT_TRUE(Started(run, {QStringLiteral("--config"), QString::fromStdString(file)}));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(file); }, 5s));
    EXPECT_EQ(Mode(run.File("elsewhere")), 0700U);
    EXPECT_EQ(Mode(run.File("elsewhere/deeper")), 0700U);
    const QStringList config{QStringLiteral("--config"), QString::fromStdString(file)};
    EXPECT_EQ(run.RunAgain(config, 10s), 0);
    EXPECT_TRUE(WaitUntil([&] { return !run.Status().empty() && run.Status()[0][0] == "ACCOUNT 01"; }, 5s));
    EXPECT_FALSE(std::filesystem::exists(run.File("home/.config")));
}

TEST_F(TInstalledProgramTest, ASecondStartShowsMailboxInfoOfTheFirstAndEnds)
{
    TCorvantaRun run(*Desktop, IdleConfig);
    ASSERT_TRUE(Started(run));
    ASSERT_FALSE(Visible(QStringLiteral("Mailbox Info")));

    QElapsedTimer clock;
    clock.start();
    QString output;
    EXPECT_EQ(run.RunAgain({}, 10s, &output), 0) << output.toStdString();
    std::cout << "second start ended after " << clock.elapsed() << " ms" << std::endl;
    EXPECT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
    // Still one icon: the second start put none into the tray.
    EXPECT_EQ(Icons(), 1U);
    EXPECT_TRUE(run.Running());
}

TEST_F(TInstalledProgramTest, AnotherSettingsFileRunsSideBySide)
{
    TCorvantaRun run(*Desktop, IdleConfig);
    ASSERT_TRUE(Started(run));
    TCorvantaRun other(*Desktop, IdleConfig);
    ASSERT_TRUE(other.Start());
    EXPECT_TRUE(WaitUntil([] { return Icons() == 2; }, 15s)) << other.Output().toStdString();
    EXPECT_TRUE(run.Running());
    EXPECT_TRUE(other.Running());
    EXPECT_FALSE(Visible(QStringLiteral("Mailbox Info")));
}

TEST_F(TInstalledProgramTest, AfterTheFirstWasKilledANewStartRuns)
{
    TCorvantaRun run(*Desktop, IdleConfig);
    ASSERT_TRUE(Started(run));
    run.Kill();
    ASSERT_FALSE(run.Running());
    ASSERT_TRUE(WaitUntil([&] { return run.WaitForIcon(0ms) == 0; }, 5s));
    // The socket the killed program left behind refuses the connection and is replaced.
    ASSERT_TRUE(Started(run)) << run.Output().toStdString();
    EXPECT_EQ(run.RunAgain({}, 10s), 0);
    EXPECT_TRUE(WaitUntil([] { return Visible(QStringLiteral("Mailbox Info")); }, 5s));
}

} // namespace
