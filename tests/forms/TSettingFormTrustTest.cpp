// The Settings dialog against a real Dovecot whose certificate no trust store knows: the Certificate field offers
// the certificate a check refused, trusting it applies the account, a pasted error text is taken, and "Test" tells
// the steps of a check of the fields as they stand without applying or writing anything.
#include "DovecotFormFixture.h"

#include "Dialogs.h"
#include "FreePort.h"
#include "TAccountTestForm.h"
#include "TImapAccounts.h"
#include "TSettingForm.h"
#include "TestCertificates.h"
#include "TmsPOPClient.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::DovecotFixture;
using testsupport::MakeMessages;
using testsupport::TestCertificates;

namespace {

// Each login here depends on the fingerprint pinned in the account. Hooks stand in for the
// dialogs: error texts and confirmations are recorded, and Answer decides what the user says to a
// confirmation.
class TSettingFormTrustTest : public TDovecotFormFixture<TSettingFormTrustTest> {
public:
    static DovecotFixture::Options ServerOptions()
    {
        // A self-signed certificate has no issuer that leads to a trust store, so a matching pin
        // is what lets a check succeed.
        const TestCertificates::Pair& pair = TestCertificates::get().selfSigned;
        // The two messages are the "2" that the tests expect later in the status cell and in the
        // test window's mailbox line.
        return {.users = {{"alice", "secret", MakeMessages(2, 1000)}},
                .sslCertFile = pair.cert,
                .sslKeyFile = pair.key,
                .imap = true};
    }

protected:
    void SetUp() override
    {
        TDovecotFormFixture::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone, so it is
        // asked for here before the hooks go in.
        if (IsSkipped() || HasFatalFailure())
            return;
        TDialogHooks hooks;
        // Error boxes refuse an input; the keyring's notice (there is none here) is no refusal.
        hooks.Message = [this](TMsgDlgType type, const QString&, const QString& text) {
            if (type == TMsgDlgType::Error)
                Messages.push_back(text);
        };
        hooks.Confirm = [this](const QString& caption, const QString& text, const QString& accept) {
            // Joined with "|" in the order caption, button, text, so a single startsWith on the
            // record can check all three.
            Confirms.push_back(caption + "|" + accept + "|" + text);
            return Answer;
        };
        FHooksBefore = SetDialogHooks(std::move(hooks));
    }

    void TearDown() override
    {
        // The form was created with MainForm as its parent, so it goes before the base teardown;
        // the global is cleared so that the next test does not meet a dangling pointer.
        delete SettingForm;
        SettingForm = nullptr;
        // The hooks from SetUp capture this fixture, so the former ones return before it is
        // destroyed.
        SetDialogHooks(std::move(FHooksBefore));
        TDovecotFormFixture::TearDown();
    }

    // Account 1 on the secured port, trusting `cert`.
    void Start(const std::string& cert)
    {
        TKeys keys = Account(1, FServer->pop3sPort(), "alice", true);
        keys["Svr01TLS"] = "1";
        // Written as given: empty starts the account without a pin, and a test can also begin with
        // an outdated fingerprint.
        keys["Svr01Cert"] = cert;
        WriteConfig(keys);
        CreateForms();
    }

    TSettingForm* Open()
    {
        SettingForm = new TSettingForm(MainForm);
        SettingForm->show();
        return SettingForm;
    }

    // The test window's steps after a press of "Test".
    QString Test()
    {
        // click() calls the slot directly and the steps are read right after it, so the callers
        // rely on the test being finished when click() returns.
        SettingForm->btnTest->click();
        auto* window = SettingForm->findChild<TAccountTestForm*>(QStringLiteral("AccountTestForm"));
        EXPECT_NE(window, nullptr);
        // Title and steps form one string, so callers can search for the verdict and the single
        // steps alike. EXPECT_NE does not leave the function, hence the second look at the
        // pointer.
        return window != nullptr ? window->windowTitle() + "\n" + window->mmSteps->toPlainText() : QString();
    }

