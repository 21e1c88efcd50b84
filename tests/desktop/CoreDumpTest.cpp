// The running program holds every password in the clear: no core dump may carry them away, and no other program of
// the same user may read its memory. Seen from outside, in /proc, on the real program.
#include "CorvantaRun.h"
#include "DovecotFixture.h"
#include "OtherUser.h"
#include "RequireInstalled.h"
#include "XvfbDesktop.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const std::string IdleConfig = "[settings]\r\nSvr01Active=0\r\nSvr02Active=0\r\nSvr03Active=0\r\nSvr04Active=0\r\n"
                               "Svr05Active=0\r\n";

class TCoreDumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_INSTALLED(TXvfbDesktop::Missing());
        FDesktop = std::make_unique<TXvfbDesktop>();
    }

    // Started, and far enough to have written its status file (it runs its event loop).
    static ::testing::AssertionResult Running(TCorvantaRun& run)
    {
        if (!run.Start())
            return ::testing::AssertionFailure() << "did not start: " << run.Output().toStdString();
        if (!WaitUntil([&] { return run.Status().size() == 5; }, 10s))
            return ::testing::AssertionFailure() << "no status file: " << run.Output().toStdString();
        return ::testing::AssertionSuccess();
    }

    // One line of /proc/<pid>/<file> that starts with `prefix`, without it; empty when there is none.
    static std::string ProcLine(qint64 pid, const char* file, const QString& prefix)
    {
        QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
        if (!proc.open(QIODevice::ReadOnly))
            return std::string();
        for (const QByteArray& line : proc.readAll().split('\n')) {
            const QString text = QString::fromLatin1(line);
            if (text.startsWith(prefix))
                return text.mid(prefix.size()).simplified().toStdString();
        }
        return std::string();
    }

    std::unique_ptr<TXvfbDesktop> FDesktop;
};

TEST_F(TCoreDumpTest, TheCoreSizeLimitIsZeroSoftAndHard)
{
    TCorvantaRun run(*FDesktop, IdleConfig);
    ASSERT_TRUE(Running(run));
    EXPECT_EQ(ProcLine(run.Pid(), "limits", QStringLiteral("Max core file size")), "0 0 bytes");
}

// A process that is not dumpable has the files of its /proc folder (not the folder itself) owned by root, whoever
// runs it; a dumpable one has them owned by its user. So the program runs as another user here (as root alone could not
// tell the two apart).
TEST_F(TCoreDumpTest, TheProgramIsNotDumpable)
{
    if (const std::string problem = testsupport::OtherUser::Problem(); !problem.empty()) {
        if (testsupport::DovecotFixture::requiredByCi())
            FAIL() << problem << " (required because CI is set)";
        GTEST_SKIP() << problem;
    }
    TCorvantaRun run(*FDesktop, IdleConfig);
    run.RunAsOtherUser();
    ASSERT_TRUE(Running(run));
    const std::string uid = std::to_string(testsupport::OtherUser::Id());
    ASSERT_EQ(ProcLine(run.Pid(), "status", QStringLiteral("Uid:")), uid + " " + uid + " " + uid + " " + uid)
        << "the program runs as the other user";
    struct stat info {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(run.Pid()) + "/mem").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0U) << "the process is dumpable: its memory file belongs to its user";
}

} // namespace
