// One running program per settings file, among other local users: without a runtime folder the channel lives in a
// folder of the user's own, and only programs of the same user are heard, or asked.
#include "OtherUser.h"
#include "PumpEvents.h"
#include "RequireOtherUser.h"
#include "TSingleInstance.h"
#include "TempDir.h"

#include <QDir>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using testsupport::PumpUntil;

using testsupport::OtherUser;
using TRole = TSingleInstance::TRole;

// The structure starts zeroed and at most its size less one byte is copied, so the path stays
// terminated. Paths have to fit in sun_path, which holds 107 characters and the terminator on
// Linux.
sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// A socket of another user's program, listening at `path` until the object goes: bound there as the test (so that
// it can be anywhere), listening as the other user, whose credentials its connections carry.
class TForeignListener {
public:
    // Forks a child that sets up the socket and reports through a pipe. The constructor blocks
    // until that report, so on return the socket either accepts connections or Listening is false.
    explicit TForeignListener(const std::string& path) : FPath(path)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const sockaddr_un address = AddressOf(path);
        FChild = ::fork();
        if (FChild == 0) {
            ::close(ready[0]);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // The order matters: binding and opening the socket file still need the test's own
            // rights, while listen has to come after the change of user, because the kernel
            // records the listener's credentials at that call.
            const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                            ::chmod(address.sun_path, 0777) == 0 && OtherUser::Become() && ::listen(fd, 8) == 0;
            const char answer = ok ? '1' : '0';
            // Leaves with _exit so that the forked copy of the test program runs no exit handlers
            // and no further tests.
            if (::write(ready[1], &answer, 1) != 1 || !ok)
                ::_exit(1);
            // Stays alive to hold the socket open but never accepts; the kernel still completes
            // connections up to the backlog, so a client can connect and would then get no reply.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = '0';
        // The parent closed its writing end first, so if the child dies without reporting, read
        // returns 0 instead of blocking forever.
        FListening = FChild > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
        ::close(ready[0]);
    }
    ~TForeignListener()
    {
        // Covers both a failed pipe and a failed fork. The test matters because kill with -1 would
        // signal every process it may reach. The child is waited for so that none is left behind,
        // and the socket file is removed because it outlives its process.
        if (FChild > 0) {
            ::kill(FChild, SIGKILL);
            ::waitpid(FChild, nullptr, 0);
        }
        ::unlink(FPath.c_str());
    }
    // A copy would kill and wait for the same child a second time.
    TForeignListener(const TForeignListener&) = delete;
    TForeignListener& operator=(const TForeignListener&) = delete;

    bool Listening() const { return FListening; }

private:
    std::string FPath;
    pid_t FChild = -1;
    bool FListening = false;
};

// No runtime folder; home and cache folder of the test's own.
class TSingleInstanceOwnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // Keeps unset apart from empty, so TearDown can restore either state exactly.
            FBefore[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        // Other users must be able to pass through the temporary folder; otherwise the tests with
        // a second user would fail on the path and not on the check they are about.
        ASSERT_EQ(::chmod(FDir.path().c_str(), 0755), 0);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("HOME", FDir.file("home").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", FCache.c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : FBefore) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Declared first because the cache and settings paths below are built from it.
    testsupport::TempDir FDir{"corvanta-instance-"};
    const std::string FCache = FDir.file("cache");
    const std::string FSettings = FDir.file("kestrune.ini");
    std::map<std::string, std::optional<std::string>> FBefore;
};

TEST_F(TSingleInstanceOwnerTest, WithoutARuntimeFolderTheSocketAndItsLockAreInAPrivateCacheFolder)
{
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    // The name can be worked out without an instance, so the tests can find or prepare the place
    // before anything is claimed.
    const QString name = TSingleInstance::SocketNameFor(FSettings);
    const std::string folder = FCache + "/corvanta";
    EXPECT_EQ(QFileInfo(name).path().toStdString(), folder);

    TSingleInstance first(FSettings);
    ASSERT_EQ(first.Claim(), TRole::First) << first.Error().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700U);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(std::filesystem::is_socket(name.toStdString()));
    // The lock was taken beside the socket, never in the working folder.
    EXPECT_FALSE(std::filesystem::exists(QFileInfo(name).fileName().toStdString() + ".lock"));
}

