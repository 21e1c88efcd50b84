/*
 * Declares the program's options and answers questions about the command line from the one parser
 * they are added to. Parse has to run before MayBeWindowSystemOptions, which looks at the names
 * that parse did not know. HelpText draws on the same declarations, so an option added to the
 * parser appears in the help as well.
 */
#include "TCommandLine.h"

#include <QCoreApplication>

#include <algorithm>

// An option given a value name, such as "path", expects a value; the others are plain switches.
// The descriptions are translated here, so a translator installed later does not change them.
TCommandLine::TCommandLine()
    : FHelp({QStringLiteral("h"), QStringLiteral("help")},
            QCoreApplication::translate("TCommandLine", "Show this help and end.")),
      FVersion({QStringLiteral("v"), QStringLiteral("version")},
               QCoreApplication::translate("TCommandLine", "Show the version and end.")),
      FStatusFile(
          QStringLiteral("status-file"),
          QCoreApplication::translate("TCommandLine", "Keep a tab-separated copy of the Mailbox Info list in <path>."),
          QStringLiteral("path")),
      FConfig(QStringLiteral("config"),
              QCoreApplication::translate("TCommandLine",
                                          "Keep the settings in the file <path> (its folder is created when missing)."),
              QStringLiteral("path")),
      FLog(QStringLiteral("log"),
           QCoreApplication::translate("TCommandLine", "Append a time-stamped transcript of every check to <file>, "
                                                       "without passwords or message headers."),
           QStringLiteral("file")),
      // Not -v: that is --version.
      FVerbose(QStringLiteral("verbose"),
               QCoreApplication::translate("TCommandLine", "Write the transcript of every check to standard error."))
{
    FParser.setApplicationDescription(
        QCoreApplication::translate("TCommandLine", "E-mail notification in the notification area."));
    // -platform, -display: one word, as Qt reads them.
    FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    FParser.addOptions({FHelp, FVersion, FStatusFile, FConfig, FLog, FVerbose});
}

bool TCommandLine::Parse(const QStringList& arguments)
{
    // Unlike process(), parse() neither prints nor ends the program on an error; it returns false
    // and leaves the reaction to the caller.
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
    // The test for an empty list is needed because all_of holds for an empty range: a command line
    // without unknown names gives false. One name outside the list is enough for false too, as
    // with "style" and "foo" together.
    return !unknown.isEmpty() && std::all_of(unknown.begin(), unknown.end(), [](const QString& name) {
        // Only the part before the first '=' is compared: "platform=offscreen" is looked up as
        // "platform".
        return windowSystem.contains(name.section(QLatin1Char('='), 0, 0));
    });
}

QString TCommandLine::HelpText(const std::string& settingsFile) const
{
    // arg() applies to the translated last line alone, so a percent sign in the parser's help text
    // is left as it is.
    return FParser.helpText() + QCoreApplication::translate("TCommandLine", "\nSettings file: %1\n")
                                    .arg(QString::fromStdString(settingsFile));
}

QString TCommandLine::VersionText()
{
    // The version is joined in at compile time, so CORVANTA_VERSION must be a string literal.
    return QStringLiteral("Corvanta " CORVANTA_VERSION "\n");
}
