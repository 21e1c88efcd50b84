/*
 * Runs a pop3d process on a loopback port for a test and offers a raw POP3 client that keeps a
 * login open. The fixture's constructor lays out password file, mbox, statistics file and
 * configuration in a fresh folder, forks the server and polls its port until a connect succeeds;
 * the destructor ends the process before it removes the folder. Both classes connect through the
 * same helper, and the session logs in one command at a time, reading one reply line for each.
 */
#include "GnuPop3dFixture.h"

#include "FreePort.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace testsupport {

namespace {

// "secret" in MD5 crypt, which pop3d's generic authentication compares with.
constexpr const char* SecretHash = "$1$corvanta$vjPUFh6tujiDbTG9NLc8c/";
// Used as both user and group id, in the password file and for chown().
constexpr uid_t Nobody = 65534;

// Gives a connected socket that the caller must close, or -1. A recv() on it fails after five
// seconds without data, so a silent server cannot hang the test.
int Connect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void Write(const fs::path& path, const std::string& text, mode_t mode)
{
    // The stream is a temporary, so the text is written and the file closed before the mode
    // changes. chmod() sets the exact mode, which the umask would otherwise narrow.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

} // namespace

bool GnuPop3dFixture::available()
{
    return unavailableReason().empty();
}

std::string GnuPop3dFixture::unavailableReason()
{
    if (::access(Binary, X_OK) != 0)
        return std::string(Binary) + " is missing (apt-get install mailutils-pop3d)";
    if (::geteuid() != 0)
        return "GNU pop3d changes to the mailbox's owner after the login, which needs root";
    return std::string();
}

GnuPop3dFixture::GnuPop3dFixture(int messages, int loginDelaySeconds)
{
    // A writable array, since mkdtemp() replaces the X's in place.
    char name[] = "/tmp/corvanta-gnupop3d-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        throw std::runtime_error("GnuPop3dFixture: no temporary folder");
    dir_ = name;
    // The mailbox's owner must reach its folder.
    ::chmod(dir_.c_str(), 0711);
    fs::create_directories(dir_ / "domains");
    fs::create_directories(dir_ / "mail");
    Write(dir_ / "domains" / "example.org",
          std::string("alice:") + SecretHash + ":" + std::to_string(Nobody) + ":" + std::to_string(Nobody) +
              "::" + (dir_ / "mail").string() + ":/bin/false\n",
          0644);
    std::string mbox;
    // An mbox message starts with a "From " line and is followed by an empty line. With messages =
    // 2 the subjects are "message 1" and "message 2"; with 0 the file is empty.
    for (int n = 1; n <= messages; ++n)
        mbox += "From sender@example.org Thu Jan  1 00:00:00 2026\nFrom: sender@example.org\nSubject: message " +
                std::to_string(n) + "\n\nbody " + std::to_string(n) + "\n\n";
    Write(dir_ / "mail" / "INBOX", mbox, 0600);
    if (::chown((dir_ / "mail").c_str(), Nobody, Nobody) != 0 ||
        ::chown((dir_ / "mail" / "INBOX").c_str(), Nobody, Nobody) != 0)
        throw std::runtime_error("GnuPop3dFixture: cannot give the mailbox to nobody");
    // pop3d makes its login-statistics file readable by its group, and then refuses it as unsafe (and counts no
    // login): an empty file of the owner's alone is taken and filled as a new database.
    Write(dir_ / "login.stat", std::string(), 0600);
    port_ = FreePort();
    const fs::path conf = dir_ / "pop3d.conf";
    Write(conf,
          "mode daemon;\nforeground yes;\npidfile \"" + (dir_ / "pop3d.pid").string() + "\";\n" + "login-delay " +
              std::to_string(loginDelaySeconds) + ";\nstat-file \"" + (dir_ / "login.stat").string() +
              "\";\nlogging { syslog no; };\n" + "auth { authentication generic; authorization virtdomain; };\n" +
              "virtdomain { passwd-dir \"" + (dir_ / "domains").string() + "\"; };\n" +
              "server 127.0.0.1:" + std::to_string(port_) + " { };\n",
          0600);
    const fs::path log = dir_ / "pop3d.log";
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("GnuPop3dFixture: fork failed");
    if (pid_ == 0) {
        // pop3d refuses a login-statistics file that others may read, and then counts no login.
        ::umask(077);
        // Both output streams go to the log that the start error below names.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // execl() returns only on failure; _exit() then ends the child without running the test
        // process's exit handlers or flushing its copied buffers.
        const std::string option = "--config-file=" + conf.string();
        ::execl(Binary, Binary, option.c_str(), "--foreground", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const int fd = Connect(port_);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        // WNOHANG makes waitpid() return at once, and it gives the pid only when the child has
        // exited, so a pop3d that stops early ends the wait before the ten seconds are over.
        if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid_, nullptr, WNOHANG) == pid_)
            throw std::runtime_error("GnuPop3dFixture: pop3d did not start (see " + log.string() + ")");
        std::this_thread::sleep_for(20ms);
    }
}

GnuPop3dFixture::~GnuPop3dFixture()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // With an error_code, remove_all() reports file errors without throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

HeldPop3Session::HeldPop3Session(std::uint16_t port, const std::string& user, const std::string& password)
    : fd_(Connect(port))
{
    if (fd_ < 0)
        throw std::runtime_error("HeldPop3Session: no connection");
    // An empty line sends nothing and only reads, which fetches the greeting that the server sends
    // unasked.
    const std::string greeting = command("");
    if (greeting.rfind("+OK", 0) != 0 || command("USER " + user).rfind("+OK", 0) != 0 ||
        command("PASS " + password).rfind("+OK", 0) != 0) {
        ::close(fd_);
        throw std::runtime_error("HeldPop3Session: login refused");
    }
}

HeldPop3Session::~HeldPop3Session()
{
    command("QUIT");
    ::close(fd_);
}

std::string HeldPop3Session::command(const std::string& line)
{
    if (!line.empty()) {
        const std::string bytes = line + "\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            return std::string();
    }
    std::size_t end;
    // One recv() may bring part of a line or several lines, so bytes after the first LF stay in
    // pending_ for the next call. Only the LF is dropped: "+OK ready\r\n" gives "+OK ready\r",
    // which is enough for callers that compare the start.
    while ((end = pending_.find('\n')) == std::string::npos) {
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::string();
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    std::string reply = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return reply;
}

} // namespace testsupport
