// Mailbox Info's row menu copies an account's last protocol transcript, without its password; the tooltip's words
// for a failure.
#include "MainFormFixture.h"

#include "FreePort.h"
#include "ScriptedPop3Server.h"
#include "TMailBoxInfoForm.h"
#include "TRxTrayIcon.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTreeView>

#include <gtest/gtest.h>

using testsupport::ScriptedPop3Server;
using testsupport::ServerScript;

namespace {

using TProtocolCopyTest = TMainFormFixture;

TEST_F(TProtocolCopyTest, TheRowMenuCopiesTheAccountsLastTranscriptWithoutThePassword)
{
    ScriptedPop3Server server(ServerScript::mailbox({.pass = "-ERR [AUTH] Authentication failed."}));
    WriteConfig(Account(2, server.port(), "bob", true));
    CreateForms();
    MainForm->t02Timer(nullptr);
    ASSERT_EQ(Cell(2, TStatusTable::LastLogin), "-ERR [AUTH] Authentication failed.");

    MailBoxInfoForm->show();
    MailBoxInfoForm->lvMailbox->setCurrentIndex(MailBoxInfoForm->StatusTable()->index(1, 0));
    QGuiApplication::clipboard()->clear();
    MailBoxInfoForm->mnCopyTranscript->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("C: USER bob")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("C: PASS [redacted]")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("S: -ERR [AUTH] Authentication failed.")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("=== failed: -ERR [AUTH] Authentication failed.")) << copied.toStdString();
    EXPECT_FALSE(copied.contains("secret")) << "the fixture's password";

    // Another account's row copies that account's transcript: none yet.
    MailBoxInfoForm->lvMailbox->setCurrentIndex(MailBoxInfoForm->StatusTable()->index(0, 0));
    MailBoxInfoForm->mnCopyTranscript->trigger();
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains("bob"));
}

TEST_F(TProtocolCopyTest, TheTooltipSaysTheProblemOnlyWhileTheCellShowsThatFailure)
{
    const std::uint16_t port = testsupport::FreePort();
    TKeys keys = Account(1, port, "ann", true);
    keys["Alias01"] = "Ann";
    WriteConfig(keys);
    CreateForms();
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(MainForm->tiMain->HintLines(),
              QStringList{QStringLiteral("Ann: 127.0.0.1:%1: Connection refused").arg(port)});
    // The network went down: the row says so, and so does the tooltip, not the refusal of before.
    MailBoxInfoForm->StatusTable()->SetCell(0, TStatusTable::LastLogin, "Offline");
    EXPECT_EQ(MainForm->tiMain->HintLines(), QStringList{"Ann: Offline"});
}

} // namespace
