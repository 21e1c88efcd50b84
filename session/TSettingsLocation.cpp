/*
 * Works out the path of the settings file and holds the chosen one for the whole process. Choose
 * decides from its arguments, the working folder and what is on disk, and ChooseForThisProgram
 * feeds it the binary's folder and the environment. Neither stores the result: Current goes on
 * naming the file beside the binary until SetCurrent is given a path.
 */
#include "TSettingsLocation.h"

#include "ExecutableFolder.h"
#include "XdgFolders.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

const std::string FileName = "kestrune.ini";

std::string& CurrentFile()
{
    static std::string file;
    return file;
}

// An unset variable comes back as empty text, the same as one set to nothing; building a
// std::string from a null pointer would be undefined.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : std::string();
}

// stat follows links, so a link to a file counts and a dangling one does not.
bool IsFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

TSettingsLocation::TChoice TSettingsLocation::Choose(const std::string& option, const std::string& exeFolder,
                                                     const std::string& configHome, const std::string& home)
{
    // An absolute option stays as it is; from /home/u, "../x.ini" becomes /home/x.ini. The file
    // need not exist.
    if (!option.empty())
        return {QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromStdString(option))).toStdString(),
                TSource::Option};
    if (IsFile(exeFolder + FileName))
        return {exeFolder + FileName, TSource::BesideBinary};
    const std::string base = XdgHomeFolder(configHome, home, ".config");
    return {QDir::cleanPath(QString::fromStdString(base + "/corvanta/" + FileName)).toStdString(), TSource::UserConfig};
}

TSettingsLocation::TChoice TSettingsLocation::ChooseForThisProgram(const std::string& option)
{
    return Choose(option, ExecutableFolder(), Environment("XDG_CONFIG_HOME"), Environment("HOME"));
}

bool TSettingsLocation::MakeFolder(const std::string& file)
{
    const std::string folder = FolderOf(file);
    // Starts at 1 to pass over the root's slash. The trailing slash from FolderOf brings in the
    // last folder too: /a/b/x.ini makes /a, then /a/b.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the end result is
    // checked here.
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string TSettingsLocation::Current()
{
    return CurrentFile().empty() ? ExecutableFolder() + FileName : CurrentFile();
}

void TSettingsLocation::SetCurrent(std::string file)
{
    CurrentFile() = std::move(file);
}

std::string TSettingsLocation::FolderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "./" : file.substr(0, slash + 1);
}

std::string TSettingsLocation::Canonical(const std::string& file)
{
    const QFileInfo info(QString::fromStdString(file));
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical.toStdString();
    // For a file not yet there only the folder's links are resolved, so the name stays the same
    // once a regular file is created.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath()).toStdString();
    return (folder + QLatin1Char('/') + info.fileName()).toStdString();
}
