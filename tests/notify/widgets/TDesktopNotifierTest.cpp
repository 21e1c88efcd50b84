// The notifier against a notification service of the test's own on a private bus, for what a real daemon does not
// do on request: refuse a Notify, and send an action other than "default".
#include "TDesktopNotifier.h"
#include "../../common/PrivateSystemBus.h"
#include "PumpEvents.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using testsupport::PumpUntil;

// Used both as the bus name the test service takes and as the interface name of the signals it
// sends.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

// org.freedesktop.Notifications as far as the notifier uses it, answering as the test says.
class TTestNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Without "body-markup" at the start, a case that wants markup escaped has to add it before
    // the first Show.
    QStringList Capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    int CapabilityRequests = 0;
    // Notify calls still to refuse.
    int Refuse = 0;
    struct TCall {
        QString Summary;
        QString Body;
        QStringList Actions;
    };
    // Holds refused calls too, so its size tells how many Notify calls arrived, not how many
    // succeeded.
    std::vector<TCall> Calls;
    // Stays 0 until a Notify is accepted, so a case can wait for it to become non-zero.
    uint LastId = 0;

public slots:
    QStringList GetCapabilities()
    {
        ++CapabilityRequests;
        return Capabilities;
    }
    // Records the call first and then refuses or accepts it. An accepted call that replaces a
    // notification keeps that id; otherwise the id is one above the last, so the first one gets 1.
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        Calls.push_back({summary, body, actions});
        if (Refuse > 0) {
            --Refuse;
            // sendErrorReply also marks the reply as delayed, so Qt does not send the 0 returned
            // below as a second answer.
            sendErrorReply(QDBusError::Failed, QStringLiteral("notification refused"));
            return 0;
        }
        LastId = replacesId != 0 ? replacesId : LastId + 1;
        return LastId;
    }
};

// One bus for the whole program: Qt keeps the session bus it opened first.
class TDesktopNotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The mail program's tests in this program put a PATH of their own in place at start-up.
        const QByteArray path = qgetenv("PATH");
        // The system folders stand in front only while the bus object is constructed. The former
        // value goes back right after it, so the other tests in this program still find the PATH
        // they set.
        qputenv("PATH", "/usr/bin:/bin:" + path);
        Bus = std::make_unique<TPrivateSystemBus>();
        qputenv("PATH", path);
        if (!Bus->Address().empty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(Bus->Address()));
    }
    static void TearDownTestSuite()
    {
        // The named connection is dropped before the bus behind it goes away.
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        Bus.reset();
    }

    // Without a bus the case is skipped, but under CI=true it fails, so a build server cannot pass
    // by leaving these cases out. FAIL returns from SetUp, so the skip below it is not reached
    // then.
    void SetUp() override
    {
        if (Bus->Address().empty()) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true")
                FAIL() << Bus->Error() << " (required because CI is set)";
            GTEST_SKIP() << Bus->Error();
        }
        // The connection keeps its name between cases: from the second case on, connectToBus hands
        // back the one already open under "service". It is closed in TearDownTestSuite.
        FService = QDBusConnection::connectToBus(QString::fromStdString(Bus->Address()), QStringLiteral("service"));
        ASSERT_TRUE(FService.isConnected());
        ASSERT_TRUE(FService.registerService(Service));
        ASSERT_TRUE(FService.registerObject(Path, &FNotifications, QDBusConnection::ExportAllSlots));
        // Made last, so that the name and the object are already on the bus when the notifier
        // looks for them.
        FNotifier = std::make_unique<TDesktopNotifier>();
    }
    void TearDown() override
    {
        // The notifier goes first, while the service is still there. gtest also calls TearDown
        // after a skipped or failed SetUp, hence the check that the connection was made.
        FNotifier.reset();
        if (FService.isConnected()) {
            FService.unregisterObject(Path);
            FService.unregisterService(Service);
        }
    }

    // Plays the service's side of a click. True means that the signal was queued for sending, not
    // that the notifier has received it, so callers must pump events afterwards.
    bool SendAction(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(Path, Service, QStringLiteral("ActionInvoked"));
        signal << id << action;
        return FService.send(signal);
    }

    static std::unique_ptr<TPrivateSystemBus> Bus;
    // A connection under an empty name is not connected; it holds the place until SetUp assigns
    // the real one.
    QDBusConnection FService{QString()};
    TTestNotifications FNotifications;
    std::unique_ptr<TDesktopNotifier> FNotifier;
};

