// The real program on the test desktop with a system bus of the test's own: when logind says the machine woke up,
// every active account is checked once more, one after another, a few seconds later; the same signal from anyone
// else is no wake-up.
#include "../common/PrivateSystemBus.h"
#include "CorvantaRun.h"
#include "Password.h"
#include "ScriptedPop3Server.h"
#include "XvfbDesktop.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

bool RequiredByCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

class TWakeUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = TXvfbDesktop::Missing().toStdString();
        if (missing.empty() && FBus.Address().empty())
            missing = FBus.Error();
        if (!missing.empty()) {
            if (RequiredByCi())
                FAIL() << missing << " (required because CI is set)";
            GTEST_SKIP() << missing;
        }
        FDesktop = std::make_unique<TXvfbDesktop>();
        const QString address = QString::fromStdString(FBus.Address());
        FLogind = QDBusConnection::connectToBus(address, QStringLiteral("logind"));
        FRogue = QDBusConnection::connectToBus(address, QStringLiteral("rogue"));
        ASSERT_TRUE(FLogind.isConnected() && FRogue.isConnected());
        ASSERT_TRUE(FLogind.registerService(QStringLiteral("org.freedesktop.login1")));
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("rogue"));
    }

    // Accounts 1 and 3 active, each on a server of its own, checked at start-up and otherwise once an hour.
    std::string Config() const
    {
        std::string text = "[settings]\r\nTimeOut=10\r\nChkStart=1\r\n";
        for (const auto& [nn, server] : {std::pair{"01", &FFirst}, std::pair{"03", &FThird}}) {
            const std::string key = std::string("Svr") + nn;
            text += key + "=127.0.0.1\r\n" + key + "Port=" + std::to_string(server->port()) + "\r\n";
            text += key + "User=alice\r\n" + key + "Pass=" + EncodePassword("secret") + "\r\n";
            text += key + "CE=60\r\n" + key + "Active=1\r\n" + key + "Sound=\r\n";
        }
        for (const char* nn : {"02", "04", "05"})
            text += std::string("Svr") + nn + "Active=0\r\n";
        return text;
    }

    TPrivateSystemBus FBus;
    ScriptedPop3Server FFirst{ServerScript::mailbox({.stat = "+OK 2 300"})};
    ScriptedPop3Server FThird{ServerScript::mailbox({.stat = "+OK 5 900"})};
    std::unique_ptr<TXvfbDesktop> FDesktop;
    QDBusConnection FLogind{QString()};
    QDBusConnection FRogue{QString()};
};

TEST_F(TWakeUpTest, EveryActiveAccountIsCheckedOnceAfterWakingUp)
{
    TCorvantaRun run(*FDesktop, Config());
    run.SetEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromStdString(FBus.Address()));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(WaitUntil([&] { return FFirst.connectionCount() == 1 && FThird.connectionCount() == 1; }, 20s))
        << run.Output().toStdString();
    // The program listens once its window is up; the start-up check came after that.
    ASSERT_NE(run.WaitForIcon(10s), 0U) << run.Output().toStdString();

    // Not logind: nothing, also after the delay.
    ASSERT_TRUE(TPrivateSystemBus::SendPrepareForSleep(FRogue, false));
    EXPECT_FALSE(WaitUntil([&] { return FFirst.connectionCount() > 1 || FThird.connectionCount() > 1; }, 7s));

    ASSERT_TRUE(TPrivateSystemBus::SendPrepareForSleep(FLogind, true));
    ASSERT_TRUE(TPrivateSystemBus::SendPrepareForSleep(FLogind, false));
    ASSERT_TRUE(WaitUntil([&] { return FFirst.connectionCount() == 2 && FThird.connectionCount() == 2; }, 15s))
        << run.Output().toStdString();
    // Once: no further check follows.
    EXPECT_FALSE(WaitUntil([&] { return FFirst.connectionCount() > 2 || FThird.connectionCount() > 2; }, 2s));
    const auto rows = run.Status();
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0][3].toStdString(), "2");
    EXPECT_EQ(rows[2][3].toStdString(), "5");

    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
}

} // namespace
