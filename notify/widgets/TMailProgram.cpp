#include "TMailProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <glib.h>

#include <map>

namespace {

// The words of a command line as a POSIX shell would split them (quotes, backslashes, comments), without any
// expansion and without running a shell; GLib's parser is the one the desktop's own launchers use. Empty when the
// line does not parse (an unclosed quote).
QStringList ShellWords(const QString& line)
{
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(line.toUtf8().constData(), nullptr, &argv, nullptr))
        return {};
    QStringList words;
    for (gchar** word = argv; *word != nullptr; ++word)
        words << QString::fromUtf8(*word);
    g_strfreev(argv);
    return words;
}

const QString MailtoType = QStringLiteral("x-scheme-handler/mailto");

using TGroups = std::map<QString, std::map<QString, QString>>;

// The groups and keys of a desktop entry or an associations file; a missing file has none. Localised keys are
// kept under their full name ("Name[de]"), which nothing here asks for.
TGroups ReadGroups(const QString& path)
{
    TGroups groups;
    QFile file(path);
    // Bounded: these files are a few kilobytes; a larger one is no file of this kind.
    constexpr qint64 Longest = 1 << 20;
    if (!QFileInfo(path).isFile() || file.size() > Longest || !file.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || group.isEmpty())
            continue;
        auto& keys = groups[group];
        const QString key = line.left(equals).trimmed();
        // The first of a repeated key counts.
        if (keys.find(key) == keys.end())
            keys[key] = line.mid(equals + 1).trimmed();
    }
    return groups;
}

QString Value(const TGroups& groups, const QString& group, const QString& key)
{
    const auto g = groups.find(group);
    if (g == groups.end())
        return {};
    const auto k = g->second.find(key);
    return k == g->second.end() ? QString() : k->second;
}

// A list value: ";"-separated, empty items left out.
QStringList Items(const QString& value)
{
    QStringList items;
    for (const QString& item : value.split(QLatin1Char(';')))
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    return items;
}

// The escapes of a string value: \s, \n, \t, \r and \\.
QString Unescape(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            // Not an escape of this level; the Exec quoting reads it next.
            out += c;
            out += next;
        }
    }
    return out;
}

// An argument without its field codes: "%%" is a percent sign, every other "%x" goes. nullopt when nothing but
// field codes made it (it goes as a whole, as %u or %F do).
std::optional<QString> WithoutFieldCodes(const QString& argument)
{
    QString out;
    bool codes = false;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        if (argument[i] != QLatin1Char('%') || i + 1 == argument.size()) {
            out += argument[i];
            continue;
        }
        const QChar code = argument[++i];
        if (code == QLatin1Char('%'))
            out += code;
        else
            codes = true;
    }
    if (out.isEmpty() && codes)
        return std::nullopt;
    return out;
}

// The associations files, most important first: per folder the desktop's own before the common one; the user's
// configuration, the system's, then the (older) places among the applications.
QStringList AssociationFiles(const TMailProgram::TDirs& dirs)
{
    QStringList folders;
    folders << dirs.ConfigHome << dirs.ConfigDirs;
    folders << dirs.DataHome + QStringLiteral("/applications");
    for (const QString& data : dirs.DataDirs)
        folders << data + QStringLiteral("/applications");
    QStringList files;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        for (const QString& desktop : dirs.Desktops)
            files << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        files << folder + QStringLiteral("/mimeapps.list");
    }
    return files;
}

QStringList SplitPathList(const QString& value)
{
    QStringList items;
    for (const QString& item : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(item))
            items << QDir::cleanPath(item);
    return items;
}

QString FindProgramIn(const QString& program, const QStringList& path)
{
    if (program.isEmpty())
        return {};
    const auto runnable = [](const QString& file) {
        const QFileInfo info(file);
        return info.isFile() && info.isExecutable();
    };
    if (program.contains(QLatin1Char('/')))
        return QDir::isAbsolutePath(program) && runnable(program) ? program : QString();
    for (const QString& folder : path) {
        const QString candidate = folder + QLatin1Char('/') + program;
        if (runnable(candidate))
            return candidate;
    }
    return {};
}

// Where the entry of a desktop file id lives: applications/<id>, or for an id with dashes one of the sub-folders
// they may stand for ("kde-kmail.desktop": applications/kde/kmail.desktop).
QString FindEntryIn(const QString& id, const TMailProgram::TDirs& dirs)
{
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QStringLiteral(".desktop")))
        return {};
    QStringList folders{dirs.DataHome + QStringLiteral("/applications")};
    for (const QString& data : dirs.DataDirs)
        folders << data + QStringLiteral("/applications");
    QStringList names{id};
    QString name = id;
    for (qsizetype dash = name.indexOf(QLatin1Char('-')); dash > 0; dash = name.indexOf(QLatin1Char('-'), dash + 1)) {
        name[dash] = QLatin1Char('/');
        names << name;
    }
    for (const QString& folder : folders) {
        if (folder.startsWith(QLatin1Char('/')))
            for (const QString& candidate : names)
                if (QFileInfo(folder + QLatin1Char('/') + candidate).isFile())
                    return folder + QLatin1Char('/') + candidate;
    }
    return {};
}

} // namespace

