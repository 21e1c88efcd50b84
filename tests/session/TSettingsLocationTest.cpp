/*
 * Checks where the settings file is looked for, how its folder is made and how its name is brought
 * to one form. Choose receives the option and the folders as arguments, so its order of preference
 * is tested without touching the environment. The other tests work on real files and links in
 * temporary folders. The current file is state shared by the whole process, so the test that
 * changes it puts it back.
 */
#include "TSettingsLocation.h"

#include "TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using TSource = TSettingsLocation::TSource;

// Keeps the permission bits together with the set-id and sticky bits. A failed stat gives 0, which
// matches none of the expected modes.
mode_t Mode(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(TSettingsLocationTest, ChoosesTheOptionThenAFileBesideTheBinaryThenTheConfigurationFolder)
{
    testsupport::TempDir dir;
    // The folder of the binary is passed with its closing slash, as the expected name is this text
    // with the file name appended.
    const std::string withFile = dir.file("portable") + "/";
    const std::string withFolder = dir.file("folder") + "/";
    const std::string empty = dir.file("empty") + "/";
    std::filesystem::create_directories(withFile);
    // Makes a folder that bears the settings file's name, so that mere existence is not enough to
    // be chosen.
    std::filesystem::create_directories(withFolder + "kestrune.ini");
    std::filesystem::create_directories(empty);
    std::ofstream(withFile + "kestrune.ini") << "[settings]\r\n";
    // A relative option is joined to this folder and tidied: "sub/../my.ini" becomes my.ini
    // directly in it, although no folder sub was made for the test.
    const std::string cwd = QDir::currentPath().toStdString();

    struct TCase {
        const char* Name;
        std::string Option, ExeFolder, ConfigHome, Home;
        TSettingsLocation::TChoice Expected;
    } const cases[] = {
        {"option wins over a file beside the binary",
         "/x/my.ini",
         withFile,
         "/cfg",
         "/home/u",
         {"/x/my.ini", TSource::Option}},
        {"a relative option is taken from the working folder",
         "sub/../my.ini",
         withFile,
         "",
         "/home/u",
         {cwd + "/my.ini", TSource::Option}},
        {"an existing file beside the binary",
         "",
         withFile,
         "/cfg",
         "/home/u",
         {withFile + "kestrune.ini", TSource::BesideBinary}},
        {"a folder of that name beside the binary is no file",
         "",
         withFolder,
         "/cfg",
         "/home/u",
         {"/cfg/corvanta/kestrune.ini", TSource::UserConfig}},
        {"XDG_CONFIG_HOME", "", empty, "/cfg/", "/home/u", {"/cfg/corvanta/kestrune.ini", TSource::UserConfig}},
        {"XDG_CONFIG_HOME unset",
         "",
         empty,
         "",
         "/home/u",
         {"/home/u/.config/corvanta/kestrune.ini", TSource::UserConfig}},
        {"a relative XDG_CONFIG_HOME is ignored",
         "",
         empty,
         "cfg",
         "/home/u",
         {"/home/u/.config/corvanta/kestrune.ini", TSource::UserConfig}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The configuration folder may end in a slash or not: "/cfg/" and "/cfg" both lead to
        // "/cfg/corvanta/kestrune.ini".
        const TSettingsLocation::TChoice choice =
            TSettingsLocation::Choose(c.Option, c.ExeFolder, c.ConfigHome, c.Home);
        EXPECT_EQ(choice.File, c.Expected.File);
        EXPECT_EQ(choice.Source, c.Expected.Source);
    }
}

TEST(TSettingsLocationTest, MakeFolderCreatesEveryMissingFolderForItsOwnerOnly)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.path() / "kept");
    // Set explicitly so that the process's umask has no say in the mode compared below.
    std::filesystem::permissions(dir.path() / "kept", std::filesystem::perms(0755));
    // Takes the name of the file, not of the folder, and makes only what lies above it: a and b
    // get 0700, kept stays at 0755, and the file itself is not created.
    ASSERT_TRUE(TSettingsLocation::MakeFolder(dir.file("kept/a/b/kestrune.ini")));
    EXPECT_EQ(Mode(dir.path() / "kept"), 0755U);
    EXPECT_EQ(Mode(dir.path() / "kept/a"), 0700U);
    EXPECT_EQ(Mode(dir.path() / "kept/a/b"), 0700U);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "kept/a/b/kestrune.ini"));
    // Again: nothing to do.
    EXPECT_TRUE(TSettingsLocation::MakeFolder(dir.file("kept/a/b/kestrune.ini")));
}

TEST(TSettingsLocationTest, MakeFolderFailsWhereAFileStandsInTheWay)
{
    testsupport::TempDir dir;
    std::ofstream(dir.file("plain")) << "x";
    // The folder sub cannot be made below a plain file, and this is reported by the return value.
    EXPECT_FALSE(TSettingsLocation::MakeFolder(dir.file("plain/sub/kestrune.ini")));
}

TEST(TSettingsLocationTest, OneFileHasOneCanonicalNameWhetherItExistsOrNot)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    // The temporary folder may itself lie behind a symbolic link, so the expected name starts from
    // its resolved path.
    const std::string expected = std::filesystem::canonical(dir.path()).string() + "/real/kestrune.ini";
    for (const std::string& name :
         {dir.file("real/kestrune.ini"), dir.file("link/kestrune.ini"), dir.file("link/../real/./kestrune.ini")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TSettingsLocation::Canonical(name), expected);
    }
    // The name must not change once the file exists, or one settings file would go by two names
    // before and after its first save.
    std::ofstream(dir.file("real/kestrune.ini")) << "x";
    EXPECT_EQ(TSettingsLocation::Canonical(dir.file("link/kestrune.ini")), expected);
}

TEST(TSettingsLocationTest, TheCurrentFileIsBesideTheBinaryUntilOneIsChosen)
{
    const std::string before = TSettingsLocation::Current();
    // Only the last part is compared, because the folder depends on where the test binary lies.
    EXPECT_EQ(before.substr(before.rfind('/')), "/kestrune.ini");
    TSettingsLocation::SetCurrent("/somewhere/mine.ini");
    EXPECT_EQ(TSettingsLocation::Current(), "/somewhere/mine.ini");
    EXPECT_EQ(TSettingsLocation::FolderOf(TSettingsLocation::Current()), "/somewhere/");
    // Setting no name brings back the default, which also undoes the change for later tests.
    TSettingsLocation::SetCurrent(std::string());
    EXPECT_EQ(TSettingsLocation::Current(), before);
}

} // namespace
