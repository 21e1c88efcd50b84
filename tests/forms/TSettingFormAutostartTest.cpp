/*
 * Checks the dialog's autostart box against a real entry file in a temporary folder. The box acts
 * at once: a click writes or removes the file with no Apply, and opening the dialog reads the
 * state from the disk. The folder comes from XDG_CONFIG_HOME and the command from the program's
 * shared entry. Both belong to the whole process, so SetUp sets them before the forms exist and
 * TearDown restores them after the forms are done with.
 */
#include "SettingFormFixture.h"

#include "TAutostartEntry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// The General page's "start at login" box over an autostart folder of the test's own.
class SettingFormAutostartTest : public TSettingFormFixture {
protected:
    // ChkStart is on from the beginning, so a click on the autostart box that changed it as well
    // would be noticed.
    void WriteStartConfig() override { WriteConfig({{"ChkStart", "1"}}); }

    void SetUp() override
    {
        // Copied into a string before setenv, which may make the pointer from getenv invalid. The
        // optional tells a variable that was not set from one that was empty.
        if (const char* before = std::getenv("XDG_CONFIG_HOME"))
            FConfigHomeBefore = before;
        ::setenv("XDG_CONFIG_HOME", (FDir.path() + "/config").toLocal8Bit().constData(), 1);
        // The settings path has a space in it on purpose, to make the entry quote it.
        TAutostartEntry::Program().SetCommand("/opt/corvanta/bin/corvanta", "/home/u/corvanta settings.ini");
        TSettingFormFixture::SetUp();
    }

    void TearDown() override
    {
        // The base TearDown runs while the variable still points into the test's folder, so
        // nothing it does can touch the user's real autostart entry.
        TSettingFormFixture::TearDown();
        TAutostartEntry::Program().SetCommand(std::string(), std::string());
        if (FConfigHomeBefore)
            ::setenv("XDG_CONFIG_HOME", FConfigHomeBefore->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    static std::string Entry() { return TAutostartEntry::Program().FileName(); }

    static std::string Text(const std::string& path)
    {
        // Binary keeps the line ends as they are. A file that is missing gives an empty string,
        // not an error.
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    std::optional<std::string> FConfigHomeBefore;
};

TEST_F(SettingFormAutostartTest, TheBoxSitsBelowTheStartUpCheckWithAnAcceleratorOfItsOwn)
{
    TSettingForm* form = Open();
    EXPECT_EQ(form->cbxAutostart->text(), "Start Corvanta when I &log in");
    EXPECT_TRUE(form->tsGeneral->isAncestorOf(form->cbxAutostart));
    form->pcSettings->setCurrentWidget(form->tsGeneral);
    // Lets the page that was just chosen lay itself out; positions taken before that could be out
    // of date.
    QApplication::processEvents();
    // Both positions are mapped to the dialog, so they compare correctly even if the boxes have
    // different parents.
    EXPECT_GT(form->cbxAutostart->mapTo(form, QPoint(0, 0)).y(), form->cbxChkStart->mapTo(form, QPoint(0, 0)).y());
    EXPECT_EQ(form->cbxChkStart->nextInFocusChain(), form->cbxAutostart);
    EXPECT_TRUE(
        form->rect().contains(QRect(form->cbxAutostart->mapTo(form, QPoint(0, 0)), form->cbxAutostart->size())));

    // No other control of the dialog answers to Alt+L.
    int withL = 0;
    for (const QAbstractButton* button : form->findChildren<QAbstractButton*>())
        withL += button->text().contains(QStringLiteral("&l"), Qt::CaseInsensitive);
    for (const QLabel* label : form->findChildren<QLabel*>())
        withL += label->text().contains(QStringLiteral("&l"), Qt::CaseInsensitive);
    EXPECT_EQ(withL, 1);
}

TEST_F(SettingFormAutostartTest, OpeningShowsWhetherTheEntryExists)
{
    // The last false follows a true, which shows that the box is read afresh at each opening and
    // does not keep an earlier tick.
    for (const bool exists : {false, true, false}) {
        SCOPED_TRACE(exists);
        if (exists)
            TAutostartEntry::Program().Enable();
        else
            TAutostartEntry::Program().Disable();
        TSettingForm* form = Open();
        EXPECT_EQ(form->cbxAutostart->isChecked(), exists);
        // Opening the dialog by itself neither creates nor removes the entry.
        EXPECT_EQ(std::filesystem::exists(Entry()), exists);
        delete SettingForm;
        SettingForm = nullptr;
    }
}

TEST_F(SettingFormAutostartTest, TickingWritesTheEntryAndUntickingRemovesIt)
{
    TSettingForm* form = Open();
    ASSERT_FALSE(form->cbxAutostart->isChecked());
    form->cbxAutostart->click();
    EXPECT_TRUE(form->cbxAutostart->isChecked());
    // The line breaks at both ends match the whole line. The settings path is in quotes because of
    // its space; the program's path has none and stays bare.
    EXPECT_NE(Text(Entry()).find("\nExec=/opt/corvanta/bin/corvanta --config \"/home/u/corvanta settings.ini\"\n"),
              std::string::npos)
        << Text(Entry());
    form->cbxAutostart->click();
    EXPECT_FALSE(form->cbxAutostart->isChecked());
    EXPECT_FALSE(std::filesystem::exists(Entry()));
    // The start-up check is another setting.
    EXPECT_EQ(MainForm->FChkStart, 1);
    EXPECT_TRUE(form->cbxChkStart->isChecked());
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(SettingFormAutostartTest, AnEntryThatCannotBeWrittenIsReportedAndTheBoxStaysClear)
{
    std::filesystem::create_directories(FDir.path().toStdString() + "/config");
    // A plain file takes the name that the autostart folder needs, so the entry cannot be created
    // whatever rights the user has. The temporary stream closes at the end of the statement,
    // before the dialog opens.
    std::ofstream(FDir.path().toStdString() + "/config/autostart") << "in the way";
    TSettingForm* form = Open();
    form->cbxAutostart->click();
    EXPECT_EQ(FErrors, std::vector<std::string>{"Unable to write to " + Entry()});
    // The click ticked the box first; the failed write has to clear it again so that it shows what
    // is on the disk.
    EXPECT_FALSE(form->cbxAutostart->isChecked());
}

} // namespace
