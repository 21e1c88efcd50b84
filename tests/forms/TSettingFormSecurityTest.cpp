/*
 * Follows an account's connection security and certificate fingerprint from the dialog to the live
 * client, into the file and back. The dialog fills its fields from the client, and Apply checks
 * them, hands them to the client and writes them to the file. Changing the choice may also change
 * the port on the form. Restart rebuilds the program from the file, so what it shows afterwards
 * was really saved. The forms are held in global pointers, which the helpers clear after deleting
 * them.
 */
#include "SettingFormFixture.h"

#include "TmsPOPClient.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Thirty-two pairs of hexadecimal digits, a form that Apply accepts; the three pairs in the last
// test are refused.
const std::string Fingerprint =
    "41:07:71:13:D9:7D:56:A5:3D:45:B8:08:32:E8:BC:E9:BB:35:52:04:A7:F0:2A:0A:A7:D9:7E:8E:28:A6:B6:03";

// The account page's security choice and trusted-certificate field.
class SettingFormSecurityTest : public TSettingFormFixture {
protected:
    // Account 1 starts on the plain port, inactive and with no security key, so its client begins
    // with None.
    void WriteStartConfig() override { WriteConfig(Account(1, 110, "alice", false)); }

    void Close()
    {
        // Cleared after the delete, so that nothing goes on using the old dialog through the
        // global pointer.
        delete SettingForm;
        SettingForm = nullptr;
    }

    // Starts the program again from the file, as the next start would.
    void Restart()
    {
        // The dialog goes before the forms it works on. Any TSettingForm pointer that a test holds
        // is invalid from here on.
        Close();
        delete MailBoxInfoForm;
        MailBoxInfoForm = nullptr;
        delete MainForm;
        MainForm = nullptr;
        CreateForms();
    }

    // Chooses the item with the keyboard, as a user does on the closed list.
    static void Choose(QComboBox* combo, int index)
    {
        // One key press moves one row, so going from 0 to 2 passes through 1 and the dialog reacts
        // to that step too. The count of steps bounds the loop in case the list ignores the keys.
        for (int step = 0; step < combo->count() && combo->currentIndex() != index; ++step) {
            const int key = combo->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(combo, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(combo, &release);
        }
        // A failure here ends only this helper; the calling test goes on with the wrong choice.
        ASSERT_EQ(combo->currentIndex(), index);
    }
};

TEST_F(SettingFormSecurityTest, ChoicesLabelsAndTheirPlaceInTheWindow)
{
    TSettingForm* form = Open();
    ASSERT_EQ(form->cbSecurity->count(), 3);
    EXPECT_EQ(form->cbSecurity->itemText(0), "None");
    EXPECT_EQ(form->cbSecurity->itemText(1), "SSL/TLS");
    EXPECT_EQ(form->cbSecurity->itemText(2), "STARTTLS");
    EXPECT_EQ(form->size(), QSize(379, 280));
    for (const auto& [text, field] : {std::pair{"Securi&ty", static_cast<QWidget*>(form->cbSecurity)},
                                      std::pair{"Certi&ficate", static_cast<QWidget*>(form->eCert)}}) {
        SCOPED_TRACE(text);
        // Found by its exact text, mnemonic included. The buddy is the field that takes the focus
        // on that mnemonic, Alt+T or Alt+F.
        QLabel* label = nullptr;
        for (QLabel* candidate : form->findChildren<QLabel*>())
            if (candidate->text() == text)
                label = candidate;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), field);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
    QApplication::processEvents();
    // Every visible control of the page lies inside the window and clear of the others.
    std::vector<std::pair<QWidget*, QRect>> placed;
    for (QWidget* control : form->tsAccount->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden controls are left out, since they take up no room that the user can see.
        if (!control->isVisibleTo(form))
            continue;
        const QRect place(control->mapTo(form, QPoint(0, 0)), control->size());
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(form->rect().contains(place));
        // Each control is compared with those placed before it, so each pair is looked at once.
        for (const auto& [other, otherPlace] : placed)
            EXPECT_FALSE(place.intersects(otherPlace)) << "overlaps " << other->objectName().toStdString();
        placed.emplace_back(control, place);
    }
    // For people to look at: CORVANTA_SCREENSHOTS=<folder>.
    if (const QByteArray folder = qgetenv("CORVANTA_SCREENSHOTS"); !folder.isEmpty()) {
        form->cbSecurity->setCurrentIndex(1);
        form->eCert->setText(QString::fromStdString(Fingerprint));
        // Back to the start, so the picture shows the beginning of a text that is longer than its
        // field.
        form->eCert->setCursorPosition(0);
        EXPECT_TRUE(form->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath("settings-account.png")));
    }
}

TEST_F(SettingFormSecurityTest, FieldsShowTheLiveClient)
{
    const struct {
        int account;
        TmsTlsMode mode;
        std::string cert;
    } accounts[] = {{1, TmsTlsMode::None, ""}, {2, TmsTlsMode::Implicit, Fingerprint}, {3, TmsTlsMode::StartTls, ""}};
    for (const auto& a : accounts) {
        // Set on the client and not in the file, so fields that matched the file instead would
        // fail here.
        MainForm->Pop(a.account)->SetTlsMode(a.mode);
        MainForm->Pop(a.account)->SetCertFingerprint(a.cert);
        // A port that does not go with the setting stays as the client has it.
        MainForm->Pop(a.account)->SetPort(110);
    }
    TSettingForm* form = Open();
    for (const auto& a : accounts) {
        SCOPED_TRACE(a.account);
        // The buttons count from 0 and the accounts from 1.
        form->rgAccountItems[static_cast<std::size_t>(a.account - 1)]->click();
        // The place in the list is the mode's number: None 0, Implicit 1, StartTls 2. Reordering
        // either one alone would break the dialog.
        EXPECT_EQ(form->cbSecurity->currentIndex(), static_cast<int>(a.mode));
        EXPECT_EQ(form->eCert->text().toStdString(), a.cert);
        EXPECT_EQ(form->ePort->text(), "110");
    }
}

