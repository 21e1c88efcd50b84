/*
 * Opens folders, checks who owns them and who may write there, then reads and replaces files
 * relative to the open descriptor. Private creates and tightens a folder of the user's own, while
 * Holding only accepts or refuses an existing one. ResolveOwnFile follows the links at a file's
 * name one by one and runs Holding on the folder of each step. Opened folders and files are
 * examined through their descriptors, so the object checked is the object used. TFd owns a
 * descriptor until a folder object or a QFile takes it over, which closes it when an exception
 * leaves early.
 */
#include "TOwnFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MostLinks = 16;

[[noreturn]] void Fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Takes the error as a number, so that a caller can pass one saved before other calls changed
// errno, or one of its own choice such as EEXIST.
[[noreturn]] void FailWithErrno(const QString& what, int error)
{
    Fail(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

// Links the program follows and folders it writes in: its user's own, and root's (who could change anything anyway).
bool TrustedOwner(uid_t owner)
{
    return owner == ::geteuid() || owner == 0;
}

QByteArray Encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Works on the text alone: ".." removes the name before it even if that is a symbolic link. The
// result has no slash at its end unless it is the root, which FolderOf and NameOf rely on.
QString Absolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/home/u/x" gives "/home/u"; "/x" has its only slash at 0 and gives the root.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Empty for the root itself, a case ResolveOwnFile refuses.
QString NameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void MakeParents(const QString& path)
{
    // The search starts behind the root's slash and stops at the last one, so "/a/b/c" makes "/a"
    // and "/a/b" and leaves "c" to the caller.
    for (qsizetype slash = path.indexOf(QLatin1Char('/'), 1); slash > 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
        if (::mkdir(Encoded(path.left(slash)).constData(), 0700) != 0 && errno != EEXIST)
            FailWithErrno(QStringLiteral("Cannot create the folder %1").arg(path.left(slash)), errno);
    }
}

// Owner of one descriptor, with -1 for none. Copying is disabled because two owners would close
// the same number twice.
class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }
    void Reset(int fd)
    {
        // Nothing is closed when no descriptor is held, so the errno of a failed open passed to an
        // empty object survives. Private and Replace read it right after this call.
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

} // namespace

TOwnFolder TOwnFolder::Private(const QString& path)
{
    const QString folder = Absolute(path);
    MakeParents(folder);
    // Held open so that the creation, the open and the look at a link below all act in one folder,
    // even if its path changes meanwhile.
    const TFd parent(::open(Encoded(FolderOf(folder)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.Get() < 0)
        FailWithErrno(QStringLiteral("Cannot open the folder %1").arg(FolderOf(folder)), errno);
    const QByteArray name = Encoded(NameOf(folder));
    // An existing name is accepted whatever it is; the open that follows finds out whether it is a
    // folder.
    if (::mkdirat(parent.Get(), name.constData(), 0700) != 0 && errno != EEXIST)
        FailWithErrno(QStringLiteral("Cannot create the folder %1").arg(folder), errno);
    TFd fd(::openat(parent.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A link at the name (the open says ELOOP or ENOTDIR) is followed when it is the user's or root's.
    int error = errno;
    struct stat link {};
    // The first error was saved because fstatat sets errno too. If the name is not a link, that
    // first error is the one reported.
    if (fd.Get() < 0 && (error == ELOOP || error == ENOTDIR) &&
        ::fstatat(parent.Get(), name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
        if (!TrustedOwner(link.st_uid))
            Fail(QStringLiteral("The folder %1 is a symbolic link of another user").arg(folder));
        // This open follows the link, and the folder it leads to must still pass the owner check
        // below.
        fd.Reset(::openat(parent.Get(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        error = errno;
    }
    if (fd.Get() < 0)
        FailWithErrno(QStringLiteral("Cannot open the folder %1").arg(folder), error);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        FailWithErrno(QStringLiteral("Cannot open the folder %1").arg(folder), errno);
    // Stricter than Holding: a folder of root's is refused here unless the program runs as root.
    if (info.st_uid != ::geteuid())
        Fail(QStringLiteral("The folder %1 belongs to another user").arg(folder));
    // The user's own folder with access for others (made by hand, or by an older version): only the user's.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.Get(), 0700) != 0)
        FailWithErrno(QStringLiteral("Cannot make the folder %1 private").arg(folder), errno);
    // Release keeps fd's destructor from closing the descriptor that the new object now owns.
    return TOwnFolder(fd.Release(), folder);
}

TOwnFolder TOwnFolder::Holding(const QString& path)
{
    const QString folder = Absolute(path);
    TFd fd(::open(Encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0)
        FailWithErrno(QStringLiteral("Cannot open the folder %1").arg(folder), errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        FailWithErrno(QStringLiteral("Cannot open the folder %1").arg(folder), errno);
    if (!TrustedOwner(info.st_uid))
        Fail(QStringLiteral("The folder %1 belongs to another user").arg(folder));
    // Write access of others, or of a group that is not the user's own, lets them swap names in it; the sticky bit
    // limits them to their own files, as in /tmp.
    const bool othersWrite =
        (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getegid());
    // Mode 01777 passes through its sticky bit and 0777 fails. Mode 0775 passes when the folder's
    // group is the process's effective group and fails for another group.
    if (othersWrite && (info.st_mode & S_ISVTX) == 0)
        Fail(QStringLiteral("Other users may change the folder %1").arg(folder));
    return TOwnFolder(fd.Release(), folder);
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
TOwnFolder::TOwnFolder(TOwnFolder&& other) noexcept : FFd(std::exchange(other.FFd, -1)), FPath(std::move(other.FPath))
{
}

TOwnFolder& TOwnFolder::operator=(TOwnFolder&& other) noexcept
{
    // Without this test, moving an object onto itself would close the descriptor it goes on using.
    if (this != &other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = std::exchange(other.FFd, -1);
        FPath = std::move(other.FPath);
    }
    return *this;
}

TOwnFolder::~TOwnFolder()
{
    if (FFd >= 0)
        ::close(FFd);
}

bool TOwnFolder::OpenForReading(const QString& name, QFile& file) const
{
    const QString path = FilePath(name);
    // Non-blocking, so that a FIFO put there cannot hold the program; cleared once it is known to be a file.
    TFd fd(::openat(FFd, Encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) {
        // Only a missing file counts as "none"; other failures throw, so a caller does not mistake
        // an unreadable file for an absent one.
        if (errno == ENOENT)
            return false;
        if (errno == ELOOP)
            Fail(QStringLiteral("%1 is a symbolic link").arg(path));
        FailWithErrno(QStringLiteral("Cannot read %1").arg(path), errno);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        FailWithErrno(QStringLiteral("Cannot read %1").arg(path), errno);
    if (!S_ISREG(info.st_mode))
        Fail(QStringLiteral("%1 is not a regular file").arg(path));
    if (info.st_uid != ::geteuid())
        Fail(QStringLiteral("%1 belongs to another user").arg(path));
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        Fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // Given up only after QFile has taken the descriptor over. Had the open failed, fd would still
    // own it and close it during the throw.
    fd.Release();
    return true;
}

// Writes a temporary file, sets its permissions, syncs it and renames it over the name, in that
// order. A failed step leaves its text in error and the later ones are skipped, so the temporary
// file is removed before the exception goes out.
void TOwnFolder::Replace(const QString& name, const std::function<bool(QIODevice&)>& write) const
{
    const QString path = FilePath(name);
    const QByteArray target = Encoded(name);
    struct stat old {};
    const bool exists = ::fstatat(FFd, target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    // A link is let through because the rename replaces the link itself and not the file it points
    // to. A caller that wants the link followed resolves the path with ResolveOwnFile first.
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
        Fail(QStringLiteral("%1 is not a regular file").arg(path));

    QByteArray temporary;
    TFd fd;
    for (int attempt = 0; attempt < 100 && fd.Get() < 0; ++attempt) {
        temporary = "." + target + "." + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        // O_EXCL makes the open fail if the name is taken, so the file is one this call created. A
        // taken name leads to another random one, up to 100 attempts.
        fd.Reset(::openat(FFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Get() < 0 && errno != EEXIST)
            FailWithErrno(QStringLiteral("Cannot write %1").arg(path), errno);
    }
    if (fd.Get() < 0)
        FailWithErrno(QStringLiteral("Cannot write %1").arg(path), EEXIST);

    QString error;
    {
        // The descriptor must outlive this QFile, since fchmod and fsync below still need it; fd
        // closes it at the end.
        QFile out;
        if (!out.open(fd.Get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle) || !write(out) || !out.flush())
            error = out.errorString();
    }
    // Done before the rename, so the file does not appear under its name with the wrong
    // permissions. An old mode of 0644 is carried over; a new file, or one replacing a link, stays
    // at 0600.
    if (error.isEmpty() && exists && S_ISREG(old.st_mode) && old.st_uid == ::geteuid() &&
        ::fchmod(fd.Get(), old.st_mode & 07777) != 0)
        error = QString::fromLocal8Bit(std::strerror(errno));
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (error.isEmpty() && ::fsync(fd.Get()) != 0)
        error = QString::fromLocal8Bit(std::strerror(errno));
    if (error.isEmpty() && ::renameat(FFd, temporary.constData(), FFd, target.constData()) != 0)
        error = QString::fromLocal8Bit(std::strerror(errno));
    if (!error.isEmpty()) {
        ::unlinkat(FFd, temporary.constData(), 0);
        Fail(QStringLiteral("Cannot write %1: %2").arg(path, error));
    }
}

TOwnFileTarget ResolveOwnFile(const QString& path)
{
    QString file = Absolute(path);
    // Sixteen links take sixteen rounds, and the seventeenth looks at what the last one led to. If
    // that is a link as well, the loop ends and the path is refused.
    for (int link = 0; link <= MostLinks; ++link) {
        // Repeated in each round, because a link may lead into a different folder with another
        // owner and mode.
        TOwnFolder folder = TOwnFolder::Holding(FolderOf(file));
        const QString name = NameOf(file);
        if (name.isEmpty())
            Fail(QStringLiteral("%1 is not a regular file").arg(file));
        const QByteArray encoded = Encoded(name);
        struct stat info {};
        if (::fstatat(folder.FFd, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // A missing file is a valid target, so a link to a file not yet made resolves to the
            // place where it would be created.
            if (errno == ENOENT)
                return {std::move(folder), name};
            FailWithErrno(QStringLiteral("Cannot open %1").arg(file), errno);
        }
        if (!S_ISLNK(info.st_mode)) {
            if (!S_ISREG(info.st_mode))
                Fail(QStringLiteral("%1 is not a regular file").arg(file));
            if (info.st_uid != ::geteuid())
                Fail(QStringLiteral("%1 belongs to another user").arg(file));
            return {std::move(folder), name};
        }
        // A link that someone else put there says nothing about where the user wants the file.
        if (!TrustedOwner(info.st_uid))
            Fail(QStringLiteral("%1 is a symbolic link of another user").arg(file));
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(folder.FFd, encoded.constData(), target.data(), target.size());
        // readlinkat cuts a long target without an error, so a result that fills the buffer may be
        // incomplete and is refused.
        if (length < 0 || length >= target.size())
            FailWithErrno(QStringLiteral("Cannot read the link %1").arg(file), length < 0 ? errno : ENAMETOOLONG);
        target.truncate(length);
        const QString to = QFile::decodeName(target);
        // A relative target counts from the link's folder, not from the working directory:
        // "../v/s" in "/home/u" becomes "/home/v/s".
        file = QDir::cleanPath(QDir::isAbsolutePath(to) ? to : folder.Path() + QLatin1Char('/') + to);
    }
    Fail(QStringLiteral("%1 has too many symbolic links").arg(path));
}
