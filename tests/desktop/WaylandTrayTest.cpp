// The real program on a real Wayland desktop: sway on its headless back-end, with waybar's tray as the
// StatusNotifierItem host, clicked with a real (virtual) pointer. No menu or window of the program may appear as a
// stray window; its windows open as ordinary ones. Screenshots are kept for people to look at.
#include "DesktopArtifacts.h"
#include "DovecotFixture.h"
#include "SwayCorvantaRun.h"
#include "SwayDesktop.h"
#include "XvfbDesktop.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

const QStringList ProgramWindows{QStringLiteral("Mailbox Info"), QStringLiteral("Settings"),
                                 QStringLiteral("About Corvanta")};

class TWaylandTrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!TSwayDesktop::Available())
            return;
        try {
            Desktop = std::make_unique<TSwayDesktop>();
        } catch (const std::exception& error) {
            SetUpError = error.what();
        }
    }

    static void TearDownTestSuite() { Desktop.reset(); }

    void SetUp() override
    {
        // In CI a desktop test that cannot run is a failure, never a pass.
        const QString missing = TSwayDesktop::Missing();
        if (!missing.isEmpty()) {
            if (testsupport::DovecotFixture::requiredByCi())
                FAIL() << missing.toStdString() << " (required because CI is set)";
            GTEST_SKIP() << missing.toStdString();
        }
        ASSERT_TRUE(SetUpError.empty()) << SetUpError;
        ASSERT_TRUE(Desktop);
    }

    // Every account idle: nothing is checked, and nothing but the tray shows.
    static std::string Config()
    {
        std::string text = "[settings]\r\nTimeOut=10\r\nChkStart=0\r\n";
        for (const char* nn : {"01", "02", "03", "04", "05"})
            text += std::string("Svr") + nn + "Active=0\r\n";
        return text;
    }

    // The program's icon in the tray once the watcher registered its item and the bar shows it; empty after
    // `limit`.
    static QRect WaitForIcon(const TSwayCorvantaRun& run, std::chrono::milliseconds limit)
    {
        QRect icon;
        WaitUntil(
            [&] {
                if (run.Item().isEmpty())
                    return false;
                const std::optional<QImage> screen = Desktop->Grab();
                icon = screen ? TSwayDesktop::TrayIcons(*screen) : QRect();
                return !icon.isEmpty();
            },
            limit);
        return icon;
    }

    // Every window of the program is one of its named windows, not full-screen, and wholly on the output below
    // the bar: a menu or a pop-up that became a window of its own has none of these names.
    static void ExpectOnlyOrdinaryWindows(const TSwayCorvantaRun& run)
    {
        const QRect output(0, TSwayDesktop::BarHeight, TSwayDesktop::Width,
                           TSwayDesktop::Height - TSwayDesktop::BarHeight);
        for (const TSwayDesktop::TView& view : run.Views()) {
            if (!view.Visible)
                continue;
            EXPECT_TRUE(ProgramWindows.contains(view.Name)) << "a stray window: \"" << view.Name.toStdString() << '"';
            EXPECT_FALSE(view.Fullscreen) << view.Name.toStdString();
            EXPECT_TRUE(output.contains(view.Rect))
                << view.Name.toStdString() << " at " << view.Rect.x() << "," << view.Rect.y() << " "
                << view.Rect.width() << "x" << view.Rect.height();
        }
    }

    // A screenshot of the whole output as Artifact(step); a failed one fails the test.
    static void ShotOf(const std::string& step)
    {
        const QString path = Artifact(step);
        EXPECT_TRUE(Desktop->Screenshot(path)) << path.toStdString();
        std::cout << "screenshot: " << path.toStdString() << std::endl;
    }

    static inline std::unique_ptr<TSwayDesktop> Desktop;
    static inline std::string SetUpError;
};

} // namespace

TEST_F(TWaylandTrayTest, TheIconShowsInWaybarsTrayAndAContextMenuCallOpensNoWindow)
{
    TSwayCorvantaRun run(*Desktop, Config());
    ASSERT_TRUE(run.Start());
    const QRect icon = WaitForIcon(run, 20s);
    ASSERT_FALSE(icon.isEmpty()) << run.Output().toStdString() << Desktop->Log().toStdString();
    // At the right end of the bar, about the size waybar draws icons at.
    EXPECT_GT(icon.left(), TSwayDesktop::Width / 2);
    EXPECT_LE(icon.width(), 32);
    ShotOf("icon");

    // A host that cannot draw the exported menu asks the item for one. A menu popped up without a parent would
    // become a window of its own, which sway tiles over the whole output.
    ASSERT_TRUE(Desktop->CallItem(run.Item(), QStringLiteral("ContextMenu"), icon.center().x(), icon.bottom()));
    EXPECT_FALSE(WaitUntil([&] { return !run.Views().empty(); }, 1500ms));
    ExpectOnlyOrdinaryWindows(run);
    ShotOf("after-context-menu");
    EXPECT_TRUE(run.Running()) << run.Output().toStdString();

    run.Terminate();
    ASSERT_TRUE(run.WaitForExit(10s)) << run.Output().toStdString();
}