std::unique_ptr<TPrivateSystemBus> TDesktopNotifierTest::Bus;

TEST_F(TDesktopNotifierTest, AfterARefusedNotifyTheCapabilitiesAreAskedAgain)
{
    FNotifications.Capabilities << QStringLiteral("body-markup");
    FNotifications.Refuse = 1;
    FNotifier->Show(1, QStringLiteral("first"), {QStringLiteral("a<b")}, false);
    ASSERT_TRUE(PumpUntil([&] { return FNotifications.Calls.size() == 1; }));
    EXPECT_EQ(FNotifications.Calls[0].Body, QStringLiteral("a&lt;b")) << "the service read markup";

    // The service that comes next may be another one, which reads plain text.
    FNotifications.Capabilities.removeAll(QStringLiteral("body-markup"));
    // Had the first answer been kept, the body would arrive as "a&lt;b" again. Plain "a<b"
    // together with a second capability request shows that the refusal made the notifier forget
    // it.
    FNotifier->Show(1, QStringLiteral("second"), {QStringLiteral("a<b")}, false);
    ASSERT_TRUE(PumpUntil([&] { return FNotifications.Calls.size() == 2; }));
    EXPECT_EQ(FNotifications.CapabilityRequests, 2);
    EXPECT_EQ(FNotifications.Calls[1].Summary, QStringLiteral("second"));
    EXPECT_EQ(FNotifications.Calls[1].Body, QStringLiteral("a<b"));

    // Once a Notify went through, the answer is kept.
    FNotifier->Show(1, QStringLiteral("third"), {QStringLiteral("x")}, false);
    ASSERT_TRUE(PumpUntil([&] { return FNotifications.Calls.size() == 3; }));
    EXPECT_EQ(FNotifications.CapabilityRequests, 2);
}

TEST_F(TDesktopNotifierTest, OnlyTheDefaultActionOfTheAccountsOwnNotificationCounts)
{
    std::vector<int> invoked;
    QObject::connect(FNotifier.get(), &TDesktopNotifier::DefaultActionInvoked,
                     [&invoked](int account) { invoked.push_back(account); });
    FNotifier->Show(2, QStringLiteral("mail"), {QStringLiteral("line")}, true);
    // Waits for the id and not for the recorded call, because the id is set only when the call is
    // accepted.
    ASSERT_TRUE(PumpUntil([&] { return FNotifications.LastId != 0; }));
    ASSERT_EQ(FNotifications.Calls.back().Actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    // The condition is never true, so this pumps for the full 100 ms. That gives the reply with
    // the id time to reach the notifier, which cannot match a signal to its notification before
    // then.
    PumpUntil([] { return false; }, 100ms);
    const uint id = FNotifications.LastId;

    // Three signals that must be passed over: "Open" is the label of the action and not its key,
    // "inline-reply" was never offered, and id + 7 has the right key but belongs to another
    // notification.
    ASSERT_TRUE(SendAction(id, QStringLiteral("Open")));
    ASSERT_TRUE(SendAction(id, QStringLiteral("inline-reply")));
    ASSERT_TRUE(SendAction(id + 7, QStringLiteral("default")));
    // That nothing happens can be seen only by waiting out the whole time.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(invoked.empty());

    // The matching id and key must get through. This also shows that the silence before was not
    // due to signals getting lost. The 2 is the account given to Show.
    ASSERT_TRUE(SendAction(id, QStringLiteral("default")));
    EXPECT_TRUE(PumpUntil([&] { return !invoked.empty(); }));
    EXPECT_EQ(invoked, std::vector<int>{2});
}

} // namespace

#include "TDesktopNotifierTest.moc"
