// GIO's headers first: they name struct members "signals", which Qt defines as a keyword.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "TMailProgram.h"

#include "LazyLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace {

// GIO, and GObject with it, is opened when a mail program is first looked for, not at start-up: most runs never
// ask. The names are GIO's and GObject's own; only the calls go through the opened library.
struct TGio {
    TLazyLibrary Library{CORVANTA_GIO_SONAME};
    decltype(&g_app_info_get_default_for_uri_scheme) DefaultForUriScheme =
        Library.Entry<decltype(DefaultForUriScheme)>("g_app_info_get_default_for_uri_scheme");
    decltype(&g_app_info_launch) Launch = Library.Entry<decltype(Launch)>("g_app_info_launch");
    decltype(&g_app_info_get_executable) Executable = Library.Entry<decltype(Executable)>("g_app_info_get_executable");
    decltype(&g_desktop_app_info_get_type) DesktopAppInfoType =
        Library.Entry<decltype(DesktopAppInfoType)>("g_desktop_app_info_get_type");
    decltype(&g_desktop_app_info_get_filename) Filename =
        Library.Entry<decltype(Filename)>("g_desktop_app_info_get_filename");
    decltype(&g_type_check_instance_is_a) IsA = Library.Entry<decltype(IsA)>("g_type_check_instance_is_a");
    decltype(&g_object_unref) Unref = Library.Entry<decltype(Unref)>("g_object_unref");

    bool Complete() const
    {
        return DefaultForUriScheme && Launch && Executable && DesktopAppInfoType && Filename && IsA && Unref;
    }
};

// Nullptr when GIO cannot be opened: then no default mail program is known.
const TGio* Gio()
{
    static const TGio* const gio = [] {
        auto* opened = new TGio; // kept for the program's life, as the library
        if (!opened->Complete())
            std::fprintf(stderr, "corvanta: GIO is not available: %s\n", opened->Library.Error().c_str());
        return opened->Complete() ? opened : nullptr;
    }();
    return gio;
}

struct TObjectUnref {
    void operator()(gpointer object) const { Gio()->Unref(object); }
};
using TAppInfo = std::unique_ptr<GAppInfo, TObjectUnref>;

// The desktop's default handler of mailto: links; none when nothing is set up or the entry is not installed (GIO
// passes over entries whose TryExec or Exec program is missing).
TAppInfo DefaultHandler()
{
    const TGio* gio = Gio();
    return TAppInfo(gio != nullptr ? gio->DefaultForUriScheme("mailto") : nullptr);
}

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

// A program named with a slash must be an absolute path; a bare name is looked up in PATH.
QString FindProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    if (!program.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(program);
    const QFileInfo info(program);
    return QDir::isAbsolutePath(program) && info.isFile() && info.isExecutable() ? program : QString();
}

} // namespace

QStringList TMailProgram::Command() const
{
    const QString setting = QString::fromUtf8(FCommandLine.data(), static_cast<qsizetype>(FCommandLine.size()));
    if (setting.trimmed().isEmpty())
        return {};
    QStringList command = ShellWords(setting);
    if (command.isEmpty())
        return {};
    command[0] = FindProgram(command[0]);
    return command[0].isEmpty() ? QStringList() : command;
}

bool TMailProgram::Available() const
{
    if (!QString::fromStdString(FCommandLine).trimmed().isEmpty())
        return !Command().isEmpty();
    return DefaultHandler() != nullptr;
}

bool TMailProgram::Open() const
{
    if (!QString::fromStdString(FCommandLine).trimmed().isEmpty()) {
        const QStringList command = Command();
        return !command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1), QDir::homePath());
    }
    const TAppInfo handler = DefaultHandler();
    if (!handler)
        return false;
    GError* error = nullptr;
    if (Gio()->Launch(handler.get(), nullptr, nullptr, &error))
        return true;
    std::fprintf(stderr, "corvanta: cannot start the mail program: %s\n", error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return false;
}

QString TMailProgram::DefaultEntry()
{
    const TAppInfo handler = DefaultHandler();
    if (!handler || !Gio()->IsA(reinterpret_cast<GTypeInstance*>(handler.get()), Gio()->DesktopAppInfoType()))
        return {};
    const char* file = Gio()->Filename(reinterpret_cast<GDesktopAppInfo*>(handler.get()));
    return file ? QString::fromUtf8(file) : QString();
}

QString TMailProgram::DefaultProgramName()
{
    const TAppInfo handler = DefaultHandler();
    const char* executable = handler ? Gio()->Executable(handler.get()) : nullptr;
    return executable ? QFileInfo(QString::fromUtf8(executable)).fileName() : QString();
}
