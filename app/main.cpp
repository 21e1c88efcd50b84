// Corvanta: e-mail notification in the notification area.
#include "Forms.h"
#include "TApplication.h"
#include "TMailBoxInfoForm.h"
#include "TMainForm.h"
#include "TQtApplication.h"
#include "TTerminationSignals.h"
#include "TmsWinsock.h"

#include <QCommandLineParser>
#include <QIcon>
#include <QSessionManager>

#include <memory>

static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

int main(int argc, char** argv)
{
    TApplication::SetTitle("Corvanta");
    TQtApplication app(argc, argv);
    InitResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvanta.png")));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("E-mail notification in the notification area."));
    options.addHelpOption();
    const QCommandLineOption statusFile(QStringLiteral("status-file"),
                                        QStringLiteral("Keep a tab-separated copy of the Mailbox Info list in <path>."),
                                        QStringLiteral("path"));
    options.addOption(statusFile);
    options.process(app);
    TMailBoxInfoForm::SetStatusFileName(options.value(statusFile));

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
    CreateForm(MailBoxInfoForm);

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

    const int result = MainForm->Closed() ? 0 : QApplication::exec();

    delete MailBoxInfoForm;
    delete MainForm;
    WinsockObj.reset();
    return result;
}
