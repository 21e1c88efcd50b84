#pragma once

#include <QString>
#include <QStringList>

#include <string>

// The user's mail program, opened from a notification: the command line of the MailClient setting, split as a
// shell would split it but never run through one; when that is empty, the desktop's default program for mailto:
// links as GIO finds it in the XDG MIME associations, started with no address (in a terminal when its entry says
// Terminal=true, in the folder its Path= names, through D-Bus when it is D-Bus activatable).
//
// GIO reads the XDG folders once per process; the PATH it searches is read at each lookup.
class TMailProgram {
public:
    // The MailClient setting as kept in the file (bytes, UTF-8 on this desktop).
    const std::string& CommandLine() const { return FCommandLine; }
    void SetCommandLine(const std::string& value) { FCommandLine = value; }

    // MailClient's program (a full path) and its arguments; empty when the setting is empty, does not parse (an
    // unclosed quote) or names a program that is not installed.
    QStringList Command() const;
    // Whether there is a mail program to open: MailClient's, or with MailClient empty the desktop's default.
    bool Available() const;
    // Starts it on its own, not as a child that the program waits for; false when there is none or it would not
    // start (the caller then shows Mailbox Info instead; GIO's reason goes to standard error).
    bool Open() const;

    // The desktop entry of the default mailto: handler, a full path; empty when none is set up or installed.
    static QString DefaultEntry();
    // The default handler's program as a file name ("thunderbird"); empty without one.
    static QString DefaultProgramName();

private:
    std::string FCommandLine;
};
