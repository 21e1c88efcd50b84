// `cmake --install` into a temporary DESTDIR and the Debian package, checked with the tools that read them.
#include "TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Heads the names of the desktop entry, the metainfo file and the icons. It has to stand before
// InstalledFiles, which is built from it during static initialisation, in the order of definition.
const std::string Id = "org.example.corvanta";

// Every file the installation holds, below the prefix.
const std::vector<std::string> InstalledFiles{
    "bin/corvanta",
    "share/applications/" + Id + ".desktop",
    "share/metainfo/" + Id + ".metainfo.xml",
    "share/man/man1/corvanta.1.gz",
    "share/doc/corvanta/copyright",
    "share/doc/corvanta/changelog.gz",
    "share/icons/hicolor/32x32/apps/" + Id + ".png",
    "share/icons/hicolor/64x64/apps/" + Id + ".png",
    "share/icons/hicolor/128x128/apps/" + Id + ".png",
    "share/icons/hicolor/256x256/apps/" + Id + ".png",
    "share/corvanta/translations/corvanta_de.qm",
    "share/corvanta/translations/corvanta_fr.qm",
};

// A program that ran to its end gives a TResult even when it failed, so callers look at two
// things: whether there is a result at all, then ExitCode.
struct TResult {
    int ExitCode = -1;
    QString Output;
};

// Runs a program to its end (at most a minute); nullopt when it did not start, crashed or hung.
std::optional<TResult> RunTool(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Error output lands in Output too, so a failed expectation shows what the tool complained
    // about, and an exact comparison of Output also fails on a stray warning.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False when the program cannot be found or executed; the wait blocks without needing an event
    // loop.
    if (!process.waitForStarted(10000))
        return std::nullopt;
    if (!process.waitForFinished(60000)) {
        // A hung process is ended and then waited for, so that the QProcess is not destroyed while
        // its child still runs. This second wait is bounded as well.
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    // After a crash the exit code means nothing, so it is not passed on.
    if (process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return TResult{process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// A tool the test needs: present, or (in CI) a failure, or else the test is skipped.
#define REQUIRE_TOOL(tool)                                                                                             \
    do {                                                                                                               \
        if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty()) {                                          \
            const char* ci = std::getenv("CI");                                                                        \
            if (ci && std::string(ci) == "true")                                                                       \
                FAIL() << tool " is missing (required because CI is set)";                                             \
            GTEST_SKIP() << tool " is missing";                                                                        \
        }                                                                                                              \
    } while (false)

TEST(InstallTest, EveryFileIsInstalledValidAndTheBinaryAnswersWithoutADisplay)
{
    // The macro returns from the function it stands in, so it belongs directly in the test body,
    // and before the costly steps.
    REQUIRE_TOOL("desktop-file-validate");
    REQUIRE_TOOL("appstreamcli");
    testsupport::TempDir destdir("corvanta-install-");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DESTDIR is put in front of the prefix: with /usr, the binary lands in usr/bin below the
    // temporary directory and the system's own /usr stays untouched. Only the install run gets
    // this environment.
    environment.insert(QStringLiteral("DESTDIR"), QString::fromStdString(destdir.path().string()));
    const auto installed = RunTool(QStringLiteral(CMAKE_COMMAND),
                                   {QStringLiteral("--install"), QStringLiteral(CORVANTA_BUILD_DIR),
                                    QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                   environment);
    // A run without a result is reported as "hung", which also covers a program that did not start
    // or crashed.
    ASSERT_TRUE(installed && installed->ExitCode == 0) << (installed ? installed->Output.toStdString() : "hung");

    const std::filesystem::path prefix = destdir.path() / "usr";
    // Counts from the root of DESTDIR, not from the prefix, so a file installed outside /usr
    // counts too. Together with the lookups below this proves the two sets equal: one stray file
    // gives 13 against the 12 listed, although each lookup succeeds.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destdir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, InstalledFiles.size());
    for (const std::string& file : InstalledFiles) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file));
    }

    // The checks pick their files by position: 1 is the desktop entry, 2 the metainfo file, 3 the
    // man page. A name inserted before these in InstalledFiles shifts the indexes. The option
    // --no-net keeps the result independent of the network, and gzip -t tests the archive without
    // unpacking it to disk.
    struct TCheck {
        const char* Program;
        QStringList Arguments;
    } const checks[] = {
        {"desktop-file-validate", {QString::fromStdString((prefix / InstalledFiles[1]).string())}},
        {"appstreamcli",
         {QStringLiteral("validate"), QStringLiteral("--no-net"),
          QString::fromStdString((prefix / InstalledFiles[2]).string())}},
        {"gzip", {QStringLiteral("-t"), QString::fromStdString((prefix / InstalledFiles[3]).string())}},
    };
    for (const TCheck& check : checks) {
        SCOPED_TRACE(check.Program);
        const auto result = RunTool(QString::fromLatin1(check.Program), check.Arguments);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->ExitCode, 0) << result->Output.toStdString();
    }

    // --version and --help need no display; help names the settings file of a fresh home.
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    // An inherited QT_QPA_PLATFORM such as offscreen would hide that the binary needs a display,
    // and XDG_CONFIG_HOME would take the place of .config below HOME in the path expected from
    // --help.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
        headless.remove(QString::fromLatin1(name));
    headless.insert(QStringLiteral("HOME"), QString::fromStdString(destdir.file("home")));
    const QString binary = QString::fromStdString((prefix / "bin/corvanta").string());
    const auto version = RunTool(binary, {QStringLiteral("--version")}, headless);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->ExitCode, 0);
    // Compared whole, with its line end, so any additional line, even a warning on the error
    // channel, fails here.
    EXPECT_EQ(version->Output.toStdString(), "Corvanta 1.50\n");
    const auto help = RunTool(binary, {QStringLiteral("--help")}, headless);
    ASSERT_TRUE(help);
    EXPECT_EQ(help->ExitCode, 0);
    // Only the end of the help text is fixed. The leading line break makes sure the settings line
    // starts a line of its own.
    EXPECT_TRUE(help->Output.endsWith(
        QStringLiteral("\nSettings file: %1/.config/corvanta/kestrune.ini\n").arg(destdir.file("home").c_str())))
        << help->Output.toStdString();
    // The test itself does not create this directory, so finding it would mean that --version or
    // --help had written into the user's home.
    EXPECT_FALSE(std::filesystem::exists(destdir.path() / "home"));
}

