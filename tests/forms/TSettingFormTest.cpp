/*
 * Drives the settings dialog through its own widgets and checks the result in up to three places:
 * the running program behind MainForm, the configuration file, and the messages or errors recorded
 * along the way. A test usually starts from ConfigLines, changes live state if it needs to, calls
 * Open(), works the controls, then compares Live(), FileLines() and Messages with what it expects.
 * Live state and the file are compared separately because the dialog takes account values from the
 * program but account names from the file. Tests that open a second dialog delete the first and
 * clear SettingForm in between.
 */
#include "SettingFormFixture.h"

#include "Password.h"
#include "ScriptedPop3Server.h"
#include "TTimer.h"
#include "TmsPOPClient.h"
#include "WidgetInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::string_literals;

// Lines of the configuration file as the test writes it, each ended by CR LF.
std::string Join(const std::vector<std::string>& lines)
{
    // The last line gets its CR LF as well, so the text ends on a complete line; an empty list
    // gives an empty string.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The gaps are deliberate inputs. Alias03 is present but empty while Alias04 is missing, account 2
// has no server keys in [settings], and Svr02User under [other] must be neither read nor changed.
// Since tests compare the whole file, the comments and blank lines also show that the rest of it
// survives a write.
const std::vector<std::string> ConfigLines = {
    "; Corvanta",
    "; kept as it is",
    "",
    "[settings]",
    "TimeOut=60",
    "ChkStart=0",
    "",
    "Alias01=ACCOUNT 01",
    "Alias02=Work",
    "Alias03=",
    "Alias05=Home",
    "",
    "Svr01=127.0.0.1",
    "Svr01Port=110",
    "Svr01User=postuser",
    "Svr01Pass=",
    "Svr01CE=1",
    "Svr01Sound=",
    "Svr01Active=0",
    "",
    "Svr03=file.example.net",
    "Svr03Active=0",
    "",
    "[other]",
    "Svr02User=not this one",
};

// What the running program holds of one account.
struct TLiveAccount {
    // Held by value, so a snapshot keeps its contents when the program changes afterwards.
    std::string UserName, Password, Host;
    // Sixteen signed bits: a port above 32767 is held as a negative number, for example 40000 as
    // 40000 - 65536 = -25536.
    std::int16_t Port;
    std::int32_t TimeOut;
    // In milliseconds, while the dialog shows minutes: 7 minutes are 420000 here.
    unsigned Interval;
    bool Enabled;
    // The two cells are the account's texts in the status table, so a comparison of accounts
    // covers what the user sees as well.
    std::string Sound, AccountsCell, StatusCell;

    // Compares member by member, so a field added to the struct joins every comparison by itself;
    // Live() and PrintTo have to be extended by hand.
    bool operator==(const TLiveAccount&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the same namespace as TLiveAccount.
void PrintTo(const TLiveAccount& a, std::ostream* out)
{
    *out << a.UserName << "/" << a.Password << "@" << a.Host << ":" << a.Port << " timeout " << a.TimeOut << " every "
         << a.Interval << (a.Enabled ? " on" : " off") << " sound " << a.Sound << " [" << a.AccountsCell << "|"
         << a.StatusCell << "]";
}

class SettingFormTest : public TSettingFormFixture {
protected:
    // Also called directly by the test for unwritable files, to put a good file back after each
    // case.
    void WriteStartConfig() override { WriteFile(Join(ConfigLines)); }

    // Takes a snapshot of all accounts. Accounts count from 1 but the vector from 0, so account n
    // is found at index n - 1.
    static std::vector<TLiveAccount> Live()
    {
        std::vector<TLiveAccount> accounts;
        for (int n = 1; n <= AccountCount; ++n) {
            const TmsPOPClient* client = MainForm->Pop(n);
            const TTimer* timer = MainForm->Timer(n);
            // The values are matched to the fields by position. Several neighbours are strings, so
            // two of them swapped would still compile and would compare the wrong things.
            accounts.push_back({client->UserName(), client->Password(), client->Host(), client->Port(),
                                client->TimeOut(), timer->Interval(), timer->Enabled(), MainForm->FSoundFiles[n],
                                Cell(n, TStatusTable::Accounts), Cell(n, TStatusTable::Status)});
        }
        return accounts;
    }

    // Valid fields for the selected account.
    static void FillValid(TSettingForm* form)
    {
        // The sound file and the active box are left as they are; a test that depends on them has
        // to set them itself.
        form->eUser->setText("bob");
        form->ePsw->setText("pw");
        form->eSvr->setText("mail.example.org");
        form->ePort->setText("995");
        form->eEvery->setValue(7);
    }
};

TEST_F(SettingFormTest, WindowPagesAndControls)
{
    TSettingForm* form = Open();
    EXPECT_EQ(form->windowTitle(), "Settings");
    EXPECT_EQ(form->size(), QSize(379, 280));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    ASSERT_EQ(form->pcSettings->count(), 2);
    EXPECT_EQ(form->pcSettings->tabText(0), "Account List");
    EXPECT_EQ(form->pcSettings->widget(0), form->tsAccount);
    EXPECT_EQ(form->pcSettings->tabText(1), "General");
    EXPECT_EQ(form->pcSettings->widget(1), form->tsGeneral);
    EXPECT_EQ(form->btnOK->text(), "&OK");
    EXPECT_EQ(form->rgAccount->title(), " Account List ");
    EXPECT_EQ(form->ePsw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->cbxActive->text(), "Acti&ve");
    EXPECT_EQ(form->btnApply->text(), "&Apply");
    EXPECT_EQ(form->cbxChkStart->text(), "Check active mailbox on startup");
    EXPECT_EQ(form->eSoundBrowse->toolTip(), "Select file");
    EXPECT_EQ(std::make_pair(form->eEvery->minimum(), form->eEvery->maximum()), std::make_pair(1, 60));
    EXPECT_EQ(std::make_pair(form->eTimeout->minimum(), form->eTimeout->maximum()), std::make_pair(60, 3600));
    ASSERT_EQ(form->ppmAccount->actions().size(), 1);
    EXPECT_EQ(form->ppmAccount->actions().constFirst(), form->Rename1);
    EXPECT_EQ(form->Rename1->text(), "&Rename...");
    EXPECT_EQ(form->rgAccount->contextMenuPolicy(), Qt::CustomContextMenu);

    // Every control lies inside the window.
    for (QWidget* control : form->findChildren<QWidget*>()) {
        // The popup menu is a window of its own and has no place inside the form. Controls on the
        // tab page that is not in front count as hidden and are skipped too.
        if (control->isWindow() || !control->isVisibleTo(form))
            continue;
        SCOPED_TRACE(control->objectName().toStdString());
        // A control's own position is relative to its parent, so it is mapped to the form before
        // the two rectangles are compared.
        const QRect place(control->mapTo(form, QPoint(0, 0)), control->size());
        EXPECT_TRUE(form->rect().contains(place));
    }
}

TEST_F(SettingFormTest, LabelsAreRightAlignedAndTheirAcceleratorsReachTheirFields)
{
    TSettingForm* form = Open();
    const struct {
        const char* Text;
        QWidget* Field;
    } labels[] = {
        {"&Username", form->eUser},   {"&Password", form->ePsw},      {"POP3 s&erver", form->eSvr},
        {"P&ort", form->ePort},       {"&Check every", form->eEvery}, {"&Notification sound", form->eSound},
        {"&Timeout", form->eTimeout},
    };
    const QList<QLabel*> all = form->findChildren<QLabel*>();
    for (const auto& expected : labels) {
        SCOPED_TRACE(expected.Text);
        // Labels are looked up by their text, ampersand included, so a changed accelerator letter
        // fails here as well.
        const auto found = std::find_if(all.begin(), all.end(), [&](QLabel* l) { return l->text() == expected.Text; });
        ASSERT_NE(found, all.end());
        // The buddy is the widget that receives the focus when the label's accelerator is pressed.
        EXPECT_EQ((*found)->buddy(), expected.Field);
        EXPECT_TRUE((*found)->alignment() & Qt::AlignRight);
        // The field's page is brought to the front, and pending events are handled, before
        // positions are read; a page that has not been shown may not have been laid out yet.
        form->pcSettings->setCurrentWidget(form->tsGeneral->isAncestorOf(expected.Field) ? form->tsGeneral
                                                                                         : form->tsAccount);
        QApplication::processEvents();
        EXPECT_LT((*found)->mapTo(form, QPoint(0, 0)).x(), expected.Field->mapTo(form, QPoint(0, 0)).x());
    }
    const auto unitLabel = [&](const char* text) {
        return std::count_if(all.begin(), all.end(), [&](QLabel* l) { return l->text() == text; });
    };
    // Exactly one label each, so a missing or doubled unit fails.
    EXPECT_EQ(unitLabel("minutes"), 1);
    EXPECT_EQ(unitLabel("seconds"), 1);
}

TEST_F(SettingFormTest, TabOrderOfTheAccountPage)
{
    TSettingForm* form = Open();
    // Starts at the last radio button because the other four come before it in the chain and the
    // next stop after the group should be the user name.
    const std::vector<QWidget*> expected = {
        form->rgAccountItems[4], form->eUser,   form->ePsw,   form->eSvr,         form->ePort, form->cbProtocol,
        form->cbSecurity,        form->eEvery,  form->eSound, form->eSoundBrowse, form->eCert, form->cbxActive,
        form->eFolder,           form->btnApply};
    // Compares neighbours, starting from index 1: the 14 entries give 13 pairs, and a wrong link
    // is reported with the name of the field it starts from.
    for (std::size_t i = 1; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i - 1]->objectName().toStdString());
        QWidget* next = expected[i - 1]->nextInFocusChain();
        // A spin edit's own line edit comes between it and the next field.
        while (next != nullptr && next->parentWidget() == expected[i - 1])
            next = next->nextInFocusChain();
        EXPECT_EQ(next, expected[i]);
    }
}

TEST_F(SettingFormTest, OpeningShowsNamesFromTheFileAndAccountOneFromTheRunningProgram)
{
    // Changed since start-up; the dialog must show what the running program uses.
    MainForm->Pop(1)->SetHost("live.example.org");
    MainForm->Pop(1)->SetPort(1110);
    MainForm->Pop(1)->SetUserName("alice");
    MainForm->Pop(1)->SetPassword("s3cret");
    // The timer counts milliseconds, so 12 * 60000 = 720000 should appear as 12 in the minutes
    // field.
    MainForm->Timer(1)->SetInterval(12 * 60000);
    MainForm->Timer(1)->SetEnabled(true);
    MainForm->FSoundFiles[1] = "/sounds/ding.wav";
    MainForm->Pop(1)->SetTimeOut(90);
    MainForm->FChkStart = 1;

    TSettingForm* form = Open();
    // An empty alias (Alias03=) is shown as empty, while a missing one (Alias04) falls back to the
    // default name "ACCOUNT 04".
    const char* names[] = {"ACCOUNT 01", "Work", "", "ACCOUNT 04", "Home"};
    for (int i = 0; i < AccountCount; ++i)
        EXPECT_EQ(form->rgAccountItems[static_cast<std::size_t>(i)]->text(), names[i]);
    EXPECT_EQ(form->pcSettings->currentWidget(), form->tsAccount);
    EXPECT_EQ(form->ItemIndex(), 0);
    EXPECT_EQ(form->focusWidget(), form->rgAccountItems[0]);
    EXPECT_EQ(form->eTimeout->value(), 90);
    EXPECT_TRUE(form->cbxChkStart->isChecked());
    EXPECT_EQ(form->eUser->text(), "alice");
    EXPECT_EQ(form->ePsw->text(), "s3cret");
    EXPECT_EQ(form->eSvr->text(), "live.example.org");
    EXPECT_EQ(form->ePort->text(), "1110");
    EXPECT_EQ(form->eEvery->value(), 12);
    EXPECT_EQ(form->eSound->text(), "/sounds/ding.wav");
    EXPECT_TRUE(form->cbxActive->isChecked());
}

TEST_F(SettingFormTest, SelectingAnAccountShowsItsLiveValuesAndDropsEdits)
{
    MainForm->Pop(3)->SetHost("live3.example.org");
    TSettingForm* form = Open();
    form->eUser->setText("typed but not applied");
    form->rgAccountItems[2]->click();
    EXPECT_EQ(form->ItemIndex(), 2);
    EXPECT_EQ(form->eSvr->text(), "live3.example.org"); // the file says file.example.net
    EXPECT_FALSE(form->cbxActive->isChecked());
    // Coming back loads account 1 again from its client, so the text typed before is gone although
    // nothing refused it.
    form->rgAccountItems[0]->click();
    EXPECT_EQ(form->eUser->text(), "postuser");
}

TEST_F(SettingFormTest, ClearFields)
{
    TSettingForm* form = Open();
    FillValid(form);
    // Sound and active box are set here because FillValid leaves them alone; otherwise the checks
    // below could pass on fields that were never filled.
    form->eSound->setText("x.wav");
    form->cbxActive->setChecked(true);
    form->ClearFields();
    EXPECT_EQ(form->eUser->text(), "");
    EXPECT_EQ(form->ePsw->text(), "");
    EXPECT_EQ(form->eSvr->text(), "");
    EXPECT_EQ(form->eSound->text(), "");
    // Numbers are not emptied but set to defaults: the standard POP3 port 110, and 1 minute, the
    // lower bound of the spin edit.
    EXPECT_EQ(form->ePort->text(), "110");
    EXPECT_EQ(form->eEvery->value(), 1);
    EXPECT_FALSE(form->cbxActive->isChecked());
}

// One way to make a valid form invalid, with the single message expected and the field that should
// receive the focus.
struct TApplyCheck {
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the form passed in.
    void (*Break)(TSettingForm* form);
    const char* Message;
    // A pointer to member, resolved against the open form with form->*. eEvery is a spin box
    // rather than a QLineEdit, so this type cannot name it and nullptr stands in.
    QLineEdit* TSettingForm::*Field; // or nullptr for eEvery
};

// The rows with two bad fields fix the order of the checks: only the first problem is reported.
// Ports are put in with setText, which bypasses the filtering of typed keys, so values like "abc"
// do reach the check made by Apply. A line break has to be refused because the file holds one key
// per line: "bob\r\nSvr02Active=1" would otherwise become a second key.
const TApplyCheck ApplyChecks[] = {
    {"user empty", [](TSettingForm* f) { f->eUser->setText(""); }, "Username cannot empty !!", &TSettingForm::eUser},
    {"user blanks and controls", [](TSettingForm* f) { f->eUser->setText(" \t\x01 "); }, "Username cannot empty !!",
     &TSettingForm::eUser},
    {"user before password",
     [](TSettingForm* f) {
         f->eUser->setText(" ");
         f->ePsw->setText("");
     },
     "Username cannot empty !!", &TSettingForm::eUser},
    {"password empty", [](TSettingForm* f) { f->ePsw->setText(""); }, "Password cannot empty !!", &TSettingForm::ePsw},
    {"server blank", [](TSettingForm* f) { f->eSvr->setText("  "); }, "Incoming server cannot empty !!",
     &TSettingForm::eSvr},
    {"server before port",
     [](TSettingForm* f) {
         f->eSvr->setText("");
         f->ePort->setText("0");
     },
     "Incoming server cannot empty !!", &TSettingForm::eSvr},
    {"port 0", [](TSettingForm* f) { f->ePort->setText("0"); }, "Invalid value on port !!", &TSettingForm::ePort},
    {"port 70000", [](TSettingForm* f) { f->ePort->setText("70000"); }, "Invalid value on port !!",
     &TSettingForm::ePort},
    {"port 65536", [](TSettingForm* f) { f->ePort->setText("65536"); }, "Invalid value on port !!",
     &TSettingForm::ePort},
    {"port -1", [](TSettingForm* f) { f->ePort->setText("-1"); }, "Invalid value on port !!", &TSettingForm::ePort},
    {"port abc", [](TSettingForm* f) { f->ePort->setText("abc"); }, "Invalid value on port !!", &TSettingForm::ePort},
    {"port empty", [](TSettingForm* f) { f->ePort->setText(""); }, "Invalid value on port !!", &TSettingForm::ePort},
    {"check every typed 0, field not left",
     [](TSettingForm* f) {
         // The 0 lies below the minimum of 1 but stays in the edit until the field is left, so
         // Apply has to judge the typed text and cannot count on the spin edit having corrected
         // it.
         f->eEvery->selectAll();
         widgetinput::Type(f->eEvery, "0");
     },
     "Invalid value on 'check every' !!", nullptr},
    {"line break pasted into the user name", [](TSettingForm* f) { f->eUser->setText("bob\r\nSvr02Active=1"); },
     "Line breaks are not allowed here !!", &TSettingForm::eUser},
    {"line break in the password", [](TSettingForm* f) { f->ePsw->setText("pw\nUSER x"); },
     "Line breaks are not allowed here !!", &TSettingForm::ePsw},
    {"line break in the server", [](TSettingForm* f) { f->eSvr->setText("mail\r.example.org"); },
     "Line breaks are not allowed here !!", &TSettingForm::eSvr},
    {"line break in the sound file", [](TSettingForm* f) { f->eSound->setText("/a\nb.wav"); },
     "Line breaks are not allowed here !!", &TSettingForm::eSound},
};

TEST_F(SettingFormTest, ApplyChecksRefuseWithTheirMessageAndChangeNothing)
{
    TSettingForm* form = Open();
    form->rgAccountItems[1]->click();
    // Taken once before the loop, so a change slipping through in one case also shows in the cases
    // after it.
    const std::vector<TLiveAccount> before = Live();
    const std::vector<std::string> fileBefore = FileLines();
    for (const TApplyCheck& check : ApplyChecks) {
        SCOPED_TRACE(check.Name);
        // Undoes the damage of the previous case, except in the sound field, which FillValid does
        // not touch. The row that breaks the sound file is therefore the last one in the table.
        FillValid(form);
        // The box is set opposite to the timer's real state, so an Apply that got as far as the
        // timer before refusing would show up in Live().
        form->cbxActive->setChecked(!MainForm->Timer(2)->Enabled());
        check.Break(form);
        // Moves the focus away from the fields, so that finding it on the expected field
        // afterwards proves that the refusal put it there.
        form->btnApply->setFocus();
        Messages.clear();

        form->btnApply->click();

        EXPECT_EQ(Messages, std::vector<std::string>{check.Message});
        QWidget* field = check.Field != nullptr ? static_cast<QWidget*>(form->*check.Field) : form->eEvery;
        EXPECT_EQ(form->focusWidget(), field);
        EXPECT_EQ(Live(), before);
        EXPECT_EQ(FileLines(), fileBefore);
    }
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(SettingFormTest, ValuesThatAreNoUtf8ComeBackAsTheirOwnBytes)
{
    // Written by another program in an 8-bit code page: "café" and "Büro" in Latin-1.
    const std::string password = "caf\xE9";
    const std::string alias = "B\xFCro";
    MainForm->Pop(1)->SetUserName("user\xE9");
    MainForm->Pop(1)->SetPassword(password);
    MainForm->Pop(1)->SetHost("127.0.0.1");
    std::vector<std::string> lines = ConfigLines;
    std::replace(lines.begin(), lines.end(), std::string("Alias02=Work"), "Alias02=" + alias);
    WriteFile(Join(lines));

    TSettingForm* form = Open();
    // Applied without touching a field: the values go from the client into the widgets and back,
    // and each byte must survive the round trip.
    form->btnApply->click();
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(MainForm->Pop(1)->Password(), password);
    EXPECT_EQ(MainForm->Pop(1)->UserName(), "user\xE9");
    // Closing is what writes the account names, so the alias can only be checked in the file after
    // this.
    form->close();

    const std::vector<std::string> written = FileLines();
    // The s suffix makes the middle element a std::string like its neighbours; a braced list in a
    // range-based for needs elements of one type.
    for (const std::string& line :
         {"Svr01Pass=" + EncodePassword(password), "Svr01User=user\xE9"s, "Alias02=" + alias}) {
        SCOPED_TRACE(line);
        EXPECT_NE(std::find(written.begin(), written.end(), line), written.end());
    }
}

TEST_F(SettingFormTest, RenameRefusesALineBreak)
{
    TSettingForm* form = Open();
    Answers.push_back(QStringLiteral("a\nb"));
    form->Rename1->trigger();
    EXPECT_EQ(Messages, std::vector<std::string>{"Account name cannot contain a line break"});
    EXPECT_EQ(form->rgAccountItems[0]->text(), "ACCOUNT 01");
}

TEST_F(SettingFormTest, PortFieldTakesWholeNumbersOnly)
{
    TSettingForm* form = Open();
    form->ePort->clear();
    // The letters, the period and the comma are dropped one key at a time, leaving 9, 9 and 5.
    widgetinput::Type(form->ePort, "9a9.5,x");
    EXPECT_EQ(form->ePort->text(), "995");
}

TEST_F(SettingFormTest, ApplyPutsTheFieldsIntoTheAccountAndWritesItsKeys)
{
    // Each expected file is built by a lambda called on the spot, starting from ConfigLines, so
    // only the differences are spelled out.
    struct {
        int Account;
        std::vector<std::string> Expected; // the file after "&Apply"
    } cases[] = {
        // Keys present: each changes in its place.
        {1,
         [] {
             std::vector<std::string> lines = ConfigLines;
             const auto set = [&](const std::string& key, const std::string& value) {
                 for (std::string& line : lines)
                     if (line.rfind(key + "=", 0) == 0)
                         line = key + "=" + value;
             };
             set("Svr01User", "bob");
             set("Svr01Pass", EncodePassword(" p w "));
             set("Svr01", "mail.example.org");
             set("Svr01Port", "995");
             set("Svr01CE", "7");
             set("Svr01Sound", "/sounds/a b.wav");
             set("Svr01Active", "1");
             // The security and keyring keys are missing from this file: added at the end of the section. These
             // tests reach no keyring, so the password stays in the file.
             const auto end = std::find(lines.begin(), lines.end(), "Svr03Active=0") + 1;
             lines.insert(end, {"Svr01TLS=0", "Svr01Cert=", "Svr01Keyring=0", "Svr01Proto=pop3", "Svr01Folder=INBOX"});
             return lines;
         }()},
        // Keys missing: added at the end of the section in the order they are written.
        {2,
         [] {
             std::vector<std::string> lines = ConfigLines;
             const auto end = std::find(lines.begin(), lines.end(), "Svr03Active=0") + 1;
             // Inserted right after the last key of [settings] and before the blank line that
             // precedes [other]. The Svr02User line under [other] stays as it was, which shows
             // that keys are looked up in their own section.
             lines.insert(end, {"Svr02User=bob", "Svr02Pass=" + EncodePassword(" p w "), "Svr02=mail.example.org",
                                "Svr02Port=995", "Svr02CE=7", "Svr02Sound=/sounds/a b.wav", "Svr02Active=1",
                                "Svr02TLS=0", "Svr02Cert=", "Svr02Keyring=0", "Svr02Proto=pop3", "Svr02Folder=INBOX"});
             return lines;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Account);
        // The file is reset for each case, but the running program is not: account 1 keeps its new
        // values while account 2 is tested.
        WriteFile(Join(ConfigLines));
        TSettingForm* form = Open();
        form->rgAccountItems[static_cast<std::size_t>(c.Account - 1)]->click();
        // Taken after opening, so it includes what the earlier case applied; only the account of
        // this case is then adjusted.
        std::vector<TLiveAccount> expected = Live();
        // Blanks and tabs around the values test the trimming. The client gets all texts trimmed,
        // while the file keeps the password as typed: " p w " is encoded there, but the client
        // holds "p w".
        form->eUser->setText("  bob\t");
        form->ePsw->setText(" p w ");
        form->eSvr->setText(" mail.example.org ");
        form->ePort->setText("995");
        form->eEvery->setValue(7);
        form->eSound->setText("  /sounds/a b.wav ");
        form->cbxActive->setChecked(true);

        form->btnApply->click();

        EXPECT_TRUE(Messages.empty());
        TLiveAccount& account = expected[static_cast<std::size_t>(c.Account - 1)];
        account.UserName = "bob";
        account.Password = "p w";
        account.Host = "mail.example.org";
        account.Port = 995;
        account.Interval = 7 * 60000;
        account.Enabled = true;
        account.Sound = "/sounds/a b.wav";
        account.StatusCell = "Active";
        EXPECT_EQ(Live(), expected);
        EXPECT_EQ(FileLines(), c.Expected);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->ePort->text(), "995");
        // The old dialog is deleted and the global cleared, so that the next case opens a fresh
        // one and no pointer to the deleted form stays behind.
        delete form;
        SettingForm = nullptr;
    }
}

TEST_F(SettingFormTest, BlankPasswordPassesTheClientGetsItCutTheFileItsEncoding)
{
    TSettingForm* form = Open();
    FillValid(form);
    // Only an empty password is refused; three blanks pass the check even though the client ends
    // up with nothing after trimming.
    form->ePsw->setText("   ");
    form->btnApply->click();
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(MainForm->Pop(1)->Password(), "");
    const std::vector<std::string> lines = FileLines();
    // The encoding writes each character as three decimal digits. A blank is 32, so three blanks
    // become 032 032 032.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Svr01Pass=032032032"), lines.end());
    EXPECT_EQ(DecodePassword("032032032"), "   ");
}

TEST_F(SettingFormTest, HighestPortIsStoredAsItsSixteenBitsAndShownBackUnsigned)
{
    const struct {
        const char* Typed;
        std::int16_t Stored;
        // The same bits are read as signed in the client and as unsigned in the file: 65535 is
        // stored as -1, and 40000 as 40000 - 65536 = -25536.
        const char* FileValue;
    } ports[] = {{"1", 1, "1"}, {"32767", 32767, "32767"}, {"40000", -25536, "40000"}, {"65535", -1, "65535"}};
    TSettingForm* form = Open();
    for (const auto& port : ports) {
        SCOPED_TRACE(port.Typed);
        FillValid(form);
        form->ePort->setText(port.Typed);
        form->btnApply->click();
        EXPECT_TRUE(Messages.empty());
        EXPECT_EQ(MainForm->Pop(1)->Port(), port.Stored);
        const std::vector<std::string> lines = FileLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("Svr01Port=") + port.FileValue), lines.end());
        // Selecting another account and returning reloads the field from the client; without this
        // the check would only see the text typed above.
        form->rgAccountItems[1]->click();
        form->rgAccountItems[0]->click();
        EXPECT_EQ(form->ePort->text(), port.Typed);
    }
}

