#include "TCommandLine.h"

#include <algorithm>

TCommandLine::TCommandLine()
    : FHelp({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and end.")),
      FVersion({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and end.")),
      FStatusFile(QStringLiteral("status-file"),
                  QStringLiteral("Keep a tab-separated copy of the Mailbox Info list in <path>."),
                  QStringLiteral("path")),
      FConfig(QStringLiteral("config"),
              QStringLiteral("Keep the settings in the file <path> (its folder is created when missing)."),
              QStringLiteral("path")),
      FLog(QStringLiteral("log"),
           QStringLiteral("Append a time-stamped transcript of every check to <file>, without passwords or message "
                          "headers."),
           QStringLiteral("file")),
      // Not -v: that is --version.
      FVerbose(QStringLiteral("verbose"), QStringLiteral("Write the transcript of every check to standard error."))
{
    FParser.setApplicationDescription(QStringLiteral("E-mail notification in the notification area."));
    // -platform, -display: one word, as Qt reads them.
    FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    FParser.addOptions({FHelp, FVersion, FStatusFile, FConfig, FLog, FVerbose});
}

bool TCommandLine::Parse(const QStringList& arguments)
{
    return FParser.parse(arguments);
}

bool TCommandLine::MayBeWindowSystemOptions() const
{
    // QGuiApplication's and QApplication's own options.
    static const QStringList windowSystem{QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
                                          QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
                                          QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
                                          QStringLiteral("qwindowicon"),     QStringLiteral("icon"),
                                          QStringLiteral("qwindowtitle"),    QStringLiteral("title"),
                                          QStringLiteral("reverse"),         QStringLiteral("session"),
                                          QStringLiteral("display"),         QStringLiteral("name"),
                                          QStringLiteral("style"),           QStringLiteral("stylesheet"),
                                          QStringLiteral("widgetcount"),     QStringLiteral("nograb"),
                                          QStringLiteral("dograb"),          QStringLiteral("sync"),
                                          QStringLiteral("qmljsdebugger")};
    const QStringList unknown = FParser.unknownOptionNames();
    return !unknown.isEmpty() && std::all_of(unknown.begin(), unknown.end(), [](const QString& name) {
        return windowSystem.contains(name.section(QLatin1Char('='), 0, 0));
    });
}

QString TCommandLine::HelpText(const std::string& settingsFile) const
{
    return FParser.helpText() + QStringLiteral("\nSettings file: %1\n").arg(QString::fromStdString(settingsFile));
}

QString TCommandLine::VersionText()
{
    return QStringLiteral("Corvanta " CORVANTA_VERSION "\n");
}
