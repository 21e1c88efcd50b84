// Start-up: the configuration file made from the template when it is missing, every account loaded key by key with
// its default, the hint, and ChkStart saved at exit.
#include "MainFormFixture.h"

#include "DefaultConfig.h"
#include "TRxTrayIcon.h"
#include "TTimer.h"
#include "TmsPOPClient.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What one account holds after start-up.
struct TLoaded {
    std::string Host;
    std::int16_t Port;
    std::string UserName, Password;
    std::int32_t TimeOut;
    unsigned Interval;
    bool Enabled;
    std::string Sound;

    // Compares field by field, so one EXPECT_EQ covers the whole account and a field added here is
    // compared too.
    bool operator==(const TLoaded&) const = default;
};

// GoogleTest finds this by argument lookup and uses it in failure messages; without it a mismatch
// would be printed as raw bytes.
void PrintTo(const TLoaded& a, std::ostream* out)
{
    *out << a.UserName << "/" << a.Password << "@" << a.Host << ":" << a.Port << " timeout " << a.TimeOut << " every "
         << a.Interval << (a.Enabled ? " on" : " off") << " sound '" << a.Sound << "'";
}

// Gathers the account from its three places: the client, the timer and the form's sound list.
// Accounts count from 1 here.
TLoaded Loaded(int n)
{
    const TmsPOPClient* client = MainForm->Pop(n);
    const TTimer* timer = MainForm->Timer(n);
    return {client->Host(),    client->Port(),    client->UserName(), client->Password(),
            client->TimeOut(), timer->Interval(), timer->Enabled(),   MainForm->FSoundFiles[n]};
}

// An account as the form's design leaves it: nothing loaded.
const TLoaded Designed{"", 110, "", "", 60, 1000, false, ""};

using StartUpTest = TMainFormFixture;

TEST_F(StartUpTest, WithNoActiveAccountTheTooltipSaysWhatToDoUntilOneIsActive)
{
    CreateForms();
    const QStringList setup{QStringLiteral("No mailbox is set up: right-click the icon and choose Settings...")};
    EXPECT_EQ(MainForm->tiMain->HintLines(), setup);
    EXPECT_TRUE(MainForm->tiMain->Hint().startsWith(QStringLiteral("Corvanta started at "))) << "the first line stays";
    // The table's rows count from 0, so row 0 is the account that the hint calls 01. Setting the
    // cell is enough to change the hint, with no check run.
    MailBoxInfoForm->StatusTable()->SetCell(0, TStatusTable::Status, "Active");
    EXPECT_EQ(MainForm->tiMain->HintLines(), QStringList{QStringLiteral("ACCOUNT 01: 0 new, 0 in all")});
}

