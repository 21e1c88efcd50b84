// The real program on a test desktop with a notification daemon of the test's own: a first start without any
// settings says what to do once, a later start says nothing, and an account that fails says so once, naming where.
#include "CorvantaRun.h"
#include "FreePort.h"
#include "NotificationDaemon.h"
#include "Password.h"
#include "XvfbDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

const QString SetupHint = QStringLiteral("No mailbox is set up: right-click the icon and choose Settings...");

class TFirstStartDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!TXvfbDesktop::Available() || !TSessionBus::Missing().isEmpty())
            return;
        try {
            Desktop = std::make_unique<TXvfbDesktop>();
        } catch (const std::exception& error) {
            SetUpError = error.what();
        }
    }
    static void TearDownTestSuite() { Desktop.reset(); }

    void SetUp() override
    {
        QString missing = TXvfbDesktop::Missing();
        if (const QString more = TSessionBus::Missing(); !more.isEmpty())
            missing += (missing.isEmpty() ? "" : "; ") + more;
        if (!missing.isEmpty()) {
            if (qEnvironmentVariable("CI") == QStringLiteral("true"))
                FAIL() << missing.toStdString() << " (required because CI is set)";
            GTEST_SKIP() << missing.toStdString();
        }
        ASSERT_TRUE(SetUpError.empty()) << SetUpError;
    }

    // Every notification shown so far, newest first: those on screen are closed into the history first.
    static std::vector<TShownNotification> Shown(const TNotificationDaemon& dunst)
    {
        dunst.CloseAll();
        std::optional<std::vector<TShownNotification>> history;
        WaitUntil(
            [&] {
                history = dunst.History();
                return history.has_value();
            },
            5s);
        return history.value_or(std::vector<TShownNotification>{});
    }

    static inline std::unique_ptr<TXvfbDesktop> Desktop;
    static inline std::string SetUpError;
};

TEST_F(TFirstStartDesktopTest, AFirstStartSaysWhatToDoOnceAndNeverAgainForThatFile)
{
    const TSessionBus bus;
    const TNotificationDaemon dunst(*Desktop, bus, QStringLiteral("org.example.corvanta"));
    TCorvantaRun run(*Desktop, std::nullopt);
    run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(run.Start());
        ASSERT_NE(run.WaitForIcon(15s), 0U) << run.Output().toStdString();
        if (start == 1)
            ASSERT_TRUE(WaitUntil([&] { return dunst.Count(QStringLiteral("displayed")) == 1; }, 10s))
                << run.Output().toStdString();
        else
            std::this_thread::sleep_for(2s); // nothing on screen tells that nothing came
        run.Terminate();
        ASSERT_TRUE(run.WaitForExit(10s));
    }
    const std::vector<TShownNotification> shown = Shown(dunst);
    ASSERT_EQ(shown.size(), 1u) << "once, at the first start";
    EXPECT_EQ(shown[0].Body, SetupHint);
    EXPECT_EQ(shown[0].AppName, QStringLiteral("Corvanta"));
}

TEST_F(TFirstStartDesktopTest, AnAccountThatFailsSaysOnceWhereAndWhy)
{
    const TSessionBus bus;
    const TNotificationDaemon dunst(*Desktop, bus, QStringLiteral("org.example.corvanta"));
    // Nothing listens on the port: every check is refused.
    const int port = testsupport::FreePort();
    std::string config = "[settings]\r\nTimeOut=10\r\nChkStart=1\r\nAlias01=Erin\r\nSvr01=127.0.0.1\r\n";
    config += "Svr01Port=" + std::to_string(port) + "\r\nSvr01User=erin\r\nSvr01Pass=" + EncodePassword("x") +
              "\r\nSvr01CE=60\r\nSvr01Active=1\r\n";
    for (const char* nn : {"02", "03", "04", "05"})
        config += std::string("Svr") + nn + "Active=0\r\n";
    TCorvantaRun run(*Desktop, config);
    run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    ASSERT_TRUE(run.Start());
    const qulonglong icon = run.WaitForIcon(15s);
    ASSERT_NE(icon, 0U) << run.Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return dunst.Count(QStringLiteral("displayed")) == 1; }, 15s))
        << run.Output().toStdString();
    // Two more failed checks bring no more notifications.
    for (int check = 0; check < 2; ++check) {
        ASSERT_TRUE(run.OpenMenu(icon));
        Desktop->Key(QStringLiteral("c"));
        std::this_thread::sleep_for(1s);
    }
    const std::vector<TShownNotification> shown = Shown(dunst);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Summary, QStringLiteral("Erin: the check failed"));
    EXPECT_TRUE(shown[0].Body.startsWith(QStringLiteral("127.0.0.1:%1: Connection refused\n").arg(port)))
        << shown[0].Body.toStdString();
    EXPECT_TRUE(shown[0].Body.contains(QStringLiteral("check the port"))) << shown[0].Body.toStdString();
    // The cell keeps the error as it came.
    EXPECT_EQ(run.Status()[0][1], QStringLiteral("[10061] Connection refused"));
    // The session's journal gets the line once.
    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s));
    EXPECT_EQ(run.Output().count(QStringLiteral("corvanta: Erin: 127.0.0.1:%1: Connection refused").arg(port)), 1)
        << run.Output().toStdString();
}

} // namespace
