// The real program against Dovecot's IMAP server with a real notification daemon (dunst): a message delivered
// while the account idles is announced within two seconds although the account's timer runs once an hour; the
// server ending the IDLE connection leads to a new one; the program ends within a second with IDLE open.
#include "CorvantaRun.h"
#include "DovecotFixture.h"
#include "NotificationDaemon.h"
#include "Password.h"
#include "TmsIMAPClient.h"
#include "XvfbDesktop.h"

#include "../net/WinsockEnvironment.h"
#include "DesktopSuite.h"
#include "RequireInstalled.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

class TImapPushDesktopTest : public TDesktopSuite<> {
protected:
    static void SetUpTestSuite()
    {
        StartSuite(
            MissingOf({TXvfbDesktop::Missing(), testsupport::DovecotFixture::imapUnavailableReason(),
                       TSessionBus::Missing()}),
            [] {
                return testsupport::DovecotFixture::Options{.users = {{"ivy", "secret", {}}}, .imap = true};
            },
            [] {
                // Dovecot numbers a folder at its first opening; two sessions opening a new folder at the same
                // moment (the program's start-up check and its IDLE) may each be told another UIDVALIDITY. A first
                // session here opens it beforehand, as a mail server's delivery or an earlier client would have.
                WinsockScope winsock;
                TmsIMAPClient client;
                client.SetHost("127.0.0.1");
                client.SetPort(static_cast<std::int16_t>(Dovecot->imapPort()));
                client.SetUserName("ivy");
                client.SetPassword("secret");
                client.SetTimeOut(10);
                client.OpenMailbox();
                client.CloseMailbox();
            });
    }

    // Account 1 on ivy's INBOX over IMAP, checked at start-up and otherwise once an hour.
    static std::string Config()
    {
        std::string text = "[settings]\r\nTimeOut=10\r\nChkStart=1\r\nAlias01=Ivy\r\n";
        text += "Svr01=127.0.0.1\r\nSvr01Port=" + std::to_string(Dovecot->imapPort()) + "\r\n";
        text += "Svr01User=ivy\r\nSvr01Pass=" + EncodePassword("secret") + "\r\n";
        text += "Svr01CE=60\r\nSvr01Active=1\r\nSvr01Sound=\r\nSvr01Proto=imap\r\nSvr01Folder=INBOX\r\n";
        for (const char* nn : {"02", "03", "04", "05"})
            text += std::string("Svr") + nn + "Active=0\r\n";
        return text;
    }

    static bool Counted(const TCorvantaRun& run, int count, std::chrono::milliseconds limit = 20s)
    {
        return WaitUntil(
            [&] {
                const auto rows = run.Status();
                return rows.size() == 5 && rows[0].size() == 6 && rows[0][3] == QString::number(count);
            },
            limit);
    }

    // Sessions that logged out so far (the priming one of the suite, then the program's checks).
    static int LoggedOut()
    {
        const std::string log = Dovecot->logText();
        int count = 0;
        for (std::size_t at = log.find("Logged out"); at != std::string::npos; at = log.find("Logged out", at + 1))
            ++count;
        return count;
    }
    // The program's IDLE connection is the only IMAP session.
    static bool Idling() { return Dovecot->imapSessions().size() == 1; }
};

TEST_F(TImapPushDesktopTest, ADeliveryIsAnnouncedAtOnceAndTheIdleComesBackAfterTheServerEndsIt)
{
    const TSessionBus bus;
    const TNotificationDaemon dunst(*Desktop, bus, QStringLiteral("org.example.corvanta"));
    TCorvantaRun run(*Desktop, Config());
    run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    ASSERT_TRUE(run.Start());
    ASSERT_NE(run.WaitForIcon(15s), 0U) << run.Output().toStdString();
    // The status file says 0 before any check: wait for the start-up check's logout, then for the IDLE alone.
    ASSERT_TRUE(WaitUntil([] { return LoggedOut() >= 2; }, 20s)) << Dovecot->logText();
    ASSERT_TRUE(Counted(run, 0)) << run.Output().toStdString();
    ASSERT_TRUE(WaitUntil(Idling, 10s)) << Dovecot->logText();

    QElapsedTimer clock;
    clock.start();
    Dovecot->deliver("ivy", "From: Ann <ann@example.org>\nSubject: pushed\n\nbody\n");
    ASSERT_TRUE(WaitUntil([&] { return dunst.Count(QStringLiteral("displayed")) == 1; }, 5s))
        << run.Output().toStdString() << "\n"
        << run.Status()[0].join(QLatin1Char('|')).toStdString() << "\n"
        << Dovecot->logText();
    EXPECT_LT(clock.elapsed(), 2000) << "announced through IDLE, not by the hourly timer";
    EXPECT_TRUE(Counted(run, 1, 5s));

    // The server ends the IDLE connection (as a restart would); the program opens a new one, which hears of the
    // next delivery as quickly.
    ASSERT_EQ(Dovecot->endImapSessions(), 1U);
    ASSERT_TRUE(WaitUntil([] { return Dovecot->imapSessions().empty(); }, 5s));
    ASSERT_TRUE(WaitUntil(Idling, 10s)) << run.Output().toStdString();
    ASSERT_TRUE(dunst.CloseAll());
    clock.restart();
    Dovecot->deliver("ivy", "From: Bea <bea@example.org>\nSubject: again\n\nbody\n");
    ASSERT_TRUE(Counted(run, 2, 5s)) << run.Output().toStdString();
    EXPECT_LT(clock.elapsed(), 2000);

    // The end with IDLE open: within a second, and the connection is gone.
    ASSERT_TRUE(Idling());
    clock.restart();
    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(5s)) << run.Output().toStdString();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(run.ExitCode(), 0) << run.Output().toStdString();
    EXPECT_TRUE(WaitUntil([] { return Dovecot->imapSessions().empty(); }, 5s));
}

} // namespace