TEST_F(StartUpTest, WithoutAFileTheTemplateIsWrittenAndEveryAccountIsIdle)
{
    CreateForms();
    std::string expected;
    for (const std::string& line : CorvantaDefaultConfig())
        expected += line + "\r\n";
    EXPECT_EQ(ReadFile(), expected);
    for (int n = 1; n <= AccountCount; ++n) {
        SCOPED_TRACE(n);
        // The template's own values: user "postuser" and not active. They differ from the defaults
        // for missing keys in the next test, so a mix-up of the two sources would show.
        EXPECT_EQ(Loaded(n), (TLoaded{"127.0.0.1", 110, "postuser", "", 60, 60000, false, ""}));
        EXPECT_EQ(Cell(n, TStatusTable::Status), "Idle");
        EXPECT_EQ(Cell(n, TStatusTable::LastLogin), "-");
    }
    EXPECT_EQ(MainForm->FChkStart, 0);
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(StartUpTest, MissingKeysTakeTheirDefaultsAndLeaveTheAccountsActive)
{
    WriteFile("[settings]\r\n");
    CreateForms();
    for (int n = 1; n <= AccountCount; ++n) {
        SCOPED_TRACE(n);
        // With the section there but no keys, the defaults in the code apply: user "mailuser", one
        // minute, and active. An empty file therefore starts the accounts, whereas the template
        // leaves them idle.
        EXPECT_EQ(Loaded(n), (TLoaded{"127.0.0.1", 110, "mailuser", "", 60, 60000, true, ""}));
        EXPECT_EQ(Cell(n, TStatusTable::Status), "Active");
    }
    EXPECT_EQ(MainForm->FChkStart, 0);
    // Loading does not write the defaults back into a file that exists.
    EXPECT_EQ(ReadFile(), "[settings]\r\n");
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(StartUpTest, EveryKeyGoesToItsPlace)
{
    // Section and key names match whatever their case, 0x3C is read as 60, and the spaces around
    // alice go. A password is read in groups of three digits and its characters come out in
    // reverse: 099, 098, 097 are c, b, a and give "abc". In "12345" the group 123 gives "{" and 45
    // is dropped. An interval that is "abc" or empty falls back to one minute.
    WriteFile("[Settings]\r\nTIMEOUT=0x3C\r\nChkStart=2\r\n"
              "Svr01=mail.example.org:995\r\nSvr01Port=1110\r\nSvr01User= alice \r\nSvr01Pass=099098097\r\n"
              "Svr01CE=15\r\nSvr01Active=1\r\nSvr01Sound=/sounds/new.wav\r\n"
              "Svr02CE=abc\r\nSvr02Active=0\r\nSvr02Pass=12345\r\n"
              "Svr03CE=\r\nSvr03Active=0\r\nSvr03Port=40000\r\n"
              "Svr04Active=0\r\nSvr05Active=0\r\n");
    CreateForms();
    // The host is assigned before the port, so the port key wins over the host's own port.
    EXPECT_EQ(Loaded(1), (TLoaded{"mail.example.org", 1110, "alice", "abc", 60, 15 * 60000, true, "/sounds/new.wav"}));
    // "12345": one whole group, two digits left over.
    EXPECT_EQ(Loaded(2), (TLoaded{"127.0.0.1", 110, "mailuser", "{", 60, 60000, false, ""}));
    // The port is held in 16 signed bits, so 40000 becomes 40000 - 65536 = -25536.
    EXPECT_EQ(Loaded(3), (TLoaded{"127.0.0.1", -25536, "mailuser", "", 60, 60000, false, ""}));
    EXPECT_EQ(MainForm->FChkStart, 2);
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(StartUpTest, APasswordGroupThatIsNoNumberStopsLoadingThere)
{
    // The password 0990a1 splits into 099, which is a number, and 0a1, which is not. The error
    // ends the whole load, not just this key.
    WriteFile("[settings]\r\nChkStart=1\r\n"
              "Svr01User=alice\r\nSvr01Active=0\r\n"
              "Svr02=pop.example.org\r\nSvr02User=bob\r\nSvr02Pass=0990a1\r\nSvr02CE=5\r\nSvr02Sound=x.wav\r\n"
              "Svr03User=carol\r\n");
    CreateForms();
    EXPECT_EQ(FErrors, std::vector<std::string>{"'0a1' is not a valid integer value"});
    EXPECT_EQ(Loaded(1), (TLoaded{"127.0.0.1", 110, "alice", "", 60, 60000, false, ""}));
    // Account 2 up to its password; nothing of it after that, nor of the later accounts, nor ChkStart.
    EXPECT_EQ(Loaded(2), (TLoaded{"pop.example.org", 110, "bob", "", 60, 1000, false, ""}));
    // Account 3 has a user in the file, yet keeps the design's values, since loading never got
    // that far.
    EXPECT_EQ(Loaded(3), Designed);
    EXPECT_EQ(Loaded(5), Designed);
    // ChkStart=1 stands first in the file and is still not loaded: keys are read in the program's
    // order, not the file's.
    EXPECT_EQ(MainForm->FChkStart, 0);
    EXPECT_EQ(Cell(2, TStatusTable::Status), "Idle");
}

TEST_F(StartUpTest, TheHintTellsWhenTheProgramStarted)
{
    CreateForms();
    // The clock of the test stands at 5 January 2000, 09:07:03; the tests run under an English (C) locale.
    EXPECT_EQ(MainForm->tiMain->Hint(), "Corvanta started at January 05, 2000 -- 09:07:03");
    EXPECT_TRUE(MainForm->tiMain->Active());
    EXPECT_EQ(MainForm->FExeDir, FDir.path().toStdString() + "/");
}

TEST_F(StartUpTest, ChkStartIsWrittenBackAsItIsAtExit)
{
    const struct {
        const char* Name;
        std::int32_t InProgram;      // what the program holds by the close (the Settings dialog may have changed it)
        const char* EditedMeanwhile; // the key as another program left the file meanwhile, nullptr: untouched
        const char* Expected;
    } cases[] = {
        {"changed in the program", 1, nullptr, "\r\nChkStart=1\r\n"},
        {"the file edited meanwhile gets the program's value", 2, "0", "\r\nChkStart=2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // With the five accounts inactive no timer starts a check; LastLogin still being "-" below
        // confirms it.
        const std::string accounts = "Svr01Active=0\r\nSvr02Active=0\r\nSvr03Active=0\r\nSvr04Active=0\r\n"
                                     "Svr05Active=0\r\n";
        WriteFile("[settings]\r\nChkStart=2\r\n" + accounts);
        CreateForms();
        ASSERT_EQ(MainForm->FChkStart, 2);
        EXPECT_EQ(Cell(1, TStatusTable::LastLogin), "-");
        MainForm->FChkStart = c.InProgram;
        // Rewritten after loading and before the close: the file then says 0 while the program
        // holds 2, and the close must write 2.
        if (c.EditedMeanwhile != nullptr)
            WriteFile("[settings]\r\nChkStart=" + std::string(c.EditedMeanwhile) + "\r\n" + accounts);

        // The close saves ChkStart and takes the icon out of the tray. The line breaks around the
        // expected text make the search match a whole line.
        MainForm->FormClose();

        EXPECT_FALSE(MainForm->tiMain->Active());
        EXPECT_NE(ReadFile()->find(c.Expected), std::string::npos) << *ReadFile();
        delete MailBoxInfoForm;
        delete MainForm;
    }
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(StartUpTest, AByteOrderMarkBeforeTheSettingsIsSkippedAndKept)
{
    // If the three mark bytes were taken as part of the first line, the section would not be found
    // and the accounts would get their defaults, which are active. The host and the stopped timers
    // below rule that out.
    WriteFile("\xEF\xBB\xBF[settings]\r\nChkStart=2\r\nSvr01=pop.example.org\r\nSvr01Active=0\r\nSvr02Active=0\r\n"
              "Svr03Active=0\r\nSvr04Active=0\r\nSvr05Active=0\r\n");
    CreateForms();
    EXPECT_EQ(MainForm->Pop(1)->Host(), "pop.example.org");
    for (int n = 1; n <= AccountCount; ++n)
        EXPECT_FALSE(MainForm->Timer(n)->Enabled()) << n;
    MainForm->FChkStart = 1;
    MainForm->FormClose();
    // Only the digit of ChkStart differs from what was written above; the mark, the order of the
    // keys and the line ends stay byte for byte.
    EXPECT_EQ(ReadFile(), "\xEF\xBB\xBF[settings]\r\nChkStart=1\r\nSvr01=pop.example.org\r\nSvr01Active=0\r\n"
                          "Svr02Active=0\r\nSvr03Active=0\r\nSvr04Active=0\r\nSvr05Active=0\r\n");
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(StartUpTest, ARefusedFileIsReportedAndNoAccountRuns)
{
    // The UTF-16 text is given with its length of 12, because it holds NUL bytes and a plain C
    // string would end after three. The FIFO must be refused before it is read: opening one for
    // reading normally blocks until somebody writes to it.
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Make;
        const char* Why;
    } cases[] = {
        {"UTF-16", [this](const std::string&) { WriteFile(std::string("\xFF\xFE[\0s\0]\0\r\0\n\0", 12)); },
         "the file is UTF-16 text; save it as UTF-8"},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ::unlink(IniPath().c_str());
        // The path has to be free by now, since mkfifo fails on a name that exists; that is why
        // the file of the round before is unlinked first.
        c.Make(IniPath());
        // Emptied so that front() below is the first error of this start and not one from an
        // earlier round.
        FErrors.clear();
        CreateForms();
        ASSERT_FALSE(FErrors.empty());
        EXPECT_EQ(FErrors.front(), "Unable to read " + IniPath() + ": " + c.Why);
        // A refused file must not pass for an empty one, whose accounts would be active by
        // default.
        for (int n = 1; n <= AccountCount; ++n)
            EXPECT_FALSE(MainForm->Timer(n)->Enabled()) << n;
        delete MailBoxInfoForm;
        delete MainForm;
    }
    // The UTF-16 file is left as it was.
    ::unlink(IniPath().c_str());
    WriteFile(std::string("\xFF\xFE[\0s\0]\0\r\0\n\0", 12));
    CreateForms();
    FErrors.clear();
    // Saving has to read the file as well, so it throws instead of writing its own text over
    // content it could not understand.
    EXPECT_THROW(MainForm->FormClose(), EIniFileException);
    EXPECT_EQ(ReadFile(), std::string("\xFF\xFE[\0s\0]\0\r\0\n\0", 12));
}

TEST_F(StartUpTest, WhatAnInterruptedWriteLeftBesideTheFileIsRemoved)
{
    WriteConfig({});
    // The two names share their beginning and differ in the ending: six characters here, five in
    // "notes". Only the first is taken for a leftover, so a user's own file beside the settings
    // survives.
    const std::string stale = FDir.filePath(QStringLiteral(".kestrune.ini.a1B2c3")).toStdString();
    const std::string other = FDir.filePath(QStringLiteral(".kestrune.ini.notes")).toStdString();
    for (const std::string& path : {stale, other}) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Svr01Pass=099098097\r\n");
    }
    CreateForms();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(stale)));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(other)));
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(StartUpTest, CheckIntervalsAreWholeMinutesWithinWhatATimerHolds)
{
    // 35 791 minutes is the longest whole-minute interval a timer's 32-bit milliseconds hold.
    const struct {
        // 35791 * 60000 = 2147460000 still fits below 2147483647, while 35792 * 60000 = 2147520000
        // does not. Larger values are held at 35791, and they must be limited before the
        // multiplication or the product would overflow. Zero and negative values become one
        // minute.
        const char* Minutes;
        unsigned Interval;
    } cases[] = {
        {"1", 60000U},
        {"15", 15U * 60000U},
        {"35791", 35791U * 60000U},
        {"35792", 35791U * 60000U},
        {"99999", 35791U * 60000U},
        {"2147483647", 35791U * 60000U},
        {"0", 60000U},
        {"-5", 60000U},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Minutes);
        // Account 2 is inactive, yet its interval is set all the same, so the timer can be
        // examined while it stands still.
        WriteFile(std::string("[settings]\r\nSvr02CE=") + c.Minutes + "\r\nSvr02Active=0\r\n");
        CreateForms();
        EXPECT_EQ(MainForm->Timer(2)->Interval(), c.Interval);
        delete MailBoxInfoForm;
        delete MainForm;
    }
    EXPECT_TRUE(FErrors.empty());
}

} // namespace
