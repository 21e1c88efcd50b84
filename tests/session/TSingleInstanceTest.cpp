/*
 * Checks that of two programs started with one settings file the first holds a local socket and
 * the second only asks it to show itself. The tests act out both starts in one process: the first
 * instance lives in the test body, and a later start is a short-lived instance made from a timer.
 * The order is Claim(), connecting ShowRequested, then Serve(), after which the event loop has to
 * run before a request is counted.
 */
#include "TSingleInstance.h"

#include "PumpEvents.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using testsupport::PumpUntil;

using TRole = TSingleInstance::TRole;

// A runtime folder of the test's own, so that nothing meets another test's or the user's programs.
class TSingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // getenv() gives null when the variable is unset, so FBefore stays empty and TearDown()
        // can tell unset from set but empty.
        if (const char* before = std::getenv("XDG_RUNTIME_DIR"))
            FBefore = before;
        // owner_all is mode 0700, which the XDG rules ask of a runtime folder.
        std::filesystem::permissions(FDir.path(), std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", FDir.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (FBefore)
            ::setenv("XDG_RUNTIME_DIR", FBefore->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // What a peer sends, answered while the first program's loop runs: the second start blocks in Claim().
    static std::optional<TRole> ClaimFromAnotherStart(const std::string& settings)
    {
        std::optional<TRole> role;
        // The temporary instance is gone by the end of the statement, so each call acts as a fresh
        // start. If the claim never ran, role stays empty, which equals neither role and fails the
        // caller's comparison.
        QTimer::singleShot(0, [&] { role = TSingleInstance(settings).Claim(); });
        PumpUntil([&] { return role.has_value(); });
        return role;
    }

    testsupport::TempDir FDir;
    std::optional<std::string> FBefore;
};

TEST_F(TSingleInstanceTest, TheSocketIsInTheRuntimeFolderNamedAfterTheIdAndTheCanonicalFile)
{
    std::filesystem::create_directory(FDir.path() / "real");
    std::filesystem::create_directory_symlink(FDir.path() / "real", FDir.path() / "link");
    const QString name = TSingleInstance::SocketNameFor(FDir.file("real/kestrune.ini"));
    EXPECT_TRUE(name.startsWith(QString::fromStdString(FDir.path().string()) + "/org.example.corvanta."))
        << name.toStdString();
    // Counts the characters after the last dot: in "x.ab" that is 4 - 1 - 1 = 2.
    EXPECT_EQ(name.size() - name.lastIndexOf(QLatin1Char('.')) - 1, 16);
    // The path goes through the folder link and a "." part, so comparing the plain path text would
    // give a different name.
    EXPECT_EQ(TSingleInstance::SocketNameFor(FDir.file("link/./kestrune.ini")), name);
    EXPECT_NE(TSingleInstance::SocketNameFor(FDir.file("real/other.ini")), name);
}

TEST_F(TSingleInstanceTest, ASecondClaimForTheSameFileAsksTheFirstToShowItself)
{
    const std::string settings = FDir.file("kestrune.ini");
    TSingleInstance first(settings);
    ASSERT_EQ(first.Claim(), TRole::First) << first.Error().toStdString();
    int shown = 0;
    QObject::connect(&first, &TSingleInstance::ShowRequested, [&] { ++shown; });
    first.Serve();

    EXPECT_EQ(ClaimFromAnotherStart(settings), TRole::Second);
    EXPECT_TRUE(PumpUntil([&] { return shown == 1; }));
    // A second round shows that the first program goes on listening after it has answered once.
    EXPECT_EQ(ClaimFromAnotherStart(settings), TRole::Second);
    EXPECT_TRUE(PumpUntil([&] { return shown == 2; }));
}

TEST_F(TSingleInstanceTest, RequestsBeforeServeWaitUntilItIsCalled)
{
    const std::string settings = FDir.file("kestrune.ini");
    TSingleInstance first(settings);
    ASSERT_EQ(first.Claim(), TRole::First);
    int shown = 0;
    QObject::connect(&first, &TSingleInstance::ShowRequested, [&] { ++shown; });
    EXPECT_EQ(ClaimFromAnotherStart(settings), TRole::Second);
    // The condition is never true, so this just runs the loop for 100 ms and gives an early signal
    // the chance to appear.
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(shown, 0);
    first.Serve();
    EXPECT_TRUE(PumpUntil([&] { return shown == 1; }));
}

TEST_F(TSingleInstanceTest, AnotherFileIsAnotherFirstProgram)
{
    TSingleInstance first(FDir.file("a.ini"));
    ASSERT_EQ(first.Claim(), TRole::First);
    // The first instance is still alive here, so both hold their sockets at the same time.
    TSingleInstance other(FDir.file("b.ini"));
    EXPECT_EQ(other.Claim(), TRole::First) << other.Error().toStdString();
}

TEST_F(TSingleInstanceTest, ASocketLeftByACrashedProgramIsReplaced)
{
    const std::string settings = FDir.file("kestrune.ini");
    const std::string name = TSingleInstance::SocketNameFor(settings).toStdString();
    // A bound socket nobody listens on any more, as a killed program leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that the zeroed address keeps at least one terminating null after the
    // copied name.
    ASSERT_LT(name.size(), sizeof address.sun_path);
    name.copy(address.sun_path, name.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    // Closing the descriptor does not remove the name that bind() made, which is the state the
    // claim below has to cope with.
    ASSERT_TRUE(std::filesystem::exists(name));

    TSingleInstance first(settings);
    EXPECT_EQ(first.Claim(), TRole::First) << first.Error().toStdString();
    int shown = 0;
    QObject::connect(&first, &TSingleInstance::ShowRequested, [&] { ++shown; });
    first.Serve();
    EXPECT_EQ(ClaimFromAnotherStart(settings), TRole::Second);
    EXPECT_TRUE(PumpUntil([&] { return shown == 1; }));
}

TEST_F(TSingleInstanceTest, OnlyTheShowRequestIsTaken)
{
    const std::string settings = FDir.file("kestrune.ini");
    TSingleInstance first(settings);
    ASSERT_EQ(first.Claim(), TRole::First);
    int shown = 0;
    QObject::connect(&first, &TSingleInstance::ShowRequested, [&] { ++shown; });
    first.Serve();
    // A wrong word, a long run without a line end, and the right word without its line end.
    for (const QByteArray& request : {QByteArray("quit\n"), QByteArray(200, 'x'), QByteArray("show")}) {
        SCOPED_TRACE(request.left(10).toStdString());
        QLocalSocket peer;
        peer.connectToServer(first.SocketName());
        ASSERT_TRUE(peer.waitForConnected(2000));
        peer.write(request);
        ASSERT_TRUE(peer.waitForBytesWritten(2000));
        peer.disconnectFromServer();
    }
    // A signal that must not come cannot be waited for, so the loop gets a fixed 200 ms.
    PumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(shown, 0);
}

} // namespace