TEST_F(SettingFormTest, NegativePortFromAnOldFileShowsAsTheUnsignedPortItUses)
{
    MainForm->Pop(1)->SetPort(-25536);
    TSettingForm* form = Open();
    // -25536 + 65536 = 40000, the port number that the same sixteen bits stand for.
    EXPECT_EQ(form->ePort->text(), "40000");
}

TEST_F(SettingFormTest, WhileChecksAreDisabledEveryAccountShowsInactive)
{
    // Each timer is switched on first; otherwise an unchecked box would say nothing about the
    // effect of disabling.
    for (int n = 1; n <= AccountCount; ++n)
        MainForm->Timer(n)->SetEnabled(true);
    MainForm->mnDisableClick(nullptr);
    TSettingForm* form = Open();
    for (int i = 0; i < AccountCount; ++i) {
        SCOPED_TRACE(i);
        form->rgAccountItems[static_cast<std::size_t>(i)]->click();
        EXPECT_FALSE(form->cbxActive->isChecked());
    }

    // Applying with the box unchecked stores the account as inactive, so the disabled state shown
    // by the dialog does end up in the file.
    form->rgAccountItems[0]->click();
    FillValid(form);
    form->btnApply->click();
    std::vector<std::string> lines = FileLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Svr01Active=0"), lines.end());
    EXPECT_EQ(Cell(1, TStatusTable::Status), "Idle");

    // Checking the box starts the account's timer although the program is disabled.
    form->cbxActive->setChecked(true);
    form->btnApply->click();
    EXPECT_TRUE(MainForm->Timer(1)->Enabled());
    // Starting one account does not bring back the others that were stopped by disabling.
    EXPECT_FALSE(MainForm->Timer(2)->Enabled());
    lines = FileLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Svr01Active=1"), lines.end());
    EXPECT_EQ(Cell(1, TStatusTable::Status), "Active");
}

