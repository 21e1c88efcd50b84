/*
 * Checks how the command line is turned into options, and how a failed parse is sorted into
 * mistakes and options meant for the window system. Parse comes first in both tables; its result
 * decides whether the option values or the kind of failure is looked at. The help and version
 * texts need no parse.
 */
#include "TCommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(TCommandLineTest, ReadsTheOptions)
{
    struct TCase {
        QStringList Arguments;
        // False for an unknown option or one that lacks its value, such as a lone "--config"; the
        // remaining fields are then not compared.
        bool Parsed;
        bool Help, Version;
        const char* Config;
        const char* StatusFile;
        const char* Log = "";
        bool Verbose = false;
    } const cases[] = {
        {{}, true, false, false, "", ""},
        {{"--help"}, true, true, false, "", ""},
        {{"-h"}, true, true, false, "", ""},
        {{"--version"}, true, false, true, "", ""},
        {{"-v"}, true, false, true, "", ""},
        {{"--config", "/x/my.ini"}, true, false, false, "/x/my.ini", ""},
        {{"--config=rel.ini", "--status-file", "/s.txt"}, true, false, false, "rel.ini", "/s.txt"},
        {{"--config"}, false, false, false, "", ""},
        {{"--log", "/tmp/c.log", "--verbose"}, true, false, false, "", "", "/tmp/c.log", true},
        {{"--verbose", "-v"}, true, false, true, "", "", "", true},
        {{"--log"}, false, false, false, "", ""},
        {{"--bogus"}, false, false, false, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        TCommandLine options;
        // The program name goes first, as in argv, and is not taken as an option. Note that -v
        // means the version and not --verbose, so "--verbose -v" sets both.
        EXPECT_EQ(options.Parse(QStringList{"corvanta"} + c.Arguments), c.Parsed) << options.Error().toStdString();
        if (!c.Parsed)
            continue;
        EXPECT_EQ(options.Help(), c.Help);
        EXPECT_EQ(options.Version(), c.Version);
        EXPECT_EQ(options.ConfigFile(), c.Config);
        EXPECT_EQ(options.StatusFile().toStdString(), c.StatusFile);
        EXPECT_EQ(options.LogFile().toStdString(), c.Log);
        EXPECT_EQ(options.Verbose(), c.Verbose);
    }
}

TEST(TCommandLineTest, OnlyTheWindowSystemsOptionsAreLeftToTheApplicationObject)
{
    struct TCase {
        QStringList Arguments;
        bool WindowSystem;
    } const cases[] = {
        {{"-platform", "offscreen"}, true},
        {{"-display", ":3", "--version"}, true},
        {{"-style=fusion"}, true},
        {{"-platform", "xcb", "--bogus"}, false},
        {{"--bogus"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        TCommandLine options;
        // Each row has to fail to parse, even "-display :3 --version" with its known option.
        ASSERT_FALSE(options.Parse(QStringList{"corvanta"} + c.Arguments));
        // One option that belongs to neither side is enough for false: "-platform xcb --bogus" is
        // a plain mistake, though -platform alone would be left to the application object.
        EXPECT_EQ(options.MayBeWindowSystemOptions(), c.WindowSystem);
    }
}

TEST(TCommandLineTest, HelpNamesTheSettingsFileAndVersionTheAboutWindowsVersion)
{
    TCommandLine options;
    const QString help = options.HelpText("/home/u/.config/corvanta/kestrune.ini");
    EXPECT_TRUE(help.contains("--config <path>")) << help.toStdString();
    // The path is the caller's and is printed as given, on the last line of the help.
    EXPECT_TRUE(help.endsWith("\nSettings file: /home/u/.config/corvanta/kestrune.ini\n")) << help.toStdString();
    EXPECT_EQ(TCommandLine::VersionText(), "Corvanta 1.50\n");
}

} // namespace
