// The MailClient setting: read at start-up, shown and changed on the Settings dialog's General page.
#include "SettingFormFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The optional fields keep "not there" apart from "empty": a file without the key differs from one
// with MailClient= and nothing after it, and a field left alone differs from one that was cleared.
// Lines is a list, so a missing line, an empty value and a doubled line can all be told apart.
struct TMailClientCase {
    const char* Name;
    std::optional<std::string> InFile; // nullopt: no MailClient key
    std::optional<QString> Typed;      // nullopt: the field is left as shown
    std::vector<std::string> Lines;    // the file's MailClient lines after OK
    std::string Live;                  // the running program's setting after OK
};

class TMailClientSettingTest : public TSettingFormFixture, public ::testing::WithParamInterface<TMailClientCase> {
protected:
    void WriteStartConfig() override
    {
        TKeys keys;
        // Without a value the key is left out entirely instead of being written empty.
        if (GetParam().InFile)
            keys["MailClient"] = *GetParam().InFile;
        WriteConfig(keys);
    }

    std::vector<std::string> MailClientLines() const
    {
        std::vector<std::string> lines = FileLines();
        // Keeps just the lines that start with MailClient=, in file order. The comparison with 0
        // demands a match at the very start of the line.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("MailClient=", 0) != 0; }),
                    lines.end());
        return lines;
    }
};

TEST_P(TMailClientSettingTest, OKKeepsWhatTheFieldSays)
{
    const TMailClientCase& c = GetParam();
    // Checked before the dialog opens, so the value must come from start-up. A missing key gives
    // the same empty command line as an empty value.
    EXPECT_EQ(MainForm->FMailProgram.CommandLine(), c.InFile.value_or(""));
    TSettingForm* form = Open();
    form->pcSettings->setCurrentWidget(form->tsGeneral);
    EXPECT_EQ(form->eMailClient->text().toStdString(), c.InFile.value_or(""));
    EXPECT_FALSE(form->eMailClient->placeholderText().isEmpty()) << "says what an empty field means";
    if (c.Typed)
        form->eMailClient->setText(*c.Typed);

    // OK must update both the file and the running program. With mutt in the file and a cleared
    // field, the line becomes MailClient= and the command line is empty; with no key and nothing
    // typed, no line may appear.
    form->btnOK->click();

    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(MailClientLines(), c.Lines);
    EXPECT_EQ(MainForm->FMailProgram.CommandLine(), c.Live);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TMailClientSettingTest,
    ::testing::Values(TMailClientCase{"NoKeyStaysNoKey", std::nullopt, std::nullopt, {}, ""},
                      TMailClientCase{"KeptAsItWas",
                                      std::string("thunderbird -mail"),
                                      std::nullopt,
                                      {"MailClient=thunderbird -mail"},
                                      "thunderbird -mail"},
                      TMailClientCase{"Set",
                                      std::nullopt,
                                      QStringLiteral("claws-mail --receive-all"),
                                      {"MailClient=claws-mail --receive-all"},
                                      "claws-mail --receive-all"},
                      TMailClientCase{"Changed",
                                      std::string("mutt"),
                                      QStringLiteral("\"/opt/Mail App/mail\" -new"),
                                      {"MailClient=\"/opt/Mail App/mail\" -new"},
                                      "\"/opt/Mail App/mail\" -new"},
                      TMailClientCase{
                          "EmptiedForTheDesktopsDefault", std::string("mutt"), QString(), {"MailClient="}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

using TMailClientFieldTest = TMailClientSettingTest;

// Runs once without the key and once with mutt. The typed evolution must reach neither the running
// program nor the file, and closing must not add a key that was not there.
TEST_P(TMailClientFieldTest, ClosingWithoutOKChangesNothing)
{
    TSettingForm* form = Open();
    form->eMailClient->setText(QStringLiteral("evolution"));
    form->close();
    EXPECT_EQ(MainForm->FMailProgram.CommandLine(), GetParam().InFile.value_or(""));
    EXPECT_EQ(MailClientLines(), GetParam().InFile ? std::vector<std::string>{"MailClient=" + *GetParam().InFile}
                                                   : std::vector<std::string>{});
}

TEST_P(TMailClientFieldTest, ALineBreakIsRefusedAndTheDialogStaysOpen)
{
    TSettingForm* form = Open();
    form->pcSettings->setCurrentWidget(form->tsGeneral);
    form->eMailClient->setText(QStringLiteral("mutt\n-x"));
    // Guards the test itself: if the line edit dropped the line break, the text would be valid,
    // and the refusal below would not be tested at all.
    ASSERT_TRUE(form->eMailClient->text().contains(QLatin1Char('\n'))) << "a line edit that drops line breaks";
    form->btnOK->click();
    EXPECT_EQ(Messages, std::vector<std::string>{"Mail program cannot contain a line break"});
    // After a refusal the dialog stays open with the user's text, and the running program goes on
    // with the command line it had.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(MainForm->FMailProgram.CommandLine(), GetParam().InFile.value_or(""));
}

TEST_P(TMailClientFieldTest, TheFieldSitsBelowTheOtherControlsOfThePage)
{
    TSettingForm* form = Open();
    form->pcSettings->setCurrentWidget(form->tsGeneral);
    // Gives a control's rectangle in the dialog's coordinates. Geometry is relative to the parent,
    // so controls with different parents could not be compared without this.
    const auto place = [form](const QWidget* control) {
        return QRect(control->mapTo(form, QPoint(0, 0)), control->size());
    };
    const QLabel* caption = form->findChild<QLabel*>(QStringLiteral("lblMailClient"));
    ASSERT_NE(caption, nullptr);
    // The buddy link lets the caption's shortcut key, if it has one, move the focus to the field.
    EXPECT_EQ(caption->buddy(), form->eMailClient);
    EXPECT_TRUE(caption->alignment() & Qt::AlignLeft) << "a caption above its field starts where the field does";
    EXPECT_EQ(place(caption).left(), place(form->eMailClient).left());
    const QLabel* timeoutCaption = form->findChild<QLabel*>(QStringLiteral("lblTimeout"));
    ASSERT_NE(timeoutCaption, nullptr);
    // Its caption is above it, so the column of the captions above keeps its width.
    EXPECT_LE(timeoutCaption->width(), timeoutCaption->sizeHint().width() + 1);
    // QRect::bottom() is the last row inside the rectangle, top plus height minus 1: a control at
    // 100 with height 20 ends at 119, so the caption may start at 119 or lower.
    EXPECT_GE(place(caption).top(), place(form->cbxChkStart).bottom());
    EXPECT_GE(place(form->eMailClient).top(), place(caption).bottom());
    EXPECT_EQ(place(form->eMailClient).left(), place(timeoutCaption).left());
    EXPECT_TRUE(place(form->tsGeneral).contains(place(form->eMailClient)));
}

// The alias gives the three tests above a suite of their own, so they run with these two files and
// not with the five cases of the OK test. They read only InFile; the other values just fill the
// struct.
INSTANTIATE_TEST_SUITE_P(Files, TMailClientFieldTest,
                         ::testing::Values(TMailClientCase{"NoKey", std::nullopt, std::nullopt, {}, ""},
                                           TMailClientCase{"Key", std::string("mutt"), std::nullopt, {}, ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
