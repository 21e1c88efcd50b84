#pragma once

#include <QString>

#include <functional>

class QFile;
class QIODevice;
struct TOwnFileTarget;

// A folder for files that no other local user may read, plant or swap: checked once when it is opened and used
// through its descriptor from then on, so a link or folder put in place of its path later never reaches the
// files opened in it. Files in it are opened without following links and replaced atomically (a temporary file
// made 0600 beside them, renamed over them). Every failure throws std::runtime_error with a message that names the
// path.
class TOwnFolder {
public:
    // The user's own folder `path` (the state folder, the single-instance folder), made with its missing parents
    // (each 0700) when absent. It must belong to the user; at its place a symbolic link counts only when it
    // belongs to the user or to root. Access of group and others is taken away when the folder has any.
    static TOwnFolder Private(const QString& path);
    // The folder of a file that the user named (the status file): it must belong to the user or to root, and when
    // other users may write in it, its sticky bit must keep them from removing or renaming what is not theirs.
    static TOwnFolder Holding(const QString& path);

    TOwnFolder(TOwnFolder&& other) noexcept;
    TOwnFolder& operator=(TOwnFolder&& other) noexcept;
    TOwnFolder(const TOwnFolder&) = delete;
    TOwnFolder& operator=(const TOwnFolder&) = delete;
    ~TOwnFolder();

    const QString& Path() const { return FPath; }
    QString FilePath(const QString& name) const { return FPath + QLatin1Char('/') + name; }

    // Opens the file `name` for reading into `file`; false when there is none. Throws when it is a symbolic link,
    // no regular file, or another user's.
    bool OpenForReading(const QString& name, QFile& file) const;
    // Replaces the file `name` with what `write` puts into the open temporary file (false from `write`: nothing is
    // replaced, and the error is the device's). A file it replaces keeps its permissions when it was a regular file
    // of the user's; otherwise the new file is 0600. Throws when the file cannot be written or `name` is no regular
    // file.
    void Replace(const QString& name, const std::function<bool(QIODevice&)>& write) const;

private:
    friend TOwnFileTarget ResolveOwnFile(const QString& path);
    TOwnFolder(int fd, QString path) : FFd(fd), FPath(std::move(path)) {}

    int FFd = -1;
    QString FPath;
};

// Where writes to the file that the user named `path` go: its folder (as TOwnFolder::Holding) and name, after the
// symbolic links at the name (at most 16), each of which must belong to the user or to root. What is left must be
// missing, or a regular file of the user's. Throws std::runtime_error.
struct TOwnFileTarget {
    TOwnFolder Folder;
    QString Name;
};
TOwnFileTarget ResolveOwnFile(const QString& path);
