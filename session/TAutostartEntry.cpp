/*
 * Composes the text of the desktop entry and writes or deletes it at a path worked out afresh on
 * each call. Text takes the binary and config path given to SetCommand, runs both through
 * ExecArgument and places them on the Exec line, so SetCommand has to come before Enable for them
 * to be in the file. Exists and Disable act on the path itself and do not follow a link.
 */
#include "TAutostartEntry.h"

#include "AppId.h"
#include "Exceptions.h"
#include "TSettingsLocation.h"
#include "XdgFolders.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Characters that make an Exec argument need quotes, and those that need a backslash inside them.
constexpr std::string_view Reserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view EscapedInQuotes = "\"`$\\";

// The string value escapes of a desktop entry, applied to the whole value.
std::string EscapeValue(const std::string& value)
{
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

TAutostartEntry& TAutostartEntry::Program()
{
    static TAutostartEntry entry;
    return entry;
}

void TAutostartEntry::SetCommand(std::string binary, std::string configFile)
{
    FBinary = std::move(binary);
    FConfigFile = std::move(configFile);
}

std::string TAutostartEntry::FileName() const
{
    return XdgConfigHome() + "/autostart/" + AppId + ".desktop";
}

bool TAutostartEntry::Exists() const
{
    // lstat looks at the path itself, so a link whose target is gone still counts as an entry.
    struct stat info {};
    return ::lstat(FileName().c_str(), &info) == 0;
}

std::string TAutostartEntry::ExecArgument(const std::string& argument)
{
    std::string quoted;
    // An empty argument is quoted too, or it would vanish from the command line.
    const bool quote = argument.empty() || argument.find_first_of(Reserved) != std::string::npos;
    for (const char c : argument) {
        if (quote && EscapedInQuotes.find(c) != std::string_view::npos)
            quoted += '\\';
        quoted += c;
        // A single % would begin a field code, such as %f, in an Exec line.
        if (c == '%')
            quoted += '%';
    }
    // Quoting comes first and value escaping second, as a reader undoes them in reverse: a$b
    // becomes "a\$b" and then "a\\$b".
    return EscapeValue(quote ? '"' + quoted + '"' : quoted);
}

std::string TAutostartEntry::Text() const
{
    const std::string binary = FBinary.empty() ? QCoreApplication::applicationFilePath().toStdString() : FBinary;
    std::string exec = ExecArgument(binary);
    if (!FConfigFile.empty())
        exec += " --config " + ExecArgument(FConfigFile);
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Corvanta\n"
                       "GenericName=Mail Notifier\n"
                       "Comment=Watch POP3 mailboxes from the notification area\n";
    text += "Exec=" + exec + "\n";
    text += "Icon=" + std::string(AppId) + "\n";
    text += "Terminal=false\n"
            "StartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    return text;
}

void TAutostartEntry::Enable() const
{
    const std::string file = FileName();
    const std::string text = Text();
    TSettingsLocation::MakeFolder(file);
    QSaveFile out(QString::fromStdString(file));
    // QSaveFile writes to a temporary file that takes the entry's name only at commit, so a failed
    // open or a short write leaves the old entry as it was.
    const bool ok = out.open(QIODevice::WriteOnly) &&
                    out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
                    out.commit();
    if (!ok)
        throw Exception("Unable to write to " + file);
}

void TAutostartEntry::Disable() const
{
    const std::string file = FileName();
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        throw Exception("Unable to delete " + file);
}
