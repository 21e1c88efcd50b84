// The status file is often named in a shared folder (/tmp): whatever another local user puts at its name first, the
// program writes only files of its own user, and only where it means to.
#include "FileProbes.h"
#include "OtherUser.h"
#include "RequireOtherUser.h"
#include "TStatusFile.h"
#include "TStatusTable.h"
#include "TempDir.h"

#include <QElapsedTimer>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::LStat;
using testsupport::OtherUser;
using testsupport::ReadAll;

// A folder shared as /tmp is (everyone may create names, the sticky bit keeps them to their own) and a file of the
// user's that must never be touched.
class TStatusFileOwnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The other user reaches the shared folder through the test's own.
        ASSERT_EQ(::chmod(FDir.path().c_str(), 0755), 0);
        std::filesystem::create_directory(FShared);
        // mkdir() modes are cut by the umask, so the sticky bit and write access for everyone are
        // set explicitly.
        ASSERT_EQ(::chmod(FShared.c_str(), 01777), 0);
        std::ofstream(FVictim) << "precious\n";
    }

    // Constructing TStatusFile already writes once, as TStatusFileTest expects; the result
    // returned is that of the explicit call after it. The table is left as constructed, so the
    // content is what Render() gives for a default table.
    bool Write(const std::string& path)
    {
        TStatusTable table;
        TStatusFile file(table, QString::fromStdString(path));
        return file.Write();
    }

    // The paths below are built from FDir and FStatus from FShared, so the order of declaration
    // matters.
    testsupport::TempDir FDir;
    const std::string FShared = FDir.file("shared");
    const std::string FVictim = FDir.file("victim.txt");
    const std::string FStatus = FShared + "/status.txt";
};

TEST_F(TStatusFileOwnerTest, ALinkAnotherUserPlantedIsNotFollowed)
{
    REQUIRE_OTHER_USER();
    const char* victim = FVictim.c_str();
    const char* status = FStatus.c_str();
    // The lambda copies only the pointers, so the strings behind them must outlive the call.
    ASSERT_TRUE(OtherUser::Run([=] { return ::symlink(victim, status) == 0; }));

    EXPECT_FALSE(Write(FStatus));
    EXPECT_EQ(ReadAll(FVictim), "precious\n");
    // LStat() looks at the link itself, so a link replaced by a regular file would be noticed too.
    EXPECT_TRUE(S_ISLNK(LStat(FStatus).st_mode)) << "the other user's link stays as it was";
}

TEST_F(TStatusFileOwnerTest, AFileAnotherUserMadeFirstIsLeftAlone)
{
    REQUIRE_OTHER_USER();
    const char* status = FStatus.c_str();
    ASSERT_TRUE(OtherUser::Run([=] {
        // O_EXCL makes the call fail if the name exists already, so the file is sure to be the
        // other user's own.
        const int fd = ::open(status, O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::write(fd, "theirs\n", 7) == 7 && ::close(fd) == 0;
    }));

    EXPECT_FALSE(Write(FStatus));
    EXPECT_EQ(ReadAll(FStatus), "theirs\n");
    // The owner is checked besides the content, because a file replaced by renaming would carry
    // the user's own id.
    EXPECT_EQ(LStat(FStatus).st_uid, OtherUser::Id());
}

// If the tests run as root, mode 0755 would not stop a write, so the refusal has to come from the
// program's own check.
TEST_F(TStatusFileOwnerTest, AFolderOfAnotherUserIsNotWrittenIn)
{
    REQUIRE_OTHER_USER();
    const std::string folder = FShared + "/theirs";
    const char* path = folder.c_str();
    ASSERT_TRUE(OtherUser::Run([=] { return ::mkdir(path, 0755) == 0; }));

    EXPECT_FALSE(Write(folder + "/status.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/status.txt"));
}

// Unlike FShared this folder has no sticky bit, so anyone could rename or remove the names in it.
// The mode alone decides, and no second user is needed.
TEST_F(TStatusFileOwnerTest, AFolderEveryoneMayChangeIsNotWrittenIn)
{
    const std::string folder = FDir.file("open");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);

    EXPECT_FALSE(Write(folder + "/status.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/status.txt"));
}

TEST_F(TStatusFileOwnerTest, TheUsersOwnLinksAreFollowed)
{
    // status.txt -> link2 -> real/status.txt, all the user's.
    std::filesystem::create_directory(FDir.file("real"));
    // A relative target counts from the folder of the link: shared/../real/status.txt is
    // real/status.txt in the test's folder.
    std::filesystem::create_symlink("../real/status.txt", FShared + "/link2");
    std::filesystem::create_symlink("link2", FStatus);

    ASSERT_TRUE(Write(FStatus));
    EXPECT_EQ(ReadAll(FDir.file("real/status.txt")), TStatusFile::Render(TStatusTable()));
    EXPECT_TRUE(S_ISLNK(LStat(FStatus).st_mode));
    EXPECT_TRUE(S_ISLNK(LStat(FShared + "/link2").st_mode));
}

// The first link is the user's own and only the second is not, so checking the owner of the first
// alone would let the write through to the victim.
TEST_F(TStatusFileOwnerTest, AnotherUsersLinkAlongTheUsersOwnIsNotFollowed)
{
    REQUIRE_OTHER_USER();
    const std::string theirs = FShared + "/theirs";
    const char* victim = FVictim.c_str();
    const char* link = theirs.c_str();
    ASSERT_TRUE(OtherUser::Run([=] { return ::symlink(victim, link) == 0; }));
    std::filesystem::create_symlink("theirs", FStatus);

    EXPECT_FALSE(Write(FStatus));
    EXPECT_EQ(ReadAll(FVictim), "precious\n");
}

TEST_F(TStatusFileOwnerTest, ANewFileIsTheOwnersOnlyAndAReplacedOneKeepsItsMode)
{
    ASSERT_TRUE(Write(FStatus));
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(LStat(FStatus).st_mode & 07777, 0600U);

    ASSERT_EQ(::chmod(FStatus.c_str(), 0644), 0);
    ASSERT_TRUE(Write(FStatus));
    EXPECT_EQ(LStat(FStatus).st_mode & 07777, 0644U);
    // A temporary file left beside the target would show up here as a second name.
    for (const auto& entry : std::filesystem::directory_iterator(FShared))
        EXPECT_EQ(entry.path().filename(), "status.txt") << "no temporary file is left behind";
}

// Opening a FIFO for writing normally blocks until a reader comes, and there is none here. The
// name must still be a FIFO afterwards, so it may not be replaced either.
TEST_F(TStatusFileOwnerTest, AFifoAtTheNameIsRefusedWithoutWaiting)
{
    ASSERT_EQ(::mkfifo(FStatus.c_str(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Write(FStatus));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(S_ISFIFO(LStat(FStatus).st_mode));
}

} // namespace