TEST_F(SettingFormTest, SpinEditsComeBackToTheNearerBoundWhenLeft)
{
    TSettingForm* form = Open();
    const struct {
        QSpinBox* Edit;
        const char* Typed;
        int Expected;
    } cases[] = {
        {form->eEvery, "0", 1},    {form->eEvery, "75", 60},       {form->eEvery, "30", 30},
        {form->eTimeout, "5", 60}, {form->eTimeout, "5000", 3600}, {form->eTimeout, "120", 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Edit->objectName().toStdString() + " " + c.Typed);
        // Selecting everything makes the typed digits replace the old value instead of being added
        // to it.
        c.Edit->selectAll();
        widgetinput::Type(c.Edit, c.Typed);
        // While being typed, a value out of range is left standing; only leaving the field brings
        // it to the nearer bound, for example 75 to 60 in eEvery and 5000 to 3600 in eTimeout.
        EXPECT_EQ(c.Edit->text(), c.Typed);
        widgetinput::LeaveField(c.Edit);
        EXPECT_EQ(c.Edit->value(), c.Expected);
        EXPECT_EQ(c.Edit->text(), QString::number(c.Expected));
    }
}

TEST_F(SettingFormTest, BrowseOffersWavFilesAndFillsTheField)
{
    TSettingForm* form = Open();
    form->eSound->setText("/old.wav");
    // No ChosenFile has been set yet, so this first click acts as a cancelled file dialog and the
    // old text must stay.
    form->eSoundBrowse->click();
    ASSERT_EQ(OpenOptions.size(), 1U);
    EXPECT_EQ(OpenOptions[0].Title, "Open file");
    EXPECT_EQ(OpenOptions[0].Filter, "WAV files (*.wav);;All files (*.*)");
    EXPECT_EQ(OpenOptions[0].DefaultExt, "wav");
    EXPECT_EQ(form->eSound->text(), "/old.wav"); // cancelled

    ChosenFile = "/sounds/new mail.wav";
    form->eSoundBrowse->click();
    EXPECT_EQ(form->eSound->text(), "/sounds/new mail.wav");
}

