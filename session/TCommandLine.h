#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <string>

// The program's options. They are read before any window system is touched, so that --help and --version work
// without a display.
class TCommandLine {
public:
    TCommandLine();

    // False on an unknown option or a missing value; Error() then says which.
    bool Parse(const QStringList& arguments);
    QString Error() const { return FParser.errorText(); }
    // After a failed Parse: whether the options it did not know may be the window system's (-platform, -display,
    // -style...), which only the application object takes out.
    bool MayBeWindowSystemOptions() const;

    bool Help() const { return FParser.isSet(FHelp); }
    bool Version() const { return FParser.isSet(FVersion); }
    QString StatusFile() const { return FParser.value(FStatusFile); }
    // --log: where the protocol log goes; empty without one.
    QString LogFile() const { return FParser.value(FLog); }
    // --verbose: the protocol log on standard error as well.
    bool Verbose() const { return FParser.isSet(FVerbose); }
    // The --config value as given; empty without one.
    std::string ConfigFile() const { return FParser.value(FConfig).toStdString(); }

    // The option list, followed by the settings file this start would use.
    QString HelpText(const std::string& settingsFile) const;
    static QString VersionText();

private:
    QCommandLineParser FParser;
    QCommandLineOption FHelp;
    QCommandLineOption FVersion;
    QCommandLineOption FStatusFile;
    QCommandLineOption FConfig;
    QCommandLineOption FLog;
    QCommandLineOption FVerbose;
};
