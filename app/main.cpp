// Corvanta: e-mail notification in the notification area.
#include "AppId.h"
#include "CoreDumps.h"
#include "Forms.h"
#include "PngIcon.h"
#include "TApplication.h"
#include "TAutostartEntry.h"
#include "TCommandLine.h"
#include "TImapAccounts.h"
#include "TMailBoxInfoForm.h"
#include "TMainForm.h"
#include "TOnlineWatcher.h"
#include "TProtocolLog.h"
#include "TQtApplication.h"
#include "TSettingsLocation.h"
#include "TSingleInstance.h"
#include "TTerminationSignals.h"
#include "TTranslations.h"
#include "TmsWinsock.h"

#include <QCoreApplication>
#include <QIcon>
#include <QSessionManager>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

// --help and --version answer on standard output and end the program; nullopt for a normal start.
static std::optional<int> Answer(const TCommandLine& options)
{
    if (options.Help()) {
        const std::string file = TSettingsLocation::ChooseForThisProgram(options.ConfigFile()).File;
        std::fputs(options.HelpText(file).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.Version()) {
        std::fputs(TCommandLine::VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    return std::nullopt;
}

int main(int argc, char** argv)
{
    // Before anything holds a password.
    if (const std::string failed = DisableCoreDumps(); !failed.empty())
        std::fprintf(stderr, "corvanta: %s\n", failed.c_str());
    TApplication::SetTitle("Corvanta");

    // Options are read before the window system is opened, so that --help and --version need no display. Qt's own
    // options (-platform, -display) are only known once the application object took them out.
    TCommandLine options;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (options.Parse(arguments)) {
        if (options.Help() || options.Version()) {
            const QCoreApplication core(argc, argv);
            TTranslations::Install();
            // The options' descriptions are made anew, now in the session's language.
            TCommandLine translated;
            translated.Parse(arguments);
            return *Answer(translated);
        }
    } else if (!options.MayBeWindowSystemOptions()) {
        std::fprintf(stderr, "%s\n", options.Error().toLocal8Bit().constData());
        return 1;
    }

    TQtApplication app(argc, argv);
    // Before the first text is made: every window, menu and box is in the session's language.
    TTranslations::Install();
    if (!options.Parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s\n", options.Error().toLocal8Bit().constData());
        return 1;
    }
    if (const std::optional<int> answered = Answer(options))
        return *answered;
    InitResources();
    QApplication::setWindowIcon(PngIcon(QStringLiteral(":/icons/corvanta.png")));
    // Desktop shells (the Wayland app id among them) tie the program's windows to its installed desktop entry.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppId));
    TMailBoxInfoForm::SetStatusFileName(options.StatusFile());
    // The protocol log; asked for and impossible, the program says why and does not start.
    TProtocolLog::Instance().SetVerbose(options.Verbose());
    if (!options.LogFile().isEmpty()) {
        QString error;
        if (!TProtocolLog::Instance().OpenFile(options.LogFile(), &error)) {
            std::fprintf(stderr, "corvanta: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }

    const TSettingsLocation::TChoice settings = TSettingsLocation::ChooseForThisProgram(options.ConfigFile());
    if (settings.Source != TSettingsLocation::TSource::BesideBinary)
        TSettingsLocation::MakeFolder(settings.File);
    TSettingsLocation::SetCurrent(settings.File);
    TAutostartEntry::Program().SetCommand(QCoreApplication::applicationFilePath().toStdString(),
                                          settings.Source == TSettingsLocation::TSource::Option ? settings.File
                                                                                                : std::string());

    // A second start for the same settings file shows the running program's Mailbox Info window instead.
    TSingleInstance instance(settings.File);
    switch (instance.Claim()) {
    case TSingleInstance::TRole::Second:
        return 0;
    case TSingleInstance::TRole::Alone:
        std::fprintf(stderr, "corvanta: %s\n", instance.Error().toLocal8Bit().constData());
        break;
    case TSingleInstance::TRole::First:
        break;
    }

    // The socket library is bound before any window exists and released after the message loop.
    try {
        WinsockObj = std::make_unique<TmsWinsock>(0x0101);
    } catch (const std::exception& error) {
        TApplication::HandleException(error);
        return 1;
    }

    CreateForm(MainForm);
    // Installed before the start-up check, which may take as long as a time-out.
    TTerminationSignals termination([] { MainForm->Terminate(); });
    // From before the start-up check on: a check of every account after waking up and when the network returns;
    // while it is down, "Offline" instead of the error of a check that could not reach its server.
    TOnlineWatcher online;
    online.SetOnCheckAll([] { TApplication::Guard([] { MainForm->CheckEveryActiveAccount(); }); });
    online.SetOnNetworkDown([](bool down) { TApplication::Guard([down] { MainForm->SetNetworkDown(down); }); });
    // An IDLE connection that the sleep cut is opened again at once; it retries on its own if the network is not
    // back yet, and the check of every account follows after the delay.
    online.SetOnAwake([] { TApplication::Guard([] { TImapAccounts::Of(*MainForm).ReconnectIdle(); }); });
    online.WatchSystem();
    CreateForm(MailBoxInfoForm);

    // Requests that came during start-up wait in the socket until this connection takes them. The tray icon's
    // double-click does the same: whatever dialog is open closes and Mailbox Info comes to the front.
    QObject::connect(&instance, &TSingleInstance::ShowRequested, &app, [] {
        if (!MainForm->Closed())
            TApplication::Guard([] { MainForm->tiMainDblClick(nullptr); });
    });
    instance.Serve();

    // The end of the session asks the same close query; a refusal (a window was open) cancels the logout. The
    // program itself ends when the session manager says so (Qt then quits), not inside this request.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager& manager) {
        bool canClose = true;
        TApplication::Guard([&] { MainForm->FormCloseQuery(canClose); });
        if (!canClose)
            manager.cancel();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] {
        if (!MainForm->Closed())
            MainForm->Terminate();
    });

    int result = MainForm->Closed() ? 0 : QApplication::exec();
    // A close from outside that could not save says so in the status, also when it came as the loop ended.
    if (result == 0)
        result = MainForm->ExitStatus();

    delete MailBoxInfoForm;
    delete MainForm;
    WinsockObj.reset();
    return result;
}
