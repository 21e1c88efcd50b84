#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// The user's mail program, opened from a notification: the command line of the MailClient setting, split as a
// shell would split it but never run through one; when that is empty, the desktop's default program for mailto:
// links (the x-scheme-handler/mailto default application of the XDG MIME associations), started with no address.
class TMailProgram {
public:
    // Where the desktop keeps its associations and desktop entries (the XDG base directories).
    struct TDirs {
        QString ConfigHome;
        QStringList ConfigDirs;
        QString DataHome;
        QStringList DataDirs;
        // XDG_CURRENT_DESKTOP's names, lowercased, for the desktop's own mimeapps.list.
        QStringList Desktops;
        // PATH, to find the programs.
        QStringList Path;

        // From the environment, with the defaults of the base directory rules.
        static TDirs FromEnvironment();
    };

    // The desktop's directories as the environment says at each use, so that a default chosen while the program
    // runs is found.
    TMailProgram() = default;
    explicit TMailProgram(TDirs dirs) : FDirs(std::move(dirs)) {}

    // The MailClient setting as kept in the file (bytes, UTF-8 on this desktop).
    const std::string& CommandLine() const { return FCommandLine; }
    void SetCommandLine(const std::string& value) { FCommandLine = value; }

    // The program (a full path) and its arguments; empty when there is none to start: a MailClient whose program
    // is not found, or no default mail program.
    QStringList Command() const;
    // Whether there is a mail program to open.
    bool Available() const { return !Command().isEmpty(); }
    // Starts it on its own, not as a child that the program waits for; false when there is none or it would not
    // start (the caller then shows Mailbox Info instead).
    bool Open() const;

    // The desktop entry of the default mailto: handler, a full path; empty when none is set up or installed.
    QString DefaultEntry() const;
    // A desktop entry's Exec line as program and arguments, its field codes (%u, %U, %f, ...) removed; empty when
    // the file is no application entry or has no Exec.
    // Hidden entries, and entries whose TryExec or Exec program is not installed, have none.
    static QStringList ExecCommand(const QString& desktopFile);
    // An Exec value split by the desktop entry quoting rules.
    static std::optional<QStringList> SplitExec(const QString& exec);

private:
    TDirs Dirs() const { return FDirs ? *FDirs : TDirs::FromEnvironment(); }
    static QStringList EntryCommand(const QString& desktopFile, const TDirs& dirs);

    std::optional<TDirs> FDirs;
    std::string FCommandLine;
};
