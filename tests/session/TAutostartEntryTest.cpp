/*
 * Checks the desktop entry that starts the program at login, from the quoting of one argument to a
 * real launch. The fixture points XDG_CONFIG_HOME into a temporary folder, so entries are written
 * there and not among the user's own. An entry gets its command from SetCommand before Enable
 * writes the file, and Disable takes it away again. The full round trip uses desktop-file-validate
 * and gio, and goes without them where they are missing unless CI requires them.
 */
#include "TAutostartEntry.h"

#include "Exceptions.h"
#include "TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A missing file reads as an empty string, which the launch test relies on while it waits for its
// record to appear.
std::string Text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Points XDG_CONFIG_HOME at a fresh folder for one test.
class TAutostartEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME is saved too because one test changes it. A variable that was unset is kept as
        // nullopt, so TearDown unsets it again instead of leaving it empty.
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            if (const char* before = std::getenv(name))
                FBefore.emplace_back(name, before);
            else
                FBefore.emplace_back(name, std::nullopt);
        }
        ::setenv("XDG_CONFIG_HOME", FDir.file("config").c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : FBefore) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

    // Runs a tool; its exit code and output, nullopt when it is missing or hangs.
    static std::optional<int> Run(const QString& program, const QStringList& arguments, QString& output)
    {
        // Error output is merged into the normal output, so a failing tool's complaint appears in
        // the test message. When nullopt is returned for a failed start or a timeout, output keeps
        // its earlier value.
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForStarted(5000) || !process.waitForFinished(10000))
            return std::nullopt;
        output = QString::fromLocal8Bit(process.readAll());
        // A crashed tool gives nullopt, which compares unequal to 0 and so fails the caller's
        // check.
        return process.exitStatus() == QProcess::NormalExit ? std::optional<int>(process.exitCode()) : std::nullopt;
    }

    static bool Required() { return std::getenv("CI") && std::string(std::getenv("CI")) == "true"; }

    testsupport::TempDir FDir;
    std::vector<std::pair<const char*, std::optional<std::string>>> FBefore;
};

TEST_F(TAutostartEntryTest, ExecArgumentsAreQuotedAsDesktopEntriesWantThem)
{
    // Two layers are at work. Quoting puts a backslash before a dollar sign, quote, backtick or
    // backslash, and the entry's string escaping then doubles each backslash: a dollar sign ends
    // up behind two, and one backslash becomes four. A percent sign is doubled without needing
    // quotes, and a line break becomes a backslash and an n.
    struct TCase {
        const char* Argument;
        const char* Written;
    } const cases[] = {
        {"/usr/bin/corvanta", "/usr/bin/corvanta"},
        {"/opt/My Apps/corvanta", "\"/opt/My Apps/corvanta\""},
        {"/tmp/100%/x", "/tmp/100%%/x"},
        {"/a$b", "\"/a\\\\$b\""},
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a`b", "\"/a\\\\`b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/it's", "\"/it's\""},
        {"/a;b&c|d", "\"/a;b&c|d\""},
        {"/line\nbreak", "\"/line\\nbreak\""},
        {"", "\"\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Argument);
        EXPECT_EQ(TAutostartEntry::ExecArgument(c.Argument), c.Written);
    }
}

TEST_F(TAutostartEntryTest, LivesInTheAutostartFolderOfTheConfigurationFolder)
{
    EXPECT_EQ(TAutostartEntry().FileName(), FDir.file("config") + "/autostart/org.example.corvanta.desktop");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", FDir.file("home").c_str(), 1);
    // A relative XDG_CONFIG_HOME does not count, so the folder falls back to .config under HOME.
    EXPECT_EQ(TAutostartEntry().FileName(), FDir.file("home") + "/.config/autostart/org.example.corvanta.desktop");
}

TEST_F(TAutostartEntryTest, EnableWritesAValidEntryThatStartsTheBinaryWithItsConfigAndDisableRemovesIt)
{
    // A binary and a settings file whose paths hold what needs quoting; the "binary" records its arguments.
    const std::filesystem::path folder = FDir.path() / "My \"odd\" $folder";
    std::filesystem::create_directories(folder);
    const std::string binary = (folder / "corvanta's copy").string();
    const std::string record = FDir.file("arguments");
    // The temporary stream closes the script at the end of this statement; a file still open for
    // writing could not be executed. The script writes one argument per line, so a path split at a
    // space would show as extra lines.
    std::ofstream(binary) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record << "'\n";
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
    // Only passed on as an argument and never created; its space, percent sign, backticks and
    // backslash each need different treatment in the Exec line.
    const std::string config = FDir.file("100% `settings`\\kestrune.ini");

    TAutostartEntry entry;
    entry.SetCommand(binary, config);
    EXPECT_FALSE(entry.Exists());
    entry.Enable();
    ASSERT_TRUE(entry.Exists());
    EXPECT_NE(Text(entry.FileName()).find("\nIcon=org.example.corvanta\n"), std::string::npos);

    QString output;
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        if (Required())
            FAIL() << "desktop-file-validate is missing (required because CI is set)";
    } else {
        EXPECT_EQ(Run(QStringLiteral("desktop-file-validate"), {QString::fromStdString(entry.FileName())}, output), 0)
            << output.toStdString();
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_EQ(output, QString());
    }

    // GLib's desktop entry launcher reads the Exec line back into the arguments.
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
        if (Required())
            FAIL() << "gio is missing (required because CI is set)";
    } else {
        ASSERT_EQ(
            Run(QStringLiteral("gio"), {QStringLiteral("launch"), QString::fromStdString(entry.FileName())}, output), 0)
            << output.toStdString();
        QElapsedTimer clock;
        clock.start();
        // gio may return before the launched script has written anything, so the record is polled
        // every 20 ms for up to 10 seconds.
        while (Text(record).empty() && clock.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Text(record), "--config\n" + config + "\n");
    }

    entry.Disable();
    EXPECT_FALSE(entry.Exists());
    EXPECT_FALSE(std::filesystem::exists(entry.FileName()));
    // Removing what is not there is no error.
    EXPECT_NO_THROW(entry.Disable());
}

TEST_F(TAutostartEntryTest, WithoutConfigTheEntryStartsOnlyTheBinary)
{
    TAutostartEntry entry;
    entry.SetCommand("/usr/bin/corvanta", std::string());
    // The line break right after the path shows that no --config argument follows.
    EXPECT_NE(entry.Text().find("\nExec=/usr/bin/corvanta\n"), std::string::npos) << entry.Text();
}

TEST_F(TAutostartEntryTest, FailuresSayWhichFile)
{
    // The autostart folder's place is taken by a file: nothing can be written there.
    std::filesystem::create_directories(FDir.path() / "config");
    // A plain file named autostart blocks the folder of that name, which makes Enable fail
    // whatever rights the test runs with.
    std::ofstream(FDir.file("config/autostart")) << "x";
    TAutostartEntry entry;
    entry.SetCommand("/usr/bin/corvanta", std::string());
    try {
        entry.Enable();
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + entry.FileName());
    }
    EXPECT_FALSE(entry.Exists());
}

} // namespace
