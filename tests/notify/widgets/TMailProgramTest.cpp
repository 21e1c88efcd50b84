// The mail program: MailClient as a shell would split it, or the desktop's default mailto: handler through GIO.
//
// GIO reads the XDG folders once per process, so this program points them at a throw-away desktop before main()
// runs, and each case writes the associations it needs into it. CTest runs every case in a process of its own.
#include "TMailProgram.h"

#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

// Paths in failures as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// XDG folders and a folder of programs, the only one on PATH. Each program is a script that writes its arguments,
// one a line, to <name>.args beside it and the folder it runs in to <name>.cwd; the terminal emulator "xterm"
// does the same and then runs what follows its -e.
class TDesktopFolders {
public:
    // Sets up the folders and the environment together. With PATH reduced to "bin", a program
    // counts as installed only if a case has made it with Program, whatever the machine has.
    TDesktopFolders()
    {
        for (const char* folder : {"config", "etc-xdg", "data/applications", "usr/applications", "bin", "work"})
            QDir().mkpath(Path(folder));
        qputenv("XDG_CONFIG_HOME", Path("config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", Path("etc-xdg").toUtf8());
        qputenv("XDG_DATA_HOME", Path("data").toUtf8());
        qputenv("XDG_DATA_DIRS", Path("usr").toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "XFCE");
        qputenv("PATH", Path("bin").toUtf8());
        // The tail drops everything up to and including -e and then becomes the rest: "xterm -e
        // mutt" records "-e" and "mutt" and then runs mutt with no arguments.
        Program("xterm", "while [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done\nshift\nexec \"$@\"\n");
    }

    QString Path(const QString& relative) const
    {
        return QString::fromStdString(FRoot.path().string()) + QLatin1Char('/') + relative;
    }

    // Makes missing parent folders and replaces a file that is already there. A failed ASSERT
    // leaves this function only; the case that called it goes on with the failure recorded.
    void Write(const QString& relative, const QString& text) const
    {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // Makes an executable script in "bin"; `then` is shell text that runs after the recording is
    // done.
    void Program(const QString& name, const QString& then = {}) const
    {
        // Each record is written under a .tmp name and then renamed, so that Written, which waits
        // for the file to exist, cannot read half of it. The folder is recorded before the
        // arguments. mv has its full path because PATH holds nothing but the test's own programs.
        Write("bin/" + name, "#!/bin/sh\npwd > \"$0.cwd.tmp\"\n/bin/mv \"$0.cwd.tmp\" \"$0.cwd\"\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                             "/bin/mv \"$0.args.tmp\" \"$0.args\"\n" +
                                 then);
        QFile::setPermissions(Path("bin/" + name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // An application entry in data/applications (or usr/applications when `system`).
    void Entry(const QString& id, const QString& exec, const QString& extra = {}, bool system = false) const
    {
        // `extra` is put in as it stands, so each line in it must bring its own line end.
        Write(QStringLiteral("%1/applications/%2").arg(system ? "usr" : "data", id),
              "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + exec + "\n" + extra);
    }

    // What the program wrote (its arguments, its folder) once it has written it (at most 10 s).
    std::optional<QStringList> Written(const QString& name, const char* what = "args") const
    {
        // The started program runs on its own, so its record may come later than Open returns. No
        // record in time gives nullopt, which differs from an empty list: that one means the
        // program ran without arguments.
        QFile file(Path("bin/" + name + "." + what));
        QElapsedTimer clock;
        clock.start();
        while (!file.exists() && clock.elapsed() < 10000)
            QThread::msleep(20);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // Each line ends in a line feed, so the split leaves one empty piece at the end: "a\nb\n"
        // gives "a", "b" and "". An empty file gives one empty piece, and so an empty list.
        lines.removeLast();
        return lines;
    }

private:
    testsupport::TempDir FRoot{"corvanta-mail-"};
};

// Made before main(), and so before GIO's first look at the environment.
const TDesktopFolders Desktop;

// Ends right after the equals sign: a case appends the list of ids and the line end.
const QString Defaults = QStringLiteral("[Default Applications]\nx-scheme-handler/mailto=");

TEST(TMailProgramTest, MailClientIsSplitAsAShellWouldButNeverRunThroughOne)
{
    // A desktop default is installed as well, so that an unusable setting which wrongly fell back
    // to it would show up as available.
    Desktop.Program("mymail");
    Desktop.Program("desktopmail");
    Desktop.Entry("desktopmail.desktop", "desktopmail %u");
    Desktop.Write("config/mimeapps.list", Defaults + "desktopmail.desktop\n");
    const QString mymail = Desktop.Path("bin/mymail");
    // Command is the program's full path followed by its arguments, and empty where the setting
    // gives none. An empty Command goes with Available true only for blank settings, where the
    // desktop's handler steps in. An unclosed quote, a program that is not installed and a
    // relative path with a slash are all unavailable, even though bin/mymail exists under the
    // test's root.
    const struct {
        std::string Setting;
        QStringList Command;
        bool Available;
    } cases[] = {
        {"mymail", {mymail}, true},
        {"mymail -compose \"two words\" 'single quoted' it\\'s",
         {mymail, "-compose", "two words", "single quoted", "it's"},
         true},
        {"mymail 'a \"b\"' \"c 'd'\" e\\ f", {mymail, "a \"b\"", "c 'd'", "e f"}, true},
        {"mymail --x # a comment", {mymail, "--x"}, true},
        {"mymail 'unclosed", {}, false},
        {"mymail a;b $HOME `id` | x", {mymail, "a;b", "$HOME", "`id`", "|", "x"}, true},
        {mymail.toStdString() + " --new", {mymail, "--new"}, true},
        // Empty: the desktop's default.
        {"  ", {}, true},
        {"", {}, true},
        {"not-installed --x", {}, false},
        {"bin/mymail", {}, false},
    };
    TMailProgram program;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setting);
        // One object takes all settings in turn, so nothing of the former setting may remain.
        // CommandLine must give back the text exactly as set, even when it cannot be split.
        program.SetCommandLine(c.Setting);
        EXPECT_EQ(program.CommandLine(), c.Setting);
        EXPECT_EQ(program.Command(), c.Command);
        EXPECT_EQ(program.Available(), c.Available);
    }
}

TEST(TMailProgramTest, OpenStartsMailClientWithItsArgumentsAsTheyStandInTheHomeFolder)
{
    Desktop.Program("mymail");
    TMailProgram program;
    // A shell would expand $HOME and run echo as a second command. Here "$HOME;echo" must arrive
    // as one argument with nothing replaced, while the quotes around "a b" and 'x' are taken off.
    program.SetCommandLine("mymail \"a b\" $HOME;echo 'x'");
    ASSERT_TRUE(program.Open());
    EXPECT_EQ(Desktop.Written("mymail"), (QStringList{"a b", "$HOME;echo", "x"}));
    EXPECT_EQ(Desktop.Written("mymail", "cwd"), QStringList{QDir::homePath()});
}

TEST(TMailProgramTest, OpenStartsTheDefaultProgramWithNoAddress)
{
    Desktop.Program("desktopmail");
    // With no address to pass on, "%u" and "%F" standing alone vanish, "--url=%u" shrinks to
    // "--url=" and "100%%" becomes "100%". Three arguments are left.
    Desktop.Entry("desktopmail.desktop", "desktopmail --compose %u --url=%u 100%% %F");
    Desktop.Write("config/mimeapps.list", Defaults + "desktopmail.desktop\n");
    // The entry says Name=Mail, so the name reported is not taken from that key.
    EXPECT_EQ(TMailProgram::DefaultProgramName(), "desktopmail");
    ASSERT_TRUE(TMailProgram().Open());
    EXPECT_EQ(Desktop.Written("desktopmail"), (QStringList{"--compose", "--url=", "100%"}));
}

TEST(TMailProgramTest, ATerminalHandlerIsStartedInATerminal)
{
    Desktop.Program("mutt");
    Desktop.Entry("mutt.desktop", "mutt %u", "Terminal=true\n");
    Desktop.Write("config/mimeapps.list", Defaults + "mutt.desktop\n");
    ASSERT_TRUE(TMailProgram().Open());
    // Two records tell the story: xterm's shows how the terminal was called, mutt's that the
    // command behind -e really ran.
    const std::optional<QStringList> terminal = Desktop.Written("xterm");
    ASSERT_TRUE(terminal);
    // Stops here when -e is missing, since the next line looks up its position. Other arguments
    // may stand before it.
    ASSERT_TRUE(terminal->contains("-e")) << terminal->join(' ').toStdString();
    EXPECT_EQ(terminal->mid(terminal->indexOf("-e") + 1).first(), "mutt");
    // An empty list, not nullopt: mutt ran and was given nothing, so "%u" left no empty argument
    // behind.
    EXPECT_EQ(Desktop.Written("mutt"), QStringList{});
}

TEST(TMailProgramTest, TheHandlerStartsInTheFolderItsEntryNames)
{
    Desktop.Program("desktopmail");
    // The entry's Path key takes the place of the home folder in which MailClient is started.
    Desktop.Entry("desktopmail.desktop", "desktopmail", "Path=" + Desktop.Path("work") + "\n");
    Desktop.Write("config/mimeapps.list", Defaults + "desktopmail.desktop\n");
    ASSERT_TRUE(TMailProgram().Open());
    EXPECT_EQ(Desktop.Written("desktopmail", "cwd"), QStringList{Desktop.Path("work")});
}

TEST(TMailProgramTest, ALinkEntryIsNoProgram)
{
    Desktop.Program("mail");
    // Written by hand because Entry always makes Type=Application. A program called "mail" is
    // installed too, so a missing program cannot be what makes the entry unusable.
    Desktop.Write("data/applications/mail.desktop",
                  "[Desktop Entry]\nType=Link\nName=Mail\nURL=https://mail.example.org/\n");
    Desktop.Write("config/mimeapps.list", Defaults + "mail.desktop\n");
    EXPECT_FALSE(TMailProgram().Available());
    EXPECT_FALSE(TMailProgram().Open());
}

// Writes no associations at all, so the empty setting has no default to fall back on. This holds
// because the case has a process, and with it a desktop folder, of its own.
TEST(TMailProgramTest, WithNoProgramOpenSaysSo)
{
    TMailProgram program;
    for (const std::string setting : {"", "not-installed"}) {
        SCOPED_TRACE(setting);
        program.SetCommandLine(setting);
        EXPECT_FALSE(program.Available());
        EXPECT_FALSE(program.Open());
    }
    // These two are static and look at the desktop alone, whatever the setting says. Without a
    // handler both give an empty string.
    EXPECT_EQ(TMailProgram::DefaultEntry(), QString());
    EXPECT_EQ(TMailProgram::DefaultProgramName(), QString());
}

// Associations files by place, and the entry that must come out.
struct TDefaultCase {
    const char* Name;
    std::map<QString, QString> Files; // relative path -> content
    const char* Entry;                // relative path of the expected entry; empty: none
};

class TMailProgramDefaultTest : public ::testing::TestWithParam<TDefaultCase> {};

TEST_P(TMailProgramDefaultTest, FindsTheDefaultMailtoHandlerAsTheDesktopDoes)
{
    // The same entries are installed for every case; what differs is the association files. Those
    // are written last, from the parameter.
    for (const char* name : {"a", "b", "c"}) {
        Desktop.Program(name);
        Desktop.Entry(QStringLiteral("%1.desktop").arg(name), name);
    }
    Desktop.Entry("sys.desktop", "a", {}, true);
    // Two entries that exist but cannot be used, for opposite reasons: here the program in Exec is
    // installed and the one in TryExec is not, while the next entry has no TryExec and its Exec
    // program is missing.
    Desktop.Entry("tryexec.desktop", "a", "TryExec=not-installed\n");
    Desktop.Entry("noexec.desktop", "not-installed %u");
    // Its id is "kde-kmail.desktop": the subfolder's slash becomes a dash in the id, so a lookup
    // has to turn dashes back into folders.
    Desktop.Write("usr/applications/kde/kmail.desktop", "[Desktop Entry]\nType=Application\nName=KMail\nExec=b %u\n");
    for (const auto& [file, text] : GetParam().Files)
        Desktop.Write(file, text);

    // An empty Entry means that no handler may be found, and then a program without a setting must
    // be unavailable too.
    const QString expected = *GetParam().Entry ? Desktop.Path(QString::fromLatin1(GetParam().Entry)) : QString();
    EXPECT_EQ(TMailProgram::DefaultEntry(), expected);
    EXPECT_EQ(TMailProgram().Available(), !expected.isEmpty());
}

// The cases walk down the search order: the list of the current desktop (xfce-, from
// XDG_CURRENT_DESKTOP), the user's list, the system's, the one among the applications, then added
// associations, and last the mimeinfo.cache. A default in a later file still beats an association
// in an earlier one. Within a list the first usable entry wins: of gone, tryexec, noexec, c and a,
// the first has no entry and the next two lack a program, so c is the result.
INSTANTIATE_TEST_SUITE_P(
    Places, TMailProgramDefaultTest,
    ::testing::Values(
        TDefaultCase{"NothingSetUp", {}, ""},
        TDefaultCase{
            "UsersDefault", {{"config/mimeapps.list", Defaults + "b.desktop\n"}}, "data/applications/b.desktop"},
        TDefaultCase{"OtherTypesDoNotCount",
                     {{"config/mimeapps.list", "[Default Applications]\ntext/html=a.desktop\nx-scheme-handler/"
                                               "mailtox=a.desktop\n"}},
                     ""},
        TDefaultCase{"TheDesktopsOwnListFirst",
                     {{"config/mimeapps.list", Defaults + "a.desktop\n"},
                      {"config/xfce-mimeapps.list", Defaults + "c.desktop\n"}},
                     "data/applications/c.desktop"},
        TDefaultCase{
            "TheUsersBeforeTheSystems",
            {{"etc-xdg/mimeapps.list", Defaults + "a.desktop\n"}, {"config/mimeapps.list", Defaults + "b.desktop\n"}},
            "data/applications/b.desktop"},
        TDefaultCase{
            "SystemDefault", {{"etc-xdg/mimeapps.list", Defaults + "sys.desktop\n"}}, "usr/applications/sys.desktop"},
        TDefaultCase{"TheOlderPlaceAmongTheApplications",
                     {{"usr/applications/mimeapps.list", Defaults + "c.desktop;\n"}},
                     "data/applications/c.desktop"},
        TDefaultCase{
            "TheFirstInstalledOfTheList",
            {{"config/mimeapps.list", Defaults + "gone.desktop;tryexec.desktop;noexec.desktop;c.desktop;a.desktop\n"}},
            "data/applications/c.desktop"},
        TDefaultCase{"NoneInstalledGoesOnToTheNextFile",
                     {{"config/mimeapps.list", Defaults + "gone.desktop\n"},
                      {"etc-xdg/mimeapps.list", Defaults + "a.desktop\n"}},
                     "data/applications/a.desktop"},
        TDefaultCase{"AnIdWithDashesInASubfolder",
                     {{"config/mimeapps.list", Defaults + "kde-kmail.desktop\n"}},
                     "usr/applications/kde/kmail.desktop"},
        TDefaultCase{"NoPathsAsIds", {{"config/mimeapps.list", Defaults + "../applications/a.desktop\n"}}, ""},
        TDefaultCase{"AVeryLongIdIsNoEntry",
                     {{"config/mimeapps.list", Defaults + QString(64 * 1024, QLatin1Char('-')) + ".desktop\n"}},
                     ""},
        TDefaultCase{"WithoutADefaultAnAddedAssociation",
                     {{"config/mimeapps.list", "[Added Associations]\nx-scheme-handler/mailto=b.desktop;\n"}},
                     "data/applications/b.desktop"},
        TDefaultCase{"ADefaultBeatsAnAssociation",
                     {{"config/mimeapps.list", "[Added Associations]\nx-scheme-handler/mailto=b.desktop;\n"},
                      {"etc-xdg/mimeapps.list", Defaults + "a.desktop\n"}},
                     "data/applications/a.desktop"},
        TDefaultCase{
            "ThenTheProgramsThatSayTheyHandleIt",
            {{"data/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/mailto=c.desktop;a.desktop;\n"}},
            "data/applications/c.desktop"},
        // A folder's cache speaks for the entries of that folder only.
        TDefaultCase{"NotForAnotherFoldersEntries",
                     {{"usr/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/mailto=c.desktop;\n"}},
                     ""},
        TDefaultCase{
            "ARemovedAssociationIsPassedOver",
            {{"config/mimeapps.list", "[Removed Associations]\nx-scheme-handler/mailto=c.desktop;\n"},
             {"data/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/mailto=c.desktop;a.desktop;\n"}},
            "data/applications/a.desktop"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
