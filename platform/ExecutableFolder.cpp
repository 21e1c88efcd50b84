/*
 * Answers from the override when one is set, otherwise from the /proc/self/exe link, otherwise
 * from Qt, working it out anew on each call.
 */
#include "ExecutableFolder.h"

#include <QCoreApplication>

#include <climits>
#include <unistd.h>

namespace {

std::string& Override()
{
    static std::string folder;
    return folder;
}

std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

std::string ExecutableFolder()
{
    if (!Override().empty())
        return WithSeparator(Override());
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminating null and cuts a long path silently, so a result that fills the
    // buffer counts as failed.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
        const std::string file(path, static_cast<std::size_t>(length));
        const std::size_t slash = file.rfind('/');
        // Keeps the slash: /opt/app/prog gives /opt/app/.
        if (slash != std::string::npos)
            return file.substr(0, slash + 1);
    }
    // Without /proc (a restricted sandbox), Qt finds the folder its own way.
    return WithSeparator(QCoreApplication::applicationDirPath().toStdString());
}

void SetExecutableFolder(std::string folder)
{
    Override() = std::move(folder);
}