TEST(InstallTest, TheDebianPackageHoldsTheFilesAndItsMetadata)
{
    REQUIRE_TOOL("dpkg-deb");
    REQUIRE_TOOL("dpkg-shlibdeps");
    // The package is written here through -B, which keeps it apart from packages of earlier runs.
    testsupport::TempDir out("corvanta-deb-");
    const QString outDir = QString::fromStdString(out.path().string());
    const auto built = RunTool(QStringLiteral(CPACK_COMMAND),
                               {QStringLiteral("--config"), QStringLiteral(CORVANTA_BUILD_DIR "/CPackConfig.cmake"),
                                QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), outDir});
    ASSERT_TRUE(built && built->ExitCode == 0) << (built ? built->Output.toStdString() : "hung");
    std::filesystem::path deb;
    // Looks at the top level only, without descending into subdirectories. The path stays empty
    // when no package is found, and the assertion below then ends the test before dpkg-deb is
    // called on it.
    for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
        if (entry.path().extension() == ".deb")
            deb = entry.path();
    }
    ASSERT_FALSE(deb.empty());
    const auto arch = RunTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    ASSERT_TRUE(arch);
    // On amd64, for example, the name has to be corvanta_1.50_amd64.deb; trimmed() takes off the
    // line break that dpkg prints.
    EXPECT_EQ(deb.filename().string(), "corvanta_1.50_" + arch->Output.trimmed().toStdString() + ".deb");

    const QString file = QString::fromStdString(deb.string());
    // Depends is checked for presence here and by library name further down, because its version
    // bounds follow from the system the package is built on.
    struct TField {
        const char* Name;
        const char* Expected; // nullptr: only present
    } const fields[] = {
        {"Package", "corvanta"},
        {"Version", "1.50"},
        {"Section", "mail"},
        {"Priority", "optional"},
        {"Maintainer", "Corvanta developers <corvanta@example.org>"},
        {"Homepage", "https://corvanta.example.org"},
        {"Description", nullptr},
        {"Depends", nullptr},
        {"Recommends", "libsecret-1-0, qt6-translations-l10n"},
    };
    for (const TField& field : fields) {
        SCOPED_TRACE(field.Name);
        // Asked for a single field, dpkg-deb prints its value without the field name, so the
        // output can be compared directly.
        const auto value = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), file, field.Name});
        ASSERT_TRUE(value);
        EXPECT_EQ(value->ExitCode, 0);
        if (field.Expected)
            EXPECT_EQ(value->Output.trimmed().toStdString(), field.Expected);
        else
            EXPECT_FALSE(value->Output.trimmed().isEmpty());
    }
    // dpkg-shlibdeps found the libraries the binary links; the display plugin Qt loads at start-up is named too.
    const auto depends = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), file, QStringLiteral("Depends")});
    // A substring is enough, which leaves room for version bounds and package suffixes: libssl3
    // also matches "libssl3t64 (>= 3.0.0)".
    for (const char* library :
         {"libc6", "libqt6widgets6", "libssl3", "libcanberra0", "libqt6keychain1", "qt6-qpa-plugins"}) {
        SCOPED_TRACE(library);
        EXPECT_TRUE(depends->Output.contains(QString::fromLatin1(library))) << depends->Output.toStdString();
    }

    const auto contents = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), file});
    ASSERT_TRUE(contents && contents->ExitCode == 0);
    QStringList listed;
    // Each line is a tar-style listing that begins with the file mode, where d marks a directory,
    // and ends with the path. The last field "./usr/bin/corvanta" loses its first six characters
    // and becomes "bin/corvanta". This relies on installed names having no spaces.
    for (const QString& line : contents->Output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('d')))
            listed << line.section(QLatin1Char(' '), -1).mid(QStringLiteral("./usr/").size());
    }
    // The archive has an order of its own, so both lists are sorted before they are compared.
    // Comparing them whole catches missing, additional and repeated files alike.
    listed.sort();
    QStringList expected;
    for (const std::string& name : InstalledFiles)
        expected << QString::fromStdString(name);
    expected.sort();
    EXPECT_EQ(listed, expected);
}

} // namespace