TEST_F(TSingleInstanceOwnerTest, TheCacheFolderOpenToOthersIsMadePrivate)
{
    std::filesystem::create_directories(FCache + "/corvanta");
    // Set by chmod because the umask would take bits away from a newly created folder. The folder
    // belongs to the same user, so Claim tightens it to 0700 and carries on instead of refusing
    // it.
    ASSERT_EQ(::chmod((FCache + "/corvanta").c_str(), 0777), 0);
    TSingleInstance first(FSettings);
    ASSERT_EQ(first.Claim(), TRole::First) << first.Error().toStdString();
    struct stat info {};
    ASSERT_EQ(::stat((FCache + "/corvanta").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700U);
}

TEST_F(TSingleInstanceOwnerTest, AnotherUsersProgramAtTheOldSharedNameDoesNotEndTheStart)
{
    REQUIRE_OTHER_USER();
    // Where a start without runtime folder used to look: a bare name in the temporary folder, and its lock.
    const QString bare = QFileInfo(TSingleInstance::SocketNameFor(FSettings)).fileName();
    // Occupies the bare name in the temporary folder. Claim still becomes First, because it looks
    // in the private cache folder and never meets this listener.
    const TForeignListener listener(QDir::tempPath().toStdString() + "/" + bare.toStdString());
    ASSERT_TRUE(listener.Listening());

    TSingleInstance first(FSettings);
    EXPECT_EQ(first.Claim(), TRole::First) << first.Error().toStdString();
}

TEST_F(TSingleInstanceOwnerTest, ACacheFolderAnotherUserMadeFirstIsRefused)
{
    REQUIRE_OTHER_USER();
    std::filesystem::create_directories(FCache);
    // Open to everyone, with the sticky bit, like a shared temporary folder: this lets the other
    // user create the subfolder before the program does.
    ASSERT_EQ(::chmod(FCache.c_str(), 01777), 0);
    const std::string folder = FCache + "/corvanta";
    const char* path = folder.c_str();
    ASSERT_TRUE(OtherUser::Run([=] { return ::mkdir(path, 0777) == 0; }));

    TSingleInstance first(FSettings);
    // Alone is neither First nor a failed start: the program goes on without the channel, and
    // Error says why.
    EXPECT_EQ(first.Claim(), TRole::Alone);
    EXPECT_TRUE(first.Error().contains(QStringLiteral("belongs to another user"))) << first.Error().toStdString();
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing is made in it";
}

TEST_F(TSingleInstanceOwnerTest, ARequestFromAnotherUserIsNotHeard)
{
    REQUIRE_OTHER_USER();
    TSingleInstance first(FSettings);
    ASSERT_EQ(first.Claim(), TRole::First) << first.Error().toStdString();
    int shown = 0;
    QObject::connect(&first, &TSingleInstance::ShowRequested, [&] { ++shown; });
    first.Serve();
    // However the other user reached the socket (here: its folders and the socket opened to everyone).
    const std::string name = first.SocketName().toStdString();
    // Both folders need the search bit for others before the socket can be reached, and connecting
    // needs write permission on the socket itself. Claim made the folder private, so this has to
    // come after it.
    ASSERT_EQ(::chmod(FCache.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(QFileInfo(first.SocketName()).path().toLocal8Bit().constData(), 0711), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0777), 0);
    const sockaddr_un address = AddressOf(name);
    // The same function is run once as the other user and once as the test's own, so the sender's
    // identity is the only difference between the two requests.
    const auto request = [&address] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool sent = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                          ::write(fd, "show\n", 5) == 5;
        if (fd >= 0)
            ::close(fd);
        return sent;
    };

    ASSERT_TRUE(OtherUser::Run(request)) << "the other user's request reached the socket";
    // The condition never holds, so events run for the full 300 ms; a request that was wrongly
    // accepted gets that long to show itself.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(shown, 0);
    ASSERT_TRUE(request());
    EXPECT_TRUE(PumpUntil([&] { return shown == 1; })) << "the same request of the user is heard";
    // Runs on a little longer, so that a late signal from the first request would raise the count
    // to 2 and fail the next line.
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(shown, 1);
}

TEST_F(TSingleInstanceOwnerTest, AnotherUsersProgramAtTheNameIsNotAsked)
{
    REQUIRE_OTHER_USER();
    const QString name = TSingleInstance::SocketNameFor(FSettings);
    std::filesystem::create_directories(QFileInfo(name).path().toStdString());
    // The folder is made by the test's user and private, so it passes the check on its owner and
    // the refusal has to come from the socket.
    ASSERT_EQ(::chmod(QFileInfo(name).path().toLocal8Bit().constData(), 0700), 0);
    const TForeignListener listener(name.toStdString());
    ASSERT_TRUE(listener.Listening());

    TSingleInstance start(FSettings);
    // The listener would accept the connection and never reply, so Claim has to judge the owner of
    // the other end and not wait for an answer.
    EXPECT_EQ(start.Claim(), TRole::Alone) << "no request went to it, and the start goes on";
    EXPECT_TRUE(start.Error().contains(QStringLiteral("not this user's"))) << start.Error().toStdString();
}

} // namespace
