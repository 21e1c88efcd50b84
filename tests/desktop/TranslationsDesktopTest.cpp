// The real program in the session's language: its tray menu as a StatusNotifierItem host draws it (over D-Bus, on a
// bus of the test's own) under German and French, and the English texts exactly under LANG=C. The program is started
// as a copy with the built translations beside it.
#include "CorvantaRun.h"
#include "DesktopProcesses.h"
#include "DesktopSuite.h"
#include "DovecotFixture.h"
#include "NotificationDaemon.h"
#include "RequireInstalled.h"
#include "StatusNotifierHost.h"
#include "XvfbDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string Config = "[settings]\r\nTimeOut=10\r\nChkStart=0\r\nSvr01Active=0\r\nSvr02Active=0\r\n"
                           "Svr03Active=0\r\nSvr04Active=0\r\nSvr05Active=0\r\n";

struct TLanguageCase {
    const char* Lang;
    std::vector<std::string> Menu;
};

class TTranslationsDesktopTest : public TDesktopSuite<::testing::TestWithParam<TLanguageCase>> {
protected:
    static void SetUpTestSuite()
    {
        StartSuite(MissingOf(
            {TXvfbDesktop::Missing(), MissingTools({"dbus-daemon"}).isEmpty() ? "" : "dbus-daemon not installed"}));
    }
};

TEST_P(TTranslationsDesktopTest, TheTrayMenuSpeaksTheSessionsLanguage)
{
    const TLanguageCase& c = GetParam();
    const TSessionBus bus;
    TStatusNotifierHost host(bus.Address());
    TCorvantaRun run(*Desktop, Config);
    run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    run.SetEnvironment(QStringLiteral("LANG"), QString::fromLatin1(c.Lang));
    run.SetEnvironment(QStringLiteral("LC_ALL"), QString());
    run.SetEnvironment(QStringLiteral("LC_MESSAGES"), QString());
    run.SetEnvironment(QStringLiteral("LANGUAGE"), QString());
    // The copy of the binary finds the built translations beside it, as a portable copy keeps them.
    std::filesystem::create_directory_symlink(CORVANTA_TRANSLATIONS, run.File("translations"));
    ASSERT_TRUE(run.Start());
    const std::optional<QString> item = host.WaitForItem(15s);
    ASSERT_TRUE(item) << run.Output().toStdString();
    const std::optional<TDBusMenuItem> menu = host.OpenMenu(*item);
    ASSERT_TRUE(menu) << run.Output().toStdString();
    std::vector<std::string> drawn;
    for (const TDBusMenuItem& entry : menu->Children)
        if (entry.Visible)
            drawn.push_back(entry.Type == QStringLiteral("separator") ? "-" : entry.Label.toStdString());
    EXPECT_EQ(drawn, c.Menu);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, TTranslationsDesktopTest,
    ::testing::Values(TLanguageCase{"C",
                                    {"_Check Active Mailbox Now !", "-", "_Mailbox Info...", "_Settings...", "_Disable",
                                     "-", "_About", "E_xit"}},
                      TLanguageCase{"de_DE.UTF-8",
                                    {"Aktive Postfächer jetzt _prüfen", "-", "Postfach-_Info...", "_Einstellungen...",
                                     "_Deaktivieren", "-", "_Über", "_Beenden"}},
                      TLanguageCase{"fr_FR.UTF-8",
                                    {"_Vérifier maintenant les boîtes actives", "-", "_Infos des boîtes...",
                                     "_Paramètres...", "_Désactiver", "-", "À pr_opos", "_Quitter"}}),
    [](const auto& info) {
        std::string name = info.param.Lang;
        return name.substr(0, name.find('.')) == "C" ? std::string("C") : name.substr(0, 2);
    });

} // namespace
