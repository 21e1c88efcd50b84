#pragma once

// File helpers shared by the tests of the configuration file.

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testfiles {

// The file's bytes, or nullopt when it cannot be read.
inline std::optional<std::string> ReadBytes(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return bytes;
}

// Creates or truncates the file with exactly these bytes and this mode; false on failure.
inline bool WriteBytes(const std::string& path, const std::string& bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok && ::chmod(path.c_str(), mode) == 0;
}

// Permission bits of the file, or -1 when it is missing.
inline int ModeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

constexpr uid_t NobodyId = 65534;

// Makes a folder usable by the unprivileged user of RunUnprivileged (when running as root).
inline bool HandToNobody(const std::string& folder)
{
    return ::geteuid() != 0 || ::chown(folder.c_str(), NobodyId, NobodyId) == 0;
}

// Runs body in a child process; as root the child first becomes the user nobody, so that file permissions apply as
// they do for an ordinary user. body returns "" on success or what went wrong, which is handed back here.
inline std::string RunUnprivileged(const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return "fork failed";
    }
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0))
            result = "cannot become nobody";
        else {
            try {
                result = body();
            } catch (const std::exception& error) {
                result = std::string("unexpected exception: ") + error.what();
            } catch (...) {
                result = "unexpected exception";
            }
        }
        const ssize_t ignored = ::write(channel[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            result.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child did not finish";
    return result;
}

} // namespace testfiles