TMailProgram::TDirs TMailProgram::TDirs::FromEnvironment()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = QDir::homePath();
    const auto single = [&](const char* name, const QString& fallback) {
        const QString value = environment.value(QString::fromLatin1(name));
        return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : fallback;
    };
    const auto list = [&](const char* name, const QString& fallback) {
        const QStringList value = SplitPathList(environment.value(QString::fromLatin1(name)));
        return value.isEmpty() ? SplitPathList(fallback) : value;
    };
    TDirs dirs;
    dirs.ConfigHome = single("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    dirs.ConfigDirs = list("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    dirs.DataHome = single("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    dirs.DataDirs = list("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString& desktop :
         environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs.Desktops << desktop.toLower();
    dirs.Path = SplitPathList(environment.value(QStringLiteral("PATH")));
    return dirs;
}

std::optional<QStringList> TMailProgram::SplitExec(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                current += exec[++i];
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments << current;
    return arguments;
}

QStringList TMailProgram::ExecCommand(const QString& desktopFile)
{
    return EntryCommand(desktopFile, TDirs::FromEnvironment());
}

QStringList TMailProgram::EntryCommand(const QString& desktopFile, const TDirs& dirs)
{
    const TGroups entry = ReadGroups(desktopFile);
    const QString group = QStringLiteral("Desktop Entry");
    if (Value(entry, group, QStringLiteral("Type")) != QStringLiteral("Application") ||
        Value(entry, group, QStringLiteral("Hidden")) == QStringLiteral("true"))
        return {};
    const QString tryExec = Unescape(Value(entry, group, QStringLiteral("TryExec")));
    if (!tryExec.isEmpty() && FindProgramIn(tryExec, dirs.Path).isEmpty())
        return {};
    const std::optional<QStringList> split = SplitExec(Unescape(Value(entry, group, QStringLiteral("Exec"))));
    if (!split)
        return {};
    QStringList command;
    for (const QString& argument : *split)
        if (const std::optional<QString> kept = WithoutFieldCodes(argument))
            command << *kept;
    if (command.isEmpty())
        return {};
    command[0] = FindProgramIn(command[0], dirs.Path);
    return command[0].isEmpty() ? QStringList() : command;
}

QString TMailProgram::DefaultEntry() const
{
    const TDirs dirs = Dirs();
    const auto usable = [&](const QString& id) {
        const QString file = FindEntryIn(id, dirs);
        return !file.isEmpty() && !EntryCommand(file, dirs).isEmpty() ? file : QString();
    };
    const QStringList files = AssociationFiles(dirs);
    // The default set by the user or the system, the first installed one of the most important list.
    for (const QString& file : files) {
        const TGroups groups = ReadGroups(file);
        for (const QString& id : Items(Value(groups, QStringLiteral("Default Applications"), MailtoType)))
            if (const QString found = usable(id); !found.isEmpty())
                return found;
    }
    // Without one, the programs associated with mailto: links, in the same order, then those that say in their
    // entries that they handle them; an association removed in one file is gone for the files after it.
    QSet<QString> removed;
    for (const QString& file : files) {
        const TGroups groups = ReadGroups(file);
        for (const QString& id : Items(Value(groups, QStringLiteral("Added Associations"), MailtoType)))
            if (!removed.contains(id))
                if (const QString found = usable(id); !found.isEmpty())
                    return found;
        for (const QString& id : Items(Value(groups, QStringLiteral("Removed Associations"), MailtoType)))
            removed.insert(id);
    }
    QStringList caches{dirs.DataHome + QStringLiteral("/applications/mimeinfo.cache")};
    for (const QString& data : dirs.DataDirs)
        caches << data + QStringLiteral("/applications/mimeinfo.cache");
    for (const QString& cache : caches)
        for (const QString& id : Items(Value(ReadGroups(cache), QStringLiteral("MIME Cache"), MailtoType)))
            if (!removed.contains(id))
                if (const QString found = usable(id); !found.isEmpty())
                    return found;
    return {};
}

QStringList TMailProgram::Command() const
{
    const QString setting = QString::fromUtf8(FCommandLine.data(), static_cast<qsizetype>(FCommandLine.size()));
    const TDirs dirs = Dirs();
    if (setting.trimmed().isEmpty()) {
        const QString entry = DefaultEntry();
        return entry.isEmpty() ? QStringList() : EntryCommand(entry, dirs);
    }
    QStringList command = ShellWords(setting);
    if (command.isEmpty())
        return {};
    command[0] = FindProgramIn(command[0], dirs.Path);
    return command[0].isEmpty() ? QStringList() : command;
}

bool TMailProgram::Open() const
{
    const QStringList command = Command();
    if (command.isEmpty())
        return false;
    return QProcess::startDetached(command.first(), command.mid(1), QDir::homePath());
}
