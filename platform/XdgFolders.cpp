/*
 * Three of the folders come from one rule: an absolute value wins, anything else gives the default
 * below home. The runtime folder has no such default and comes from Qt once its variable holds an
 * absolute path.
 */
#include "XdgFolders.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : std::string();
}

} // namespace

std::string XdgHomeFolder(const std::string& value, const std::string& home, const std::string& fallback)
{
    // For ".config" and home "/home/u", the value "/data/c" is returned unchanged, while "c" or an
    // empty value gives "/home/u/.config".
    if (!value.empty() && value.front() == '/')
        return value;
    return (home.empty() ? QDir::homePath().toStdString() : home) + "/" + fallback;
}

std::string XdgConfigHome()
{
    return XdgHomeFolder(Environment("XDG_CONFIG_HOME"), Environment("HOME"), ".config");
}

std::string XdgStateHome()
{
    return XdgHomeFolder(Environment("XDG_STATE_HOME"), Environment("HOME"), ".local/state");
}

std::string XdgCacheHome()
{
    return XdgHomeFolder(Environment("XDG_CACHE_HOME"), Environment("HOME"), ".cache");
}

std::string XdgRuntimeDir()
{
    const std::string value = Environment("XDG_RUNTIME_DIR");
    if (value.empty() || value.front() != '/')
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
}