TEST_F(SettingFormTest, RenameChecksTheNameAndChangesTheListAndTheAccountsCellAtOnce)
{
    // The limit is nine characters, counted before trimming: " 12345678 " has ten with its blanks
    // and is refused. An accepted name keeps its blanks, as " Office " shows, and a name of blanks
    // only is ignored without a message.
    const struct {
        std::optional<QString> Answer; // none: cancelled
        const char* Message;
        const char* Name; // the name afterwards
    } cases[] = {
        {QString("Nine char"), nullptr, "Nine char"},
        {QString("Ten chars!"), "Account name must be less than 10", "Work"},
        {QString("   "), nullptr, "Work"},
        {QString(" 12345678 "), "Account name must be less than 10", "Work"},
        {QString(" Office "), nullptr, " Office "},
        {std::nullopt, nullptr, "Work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer.value_or("(cancelled)").toStdString());
        TSettingForm* form = Open();
        form->rgAccountItems[1]->click();
        // SetCell counts rows from 0 while Cell counts accounts from 1, so row 1 here is account 2
        // below. It is reset because an earlier case may have left its new name in the table.
        MailBoxInfoForm->StatusTable()->SetCell(1, TStatusTable::Accounts, "Work");
        Answers = {c.Answer};
        Inputs.clear();
        Messages.clear();

        form->Rename1->trigger();

        EXPECT_EQ(Inputs, std::vector<std::string>{"Rename account name|New account name:|Work"});
        EXPECT_EQ(Messages, c.Message ? std::vector<std::string>{c.Message} : std::vector<std::string>{});
        EXPECT_EQ(form->rgAccountItems[1]->text(), c.Name);
        EXPECT_EQ(Cell(2, TStatusTable::Accounts), c.Name);
        EXPECT_EQ(form->ItemIndex(), 1);
        // Deleted without being closed, so the new name does not reach the file and the next case
        // starts from "Work" again.
        delete form;
        SettingForm = nullptr;
    }
}

TEST_F(SettingFormTest, EveryCloseWritesTheNames)
{
    const struct {
        const char* Way;
        void (*Close)(TSettingForm* form);
    } ways[] = {
        {"close box", [](TSettingForm* f) { f->close(); }},
        {"OK", [](TSettingForm* f) { f->btnOK->click(); }},
        {"Escape", [](TSettingForm* f) { f->reject(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Way);
        // The previous way of closing has already written "Mine" and the missing Alias04, which
        // would let this one pass without writing anything.
        WriteFile(Join(ConfigLines));
        TSettingForm* form = Open();
        form->rgAccountItems[2]->click();
        Answers = {QString("Mine")};
        form->Rename1->trigger();

        way.Close(form);

        EXPECT_FALSE(form->isVisible());
        std::vector<std::string> lines = FileLines();
        for (const char* alias : {"Alias01=ACCOUNT 01", "Alias02=Work", "Alias03=Mine", "Alias05=Home"})
            EXPECT_NE(std::find(lines.begin(), lines.end(), alias), lines.end()) << alias;
        // The one that was missing is added with the name shown.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Alias04=ACCOUNT 04"), lines.end());
        delete form;
        SettingForm = nullptr;
    }
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(SettingFormTest, TimeOutIsAppliedByOKOnly)
{
    TSettingForm* form = Open();
    form->pcSettings->setCurrentWidget(form->tsGeneral);
    form->eTimeout->setValue(300);
    // First pass: closing without OK must leave the timeout at 60 both in the clients and in the
    // file. The second pass makes the same edit and presses OK.
    form->close();
    for (int n = 1; n <= AccountCount; ++n)
        EXPECT_EQ(MainForm->Pop(n)->TimeOut(), 60);
    std::vector<std::string> lines = FileLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TimeOut=60"), lines.end());
    delete form;
    SettingForm = nullptr;

    form = Open();
    form->eTimeout->setValue(300);
    form->btnOK->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_FALSE(form->isVisible());
    // There is one timeout for the whole program, so OK hands it to each client, not just to the
    // selected account.
    for (int n = 1; n <= AccountCount; ++n)
        EXPECT_EQ(MainForm->Pop(n)->TimeOut(), 300);
    lines = FileLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TimeOut=300"), lines.end());
}

TEST_F(SettingFormTest, OKDropsAccountEditsThatWereNotApplied)
{
    const std::vector<TLiveAccount> before = Live();
    TSettingForm* form = Open();
    FillValid(form);
    form->btnOK->click();
    std::vector<TLiveAccount> expected = before;
    // OK does apply the timeout shown, which is 60 from the file, to every account; the other
    // values must be unchanged.
    for (TLiveAccount& account : expected)
        account.TimeOut = 60;
    EXPECT_EQ(Live(), expected);
    const std::vector<std::string> lines = FileLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Svr01User=postuser"), lines.end());
}

TEST_F(SettingFormTest, StartUpCheckBoxTakesEffectAtOnceWhicheverWayTheDialogCloses)
{
    const struct {
        std::int32_t Before;
        bool Ok;
        std::int32_t After; // FChkStart once the box was clicked
    } cases[] = {{0, false, 1}, {1, false, 0}, {0, true, 1}, {1, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Before) + (c.Ok ? " OK" : " close box"));
        // Set in the program only. The file keeps ChkStart=0 through all four cases.
        MainForm->FChkStart = c.Before;
        TSettingForm* form = Open();
        form->cbxChkStart->click();
        EXPECT_EQ(MainForm->FChkStart, c.After);
        if (c.Ok)
            form->btnOK->click();
        else
            form->close();
        EXPECT_EQ(MainForm->FChkStart, c.After);
        const std::vector<std::string> lines = FileLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "ChkStart=0"), lines.end()); // written only at exit
        delete form;
        SettingForm = nullptr;
    }
}

TEST_F(SettingFormTest, StartUpSettingOtherThanOneIsLeftAloneUnlessClicked)
{
    // Only 1 shows as checked. Opening and closing must not turn the 2 into a 0 just because the
    // box is unchecked.
    MainForm->FChkStart = 2;
    TSettingForm* form = Open();
    EXPECT_FALSE(form->cbxChkStart->isChecked());
    form->close();
    EXPECT_EQ(MainForm->FChkStart, 2);
}

TEST_F(SettingFormTest, AFileThatCannotBeWrittenIsReportedAndTheDialogStillCloses)
{
    const struct {
        const char* Name;
        // Returns void because the ASSERT macros need that. A failed one ends only the lambda, and
        // the test goes on.
        void (*Spoil)(const std::string& path);
        std::string (*Error)(const std::string& path);
    } cases[] = {
        {"a folder where the file should be",
         [](const std::string& path) {
             ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
             ASSERT_TRUE(QDir().mkdir(QString::fromStdString(path)));
         },
         [](const std::string& path) { return "Unable to read " + path + ": it is not a regular file"; }},
        {"a read-only file", [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); },
         [](const std::string& path) { return "Unable to write to " + path; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FErrors.clear();
        TSettingForm* form = Open();
        // Spoiled after opening, so that the dialog can still load and only the write on closing
        // fails.
        c.Spoil(IniPath());
        form->close();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(FErrors, std::vector<std::string>{c.Error(IniPath())});
        delete form;
        SettingForm = nullptr;
        // Each case needs just one of these two calls: rmdir removes the folder, remove the
        // read-only file. The other one fails without effect, and a new writable file can then be
        // written.
        QDir().rmdir(QString::fromStdString(IniPath()));
        QFile::remove(QString::fromStdString(IniPath()));
        WriteStartConfig();
    }
    // These errors were expected, so none is left on record when the test ends.
    FErrors.clear();
}

TEST_F(SettingFormTest, TheNextCheckAfterApplyUsesTheNewServerAndLogin)
{
    using testsupport::ScriptedPop3Server;
    using testsupport::ServerScript;
    using namespace std::chrono_literals;
    // The two servers report different message counts, 1 and 2, so the number in the status table
    // tells which of them was asked.
    ScriptedPop3Server before(ServerScript::mailbox({.stat = "+OK 1 100"}));
    ScriptedPop3Server after(ServerScript::mailbox({.stat = "+OK 2 200"}));
    MainForm->Pop(1)->SetHost(ScriptedPop3Server::host());
    // The port the server listens on may be above 32767; the cast keeps its sixteen bits, which is
    // how the client holds a port.
    MainForm->Pop(1)->SetPort(static_cast<std::int16_t>(before.port()));
    MainForm->Pop(1)->SetTimeOut(5);
    // Calls the timer's handler directly, so the test does not have to wait for an interval to
    // pass.
    MainForm->t01Timer(nullptr);
    ASSERT_EQ(Cell(1, TStatusTable::TotalMessages), "1");

    TSettingForm* form = Open();
    form->eUser->setText("bob");
    form->ePsw->setText("pw 2");
    form->eSvr->setText(QString::fromStdString(ScriptedPop3Server::host()));
    form->ePort->setText(QString::number(after.port()));
    form->btnApply->click();
    ASSERT_TRUE(Messages.empty());
    MainForm->t01Timer(nullptr);

    EXPECT_EQ(Cell(1, TStatusTable::TotalMessages), "2");
    // Still the single connection from the first check: after Apply nothing more went to the old
    // server.
    EXPECT_EQ(before.connectionCount(), 1U);
    // The transcript is complete only once the client has closed the connection; read earlier, it
    // could lack the final QUIT.
    ASSERT_TRUE(after.waitForClientClose(0, 5s));
    EXPECT_EQ(after.transcript(0), (std::vector<std::string>{"CAPA", "USER bob", "PASS pw 2", "STAT", "UIDL", "QUIT"}));
}

} // namespace
