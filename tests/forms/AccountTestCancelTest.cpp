// Closing the account test's window, or the Settings dialog, while the test waits for the server ends the test at
// once: nothing more is sent, the connection is closed, and the window says it was cancelled.
#include "SettingFormFixture.h"

#include "ScriptedPop3Server.h"
#include "TAccountTestForm.h"
#include "TmsPOPClient.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

struct TCancelCase {
    const char* Name;
    // Takes both forms, as two cases act on the test's own window and one on the Settings dialog
    // around it.
    std::function<void(TSettingForm*, TAccountTestForm*)> Close;
};

class AccountTestCancelTest : public TSettingFormFixture, public ::testing::WithParamInterface<TCancelCase> {
protected:
    void WriteStartConfig() override { WriteConfig({}); }
};

TEST_P(AccountTestCancelTest, EndsTheWaitingTestAtOnceAndSendsNothingMore)
{
    // The server takes the user name, then never answers the password.
    ScriptedPop3Server server(ServerScript().greet("+OK ready").reply("+OK").stall());
    TSettingForm* form = Open();
    form->eSvr->setText(QString::fromStdString(ScriptedPop3Server::host()));
    form->ePort->setText(QString::number(server.port()));
    form->eUser->setText("alice");
    form->ePsw->setText("secret");
    // Long enough that the stalled reply cannot run into the time-out during the test; the end
    // seen below must then come from Close.
    MainForm->Pop(1)->SetTimeOut(30);

    bool closed = false;
    Later(100ms, [&] {
        // Waits for CAPA, USER and PASS, so that Close meets the client waiting for the password's
        // reply and not an earlier step. A failed ASSERT here leaves only the lambda; `closed`
        // then stays false and stops the test body after the click.
        ASSERT_TRUE(server.waitForCommands(3, 5s));
        auto* window = form->findChild<TAccountTestForm*>(QStringLiteral("AccountTestForm"));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->Running());
        GetParam().Close(form, window);
        closed = true;
    });
    // Returns only when the account test has ended, so the callback above runs inside this call,
    // from the events handled during the wait.
    form->btnTest->click();

    ASSERT_TRUE(closed);
    auto* window = form->findChild<TAccountTestForm*>(QStringLiteral("AccountTestForm"));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->Running());
    EXPECT_TRUE(window->Cancelled());
    EXPECT_EQ(window->windowTitle(), "Account test: cancelled");
    EXPECT_TRUE(window->mmSteps->toPlainText().endsWith("Test cancelled."))
        << window->mmSteps->toPlainText().toStdString();
    EXPECT_FALSE(window->mmSteps->toPlainText().contains("timed out"));
    EXPECT_TRUE(form->btnTest->isEnabled());
    EXPECT_FALSE(MainForm->Closed()) << "only the test ends";
    // The transcript is compared after the close, when nothing more can arrive, so a late QUIT
    // would show up in it.
    ASSERT_TRUE(server.waitForClientClose(0, 5s));
    EXPECT_EQ(server.transcript(0), (std::vector<std::string>{"CAPA", "USER alice", "PASS secret"}))
        << "no QUIT into a wait nobody reads";
}

INSTANTIATE_TEST_SUITE_P(
    Closes, AccountTestCancelTest,
    ::testing::Values(TCancelCase{"CloseButton", [](TSettingForm*, TAccountTestForm* w) { w->btnClose->click(); }},
                      TCancelCase{"Escape",
                                  [](TSettingForm*, TAccountTestForm* w) {
                                      // sendEvent delivers the key before it returns and does not
                                      // take ownership, so the event can live on the stack.
                                      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                                      QCoreApplication::sendEvent(w, &press);
                                  }},
                      TCancelCase{"SettingsClosed", [](TSettingForm* f, TAccountTestForm*) { f->reject(); }}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
