#include "TWynAppConfig.h"

#include "IniFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TWynAppConfig::TWynAppConfig(QObject* owner) : QObject(owner), FAuthor("Corvanta project, corvanta@example.org") {}

bool TWynAppConfig::ConfigFileExists() const
{
    struct stat info {};
    return !FFileName.empty() && ::stat(FFileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void TWynAppConfig::WriteDefaultConfig() const
{
    if (ConfigFileExists())
        return;
    std::string bytes;
    for (const std::string& line : FDefaultConfig)
        bytes += line + "\r\n";

    // Written beside the target and linked into place, so a crash never leaves half a file and a file that
    // appeared meanwhile is not overwritten. A symbolic link whose target is missing gets the target, as later
    // writes would. Named as the file's own writes name theirs, so that the clean-up at start-up also finds what a
    // crash left here.
    const std::string target = FFileName.empty() ? FFileName : TIniFile::FinalTarget(FFileName).value_or(FFileName);
    std::string temp = TIniFile::TemporaryPrefix(target) + "XXXXXX";
    const int fd = FFileName.empty() ? -1 : ::mkstemp(temp.data());
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::link(temp.c_str(), target.c_str()) == 0 || (errno == EEXIST && ConfigFileExists()) ||
             // File systems without hard links (FAT, some shared folders): a rename, after one more look.
             ((errno == EPERM || errno == ENOTSUP || errno == ENOSYS) && !ConfigFileExists() &&
              ::rename(temp.c_str(), target.c_str()) == 0);
    if (fd >= 0)
        ::unlink(temp.c_str());
    if (!ok)
        throw EFCreateError("Cannot create file " + FFileName);
}
