/*
 * Checks how a private folder is made, read and rewritten, on a real file system inside a
 * temporary directory that each test gets afresh. A test plants a file, link or directory with
 * plain system calls, then hands the same path to TOwnFolder and looks at the outcome from outside
 * through modes, contents and entry counts. Refusals are expected as std::runtime_error, while a
 * file that is merely missing is a false return.
 */
#include "TOwnFolder.h"
#include "FileProbes.h"
#include "OtherUser.h"
#include "RequireOtherUser.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::OtherUser;
using testsupport::ReadAll;

// Uses lstat, so a link would show its own mode. A path that can't be examined gives 0, which
// fails a comparison with 0700.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class TOwnFolderTest : public ::testing::Test {
protected:
    testsupport::TempDir FDir{"corvanta-own-"};
    QString Path(const std::string& name) const { return QString::fromStdString(FDir.file(name)); }
};

TEST_F(TOwnFolderTest, APrivateFolderIsMadeWithItsParentsForItsOwnerOnly)
{
    const TOwnFolder folder = TOwnFolder::Private(Path("a/b/c"));
    EXPECT_EQ(folder.Path(), Path("a/b/c"));
    for (const char* made : {"a", "a/b", "a/b/c"}) {
        SCOPED_TRACE(made);
        EXPECT_EQ(ModeOf(FDir.file(made)), 0700U);
    }
}

TEST_F(TOwnFolderTest, APrivateFolderOpenToOthersIsRepaired)
{
    std::filesystem::create_directory(FDir.file("open"));
    // The mode passed at creation is cut by the umask, so chmod sets the open 0755 exactly.
    ASSERT_EQ(::chmod(FDir.file("open").c_str(), 0755), 0);
    TOwnFolder::Private(Path("open"));
    EXPECT_EQ(ModeOf(FDir.file("open")), 0700U);
}

TEST_F(TOwnFolderTest, AFileInPlaceOfAPrivateFolderIsRefused)
{
    std::ofstream(FDir.file("file")) << "x";
    EXPECT_THROW(TOwnFolder::Private(Path("file")), std::runtime_error);
}

TEST_F(TOwnFolderTest, ReadingNeverFollowsALink)
{
    std::ofstream(FDir.file("real")) << "content";
    std::filesystem::create_symlink("real", FDir.file("link"));
    const TOwnFolder folder = TOwnFolder::Private(Path(""));
    QFile file;
    EXPECT_THROW(folder.OpenForReading(QStringLiteral("link"), file), std::runtime_error);
    EXPECT_FALSE(folder.OpenForReading(QStringLiteral("missing"), file));
    ASSERT_TRUE(folder.OpenForReading(QStringLiteral("real"), file));
    EXPECT_EQ(file.readAll(), "content");
}

TEST_F(TOwnFolderTest, AFileOfAnotherUserIsNotRead)
{
    // Giving a file to another user takes privileges that an ordinary test run lacks.
    REQUIRE_OTHER_USER();
    std::ofstream(FDir.file("theirs")) << "content";
    ASSERT_EQ(::chown(FDir.file("theirs").c_str(), OtherUser::Id(), OtherUser::Id()), 0);
    const TOwnFolder folder = TOwnFolder::Private(Path(""));
    QFile file;
    EXPECT_THROW(folder.OpenForReading(QStringLiteral("theirs"), file), std::runtime_error);
}

TEST_F(TOwnFolderTest, AWriteThatFailsLeavesTheOldFileAndNoTemporaryOne)
{
    std::ofstream(FDir.file("data")) << "old";
    const TOwnFolder folder = TOwnFolder::Private(Path(""));
    // The callback writes half and then reports failure, so the partial content must not replace
    // "old".
    EXPECT_THROW(folder.Replace(QStringLiteral("data"),
                                [](QIODevice& device) {
                                    device.write("half");
                                    return false;
                                }),
                 std::runtime_error);
    EXPECT_EQ(ReadAll(FDir.file("data")), "old");
    // One entry is "data" itself; a leftover temporary file would make it two.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(FDir.path()))
        ++entries;
    EXPECT_EQ(entries, 1U);
}

} // namespace