TEST_F(SettingFormSecurityTest, PortFollowsTheChoice)
{
    // Only the two standard ports are exchanged: 110 becomes 995 on entering choice 1, and 995
    // becomes 110 on leaving it. Any other port, or an empty field, stays. From 0 to 2 the
    // keyboard passes 1, so 110 turns into 995 and back into 110.
    const struct {
        const char* port;
        int from;
        int choice;
        const char* expected;
    } cases[] = {
        {"110", 0, 1, "995"},   {"110", 2, 1, "995"}, {"995", 1, 0, "110"}, {"995", 1, 2, "110"},
        {"110", 1, 2, "110"},   {"110", 0, 2, "110"}, {"995", 2, 0, "110"}, {"2110", 0, 1, "2110"},
        {"1995", 1, 0, "1995"}, {"", 0, 1, ""},
    };
    TSettingForm* form = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + std::to_string(c.from) + " -> " + std::to_string(c.choice));
        form->cbSecurity->setCurrentIndex(c.from);
        // Set after the starting choice, so whatever that choice did to the port is overwritten
        // before the real step.
        form->ePort->setText(c.port);
        Choose(form->cbSecurity, c.choice);
        EXPECT_EQ(form->ePort->text(), c.expected);
    }
}

TEST_F(SettingFormSecurityTest, ChoiceRoundTripsThroughApplyAndTheFile)
{
    // The rounds build on each other, since each starts from the file that the last one left. The
    // port goes from 110 to 995, back to 110 on leaving choice 1, and in the third round through
    // 995 to 110 again.
    const struct {
        int choice;
        TmsTlsMode mode;
        std::string cert;
        const char* port;
    } cases[] = {{1, TmsTlsMode::Implicit, "", "995"},
                 {2, TmsTlsMode::StartTls, Fingerprint, "110"},
                 {0, TmsTlsMode::None, "", "110"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        TSettingForm* form = Open();
        form->ePsw->setText("secret");
        Choose(form->cbSecurity, c.choice);
        // The added spaces must be gone from both the client and the file; without a fingerprint
        // the field holds nothing but spaces and counts as empty.
        form->eCert->setText(QString::fromStdString("  " + c.cert + " "));
        form->btnApply->click();
        EXPECT_TRUE(Messages.empty());
        EXPECT_EQ(MainForm->Pop(1)->TlsMode(), c.mode);
        EXPECT_EQ(MainForm->Pop(1)->CertFingerprint(), c.cert);
        EXPECT_EQ(MainForm->Pop(1)->Port(), std::stoi(c.port));

        // Written right after the account's activity, in this order.
        const std::vector<std::string> lines = FileLines();
        const auto active = std::find(lines.begin(), lines.end(), "Svr01Active=0");
        ASSERT_NE(active, lines.end());
        // The file stores the same number as the place in the list.
        const auto tls = std::find(lines.begin(), lines.end(), "Svr01TLS=" + std::to_string(c.choice));
        const auto cert = std::find(lines.begin(), lines.end(), "Svr01Cert=" + c.cert);
        ASSERT_NE(tls, lines.end());
        ASSERT_NE(cert, lines.end());
        EXPECT_LT(active, tls);
        // Next to each other, with nothing in between. Both were checked against end() first, as
        // moving past it is undefined.
        EXPECT_EQ(tls + 1, cert);

        Restart();
        EXPECT_EQ(MainForm->Pop(1)->TlsMode(), c.mode);
        EXPECT_EQ(MainForm->Pop(1)->CertFingerprint(), c.cert);
        // The form from before the restart is deleted, so the pointer has to be taken anew.
        form = Open();
        EXPECT_EQ(form->cbSecurity->currentIndex(), c.choice);
        EXPECT_EQ(form->eCert->text().toStdString(), c.cert);
        EXPECT_EQ(form->ePort->text(), c.port);
        Close();
    }
}

TEST_F(SettingFormSecurityTest, FingerprintThatIsNoneIsRefusedAndChangesNothing)
{
    TSettingForm* form = Open();
    form->ePsw->setText("secret");
    Choose(form->cbSecurity, 1);
    form->eCert->setText("41:07:71");
    // Taken after the fields are edited and before Apply, so the comparison at the end shows what
    // Apply itself did.
    const std::vector<std::string> before = FileLines();
    // A click from code does not move the focus. With the button focused first, finding the focus
    // on the certificate field proves that the refusal put it there.
    form->btnApply->setFocus();
    form->btnApply->click();
    EXPECT_EQ(Messages, std::vector<std::string>{"Invalid certificate fingerprint !!"});
    EXPECT_EQ(form->focusWidget(), form->eCert);
    // The choice of SSL/TLS was valid in itself, yet it is not taken over either: the fields are
    // checked before the client is changed.
    EXPECT_EQ(MainForm->Pop(1)->TlsMode(), TmsTlsMode::None);
    EXPECT_EQ(FileLines(), before);
}

} // namespace
