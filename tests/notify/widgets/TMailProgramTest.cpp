#include "TMailProgram.h"

#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A throw-away desktop: XDG folders and a folder of programs, each program a script that writes its arguments,
// one a line, to <name>.args beside it.
class TDesktopFolders {
public:
    TDesktopFolders()
    {
        for (const char* folder : {"config", "etc-xdg", "data/applications", "usr/applications", "bin"})
            QDir().mkpath(Path(folder));
        Dirs.ConfigHome = Path("config");
        Dirs.ConfigDirs = {Path("etc-xdg")};
        Dirs.DataHome = Path("data");
        Dirs.DataDirs = {Path("usr")};
        Dirs.Path = {Path("bin")};
    }

    QString Path(const QString& relative) const
    {
        return QString::fromStdString(FRoot.path().string()) + QLatin1Char('/') + relative;
    }

    void Write(const QString& relative, const QString& text) const
    {
        QDir().mkpath(QFileInfo(Path(relative)).path());
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    void Program(const QString& name) const
    {
        const QString script = Path("bin/" + name);
        Write("bin/" + name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\nmv "
                             "\"$0.args.tmp\" \"$0.args\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // An application entry in data/applications (or usr/applications when `system`).
    void Entry(const QString& id, const QString& exec, const QString& extra = {}, bool system = false) const
    {
        Write(QStringLiteral("%1/applications/%2").arg(system ? "usr" : "data", id),
              "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + exec + "\n" + extra);
    }

    // The arguments the program was started with, once it has written them (at most 10 s).
    std::optional<QStringList> ArgumentsOf(const QString& name) const
    {
        QFile file(Path("bin/" + name + ".args"));
        QElapsedTimer clock;
        clock.start();
        while (!file.exists() && clock.elapsed() < 10000)
            QThread::msleep(20);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

    TMailProgram::TDirs Dirs;

private:
    testsupport::TempDir FRoot{"corvanta-mail-"};
};

TEST(TMailProgramTest, ExecValuesSplitByTheDesktopEntryQuoting)
{
    const struct {
        const char* Exec;
        std::optional<QStringList> Arguments;
    } cases[] = {
        {"thunderbird %u", QStringList{"thunderbird", "%u"}},
        {"  evolution   --component=mail  ", QStringList{"evolution", "--component=mail"}},
        {R"("/opt/my mail/bin/mail" -c)", QStringList{"/opt/my mail/bin/mail", "-c"}},
        {R"(mail "say \"hi\"" "a\\b" "\$HOME" "\`x\`")", QStringList{"mail", R"(say "hi")", R"(a\b)", "$HOME", "`x`"}},
        {R"(mail "" x)", QStringList{"mail", "", "x"}},
        {R"(mail "open)", std::nullopt},
        {"", QStringList{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Exec);
        EXPECT_EQ(TMailProgram::SplitExec(QString::fromUtf8(c.Exec)), c.Arguments);
    }
}

TEST(TMailProgramTest, TheEntrysCommandLosesItsFieldCodes)
{
    TDesktopFolders desktop;
    desktop.Program("mail");
    const QString mail = desktop.Path("bin/mail");
    const struct {
        QString Exec;
        QString Extra;
        QStringList Command;
    } cases[] = {
        {"mail %u", "", {mail}},
        {"mail -compose %U --name %c %i %k", "", {mail, "-compose", "--name"}},
        {"mail --url=%u 100%% x%fy", "", {mail, "--url=", "100%", "xy"}},
        {mail + " --new", "", {mail, "--new"}},
        // Escapes of the string value come before the quoting.
        {R"(mail "a\\\\b" c\sd)", "", {mail, R"(a\b)", "c", "d"}},
        {"mail", "TryExec=mail\n", {mail}},
        {"mail", "TryExec=not-installed\n", {}},
        {"mail", "Hidden=true\n", {}},
        {"not-installed %u", "", {}},
        {"%u", "", {}},
        {R"(mail "unclosed)", "", {}},
    };
    TMailProgram program(desktop.Dirs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Exec.toStdString() + " / " + c.Extra.toStdString());
        desktop.Entry("mail.desktop", c.Exec, c.Extra);
        desktop.Write("data/applications/mimeapps.list",
                      "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n");
        EXPECT_EQ(program.Command(), c.Command);
    }
}

TEST(TMailProgramTest, ALinkEntryIsNoProgram)
{
    TDesktopFolders desktop;
    desktop.Program("mail");
    desktop.Write("data/applications/mail.desktop", "[Desktop Entry]\nType=Link\nURL=https://mail.example.org/\n");
    desktop.Write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n");
    EXPECT_FALSE(TMailProgram(desktop.Dirs).Available());
}

// Associations files by place, and the entry that must come out.
struct TDefaultCase {
    const char* Name;
    std::map<QString, QString> Files; // relative path -> content
    const char* Entry;                // relative path of the expected entry; empty: none
};

class TMailProgramDefaultTest : public ::testing::TestWithParam<TDefaultCase> {};

TEST_P(TMailProgramDefaultTest, FindsTheDefaultMailtoHandlerAsTheDesktopWould)
{
    TDesktopFolders desktop;
    desktop.Dirs.Desktops = {"xfce"};
    for (const char* name : {"a", "b", "c"}) {
        desktop.Program(name);
        desktop.Entry(QStringLiteral("%1.desktop").arg(name), name);
    }
    desktop.Entry("sys.desktop", "a", {}, true);
    desktop.Entry("hidden.desktop", "a", "Hidden=true\n");
    desktop.Write("usr/applications/kde/kmail.desktop", "[Desktop Entry]\nType=Application\nExec=b %u\n");
    for (const auto& [file, text] : GetParam().Files)
        desktop.Write(file, text);

    const TMailProgram program(desktop.Dirs);
    const QString expected = *GetParam().Entry ? desktop.Path(QString::fromLatin1(GetParam().Entry)) : QString();
    EXPECT_EQ(program.DefaultEntry(), expected);
    EXPECT_EQ(program.Available(), !expected.isEmpty());
}

const QString Defaults = QStringLiteral("[Default Applications]\nx-scheme-handler/mailto=");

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
        TDefaultCase{"TheFirstInstalledOfTheList",
                     {{"config/mimeapps.list", Defaults + "gone.desktop;hidden.desktop;c.desktop;a.desktop\n"}},
                     "data/applications/c.desktop"},
        TDefaultCase{"NoneInstalledGoesOnToTheNextFile",
                     {{"config/mimeapps.list", Defaults + "gone.desktop\n"},
                      {"etc-xdg/mimeapps.list", Defaults + "a.desktop\n"}},
                     "data/applications/a.desktop"},
        TDefaultCase{"AnIdWithDashesInASubfolder",
                     {{"config/mimeapps.list", Defaults + "kde-kmail.desktop\n"}},
                     "usr/applications/kde/kmail.desktop"},
        TDefaultCase{"NoPathsAsIds", {{"config/mimeapps.list", Defaults + "../applications/a.desktop\n"}}, ""},
        TDefaultCase{"WithoutADefaultAnAddedAssociation",
                     {{"config/mimeapps.list", "[Added Associations]\nx-scheme-handler/mailto=b.desktop;\n"}},
                     "data/applications/b.desktop"},
        TDefaultCase{"ADefaultBeatsAnAssociation",
                     {{"config/mimeapps.list", "[Added Associations]\nx-scheme-handler/mailto=b.desktop;\n"},
                      {"etc-xdg/mimeapps.list", Defaults + "a.desktop\n"}},
                     "data/applications/a.desktop"},
        TDefaultCase{
            "ThenTheProgramsThatSayTheyHandleIt",
            {{"usr/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/mailto=c.desktop;a.desktop;\n"}},
            "data/applications/c.desktop"},
        TDefaultCase{
            "ARemovedAssociationIsPassedOver",
            {{"config/mimeapps.list", "[Removed Associations]\nx-scheme-handler/mailto=c.desktop;\n"},
             {"usr/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/mailto=c.desktop;a.desktop;\n"}},
            "data/applications/a.desktop"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TMailProgramTest, MailClientIsSplitAsAShellWouldButNeverRunThroughOne)
{
    TDesktopFolders desktop;
    desktop.Program("mymail");
    desktop.Program("desktopmail");
    desktop.Entry("desktopmail.desktop", "desktopmail %u");
    desktop.Write("config/mimeapps.list", Defaults + "desktopmail.desktop\n");
    const QString mymail = desktop.Path("bin/mymail");
    const QString desktopmail = desktop.Path("bin/desktopmail");
    const struct {
        std::string Setting;
        QStringList Command;
    } cases[] = {
        {"mymail", {mymail}},
        {"mymail -compose \"two words\" 'single quoted' it\\'s",
         {mymail, "-compose", "two words", "single quoted", "it's"}},
        {"mymail 'a \"b\"' \"c 'd'\" e\\ f", {mymail, "a \"b\"", "c 'd'", "e f"}},
        {"mymail --x # a comment", {mymail, "--x"}},
        {"mymail 'unclosed", {}},
        {"mymail a;b $HOME `id` | x", {mymail, "a;b", "$HOME", "`id`", "|", "x"}},
        {mymail.toStdString() + " --new", {mymail, "--new"}},
        {"  ", {desktopmail}},
        {"", {desktopmail}},
        {"not-installed --x", {}},
        {"bin/mymail", {}},
    };
    TMailProgram program(desktop.Dirs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Setting);
        program.SetCommandLine(c.Setting);
        EXPECT_EQ(program.CommandLine(), c.Setting);
        EXPECT_EQ(program.Command(), c.Command);
        EXPECT_EQ(program.Available(), !c.Command.isEmpty());
    }
}

TEST(TMailProgramTest, OpenStartsTheProgramWithItsArgumentsAsTheyStand)
{
    TDesktopFolders desktop;
    desktop.Program("mymail");
    TMailProgram program(desktop.Dirs);
    program.SetCommandLine("mymail \"a b\" $HOME;echo 'x'");
    ASSERT_TRUE(program.Open());
    EXPECT_EQ(desktop.ArgumentsOf("mymail"), (QStringList{"a b", "$HOME;echo", "x"}));
}

TEST(TMailProgramTest, OpenStartsTheDefaultProgramWithNoAddress)
{
    TDesktopFolders desktop;
    desktop.Program("desktopmail");
    desktop.Entry("desktopmail.desktop", "desktopmail --compose %u");
    desktop.Write("config/mimeapps.list", Defaults + "desktopmail.desktop\n");
    ASSERT_TRUE(TMailProgram(desktop.Dirs).Open());
    EXPECT_EQ(desktop.ArgumentsOf("desktopmail"), QStringList{"--compose"});
}

TEST(TMailProgramTest, WithNoProgramOpenSaysSo)
{
    TDesktopFolders desktop;
    TMailProgram program(desktop.Dirs);
    for (const std::string setting : {"", "not-installed"}) {
        SCOPED_TRACE(setting);
        program.SetCommandLine(setting);
        EXPECT_FALSE(program.Available());
        EXPECT_FALSE(program.Open());
    }
}

} // namespace