    std::vector<QString> Messages;
    std::vector<QString> Confirms;
    bool Answer = true;

private:
    TDialogHooks FHooksBefore;
};

const std::string& Fingerprint()
{
    return TestCertificates::get().selfSigned.sha256;
}

TEST_F(TSettingFormTrustTest, TheRefusedCertificateIsOfferedAndTrustingItAppliesTheAccount)
{
    Start("");
    // Calling the timer's handler runs a check without waiting for an interval. It comes before
    // Open() so that the dialog finds a refused certificate to offer.
    MainForm->t01Timer(nullptr);
    ASSERT_NE(Cell(1, TStatusTable::LastLogin).find("not accepted"), std::string::npos);
    Open();
    ASSERT_TRUE(SettingForm->acTrust->isVisible());
    const QString offer = SettingForm->acTrust->toolTip();
    EXPECT_TRUE(offer.contains(QString::fromStdString(Fingerprint()))) << offer.toStdString();
    EXPECT_TRUE(offer.contains("Subject: ") && offer.contains("Issuer: ") && offer.contains("Valid from "))
        << offer.toStdString();

    // Not confirmed: nothing changes.
    const std::optional<std::string> before = ReadFile();
    Answer = false;
    SettingForm->acTrust->trigger();
    ASSERT_EQ(Confirms.size(), 1u);
    EXPECT_TRUE(Confirms[0].startsWith("Trust this certificate|&Trust this certificate|The certificate of 127.0.0.1:"))
        << Confirms[0].toStdString();
    // The file is compared as a whole with its content before the refusal, so a change to another
    // key would show as well.
    EXPECT_EQ(ReadFile(), before);
    EXPECT_EQ(SettingForm->eCert->text(), "");

    Answer = true;
    // One confirmed trigger has to reach three places: the field, the running client and the file.
    SettingForm->acTrust->trigger();
    EXPECT_EQ(SettingForm->eCert->text().toStdString(), Fingerprint());
    EXPECT_EQ(MainForm->Pop(1)->CertFingerprint(), Fingerprint());
    EXPECT_NE(ReadFile()->find("Svr01Cert=" + Fingerprint() + "\r\n"), std::string::npos);
    EXPECT_FALSE(SettingForm->acTrust->isVisible()) << "trusted now: nothing left to offer";

    // The next check shows that the new pin works in the running client: the cell now holds the
    // message count instead of a refusal.
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2") << Cell(1, TStatusTable::LastLogin);
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TSettingFormTrustTest, APinThatNoLongerMatchesSaysTheCertificateChangedWithBothFingerprints)
{
    // Thirty-two bytes, the run 00 to FF twice, so the pin has the right form for SHA-256 and the
    // refusal comes from the mismatch, not from the syntax.
    const std::string old = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:"
                            "EE:FF";
    Start(old);
    MainForm->t01Timer(nullptr);
    Open();
    ASSERT_TRUE(SettingForm->acTrust->isVisible());
    EXPECT_TRUE(SettingForm->acTrust->toolTip().startsWith("The server's certificate has changed"));
    Answer = false;
    SettingForm->acTrust->trigger();
    ASSERT_EQ(Confirms.size(), 1u);
    EXPECT_TRUE(Confirms[0].contains("The server's certificate has changed."));
    EXPECT_TRUE(Confirms[0].contains(QString::fromStdString("Trusted until now: " + old)));
    EXPECT_TRUE(Confirms[0].contains(QString::fromStdString("Shown now: " + Fingerprint())));
    // Field and client are both looked at, as a declined offer must leave the old pin in each.
    EXPECT_EQ(MainForm->Pop(1)->CertFingerprint(), old) << "never replaced without the user's yes";
    EXPECT_EQ(SettingForm->eCert->text().toStdString(), old);
}

TEST_F(TSettingFormTrustTest, TheFieldTakesAPastedErrorTextOrAnyCommonFormOfTheFingerprint)
{
    Start("");
    MainForm->t01Timer(nullptr);
    // Taken before the loop, while the cell still holds the refusal with the fingerprint in its
    // text.
    const std::string error = Cell(1, TStatusTable::LastLogin);
    std::string lower = Fingerprint();
    // std::tolower is undefined for negative values, which a plain char can hold, hence the detour
    // through unsigned char.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string bare = Fingerprint();
    // Without its 31 colons the text shrinks from 95 characters to 64 hex digits.
    std::erase(bare, ':');
    Open();
    for (const std::string& pasted : {error, "sha256 Fingerprint=" + Fingerprint(), lower, bare}) {
        SCOPED_TRACE(pasted);
        SettingForm->eCert->setText(QString::fromStdString(pasted));
        // Apply turns the pasted text into the colon form before it is stored, so field and file
        // are both compared with Fingerprint() whichever form went in.
        SettingForm->btnApply->click();
        EXPECT_TRUE(Messages.empty()) << (Messages.empty() ? "" : Messages.back().toStdString());
        EXPECT_EQ(SettingForm->eCert->text().toStdString(), Fingerprint()) << "shown in the usual form";
        EXPECT_NE(ReadFile()->find("Svr01Cert=" + Fingerprint() + "\r\n"), std::string::npos);
    }
    MainForm->t01Timer(nullptr);
    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2") << Cell(1, TStatusTable::LastLogin);
}

TEST_F(TSettingFormTrustTest, TestTellsTheStepsOfTheFieldsAsTheyStandAndWritesNothing)
{
    Start(Fingerprint());
    Open();
    const std::optional<std::string> file = ReadFile();
    // A port on which nobody listens, so the connection is refused at once and no timeout is
    // needed.
    const std::uint16_t wrongPort = testsupport::FreePort();
    struct TCase {
        const char* Name;
        std::string Password;
        std::uint16_t Port;
        // Texts that must each occur somewhere in title or steps; their order is not checked.
        // "TLS: TLSv1." ends at the dot so that 1.2 and 1.3 both match.
        std::vector<QString> Holds;
    } const cases[] = {
        {"Good",
         "secret",
         FServer->pop3sPort(),
         {"Account test: passed", QStringLiteral("Connected to 127.0.0.1:%1").arg(FServer->pop3sPort()), "TLS: TLSv1.",
          "it is the certificate this account trusts", "Server capabilities: ", "Login accepted",
          "Mailbox: 2 message(s)", "Logged out."}},
        {"WrongPassword",
         "wrong",
         FServer->pop3sPort(),
         {"Account test: failed", "Failed: Login refused: ", "Hint: Check the user name and the password."}},
        {"WrongPort",
         "secret",
         wrongPort,
         {"Account test: failed", QStringLiteral("Failed: 127.0.0.1:%1: Connection refused").arg(wrongPort),
          "check the port and the security setting"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fields are changed without pressing Apply, so the client must still have the saved
        // password and port afterwards.
        SettingForm->ePsw->setText(QString::fromStdString(c.Password));
        SettingForm->ePort->setText(QString::number(c.Port));
        const QString steps = Test();
        for (const QString& holds : c.Holds)
            EXPECT_TRUE(steps.contains(holds)) << holds.toStdString() << " in\n" << steps.toStdString();
        // Neither password used in the cases may be echoed in the steps. The words are searched
        // for plainly, so a step whose wording contained "wrong" would fail here too.
        EXPECT_FALSE(steps.contains("secret") || steps.contains("wrong")) << steps.toStdString();
        EXPECT_EQ(ReadFile(), file) << "nothing written";
        EXPECT_EQ(MainForm->Pop(1)->Password(), "secret") << "nothing applied";
        EXPECT_EQ(static_cast<std::uint16_t>(MainForm->Pop(1)->Port()), FServer->pop3sPort());
    }
    EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "-") << "a test is no check of the account";
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TSettingFormTrustTest, TestChecksAnImapAccountWithTheImapClient)
{
    Start(Fingerprint());
    Open();
    // The enum value serves as the index, so the entries of the combo box must stand in the order
    // of the enum; the same holds for the security box below.
    SettingForm->cbProtocol->setCurrentIndex(static_cast<int>(TMailProtocol::Imap));
    SettingForm->cbSecurity->setCurrentIndex(static_cast<int>(TmsTlsMode::StartTls));
    // With STARTTLS the connection begins in plain text and is upgraded, so this is the plain IMAP
    // port.
    SettingForm->ePort->setText(QString::number(FServer->imapPort()));
    SettingForm->eFolder->setEnabled(true);
    SettingForm->eFolder->setText("INBOX");
    const QString steps = Test();
    for (const char* holds :
         {"Account test: passed", "TLS: TLSv1.", "Login accepted.", "Folder INBOX: Mailbox: 2 message(s)"})
        EXPECT_TRUE(steps.contains(QLatin1String(holds))) << holds << " in\n" << steps.toStdString();
}

TEST_F(TSettingFormTrustTest, ATestThatMeetsAnUntrustedCertificateOffersIt)
{
    Start("");
    Open();
    // No check has run yet, so there is no refused certificate; the offer below can come from the
    // test alone.
    EXPECT_FALSE(SettingForm->acTrust->isVisible());
    const QString steps = Test();
    EXPECT_TRUE(steps.contains("the server's certificate is not trusted")) << steps.toStdString();
    EXPECT_TRUE(SettingForm->acTrust->isVisible());
    // Answer is still true, so the trigger applies the pin, and the second Test() passes where the
    // first was refused.
    SettingForm->acTrust->trigger();
    EXPECT_EQ(MainForm->Pop(1)->CertFingerprint(), Fingerprint());
    EXPECT_TRUE(Test().contains("Account test: passed"));
}

} // namespace
