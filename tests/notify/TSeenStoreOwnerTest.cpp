// The seen store's folder is the user's own and nothing another local user put there is read or written through.
#include "FileProbes.h"
#include "OtherUser.h"
#include "RequireOtherUser.h"
#include "TSeenStore.h"
#include "TempDir.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::LStat;
using testsupport::OtherUser;
using testsupport::ReadAll;

// The state folder under a parent that the other user may reach, and a file of the user's that must stay as it is.
class SeenStoreOwnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Others need search permission on the parent to reach anything below it. Tests in which
        // the other user creates entries here widen this to 01777.
        ASSERT_EQ(::chmod(FDir.path().c_str(), 0755), 0);
        std::ofstream(FVictim) << "precious\n";
    }

    testsupport::TempDir FDir{"corvanta-seen-"};
    // Members are initialised in declaration order, so FDir must come before the paths and FFolder
    // before FStore.
    const std::string FFolder = FDir.file("corvanta");
    const std::string FVictim = FDir.file("victim.txt");
    TSeenStore FStore{QString::fromStdString(FFolder)};
    const TSeenAccount FAlice{"mail.example.org", 110, "alice"};
    // Sorted so that it compares equal to what Load returns, whose ids come in the store's order.
    const TSeenState FState = TSeenState{2, true, {"a1", "b2"}}.Sort();
    std::string Entry() const { return FStore.FileName(FAlice).toStdString(); }
};

TEST_F(SeenStoreOwnerTest, AFolderAnotherUserMadeFirstIsRefused)
{
    REQUIRE_OTHER_USER();
    const char* folder = FFolder.c_str();
    // World-writable with the sticky bit, as /tmp usually is, so the other user can make the
    // folder before the store does.
    ASSERT_EQ(::chmod(FDir.path().c_str(), 01777), 0);
    ASSERT_TRUE(OtherUser::Run([=] { return ::mkdir(folder, 0777) == 0; }));

    try {
        FStore.Save(FAlice, FState);
        FAIL() << "saved into another user's folder";
    } catch (const std::runtime_error& error) {
        // The wording is checked because other failures of Save are runtime errors too and would
        // not prove that ownership was the reason.
        EXPECT_NE(std::string(error.what()).find("belongs to another user"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(Entry()));
    EXPECT_EQ(FStore.Load(FAlice), std::nullopt);
}

TEST_F(SeenStoreOwnerTest, ALinkAnotherUserPutInPlaceOfTheFolderIsRefused)
{
    REQUIRE_OTHER_USER();
    std::filesystem::create_directory(FDir.file("elsewhere"));
    const std::string target = FDir.file("elsewhere");
    const char* to = target.c_str();
    const char* folder = FFolder.c_str();
    ASSERT_EQ(::chmod(FDir.path().c_str(), 01777), 0);
    ASSERT_TRUE(OtherUser::Run([=] { return ::symlink(to, folder) == 0; }));

    // The link's target belongs to the user, so a check of the target's owner alone would pass;
    // the owner of the link itself has to count.
    EXPECT_THROW(FStore.Save(FAlice, FState), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

TEST_F(SeenStoreOwnerTest, TheUsersOwnFolderOpenToOthersIsMadePrivateAndALinkPlantedInItIsReplaced)
{
    REQUIRE_OTHER_USER();
    std::filesystem::create_directory(FFolder);
    // Set by chmod because the umask trims the mode create_directory asks for. The other user can
    // then plant a link in the folder.
    ASSERT_EQ(::chmod(FFolder.c_str(), 0777), 0);
    const std::string entry = Entry();
    const char* link = entry.c_str();
    const char* victim = FVictim.c_str();
    ASSERT_TRUE(OtherUser::Run([=] { return ::symlink(victim, link) == 0; }));

    EXPECT_EQ(FStore.Load(FAlice), std::nullopt) << "the planted link is not read";
    FStore.Save(FAlice, FState);
    EXPECT_EQ(LStat(FFolder).st_mode & 07777, 0700U);
    EXPECT_EQ(ReadAll(FVictim), "precious\n");
    // LStat does not follow links, so a regular file here shows that the link was replaced. A
    // write through it would have left the link in place and changed the victim.
    EXPECT_TRUE(S_ISREG(LStat(entry).st_mode));
    EXPECT_EQ(LStat(entry).st_uid, ::geteuid());
    EXPECT_EQ(FStore.Load(FAlice), FState);
}

TEST_F(SeenStoreOwnerTest, TheUsersOwnLinkToAFolderOfTheirsIsFollowed)
{
    std::filesystem::create_directory(FDir.file("real"));
    // The relative target is resolved from the link's own folder, FDir. This link belongs to the
    // user, which sets it apart from the refused one.
    std::filesystem::create_directory_symlink("real", FFolder);
    FStore.Save(FAlice, FState);
    EXPECT_EQ(FStore.Load(FAlice), FState);
    EXPECT_TRUE(
        std::filesystem::is_regular_file(FDir.file("real") + "/" + std::filesystem::path(Entry()).filename().string()));
}

TEST_F(SeenStoreOwnerTest, AFifoInPlaceOfTheFileCountsAsNoneWithoutWaiting)
{
    std::filesystem::create_directory(FFolder);
    ASSERT_EQ(::chmod(FFolder.c_str(), 0700), 0);
    const std::string entry = Entry();
    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
    // Should the read wait for a writer, this one comes after three seconds and ends the wait.
    std::thread writer([&entry] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // With O_NONBLOCK the open fails at once when no reader has the FIFO open, so this thread
        // cannot hang itself.
        const int fd = ::open(entry.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(FStore.Load(FAlice), std::nullopt);
    // A Load that waited for the writer would take about 3000 ms, so a limit of 2000 tells the two
    // apart. The checks before the join are EXPECT because an early return would destroy a
    // joinable thread, which terminates the program.
    EXPECT_LT(clock.elapsed(), 2000);
    writer.join();
}

} // namespace
